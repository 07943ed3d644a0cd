// The name of the temporary file beside a target: the target's name plus ".~N.tmp" when that fits in one name
// component of the file system, and otherwise the start of the target's last component, cut between characters,
// plus that suffix, in the same folder.
#pragma once
#include <cstddef>
#include <string>

// What one name component is measured in: UTF-16 units (Windows) or the bytes of its UTF-8 form (POSIX).
enum class NameUnits { utf16, utf8_bytes };
#if defined(_WIN32)
constexpr NameUnits kSystemNameUnits = NameUnits::utf16;
#else
constexpr NameUnits kSystemNameUnits = NameUnits::utf8_bytes;
#endif
// The longest name component, in those units, that NTFS and the usual POSIX file systems accept.
constexpr std::size_t kNameComponentLimit = 255;

// Narrow names are UTF-8; wide names are UTF-16 where wchar_t has 16 bits and UTF-32 elsewhere.
std::string temp_name_beside(const std::string& target, int attempt, NameUnits units = kSystemNameUnits);
std::wstring temp_name_beside(const std::wstring& target, int attempt, NameUnits units = kSystemNameUnits);
