// Update as a user runs it: the preloaded image or a file chosen in the open dialog, the confirmation with the
// FastRun choice, programming with its progress and abort, the connect that follows, and what the window and the
// module show after each outcome.
#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "gui_fixture.h"
#include "gui_harness.h"
#include "sample_image.h"
#include "transfer_fixture.h"

namespace {

const std::string& kAborted = kAbortedText;
const std::string kPartlyWrittenRussian =
    "Память flash устройства записана частично: в ней нет исправной прошивки до завершения обновления.";

// What the module holds after an attempt: its old descriptor, the new image's, or the new one as a module that
// reports another CRC-32 back stores it.
enum class Descriptor { old, programmed, programmed_other_crc };

class Update : public TransferTest {
 protected:
  void SetUp() override {
    TransferTest::SetUp();
    new_ = make_sample_image(20000, "0106", "20091201", 3);
    fs::create_directories(work_ / "images");
    write_file(work_ / "images" / "new.bin", new_);
  }
  std::vector<uint8_t> start_slow_programming();
  // Presses Update and chooses the file in the open dialog.
  void update_from(const fs::path& file) {
    gui_->click(kUpdate);
    EXPECT_EQ(gui_->wait_file_dialog(), "Open");
    gui_->choose_file(file);
  }
  std::string new_confirmation(const std::string& fastrun = "OFF") const {
    return confirmation("1.06", "12/1/2009", 20000, crc_of(new_), fastrun);
  }
  // Waits for the confirmation, checks it and answers it (1: OK, 2: Cancel).
  void answer_confirmation(const std::string& text, int button) {
    const MessageBoxSeen box = gui_->wait_box();
    EXPECT_EQ(box.owner, "main");
    EXPECT_EQ(box.caption, "Commence flash update?");
    EXPECT_EQ(box.icon, "question");
    EXPECT_EQ(box.text, text);
    EXPECT_EQ(gui_->text(kStatus), "") << "the status line while the question is asked";
    ASSERT_EQ(box.buttons.size(), 2u);
    EXPECT_EQ(box.buttons[0], (std::pair<int, std::string>{1, "OK"}));
    EXPECT_EQ(box.buttons[1], (std::pair<int, std::string>{2, "Cancel"}));
    gui_->press(button);
  }

  std::string info_of(Descriptor descriptor, uint32_t mode = 0) const {
    switch (descriptor) {
      case Descriptor::old:
        return info_line(0x0105, 0x20090616, 20000, crc_of(firmware_), 0);
      case Descriptor::programmed:
        return info_line(0x0106, 0x20091201, 20000, crc_of(new_), mode);
      case Descriptor::programmed_other_crc:
        return info_line(0x0106, 0x20091201, 20000, 0x12345678, mode);
    }
    return {};
  }
  // The info box once Connect has read that descriptor.
  std::string connected_info(Descriptor descriptor, const std::string& fastrun = "OFF") const {
    switch (descriptor) {
      case Descriptor::old:
        return module_block(kEnglish) + firmware_block(kEnglish, "6/16/2009", crc_of(firmware_), fastrun);
      case Descriptor::programmed:
        return module_block(kEnglish) + firmware_block(kEnglish, "12/1/2009", crc_of(new_), fastrun, "1.06");
      case Descriptor::programmed_other_crc:
        return module_block(kEnglish) + firmware_block(kEnglish, "12/1/2009", 0x12345678, fastrun, "1.06");
    }
    return {};
  }
  // Connected again after an update that stopped once pages were written: the info box shows the module and that
  // its flash holds no firmware, in place of the descriptor that still describes the old one; Update stays
  // available, Backup does not, and the check box is cleared.
  void expect_connected_partly_written(const Texts& t = kEnglish, const std::string& note = kPartlyWrittenText) {
    EXPECT_EQ(gui_->text(kInfoBox), module_block(t) + "\r\n" + note);
    EXPECT_TRUE(gui_->enabled(kConnect));
    EXPECT_FALSE(gui_->enabled(kBackup));
    EXPECT_TRUE(gui_->enabled(kUpdate));
    EXPECT_FALSE(gui_->enabled(kCancel));
    EXPECT_TRUE(gui_->enabled(kFastRun));
    EXPECT_EQ(gui_->checked(kFastRun), 0);
  }
  // The requests of programming all of new_ in a session whose read-back succeeds, up to the session's close.
  static std::string whole_write_log() {
    return session_open_log() + write_blocks_log(0, 20) + write_info_log() + read_info_log() + session_close_log();
  }

  std::vector<uint8_t> new_;  // images/new.bin: 20000 bytes, version 1.06 of 1 December 2009, 20 pages
};

// ---------------------------------------------------------------------------------------------------------------
// A successful update, with the FastRun choice

struct FastRunCase {
  const char* label;
  uint32_t module_mode;  // of the firmware in the module, which Connect shows in the check box
  const char* shown;     // in the confirmation after the user clicked the check box
  uint32_t programmed_mode;
};
void PrintTo(const FastRunCase& c, std::ostream* os) {
  *os << c.label;
}

class UpdateFastRun : public Update, public testing::WithParamInterface<FastRunCase> {};

TEST_P(UpdateFastRun, ProgramsTheChosenModeAndConnectsAgainShowingTheNewFirmware) {
  const auto& c = GetParam();
  start(kModule + "descriptor = 0x0105 0x20090616 20000 0x" + hex8(crc_of(firmware_)) + " " +
        std::to_string(c.module_mode) + "\n");
  open();
  connect_ready();
  ASSERT_EQ(gui_->checked(kFastRun), static_cast<int>(c.module_mode));
  gui_->click(kFastRun);
  gui_->sync();
  ASSERT_EQ(gui_->checked(kFastRun), static_cast<int>(c.programmed_mode));

  update_from(work_ / "images" / "new.bin");
  answer_confirmation(new_confirmation(c.shown), 1);
  expect_box("Firmware update complete.", "Success", "none");
  gui_->sync();
  expect_status(kEnglish.ready, false);
  expect_idle(true, true);
  EXPECT_EQ(gui_->checked(kFastRun), static_cast<int>(c.programmed_mode));
  EXPECT_EQ(gui_->text(kInfoBox), connected_info(Descriptor::programmed, c.shown));

  const ModuleState module = module_state();
  EXPECT_EQ(module.info, info_of(Descriptor::programmed, c.programmed_mode));
  EXPECT_TRUE(module.flash == flash_after(firmware_, new_, 20));
  EXPECT_EQ(module.log, kConnectLog + whole_write_log() + kDisconnectLog + kConnectLog);
  EXPECT_EQ(close_and_wait(), 0);
}

INSTANTIATE_TEST_SUITE_P(Update, UpdateFastRun,
                         testing::Values(FastRunCase{"checked_by_the_user", 0, "ON", 1},
                                         FastRunCase{"unchecked_by_the_user", 1, "OFF", 0}),
                         [](const auto& case_info) { return std::string(case_info.param.label); });

TEST_F(Update, CancelInTheConfirmationSendsNothing) {
  start(kModule);
  open();
  connect_ready();
  update_from(work_ / "images" / "new.bin");
  answer_confirmation(new_confirmation(), 2);
  gui_->sync();
  EXPECT_EQ(gui_->box_count(), 0);
  expect_status(kAborted, true);
  expect_idle(true, true);
  EXPECT_EQ(gui_->text(kInfoBox), connected_info(Descriptor::old));
  EXPECT_EQ(requests(), kConnectLog);
}

// ---------------------------------------------------------------------------------------------------------------
// The open dialog

TEST_F(Update, OpenDialogStartsWithTheFileChosenLast) {
  start(kModule);
  open();
  connect_ready();
  gui_->click(kUpdate);
  gui_->wait_file_dialog();
  EXPECT_EQ(gui_->file_name(), "");
  gui_->choose_file(work_ / "images" / "new.bin");
  answer_confirmation(new_confirmation(), 2);
  gui_->sync();  // the command ends after the box has gone

  gui_->click(kUpdate);
  gui_->wait_file_dialog();
  EXPECT_EQ(gui_->file_name(), "new.bin");
  gui_->accept_file_dialog();
  gui_->wait_file_dialog_gone();
  answer_confirmation(new_confirmation(), 2);
  EXPECT_EQ(requests(), kConnectLog);
}

// The open dialog itself refuses a file that does not exist, and opens a folder typed into it; the program sees
// nothing of either.
TEST_F(Update, OpenDialogRefusesAMissingFileAndOpensAFolder) {
  start(kModule);
  open();
  connect_ready();
  gui_->click(kUpdate);
  gui_->wait_file_dialog();
  gui_->type_file_name(wine_path(work_ / "images" / "missing.bin"));
  gui_->accept_file_dialog();
  const MessageBoxSeen complaint = gui_->wait_box();
  EXPECT_EQ(complaint.owner, "file") << complaint.text;
  gui_->press(1);
  gui_->type_file_name(wine_path(work_ / "images"));
  gui_->accept_file_dialog();
  gui_->sync();
  EXPECT_EQ(gui_->box_count(), 0);
  EXPECT_EQ(gui_->wait_file_dialog(2000), "Open");
  gui_->cancel_file_dialog();
  gui_->sync();
  EXPECT_EQ(gui_->box_count(), 0);
  expect_status(kEnglish.ready, false);
  expect_idle(true, true);
  EXPECT_EQ(requests(), kConnectLog);
}

struct ChosenFileCase {
  const char* label;
  std::vector<uint8_t> contents;
  bool held_open;  // by another program that writes it
  std::string reason;
};
void PrintTo(const ChosenFileCase& c, std::ostream* os) {
  *os << c.label;
}

std::vector<uint8_t> not_an_image() {
  auto bytes = make_sample_image(20000, "0106", "20091201", 3);
  bytes[3] = 0xE4;
  return bytes;
}

class UpdateChosenFileFailure : public Update, public testing::WithParamInterface<ChosenFileCase> {};

TEST_P(UpdateChosenFileFailure, ReportsTheReasonAndSendsNothing) {
  const auto& c = GetParam();
  const fs::path file = work_ / "images" / "chosen.bin";
  write_file(file, c.contents);
  start(kModule);
  open();
  connect_ready();
  if (c.held_open) gui_->hold_file(file);
  update_from(file);
  expect_error_box("Error reading file: " + c.reason + ".");
  gui_->sync();
  expect_status("Error reading file", true);
  expect_idle(true, true);
  EXPECT_EQ(gui_->text(kInfoBox), connected_info(Descriptor::old));
  EXPECT_EQ(requests(), kConnectLog);
  if (c.held_open) gui_->release_file();
  EXPECT_TRUE(read_binary_file(file) == c.contents);
}

INSTANTIATE_TEST_SUITE_P(
    Update, UpdateChosenFileFailure,
    testing::Values(ChosenFileCase{"empty", {}, false, "Invalid file format"},
                    ChosenFileCase{"not_an_image", not_an_image(), false, "Invalid file format"},
                    // The module's maximum is 262144 bytes.
                    ChosenFileCase{"one_byte_over_the_maximum", make_sample_image(262145, "0106", "20091201", 3), false,
                                   "Invalid file size"},
                    ChosenFileCase{"held_open_by_another_program", make_sample_image(20000, "0106", "20091201", 3),
                                   true, "Cannot open file"}),
    [](const auto& case_info) { return std::string(case_info.param.label); });

// ---------------------------------------------------------------------------------------------------------------
// A preloaded image: no dialog; the module's maximum decides

struct PreloadLimitCase {
  const char* label;
  uint32_t size;
  bool accepted;
};
void PrintTo(const PreloadLimitCase& c, std::ostream* os) {
  *os << c.label;
}

class UpdatePreloadLimit : public Update, public testing::WithParamInterface<PreloadLimitCase> {};

TEST_P(UpdatePreloadLimit, AcceptsAnImageUpToTheModulesMaximum) {
  const auto& c = GetParam();
  const auto image = make_sample_image(c.size, "0107", "20100301", 5);
  write_file(work_ / "preloaded.bin", image);
  start(kModule + "max_firmware_size = 32768\n");
  open({"preloaded.bin"});
  connect_ready();
  gui_->click(kUpdate);
  if (c.accepted) {
    answer_confirmation(confirmation("1.07", "3/1/2010", c.size, crc_of(image)), 1);
    expect_box("Firmware update complete.", "Success", "none");
    gui_->sync();
    expect_status(kEnglish.ready, false);
    const ModuleState module = module_state();
    EXPECT_EQ(module.info, info_line(0x0107, 0x20100301, c.size, crc_of(image), 0));
    EXPECT_EQ(count_requests(module.log, "write_flash"), 32);
  } else {
    expect_box("Error: Invalid file size.", "Error", "error");
    gui_->sync();
    expect_status("Error", true);
    EXPECT_EQ(gui_->text(kInfoBox), module_block(kEnglish, "Z512", "1.00", "1024", "32768") +
                                        firmware_block(kEnglish, "6/16/2009", crc_of(firmware_), kEnglish.off));
    EXPECT_EQ(requests(), kConnectLog);
  }
  expect_idle(true, true);
  // No open dialog was shown at any time: the preloaded image is the one programmed or refused.
  EXPECT_EQ(gui_->windows().size(), 1u);
  EXPECT_EQ(close_and_wait(), 0);
}

INSTANTIATE_TEST_SUITE_P(Update, UpdatePreloadLimit,
                         testing::Values(PreloadLimitCase{"exactly_the_maximum", 32768, true},
                                         PreloadLimitCase{"one_byte_over_the_maximum", 32769, false}),
                         [](const auto& case_info) { return std::string(case_info.param.label); });

// ---------------------------------------------------------------------------------------------------------------
// The outcomes with the module failing at each step of the update: 20 pages, the descriptor written and read back.

// Where an attempt leaves the window once the command has ended.
enum class Ends {
  connected,       // Connect ran again and found the module: "Ready.", everything enabled
  partly_written,  // the same, but pages were written: the info box says the flash holds no firmware, no Backup
  let_go,          // the command disconnected and ran no Connect: its headline in red, the check box left as it was
  connect_failed,  // the Connect that followed failed: its headline in red, the check box disabled too
};

struct OutcomeCase {
  const char* label;
  std::string scenario;            // added to kModule
  std::vector<std::string> boxes;  // after the confirmation, in order; "Firmware update complete." is the success
  Ends ends;
  uint32_t pages;  // of the new image in flash afterwards
  Descriptor descriptor;
  std::string log;  // after Connect's requests
};
void PrintTo(const OutcomeCase& c, std::ostream* os) {
  *os << c.label;
}

// Programming ended by a failure other than an abort: the session closed, the module let go and connected again.
std::string failed_then_connected(const std::string& transfer) {
  return transfer + session_close_log() + kDisconnectLog + kConnectLog;
}

class UpdateOutcome : public Update, public testing::WithParamInterface<OutcomeCase> {};

TEST_P(UpdateOutcome, ShowsTheOutcomeAndWhatTheModuleHoldsThen) {
  const auto& c = GetParam();
  start(kModule + c.scenario);
  open();
  connect_ready();
  update_from(work_ / "images" / "new.bin");
  answer_confirmation(new_confirmation(), 1);
  for (std::size_t i = 0; i < c.boxes.size(); ++i) {
    const std::string& text = c.boxes[i];
    if (text == "Firmware update complete.") {
      expect_box(text, "Success", "none");
      continue;
    }
    // A failure of the update itself lets the module go before it is reported, and so before Connect runs.
    if (i == 0) {
      gui_->wait_box();
      EXPECT_EQ(gui_->text(kInfoBox), "Device disconnected.") << "while the failure is reported";
    }
    expect_error_box(text);
  }
  gui_->sync();
  EXPECT_EQ(gui_->box_count(), 0);
  const std::string& last = c.boxes.back();
  switch (c.ends) {
    case Ends::connected:
      expect_status(kEnglish.ready, false);
      expect_idle(true, true);
      EXPECT_EQ(gui_->text(kInfoBox), connected_info(c.descriptor));
      break;
    case Ends::partly_written:
      expect_status(kEnglish.ready, false);
      expect_connected_partly_written();
      break;
    case Ends::let_go:
      expect_status(last.substr(0, last.find(": ")), true);
      expect_idle(false, true);
      EXPECT_EQ(gui_->text(kInfoBox), "Device disconnected.");
      break;
    case Ends::connect_failed:
      expect_status(last.substr(0, last.find(": ")), true);
      expect_idle(false, false);
      EXPECT_EQ(gui_->text(kInfoBox), "");
      break;
  }

  const ModuleState module = module_state();
  EXPECT_EQ(module.log, kConnectLog + c.log);
  EXPECT_EQ(module.info, info_of(c.descriptor));
  EXPECT_TRUE(module.flash == flash_after(firmware_, new_, c.pages)) << "pages programmed: " << c.pages;
  EXPECT_EQ(close_and_wait(), 0);
  EXPECT_EQ(open_handles(requests()), 0);
}

const std::string kWriteFailed = "Error writing FLASH: ";
// What the failure box adds once pages were written.
const std::string& kPartly = kPartlyWrittenNote;
const std::string kProgrammed = session_open_log() + write_blocks_log(0, 20) + write_info_log();

INSTANTIATE_TEST_SUITE_P(
    Update, UpdateOutcome,
    testing::Values(
        // Connect opened the first session; the Update's is the second. No connect follows.
        OutcomeCase{"session_token_refused",
                    "fault = refuse session_token 2\n",
                    {"Cannot open bootrom session: Device I/O error."},
                    Ends::let_go,
                    0,
                    Descriptor::old,
                    session_open_log("ok", "refuse") + kDisconnectLog},
        OutcomeCase{"first_page_fails",
                    "fault = fail write_flash 1\n",
                    {kWriteFailed + "Device I/O error."},
                    Ends::connected,
                    0,
                    Descriptor::old,
                    failed_then_connected(session_open_log() + write_blocks_log(0, 1, "fail"))},
        // The request timeout of 2000 ms runs out here.
        OutcomeCase{
            "middle_page_hangs",
            "fault = hang write_flash 10\n",
            {kWriteFailed + "Device I/O timeout." + kPartly},
            Ends::partly_written,
            9,
            Descriptor::old,
            failed_then_connected(session_open_log() + write_blocks_log(0, 9) + write_blocks_log(9, 10, "hang"))},
        OutcomeCase{
            "last_page_cut_short",
            "fault = short write_flash 20\n",
            {kWriteFailed + "Device IOCTL error." + kPartly},
            Ends::partly_written,
            19,
            Descriptor::old,
            failed_then_connected(session_open_log() + write_blocks_log(0, 19) + write_blocks_log(19, 20, "short"))},
        // The module is gone: the connect that follows finds none.
        OutcomeCase{"unplugged_at_a_middle_page",
                    "fault = unplug write_flash 10\n",
                    {kWriteFailed + "Device I/O error." + kPartly, "Cannot connect: Device not found."},
                    Ends::connect_failed,
                    9,
                    Descriptor::old,
                    session_open_log() + write_blocks_log(0, 9) + write_blocks_log(9, 10, "unplug") +
                        session_close_log("unplug") + session_close_log("unplug") + handle_close_log()},
        OutcomeCase{"descriptor_write_fails",
                    "fault = fail write_info 1\n",
                    {kWriteFailed + "Device I/O error." + kPartly},
                    Ends::partly_written,
                    20,
                    Descriptor::old,
                    failed_then_connected(session_open_log() + write_blocks_log(0, 20) + write_info_log("fail"))},
        // Connect read the descriptor first; the read-back is the second time.
        OutcomeCase{"descriptor_read_back_fails",
                    "fault = fail read_info 2\n",
                    {kWriteFailed + "Device I/O error." + kPartly},
                    Ends::partly_written,
                    20,
                    Descriptor::programmed,
                    failed_then_connected(kProgrammed + read_info_log("fail"))},
        OutcomeCase{"descriptor_read_back_differs",
                    "readback = crc32=0x12345678\n",
                    {kWriteFailed + "Verification failed." + kPartly},
                    Ends::partly_written,
                    20,
                    Descriptor::programmed_other_crc,
                    failed_then_connected(kProgrammed + read_info_log())},
        // Programmed, but the connect that follows cannot open its session: Connect's own report.
        OutcomeCase{"connect_fails_afterwards",
                    "fault = fail session_open 3\n",
                    {"Firmware update complete.", "Cannot open bootrom session: Device I/O error."},
                    Ends::connect_failed,
                    20,
                    Descriptor::programmed,
                    kProgrammed + read_info_log() + session_close_log() + kDisconnectLog +
                        "universal 5 handle_open ok\nuniversal 5 type_query size=80 ok\n" + session_open_log("fail") +
                        handle_close_log()}),
    [](const auto& case_info) { return std::string(case_info.param.label); });

// The same report in Russian: a failure at the first page keeps the old texts and the old firmware block; one at
// the fifth adds the note to the box, and the connect that follows shows it in place of the firmware.
struct RussianFailureCase {
  const char* label;
  std::string fault;
  bool partly_written;
};
void PrintTo(const RussianFailureCase& c, std::ostream* os) {
  *os << c.label;
}

class UpdateFailureInRussian : public Update, public testing::WithParamInterface<RussianFailureCase> {};

TEST_P(UpdateFailureInRussian, SaysWhetherTheFlashIsPartlyWritten) {
  const auto& c = GetParam();
  start(kModule + c.fault, Language::russian);
  open();
  connect_ready(kRussian);
  gui_->click(kUpdate);
  gui_->wait_file_dialog();
  gui_->choose_file(work_ / "images" / "new.bin");
  const MessageBoxSeen confirmation_box = gui_->wait_box();
  EXPECT_EQ(confirmation_box.caption, "Начать загрузку программы?");
  gui_->press(1);

  const MessageBoxSeen box = gui_->wait_box();
  EXPECT_EQ(box.caption, kRussian.error);
  const std::string failure = "Ошибка при записи flash: Ошибка ввода/вывода на устройстве.";
  EXPECT_EQ(box.text, c.partly_written ? failure + "\r\n\r\n" + kPartlyWrittenRussian : failure);
  gui_->press(box.buttons[0].first);
  gui_->sync();
  expect_status(kRussian.ready, false);
  if (c.partly_written) {
    expect_connected_partly_written(kRussian, kPartlyWrittenRussian);
  } else {
    EXPECT_EQ(gui_->text(kInfoBox),
              module_block(kRussian) + firmware_block(kRussian, "16.06.2009", crc_of(firmware_), kRussian.off));
    expect_idle(true, true);
  }
  const ModuleState module = module_state();
  EXPECT_EQ(module.info, info_of(Descriptor::old));
  EXPECT_TRUE(module.flash == flash_after(firmware_, new_, c.partly_written ? 4 : 0));
  EXPECT_EQ(close_and_wait(), 0);
}

INSTANTIATE_TEST_SUITE_P(Update, UpdateFailureInRussian,
                         testing::Values(RussianFailureCase{"first_page_fails", "fault = fail write_flash 1\n", false},
                                         RussianFailureCase{"fifth_page_fails", "fault = fail write_flash 5\n", true}),
                         [](const auto& case_info) { return std::string(case_info.param.label); });

// ---------------------------------------------------------------------------------------------------------------
// The user stops programming: 256 pages of 20 ms each.

// Connects to a module that takes 20 ms a request and starts programming a 256 KiB image; returns the image.
std::vector<uint8_t> Update::start_slow_programming() {
  const auto big = make_sample_image(262144, "0106", "20091201", 3);
  write_file(work_ / "images" / "big.bin", big);
  start(slow_module("firmware.bin", 20));
  open();
  connect_ready();
  update_from(work_ / "images" / "big.bin");
  answer_confirmation(confirmation("1.06", "12/1/2009", 262144, crc_of(big)), 1);
  return big;
}

TEST_F(Update, AbortDuringProgrammingStopsAtTheNextPageThenConnectsAgainSayingTheFlashIsPartlyWritten) {
  const auto big = start_slow_programming();
  ASSERT_GE(wait_progress("Programming flash", 5), 5);
  expect_busy();
  gui_->click(kCancel);
  const MessageBoxSeen box = gui_->wait_box();
  EXPECT_EQ(box.owner, "main");
  EXPECT_EQ(box.caption, "Cancelled");
  EXPECT_EQ(box.text, kAbortedPartlyWrittenText);
  EXPECT_EQ(box.icon, "warning");
  // No page after the one whose percentage the status line still shows; Connect has not run yet, and the buttons
  // stay disabled until it has.
  const std::string log = requests();
  const int pages = count_requests(log, "write_flash");
  EXPECT_GT(pages, 0);
  EXPECT_LT(pages, 256);
  const std::string aborted = kConnectLog + session_open_log() + write_blocks_log(0, pages) + session_close_log();
  EXPECT_EQ(log, aborted);
  EXPECT_EQ(gui_->text(kStatus), progress_text("Programming flash", pages * kPage, 262144));
  expect_busy();
  gui_->press(1);
  gui_->sync();

  EXPECT_EQ(gui_->box_count(), 0);
  expect_status(kEnglish.ready, false);
  expect_connected_partly_written();
  const ModuleState module = module_state();
  EXPECT_EQ(module.log, aborted + kDisconnectLog + kConnectLog);
  EXPECT_EQ(module.info, info_of(Descriptor::old));
  EXPECT_TRUE(module.flash == flash_after(firmware_, big, static_cast<uint32_t>(pages)));
  EXPECT_EQ(close_and_wait(), 0);
}

// Closing the window asks for an abort as Cancel does; the command ends without further boxes and without the
// connect, and the device is closed only after programming has returned.
TEST_F(Update, ClosingTheWindowDuringProgrammingStopsAndEndsWithoutConnectingAgain) {
  const auto big = start_slow_programming();
  ASSERT_GE(wait_progress("Programming flash", 5), 5);
  gui_->close();
  EXPECT_EQ(gui_->wait_exit(), 0);
  const ModuleState module = module_state();
  const int pages = count_requests(module.log, "write_flash");
  EXPECT_LT(pages, 256);
  EXPECT_EQ(module.log,
            kConnectLog + session_open_log() + write_blocks_log(0, pages) + session_close_log() + kDisconnectLog);
  EXPECT_EQ(module.info, info_of(Descriptor::old));
  EXPECT_TRUE(module.flash == flash_after(firmware_, big, static_cast<uint32_t>(pages)));
}

}  // namespace
