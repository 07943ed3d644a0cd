#include "report_file.h"

#include <cstdint>
#include <limits>
#include <mutex>

namespace {

// The file lock keeps programs apart; threads of one program need this one too, as a POSIX record lock belongs
// to the whole process.
std::mutex g_report_mutex;

// Under the file's lock: the record, after a "\n" that ends a cut-off last line, written at the end in one write
// and flushed. Where that fails, the file is cut back to its size before, so that no part of the record stays.
bool append_locked(FileHandle file, const std::string& line) {
  uint64_t size = 0;
  if (!file_seam.size(file, &size)) return false;
  std::string record;
  if (size > 0) {
    char last = '\n';
    uint32_t moved = 0;
    if (!file_seam.read_at(file, &last, 1, size - 1, &moved) || moved != 1) return false;
    if (last != '\n') record = "\n";
  }
  record += line;
  if (record.size() > std::numeric_limits<uint32_t>::max()) return false;
  const auto count = static_cast<uint32_t>(record.size());
  uint32_t moved = 0;
  if (file_seam.write_at(file, record.data(), count, size, &moved) && moved == count && file_seam.flush(file)) {
    return true;
  }
  if (file_seam.truncate(file, size)) file_seam.flush(file);
  return false;
}

bool open_and_append(const char* name, const std::string* line, FileError* status) {
  const FileHandle file = report_file_open(name);
  if (file == kInvalidFileHandle) {
    *status = FILE_CANNOT_OPEN;
    return false;
  }
  bool written = true;
  if (line != nullptr) {
    written = report_file_lock(file);
    if (written) {
      written = append_locked(file, *line);
      report_file_unlock(file);
    }
  }
  const bool closed = file_seam.close(file) != 0;
  *status = written && closed ? FILE_OK : FILE_IO_ERROR;
  return *status == FILE_OK;
}

}  // namespace

bool report_file_check(const char* name, FileError* status) {
  const std::lock_guard<std::mutex> hold(g_report_mutex);
  return open_and_append(name, nullptr, status);
}

bool report_file_append(const char* name, const std::string& line, FileError* status) {
  const std::lock_guard<std::mutex> hold(g_report_mutex);
  return open_and_append(name, &line, status);
}
