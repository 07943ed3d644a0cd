#include "write_updater.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "image_digest.h"
#include "z512/firmware/file_io.h"
#include "z512/firmware/file_seam.h"
#include "z512/firmware/firmware_files.h"
#include "z512/firmware/image.h"

namespace {

constexpr uint32_t kCopyChunk = 1 << 20;
constexpr uint32_t kNoLimit = 0xFFFFFFFF;

// Zeros the parts of the cleared ranges that fall into the chunk of count bytes read from offset.
void clear_ranges(uint8_t* chunk, uint32_t count, uint32_t offset, const std::vector<ClearedRange>& cleared) {
  for (const ClearedRange& range : cleared) {
    const uint64_t from = range.offset > offset ? range.offset : offset;
    const uint64_t to = std::min<uint64_t>(uint64_t{range.offset} + range.length, uint64_t{offset} + count);
    if (from < to) std::memset(chunk + (from - offset), 0, static_cast<size_t>(to - from));
  }
}

// Copies the first length bytes of program into the open temporary file, with the cleared ranges zero.
UpdaterFailure copy_program(const std::string& program, uint32_t length, const std::vector<ClearedRange>& cleared,
                            OpenFile& temp) {
  OpenFile source(file_name(program.c_str()), FileOpenMode::read_existing);
  if (!source.is_open()) return UpdaterFailure::cannot_read_program;
  std::vector<uint8_t> chunk(length < kCopyChunk ? length : kCopyChunk);
  for (uint32_t done = 0; done < length;) {
    const uint32_t count = length - done < kCopyChunk ? length - done : kCopyChunk;
    if (done > INT32_MAX) return UpdaterFailure::cannot_read_program;
    const auto offset = static_cast<int32_t>(done);
    if (!file_read_at(source.handle(), chunk.data(), count, offset)) return UpdaterFailure::cannot_read_program;
    clear_ranges(chunk.data(), count, done, cleared);
    if (!file_write_at(temp.handle(), chunk.data(), count, offset)) return UpdaterFailure::cannot_write;
    done += count;
  }
  return UpdaterFailure::none;
}

// Pushes what fw_embed_in_exe wrote to the disk before the file takes the output's name.
bool flush_file(const std::string& name) {
  OpenFile file(file_name(name.c_str()), FileOpenMode::read_write_existing);
  return file.is_open() && file_seam.flush(file.handle()) && file.close();
}

// The written file must give back the image byte for byte and the descriptor that the image itself gives.
// An image without a date of its own is dated by the file it is loaded from, so only then may the dates differ.
UpdaterResult load_back(const std::string& name, const uint8_t* image, uint32_t length) {
  UpdaterResult result;
  FirmwareInfo expected = {};
  fw_parse_image(image, length, &expected, nullptr);
  uint8_t* loaded = nullptr;
  FirmwareInfo info = {};
  if (!fw_load_from_exe(name.c_str(), &loaded, kNoLimit, &info, &result.status)) {
    result.failure = UpdaterFailure::does_not_load_back;
    return result;
  }
  const ImageBuffer loaded_image(loaded);
  if (expected.date == 0) expected.date = info.date;
  const bool same_image = info.size == length && std::memcmp(loaded, image, length) == 0;
  const bool same_info = info.version == expected.version && info.date == expected.date && info.size == expected.size &&
                         info.crc32 == expected.crc32 && info.mode == expected.mode;
  if (!same_image || !same_info) result.failure = UpdaterFailure::loads_back_differently;
  return result;
}

UpdaterResult write_temp(const std::string& program, uint32_t program_length, const std::vector<ClearedRange>& cleared,
                         const uint8_t* image, uint32_t image_length, OpenFile& temp, const std::string& temp_name) {
  UpdaterResult result;
  result.failure = copy_program(program, program_length, cleared, temp);
  if (result.failure != UpdaterFailure::none) return result;
  if (!file_seam.flush(temp.handle()) || !temp.close()) {
    result.failure = UpdaterFailure::cannot_write;
    return result;
  }
  if (!fw_embed_in_exe(temp_name.c_str(), image, image_length, &result.status)) {
    result.failure = UpdaterFailure::cannot_embed;
    return result;
  }
  if (!flush_file(temp_name)) {
    result.failure = UpdaterFailure::cannot_write;
    return result;
  }
  result = load_back(temp_name, image, image_length);
  // The digest of the file that takes the output's name, which holds the image where its container says.
  if (result.failure == UpdaterFailure::none &&
      !loaded_file_sha256(file_name(temp_name.c_str()), true, image, image_length, &result.sha256, &result.status)) {
    result.failure = UpdaterFailure::does_not_load_back;
  }
  return result;
}

}  // namespace

UpdaterResult write_updater(const std::string& program, uint32_t program_length,
                            const std::vector<ClearedRange>& cleared, const uint8_t* image, uint32_t image_length,
                            const std::string& output) {
  UpdaterResult result;
  std::string temp_name;
  OpenFile temp;
  if (!create_temp_beside(output.c_str(), temp, temp_name)) {
    result.failure = UpdaterFailure::cannot_create;
    return result;
  }
  result = write_temp(program, program_length, cleared, image, image_length, temp, temp_name);
  temp.close();
  if (result.failure == UpdaterFailure::none &&
      !file_seam.replace(file_name(temp_name.c_str()), file_name(output.c_str()))) {
    result.failure = UpdaterFailure::cannot_replace;
  }
  if (result.failure != UpdaterFailure::none) {
    file_seam.remove(file_name(temp_name.c_str()));
    return result;
  }
  result.size = uint64_t{program_length} + kOverlayHeaderSize + image_length;
  return result;
}
