// Opening device objects by slot, and the one walk over the slots behind discovery, dev_open_all and the list.
#include <initializer_list>

#include "open_module.h"
#include "status.h"
#include "z512/byte_order.h"
#include "z512/device/wire.h"

namespace {

constexpr const char* kLabelUniversal = "vexousbu";
constexpr const char* kLabelLegacy = "vexousb";
// Ample for both names: the 11 characters of \\.\VexoUsb and the 10 digits of the largest uint32_t
// make 21.
constexpr int kMaxNameLength = 63;

// The slot's range must be checked before it is cast to unsigned: -1 would become 4294967295 and
// still give a well-formed name.
bool valid_module(ModuleId module) {
  return dev_driver_label(module.driver) != nullptr && module.slot >= 0 && module.slot < kSlotCount;
}

// "\\.\Vexo<slot>" or "\\.\VexoUsb<slot>", the slot in unsigned decimal.
void format_device_name(uint32_t kind, uint32_t slot, wchar_t (&name)[kMaxNameLength + 1]) {
  const char* prefix = kind == DRIVER_UNIVERSAL ? "\\\\.\\Vexo" : "\\\\.\\VexoUsb";
  int n = 0;
  for (; *prefix != '\0'; ++prefix) name[n++] = static_cast<wchar_t>(*prefix);
  char digits[10];
  int count = 0;
  // Digits come out lowest first, so slot 12 stores 2 and then 1, and the loop below turns them
  // round. The do-while gives slot 0 its one digit.
  do {
    digits[count++] = static_cast<char>('0' + slot % 10);
    slot /= 10;
  } while (slot != 0);
  while (count > 0) name[n++] = static_cast<wchar_t>(digits[--count]);
  name[n] = 0;
}

// The universal driver tells what sits behind an object: the type at offset 36 of its reply.
bool type_matches(DeviceHandle handle, int32_t expected_type) {
  uint8_t reply[kTypeQueryReplySize] = {};
  if (!dev_ioctl(handle, kIoctlTypeQuery, nullptr, 0, reply, sizeof reply, nullptr)) return false;
  return load_le32(reply + kTypeQueryTypeOffset) == static_cast<uint32_t>(expected_type);
}

DeviceHandle fail_open(DeviceError* status, DeviceError code) {
  report(status, code);
  return kInvalidDeviceHandle;
}

}  // namespace

// Takes no lock itself; dev_open_module and walk_slots hold the module's lock before they call it.
DeviceHandle dev_open(ModuleId module, int32_t expected_type, DeviceError* status) {
  if (!valid_module(module)) return fail_open(status, DEV_INVALID_PARAMETER);
  wchar_t name[kMaxNameLength + 1];
  format_device_name(module.driver, static_cast<uint32_t>(module.slot), name);
  const PlatformHandle object = platform_table.open_device_w(name);
  if (object == kPlatformInvalidHandle) return fail_open(status, DEV_CANNOT_OPEN);
  // Until dev_adopt succeeds the system object is still ours to close directly; after that the
  // module is let go through dev_close.
  const DeviceHandle handle = dev_adopt(object, module);
  if (handle == kInvalidDeviceHandle) {
    platform_table.close(object);
    return fail_open(status, DEV_NO_MEMORY);
  }
  // Only the universal driver is asked for the type, so expected_type has no say for a legacy
  // module.
  if (module.driver == DRIVER_UNIVERSAL && !type_matches(handle, expected_type)) {
    dev_close(handle);
    return fail_open(status, DEV_INCOMPATIBLE);
  }
  report(status, DEV_OK);
  return handle;
}

const char* dev_driver_label(uint32_t driver) {
  if (driver == DRIVER_UNIVERSAL) return kLabelUniversal;
  if (driver == DRIVER_LEGACY) return kLabelLegacy;
  return nullptr;
}

DeviceHandle dev_open_module(ModuleId module, int32_t expected_type, DeviceError* status,
                             DeviceLockStatus* lock_status) {
  // Stays DEV_LOCK_OK unless the lock itself was refused, so a caller who gets DEV_CANNOT_OPEN can
  // tell a lock that was not had from an object that does not open.
  set_status(lock_status, DEV_LOCK_OK);
  if (!valid_module(module)) return fail_open(status, DEV_INVALID_PARAMETER);
  DeviceLockStatus locked = DEV_LOCK_OK;
  const DeviceLock lock = dev_lock_module(module, kDeviceLockWaitMs, &locked);
  if (lock == kNoDeviceLock) {
    set_status(lock_status, locked);
    return fail_open(status, DEV_CANNOT_OPEN);
  }
  const DeviceHandle handle = dev_open(module, expected_type, status);
  if (handle == kInvalidDeviceHandle) {
    dev_unlock(lock);
    return kInvalidDeviceHandle;
  }
  // From here the handle carries the lock; on the failure path above there is no handle to carry
  // it, so it is released there.
  handle->lock = lock;
  return handle;
}

// Returns false only when visit stopped the walk, true once the slots are through. Visit gets
// either an open handle, which it must keep or close, or kInvalidDeviceHandle for a slot whose
// lock could not be had; a slot that does not open is not visited.
bool walk_slots(uint32_t kind, const SlotWalk& walk) {
  for (int32_t slot = 0; slot < kSlotCount; ++slot) {
    const ModuleId module{kind, slot};
    // Filtered first, so a slot the caller leaves out is neither locked nor opened.
    if (walk.filter != nullptr && walk.filter(module, walk.filter_context) == 0) continue;
    DeviceLockStatus locked = DEV_LOCK_OK;
    const DeviceLock lock = dev_lock_module(module, kDeviceLockWaitMs, &locked);
    // A slot we cannot lock is never opened: another program may be in the middle of a transfer on it.
    if (lock == kNoDeviceLock) {
      if (!walk.visit(module, kInvalidDeviceHandle, walk.context)) return false;
      continue;
    }
    const DeviceHandle handle = dev_open(module, walk.expected_type, nullptr);
    if (handle == kInvalidDeviceHandle) {
      dev_unlock(lock);
      continue;
    }
    handle->lock = lock;
    if (!walk.visit(module, handle, walk.context)) return false;
  }
  return true;
}

namespace {

// One driver kind's pass of discovery: every module attached there, open or in use, counts.
struct DiscoveryPass {
  FoundReport found_report;
  DeviceHandle found = kInvalidDeviceHandle;
  int attached = 0;
  bool multiple = false;
};

bool discovery_visit(ModuleId module, DeviceHandle handle, void* context) {
  DiscoveryPass& pass = *static_cast<DiscoveryPass*>(context);
  if (handle != kInvalidDeviceHandle && pass.found_report != nullptr) {
    pass.found_report(dev_driver_label(module.driver), module.slot);
  }
  if (++pass.attached == 1) {
    pass.found = handle;
    return true;
  }
  // A second module: the new one is closed first, then the earlier one.
  dev_close(handle);
  dev_close(pass.found);
  pass.found = kInvalidDeviceHandle;
  pass.multiple = true;
  return false;
}

struct OpenAll {
  FoundModule* found;
  int capacity;
  int count;
};

bool open_all_visit(ModuleId module, DeviceHandle handle, void* context) {
  OpenAll& all = *static_cast<OpenAll*>(context);
  // count is below capacity on entry: dev_open_all refuses a capacity under 1, and the return
  // value below stops the walk once the array is full. A slot that could not be locked is listed
  // too, with an invalid handle.
  all.found[all.count++] = FoundModule{module, handle};
  return all.count < all.capacity;
}

}  // namespace

DeviceHandle dev_discover(int32_t expected_type, FoundReport found_report, int* multiple, int* in_use) {
  set_status(multiple, 0);
  set_status(in_use, 0);
  // Each driver gets a pass of its own, so two modules count as multiple only behind the same
  // driver; with one behind each, the universal one is returned.
  for (const uint32_t kind : {uint32_t{DRIVER_UNIVERSAL}, uint32_t{DRIVER_LEGACY}}) {
    DiscoveryPass pass{found_report};
    walk_slots(kind, SlotWalk{expected_type, nullptr, nullptr, discovery_visit, &pass});
    if (pass.multiple) {
      set_status(multiple, 1);
      return kInvalidDeviceHandle;
    }
    if (pass.attached == 0) continue;
    // The legacy driver is not tried when the universal driver has the module, whether it is free or in use.
    if (pass.found == kInvalidDeviceHandle) set_status(in_use, 1);
    return pass.found;
  }
  return kInvalidDeviceHandle;
}

int dev_open_all(int32_t expected_type, SlotFilter filter, void* context, FoundModule* found, int capacity) {
  if (found == nullptr || capacity <= 0) return 0;
  OpenAll all{found, capacity, 0};
  for (const uint32_t kind : {uint32_t{DRIVER_UNIVERSAL}, uint32_t{DRIVER_LEGACY}}) {
    // Both walks append to the same array, universal modules first; a false return means it is
    // full, so no further slots are tried.
    if (!walk_slots(kind, SlotWalk{expected_type, filter, context, open_all_visit, &all})) break;
  }
  return all.count;
}
