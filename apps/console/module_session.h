// One module's session: the boot loader's and the firmware's lines, then the command's work on it.
#pragma once

#include "command_line.h"
#include "z512/device/device.h"

// How a failure of the session itself (open, queries, close) ends: the whole run, as a fatal failure; or only this
// module's session, with the same message on standard error, for a run that goes on to the next module.
enum class SessionFailure { fatal, module };

// Opens the session, prints the bootrom information and the firmware descriptor, runs the command and closes the
// session. True when the command did what it was asked.
bool con_module_session(DeviceHandle device, const CommandLine& line, SessionFailure failure);
