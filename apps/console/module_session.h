// The module a command works on: taken, found and queried before the command, closed after it. In a run of one
// module every failure here is fatal (con_abort), as the run cannot go on without the module; a run that waits for
// module after module reports a failed session and goes on with the next module.
#pragma once
#include "command_entry.h"
#include "z512/device/device_lock.h"

// How a failure of the session itself (open, queries, close) ends: the whole run; or only this module's session,
// with the same message on standard error.
enum class SessionFailure { fatal, module };

// Finds the one module under its lock (or locks and opens the chosen one alone), opens its session and prints the
// device-found, bootrom and firmware lines.
ModuleSession con_open_module(const ModuleId* chosen);
// Closes the session and the device, which lets go of the module's lock.
void con_close_module(ModuleSession& module);

// The device-found line, as discovery reports a module.
void con_report_found(const char* label, int slot);

// The text that ends a run when a module's lock is not taken: in use, or the system's failure (with its line end).
const char* con_lock_failure_text(DeviceLockStatus status);
// The words of a failed query step, as the fatal messages of a session say them ("Cannot open session").
const char* con_query_failure_text(uint32_t step);

// Opens the session of a found device and prints the bootrom and firmware lines. False when the session failed
// (SessionFailure::module only): the session is closed again, the device stays open.
bool con_start_session(DeviceHandle device, SessionFailure failure, ModuleSession* module);
// Closes the session; false when that failed (SessionFailure::module only). The device stays open.
bool con_end_session(const ModuleSession& module, SessionFailure failure);
