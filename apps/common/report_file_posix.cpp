// The report file over POSIX calls: an fcntl record lock, which NFS and SMB mounts pass on to the server.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "report_file.h"

namespace {

bool lock_whole_file(int fd) {
  struct flock lock = {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;  // start 0, length 0: the whole file, however long it grows
  while (fcntl(fd, F_SETLKW, &lock) != 0) {
    if (errno != EINTR) return false;  // Ctrl+C arrives as a signal; the record is still written
  }
  return true;
}

bool write_all(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t moved = write(fd, data, size);
    if (moved < 0 && errno == EINTR) continue;
    if (moved <= 0) return false;
    data += moved;
    size -= static_cast<std::size_t>(moved);
  }
  return true;
}

bool append(int fd, const std::string& line) {
  if (!lock_whole_file(fd)) return false;
  struct stat info = {};
  if (fstat(fd, &info) != 0) return false;
  std::string record;
  if (info.st_size > 0) {
    char last = '\n';
    if (pread(fd, &last, 1, info.st_size - 1) != 1) return false;
    if (last != '\n') record = "\n";
  }
  record += line;
  // O_APPEND: the one write lands at the end even where another writer ignores the lock.
  return write_all(fd, record.data(), record.size()) && fsync(fd) == 0;
}

}  // namespace

bool report_file_append_locked(const char* name, const std::string* line, FileError* status) {
  const int fd = open(name, O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY, 0666);
  struct stat info = {};
  if (fd < 0 || fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    if (fd >= 0) close(fd);
    *status = FILE_CANNOT_OPEN;
    return false;
  }
  const bool written = line == nullptr || append(fd, *line);
  const bool closed = close(fd) == 0;  // closing lets go of the lock
  *status = written && closed ? FILE_OK : FILE_IO_ERROR;
  return *status == FILE_OK;
}
