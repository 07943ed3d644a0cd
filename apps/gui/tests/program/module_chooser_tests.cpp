// Several modules attached: Connect lists them in a chooser, the user picks one, and from then on the program talks
// to that module alone (Backup, Update and its reconnect); Cancel and closing the window leave the modules alone.
#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "gui_fixture.h"
#include "gui_harness.h"
#include "sample_image.h"
#include "transfer_fixture.h"
#include "z512/testing/request_log.h"

namespace {

constexpr int kModuleList = 1101;
constexpr int kOk = 1;
constexpr int kCancelChoice = 2;

std::string block(const std::string& driver, int slot, const std::string& more = "") {
  return "[module]\ndriver = " + driver + "\nslot = " + std::to_string(slot) + "\n" + more;
}

// Discovery meeting two modules on the universal driver: both opened and asked their type, then closed.
std::string two_found_log(const std::string& first, const std::string& second) {
  return first + " handle_open ok\n" + first + " type_query size=80 ok\n" + second + " handle_open ok\n" + second +
         " type_query size=80 ok\n" + handle_close_log(second) + handle_close_log(first);
}

// The log lines after the given beginning, which the log must start with.
std::vector<std::string> lines_after(const std::string& log, const std::string& beginning) {
  EXPECT_EQ(log.substr(0, beginning.size()), beginning);
  return log_lines(log.size() > beginning.size() ? log.substr(beginning.size()) : "");
}

class ModuleChooser : public TransferTest {
 protected:
  // Presses Connect and waits for the chooser; returns its title.
  std::string open_chooser() {
    gui_->click(kConnect);
    return gui_->wait_dialog();
  }
};

// ---------------------------------------------------------------------------------------------------------------
// The chooser's entries, in both languages, and Cancel

struct LanguageCase {
  const char* label;
  Language language;
  std::string title, prompt, ok, cancel;
  std::vector<std::string> entries;
  const Texts* texts;
};
void PrintTo(const LanguageCase& c, std::ostream* os) {
  *os << c.label;
}

class ChooserInLanguage : public ModuleChooser, public testing::WithParamInterface<LanguageCase> {};

// Three modules on both drivers, one of them failing its query: each gets its entry, the widest one fits, and Cancel
// leaves the window as it was before Connect: no box, no failure on the status line, nothing more sent to any module.
TEST_P(ChooserInLanguage, ListsEveryModuleAndCancelLeavesThemAlone) {
  const LanguageCase& c = GetParam();
  start(block("legacy", 0) + block("universal", 127, "fault = fail session_open\n") +
            block("universal", 3, "flash = firmware.bin\n"),
        c.language);
  open();
  EXPECT_EQ(open_chooser(), c.title);
  EXPECT_EQ(gui_->dialog_text(1100), c.prompt);
  EXPECT_EQ(gui_->dialog_text(kOk), c.ok);
  EXPECT_EQ(gui_->dialog_text(kCancelChoice), c.cancel);
  EXPECT_EQ(gui_->dialog_items(kModuleList), c.entries);
  EXPECT_EQ(gui_->dialog_selected(kModuleList), 0);
  const auto [extent, width] = gui_->dialog_extent(kModuleList);
  EXPECT_GT(extent, 0);
  EXPECT_LE(extent, width) << "the widest entry does not fit";
  EXPECT_EQ(gui_->box_count(), 0) << "no error box with the chooser";

  gui_->dialog_press(kCancelChoice);
  gui_->sync();
  EXPECT_EQ(gui_->box_count(), 0);
  expect_status(c.texts->prompt, false);
  expect_not_connected();
  EXPECT_EQ(gui_->text(kInfoBox), "");

  const std::string listing = query_log("universal 3") +
                              "universal 127 handle_open ok\n"
                              "universal 127 type_query size=80 ok\n" +
                              session_open_log("fail", "ok", "universal 127") + handle_close_log("universal 127") +
                              query_log("legacy 0");
  EXPECT_EQ(requests(), two_found_log("universal 3", "universal 127") + listing);
  EXPECT_EQ(close_and_wait(), 0);
  EXPECT_EQ(requests(), two_found_log("universal 3", "universal 127") + listing) << "nothing sent after Cancel";
}

INSTANTIATE_TEST_SUITE_P(BothLanguages, ChooserInLanguage,
                         testing::Values(LanguageCase{"English",
                                                      Language::english,
                                                      "Choose a module",
                                                      "Several modules are attached. Choose the one to connect:",
                                                      "OK",
                                                      "Cancel",
                                                      {"vexousbu, slot 3: firmware 1.05",
                                                       "vexousbu, slot 127: Device I/O error",
                                                       "vexousb, slot 0: no firmware"},
                                                      &kEnglish},
                                         LanguageCase{"Russian",
                                                      Language::russian,
                                                      "Выбор устройства",
                                                      "Подключено несколько устройств. Выберите нужное:",
                                                      "OK",
                                                      "Отмена",
                                                      {"vexousbu, слот 3: прошивка 1.05",
                                                       "vexousbu, слот 127: Ошибка ввода/вывода на устройстве",
                                                       "vexousb, слот 0: прошивки нет"},
                                                      &kRussian}));

// Cancel gives back what the window showed before Connect: here the firmware named on the command line. Once
// connected, a Connect that is cancelled has let the module go, and says so.
TEST_F(ModuleChooser, CancelShowsWhatTheWindowShowedBeforeConnect) {
  start(block("universal", 0, "flash = firmware.bin\n") + block("universal", 2));
  open({"firmware.bin"});
  const std::string preloaded =
      with_digest(preload_text(kEnglish, "firmware.bin", "6/16/2009", crc_of(firmware_)), work_ / "firmware.bin");
  ASSERT_EQ(gui_->text(kInfoBox), preloaded);
  open_chooser();
  gui_->dialog_press(kCancelChoice);
  gui_->sync();
  EXPECT_EQ(gui_->box_count(), 0);
  EXPECT_EQ(gui_->text(kInfoBox), preloaded);
  expect_status(kEnglish.prompt, false);
  expect_not_connected();

  open_chooser();
  gui_->dialog_press(kOk);
  gui_->sync();
  expect_status(kEnglish.ready, false);
  open_chooser();
  gui_->dialog_press(kCancelChoice);
  gui_->sync();
  EXPECT_EQ(gui_->box_count(), 0);
  EXPECT_EQ(gui_->text(kInfoBox), "Device disconnected.");
  expect_status(kEnglish.prompt, false);
  expect_not_connected();
  EXPECT_EQ(close_and_wait(), 0);
  EXPECT_EQ(open_handles(requests()), 0);
}

// ---------------------------------------------------------------------------------------------------------------
// Working on the chosen module

// OK on the second of three modules: Connect shows it, Backup saves its flash, Update programs it and connects
// again to it without asking; the other two modules get nothing after the listing and keep their flash.
TEST_F(ModuleChooser, BackupAndUpdateWorkOnTheChosenModuleAlone) {
  const auto second = make_sample_image(24576, "0106", "20091201", 3);
  const auto newer = make_sample_image(12288, "0107", "20100105", 5);
  write_file(work_ / "second.bin", second);
  write_file(work_ / "newer.bin", newer);
  start(block("universal", 2, "flash = firmware.bin\n") + block("universal", 6, "flash = second.bin\n") +
        block("legacy", 1, "flash = firmware.bin\n"));
  const fs::path before = gui_->save_state();
  const std::string others[] = {"universal-2", "legacy-1"};
  open();

  EXPECT_EQ(open_chooser(), "Choose a module");
  EXPECT_EQ(gui_->dialog_items(kModuleList),
            (std::vector<std::string>{"vexousbu, slot 2: firmware 1.05", "vexousbu, slot 6: firmware 1.06",
                                      "vexousb, slot 1: firmware 1.05"}));
  gui_->dialog_select(kModuleList, 1);
  gui_->dialog_press(kOk);
  gui_->sync();
  ASSERT_EQ(gui_->box_count(), 0);
  expect_status(kEnglish.ready, false);
  expect_idle(true, true);
  const std::string named = "Module: vexousbu, slot 6.\r\n";
  EXPECT_EQ(gui_->text(kInfoBox), module_block(kEnglish) + named +
                                      firmware_block(kEnglish, "12/1/2009", crc_of(second), kEnglish.off, "1.06", 24576));

  gui_->click(kBackup);
  gui_->wait_file_dialog();
  gui_->choose_file(work_ / "backup.bin");
  expect_box("Firmware backup complete.", "Success", "none");
  EXPECT_TRUE(read_binary_file(work_ / "backup.bin") == second);
  gui_->sync();  // Backup has ended and given the buttons back

  gui_->click(kUpdate);
  gui_->wait_file_dialog();
  gui_->choose_file(work_ / "newer.bin");
  const MessageBoxSeen confirm = gui_->wait_box();
  EXPECT_EQ(confirm.text,
            confirmation("1.07", "1/5/2010", 12288, crc_of(newer)) + "\r\nModule to update: vexousbu, slot 6.\r\n");
  gui_->press(1);
  expect_box("Firmware update complete.", "Success", "none");
  gui_->sync();
  EXPECT_EQ(gui_->windows().size(), 1u) << "the reconnect asked again";
  expect_status(kEnglish.ready, false);
  EXPECT_EQ(gui_->text(kInfoBox), module_block(kEnglish) + named +
                                      firmware_block(kEnglish, "1/5/2010", crc_of(newer), kEnglish.off, "1.07", 12288));
  EXPECT_EQ(close_and_wait(), 0);

  const fs::path after = gui_->save_state();
  const std::string beginning = two_found_log("universal 2", "universal 6") + query_log("universal 2") +
                                query_log("universal 6") + query_log("legacy 1");
  const std::vector<std::string> later = lines_after(read_text_file(after / "requests.log"), beginning);
  ASSERT_FALSE(later.empty());
  for (const std::string& line : later) EXPECT_EQ(line.rfind("universal 6 ", 0), 0u) << line;
  EXPECT_EQ(count(read_text_file(after / "requests.log"), "universal 6 write_flash "), 12);
  for (const std::string& other : others) {
    EXPECT_EQ(read_text_file(after / (other + ".info")), read_text_file(before / (other + ".info"))) << other;
    EXPECT_TRUE(read_binary_file(after / (other + ".flash")) == read_binary_file(before / (other + ".flash"))) << other;
  }
  EXPECT_EQ(read_text_file(after / "universal-6.info"), info_line(0x0107, 0x20100105, 12288, crc_of(newer), 0));
  EXPECT_TRUE(read_binary_file(after / "universal-6.flash") == flash_after(second, newer, 12));
}

// Two modules with the same firmware, at slots 0 and 70: the window names the one chosen, in the info box and in
// Update's confirmation, and again after the connect that follows the update; the other module gets nothing.
struct NamingCase {
  const char* label;
  Language language;
  const Texts* texts;
  std::string module_line, confirmation, update_line, complete, success;
  std::string date_before, date_after;
};
void PrintTo(const NamingCase& c, std::ostream* os) {
  *os << c.label;
}

class ModuleNamed : public ModuleChooser, public testing::WithParamInterface<NamingCase> {};

TEST_P(ModuleNamed, InTheInfoBoxAndInUpdatesConfirmation) {
  const NamingCase& c = GetParam();
  const Texts& t = *c.texts;
  const auto newer = make_sample_image(12288, "0107", "20100105", 5);
  write_file(work_ / "newer.bin", newer);
  start(block("universal", 0, "flash = firmware.bin\n") + block("universal", 70, "flash = firmware.bin\n"),
        c.language);
  const fs::path before = gui_->save_state();
  open();
  open_chooser();
  gui_->dialog_select(kModuleList, 1);
  gui_->dialog_press(kOk);
  gui_->sync();
  ASSERT_EQ(gui_->box_count(), 0);
  expect_status(t.ready, false);
  EXPECT_EQ(gui_->text(kInfoBox),
            module_block(t) + c.module_line + firmware_block(t, c.date_before, crc_of(firmware_), t.off));

  gui_->click(kUpdate);
  gui_->wait_file_dialog();
  gui_->choose_file(work_ / "newer.bin");
  const MessageBoxSeen confirm = gui_->wait_box();
  EXPECT_EQ(confirm.text, c.confirmation + hex8(crc_of(newer)) + ", " + t.fastrun_label + " " + t.off + "\r\n\r\n" +
                              c.update_line);
  gui_->press(1);
  const MessageBoxSeen complete = gui_->wait_box();
  EXPECT_EQ(complete.text, c.complete);
  EXPECT_EQ(complete.caption, c.success);
  gui_->press(complete.buttons[0].first);
  gui_->sync();
  EXPECT_EQ(gui_->windows().size(), 1u) << "the reconnect asked again";
  expect_status(t.ready, false);
  EXPECT_EQ(gui_->text(kInfoBox), module_block(t) + c.module_line +
                                      firmware_block(t, c.date_after, crc_of(newer), t.off, "1.07", 12288));
  EXPECT_EQ(close_and_wait(), 0);

  const fs::path after = gui_->save_state();
  EXPECT_EQ(read_text_file(after / "universal-0.info"), read_text_file(before / "universal-0.info"));
  EXPECT_EQ(read_text_file(after / "universal-70.info"), info_line(0x0107, 0x20100105, 12288, crc_of(newer), 0));
}

INSTANTIATE_TEST_SUITE_P(
    BothLanguages, ModuleNamed,
    testing::Values(NamingCase{"English", Language::english, &kEnglish, "Module: vexousbu, slot 70.\r\n",
                               "Ready to upload the following firmware:\r\n  Version 1.07 (1/5/2010), 12288 bytes.\r\n"
                               "  CRC32 = ",
                               "Module to update: vexousbu, slot 70.\r\n", "Firmware update complete.", "Success",
                               "6/16/2009", "1/5/2010"},
                    NamingCase{"Russian", Language::russian, &kRussian, "Устройство: vexousbu, слот 70.\r\n",
                               "В устройство будет загружена прошивка:\r\n  Версия 1.07 (05.01.2010), 12288 байт.\r\n"
                               "  CRC32 = ",
                               "Прошить устройство: vexousbu, слот 70.\r\n", "Программирование устройства завершено.",
                               "Готово", "16.06.2009", "05.01.2010"}),
    [](const auto& case_info) { return std::string(case_info.param.label); });

// Two modules on the legacy driver: pressing Connect again asks again, with the module chosen last preselected.
TEST_F(ModuleChooser, ConnectAgainAsksAgainWithTheLastChoicePreselected) {
  start(block("legacy", 4) + block("legacy", 9, "flash = firmware.bin\n"));
  open();
  open_chooser();
  EXPECT_EQ(gui_->dialog_items(kModuleList),
            (std::vector<std::string>{"vexousb, slot 4: no firmware", "vexousb, slot 9: firmware 1.05"}));
  gui_->dialog_select(kModuleList, 1);
  gui_->dialog_press(kOk);
  gui_->sync();
  expect_status(kEnglish.ready, false);

  EXPECT_EQ(open_chooser(), "Choose a module");
  EXPECT_EQ(gui_->dialog_selected(kModuleList), 1);
  gui_->dialog_press(kOk);
  gui_->sync();
  expect_status(kEnglish.ready, false);
  EXPECT_EQ(gui_->text(kInfoBox), module_block(kEnglish) + "Module: vexousb, slot 9.\r\n" +
                                      firmware_block(kEnglish, "6/16/2009", crc_of(firmware_), kEnglish.off));
  EXPECT_EQ(close_and_wait(), 0);
  const std::string log = requests();
  EXPECT_EQ(log.substr(log.size() - disconnect_log("legacy 9").size()), disconnect_log("legacy 9"));
}

// OK on a module whose query failed: Connect tries it and reports its own failure, and nothing stays open.
TEST_F(ModuleChooser, OkOnAModuleThatFailedItsQueryShowsConnectsFailure) {
  start(block("universal", 2, "flash = firmware.bin\n") + block("universal", 9, "fault = fail session_open\n"));
  open();
  open_chooser();
  EXPECT_EQ(gui_->dialog_items(kModuleList)[1], "vexousbu, slot 9: Device I/O error");
  gui_->dialog_select(kModuleList, 1);
  gui_->dialog_press(kOk);
  expect_error_box("Cannot open bootrom session: Device I/O error.");
  gui_->sync();
  expect_status("Cannot open bootrom session", true);
  expect_not_connected();
  const std::string log = requests();
  EXPECT_EQ(open_handles(log), 0) << log;
  const std::string beginning = two_found_log("universal 2", "universal 9") + query_log("universal 2");
  for (const std::string& line : lines_after(log, beginning)) EXPECT_EQ(line.rfind("universal 9 ", 0), 0u) << line;
  EXPECT_EQ(close_and_wait(), 0);
}

// Closing the window while the chooser is open ends the chooser and then the program, with no box and nothing
// more sent to any module.
TEST_F(ModuleChooser, ClosingTheWindowEndsTheChooserAndTheProgram) {
  start(block("universal", 0) + block("universal", 1));
  open();
  open_chooser();
  gui_->close();
  EXPECT_EQ(gui_->wait_exit(), 0);
  EXPECT_EQ(requests(),
            two_found_log("universal 0", "universal 1") + query_log("universal 0") + query_log("universal 1"));
}

}  // namespace
