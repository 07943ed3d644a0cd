// A DLL that a test plants beside a program and in its current folder under the names of system DLLs. Whenever a
// process loads it, it leaves a marker file beside itself, named after itself and the process id and holding both
// full paths, and does nothing else. It has no C runtime and imports KERNEL32 only, so that it loads into any
// process under any name.
#include <windows.h>

namespace {

constexpr DWORD kPathChars = 512;

// Static rather than on the stack: there is no runtime to probe a large stack frame, and the loader runs one
// DllMain at a time.
wchar_t dll[kPathChars];
wchar_t process[kPathChars];
wchar_t marker[kPathChars];
wchar_t text[3 * kPathChars];

// Appends text at *length into a buffer of capacity characters; false when it does not fit.
bool append(wchar_t* buffer, DWORD capacity, DWORD* length, const wchar_t* part) {
  for (; *part != L'\0'; ++part) {
    if (*length + 1 >= capacity) return false;
    buffer[(*length)++] = *part;
  }
  buffer[*length] = L'\0';
  return true;
}

bool append_number(wchar_t* buffer, DWORD capacity, DWORD* length, DWORD value) {
  wchar_t digits[12];
  int count = 0;
  do {
    digits[count++] = static_cast<wchar_t>(L'0' + value % 10);
    value /= 10;
  } while (value != 0);
  wchar_t number[12];
  for (int i = 0; i < count; ++i) number[i] = digits[count - 1 - i];
  number[count] = L'\0';
  return append(buffer, capacity, length, number);
}

void leave_marker(HINSTANCE self) {
  const DWORD dll_length = GetModuleFileNameW(self, dll, kPathChars);
  const DWORD process_length = GetModuleFileNameW(nullptr, process, kPathChars);
  if (dll_length == 0 || dll_length >= kPathChars || process_length == 0 || process_length >= kPathChars) return;

  // DLL-PATH.PID.marker, holding "DLL-PATH loaded into PROCESS-PATH" in UTF-16.
  DWORD marker_length = 0;
  DWORD text_length = 0;
  if (!append(marker, kPathChars, &marker_length, dll) || !append(marker, kPathChars, &marker_length, L".") ||
      !append_number(marker, kPathChars, &marker_length, GetCurrentProcessId()) ||
      !append(marker, kPathChars, &marker_length, L".marker") || !append(text, 3 * kPathChars, &text_length, dll) ||
      !append(text, 3 * kPathChars, &text_length, L" loaded into ") ||
      !append(text, 3 * kPathChars, &text_length, process)) {
    return;
  }
  HANDLE file = CreateFileW(marker, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  WriteFile(file, text, text_length * sizeof(wchar_t), &written, nullptr);
  CloseHandle(file);
}

}  // namespace

extern "C" BOOL WINAPI planted_dll_entry(HINSTANCE self, DWORD reason, void*);

BOOL WINAPI planted_dll_entry(HINSTANCE self, DWORD reason, void*) {
  if (reason == DLL_PROCESS_ATTACH) leave_marker(self);
  return TRUE;
}
