// The tests' temporary folder: gone after the test with everything in it, also names past the usual path limit
// (the firmware library's tests make them) and read-only files.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "z512/testing/files.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace fs = std::filesystem;

namespace {

#ifdef _WIN32
std::wstring extended(const fs::path& path) {
  // The prefix lifts the path limit but also turns off Windows' own path parsing, so the path must
  // already be absolute and use backslashes.
  return L"\\\\?\\" + fs::absolute(path).make_preferred().wstring();
}
#endif

void make_folder(const fs::path& path) {
#ifdef _WIN32
  ASSERT_TRUE(CreateDirectoryW(extended(path).c_str(), nullptr)) << GetLastError();
#else
  fs::create_directory(path);
#endif
}

void make_read_only_file(const fs::path& path) {
#ifdef _WIN32
  const HANDLE file = CreateFileW(extended(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_READONLY, nullptr);
  // A failed assertion leaves only this helper; the calling test goes on.
  ASSERT_NE(file, INVALID_HANDLE_VALUE) << GetLastError();
  CloseHandle(file);
#else
  write_file(path, {1, 2, 3});
  fs::permissions(path, fs::perms::owner_read);
#endif
}

TEST(TempDir, LeavesNothingBehindEvenPastThePathLimit) {
  // Declared outside the block because the check needs the path after dir's destructor has run.
  fs::path top;
  {
    TempDir dir;
    top = dir.path();
    fs::path folder = dir.path();
    for (const char c : {'a', 'b', 'c'}) {
      folder /= std::string(100, c);
      make_folder(folder);
    }
    // Three names of 100 letters with their separators add 303 characters, so the limit is passed
    // wherever the temporary folder lies.
    ASSERT_GT(folder.string().size(), 260u);
    make_read_only_file(folder / "kept.bin");
    make_read_only_file(dir / "kept.bin");
    // Only the top level is listed, so the nested folders and the deep kept.bin don't appear.
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{std::string(100, 'a'), "kept.bin"}));
  }
  EXPECT_FALSE(fs::exists(top));
}

TEST(TempDir, EachIsAFreshEmptyFolder) {
  // Both folders exist at the same time, so a reused name would show.
  TempDir first;
  TempDir second;
  EXPECT_NE(first.path(), second.path());
  EXPECT_TRUE(fs::is_directory(first.path()));
  EXPECT_TRUE(first.entries().empty());
}

}  // namespace
