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
#include "z512/device/transfer.h"
#include "z512/device/wire.h"
#include "z512/emulator/emulator_port.h"
#include "z512/firmware/crc32.h"

namespace {

constexpr uint32_t kImageSize = 4u << 20;

// One module with room for an image of max_size bytes that takes latency_ms over every request, opened as the
// programs do.
DeviceHandle open_module(uint32_t max_size = kImageSize, uint32_t latency_ms = 0) {
  char folder[] = "/tmp/z512-bench-XXXXXX";
  if (mkdtemp(folder) == nullptr) return kInvalidDeviceHandle;
  const std::string path = std::string(folder) + "/bus.txt";
  std::ofstream(path) << "[module]\ndriver = universal\nslot = 0\nmax_firmware_size = " << max_size
                      << "\nlatency = " << latency_ms << "\n";
  std::string error;
  const bool loaded = emu_port_load(path, &error);
  std::remove(path.c_str());
  std::remove(folder);
  if (!loaded) return kInvalidDeviceHandle;
  int multiple = 0;
  return dev_discover(kModuleDeviceType, nullptr, &multiple);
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

std::vector<uint8_t> image(uint32_t size = kImageSize) {
  std::vector<uint8_t> bytes(size);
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

// An update of 256 KiB to a module that takes 2 ms over every request, as w does it, and verified page by page
// afterwards as w --verify does: what the read-back adds to the time at the test stand.
constexpr uint32_t kStandImageSize = 256u << 10;
constexpr uint32_t kStandLatencyMs = 2;

void update_at_the_stand(benchmark::State& state, bool verify) {
  const DeviceHandle handle = open_module(kStandImageSize, kStandLatencyMs);
  if (handle == kInvalidDeviceHandle) state.SkipWithError("no module");
  BootromInfo bootrom{};
  boot_get_info(handle, &bootrom, nullptr);
  const std::vector<uint8_t> bytes = image(kStandImageSize);
  const FirmwareInfo described{0x0105, 0x20090616, kStandImageSize, crc32_update(0, bytes.data(), kStandImageSize), 0};
  for (auto _ : state) {
    FirmwareInfo info = described;
    if (!fw_write_to_device(handle, &bootrom, &info, bytes.data(), nullptr, nullptr)) state.SkipWithError("failed");
    if (verify && !fw_verify_on_device(handle, &bootrom, &described, bytes.data(), nullptr, nullptr, nullptr)) {
      state.SkipWithError("differs");
    }
    emu_port_clear_log();
  }
  dev_close(handle);
}

void BM_Update256KiBAt2ms(benchmark::State& state) {
  update_at_the_stand(state, false);
}
BENCHMARK(BM_Update256KiBAt2ms)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_UpdateVerified256KiBAt2ms(benchmark::State& state) {
  update_at_the_stand(state, true);
}
BENCHMARK(BM_UpdateVerified256KiBAt2ms)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
