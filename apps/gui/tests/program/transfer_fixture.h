// What the Backup and Update suites share: the request log lines of a transfer with the module of kModule
// (universal driver, slot 5), what the module holds afterwards, and the program's states around a transfer.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "gui_fixture.h"
#include "gui_harness.h"
#include "z512/testing/process.h"
#include "z512/testing/request_log.h"
#include "sample_image.h"

// ---------------------------------------------------------------------------------------------------------------
// Request log lines (the steps themselves: z512/testing/request_log.h)

// The blocks of a transfer that the log shows, by request name.
inline int count_requests(const std::string& log, const std::string& request) {
  return count(log, "universal 5 " + request + " ");
}

// ---------------------------------------------------------------------------------------------------------------
// What the module holds

// The saved descriptor line of the module (DRIVER-SLOT.info).
inline std::string info_line(uint32_t version, uint32_t date, uint32_t size, uint32_t crc, uint32_t mode) {
  char line[128];
  std::snprintf(line, sizeof line, "version=0x%08X date=0x%08X size=%u crc32=0x%08X mode=0x%08X\n", version, date, size,
                crc, mode);
  return line;
}

// The flash of a module of 256 KiB that held old, after the first pages of image were programmed over it: each page
// is programmed whole, the image's last one filled with 0xFF.
inline std::vector<uint8_t> flash_after(const std::vector<uint8_t>& old, const std::vector<uint8_t>& image,
                                        uint32_t pages) {
  std::vector<uint8_t> flash(262144, 0xFF);
  std::copy(old.begin(), old.end(), flash.begin());
  for (uint32_t page = 0; page < pages; ++page) {
    const uint32_t start = page * kPage;
    std::fill(flash.begin() + start, flash.begin() + start + kPage, 0xFF);
    const uint32_t end = std::min<uint32_t>(start + kPage, static_cast<uint32_t>(image.size()));
    if (start < end) std::copy(image.begin() + start, image.begin() + end, flash.begin() + start);
  }
  return flash;
}

// A module of 256 KiB whose every request takes latency_ms, holding the image in flash_file: slow enough for a user
// to act while a transfer runs.
inline std::string slow_module(const std::string& flash_file, int latency_ms) {
  return kModule.substr(0, kModule.find("flash =")) + "flash = " + flash_file +
         "\nlatency = " + std::to_string(latency_ms) + "\n";
}

// ---------------------------------------------------------------------------------------------------------------
// The fixture

inline const std::string kAbortedText = "Operation aborted by user";
// An update that stopped once pages were written says so in its box, after the failure line, and the connect that
// follows says it in place of the firmware.
inline const std::string kPartlyWrittenText =
    "The module's flash is partly written: it holds no valid firmware until an update completes.";
inline const std::string kPartlyWrittenNote = "\r\n\r\n" + kPartlyWrittenText;
inline const std::string kAbortedPartlyWrittenText = kAbortedText + "." + kPartlyWrittenNote;

class TransferTest : public GuiProgram {
 protected:
  // The emulated module's request log, flash and descriptor as they are now.
  std::string requests() { return read_text_file(gui_->save_state() / "requests.log"); }
  struct ModuleState {
    std::string log;
    std::string info;
    std::vector<uint8_t> flash;
  };
  ModuleState module_state() {
    const fs::path state = gui_->save_state();
    return {read_text_file(state / "requests.log"), read_text_file(state / "universal-5.info"),
            read_binary_file(state / "universal-5.flash")};
  }

  // Waits for a message box of the main window with this text, checks it, and closes it with its OK button.
  void expect_box(const std::string& text, const std::string& caption, const std::string& icon) {
    const MessageBoxSeen box = gui_->wait_box();
    EXPECT_EQ(box.owner, "main") << text;
    EXPECT_EQ(box.text, text);
    EXPECT_EQ(box.caption, caption) << text;
    EXPECT_EQ(box.icon, icon) << text;
    gui_->press(box.buttons.size() == 1 ? box.buttons[0].first : 1);
  }
  // An error box "headline: reason." of a command.
  void expect_error_box(const std::string& text) { expect_box(text, "Error", "error"); }

  // Update's confirmation text for an image.
  static std::string confirmation(const std::string& version, const std::string& date, uint32_t size, uint32_t crc,
                                  const std::string& fastrun = "OFF") {
    return "Ready to upload the following firmware:\r\n  Version " + version + " (" + date + "), " +
           std::to_string(size) + " bytes.\r\n  CRC32 = " + hex8(crc) + ", FastRun " + fastrun + "\r\n";
  }

  // Runs a copy of z512fwpack.exe (default: the Windows build's) under Wine, in the work folder.
  ProcessResult pack(const std::vector<std::string>& args, const fs::path& program = {}) {
    const fs::path packer = program.empty() ? wine_build() / "apps/pack/z512fwpack.exe" : program;
    ProcessRequest request;
    request.argv = {kWine, packer.string()};
    request.argv.insert(request.argv.end(), args.begin(), args.end());
    request.cwd = work_.string();
    request.timeout_seconds = 60;
    return run_wine_process(request);
  }

  // Connect, then Update of the firmware an updater carries (1.06 of 12/1/2009, 24576 bytes): the confirmation
  // comes with no open dialog before it, and OK programs the image.
  void update_preloaded(const std::vector<uint8_t>& image) {
    connect_ready();
    gui_->click(kUpdate);
    const MessageBoxSeen confirmation_box = gui_->wait_box();
    EXPECT_EQ(confirmation_box.caption, "Commence flash update?");
    EXPECT_EQ(confirmation_box.text, confirmation("1.06", "12/1/2009", 24576, crc_of(image)));
    // Only the program's own window and the confirmation: no open dialog came first.
    EXPECT_EQ(gui_->windows().size(), 2u);
    gui_->press(1);
    expect_box("Firmware update complete.", "Success", "none");
    gui_->sync();
    expect_status(kEnglish.ready, false);
  }

  // The buttons while a transfer runs.
  void expect_busy() {
    EXPECT_FALSE(gui_->enabled(kConnect));
    EXPECT_FALSE(gui_->enabled(kBackup));
    EXPECT_FALSE(gui_->enabled(kUpdate));
    EXPECT_TRUE(gui_->enabled(kCancel));
  }
  // The buttons once a command has ended: Connect always, Backup and Update only with a module connected.
  void expect_idle(bool connected, bool fastrun_enabled) {
    EXPECT_TRUE(gui_->enabled(kConnect));
    EXPECT_EQ(gui_->enabled(kBackup), connected);
    EXPECT_EQ(gui_->enabled(kUpdate), connected);
    EXPECT_FALSE(gui_->enabled(kCancel));
    EXPECT_EQ(gui_->enabled(kFastRun), fastrun_enabled);
  }
  // The status line's text and colour once the command has ended.
  void expect_status(const std::string& text, bool red) {
    EXPECT_EQ(gui_->text(kStatus), text);
    EXPECT_EQ(gui_->wait_text_colour(kStatus, red ? kRed : kBlack), red ? kRed : kBlack) << text;
  }

  // Waits until the status line shows the transfer under way ("label: N%" with N at least min_percent and below
  // 100) and returns N, or -1 when it did not within the time.
  int wait_progress(const std::string& label, int min_percent) {
    int percent = -1;
    const std::string seen = gui_->wait_text(kStatus, [&](const std::string& text) {
      percent = percent_in(text, label);
      return percent >= min_percent && percent < 100;
    });
    if (percent >= min_percent && percent < 100) return percent;
    ADD_FAILURE() << "no progress of at least " << min_percent << "% in time; status: " << seen;
    return -1;
  }
  // The N of "label: N%", or -1 when the text is not that.
  static int percent_in(const std::string& text, const std::string& label) {
    const std::string head = label + ": ";
    if (text.rfind(head, 0) != 0 || text.size() < head.size() + 2 || text.back() != '%') return -1;
    const std::string digits = text.substr(head.size(), text.size() - head.size() - 1);
    if (digits.empty() || digits.size() > 3 || digits.find_first_not_of("0123456789") != std::string::npos) return -1;
    return std::stoi(digits);
  }
  // What the status line shows before the block at this offset of an image of this size.
  static std::string progress_text(const std::string& label, uint32_t offset, uint32_t size) {
    return label + ": " + std::to_string(offset * 100 / size) + "%";
  }

  // The names in a folder, sorted.
  static std::vector<std::string> files_in(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  // Waits for the warning box of an aborted transfer, owned by the main window.
  MessageBoxSeen wait_abort_box() {
    const MessageBoxSeen box = gui_->wait_box();
    EXPECT_EQ(box.owner, "main");
    EXPECT_EQ(box.caption, "Cancelled");
    EXPECT_EQ(box.text, kAbortedText);
    EXPECT_EQ(box.icon, "warning");
    return box;
  }
};
