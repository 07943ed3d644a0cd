// Writing a one-click updater: a copy of the windowed program with the firmware container appended, put in
// place only once it is complete and loads back as the very image and descriptor it was made from.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "z512/firmware/file_error.h"

enum class UpdaterFailure {
  none,
  cannot_create,           // no temporary file can be created beside the output
  cannot_read_program,     // the program could not be read up to the given length
  cannot_write,            // writing, flushing or closing the temporary file failed
  cannot_embed,            // fw_embed_in_exe failed; status tells why
  does_not_load_back,      // fw_load_from_exe failed on the written file; status tells why
  loads_back_differently,  // it loaded, but not the image or not the descriptor that was written
  cannot_replace,          // the finished file could not take the output's name
};

struct UpdaterResult {
  UpdaterFailure failure = UpdaterFailure::none;
  FileError status = FILE_OK;  // cannot_embed and does_not_load_back: the library's status
  uint64_t size = 0;           // the length of the output written
  std::string sha256;          // its SHA-256, taken over the written file that loaded back as the image
};

// Bytes of the program that the copy holds as zeros.
struct ClearedRange {
  uint32_t offset;
  uint32_t length;
};

// Writes output as the first program_length bytes of program, with the cleared ranges zero, followed by the
// container with the image. The
// file is made under a temporary name beside output (output + ".~N.tmp"), flushed, loaded back with
// fw_load_from_exe and compared, and then replaces any earlier output in one step. Whatever fails, the
// temporary file is removed and an earlier output is left as it was.
UpdaterResult write_updater(const std::string& program, uint32_t program_length,
                            const std::vector<ClearedRange>& cleared, const uint8_t* image, uint32_t image_length,
                            const std::string& output);
