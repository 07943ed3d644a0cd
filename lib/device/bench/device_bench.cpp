// What the host adds to a transfer: one boot loader request through dev_ioctl and the in-process port, and a
// whole 4 MiB image read and written page by page. The emulated module answers at once, so these are the
// host's own costs.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "z512/device/bootloader.h"
#include "z512/firmware/crc32.h"
#include "emulator_port.h"
#include "z512/device/transfer.h"

namespace {

constexpr uint32_t kImageSize = 4u << 20;

// One module with room for a 4 MiB image, opened as the programs do.
DeviceHandle open_module() {
  char folder[] = "/tmp/z512-bench-XXXXXX";
  if (mkdtemp(folder) == nullptr) return kInvalidDeviceHandle;
  const std::string path = std::string(folder) + "/bus.txt";
  std::ofstream(path) << "[module]\ndriver = universal\nslot = 0\nmax_firmware_size = " << kImageSize << "\n";
  std::string error;
  const bool loaded = emu_port_load(path, &error);
  std::remove(path.c_str());
  std::remove(folder);
  if (!loaded) return kInvalidDeviceHandle;
  dev_set_timeout(2000);
  int multiple = 0;
  return dev_discover(31, nullptr, &multiple);
}

void BM_OneRequest(benchmark::State& state) {
  const DeviceHandle handle = open_module();
  if (handle == kInvalidDeviceHandle) state.SkipWithError("no module");
  BootromInfo info{};
  int64_t done = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(boot_get_info(handle, &info, nullptr));
    if (++done % 65536 == 0) emu_port_clear_log();
  }
  state.SetItemsProcessed(done);
  dev_close(handle);
}
BENCHMARK(BM_OneRequest);

std::vector<uint8_t> image() {
  std::vector<uint8_t> bytes(kImageSize);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 13 + (i >> 11));
  return bytes;
}

void BM_Write4MiB(benchmark::State& state) {
  const DeviceHandle handle = open_module();
  if (handle == kInvalidDeviceHandle) state.SkipWithError("no module");
  BootromInfo bootrom{};
  boot_get_info(handle, &bootrom, nullptr);
  const std::vector<uint8_t> bytes = image();
  const FirmwareInfo described{0x0105, 0x20090616, kImageSize, crc32_update(0, bytes.data(), kImageSize), 0};
  for (auto _ : state) {
    FirmwareInfo info = described;
    if (!fw_write_to_device(handle, &bootrom, &info, bytes.data(), nullptr, nullptr)) state.SkipWithError("failed");
    emu_port_clear_log();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kImageSize);
  dev_close(handle);
}
BENCHMARK(BM_Write4MiB)->Unit(benchmark::kMillisecond);

void BM_Read4MiB(benchmark::State& state) {
  const DeviceHandle handle = open_module();
  if (handle == kInvalidDeviceHandle) state.SkipWithError("no module");
  BootromInfo bootrom{};
  boot_get_info(handle, &bootrom, nullptr);
  const std::vector<uint8_t> bytes = image();
  FirmwareInfo info{0x0105, 0x20090616, kImageSize, crc32_update(0, bytes.data(), kImageSize), 0};
  fw_write_to_device(handle, &bootrom, &info, bytes.data(), nullptr, nullptr);
  for (auto _ : state) {
    uint8_t* got = nullptr;
    if (!fw_read_from_device(handle, &bootrom, &info, &got, nullptr, nullptr)) state.SkipWithError("failed");
    std::free(got);
    emu_port_clear_log();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kImageSize);
  dev_close(handle);
}
BENCHMARK(BM_Read4MiB)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
