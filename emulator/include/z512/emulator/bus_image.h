// The user-mode side of the images exchanged with the emulator driver (wire.h): a parsed scenario
// becomes a load image; a state image becomes the saved-state files.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "z512/emulator/core.h"
#include "z512/emulator/scenario.h"

std::vector<uint8_t> bus_image_from_scenario(const std::vector<ScenarioModule>& modules);

struct SavedModule {
  EmuModuleConfig config;
  EmuDescriptor descriptor;
  bool unplugged;
  std::vector<uint8_t> flash;
};

struct SavedBus {
  std::vector<SavedModule> modules;
  std::vector<EmuEvent> events;  // the request log, in order
  uint64_t events_lost = 0;      // events the driver had no memory for
};

// Reads a state image; false with a reason when it is malformed.
bool bus_image_read_state(const std::vector<uint8_t>& image, SavedBus* bus, std::string* error);
// Writes DRIVER-SLOT.flash and DRIVER-SLOT.info of every module and requests.log into folder.
bool bus_state_save(const SavedBus& bus, const std::string& folder, std::string* error);
