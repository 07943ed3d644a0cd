/*
 * Holds the fixed list of commands that the parser searches by name and the usage text prints in
 * order. An entry ties a command's argument counts and module use to its handler; one without
 * usage syntax is skipped when the usage lines are built.
 */
#include "command_table.h"

#include <vector>

#include "commands.h"
#include "list_command.h"

CommandTable con_commands() {
  // i, r and w are in the usage text's five fixed lines; "r filename" is the first line after them.
  static const std::vector<CommandEntry> commands = {
      {CommandId::query, "i", 0, 0, ModuleUse::session, nullptr, nullptr, nullptr, con_query, false},
      {CommandId::dump, "r", 0, 1, ModuleUse::session, "r filename", "Dump current firmware from flash into filename",
       nullptr, con_dump, false},
      {CommandId::update, "w", 2, 0, ModuleUse::session, nullptr, nullptr, con_check_update, con_update, true},
      {CommandId::list, "l", 0, 0, ModuleUse::every, "l",
       "List every attached module: DRIVER:SLOT,\nbootrom and firmware", nullptr, con_list, false},
      {CommandId::verify, "v", 1, 0, ModuleUse::session, "v filename", "Compare current firmware with filename",
       nullptr, con_verify, true},
      {CommandId::file_info, "f", 1, 0, ModuleUse::none, "f filename",
       "Show the firmware that filename holds (no device)", nullptr, con_file_info, false},
  };
  // The table points into the static vector, so it stays valid after the return.
  return {commands.data(), commands.size()};
}
