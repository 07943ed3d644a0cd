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
  };
  return {options.data(), options.size()};
}
