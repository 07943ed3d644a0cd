/*
 * Turns each run outcome into its exit code; a value outside the enum falls through to 1, like an
 * aborted run.
 */
#include "exit_code.h"

int con_exit_code(RunOutcome outcome) {
  switch (outcome) {
    case RunOutcome::completed:
    case RunOutcome::usage_asked:
      return 0;
    case RunOutcome::aborted:
      return 1;
    case RunOutcome::not_understood:
      return 2;
    case RunOutcome::command_failed:
      return 3;
  }
  return 1;
}
