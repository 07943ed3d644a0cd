// The console's options, one entry each (command_entry.h says how to add one).
#pragma once
#include "command_entry.h"

OptionTable con_options();
