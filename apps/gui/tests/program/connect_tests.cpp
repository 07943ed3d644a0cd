// Connect: each way it fails, with its headline, reason and red status line, leaving no device open; and its
// success, showing the module and its firmware in either language, enabling the commands, taking a universal module
// before a legacy one, replacing a preloaded file's text, and closing session and device before connecting again.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>

#include "gui_fixture.h"
#include "gui_harness.h"

namespace {

// ---------------------------------------------------------------------------------------------------------------
// Failures

struct ConnectFailureCase {
  // Serves twice: PrintTo prints it for a failing case, and the name generator of the suite makes
  // it the test name's suffix. It must therefore be unique within the suite and hold just letters,
  // digits and underscores, as GoogleTest demands.
  const char* label;
  // Handed to start() as it stands. An empty string describes no module, which the first case uses
  // to get "Device not found".
  std::string scenario;
  // Checked in two places: alone as the status line, and as the first half of the box text. It is
  // stored without the colon that joins it to the reason.
  std::string headline;
  std::string reason;
  bool session_closed;  // the session was opened, so the failure closes it
};
// GoogleTest finds this overload through the argument's namespace. Without it, a failing case
// would be printed as the raw bytes of the struct.
void PrintTo(const ConnectFailureCase& c, std::ostream* os) {
  *os << c.label;
}


class ConnectFailure : public GuiProgram, public testing::WithParamInterface<ConnectFailureCase> {};

// Everything up to the log checks runs while the window is still open, so what is found there is
// the work of the failed Connect itself and not of the program's exit.
TEST_P(ConnectFailure, ShowsHeadlineAndReasonAndLeavesNothingOpen) {
  const auto& c = GetParam();
  start(c.scenario);
  open();
  const MessageBoxSeen box = connect_failing();
  EXPECT_EQ(box.owner, "main");
  EXPECT_EQ(box.caption, "Error");
  EXPECT_EQ(box.icon, "error");
  // The headline "Cannot connect" with the reason "Device not found" must read "Cannot connect:
  // Device not found." in the box. The colon and the full stop are added here, so the table's
  // strings leave them out.
  EXPECT_EQ(box.text, c.headline + ": " + c.reason + ".");
  ASSERT_EQ(box.buttons.size(), 1u);
  EXPECT_EQ(gui_->text(kStatus), c.headline);
  // The colour is waited for rather than read once, since the repaint may come after the text has
  // changed. The comparison then fails with the colour last seen if red did not appear.
  EXPECT_EQ(gui_->wait_text_colour(kStatus, kRed), kRed);
  EXPECT_EQ(gui_->text(kInfoBox), "");
  expect_not_connected();

  // The log has to be read before close_and_wait() below. Closing the window also closes a device,
  // so a handle leaked by the failure would no longer show as open afterwards.
  const std::string log = read_text_file(gui_->save_state() / "requests.log");
  EXPECT_EQ(open_handles(log), 0) << log;
  // Checks both directions: a case with session_closed set needs at least one session_close in the
  // log, and a case without it must have none, since a session that did not open has nothing to
  // close.
  EXPECT_EQ(count(log, "session_close") > 0, c.session_closed) << log;
  EXPECT_EQ(close_and_wait(), 0);
}

// The cases follow the order of Connect's steps: finding a module, opening the session, querying
// the bootrom, checking the name, querying the firmware. session_closed turns true from the
// bootrom query on, so a new case takes its value from the step it fails at. The three name cases
// show that the match with Z512 is exact: a longer name, a shorter one and the name doubled are
// each refused.
INSTANTIATE_TEST_SUITE_P(
    Connect, ConnectFailure,
    testing::Values(ConnectFailureCase{"no_module", "", "Cannot connect", "Device not found", false},
                    ConnectFailureCase{"another_device_type", kModule + "type = 30\n", "Cannot connect",
                                       "Device not found", false},
                    ConnectFailureCase{"session_open_fails", kModule + "fault = fail session_open\n",
                                       "Cannot open bootrom session", "Device I/O error", false},
                    ConnectFailureCase{"session_untagged", kModule + "tag = init\n", "Cannot open bootrom session",
                                       "Incompatible device", false},
                    ConnectFailureCase{"session_token_refused", kModule + "fault = refuse session_token\n",
                                       "Cannot open bootrom session", "Device I/O error", false},
                    ConnectFailureCase{"bootrom_query_short", kModule + "fault = short get_info\n",
                                       "Cannot query bootrom", "Device IOCTL error", true},
                    // The request timeout of 2000 ms runs out here.
                    ConnectFailureCase{"bootrom_query_hangs", kModule + "fault = hang get_info\n",
                                       "Cannot query bootrom", "Device I/O timeout", true},
                    ConnectFailureCase{"name_with_a_fifth_character", kModule + "name = Z5120\n",
                                       "Bootrom query failed", "Incompatible device", true},
                    ConnectFailureCase{"name_shorter", kModule + "name = Z51\n", "Bootrom query failed",
                                       "Incompatible device", true},
                    ConnectFailureCase{"name_of_eight_characters", kModule + "name = Z512Z512\n",
                                       "Bootrom query failed", "Incompatible device", true},
                    ConnectFailureCase{"firmware_query_fails", kModule + "fault = fail read_info\n",
                                       "Cannot query firmware", "Device I/O error", true},
                    ConnectFailureCase{"unplugged_during_the_firmware_query", kModule + "fault = unplug read_info\n",
                                       "Cannot query firmware", "Device I/O error", true}),
    [](const auto& case_info) { return std::string(case_info.param.label); });

// The 2 at the end of the fault line picks the second read_info. The first Connect reads the
// firmware information undisturbed and succeeds, and the repeated Connect runs into the fault.
TEST_F(GuiProgram, ConnectFailureAfterASuccessDisconnectsAndDisablesTheCommands) {
  start(kModule + "fault = fail read_info 2\n");
  open();
  connect_ready();
  // Shows that the commands really were enabled, so that expect_not_connected() below proves a
  // change and not a state left from the start.
  EXPECT_TRUE(gui_->enabled(kBackup));
  const MessageBoxSeen box = connect_failing();
  EXPECT_EQ(box.text, "Cannot query firmware: Device I/O error.");
  // The first Connect filled this box. It must be emptied, or the window would go on describing a
  // module it is no longer connected to.
  EXPECT_EQ(gui_->text(kInfoBox), "");
  expect_not_connected();
  const std::string log = read_text_file(gui_->save_state() / "requests.log");
  EXPECT_EQ(open_handles(log), 0) << log;
}

// ---------------------------------------------------------------------------------------------------------------
// Success

struct ConnectSuccessCase {
  const char* label;
  std::string scenario;  // "$CRC" stands for the CRC-32 of firmware.bin in eight hexadecimal digits
  // Starts with the bootrom version number and ends with the line break after the flash line. The
  // test puts the fixed words before it and the firmware part after it.
  std::string module;    // the module block after "Connected to"
  std::string firmware;  // the firmware block, empty: no firmware
  bool fastrun_checked;
  // False just for the case without firmware, where there is nothing to save. Update and FastRun
  // are expected to be enabled in every case, so they need no field.
  bool backup_enabled;
  std::string driver_slot;  // of the module taken, as the log names it
};
void PrintTo(const ConnectSuccessCase& c, std::ostream* os) {
  *os << c.label;
}

// Each search starts again at the beginning of the text. The loop still ends, because the eight
// hexadecimal digits put in contain no "$CRC". For a CRC of 0x0012ABCD, "0x$CRC 3" becomes
// "0x0012ABCD 3", with the leading zeros kept.
std::string replace_crc(std::string text, uint32_t crc) {
  for (auto at = text.find("$CRC"); at != std::string::npos; at = text.find("$CRC")) {
    text.replace(at, 4, hex8(crc));
  }
  return text;
}

class ConnectSuccess : public GuiProgram, public testing::WithParamInterface<ConnectSuccessCase> {};

TEST_P(ConnectSuccess, ShowsTheModuleAndEnablesTheCommands) {
  const auto& c = GetParam();
  // The CRC is taken from the fixture's firmware when the test runs. The case table has no fixture
  // to ask, which is why it carries the "$CRC" mark in both the scenario and the expected text.
  const uint32_t crc = crc_of(firmware_);
  start(replace_crc(c.scenario, crc));
  open();
  connect_ready();
  const std::string module = "Connected to Z512. Bootrom version: " + c.module;
  // An empty firmware field selects the text for a module without firmware. Otherwise the field
  // continues the line after "Version ", with the same CRC put in as in the scenario, so the
  // module's descriptor and the expected text cannot disagree.
  const std::string firmware = c.firmware.empty()
                                   ? "\r\nNo firmware found on device."
                                   : "\r\nFirmware on board:\r\n  Version " + replace_crc(c.firmware, crc);
  EXPECT_EQ(gui_->text(kInfoBox), module + firmware);
  EXPECT_EQ(gui_->checked(kFastRun), c.fastrun_checked ? 1 : 0);
  EXPECT_TRUE(gui_->enabled(kFastRun));
  EXPECT_TRUE(gui_->enabled(kUpdate));
  EXPECT_EQ(gui_->enabled(kBackup), c.backup_enabled);
  EXPECT_FALSE(gui_->enabled(kCancel));
  EXPECT_EQ(gui_->wait_text_colour(kStatus, kBlack), kBlack);

  const std::string running_log = read_text_file(gui_->save_state() / "requests.log");
  // Exactly one handle is open while connected. A count of two would mean that a module tried
  // during discovery was left open.
  EXPECT_EQ(open_handles(running_log), 1) << running_log;
  EXPECT_EQ(count(running_log, c.driver_slot + " handle_open ok"), 1) << running_log;
  // Closing the window closes the device.
  EXPECT_EQ(close_and_wait(), 0);
  // The log is read afresh, because running_log was taken before the window closed and lacks the
  // requests sent on closing.
  const std::string log = read_text_file(gui_->save_state() / "requests.log");
  EXPECT_EQ(open_handles(log), 0) << log;
  const std::string last = c.driver_slot + " handle_close ok\n";
  // The sizes are unsigned, so with a log shorter than the expected line the subtraction below
  // would wrap round and substr would throw. The assertion ends the test with a plain failure
  // instead.
  ASSERT_GE(log.size(), last.size());
  EXPECT_EQ(log.substr(log.size() - last.size()), last) << log;
}

const std::string kFirmwareOff = "1.05 (6/16/2009), 20000 bytes.\r\n  CRC32 = $CRC, FastRun OFF\r\n";

// The version's two bytes are shown in decimal, the second with two digits: 0x0105 gives 1.05 and
// 0x0A0B gives 10.11. The date's hexadecimal digits read as year, month and day, so 0x20091332
// means month 13, day 32 and is shown as question marks; they are escaped in the source because
// two of them before a closing parenthesis form a trigraph. Mode 3 counts as FastRun, modes 0 and
// 2 do not. The last case gives the legacy module the lowest slot and the universal one slot 127,
// so the driver must outrank the slot number.
INSTANTIATE_TEST_SUITE_P(
    Connect, ConnectSuccess,
    testing::Values(ConnectSuccessCase{"firmware", kModule,
                                       "1.00\r\nFlash page: 1024 bytes. Flash capacity: 262144 bytes.\r\n",
                                       kFirmwareOff, false, true, "universal 5"},
                    ConnectSuccessCase{"fastrun_mode_3",
                                       "[module]\ndriver = universal\nslot = 5\nflash = firmware.bin\n"
                                       "descriptor = 0x0105 0x20090616 20000 0x$CRC 3\n",
                                       "1.00\r\nFlash page: 1024 bytes. Flash capacity: 262144 bytes.\r\n",
                                       "1.05 (6/16/2009), 20000 bytes.\r\n  CRC32 = $CRC, FastRun ON\r\n", true, true,
                                       "universal 5"},
                    ConnectSuccessCase{"mode_2_is_not_fastrun",
                                       "[module]\ndriver = universal\nslot = 5\nflash = firmware.bin\n"
                                       "descriptor = 0x0105 0x20090616 20000 0x$CRC 2\n",
                                       "1.00\r\nFlash page: 1024 bytes. Flash capacity: 262144 bytes.\r\n",
                                       kFirmwareOff, false, true, "universal 5"},
                    ConnectSuccessCase{"no_firmware", "[module]\ndriver = universal\nslot = 5\n",
                                       "1.00\r\nFlash page: 1024 bytes. Flash capacity: 262144 bytes.\r\n", "", false,
                                       false, "universal 5"},
                    ConnectSuccessCase{"descriptor_date_no_calendar_date",
                                       "[module]\ndriver = universal\nslot = 5\nflash = firmware.bin\n"
                                       "descriptor = 0x0A0B 0x20091332 20000 0x$CRC 0\n",
                                       "1.00\r\nFlash page: 1024 bytes. Flash capacity: 262144 bytes.\r\n",
                                       "10.11 (?\?\?), 20000 bytes.\r\n  CRC32 = $CRC, FastRun OFF\r\n", false, true,
                                       "universal 5"},
                    ConnectSuccessCase{"bootrom_values",
                                       "[module]\ndriver = universal\nslot = 5\nflash = firmware.bin\n"
                                       "bootrom_version = 0x0203\npage_size = 512\nmax_firmware_size = 131072\n",
                                       "2.03\r\nFlash page: 512 bytes. Flash capacity: 131072 bytes.\r\n", kFirmwareOff,
                                       false, true, "universal 5"},
                    ConnectSuccessCase{"legacy_only_after_every_universal_slot",
                                       "[module]\ndriver = legacy\nslot = 127\nflash = firmware.bin\n",
                                       "1.00\r\nFlash page: 1024 bytes. Flash capacity: 262144 bytes.\r\n",
                                       kFirmwareOff, false, true, "legacy 127"},
                    ConnectSuccessCase{"universal_taken_before_legacy",
                                       "[module]\ndriver = legacy\nslot = 0\n"
                                       "[module]\ndriver = universal\nslot = 127\nflash = firmware.bin\n",
                                       "1.00\r\nFlash page: 1024 bytes. Flash capacity: 262144 bytes.\r\n",
                                       kFirmwareOff, false, true, "universal 127"}),
    [](const auto& case_info) { return std::string(case_info.param.label); });

TEST_F(GuiProgram, ConnectTakesTheUniversalModuleWithoutOpeningTheLegacyOne) {
  start("[module]\ndriver = legacy\nslot = 0\n[module]\ndriver = universal\nslot = 3\n");
  open();
  connect_ready();
  const std::string log = read_text_file(gui_->save_state() / "requests.log");
  // Searches for the driver's name alone, not for a successful open, so a failed open or any other
  // logged request to the legacy module fails the test too.
  EXPECT_EQ(count(log, "legacy"), 0) << log;
}

TEST_F(GuiProgram, ConnectInRussianShowsRussianTextsAndDate) {
  start(kModule, Language::russian);
  open();
  connect_ready(kRussian);
  // The date is expected day first with the month padded, 16.06.2009, where the English window
  // shows 6/16/2009 for the same descriptor.
  EXPECT_EQ(gui_->text(kInfoBox),
            module_block(kRussian) + firmware_block(kRussian, "16.06.2009", crc_of(firmware_), kRussian.off));
}

// The environment is the same as in the test before, so the /en option alone makes the difference.
// The date has to follow the program's language and not the system's.
TEST_F(GuiProgram, ConnectForcedToEnglishUnderRussianWineShowsTheEnglishDate) {
  start(kModule, Language::russian);
  open({"/en"});
  connect_ready();
  EXPECT_EQ(gui_->text(kInfoBox),
            module_block(kEnglish) + firmware_block(kEnglish, "6/16/2009", crc_of(firmware_), kEnglish.off));
}

TEST_F(GuiProgram, ConnectReplacesThePreloadText) {
  start(kModule);
  open({"firmware.bin"});
  connect_ready();
  EXPECT_EQ(gui_->text(kInfoBox),
            module_block(kEnglish) + firmware_block(kEnglish, "6/16/2009", crc_of(firmware_), kEnglish.off));
  // Connecting replaces the text in the box but not the title, which still names the firmware
  // version.
  EXPECT_EQ(gui_->title(), kEnglish.title + " (firmware 1.05)");
}

TEST_F(GuiProgram, ConnectTwiceClosesTheSessionAndTheDeviceBeforeDiscoveringAgain) {
  start(kModule);
  open();
  connect_ready();
  const std::string first = gui_->text(kInfoBox);
  connect_ready();
  EXPECT_EQ(gui_->text(kInfoBox), first);
  // The whole log is compared, so the order counts as well: the first connection's closing
  // requests must come before the second one's opening, with nothing in between. A lock or handle
  // kept until after the new discovery would change this sequence.
  EXPECT_EQ(read_text_file(gui_->save_state() / "requests.log"), kConnectLog + kDisconnectLog + kConnectLog);
  EXPECT_EQ(close_and_wait(), 0);
  // Closing the window adds one more disconnect, for the second connection. The first was closed
  // by the second Connect and must not be closed again.
  EXPECT_EQ(read_text_file(gui_->save_state() / "requests.log"),
            kConnectLog + kDisconnectLog + kConnectLog + kDisconnectLog);
}

}  // namespace
