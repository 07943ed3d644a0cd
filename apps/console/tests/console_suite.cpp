/*
 * Gives each console test its own work folder and harness, and builds the scenarios and sample
 * images it runs on. The base SetUp creates the folder and then the harness in it; the firmware
 * suite calls it first, because it writes its two images into that folder. A run saves the
 * scenario text there and hands its path to the harness. The functions at the end build module
 * blocks and compare text.
 */
#include "console_suite.h"

#include <cstdio>
#include <fstream>

#include "sample_image.h"
#include "z512/firmware/crc32.h"
#include "z512/testing/files.h"
#include "z512/testing/process.h"

void ConsoleSuite::SetUp() {
  const auto* info = testing::UnitTest::GetInstance()->current_test_info();
  work_ = fresh_test_folder(folder_prefix_, info->test_suite_name(), info->name());
  harness_ = std::make_unique<ConsoleHarness>(work_);
}

void ConsoleSuite::TearDown() {
  if (!HasFailure()) std::filesystem::remove_all(work_);
}

ConsoleRun ConsoleSuite::run(const std::string& scenario, const std::vector<std::string>& args) {
  const std::filesystem::path path = work_ / "scenario.txt";
  // The stream is a temporary, so the file is complete and closed before the harness reads it. A
  // second run in the same test replaces the first one's scenario.
  std::ofstream(path, std::ios::trunc) << scenario;
  return harness_->run(path, args);
}

std::string ConsoleSuite::saved_module_keys(const ConsoleRun& earlier, const std::string& module) const {
  const std::string flash = "saved-" + module + ".flash";
  std::filesystem::copy_file(earlier.state / (module + ".flash"), work_ / flash,
                             std::filesystem::copy_options::overwrite_existing);
  // "version=0x... date=0x... size=N crc32=0x... mode=0x...\n": the values in that order are the descriptor key's.
  std::string descriptor = earlier.module_info(module);
  // "version=0x0105 date=..." becomes "0x0105 ...". Each name must occur: erase throws when find
  // returns npos.
  for (const char* field : {"version=", "date=", "size=", "crc32=", "mode="}) {
    descriptor.erase(descriptor.find(field), std::string(field).size());
  }
  return "flash = " + flash + "\ndescriptor = " + descriptor;
}

void FirmwareSuite::SetUp() {
  ConsoleSuite::SetUp();
  firmware_ = make_sample_image(20000, "0105", "20090616");
  // Exactly 24 pages of 1024 bytes, while firmware.bin ends with a part page of 544.
  new_ = make_sample_image(24576, "0106", "20091201", 2);
  write_file(work_ / "firmware.bin", firmware_);
  write_file(work_ / "new.bin", new_);
}

std::vector<ConsoleStep> ConsoleSuite::two_modules_in_turn(const std::string& waiting,
                                                          const std::string& removal) const {
  using Act = ConsoleStep::Act;
  std::ofstream(work_ / "empty.txt") << "# no module\n";
  std::ofstream(work_ / "a.txt") << module_block("universal", 5, "flash = firmware.bin\n");
  // No flash key here, so this module starts without the sample firmware.
  std::ofstream(work_ / "b.txt") << module_block("legacy", 3, "fault = corrupt write_flash 4\n");
  return {{waiting, Act::attach, work_ / "a.txt"},
          {removal, Act::remove, {}},
          {waiting, Act::attach, work_ / "b.txt"},
          {removal, Act::remove, {}},
          {waiting, Act::interrupt, {}}};
}

std::string module_block(const std::string& driver, int slot, const std::string& more) {
  return "[module]\ndriver = " + driver + "\nslot = " + std::to_string(slot) + "\n" + more;
}

std::string hex8(uint32_t value) {
  // Eight digits and the terminating zero.
  char text[9];
  std::snprintf(text, sizeof text, "%08X", value);
  return text;
}

uint32_t crc_of(const std::vector<unsigned char>& image) {
  return crc32_update(0, image.data(), static_cast<uint32_t>(image.size()));
}

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

bool ends_with(const std::string& text, const std::string& end) {
  // The length is compared first, because the unsigned subtraction would wrap around for a text
  // shorter than end.
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}
