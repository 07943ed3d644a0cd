// Runs the command on modules as they are attached: one (--wait), or module after module (--repeat) until Ctrl+C.
// The caller holds the device lock for the whole run.
#pragma once

#include "command_line.h"

// Every module gets the command's lines and one result line; the run ends with a summary line. The exit code: 0
// when no module failed, 3 otherwise.
int con_run_waiting(const CommandLine& line);
