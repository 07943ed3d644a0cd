/*
 * Reads and writes test files whole, with no translation of line ends, and prepares a folder for
 * each test. Text reading goes through the byte reader, so a missing file gives an empty string
 * too. The folder helper deletes before it creates, since creating alone would keep old contents.
 */
#include "file_bytes.h"

#include <cstdio>
#include <fstream>

#include <unistd.h>

namespace fs = std::filesystem;

std::vector<unsigned char> read_binary_file(const fs::path& path) {
  std::vector<unsigned char> bytes;
  if (FILE* in = std::fopen(path.c_str(), "rb")) {
    unsigned char buffer[65536];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, in)) > 0) bytes.insert(bytes.end(), buffer, buffer + n);
    std::fclose(in);
  }
  return bytes;
}

std::string read_text_file(const fs::path& path) {
  const auto bytes = read_binary_file(path);
  return std::string(bytes.begin(), bytes.end());
}

void write_binary_file(const fs::path& path, const std::vector<unsigned char>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

fs::path fresh_test_folder(const std::string& prefix, const std::string& suite, const std::string& name) {
  std::string leaf = suite + "." + name;
  for (char& c : leaf) {
    // A slash left in the name would split the leaf into nested folders.
    if (c == '/') c = '_';
  }
  const fs::path folder = fs::temp_directory_path() / (prefix + "-" + std::to_string(getpid())) / leaf;
  fs::remove_all(folder);
  fs::create_directories(folder);
  return folder;
}
