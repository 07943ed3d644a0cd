// A module named as the user names it on either program's command line and as the console's l lists it: "DRIVER:SLOT", the driver's label
// and the slot in decimal ("vexousbu:3", "vexousb:0").
#pragma once
#include <string>

#include "z512/device/device.h"

// Exactly a driver label, one colon and a slot of 0 to 127 without sign or leading zeros; false on anything else.
bool parse_module_name(const char* text, ModuleId* module);
std::string module_name_text(ModuleId module);
