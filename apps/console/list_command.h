// l: every attached module on one line each.
#pragma once
#include <string>

#include "command_entry.h"
#include "z512/device/module_list.h"

// Lists the modules of both drivers, each sent only the query of i. Fails when a module's query failed; no module
// at all is fatal, as for i.
CommandOutcome con_list(const ParsedCommand& line, ModuleSession* module);

// A module's line: its name (module_name.h), then its device, bootrom and firmware, or why its query failed.
std::string con_module_line(const ModuleEntry& module);
