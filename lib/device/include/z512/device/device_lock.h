// The lock that lets one program at a time on this machine talk to the modules: two programs sending requests to
// one module at once would interleave their transfers, and the module maker's driver does not forbid a second
// open. A program takes it before it opens any device object and keeps it while it holds one.
#pragma once
#include <cstdint>

// A held lock; kNoDeviceLock: none.
using DeviceLock = std::uintptr_t;
constexpr DeviceLock kNoDeviceLock = 0;

// The one name every z512 program uses: a named mutex in the namespace that all sessions of the machine share,
// so that programs of other users and of other sessions are excluded too.
constexpr const wchar_t* kDeviceLockName = L"Global\\Z512FirmwareUtilities.DeviceLock";
// How long a program waits for the lock before giving up: long enough for a holder that is just ending.
constexpr uint32_t kDeviceLockWaitMs = 500;

enum DeviceLockStatus : int32_t {
  DEV_LOCK_OK = 0,
  DEV_LOCK_IN_USE = 1,  // another program holds it
  DEV_LOCK_FAILED = 2,  // the system could not make the lock or wait for it
};

// Takes the named lock, waiting up to wait_ms for a holder to let go. A lock whose holder ended without letting go
// (it crashed or was killed) is taken over. Returns the lock, or kNoDeviceLock with the reason in *status.
// The lock belongs to the calling thread: the same thread lets go of it.
DeviceLock dev_lock(const wchar_t* name, uint32_t wait_ms, DeviceLockStatus* status);
// Lets go of a lock from dev_lock; kNoDeviceLock does nothing. Nonzero on success.
int dev_unlock(DeviceLock lock);
