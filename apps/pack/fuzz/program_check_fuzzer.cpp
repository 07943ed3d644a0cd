// Programs from outside as any bytes in an in-memory file: the packer's check of the program it is asked to copy
// (the executable headers, the signature's certificate table, an appended firmware container), with one seam call
// made to fail anywhere along the way.
//
// Input: byte 0 is the seam call that fails (0: none); the rest is the program.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "z512/testing/memory_file.h"
#include "program_check.h"
#include "z512/byte_order.h"
#include "z512/firmware/firmware_files.h"

namespace {

void require(bool holds, const char* what) {
  if (holds) return;
  std::fprintf(stderr, "program check fuzzer: %s\n", what);
  std::abort();
}

bool ends_at_or_before(uint64_t offset, uint64_t length, uint64_t limit) {
  return offset <= limit && length <= limit - offset;
}

// What the packer relies on when it copies the program proper and clears its signature fields.
void check_result(const ProgramCheck& check, const MemoryFile& file) {
  const uint64_t size = file.bytes.size();
  if (check.kind == ProgramKind::cannot_open || check.kind == ProgramKind::not_executable ||
      check.kind == ProgramKind::not_windowed) {
    require(!check.signature && !check.firmware_loaded, "a refused program came with a signature or firmware");
    return;
  }
  require(check.overlay > 0, "an executable without sections was accepted");
  if (check.kind == ProgramKind::cut_short) {
    require(check.overlay > size, "a complete program was called cut short");
    return;
  }
  require(check.overlay <= size, "the program proper ends past the end of the file");
  if (check.kind == ProgramKind::plain) require(check.overlay == size, "a plain program carries data");
  if (check.signature) {
    // Both fields are cleared in the copy, which holds only the program proper.
    require(ends_at_or_before(check.signature_entry_offset, 8, check.overlay), "the signature entry lies outside");
    require(ends_at_or_before(check.checksum_offset, 4, check.overlay), "the checksum lies outside the program");
  }
  if (check.kind == ProgramKind::carries_firmware) {
    // A container cut short still counts as carried firmware (which --replace replaces); only its tag must be there.
    require(ends_at_or_before(check.overlay, 4, size), "a container with no room for its tag");
    require(load_le32(file.bytes.data() + check.overlay) == kOverlayTag, "a container without its tag");
    if (check.firmware_loaded) {
      require(check.firmware.size > 0 && check.firmware.size <= size - check.overlay - kOverlayHeaderSize,
              "the carried firmware is larger than what follows the program");
    }
  } else {
    require(!check.firmware_loaded, "firmware was loaded from a program that carries none");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  MemoryFile file;
  file.bytes.assign(data + 1, data + size);
  const uint32_t fail_call = data[0];

  const ProgramCheck clean = check_program("program.exe");
  require(file.open_handles() == 0, "a handle was left open");
  check_result(clean, file);

  // A failing seam call may change the answer to cannot_open or a refusal, never to a program ready to copy that
  // the clean run refused.
  file.fail_call = fail_call;
  const ProgramCheck faulted = check_program("program.exe");
  file.fail_call = 0;
  require(file.open_handles() == 0, "a handle was left open after a failure");
  check_result(faulted, file);
  if (faulted.kind == ProgramKind::plain || faulted.kind == ProgramKind::signed_program) {
    require(faulted.kind == clean.kind && faulted.overlay == clean.overlay, "a failure made another program");
  }
  return 0;
}
