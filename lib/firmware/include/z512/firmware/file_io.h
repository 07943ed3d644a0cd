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
    handle_ = file_seam.open(name, mode);
    return is_open();
  }
  bool is_open() const { return handle_ != kInvalidFileHandle; }
  FileHandle handle() const { return handle_; }
  // Nonzero when the system reported no failure; later calls do nothing.
  int close() {
    if (handle_ == kInvalidFileHandle) return 1;
    const FileHandle h = handle_;
    handle_ = kInvalidFileHandle;
    return file_seam.close(h);
  }

 private:
  FileHandle handle_ = kInvalidFileHandle;
};

// Creates a new temporary file beside target, in the same folder: named the target's name plus ".~N.tmp" when that
// fits in one name component, and otherwise a shorter start of the target's name plus that suffix. Several N are
// tried, so that a file left by a crash blocks nothing. Its name goes into temp; false when none could be created.
bool create_temp_beside(const char* target, OpenFile& file, std::string& temp);
bool create_temp_beside(const wchar_t* target, OpenFile& file, std::wstring& temp);

// Positioned reads and writes that succeed only when exactly count bytes moved; offset is signed 32-bit.
int file_read_at(FileHandle file, void* buffer, uint32_t count, int32_t offset);
int file_write_at(FileHandle file, const void* buffer, uint32_t count, int32_t offset);
// The same at an offset that may lie beyond their signed 32-bit range, where they fail.
int file_read_at64(FileHandle file, void* buffer, uint32_t count, uint64_t offset);
int file_write_at64(FileHandle file, const void* buffer, uint32_t count, uint64_t offset);
