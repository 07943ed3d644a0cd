// Runs a module command on modules as they are attached: one (--wait), or module after module (--repeat) until
// Ctrl+C. A module's lock is held while the command works on it, not while the run waits for a module.
#pragma once

#include "command_entry.h"
#include "file_info.h"
#include "z512/device/device.h"

// The command's firmware file (w, v), loaded and checked once for every module of a run, so that all of them get
// the same firmware even when the file is replaced meanwhile; its digest is taken then, of the bytes loaded, for a
// report and --sha256. False, after the loader's reason or the refusal of a pinned digest, when it cannot be used:
// nothing is sent then. Commands without a file, or a file loaded already (holds not nothing): true.
bool con_load_run_firmware(const ParsedCommand& line, FileContents* loaded);

// Every module gets the command's lines and one result line; the run ends with a summary line, after the one
// module, or on Ctrl+C. Returns the exit code: that of a completed run when no module failed, of a failed command
// otherwise.
// chosen: the one module to wait for (--module), or nullptr for whichever one module is attached. loaded: the
// command's file, loaded here unless it was before (con_load_run_firmware).
int con_run_waiting(const ParsedCommand& line, const ModuleId* chosen, FileContents* loaded);
