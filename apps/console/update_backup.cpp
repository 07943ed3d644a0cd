#include "update_backup.h"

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

// Whether a file of that name is there (one that cannot be opened counts as absent: the save then says why).
bool file_exists(const std::string& path) {
  const OpenFile file(file_name(path.c_str()), FileOpenMode::read_existing);
  return file.is_open();
}

}  // namespace

bool con_backup_is_folder(const ParsedCommand& line) {
  return line.has_option(OptionId::repeat) || line.has_option(OptionId::all) || line.option_values(OptionId::module).size() > 1;
}

std::string con_backup_path(const ParsedCommand& line, const ModuleSession& module) {
  const std::string backup = line.option_value(OptionId::backup);
  if (!con_backup_is_folder(line)) return backup;

  const std::string name = con_module_dump_name(module.bootrom, module.firmware, module.id);
  const std::string first = path_in_folder(backup, name);
  std::string path = first;
  for (unsigned number = 2; file_exists(path); ++number) {
    path = first;
    path.insert(path.size() - 4, "_" + std::to_string(number));
  }
  return path;
}

void con_report_nothing_to_back_up() {
  con_write(ConsoleStream::out, "Nothing to back up: the module holds no valid firmware.\n");
}

BackupOutcome con_back_up(const ParsedCommand& line, ModuleSession* module) {
  if (module->firmware.size == 0) {
    con_report_nothing_to_back_up();
    return BackupOutcome::nothing_to_save;
  }
  const std::string path = con_backup_path(line, *module);
  return con_dump_firmware(module, path.c_str()) ? BackupOutcome::saved : BackupOutcome::failed;
}
