// The in-process port as programs meet it: the scenario from the environment, the state saved at exit, and a
// broken scenario that leaves the bus as it was.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <sstream>

#include "device.h"
#include "emulator_port.h"

namespace {

std::string read_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

class Port : public ::testing::Test {
 protected:
  std::string folder;
  void SetUp() override {
    char name[] = "/tmp/z512-port-test-XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    folder = name;
  }
  void TearDown() override {
    emu_port_clear();
    std::system(("rm -rf '" + folder + "'").c_str());
  }
};

TEST_F(Port, NativeProgramFindsAndTalksToTheScenarioModules) {
  std::ofstream(folder + "/bus.txt") << "[module]\ndriver = universal\nslot = 5\nname = Z512\n"
                                        "bootrom_version = 0x0102\n";
  const std::string command = "Z512_EMULATOR='" + folder + "/bus.txt' Z512_EMULATOR_OUT='" + folder +
                              "/out' '" Z512_PORT_DEMO "' > '" + folder + "/stdout.txt'";
  ASSERT_EQ(std::system(command.c_str()), 0) << read_text(folder + "/stdout.txt");
  EXPECT_EQ(read_text(folder + "/stdout.txt"), "found vexousbu 5\nZ512 bootrom 0x0102 firmware size 0\n");
  EXPECT_EQ(read_text(folder + "/out/requests.log"),
            "universal 5 handle_open ok\n"
            "universal 5 type_query size=80 ok\n"
            "universal 5 session_open dir=1 value=0x0000 index=0x0000 size=8 ok\n"
            "universal 5 session_token dir=0 value=0x0000 index=0x0000 size=4 ok\n"
            "universal 5 get_info dir=1 value=0x0000 index=0x0100 size=16 ok\n"
            "universal 5 read_info dir=1 value=0x0000 index=0x0200 size=20 ok\n"
            "universal 5 write_flash dir=0 value=0x0000 index=0x0100 size=4 ok\n"
            "universal 5 session_close dir=0 value=0x0000 index=0x0300 size=0 ok\n"
            "universal 5 handle_close ok\n");
  EXPECT_EQ(read_text(folder + "/out/universal-5.info"),
            "version=0x00000000 date=0x00000000 size=0 crc32=0x00000000 mode=0x00000000\n");
  std::string expected_flash(262144, '\xFF');
  expected_flash.replace(0, 4, "\x01\x02\x03\x04");
  EXPECT_EQ(read_text(folder + "/out/universal-5.flash"), expected_flash);
}

TEST_F(Port, WithoutAScenarioTheBusIsEmpty) {
  const std::string command =
      "env -u Z512_EMULATOR -u Z512_EMULATOR_OUT '" Z512_PORT_DEMO "' > '" + folder + "/stdout.txt'";
  EXPECT_NE(std::system(command.c_str()), 0);
  EXPECT_EQ(read_text(folder + "/stdout.txt"), "no module\n");
}

TEST_F(Port, BrokenScenarioIsReportedAndChangesNothing) {
  std::ofstream(folder + "/good.txt") << "[module]\ndriver = legacy\nslot = 3\n";
  std::ofstream(folder + "/bad.txt") << "[module]\ndriver = legacy\nslot = 4\nfault = hang nothing\n";
  std::string error;
  ASSERT_TRUE(emu_port_load(folder + "/good.txt", &error));
  EXPECT_FALSE(emu_port_load(folder + "/bad.txt", &error));
  EXPECT_EQ(error, folder + "/bad.txt:4: no fault can hit request 'nothing'");
  EXPECT_NE(emu_port_module(EMU_DRIVER_LEGACY, 3), nullptr);
  EXPECT_EQ(emu_port_module(EMU_DRIVER_LEGACY, 4), nullptr);

  // Programs hear about it on the error stream, and find no module.
  const std::string command = "Z512_EMULATOR='" + folder + "/bad.txt' '" Z512_PORT_DEMO "' > '" + folder +
                              "/stdout.txt' 2> '" + folder + "/stderr.txt'";
  EXPECT_NE(std::system(command.c_str()), 0);
  EXPECT_EQ(read_text(folder + "/stderr.txt"),
            "z512 emulator: " + folder + "/bad.txt:4: no fault can hit request 'nothing'\n");
}

TEST_F(Port, DeviceNamesOpenOnlyInTheirExactForm) {
  std::ofstream(folder + "/bus.txt") << "[module]\ndriver = universal\nslot = 7\n";
  std::string error;
  ASSERT_TRUE(emu_port_load(folder + "/bus.txt", &error));
  dev_select_driver(DRIVER_UNIVERSAL);
  DeviceError status = DEV_OK;
  const DeviceHandle h = dev_open_w(7, 31, &status);
  EXPECT_NE(h, kInvalidDeviceHandle);
  dev_close(h);
  dev_select_driver(DRIVER_LEGACY);
  EXPECT_EQ(dev_open(7, 31, &status), kInvalidDeviceHandle) << "\\\\.\\VexoUsb7 is another object";
  EXPECT_EQ(status, DEV_CANNOT_OPEN);
  EXPECT_EQ(emu_port_open_devices(), 0u);
}

}  // namespace
