// The last path component as the windowed program shows it for a preloaded file: the same as the shell's
// PathFindFileNameW, which the program no longer loads for it.
#include <gtest/gtest.h>
#include <shlwapi.h>
#include <windows.h>

#include <string>

#include "path_name.h"

namespace {

TEST(LastPathComponent, IsWhatTheShellFindsForEveryKindOfPath) {
  const wchar_t* const paths[] = {
      L"",
      L"fw.bin",
      L"C:\\images\\fw.bin",
      L"C:/images/fw.bin",
      L"images\\sub/fw.bin",
      L"C:fw.bin",
      L"C:\\",
      L"C:",
      L"\\",
      L"\\\\server\\share\\fw.bin",
      L"\\\\server\\share",
      L"C:\\images\\",
      L"C:\\images\\\\",
      L"C:\\images/",
      L"images\\.bin",
      L"a:b:c",
      L"C:\\long folder name\\Z512 firmware v1.06 (final).bin",
      L"C:\\\u041f\u0440\u043e\u0448\u0438\u0432\u043a\u0438\\\u043d\u043e\u0432\u0430\u044f.bin",
  };
  for (const wchar_t* path : paths) {
    const wchar_t* shell = PathFindFileNameW(path);
    const wchar_t* own = last_path_component(path);
    EXPECT_EQ(own - path, shell - path) << testing::PrintToString(std::wstring(path));
  }
}

}  // namespace
