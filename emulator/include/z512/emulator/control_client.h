// Requests to the emulator driver's control device. Each returns 0, or the Windows error code of the failure.
#pragma once
#include <cstdint>
#include <vector>

unsigned long control_load(const std::vector<uint8_t>& image);
unsigned long control_clear();
unsigned long control_state(std::vector<uint8_t>* image);
