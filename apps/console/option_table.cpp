#include "option_table.h"

#include <vector>

OptionTable con_options() {
  // {"--name", value name or nullptr for a flag, "commands that take it", "usage line"},
  static const std::vector<OptionEntry> options = {};
  return {options.data(), options.size()};
}
