// Names reach the file system exactly as typed, and are printed exactly: each hostile name (and a path past 260
// characters, plain and in the \\?\ form) under an English and a Russian system locale, through w NAME 1 and
// r NAME, redirected (UTF-8) and, under Wine, on a terminal (the console window's UTF-16).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "console_harness.h"
#include "sample_image.h"
#include "z512/firmware/crc32.h"
#include "z512/testing/hostile_names.h"
#include "z512/testing/wine.h"

namespace fs = std::filesystem;

namespace {

// Runs the console program with one file name, one system locale and one operation at a time, and
// checks that the name arrives unchanged on disk and in the printed text. SetUp fills a work
// folder with the module's firmware, a scenario and, where the case has one, a decoy file, then
// works out target_, the path the program must reach. The test body hands typed() to the program
// and compares the folder's listing before and after the run.
const std::string kModule = "[module]\ndriver = universal\nslot = 5\nflash = firmware.bin\n";

enum class Form { component, long_path, long_path_extended };

struct NameCase {
  std::string label;
  std::string name;  // one component, or the file's name at the end of the long path
  // A second file put beside the named one with another image in it; the run must neither read nor
  // change it. Empty means that none is written.
  std::string decoy;
  Form form;
};

std::vector<NameCase> name_cases() {
  std::vector<NameCase> cases;
  for (const HostileName& hostile : hostile_names()) {
    cases.push_back({hostile.label, hostile.name, hostile.decoy, Form::component});
  }
  cases.push_back({"long_path", "fw.bin", "", Form::long_path});
  cases.push_back({"long_path_extended", "fw.bin", "", Form::long_path_extended});
  return cases;
}

// GoogleTest finds this by argument-dependent lookup and prints the label in a failure; without it
// the struct would show as raw bytes.
void PrintTo(const NameCase& c, std::ostream* os) {
  *os << c.label;
}

enum class Operation { update, dump, update_on_terminal };

const char* operation_label(Operation operation) {
  switch (operation) {
    case Operation::update:
      return "w";
    case Operation::dump:
      return "r";
    case Operation::update_on_terminal:
      return "w_on_terminal";
  }
  return "";
}

void PrintTo(Operation operation, std::ostream* os) {
  *os << operation_label(operation);
}

using NameParam = std::tuple<NameCase, std::string, Operation>;

class Names : public testing::TestWithParam<NameParam> {
 protected:
  void SetUp() override {
    const auto* info = testing::UnitTest::GetInstance()->current_test_info();
    work_ = fresh_test_folder("z512-console-names", info->test_suite_name(), info->name());
    harness_ = std::make_unique<ConsoleHarness>(work_);
    // Without Wine, just the en_US rows with redirected output go on, so a name is tried at most
    // once for w and once for r.
    if (harness_->wine()) {
      harness_->use_locale(locale());
    } else if (locale() != "en_US.UTF-8" || operation() == Operation::update_on_terminal) {
      GTEST_SKIP() << "the system locale and the console window are Windows'";
    }
    if (name_case().form == Form::long_path_extended && !harness_->wine()) GTEST_SKIP() << "a Windows form";
    // The bytes F0 to F4 open a four-byte UTF-8 sequence, that is, a character above U+FFFF, which
    // takes a surrogate pair in UTF-16.
    if (operation() == Operation::update_on_terminal &&
        name_case().name.find_first_of("\xf0\xf1\xf2\xf3\xf4") != std::string::npos) {
      GTEST_SKIP() << "Wine's terminal console shows a surrogate pair as two U+FFFD, from a bare WriteConsoleW too";
    }

    firmware_ = make_sample_image(20000, "0105", "20090616");
    write_file(work_ / "firmware.bin", firmware_);
    std::ofstream(work_ / "scenario.txt") << kModule;
    // Sizes and versions differ among the three images, so the module's descriptor tells them
    // apart: 2500 bytes of 0106 after w mean that the named file was read, 3000 bytes of 0107 the
    // decoy.
    named_image_ = make_sample_image(2500, "0106", "20091201", 7);
    decoy_image_ = make_sample_image(3000, "0107", "20091202", 8);

    folder_ = work_;
    if (name_case().form != Form::component) {
      // Windows counts its own form of the path, so under Wine the folders are sized from the
      // length of wine_path(work_), not of the host's path.
      const std::string base = harness_->wine() ? wine_path(work_) : work_.string();
      folder_ = work_ / fs::u8path(long_path_folders(base.size(), '/'));
      fs::create_directories(folder_);
    }
    target_ = folder_ / fs::u8path(name_case().name);
    if (!name_case().decoy.empty()) write_file(folder_ / fs::u8path(name_case().decoy), decoy_image_);
  }
  void TearDown() override {
    // A failed test leaves its folder for inspection; a skipped one has no failure, so its folder
    // goes.
    if (!HasFailure()) fs::remove_all(work_);
  }

  const NameCase& name_case() const { return std::get<0>(GetParam()); }
  const std::string& locale() const { return std::get<1>(GetParam()); }
  Operation operation() const { return std::get<2>(GetParam()); }

  // The name as the user types it.
  std::string typed() const {
    if (name_case().form == Form::component) return name_case().name;
    if (!harness_->wine()) return target_.u8string();
    const std::string full = wine_path(target_);
    // Guards the case itself: a shorter path would pass without having tried the long form.
    EXPECT_GT(full.size(), kLongPathLength);
    return name_case().form == Form::long_path ? full : extended_length_path(full);
  }
  ConsoleRun run(const std::vector<std::string>& args) { return harness_->run(work_ / "scenario.txt", args); }
  // Every file below the work folder but the saved states: its name and what it holds.
  std::vector<std::string> files() const {
    std::vector<std::string> found;
    for (const auto& entry : fs::recursive_directory_iterator(work_)) {
      const std::string relative = fs::relative(entry.path(), work_).u8string();
      // rfind with position 0 tests for a prefix. The path is relative to work_, so a folder whose
      // name starts with state- drops out with everything in it.
      if (relative.rfind("state-", 0) == 0 || !entry.is_regular_file()) continue;
      found.push_back(file_line(relative, read_binary_file(entry.path())));
    }
    std::sort(found.begin(), found.end());
    return found;
  }
  static std::string file_line(const std::string& name, const std::vector<unsigned char>& bytes) {
    // Room for 31 characters: the fixed text and the CRC take 21, which leaves ten digits for the
    // size; 20000 bytes give 26 characters.
    char crc[32];
    std::snprintf(crc, sizeof crc, " size=%zu crc32=%08X", bytes.size(),
                  crc32_update(0, bytes.data(), static_cast<uint32_t>(bytes.size())));
    return name + crc;
  }

  fs::path work_, folder_, target_;
  std::unique_ptr<ConsoleHarness> harness_;
  std::vector<unsigned char> firmware_, named_image_, decoy_image_;
};

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// Builds the text that module_info must equal. The version is four hex digits as text, so "0106"
// becomes 0x00000106, and the CRC covers the whole image.
std::string info_line(const std::vector<unsigned char>& image, const char* version, const char* date, uint32_t mode) {
  char text[128];
  std::snprintf(text, sizeof text, "version=0x0000%s date=0x%s size=%zu crc32=0x%08X mode=0x%08X\n", version, date,
                image.size(), crc32_update(0, image.data(), static_cast<uint32_t>(image.size())), mode);
  return text;
}

TEST_P(Names, ReachTheFileSystemAndThePrintoutExactly) {
  if (operation() == Operation::dump) {
    const auto before = files();
    const ConsoleRun result = run({"r", typed()});
    EXPECT_EQ(result.exit_code, 0) << result.out << result.err;
    EXPECT_TRUE(contains(result.out, "\nDumping flash to " + typed() + "...\n")) << result.out;
    EXPECT_TRUE(contains(result.out, "\nFirmware successfully dumped.\n")) << result.out;
    EXPECT_EQ(read_binary_file(target_), firmware_);
    // The named file is the only one added; the decoy and every other file are as they were.
    auto expected = before;
    expected.push_back(file_line(fs::relative(target_, work_).u8string(), firmware_));
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(files(), expected);
    return;
  }

  // Written before the listing is taken, so the final comparison also proves that w leaves the
  // named file itself unchanged.
  write_file(target_, named_image_);
  const auto before = files();
  if (operation() == Operation::update_on_terminal) harness_->use_terminal(true);
  const ConsoleRun result = run({"w", typed(), "1"});
  EXPECT_EQ(result.exit_code, 0) << result.out << result.err;
  const std::string out = operation() == Operation::update_on_terminal ? terminal_text(result.out) : result.out;
  EXPECT_TRUE(contains(out, "Programming flash from " + typed() + "...")) << out;
  EXPECT_TRUE(contains(out, "Firmware successfully updated.")) << out;
  EXPECT_EQ(result.module_info("universal-5"), info_line(named_image_, "0106", "20091201", 1));
  EXPECT_EQ(files(), before);
}

INSTANTIATE_TEST_SUITE_P(Console, Names,
                         testing::Combine(testing::ValuesIn(name_cases()),
                                          testing::Values(std::string("en_US.UTF-8"), std::string("ru_RU.UTF-8")),
                                          testing::Values(Operation::update, Operation::dump,
                                                          Operation::update_on_terminal)),
                         [](const auto& case_info) {
                           // GoogleTest needs unique names made of letters, digits and
                           // underscores, so the locale is cut to two letters: long_path with
                           // ru_RU.UTF-8 and w gives long_path_ru_w.
                           const std::string locale = std::get<1>(case_info.param);
                           return std::get<0>(case_info.param).label + "_" + locale.substr(0, 2) + "_" +
                                  operation_label(std::get<2>(case_info.param));
                         });

}  // namespace
