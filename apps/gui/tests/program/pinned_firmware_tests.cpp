// Firmware a line can trust, in the window: Update's confirmation says when the module holds newer firmware or
// this very version (in both languages), the information box shows the file's SHA-256 while it asks; unattended
// runs take /sha256 (another file: exit code 2, nothing sent) and /nodowngrade (a newer module left alone: exit
// code 0, the report's outcome "skipped").
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "gui_fixture.h"
#include "gui_harness.h"
#include "sample_image.h"
#include "transfer_fixture.h"
#include "z512/testing/process.h"
#include "z512/testing/report_lines.h"

using nlohmann::json;

namespace {

const std::string kNewFile = "new.bin";
// Differs from the 20000 bytes of firmware.bin, so an info line or a confirmation also tells the
// two images apart by size.
constexpr uint32_t kNewSize = 24576;
const std::string kReport = "report.jsonl";

// The lambda takes unsigned char because std::toupper is undefined for negative values, which a
// plain char can hold.
std::string upper(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::toupper(c); });
  return text;
}

// Puts a second image, new.bin at version 1.06, beside firmware.bin at 1.05. Which of the two the
// module holds and which is offered decides the case: module 1.06 and file 1.05 is a downgrade,
// the reverse an ordinary update, the same file twice a repeat.
class Pinned : public TransferTest {
 protected:
  void SetUp() override {
    TransferTest::SetUp();
    image_ = make_sample_image(kNewSize, "0106", "20091201", 2);
    write_file(work_ / kNewFile, image_);
  }
  // The module of kModule holding the image of file instead.
  static std::string holding(const std::string& file) {
    // Cuts kModule's text where "flash =" starts and appends a new flash line. Whatever followed
    // in kModule is dropped too, so a setting placed after that line would not reach these tests.
    return kModule.substr(0, kModule.find("flash =")) + "flash = " + file + "\n";
  }
  GuiHarness::WatchedExit run(const std::vector<std::string>& args) {
    gui_->launch(args);
    return gui_->watch_exit(60000);
  }
  std::string new_info(uint32_t mode) const { return info_line(0x0106, 0x20091201, kNewSize, crc_of(image_), mode); }
  std::string old_info() const { return info_line(0x0105, 0x20090616, 20000, crc_of(firmware_), 0); }
  // Counts requests that change the module, either flash or the info record. Reads don't count, so
  // a run may talk to the module and still have written nothing.
  static bool writes(const std::string& log) { return count(log, " write_flash ") + count(log, " write_info ") > 0; }

  // The bytes of new.bin, kept so that expected CRCs come from the image itself.
  std::vector<uint8_t> image_;
};

// ---------------------------------------------------------------------------------------------------------------
// /sha256 and /nodowngrade with nobody at the screen

struct QuietCase {
  const char* name;
  std::string module_file;        // what the module holds; empty: no firmware
  // The firmware file must be the last entry, because the test takes args.back() as the file whose
  // digest the report should carry.
  std::vector<std::string> args;  // "SHA:NAME" stands for the digest of that file, "UPPER:NAME" in upper case
  int exit_code;
  // False demands an empty request log. True merely lifts that check; it is needed for a skipped
  // downgrade, where the module is contacted but not written.
  bool sent;            // anything reached the module
  bool written;         // the module holds new.bin afterwards
  const char* outcome;  // of the report line; nullptr: no line
};

class QuietPinned : public Pinned, public testing::WithParamInterface<QuietCase> {};

TEST_P(QuietPinned, TakesOnlyThePinnedFileAndLeavesANewerModuleAlone) {
  const QuietCase& c = GetParam();
  // With no module_file the description ends before "flash =", which gives a module without
  // firmware.
  start(c.module_file.empty() ? kModule.substr(0, kModule.find("flash =")) : holding(c.module_file));
  std::vector<std::string> args;
  for (const std::string& arg : c.args) {
    // The images are built at run time, so the table holds placeholders that are resolved here.
    // rfind with position 0 matches at the start of the argument alone: "SHA:new.bin" loses 4
    // characters and becomes the digest of new.bin, while "/sha256" passes through unchanged.
    if (arg.rfind("SHA:", 0) == 0) {
      args.push_back(sha256sum_of(work_ / arg.substr(4)));
    } else if (arg.rfind("UPPER:", 0) == 0) {
      args.push_back(upper(sha256sum_of(work_ / arg.substr(6))));
    } else {
      args.push_back(arg);
    }
  }
  // Added to the local copy, so c.args still ends with the firmware file.
  args.insert(args.end(), {"/report", kReport});
  const GuiHarness::WatchedExit watched = run(args);
  EXPECT_EQ(watched.exit_code, c.exit_code);
  // The streamed front() is evaluated when the expectation fails, that is, when the list has an
  // element.
  EXPECT_TRUE(watched.windows.empty()) << watched.windows.front();

  const ModuleState module = module_state();
  if (!c.sent) {
    EXPECT_EQ(module.log, "") << "nothing may reach the module";
  }
  EXPECT_EQ(writes(module.log), c.written) << module.log;
  if (c.written) {
    EXPECT_EQ(module.info, new_info(0));
  }

  // A refused run may leave no report file at all, which counts here as zero lines.
  const std::vector<json> lines = fs::exists(work_ / kReport) ? jq_lines(work_ / kReport) : std::vector<json>{};
  if (c.outcome == nullptr) {
    EXPECT_TRUE(lines.empty()) << lines.front();
    return;
  }
  // Must be an ASSERT, since the checks below index lines[0].
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0]["outcome"], c.outcome) << lines[0];
  // Holds for runs without /sha256 as well: the report names the file's digest whether or not one
  // was demanded.
  EXPECT_EQ(lines[0]["file_sha256"], sha256sum_of(work_ / c.args.back())) << lines[0];
  if (std::string(c.outcome) == "skipped") {
    // Version and date are those of the module's firmware, new.bin, not of the offered 1.05 file.
    EXPECT_EQ(lines[0]["message"], "Firmware not updated. The module holds a newer firmware: 1.06 (12/1/2009).");
    // Null even for NewerModuleLeftAlone, which passes /verify: nothing was written, so there is
    // nothing to verify.
    EXPECT_TRUE(lines[0]["verified"].is_null()) << lines[0];
    // Asked with contains because operator[] on a const json requires the key to exist.
    EXPECT_FALSE(lines[0].contains("error")) << lines[0];
    EXPECT_EQ(lines[0]["after"]["version"], "1.06") << lines[0];
  }
}

// The wrong digests are well formed but belong to firmware.bin while new.bin is offered; the
// malformed one has 8 digits instead of 64. In PinnedAndNewer the digest matches, so the run gets
// as far as the module and /nodowngrade decides: exit code 0, outcome "skipped".
INSTANTIATE_TEST_SUITE_P(
    Cases, QuietPinned,
    testing::Values(
        QuietCase{
            "RightDigest", "firmware.bin", {"/quiet", "/sha256", "SHA:new.bin", kNewFile}, 0, true, true, "passed"},
        QuietCase{"RightDigestUpperCase",
                  "firmware.bin",
                  {"-SHA256", "UPPER:new.bin", "/quiet", kNewFile},
                  0,
                  true,
                  true,
                  "passed"},
        QuietCase{"WrongDigest",
                  "firmware.bin",
                  {"/quiet", "/sha256", "SHA:firmware.bin", kNewFile},
                  2,
                  false,
                  false,
                  nullptr},
        QuietCase{"WrongDigestPassive",
                  "firmware.bin",
                  {"/passive", "/sha256", "SHA:firmware.bin", kNewFile},
                  2,
                  false,
                  false,
                  nullptr},
        QuietCase{
            "MalformedDigest", "firmware.bin", {"/quiet", "/sha256", "8ed171d8", kNewFile}, 2, false, false, nullptr},
        QuietCase{"NewerModuleLeftAlone",
                  kNewFile,
                  {"/quiet", "/nodowngrade", "/verify", "firmware.bin"},
                  0,
                  true,
                  false,
                  "skipped"},
        QuietCase{"OlderModuleWritten", "firmware.bin", {"/quiet", "/nodowngrade", kNewFile}, 0, true, true, "passed"},
        QuietCase{"EmptyModuleWritten", "", {"/quiet", "/nodowngrade", kNewFile}, 0, true, true, "passed"},
        QuietCase{"PinnedAndNewer",
                  kNewFile,
                  {"/quiet", "/nodowngrade", "/sha256", "SHA:firmware.bin", "firmware.bin"},
                  0,
                  true,
                  false,
                  "skipped"}),
    [](const testing::TestParamInfo<QuietCase>& param) { return std::string(param.param.name); });

// ---------------------------------------------------------------------------------------------------------------
// The window: what Update's confirmation adds, and the digest in the information box while it asks

struct ConfirmationCase {
  const char* name;
  // The offered file is firmware.bin, 1.05, in all cases, so new.bin here means a newer module and
  // firmware.bin the same version.
  std::string module_file;
  Language language;
  std::string added;  // the line after the descriptor; empty: the confirmation as before
};

class ConfirmationSays : public Pinned, public testing::WithParamInterface<ConfirmationCase> {};

TEST_P(ConfirmationSays, WhatTheModuleHoldsAndShowsTheDigestWhileItAsks) {
  const ConfirmationCase& c = GetParam();
  start(holding(c.module_file), c.language);
  const bool russian = c.language == Language::russian;
  open({russian ? "/ru" : "/en", "firmware.bin"});
  connect_ready(russian ? kRussian : kEnglish);
  // Taken after connecting and before Update, as the baseline for both the added digest line and
  // its removal.
  const std::string connected = gui_->text(kInfoBox);

  gui_->click(kUpdate);
  const MessageBoxSeen box = gui_->wait_box();
  const std::string digest_line = "SHA-256: " + sha256sum_of(work_ / "firmware.bin");
  // Read while the confirmation is still open, because the digest is gone once it is answered.
  EXPECT_EQ(gui_->text(kInfoBox), connected + "\r\n" + digest_line);
  // The Russian text is searched for the added sentence; the English one is compared whole, line
  // ends included.
  if (russian) {
    EXPECT_NE(box.text.find(c.added), std::string::npos) << box.text;
  } else {
    const std::string descriptor = confirmation("1.05", "6/16/2009", 20000, crc_of(firmware_));
    EXPECT_EQ(box.text, c.added.empty() ? descriptor : descriptor + "\r\n" + c.added + "\r\n");
  }
  // Declines the update, where press(1) in the other tests accepts it.
  gui_->press(2);
  gui_->sync();
  EXPECT_EQ(gui_->text(kInfoBox), connected) << "the digest goes with the question";
  // Connecting may already have logged requests, so the check is for writes and not for an empty
  // log.
  EXPECT_FALSE(writes(requests()));
  EXPECT_EQ(close_and_wait(), 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, ConfirmationSays,
                         testing::Values(ConfirmationCase{"NewerEnglish", kNewFile, Language::english,
                                                          "The module holds a newer firmware:\r\n  1.06 (12/1/2009)."},
                                         ConfirmationCase{"NewerRussian", kNewFile, Language::russian,
                                                          "В устройстве более новая прошивка:\r\n  1.06 (01.12.2009)."},
                                         ConfirmationCase{"SameEnglish", "firmware.bin", Language::english,
                                                          "The module already holds this version."},
                                         ConfirmationCase{"SameRussian", "firmware.bin", Language::russian,
                                                          "Эта версия прошивки уже есть в устройстве."}),
                         [](const testing::TestParamInfo<ConfirmationCase>& param) {
                           // Becomes part of the test's name, so it must be unique and made of
                           // letters, digits or underscores.
                           return std::string(param.param.name);
                         });

// An older module: the confirmation reads as it always did.
TEST_F(Pinned, ConfirmationForAnOlderModuleIsUnchanged) {
  start(kModule);
  open({kNewFile});
  connect_ready();
  gui_->click(kUpdate);
  const MessageBoxSeen box = gui_->wait_box();
  // Whole-text equality, so an extra line about the module's 1.05 firmware would fail here.
  EXPECT_EQ(box.text, confirmation("1.06", "12/1/2009", kNewSize, crc_of(image_)));
  gui_->press(2);
  gui_->sync();
  EXPECT_EQ(close_and_wait(), 0);
}

}  // namespace
