// What the windowed program's suites share: the main dialog's controls and texts, the emulated module most tests
// use with its request log, and the fixture that gives each test a work folder and a client.
#pragma once
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "gui_harness.h"
#include "sample_image.h"
#include "z512/firmware/crc32.h"
#include "z512/testing/process.h"
#include "z512/testing/request_log.h"

namespace fs = std::filesystem;

// Controls of the main dialog.
inline constexpr int kInfoBox = 1005;
inline constexpr int kConnect = 1000;
inline constexpr int kBackup = 1001;
inline constexpr int kUpdate = 1002;
inline constexpr int kCancel = 1003;
inline constexpr int kFastRun = 1004;
inline constexpr int kStatus = 1006;

inline const std::string kRed = "C00000";
inline const std::string kBlack = "000000";

// What the program shows in one language.
struct Texts {
  std::string title;
  std::string connect, backup, update, cancel, fastrun;
  std::string prompt;  // the status line at start
  std::string error;   // caption of error boxes
  std::string cannot_connect, not_found;
  std::string ready;
  std::string firmware_word;  // the title suffix's word
  std::string loaded_from_file, version, bytes, on_board, connected_to, bootrom_version, flash_page, flash_capacity,
      fastrun_label, on, off, no_firmware, no_date, error_reading_file;
  int button_left, button_width;  // dialog units
};

inline const Texts kEnglish{"Z51-512-R Firmware Update Utility v1.00",
                            "Connect",
                            "Backup",
                            "Update",
                            "Cancel",
                            "Enable FastRun mode (caution!)",
                            "Connect Z51-512-R to USB and click \"Connect\".",
                            "Error",
                            "Cannot connect",
                            "Device not found",
                            "Ready.",
                            "firmware",
                            "Firmware loaded from file",
                            "Version",
                            "bytes",
                            "Firmware on board",
                            "Connected to",
                            "Bootrom version",
                            "Flash page",
                            "Flash capacity",
                            "FastRun",
                            "ON",
                            "OFF",
                            "No firmware found on device.",
                            "no date",
                            "Error reading file",
                            240,
                            50};

inline const Texts kRussian{"Утилита обновления ПО Z51-512-R v1.00",
                            "Подключиться",
                            "Резервная копия",
                            "Прошить",
                            "Прервать",
                            "Включить режим быстрого запуска (осторожно!)",
                            "Подключите устройство Z51-512-R к USB и нажмите \"Подключиться\".",
                            "Ошибка",
                            "Не удалось соединиться с устройством",
                            "Устройство не найдено",
                            "Готов.",
                            "прошивка",
                            "Прошивка загружена из файла",
                            "Версия",
                            "байт",
                            "Прошивка в устройстве",
                            "Подключено устройство",
                            "Версия загрузчика",
                            "Страница flash",
                            "Емкость flash",
                            "быстрый запуск",
                            "ВКЛ",
                            "ВЫКЛ",
                            "В устройстве отсутствует прошивка.",
                            "даты нет",
                            "Ошибка при чтении файла",
                            220,
                            70};

// The help box's text, fixed English whatever the language.
inline const std::string kHelpText =
    "Command line parameters:\n\t/?\t\t- This help\n\t/en\t\t- Force English interface language\n"
    "\t/ru\t\t- Force Russian interface language\n\tfilename.bin\t- Load firmware from the specified file\n"
    // The options of an update with nobody at the screen, after the five lines above.
    "\t/quiet\t\t- Update with no window, then end with an exit code\n"
    "\t/passive\t\t- Update showing only the progress, then end\n"
    "\t/fastrun\t\t- With /quiet or /passive: FastRun mode on\n"
    "\t/verify\t\t- With /quiet or /passive: read every page back\n"
    "\t/module DRIVER:SLOT\t- With /quiet or /passive: update that module\n"
    "\t/report FILE\t- With /quiet or /passive: append the outcome to FILE\n"
    "\t/sha256 HEX\t- With /quiet or /passive: only a file of that SHA-256\n"
    "\t/nodowngrade\t- With /quiet or /passive: leave newer firmware alone\n";

// A module on the universal driver at slot 5 holding firmware.bin: 20000 bytes, version 1.05 of 16 June 2009.
inline const std::string kModule =
    "[module]\n"
    "driver = universal\n"
    "slot = 5\n"
    "flash = firmware.bin\n";

// The requests of one successful Connect to that module, and of letting it go again.
inline const std::string kConnectLog = connect_log() + session_close_log();
inline const std::string kDisconnectLog = disconnect_log();

inline std::string hex8(uint32_t value) {
  char text[9];
  std::snprintf(text, sizeof text, "%08X", value);
  return text;
}

// The image of firmware.bin with one of its two 0xE5 marker bytes changed: a file of a firmware's size that is no
// firmware image.
inline std::vector<uint8_t> unmarked_image() {
  auto bytes = make_sample_image(20000, "0105", "20090616");
  bytes[3] = 0xE4;
  return bytes;
}

inline uint32_t crc_of(const std::vector<uint8_t>& image) {
  return crc32_update(0, image.data(), static_cast<uint32_t>(image.size()));
}

inline int count(const std::string& text, const std::string& part) {
  int n = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
  return n;
}

// Handles the program holds open according to the request log.
inline int open_handles(const std::string& log) {
  return count(log, " handle_open ok\n") - count(log, " handle_close ");
}

class GuiProgram : public testing::Test {
 protected:
  void SetUp() override {
    const auto* info = testing::UnitTest::GetInstance()->current_test_info();
    work_ = fresh_test_folder("z512-gui", info->test_suite_name(), info->name());
    firmware_ = make_sample_image(20000, "0105", "20090616");
    write_file(work_ / "firmware.bin", firmware_);
  }
  void TearDown() override {
    gui_.reset();
    if (!HasFailure()) fs::remove_all(work_);
  }

  // A client whose Wine runs in the given default language, with the bus holding the scenario's modules.
  GuiHarness& start(const std::string& scenario = "", Language language = Language::english) {
    gui_ = std::make_unique<GuiHarness>(work_, language);
    gui_->load_scenario(scenario);
    return *gui_;
  }
  // Launches the program and waits for its main window; returns its title.
  std::string open(const std::vector<std::string>& args = {}, const fs::path& program = {}) {
    gui_->launch(args, program);
    return gui_->wait_main();
  }
  int close_and_wait() {
    gui_->close();
    return gui_->wait_exit();
  }
  // Presses Connect and returns the box it shows, once that box has been closed with OK.
  MessageBoxSeen connect_failing() {
    gui_->click(kConnect);
    MessageBoxSeen box = gui_->wait_box();
    gui_->press(1);
    return box;
  }
  // Presses Connect and waits until it has finished with success.
  void connect_ready(const Texts& texts = kEnglish) {
    gui_->click(kConnect);
    gui_->sync();
    ASSERT_EQ(gui_->box_count(), 0) << "Connect showed a box";
    EXPECT_EQ(gui_->text(kStatus), texts.ready);
  }
  std::string module_block(const Texts& t, const std::string& name = "Z512", const std::string& bootrom = "1.00",
                           const std::string& page = "1024", const std::string& capacity = "262144") const {
    return t.connected_to + " " + name + ". " + t.bootrom_version + ": " + bootrom + "\r\n" + t.flash_page + ": " +
           page + " " + t.bytes + ". " + t.flash_capacity + ": " + capacity + " " + t.bytes + ".\r\n";
  }
  std::string firmware_block(const Texts& t, const std::string& date, uint32_t crc, const std::string& fastrun,
                             const std::string& version = "1.05", uint32_t size = 20000) const {
    return "\r\n" + t.on_board + ":\r\n  " + t.version + " " + version + " (" + date + "), " + std::to_string(size) +
           " " + t.bytes + ".\r\n  CRC32 = " + hex8(crc) + ", " + t.fastrun_label + " " + fastrun + "\r\n";
  }
  std::string preload_text(const Texts& t, const std::string& file, const std::string& date, uint32_t crc,
                           const std::string& version = "1.05", uint32_t size = 20000) const {
    return t.loaded_from_file + " \"" + file + "\":\r\n  " + t.version + " " + version + " (" + date + "), " +
           std::to_string(size) + " " + t.bytes + ".\r\n  CRC32 = " + hex8(crc) + "\r\n";
  }
  // The preloaded firmware's text followed by the SHA-256 of the file it came from (the whole program for an
  // updater), as the information box shows them.
  static std::string with_digest(const std::string& preloaded, const fs::path& file) {
    return preloaded + "SHA-256: " + sha256sum_of(file);
  }

  // The program's idle state without a module: only Connect usable, the check box off.
  void expect_not_connected() {
    EXPECT_TRUE(gui_->enabled(kConnect));
    EXPECT_FALSE(gui_->enabled(kBackup));
    EXPECT_FALSE(gui_->enabled(kUpdate));
    EXPECT_FALSE(gui_->enabled(kCancel));
    EXPECT_FALSE(gui_->enabled(kFastRun));
  }

  fs::path work_;
  std::unique_ptr<GuiHarness> gui_;
  std::vector<uint8_t> firmware_;
};
