// A native program linked with the emulated port: finds the module of the scenario in Z512_EMULATOR, queries
// it, programs one page and leaves through exit(), so the state lands in Z512_EMULATOR_OUT on that path too.
#include <cstdio>
#include <cstdlib>

#include "z512/device/bootloader.h"
#include "z512/device/device.h"

namespace {

void print_found(const char* label, int slot) {
  std::printf("found %s %d\n", label, slot);
}

}  // namespace

int main() {
  int multiple = 0;
  const DeviceHandle handle = dev_discover(kModuleDeviceType, print_found, &multiple);
  if (handle == kInvalidDeviceHandle) {
    std::printf(multiple ? "several modules\n" : "no module\n");
    return 1;
  }
  BootromInfo bootrom{};
  FirmwareInfo info{};
  DeviceError status = DEV_OK;
  if (!boot_open_session(handle, &status) || !boot_get_info(handle, &bootrom, &status) ||
      !boot_read_firmware_info(handle, &info, &status)) {
    std::printf("error %d\n", static_cast<int>(status));
    return 1;
  }
  std::printf("%s bootrom 0x%04X firmware size %u\n", bootrom.device_name, bootrom.bootrom_version,
              static_cast<unsigned>(info.size));
  const unsigned char page[4] = {1, 2, 3, 4};
  boot_write_flash(handle, page, 0, sizeof page, &status);
  boot_close_session(handle, &status);
  dev_close(handle);
  std::fflush(stdout);
  std::exit(0);
}
