/*
 * Gives the tests real files and folders to work on. TempDir and fresh_test_folder both clear a
 * folder whose path contains the process id and create it anew, but only TempDir removes it at the
 * end. The readers share one loop and differ in what happens when a file cannot be opened:
 * read_file throws, the others return nothing. Removal, file times and file sizes have separate
 * Windows and POSIX versions.
 */
#include "z512/testing/files.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <fstream>
#include <stdexcept>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/time.h>
#include <unistd.h>

#include <ctime>
#endif

namespace fs = std::filesystem;

namespace {

int process_id() {
#ifdef _WIN32
  return static_cast<int>(GetCurrentProcessId());
#else
  return static_cast<int>(getpid());
#endif
}

// Returns false only when the file cannot be opened. A short last read sets the stream to failed,
// so gcount decides too: 70000 bytes arrive as 65536, then 4464, and the next read yields 0 and
// ends the loop.
bool read_whole_file(const fs::path& path, Bytes* bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  char buffer[65536];
  while (in.read(buffer, sizeof buffer) || in.gcount() > 0) bytes->insert(bytes->end(), buffer, buffer + in.gcount());
  return true;
}

#ifdef _WIN32
// Everything below folder (a name in the extended-length form), then folder itself. Links to folders are removed,
// never followed. Failures are left for the caller to see: the folder is still there.
void remove_tree(const std::wstring& folder) {
  WIN32_FIND_DATAW found;
  const HANDLE find = FindFirstFileW((folder + L"\\*").c_str(), &found);
  if (find != INVALID_HANDLE_VALUE) {
    do {
      const std::wstring name = found.cFileName;
      // The continue still runs FindNextFileW in the loop condition, so the search moves on.
      if (name == L"." || name == L"..") continue;
      const std::wstring child = folder + L"\\" + name;
      const DWORD attributes = found.dwFileAttributes;
      if ((attributes & FILE_ATTRIBUTE_DIRECTORY) && !(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        remove_tree(child);
      } else if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
        // On a link this deletes the link alone. A real folder has to be empty first, hence the
        // recursion above.
        RemoveDirectoryW(child.c_str());
      } else {
        // DeleteFileW refuses read-only files.
        if (attributes & FILE_ATTRIBUTE_READONLY) SetFileAttributesW(child.c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileW(child.c_str());
      }
    } while (FindNextFileW(find, &found));
    // An open search keeps the folder in use, so it is closed before the folder is removed.
    FindClose(find);
  }
  RemoveDirectoryW(folder.c_str());
}
#endif

// Removes folder with everything in it; throws when something stays. The tests make names past the usual path
// limit, which std::filesystem of mingw-w64 cannot remove: on Windows the extended-length form of the system's
// calls removes them.
void remove_folder(const fs::path& folder) {
#ifdef _WIN32
  // Windows takes an extended name literally, so the path must be absolute and use backslashes
  // before the prefix goes on.
  const std::wstring extended = L"\\\\?\\" + fs::absolute(folder).make_preferred().wstring();
  remove_tree(extended);
  // remove_tree reports nothing; whether the folder still exists is the test of success.
  if (GetFileAttributesW(extended.c_str()) != INVALID_FILE_ATTRIBUTES) {
    throw std::runtime_error("cannot remove " + folder.u8string());
  }
#else
  fs::remove_all(folder);
#endif
}

}  // namespace

// A folder of the same name that an earlier process left (Wine reuses process ids) is removed first.
TempDir::TempDir() {
  // The process id keeps test programs apart, the counter the folders within one; it is atomic so
  // that two threads never get the same number.
  static std::atomic<int> counter{0};
  path_ = fs::temp_directory_path() / ("z512fw-test-" + std::to_string(process_id()) + "-" + std::to_string(counter++));
  remove_folder(path_);
  fs::create_directories(path_);
}

TempDir::~TempDir() {
  // An exception leaving a destructor would end the program.
  try {
    remove_folder(path_);
  } catch (const std::exception&) {
    // What cannot be removed stays; the next TempDir of this name removes it or says why it cannot.
  }
}

std::vector<std::string> TempDir::entries() const {
  std::vector<std::string> names;
  // The iterator promises no order, hence the sort. Subfolders are listed but not entered.
  for (const auto& entry : fs::directory_iterator(path_)) names.push_back(entry.path().filename().u8string());
  std::sort(names.begin(), names.end());
  return names;
}

fs::path fresh_test_folder(const std::string& prefix, const std::string& suite, const std::string& name) {
  std::string leaf = suite + "." + name;
  // A slash would split the name into nested folders: "A/B.C/0" becomes "A_B.C_0".
  for (char& c : leaf) {
    if (c == '/') c = '_';
  }
  const fs::path folder = fs::temp_directory_path() / (prefix + "-" + std::to_string(process_id())) / leaf;
  remove_folder(folder);
  fs::create_directories(folder);
  return folder;
}

void write_file(const fs::path& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

Bytes read_file(const fs::path& path) {
  Bytes bytes;
  if (!read_whole_file(path, &bytes)) throw std::runtime_error("cannot read " + path.string());
  return bytes;
}

Bytes read_binary_file(const fs::path& path) {
  Bytes bytes;
  read_whole_file(path, &bytes);
  // The result is ignored above, so a missing file looks the same as an empty one.
  return bytes;
}

std::string read_text_file(const fs::path& path) {
  const Bytes bytes = read_binary_file(path);
  return std::string(bytes.begin(), bytes.end());
}

#ifdef _WIN32
void set_write_time_utc(const fs::path& path, int year, int month, int day, int hour, int minute) {
  SYSTEMTIME st{};
  st.wYear = static_cast<WORD>(year);
  st.wMonth = static_cast<WORD>(month);
  st.wDay = static_cast<WORD>(day);
  st.wHour = static_cast<WORD>(hour);
  st.wMinute = static_cast<WORD>(minute);
  FILETIME ft;
  HANDLE h = CreateFileW(path.wstring().c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  // The chain stops at the first failure, so ft is read only once it is filled; an impossible date
  // such as month 13 ends in the exception.
  const bool ok = h != INVALID_HANDLE_VALUE && SystemTimeToFileTime(&st, &ft) && SetFileTime(h, nullptr, nullptr, &ft);
  if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
  if (!ok) throw std::runtime_error("cannot set the time of " + path.string());
}

void make_sized_file(const fs::path& path, uint64_t size) {
  HANDLE h =
      CreateFileW(path.wstring().c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  LARGE_INTEGER end;
  end.QuadPart = static_cast<LONGLONG>(size);
  // Setting the end beyond the current one extends the file without writing data.
  const bool ok = h != INVALID_HANDLE_VALUE && SetFilePointerEx(h, end, nullptr, FILE_BEGIN) && SetEndOfFile(h);
  if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
  if (!ok) throw std::runtime_error("cannot size " + path.string());
}
#else
void set_write_time_utc(const fs::path& path, int year, int month, int day, int hour, int minute) {
  struct tm utc {};
  // tm counts years from 1900 and months from 0, so June 2009 is 109 and 5. timegm reads the
  // fields as UTC, where mktime would apply the local zone.
  utc.tm_year = year - 1900;
  utc.tm_mon = month - 1;
  utc.tm_mday = day;
  utc.tm_hour = hour;
  utc.tm_min = minute;
  const time_t when = timegm(&utc);
  const struct timeval times[2] = {{when, 0}, {when, 0}};
  if (utimes(path.c_str(), times) != 0) throw std::runtime_error("cannot set the time of " + path.string());
}

void make_sized_file(const fs::path& path, uint64_t size) {
  // truncate needs an existing file; the bytes it adds read as zero.
  write_file(path, {});
  if (truncate(path.c_str(), static_cast<off_t>(size)) != 0) throw std::runtime_error("cannot size " + path.string());
}
#endif

Bytes make_image(uint32_t length, const std::string& version, const std::string& date) {
  Bytes image(length);
  // The values run 1, 8, 15 and so on modulo 256 and repeat only after 256 bytes, so shifted
  // contents are noticed.
  for (uint32_t i = 0; i < length; ++i) image[i] = static_cast<uint8_t>(i * 7 + 1);
  if (length > 7) image[3] = image[7] = 0xE5;
  // The block ends at 136 + 8 = 144, so shorter images get none. Text shorter than its field
  // leaves pattern bytes in the rest.
  if (!version.empty() && length >= 144) {
    std::memcpy(&image[128], "VER.", 4);
    std::memcpy(&image[132], version.data(), std::min<size_t>(version.size(), 4));
    std::memcpy(&image[136], date.data(), std::min<size_t>(date.size(), 8));
  }
  return image;
}
