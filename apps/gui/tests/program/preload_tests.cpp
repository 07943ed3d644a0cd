// Firmware preloaded from a file named on the command line: the title and the information box in either language,
// the date from the image or else from the file, the largest allowed file, unusual names and long paths, and the
// ownerless error box of a file that cannot be used, after which the window opens empty.
#include <gtest/gtest.h>

#include <sys/time.h>

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "gui_fixture.h"
#include "gui_harness.h"
#include "sample_image.h"
#include "z512/firmware/firmware_files.h"

namespace {

// The expected text is rebuilt from firmware_ itself through crc_of(), so the test follows the
// fixture's image. What it fixes by hand is the version 1.05 and the date 6/16/2009.
TEST_F(GuiProgram, PreloadsANamedFileIntoTitleAndInformation) {
  start();
  EXPECT_EQ(open({"firmware.bin"}), kEnglish.title + " (firmware 1.05)");
  EXPECT_EQ(gui_->box_count(), 0);
  EXPECT_EQ(gui_->text(kInfoBox), with_digest(preload_text(kEnglish, "firmware.bin", "6/16/2009", crc_of(firmware_)),
                                              work_ / "firmware.bin"));
  EXPECT_EQ(close_and_wait(), 0);
}

// The same image as in the English test has to give 16.06.2009 here: day first, dots, and a zero
// before a one-digit month.
TEST_F(GuiProgram, PreloadInRussianUsesRussianTextsAndDate) {
  start();
  EXPECT_EQ(open({"/ru", "firmware.bin"}), kRussian.title + " (прошивка 1.05)");
  EXPECT_EQ(gui_->text(kInfoBox), with_digest(preload_text(kRussian, "firmware.bin", "16.06.2009", crc_of(firmware_)),
                                              work_ / "firmware.bin"));
}

// The switch must win over the system's language for the date too, not just for the texts. It
// stands after the file name here and before it in the Russian test, so both orders are covered.
TEST_F(GuiProgram, PreloadUnderRussianWineForcedToEnglishUsesTheEnglishDate) {
  start("", Language::russian);
  EXPECT_EQ(open({"firmware.bin", "/en"}), kEnglish.title + " (firmware 1.05)");
  EXPECT_EQ(gui_->text(kInfoBox), with_digest(preload_text(kEnglish, "firmware.bin", "6/16/2009", crc_of(firmware_)),
                                              work_ / "firmware.bin"));
}

TEST_F(GuiProgram, PreloadShowsOnlyTheLastComponentOfAPathAndTakesOnlyTheFirstName) {
  fs::create_directories(work_ / "images");
  // Version, size and date all differ from those of firmware.bin, so a preload of the wrong file
  // cannot match. "0207" is expected as 2.07 and "20101231" as 12/31/2010.
  const auto other = make_sample_image(30000, "0207", "20101231", 7);
  write_file(work_ / "images" / "other.bin", other);
  start();
  // The second name exists and the third does not. Opening either would show, as another version
  // in the title or as an error box.
  EXPECT_EQ(open({"images\\other.bin", "firmware.bin", "missing.bin"}), kEnglish.title + " (firmware 2.07)");
  EXPECT_EQ(gui_->box_count(), 0);
  EXPECT_EQ(gui_->text(kInfoBox),
            with_digest(preload_text(kEnglish, "other.bin", "12/31/2010", crc_of(other), "2.07", 30000),
                        work_ / "images" / "other.bin"));
}

TEST_F(GuiProgram, PreloadOfTheLargestAllowedFile) {
  // The limit itself must still be accepted; the one_byte_too_large case below covers the other
  // side. The date is a real leap day, so it must be shown and not taken for an invalid one.
  const auto image = make_sample_image(kStartupImageLimit, "0300", "20120229");
  write_file(work_ / "large.bin", image);
  start();
  EXPECT_EQ(open({"large.bin"}), kEnglish.title + " (firmware 3.00)");
  EXPECT_EQ(gui_->text(kInfoBox),
            with_digest(preload_text(kEnglish, "large.bin", "2/29/2012", crc_of(image), "3.00", kStartupImageLimit),
                        work_ / "large.bin"));
}

// An image without a date takes its file's date; a date that is no calendar date shows as "no date".
TEST_F(GuiProgram, PreloadDateComesFromTheFileWhenTheImageHasNone) {
  const auto image = make_sample_image(20000, "0105", "00000000");
  write_file(work_ / "undated.bin", image);
  // The fields count from different bases: the year from 1900 and the month from 0, so 111, 2 and
  // 5 mean March 5, 2011.
  struct tm when {};
  when.tm_year = 2011 - 1900;
  when.tm_mon = 2;
  when.tm_mday = 5;
  // Noon UTC leaves about twelve hours on either side, so the local date is still March 5 in
  // nearly all time zones.
  when.tm_hour = 12;
  const time_t t = timegm(&when);
  // utimes() takes the access time first and then the modification time; both are set alike. This
  // has to come after write_file(), which would stamp the file with the current time.
  const struct timeval times[2] = {{t, 0}, {t, 0}};
  ASSERT_EQ(utimes((work_ / "undated.bin").c_str(), times), 0);
  start();
  open({"undated.bin"});
  EXPECT_EQ(gui_->text(kInfoBox),
            with_digest(preload_text(kEnglish, "undated.bin", "3/5/2011", crc_of(image)), work_ / "undated.bin"));
}

struct BadDateCase {
  const char* label;
  const char* date;
  bool russian;
};
// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of its
// type. Without it a failing case would be printed as raw bytes.
void PrintTo(const BadDateCase& c, std::ostream* os) {
  *os << c.label;
}
// GuiProgram already brings in testing::Test, so only the parameter interface is added;
// TestWithParam would add a second Test base.
class PreloadBadDate : public GuiProgram, public testing::WithParamInterface<BadDateCase> {};

TEST_P(PreloadBadDate, ShowsNoDate) {
  const Texts& t = GetParam().russian ? kRussian : kEnglish;
  const auto image = make_sample_image(20000, "0105", GetParam().date);
  write_file(work_ / "odd.bin", image);
  start();
  // The language is passed in both cases, so the expected text does not depend on a default.
  open({GetParam().russian ? "/ru" : "/en", "odd.bin"});
  EXPECT_EQ(gui_->text(kInfoBox), with_digest(preload_text(t, "odd.bin", t.no_date, crc_of(image)), work_ / "odd.bin"));
}

// The labels become part of the test names, so they must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Preload, PreloadBadDate,
                         testing::Values(BadDateCase{"month_13", "20091316", false},
                                         BadDateCase{"february_30", "20090230", false},
                                         BadDateCase{"month_13_russian", "20091316", true}),
                         [](const auto& case_info) { return std::string(case_info.param.label); });

struct PreloadFailureCase {
  const char* label;
  std::string file;               // as typed on the command line
  // The test writes these bytes to bad.bin whatever the file field says, so a case with contents
  // must name bad.bin. Empty contents leave the file missing.
  std::vector<uint8_t> contents;  // written when not empty
  // Given without the final period, which the test adds.
  std::string reason;
};
void PrintTo(const PreloadFailureCase& c, std::ostream* os) {
  *os << c.label;
}


class PreloadFailure : public GuiProgram, public testing::WithParamInterface<PreloadFailureCase> {};

TEST_P(PreloadFailure, ShowsAnOwnerlessErrorBoxThenAnEmptyWindow) {
  const auto& c = GetParam();
  if (!c.contents.empty()) write_file(work_ / "bad.bin", c.contents);
  start(kModule);
  // launch() is used because the box comes before the main window; the title can be awaited only
  // once the box has been answered.
  gui_->launch({c.file});
  const MessageBoxSeen box = gui_->wait_box();
  EXPECT_EQ(box.owner, "none");
  EXPECT_EQ(box.caption, "Error");
  EXPECT_EQ(box.icon, "error");
  // The error repeats the name with its folders, as in no\such\missing.bin, while a successful
  // preload shows just the last component.
  EXPECT_EQ(box.text, "Error reading file \"" + c.file + "\": " + c.reason + ".");
  gui_->press(1);
  EXPECT_EQ(gui_->wait_main(), kEnglish.title);
  EXPECT_EQ(gui_->text(kInfoBox), "");
  expect_not_connected();
  EXPECT_EQ(close_and_wait(), 0);
}

// The oversized image is 4194304 + 1 bytes with a normal version and date, so its size is the one
// thing wrong with it.
INSTANTIATE_TEST_SUITE_P(
    Preload, PreloadFailure,
    testing::Values(PreloadFailureCase{"missing", "missing.bin", {}, "Cannot open file"},
                    PreloadFailureCase{"missing_in_a_folder", "no\\such\\missing.bin", {}, "Cannot open file"},
                    PreloadFailureCase{"one_byte_too_large", "bad.bin", make_sample_image(4194305, "0105", "20090616"),
                                       "Invalid file size"},
                    PreloadFailureCase{"wrong_format", "bad.bin", unmarked_image(), "Invalid file format"},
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
    // The parentheses matter: braces would make a two-character string of 90 and c. At 90
    // characters a folder name stays below the usual limit of 255 for one component.
    const std::string folder(90, c);
    deep /= folder;
    // The typed path is relative and uses backslashes, while deep is the host's path to the same
    // folder. Three folders give 3 * 91 = 273 characters, and "deep.bin" makes 281, beyond 260
    // even without the work folder.
    typed += folder + "\\";
  }
  fs::create_directories(deep);
  write_file(deep / "deep.bin", image);
  typed += "deep.bin";
  ASSERT_GT(typed.size() + work_.string().size(), 260u);
  fs::create_directories(work_ / "folder.bin");

  start();
  EXPECT_EQ(open({"f\xc3\xafrmware.bin"}), kEnglish.title + " (firmware 1.05)");
  EXPECT_EQ(gui_->text(kInfoBox), with_digest(preload_text(kEnglish, "f\xc3\xafrmware.bin", "6/16/2009", crc_of(image)),
                                              work_ / fs::u8path("f\xc3\xafrmware.bin")));
  EXPECT_EQ(close_and_wait(), 0);

  // The previous program has been closed and waited for, so this start begins a new session over
  // the same work folder.
  start();
  EXPECT_EQ(open({typed}), kEnglish.title + " (firmware 1.05)");
  EXPECT_EQ(gui_->text(kInfoBox),
            with_digest(preload_text(kEnglish, "deep.bin", "6/16/2009", crc_of(image)), deep / "deep.bin"));
  EXPECT_EQ(close_and_wait(), 0);

  start();
  gui_->launch({"folder.bin"});
  const MessageBoxSeen box = gui_->wait_box();
  // A folder gets the same reason as a missing file, although its name ends in .bin.
  EXPECT_EQ(box.text, "Error reading file \"folder.bin\": Cannot open file.");
  gui_->press(1);
  EXPECT_EQ(gui_->wait_main(), kEnglish.title);
  EXPECT_EQ(close_and_wait(), 0);
}

TEST_F(GuiProgram, PreloadFailureInRussianNamesTheFileAsTyped) {
  start();
  // The switch is written with a dash here and with a slash in the other tests; both forms must
  // work.
  gui_->launch({"-ru", "missing.bin"});
  const MessageBoxSeen box = gui_->wait_box();
  EXPECT_EQ(box.caption, kRussian.error);
  EXPECT_EQ(box.text, kRussian.error_reading_file + " \"missing.bin\": Не удалось открыть файл.");
  gui_->press(1);
  EXPECT_EQ(gui_->wait_main(), kRussian.title);
}

}  // namespace
