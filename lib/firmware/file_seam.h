// The small file seam: the few file operations the firmware library needs, over the Win32 file API on
// Windows and POSIX calls elsewhere. Every open lets others read the file and forbids them to write it.
#pragma once
#include <cstdint>

// A Win32 HANDLE or a POSIX descriptor; the invalid value is all ones on both.
using FileHandle = std::intptr_t;
constexpr FileHandle kInvalidFileHandle = -1;
