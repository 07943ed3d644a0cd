// The one-click updater as a module maker makes it and a customer uses it: the production z512fwpack.exe packs a
// firmware image into a copy of the production z512fwgui.exe; the packed program, started without arguments,
// shows that firmware in its title and information box, and Connect then Update program it into the module
// without any file dialog.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "gui_fixture.h"
#include "gui_harness.h"
#include "z512/testing/process.h"
#include "sample_image.h"
#include "transfer_fixture.h"

namespace {

class OneClickUpdater : public TransferTest {};

TEST_F(OneClickUpdater, OffersThePackedImageAndProgramsItWithoutAFileDialog) {
  const std::vector<uint8_t> image = make_sample_image(24576, "0106", "20091201", 2);
  write_file(work_ / "Z512-v106.bin", image);
  start(kModule);
  fs::copy_file(gui_->program(), work_ / "z512fwgui.exe");

  const ProcessResult packed = pack({"Z512-v106.bin", "--gui", "z512fwgui.exe"});
  ASSERT_FALSE(packed.timed_out);
  ASSERT_EQ(packed.exit_code, 0) << packed.err;
  EXPECT_EQ(packed.out.substr(0, packed.out.find('\n') + 1),
            "Firmware: version 1.06 (20091201), size 24576, crc32 = " + hex8(crc_of(image)) + "\r\n");
  const std::string updater = "z512fwgui_106_20091201.exe";
  ASSERT_TRUE(fs::exists(work_ / updater)) << packed.out;

  EXPECT_EQ(open({}, work_ / updater), kEnglish.title + " (firmware 1.06)");
  EXPECT_EQ(gui_->box_count(), 0);
  EXPECT_EQ(gui_->text(kInfoBox),
            with_digest(preload_text(kEnglish, updater, "12/1/2009", crc_of(image), "1.06", 24576), work_ / updater));

  update_preloaded(image);
  EXPECT_EQ(gui_->text(kInfoBox),
            module_block(kEnglish) + firmware_block(kEnglish, "12/1/2009", crc_of(image), kEnglish.off, "1.06", 24576));

  const ModuleState module = module_state();
  EXPECT_EQ(module.info, info_line(0x0106, 0x20091201, 24576, crc_of(image), 0));
  EXPECT_EQ(module.flash, flash_after(firmware_, image, 24));
  EXPECT_EQ(close_and_wait(), 0);
}

}  // namespace
