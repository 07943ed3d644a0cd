/*
 * Checks a loaded file's digest against the one pinned on the command line and reports a mismatch.
 */
#include "firmware_pin.h"

#include "image_digest.h"
#include "module_output.h"
#include "run_events.h"

bool con_pinned_digest_matches(const ParsedCommand& line, const std::string& hex) {
  const char* pinned = line.option_value(OptionId::sha256);
  if (pinned == nullptr || sha256_text_equal(pinned, hex)) return true;
  const std::string message = "Firmware file does not match the expected SHA-256: it has " + hex + ".";
  con_printf(ConsoleStream::out, "%s\n", message.c_str());
  // With --json con_printf prints nothing, so this event alone carries the message.
  con_event_error(message, 0, nullptr);
  return false;
}
