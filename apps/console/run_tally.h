// How each module of a run over several modules ended, counted for the run's summary. A module that w left alone
// because it needed nothing (--if-different) or holds newer firmware (--no-downgrade) counts as skipped, apart from
// those that passed; a dry run that wrote nothing passed.
#pragma once

#include "command_entry.h"

enum class ModuleEnd { passed, skipped, failed };

// The end of a module whose command ran: failed, or skipped when it left the module alone, or passed.
ModuleEnd con_module_end(CommandOutcome outcome, const CommandResult& result);
// The word of a module's result line: "passed", "skipped", "failed".
const char* con_module_end_word(ModuleEnd end);

struct RunTally {
  unsigned done = 0;
  unsigned failed = 0;
  unsigned skipped = 0;
  void add(ModuleEnd end);
};

// "Devices done: 4, passed: 2, failed: 0, skipped: 2.", without ", skipped: N" when none was; with record, the
// summary record too.
void con_say_summary(const RunTally& tally, bool record);
