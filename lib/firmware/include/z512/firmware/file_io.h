// Files that close themselves, a new temporary file beside a target, and positioned reads and writes that move
// every byte asked for or fail. All go through the file seam.
#pragma once
#include <cstdint>
#include <string>

#include "z512/firmware/file_seam.h"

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

// Positioned reads and writes that succeed only when exactly count bytes moved; offset is signed 32-bit.
int file_read_at(FileHandle file, void* buffer, uint32_t count, int32_t offset);
int file_write_at(FileHandle file, const void* buffer, uint32_t count, int32_t offset);
// The same at an offset that may lie beyond their signed 32-bit range, where they fail.
int file_read_at64(FileHandle file, void* buffer, uint32_t count, uint64_t offset);
int file_write_at64(FileHandle file, const void* buffer, uint32_t count, uint64_t offset);
