// Scenario files: what a module gets from its keys, and every kind of mistake reported with file, line, reason.
#include <gtest/gtest.h>
#include <filesystem>
#include <fstream>

#include "z512/emulator/scenario.h"
#include "z512/firmware/crc32.h"
#include "z512/testing/files.h"

namespace {

struct BadCase {
  const char* text;
  unsigned line;
  const char* reason;  // a part of the reason
};

const BadCase kBadCases[] = {
    {"driver = universal\n", 1, "before any [module]"},
    {"[modules]\n", 1, "unknown section"},
    {"[module]\ndriver = usb\nslot = 1\n", 2, "universal or legacy"},
    {"[module]\ndriver = legacy\nslot = 128\n", 3, "above 127"},
    {"[module]\ndriver = legacy\nslot = 0x1G\n", 3, "not a number"},
    {"[module]\ndriver = legacy\nslot = -1\n", 3, "not a number"},
    {"# no slot\n\n[module]\ndriver = legacy\n", 3, "no 'slot'"},
    {"[module]\nslot = 1\n", 1, "no 'driver'"},
    {"[module]\ndriver = legacy\nslot = 1\ncolour = red\n", 4, "unknown key 'colour'"},
    {"[module]\ndriver = legacy\nslot 1\n", 3, "key = value"},
    {"[module]\ndriver = legacy\nslot = 1\nslot = 2\n", 4, "twice"},
    {"[module]\ndriver = legacy\nslot = 1\ntype =\n", 4, "no value"},
    {"[module]\ndriver = legacy\nslot = 1\n[module]\ndriver = universal\nslot = 1\n[module]\ndriver = legacy\n"
     "slot = 1\n",
     7, "second module at legacy slot 1"},
    {"[module]\ndriver = legacy\nslot = 1\nname = ABCDEFGHI\n", 4, "1 to 8 ASCII"},
    {"[module]\ndriver = legacy\nslot = 1\npage_size = 0x10000\n", 4, "above 65535"},
    {"[module]\ndriver = legacy\nslot = 1\nmax_firmware_size = 4294967296\n", 4, "above 4294967295"},
    {"[module]\ndriver = legacy\nslot = 1\ntag = INITS\n", 4, "4 ASCII"},
    {"[module]\ndriver = legacy\nslot = 1\ndescriptor = 1 2 3\n", 4, "five numbers"},
    {"[module]\ndriver = legacy\nslot = 1\nreadback = size\n", 4, "not field=value"},
    {"[module]\ndriver = legacy\nslot = 1\nreadback = colour=1\n", 4, "unknown readback field"},
    {"[module]\ndriver = legacy\nslot = 1\nfault = explode any\n", 4, "unknown fault kind"},
    {"[module]\ndriver = legacy\nslot = 1\nfault = ok any\n", 4, "unknown fault kind"},
    {"[module]\ndriver = legacy\nslot = 1\nfault = hang handle_open\n", 4, "no fault can hit"},
    {"[module]\ndriver = legacy\nslot = 1\nfault = hang any 0\n", 4, "counts from 1"},
    {"[module]\ndriver = legacy\nslot = 1\nfault = hang\n", 4, "KIND REQUEST"},
    {"[module]\ndriver = legacy\nslot = 1\nfault = corrupt read_flash\n", 4, "only write_flash"},
    {"[module]\ndriver = legacy\nslot = 1\nfault = corrupt any 3\n", 4, "only write_flash"},
    {"[module]\ndriver = legacy\nslot = 1\nflash = missing.bin\n", 4, "cannot read flash file"},
    {"[module]\ndriver = legacy\nslot = 1\nlatency = 10001\n", 4, "above 10000"},
    {"[module]\ndriver = legacy\nslot = 1\nlatency = 20ms\n", 4, "not a number"},
    {"[module]\ndriver = legacy\nslot = 1\nlatency = -5\n", 4, "not a number"},
    {"[module]\ndriver = legacy\nslot = 1\nlatency = 20\nlatency = 30\n", 5, "twice"},
};

class BadScenario : public ::testing::TestWithParam<BadCase> {};

// The list goes in with one element, so finding it empty shows that a failed parse clears the
// caller's old content and does not merely add nothing.
TEST_P(BadScenario, ReportsFileLineAndReasonAndLoadsNothing) {
  const BadCase& c = GetParam();
  std::vector<ScenarioModule> modules(1);
  ScenarioError error;
  EXPECT_FALSE(scenario_parse(c.text, "bus.txt", "/nonexistent", &modules, &error));
  EXPECT_TRUE(modules.empty());
  EXPECT_EQ(error.file, "bus.txt");
  EXPECT_EQ(error.line, c.line);
  EXPECT_NE(error.reason.find(c.reason), std::string::npos) << error.reason;
  EXPECT_EQ(scenario_error_message(error).find("bus.txt:" + std::to_string(c.line) + ": "), 0u);
}

INSTANTIATE_TEST_SUITE_P(Scenario, BadScenario, ::testing::ValuesIn(kBadCases));

TEST(Scenario, TooManyFaults) {
  std::string text = "[module]\ndriver = legacy\nslot = 1\n";
  // The loop includes its bound and so writes one fault more than a module may hold. Each has
  // another occurrence number, so no line repeats an earlier one.
  for (uint32_t i = 0; i <= kEmuMaxFaults; ++i) text += "fault = fail get_info " + std::to_string(i + 1) + "\n";
  std::vector<ScenarioModule> modules;
  ScenarioError error;
  EXPECT_FALSE(scenario_parse(text, "f", "", &modules, &error));
  EXPECT_EQ(error.line, 3 + kEmuMaxFaults + 1);
}

// The first module gives just driver and slot and so shows the defaults; the second overrides
// them. Indentation, tabs, blank lines and trailing comments must not change a value.
TEST(Scenario, DefaultsAndEveryKey) {
  const char* text =
      "  # a bus of two\n"
      "[module]\n"
      "driver = universal   # comment after a value\n"
      "slot=5\n"
      "\n"
      "[module]\n"
      "\tdriver\t=\tlegacy\n"
      "slot = 0x7F\n"
      "type = 30\n"
      "name = AB CD\n"
      "bootrom_version = 0x0207\n"
      "page_size = 512\n"
      "max_firmware_size = 0x10000\n"
      "descriptor = 0x0105 0x20090616 2500 0xCAFEF00D 1\n"
      "tag = init\n"
      "token = 0x01020304\n"
      "readback = size=0 mode=3\n"
      "fault = hang any\n"
      "fault = short read_flash 2\n"
      "fault = corrupt write_flash\n"
      "latency = 10000\n";
  std::vector<ScenarioModule> modules;
  ScenarioError error;
  ASSERT_TRUE(scenario_parse(text, "f", "", &modules, &error)) << scenario_error_message(error);
  ASSERT_EQ(modules.size(), 2u);
  const EmuModuleConfig& a = modules[0].config;
  EXPECT_EQ(a.driver, uint32_t{EMU_DRIVER_UNIVERSAL});
  EXPECT_EQ(a.slot, 5u);
  EXPECT_EQ(a.type, 31u);
  // Both strings are built with a length of 8, so the zero bytes after the name are compared too;
  // built from a bare pointer they would end at the first zero.
  EXPECT_EQ(std::string(a.name, 8), std::string("Z512\0\0\0\0", 8));
  EXPECT_EQ(a.bootrom_version, 0x0100);
  EXPECT_EQ(a.page_size, 1024);
  EXPECT_EQ(a.max_firmware_size, 262144u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(a.tag), 4), "INIT");
  EXPECT_EQ(a.token, 0x5A17C0DEu);
  EXPECT_EQ(a.descriptor.size, 0u);
  EXPECT_EQ(a.fault_count, 0u);
  EXPECT_EQ(a.latency_ms, 0u);
  EXPECT_TRUE(modules[0].flash_file.empty());

  const EmuModuleConfig& b = modules[1].config;
  EXPECT_EQ(b.driver, uint32_t{EMU_DRIVER_LEGACY});
  EXPECT_EQ(b.slot, 127u);
  EXPECT_EQ(b.type, 30u);
  EXPECT_EQ(std::string(b.name, 8), std::string("AB CD\0\0\0", 8));
  EXPECT_EQ(b.bootrom_version, 0x0207);
  EXPECT_EQ(b.page_size, 512);
  EXPECT_EQ(b.max_firmware_size, 0x10000u);
  // The five numbers are version, date, size, crc32 and mode in that order, so these two are the
  // fourth and fifth.
  EXPECT_EQ(b.descriptor.crc32, 0xCAFEF00Du);
  EXPECT_EQ(b.descriptor.mode, 1u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(b.tag), 4), "init");
  EXPECT_EQ(b.token, 0x01020304u);
  // The mask records which fields were named. That is what tells 'size=0', a forced zero, from a
  // size that was not mentioned.
  EXPECT_EQ(b.readback_fields, uint32_t{EMU_READBACK_SIZE | EMU_READBACK_MODE});
  EXPECT_EQ(b.readback.mode, 3u);
  ASSERT_EQ(b.fault_count, 3u);
  EXPECT_EQ(b.faults[0].kind, EMU_FAULT_HANG);
  EXPECT_EQ(b.faults[0].request, EMU_REQ_ANY);
  // Occurrence 0 comes from a fault line without a number. Since counting starts at 1, a written 0
  // is refused as a mistake and cannot be confused with it.
  EXPECT_EQ(b.faults[0].occurrence, 0u);
  EXPECT_EQ(b.faults[1].kind, EMU_FAULT_SHORT);
  EXPECT_EQ(b.faults[1].request, EMU_REQ_READ_FLASH);
  EXPECT_EQ(b.faults[1].occurrence, 2u);
  EXPECT_EQ(b.faults[2].kind, EMU_FAULT_CORRUPT);
  EXPECT_EQ(b.faults[2].request, EMU_REQ_WRITE_FLASH);
  EXPECT_EQ(b.faults[2].occurrence, 0u);
  EXPECT_EQ(b.latency_ms, 10000u);
}

class ScenarioFiles : public ::testing::Test {
 protected:
  TempDir dir;
  const std::string folder = dir.path().generic_string();
  // Each case starts in a folder of its own that holds nothing yet.
  void SetUp() override { ASSERT_TRUE(std::filesystem::is_directory(dir.path()) && dir.entries().empty()); }
  // Binary mode keeps line ends untranslated, so a file has exactly the bytes given. The stream is
  // a temporary that closes at the end of the statement, so the file is complete before it is
  // loaded.
  void write(const std::string& name, const std::string& bytes) {
    std::ofstream(folder + "/" + name, std::ios::binary) << bytes;
  }
};

// The descriptor a file would have as an image, whether or not its header makes it one.
TEST_F(ScenarioFiles, AutoDescriptorOfTheFlashFile) {
  // The 16 characters at offset 128 replace as many, so the size stays 2500. After 'VER.' come
  // four digits of version and eight of date, read as hexadecimal: 0105 gives 0x0105 and 20090616
  // gives 0x20090616.
  std::string image(2500, '\x11');
  image.replace(128, 16, "VER.010520090616");
  write("fw.bin", image);
  // Slot 0 has a flash file and no descriptor key, slot 1 turns the descriptor off, and slot 2
  // asks for one without a file to derive it from. The last two end with size 0, yet slot 1 still
  // gets its flash content.
  write("bus.txt",
        "[module]\ndriver = legacy\nslot = 0\nflash = fw.bin\n"
        "[module]\ndriver = legacy\nslot = 1\nflash = fw.bin\ndescriptor = none\n"
        "[module]\ndriver = legacy\nslot = 2\ndescriptor = auto\n");
  std::vector<ScenarioModule> modules;
  ScenarioError error;
  ASSERT_TRUE(scenario_load(folder + "/bus.txt", &modules, &error)) << scenario_error_message(error);
  const EmuDescriptor& d = modules[0].config.descriptor;
  EXPECT_EQ(d.version, 0x0105u);
  EXPECT_EQ(d.date, 0x20090616u);
  EXPECT_EQ(d.size, 2500u);
  EXPECT_EQ(d.crc32, crc32_update(0, image.data(), 2500));
  EXPECT_EQ(d.mode, 0u);
  EXPECT_EQ(modules[0].flash_file.size(), 2500u);
  EXPECT_EQ(modules[1].config.descriptor.size, 0u);
  EXPECT_EQ(modules[1].flash_file.size(), 2500u);
  EXPECT_EQ(modules[2].config.descriptor.size, 0u);
}

TEST_F(ScenarioFiles, FlashFileLargerThanTheFlash) {
  write("fw.bin", std::string(2049, 'x'));
  // 2000 bytes round up to two pages of 1024: 2048 bytes of flash.
  write("bus.txt", "[module]\ndriver = legacy\nslot = 0\nflash = fw.bin\nmax_firmware_size = 2000\n");
  std::vector<ScenarioModule> modules;
  ScenarioError error;
  EXPECT_FALSE(scenario_load(folder + "/bus.txt", &modules, &error));
  EXPECT_EQ(error.line, 4u);
  EXPECT_NE(error.reason.find("larger than the flash's 2048 bytes"), std::string::npos) << error.reason;
  // 2048 bytes exactly fill the two pages and are accepted, though that is above the 2000 of
  // max_firmware_size.
  write("fw.bin", std::string(2048, 'x'));
  EXPECT_TRUE(scenario_load(folder + "/bus.txt", &modules, &error));
}

#ifndef _WIN32
// /dev/zero has no end, so a loader that read to the end of the file before checking the size
// would never return.
TEST_F(ScenarioFiles, EndlessFlashFileIsRefusedWithoutReadingItAll) {
  write("bus.txt", "[module]\ndriver = legacy\nslot = 0\nflash = /dev/zero\n");
  std::vector<ScenarioModule> modules;
  ScenarioError error;
  EXPECT_FALSE(scenario_load(folder + "/bus.txt", &modules, &error));
  EXPECT_EQ(error.line, 4u);
  EXPECT_NE(error.reason.find("larger than the flash's"), std::string::npos) << error.reason;
}
#endif

TEST_F(ScenarioFiles, MissingScenarioFile) {
  std::vector<ScenarioModule> modules;
  ScenarioError error;
  EXPECT_FALSE(scenario_load(folder + "/none.txt", &modules, &error));
  // The failure belongs to no line, so the message goes straight from the file name to the reason.
  EXPECT_EQ(scenario_error_message(error), folder + "/none.txt: cannot read the file");
}

}  // namespace
