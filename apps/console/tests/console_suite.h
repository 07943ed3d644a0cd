// What the console program's suites share: a fresh work folder for every test with a harness in it (kept for a
// look when the test failed), a scenario run from text, and small text helpers.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "console_harness.h"
#include "z512/testing/process.h"

class ConsoleSuite : public testing::Test {
 protected:
  // folder_prefix names the suite's folders below the system's temporary folder.
  explicit ConsoleSuite(const char* folder_prefix) : folder_prefix_(folder_prefix) {}
  void SetUp() override;
  void TearDown() override;
  // Writes the scenario text into the work folder and runs the program on it.
  ConsoleRun run(const std::string& scenario, const std::vector<std::string>& args);
  // The keys of a module that holds what an earlier run left in module ("universal-5"): its whole flash (copied
  // into the work folder) and its stored descriptor, as when that module is attached again.
  std::string saved_module_keys(const ConsoleRun& earlier, const std::string& module) const;
  // Module after module in one socket, for --wait and --repeat: the bus empty (empty.txt, the scenario to start
  // with), then universal slot 5 holding firmware.bin, then legacy slot 3 whose flash does not take its fourth page,
  // then Ctrl+C while the run waits for a third. waiting and removal: what the program shows as it waits for a
  // module and for its removal.
  std::vector<ConsoleStep> two_modules_in_turn(const std::string& waiting, const std::string& removal) const;

  std::filesystem::path work_;
  std::unique_ptr<ConsoleHarness> harness_;

 private:
  const char* folder_prefix_;
};

// A suite whose work folder holds firmware.bin (1.05 of 20 June 2009, 20000 bytes), what the module of its
// scenarios holds, and new.bin (1.06 of 1 December 2009, 24576 bytes), the update.
class FirmwareSuite : public ConsoleSuite {
 protected:
  using ConsoleSuite::ConsoleSuite;
  void SetUp() override;

  std::vector<unsigned char> firmware_;
  std::vector<unsigned char> new_;
};

// The line after the failure of an update that had written pages: the module no longer holds its old firmware.
inline const std::string kPartlyWritten =
    "The module's flash is partly written: it holds no valid firmware until an update completes.\n";

// A scenario's module block.
std::string module_block(const std::string& driver, int slot, const std::string& more = "");
// Eight upper-case hexadecimal digits, as the console prints a CRC-32.
std::string hex8(uint32_t value);
uint32_t crc_of(const std::vector<unsigned char>& image);
bool contains(const std::string& text, const std::string& part);
bool ends_with(const std::string& text, const std::string& end);
