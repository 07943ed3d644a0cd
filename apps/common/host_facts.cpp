/*
 * Formats a time point as UTC text, or gives an empty string when the calendar conversion fails.
 */
#include "host_facts.h"

#include <cstdio>
#include <ctime>

std::string host_utc_time_text(std::chrono::system_clock::time_point time) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
  std::tm utc = {};
#if defined(_WIN32)
  if (gmtime_s(&utc, &seconds) != 0) return "";
#else
  if (gmtime_r(&seconds, &utc) == nullptr) return "";
#endif
  char text[80];
  // tm_year counts from 1900 and tm_mon from 0, so 126 and 11 print as 2026-12.
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02dZ", utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday,
                utc.tm_hour, utc.tm_min, utc.tm_sec);
  return text;
}
