// What one entry of the command table and of the option table says, and the command line read with them.
//
// Adding a command is one CommandId and one CommandEntry in command_table.cpp: its id, its name, how many arguments it
// needs and how many more it may take, whether it works on the module (ModuleUse::session: the run finds the one module
// and takes its lock, opens the session and prints the bootrom and firmware lines before the handler, and closes the
// session after it; ModuleUse::every: the handler opens the modules itself, each under its own lock; ModuleUse::none:
// no lock, no discovery, nothing sent), its usage line, an optional check of its arguments made before any module
// access, its handler (in a file of its own), and whether its first argument names a firmware file (loaded once, before
// any wait, by a run of --wait or --repeat).
//
// Adding an option is one OptionId and one OptionEntry in option_table.cpp: its id, its name ("--name"), the name
// of its value in the usage text or nullptr for a flag, the commands that take it (by id), its usage line,
// whether it may be given several times, and an optional check of its value. Handlers read it by id with
// ParsedCommand::has_option, option_value and option_values.
#pragma once
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "z512/device/bootloader.h"
#include "z512/device/device.h"

struct FileContents;

// How a module command ended, beside what it printed, for a report of the run (module_report.h): the handler
// fills it as it prints its outcome.
struct CommandResult {
  std::string message;  // the outcome's sentence as the text output prints it, without line ends
  bool has_error = false;
  int32_t error_code = 0;            // the device or file status code, with has_error
  const char* error_text = nullptr;  // its text; nullptr: a failure without a status code
  std::string file;                  // the firmware file read or written, as typed or made
  bool file_whole = false;           // the file was read whole (w, v) or saved (r)
  bool wrote = false;                // w: the module's flash may have changed
  bool after_known = false;          // w: after holds what the module reported afterwards
  FirmwareInfo after = {};
  int verified = -1;         // 1 every page matched, 0 a difference, -1 not verified
  bool skipped = false;      // nothing was written: already up to date, or a dry run
  bool left_alone = false;   // w needed or was allowed no write (--if-different, --no-downgrade): counted as skipped
  bool has_address = false;  // the first difference
  uint32_t address = 0;
};

// The module a ModuleUse::session command works on: its open session and what its boot loader reported.
struct ModuleSession {
  DeviceHandle device = kInvalidDeviceHandle;  // holds the module's lock until it is closed
  BootromInfo bootrom = {};
  FirmwareInfo firmware = {};
  std::string name;           // as l lists it: "vexousbu:3"
  bool bootrom_read = false;  // bootrom holds what the boot loader reported
  CommandResult result;
  // The command's firmware file as a run of module after module loaded it once, before the first module; nullptr:
  // the command loads the file itself.
  const FileContents* preloaded = nullptr;
  // A flash request has been sent: from then on a failure of the session's close is the command's failure (the
  // module may have changed), not a run aborted before anything happened.
  bool flash_requested = false;
  ModuleId id = {};  // where it is: set in runs of several modules, whose files it names
};

// The console's commands and options, as the code names them; the tables give their names on the command line.
enum class CommandId { query, dump, update, list, verify, file_info };
enum class OptionId {
  module,
  all,
  verify,
  wait,
  repeat,
  backup,
  dry_run,
  if_different,
  report,
  json,
  sha256,
  no_downgrade
};

// A set of commands, for the commands that take an option.
class CommandSet {
 public:
  constexpr CommandSet(std::initializer_list<CommandId> ids) {
    for (CommandId id : ids) bits_ |= bit(id);
  }
  constexpr bool has(CommandId id) const { return (bits_ & bit(id)) != 0; }

 private:
  static constexpr uint32_t bit(CommandId id) { return 1u << static_cast<unsigned>(id); }
  uint32_t bits_ = 0;
};

enum class ModuleUse { none, session, every };
enum class CommandOutcome { succeeded, failed };

struct ParsedCommand;
// Runs the command and reports every outcome on standard output; module is nullptr unless ModuleUse::session.
using CommandHandler = CommandOutcome (*)(const ParsedCommand& line, ModuleSession* module);
// Refuses arguments the command cannot use, with con_abort, before anything is sent to a module.
using CommandCheck = void (*)(const ParsedCommand& line);

struct CommandEntry {
  CommandId id;
  const char* name;        // matched exactly and case-sensitively
  int needed_arguments;    // fewer is a command line that is not understood
  int optional_arguments;  // more than needed + optional are ignored
  ModuleUse module;
  const char* usage_syntax;  // the usage line after the five fixed ones, e.g. "r filename"; nullptr: none
  const char* usage_summary;
  CommandCheck check;  // nullptr: none
  CommandHandler run;
  bool firmware_file;  // argument 0 names a firmware file, loaded once before a run that waits for modules
};

struct OptionEntry {
  OptionId id;
  const char* name;     // "--name", matched exactly
  const char* value;    // the value's name in the usage text (the next argument); nullptr: a flag
  CommandSet commands;  // the commands that take it
  const char* usage_summary;
  bool repeatable = false;  // given several times, each value counts; otherwise a second one is not understood
  // A value it refuses makes the command line not understood; nullptr: any value.
  bool (*value_valid)(const std::string& value) = nullptr;
};

template <typename Entry>
struct EntryTable {
  const Entry* entries;
  std::size_t count;
  const Entry* begin() const { return entries; }
  const Entry* end() const { return entries + count; }
};
using CommandTable = EntryTable<CommandEntry>;
using OptionTable = EntryTable<OptionEntry>;

struct OptionValue {
  const OptionEntry* option;
  std::string value;  // empty for a flag
};

// One command line read: the command, its arguments as typed (UTF-8) and the options given.
struct ParsedCommand {
  const CommandEntry* command = nullptr;
  std::vector<std::string> arguments;  // those after the command's name, at most needed + optional
  std::vector<OptionValue> options;
  std::size_t command_at = 0;  // where the command's name stands among the arguments typed

  // The argument at index, or nullptr when it was not given.
  const char* argument(std::size_t index) const;
  bool has_option(OptionId id) const;
  // The value of the option, or nullptr when it was not given; the first one of a repeatable option.
  const char* option_value(OptionId id) const;
  // Every value of the option, in the order given.
  std::vector<std::string> option_values(OptionId id) const;
};
