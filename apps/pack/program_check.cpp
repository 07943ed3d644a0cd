#include "program_check.h"

#include "certificate_table.h"
#include "pe_fields.h"
#include "z512/byte_order.h"
#include "z512/firmware/file_io.h"
#include "z512/firmware/file_seam.h"
#include "z512/firmware/firmware_files.h"

namespace {

// Fields of the executable's headers beyond those that give the overlay offset.
constexpr uint32_t kSymbolTablePointer = 12;  // in the NT headers: signature, then the file header's field
constexpr uint32_t kSubsystem = 68;  // in the optional header, the same in its 32-bit and 64-bit forms
constexpr uint16_t kSubsystemWindowsGui = 2;
constexpr uint32_t kMaxImageSize = 0xFFFFFFFF;

// The subsystem and the symbol table's offset from the headers that exe_overlay_offset has already found valid.
bool read_header_fields(FileHandle file, uint32_t* nt_offset, uint16_t* subsystem, uint32_t* symbol_table) {
  uint8_t lfanew[4];
  if (!file_read_at(file, lfanew, sizeof lfanew, kLfanewOffset)) return false;
  const uint32_t nt = load_le32(lfanew);
  *nt_offset = nt;
  uint8_t nt_headers[kOptionalHeader + kSubsystem + 2];
  if (nt > INT32_MAX - sizeof nt_headers ||
      !file_read_at(file, nt_headers, sizeof nt_headers, static_cast<int32_t>(nt))) {
    return false;
  }
  if (load_le16(nt_headers + kOptionalHeaderSize) < kSubsystem + 2) return false;
  *subsystem = load_le16(nt_headers + kOptionalHeader + kSubsystem);
  *symbol_table = load_le32(nt_headers + kSymbolTablePointer);
  return true;
}

// What follows the sections of a program with a signature entry: only the certificate table it points at, or the
// firmware container followed by that table (an updater signed after it was packed).
ProgramKind signed_kind(FileHandle file, const CertificateEntry& entry, uint32_t overlay, uint64_t size,
                        bool container) {
  if (!certificate_table_ends_file(file, entry, overlay, size)) return ProgramKind::bad_signature;
  if (container)
    return entry.address >= uint64_t{overlay} + kOverlayHeaderSize ? ProgramKind::carries_firmware
                                                                   : ProgramKind::bad_signature;
  return entry.address == overlay ? ProgramKind::signed_program : ProgramKind::bad_signature;
}

}  // namespace

ProgramCheck check_program(const std::string& path) {
  ProgramCheck check;
  const OpenFile file(file_name(path.c_str()), FileOpenMode::read_existing);
  if (!file.is_open()) return check;
  check.kind = ProgramKind::not_executable;
  const uint32_t overlay = exe_overlay_offset(file.handle());
  uint32_t nt_offset = 0;
  uint16_t subsystem = 0;
  uint32_t symbol_table = 0;
  CertificateEntry signature;
  if (overlay == 0 || !read_header_fields(file.handle(), &nt_offset, &subsystem, &symbol_table) ||
      !read_certificate_entry(file.handle(), nt_offset, &signature)) {
    return check;
  }
  check.kind = ProgramKind::not_windowed;
  if (subsystem != kSubsystemWindowsGui) return check;

  check.overlay = overlay;
  uint64_t size = 0;
  if (!file_seam.size(file.handle(), &size)) {
    check.kind = ProgramKind::cannot_open;
    return check;
  }
  uint8_t tag[4];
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
  } else if (symbol_table >= overlay) {
    check.kind = ProgramKind::symbol_table;
  } else {
    check.kind = ProgramKind::other_data;
  }
  if (check.kind == ProgramKind::carries_firmware) {
    uint8_t* image = nullptr;
    check.firmware_loaded = fw_load_from_exe(path.c_str(), &image, kMaxImageSize, &check.firmware, nullptr) != 0;
    const ImageBuffer loaded(image);
  }
  return check;
}
