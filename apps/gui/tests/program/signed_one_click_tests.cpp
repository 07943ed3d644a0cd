// The one-click updater as a module maker ships it signed: the production z512fwgui.exe signed as a release is,
// packed by the production z512fwpack.exe, and the updater signed afterwards with osslsigncode and a throw-away
// certificate made here by openssl. The signature covers the firmware, and the signed updater still offers it and
// programs it into the module without any file dialog.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "gui_fixture.h"
#include "gui_harness.h"
#include "z512/testing/process.h"
#include "sample_image.h"
#include "transfer_fixture.h"

namespace {

class SignedOneClickUpdater : public TransferTest {
 protected:
  // Runs a Linux tool in the work folder.
  ProcessResult tool(const std::vector<std::string>& argv) {
    ProcessRequest request;
    request.argv = argv;
    request.cwd = work_.string();
    request.timeout_seconds = 60;
    return run_process(request);
  }
  // A throw-away self-signed code signing certificate and its key, as signer.pem and signer.key.
  void make_certificate() {
    const ProcessResult made = tool({"/usr/bin/openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout",
                                     "signer.key", "-out", "signer.pem", "-days", "2", "-subj",
                                     "/CN=Z512 throw-away test signer", "-addext", "extendedKeyUsage=codeSigning"});
    ASSERT_EQ(made.exit_code, 0) << made.err;
  }
  void sign(const std::string& in, const std::string& out) {
    const ProcessResult signed_file = tool({"/usr/bin/osslsigncode", "sign", "-h", "sha256", "-certs", "signer.pem",
                                            "-key", "signer.key", "-in", in, "-out", out});
    ASSERT_EQ(signed_file.exit_code, 0) << signed_file.out << signed_file.err;
  }
  bool verifies(const std::string& file) {
    return tool({"/usr/bin/osslsigncode", "verify", "-CAfile", "signer.pem", "-in", file}).exit_code == 0;
  }
};

TEST_F(SignedOneClickUpdater, IsCoveredByItsSignatureAndProgramsTheModuleWithoutAFileDialog) {
  const std::vector<uint8_t> image = make_sample_image(24576, "0106", "20091201", 2);
  write_file(work_ / "Z512-v106.bin", image);
  start(kModule);
  fs::copy_file(gui_->program(), work_ / "z512fwgui-unsigned.exe");
  make_certificate();
  sign("z512fwgui-unsigned.exe", "z512fwgui.exe");

  const ProcessResult packed = pack({"Z512-v106.bin", "--gui", "z512fwgui.exe"});
  ASSERT_FALSE(packed.timed_out);
  ASSERT_EQ(packed.exit_code, 0) << packed.err;
  EXPECT_NE(packed.out.find("\r\nNote: the program's signature is left out; the updater is unsigned and must be "
                            "signed again.\r\n"),
            std::string::npos)
      << packed.out;
  ASSERT_FALSE(verifies("z512fwgui_106_20091201.exe"));
  const std::string updater = "z512fwgui_106_20091201-signed.exe";
  sign("z512fwgui_106_20091201.exe", updater);
  ASSERT_TRUE(verifies(updater));

  // One byte of the firmware changed: the signature no longer holds.
  std::vector<uint8_t> changed = read_binary_file(work_ / updater);
  const size_t image_at = fs::file_size(work_ / "z512fwgui_106_20091201.exe") - image.size();
  changed[image_at + image.size() / 2] ^= 0x01;
  write_file(work_ / "changed.exe", changed);
  EXPECT_FALSE(verifies("changed.exe"));

  EXPECT_EQ(open({}, work_ / updater), kEnglish.title + " (firmware 1.06)");
  EXPECT_EQ(gui_->box_count(), 0);
  EXPECT_EQ(gui_->text(kInfoBox),
            with_digest(preload_text(kEnglish, updater, "12/1/2009", crc_of(image), "1.06", 24576), work_ / updater));

  update_preloaded(image);

  const ModuleState module = module_state();
  EXPECT_EQ(module.info, info_line(0x0106, 0x20091201, 24576, crc_of(image), 0));
  EXPECT_EQ(module.flash, flash_after(firmware_, image, 24));
  EXPECT_EQ(close_and_wait(), 0);
}

// Rolled out by a deployment tool: the signed updater run with /quiet updates the module with no window at all.
TEST_F(SignedOneClickUpdater, RunQuietUpdatesTheModuleWithNoWindow) {
  const std::vector<uint8_t> image = make_sample_image(24576, "0106", "20091201", 2);
  write_file(work_ / "Z512-v106.bin", image);
  start(kModule);
  fs::copy_file(gui_->program(), work_ / "z512fwgui.exe");
  make_certificate();
  const ProcessResult packed = pack({"Z512-v106.bin", "--gui", "z512fwgui.exe"});
  ASSERT_EQ(packed.exit_code, 0) << packed.err;
  const std::string updater = "z512fwgui_106_20091201-signed.exe";
  sign("z512fwgui_106_20091201.exe", updater);
  ASSERT_TRUE(verifies(updater));

  gui_->launch({"/quiet", "/fastrun"}, work_ / updater);
  const GuiHarness::WatchedExit watched = gui_->watch_exit(60000);
  EXPECT_EQ(watched.exit_code, 0);
  EXPECT_TRUE(watched.windows.empty()) << watched.windows.front();

  const ModuleState module = module_state();
  EXPECT_EQ(module.info, info_line(0x0106, 0x20091201, 24576, crc_of(image), 1));
  EXPECT_EQ(module.flash, flash_after(firmware_, image, 24));
  EXPECT_EQ(module.log, kConnectLog + session_open_log() + write_blocks_log(0, 24) + write_info_log() +
                            read_info_log() + session_close_log() + kDisconnectLog + kConnectLog + kDisconnectLog);
}

}  // namespace
