// A module's query, and listing every attached module with its answers, one module open at a time.
#include "z512/device/module_list.h"

#include <cstring>
#include <initializer_list>

#include "open_module.h"

namespace {

int fail(ModuleEntry* entry, ModuleQueryStep step, DeviceError status) {
  entry->failed_step = step;
  entry->status = status;
  return 0;
}

struct ModuleList {
  int32_t expected_type;
  ModuleEntry* modules;
  int capacity;
  int count;
};

// Each module is queried and closed before the walk opens the next one.
bool list_visit(ModuleId module, DeviceHandle handle, void* context) {
  ModuleList& list = *static_cast<ModuleList*>(context);
  ModuleEntry& entry = list.modules[list.count++];
  if (handle == kInvalidDeviceHandle) {
    entry = ModuleEntry{};
    entry.id = module;
    fail(&entry, QUERY_IN_USE, DEV_OK);
  } else {
    dev_query_module(handle, nullptr, &entry);
    dev_close(handle);
  }
  return list.count < list.capacity;
}

}  // namespace

int dev_query_module(DeviceHandle handle, const ModuleQuery* how, ModuleEntry* entry) {
  static const ModuleQuery kListQuery{};
  if (how == nullptr) how = &kListQuery;
  *entry = ModuleEntry{};
  entry->id = dev_module_id(handle);
  DeviceError status = DEV_OK;
  if (!boot_open_session(handle, &status)) return fail(entry, QUERY_SESSION_OPEN, status);
  if (!boot_get_info(handle, &entry->bootrom, &status)) {
    entry->bootrom = BootromInfo{};
    fail(entry, QUERY_BOOTROM_INFO, status);
  } else {
    if (how->bootrom_read != nullptr) how->bootrom_read(entry, how->context);
    if (how->device_name != nullptr &&
        std::strncmp(entry->bootrom.device_name, how->device_name, sizeof entry->bootrom.device_name) != 0) {
      fail(entry, QUERY_OTHER_DEVICE, DEV_INCOMPATIBLE);
    } else if (!boot_read_firmware_info(handle, &entry->firmware, &status)) {
      entry->firmware = FirmwareInfo{};
      fail(entry, QUERY_FIRMWARE_INFO, status);
    }
  }
  // After a failure the session is closed again, so that the module is left as it was found, unless the run ends.
  if (entry->failed_step != QUERY_ANSWERED) {
    if (how->leave_on_failure == 0) boot_close_session(handle, nullptr);
    return 0;
  }
  if (how->keep_session != 0) return 1;
  if (!boot_close_session(handle, &status)) return fail(entry, QUERY_SESSION_CLOSE, status);
  return 1;
}

int dev_list_modules(int32_t expected_type, ModuleEntry* modules, int capacity) {
  if (modules == nullptr || capacity <= 0) return 0;
  ModuleList list{expected_type, modules, capacity, 0};
  for (const uint32_t kind : {uint32_t{DRIVER_UNIVERSAL}, uint32_t{DRIVER_LEGACY}}) {
    if (!walk_slots(kind, SlotWalk{expected_type, nullptr, nullptr, list_visit, &list})) break;
  }
  return list.count;
}
