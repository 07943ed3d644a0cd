// The report file over POSIX calls: an fcntl record lock, which NFS and SMB mounts pass on to the server.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "report_file.h"

FileHandle report_file_open(const char* name) {
  // O_APPEND: the one write lands at the end even where another writer ignores the lock.
  const int fd = open(name, O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY, 0666);
  struct stat info = {};
  if (fd < 0 || fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    if (fd >= 0) close(fd);
    return kInvalidFileHandle;
  }
  return fd;
}

bool report_file_lock(FileHandle file) {
  struct flock lock = {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;  // start 0, length 0: the whole file, however long it grows
  while (fcntl(static_cast<int>(file), F_SETLKW, &lock) != 0) {
    if (errno != EINTR) return false;  // Ctrl+C arrives as a signal; the record is still written
  }
  return true;
}

// Closing the file lets go of the lock.
void report_file_unlock(FileHandle) {}
