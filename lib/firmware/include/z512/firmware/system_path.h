// The form in which a file name goes to the wide Win32 calls (Windows only). Narrow names are UTF-8 and convert
// exactly; one that is not UTF-8 names no file. A name whose full path is too long for the usual calls goes in
// the \\?\ form of its full path (\\?\UNC\ for a share); a name already in that form passes unchanged.
#pragma once
#if defined(_WIN32)
#include <string>

#include "z512/firmware/file_seam.h"

// False when there is no name or the narrow name is not UTF-8.
bool system_path(FileName name, std::wstring& path);
#endif
