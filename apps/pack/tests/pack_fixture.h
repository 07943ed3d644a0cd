// What the program suites of z512fwpack share: the images, running the program under test in a work folder as a
// user does, and what it prints about firmware.
//
// Two targets, the same expectations: natively the Linux build; with Z512_PACK_TARGET=wine the production
// z512fwpack.exe of the Windows build folder Z512_WINE_BUILD, under Wine in the prefix WINEPREFIX.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "sample_image.h"
#include "z512/firmware/crc32.h"
#include "z512/testing/files.h"
#include "z512/testing/pe_builder.h"
#include "z512/testing/process.h"
#include "z512/testing/test_programs.h"
#include "z512/testing/wine.h"

namespace fs = std::filesystem;

inline const Bytes kImage = make_sample_image(24576, "0106", "20091201", 2);
inline const Bytes kOldImage = make_sample_image(20000, "0105", "20090616");

inline bool on_wine() {
  return wine_target("Z512_PACK_TARGET");
}

// The program under test: the Linux build, or the Windows one run by Wine.
inline fs::path program_file() {
  if (!on_wine()) return Z512FWPACK_PATH;
  return wine_build() / "apps/pack/z512fwpack.exe";
}

inline std::string hex8(uint32_t value) {
  char text[9];
  std::snprintf(text, sizeof text, "%08X", value);
  return text;
}

inline uint32_t crc_of(const Bytes& image) {
  return crc32_update(0, image.data(), static_cast<uint32_t>(image.size()));
}

struct PackRun {
  std::string out;
  std::string err;
  int exit_code = -1;
};

class PackProgram : public testing::Test {
 protected:
  void SetUp() override {
    const auto* info = testing::UnitTest::GetInstance()->current_test_info();
    work_ = fresh_test_folder("z512-pack", info->test_suite_name(), info->name());
    write_file(work_ / "fw.bin", kImage);
    write_file(work_ / "gui.exe", windowed_program());
  }
  void TearDown() override {
    if (!HasFailure()) fs::remove_all(work_);
  }

  // Runs the program (default: the one under test) with args in the work folder; under Wine in the system locale
  // locale_ when it is set (such as "ru_RU.UTF-8").
  PackRun run(const std::vector<std::string>& args, const fs::path& program = {}) {
    ProcessRequest request;
    const fs::path exe = program.empty() ? program_file() : program;
    request.argv = on_wine() ? std::vector<std::string>{kWine, exe.string()} : std::vector<std::string>{exe.string()};
    request.argv.insert(request.argv.end(), args.begin(), args.end());
    request.cwd = work_.string();
    if (on_wine()) {
      if (!locale_.empty()) {
        request.env = wine_locale_env(locale_);
        request.unset_env = unset_wine_locale();
      }
    }
    request.timeout_seconds = 60;
    const ProcessResult result = on_wine() ? run_wine_process(request) : run_process(request);
    if (result.timed_out) throw std::runtime_error("z512fwpack: " + describe_run(result));
    return PackRun{unix_line_ends(result.out), unix_line_ends(result.err), result.exit_code};
  }
  // Names (UTF-8) in a folder (default: the work folder), sorted; folders end with '/'.
  std::vector<std::string> entries(const fs::path& folder = {}) const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder.empty() ? work_ : folder)) {
      names.push_back(entry.path().filename().u8string() + (entry.is_directory() ? "/" : ""));
    }
    std::sort(names.begin(), names.end());
    return names;
  }
  // A copy of the program under test in its own folder, optionally with a windowed program beside it.
  fs::path install(const std::string& folder, bool with_windowed_program) {
    fs::create_directories(work_ / folder);
    const fs::path copy = work_ / folder / program_file().filename();
    fs::copy_file(program_file(), copy);
    if (with_windowed_program) write_file(work_ / folder / "z512fwgui.exe", windowed_program());
    return copy;
  }

  fs::path work_;
  std::string locale_;
};

inline std::string firmware_line(const char* label, const Bytes& image, const std::string& version,
                                 const std::string& date) {
  return std::string(label) + " version " + version + " (" + date + "), size " + std::to_string(image.size()) +
         ", crc32 = " + hex8(crc_of(image)) + "\n";
}

// The lines that end a successful run: the digests of the firmware file and of the updater written, to publish.
inline std::string digest_lines(const fs::path& firmware, const fs::path& updater) {
  return "SHA-256 of the firmware: " + sha256sum_of(firmware) + "\nSHA-256 of the updater:  " + sha256sum_of(updater) +
         "\n";
}
