// Names that a code page would change, long names and long paths reach the file system exactly as typed: the
// firmware, the program, the output and z512fwpack's own folder, under an English and a Russian system locale.
// A look-alike of each name lies beside it as a decoy, and must stay untouched.
#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "pack_fixture.h"
#include "z512/testing/hostile_names.h"

namespace {

const Bytes kDecoyOutput = {'d', 'e', 'c', 'o', 'y'};

// The same name with ".exe" in place of its ".bin".
std::string exe_name(const std::string& name) {
  return name.substr(0, name.size() - 4) + ".exe";
}

// A path as the user types it to the program under test.
std::string typed_path(const std::vector<std::string>& parts) {
  std::string path;
  for (const auto& part : parts) path += (path.empty() ? "" : (on_wine() ? "\\" : "/")) + part;
  return path;
}

fs::path utf8_path(const fs::path& folder, const std::string& name) {
  return folder / fs::u8path(name);
}

std::string written_line(const std::string& output, const std::string& program) {
  return "Written: " + output + " (" + std::to_string(kProgramLength + 16 + kImage.size()) + " bytes), a copy of " +
         program + " that offers this firmware for Update.\n";
}

using NameCase = std::tuple<HostileName, std::string>;  // the name and the system locale

std::string case_name(const testing::TestParamInfo<NameCase>& info) {
  return std::string(std::get<0>(info.param).label) +
         (std::get<1>(info.param) == "ru_RU.UTF-8" ? "_Russian" : "_English");
}

class PackNames : public PackProgram, public testing::WithParamInterface<NameCase> {
 protected:
  void SetUp() override {
    PackProgram::SetUp();
    locale_ = std::get<1>(GetParam());
  }
  const HostileName& name() const { return std::get<0>(GetParam()); }
};

// z512fwpack NAME --gui Программы\NAME.exe -o NAME.exe, with the decoy's image, program and output beside them.
TEST_P(PackNames, FirmwareProgramAndOutputAreTheNamedFiles) {
  const HostileName& n = name();
  const fs::path programs = utf8_path(work_, kCyrillicFolder);
  fs::create_directories(programs);
  write_file(utf8_path(work_, n.name), kImage);
  write_file(utf8_path(programs, exe_name(n.name)), windowed_program());
  std::vector<std::string> expected = {n.name, exe_name(n.name), kCyrillicFolder + "/", "fw.bin", "gui.exe"};
  if (!n.decoy.empty()) {
    write_file(utf8_path(work_, n.decoy), kOldImage);
    write_file(utf8_path(programs, exe_name(n.decoy)), concat(windowed_program(), container(kOldImage)));
    write_file(utf8_path(work_, exe_name(n.decoy)), kDecoyOutput);
    expected.insert(expected.end(), {n.decoy, exe_name(n.decoy)});
  }
  std::sort(expected.begin(), expected.end());

  const std::string program = typed_path({kCyrillicFolder, exe_name(n.name)});
  const PackRun r = run({n.name, "--gui", program, "-o", exe_name(n.name)});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, firmware_line("Firmware:", kImage, "1.06", "20091201") + written_line(exe_name(n.name), program) +
                       digest_lines(utf8_path(work_, n.name), utf8_path(work_, exe_name(n.name))));
  EXPECT_EQ(read_binary_file(utf8_path(work_, exe_name(n.name))), concat(windowed_program(), container(kImage)));
  EXPECT_EQ(entries(), expected);
  if (!n.decoy.empty()) {
    EXPECT_EQ(read_binary_file(utf8_path(work_, n.decoy)), kOldImage);
    EXPECT_EQ(read_binary_file(utf8_path(work_, exe_name(n.decoy))), kDecoyOutput);
    EXPECT_EQ(read_binary_file(utf8_path(programs, exe_name(n.decoy))),
              concat(windowed_program(), container(kOldImage)));
  }
}

// z512fwpack and z512fwgui.exe unpacked into a folder of that name find each other; a folder named like the
// decoy holds a program that would be refused.
TEST_P(PackNames, OwnFolderOfThatNameHoldsTheDefaultProgram) {
  const HostileName& n = name();
  const fs::path pack = install(n.name, true);
  if (!n.decoy.empty()) {
    fs::create_directories(utf8_path(work_, n.decoy));
    write_file(utf8_path(work_, n.decoy) / "z512fwgui.exe", concat(windowed_program(), container(kOldImage)));
  }
  const PackRun r = run({"fw.bin"}, pack);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  const fs::path program = utf8_path(work_, n.name) / "z512fwgui.exe";
  EXPECT_EQ(r.out, firmware_line("Firmware:", kImage, "1.06", "20091201") +
                       written_line("z512fwgui_106_20091201.exe", on_wine() ? wine_path(program) : program.string()) +
                       digest_lines(work_ / "fw.bin", work_ / "z512fwgui_106_20091201.exe"));
  EXPECT_EQ(read_binary_file(work_ / "z512fwgui_106_20091201.exe"), concat(windowed_program(), container(kImage)));
}

INSTANTIATE_TEST_SUITE_P(Pack, PackNames,
                         testing::Combine(testing::ValuesIn(hostile_names()),
                                          testing::Values("en_US.UTF-8", "ru_RU.UTF-8")),
                         case_name);

// ---------------------------------------------------------------------------------------------------------------
// Full paths past 260 characters

enum class PathForm { relative, full, extended };

struct LongPathCase {
  const char* label;
  PathForm form;
  const char* locale;
  friend void PrintTo(const LongPathCase& c, std::ostream* os) { *os << c.label; }
};

class PackLongPaths : public PackProgram, public testing::WithParamInterface<LongPathCase> {
 protected:
  void SetUp() override {
    PackProgram::SetUp();
    locale_ = GetParam().locale;
    const std::string base = on_wine() ? wine_path(work_) : work_.string();
    folders_ = long_path_folders(base.size(), on_wine() ? '\\' : '/');
    deep_ = utf8_path(work_, long_path_folders(base.size(), '/'));
    fs::create_directories(deep_);
  }
  // The file's name in the deep folder as the case types it.
  std::string typed(const std::string& name) const {
    switch (GetParam().form) {
      case PathForm::relative:
        return typed_path({folders_, name});
      case PathForm::full:
        return on_wine() ? wine_path(deep_ / name) : (deep_ / name).string();
      case PathForm::extended:
        return extended_length_path(wine_path(deep_ / name));
    }
    return {};
  }

  std::string folders_;  // the deep folder relative to the work folder, with the target's separators
  fs::path deep_;
};

TEST_P(PackLongPaths, FirmwareProgramAndOutputAreFound) {
  if (GetParam().form == PathForm::extended && !on_wine()) GTEST_SKIP() << "the \\\\?\\ form is Windows' own";
  write_file(deep_ / "fw.bin", kImage);
  write_file(deep_ / "gui.exe", windowed_program());
  const std::string output = typed("out.exe");
  ASSERT_GT(typed("fw.bin").size() + (GetParam().form == PathForm::relative ? work_.string().size() : 0),
            kLongPathLength);
  const PackRun r = run({typed("fw.bin"), "--gui", typed("gui.exe"), "-o", output});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, firmware_line("Firmware:", kImage, "1.06", "20091201") + written_line(output, typed("gui.exe")) +
                       digest_lines(deep_ / "fw.bin", deep_ / "out.exe"));
  EXPECT_EQ(read_binary_file(deep_ / "out.exe"), concat(windowed_program(), container(kImage)));
  EXPECT_EQ(entries(deep_), (std::vector<std::string>{"fw.bin", "gui.exe", "out.exe"}));
}

// z512fwpack kept in such a folder finds z512fwgui.exe beside it.
TEST_P(PackLongPaths, OwnFolderHoldsTheDefaultProgram) {
  if (GetParam().form != PathForm::full) GTEST_SKIP() << "one run is enough: the program's own path is full";
  fs::copy_file(program_file(), deep_ / program_file().filename());
  write_file(deep_ / "z512fwgui.exe", windowed_program());
  const PackRun r = run({"fw.bin"}, deep_ / program_file().filename());
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, firmware_line("Firmware:", kImage, "1.06", "20091201") +
                       written_line("z512fwgui_106_20091201.exe", typed("z512fwgui.exe")) +
                       digest_lines(work_ / "fw.bin", work_ / "z512fwgui_106_20091201.exe"));
  EXPECT_EQ(read_binary_file(work_ / "z512fwgui_106_20091201.exe"), concat(windowed_program(), container(kImage)));
}

INSTANTIATE_TEST_SUITE_P(Pack, PackLongPaths,
                         testing::Values(LongPathCase{"Relative_English", PathForm::relative, "en_US.UTF-8"},
                                         LongPathCase{"Full_English", PathForm::full, "en_US.UTF-8"},
                                         LongPathCase{"Extended_English", PathForm::extended, "en_US.UTF-8"},
                                         LongPathCase{"Relative_Russian", PathForm::relative, "ru_RU.UTF-8"},
                                         LongPathCase{"Full_Russian", PathForm::full, "ru_RU.UTF-8"},
                                         LongPathCase{"Extended_Russian", PathForm::extended, "ru_RU.UTF-8"}),
                         [](const testing::TestParamInfo<LongPathCase>& c) { return std::string(c.param.label); });

}  // namespace
