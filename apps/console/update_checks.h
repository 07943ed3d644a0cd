// What w checks before it writes: whether the module holds already what the update would leave there
// (--if-different), or newer firmware (--no-downgrade), and what a dry run says it would do (--dry-run).
#pragma once
#include <cstdint>
#include <string>

#include "command_entry.h"
#include "file_info.h"

enum class UpToDate { yes, no, unknown };

// Compares the module with the update as v compares it with the file: the descriptor the session read against the
// one the update writes, the mode included (the date only when the file's image carries one); when those are
// equal, every page read back and compared with the file's image. yes: "Firmware already up to date." has been
// said. unknown: the read-back failed, which has been said.
UpToDate con_check_up_to_date(ModuleSession* module, const FirmwareInfo& update, const FileContents& file);

// --no-downgrade: whether the module's valid firmware has a higher version than the update's. Then "Firmware not
// updated: the module holds 1.07 (20100301), newer than 1.06 (20091201)." has been said and w leaves it alone.
bool con_refuse_downgrade(ModuleSession* module, const FirmwareInfo& update);

// "Would update firmware 1.05 (20090616) to 1.06 (20091201), mode 1.", or, for a module without firmware,
// "Would program firmware 1.06 (20091201), mode 1, into a module without firmware."
std::string con_would_update_text(const FirmwareInfo& module, const FirmwareInfo& update);
