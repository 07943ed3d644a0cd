// How the driver completes a module's requests, seen with the bare Windows calls a program makes:
// each outcome of the core must reach the caller as the real driver's would.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstring>

#include "driver_bus.h"
#include "z512/emulator/control_client.h"

namespace {

// The low two bits of each of these codes are 2, METHOD_OUT_DIRECT: 0x3E, 0x12 and 0x5E all give 2
// under & 3. The driver therefore maps the caller's output buffer, which also carries the data of
// a flash write.
constexpr DWORD kUniversalRequest = 0x22003E;
constexpr DWORD kLegacyRequest = 0x220012;
constexpr DWORD kTypeQuery = 0x22005E;

// Opened for overlapped I/O, so that a request can stay pending while the test goes on. Used as a
// temporary, it opens and closes the device within one statement, which leaves both events in the
// log.
struct Device {
  HANDLE handle;
  explicit Device(const char* name)
      : handle(CreateFileA(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED,
                           nullptr)) {}
  ~Device() {
    if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
  }
};

// One overlapped request as a program makes it, with what each step reported.
struct Issued {
  // When the request fails at once, the fields from wait on keep their zeros. A wait of 0 is also
  // WAIT_OBJECT_0, so it has meaning only for a request that was started or went pending.
  BOOL started;
  DWORD start_error;
  DWORD wait;
  BOOL result;
  DWORD result_error;
  DWORD bytes;
};

Issued issue(HANDLE device, DWORD code, const void* input, DWORD input_size, void* output, DWORD output_size,
             DWORD wait_ms) {
  Issued r = {};
  OVERLAPPED overlapped = {};
  // A manual-reset event stays signalled after the wait below, so GetOverlappedResult can still
  // rely on it.
  overlapped.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  DWORD bytes = 0;
  r.started =
      DeviceIoControl(device, code, const_cast<void*>(input), input_size, output, output_size, &bytes, &overlapped);
  r.start_error = r.started ? 0 : GetLastError();
  // A request that finished at once signals the event too, so both cases share this path. After
  // any other error there is nothing to wait for.
  if (r.started || r.start_error == ERROR_IO_PENDING) {
    r.wait = WaitForSingleObject(overlapped.hEvent, wait_ms);
    // CancelIo only asks for the end of the request. The TRUE in the next call waits until it has
    // really ended, because the system may write to overlapped and the buffers until then. A
    // request that completes just before the cancel reports its real result.
    if (r.wait == WAIT_TIMEOUT) CancelIo(device);
    r.result = GetOverlappedResult(device, &overlapped, &r.bytes, TRUE);
    r.result_error = r.result ? 0 : GetLastError();
  }
  CloseHandle(overlapped.hEvent);
  return r;
}

// The session-open request: 8 bytes of reply expected.
const uint8_t kSessionOpen[8] = {1, 0, 15, 0, 0, 0, 0, 0};
// Writing and reading a flash block at 0x000400.
const uint8_t kWriteFlash400[8] = {0, 0, 15, 0, 0x00, 0x04, 0x00, 0x01};
// Bytes 4 to 7 hold two little-endian words: 00 04 is the value 0x0400 and 00 03 the index 0x0300,
// as the log prints them. The write above differs in its first byte, the direction, and in its
// index, 0x0100.
const uint8_t kReadFlash400[8] = {1, 0, 15, 0, 0x00, 0x04, 0x00, 0x03};

using Clock = std::chrono::steady_clock;

long long elapsed_ms(Clock::time_point since) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count();
}

// A session open started and left running; whatever happens, it has ended (cancelled if need be, bounded)
// before its buffers go.
struct Outstanding {
  // Kept for the destructor. CancelIo reaches the requests of the calling thread, so the object
  // has to be destroyed on the thread that created it.
  HANDLE device;
  // The system holds the addresses of this and of reply while the request runs, so the object must
  // stay where it was built.
  OVERLAPPED overlapped = {};
  uint8_t reply[8] = {};
  BOOL started;
  DWORD start_error;
  Outstanding(HANDLE d, DWORD code) : device(d) {
    overlapped.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    DWORD bytes = 0;
    started = DeviceIoControl(device, code, const_cast<uint8_t*>(kSessionOpen), 8, reply, 8, &bytes, &overlapped);
    start_error = started ? 0 : GetLastError();
  }
  ~Outstanding() {
    // A wait of 0 just polls: a request that has already ended skips the cancel.
    if (WaitForSingleObject(overlapped.hEvent, 0) == WAIT_TIMEOUT) {
      CancelIo(device);
      WaitForSingleObject(overlapped.hEvent, 5000);
    }
    CloseHandle(overlapped.hEvent);
  }
};

struct CompletionCase {
  // One line of scenario text for the module, or empty for a module without faults.
  const char* fault;
  bool goes_pending;  // false: DeviceIoControl fails at once
  BOOL result;
  // From 4 bytes up, the test also checks that the reply begins with INIT.
  DWORD bytes;
  // The last word of the request's line in the log.
  const char* outcome;
};

class DriverCompletion : public ::testing::TestWithParam<CompletionCase> {};

TEST_P(DriverCompletion, ReachesTheCallerAsTheOutcomeSays) {
  const CompletionCase& c = GetParam();
  load_scenario(std::string("[module]\ndriver = universal\nslot = 5\n") + c.fault + "\n");
  Device device("\\\\.\\Vexo5");
  ASSERT_NE(device.handle, INVALID_HANDLE_VALUE);
  uint8_t reply[8];
  // Filled with a value that is not part of the expected reply, so the INIT check cannot pass on
  // leftover stack contents.
  std::memset(reply, 0xEE, sizeof reply);
  const Issued r = issue(device.handle, kUniversalRequest, kSessionOpen, 8, reply, 8, 300);
  if (!c.goes_pending) {
    EXPECT_FALSE(r.started);
    EXPECT_NE(r.start_error, static_cast<DWORD>(ERROR_IO_PENDING));
  } else {
    // Either report is accepted, since issue waits for the result in both cases.
    EXPECT_TRUE(r.started || r.start_error == ERROR_IO_PENDING);
    EXPECT_EQ(r.result, c.result);
    EXPECT_EQ(r.bytes, c.bytes);
  }
  if (c.bytes >= 4) {
    EXPECT_EQ(std::memcmp(reply, "INIT", 4), 0);
  }
  // Whatever happened, the handle serves the next request.
  const Issued next = issue(device.handle, kUniversalRequest, kSessionOpen, 8, reply, 8, 1000);
  // The faults name the first session_open, so this second one gets the full 8 bytes.
  EXPECT_TRUE(next.result);
  EXPECT_EQ(next.bytes, 8u);
  const auto lines = log_lines();
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[1], std::string("universal 5 session_open dir=1 value=0x0000 index=0x0000 size=8 ") + c.outcome);
}

// A refusal fails the call itself, while the other outcomes arrive through the overlapped result.
// The hang case has the result FALSE because issue cancels it after 300 ms.
INSTANTIATE_TEST_SUITE_P(Outcomes, DriverCompletion,
                         ::testing::Values(CompletionCase{"", true, TRUE, 8, "ok"},
                                           CompletionCase{"fault = short session_open 1", true, TRUE, 7, "short"},
                                           CompletionCase{"fault = fail session_open 1", true, FALSE, 0, "fail"},
                                           CompletionCase{"fault = refuse session_open 1", false, FALSE, 0, "refuse"},
                                           CompletionCase{"fault = hang session_open 1", true, FALSE, 0, "hang"}));

TEST(DriverCompletionDetail, HangEndsAsCancelledOnlyWhenTheCallerCancels) {
  load_scenario("[module]\ndriver = universal\nslot = 5\nfault = hang session_open 1\n");
  Device device("\\\\.\\Vexo5");
  uint8_t reply[8];
  const Issued r = issue(device.handle, kUniversalRequest, kSessionOpen, 8, reply, 8, 300);
  // The request was still running after 300 ms, so it was the cancel in issue that ended it. The
  // driver's cancel routine completes it with STATUS_CANCELLED, which a program sees as
  // ERROR_OPERATION_ABORTED.
  EXPECT_EQ(r.wait, static_cast<DWORD>(WAIT_TIMEOUT));
  EXPECT_FALSE(r.result);
  EXPECT_EQ(r.result_error, static_cast<DWORD>(ERROR_OPERATION_ABORTED));
}

TEST(DriverCompletionDetail, TypeQueryRepliesTheConfiguredType) {
  load_scenario("[module]\ndriver = universal\nslot = 0\ntype = 0x1234ABCD\n");
  Device device("\\\\.\\Vexo0");
  uint8_t reply[80];
  std::memset(reply, 0xEE, sizeof reply);
  const Issued r = issue(device.handle, kTypeQuery, nullptr, 0, reply, 80, 1000);
  ASSERT_TRUE(r.result);
  EXPECT_EQ(r.bytes, 80u);
  uint32_t type = 0;
  // The type is a 32-bit number at offset 36 of the 80-byte reply. The zeros checked at both ends
  // replace the 0xEE filling, so the reply reaches from the first byte to the last.
  std::memcpy(&type, reply + 36, 4);
  EXPECT_EQ(type, 0x1234ABCDu);
  EXPECT_EQ(reply[0], 0);
  EXPECT_EQ(reply[79], 0);
}

TEST(DriverCompletionDetail, LegacyModuleServesOnlyItsOwnCode) {
  load_scenario("[module]\ndriver = legacy\nslot = 12\n");
  Device device("\\\\.\\VexoUsb12");
  ASSERT_NE(device.handle, INVALID_HANDLE_VALUE);
  uint8_t reply[80];
  EXPECT_FALSE(issue(device.handle, kTypeQuery, nullptr, 0, reply, 80, 1000).result);
  EXPECT_FALSE(issue(device.handle, kUniversalRequest, kSessionOpen, 8, reply, 8, 1000).result);
  // Sent on the same handle after two foreign codes were turned down, so it also shows that those
  // left the handle usable.
  const Issued ok = issue(device.handle, 0x220012, kSessionOpen, 8, reply, 8, 1000);
  EXPECT_TRUE(ok.result);
  EXPECT_EQ(ok.bytes, 8u);
}

TEST(DriverDevices, ComeAndGoWithTheScenario) {
  load_scenario("[module]\ndriver = universal\nslot = 5\n[module]\ndriver = legacy\nslot = 127\n");
  // Stays open across the next load, to become a handle whose module has been replaced.
  Device old_handle("\\\\.\\Vexo5");
  ASSERT_NE(old_handle.handle, INVALID_HANDLE_VALUE);
  EXPECT_NE(Device("\\\\.\\VexoUsb127").handle, INVALID_HANDLE_VALUE);
  EXPECT_EQ(Device("\\\\.\\Vexo6").handle, INVALID_HANDLE_VALUE);

  load_scenario("[module]\ndriver = universal\nslot = 6\n");
  EXPECT_EQ(Device("\\\\.\\Vexo5").handle, INVALID_HANDLE_VALUE);
  EXPECT_EQ(Device("\\\\.\\VexoUsb127").handle, INVALID_HANDLE_VALUE);
  EXPECT_NE(Device("\\\\.\\Vexo6").handle, INVALID_HANDLE_VALUE);
  // A handle from before the load belongs to a module that is gone.
  uint8_t reply[8];
  // The driver compares the generation of the handle's device with that of the loaded bus and
  // answers that there is no such device. The core is not called, so the attempt is missing from
  // the new log.
  EXPECT_FALSE(issue(old_handle.handle, kUniversalRequest, kSessionOpen, 8, reply, 8, 1000).result);
  // Only the new scenario's opening and closing are in its log.
  EXPECT_EQ(log_lines(), (std::vector<std::string>{"universal 6 handle_open ok", "universal 6 handle_close ok"}));

  clear_bus();
  EXPECT_EQ(Device("\\\\.\\Vexo6").handle, INVALID_HANDLE_VALUE);
  EXPECT_TRUE(bus_state().modules.empty());
}

TEST(DriverDevices, FailedLoadLeavesTheBusAsItWas) {
  load_scenario("[module]\ndriver = universal\nslot = 5\n");
  // Builds the modules directly instead of from text, so that the driver gets the duplicate slot
  // and has to refuse it itself.
  std::vector<ScenarioModule> two(2);
  for (ScenarioModule& m : two) {
    std::memset(&m.config, 0, sizeof m.config);
    m.config.driver = EMU_DRIVER_LEGACY;
    m.config.slot = 9;  // twice the same slot
  }
  EXPECT_NE(control_load(bus_image_from_scenario(two)), 0ul);
  // The module from before still opens, and no device for slot 9 was left behind by the failed
  // load.
  EXPECT_NE(Device("\\\\.\\Vexo5").handle, INVALID_HANDLE_VALUE);
  EXPECT_EQ(Device("\\\\.\\VexoUsb9").handle, INVALID_HANDLE_VALUE);
}

// A module with latency: the request goes pending and completes that much later, with the outcome and the
// data it would have had at once.
constexpr long long kLatencyMs = 60;

class DriverLatency : public ::testing::TestWithParam<CompletionCase> {};

TEST_P(DriverLatency, CompletesTheOutcomeAfterTheLatency) {
  const CompletionCase& c = GetParam();
  load_scenario("[module]\ndriver = universal\nslot = 5\nlatency = " + std::to_string(kLatencyMs) + "\n" + c.fault +
                "\n");
  Device device("\\\\.\\Vexo5");
  ASSERT_NE(device.handle, INVALID_HANDLE_VALUE);
  uint8_t reply[8];
  std::memset(reply, 0xEE, sizeof reply);
  const Clock::time_point start = Clock::now();
  // The 2000 ms limit is far above the latency, so the request ends by itself and is not
  // cancelled.
  const Issued r = issue(device.handle, kUniversalRequest, kSessionOpen, 8, reply, 8, 2000);
  const long long took = elapsed_ms(start);
  // Unlike a module without latency, this one must report a pending request: the driver returns
  // STATUS_PENDING and its worker completes it later.
  EXPECT_FALSE(r.started);
  EXPECT_EQ(r.start_error, static_cast<DWORD>(ERROR_IO_PENDING));
  EXPECT_EQ(r.wait, static_cast<DWORD>(WAIT_OBJECT_0));
  EXPECT_EQ(r.result, c.result);
  EXPECT_EQ(r.bytes, c.bytes);
  // The clock was started before the request was sent, so the measured time covers the whole
  // delay.
  EXPECT_GE(took, kLatencyMs);
  if (c.bytes >= 4) {
    EXPECT_EQ(std::memcmp(reply, "INIT", 4), 0);
  }
  const auto lines = log_lines();
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[1], std::string("universal 5 session_open dir=1 value=0x0000 index=0x0000 size=8 ") + c.outcome);
}

// Refuse and hang are absent because latency does not change them: the driver answers a refusal at
// once and holds a hung request. An unplug does complete late, like a failure.
INSTANTIATE_TEST_SUITE_P(Outcomes, DriverLatency,
                         ::testing::Values(CompletionCase{"", true, TRUE, 8, "ok"},
                                           CompletionCase{"fault = short session_open 1", true, TRUE, 7, "short"},
                                           CompletionCase{"fault = fail session_open 1", true, FALSE, 0, "fail"},
                                           CompletionCase{"fault = unplug session_open 1", true, FALSE, 0, "unplug"}));

// A wait shorter than the latency: the caller times out and cancels, the request ends as cancelled and
// delivers nothing, but what the module did when it arrived stays done. Once the cancelled requests' time has
// passed, their timers must have completed nothing a second time: the driver serves on.
TEST(DriverLatencyDetail, BeyondTheWaitEndsCancelledButTheWriteStays) {
  load_scenario("[module]\ndriver = legacy\nslot = 3\nlatency = 300\n");
  Device device("\\\\.\\VexoUsb3");
  ASSERT_NE(device.handle, INVALID_HANDLE_VALUE);
  uint8_t block[4] = {1, 2, 3, 4};
  // Waits 30 ms against a latency of 300, so the cancel comes well before the answer is due.
  const Issued write = issue(device.handle, kLegacyRequest, kWriteFlash400, 8, block, 4, 30);
  EXPECT_EQ(write.wait, static_cast<DWORD>(WAIT_TIMEOUT));
  EXPECT_FALSE(write.result);
  EXPECT_EQ(write.result_error, static_cast<DWORD>(ERROR_OPERATION_ABORTED));
  uint8_t back[4] = {0xEE, 0xEE, 0xEE, 0xEE};
  const Issued read = issue(device.handle, kLegacyRequest, kReadFlash400, 8, back, 4, 30);
  EXPECT_EQ(read.wait, static_cast<DWORD>(WAIT_TIMEOUT));
  EXPECT_EQ(read.result_error, static_cast<DWORD>(ERROR_OPERATION_ABORTED));
  EXPECT_EQ(read.bytes, 0u);
  // The data read from flash sat in the driver's own record, which was freed on the cancel without
  // being copied out. The caller's buffer keeps its 0xEE.
  EXPECT_EQ(back[0], 0xEE);

  // Longer than the 300 ms latency, so the times at which both cancelled requests were due have
  // passed.
  Sleep(400);
  const Issued again = issue(device.handle, kLegacyRequest, kReadFlash400, 8, back, 4, 2000);
  EXPECT_TRUE(again.result);
  EXPECT_EQ(again.bytes, 4u);
  EXPECT_EQ(std::memcmp(back, block, 4), 0);
  const SavedBus bus = bus_state();
  ASSERT_EQ(bus.modules.size(), 1u);
  EXPECT_EQ(std::memcmp(bus.modules[0].flash.data() + 0x400, block, 4), 0);
  // The cancelled read is logged just like the one that completed, since the module served both on
  // arrival. There is no closing line because the handle is still open.
  EXPECT_EQ(log_lines(), (std::vector<std::string>{
                             "legacy 3 handle_open ok",
                             "legacy 3 write_flash dir=0 value=0x0400 index=0x0100 size=4 ok",
                             "legacy 3 read_flash dir=1 value=0x0400 index=0x0300 size=4 ok",
                             "legacy 3 read_flash dir=1 value=0x0400 index=0x0300 size=4 ok",
                         }));
}

// Clearing the bus ends every request still running on it as cancelled, late or hung, and the driver serves
// the next scenario.
TEST(DriverLatencyDetail, ClearingTheBusCancelsLateAndHungRequests) {
  // The latency of 5000 ms is longer than the 2000 ms waited below, so a late request that ends
  // within that wait was ended by the clearing and not by its own time.
  load_scenario(
      "[module]\ndriver = universal\nslot = 5\nlatency = 5000\n"
      "[module]\ndriver = legacy\nslot = 3\nfault = hang any\n");
  Device late_device("\\\\.\\Vexo5");
  Device hung_device("\\\\.\\VexoUsb3");
  ASSERT_NE(late_device.handle, INVALID_HANDLE_VALUE);
  ASSERT_NE(hung_device.handle, INVALID_HANDLE_VALUE);
  // Declared after the devices and so destroyed before them: the handles are still open if a
  // request has to be cancelled.
  Outstanding late(late_device.handle, kUniversalRequest);
  Outstanding hung(hung_device.handle, kLegacyRequest);
  // Both requests must still be running here, or clearing the bus would have nothing to cancel.
  ASSERT_EQ(late.start_error, static_cast<DWORD>(ERROR_IO_PENDING));
  ASSERT_EQ(hung.start_error, static_cast<DWORD>(ERROR_IO_PENDING));
  clear_bus();
  for (Outstanding* o : {&late, &hung}) {
    ASSERT_EQ(WaitForSingleObject(o->overlapped.hEvent, 2000), static_cast<DWORD>(WAIT_OBJECT_0));
    // Starts at 99 so that the 0 checked below must have come from the call.
    DWORD bytes = 99;
    EXPECT_FALSE(GetOverlappedResult(o->device, &o->overlapped, &bytes, FALSE));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_OPERATION_ABORTED));
    EXPECT_EQ(bytes, 0u);
  }
  // A small latency sends the next request through the worker again, which shows that late
  // completion still works after the clearing.
  load_scenario("[module]\ndriver = universal\nslot = 6\nlatency = 20\n");
  Device next("\\\\.\\Vexo6");
  uint8_t reply[8];
  const Issued r = issue(next.handle, kUniversalRequest, kSessionOpen, 8, reply, 8, 2000);
  EXPECT_TRUE(r.result);
  EXPECT_EQ(r.bytes, 8u);
}

}  // namespace
