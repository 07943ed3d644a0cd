// Whatever a module and its driver answer, through the console's road: discovery, session, bootrom information,
// descriptor, a dump, an update and its verification, session close; and where discovery meets several modules, the listing of them all.
// Every answer of the platform comes from the input (see scripted_driver.h); the checks are the library's promises:
// documented status codes only, success exactly with status 0, no buffer after a failed dump, every event closed and no
// request in flight once a call returns, every handle closed at the end, nothing leaked (LeakSanitizer).
//
// Input: byte 0: device objects on the bus (bits 0-1), wide names (bit 2), no progress callback (bit 3);
// byte 1 and byte 2: the progress call that stops the dump, and the update and its verification (0: none); then
// one byte per object (bit 7: universal driver, bits 0-6: slot); then the update's size (16 bits); then the
// platform's answers.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "z512/device/bootloader.h"
#include "z512/firmware/crc32.h"
#include "z512/device/device.h"
#include "z512/device/module_list.h"
#include "scripted_driver.h"
#include "z512/device/transfer.h"
#include "z512/device/wire.h"

namespace {

// Larger sizes change nothing but the allocation, which the fuzzer's memory limit would take for a fault.
constexpr uint32_t kLargestFirmware = 0x10000;

void require(bool holds, const char* what) {
  if (holds) return;
  std::fprintf(stderr, "module replies fuzzer: %s\n", what);
  std::abort();
}

// The status of one call: one of its documented codes, and zero exactly when it failed.
void check_status(int result, DeviceError status, std::initializer_list<DeviceError> codes) {
  bool documented = status == DEV_OK;
  for (const DeviceError code : codes) documented = documented || status == code;
  require(documented, "a status code the call does not report");
  require((result != 0) == (status == DEV_OK), "the result disagrees with the status");
}

// Progress as the transfers report it: 0 to 100, never going back, stopping at the chosen call.
struct Progress {
  unsigned stop_at = 0;
  unsigned calls = 0;
  unsigned last = 0;
};
Progress progress;

int report_progress(unsigned percent) {
  require(percent <= 100, "a percentage above 100");
  require(progress.calls == 0 || percent >= progress.last, "progress went back");
  progress.last = percent;
  return ++progress.calls != progress.stop_at;
}

int found_reports = 0;
void count_report(const char*, int) {
  ++found_reports;
}

std::vector<uint8_t> update_image(uint32_t size) {
  std::vector<uint8_t> image(size == 0 ? 1 : size);
  for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i * 31 + 7);
  return image;
}

void dump(DeviceHandle device, const BootromInfo& bootrom, const FirmwareInfo& info, ProgressCallback callback,
          uint8_t stop_at) {
  progress = Progress{stop_at, 0, 0};
  uint8_t sentinel = 0;
  uint8_t* image = &sentinel;
  auto status = static_cast<DeviceError>(-1);
  const int ok = fw_read_from_device(device, &bootrom, &info, &image, callback, &status);
  check_status(ok, status,
               {DEV_SIZE_MISMATCH, DEV_IO_ERROR, DEV_TIMEOUT, DEV_INVALID_PARAMETER, DEV_INTERNAL_ERROR,
                DEV_INVALID_SIZE, DEV_CRC_ERROR, DEV_ABORTED});
  if (!ok) {
    require(image == (status == DEV_INVALID_SIZE ? &sentinel : nullptr), "a failed dump left a buffer");
    return;
  }
  require(image != nullptr && image != &sentinel, "a dump succeeded without a buffer");
  require(crc32_update(0, image, info.size) == info.crc32, "a dump handed out bytes of another CRC-32");
  const uint32_t blocks = (info.size + bootrom.page_size - 1) / bootrom.page_size;
  require(callback == nullptr || (progress.calls == blocks + 1 && progress.last == 100),
          "a dump reported progress other than once per block and 100 at the end");
  std::free(image);
}

void update(DeviceHandle device, const BootromInfo& bootrom, uint32_t size, ScriptedDriver& driver,
            ProgressCallback callback, uint8_t stop_at) {
  progress = Progress{stop_at, 0, 0};
  const std::vector<uint8_t> image = update_image(size);
  const FirmwareInfo written{0x0106, 0x20091201, size, crc32_update(0, image.data(), size), 1};
  FirmwareInfo info = written;
  driver.descriptor_read = false;
  driver.flash_writes.clear();
  driver.flash.clear();
  auto status = static_cast<DeviceError>(-1);
  const int ok = fw_write_to_device(device, &bootrom, &info, image.data(), callback, &status);
  check_status(ok, status,
               {DEV_SIZE_MISMATCH, DEV_IO_ERROR, DEV_TIMEOUT, DEV_INVALID_PARAMETER, DEV_INTERNAL_ERROR,
                DEV_INVALID_SIZE, DEV_VERIFY_ERROR, DEV_ABORTED});
  if (!driver.descriptor_read) require(std::memcmp(&info, &written, sizeof info) == 0, "the record changed unread");
  if (status == DEV_VERIFY_ERROR) require(info.size != size || info.crc32 != written.crc32, "verified as unequal");
  if (!ok) return;
  require(info.size == size && info.crc32 == written.crc32, "an update verified another descriptor");
  // Whole pages at their offsets, the image in them and 0xFF after its end (sizes stay far below 16 MiB, where
  // flash addresses would wrap).
  const uint32_t page = bootrom.page_size;
  const uint32_t pages = (size + page - 1) / page;
  require(driver.flash_writes.size() == pages, "an update wrote another number of pages");
  for (uint32_t i = 0; i < pages; ++i) {
    require(driver.flash_writes[i].address == ((i * page) & 0xFFFFFF) && driver.flash_writes[i].size == page,
            "an update wrote a page elsewhere or of another size");
  }
  require(std::memcmp(driver.flash.data(), image.data(), size) == 0, "the pages do not hold the image");
  for (uint32_t i = size; i < pages * page; ++i) require(driver.flash[i] == 0xFF, "a page tail not 0xFF");
  require(callback == nullptr || (progress.calls == pages + 1 && progress.last == 100),
          "an update reported progress other than once per page and 100 at the end");
}

// The update's image read back and compared, whatever the flash answers: a difference is named inside the image.
void verify(DeviceHandle device, const BootromInfo& bootrom, uint32_t size, ProgressCallback callback,
            uint8_t stop_at) {
  progress = Progress{stop_at, 0, 0};
  const std::vector<uint8_t> image = update_image(size);
  const FirmwareInfo info{0x0106, 0x20091201, size, crc32_update(0, image.data(), size), 1};
  constexpr uint32_t kUnset = 0xFFFFFFFF;
  uint32_t difference = kUnset;
  auto status = static_cast<DeviceError>(-1);
  const int ok = fw_verify_on_device(device, &bootrom, &info, image.data(), &difference, callback, &status);
  check_status(ok, status,
               {DEV_SIZE_MISMATCH, DEV_IO_ERROR, DEV_TIMEOUT, DEV_INVALID_PARAMETER, DEV_INTERNAL_ERROR,
                DEV_INVALID_SIZE, DEV_FLASH_MISMATCH, DEV_ABORTED});
  require(status == DEV_FLASH_MISMATCH ? difference < size : difference == kUnset,
          "a difference named outside the image, or without one");
}

// Every module listed with its query: entries only for objects of the bus, each once and in the listing's order,
// a failed step with one of its request's codes, and nothing left open or in flight.
void list_modules(ScriptedDriver& driver, size_t objects) {
  static ModuleEntry modules[kMaxModules];
  const int count = dev_list_modules(kModuleDeviceType, modules, kMaxModules);
  require(count >= 0 && static_cast<size_t>(count) <= objects, "more entries than device objects");
  require(driver.quiescent() && driver.open_devices() == 0 && driver.open_locks() == 0,
          "the listing left a device, lock, request or event behind");
  for (int i = 0; i < count; ++i) {
    const ModuleEntry& entry = modules[i];
    require(entry.id.slot >= 0 && entry.id.slot < kSlotCount && dev_driver_label(entry.id.driver) != nullptr,
            "an entry outside the drivers' slots");
    if (i > 0) {
      const ModuleId previous = modules[i - 1].id;
      require(
          previous.driver > entry.id.driver || (previous.driver == entry.id.driver && previous.slot < entry.id.slot),
          "entries out of the listing's order");
    }
    require(entry.failed_step <= QUERY_SESSION_CLOSE, "an unknown failed step, or a module in use with no holder");
    check_status(entry.failed_step == QUERY_ANSWERED, entry.status,
                 {DEV_SIZE_MISMATCH, DEV_IO_ERROR, DEV_TIMEOUT, DEV_INTERNAL_ERROR, DEV_INCOMPATIBLE});
    require(entry.failed_step == QUERY_ANSWERED || entry.failed_step == QUERY_SESSION_CLOSE || entry.firmware.size == 0,
            "a descriptor kept from a failed query");
  }
}

}  // namespace

// Only the scripted driver serves this program: no platform is linked, and the defaults are empty.
constexpr PlatformTable kNoPlatform{};
PlatformTable platform_table = kNoPlatform;
const PlatformTable& platform_table_defaults() {
  return kNoPlatform;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  ReplyBytes replies(data, size);
  const uint8_t flags = replies.byte();
  const uint8_t stop_dump = replies.byte();
  const uint8_t stop_update = replies.byte();
  std::vector<DeviceObject> bus;
  for (int i = 0; i < (flags & 3); ++i) {
    const uint8_t object = replies.byte();
    bus.push_back(DeviceObject{object >> 7 ? uint32_t{DRIVER_UNIVERSAL} : uint32_t{DRIVER_LEGACY}, object & 0x7Fu});
  }
  const uint32_t update_size = replies.u16();
  const ProgressCallback callback = (flags & 8) ? nullptr : report_progress;

  ScriptedDriver driver(&replies, bus);
  driver.timeout_ms = kRequestTimeoutMs;
  found_reports = 0;
  int multiple = -1;
  const DeviceHandle device = dev_discover(kModuleDeviceType, count_report, &multiple);
  require(driver.quiescent(), "discovery left a request or an event behind");
  require(multiple == 0 || multiple == 1, "multiple is neither set nor clear");
  if (device == kInvalidDeviceHandle) {
    require(driver.open_devices() == 0 && driver.open_locks() == 0, "discovery found nothing but left a device open");
    require(!multiple || found_reports >= 2, "multiple modules with fewer than two reports");
    if (multiple) list_modules(driver, bus.size());
    return 0;
  }
  require(!multiple && found_reports >= 1, "a module returned with multiple set or unreported");
  require(driver.open_devices() == 1 && driver.open_locks() == 1, "discovery left another device open");
  const ModuleId found = dev_module_id(device);
  require(dev_request_code(device) ==
              (found.driver == DRIVER_UNIVERSAL ? kIoctlUniversalRequest : kIoctlLegacyRequest),
          "the module's request code is not its driver's");

  auto status = static_cast<DeviceError>(-1);
  int ok = boot_open_session(device, &status);
  check_status(ok, status, {DEV_SIZE_MISMATCH, DEV_IO_ERROR, DEV_TIMEOUT, DEV_INTERNAL_ERROR, DEV_INCOMPATIBLE});
  require(driver.quiescent(), "a session open left a request or an event behind");
  BootromInfo bootrom{};
  FirmwareInfo info{};
  if (ok) {
    status = static_cast<DeviceError>(-1);
    ok = boot_get_info(device, &bootrom, &status);
    check_status(ok, status, {DEV_SIZE_MISMATCH, DEV_IO_ERROR, DEV_TIMEOUT, DEV_INTERNAL_ERROR});
    require(!ok || bootrom.device_name[7] == '\0', "a device name without its end");
    require(driver.quiescent(), "boot_get_info left a request or an event behind");
  }
  if (ok) {
    status = static_cast<DeviceError>(-1);
    ok = boot_read_firmware_info(device, &info, &status);
    check_status(ok, status, {DEV_SIZE_MISMATCH, DEV_IO_ERROR, DEV_TIMEOUT, DEV_INTERNAL_ERROR});
    require(driver.quiescent(), "boot_read_firmware_info left a request or an event behind");
  }
  if (ok) {
    if (bootrom.max_firmware_size > kLargestFirmware) bootrom.max_firmware_size = kLargestFirmware;
    if (info.size != 0) dump(device, bootrom, info, callback, stop_dump);
    require(driver.quiescent(), "a dump left a request or an event behind");
    update(device, bootrom, update_size, driver, callback, stop_update);
    require(driver.quiescent(), "an update left a request or an event behind");
    verify(device, bootrom, update_size, callback, stop_update);
    require(driver.quiescent(), "a verification left a request or an event behind");
    status = static_cast<DeviceError>(-1);
    ok = boot_close_session(device, &status);
    check_status(ok, status, {DEV_SIZE_MISMATCH, DEV_IO_ERROR, DEV_TIMEOUT, DEV_INTERNAL_ERROR});
    require(driver.quiescent(), "a session close left a request or an event behind");
  }
  dev_close(device);
  require(driver.open_devices() == 0 && driver.open_locks() == 0, "a device or its lock left open");
  return 0;
}
