// z512fwtool: query, dump, update or verify the firmware of the one Z512 module attached, or show what a firmware
// file holds.
#include <cstdio>

#include "command_line.h"
#include "commands.h"
#include "console_io.h"
#include "dll_search.h"
#include "module_session.h"
#include "module_wait.h"
#include "z512/device/device_lock.h"

namespace {

constexpr int kVersionMajor = 1;
constexpr int kVersionMinor = 0;
constexpr uint32_t kRequestTimeoutMs = 2000;
constexpr int32_t kModuleDeviceType = 31;
// The exit code of a command that failed. Today's command lines end with 0 whatever their outcome; the verifying
// ones and f say by their exit code whether the firmware is what was asked for.
constexpr int kExitCommandFailed = 3;

void report_found(const char* label, int slot) {
  std::printf("Device found in %s slot %d\n", label, slot);
}

// Only the one program on the machine that holds the lock talks to modules; this one holds it for its whole run
// (on the fatal paths the system lets go of it when the process ends).
DeviceLock take_device_lock() {
  DeviceLockStatus status = DEV_LOCK_OK;
  const DeviceLock lock = dev_lock(kDeviceLockName, kDeviceLockWaitMs, &status);
  if (lock == kNoDeviceLock) {
    con_abort(status == DEV_LOCK_IN_USE ? "Device is in use by another program\n" : "Cannot lock device\n");
  }
  return lock;
}

DeviceHandle connect() {
  dev_set_timeout(kRequestTimeoutMs);
  int multiple = 0;
  const DeviceHandle device = dev_discover(kModuleDeviceType, report_found, &multiple);
  if (multiple) {
    std::fflush(stdout);
    std::fputs("Multiple devices connected!", stderr);
  }
  if (device == kInvalidDeviceHandle) con_abort("Cannot connect to device\n");
  return device;
}

bool says_by_exit_code(const CommandLine& line) {
  return line.command == Command::verify || line.verify;
}

}  // namespace

int main(int argc, char** argv) {
  restrict_dll_search();
  std::printf("** Z512 firmware backup/update utility v%d.%02d **\n", kVersionMajor, kVersionMinor);

  const CommandLine line = con_parse_command_line(argc, argv);
  if (line.command == Command::usage) con_usage();
  if (line.command == Command::update && line.mode != 0 && line.mode != 1) con_abort("Invalid firmware mode");
  // A file is looked into without a module: no lock, no discovery.
  if (line.command == Command::file_info) return con_file_info(line.file_name) ? 0 : kExitCommandFailed;

  const DeviceLock lock = take_device_lock();
  if (line.wait) {
    const int code = con_run_waiting(line);
    dev_unlock(lock);
    return code;
  }
  const DeviceHandle device = connect();
  const bool passed = con_module_session(device, line, SessionFailure::fatal);
  dev_close(device);
  dev_unlock(lock);
  return passed || !says_by_exit_code(line) ? 0 : kExitCommandFailed;
}
