#include "file_dialogs.h"

namespace {

constexpr wchar_t kFilter[] = L"*.bin\0*.bin\0*.*\0*.*\0";
constexpr DWORD kSaveFlags = OFN_OVERWRITEPROMPT | OFN_NOCHANGEDIR | OFN_PATHMUSTEXIST | OFN_LONGNAMES |
                             OFN_DONTADDTORECENT;  // 0x0220080A
constexpr DWORD kOpenFlags = OFN_NOCHANGEDIR | OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST | OFN_LONGNAMES |
                             OFN_DONTADDTORECENT;  // 0x02201808

// Everything but what the dialog reports back is set again before every use. The record's original layout
// (OPENFILENAME_SIZE_VERSION_400W: 76 bytes in a 32-bit build, larger in a 64-bit one) is the one asked for.
void fill_record(OPENFILENAMEW& record, HWND owner, wchar_t* path, DWORD flags) {
  record.lStructSize = OPENFILENAME_SIZE_VERSION_400W;
  record.hwndOwner = owner;
  record.hInstance = nullptr;
  record.lpstrFilter = kFilter;
  record.lpstrCustomFilter = nullptr;
  record.nMaxCustFilter = 0;
  record.nFilterIndex = 1;
  record.lpstrFile = path;
  record.nMaxFile = kPathChars;
  record.lpstrFileTitle = nullptr;
  record.nMaxFileTitle = 0;
  record.lpstrInitialDir = nullptr;
  record.lpstrTitle = nullptr;
  record.Flags = flags;
  record.lpstrDefExt = L"bin";
  record.lCustData = 0;
  record.lpfnHook = nullptr;
  record.lpTemplateName = nullptr;
}

}  // namespace

bool ui_ask_save_path(SavePath& save_path, HWND owner) {
  fill_record(save_path.record, owner, save_path.path, kSaveFlags);
  if (!GetSaveFileNameW(&save_path.record)) return false;
  save_path.file_offset = save_path.record.nFileOffset;
  return true;
}

bool ui_ask_open_path(OpenPath& open_path, HWND owner) {
  fill_record(open_path.record, owner, open_path.path, kOpenFlags);
  return GetOpenFileNameW(&open_path.record) != FALSE;
}
