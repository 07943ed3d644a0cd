// Firmware appended to a copy of the program, as the packer makes a one-click updater: preloaded from the program's
// own file unless a file is named, nothing shown when no image is appended, and the ownerless error box of a
// damaged image or of a container that announces too large an image.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "z512/firmware/firmware_files.h"
#include "gui_fixture.h"
#include "gui_harness.h"

namespace {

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
  EXPECT_EQ(gui_->text(kInfoBox),
            with_digest(preload_text(kEnglish, "z512-with-firmware.exe", "6/16/2009", crc_of(firmware_)), program));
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
                                         SilentCase{"container_of_no_image", unmarked_image()}),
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

}  // namespace
