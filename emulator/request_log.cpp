/*
 * Turns one bus event into a single line of space-separated text, in which the header and size
 * parts appear only when the event carries them.
 */
#include "z512/emulator/request_log.h"

#include <cstdio>

#include "names.h"

namespace {

const char* or_unknown(const char* word) {
  return word != nullptr ? word : "?";
}

}  // namespace

std::string emu_event_line(const EmuEvent& event) {
  char line[160];
  // n is the running length of the text, so each later call starts on the previous terminator and
  // carries the line on.
  int n = std::snprintf(line, sizeof line, "%s %u %s", or_unknown(emu_driver_name(event.driver)),
                        static_cast<unsigned>(event.slot), or_unknown(emu_request_name(event.request)));
  if (event.has_header) {
    n += std::snprintf(line + n, sizeof line - n, " dir=%u value=0x%04X index=0x%04X",
                       static_cast<unsigned>(event.direction), static_cast<unsigned>(event.value),
                       static_cast<unsigned>(event.index));
  }
  if (event.has_size)
    n += std::snprintf(line + n, sizeof line - n, " size=%lu", static_cast<unsigned long>(event.size));
  std::snprintf(line + n, sizeof line - n, " %s", or_unknown(emu_outcome_name(event.outcome)));
  return line;
}
