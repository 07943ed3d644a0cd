#include "temp_name.h"

#include <cstdint>

#include "z512/utf8.h"

namespace {

bool is_separator(uint32_t c) {
#if defined(_WIN32)
  return c == '/' || c == '\\';
#else
  return c == '/';
#endif
}

std::size_t cost_of(uint32_t code_point, NameUnits units) {
  if (units == NameUnits::utf16) return code_point >= 0x10000 ? 2 : 1;
  if (code_point < 0x80) return 1;
  if (code_point < 0x800) return 2;
  return code_point < 0x10000 ? 3 : 4;
}

// The length in code units of the character at name[i] and its cost in units. A byte that starts no UTF-8
// sequence, and a lone surrogate, are characters of their own.
std::size_t character_at(const std::string& name, std::size_t i, NameUnits units, std::size_t* cost) {
  std::size_t length = utf8_sequence_length(static_cast<unsigned char>(name[i]));
  std::size_t have = 1;
  while (have < length && i + have < name.size() && (static_cast<unsigned char>(name[i + have]) & 0xC0) == 0x80) {
    ++have;
  }
  if (have < length) length = 1;
  if (units == NameUnits::utf8_bytes) {
    *cost = length;
  } else {
    *cost = length == 4 ? 2 : 1;
  }
  return length;
}

std::size_t character_at(const std::wstring& name, std::size_t i, NameUnits units, std::size_t* cost) {
  auto c = static_cast<uint32_t>(name[i]);
  std::size_t length = 1;
  if (sizeof(wchar_t) == 2 && c >= 0xD800 && c <= 0xDBFF && i + 1 < name.size()) {
    const auto low = static_cast<uint32_t>(name[i + 1]);
    if (low >= 0xDC00 && low <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
      length = 2;
    }
  }
  *cost = cost_of(c, units);
  return length;
}

template <typename Char>
std::basic_string<Char> temp_name(const std::basic_string<Char>& target, int attempt, NameUnits units) {
  const std::string ascii_suffix = ".~" + std::to_string(attempt) + ".tmp";
  const std::basic_string<Char> suffix(ascii_suffix.begin(), ascii_suffix.end());
  std::size_t start = target.size();
  while (start > 0 && !is_separator(static_cast<uint32_t>(target[start - 1]))) --start;

  // The longest start of the last component that leaves room for the suffix; the whole of it when it fits.
  std::size_t kept = start;
  std::size_t used = suffix.size();
  for (std::size_t i = start; i < target.size();) {
    std::size_t cost = 0;
    const std::size_t length = character_at(target, i, units, &cost);
    if (used + cost > kNameComponentLimit) break;
    used += cost;
    i += length;
    kept = i;
  }
  return target.substr(0, kept) + suffix;
}

}  // namespace

std::string temp_name_beside(const std::string& target, int attempt, NameUnits units) {
  return temp_name(target, attempt, units);
}

std::wstring temp_name_beside(const std::wstring& target, int attempt, NameUnits units) {
  return temp_name(target, attempt, units);
}
