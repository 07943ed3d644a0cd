// What z512fwpack needs to know about files and folders beyond the firmware library: where its own file lies,
// whether two names lead to one file, whether a name or a folder exists, and whether a name can name a file at
// all. Names are UTF-8, as the command line gives them (on Windows converted exactly from its UTF-16).
//
// The packer asks only through this table, so that tests can replace an entry and put every entry back with
// pack_platform_restore(). The defaults come from the platform's file: pack_platform_win32.cpp or _posix.cpp.
#pragma once
#include <string>

// What makes a name unfit for a new file, whatever its folder.
enum class NameFault {
  none,
  too_long,           // its last component is longer than 255 characters (bytes on POSIX)
  invalid_character,  // its last component holds a character no file name may hold (Windows: < > " | ? * and controls)
};

struct PackPlatform {
  // The folder of this program's own file, ending with a path separator; empty when it cannot be had.
  std::string (*own_folder)();
  // True when both names lead to the same existing file (also through different spellings or links).
  bool (*same_file)(const std::string& a, const std::string& b);
  // True when the name is an existing folder.
  bool (*is_folder)(const std::string& name);
  // True when something (a file or a folder) of that name exists.
  bool (*exists)(const std::string& name);
  // True when the folder that a file of this name would go into exists (the current folder for a bare name).
  bool (*folder_of_exists)(const std::string& name);
  NameFault (*name_fault)(const std::string& name);
};

// The live table; its initial entries are the defaults.
extern PackPlatform pack_platform;
// The entries of the linked platform file.
const PackPlatform& pack_platform_defaults();
// Puts every entry of the live table back to its default.
inline void pack_platform_restore() {
  pack_platform = pack_platform_defaults();
}
