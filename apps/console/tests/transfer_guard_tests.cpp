// The dump and update commands against the in-process emulated module, with the system seam replaced by a
// recording one: the system is kept awake and the console's control events are taken exactly while a command
// runs, both are given back on every way out, and a control event stops the transfer at its next block.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "command_line.h"
#include "command_table.h"
#include "commands.h"
#include "option_table.h"
#include "sample_image.h"
#include "system_seam.h"
#include "transfer_guard.h"
#include "z512/device/bootloader.h"
#include "z512/device/device.h"
#include "z512/emulator/emulator_port.h"
#include "z512/firmware/file_seam.h"
#include "z512/testing/files.h"

namespace fs = std::filesystem;

namespace {

// The flags the guard is expected to ask for when a command starts.
constexpr uint32_t kAwake = kExecutionContinuous | kExecutionSystemRequired;
// Must not be 0, which the guard takes as a failed call, and should differ from kAwake so that
// giving back the old state can be told from asking again.
constexpr uint32_t kStateBefore = 0x80000040;  // what the recording seam reports as the thread's state before

// Records every call of the system seam; what it answers is set per test.
struct RecordingSeam {
  // In order of arrival, one text per call, so a test can compare the whole sequence at once.
  static inline std::vector<std::string> calls;
  // Non-null only while a handler is registered; tests call it to play the system's part.
  static inline ConsoleEventHandler handler = nullptr;
  static inline uint32_t execution_answer = kStateBefore;  // 0: the call fails
  static inline int handler_answer = 1;
  static inline int event_on_add = -1;  // a control event that arrives as soon as the handler is in place

  static uint32_t set_execution_state(uint32_t flags) {
    char text[48];
    std::snprintf(text, sizeof text, "execution_state %08X", flags);
    calls.emplace_back(text);
    return execution_answer;
  }
  static int set_console_handler(ConsoleEventHandler h, int add) {
    calls.emplace_back(add ? "add_handler" : "remove_handler");
    // A refused registration leaves no handler, just as a removal does.
    handler = add && handler_answer ? h : nullptr;
    if (add && handler_answer && event_on_add >= 0) {
      // The event arrives before con_guard_begin has returned. It still counts because the guard
      // clears its interrupted flag before it registers the handler. The handler runs before the
      // event is recorded, so a sleep it asks for stands ahead of the event in the list.
      const int answer = h(static_cast<uint32_t>(event_on_add));
      calls.push_back("event " + std::to_string(event_on_add) + " -> " + std::to_string(answer));
    }
    return handler_answer;
  }
  static void sleep(uint32_t milliseconds) { calls.push_back("sleep " + std::to_string(milliseconds)); }
};

// Uses the same eight-digit form as set_execution_state above, so expected and recorded texts
// match: 0x80000040 gives "80000040". The ninth character holds the terminator.
std::string hex8(uint32_t value) {
  char text[9];
  std::snprintf(text, sizeof text, "%08X", value);
  return text;
}

// The calls of one guarded command when every call succeeds.
const std::vector<std::string> kGuardedCalls = {"execution_state " + hex8(kAwake), "add_handler", "remove_handler",
                                                "execution_state " + hex8(kStateBefore)};

// Gives each test a recording system seam, a folder of its own as the current one, and two images:
// firmware.bin for the module to hold and new.bin to program. A test calls connect first, then
// dump or update, and compares the printed text, the files left, the emulator's log and the
// recorded calls.
class ConsoleGuard : public testing::Test {
 protected:
  void SetUp() override {
    system_seam =
        SystemSeam{RecordingSeam::set_execution_state, RecordingSeam::set_console_handler, RecordingSeam::sleep};
    // The recorder's members are static and outlive a test, so whatever the previous one set has
    // to be undone here.
    RecordingSeam::calls.clear();
    RecordingSeam::handler = nullptr;
    RecordingSeam::execution_answer = kStateBefore;
    RecordingSeam::handler_answer = 1;
    RecordingSeam::event_on_add = -1;

    const auto* info = testing::UnitTest::GetInstance()->current_test_info();
    work_ = fresh_test_folder("z512-console-guard", info->test_suite_name(), info->name());
    old_cwd_ = fs::current_path();
    // A dump without a file name lands in the current folder, which is where the tests look for
    // it.
    fs::current_path(work_);
    // The version and date reappear in kDumpName, where 0105 is written as 105. The sizes decide
    // the block counts expected below, which fit blocks of 1024 bytes: 20000 bytes need 20, the
    // last one partly filled, and 24576 bytes need exactly 24.
    firmware_ = make_sample_image(20000, "0105", "20090616");
    write_file(work_ / "firmware.bin", firmware_);
    write_file(work_ / "new.bin", make_sample_image(24576, "0106", "20091201", 2));
  }
  void TearDown() override {
    // Still invalid when connect was not called or stopped before finding the module. Otherwise
    // the session is closed before its handle, and both before the emulated port is cleared.
    if (device_ != kInvalidDeviceHandle) {
      boot_close_session(device_, nullptr);
      dev_close(device_);
    }
    emu_port_clear();
    // Leave the folder before it is deleted; otherwise the process would stand in a folder that no
    // longer exists.
    fs::current_path(old_cwd_);
    system_seam_restore();
    // After a failure the folder stays, so its files can be looked at.
    if (!HasFailure()) fs::remove_all(work_);
  }

  // Loads a module holding firmware.bin (with extra scenario lines), finds it and opens its session, as the
  // program does before a command.
  void connect(const std::string& extra = "") {
    // The unnamed stream closes at the end of this statement, so the scenario is fully written
    // before the emulator loads it. The extra lines come last and so belong to the [module]
    // section.
    std::ofstream(work_ / "scenario.txt") << "[module]\ndriver = universal\nslot = 5\nflash = firmware.bin\n" << extra;
    std::string error;
    // A failed ASSERT only leaves connect, not the test that called it, which is why callers wrap
    // the call in ASSERT_NO_FATAL_FAILURE.
    ASSERT_TRUE(emu_port_load((work_ / "scenario.txt").string(), &error)) << error;
    int multiple = 0;
    device_ = dev_discover(kModuleDeviceType, nullptr, &multiple);
    ASSERT_NE(device_, kInvalidDeviceHandle);
    ASSERT_TRUE(boot_open_session(device_, nullptr));
    ASSERT_TRUE(boot_get_info(device_, &bootrom_, nullptr));
    ASSERT_TRUE(boot_read_firmware_info(device_, &firmware_info_, nullptr));
  }
  // Runs a command and returns what it printed.
  std::string dump() { return run_command({"r"}, con_dump); }
  std::string update(const char* file = "new.bin") { return run_command({"w", file, "1"}, con_update); }
  std::string run_command(const std::vector<std::string>& args, CommandHandler handler) {
    // The arguments go through the program's own command and option tables, so the handler gets a
    // line parsed as the console would parse it.
    const ParseResult parsed = con_parse_command_line(args, con_commands(), con_options());
    ModuleSession module{device_, bootrom_, firmware_info_};
    testing::internal::CaptureStdout();
    handler(parsed.line, &module);
    return testing::internal::GetCapturedStdout();
  }
  static int count_requests(const std::string& request) {
    int n = 0;
    // The spaces on both sides make the request match as a whole word. A request that the scenario
    // makes fail is counted too: a fault on the fourth read_flash gives 4.
    for (const auto& line : emu_port_log()) n += line.find(" " + request + " ") != std::string::npos ? 1 : 0;
    return n;
  }
  static std::vector<std::string> files_in(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    // A directory is listed in no particular order, so the names are sorted to compare with a
    // fixed list.
    std::sort(names.begin(), names.end());
    return names;
  }
  static bool ends_with(const std::string& text, const std::string& end) {
    // The size is checked first because the unsigned subtraction would wrap around for a text
    // shorter than the ending.
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
  }

  fs::path work_, old_cwd_;
  std::vector<uint8_t> firmware_;
  DeviceHandle device_ = kInvalidDeviceHandle;
  BootromInfo bootrom_{};
  FirmwareInfo firmware_info_{};
};

const std::string kDumpName = "Z512_105_20090616.bin";

// ---------------------------------------------------------------------------------------------------------------
// Every way out of a command gives back what it took

struct PathCase {
  // Becomes part of the test's name, so it may hold only letters, digits and underscores.
  const char* label;
  bool is_dump;
  std::string scenario;
  int event_on_add;  // -1: none
  std::string last_message;
  int blocks;  // flash blocks the module saw
  // In sorted order, as files_in returns them.
  std::vector<std::string> files;
};
// GoogleTest finds this by the parameter's type, so it has to stay in the same namespace as
// PathCase. Without it a failure would show the raw bytes of the struct.
void PrintTo(const PathCase& c, std::ostream* os) {
  *os << c.label;
}

class CommandPaths : public ConsoleGuard, public testing::WithParamInterface<PathCase> {};

// Runs one row of the table: the ending of the output, the blocks the module saw and the files
// left must fit the row, and the seam's calls must be the full take and give-back whatever the
// outcome.
TEST_P(CommandPaths, KeepAwakeAndTakeControlEventsOnlyWhileTheCommandRuns) {
  const PathCase& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(connect(c.scenario));
  RecordingSeam::event_on_add = c.event_on_add;
  const std::string out = c.is_dump ? dump() : update();
  EXPECT_TRUE(ends_with(out, c.last_message)) << out;
  EXPECT_EQ(count_requests(c.is_dump ? "read_flash" : "write_flash"), c.blocks);
  EXPECT_EQ(files_in(work_), c.files);

  std::vector<std::string> expected = kGuardedCalls;
  if (c.event_on_add >= 0) {
    // Position 2 lies just after add_handler, since the event arrives while the handler is being
    // registered.
    expected.insert(expected.begin() + 2, "event " + std::to_string(c.event_on_add) + " -> 1");
    // Inserting at the same position pushes the event back, giving add_handler, sleep 5000, event,
    // remove_handler. The comparison relies on logoff and shutdown having higher numbers than
    // close, and Ctrl+C and Ctrl+Break lower ones.
    if (c.event_on_add >= static_cast<int>(kConsoleClose)) expected.insert(expected.begin() + 2, "sleep 5000");
  }
  EXPECT_EQ(RecordingSeam::calls, expected);
  EXPECT_EQ(RecordingSeam::handler, nullptr);
}

const std::vector<std::string> kInputs = {"firmware.bin", "new.bin", "scenario.txt"};
// The dump comes first because an upper-case Z sorts before lower-case letters.
const std::vector<std::string> kInputsAndDump = {kDumpName, "firmware.bin", "new.bin", "scenario.txt"};

// Rows with an event expect 0 blocks, since the interruption is already set when the transfer
// reaches its first block. Rows with a fault count the failing block. A failed or stopped dump
// leaves no file, and the note on partly written flash is expected only where writing had begun.
INSTANTIATE_TEST_SUITE_P(
    ConsoleGuard, CommandPaths,
    testing::Values(PathCase{"dump_succeeds", true, "", -1, "\nFirmware successfully dumped.\n", 20, kInputsAndDump},
                    PathCase{"dump_fails", true, "fault = fail read_flash 4\n", -1,
                             "\nError reading firmware: Device I/O error\n", 4, kInputs},
                    PathCase{"dump_ctrl_c", true, "", static_cast<int>(kConsoleCtrlC),
                             "\nError reading firmware: User aborted operation\n", 0, kInputs},
                    PathCase{"dump_ctrl_break", true, "", static_cast<int>(kConsoleBreak),
                             "\nError reading firmware: User aborted operation\n", 0, kInputs},
                    PathCase{"dump_console_closed", true, "", static_cast<int>(kConsoleClose),
                             "\nError reading firmware: User aborted operation\n", 0, kInputs},
                    PathCase{"update_succeeds", false, "", -1, "\nFirmware successfully updated.\n", 24, kInputs},
                    PathCase{"update_fails", false, "fault = fail write_flash 7\n", -1,
                             "\nFirmware update failed: Device I/O error\nThe module's flash is partly written: it "
                             "holds no valid firmware until an update completes.\n",
                             7, kInputs},
                    PathCase{"update_ctrl_c", false, "", static_cast<int>(kConsoleCtrlC),
                             "\nFirmware update failed: User aborted operation\n", 0, kInputs},
                    PathCase{"update_logoff", false, "", static_cast<int>(kConsoleLogoff),
                             "\nFirmware update failed: User aborted operation\n", 0, kInputs},
                    PathCase{"update_shutdown", false, "", static_cast<int>(kConsoleShutdown),
                             "\nFirmware update failed: User aborted operation\n", 0, kInputs}),
    [](const auto& case_info) { return std::string(case_info.param.label); });

TEST_F(ConsoleGuard, UpdateWhoseFileCannotBeLoadedGivesBackWhatItTook) {
  ASSERT_NO_FATAL_FAILURE(connect());
  // The full list of guarded calls is expected even here, so the guard has to begin before the
  // file is loaded.
  EXPECT_TRUE(ends_with(update("missing.bin"), "\nError loading firmware: Cannot open file\n"));
  EXPECT_EQ(RecordingSeam::calls, kGuardedCalls);
}

// Without the system's answers there is nothing to give back, and the command runs all the same.
TEST_F(ConsoleGuard, FailedSystemCallsAreNotUndone) {
  ASSERT_NO_FATAL_FAILURE(connect());
  // Set after SetUp, which puts back the answers of a system that agrees.
  RecordingSeam::execution_answer = 0;
  RecordingSeam::handler_answer = 0;
  EXPECT_TRUE(ends_with(dump(), "\nFirmware successfully dumped.\n"));
  // Only the two attempts are recorded: a handler that was never added is not removed, and no
  // earlier state is put back.
  EXPECT_EQ(RecordingSeam::calls, (std::vector<std::string>{"execution_state " + hex8(kAwake), "add_handler"}));
}

// A control event that arrives during the save waits for it: the dump is complete and nothing else is left.
TEST_F(ConsoleGuard, CtrlCDuringTheSaveLeavesTheWholeDumpAndNoOtherFile) {
  ASSERT_NO_FATAL_FAILURE(connect());
  file_seam.write_at = [](FileHandle file, const void* buffer, uint32_t count, uint64_t offset, uint32_t* moved) {
    // Calls the handler directly, not through event_on_add, so the event leaves no entry and the
    // plain kGuardedCalls still applies below. The handler is null once the guard has ended.
    if (RecordingSeam::handler != nullptr) RecordingSeam::handler(kConsoleCtrlC);
    // The real write still has to happen, or there would be no dump to compare.
    return file_seam_defaults().write_at(file, buffer, count, offset, moved);
  };
  const std::string out = dump();
  // TearDown does not restore the file seam, so it is put back here, before any check.
  file_seam_restore();
  EXPECT_TRUE(ends_with(out, "\nFirmware successfully dumped.\n")) << out;
  EXPECT_EQ(files_in(work_), kInputsAndDump);
  EXPECT_EQ(read_binary_file(work_ / kDumpName), firmware_);
  EXPECT_EQ(RecordingSeam::calls, kGuardedCalls);
}

// Unknown events are left to the next handler; a new command starts uninterrupted.
TEST_F(ConsoleGuard, UnknownEventsAreNotTakenAndAnInterruptLastsOneCommand) {
  con_guard_begin();
  ASSERT_NE(RecordingSeam::handler, nullptr);
  // The handler answers 0 for a number it does not know, and leaves the flag alone.
  EXPECT_EQ(RecordingSeam::handler(3), 0);
  EXPECT_FALSE(con_interrupted());
  EXPECT_EQ(RecordingSeam::handler(kConsoleCtrlC), 1);
  EXPECT_TRUE(con_interrupted());
  con_guard_end();
  // One end too many finds the depth at 0 and returns, so it records nothing and the next begin is
  // again an outermost one.
  con_guard_end();
  con_guard_begin();
  // The outermost begin clears the flag that the Ctrl+C above had set.
  EXPECT_FALSE(con_interrupted());
  con_guard_end();
  // Two full rounds of four calls: neither the surplus end nor the two events add an entry, as
  // Ctrl+C does not sleep.
  EXPECT_EQ(RecordingSeam::calls,
            (std::vector<std::string>{kGuardedCalls[0], kGuardedCalls[1], kGuardedCalls[2], kGuardedCalls[3],
                                      kGuardedCalls[0], kGuardedCalls[1], kGuardedCalls[2], kGuardedCalls[3]}));
}

}  // namespace
