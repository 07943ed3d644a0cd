// A fixture with an emulated bus loaded from a scenario file written into a fresh temporary folder. After
// every test no request may be outstanding and no event open: whatever the module did, the library leaves
// nothing behind.
#pragma once
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "z512/device/device.h"
#include "z512/device/wire.h"
#include "z512/emulator/emulator_port.h"
#include "z512/testing/files.h"

class EmulatedBus : public ::testing::Test {
 protected:
  TempDir temp;
  const std::string folder = temp.path().string();

  void TearDown() override {
    EXPECT_EQ(emu_port_outstanding_requests(), 0u) << "a request was left running";
    EXPECT_EQ(emu_port_open_events(), 0u) << "an event was left open";
    EXPECT_EQ(emu_port_open_mutexes(), 0u) << "a module's lock was left held";
    emu_port_clear();
  }

  void write_file(const std::string& name, const std::vector<uint8_t>& bytes) {
    std::ofstream out(folder + "/" + name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }

  // Loads the scenario text; the request log starts empty.
  void load(const std::string& scenario) {
    std::ofstream(folder + "/scenario.txt") << scenario;
    std::string error;
    ASSERT_TRUE(emu_port_load(folder + "/scenario.txt", &error)) << error;
  }

  static std::vector<std::string> log() { return emu_port_log(); }

  // The log lines after the first skip lines.
  static std::vector<std::string> log_from(size_t skip) {
    std::vector<std::string> all = emu_port_log();
    if (skip > all.size()) skip = all.size();
    return std::vector<std::string>(all.begin() + static_cast<std::ptrdiff_t>(skip), all.end());
  }

  // Opens the one module of the bus the way both programs do.
  static DeviceHandle discover() {
    int multiple = 0;
    return dev_discover(kModuleDeviceType, nullptr, &multiple);
  }
};

// A scenario module block.
inline std::string module_block(const std::string& driver, int slot, const std::string& more = "") {
  return "[module]\ndriver = " + driver + "\nslot = " + std::to_string(slot) + "\n" + more;
}
