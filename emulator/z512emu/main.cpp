// z512emu: loads a scenario into the emulator driver, saves its state, or empties its bus.
//   z512emu load SCENARIO   replace the bus; on error the bus stays as it was
//   z512emu save FOLDER     write every module's flash and descriptor and the request log
//   z512emu clear           remove every module
#include <cstdio>
#include <string>
#include <vector>

#include "z512/emulator/bus_image.h"
#include "z512/emulator/control_client.h"
#include "z512/emulator/scenario.h"

namespace {

constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

std::string windows_error_text(unsigned long error) {
  switch (error) {
    case 2:  // ERROR_FILE_NOT_FOUND
    case 3:  // ERROR_PATH_NOT_FOUND
      return "the emulator driver is not running (\\\\.\\Z512EmuControl does not open)";
    case 87:  // ERROR_INVALID_PARAMETER
      return "the driver rejected the bus image";
    case 183:  // ERROR_ALREADY_EXISTS
      return "two modules at the same driver and slot";
    case 8:     // ERROR_NOT_ENOUGH_MEMORY
    case 1450:  // ERROR_NO_SYSTEM_RESOURCES
      return "the flash is too large for the driver";
    default:
      return "Windows error " + std::to_string(error);
  }
}

int fail(const std::string& message) {
  std::fprintf(stderr, "z512emu: %s\n", message.c_str());
  return kExitFailure;
}

int load(const std::string& path) {
  std::vector<ScenarioModule> modules;
  ScenarioError error;
  if (!scenario_load(path, &modules, &error)) {
    std::fprintf(stderr, "%s\n", scenario_error_message(error).c_str());
    return kExitFailure;
  }
  if (unsigned long e = control_load(bus_image_from_scenario(modules))) {
    return fail("cannot load " + path + ": " + windows_error_text(e));
  }
  return 0;
}

int save(const std::string& folder) {
  std::vector<uint8_t> image;
  if (unsigned long e = control_state(&image)) return fail("cannot read the state: " + windows_error_text(e));
  SavedBus bus;
  std::string error;
  if (!bus_image_read_state(image, &bus, &error)) return fail(error);
  if (!bus_state_save(bus, folder, &error)) return fail("cannot save into " + folder + ": " + error);
  if (bus.events_lost > 0) {
    return fail("the driver lost " + std::to_string(bus.events_lost) + " log events: requests.log is incomplete");
  }
  return 0;
}

int clear() {
  if (unsigned long e = control_clear()) return fail("cannot clear the bus: " + windows_error_text(e));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string command = argc > 1 ? argv[1] : "";
  if (argc == 3 && command == "load") return load(argv[2]);
  if (argc == 3 && command == "save") return save(argv[2]);
  if (argc == 2 && command == "clear") return clear();
  std::fputs("usage: z512emu load SCENARIO | save FOLDER | clear\n", stderr);
  return kExitUsage;
}
