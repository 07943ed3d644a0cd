// Files and folders for the tests: temporary folders, whole-file reads and writes, file times, sparse files,
// firmware images.
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

using Bytes = std::vector<uint8_t>;

// A fresh folder under the system's temporary folder, removed with everything in it.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }
  // Names (UTF-8) of everything in the folder, sorted.
  std::vector<std::string> entries() const;

 private:
  std::filesystem::path path_;
};

// An empty folder for one test that stays after it, for a look at what a program left behind, below the system's
// temporary folder: PREFIX-<process id>/SUITE.NAME (parameterised names' slashes become underscores). Anything an
// earlier run left there is removed.
std::filesystem::path fresh_test_folder(const std::string& prefix, const std::string& suite, const std::string& name);

// Throws when the file cannot be written.
void write_file(const std::filesystem::path& path, const Bytes& bytes);
// Throws when the file cannot be read: for what the test itself made.
Bytes read_file(const std::filesystem::path& path);
// Empty when the file cannot be read: for what a program may or may not have left.
Bytes read_binary_file(const std::filesystem::path& path);
std::string read_text_file(const std::filesystem::path& path);

// Sets the last-write time to the given UTC time.
void set_write_time_utc(const std::filesystem::path& path, int year, int month, int day, int hour, int minute);
// A file of the given size without writing its bytes (sparse where the file system allows).
void make_sized_file(const std::filesystem::path& path, uint64_t size);

// A firmware image of length bytes: 0xE5 at offsets 3 and 7, a byte pattern elsewhere, and when version and
// date are given, the "VER." block with those characters.
Bytes make_image(uint32_t length, const std::string& version = "", const std::string& date = "");
