// What a window shows on the screen, read back as pixels: the colours of a control's text, and which of the
// system's message-box icons an icon control shows.
#pragma once
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

struct Pixels {
  int width = 0;
  int height = 0;
  std::vector<uint32_t> rgb;  // 0xRRGGBB, rows top-down
};

// The screen inside the given window's client area (its border excluded). False when it cannot be read.
bool capture_client(HWND window, Pixels* pixels);

// The most common colour (the background) and the most common other colour (the text), or false for the text
// when every pixel has the background colour.
struct TextColours {
  uint32_t background = 0;
  uint32_t text = 0;
  bool has_text = false;
};
TextColours text_colours(const Pixels& pixels);

// "error", "warning", "information" or "question" when the pixels show that system icon drawn on their own
// background; "none" when they show nothing but the background; "unknown" otherwise.
std::string icon_kind(const Pixels& pixels);
