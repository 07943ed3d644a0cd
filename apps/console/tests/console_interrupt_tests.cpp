// Ctrl+C during a dump or an update, pressed as at a terminal (SIGINT to the program's process group; under Wine
// that becomes the console's Ctrl+C event): the transfer stops at its next block, the session is closed, the
// outcome is the aborted one, and no file is left behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "console_harness.h"
#include "sample_image.h"
#include "z512/firmware/crc32.h"
#include "z512/testing/request_log.h"

namespace fs = std::filesystem;

namespace {

constexpr uint32_t kImageSize = 262144;

// Every request of this module takes 20 ms: a whole transfer of 256 blocks takes more than five seconds.
const std::string kSlowModule =
    "[module]\n"
    "driver = universal\n"
    "slot = 5\n"
    "flash = firmware.bin\n"
    "latency = 20\n";

// Ctrl+C goes once this much progress has been shown.
const std::string kInterruptAt = " 10% completed";

// The requests of a program run that transferred blocks blocks before it stopped.
std::string interrupted_log(const std::string& request, int blocks) {
  const uint32_t pages = static_cast<uint32_t>(blocks);
  return connect_log() +
         (request == "read_flash" ? read_blocks_log(pages * kPage, 0, pages) : write_blocks_log(0, pages)) +
         disconnect_log();
}

int count(const std::string& text, const std::string& part) {
  int n = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
  return n;
}

struct InterruptCase {
  const char* label;
  std::vector<std::string> args;
  std::string request;  // the flash request of the transfer
  std::string outcome;
};
void PrintTo(const InterruptCase& c, std::ostream* os) {
  *os << c.label;
}

class CtrlC : public testing::TestWithParam<InterruptCase> {
 protected:
  void SetUp() override {
    const auto* info = testing::UnitTest::GetInstance()->current_test_info();
    work_ = fresh_test_folder("z512-console-ctrl-c", info->test_suite_name(), info->name());
    harness_ = std::make_unique<ConsoleHarness>(work_);
    firmware_ = make_sample_image(kImageSize, "0105", "20090616");
    write_file(work_ / "firmware.bin", firmware_);
    write_file(work_ / "new.bin", make_sample_image(kImageSize, "0106", "20091201", 2));
    std::ofstream(work_ / "scenario.txt") << kSlowModule;
  }
  void TearDown() override {
    if (!HasFailure()) fs::remove_all(work_);
  }
  std::vector<std::string> files() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(work_)) {
      if (entry.is_regular_file()) names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  fs::path work_;
  std::unique_ptr<ConsoleHarness> harness_;
  std::vector<unsigned char> firmware_;
};

TEST_P(CtrlC, DuringTheTransferStopsAtTheNextBlockAndClosesTheSession) {
  const InterruptCase& c = GetParam();
  const ConsoleRun run = harness_->run(work_ / "scenario.txt", c.args, kInterruptAt);
  EXPECT_EQ(run.err, "");
  // The outcome of a failed transfer: the run goes on to its end, and says the command failed.
  EXPECT_EQ(run.exit_code, 3);
  const std::string ending = "% completed" + c.outcome;
  ASSERT_GE(run.out.size(), ending.size());
  EXPECT_EQ(run.out.substr(run.out.size() - ending.size()), ending) << run.out;
  EXPECT_NE(run.out.find(kInterruptAt), std::string::npos);

  const std::string log = run.requests_log();
  const int blocks = count(log, " " + c.request + " ");
  EXPECT_GT(blocks, 0);
  EXPECT_LT(blocks, 256);
  EXPECT_EQ(log, interrupted_log(c.request, blocks));

  // No dump, no temporary file; the module's descriptor is as it was.
  EXPECT_EQ(files(), (std::vector<std::string>{"firmware.bin", "new.bin", "scenario.txt"}));
  char info[128];
  std::snprintf(info, sizeof info, "version=0x%08X date=0x%08X size=%u crc32=0x%08X mode=0x%08X\n", 0x0105u,
                0x20090616u, kImageSize, crc32_update(0, firmware_.data(), kImageSize), 0u);
  EXPECT_EQ(run.module_info("universal-5"), info);
}

INSTANTIATE_TEST_SUITE_P(
    ConsoleProgram, CtrlC,
    testing::Values(
        InterruptCase{"dump", {"r"}, "read_flash", "\nError reading firmware: User aborted operation\n"},
        InterruptCase{
            "dump_named", {"r", "backup.bin"}, "read_flash", "\nError reading firmware: User aborted operation\n"},
        InterruptCase{
            "update", {"w", "new.bin", "1"}, "write_flash",
            "\nFirmware update failed: User aborted operation\n"
            "The module's flash is partly written: it holds no valid firmware until an update completes.\n"}),
    [](const auto& case_info) { return std::string(case_info.param.label); });

}  // namespace
