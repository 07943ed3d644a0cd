// The driver must survive anything a user-mode program sends: random codes, header bytes and buffer sizes on
// the modules' device objects, and damaged bus images on the control device. Afterwards it must still serve a
// new scenario exactly. The run is bounded by its count and by a short request timeout. It must also unload
// with requests still running, and come back when started again.
#include <windows.h>

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "z512/device/bootloader.h"
#include "z512/emulator/control_client.h"
#include "z512/device/device.h"
#include "z512/device/wire.h"
#include "driver_bus.h"
#include "z512/emulator/scenario.h"

namespace {

constexpr int kRounds = 3000;
constexpr uint32_t kCodes[] = {0x22003E, 0x220012, 0x22005E, 0x220010, 0x22003C, 0x220013, 0x22005F, 0x800000};

uint32_t pick_code(std::mt19937& rng) {
  if (rng() % 4 == 0) return static_cast<uint32_t>(rng());
  return kCodes[rng() % (sizeof kCodes / sizeof kCodes[0])];
}

// Mostly well-formed headers, so that the requests reach deep into the core.
std::vector<uint8_t> pick_input(std::mt19937& rng) {
  const uint32_t sizes[] = {0, 8, 8, 8, 8, 1, 7, 9, 64};
  std::vector<uint8_t> input(sizes[rng() % 9]);
  for (uint8_t& b : input) b = static_cast<uint8_t>(rng());
  if (input.size() == 8 && rng() % 2) {
    input[0] = static_cast<uint8_t>(rng() % 2);
    input[1] = 0;
    input[2] = 15;
    input[3] = 0;
    input[7] = static_cast<uint8_t>(rng() % 4);
  }
  return input;
}

uint32_t pick_output_size(std::mt19937& rng) {
  const uint32_t sizes[] = {0, 1, 4, 8, 16, 20, 80, 1023, 1024, 1025, 4096, 65536};
  return sizes[rng() % (sizeof sizes / sizeof sizes[0])];
}

void send_random_requests(std::mt19937& rng) {
  const char* names[] = {"\\\\.\\Vexo1", "\\\\.\\VexoUsb2", "\\\\.\\Vexo3"};
  HANDLE handles[3];
  for (int i = 0; i < 3; ++i) {
    handles[i] =
        CreateFileA(names[i], GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
  }
  DeviceHandle modules[3] = {};
  for (int i = 0; i < 3; ++i) {
    if (handles[i] == INVALID_HANDLE_VALUE) continue;
    modules[i] = dev_adopt(reinterpret_cast<PlatformHandle>(handles[i]), ModuleId{DRIVER_UNIVERSAL, i + 1});
    dev_set_timeout(modules[i], 20);  // the hang faults must not make the run slow
  }
  for (int round = 0; round < kRounds; ++round) {
    const int which = static_cast<int>(rng() % 3);
    if (modules[which] == kInvalidDeviceHandle) continue;
    const std::vector<uint8_t> input = pick_input(rng);
    std::vector<uint8_t> output(pick_output_size(rng));
    for (uint8_t& b : output) b = static_cast<uint8_t>(rng());
    dev_ioctl(modules[which], pick_code(rng), input.empty() ? nullptr : input.data(),
              static_cast<uint32_t>(input.size()), output.empty() ? nullptr : output.data(),
              static_cast<uint32_t>(output.size()), nullptr);
  }
  for (DeviceHandle module : modules) {
    if (module != kInvalidDeviceHandle) dev_close(module);
  }
}

// Damaged load images: cut short, bytes changed, sizes made huge. Each is either refused or loaded whole.
void send_damaged_images(std::mt19937& rng, const std::vector<uint8_t>& good) {
  for (int round = 0; round < 300; ++round) {
    std::vector<uint8_t> image = good;
    switch (rng() % 3) {
      case 0:
        image.resize(rng() % image.size());
        break;
      case 1:
        for (int i = 0; i < 4; ++i) image[rng() % image.size()] = static_cast<uint8_t>(rng());
        break;
      default: {
        const size_t at = rng() % (image.size() - 8);
        for (size_t i = 0; i < 8; ++i) image[at + i] = 0xFF;
        break;
      }
    }
    control_load(image);
  }
}

// Random codes and buffers on the control device itself, leaving out loading and clearing.
void send_random_control_requests(std::mt19937& rng) {
  HANDLE control =
      CreateFileA("\\\\.\\Z512EmuControl", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(control, INVALID_HANDLE_VALUE);
  for (int round = 0; round < 300; ++round) {
    uint32_t code = rng() % 2 ? (0x22u << 16) | ((0x800 + rng() % 8) << 2) | (rng() % 4) : pick_code(rng);
    if (code == ((0x22u << 16) | (0x801 << 2)) || code == ((0x22u << 16) | (0x802 << 2))) continue;
    std::vector<uint8_t> input(rng() % 64), output(pick_output_size(rng));
    DWORD bytes = 0;
    DeviceIoControl(control, code, input.empty() ? nullptr : input.data(), static_cast<DWORD>(input.size()),
                    output.empty() ? nullptr : output.data(), static_cast<DWORD>(output.size()), &bytes, nullptr);
  }
  CloseHandle(control);
}

TEST(DriverRobustness, SurvivesRandomRequestsAndServesTheNextScenario) {
  const std::string fuzzed =
      "[module]\ndriver = universal\nslot = 1\nfault = short any 7\nfault = hang any 13\nfault = refuse any 5\n"
      "[module]\ndriver = legacy\nslot = 2\npage_size = 0\nmax_firmware_size = 100\n"
      "[module]\ndriver = universal\nslot = 3\nfault = unplug any 400\n";
  load_scenario(fuzzed);
  std::mt19937 rng(0x5EED512);
  send_random_requests(rng);
  send_random_control_requests(rng);
  std::vector<ScenarioModule> modules;
  ScenarioError error;
  ASSERT_TRUE(scenario_parse(fuzzed, "fuzzed", "", &modules, &error));
  send_damaged_images(rng, bus_image_from_scenario(modules));

  // The next scenario is served exactly, from a clean log.
  load_scenario("[module]\ndriver = universal\nslot = 5\nname = AFTER\n");
  DeviceError status = DEV_OK;
  const DeviceHandle h = dev_open(ModuleId{DRIVER_UNIVERSAL, 5}, kModuleDeviceType, &status);
  ASSERT_NE(h, kInvalidDeviceHandle) << status;
  BootromInfo bootrom;
  EXPECT_TRUE(boot_open_session(h, &status)) << status;
  EXPECT_TRUE(boot_get_info(h, &bootrom, &status)) << status;
  EXPECT_STREQ(bootrom.device_name, "AFTER");
  dev_close(h);
  EXPECT_EQ(log_lines(), (std::vector<std::string>{
                             "universal 5 handle_open ok",
                             "universal 5 type_query size=80 ok",
                             "universal 5 session_open dir=1 value=0x0000 index=0x0000 size=8 ok",
                             "universal 5 session_token dir=0 value=0x0000 index=0x0000 size=4 ok",
                             "universal 5 get_info dir=1 value=0x0000 index=0x0100 size=16 ok",
                             "universal 5 handle_close ok",
                         }));
}

// The driver's service, stopped (the driver unloads) and started again; every wait is bounded.
struct DriverService {
  SC_HANDLE manager = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_CONNECT);
  SC_HANDLE service = manager != nullptr
                          ? OpenServiceA(manager, "z512emu", SERVICE_STOP | SERVICE_START | SERVICE_QUERY_STATUS)
                          : nullptr;

  // Whatever the test did, the driver runs and answers again afterwards.
  ~DriverService() {
    start();
    if (service != nullptr) CloseServiceHandle(service);
    if (manager != nullptr) CloseServiceHandle(manager);
  }

  bool stop() {
    SERVICE_STATUS status;
    if (service == nullptr || !ControlService(service, SERVICE_CONTROL_STOP, &status)) return false;
    for (int i = 0; i < 200; ++i) {
      if (QueryServiceStatus(service, &status) && status.dwCurrentState == SERVICE_STOPPED) return true;
      Sleep(50);
    }
    return false;
  }

  bool start() {
    if (service == nullptr) return false;
    StartServiceA(service, 0, nullptr);  // fails harmlessly when it already runs
    for (int i = 0; i < 200; ++i) {
      HANDLE control =
          CreateFileA("\\\\.\\Z512EmuControl", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
      if (control != INVALID_HANDLE_VALUE) {
        CloseHandle(control);
        return true;
      }
      Sleep(50);
    }
    return false;
  }
};

TEST(DriverRobustness, UnloadsWithLateAndHungRequestsRunningAndStartsAgain) {
  load_scenario(
      "[module]\ndriver = universal\nslot = 5\nlatency = 1000\n"
      "[module]\ndriver = legacy\nslot = 3\nfault = hang any\n");
  struct Request {
    const char* name;
    DWORD code;
    HANDLE device;
    OVERLAPPED overlapped;
    uint8_t reply[8];
  } requests[] = {{"\\\\.\\Vexo5", 0x22003E, nullptr, {}, {}}, {"\\\\.\\VexoUsb3", 0x220012, nullptr, {}, {}}};
  const uint8_t session_open[8] = {1, 0, 15, 0, 0, 0, 0, 0};
  for (Request& r : requests) {
    r.device =
        CreateFileA(r.name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
    ASSERT_NE(r.device, INVALID_HANDLE_VALUE) << r.name;
    r.overlapped.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    DWORD bytes = 0;
    EXPECT_FALSE(
        DeviceIoControl(r.device, r.code, const_cast<uint8_t*>(session_open), 8, r.reply, 8, &bytes, &r.overlapped));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_IO_PENDING)) << r.name;
  }

  DriverService driver;
  ASSERT_NE(driver.service, nullptr) << "the driver's service is not installed";
  ASSERT_TRUE(driver.stop());
  for (Request& r : requests) {
    EXPECT_EQ(WaitForSingleObject(r.overlapped.hEvent, 2000), static_cast<DWORD>(WAIT_OBJECT_0)) << r.name;
    DWORD bytes = 99;
    EXPECT_FALSE(GetOverlappedResult(r.device, &r.overlapped, &bytes, FALSE));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_OPERATION_ABORTED)) << r.name;
    CloseHandle(r.overlapped.hEvent);
    CloseHandle(r.device);
  }
  ASSERT_TRUE(driver.start());
  // By now the late request would have been due: nothing of the unloaded driver may still run.
  Sleep(1200);

  load_scenario("[module]\ndriver = legacy\nslot = 3\nlatency = 20\nname = AGAIN\n");
  DeviceError status = DEV_OK;
  const DeviceHandle h = dev_open(ModuleId{DRIVER_LEGACY, 3}, kModuleDeviceType, &status);
  ASSERT_NE(h, kInvalidDeviceHandle) << status;
  BootromInfo bootrom;
  EXPECT_TRUE(boot_get_info(h, &bootrom, &status)) << status;
  EXPECT_STREQ(bootrom.device_name, "AGAIN");
  dev_close(h);
}

}  // namespace
