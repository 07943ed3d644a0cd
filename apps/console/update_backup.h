// The firmware an update saves before it writes anything (w --backup BACKUP).
#pragma once
#include <string>

#include "command_entry.h"

// Whether BACKUP names a folder: in a run of several modules (--repeat, --all) each module's backup goes there.
bool con_backup_is_folder(const ParsedCommand& line);

// Before any module is touched: a backup file that is the firmware file being programmed (the same file however
// its name is spelt) ends the run (con_abort), as the backup would put the module's old firmware in its place.
void con_check_backup(const ParsedCommand& line);

// Where this module's backup would go now: the file BACKUP; or, in a folder, the module's dump name
// ("Z512_105_20090616_vexousbu-3.bin") there, with "_2", "_3"... before ".bin" when a file or a folder of that
// name is there already, so that the backup of one module never takes the place of another's.
std::string con_backup_path(const ParsedCommand& line, const ModuleSession& module);

enum class BackupOutcome { saved, nothing_to_save, failed };

// Dumps the module's firmware into its backup as r dumps it. In a folder the backup's name is taken (created new,
// never replacing anything; the next number when another program took it meanwhile) before its "Dumping flash
// to" line names it. A module without firmware has nothing to save, which a line says. A failure has been reported
// when it returns.
BackupOutcome con_back_up(const ParsedCommand& line, ModuleSession* module);
// The line a module without firmware gets in place of its backup.
void con_report_nothing_to_back_up();
