// Files that close themselves, a new temporary file beside a target, a new file under a name of a numbered series,
// whether two names are one file, and positioned reads and writes that move every byte asked for or fail. All go
// through the file seam.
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

// The name of a numbered series: name itself for 1, otherwise name with "_N" before its extension (the last '.' of
// its last component, not its first character), or at its end when it has none: "Z512_105_20090616.bin", 2 gives
// "Z512_105_20090616_2.bin".
std::string numbered_name(const std::string& name, unsigned number);
std::wstring numbered_name(const std::wstring& name, unsigned number);

// The first name of name's numbered series that nothing has now (no file, no folder): what create_numbered_new
// would take, were nothing to appear meanwhile.
std::string first_free_numbered_name(const std::string& name);
std::wstring first_free_numbered_name(const std::wstring& name);

// Creates a new empty file under the first name of name's numbered series that nothing has, never replacing
// anything: a name that something takes between the look and the creation (a file or a folder made meanwhile by
// another program) is passed over for the next. The name created goes into created; false when none could be
// created for another reason (a folder that is not there, no access). The file holds the name for its caller,
// who puts the contents in its place (fw_save_bin) or removes it.
bool create_numbered_new(const std::string& name, std::string& created);
bool create_numbered_new(const std::wstring& name, std::wstring& created);

// Whether both names open one existing file, however each is spelt (another case where the file system ignores
// it, a relative path, a short name, a link): compared by the file's identity, not by name. False when either
// cannot be opened for reading.
bool same_file(FileName first, FileName second);

// Positioned reads and writes that succeed only when exactly count bytes moved; offset is signed 32-bit.
int file_read_at(FileHandle file, void* buffer, uint32_t count, int32_t offset);
int file_write_at(FileHandle file, const void* buffer, uint32_t count, int32_t offset);
// The same at an offset that may lie beyond their signed 32-bit range, where they fail.
int file_read_at64(FileHandle file, void* buffer, uint32_t count, uint64_t offset);
int file_write_at64(FileHandle file, const void* buffer, uint32_t count, uint64_t offset);
