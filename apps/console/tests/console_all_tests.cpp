// Several modules at once: --all runs i, r, w and v on every attached module, --module given several times on the
// named ones, each module in a thread of its own; every line about a module carries its name, each module gets
// a result line and the run a summary. Each module hears exactly what a run on it alone sends it. One module under
// --all is exactly the run without it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "console_harness.h"
#include "console_suite.h"
#include "sample_image.h"
#include "z512/testing/request_log.h"

namespace fs = std::filesystem;

namespace {

const std::string kBanner = "** Z512 firmware backup/update utility v1.00 **\n";
using Act = ConsoleStep::Act;

// The log's lines of one module ("universal 2"), in order.
std::string lines_of(const std::string& log, const std::string& module) {
  std::string mine;
  for (const std::string& line : log_lines(log)) {
    if (line.rfind(module + " ", 0) == 0) mine += line + "\n";
  }
  return mine;
}

// Every output line but the banner and the summary begins with one of the names and ": ".
void expect_every_line_named(const std::string& out, const std::vector<std::string>& names) {
  std::istringstream lines(out);
  std::string line;
  while (std::getline(lines, line)) {
    if (line + "\n" == kBanner || line == "Waiting for a device..." || line.rfind("Devices done: ", 0) == 0) continue;
    bool named = false;
    for (const std::string& name : names) named = named || line.rfind(name + ": ", 0) == 0;
    EXPECT_TRUE(named) << line;
  }
}

// What one module's lines say, in order, without its name.
std::string said_by(const std::string& out, const std::string& name) {
  std::istringstream lines(out);
  std::string line;
  std::string said;
  while (std::getline(lines, line)) {
    if (line.rfind(name + ": ", 0) == 0) said += line.substr(name.size() + 2) + "\n";
  }
  return said;
}

class SeveralModules : public ConsoleSuite {
 protected:
  SeveralModules() : ConsoleSuite("z512-console-all") {}
  void SetUp() override {
    ConsoleSuite::SetUp();
    old_ = make_sample_image(20000, "0105", "20090616");
    new_ = make_sample_image(24576, "0106", "20091201", 3);
    write_file(work_ / "old.bin", old_);
    write_file(work_ / "new.bin", new_);
  }
  std::vector<unsigned char> old_, new_;
};

// ---------------------------------------------------------------------------------------------------------------
// w --all

// Four modules on both drivers, the third one's flash not taking a page: each module hears exactly the update
// that a run on it alone sends, its lines carry its name, and the failed one is counted without holding back the
// others.
TEST_F(SeveralModules, UpdateAllGivesEachModuleItsOwnUpdateAndCountsTheFailedOne) {
  const std::string four = module_block("universal", 2, "flash = old.bin\n") + module_block("universal", 6) +
                           module_block("legacy", 1, "flash = old.bin\nfault = corrupt write_flash 4\n") +
                           module_block("legacy", 4, "flash = old.bin\n");
  const ConsoleRun result = run(four, {"w", "new.bin", "1", "--verify", "--all"});
  EXPECT_EQ(result.exit_code, 3);
  EXPECT_EQ(result.err, "");
  const std::vector<std::string> names = {"vexousbu:2", "vexousbu:6", "vexousb:1", "vexousb:4"};
  expect_every_line_named(result.out, names);
  EXPECT_EQ(result.out.rfind(kBanner, 0), 0u) << result.out;
  EXPECT_TRUE(ends_with(result.out,
                        "vexousbu:2: passed.\nvexousbu:6: passed.\nvexousb:1: failed.\nvexousb:4: passed.\n"
                        "Devices done: 4, passed: 3, failed: 1.\n"))
      << result.out;
  EXPECT_TRUE(ends_with(said_by(result.out, "vexousb:1"),
                        "Firmware update failed: Flash content mismatch\nFirst difference at address 00000C00.\n"
                        "failed.\n"))
      << result.out;

  const struct {
    const char* name;
    const char* module;
  } each[] = {{"vexousbu:2", "universal 2"},
              {"vexousbu:6", "universal 6"},
              {"vexousb:1", "legacy 1"},
              {"vexousb:4", "legacy 4"}};
  for (const auto& m : each) {
    const ConsoleRun alone = run(four, {"w", "new.bin", "1", "--verify", "--module", m.name});
    EXPECT_EQ(lines_of(result.requests_log(), m.module), alone.requests_log()) << m.name;
    const std::string alone_said = alone.out.substr(kBanner.size());
    std::string expected;  // the lone run's lines without the empty one that ended its progress
    std::istringstream lines(alone_said);
    for (std::string line; std::getline(lines, line);) {
      const auto progress = line.rfind('\r');
      if (progress != std::string::npos) line = line.substr(0, progress);
      if (!line.empty() && line.find("% completed") == std::string::npos) expected += line + "\n";
    }
    std::string said;
    std::istringstream mine(said_by(result.out, m.name));
    for (std::string line; std::getline(mine, line);) {
      if (line.find("% completed") == std::string::npos) said += line + "\n";
    }
    EXPECT_EQ(said, expected + (alone.exit_code == 0 ? "passed.\n" : "failed.\n")) << m.name;
  }
  for (const char* module : {"universal-2", "universal-6", "legacy-4"}) {
    EXPECT_EQ(result.module_info(module).substr(0, 34), "version=0x00000106 date=0x20091201") << module;
  }
}

// Redirected, each module's progress is one line at each tenth.
TEST_F(SeveralModules, RedirectedProgressIsALinePerModuleAtEachTenth) {
  const ConsoleRun result =
      run(module_block("universal", 0) + module_block("legacy", 0), {"w", "new.bin", "0", "--all"});
  EXPECT_EQ(result.exit_code, 0);
  for (const char* name : {"vexousbu:0", "vexousb:0"}) {
    std::string progress;
    std::istringstream lines(said_by(result.out, name));
    for (std::string line; std::getline(lines, line);) {
      if (contains(line, "completed")) progress += line + "\n";
    }
    EXPECT_EQ(progress,
              "10% completed\n20% completed\n30% completed\n40% completed\n50% completed\n60% completed\n"
              "70% completed\n80% completed\n90% completed\n100% completed\n")
        << name;
  }
  EXPECT_FALSE(contains(result.out, "\r")) << result.out;
}

// On a console window the modules' progress is one line, rewritten in place, that shows every module's percentage.
TEST_F(SeveralModules, ProgressOnAConsoleWindowIsOneLineForEveryModule) {
  if (!harness_->wine()) GTEST_SKIP() << "a console window exists under Wine only";
  harness_->use_terminal(true);
  const ConsoleRun result =
      run(module_block("universal", 0, "latency = 2\n") + module_block("legacy", 0, "latency = 2\n"),
          {"w", "new.bin", "0", "--all"});
  EXPECT_EQ(result.exit_code, 0);
  const std::string text = terminal_text(result.out);
  // The line lists the modules in the order their threads began, which either may win.
  EXPECT_TRUE(contains(text, "vexousbu:0 ") && contains(text, "vexousb:0 ") &&
              (contains(text, "   vexousb:0 ") || contains(text, "   vexousbu:0 ")))
      << text;
  EXPECT_TRUE(contains(text, "vexousbu:0 100%") || contains(text, "vexousb:0 100%")) << text;
  EXPECT_FALSE(contains(text, "% completed")) << text;
  EXPECT_TRUE(contains(text, "vexousbu:0: Firmware successfully updated.")) << text;
  EXPECT_TRUE(contains(text, "Devices done: 2, passed: 2, failed: 0.")) << text;
}

// ---------------------------------------------------------------------------------------------------------------
// r --all

TEST_F(SeveralModules, DumpAllOfTwoModulesWithTheSameFirmwareWritesTwoFiles) {
  const std::string two =
      module_block("universal", 3, "flash = old.bin\n") + module_block("legacy", 0, "flash = old.bin\n");
  const ConsoleRun result = run(two, {"r", "--all"});
  EXPECT_EQ(result.exit_code, 0) << result.out << result.err;
  for (const char* file : {"Z512_105_20090616_vexousbu-3.bin", "Z512_105_20090616_vexousb-0.bin"}) {
    EXPECT_TRUE(read_binary_file(work_ / file) == old_) << file;
  }
  EXPECT_TRUE(contains(result.out, "vexousbu:3: Dumping flash to Z512_105_20090616_vexousbu-3.bin...\n")) << result.out;
  EXPECT_FALSE(fs::exists(work_ / "Z512_105_20090616.bin"));
}

// A file name names one file: with several modules it is not understood, and nothing is sent.
TEST_F(SeveralModules, CommandLinesThatCannotServeSeveralModulesAreNotUnderstood) {
  const std::string two = module_block("universal", 3, "flash = old.bin\n") + module_block("legacy", 0);
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"r", "dump.bin", "--all"},
                                             {"r", "dump.bin", "--module", "vexousbu:3", "--module", "vexousb:0"},
                                             {"i", "--all", "--module", "vexousbu:3"},
                                             {"i", "--module", "vexousbu:3", "--module", "vexousbu:3"},
                                             {"i", "--module", "vexousbu:3", "--module", "vexousbu:99x"},
                                             {"i", "--all", "--wait"},
                                             {"i", "--module", "vexousbu:3", "--module", "vexousb:0", "--repeat"},
                                             {"l", "--all"},
                                             {"f", "old.bin", "--all"}}) {
    const ConsoleRun result = run(two, args);
    EXPECT_EQ(result.exit_code, 2) << args[1] << " " << args.back();
    EXPECT_EQ(result.requests_log(), "") << args[1] << " " << args.back();
  }
}

// ---------------------------------------------------------------------------------------------------------------
// One module under --all

struct AloneCase {
  const char* label;
  std::vector<std::string> args;
};
void PrintTo(const AloneCase& c, std::ostream* os) {
  *os << c.label;
}

class OneModuleUnderAll : public SeveralModules, public testing::WithParamInterface<AloneCase> {};

// Output, exit code, request log and files are exactly those of the run without --all.
TEST_P(OneModuleUnderAll, IsExactlyTheRunWithoutIt) {
  const std::string one = module_block("legacy", 7, "flash = old.bin\n");
  std::vector<std::string> with_all = GetParam().args;
  with_all.push_back("--all");
  const ConsoleRun all = run(one, with_all);
  const std::vector<unsigned char> dumped = fs::exists(work_ / "Z512_105_20090616.bin")
                                                ? read_binary_file(work_ / "Z512_105_20090616.bin")
                                                : std::vector<unsigned char>{};
  fs::remove(work_ / "Z512_105_20090616.bin");
  const ConsoleRun alone = run(one, GetParam().args);
  EXPECT_EQ(all.out, alone.out);
  EXPECT_EQ(all.err, alone.err);
  EXPECT_EQ(all.exit_code, alone.exit_code);
  EXPECT_EQ(all.requests_log(), alone.requests_log());
  if (GetParam().args[0] == std::string("r")) {
    EXPECT_TRUE(dumped == old_);
  }
}

INSTANTIATE_TEST_SUITE_P(EachCommand, OneModuleUnderAll,
                         testing::Values(AloneCase{"query", {"i"}}, AloneCase{"dump", {"r"}},
                                         AloneCase{"update", {"w", "new.bin", "0", "--verify"}},
                                         AloneCase{"verify_differs", {"v", "new.bin"}}));

TEST_F(SeveralModules, AllWithoutAnyModuleCannotConnect) {
  const ConsoleRun result = run(module_block("universal", 3, "type = 30\n"), {"w", "new.bin", "0", "--all"});
  EXPECT_EQ(result.out, kBanner);
  EXPECT_EQ(result.err, "Cannot connect to device\n\nProgram aborted.\n");
  EXPECT_EQ(result.exit_code, 1);
}

// The file is loaded once for every module: one that cannot be used ends the run before any module hears anything.
TEST_F(SeveralModules, AFileThatCannotBeLoadedEndsTheRunBeforeAnyModuleIsSentARequest) {
  const ConsoleRun result =
      run(module_block("universal", 1) + module_block("legacy", 2), {"w", "missing.bin", "0", "--all"});
  EXPECT_EQ(result.out, kBanner + "Error loading firmware: Cannot open file\n");
  EXPECT_EQ(result.exit_code, 3);
  EXPECT_FALSE(contains(result.requests_log(), "session_open")) << result.requests_log();
}

// ---------------------------------------------------------------------------------------------------------------
// --module given several times

// Only the named modules hear anything; a named one that is not there fails on its own, under its name.
TEST_F(SeveralModules, SeveralNamedModulesAreTheOnlyOnesThatHearAnything) {
  const std::string three = module_block("universal", 2, "flash = old.bin\n") + module_block("universal", 6) +
                            module_block("legacy", 1, "flash = old.bin\n");
  const ConsoleRun result =
      run(three, {"v", "old.bin", "--module", "vexousb:1", "--module", "vexousbu:2", "--module", "vexousb:5"});
  EXPECT_EQ(result.exit_code, 3);
  EXPECT_EQ(result.err, "vexousb:5: Cannot connect to device vexousb:5: Cannot open device\n");
  EXPECT_TRUE(ends_with(result.out,
                        "vexousb:1: passed.\nvexousbu:2: passed.\nvexousb:5: failed.\n"
                        "Devices done: 3, passed: 2, failed: 1.\n"))
      << result.out;
  EXPECT_EQ(said_by(result.out, "vexousb:1").substr(0, 31), "Device found in vexousb slot 1\n");
  EXPECT_EQ(lines_of(result.requests_log(), "universal 6"), "");
  EXPECT_NE(lines_of(result.requests_log(), "legacy 1"), "");
}

// ---------------------------------------------------------------------------------------------------------------
// Ctrl+C and modules that hang

// Ctrl+C stops every module's transfer at its next block; each reports its own outcome and closes its session.
TEST_F(SeveralModules, CtrlCAbortsEveryTransferAndEachModuleReportsIt) {
  const std::string two = module_block("universal", 1, "flash = old.bin\nlatency = 20\n") +
                          module_block("legacy", 2, "flash = old.bin\nlatency = 20\n");
  const fs::path scenario = work_ / "two.txt";
  std::ofstream(scenario) << two;
  const ConsoleRun result = harness_->run(scenario, {"w", "new.bin", "0", "--all"}, "10% completed");
  EXPECT_EQ(result.exit_code, 3);
  for (const std::string name : {"vexousbu:1", "vexousb:2"}) {
    const std::string said = said_by(result.out, name);
    EXPECT_TRUE(contains(said, "Firmware update failed: User aborted operation\n")) << result.out;
    EXPECT_TRUE(ends_with(said, "until an update completes.\nfailed.\n")) << result.out;
  }
  EXPECT_TRUE(ends_with(result.out, "Devices done: 2, passed: 0, failed: 2.\n")) << result.out;
  for (const std::string module : {"universal 1", "legacy 2"}) {
    EXPECT_TRUE(ends_with(lines_of(result.requests_log(), module), disconnect_log(module))) << module;
  }
}

// A module that stops answering, or is pulled out, during its update fails on its own; the other is done as ever.
TEST_F(SeveralModules, AModuleThatHangsOrIsRemovedHoldsBackOnlyItself) {
  const struct {
    const char* fault;
    const char* reason;
  } cases[] = {{"hang write_flash 3", "Device I/O timeout"}, {"unplug write_flash 3", "Device I/O error"}};
  for (const auto& c : cases) {
    const std::string two = module_block("universal", 1, std::string("fault = ") + c.fault + "\n") +
                            module_block("legacy", 2, "flash = old.bin\n");
    const ConsoleRun result = run(two, {"w", "new.bin", "0", "--all"});
    EXPECT_EQ(result.exit_code, 3) << c.fault;
    EXPECT_TRUE(contains(said_by(result.out, "vexousbu:1"), std::string("Firmware update failed: ") + c.reason + "\n"))
        << result.out;
    EXPECT_TRUE(ends_with(said_by(result.out, "vexousb:2"), "Firmware successfully updated.\npassed.\n")) << result.out;
    EXPECT_EQ(result.module_info("legacy-2").substr(0, 34), "version=0x00000106 date=0x20091201") << c.fault;
  }
}

// ---------------------------------------------------------------------------------------------------------------
// --repeat --all

// A station: the fast module is done and waits to be removed while the slow one is still programmed; once both
// are removed a third is attached and served; Ctrl+C ends the run with every module counted.
TEST_F(SeveralModules, RepeatAllServesEachSocketOnItsOwn) {
  const fs::path first = work_ / "first.txt";
  std::ofstream(first) << module_block("universal", 4, "latency = 5\n") + module_block("legacy", 9);
  const fs::path empty = work_ / "empty.txt";
  std::ofstream(empty) << "# no module\n";
  const fs::path later = work_ / "later.txt";
  std::ofstream(later) << module_block("universal", 7, "fault = fail write_info\n");
  const ConsoleRun result =
      harness_->run_steps(first, {"w", "new.bin", "0", "--repeat", "--all"},
                          {{"vexousbu:4: Waiting for the device to be removed...\n", Act::remove, {}},
                           {"Waiting for a device...\n", Act::attach, later},
                           {"vexousbu:7: Waiting for the device to be removed...\n", Act::interrupt, {}}});
  EXPECT_EQ(result.exit_code, 3);
  EXPECT_EQ(result.err, "");
  const std::string& out = result.out;
  expect_every_line_named(out, {"vexousbu:4", "vexousb:9", "vexousbu:7"});
  // The legacy module, with no latency, finished first and waited while the slow one was still at work.
  const auto legacy_waits = out.find("vexousb:9: Waiting for the device to be removed...\n");
  const auto slow_done = out.find("vexousbu:4: Firmware successfully updated.\n");
  ASSERT_NE(legacy_waits, std::string::npos) << out;
  ASSERT_NE(slow_done, std::string::npos) << out;
  EXPECT_LT(legacy_waits, slow_done) << out;
  EXPECT_TRUE(ends_with(said_by(out, "vexousbu:7"), "failed.\nWaiting for the device to be removed...\n")) << out;
  EXPECT_TRUE(ends_with(out, "Devices done: 3, passed: 2, failed: 1.\n")) << out;
}

}  // namespace
