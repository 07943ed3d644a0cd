// Listing every attached module with its query's answers, one module open at a time.
#include "z512/device/module_list.h"

#include <initializer_list>

namespace {

void fail(ModuleEntry& entry, ModuleQueryStep step, DeviceError status) {
  entry.failed_step = step;
  entry.status = status;
}

// The query of a normal run: the session, the two records, and the session closed again also after a failure, so
// that the module is left as it was found.
void query(DeviceHandle handle, ModuleEntry& entry) {
  DeviceError status = DEV_OK;
  if (!boot_open_session(handle, &status)) {
    fail(entry, QUERY_SESSION_OPEN, status);
    return;
  }
  if (!boot_get_info(handle, &entry.bootrom, &status)) {
    entry.bootrom = BootromInfo{};
    fail(entry, QUERY_BOOTROM_INFO, status);
  } else if (!boot_read_firmware_info(handle, &entry.firmware, &status)) {
    entry.firmware = FirmwareInfo{};
    fail(entry, QUERY_FIRMWARE_INFO, status);
  }
  if (!boot_close_session(handle, &status) && entry.failed_step == QUERY_ANSWERED) {
    fail(entry, QUERY_SESSION_CLOSE, status);
  }
}

}  // namespace

int dev_list_modules(int32_t expected_type, ModuleEntry* modules, int capacity) {
  if (modules == nullptr) capacity = 0;
  int count = 0;
  for (const uint32_t kind : {uint32_t{DRIVER_UNIVERSAL}, uint32_t{DRIVER_LEGACY}}) {
    for (int32_t slot = 0; slot < kSlotCount; ++slot) {
      if (count >= capacity) return count;
      const ModuleId id{kind, slot};
      const DeviceHandle handle = dev_open_module(id, expected_type, nullptr);
      if (handle == kInvalidDeviceHandle) continue;
      ModuleEntry& entry = modules[count++];
      entry = ModuleEntry{};
      entry.id = id;
      query(handle, entry);
      dev_close(handle);
    }
  }
  return count;
}
