/*
 * Sorts each module's outcome into passed, skipped or failed, counts it, and prints the totals at
 * the end. Only failed and skipped are stored beside done; passed is worked out from them.
 */
#include "run_tally.h"

#include "module_output.h"
#include "run_events.h"

ModuleEnd con_module_end(CommandOutcome outcome, const CommandResult& result) {
  if (outcome != CommandOutcome::succeeded) return ModuleEnd::failed;
  return result.left_alone ? ModuleEnd::skipped : ModuleEnd::passed;
}

const char* con_module_end_word(ModuleEnd end) {
  switch (end) {
    case ModuleEnd::passed:
      return "passed";
    case ModuleEnd::skipped:
      return "skipped";
    case ModuleEnd::failed:
      break;
  }
  return "failed";
}

// Takes no lock, so calls on one tally must not overlap.
void RunTally::add(ModuleEnd end) {
  ++done;
  if (end == ModuleEnd::failed) ++failed;
  if (end == ModuleEnd::skipped) ++skipped;
}

void con_say_summary(const RunTally& tally, bool record) {
  // With 4 done, 0 failed and 2 skipped this gives 2. It cannot wrap while add does the counting,
  // as each call raises at most one of the two subtracted.
  const unsigned passed = tally.done - tally.failed - tally.skipped;
  if (tally.skipped == 0) {
    con_printf(ConsoleStream::out, "Devices done: %u, passed: %u, failed: %u.\n", tally.done, passed, tally.failed);
  } else {
    con_printf(ConsoleStream::out, "Devices done: %u, passed: %u, failed: %u, skipped: %u.\n", tally.done, passed,
               tally.failed, tally.skipped);
  }
  con_flush(ConsoleStream::out);
  if (record) con_event_summary(tally.done, tally.failed, tally.skipped);
}
