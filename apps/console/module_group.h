// i, r, w and v on several modules at once: every attached module (--all), several named ones (--module given
// more than once), or a station whose sockets are each served on their own (--repeat --all).
//
// The console's one thread and no locks hold for a run of one module. Here each module gets a thread of its own,
// with its own open module; they share nothing but the writer of module_output.h, which keeps every line whole and
// prefixes it with the module's name, and the Ctrl+C flag of transfer_guard.h, which the run's main thread takes
// for the whole run. A module that fails, hangs or is removed holds back only its own thread.
#pragma once
#include <vector>

#include "command_entry.h"
#include "file_info.h"
#include "z512/device/device.h"

// Runs the command on each chosen module at once, or on every attached module when chosen is empty. Several
// modules: every module's lines prefixed with its name, a result line per module and the summary. One module
// attached under --all: exactly the lines of the command without --all. None attached: the run is aborted.
// The command's firmware file is loaded once for every module; one that cannot be used ends the run before
// anything is sent (exit code 3). Returns the exit code: 0 no module failed, 3 one failed.
// loaded: the command's file, loaded here unless it was before (con_load_run_firmware).
int con_run_modules(const ParsedCommand& line, const std::vector<ModuleId>& chosen, FileContents* loaded);

// --repeat --all: every module attached starts at once, is waited on after its command until it is removed, and
// its socket is then served again; until Ctrl+C, then the summary of every module of the run.
int con_run_station(const ParsedCommand& line, FileContents* loaded);
