/*
 * Sorts a program file into one kind by comparing where its last section ends with the file's size
 * and looking at what lies beyond. Opening, headers and subsystem are tested first, and an early
 * return reports the kind set just before the test. A signature entry is then judged ahead of a
 * bare container, because a signed updater has both. A carried image is finally loaded through the
 * path to fill in its descriptor.
 */
#include "program_check.h"

#include "certificate_table.h"
#include "z512/byte_order.h"
#include "z512/firmware/exe_headers.h"
#include "z512/firmware/file_io.h"
#include "z512/firmware/file_seam.h"
#include "z512/firmware/firmware_files.h"

namespace {

constexpr uint16_t kSubsystemWindowsGui = 2;
constexpr uint32_t kMaxImageSize = 0xFFFFFFFF;

// What follows the sections of a program with a signature entry: only the certificate table it points at, or the
// firmware container followed by that table (an updater signed after it was packed).
ProgramKind signed_kind(FileHandle file, const ExeSignatureEntry& entry, uint32_t overlay, uint64_t size,
                        bool container) {
  if (!certificate_table_ends_file(file, entry, overlay, size)) return ProgramKind::bad_signature;
  // The sum is made in 64 bits: an overlay near 4 GiB would otherwise wrap to a small number and
  // let a table overlapping the container's header pass.
  if (container)
    return entry.address >= uint64_t{overlay} + kOverlayHeaderSize ? ProgramKind::carries_firmware
                                                                   : ProgramKind::bad_signature;
  // With no container, any gap is unexplained data: for an overlay of 4096, a table at 4096 is
  // accepted and one at 4104 is not.
  return entry.address == overlay ? ProgramKind::signed_program : ProgramKind::bad_signature;
}

}  // namespace

ProgramCheck check_program(const std::string& path) {
  ProgramCheck check;
  const OpenFile file(file_name(path.c_str()), FileOpenMode::read_existing);
  if (!file.is_open()) return check;
  check.kind = ProgramKind::not_executable;
  // An optional header too short to name the subsystem is no program to copy.
  ExeHeaders headers;
  if (!read_exe_headers(file.handle(), &headers) || !headers.has_subsystem) return check;
  check.kind = ProgramKind::not_windowed;
  if (headers.subsystem != kSubsystemWindowsGui) return check;

  const uint32_t overlay = headers.sections_end;
  const ExeSignatureEntry& signature = headers.signature;
  check.overlay = overlay;
  uint64_t size = 0;
  if (!file_seam.size(file.handle(), &size)) {
    check.kind = ProgramKind::cannot_open;
    return check;
  }
  uint8_t tag[4];
  // The offset parameter is a signed 32-bit number, hence the INT32_MAX test before the cast. The
  // tag is examined only after a successful read, as it starts uninitialized.
  const bool container = size > overlay && overlay <= INT32_MAX &&
                         file_read_at(file.handle(), tag, sizeof tag, static_cast<int32_t>(overlay)) &&
                         load_le32(tag) == kOverlayTag;
  if (size < overlay) {
    check.kind = ProgramKind::cut_short;
  } else if (signature.present) {
    check.kind = signed_kind(file.handle(), signature, overlay, size, container);
    check.signature = check.kind != ProgramKind::bad_signature;
    check.signature_entry_offset = signature.entry_offset;
    check.checksum_offset = signature.checksum_offset;
  } else if (size == overlay) {
    check.kind = ProgramKind::plain;
  } else if (container) {
    check.kind = ProgramKind::carries_firmware;
  } else if (headers.symbol_table >= overlay) {
    // A pointer of 0, meaning no symbol table, lies below the overlay and ends as other_data.
    check.kind = ProgramKind::symbol_table;
  } else {
    check.kind = ProgramKind::other_data;
  }
  if (check.kind == ProgramKind::carries_firmware) {
    uint8_t* image = nullptr;
    // A failed load leaves the kind at carries_firmware; only firmware_loaded tells the
    // difference.
    check.firmware_loaded = fw_load_from_exe(path.c_str(), &image, kMaxImageSize, &check.firmware, nullptr) != 0;
    const ImageBuffer loaded(image);
  }
  return check;
}
