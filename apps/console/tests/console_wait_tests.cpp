// Module after module: --wait runs the command on a module attached after the start, --repeat on every module
// attached and removed in turn until Ctrl+C, with a result line per module and a summary.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "console_harness.h"
#include "console_suite.h"
#include "sample_image.h"

namespace fs = std::filesystem;

namespace {

// Serves twice: as text expected in the output, and as the cue on which a step attaches a module
// or sends Ctrl+C.
const std::string kWaiting = "Waiting for a device...\n";
const std::string kRemoving = "Waiting for the device to be removed...\n";
// What the result lines name: the firmware of firmware.bin and of new.bin.
const std::string kOldFirmware = "firmware 1.05 (20090616), crc32 = 90EA44BB.\n";
// The checksums are written out, so a change to the arguments of make_sample_image() in SetUp()
// needs new values here and in the line above.
const std::string kNewFirmware = "firmware 1.06 (20091201), crc32 = 9F2A22E6.\n";

using Act = ConsoleStep::Act;

// Counts matches that do not overlap. The part must not be empty: the search would then find the
// same position again and never end.
int count(const std::string& text, const std::string& part) {
  int n = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
  return n;
}

// Runs the console while the attached modules change. Each test gives run_steps() a starting
// scenario and a list of steps, each a text to wait for in the output and an action to take then.
// A repeated cue stands for its next appearance, so the list follows the run from module to
// module.
class ModuleAfterModule : public ConsoleSuite {
 protected:
  ModuleAfterModule() : ConsoleSuite("z512-console-wait") {}
  void SetUp() override {
    ConsoleSuite::SetUp();
    write_file(work_ / "firmware.bin", make_sample_image(20000, "0105", "20090616"));
    write_file(work_ / "new.bin", make_sample_image(24576, "0106", "20091201", 2));
    // Holds just a comment and no [module] section, so the console starts with nothing attached.
    scenario("empty.txt", "# no module\n");
  }
  // Writes a scenario into the work directory and returns its path. A file of the same name is
  // overwritten, and the stream is closed before the return, so the path can be used at once.
  fs::path scenario(const std::string& name, const std::string& text) {
    std::ofstream(work_ / name, std::ios::trunc) << text;
    return work_ / name;
  }

};

TEST_F(ModuleAfterModule, WaitRunsTheCommandOnAModuleAttachedAfterTheStart) {
  const fs::path module = scenario("module.txt", "[module]\ndriver = universal\nslot = 5\nflash = firmware.bin\n");
  // The output is compared in full, so the waiting line has to appear once, before the device is
  // found. The result line names no firmware here, as i programs and compares none.
  const ConsoleRun result =
      harness_->run_steps(work_ / "empty.txt", {"i", "--wait"}, {{kWaiting, Act::attach, module}});
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.out, "** Z512 firmware backup/update utility v1.00 **\n" + kWaiting +
                            "Device found in vexousbu slot 5\n"
                            "Connected to bootrom version 1.00 on device Z512\n"
                            "   Flash page size:       1024\n"
                            "   Maximum firmware size: 262144\n"
                            "Querying firmware... OK\n"
                            "Firmware found: version 1.05 (20090616), size 20000, crc32 = 90EA44BB, mode = 00000000.\n"
                            "Device 1: passed.\n"
                            "Devices done: 1, passed: 1, failed: 0.\n");
}

TEST_F(ModuleAfterModule, WaitWithAModuleAlreadyThereDoesNotWait) {
  const fs::path module = scenario("module.txt", "[module]\ndriver = legacy\nslot = 2\nflash = firmware.bin\n");
  // No steps are given: the run has to finish by itself with the module that is there from the
  // start.
  const ConsoleRun result = harness_->run_steps(module, {"v", "firmware.bin", "--wait"}, {});
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_FALSE(contains(result.out, kWaiting));
  EXPECT_TRUE(ends_with(result.out,
                        "Firmware matches the file.\nDevice 1: passed, " + kOldFirmware +
                            "Devices done: 1, passed: 1, failed: 0.\n"))
      << result.out;
}

// A chosen module is waited for alone: no other device object is opened, even with another module attached.
TEST_F(ModuleAfterModule, WaitForAChosenModuleOpensNoOther) {
  const fs::path other = scenario("other.txt", "[module]\ndriver = universal\nslot = 5\nflash = firmware.bin\n");
  // An attach step sets the whole list of modules, so the first one is repeated here to stay
  // attached beside the chosen one.
  const fs::path both = scenario("both.txt",
                                 "[module]\ndriver = universal\nslot = 5\nflash = firmware.bin\n"
                                 "[module]\ndriver = legacy\nslot = 3\n");
  const ConsoleRun result =
      harness_->run_steps(other, {"i", "--module", "vexousb:3", "--wait"}, {{kWaiting, Act::attach, both}});
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.err, "");
  EXPECT_TRUE(contains(result.out, kWaiting + "Device found in vexousb slot 3\n")) << result.out;
  EXPECT_TRUE(ends_with(result.out, "Device 1: passed.\nDevices done: 1, passed: 1, failed: 0.\n")) << result.out;
  // The log covers the whole run, so this also rules out a look at slot 5 while the console was
  // still waiting.
  EXPECT_FALSE(contains(result.requests_log(), "universal 5")) << result.requests_log();
}

// Two modules at once: the console says so and waits until only one is left.
TEST_F(ModuleAfterModule, WaitGoesOnWhileTwoModulesAreAttached) {
  const fs::path two = scenario("two.txt",
                                "[module]\ndriver = universal\nslot = 5\nflash = firmware.bin\n"
                                "[module]\ndriver = universal\nslot = 6\n");
  // Attaching this list takes slot 5 away and leaves slot 6 alone.
  const fs::path one = scenario("one.txt", "[module]\ndriver = universal\nslot = 6\n");
  const ConsoleRun result = harness_->run_steps(
      two, {"i", "--wait"}, {{"Multiple devices connected, waiting for one...\n", Act::attach, one}});
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.err, "");
  EXPECT_TRUE(contains(result.out, "Multiple devices connected, waiting for one...\nDevice found in vexousbu slot 6\n"))
      << result.out;
  // Neither module may be announced while both are there; the single line belongs to slot 6.
  EXPECT_EQ(count(result.out, "Device found"), 1) << result.out;
  EXPECT_FALSE(contains(result.out, kWaiting));
  // The remaining module has no firmware, yet i counts it as passed: the query itself worked.
  EXPECT_TRUE(
      ends_with(result.out, "No valid firmware found.\nDevice 1: passed.\nDevices done: 1, passed: 1, failed: 0.\n"))
      << result.out;
}

// Three modules on different drivers and slots, the second one's flash not taking a page; the run goes on after
// it and ends with Ctrl+C while it waits for a fourth.
TEST_F(ModuleAfterModule, RepeatUpdatesEveryModuleUntilCtrlCAndCountsTheFailedOne) {
  // The fault hits the fourth write of the second module, which is page 3 from zero: 3 × 1024 =
  // 3072 = 0xC00, the address expected below.
  const std::vector<fs::path> modules = {
      scenario("a.txt", "[module]\ndriver = universal\nslot = 5\nflash = firmware.bin\n"),
      scenario("b.txt", "[module]\ndriver = legacy\nslot = 3\nfault = corrupt write_flash 4\n"),
      scenario("c.txt", "[module]\ndriver = universal\nslot = 0\n"),
  };
  std::vector<ConsoleStep> steps;
  for (const fs::path& module : modules) {
    steps.push_back({kWaiting, Act::attach, module});
    steps.push_back({kRemoving, Act::remove, {}});
  }
  // Three attach and remove pairs come before this, so the interrupt meets the fourth waiting
  // line, with no module attached.
  steps.push_back({kWaiting, Act::interrupt, {}});
  const ConsoleRun result =
      harness_->run_steps(work_ / "empty.txt", {"w", "new.bin", "1", "--verify", "--repeat"}, steps);
  // One failed module is enough for exit code 3, although the run went on and the last module
  // passed.
  EXPECT_EQ(result.exit_code, 3);
  EXPECT_EQ(result.err, "");
  const std::string& out = result.out;
  EXPECT_EQ(count(out, kWaiting), 4) << out;
  EXPECT_EQ(count(out, kRemoving), 3) << out;
  EXPECT_EQ(count(out, "Programming flash from new.bin...\n"), 3) << out;
  const auto first = out.find("Device found in vexousbu slot 5\n");
  const auto second = out.find("Device found in vexousb slot 3\n");
  const auto third = out.find("Device found in vexousbu slot 0\n");
  // A text that is not found gives npos, the largest value, which would satisfy the order checks
  // below; hence these assertions come first.
  ASSERT_NE(first, std::string::npos) << out;
  ASSERT_NE(second, std::string::npos) << out;
  ASSERT_NE(third, std::string::npos) << out;
  EXPECT_LT(first, second);
  EXPECT_LT(second, third);
  EXPECT_TRUE(contains(out, "Firmware successfully updated.\nDevice 1: passed, " + kNewFirmware + kRemoving)) << out;
  // The failed module's line names the new firmware too: it tells what the run was programming,
  // not that the module holds it intact.
  EXPECT_TRUE(contains(out,
                       "Firmware update failed: Flash content mismatch\nFirst difference at address 00000C00.\n"
                       "Device 2: failed, " +
                           kNewFirmware + kRemoving))
      << out;
  EXPECT_TRUE(contains(out, "Firmware successfully updated.\nDevice 3: passed, " + kNewFirmware + kRemoving)) << out;
  EXPECT_TRUE(ends_with(out, kRemoving + kWaiting + "Devices done: 3, passed: 2, failed: 1.\n")) << out;
}

// Ctrl+C during a module's transfer aborts it as ever, and the run ends there with its summary.
TEST_F(ModuleAfterModule, CtrlCDuringATransferAbortsItAndEndsTheRun) {
  // The latency stretches the transfer, so that Ctrl+C arrives while pages are still being
  // written.
  const fs::path slow =
      scenario("slow.txt", "[module]\ndriver = universal\nslot = 5\nflash = firmware.bin\nlatency = 20\n");
  // With 24 pages, 8% is shown at page 2 (200 / 24 = 8). The leading space keeps the cue from
  // matching 58%, which page 14 gives.
  const ConsoleRun result = harness_->run_steps(work_ / "empty.txt", {"w", "new.bin", "0", "--repeat"},
                                                {{kWaiting, Act::attach, slow}, {" 8% completed", Act::interrupt, {}}});
  EXPECT_EQ(result.exit_code, 3);
  // More pages may go out before the interrupt takes effect, so the last percentage is left open.
  EXPECT_TRUE(ends_with(result.out, "% completed\nFirmware update failed: User aborted operation\n" + kPartlyWritten +
                                        "Device 1: failed, " + kNewFirmware + "Devices done: 1, passed: 0, failed: 1.\n"))
      << result.out;
  EXPECT_FALSE(contains(result.out, kRemoving));
  // Even after an abort, the session and then the handle are closed, and these are the last
  // requests.
  EXPECT_TRUE(ends_with(result.requests_log(),
                        "universal 5 session_close dir=0 value=0x0000 index=0x0300 size=0 ok\n"
                        "universal 5 handle_close ok\n"))
      << result.requests_log();
}

// Ctrl+C before any module came: a wait for one module did nothing that was asked; a run of module after module
// ends as it always has.
TEST_F(ModuleAfterModule, CtrlCBeforeAnyModuleAbortsAWaitButEndsARepeat) {
  struct Case {
    const char* option;
    int exit_code;
  };
  for (const Case& c : {Case{"--wait", 1}, Case{"--repeat", 0}}) {
    // Both options print the same text, including a summary with zeros; the exit code alone tells
    // them apart.
    const ConsoleRun result =
        harness_->run_steps(work_ / "empty.txt", {"w", "new.bin", "1", c.option}, {{kWaiting, Act::interrupt, {}}});
    EXPECT_EQ(result.exit_code, c.exit_code) << c.option;
    EXPECT_EQ(result.out, "** Z512 firmware backup/update utility v1.00 **\n" + kWaiting +
                              "Devices done: 0, passed: 0, failed: 0.\n")
        << c.option;
    EXPECT_EQ(result.err, "") << c.option;
  }
}

// The file is loaded once before the first wait: a build that drops a new image under the same name during the
// run changes nothing for the modules after it, and every result line names the firmware the module got.
TEST_F(ModuleAfterModule, RepeatProgramsTheFileAsItWasAtTheStart) {
  // Read before the run, because a step replaces new.bin while it goes on.
  const std::vector<unsigned char> original = read_binary_file(work_ / "new.bin");
  write_file(work_ / "newer.bin", make_sample_image(24576, "0107", "20100301", 3));
  const fs::path first = scenario("a.txt", "[module]\ndriver = universal\nslot = 5\nflash = firmware.bin\n");
  const fs::path second = scenario("b.txt", "[module]\ndriver = legacy\nslot = 6\n");
  // The file is replaced on the first module's result line, which comes before the second module
  // is attached. A program that read the file again for each module would therefore give the
  // second one version 1.07.
  const ConsoleRun result = harness_->run_steps(work_ / "empty.txt", {"w", "new.bin", "0", "--verify", "--repeat"},
                                                {{kWaiting, Act::attach, first},
                                                 {"Device 1: ", Act::replace, work_ / "newer.bin", work_ / "new.bin"},
                                                 {kRemoving, Act::remove, {}},
                                                 {kWaiting, Act::attach, second},
                                                 {kRemoving, Act::interrupt, {}}});
  // Ctrl+C while waiting for a removal is a normal end: both modules are already counted and none
  // failed.
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.err, "");
  EXPECT_TRUE(contains(result.out, "Device 1: passed, " + kNewFirmware)) << result.out;
  EXPECT_TRUE(ends_with(result.out, "Firmware successfully updated.\nDevice 2: passed, " + kNewFirmware + kRemoving +
                                        "Devices done: 2, passed: 2, failed: 0.\n"))
      << result.out;
  EXPECT_EQ(result.module_info("legacy-6"),
            "version=0x00000106 date=0x20091201 size=24576 crc32=0x" + hex8(crc_of(original)) + " mode=0x00000000\n");
  const std::vector<unsigned char> flash = result.module_flash("legacy-6");
  // std::equal with three iterators reads as many bytes from the flash as the image has, so the
  // flash must be at least that long.
  ASSERT_GE(flash.size(), original.size());
  EXPECT_TRUE(std::equal(original.begin(), original.end(), flash.begin()));
  // Proves that the replacement took place; without it, the checks above would hold even for a
  // program that reads the file again.
  EXPECT_NE(read_binary_file(work_ / "new.bin"), original) << "the file was replaced during the run";
}

// A file that cannot be used ends the run before it waits for any module, with the loader's reason.
TEST_F(ModuleAfterModule, AFileThatCannotBeLoadedEndsTheRunAtOnce) {
  std::ofstream(work_ / "notes.txt") << "not firmware\n";
  // The second argument is the file name, which also marks the case in failure messages.
  struct Case {
    std::vector<std::string> args;
    std::string reason;
  };
  for (const Case& c : {Case{{"w", "missing.bin", "1", "--repeat"}, "Cannot open file"},
                        Case{{"v", "missing.bin", "--wait"}, "Cannot open file"},
                        Case{{"w", "notes.txt", "1", "--wait"}, "Wrong file format"}}) {
    // Nothing is attached and no step is given, so a program that waited first would have nothing
    // to end its wait.
    const ConsoleRun result = harness_->run_steps(work_ / "empty.txt", c.args, {});
    EXPECT_EQ(result.exit_code, 3) << c.args[1];
    // The error follows the banner directly: no waiting line comes before it and no summary after
    // it.
    EXPECT_EQ(result.out, "** Z512 firmware backup/update utility v1.00 **\nError loading firmware: " + c.reason + "\n")
        << c.args[1];
    EXPECT_EQ(result.err, "") << c.args[1];
  }
}

}  // namespace
