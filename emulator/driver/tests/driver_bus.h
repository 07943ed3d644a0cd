// Test helpers for the emulator driver: load a scenario given as text, and read back the bus state and log.
#pragma once
#include <string>
#include <vector>

#include "z512/emulator/bus_image.h"

// Parses the scenario text and loads it into the driver; gtest failures on any error.
void load_scenario(const std::string& text);
void clear_bus();
SavedBus bus_state();
// The request log as text lines, without line ends.
std::vector<std::string> log_lines();
