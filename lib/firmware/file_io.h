// Internal helpers of the file operations: status reporting, handles and buffers that release themselves,
// little-endian fields, and positioned transfers at offsets computed in 64 bits.
#pragma once
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "z512/firmware/file_error.h"
#include "z512/firmware/file_seam.h"

inline void set_status(FileError* status, FileError code) {
  if (status != nullptr) *status = code;
}

inline bool name_missing(FileName name) {
  return name.narrow == nullptr && name.wide == nullptr;
}

// An open file that is closed exactly once, on every way out of the call.
class OpenFile {
 public:
  OpenFile() = default;
  OpenFile(FileName name, FileOpenMode mode) { open(name, mode); }
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;
  ~OpenFile() { close(); }

  // Opens name, closing whatever was open before; true when it opened.
  bool open(FileName name, FileOpenMode mode) {
    close();
    handle_ = file_seam().open(name, mode);
    return is_open();
  }
  bool is_open() const { return handle_ != kInvalidFileHandle; }
  FileHandle handle() const { return handle_; }
  // Nonzero when the system reported no failure; later calls do nothing.
  int close() {
    if (handle_ == kInvalidFileHandle) return 1;
    const FileHandle h = handle_;
    handle_ = kInvalidFileHandle;
    return file_seam().close(h);
  }

 private:
  FileHandle handle_ = kInvalidFileHandle;
};

// Creates a new temporary file beside target, named the target's name plus ".~N.tmp": the same folder, and no path
// to take apart in an ANSI code page whose double-byte characters may contain a backslash. Several N are tried,
// so that a file left by a crash blocks nothing. Its name goes into temp; false when none could be created.
template <typename Char>
bool create_temp_beside(const Char* target, OpenFile& file, std::basic_string<Char>& temp) {
  constexpr int kTries = 16;
  for (int attempt = 0; attempt < kTries; ++attempt) {
    temp = target;
    const std::string suffix = ".~" + std::to_string(attempt) + ".tmp";
    temp.append(suffix.begin(), suffix.end());
    if (file.open(file_name(temp.c_str()), FileOpenMode::create_new)) return true;
  }
  return false;
}

struct FreeBuffer {
  void operator()(uint8_t* p) const { std::free(p); }
};
using ImageBuffer = std::unique_ptr<uint8_t, FreeBuffer>;

inline uint16_t load_le16(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] | p[1] << 8);
}
inline uint32_t load_le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}
inline void store_le32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
  p[3] = static_cast<uint8_t>(v >> 24);
}

// file_read_at and file_write_at at an offset that may lie beyond their signed 32-bit range, where they fail.
int file_read_at64(FileHandle file, void* buffer, uint32_t count, uint64_t offset);
int file_write_at64(FileHandle file, const void* buffer, uint32_t count, uint64_t offset);
