// Firmware images made by the project itself, for demonstrations and tests: valid for the module (the two
// 0xE5 marker bytes), with a version block and deterministic contents.
#pragma once
#include <cstdint>
#include <vector>

// version: four digits such as "0105"; date: eight digits such as "20090616"; size at least 144.
std::vector<uint8_t> make_sample_image(uint32_t size, const char* version, const char* date, uint32_t seed = 1);
