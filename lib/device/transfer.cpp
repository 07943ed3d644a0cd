// Whole images page by page. Every failure after an allocation frees it; no request is left outstanding.
#include "z512/device/transfer.h"

#include <cstdlib>
#include <cstring>

#include "status.h"
#include "z512/firmware/crc32.h"

namespace {

// Percentage of size done at offset, in 64 bits so that images of any size get exact values.
unsigned percent_at(uint32_t offset, uint32_t size) {
  return static_cast<unsigned>(static_cast<uint64_t>(offset) * 100 / size) & 0xFF;
}

uint32_t block_length(uint32_t offset, uint32_t page_size, uint32_t size) {
  return static_cast<uint64_t>(offset) + page_size > size ? size - offset : page_size;
}

bool size_fits(const BootromInfo& bootrom, const FirmwareInfo& info) {
  return info.size != 0 && info.size <= bootrom.max_firmware_size;
}

// Runs step(offset, length) for each page of an image of size bytes, asking progress before every page and
// telling it 100 after the last. Returns nonzero when every page was done. Otherwise status holds DEV_ABORTED
// when progress stopped the transfer, or whatever the failing step left there.
template <typename Step>
int for_each_page(uint32_t size, uint32_t page_size, ProgressCallback progress, DeviceError* status, Step step) {
  // The offset is kept in 64 bits: with a size near 4 GiB, adding a page must not wrap around to 0.
  for (uint64_t offset = 0; offset < size; offset += page_size) {
    const uint32_t at = static_cast<uint32_t>(offset);
    if (progress != nullptr && progress(percent_at(at, size)) == 0) return report(status, DEV_ABORTED);
    if (!step(at, block_length(at, page_size, size))) return 0;
  }
  if (progress != nullptr) progress(100);
  return 1;
}

}  // namespace

int fw_read_from_device(DeviceHandle handle, const BootromInfo* bootrom, const FirmwareInfo* info, uint8_t** image,
                        ProgressCallback progress, DeviceError* status) {
  if (bootrom == nullptr || info == nullptr || image == nullptr) return report(status, DEV_INVALID_PARAMETER);
  if (!size_fits(*bootrom, *info)) return report(status, DEV_INVALID_SIZE);
  *image = nullptr;
  if (handle == kInvalidDeviceHandle) return report(status, DEV_NOT_OPEN);
  // A page size of 0 would never advance; no block can be read.
  const uint32_t page_size = bootrom->page_size;
  if (page_size == 0) return report(status, DEV_INVALID_PARAMETER);

  const uint32_t size = info->size;
  uint8_t* buffer = static_cast<uint8_t*>(std::malloc(size));
  if (buffer == nullptr) return report(status, DEV_NO_MEMORY);

  const auto read_page = [&](uint32_t at, uint32_t length) {
    return boot_read_flash(handle, buffer + at, at, length, status);
  };
  if (!for_each_page(size, page_size, progress, status, read_page)) {
    std::free(buffer);
    return 0;
  }

  if (crc32_update(0, buffer, size) != info->crc32) {
    std::free(buffer);
    return report(status, DEV_CRC_ERROR);
  }
  *image = buffer;
  return report(status, DEV_OK);
}

int fw_write_to_device(DeviceHandle handle, const BootromInfo* bootrom, FirmwareInfo* info, const uint8_t* image,
                       ProgressCallback progress, DeviceError* status, uint32_t* pages_written) {
  uint32_t accepted = 0;
  if (pages_written == nullptr) pages_written = &accepted;
  *pages_written = 0;
  if (bootrom == nullptr || info == nullptr || image == nullptr) return report(status, DEV_INVALID_PARAMETER);
  if (!size_fits(*bootrom, *info)) return report(status, DEV_INVALID_SIZE);
  if (handle == kInvalidDeviceHandle) return report(status, DEV_NOT_OPEN);
  const uint32_t page_size = bootrom->page_size;
  if (page_size == 0) return report(status, DEV_INVALID_PARAMETER);

  const uint32_t size = info->size;
  uint8_t* page = static_cast<uint8_t*>(std::malloc(page_size));
  if (page == nullptr) return report(status, DEV_NO_MEMORY);

  // Whole pages only: a short last page is padded with 0xFF.
  const auto write_page = [&](uint32_t at, uint32_t length) {
    std::memcpy(page, image + at, length);
    std::memset(page + length, 0xFF, page_size - length);
    if (!boot_write_flash(handle, page, at, page_size, status)) return 0;
    ++*pages_written;
    return 1;
  };
  const int all_pages = for_each_page(size, page_size, progress, status, write_page);
  std::free(page);
  if (!all_pages) return 0;

  if (!boot_write_firmware_info(handle, info, status)) return 0;
  const FirmwareInfo written = *info;
  if (!boot_read_firmware_info(handle, info, status)) return 0;
  if (info->size != written.size || info->crc32 != written.crc32) return report(status, DEV_VERIFY_ERROR);
  return report(status, DEV_OK);
}

int fw_verify_on_device(DeviceHandle handle, const BootromInfo* bootrom, const FirmwareInfo* info, const uint8_t* image,
                        uint32_t* first_difference, ProgressCallback progress, DeviceError* status) {
  if (bootrom == nullptr || info == nullptr || image == nullptr) return report(status, DEV_INVALID_PARAMETER);
  if (!size_fits(*bootrom, *info)) return report(status, DEV_INVALID_SIZE);
  if (handle == kInvalidDeviceHandle) return report(status, DEV_NOT_OPEN);
  const uint32_t page_size = bootrom->page_size;
  if (page_size == 0) return report(status, DEV_INVALID_PARAMETER);

  uint8_t* page = static_cast<uint8_t*>(std::malloc(page_size));
  if (page == nullptr) return report(status, DEV_NO_MEMORY);

  const auto compare_page = [&](uint32_t at, uint32_t length) {
    if (!boot_read_flash(handle, page, at, length, status)) return 0;
    if (std::memcmp(page, image + at, length) == 0) return 1;
    uint32_t offset = 0;
    while (page[offset] == image[at + offset]) ++offset;
    if (first_difference != nullptr) *first_difference = at + offset;
    return report(status, DEV_FLASH_MISMATCH);
  };
  const int same = for_each_page(info->size, page_size, progress, status, compare_page);
  std::free(page);
  return same ? report(status, DEV_OK) : 0;
}
