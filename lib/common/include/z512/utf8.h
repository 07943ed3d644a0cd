// Exact conversions between the narrow names the programs carry inside (UTF-8) and the UTF-16 names of the
// system. Nothing is ever replaced by a look-alike or a '?': a name either converts to exactly the same characters
// or the conversion fails. Only utf16_for_display, for text that is shown and never used as a name, replaces.
//
// A Windows name may hold a lone surrogate (a UTF-16 unit 0xD800 to 0xDFFF without its partner). Such a unit travels
// in its three-byte form (as WTF-8 writes it), so that every name the system can give converts back to itself.
// Header-only, with no dependencies beyond the standard library.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

// How many bytes the UTF-8 sequence that starts with this byte takes; 1 for a byte that starts none (a stray
// continuation byte), so that a walk over text that may not be UTF-8 always moves on.
inline std::size_t utf8_sequence_length(unsigned char lead) {
  if (lead < 0xC0) return 1;
  if (lead < 0xE0) return 2;
  return lead < 0xF0 ? 3 : 4;
}

// The UTF-8 form of UTF-16 text; never fails.
inline std::string utf8_from_utf16(const char16_t* text, std::size_t length) {
  std::string out;
  out.reserve(length);
  for (std::size_t i = 0; i < length; ++i) {
    uint32_t c = text[i];
    // A high surrogate followed by a low one is one character; anything else is a unit of its own.
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < length && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (static_cast<uint32_t>(text[i + 1]) - 0xDC00);
      ++i;
    }
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

// The UTF-16 form of UTF-8 text into out; false, with out empty, when the bytes are not UTF-8 (a stray or missing
// continuation byte, an overlong form, a value past 0x10FFFF). Three-byte surrogate forms are taken as that unit.
inline bool utf16_from_utf8(const char* text, std::size_t length, std::u16string& out) {
  out.clear();
  out.reserve(length);
  const auto* bytes = reinterpret_cast<const unsigned char*>(text);
  for (std::size_t i = 0; i < length;) {
    const unsigned lead = bytes[i];
    std::size_t count = 0;
    uint32_t c = 0;
    uint32_t least = 0;
    if (lead < 0x80) {
      c = lead;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
      count = 1, c = lead & 0x1F, least = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      count = 2, c = lead & 0x0F, least = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      count = 3, c = lead & 0x07, least = 0x10000;
    } else {
      out.clear();
      return false;
    }
    if (length - i - 1 < count) {
      out.clear();
      return false;
    }
    for (std::size_t k = 1; k <= count; ++k) {
      const unsigned next = bytes[i + k];
      if ((next & 0xC0) != 0x80) {
        out.clear();
        return false;
      }
      c = (c << 6) | (next & 0x3F);
    }
    if (c < least || c > 0x10FFFF) {
      out.clear();
      return false;
    }
    if (c >= 0x10000) {
      out += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
      out += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      out += static_cast<char16_t>(c);
    }
    i += count + 1;
  }
  return true;
}

inline std::string utf8_from_utf16(const std::u16string& text) {
  return utf8_from_utf16(text.data(), text.size());
}
inline bool utf16_from_utf8(const std::string& text, std::u16string& out) {
  return utf16_from_utf8(text.data(), text.size(), out);
}

// Only for showing text that should be UTF-8 but comes from outside (a device name from a faulty module), never
// for a name that goes to the system: its UTF-16 form, with U+FFFD for each byte that starts no valid sequence.
inline std::u16string utf16_for_display(const char* text, std::size_t length) {
  std::u16string out;
  if (utf16_from_utf8(text, length, out)) return out;
  std::u16string piece;
  for (std::size_t i = 0; i < length;) {
    const std::size_t size = utf8_sequence_length(static_cast<unsigned char>(text[i]));
    if (size <= length - i && utf16_from_utf8(text + i, size, piece)) {
      out += piece;
      i += size;
    } else {
      out += u'\uFFFD';
      ++i;
    }
  }
  return out;
}

#if defined(_WIN32)
// The same over the system's wchar_t, which is UTF-16 on Windows.
static_assert(sizeof(wchar_t) == sizeof(char16_t), "wchar_t is UTF-16 on Windows");
inline std::string utf8_from_wide(const wchar_t* text) {
  return utf8_from_utf16(reinterpret_cast<const char16_t*>(text), std::char_traits<wchar_t>::length(text));
}
inline bool wide_from_utf8(const char* text, std::wstring& out) {
  std::u16string utf16;
  const bool ok = utf16_from_utf8(text, std::char_traits<char>::length(text), utf16);
  out.assign(utf16.begin(), utf16.end());
  return ok;
}
#endif
