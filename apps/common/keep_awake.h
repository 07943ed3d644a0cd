// Keeps the system from sleeping while a transfer runs, and gives back the state it found.
#pragma once
#include <cstdint>

// Asks for the system to stay awake; returns the state to give back, 0 when the request failed.
uint32_t keep_awake_begin();
// Gives back the state that keep_awake_begin found; nothing when it had failed (previous 0).
void keep_awake_end(uint32_t previous);
