/*
 * Finds a path's last name in one forward scan, without copying: the result points into the
 * caller's own string.
 */
#include "path_name.h"

namespace {

bool is_separator(wchar_t c) {
  return c == L'\\' || c == L'/';
}

}  // namespace

const wchar_t* last_path_component(const wchar_t* path) {
  const wchar_t* last = path;
  for (const wchar_t* at = path; at != nullptr && *at != L'\0'; ++at) {
    if ((is_separator(*at) || *at == L':') && at[1] != L'\0' && !is_separator(at[1])) last = at + 1;
  }
  return last;
}
