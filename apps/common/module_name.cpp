/*
 * Converts between a ModuleId and its "label:slot" text. Parsing tries the label of each known
 * driver and sets the output only when the whole text is valid.
 */
#include "module_name.h"

#include <cstring>
#include <initializer_list>

bool parse_module_name(const char* text, ModuleId* module) {
  const char* colon = std::strchr(text, ':');
  if (colon == nullptr) return false;
  const std::size_t label_length = static_cast<std::size_t>(colon - text);
  for (const uint32_t driver : {uint32_t{DRIVER_UNIVERSAL}, uint32_t{DRIVER_LEGACY}}) {
    const char* label = dev_driver_label(driver);
    // The length check comes first because strncmp alone would accept "vexousb" as the start of
    // "vexousbu".
    if (std::strlen(label) != label_length || std::strncmp(text, label, label_length) != 0) continue;
    const char* digits = colon + 1;
    const std::size_t count = std::strlen(digits);
    // At most three digits keep slot at 999 or below, so the sum cannot overflow; "0" passes, "07"
    // does not.
    if (count == 0 || count > 3 || std::strspn(digits, "0123456789") != count || (count > 1 && digits[0] == '0')) {
      return false;
    }
    int slot = 0;
    for (const char* at = digits; *at != '\0'; ++at) slot = slot * 10 + (*at - '0');
    if (slot >= kSlotCount) return false;
    *module = ModuleId{driver, slot};
    return true;
  }
  return false;
}

std::string module_name_text(ModuleId module) {
  const char* label = dev_driver_label(module.driver);
  return std::string(label != nullptr ? label : "?") + ":" + std::to_string(module.slot);
}
