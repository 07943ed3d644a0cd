#include "console_io.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "transfer_guard.h"

void con_usage() {
  std::fputs(
      "Syntax:\n"
      "    z512fwtool i                 - Query current firmware and display information.\n"
      "    z512fwtool r                 - Dump current firmware from flash into file\n"
      "                                   named \"modulename_version_date.bin\"\n"
      "    z512fwtool w filename {0|1}  - Update firmware from filename, fast_run = 0 or 1\n"
      "    z512fwtool v filename        - Compare current firmware with filename\n"
      "    z512fwtool f filename        - Show the firmware that filename holds (no device)\n"
      "Options:\n"
      "    --verify      (w)            - Read back and compare every page after the update\n"
      "    --wait        (i, w, v)      - Wait for a device to be attached\n"
      "    --repeat      (i, w, v)      - Device after device until Ctrl+C (implies --wait)\n",
      stdout);
  std::exit(0);
}

void con_abort(const char* format, ...) {
  // Whatever standard output holds so far belongs before the fatal message on a shared console.
  std::fflush(stdout);
  va_list args;
  va_start(args, format);
  std::vfprintf(stderr, format, args);
  va_end(args);
  std::fputs("\nProgram aborted.\n", stderr);
  std::exit(1);
}

int con_progress(unsigned percent) {
  std::printf("\r%3d%% completed", static_cast<int>(percent & 0xFF));
  std::fflush(stdout);
  return con_interrupted() ? 0 : 1;
}
