// The small file seam: the few file operations the firmware library needs, over the Win32 file API on
// Windows and POSIX calls elsewhere. Every open lets others read the file and forbids them to write it.
//
// The library calls the operations only through this table, so that tests can put a failing operation in place
// of one entry (the Nth write, a failed close...) and put every entry back with file_seam_restore(). Programs
// never change it. The defaults come from the platform's file: file_seam_win32.cpp or file_seam_posix.cpp.
#pragma once
#include <cstdint>

// A Win32 HANDLE or a POSIX descriptor; the invalid value is all ones on both.
using FileHandle = std::intptr_t;
constexpr FileHandle kInvalidFileHandle = -1;

// A file name as the caller has it: exactly one of the two is set. Narrow names are UTF-8 on Windows, converted
// exactly to UTF-16 (one that is not UTF-8 opens nothing), and bytes on POSIX; wide names are UTF-16 on Windows
// and become UTF-8 on POSIX. On Windows a name may be longer than MAX_PATH, with or without the \\?\ form.
struct FileName {
  const char* narrow;
  const wchar_t* wide;
};
inline FileName file_name(const char* name) {
  return FileName{name, nullptr};
}
inline FileName file_name(const wchar_t* name) {
  return FileName{nullptr, name};
}

enum class FileOpenMode {
  read_existing,        // read access; the file must exist
  read_write_existing,  // read and write access; the file must exist
  create_new,           // write access; fails when anything of that name exists
};

// What tells one file apart from every other on the computer, however its name is spelt: the volume it lies on
// and its number there (Windows: the volume serial number and the file index; POSIX: st_dev and st_ino).
struct FileIdentity {
  uint64_t volume;
  uint64_t index;
};

// A calendar date in UTC.
struct FileDate {
  uint32_t year;
  uint32_t month;
  uint32_t day;
};

// Each entry returns nonzero on success and zero on failure unless it says otherwise.
struct FileSeam {
  // Opens a regular file; anything else (a folder, a device, a pipe) fails. kInvalidFileHandle on failure.
  FileHandle (*open)(FileName name, FileOpenMode mode);
  // The file's size in bytes, all 64 bits of it.
  int (*size)(FileHandle file, uint64_t* size);
  // Moves up to count bytes at offset from the start; *moved tells how many did (fewer at the end of file).
  int (*read_at)(FileHandle file, void* buffer, uint32_t count, uint64_t offset, uint32_t* moved);
  int (*write_at)(FileHandle file, const void* buffer, uint32_t count, uint64_t offset, uint32_t* moved);
  // Pushes written data to the disk before the file replaces another.
  int (*flush)(FileHandle file);
  // The UTC date of the file's last write.
  int (*last_write_date)(FileHandle file, FileDate* date);
  // Closes the handle in every case; zero when the system reported a failure of earlier writes.
  int (*close)(FileHandle file);
  // Puts the file from in place of the file to in one step, replacing any file of that name.
  int (*replace)(FileName from, FileName to);
  int (*remove)(FileName name);
  // Whether anything has that name: a file, a folder, a device... Zero also when it cannot be told.
  int (*exists)(FileName name);
  // Cuts the file back to size bytes (an append that could not be made whole, taken back).
  int (*truncate)(FileHandle file, uint64_t size);
  int (*identity)(FileHandle file, FileIdentity* identity);
};

// The live table; its initial entries are the defaults.
extern FileSeam file_seam;
// The entries of the linked platform file, for restoring the table and for wrapping single entries.
const FileSeam& file_seam_defaults();
// Puts every entry of the live table back to its default.
inline void file_seam_restore() {
  file_seam = file_seam_defaults();
}
