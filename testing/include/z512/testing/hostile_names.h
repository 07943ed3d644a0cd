// File names that an ANSI code page, a best-fit mapping or a 260-character limit would change or refuse, for the
// program suites: each must reach the file system exactly as given. Names are UTF-8.
#pragma once
#include <cstddef>
#include <ostream>
#include <string>
#include <vector>

struct HostileName {
  const char* label;  // the case's name in a test's name: ASCII letters, digits and underscores
  std::string name;   // one name component
  // A file beside it whose name is the look-alike a code page makes of the name ("fws.bin" for "fwσ.bin"); it
  // must never be opened or changed. Empty when there is none.
  std::string decoy;
  friend void PrintTo(const HostileName& name, std::ostream* os) { *os << name.label; }
};

// Greek with its best-fit decoy under code page 1252, Latin with its decoy under 1251, Cyrillic, Chinese, an emoji
// (a surrogate pair in UTF-16), and plain names of 249 and of 255 characters, the longest component NTFS takes.
inline std::vector<HostileName> hostile_names() {
  return {
      {"greek_with_decoy", "fw\xcf\x83.bin", "fws.bin"},
      {"latin_with_decoy", "fw_caf\xc3\xa9.bin", "fw_cafe.bin"},
      {"cyrillic", "\xd0\xbf\xd1\x80\xd0\xbe\xd1\x88\xd0\xb8\xd0\xb2\xd0\xba\xd0\xb0.bin", ""},
      {"chinese", "\xe5\x9b\xba\xe4\xbb\xb6.bin", ""},
      {"emoji", "fw\xf0\x9f\x94\xa5.bin", ""},
      {"component_249", std::string(245, 'n') + ".bin", ""},
      {"component_255", std::string(251, 'n') + ".bin", ""},
  };
}

// A folder's name in Russian, for programs kept in or run from such a folder: "Программы".
inline const std::string kCyrillicFolder = "\xd0\x9f\xd1\x80\xd0\xbe\xd0\xb3\xd1\x80\xd0\xb0\xd0\xbc\xd0\xbc\xd1\x8b";

// The Windows limit that the \\?\ form lifts: a full path of MAX_PATH (260) characters or more.
constexpr std::size_t kLongPathLength = 260;

// Relative folders, joined by separator, that take a full path starting with base_length characters past
// kLongPathLength before any file name is added: components of 100 characters, each under a Cyrillic letter so
// that the long path is no plain ASCII either.
inline std::string long_path_folders(std::size_t base_length, char separator) {
  std::string folders;
  std::size_t length = base_length;
  for (char c = 'a'; length <= kLongPathLength; ++c) {
    if (!folders.empty()) folders += separator;
    const std::string folder = "\xd0\xb4" + std::string(99, c);  // "д" and 99 letters: 100 characters
    folders += folder;
    length += 1 + 100;
  }
  return folders;
}

// The \\?\ form of a full Windows path ("C:\..."), which the system takes as it is, past 260 characters.
inline std::string extended_length_path(const std::string& full_windows_path) {
  return "\\\\?\\" + full_windows_path;
}
