// The request log's text form: one line per event.
#pragma once
#include <string>

#include "z512/emulator/core.h"

// "DRIVER SLOT REQUEST [dir=D value=0xVVVV index=0xIIII] [size=N] OUTCOME", without a line end.
std::string emu_event_line(const EmuEvent& event);
