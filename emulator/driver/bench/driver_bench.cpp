// Timing under Wine, through the emulator driver: what dev_ioctl adds to a bare DeviceIoControl on the same
// device object and to the same five calls written by hand, and how long a full discovery takes when no module
// is attached (256 failed opens).
// Prints figures; passes or fails nothing.
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "z512/device/device.h"
#include "z512/device/wire.h"
#include "z512/emulator/bus_image.h"
#include "z512/emulator/control_client.h"
#include "z512/emulator/scenario.h"

namespace {

constexpr int kRequests = 2000;
constexpr int kWarmUp = 100;
constexpr int kDiscoveries = 10;
const uint8_t kGetInfo[8] = {1, 0, 15, 0, 0, 0, 0, 1};

double now_ms() {
  LARGE_INTEGER frequency, counter;
  QueryPerformanceFrequency(&frequency);
  QueryPerformanceCounter(&counter);
  return 1000.0 * static_cast<double>(counter.QuadPart) / static_cast<double>(frequency.QuadPart);
}

bool load(const char* text) {
  std::vector<ScenarioModule> modules;
  ScenarioError error;
  if (!scenario_parse(text, "bench", "", &modules, &error)) return false;
  return control_load(bus_image_from_scenario(modules)) == 0;
}

// Milliseconds per request through dev_ioctl: event, overlapped call, timed wait, result, as the programs do.
double per_request_dev_ioctl() {
  const DeviceHandle h = dev_open(ModuleId{DRIVER_UNIVERSAL, 5}, kModuleDeviceType, nullptr);
  if (h == kInvalidDeviceHandle) return -1;
  uint8_t reply[16];
  for (int i = 0; i < kWarmUp; ++i) dev_ioctl(h, dev_request_code(h), kGetInfo, 8, reply, 16, nullptr);
  const double start = now_ms();
  for (int i = 0; i < kRequests; ++i) {
    if (!dev_ioctl(h, dev_request_code(h), kGetInfo, 8, reply, 16, nullptr)) return -1;
  }
  const double elapsed = now_ms() - start;
  dev_close(h);
  return elapsed / kRequests;
}

// Milliseconds per request with the least a program can do: a synchronous handle, one call per request.
double per_request_bare() {
  HANDLE h = CreateFileA("\\\\.\\Vexo5", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return -1;
  uint8_t reply[16];
  DWORD bytes = 0;
  for (int i = 0; i < kWarmUp; ++i) {
    DeviceIoControl(h, 0x22003E, const_cast<uint8_t*>(kGetInfo), 8, reply, 16, &bytes, nullptr);
  }
  const double start = now_ms();
  for (int i = 0; i < kRequests; ++i) {
    if (!DeviceIoControl(h, 0x22003E, const_cast<uint8_t*>(kGetInfo), 8, reply, 16, &bytes, nullptr)) return -1;
  }
  const double elapsed = now_ms() - start;
  CloseHandle(h);
  return elapsed / kRequests;
}

// One request with the same five calls that every request of the library makes, written out by hand: create the
// event, the overlapped DeviceIoControl, the timed wait, the overlapped result, close the event.
bool request_by_hand(HANDLE device, uint8_t (&reply)[16]) {
  OVERLAPPED overlapped{};
  overlapped.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  if (overlapped.hEvent == nullptr) return false;
  DWORD bytes = 0;
  bool done = DeviceIoControl(device, 0x22003E, const_cast<uint8_t*>(kGetInfo), 8, reply, 16, &bytes, &overlapped) ||
              GetLastError() == ERROR_IO_PENDING;
  done = done && WaitForSingleObject(overlapped.hEvent, 2000) == WAIT_OBJECT_0 &&
         GetOverlappedResult(device, &overlapped, &bytes, FALSE) && bytes == 16;
  CloseHandle(overlapped.hEvent);
  return done;
}

// Milliseconds per request through dev_ioctl and by hand on the same device object, measured in alternating
// rounds so that a busy machine slows both alike.
bool library_against_hand(double* through_library, double* by_hand) {
  // One device object, opened as the library opens it, that both the library and the hand-made requests use.
  HANDLE device = CreateFileW(L"\\\\.\\Vexo5", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                              FILE_FLAG_OVERLAPPED, nullptr);
  if (device == INVALID_HANDLE_VALUE) return false;
  const DeviceHandle h = dev_adopt(reinterpret_cast<PlatformHandle>(device), ModuleId{DRIVER_UNIVERSAL, 5});
  if (h == kInvalidDeviceHandle) {
    CloseHandle(device);
    return false;
  }
  uint8_t reply[16];
  constexpr int kRounds = 20, kPerRound = kRequests / kRounds;
  double library_ms = 0, hand_ms = 0;
  bool ok = true;
  for (int round = 0; round < kRounds && ok; ++round) {
    double start = now_ms();
    for (int i = 0; i < kPerRound && ok; ++i) ok = dev_ioctl(h, dev_request_code(h), kGetInfo, 8, reply, 16, nullptr);
    library_ms += now_ms() - start;
    start = now_ms();
    for (int i = 0; i < kPerRound && ok; ++i) ok = request_by_hand(device, reply);
    hand_ms += now_ms() - start;
  }
  dev_close(h);
  *through_library = library_ms / (kRounds * kPerRound);
  *by_hand = hand_ms / (kRounds * kPerRound);
  return ok;
}

double discovery_without_module() {
  const double start = now_ms();
  for (int i = 0; i < kDiscoveries; ++i) {
    if (dev_discover(kModuleDeviceType, nullptr, nullptr) != kInvalidDeviceHandle) return -1;
  }
  return (now_ms() - start) / kDiscoveries;
}

}  // namespace

int main() {
  // The log of a long run is not wanted; loading afresh before each measurement keeps it short.
  if (!load("[module]\ndriver = universal\nslot = 5\n")) {
    std::fputs("driver_bench: cannot load a scenario: is the emulator driver running?\n", stderr);
    return 1;
  }
  const double through_library = per_request_dev_ioctl();
  load("[module]\ndriver = universal\nslot = 5\n");
  const double bare = per_request_bare();
  load("[module]\ndriver = universal\nslot = 5\n");
  double interleaved_library = -1, by_hand = -1;
  if (!library_against_hand(&interleaved_library, &by_hand)) by_hand = -1;
  load("");
  const double discovery = discovery_without_module();
  control_clear();
  if (through_library < 0 || bare < 0 || by_hand < 0 || discovery < 0) {
    std::fputs("driver_bench: a measured request failed\n", stderr);
    return 1;
  }
  std::printf("request through dev_ioctl (get_info, 16 B): %.3f ms (%d requests)\n", through_library, kRequests);
  std::printf("bare DeviceIoControl, same request:         %.3f ms (%d requests)\n", bare, kRequests);
  std::printf("ratio dev_ioctl / bare:                     %.2f\n", through_library / bare);
  std::printf("the same five calls by hand (event, overlapped call, timed wait, result, close), in rounds\n"
              "alternating with dev_ioctl on the same handle: %.3f ms by hand, %.3f ms dev_ioctl\n",
              by_hand, interleaved_library);
  std::printf("ratio dev_ioctl / by hand:                  %.2f\n", interleaved_library / by_hand);
  std::printf("discovery with no module (256 opens):       %.1f ms (mean of %d)\n", discovery, kDiscoveries);
  return 0;
}
