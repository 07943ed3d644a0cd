/*
 * Gets the host name and builds full paths with POSIX calls, without resolving links or "..".
 */
#include <unistd.h>

#include <climits>
#include <string>

#include "host_facts.h"

std::string host_computer_name() {
  char name[256] = {};
  // The last byte is held back and stays zero, so name is terminated.
  if (gethostname(name, sizeof name - 1) != 0) return "";
  return name;
}

std::string host_full_path(const char* name) {
  if (name[0] == '/') return name;
  char folder[PATH_MAX];
  if (getcwd(folder, sizeof folder) == nullptr) return name;
  std::string path = folder;
  if (path.empty() || path.back() != '/') path += '/';
  return path + name;
}
