/*
 * Copies a window's client area from the screen into a pixel array and judges it by colour. One
 * helper does the GDI setup for both the capture and the reference icons, so the two arrays share
 * a layout and can be compared index by index. Colours are 0xRRGGBB throughout, and an empty array
 * stands for a failed drawing.
 */
#include "screen.h"

#include <map>

namespace {

uint32_t rgb_of_dib(uint32_t bgrx) {
  return bgrx & 0xFFFFFF;  // a 32-bit DIB stores blue, green, red, unused: as a number that is 0x00RRGGBB
}

// Draws into a top-down 32-bit DIB of the given size and returns its pixels.
template <typename Draw>
Pixels draw_into_dib(HDC source, int width, int height, Draw draw) {
  Pixels pixels;
  HDC memory = CreateCompatibleDC(source);
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = width;
  // A negative height makes row 0 the top one, as Pixels promises.
  info.bmiHeader.biHeight = -height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(memory, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (memory && bitmap && bits) {
    HGDIOBJ old = SelectObject(memory, bitmap);
    if (draw(memory)) {
      // GDI may batch drawing calls, so they must be finished before the bits are read directly.
      GdiFlush();
      const auto* p = static_cast<const uint32_t*>(bits);
      pixels.width = width;
      pixels.height = height;
      pixels.rgb.reserve(static_cast<std::size_t>(width) * height);
      for (int i = 0; i < width * height; ++i) pixels.rgb.push_back(rgb_of_dib(p[i]));
    }
    // A bitmap still selected into a device context cannot be deleted, so the old one goes back
    // first.
    SelectObject(memory, old);
  }
  if (bitmap) DeleteObject(bitmap);
  if (memory) DeleteDC(memory);
  return pixels;
}

// Each channel may differ by up to 24: 0x80 matches 0x98 but not 0x99.
bool close_colours(uint32_t a, uint32_t b) {
  for (int shift = 0; shift < 24; shift += 8) {
    const int x = static_cast<int>((a >> shift) & 0xFF);
    const int y = static_cast<int>((b >> shift) & 0xFF);
    if (x - y > 24 || y - x > 24) return false;
  }
  return true;
}

// Of the pixels where either picture is not the plain background, the share that match, in per cent.
int match_percent(const Pixels& a, const Pixels& b, uint32_t background) {
  if (a.width != b.width || a.height != b.height || a.rgb.empty()) return 0;
  std::size_t drawn = 0;
  std::size_t same = 0;
  for (std::size_t i = 0; i < a.rgb.size(); ++i) {
    // Counting shared background would let two different small icons on a large plain area score
    // high.
    if (a.rgb[i] == background && b.rgb[i] == background) continue;
    ++drawn;
    same += close_colours(a.rgb[i], b.rgb[i]) ? 1 : 0;
  }
  return drawn == 0 ? 0 : static_cast<int>(same * 100 / drawn);
}

}  // namespace

bool capture_client(HWND window, Pixels* pixels) {
  RECT client;
  if (!GetClientRect(window, &client)) return false;
  POINT origin{0, 0};
  // The client rectangle starts at 0,0, so its place on the screen has to be asked for separately.
  ClientToScreen(window, &origin);
  const int width = client.right - client.left;
  const int height = client.bottom - client.top;
  if (width <= 0 || height <= 0) return false;
  // Reading the screen rather than the window means that anything covering the window is captured
  // too.
  HDC screen = GetDC(nullptr);
  if (!screen) return false;
  *pixels = draw_into_dib(screen, width, height, [&](HDC memory) {
    return BitBlt(memory, 0, 0, width, height, screen, origin.x, origin.y, SRCCOPY) != 0;
  });
  ReleaseDC(nullptr, screen);
  return !pixels->rgb.empty();
}

TextColours text_colours(const Pixels& pixels) {
  std::map<uint32_t, std::size_t> counts;
  for (uint32_t colour : pixels.rgb) ++counts[colour];
  TextColours result;
  std::size_t background_count = 0;
  for (const auto& [colour, count] : counts) {
    // On a tie the lower colour value wins, because the map iterates in ascending order and only a
    // larger count replaces the current one.
    if (count > background_count) {
      background_count = count;
      result.background = colour;
    }
  }
  std::size_t text_count = 0;
  for (const auto& [colour, count] : counts) {
    if (colour != result.background && count > text_count) {
      text_count = count;
      result.text = colour;
      result.has_text = true;
    }
  }
  return result;
}

std::string icon_kind(const Pixels& pixels) {
  if (pixels.rgb.empty()) return "none";
  // The icon's corner shows the control's background: the system icons leave their corners transparent.
  const uint32_t background = pixels.rgb.front();
  bool plain = true;
  for (uint32_t colour : pixels.rgb) plain = plain && colour == background;
  if (plain) return "none";

  static const struct {
    const wchar_t* icon;
    const char* kind;
  } references[] = {{MAKEINTRESOURCEW(32513), "error"},        // IDI_ERROR
                    {MAKEINTRESOURCEW(32515), "warning"},      // IDI_WARNING
                    {MAKEINTRESOURCEW(32516), "information"},  // IDI_INFORMATION
                    {MAKEINTRESOURCEW(32514), "question"}};    // IDI_QUESTION
  HDC screen = GetDC(nullptr);
  std::string best = "unknown";
  int best_percent = 0;
  for (const auto& reference : references) {
    HICON icon = LoadIconW(nullptr, reference.icon);
    const Pixels drawn = draw_into_dib(screen, pixels.width, pixels.height, [&](HDC memory) {
      // RGB takes red first but stores it in the lowest byte, so the 0xRRGGBB value is taken
      // apart: 0xF0E1D2 gives RGB(0xF0, 0xE1, 0xD2).
      HBRUSH brush = CreateSolidBrush(RGB((background >> 16) & 0xFF, (background >> 8) & 0xFF, background & 0xFF));
      RECT all{0, 0, pixels.width, pixels.height};
      FillRect(memory, &all, brush);
      DeleteObject(brush);
      return DrawIconEx(memory, 0, 0, icon, pixels.width, pixels.height, 0, nullptr, DI_NORMAL) != 0;
    });
    const int percent = match_percent(pixels, drawn, background);
    if (percent > best_percent) {
      best_percent = percent;
      best = reference.kind;
    }
  }
  ReleaseDC(nullptr, screen);
  // The percentage is rounded down, so 899 matching pixels of 1000 drawn give 89 and the answer
  // "unknown".
  return best_percent >= 90 ? best : "unknown";
}
