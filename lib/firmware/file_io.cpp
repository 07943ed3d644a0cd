// The temporary file beside a target, whether two names are one file, and positioned transfers that count as done only
// when every byte asked for has moved.
#include "z512/firmware/file_io.h"

#include <cstdint>

#include "temp_name.h"

namespace {

template <typename Char>
bool create_temp(const Char* target, OpenFile& file, std::basic_string<Char>& temp) {
  constexpr int kTries = 16;
  // Copied before the loop because each attempt overwrites temp, which target might point into.
  const std::basic_string<Char> name = target;
  for (int attempt = 0; attempt < kTries; ++attempt) {
    temp = temp_name_beside(name, attempt);
    // create_new fails on a name already taken, so the open itself claims the name and no separate
    // existence check can go stale.
    if (file.open(file_name(temp.c_str()), FileOpenMode::create_new)) return true;
  }
  // temp still holds the last name tried here, which may be someone else's file.
  return false;
}

}  // namespace

bool create_temp_beside(const char* target, OpenFile& file, std::string& temp) {
  return create_temp(target, file, temp);
}

bool create_temp_beside(const wchar_t* target, OpenFile& file, std::wstring& temp) {
  return create_temp(target, file, temp);
}

// False also when either file cannot be opened or identified, so it does not prove the names
// differ. Both stay open during the comparison, so neither identity can be reused meanwhile.
bool same_file(FileName first, FileName second) {
  const OpenFile a(first, FileOpenMode::read_existing);
  const OpenFile b(second, FileOpenMode::read_existing);
  FileIdentity one = {};
  FileIdentity other = {};
  return a.is_open() && b.is_open() && file_seam.identity(a.handle(), &one) && file_seam.identity(b.handle(), &other) &&
         one.volume == other.volume && one.index == other.index;
}

int file_read_at(FileHandle file, void* buffer, uint32_t count, int32_t offset) {
  // Checked before the cast, which would turn -1 into 2^64 - 1.
  if (offset < 0) return 0;
  uint32_t moved = 0;
  // Asking for 10 bytes with 4 left succeeds in the seam with moved = 4, but returns 0 here.
  return file_seam.read_at(file, buffer, count, static_cast<uint64_t>(offset), &moved) && moved == count;
}

int file_write_at(FileHandle file, const void* buffer, uint32_t count, int32_t offset) {
  if (offset < 0) return 0;
  uint32_t moved = 0;
  // After a short write the bytes that did move stay in the file.
  return file_seam.write_at(file, buffer, count, static_cast<uint64_t>(offset), &moved) && moved == count;
}

int file_read_at64(FileHandle file, void* buffer, uint32_t count, uint64_t offset) {
  // Without this, 0x100000000 would narrow to 0 and read the start of the file. Only the starting
  // offset is limited.
  if (offset > static_cast<uint64_t>(INT32_MAX)) return 0;
  return file_read_at(file, buffer, count, static_cast<int32_t>(offset));
}

int file_write_at64(FileHandle file, const void* buffer, uint32_t count, uint64_t offset) {
  if (offset > static_cast<uint64_t>(INT32_MAX)) return 0;
  return file_write_at(file, buffer, count, static_cast<int32_t>(offset));
}
