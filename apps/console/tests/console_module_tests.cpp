// Several modules on one computer: l lists them all, --module DRIVER:SLOT runs i, r or w on one of them alone, and
// without it several modules are refused with a hint. The request log shows which modules were sent what.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "console_harness.h"
#include "console_suite.h"
#include "expected_usage.h"
#include "sample_image.h"
#include "z512/firmware/crc32.h"
#include "z512/testing/request_log.h"

namespace fs = std::filesystem;

namespace {

// Runs the console program against several simulated modules on two drivers and checks its text
// output, exit code, request log and the state the modules are left in. Most tests start from the
// three modules of the fixture and differ in the command line; the others bring their own
// scenario. One module goes by three spellings here: the program says vexousbu:6, the request log
// universal 6 and the saved state universal-6, with vexousb standing for legacy in the same way.
// The tests convert between them where they compare.
const std::string kBanner = "** Z512 firmware backup/update utility v1.00 **\n";
// Ends standard error after a fatal error. The message before it has its own newline, so the
// leading one here makes an empty line.
const std::string kAborted = "\nProgram aborted.\n";

// The lines of the log, every one of them of this module.
void expect_only(const std::string& log, const std::string& module) {
  // Fails on an empty log as well, so a run that sent nothing cannot pass as one that kept to its
  // module. The space after the name is part of the match: without it, universal 2 would also
  // accept lines of universal 20.
  const std::vector<std::string> lines = log_lines(log);
  EXPECT_FALSE(lines.empty());
  for (const std::string& line : lines) EXPECT_EQ(line.rfind(module + " ", 0), 0u) << line;
}

// Fixture with three image files and a scenario of three modules. newer.bin is on none of them, so
// a module that holds it afterwards was updated by the test.
class ConsoleModules : public ConsoleSuite {
 protected:
  ConsoleModules() : ConsoleSuite("z512-console-modules") {}
  void SetUp() override {
    // An override does not call the base version by itself, and the files below go into the base's
    // work_ folder.
    ConsoleSuite::SetUp();
    // Two of the three modules carry this image, so their lines in a listing differ only in the
    // module's name.
    first_ = make_sample_image(20000, "0105", "20090616");
    second_ = make_sample_image(24576, "0106", "20091201", 3);
    newer_ = make_sample_image(3000, "0107", "20100105", 5);
    write_file(work_ / "first.bin", first_);
    write_file(work_ / "second.bin", second_);
    write_file(work_ / "newer.bin", newer_);
  }

  // Three modules on both drivers: two on the universal driver, one on the legacy driver.
  const std::string three_ = module_block("universal", 2, "flash = first.bin\n") +
                             module_block("universal", 6, "flash = second.bin\n") + module_block("legacy", 1, "flash = first.bin\n");
  // The bytes of the three files, kept for computing the expected checksums and comparing dumps.
  std::vector<unsigned char> first_, second_, newer_;
};

// ---------------------------------------------------------------------------------------------------------------
// l

TEST_F(ConsoleModules, ListShowsEveryModuleOnBothDriversEachSentOnlyTheQuery) {
  // Both the listing and the requests go by driver, universal first, and then by slot. The
  // expected log is three complete queries one after another, so a module is finished before the
  // next one is opened.
  const ConsoleRun result = run(three_, {"l"});
  EXPECT_EQ(result.out, kBanner +
                            "vexousbu:2   device Z512, bootrom 1.00, firmware 1.05 (20090616), size 20000, crc32 = " +
                            hex8(crc_of(first_)) +
                            ", mode = 00000000\n"
                            "vexousbu:6   device Z512, bootrom 1.00, firmware 1.06 (20091201), size 24576, crc32 = " +
                            hex8(crc_of(second_)) +
                            ", mode = 00000000\n"
                            "vexousb:1    device Z512, bootrom 1.00, firmware 1.05 (20090616), size 20000, crc32 = " +
                            hex8(crc_of(first_)) + ", mode = 00000000\n");
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.requests_log(), query_log("universal 2") + query_log("universal 6") + query_log("legacy 1"));
}

// A module that does not answer gets its line with the reason, the listing goes on, and the run tells a script
// that the listing is not whole.
TEST_F(ConsoleModules, ListGoesOnPastAModuleThatFailsItsQuery) {
  // The scenario puts the legacy modules first, but the listing still begins with the universal
  // ones. Slots 0 and 127 are the two ends of the range.
  const ConsoleRun result = run(module_block("legacy", 0) + module_block("legacy", 127, "fault = hang read_info\n") +
                                    module_block("universal", 0, "fault = fail session_open\n") +
                                    module_block("universal", 1, "name = ABCDEFGH\nbootrom_version = 0x020A\n"),
                                {"l"});
  // Names fill a column of 13 characters, so vexousb:127 is followed by two spaces and vexousb:0
  // by four. The eight letters of ABCDEFGH come out as seven, and boot ROM 0x020A reads 2.10: high
  // byte 2, low byte 0x0A, which is 10 in decimal.
  EXPECT_EQ(result.out, kBanner +
                            "vexousbu:0   Cannot open session: Device I/O error\n"
                            "vexousbu:1   device ABCDEFG, bootrom 2.10, no valid firmware\n"
                            "vexousb:0    device Z512, bootrom 1.00, no valid firmware\n"
                            "vexousb:127  Cannot query firmware: Device I/O timeout\n");
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.exit_code, 3);
  const std::string log = result.requests_log();
  // The module that hangs is the last one queried, so the log has to end with its disconnect: a
  // timeout does not leave the session open.
  EXPECT_EQ(log.substr(log.size() - disconnect_log("legacy 127").size()), disconnect_log("legacy 127"));
}

TEST_F(ConsoleModules, ListWithoutAnyModuleCannotConnect) {
  // A module is attached, but one of another type, which counts as none when no module is chosen
  // by name. A listing with nothing to show is a fatal error, not an empty success.
  const ConsoleRun result = run(module_block("universal", 3, "type = 30\n"), {"l"});
  EXPECT_EQ(result.out, kBanner);
  EXPECT_EQ(result.err, "Cannot connect to device\n" + kAborted);
  EXPECT_EQ(result.exit_code, 1);
}

// ---------------------------------------------------------------------------------------------------------------
// --module

struct ChosenCase {
  // A command line with --module and the module it is meant to reach.
  const char* label;
  std::vector<std::string> args;
  // Spelled as the saved state has it, for example universal-6; the test makes the log's spelling
  // from it.
  const char* module;  // in the log and the saved state
  // What has to follow the banner directly. It may run over several lines and stop in the middle
  // of one, as only the start of the output is compared.
  const char* found;   // the device-found line
  // True if the chosen module must hold newer.bin afterwards, false if its flash must be
  // unchanged.
  bool changes_flash;  // w
};
void PrintTo(const ChosenCase& c, std::ostream* os) {
  *os << c.label;
}

class ChosenModule : public ConsoleModules, public testing::WithParamInterface<ChosenCase> {};

// i, r, w and v with --module work on that module, and no request, not even an open, reaches the others, whose flash
// and descriptors stay as they were.
TEST_P(ChosenModule, IsTheOnlyModuleThatHearsAnything) {
  const ChosenCase& c = GetParam();
  // Serves as the reference: a listing only queries, so its saved state shows the modules as the
  // scenario set them up.
  const ConsoleRun before = run(three_, {"l"});
  const ConsoleRun result = run(three_, c.args);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.out.substr(0, kBanner.size() + std::string(c.found).size()), kBanner + c.found);
  const std::string log = result.requests_log();
  // Turns universal-6 into universal 6 by replacing the one dash, which is how the log's lines
  // begin.
  expect_only(log, std::string(c.module).replace(std::string(c.module).find('-'), 1, " "));

  for (const char* other : {"universal-2", "universal-6", "legacy-1"}) {
    // One side is a std::string, so the text is compared and not the two pointers.
    if (other == std::string(c.module)) continue;
    EXPECT_EQ(result.module_info(other), before.module_info(other)) << other;
    // EXPECT_TRUE on the comparison keeps a failure from printing two whole flash contents.
    EXPECT_TRUE(result.module_flash(other) == before.module_flash(other)) << other;
  }
  if (c.changes_flash) {
    EXPECT_EQ(result.module_info(c.module),
              "version=0x00000107 date=0x20100105 size=3000 crc32=0x" + hex8(crc_of(newer_)) + " mode=0x00000001\n");
  } else {
    EXPECT_TRUE(result.module_flash(c.module) == before.module_flash(c.module));
  }
}

// The option stands once ahead of the command and otherwise after its arguments. The chosen
// modules cover both drivers and, on the universal one, the first slot as well as the second, so
// taking the first module found would not pass.
INSTANTIATE_TEST_SUITE_P(
    EachCommand, ChosenModule,
    testing::Values(ChosenCase{"query_second_universal",
                               {"i", "--module", "vexousbu:6"},
                               "universal-6",
                               "Device found in vexousbu slot 6\nConnected to bootrom version 1.00 on device Z512\n"
                               "   Flash page size:       1024\n   Maximum firmware size: 262144\n"
                               "Querying firmware... OK\nFirmware found: version 1.06 (20091201), size 24576",
                               false},
                    ChosenCase{"dump_legacy",
                               {"--module", "vexousb:1", "r", "dump.bin"},
                               "legacy-1",
                               "Device found in vexousb slot 1\n",
                               false},
                    ChosenCase{"update_first_universal",
                               {"w", "newer.bin", "1", "--module", "vexousbu:2"},
                               "universal-2",
                               "Device found in vexousbu slot 2\n",
                               true},
                    ChosenCase{"verify_second_universal",
                               {"v", "second.bin", "--module", "vexousbu:6"},
                               "universal-6",
                               "Device found in vexousbu slot 6\n",
                               false}));

TEST_F(ConsoleModules, DumpOfTheChosenModuleHoldsItsFirmware) {
  const ConsoleRun result = run(three_, {"r", "dump.bin", "--module", "vexousbu:6"});
  EXPECT_EQ(result.exit_code, 0);
  // The dump is exactly the 24576 bytes of the image, not the whole flash of 262144.
  EXPECT_TRUE(read_binary_file(work_ / "dump.bin") == second_);
}

// A scenario without the module asked for, and the reason expected after its name on standard
// error.
struct MissingCase {
  const char* label;
  std::string scenario;
  const char* module;
  const char* reason;
};
void PrintTo(const MissingCase& c, std::ostream* os) {
  *os << c.label;
}

class MissingModule : public ConsoleModules, public testing::WithParamInterface<MissingCase> {};

// A chosen module that is not there is fatal, named in the message, and nothing is sent to the modules that are.
TEST_P(MissingModule, IsFatalAndNamedAndNoOtherModuleIsOpened) {
  const MissingCase& c = GetParam();
  const ConsoleRun result = run(c.scenario, {"i", "--module", c.module});
  EXPECT_EQ(result.out, kBanner);
  EXPECT_EQ(result.err, std::string("Cannot connect to device ") + c.module + ": " + c.reason + "\n" + kAborted);
  EXPECT_EQ(result.exit_code, 1);
  const std::string log = result.requests_log();
  // The log names drivers as the scenario does, so vexousbu 4 has to be looked for as universal 4.
  // A new case whose module does get requests needs its log name added here.
  const std::string chosen = std::string(c.module).replace(std::string(c.module).find(':'), 1, " ");
  // An empty log is fine, since nothing may have been opened. If there are lines, they may only be
  // about the chosen module, which has to be opened before its type is known to be wrong.
  if (!log.empty()) expect_only(log, chosen == "vexousbu 4" ? "universal 4" : chosen);
}

// In the second case slot 3 is in use, but on the other driver, so a slot number alone must not
// match. In the third a usable module has the same slot number on the legacy driver and must not
// be taken instead.
INSTANTIATE_TEST_SUITE_P(NotThere, MissingModule,
                         testing::Values(MissingCase{"empty_slot", module_block("universal", 3) + module_block("universal", 5),
                                                     "vexousbu:4", "Cannot open device"},
                                         MissingCase{"other_driver", module_block("universal", 3) + module_block("universal", 5),
                                                     "vexousb:3", "Cannot open device"},
                                         MissingCase{"another_type",
                                                     module_block("universal", 4, "type = 30\n") + module_block("legacy", 4),
                                                     "vexousbu:4", "Incompatible device"}));

// The value is named before the usage text, also ahead of a check of the command's own arguments.
TEST_F(ConsoleModules, AModuleNameThatIsNoneIsNotUnderstood) {
  // In turn: no slot, a slot past 127, a leading zero, upper case for either driver, an unknown
  // driver, a second colon and an empty name.
  for (const char* name :
       {"vexousbu", "vexousbu:128", "vexousbu:03", "VEXOUSBU:3", "VEXOUSB:1", "vexo:1", "vexousbu:1:2", ""}) {
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{"i", "--module", name}, {"w", "newer.bin", "2", "--module", name}}) {
      const ConsoleRun result = run(three_, args);
      EXPECT_EQ(result.exit_code, 2) << name;
      EXPECT_EQ(result.out, kBanner + "Not a module name: " + name + "\n" + kUsageText) << name;
      EXPECT_EQ(result.err, "") << name;
      // The name is checked before any module is opened, so the log stays empty.
      EXPECT_EQ(result.requests_log(), "") << name;
    }
  }
  // Two more lines that are not understood: l takes no choice of module, and --module at the end
  // of the line has no value.
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"l", "--module", "vexousb:1"}, {"i", "--module"}}) {
    EXPECT_EQ(run(three_, args).exit_code, 2) << args[0];
  }
}

// ---------------------------------------------------------------------------------------------------------------
// Without --module

TEST_F(ConsoleModules, SeveralModulesWithoutAChoiceAreRefusedWithAHint) {
  // An update without a choice must not settle on one of the modules by itself.
  const ConsoleRun result = run(three_, {"w", "newer.bin", "0"});
  // The hint goes to standard output after the modules found; the error itself goes to standard
  // error. Only the two universal modules are named, the legacy one is not.
  EXPECT_EQ(result.out, kBanner +
                            "Device found in vexousbu slot 2\nDevice found in vexousbu slot 6\n"
                            "Several modules are attached: \"z512fwtool l\" lists them, --module DRIVER:SLOT chooses "
                            "one.\n");
  // There is no space after the exclamation mark in this text, while the message in the --json
  // record has one; the two are checked separately.
  EXPECT_EQ(result.err, "Multiple devices connected!Cannot connect to device\n" + kAborted);
  EXPECT_EQ(result.exit_code, 1);
  // Looks for session_open only, so other lines in the log would not fail the test.
  EXPECT_EQ(result.requests_log().find("session_open"), std::string::npos) << "no module was queried";
}

}  // namespace
