// The windowed program's transfer guard through its seams: what it sets when a transfer starts, that it undoes
// exactly that when the transfer ends, its answers to the end of the user's session, and the reason it gives.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "dialog_state.h"
#include "system_seam.h"
#include "transfer_guard.h"
#include "ui_texts.h"

namespace {

// With nullptr this is the handle of the running test executable. It adds no reference, so there
// is nothing to free.
HINSTANCE self() {
  return GetModuleHandleW(nullptr);
}

// Not a real window. The recorder only prints the handle, so any recognisable non-null value will
// do.
HWND const kDialog = reinterpret_cast<HWND>(static_cast<uintptr_t>(0x1234));
// Non-zero, because zero means that setting the state failed, and with the top (continuous) bit
// set, so the guard hands it back unchanged.
constexpr uint32_t kStateBefore = 0x80000040;

// One recorded call as text.
std::wstring call(const wchar_t* format, ...) {
  // _vsnwprintf writes no terminator when the text fills its 255 characters, hence the spare last
  // element and the explicit zero below.
  wchar_t text[256];
  va_list args;
  va_start(args, format);
  _vsnwprintf(text, 255, format, args);
  va_end(args);
  text[255] = L'\0';
  return text;
}

struct Recorder {
  static inline std::vector<std::wstring> calls;
  static inline uint32_t execution_answer = kStateBefore;
  static inline BOOL block_answer = TRUE;

  // The arguments go on through a C variadic call: pass only integers and pointers that match the
  // format.
  template <typename... Args>
  static void record(const wchar_t* format, Args... args) {
    calls.push_back(call(format, args...));
  }
  // Like SetThreadExecutionState, answers with the previous state, or 0 for failure.
  static uint32_t set_execution_state(uint32_t flags) {
    record(L"execution_state %08X", flags);
    return execution_answer;
  }
  // The guard tests compare whole call lists, so an unexpected handler or sleep would show up as
  // an extra entry.
  static int set_console_handler(ConsoleEventHandler, int) {
    record(L"console_handler");
    return 1;
  }
  static void sleep(uint32_t) { record(L"sleep"); }
  // The call is recorded before the answer, so a refused block still appears in the list.
  static BOOL block(HWND window, const wchar_t* reason) {
    record(L"block %p %ls", static_cast<void*>(window), reason);
    return block_answer;
  }
  static BOOL unblock(HWND window) {
    record(L"unblock %p", static_cast<void*>(window));
    return TRUE;
  }
};

// Has to equal the English T_SHUTDOWN_BLOCKED text to the letter, since block() builds the
// expected call from it.
const wchar_t kReason[] = L"Firmware is being transferred to or from the device. Do not turn off the computer.";

class TransferGuard : public testing::Test {
 protected:
  void SetUp() override {
    system_seam = SystemSeam{Recorder::set_execution_state, Recorder::set_console_handler, Recorder::sleep};
    window_seam = WindowSeam{Recorder::block, Recorder::unblock};
    Recorder::calls.clear();
    Recorder::execution_answer = kStateBefore;
    Recorder::block_answer = TRUE;
    ui_force_language(kLanguageEnglish);
    load_ui_texts(self());
    saved_dialog_ = ui_state().dialog;
    ui_state().dialog = kDialog;
  }
  void TearDown() override {
    // Comes first, while the recorder and kDialog are still in place: a test may leave its
    // transfer running, and the undo would otherwise reach the real system with an invented
    // window.
    ui_transfer_end();
    DialogState& state = ui_state();
    state.dialog = saved_dialog_;
    state.abort_requested = false;
    state.close_requested = false;
    system_seam_restore();
    window_seam_restore();
    ui_force_language(0);
  }

  // 0x80000000 (continuous) plus 0x00000001 (system required): the request holds until it is
  // replaced, and the display may still switch off.
  static std::wstring awake() { return call(L"execution_state %08X", 0x80000001u); }
  static std::wstring block() { return call(L"block %p %ls", static_cast<void*>(kDialog), kReason); }
  static std::wstring unblock() { return call(L"unblock %p", static_cast<void*>(kDialog)); }
  static std::wstring restore(uint32_t state) { return call(L"execution_state %08X", state); }

  HWND saved_dialog_ = nullptr;
};

TEST_F(TransferGuard, KeepsAwakeAndBlocksTheSessionEndOnlyBetweenBeginAndEnd) {
  EXPECT_TRUE(ui_session_may_end());
  ui_transfer_begin();
  EXPECT_TRUE(ui_transfer_running());
  EXPECT_FALSE(ui_session_may_end());
  ui_transfer_begin();  // one guard at a time
  // The second begin added no calls. The end then undoes in reverse order: first the block, then
  // the execution state.
  EXPECT_EQ(Recorder::calls, (std::vector<std::wstring>{awake(), block()}));
  ui_transfer_end();
  EXPECT_FALSE(ui_transfer_running());
  EXPECT_TRUE(ui_session_may_end());
  ui_transfer_end();  // nothing more to undo
  EXPECT_EQ(Recorder::calls, (std::vector<std::wstring>{awake(), block(), unblock(), restore(kStateBefore)}));
}

struct FailureCase {
  const char* label;
  uint32_t execution_answer;
  BOOL block_answer;
  std::vector<std::wstring> (*undone)();  // the calls of the transfer's end
};
// GoogleTest finds this by argument type and prints the label instead of the raw bytes of the
// struct.
void PrintTo(const FailureCase& c, std::ostream* os) {
  *os << c.label;
}

// The inherited SetUp runs first with successful answers, and the test body then replaces them
// with those of its case.
class TransferGuardFailure : public TransferGuard, public testing::WithParamInterface<FailureCase> {};

// Only what was set is undone; a previous state without the continuous flag gives back "nothing required".
TEST_P(TransferGuardFailure, EndUndoesOnlyWhatBeginSet) {
  const FailureCase& c = GetParam();
  Recorder::execution_answer = c.execution_answer;
  Recorder::block_answer = c.block_answer;
  ui_transfer_begin();
  // Holds in each case, even both_failed: the refusal depends on the running transfer, not on
  // whether the system calls succeeded.
  EXPECT_FALSE(ui_session_may_end());
  // Drops the calls of the beginning, so that the comparison sees only those of the end.
  Recorder::calls.clear();
  ui_transfer_end();
  EXPECT_EQ(Recorder::calls, c.undone());
}

INSTANTIATE_TEST_SUITE_P(
    TransferGuard, TransferGuardFailure,
    testing::Values(FailureCase{"awake_failed", 0, TRUE,
                                [] { return std::vector<std::wstring>{call(L"unblock %p", kDialog)}; }},
                    FailureCase{"block_failed", kStateBefore, FALSE,
                                [] { return std::vector<std::wstring>{call(L"execution_state %08X", kStateBefore)}; }},
                    FailureCase{"both_failed", 0, FALSE, [] { return std::vector<std::wstring>{}; }},
                    FailureCase{"state_before_not_continuous", 0x00000003, TRUE,
                                [] {
                                  // 0x00000003 lacks the top bit, so the end sends 0x80000000
                                  // alone, whereas 0x80000040 in block_failed comes back as it
                                  // was.
                                  return std::vector<std::wstring>{call(L"unblock %p", kDialog),
                                                                   call(L"execution_state %08X", 0x80000000u)};
                                }}),
    [](const auto& case_info) { return std::string(case_info.param.label); });

// The flags are checked idle, then with false, then with true, because once set they would hide a
// wrong reaction to the earlier calls. The transfer is left running for TearDown to end.
TEST_F(TransferGuard, SessionThatEndsDuringATransferAbortsItAndClosesTheWindowAfterwards) {
  DialogState& state = ui_state();
  ui_session_ending(true);  // idle: nothing changes
  EXPECT_FALSE(state.abort_requested);
  EXPECT_FALSE(state.close_requested);
  ui_transfer_begin();
  ui_session_ending(false);  // the end was called off
  EXPECT_FALSE(state.abort_requested);
  EXPECT_FALSE(state.close_requested);
  ui_session_ending(true);
  EXPECT_TRUE(state.abort_requested);
  EXPECT_TRUE(state.close_requested);
}

// Needs no fixture, as no transfer starts. The texts are loaded again after each change of
// language, before they are read.
TEST(TransferGuardReason, IsShownInTheProgramsLanguage) {
  ui_force_language(kLanguageEnglish);
  load_ui_texts(self());
  EXPECT_STREQ(ui_text(T_SHUTDOWN_BLOCKED), kReason);
  ui_force_language(kLanguageRussian);
  load_ui_texts(self());
  EXPECT_STREQ(ui_text(T_SHUTDOWN_BLOCKED), L"Идет обмен прошивкой с устройством. Не выключайте компьютер.");
  ui_force_language(0);
}

}  // namespace
