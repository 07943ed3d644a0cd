// A version word as every program shows it: the major, a point, and the minor in two digits ("1.05").
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>

inline std::string version_text(uint32_t version) {
  char text[32];
  std::snprintf(text, sizeof text, "%lu.%02lu", static_cast<unsigned long>(version >> 8),
                static_cast<unsigned long>(version & 0xFF));
  return text;
}
