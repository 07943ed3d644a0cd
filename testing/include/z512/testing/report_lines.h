// Report lines as a user's script reads them: with jq, one by one; and the firmware value a report should give for
// a module's saved state. Shared by the console's and the window's report tests.
#pragma once
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

// What jq_lines gives for a line that is no JSON.
extern const std::string kUnparsed;

// The report's lines as jq reads them (each parsed again here); a line that is no JSON comes back as kUnparsed.
std::vector<nlohmann::json> jq_lines(const std::filesystem::path& report);

// FW as a report should give it for the emulator's .info line of a module ("version=0x00000106 date=0x20091201
// size=24576 crc32=0x... mode=0x00000001"); null for a descriptor of size 0.
nlohmann::json firmware_of_info(const std::string& info);
