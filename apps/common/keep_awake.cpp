#include "keep_awake.h"

#include "system_seam.h"

uint32_t keep_awake_begin() {
  return system_seam.set_execution_state(kExecutionContinuous | kExecutionSystemRequired);
}

void keep_awake_end(uint32_t previous) {
  if (previous == 0) return;
  // A previous state without the continuous flag was a one-time reset; what lasts then is "nothing required".
  system_seam.set_execution_state((previous & kExecutionContinuous) != 0 ? previous : kExecutionContinuous);
}
