// The module a command works on: taken, found and queried before the command, closed after it. Every failure
// here is fatal (con_abort), as the run cannot go on without the module.
#pragma once
#include "command_entry.h"

// Takes the device lock, finds the one module (or opens the chosen one alone), opens its session and prints the
// device-found, bootrom and firmware lines.
ModuleSession con_open_module(const ModuleId* chosen);
// Closes the session and the device and lets go of the lock.
void con_close_module(ModuleSession& module);

// The device lock alone, for a command that opens the modules itself; the run ends when another program holds it.
DeviceLock con_take_device_lock();
