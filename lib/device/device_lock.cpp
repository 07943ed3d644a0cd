// Taking and letting go of a module's lock, over the platform seam's named mutex.
#include "z512/device/device_lock.h"

#include "z512/device/platform.h"
#include "z512/status_out.h"

namespace {

DeviceLock refuse(DeviceLockStatus* status, DeviceLockStatus code) {
  set_status(status, code);
  return kNoDeviceLock;
}

constexpr const wchar_t* kModuleLockPrefix = L"Global\\Z512FirmwareUtilities.Module.";

}  // namespace

void dev_module_lock_name(ModuleId module, wchar_t (&name)[kModuleLockNameSize]) {
  int n = 0;
  for (const wchar_t* c = kModuleLockPrefix; *c != 0; ++c) name[n++] = *c;
  const char* label = dev_driver_label(module.driver);
  for (const char* c = label != nullptr ? label : "unknown"; *c != '\0'; ++c) name[n++] = static_cast<wchar_t>(*c);
  name[n++] = L'.';
  // The slot as unsigned decimal, as in the device object's name.
  uint32_t slot = static_cast<uint32_t>(module.slot);
  wchar_t digits[10];
  int count = 0;
  do {
    digits[count++] = static_cast<wchar_t>(L'0' + slot % 10);
    slot /= 10;
  } while (slot != 0);
  while (count > 0) name[n++] = digits[--count];
  name[n] = 0;
}

DeviceLock dev_lock_module(ModuleId module, uint32_t wait_ms, DeviceLockStatus* status) {
  wchar_t name[kModuleLockNameSize];
  dev_module_lock_name(module, name);
  return dev_lock(name, wait_ms, status);
}

DeviceLock dev_lock(const wchar_t* name, uint32_t wait_ms, DeviceLockStatus* status) {
  if (name == nullptr) return refuse(status, DEV_LOCK_FAILED);
  const PlatformHandle mutex = platform_table.open_mutex(name);
  if (mutex == kPlatformNoHandle) {
    // Access denied: the name exists with rights that exclude us, so someone else holds it and we cannot even
    // wait for it. Any other failure is the system's.
    return refuse(status,
                  platform_table.last_error() == kPlatformErrorAccessDenied ? DEV_LOCK_IN_USE : DEV_LOCK_FAILED);
  }
  const uint32_t waited = platform_table.wait(mutex, wait_ms);
  // An abandoned mutex is ours now: its holder ended mid-way, and the caller starts afresh from discovery anyway.
  if (waited == kPlatformWaitObject0 || waited == kPlatformWaitAbandoned) {
    set_status(status, DEV_LOCK_OK);
    return mutex;
  }
  platform_table.close(mutex);
  return refuse(status, waited == kPlatformWaitTimeout ? DEV_LOCK_IN_USE : DEV_LOCK_FAILED);
}

int dev_unlock(DeviceLock lock) {
  if (lock == kNoDeviceLock) return 1;
  const int released = platform_table.release_mutex(lock);
  const int closed = platform_table.close(lock);
  return released && closed;
}
