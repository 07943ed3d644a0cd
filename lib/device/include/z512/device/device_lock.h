// The locks that let one program at a time on this machine talk to a module: two programs sending requests to
// one module at once would interleave their transfers, and the module maker's driver does not forbid a second
// open. Each module has its own lock, named by its driver and slot, so that programs on different modules run at
// once. dev_open_module, dev_discover and dev_open_all take a module's lock before they open its device object,
// and the open module holds it until dev_close.
#pragma once
#include <cstdint>

#include "z512/device/device.h"

// A held lock; kNoDeviceLock: none.
using DeviceLock = std::uintptr_t;
constexpr DeviceLock kNoDeviceLock = 0;

// How long a program waits for a module's lock before giving up: long enough for a holder that is just ending,
// or for another program's discovery that opens the slot for a moment.
constexpr uint32_t kDeviceLockWaitMs = 500;

enum DeviceLockStatus : int32_t {
  DEV_LOCK_OK = 0,
  DEV_LOCK_IN_USE = 1,  // another program holds it
  DEV_LOCK_FAILED = 2,  // the system could not make the lock or wait for it
};

// Room for a module lock's name and its terminator.
constexpr int kModuleLockNameSize = 64;
// The module's lock name: a named mutex in the namespace that all sessions of the machine share, so that programs
// of other users and of other sessions are excluded too ("Global\Z512FirmwareUtilities.Module.vexousbu.3").
void dev_module_lock_name(ModuleId module, wchar_t (&name)[kModuleLockNameSize]);

// Takes the module's lock as dev_lock does. The thread that holds it may take it again (each take is let go of
// on its own), so a program can keep a module across closing and opening it again.
DeviceLock dev_lock_module(ModuleId module, uint32_t wait_ms, DeviceLockStatus* status);

// Takes the named lock, waiting up to wait_ms for a holder to let go. A lock whose holder ended without letting go
// (it crashed or was killed) is taken over. Returns the lock, or kNoDeviceLock with the reason in *status.
// The lock belongs to the calling thread: the same thread lets go of it.
DeviceLock dev_lock(const wchar_t* name, uint32_t wait_ms, DeviceLockStatus* status);
// Lets go of a lock from dev_lock; kNoDeviceLock does nothing. Nonzero on success.
int dev_unlock(DeviceLock lock);
