// The words of scenario files and request logs.
#pragma once
#include <cstdint>

#include "z512/emulator/core.h"

const char* emu_driver_name(uint32_t driver);    // "universal", "legacy"; null for another value
const char* emu_request_name(uint32_t request);  // "handle_open" ... "unknown"; null for another value
const char* emu_outcome_name(uint32_t outcome);  // "ok", "hang", "fail", "refuse", "short", "unplug", "corrupt"

// Reverse lookups: nonzero when the word is known.
int emu_driver_from_name(const char* word, uint32_t* driver);
int emu_request_from_name(const char* word, uint8_t* request);
int emu_fault_kind_from_name(const char* word, uint8_t* kind);
