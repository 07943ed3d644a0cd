#include "module_wait.h"

#include <cstdio>

#include "module_session.h"
#include "system_seam.h"
#include "transfer_guard.h"
#include "z512/device/device.h"

namespace {

constexpr uint32_t kRequestTimeoutMs = 2000;
constexpr int32_t kModuleDeviceType = 31;
// Discovery is polled a few times a second: quick enough for a person at a test stand, light on the bus.
constexpr uint32_t kPollIntervalMs = 250;

struct Found {
  const char* label;
  int slot;
  int count;
};
Found g_found;

void record_found(const char* label, int slot) {
  g_found = Found{label, slot, g_found.count + 1};
}

// The one module attached, once there is exactly one; the invalid handle when Ctrl+C ends the wait.
DeviceHandle wait_for_module(int* slot) {
  bool said = false;
  while (!con_interrupted()) {
    g_found = Found{nullptr, 0, 0};
    int multiple = 0;
    const DeviceHandle device = dev_discover(kModuleDeviceType, record_found, &multiple);
    if (device != kInvalidDeviceHandle) {
      std::printf("Device found in %s slot %d\n", g_found.label, g_found.slot);
      *slot = g_found.slot;
      return device;
    }
    if (!said) {
      std::printf("Waiting for a device...\n");
      std::fflush(stdout);
      said = true;
    }
    system_seam.sleep(kPollIntervalMs);
  }
  return kInvalidDeviceHandle;
}

// Waits until the module at slot of the driver discovery left selected no longer opens; false on Ctrl+C.
bool wait_for_removal(int slot) {
  std::printf("Waiting for the device to be removed...\n");
  std::fflush(stdout);
  while (!con_interrupted()) {
    const DeviceHandle device = dev_open(static_cast<uint32_t>(slot), kModuleDeviceType, nullptr);
    if (device == kInvalidDeviceHandle) return true;
    dev_close(device);
    system_seam.sleep(kPollIntervalMs);
  }
  return false;
}

}  // namespace

int con_run_waiting(const CommandLine& line) {
  dev_set_timeout(kRequestTimeoutMs);
  // Ctrl+C is taken for the whole run: between modules it ends the run with its summary.
  con_guard_begin();
  unsigned done = 0;
  unsigned failed = 0;
  for (;;) {
    int slot = 0;
    const DeviceHandle device = wait_for_module(&slot);
    if (device == kInvalidDeviceHandle) break;
    const bool passed = con_module_session(device, line, SessionFailure::module);
    dev_close(device);
    ++done;
    if (!passed) ++failed;
    std::printf("Device %u: %s.\n", done, passed ? "passed" : "failed");
    if (!line.repeat || con_interrupted() || !wait_for_removal(slot)) break;
  }
  std::printf("Devices done: %u, passed: %u, failed: %u.\n", done, done - failed, failed);
  con_guard_end();
  return failed == 0 ? 0 : 3;
}
