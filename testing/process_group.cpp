/*
 * Signals the members of a process group one by one, passing over programs started from Wine's
 * system32 folder. It walks /proc and reads each process's group and command line, because a plain
 * group kill could not leave any out.
 */
#include "z512/testing/process_group.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <sstream>
#include <string>

namespace {

// A small file of /proc, whole ("" when the process has gone).
std::string proc_file(const std::string& pid, const char* name) {
  const int fd = open(("/proc/" + pid + "/" + name).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  std::string text;
  char buffer[1024];
  // Read until the end, since /proc files do not report their length beforehand.
  for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(n));
  close(fd);
  return text;
}

// The process group of a process, from /proc/PID/stat (the field after the state, past the command's parentheses);
// -1 when it has gone.
pid_t group_of(const std::string& pid) {
  const std::string text = proc_file(pid, "stat");
  // The last parenthesis is sought because a command name may contain one: "42 (a) b) S 1 40"
  // leaves " S 1 40", which gives group 40.
  const auto end_of_name = text.rfind(')');
  if (end_of_name == std::string::npos) return -1;
  std::istringstream fields(text.substr(end_of_name + 1));
  std::string state;
  long parent = 0;
  long group = -1;
  fields >> state >> parent >> group;
  return fields ? static_cast<pid_t>(group) : -1;
}

// Arguments in cmdline are separated by NUL, so the first is the program's path; case is ignored,
// as in Windows paths.
bool wine_program(const std::string& pid) {
  const std::string cmdline = proc_file(pid, "cmdline");
  const std::string first = cmdline.substr(0, cmdline.find('\0'));
  std::string lower;
  for (char c : first) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower.rfind("c:\\windows\\system32\\", 0) == 0;
}

}  // namespace

void signal_group_but_wine_programs(pid_t group, int signal_number) {
  DIR* proc = opendir("/proc");
  if (!proc) {
    // Without /proc members cannot be told apart, so the whole group gets the signal, Wine's
    // programs included.
    kill(-group, signal_number);
    return;
  }
  while (const dirent* entry = readdir(proc)) {
    const std::string pid = entry->d_name;
    if (pid.empty() || !std::isdigit(static_cast<unsigned char>(pid[0]))) continue;
    if (group_of(pid) != group || wine_program(pid)) continue;
    kill(static_cast<pid_t>(std::atol(pid.c_str())), signal_number);
  }
  closedir(proc);
}
