// The lines the emulated module writes to its request log (requests.log) for the sequences every program runs,
// each line with its line end, so that a test writes the expected log of a whole run as a sum of its steps.
// The module is the universal driver's at slot 5 unless one is named ("legacy 3").
#pragma once
#include <cstdint>
#include <string>
#include <vector>

inline constexpr const char kUniversalSlot5[] = "universal 5";

// One control request with its setup fields and outcome ("ok", "fail", "short", "hang", "refuse", "unplug").
std::string request_line(const std::string& request, int dir, uint32_t value, uint32_t index, uint32_t size,
                         const std::string& outcome = "ok", const std::string& module = kUniversalSlot5);

// Connecting: the module's handle opened and its type asked, a session opened, the bootrom information and the
// firmware descriptor read. The session stays open and the handle with it.
std::string connect_log(const std::string& module = kUniversalSlot5);
// The whole query of one module as a listing sends it: its handle opened (and, on the universal driver, its type
// asked), a session opened, the bootrom information and the firmware descriptor read, the session and the handle
// closed.
std::string query_log(const std::string& module = kUniversalSlot5);
// Opening a session: step 1, and step 2 unless step 1 failed.
std::string session_open_log(const std::string& open = "ok", const std::string& token = "ok",
                             const std::string& module = kUniversalSlot5);
std::string session_close_log(const std::string& outcome = "ok", const std::string& module = kUniversalSlot5);
std::string handle_close_log(const std::string& module = kUniversalSlot5);
// Letting the module go: its session closed, then its handle.
std::string disconnect_log(const std::string& module = kUniversalSlot5);

// The flash blocks move one page (1024 bytes) at a time.
inline constexpr uint32_t kPage = 1024;
// Reading the blocks first to last - 1 of an image of image_size bytes, each one page or the image's rest.
std::string read_blocks_log(uint32_t image_size, uint32_t first, uint32_t last, const std::string& outcome = "ok");
// Programming the pages first to last - 1: always whole pages.
std::string write_blocks_log(uint32_t first, uint32_t last, const std::string& outcome = "ok");

// Writing and reading the firmware descriptor.
std::string write_info_log(const std::string& outcome = "ok");
std::string read_info_log(const std::string& outcome = "ok");

// The log's lines without their line ends.
std::vector<std::string> log_lines(const std::string& log);
