#include "option_table.h"

#include <vector>

OptionTable con_options() {
  // {"--name", value name or nullptr for a flag, "commands that take it", "usage line"},
  static const std::vector<OptionEntry> options = {
      {"--module", "DRIVER:SLOT", "i r w v",
       "i, r, w, v on that module alone, named as\nl lists it (vexousbu:3, vexousb:0); given\nseveral times: on each "
       "of them at once",
       true},
      {"--all", nullptr, "i r w v", "i, r, w, v on every attached module at once"},
      {"--verify", nullptr, "w", "w: read every page back after the update and compare"},
      {"--wait", nullptr, "i w v", "i, w, v: wait for a device to be attached"},
      {"--repeat", nullptr, "i w v", "i, w, v: device after device until Ctrl+C"},
      {"--backup", "BACKUP", "w",
       "w: dump the firmware into BACKUP first (into that\nfolder with --all, --repeat or several --module);\n"
       "no update when that fails"},
      {"--dry-run", nullptr, "w", "w: check the module and the file, say what would\nchange, write nothing"},
      {"--if-different", nullptr, "w", "w: no update when the module holds that firmware\nand mode already"},
      {"--report", "FILE", "r w v", "r, w, v: append one JSON line per module to FILE"},
      {"--json", nullptr, "i r w v l f", "JSON Lines on standard output, for programs"},
  };
  return {options.data(), options.size()};
}
