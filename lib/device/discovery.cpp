// Opening device objects by slot, and finding the one attached module.
#include <initializer_list>

#include "z512/byte_order.h"
#include "z512/device/platform.h"
#include "z512/device/wire.h"
#include "status.h"

namespace {

constexpr const char* kLabelUniversal = "vexousbu";
constexpr const char* kLabelLegacy = "vexousb";
constexpr int kMaxNameLength = 63;

PlatformHandle open_name(const char* name) {
  return platform_table.open_device_a(name);
}
PlatformHandle open_name(const wchar_t* name) {
  return platform_table.open_device_w(name);
}

// "\\.\Vexo<slot>" or "\\.\VexoUsb<slot>", the slot in unsigned decimal.
template <typename Char>
void format_device_name(uint32_t kind, uint32_t slot, Char (&name)[kMaxNameLength + 1]) {
  const char* prefix = kind == DRIVER_UNIVERSAL ? "\\\\.\\Vexo" : "\\\\.\\VexoUsb";
  int n = 0;
  for (; *prefix != '\0'; ++prefix) name[n++] = static_cast<Char>(*prefix);
  char digits[10];
  int count = 0;
  do {
    digits[count++] = static_cast<char>('0' + slot % 10);
    slot /= 10;
  } while (slot != 0);
  while (count > 0) name[n++] = static_cast<Char>(digits[--count]);
  name[n] = 0;
}

// The universal driver tells what sits behind an object: the type at offset 36 of its reply.
bool type_matches(DeviceHandle handle, int32_t expected_type) {
  uint8_t reply[kTypeQueryReplySize] = {};
  if (!dev_ioctl(handle, kIoctlTypeQuery, nullptr, 0, reply, sizeof reply, nullptr)) return false;
  return load_le32(reply + kTypeQueryTypeOffset) == static_cast<uint32_t>(expected_type);
}

template <typename Char>
DeviceHandle open_slot(int32_t slot, int32_t expected_type, DeviceError* status) {
  Char name[kMaxNameLength + 1];
  const uint32_t kind = dev_current_driver();
  format_device_name(kind, static_cast<uint32_t>(slot), name);
  const DeviceHandle handle = open_name(name);
  if (handle == kInvalidDeviceHandle) {
    report(status, DEV_CANNOT_OPEN);
    return kInvalidDeviceHandle;
  }
  if (kind == DRIVER_UNIVERSAL && !type_matches(handle, expected_type)) {
    dev_close(handle);
    report(status, DEV_INCOMPATIBLE);
    return kInvalidDeviceHandle;
  }
  report(status, DEV_OK);
  return handle;
}

template <typename Char>
DeviceHandle discover(int32_t expected_type, FoundReport found_report, int* multiple) {
  if (multiple != nullptr) *multiple = 0;
  for (const uint32_t kind : {uint32_t{DRIVER_UNIVERSAL}, uint32_t{DRIVER_LEGACY}}) {
    dev_select_driver(kind);
    DeviceHandle found = kInvalidDeviceHandle;
    for (int32_t slot = 0; slot < kSlotCount; ++slot) {
      const DeviceHandle handle = open_slot<Char>(slot, expected_type, nullptr);
      if (handle == kInvalidDeviceHandle) continue;
      if (found_report != nullptr) found_report(dev_driver_label(kind), slot);
      if (found != kInvalidDeviceHandle) {
        dev_close(handle);
        dev_close(found);
        if (multiple != nullptr) *multiple = 1;
        return kInvalidDeviceHandle;
      }
      found = handle;
    }
    if (found != kInvalidDeviceHandle) return found;
  }
  return kInvalidDeviceHandle;
}

}  // namespace

DeviceHandle dev_open(int32_t slot, int32_t expected_type, DeviceError* status) {
  return open_slot<char>(slot, expected_type, status);
}

DeviceHandle dev_open_w(int32_t slot, int32_t expected_type, DeviceError* status) {
  return open_slot<wchar_t>(slot, expected_type, status);
}

int dev_close(DeviceHandle handle) {
  return platform_table.close(handle);
}

const char* dev_driver_label(uint32_t driver) {
  if (driver == DRIVER_UNIVERSAL) return kLabelUniversal;
  if (driver == DRIVER_LEGACY) return kLabelLegacy;
  return nullptr;
}

DeviceHandle dev_open_module(ModuleId module, int32_t expected_type, DeviceError* status) {
  if (dev_driver_label(module.driver) == nullptr || module.slot < 0 || module.slot >= kSlotCount) {
    report(status, DEV_INVALID_PARAMETER);
    return kInvalidDeviceHandle;
  }
  dev_select_driver(module.driver);
  return open_slot<wchar_t>(module.slot, expected_type, status);
}

DeviceHandle dev_discover(int32_t expected_type, FoundReport found_report, int* multiple) {
  return discover<char>(expected_type, found_report, multiple);
}

DeviceHandle dev_discover_w(int32_t expected_type, FoundReport found_report, int* multiple) {
  return discover<wchar_t>(expected_type, found_report, multiple);
}
