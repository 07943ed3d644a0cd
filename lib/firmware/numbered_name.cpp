// The numbered series of a name ("backup.bin", "backup_2.bin", "backup_3.bin"...), and a new file created under
// the first of them that nothing has.
#include <string>

#include "z512/firmware/file_io.h"

namespace {

// Enough for any folder a person fills; a file system that says every name is taken ends the search.
constexpr unsigned kLastNumber = 100000;

template <typename Char>
bool is_separator(Char c) {
#if defined(_WIN32)
  return c == Char('/') || c == Char('\\') || c == Char(':');
#else
  return c == Char('/');
#endif
}

template <typename Char>
std::basic_string<Char> numbered(const std::basic_string<Char>& name, unsigned number) {
  if (number <= 1) return name;
  std::size_t component = name.size();
  while (component > 0 && !is_separator(name[component - 1])) --component;
  std::size_t insert = name.size();
  const std::size_t dot = name.rfind(Char('.'));
  if (dot != std::basic_string<Char>::npos && dot > component) insert = dot;
  const std::string suffix = "_" + std::to_string(number);
  return name.substr(0, insert) + std::basic_string<Char>(suffix.begin(), suffix.end()) + name.substr(insert);
}

template <typename Char>
bool taken(const std::basic_string<Char>& name) {
  return file_seam.exists(file_name(name.c_str())) != 0;
}

template <typename Char>
std::basic_string<Char> first_free(const std::basic_string<Char>& name) {
  unsigned number = 1;
  while (number < kLastNumber && taken(numbered(name, number))) ++number;
  return numbered(name, number);
}

template <typename Char>
bool create_new(const std::basic_string<Char>& name, std::basic_string<Char>& created) {
  for (unsigned number = 1; number <= kLastNumber; ++number) {
    const std::basic_string<Char> candidate = numbered(name, number);
    OpenFile file(file_name(candidate.c_str()), FileOpenMode::create_new);
    if (file.is_open()) {
      created = candidate;
      return true;
    }
    // Refused for the name's sake goes on to the next; refused for the folder's sake would be refused again.
    if (!taken(candidate)) return false;
  }
  return false;
}

}  // namespace

std::string numbered_name(const std::string& name, unsigned number) {
  return numbered(name, number);
}
std::wstring numbered_name(const std::wstring& name, unsigned number) {
  return numbered(name, number);
}
std::string first_free_numbered_name(const std::string& name) {
  return first_free(name);
}
std::wstring first_free_numbered_name(const std::wstring& name) {
  return first_free(name);
}
bool create_numbered_new(const std::string& name, std::string& created) {
  return create_new(name, created);
}
bool create_numbered_new(const std::wstring& name, std::wstring& created) {
  return create_new(name, created);
}
