// The module's firmware read out of flash into a file: the body of r, and the backup an update takes first.
#pragma once
#include "command_entry.h"

// Prints "Dumping flash to NAME...", reads the firmware the module's descriptor describes with the progress line,
// and saves it; a file of that name is replaced only once the new one is complete. False, with the reason
// printed, when the read or the save failed. The module must hold firmware (a descriptor size other than 0).
bool con_dump_firmware(ModuleSession* module, const char* name);
// The dump's first line, "Dumping flash to NAME...", with name kept as the command's file.
void con_say_dumping(ModuleSession* module, const char* name);
