/*
 * Copies every string of the chosen language from the resources into a table of heap blocks, from
 * which ui_text hands out pointers. A language must be forced before load_ui_texts runs, since the
 * table does not follow a later change. Strings of a forced language are read directly from their
 * resource block, the others through LoadStringW. Two further tables turn library status codes
 * into text ids.
 */
#include "ui_texts.h"

#include <cstdlib>
#include <cwchar>

#include "resource_ids.h"
#include "z512/code_table.h"
#include "z512/device/device_error.h"
#include "z512/firmware/file_error.h"

namespace {

constexpr int kTextCount = TEXT_LAST - TEXT_FIRST + 1;
constexpr int kLoadBufferSize = 1024;
const wchar_t kMissingText[] = L"???";

// Each entry is a heap block of exactly the text plus its terminator, or the static fallback.
const wchar_t* g_texts[kTextCount];
LANGID g_forced_language = 0;

const wchar_t* copy_text(const wchar_t* text, int length) {
  auto* copy = static_cast<wchar_t*>(std::malloc((static_cast<size_t>(length) + 1) * sizeof(wchar_t)));
  if (copy == nullptr) return kMissingText;  // no text is ever left unset
  std::wmemcpy(copy, text, static_cast<size_t>(length));
  copy[length] = L'\0';
  return copy;
}

}  // namespace

void ui_force_language(LANGID language) {
  g_forced_language = language;
  // Zero leaves the thread locale as the last forced language set it.
  if (language != 0) SetThreadLocale(MAKELCID(language, SORT_DEFAULT));
}

LANGID ui_forced_language() { return g_forced_language; }

int load_string_in_language(HINSTANCE instance, int id, LANGID language, wchar_t* buffer, int size) {
  if (size < 1) return 0;
  buffer[0] = L'\0';
  if (id < 0 || id > 0xFFFF) return 0;
  // A string table is stored in blocks of 16: block id / 16 + 1, each string a length and its characters.
  HRSRC block = FindResourceExW(instance, MAKEINTRESOURCEW(6) /* RT_STRING */, MAKEINTRESOURCEW(id / 16 + 1), language);
  if (block == nullptr) return 0;
  HGLOBAL loaded = LoadResource(instance, block);
  const auto* data = static_cast<const WCHAR*>(loaded ? LockResource(loaded) : nullptr);
  if (data == nullptr) return 0;
  const DWORD block_chars = SizeofResource(instance, block) / sizeof(WCHAR);
  DWORD at = 0;
  // Strings have no index, so the ones before the wanted one are stepped over by their lengths. Id
  // 10017 is in block 627 at position 1, so one string is skipped. An empty string still takes up
  // its length word.
  for (int index = 0; index < id % 16; ++index) {
    if (at >= block_chars) return 0;
    at += 1 + data[at];
  }
  if (at >= block_chars) return 0;
  int length = data[at];
  // A length that runs past the end of the resource counts as no string, which keeps the copy
  // inside the block.
  if (at + 1 + static_cast<DWORD>(length) > block_chars) return 0;
  // A string too long for the buffer is cut, and the shortened length is returned.
  if (length > size - 1) length = size - 1;
  std::wmemcpy(buffer, data + at + 1, static_cast<size_t>(length));
  buffer[length] = L'\0';
  return length;
}

const DLGTEMPLATE* find_dialog_template(HINSTANCE instance, int id, LANGID language) {
  HRSRC found = FindResourceExW(instance, MAKEINTRESOURCEW(5) /* RT_DIALOG */, MAKEINTRESOURCEW(id), language);
  if (found == nullptr) return nullptr;
  HGLOBAL loaded = LoadResource(instance, found);
  return static_cast<const DLGTEMPLATE*>(loaded ? LockResource(loaded) : nullptr);
}

void load_ui_texts(HINSTANCE instance) {
  wchar_t buffer[kLoadBufferSize];
  for (int id = TEXT_FIRST; id <= TEXT_LAST; ++id) {
    int length = g_forced_language != 0
                     ? load_string_in_language(instance, id, g_forced_language, buffer, kLoadBufferSize)
                     : LoadStringW(instance, static_cast<UINT>(id), buffer, kLoadBufferSize);
    if (length < 1) {
      std::wcscpy(buffer, kMissingText);
      length = 3;
    }
    // The block of an earlier load is not freed, so pointers that ui_text gave out before a reload
    // stay readable.
    g_texts[id - TEXT_FIRST] = copy_text(buffer, length);
  }
}

const wchar_t* ui_text(int id) {
  if (id < TEXT_FIRST || id > TEXT_LAST) return kMissingText;
  const wchar_t* text = g_texts[id - TEXT_FIRST];
  return text != nullptr ? text : kMissingText;
}

int device_error_text_id(int32_t code) {
  // The status code is the index, so the order must follow the device status codes: DEV_OK at 0
  // gives 10017, and index 14 gives 10064. The assertion below checks the number of entries, not
  // their order.
  static constexpr int kIds[] = {10017, 10018, 10019, 10021, 10022, 10024, 10025,
                                 10025, 10026, 10027, 10030, 10031, 10032, 10033, 10064};
  static_assert(sizeof kIds / sizeof kIds[0] == DEV_ERROR_COUNT, "one text id per device status code");
  return code_table_entry(kIds, code, static_cast<int>(T_UNDEFINED_CODE));
}

int file_error_text_id(int32_t code) {
  // Indexed by the file status code in the same way, with an order of its own: code 4 gives 10028,
  // the invalid file size.
  static constexpr int kIds[] = {10017, 10025, 10030, 10020, 10028, 10029, 10023, 10031};
  static_assert(sizeof kIds / sizeof kIds[0] == FILE_ERROR_COUNT, "one text id per file status code");
  return code_table_entry(kIds, code, static_cast<int>(T_UNDEFINED_CODE));
}
