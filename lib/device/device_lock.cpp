// Taking and letting go of the machine-wide lock, over the platform seam's named mutex.
#include "z512/device/device_lock.h"

#include "z512/device/platform.h"
#include "z512/status_out.h"

namespace {

DeviceLock refuse(DeviceLockStatus* status, DeviceLockStatus code) {
  set_status(status, code);
  return kNoDeviceLock;
}

}  // namespace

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
