// The console's commands, one entry each (command_entry.h says how to add one).
#pragma once
#include "command_entry.h"

CommandTable con_commands();
