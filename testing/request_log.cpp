/*
 * Composes the log text expected for sequences of device requests, so that it can be compared with
 * a real log. Nearly every line comes from request_line, and the longer logs join the shorter ones
 * in the order the requests are made: open, session, info, blocks, close.
 */
#include "z512/testing/request_log.h"

#include <algorithm>
#include <cstdio>
#include <sstream>

std::string request_line(const std::string& request, int dir, uint32_t value, uint32_t index, uint32_t size,
                         const std::string& outcome, const std::string& module) {
  // The longest text these 32-bit fields can give is 67 characters, so nothing is cut.
  char fields[96];
  std::snprintf(fields, sizeof fields, " dir=%d value=0x%04X index=0x%04X size=%u ", dir, value, index, size);
  return module + " " + request + fields + outcome + "\n";
}

std::string connect_log(const std::string& module) {
  return module + " handle_open ok\n" + module + " type_query size=80 ok\n" + session_open_log("ok", "ok", module) +
         request_line("get_info", 1, 0, 0x0100, 16, "ok", module) +
         request_line("read_info", 1, 0, 0x0200, 20, "ok", module);
}

std::string query_log(const std::string& module) {
  std::string log = module + " handle_open ok\n";
  // Only modules whose name starts with "universal " get the type query here, whereas connect_log
  // writes it for any module.
  if (module.rfind("universal ", 0) == 0) log += module + " type_query size=80 ok\n";
  return log + session_open_log("ok", "ok", module) + request_line("get_info", 1, 0, 0x0100, 16, "ok", module) +
         request_line("read_info", 1, 0, 0x0200, 20, "ok", module) + disconnect_log(module);
}

std::string session_open_log(const std::string& open, const std::string& token, const std::string& module) {
  std::string log = request_line("session_open", 1, 0, 0, 8, open, module);
  // The token is expected only after a successful open; a failed open ends the log there.
  if (open == "ok") log += request_line("session_token", 0, 0, 0, 4, token, module);
  return log;
}

std::string session_close_log(const std::string& outcome, const std::string& module) {
  return request_line("session_close", 0, 0, 0x0300, 0, outcome, module);
}

std::string handle_close_log(const std::string& module) {
  return module + " handle_close ok\n";
}

std::string disconnect_log(const std::string& module) {
  return session_close_log("ok", module) + handle_close_log(module);
}

// Covers blocks from first up to but not including last; equal bounds give an empty log. Each
// block must start within image_size, or the unsigned subtraction for the size wraps.
std::string read_blocks_log(uint32_t image_size, uint32_t first, uint32_t last, const std::string& outcome) {
  std::string log;
  for (uint32_t block = first; block < last; ++block) {
    const uint32_t address = block * kPage;
    // The address is split: its low 16 bits go in value, the rest in the low bits of index.
    // Address 0x12000 gives value 0x2000 and index 0x0301. The final block is shortened to what
    // remains of the image.
    log += request_line("read_flash", 1, address & 0xFFFF, 0x0300 | (address >> 16),
                        std::min(kPage, image_size - address), outcome);
  }
  return log;
}

std::string write_blocks_log(uint32_t first, uint32_t last, const std::string& outcome) {
  std::string log;
  for (uint32_t block = first; block < last; ++block) {
    const uint32_t address = block * kPage;
    // Writes are always a full page, even for the last block, so no image size is needed.
    log += request_line("write_flash", 0, address & 0xFFFF, 0x0100 | (address >> 16), kPage, outcome);
  }
  return log;
}

std::string write_info_log(const std::string& outcome) {
  return request_line("write_info", 0, 0, 0x0200, 20, outcome);
}

std::string read_info_log(const std::string& outcome) {
  return request_line("read_info", 1, 0, 0x0200, 20, outcome);
}

// The newline that ends the log adds no empty last line, and an empty log gives no lines.
std::vector<std::string> log_lines(const std::string& log) {
  std::vector<std::string> lines;
  std::istringstream in(log);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}
