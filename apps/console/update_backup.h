// The firmware an update saves before it writes anything (w --backup BACKUP).
#pragma once
#include <string>

#include "command_entry.h"

// Whether BACKUP names a folder: in a run of several modules (--repeat, --all) each module's backup goes there.
bool con_backup_is_folder(const ParsedCommand& line);

// Where this module's backup goes: the file BACKUP; or, in a folder, the module's dump name
// ("Z512_105_20090616_vexousbu-3.bin") there, with "_2", "_3"... before ".bin" when a file of that name is there
// already, so that the backup of one module never takes the place of another's.
std::string con_backup_path(const ParsedCommand& line, const ModuleSession& module);

enum class BackupOutcome { saved, nothing_to_save, failed };

// Dumps the module's firmware into its backup as r dumps it. A module without firmware has nothing to save,
// which a line says. A failure has been reported when it returns.
BackupOutcome con_back_up(const ParsedCommand& line, ModuleSession* module);
// The line a module without firmware gets in place of its backup.
void con_report_nothing_to_back_up();
