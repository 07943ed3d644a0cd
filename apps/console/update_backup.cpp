#include "update_backup.h"

#include "command_result.h"
#include "console_io.h"
#include "dump_name.h"
#include "firmware_dump.h"
#include "module_output.h"
#include "z512/firmware/file_io.h"

namespace {

#if defined(_WIN32)
constexpr char kSeparator = '\\';
#else
constexpr char kSeparator = '/';
#endif

bool ends_in_separator(const std::string& folder) {
  const char last = folder.back();
#if defined(_WIN32)
  // "C:" is the current folder of drive C.
  return last == '\\' || last == '/' || last == ':';
#else
  return last == '/';
#endif
}

// The folder's name as typed, then the file's; an empty folder is the current one.
std::string path_in_folder(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  return ends_in_separator(folder) ? folder + name : folder + kSeparator + name;
}

// The first name of this module's series in the backup folder.
std::string first_in_folder(const ParsedCommand& line, const ModuleSession& module) {
  return path_in_folder(line.option_value(OptionId::backup),
                        con_module_dump_name(module.bootrom, module.firmware, module.id));
}

}  // namespace

bool con_backup_is_folder(const ParsedCommand& line) {
  return line.has_option(OptionId::repeat) || line.has_option(OptionId::all) || line.option_values(OptionId::module).size() > 1;
}

void con_check_backup(const ParsedCommand& line) {
  const char* backup = line.option_value(OptionId::backup);
  // A folder's backups are created new, so they never take the place of a file.
  if (backup == nullptr || con_backup_is_folder(line)) return;
  const char* firmware = line.argument(0);
  if (same_file(file_name(backup), file_name(firmware))) {
    con_abort("Cannot back up to %s: it is the firmware file being programmed, %s.\n", backup, firmware);
  }
}

std::string con_backup_path(const ParsedCommand& line, const ModuleSession& module) {
  if (!con_backup_is_folder(line)) return line.option_value(OptionId::backup);
  return first_free_numbered_name(first_in_folder(line, module));
}

void con_report_nothing_to_back_up() {
  con_write(ConsoleStream::out, "Nothing to back up: the module holds no valid firmware.\n");
}

BackupOutcome con_back_up(const ParsedCommand& line, ModuleSession* module) {
  if (module->firmware.size == 0) {
    con_report_nothing_to_back_up();
    return BackupOutcome::nothing_to_save;
  }
  if (!con_backup_is_folder(line)) {
    return con_dump_firmware(module, line.option_value(OptionId::backup)) ? BackupOutcome::saved
                                                                          : BackupOutcome::failed;
  }
  const std::string first = first_in_folder(line, *module);
  std::string path;
  if (!create_numbered_new(first, path)) {
    // Nothing is read for a backup that has nowhere to go.
    con_say_dumping(module, first.c_str());
    con_say_file_failure(module, "", "Cannot save file", FILE_CANNOT_OPEN);
    return BackupOutcome::failed;
  }
  if (con_dump_firmware(module, path.c_str())) return BackupOutcome::saved;
  // The empty file that held the name for the backup.
  file_seam.remove(file_name(path.c_str()));
  return BackupOutcome::failed;
}
