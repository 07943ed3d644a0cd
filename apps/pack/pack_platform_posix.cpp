// Files and folders for z512fwpack on POSIX systems.
#include <sys/stat.h>
#include <unistd.h>

#include <climits>

#include "pack_platform.h"

namespace {

// readlink adds no terminating zero, so the string is built from the returned length; a failed
// call gives an empty folder. "/opt/z/pack" becomes "/opt/z/".
std::string posix_own_folder() {
  char path[PATH_MAX];
  const ssize_t length = ::readlink("/proc/self/exe", path, sizeof path - 1);
  if (length <= 0) return {};
  const std::string self(path, static_cast<std::size_t>(length));
  const auto slash = self.find_last_of('/');
  return slash == std::string::npos ? std::string() : self.substr(0, slash + 1);
}

bool posix_same_file(const std::string& a, const std::string& b) {
  struct stat sa;
  struct stat sb;
  // stat follows links, so a link and its target match. Inode numbers are unique only within one
  // file system, hence the device comparison.
  return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

bool posix_is_folder(const std::string& name) {
  struct stat st;
  return ::stat(name.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool posix_exists(const std::string& name) {
  struct stat st;
  return ::stat(name.c_str(), &st) == 0;
}

bool posix_folder_of_exists(const std::string& name) {
  const auto slash = name.find_last_of('/');
  if (slash == std::string::npos) return true;
  // For "/x.exe" the part before the slash is empty and stat would fail on it, so the root is
  // named outright.
  return posix_is_folder(slash == 0 ? "/" : name.substr(0, slash));
}

NameFault posix_name_fault(const std::string& name) {
  const auto slash = name.find_last_of('/');
  const std::size_t last = slash == std::string::npos ? name.size() : name.size() - slash - 1;
  return last > NAME_MAX ? NameFault::too_long : NameFault::none;
}

constexpr PackPlatform kPosixPlatform = {posix_own_folder, posix_same_file,        posix_is_folder,
                                         posix_exists,     posix_folder_of_exists, posix_name_fault};

}  // namespace

// A copy, so replacing entries here leaves the constant intact to restore from.
PackPlatform pack_platform = kPosixPlatform;

const PackPlatform& pack_platform_defaults() {
  return kPosixPlatform;
}
