/*
 * Turns program output into JSON values that tests can compare, with jq as the parser for report
 * files and sscanf for the module info line.
 */
#include "z512/testing/report_lines.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>

#include "z512/testing/process.h"

using nlohmann::json;

const std::string kUnparsed = "unparsed";

std::vector<json> jq_lines(const std::filesystem::path& report) {
  ProcessRequest request;
  // With -R each line is parsed by itself, so a broken one yields the kUnparsed string and the
  // rest are still read.
  request.argv = {"/usr/bin/env", "jq", "-R", "-c", "try fromjson catch \"" + kUnparsed + "\"", report.string()};
  request.timeout_seconds = 60;
  const ProcessResult result = run_process(request);
  EXPECT_EQ(result.exit_code, 0) << result.err;
  std::vector<json> lines;
  std::istringstream out(result.out);
  for (std::string line; std::getline(out, line);) lines.push_back(json::parse(line));
  return lines;
}

json firmware_of_info(const std::string& info) {
  unsigned version = 0, date = 0, size = 0, crc = 0, mode = 0;
  if (std::sscanf(info.c_str(), "version=0x%x date=0x%x size=%u crc32=0x%x mode=0x%x", &version, &date, &size, &crc,
                  &mode) != 5) {
    ADD_FAILURE() << "module info: " << info;
    return nullptr;
  }
  // Size zero gives null without failing the test, unlike a line that does not parse.
  if (size == 0) return nullptr;
  char text[32];
  // Version 0x0105 becomes "1.05". The date's hex digits are read as decimal ones, so 0x20240315
  // becomes "2024-03-15".
  std::snprintf(text, sizeof text, "%u.%02u", version >> 8, version & 0xFF);
  const std::string version_text = text;
  std::snprintf(text, sizeof text, "%04x-%02x-%02x", date >> 16, (date >> 8) & 0xFF, date & 0xFF);
  const std::string iso = text;
  std::snprintf(text, sizeof text, "%08X", crc);
  return {{"version", version_text}, {"date", iso}, {"size", size}, {"crc32", text}, {"mode", mode}};
}
