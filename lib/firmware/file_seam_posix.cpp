// The file seam over POSIX calls. Share modes have no POSIX counterpart; opens ignore them.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>
#include <string>

#include "z512/firmware/file_seam.h"

namespace {

// Wide names become UTF-8, the usual encoding of file names here. An invalid code point gives false.
bool utf8_from_wide(const wchar_t* wide, std::string* out) {
  for (; *wide != L'\0'; ++wide) {
    const auto c = static_cast<uint32_t>(*wide);
    if (c < 0x80) {
      out->push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      out->push_back(static_cast<char>(0xC0 | (c >> 6)));
      out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
      if (c >= 0xD800 && c <= 0xDFFF) return false;
      out->push_back(static_cast<char>(0xE0 | (c >> 12)));
      out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x110000) {
      out->push_back(static_cast<char>(0xF0 | (c >> 18)));
      out->push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
      out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      return false;
    }
  }
  return true;
}

bool path_of(FileName name, std::string* path) {
  if (name.narrow != nullptr) {
    *path = name.narrow;
    return true;
  }
  return name.wide != nullptr && utf8_from_wide(name.wide, path);
}

FileHandle posix_open(FileName name, FileOpenMode mode) {
  std::string path;
  if (!path_of(name, &path)) return kInvalidFileHandle;
  // O_NONBLOCK keeps a FIFO from blocking the open; anything but a regular file is refused below.
  int flags = O_CLOEXEC | O_NONBLOCK;
  switch (mode) {
    case FileOpenMode::read_existing:
      flags |= O_RDONLY;
      break;
    case FileOpenMode::read_write_existing:
      flags |= O_RDWR;
      break;
    case FileOpenMode::create_new:
      flags |= O_WRONLY | O_CREAT | O_EXCL;
      break;
  }
  int fd;
  do {
    fd = ::open(path.c_str(), flags, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return kInvalidFileHandle;
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return kInvalidFileHandle;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

int posix_size(FileHandle file, uint64_t* size) {
  struct stat st;
  if (::fstat(static_cast<int>(file), &st) != 0 || st.st_size < 0) return 0;
  *size = static_cast<uint64_t>(st.st_size);
  return 1;
}

// pread and pwrite may move less than asked (signals, transfers above 2 GiB); go on until done or stuck.
int posix_read_at(FileHandle file, void* buffer, uint32_t count, uint64_t offset, uint32_t* moved) {
  *moved = 0;
  if (offset > static_cast<uint64_t>(INT64_MAX) - count) return 0;
  auto* bytes = static_cast<char*>(buffer);
  while (*moved < count) {
    const ssize_t n =
        ::pread(static_cast<int>(file), bytes + *moved, count - *moved, static_cast<off_t>(offset + *moved));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return 0;
    if (n == 0) break;  // end of file
    *moved += static_cast<uint32_t>(n);
  }
  return 1;
}

int posix_write_at(FileHandle file, const void* buffer, uint32_t count, uint64_t offset, uint32_t* moved) {
  *moved = 0;
  if (offset > static_cast<uint64_t>(INT64_MAX) - count) return 0;
  const auto* bytes = static_cast<const char*>(buffer);
  while (*moved < count) {
    const ssize_t n =
        ::pwrite(static_cast<int>(file), bytes + *moved, count - *moved, static_cast<off_t>(offset + *moved));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return 0;
    *moved += static_cast<uint32_t>(n);
  }
  return 1;
}

int posix_flush(FileHandle file) {
  return ::fsync(static_cast<int>(file)) == 0;
}

int posix_last_write_date(FileHandle file, FileDate* date) {
  struct stat st;
  if (::fstat(static_cast<int>(file), &st) != 0) return 0;
  struct tm utc;
  if (::gmtime_r(&st.st_mtime, &utc) == nullptr) return 0;
  date->year = static_cast<uint32_t>(utc.tm_year + 1900);
  date->month = static_cast<uint32_t>(utc.tm_mon + 1);
  date->day = static_cast<uint32_t>(utc.tm_mday);
  return 1;
}

// The descriptor is released even when close reports an error, so it is never closed twice.
int posix_close(FileHandle file) {
  return ::close(static_cast<int>(file)) == 0;
}

// Makes the rename itself durable; a folder that cannot be synced costs durability only, not the save.
void sync_folder_of(const std::string& path) {
  const auto slash = path.find_last_of('/');
  const std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

int posix_replace(FileName from, FileName to) {
  std::string from_path;
  std::string to_path;
  if (!path_of(from, &from_path) || !path_of(to, &to_path)) return 0;
  // A replaced file keeps its permissions, as it would when emptied and rewritten in place (set-id bits aside).
  struct stat st;
  if (::stat(to_path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) ::chmod(from_path.c_str(), st.st_mode & 0777);
  if (::rename(from_path.c_str(), to_path.c_str()) != 0) return 0;
  sync_folder_of(to_path);
  return 1;
}

int posix_remove(FileName name) {
  std::string path;
  return path_of(name, &path) && ::unlink(path.c_str()) == 0;
}

// lstat: a link that leads nowhere still takes the name, as O_EXCL sees it.
int posix_exists(FileName name) {
  std::string path;
  struct stat st;
  return path_of(name, &path) && ::lstat(path.c_str(), &st) == 0;
}

int posix_truncate(FileHandle file, uint64_t size) {
  if (size > static_cast<uint64_t>(INT64_MAX)) return 0;
  int result;
  do {
    result = ::ftruncate(static_cast<int>(file), static_cast<off_t>(size));
  } while (result != 0 && errno == EINTR);
  return result == 0;
}

int posix_identity(FileHandle file, FileIdentity* identity) {
  struct stat st;
  if (::fstat(static_cast<int>(file), &st) != 0) return 0;
  identity->volume = static_cast<uint64_t>(st.st_dev);
  identity->index = static_cast<uint64_t>(st.st_ino);
  return 1;
}

constexpr FileSeam kPosixFileSeam = {
    posix_open,  posix_size,    posix_read_at, posix_write_at, posix_flush,    posix_last_write_date,
    posix_close, posix_replace, posix_remove,  posix_exists,   posix_truncate, posix_identity};

}  // namespace

FileSeam file_seam = kPosixFileSeam;

const FileSeam& file_seam_defaults() {
  return kPosixFileSeam;
}
