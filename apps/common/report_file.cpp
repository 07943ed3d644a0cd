#include "report_file.h"

#include <mutex>

namespace {

// The file lock keeps programs apart; threads of one program need this one too, as a POSIX record lock belongs
// to the whole process.
std::mutex g_report_mutex;

}  // namespace

bool report_file_check(const char* name, FileError* status) {
  const std::lock_guard<std::mutex> hold(g_report_mutex);
  return report_file_append_locked(name, nullptr, status);
}

bool report_file_append(const char* name, const std::string& line, FileError* status) {
  const std::lock_guard<std::mutex> hold(g_report_mutex);
  return report_file_append_locked(name, &line, status);
}
