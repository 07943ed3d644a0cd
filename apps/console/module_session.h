// The module a command works on: taken, found and queried before the command, closed after it. Every failure
// here is fatal (con_abort), as the run cannot go on without the module.
#pragma once
#include "command_entry.h"

// Takes the device lock, finds the one module, opens its session and prints the device-found, bootrom and
// firmware lines.
ModuleSession con_open_module();
// Closes the session and the device and lets go of the lock.
void con_close_module(ModuleSession& module);
