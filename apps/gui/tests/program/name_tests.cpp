// Names that a code page would change, long names and long paths reach the file system exactly as typed, under an
// English and a Russian system locale: the name on the command line, Backup's save dialog, Update's open dialog,
// and the folder an updater is run from. A look-alike of each name lies beside it as a decoy, with other firmware,
// and must stay untouched. The window is kept in English (/en), so that only the system's code page changes.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

#include "gui_fixture.h"
#include "gui_harness.h"
#include "sample_image.h"
#include "transfer_fixture.h"
#include "z512/firmware/firmware_files.h"
#include "z512/testing/hostile_names.h"

namespace {

// The named files' images, and the decoys'. All 20000 bytes: 20 flash pages.
const std::vector<uint8_t> kNamed = make_sample_image(20000, "0106", "20091201", 3);
const std::vector<uint8_t> kChosen = make_sample_image(20000, "0107", "20100315", 4);
const std::vector<uint8_t> kDecoy = make_sample_image(20000, "0109", "20110101", 5);
const std::vector<uint8_t> kDecoyBackup = {'d', 'e', 'c', 'o', 'y'};

fs::path utf8_path(const fs::path& folder, const std::string& name) {
  return folder / fs::u8path(name);
}

std::string language_name(Language language) {
  return language == Language::russian ? "Russian" : "English";
}

class NameTest : public TransferTest {
 protected:
  // Connect, then Update of the preloaded image, which is kNamed: the confirmation comes without an open dialog.
  void update_preloaded_named() {
    connect_ready();
    gui_->click(kUpdate);
    const MessageBoxSeen box = gui_->wait_box();
    EXPECT_EQ(box.caption, "Commence flash update?");
    EXPECT_EQ(box.text, confirmation("1.06", "12/1/2009", 20000, crc_of(kNamed)));
    EXPECT_EQ(gui_->windows().size(), 2u) << "an open dialog came first";
    gui_->press(1);
    expect_box("Firmware update complete.", "Success", "none");
    gui_->sync();
  }
  // The module holds image, programmed over what it held before.
  void expect_module_holds(const std::vector<uint8_t>& image, const std::vector<uint8_t>& before, uint32_t version,
                           uint32_t date) {
    const ModuleState module = module_state();
    EXPECT_EQ(module.info, info_line(version, date, 20000, crc_of(image), 0));
    EXPECT_TRUE(module.flash == flash_after(before, image, 20)) << "the module holds other firmware";
  }
};

using NameCase = std::tuple<HostileName, Language>;

class GuiNames : public NameTest, public testing::WithParamInterface<NameCase> {
 protected:
  const HostileName& name() const { return std::get<0>(GetParam()); }
  Language language() const { return std::get<1>(GetParam()); }
  // Wine's file dialog clears a typed name whose full path passes 260 characters.
  bool fits_file_dialog(const fs::path& folder) const {
    return wine_path(utf8_path(folder, name().name)).size() < kLongPathLength - 12;
  }
};

std::string name_case(const testing::TestParamInfo<NameCase>& info) {
  return std::string(std::get<0>(info.param).label) + "_" + language_name(std::get<1>(info.param));
}

// The command line's name is preloaded and programmed; Backup saves into the name typed in its dialog, and Update
// programs the file chosen in its dialog.
TEST_P(GuiNames, CommandLineSaveAndOpenDialogsUseTheNamedFiles) {
  const HostileName& n = name();
  const fs::path saved = work_ / "saved";
  const fs::path images = work_ / "images";
  fs::create_directories(saved);
  fs::create_directories(images);
  write_file(utf8_path(work_, n.name), kNamed);
  write_file(utf8_path(images, n.name), kChosen);
  if (!n.decoy.empty()) {
    write_file(utf8_path(work_, n.decoy), kDecoy);
    write_file(utf8_path(images, n.decoy), kDecoy);
    write_file(utf8_path(saved, n.decoy), kDecoyBackup);
  }
  start(kModule, language());

  EXPECT_EQ(open({"/en", n.name}), kEnglish.title + " (firmware 1.06)");
  EXPECT_EQ(gui_->box_count(), 0);
  EXPECT_EQ(gui_->text(kInfoBox),
            with_digest(preload_text(kEnglish, n.name, "12/1/2009", crc_of(kNamed), "1.06"), utf8_path(work_, n.name)));
  update_preloaded_named();
  expect_module_holds(kNamed, firmware_, 0x0106, 0x20091201);
  EXPECT_EQ(close_and_wait(), 0);

  if (fits_file_dialog(saved)) {
    EXPECT_EQ(open({"/en"}), kEnglish.title);
    connect_ready();
    gui_->click(kBackup);
    EXPECT_EQ(gui_->wait_file_dialog(), "Save As");
    gui_->choose_file(utf8_path(saved, n.name));
    expect_box("Firmware backup complete.", "Success", "none");
    gui_->sync();
    EXPECT_TRUE(read_binary_file(utf8_path(saved, n.name)) == kNamed) << "the backup is not where it was named";

    gui_->click(kUpdate);
    EXPECT_EQ(gui_->wait_file_dialog(), "Open");
    gui_->choose_file(utf8_path(images, n.name));
    expect_box(confirmation("1.07", "3/15/2010", 20000, crc_of(kChosen)), "Commence flash update?", "question");
    expect_box("Firmware update complete.", "Success", "none");
    gui_->sync();
    expect_module_holds(kChosen, kNamed, 0x0107, 0x20100315);
    EXPECT_EQ(close_and_wait(), 0);
  }

  EXPECT_TRUE(read_binary_file(utf8_path(work_, n.name)) == kNamed);
  EXPECT_TRUE(read_binary_file(utf8_path(images, n.name)) == kChosen);
  if (!n.decoy.empty()) {
    EXPECT_TRUE(read_binary_file(utf8_path(work_, n.decoy)) == kDecoy);
    EXPECT_TRUE(read_binary_file(utf8_path(images, n.decoy)) == kDecoy);
    EXPECT_TRUE(read_binary_file(utf8_path(saved, n.decoy)) == kDecoyBackup);
  }
  std::vector<std::string> backups = {n.decoy, fits_file_dialog(saved) ? n.name : ""};
  backups.erase(std::remove(backups.begin(), backups.end(), ""), backups.end());
  std::sort(backups.begin(), backups.end());
  std::vector<std::string> found;
  for (const auto& entry : fs::directory_iterator(saved)) found.push_back(entry.path().filename().u8string());
  std::sort(found.begin(), found.end());
  EXPECT_EQ(found, backups);
}

// An updater in a folder of that name offers its own firmware; one in the decoy's folder carries other firmware.
TEST_P(GuiNames, UpdaterRunFromAFolderOfThatNameProgramsItsOwnFirmware) {
  const HostileName& n = name();
  const std::string updater = "z512fwgui_106_20091201.exe";
  if (wine_path(utf8_path(work_, n.name) / updater).size() >= kLongPathLength) {
    GTEST_SKIP() << "Wine starts no program whose path passes 260 characters";
  }
  start(kModule, language());
  for (const auto& [folder, image] : {std::pair{n.name, kNamed}, std::pair{n.decoy, kDecoy}}) {
    if (folder.empty()) continue;
    fs::create_directories(utf8_path(work_, folder));
    const fs::path copy = utf8_path(work_, folder) / updater;
    fs::copy_file(gui_->program(), copy);
    FileError status{};
    ASSERT_TRUE(fw_embed_in_exe(copy.c_str(), image.data(), static_cast<uint32_t>(image.size()), &status)) << status;
  }

  EXPECT_EQ(open({"/en"}, utf8_path(work_, n.name) / updater), kEnglish.title + " (firmware 1.06)");
  EXPECT_EQ(gui_->box_count(), 0);
  EXPECT_EQ(gui_->text(kInfoBox), with_digest(preload_text(kEnglish, updater, "12/1/2009", crc_of(kNamed), "1.06"),
                                              utf8_path(work_, n.name) / updater));
  update_preloaded_named();
  expect_module_holds(kNamed, firmware_, 0x0106, 0x20091201);
  EXPECT_EQ(close_and_wait(), 0);
}

INSTANTIATE_TEST_SUITE_P(Names, GuiNames,
                         testing::Combine(testing::ValuesIn(hostile_names()),
                                          testing::Values(Language::english, Language::russian)),
                         name_case);

// ---------------------------------------------------------------------------------------------------------------
// A command-line name whose full path passes 260 characters (Wine's file dialogs take no such path)

enum class PathForm { relative, full, extended };

using LongPathCase = std::tuple<PathForm, Language>;

class GuiLongPaths : public NameTest, public testing::WithParamInterface<LongPathCase> {};

TEST_P(GuiLongPaths, CommandLineNameIsPreloadedAndProgrammed) {
  const auto [form, language] = GetParam();
  const std::string folders = long_path_folders(wine_path(work_).size(), '\\');
  const fs::path deep = utf8_path(work_, long_path_folders(wine_path(work_).size(), '/'));
  fs::create_directories(deep);
  write_file(deep / "deep.bin", kNamed);
  const std::string typed = form == PathForm::relative ? folders + "\\deep.bin"
                            : form == PathForm::full   ? wine_path(deep / "deep.bin")
                                                       : extended_length_path(wine_path(deep / "deep.bin"));
  start(kModule, language);
  EXPECT_EQ(open({"/en", typed}), kEnglish.title + " (firmware 1.06)");
  EXPECT_EQ(gui_->box_count(), 0);
  EXPECT_EQ(gui_->text(kInfoBox),
            with_digest(preload_text(kEnglish, "deep.bin", "12/1/2009", crc_of(kNamed), "1.06"), deep / "deep.bin"));
  update_preloaded_named();
  expect_module_holds(kNamed, firmware_, 0x0106, 0x20091201);
  EXPECT_EQ(close_and_wait(), 0);
}

std::string long_path_case(const testing::TestParamInfo<LongPathCase>& info) {
  static const char* const kForms[] = {"Relative", "Full", "Extended"};
  return std::string(kForms[static_cast<int>(std::get<0>(info.param))]) + "_" + language_name(std::get<1>(info.param));
}

INSTANTIATE_TEST_SUITE_P(Names, GuiLongPaths,
                         testing::Combine(testing::Values(PathForm::relative, PathForm::full, PathForm::extended),
                                          testing::Values(Language::english, Language::russian)),
                         long_path_case);

}  // namespace
