// How a run of the console ended, and the one place that turns it into the process exit code. Scripts read the
// code: 0 the command did what was asked (or the usage text was asked for), 1 the run was aborted, 2 the command
// line was not understood, 3 the dump or the update failed or was interrupted.
#pragma once

enum class RunOutcome { completed, usage_asked, aborted, not_understood, command_failed };

int con_exit_code(RunOutcome outcome);
