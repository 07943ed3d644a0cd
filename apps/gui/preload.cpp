/*
 * Loads a firmware image at start-up, either from a named file or from the end of the running
 * program, and shows it in a dialog. Names, image, descriptor and digest go into the preloaded
 * record of ui_state(), which the later calls read back. preload_firmware therefore has to run
 * first, and its loaded flag says whether the descriptor and image can be used. The digest is
 * optional even after a successful load, and an empty one means there is none.
 */
#include "preload.h"

#include <cstdlib>
#include <string>

#include "dialog_state.h"
#include "firmware_checks.h"
#include "image_digest.h"
#include "path_name.h"
#include "resource_ids.h"
#include "ui_ops.h"
#include "ui_texts.h"
#include "window_text.h"
#include "z512/firmware/firmware_files.h"

namespace {

constexpr DWORD kOwnPathChars = 2048;

// The whole path of a name, relative to the current folder; the name itself when it cannot be made.
std::wstring full_path_of(const wchar_t* name) {
  // The first call returns the size with the terminator, the second the length without it: for
  // "fw.bin" in C:\dir that is 14, then 13.
  const DWORD chars = GetFullPathNameW(name, 0, nullptr, nullptr);
  if (chars == 0) return name;
  std::wstring path(chars, L'\0');
  const DWORD length = GetFullPathNameW(name, chars, &path[0], nullptr);
  // A length that does not fit means the path grew between the two calls, as when the current
  // folder changed.
  if (length == 0 || length >= chars) return name;
  path.resize(length);
  return path;
}

// The file's digest over the very bytes loaded; none when the file no longer holds them.
void take_digest(PreloadedFirmware& preloaded, FileName name, bool appended) {
  FileError status = FILE_OK;
  if (!loaded_file_sha256(name, appended, preloaded.image, preloaded.info.size, &preloaded.sha256, &status)) {
    preloaded.sha256.clear();
  }
}

void load_named_file(PreloadedFirmware& preloaded, const wchar_t* typed_name) {
  preloaded.file_name = last_path_component(typed_name);
  preloaded.full_path = full_path_of(typed_name);
  FileError status = FILE_OK;
  preloaded.loaded = fw_load_bin(typed_name, &preloaded.image, kStartupImageLimit, &preloaded.info, &status) != 0;
  // Only a successful load leaves an image and a size to take the digest over.
  if (preloaded.loaded) take_digest(preloaded, file_name(typed_name), false);
  if (!preloaded.loaded && !ui_state().unattended) {
    ui_message_box(kMaxFormatted, nullptr, ui_text(T_ERROR), MB_ICONERROR, L"%s \"%s\": %s.",
                   ui_text(T_ERROR_READING_FILE), typed_name, ui_text(file_error_text_id(status)));
  }
}

void load_from_own_file(PreloadedFirmware& preloaded) {
  auto* path = static_cast<wchar_t*>(std::malloc(kOwnPathChars * sizeof(wchar_t)));
  if (path == nullptr) return;
  const DWORD length = GetModuleFileNameW(nullptr, path, kOwnPathChars);
  // A path that is cut short comes back with length 2048, the buffer size itself, so the
  // terminator then goes to index 2047.
  path[length < kOwnPathChars ? length : kOwnPathChars - 1] = L'\0';
  preloaded.file_name = last_path_component(path);
  preloaded.full_path = path;
  FileError status = FILE_OK;
  preloaded.loaded = fw_load_from_exe(path, &preloaded.image, kStartupImageLimit, &preloaded.info, &status) != 0;
  if (preloaded.loaded) take_digest(preloaded, file_name(path), true);
  if (!preloaded.loaded && status != FILE_WRONG_FORMAT && !ui_state().unattended) {
    ui_message_box(kMaxFormatted, nullptr, ui_text(T_ERROR), MB_ICONERROR, L"%s: %s.", ui_text(T_INVALID_EXE_FIRMWARE),
                   ui_text(file_error_text_id(status)));
  }
  std::free(path);
}

void add_title_suffix(HWND dialog, const FirmwareInfo& info) {
  const int length = GetWindowTextLengthW(dialog);
  // Room for the title, up to 1024 characters of suffix and the terminator: a title of 10 gets
  // 1035 characters, and the last index written below is 1034.
  const size_t room_chars = static_cast<size_t>(length) + 1025;
  auto* room = static_cast<wchar_t*>(std::malloc(room_chars * sizeof(wchar_t)));
  if (room == nullptr) return;
  const int read = GetWindowTextW(dialog, room, length + 1);
  _snwprintf(room + read, 1024, L" (%s %s)", ui_text(T_FIRMWARE), ui_version_text(info.version).c_str());
  // _snwprintf writes no terminator when the suffix fills its whole limit; a shorter suffix has
  // already ended earlier.
  room[read + 1024] = L'\0';
  SetWindowTextW(dialog, room);
  std::free(room);
}

}  // namespace

// Clears the names, digest and image before loading, so a failed load leaves no traces of an
// earlier one. The descriptor is not reset, so read it only while loaded is true.
void preload_firmware(const wchar_t* typed_name) {
  PreloadedFirmware& preloaded = ui_state().preloaded;
  preloaded.loaded = false;
  preloaded.image = nullptr;
  preloaded.file_name.clear();
  preloaded.full_path.clear();
  preloaded.sha256.clear();
  if (typed_name != nullptr) {
    load_named_file(preloaded, typed_name);
  } else {
    load_from_own_file(preloaded);
  }
}

// Does not check loaded itself, so call it only after a successful preload. The suffix is appended
// to the current title, and a second call would append it again.
void show_preloaded_firmware(HWND dialog) {
  const PreloadedFirmware& preloaded = ui_state().preloaded;
  const FirmwareInfo& info = preloaded.info;
  add_title_suffix(dialog, info);
  // The digest under the descriptor, so that a person can compare it with the one published beside the file.
  const std::wstring digest = preloaded.sha256.empty() ? std::wstring() : ui_sha256_line(preloaded.sha256);
  ui_print(PRINT_REPLACE, kMaxFormatted, dialog, IDC_INFO, L"%s \"%s\":\r\n%s%s", ui_text(T_LOADED_FROM_FILE),
           preloaded.file_name.c_str(), ui_descriptor_lines(info, ui_text(T_NO_DATE), nullptr).c_str(), digest.c_str());
}

bool preloaded_digest_matches(const wchar_t* pinned) {
  if (pinned == nullptr) return true;
  std::string narrow;
  for (; *pinned != L'\0'; ++pinned) narrow += static_cast<char>(*pinned);  // hexadecimal digits: ASCII
  return sha256_text_equal(narrow, ui_state().preloaded.sha256);
}
