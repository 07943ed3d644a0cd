// Executables with firmware appended, and raw image files, as any bytes in an in-memory file: the executable
// headers' reader and exe_overlay_offset, fw_load_bin, fw_load_from_exe and fw_embed_in_exe, with one seam call
// made to fail anywhere along the way.
//
// Input: byte 0 chooses the size limit (bits 0-1), a missing file (bit 2) and an unreadable file date (bit 3);
// byte 1 is the seam call that fails (0: none); byte 2 the image to embed (0: empty; odd: a valid image);
// the rest is the file.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "z512/byte_order.h"
#include "z512/firmware/crc32.h"
#include "z512/firmware/exe_headers.h"
#include "z512/firmware/firmware_files.h"
#include "z512/firmware/image.h"
#include "z512/testing/memory_file.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint32_t kFileDate = 0x20090616;     // MemoryFile's date
constexpr uint32_t kUnknownDate = 0x20000000;  // a date that cannot be read
constexpr const char* kName = "firmware.exe";

void require(bool holds, const char* what) {
  if (holds) return;
  std::fprintf(stderr, "firmware file fuzzer: %s\n", what);
  std::abort();
}

bool one_of(FileError status, std::initializer_list<FileError> codes) {
  for (const FileError code : codes) {
    if (status == code) return true;
  }
  return false;
}

bool ends_at_or_before(uint64_t offset, uint64_t length, uint64_t limit) {
  return offset <= limit && length <= limit - offset;
}

// What the headers' reader gives beside the overlay offset: fields that lie within the headers it read.
void check_headers(bool read, const ExeHeaders& headers, uint32_t overlay, uint64_t size) {
  require(read == (overlay != 0) && (!read || headers.sections_end == overlay),
          "the headers' reader and the overlay offset disagree");
  if (!read) return;
  require(ends_at_or_before(headers.nt_offset, 248, size), "headers read beyond the end of the file");
  if (headers.signature.present) {
    require(ends_at_or_before(headers.signature.entry_offset, 8, headers.nt_offset + uint64_t{248}),
            "the signature entry lies outside the headers");
    require(ends_at_or_before(headers.signature.checksum_offset, 4, headers.nt_offset + uint64_t{248}),
            "the checksum lies outside the headers");
  }
}

// The overlay offset as the library sees the file now, found without an injected failure.
uint32_t overlay_now(MemoryFile& file) {
  uint32_t overlay = 0;
  file.unfaulted([&] {
    const FileHandle h = file_seam.open(file_name(kName), FileOpenMode::read_existing);
    if (h == kInvalidFileHandle) return;
    overlay = exe_overlay_offset(h);
    ExeHeaders headers;
    const bool read = read_exe_headers(h, &headers);
    file_seam.close(h);
    check_headers(read, headers, overlay, file.bytes.size());
  });
  return overlay;
}

// What a loader must leave: no buffer and a zeroed record after a failure; after a success, a buffer that holds a
// firmware image no longer than the limit, described by the record. Returns the buffer (the caller frees it).
uint8_t* check_load(int ok, uint8_t* image, const FirmwareInfo& info, FileError status, uint32_t limit,
                    uint32_t file_date) {
  if (!ok) {
    require(image == nullptr, "a failed load handed out a buffer");
    require(info.version == 0 && info.date == 0 && info.size == 0 && info.crc32 == 0 && info.mode == 0,
            "a failed load left a record that is not zeros");
    require(status != FILE_OK && status != FILE_INVALID_ARGUMENT, "a failed load reported success or 1");
    return nullptr;
  }
  require(status == FILE_OK, "a load succeeded without status 0");
  require(image != nullptr, "a load succeeded without a buffer");
  require(info.size <= limit, "a load passed its size limit");
  FirmwareInfo parsed{};
  require(fw_parse_image(image, info.size, &parsed, nullptr), "a load handed out bytes that are not an image");
  require(parsed.size == info.size && parsed.crc32 == info.crc32 && parsed.version == info.version && info.mode == 0,
          "a load described its image wrongly");
  require(info.date == (parsed.date != 0 ? parsed.date : file_date), "a load dated its image wrongly");
  return image;
}

Bytes embedded_image(uint8_t choice) {
  if (choice == 0) return Bytes();
  Bytes image(kImageMinLength + choice);
  for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i * 7 + choice);
  if (choice & 1) {
    image[3] = 0xE5;
    image[7] = 0xE5;
    std::memcpy(image.data() + 128, "VER.010620091201", 16);
  }
  return image;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  const uint8_t control = data[0];
  static constexpr uint32_t kLimits[] = {UINT32_MAX, 0x40000, kImageMinLength, 0};
  const uint32_t limit = kLimits[control & 3];
  MemoryFile file;
  file.exists = (control & 4) == 0;
  file.date_readable = (control & 8) == 0;
  file.fail_call = data[1];
  const Bytes embed = embedded_image(data[2]);
  file.bytes.assign(data + 3, data + size);
  const uint32_t readable_date = file.date_readable ? kFileDate : kUnknownDate;
  // The date an undated image gets from the file in the call just made.
  const auto file_date = [&] { return file.date_failed ? kUnknownDate : readable_date; };

  // The overlay offset reads only, and points past an "MZ" header when it is not 0.
  const uint32_t overlay = overlay_now(file);
  require(overlay == 0 || (file.bytes.size() >= 2 && file.bytes[0] == 'M' && file.bytes[1] == 'Z'),
          "an overlay offset in a file that is not an executable");
  require(file.writes.empty(), "exe_overlay_offset wrote");

  uint8_t sentinel = 0;
  {
    uint8_t* image = &sentinel;
    FirmwareInfo info{1, 2, 3, 4, 5};
    auto status = static_cast<FileError>(-1);
    file.date_failed = false;
    const int ok = fw_load_bin(kName, &image, limit, &info, &status);
    require(!ok || (info.size == file.bytes.size() && std::memcmp(image, file.bytes.data(), info.size) == 0),
            "fw_load_bin did not load the whole file");
    std::free(check_load(ok, image, info, status, limit, file_date()));
    require(ok || one_of(status, {FILE_CANNOT_OPEN, FILE_TOO_LARGE, FILE_WRONG_FORMAT, FILE_IO_ERROR}),
            "fw_load_bin failed with a code it does not report");
  }
  {
    uint8_t* image = &sentinel;
    FirmwareInfo info{1, 2, 3, 4, 5};
    auto status = static_cast<FileError>(-1);
    file.date_failed = false;
    const int ok = fw_load_from_exe(kName, &image, limit, &info, &status);
    if (ok) {
      require(overlay != 0, "an image loaded from a file without an overlay");
      const uint8_t* head = file.bytes.data() + overlay;
      require(load_le32(head) == kOverlayTag && load_le32(head + 4) == info.size && load_le32(head + 8) == info.crc32,
              "fw_load_from_exe loaded an image its container does not describe");
      require(std::memcmp(image, head + kOverlayHeaderSize, info.size) == 0, "fw_load_from_exe loaded other bytes");
    }
    std::free(check_load(ok, image, info, status, limit, file_date()));
    require(ok || one_of(status, {FILE_CANNOT_OPEN, FILE_TOO_LARGE, FILE_WRONG_FORMAT, FILE_IO_ERROR, FILE_CRC_ERROR}),
            "fw_load_from_exe failed with a code it does not report");
  }
  require(file.writes.empty(), "a loader wrote");
  require(file.open_handles() == 0, "a loader left the file open");

  // The container writer writes the header and the image at the overlay offset, and nowhere else.
  const Bytes before = file.bytes;
  const auto length = static_cast<uint32_t>(embed.size());
  const uint8_t* embed_bytes = embed.empty() ? &sentinel : embed.data();  // an empty image is still given
  auto status = static_cast<FileError>(-1);
  const int ok = fw_embed_in_exe(kName, embed_bytes, length, &status);
  require(file.open_handles() == 0, "a file was left open");
  const uint64_t end = uint64_t{overlay} + kOverlayHeaderSize + length;
  // One run of bytes from the overlay offset on, which lies within the file or at its end: never a gap.
  uint64_t next = overlay;
  for (const MemoryFile::Write& w : file.writes) {
    require(overlay != 0 && w.offset == next && w.end <= end, "fw_embed_in_exe wrote outside its container");
    next = w.end;
  }
  require(file.writes.empty() || overlay <= before.size(), "fw_embed_in_exe wrote beyond the end of the file");
  if (!ok) {
    require(one_of(status, {FILE_CANNOT_OPEN, FILE_WRONG_FORMAT, FILE_IO_ERROR}),
            "fw_embed_in_exe failed with a code it does not report");
    if (status != FILE_IO_ERROR) require(file.bytes == before, "a refused container changed the file");
    return 0;
  }
  require(status == FILE_OK, "fw_embed_in_exe succeeded without status 0");
  require(overlay != 0, "fw_embed_in_exe wrote into a file that is not an executable");
  require(file.bytes.size() == (end > before.size() ? end : before.size()), "fw_embed_in_exe left a wrong length");
  const uint8_t* head = file.bytes.data() + overlay;
  require(load_le32(head) == kOverlayTag && load_le32(head + 4) == length &&
              load_le32(head + 8) == crc32_update(0, embed_bytes, length) && load_le32(head + 12) == 0 &&
              std::memcmp(head + kOverlayHeaderSize, embed_bytes, length) == 0,
          "fw_embed_in_exe wrote another container");

  // Unless the container overwrote the headers it sits behind, it loads back as the image it holds.
  if (overlay_now(file) != overlay) return 0;
  uint8_t* image = &sentinel;
  FirmwareInfo info{};
  FileError load_status{};
  int loaded = 0;
  file.unfaulted([&] { loaded = fw_load_from_exe(kName, &image, UINT32_MAX, &info, &load_status); });
  FirmwareInfo parsed{};
  require((loaded != 0) == (fw_parse_image(embed_bytes, length, &parsed, nullptr) != 0),
          "an embedded image does not load back as what it is");
  require(!loaded || std::memcmp(image, embed_bytes, length) == 0, "an embedded image loads back changed");
  std::free(check_load(loaded, image, info, load_status, UINT32_MAX, readable_date));
  return 0;
}
