// z512fwgui run as a user runs it, under Wine on a virtual display, through the automation client, against
// emulated modules described by scenario files. The module's request log afterwards shows what the program did.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "z512/firmware/crc32.h"
#include "z512/firmware/firmware_files.h"
#include "gui_fixture.h"
#include "gui_harness.h"
#include "sample_image.h"

namespace fs = std::filesystem;

namespace {

const std::string kHelpText =
    "Command line parameters:\n\t/?\t\t- This help\n\t/en\t\t- Force English interface language\n"
    "\t/ru\t\t- Force Russian interface language\n\tfilename.bin\t- Load firmware from the specified file\n";

// The dialog's size is 300 by 120 dialog units, so its client area gives the units' size in pixels.
int dialog_units_x(int pixels, const Rect& client) {
  return static_cast<int>(std::lround(pixels * 300.0 / (client.right - client.left)));
}
int dialog_units_y(int pixels, const Rect& client) {
  return static_cast<int>(std::lround(pixels * 120.0 / (client.bottom - client.top)));
}

// ---------------------------------------------------------------------------------------------------------------
// The window

TEST_F(GuiProgram, OpensTheDialogIdleAndEndsWithExitCodeZeroWhenClosed) {
  start();
  EXPECT_EQ(open(), kEnglish.title);
  EXPECT_EQ(gui_->windows().size(), 1u);

  const auto [style, ex_style] = gui_->style();
  EXPECT_EQ(style & 0x80CA0840u, 0x80CA0840u) << hex8(style);  // popup, caption, system menu, minimise box
  EXPECT_EQ(style & 0x00050000u, 0u) << hex8(style);           // no maximise box, no sizing frame
  EXPECT_NE(style & 0x10000000u, 0u) << "not visible";

  const std::vector<std::pair<int, std::string>> order = {
      {kInfoBox, "Edit"},  {kConnect, "Button"}, {kBackup, "Button"}, {kUpdate, "Button"},
      {kCancel, "Button"}, {kFastRun, "Button"}, {kStatus, "Static"}};
  const auto children = gui_->children();
  ASSERT_EQ(children.size(), order.size());
  for (std::size_t i = 0; i < order.size(); ++i) {
    EXPECT_EQ(children[i].id, order[i].first) << i;
    EXPECT_EQ(children[i].class_name, order[i].second) << i;
  }
  EXPECT_EQ(children[0].style & 0x0804u, 0x0804u) << "the info box is not multi-line and read-only";
  EXPECT_EQ(children[0].style & 0x1000u, 0u) << "the info box wants Enter";
  for (std::size_t i = 1; i <= 4; ++i) {
    EXPECT_EQ(children[i].style & 0xFu, 0u) << "button " << children[i].id << " is not a plain push button";
    EXPECT_NE(children[i].style & 0x00010000u, 0u) << "button " << children[i].id << " is no tab stop";
  }
  EXPECT_EQ(children[5].style & 0xFu, 3u) << "FastRun is not an automatic check box";
  EXPECT_EQ(children[5].style & 0x00010000u, 0u) << "FastRun is a tab stop";

  EXPECT_EQ(gui_->text(kInfoBox), "");
  EXPECT_EQ(gui_->text(kStatus), kEnglish.prompt);
  EXPECT_EQ(gui_->checked(kFastRun), 0);
  expect_not_connected();
  EXPECT_EQ(gui_->focus(), kConnect);
  EXPECT_EQ(gui_->wait_text_colour(kStatus, kBlack), kBlack);

  EXPECT_EQ(close_and_wait(), 0);
  EXPECT_EQ(read_text_file(gui_->save_state() / "requests.log"), "");
}

TEST_F(GuiProgram, StatusLineSharesTheDialogBackground) {
  start();
  open();
  EXPECT_EQ(gui_->wait_text_colour(kStatus, kBlack), kBlack);
  const auto dialog = gui_->colours(0);
  EXPECT_EQ(gui_->colours(kStatus).second, dialog.second);
  connect_failing();
  EXPECT_EQ(gui_->wait_text_colour(kStatus, kRed), kRed);
  EXPECT_EQ(gui_->colours(kStatus).second, dialog.second);
}

// ---------------------------------------------------------------------------------------------------------------
// Languages: forced by an option, or Wine's default language from the environment

struct LanguageCase {
  const char* label;
  Language wine_language;
  std::vector<std::string> args;
  bool russian;
};
void PrintTo(const LanguageCase& c, std::ostream* os) {
  *os << c.label;
}

class Languages : public GuiProgram, public testing::WithParamInterface<LanguageCase> {};

TEST_P(Languages, ShowEveryTextAndTheTemplateOfTheChosenLanguage) {
  const Texts& t = GetParam().russian ? kRussian : kEnglish;
  start("", GetParam().wine_language);
  EXPECT_EQ(open(GetParam().args), t.title);
  EXPECT_EQ(gui_->text(kConnect), t.connect);
  EXPECT_EQ(gui_->text(kBackup), t.backup);
  EXPECT_EQ(gui_->text(kUpdate), t.update);
  EXPECT_EQ(gui_->text(kCancel), t.cancel);
  EXPECT_EQ(gui_->text(kFastRun), t.fastrun);
  EXPECT_EQ(gui_->text(kStatus), t.prompt);

  // Geometry in dialog units: the Russian buttons are wider and start further left; the rest is shared.
  const Rect client = gui_->rect(0);
  for (int id : {kConnect, kBackup, kUpdate, kCancel}) {
    const Rect r = gui_->rect(id);
    EXPECT_EQ(dialog_units_x(r.left, client), t.button_left) << id;
    EXPECT_EQ(dialog_units_x(r.right - r.left, client), t.button_width) << id;
    EXPECT_EQ(dialog_units_y(r.bottom - r.top, client), 16) << id;
  }
  const Rect info = gui_->rect(kInfoBox);
  EXPECT_EQ(dialog_units_x(info.left, client), 5);
  EXPECT_EQ(dialog_units_x(info.right - info.left, client), 200);

  const MessageBoxSeen box = connect_failing();
  EXPECT_EQ(box.owner, "main");
  EXPECT_EQ(box.caption, t.error);
  EXPECT_EQ(box.text, t.cannot_connect + ": " + t.not_found + ".");
  EXPECT_EQ(box.icon, "error");
  EXPECT_EQ(gui_->text(kStatus), t.cannot_connect);
  EXPECT_EQ(close_and_wait(), 0);
}

INSTANTIATE_TEST_SUITE_P(Options, Languages,
                         testing::Values(LanguageCase{"english_by_default", Language::english, {}, false},
                                         LanguageCase{"russian_by_default", Language::russian, {}, true},
                                         LanguageCase{"ru_forced_over_english", Language::english, {"/ru"}, true},
                                         LanguageCase{"en_forced_over_russian", Language::russian, {"/en"}, false},
                                         LanguageCase{"upper_case_EN", Language::russian, {"/EN"}, false},
                                         LanguageCase{"dash_Ru", Language::english, {"-Ru"}, true},
                                         LanguageCase{"later_ru_wins", Language::english, {"/en", "/ru"}, true},
                                         LanguageCase{"later_en_wins", Language::russian, {"-ru", "-en"}, false},
                                         LanguageCase{"double_dash_help_ignored", Language::english, {"--help"}, false},
                                         LanguageCase{"unknown_option_ignored", Language::russian, {"/x"}, true}),
                         [](const auto& case_info) { return std::string(case_info.param.label); });

// The check box keeps its place in both languages; the Russian one is wider, or its caption would be cut off.
TEST_F(GuiProgram, FastRunCheckBoxIsWideEnoughForItsCaption) {
  for (const auto& [option, width] : {std::pair{"/en", 200}, std::pair{"/ru", 250}}) {
    start();
    open({option});
    const Rect client = gui_->rect(0);
    const Rect box = gui_->rect(kFastRun);
    EXPECT_EQ(dialog_units_x(box.left, client), 5) << option;
    EXPECT_EQ(dialog_units_y(box.top, client), 94) << option;
    EXPECT_EQ(dialog_units_x(box.right - box.left, client), width) << option;
    EXPECT_EQ(dialog_units_y(box.bottom - box.top, client), 12) << option;
    EXPECT_EQ(close_and_wait(), 0);
  }
}

// ---------------------------------------------------------------------------------------------------------------
// Help

struct HelpCase {
  const char* label;
  Language wine_language;
  std::vector<std::string> args;
};
void PrintTo(const HelpCase& c, std::ostream* os) {
  *os << c.label;
}

class Help : public GuiProgram, public testing::WithParamInterface<HelpCase> {};

TEST_P(Help, ShowsOnlyTheEnglishHelpBoxAndEndsWithExitCodeZero) {
  start("", GetParam().wine_language);
  gui_->launch(GetParam().args);
  const MessageBoxSeen box = gui_->wait_box();
  EXPECT_EQ(box.owner, "none");
  EXPECT_EQ(box.caption, "Help");
  EXPECT_EQ(box.text, kHelpText);
  EXPECT_EQ(box.icon, "none");
  ASSERT_EQ(box.buttons.size(), 1u);
  EXPECT_EQ(box.buttons[0].first, 1);
  EXPECT_EQ(gui_->windows().size(), 1u) << "a window besides the help box";
  gui_->press(1);
  EXPECT_EQ(gui_->wait_exit(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Options, Help,
    testing::Values(HelpCase{"question_mark", Language::english, {"/?"}}, HelpCase{"dash_h", Language::english, {"-h"}},
                    HelpCase{"upper_case_HELP", Language::english, {"/HELP"}},
                    HelpCase{"dash_help", Language::english, {"-help"}},
                    // Anywhere on the line: after a file name (which is not loaded) and after a language option.
                    HelpCase{"after_a_missing_file", Language::english, {"missing.bin", "/?"}},
                    HelpCase{"after_ru", Language::english, {"/ru", "/?"}},
                    HelpCase{"in_russian_wine", Language::russian, {"-H"}}),
    [](const auto& case_info) { return std::string(case_info.param.label); });

// ---------------------------------------------------------------------------------------------------------------
// Firmware preloaded from a file named on the command line

TEST_F(GuiProgram, PreloadsANamedFileIntoTitleAndInformation) {
  start();
  EXPECT_EQ(open({"firmware.bin"}), kEnglish.title + " (firmware 1.05)");
  EXPECT_EQ(gui_->box_count(), 0);
  EXPECT_EQ(gui_->text(kInfoBox), preload_text(kEnglish, "firmware.bin", "6/16/2009", crc_of(firmware_)));
  EXPECT_EQ(close_and_wait(), 0);
}

TEST_F(GuiProgram, PreloadInRussianUsesRussianTextsAndDate) {
  start();
  EXPECT_EQ(open({"/ru", "firmware.bin"}), kRussian.title + " (прошивка 1.05)");
  EXPECT_EQ(gui_->text(kInfoBox), preload_text(kRussian, "firmware.bin", "16.06.2009", crc_of(firmware_)));
}

TEST_F(GuiProgram, PreloadUnderRussianWineForcedToEnglishUsesTheEnglishDate) {
  start("", Language::russian);
  EXPECT_EQ(open({"firmware.bin", "/en"}), kEnglish.title + " (firmware 1.05)");
  EXPECT_EQ(gui_->text(kInfoBox), preload_text(kEnglish, "firmware.bin", "6/16/2009", crc_of(firmware_)));
}

TEST_F(GuiProgram, PreloadShowsOnlyTheLastComponentOfAPathAndTakesOnlyTheFirstName) {
  fs::create_directories(work_ / "images");
  const auto other = make_sample_image(30000, "0207", "20101231", 7);
  write_file(work_ / "images" / "other.bin", other);
  start();
  EXPECT_EQ(open({"images\\other.bin", "firmware.bin", "missing.bin"}), kEnglish.title + " (firmware 2.07)");
  EXPECT_EQ(gui_->box_count(), 0);
  EXPECT_EQ(gui_->text(kInfoBox), preload_text(kEnglish, "other.bin", "12/31/2010", crc_of(other), "2.07", 30000));
}

TEST_F(GuiProgram, PreloadOfTheLargestAllowedFile) {
  const auto image = make_sample_image(4194304, "0300", "20120229");
  write_file(work_ / "large.bin", image);
  start();
  EXPECT_EQ(open({"large.bin"}), kEnglish.title + " (firmware 3.00)");
  EXPECT_EQ(gui_->text(kInfoBox), preload_text(kEnglish, "large.bin", "2/29/2012", crc_of(image), "3.00", 4194304));
}

// An image without a date takes its file's date; a date that is no calendar date shows as "no date".
TEST_F(GuiProgram, PreloadDateComesFromTheFileWhenTheImageHasNone) {
  const auto image = make_sample_image(20000, "0105", "00000000");
  write_file(work_ / "undated.bin", image);
  struct tm when {};
  when.tm_year = 2011 - 1900;
  when.tm_mon = 2;
  when.tm_mday = 5;
  when.tm_hour = 12;
  const time_t t = timegm(&when);
  const struct timeval times[2] = {{t, 0}, {t, 0}};
  ASSERT_EQ(utimes((work_ / "undated.bin").c_str(), times), 0);
  start();
  open({"undated.bin"});
  EXPECT_EQ(gui_->text(kInfoBox), preload_text(kEnglish, "undated.bin", "3/5/2011", crc_of(image)));
}

struct BadDateCase {
  const char* label;
  const char* date;
  bool russian;
};
void PrintTo(const BadDateCase& c, std::ostream* os) {
  *os << c.label;
}
class PreloadBadDate : public GuiProgram, public testing::WithParamInterface<BadDateCase> {};

TEST_P(PreloadBadDate, ShowsNoDate) {
  const Texts& t = GetParam().russian ? kRussian : kEnglish;
  const auto image = make_sample_image(20000, "0105", GetParam().date);
  write_file(work_ / "odd.bin", image);
  start();
  open({GetParam().russian ? "/ru" : "/en", "odd.bin"});
  EXPECT_EQ(gui_->text(kInfoBox), preload_text(t, "odd.bin", t.no_date, crc_of(image)));
}

INSTANTIATE_TEST_SUITE_P(Preload, PreloadBadDate,
                         testing::Values(BadDateCase{"month_13", "20091316", false},
                                         BadDateCase{"february_30", "20090230", false},
                                         BadDateCase{"month_13_russian", "20091316", true}),
                         [](const auto& case_info) { return std::string(case_info.param.label); });

struct PreloadFailureCase {
  const char* label;
  std::string file;               // as typed on the command line
  std::vector<uint8_t> contents;  // written when not empty
  std::string reason;
};
void PrintTo(const PreloadFailureCase& c, std::ostream* os) {
  *os << c.label;
}

std::vector<uint8_t> not_an_image() {
  auto bytes = make_sample_image(20000, "0105", "20090616");
  bytes[3] = 0xE4;
  return bytes;
}

class PreloadFailure : public GuiProgram, public testing::WithParamInterface<PreloadFailureCase> {};

TEST_P(PreloadFailure, ShowsAnOwnerlessErrorBoxThenAnEmptyWindow) {
  const auto& c = GetParam();
  if (!c.contents.empty()) write_file(work_ / "bad.bin", c.contents);
  start(kModule);
  gui_->launch({c.file});
  const MessageBoxSeen box = gui_->wait_box();
  EXPECT_EQ(box.owner, "none");
  EXPECT_EQ(box.caption, "Error");
  EXPECT_EQ(box.icon, "error");
  EXPECT_EQ(box.text, "Error reading file \"" + c.file + "\": " + c.reason + ".");
  gui_->press(1);
  EXPECT_EQ(gui_->wait_main(), kEnglish.title);
  EXPECT_EQ(gui_->text(kInfoBox), "");
  expect_not_connected();
  EXPECT_EQ(close_and_wait(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Preload, PreloadFailure,
    testing::Values(PreloadFailureCase{"missing", "missing.bin", {}, "Cannot open file"},
                    PreloadFailureCase{"missing_in_a_folder", "no\\such\\missing.bin", {}, "Cannot open file"},
                    PreloadFailureCase{"one_byte_too_large", "bad.bin", make_sample_image(4194305, "0105", "20090616"),
                                       "Invalid file size"},
                    PreloadFailureCase{"wrong_format", "bad.bin", not_an_image(), "Invalid file format"},
                    PreloadFailureCase{"shorter_than_an_image", "bad.bin", std::vector<uint8_t>(143, 0xE5),
                                       "Invalid file format"}),
    [](const auto& case_info) { return std::string(case_info.param.label); });

// Names beyond ASCII come through as typed; a folder is no firmware file; a path longer than the usual
// limit of 260 characters is still opened.
TEST_F(GuiProgram, PreloadOfUnusualNames) {
  const auto image = make_sample_image(20000, "0105", "20090616");
  write_file(work_ / "f\xc3\xafrmware.bin", image);  // "fïrmware.bin"; ï is in the Western code page
  fs::path deep = work_;
  std::string typed;
  for (char c : {'a', 'b', 'c'}) {
    const std::string folder(90, c);
    deep /= folder;
    typed += folder + "\\";
  }
  fs::create_directories(deep);
  write_file(deep / "deep.bin", image);
  typed += "deep.bin";
  ASSERT_GT(typed.size() + work_.string().size(), 260u);
  fs::create_directories(work_ / "folder.bin");

  start();
  EXPECT_EQ(open({"f\xc3\xafrmware.bin"}), kEnglish.title + " (firmware 1.05)");
  EXPECT_EQ(gui_->text(kInfoBox), preload_text(kEnglish, "f\xc3\xafrmware.bin", "6/16/2009", crc_of(image)));
  EXPECT_EQ(close_and_wait(), 0);

  start();
  EXPECT_EQ(open({typed}), kEnglish.title + " (firmware 1.05)");
  EXPECT_EQ(gui_->text(kInfoBox), preload_text(kEnglish, "deep.bin", "6/16/2009", crc_of(image)));
  EXPECT_EQ(close_and_wait(), 0);

  start();
  gui_->launch({"folder.bin"});
  const MessageBoxSeen box = gui_->wait_box();
  EXPECT_EQ(box.text, "Error reading file \"folder.bin\": Cannot open file.");
  gui_->press(1);
  EXPECT_EQ(gui_->wait_main(), kEnglish.title);
  EXPECT_EQ(close_and_wait(), 0);
}

TEST_F(GuiProgram, PreloadFailureInRussianNamesTheFileAsTyped) {
  start();
  gui_->launch({"-ru", "missing.bin"});
  const MessageBoxSeen box = gui_->wait_box();
  EXPECT_EQ(box.caption, kRussian.error);
  EXPECT_EQ(box.text, kRussian.error_reading_file + " \"missing.bin\": Не удалось открыть файл.");
  gui_->press(1);
  EXPECT_EQ(gui_->wait_main(), kRussian.title);
}

// ---------------------------------------------------------------------------------------------------------------
// Firmware appended to a copy of the program

class EmbeddedFirmware : public GuiProgram {
 protected:
  // A copy of the program, with the image appended when there is one; returns its path.
  fs::path copy_program(const std::string& name, const std::vector<uint8_t>& image) {
    const fs::path copy = work_ / name;
    fs::copy_file(gui_->program(), copy, fs::copy_options::overwrite_existing);
    overlay_ = static_cast<uint32_t>(fs::file_size(copy));
    if (!image.empty()) {
      FileError status{};
      EXPECT_TRUE(fw_embed_in_exe(copy.c_str(), image.data(), static_cast<uint32_t>(image.size()), &status))
          << "fw_embed_in_exe status " << status;
    }
    return copy;
  }
  // Overwrites bytes of a file at an offset.
  static void patch(const fs::path& file, uint32_t offset, const std::vector<uint8_t>& bytes) {
    auto contents = read_binary_file(file);
    ASSERT_LE(offset + bytes.size(), contents.size());
    std::copy(bytes.begin(), bytes.end(), contents.begin() + offset);
    write_file(file, contents);
  }
  uint32_t overlay_ = 0;  // where the container starts
};

TEST_F(EmbeddedFirmware, IsPreloadedFromTheProgramsOwnFile) {
  start();
  const fs::path program = copy_program("z512-with-firmware.exe", firmware_);
  EXPECT_EQ(open({}, program), kEnglish.title + " (firmware 1.05)");
  EXPECT_EQ(gui_->box_count(), 0);
  EXPECT_EQ(gui_->text(kInfoBox), preload_text(kEnglish, "z512-with-firmware.exe", "6/16/2009", crc_of(firmware_)));
  EXPECT_EQ(close_and_wait(), 0);
}

TEST_F(EmbeddedFirmware, IsNotUsedWhenAFileIsNamed) {
  start();
  const fs::path program = copy_program("z512-with-firmware.exe", firmware_);
  gui_->launch({"missing.bin"}, program);
  const MessageBoxSeen box = gui_->wait_box();
  EXPECT_EQ(box.text, "Error reading file \"missing.bin\": Cannot open file.");
  gui_->press(1);
  EXPECT_EQ(gui_->wait_main(), kEnglish.title);
  EXPECT_EQ(gui_->text(kInfoBox), "");
}

struct SilentCase {
  const char* label;
  std::vector<uint8_t> appended;  // empty: nothing appended
};
void PrintTo(const SilentCase& c, std::ostream* os) {
  *os << c.label;
}
class EmbeddedNothing : public EmbeddedFirmware, public testing::WithParamInterface<SilentCase> {};

TEST_P(EmbeddedNothing, OpensWithoutAnyBox) {
  start();
  const fs::path program = copy_program("z512-copy.exe", GetParam().appended);
  EXPECT_EQ(open({}, program), kEnglish.title);
  EXPECT_EQ(gui_->box_count(), 0);
  EXPECT_EQ(gui_->text(kInfoBox), "");
  EXPECT_EQ(close_and_wait(), 0);
}

INSTANTIATE_TEST_SUITE_P(Preload, EmbeddedNothing,
                         testing::Values(SilentCase{"nothing_appended", {}},
                                         SilentCase{"container_of_no_image", not_an_image()}),
                         [](const auto& case_info) { return std::string(case_info.param.label); });

TEST_F(EmbeddedFirmware, DamagedImageShowsACrcErrorThenAnEmptyWindow) {
  start();
  const fs::path program = copy_program("z512-damaged.exe", firmware_);
  patch(program, overlay_ + 16 + 1000, {0x00, 0x11});
  gui_->launch({}, program);
  const MessageBoxSeen box = gui_->wait_box();
  EXPECT_EQ(box.owner, "none");
  EXPECT_EQ(box.caption, "Error");
  EXPECT_EQ(box.icon, "error");
  EXPECT_EQ(box.text, "Invalid firmware in EXE file: CRC error.");
  gui_->press(1);
  EXPECT_EQ(gui_->wait_main(), kEnglish.title);
  EXPECT_EQ(gui_->text(kInfoBox), "");
  EXPECT_EQ(close_and_wait(), 0);
}

TEST_F(EmbeddedFirmware, ContainerAnnouncingTooLargeAnImageShowsInvalidFileSize) {
  start();
  const fs::path program = copy_program("z512-large.exe", firmware_);
  patch(program, overlay_ + 4, {0x01, 0x00, 0x40, 0x00});  // size 4,194,305
  gui_->launch({"/ru"}, program);
  const MessageBoxSeen box = gui_->wait_box();
  EXPECT_EQ(box.caption, kRussian.error);
  EXPECT_EQ(box.text, "Ошибка чтения прошивки из EXE файла: Недопустимый размер файла.");
  gui_->press(1);
  EXPECT_EQ(gui_->wait_main(), kRussian.title);
}

// ---------------------------------------------------------------------------------------------------------------
// Connect: failures

struct ConnectFailureCase {
  const char* label;
  std::string scenario;
  std::string headline;
  std::string reason;
  bool session_closed;  // the session was opened, so the failure closes it
};
void PrintTo(const ConnectFailureCase& c, std::ostream* os) {
  *os << c.label;
}


class ConnectFailure : public GuiProgram, public testing::WithParamInterface<ConnectFailureCase> {};

TEST_P(ConnectFailure, ShowsHeadlineAndReasonAndLeavesNothingOpen) {
  const auto& c = GetParam();
  start(c.scenario);
  open();
  const MessageBoxSeen box = connect_failing();
  EXPECT_EQ(box.owner, "main");
  EXPECT_EQ(box.caption, "Error");
  EXPECT_EQ(box.icon, "error");
  EXPECT_EQ(box.text, c.headline + ": " + c.reason + ".");
  ASSERT_EQ(box.buttons.size(), 1u);
  EXPECT_EQ(gui_->text(kStatus), c.headline);
  EXPECT_EQ(gui_->wait_text_colour(kStatus, kRed), kRed);
  EXPECT_EQ(gui_->text(kInfoBox), "");
  expect_not_connected();

  const std::string log = read_text_file(gui_->save_state() / "requests.log");
  EXPECT_EQ(open_handles(log), 0) << log;
  EXPECT_EQ(count(log, "session_close") > 0, c.session_closed) << log;
  EXPECT_EQ(close_and_wait(), 0);
}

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

TEST_F(GuiProgram, ConnectFailureAfterASuccessDisconnectsAndDisablesTheCommands) {
  start(kModule + "fault = fail read_info 2\n");
  open();
  connect_ready();
  EXPECT_TRUE(gui_->enabled(kBackup));
  const MessageBoxSeen box = connect_failing();
  EXPECT_EQ(box.text, "Cannot query firmware: Device I/O error.");
  EXPECT_EQ(gui_->text(kInfoBox), "");
  expect_not_connected();
  const std::string log = read_text_file(gui_->save_state() / "requests.log");
  EXPECT_EQ(open_handles(log), 0) << log;
}

// ---------------------------------------------------------------------------------------------------------------
// Connect: success

struct ConnectSuccessCase {
  const char* label;
  std::string scenario;  // "$CRC" stands for the CRC-32 of firmware.bin in eight hexadecimal digits
  std::string module;    // the module block after "Connected to"
  std::string firmware;  // the firmware block, empty: no firmware
  bool fastrun_checked;
  bool backup_enabled;
  std::string driver_slot;  // of the module taken, as the log names it
};
void PrintTo(const ConnectSuccessCase& c, std::ostream* os) {
  *os << c.label;
}

std::string replace_crc(std::string text, uint32_t crc) {
  for (auto at = text.find("$CRC"); at != std::string::npos; at = text.find("$CRC")) {
    text.replace(at, 4, hex8(crc));
  }
  return text;
}

class ConnectSuccess : public GuiProgram, public testing::WithParamInterface<ConnectSuccessCase> {};

TEST_P(ConnectSuccess, ShowsTheModuleAndEnablesTheCommands) {
  const auto& c = GetParam();
  const uint32_t crc = crc_of(firmware_);
  start(replace_crc(c.scenario, crc));
  open();
  connect_ready();
  const std::string module = "Connected to Z512. Bootrom version: " + c.module;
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
  EXPECT_EQ(open_handles(running_log), 1) << running_log;
  EXPECT_EQ(count(running_log, c.driver_slot + " handle_open ok"), 1) << running_log;
  // Closing the window closes the device.
  EXPECT_EQ(close_and_wait(), 0);
  const std::string log = read_text_file(gui_->save_state() / "requests.log");
  EXPECT_EQ(open_handles(log), 0) << log;
  const std::string last = c.driver_slot + " handle_close ok\n";
  ASSERT_GE(log.size(), last.size());
  EXPECT_EQ(log.substr(log.size() - last.size()), last) << log;
}

const std::string kFirmwareOff = "1.05 (6/16/2009), 20000 bytes.\r\n  CRC32 = $CRC, FastRun OFF\r\n";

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
  EXPECT_EQ(count(log, "legacy"), 0) << log;
}

TEST_F(GuiProgram, ConnectInRussianShowsRussianTextsAndDate) {
  start(kModule, Language::russian);
  open();
  connect_ready(kRussian);
  EXPECT_EQ(gui_->text(kInfoBox),
            module_block(kRussian) + firmware_block(kRussian, "16.06.2009", crc_of(firmware_), kRussian.off));
}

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
  EXPECT_EQ(gui_->title(), kEnglish.title + " (firmware 1.05)");
}

TEST_F(GuiProgram, ConnectTwiceClosesTheSessionAndTheDeviceBeforeDiscoveringAgain) {
  start(kModule);
  open();
  connect_ready();
  const std::string first = gui_->text(kInfoBox);
  connect_ready();
  EXPECT_EQ(gui_->text(kInfoBox), first);
  EXPECT_EQ(read_text_file(gui_->save_state() / "requests.log"), kConnectLog + kDisconnectLog + kConnectLog);
  EXPECT_EQ(close_and_wait(), 0);
  EXPECT_EQ(read_text_file(gui_->save_state() / "requests.log"),
            kConnectLog + kDisconnectLog + kConnectLog + kDisconnectLog);
}

// ---------------------------------------------------------------------------------------------------------------
// Keys

TEST_F(GuiProgram, EscapeWhileIdleDoesNothingInTheDialogNorInTheInfoBox) {
  start(kModule);
  open();
  connect_ready();
  const std::string info = gui_->text(kInfoBox);
  gui_->key("escape", 0);
  gui_->key("escape", kInfoBox);
  gui_->key_to_focus("escape");
  gui_->sync();
  EXPECT_TRUE(gui_->running());
  EXPECT_EQ(gui_->box_count(), 0);
  EXPECT_EQ(gui_->text(kInfoBox), info);
  EXPECT_EQ(gui_->text(kStatus), kEnglish.ready);
  EXPECT_TRUE(gui_->enabled(kBackup));
  // The window still works.
  connect_ready();
}

TEST_F(GuiProgram, EnterInTheInfoBoxDoesNothing) {
  start();
  open();
  EXPECT_EQ(gui_->focus(), kConnect);
  gui_->key_to_focus("tab");
  gui_->sync();
  ASSERT_EQ(gui_->focus(), kInfoBox);
  gui_->key_to_focus("return");
  gui_->key("return", kInfoBox);
  gui_->sync();
  EXPECT_EQ(gui_->box_count(), 0);
  EXPECT_EQ(gui_->text(kStatus), kEnglish.prompt);
  EXPECT_TRUE(gui_->running());
}

// The program puts the focus on Connect itself, which makes no button the default one: Enter does nothing then.
TEST_F(GuiProgram, EnterRightAfterTheStartDoesNothing) {
  start();
  open();
  ASSERT_EQ(gui_->focus(), kConnect);
  gui_->key_to_focus("return");
  gui_->key("return", 0);
  gui_->sync();
  EXPECT_EQ(gui_->box_count(), 0);
  EXPECT_EQ(gui_->text(kStatus), kEnglish.prompt);
}

// A push button that the keyboard moved the focus to is pressed by Enter.
TEST_F(GuiProgram, EnterOnAPushButtonReachedWithTabPressesIt) {
  start();
  open();
  gui_->key_to_focus("tab");
  gui_->sync();
  ASSERT_EQ(gui_->focus(), kInfoBox);
  gui_->key_to_focus("tab");
  gui_->sync();
  ASSERT_EQ(gui_->focus(), kConnect);
  gui_->key_to_focus("return");
  const MessageBoxSeen box = gui_->wait_box();
  EXPECT_EQ(box.text, "Cannot connect: Device not found.");
  gui_->press(1);
  EXPECT_EQ(gui_->text(kStatus), "Cannot connect");
}

TEST_F(GuiProgram, TabWalksTheEnabledButtonsAndTheInfoBoxButNotTheCheckBox) {
  start(kModule);
  open();
  connect_ready();
  std::vector<int> seen;
  for (int i = 0; i < 5; ++i) {
    gui_->key_to_focus("tab");
    gui_->sync();
    seen.push_back(gui_->focus());
  }
  // From wherever the focus is after Connect, the cycle is info box, Connect, Backup, Update.
  std::vector<int> cycle = {kInfoBox, kConnect, kBackup, kUpdate};
  ASSERT_NE(std::find(cycle.begin(), cycle.end(), seen[0]), cycle.end()) << seen[0];
  for (std::size_t i = 1; i < seen.size(); ++i) {
    const auto previous = std::find(cycle.begin(), cycle.end(), seen[i - 1]) - cycle.begin();
    EXPECT_EQ(seen[i], cycle[(previous + 1) % cycle.size()]) << i;
  }
}

TEST_F(GuiProgram, EnterOnConnectReachedWithTabConnectsAgain) {
  start(kModule);
  open();
  connect_ready();
  // Tab until Connect has the focus again, at least once.
  int focus = -1;
  for (int i = 0; i < 4 && focus != kConnect; ++i) {
    gui_->key_to_focus("tab");
    gui_->sync();
    focus = gui_->focus();
  }
  ASSERT_EQ(focus, kConnect);
  gui_->key_to_focus("return");
  gui_->sync();
  EXPECT_EQ(gui_->box_count(), 0);
  EXPECT_EQ(read_text_file(gui_->save_state() / "requests.log"), kConnectLog + kDisconnectLog + kConnectLog);
}

}  // namespace
