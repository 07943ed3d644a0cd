/*
 * Turns scenario text into a bus image, loads it into the driver, and reads state and log back.
 * Each reading fetches a fresh image, so its result is a snapshot. A failed assertion leaves just
 * the helper; the calling test runs on.
 */
#include "driver_bus.h"

#include <gtest/gtest.h>

#include "z512/emulator/control_client.h"
#include "z512/emulator/request_log.h"
#include "z512/emulator/scenario.h"

void load_scenario(const std::string& text) {
  std::vector<ScenarioModule> modules;
  ScenarioError error;
  ASSERT_TRUE(scenario_parse(text, "test scenario", "", &modules, &error)) << scenario_error_message(error);
  ASSERT_EQ(control_load(bus_image_from_scenario(modules)), 0ul) << "is the emulator driver installed?";
}

void clear_bus() {
  ASSERT_EQ(control_clear(), 0ul);
}

SavedBus bus_state() {
  std::vector<uint8_t> image;
  SavedBus bus;
  std::string error;
  EXPECT_EQ(control_state(&image), 0ul);
  EXPECT_TRUE(bus_image_read_state(image, &bus, &error)) << error;
  return bus;
}

std::vector<std::string> log_lines() {
  std::vector<std::string> lines;
  for (const EmuEvent& e : bus_state().events) lines.push_back(emu_event_line(e));
  return lines;
}
