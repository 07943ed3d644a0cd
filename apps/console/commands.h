// The handlers of the module commands. They report every outcome on standard output and never end the run.
#pragma once
#include <cstdint>

#include "command_entry.h"

// i: the query's lines were printed as the session opened.
CommandOutcome con_query(const ParsedCommand& line, ModuleSession* module);
// r [filename]: the firmware into the named file, or into the name made of device, version and date. An empty
// module fails (after "No valid firmware found." nothing more is said).
CommandOutcome con_dump(const ParsedCommand& line, ModuleSession* module);
// w filename {0|1}: the file's image into the module with FastRun as given. --if-different: nothing is written
// when the module holds that image and mode already. --dry-run: the file loaded and checked, what would change
// said, nothing written. --backup: the module's firmware dumped first, and nothing written when that fails.
// --verify: every page read back afterwards and compared with the image.
CommandOutcome con_update(const ParsedCommand& line, ModuleSession* module);
// v filename: the module's firmware compared with the file's, descriptor and every byte; nothing is written.
CommandOutcome con_verify(const ParsedCommand& line, ModuleSession* module);
// f filename (no module): what the file holds; it fails when that is no valid image.
CommandOutcome con_file_info(const ParsedCommand& line, ModuleSession* module);
// w's check before any module access: a mode other than 0 or 1 aborts the run.
void con_check_update(const ParsedCommand& line);

// The FastRun argument: exactly "0" or "1" is that mode; anything else is all ones, no mode.
uint32_t con_firmware_mode(const char* text);
