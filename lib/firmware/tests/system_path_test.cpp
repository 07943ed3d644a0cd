// The form in which names go to the wide Win32 calls (Windows only).
#include "z512/firmware/system_path.h"

#include <gtest/gtest.h>

#include <string>

#if defined(_WIN32)
namespace {

std::wstring path_of(FileName name) {
  std::wstring path;
  EXPECT_TRUE(system_path(name, path));
  return path;
}

TEST(SystemPath, ShortNamesGoAsTypedAndNarrowOnesAreUtf8) {
  EXPECT_EQ(path_of(file_name("fw\xCF\x83.bin")), L"fw\u03C3.bin");
  EXPECT_EQ(path_of(file_name(L"..\\fw.bin")), L"..\\fw.bin");
  EXPECT_EQ(path_of(file_name("fw\xF0\x9F\x94\xA5.bin")), L"fw\U0001F525.bin");
}

// The name has 3 + 300 + 4 = 307 characters, so each full path built from it passes 260.
TEST(SystemPath, LongFullPathsTakeTheExtendedForm) {
  const std::wstring folders = L"\\" + std::wstring(100, L'a') + L"\\" + std::wstring(100, L'b') + L"\\";
  const std::wstring name = folders + std::wstring(100, L'c') + L".bin";
  EXPECT_EQ(path_of(file_name((L"C:" + name).c_str())), L"\\\\?\\C:" + name);
  EXPECT_EQ(path_of(file_name((L"C:" + folders + L"x\\..\\" + std::wstring(100, L'c') + L".bin").c_str())),
            L"\\\\?\\C:" + name)
      << "the extended form takes no relative parts: they are resolved first";
  // For a network name the two leading backslashes give way to the UNC prefix; a name already in
  // the extended form stays unchanged.
  EXPECT_EQ(path_of(file_name((L"\\\\server\\share" + name).c_str())), L"\\\\?\\UNC\\server\\share" + name);
  EXPECT_EQ(path_of(file_name((L"\\\\?\\C:" + name).c_str())), L"\\\\?\\C:" + name);
  // 3 + 250 = 253 characters already take the extended form. The slash must become a backslash,
  // since Windows does not convert slashes in that form.
  EXPECT_EQ(path_of(file_name((L"C:/" + std::wstring(250, L'd')).c_str())), L"\\\\?\\C:\\" + std::wstring(250, L'd'));
}

// The byte E9 opens a three-byte UTF-8 sequence, which the dot after it cannot continue.
TEST(SystemPath, NoNameOrNarrowBytesThatAreNotUtf8NameNothing) {
  std::wstring path;
  EXPECT_FALSE(system_path(FileName{nullptr, nullptr}, path));
  EXPECT_FALSE(system_path(file_name("fw\xE9.bin"), path));  // "fwé.bin" in code page 1252
}

}  // namespace
#endif
