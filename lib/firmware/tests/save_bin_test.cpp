/*
 * Checks fw_save_bin, which stores a byte image under a name and reports the outcome both as a
 * return value and as a FileError. The tests work in a TempDir, then compare the bytes of the file
 * and in many cases the folder's listing, where a forgotten temporary file would show up as an
 * extra entry. The parameterised cases swap one operation of the shared file_seam for a failing
 * one, so the seam has to be restored before another test runs.
 */
#include <gtest/gtest.h>

#include <string>

#include "z512/firmware/file_seam.h"
#include "z512/firmware/firmware_files.h"
#include "z512/testing/case_name.h"
#include "z512/testing/files.h"

#ifdef _WIN32
#include <windows.h>

#include "z512/utf8.h"
#endif

namespace fs = std::filesystem;

namespace {

// The status starts at a value that no test here expects, so a call that never sets it is noticed.
// The return value must be non-zero exactly when the status is FILE_OK.
FileError save(const fs::path& path, const Bytes& image) {
  FileError status = FILE_CRC_ERROR;
  const int ok = fw_save_bin(path.string().c_str(), image.data(), static_cast<uint32_t>(image.size()), &status);
  EXPECT_EQ(ok != 0, status == FILE_OK);
  return status;
}

// The old file has 5000 bytes and the image 300: a save that wrote over it without shortening it
// would leave 4700 old bytes and fail the comparison.
TEST(SaveBin, ReplacesALongerFileAndLeavesNothingElse) {
  TempDir dir;
  write_file(dir / "fw.bin", Bytes(5000, 0x11));
  const Bytes image = make_image(300, "0105", "20090616");
  EXPECT_EQ(save(dir / "fw.bin", image), FILE_OK);
  EXPECT_EQ(read_file(dir / "fw.bin"), image);
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"fw.bin"});
}

// A count of 0 with a valid pointer is a proper request. read_file throws when the file is absent,
// so an empty result also proves that the file was created.
TEST(SaveBin, ZeroLengthLeavesAnEmptyFile) {
  TempDir dir;
  const uint8_t byte = 0;
  FileError status = FILE_CRC_ERROR;
  EXPECT_TRUE(fw_save_bin((dir / "fw.bin").string().c_str(), &byte, 0, &status));
  EXPECT_EQ(status, FILE_OK);
  EXPECT_TRUE(read_file(dir / "fw.bin").empty());
}

TEST(SaveBin, MissingFolderCannotBeCreated) {
  TempDir dir;
  EXPECT_EQ(save(dir / "no-such-folder" / "fw.bin", make_image(200)), FILE_CANNOT_OPEN);
  EXPECT_TRUE(dir.entries().empty());
}

// The file inside lets the test see that the failed save neither emptied nor removed the folder.
TEST(SaveBin, FolderInPlaceOfTheFileCannotBeReplaced) {
  TempDir dir;
  fs::create_directory(dir / "fw.bin");
  write_file(dir / "fw.bin" / "inside", {1, 2});
  EXPECT_EQ(save(dir / "fw.bin", make_image(200)), FILE_CANNOT_OPEN);
  EXPECT_TRUE(fs::is_directory(dir / "fw.bin"));
  EXPECT_EQ(read_file(dir / "fw.bin" / "inside"), (Bytes{1, 2}));
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"fw.bin"});
}

// This is the name temp_name_beside gives for attempt 0, so the save has to manage with its first
// candidate taken. The leftover must keep its single byte.
TEST(SaveBin, LeftoverTemporaryFileDoesNotBlockTheSave) {
  TempDir dir;
  write_file(dir / "fw.bin.~0.tmp", {7});
  EXPECT_EQ(save(dir / "fw.bin", make_image(200)), FILE_OK);
  EXPECT_EQ(read_file(dir / "fw.bin"), make_image(200));
  EXPECT_EQ(read_file(dir / "fw.bin.~0.tmp"), Bytes{7});
}

// The status is reset before each call, or the value left by the previous one would satisfy the
// next check. The casts pick the narrow or the wide overload, which a bare nullptr would leave
// ambiguous.
TEST(SaveBin, MissingArgumentsGiveStatusOne) {
  TempDir dir;
  const uint8_t byte = 0;
  FileError status = FILE_OK;
  EXPECT_FALSE(fw_save_bin(static_cast<const char*>(nullptr), &byte, 1, &status));
  EXPECT_EQ(status, FILE_INVALID_ARGUMENT);
  status = FILE_OK;
  EXPECT_FALSE(fw_save_bin((dir / "fw.bin").string().c_str(), nullptr, 1, &status));
  EXPECT_EQ(status, FILE_INVALID_ARGUMENT);
  status = FILE_OK;
  EXPECT_FALSE(fw_save_bin(static_cast<const wchar_t*>(nullptr), &byte, 1, &status));
  EXPECT_EQ(status, FILE_INVALID_ARGUMENT);
  EXPECT_TRUE(dir.entries().empty());
}

TEST(SaveBin, WideNameBeyondAsciiRoundTrips) {
  TempDir dir;
  const std::wstring name = dir.path().wstring() + L"/\u043F\u0440\u043E\u0448\u0438\u0432\u043A\u0430.bin";
  const Bytes image = make_image(256, "0105", "20090616");
  FileError status = FILE_CRC_ERROR;
  ASSERT_TRUE(fw_save_bin(name.c_str(), image.data(), 256, &status));
  // On success the buffer from fw_load_bin belongs to the caller, who releases it with std::free.
  // The ASSERT ends the test before a null pointer could be read.
  uint8_t* loaded = nullptr;
  FirmwareInfo info{};
  ASSERT_TRUE(fw_load_bin(name.c_str(), &loaded, 4096, &info, &status));
  EXPECT_EQ(Bytes(loaded, loaded + info.size), image);
  std::free(loaded);
  EXPECT_EQ(dir.entries().size(), 1u);
#ifndef _WIN32
  // Here file names are bytes: the wide name is stored as UTF-8.
  EXPECT_EQ(read_file(dir.path() / "\xD0\xBF\xD1\x80\xD0\xBE\xD1\x88\xD0\xB8\xD0\xB2\xD0\xBA\xD0\xB0.bin"), image);
#endif
}

// Every name the file system takes can be saved, also when the temporary name beside it would be too long; narrow
// names are UTF-8 on every system.
TEST(SaveBin, NamesUpToTheComponentLimitAndBeyondAsciiAreSaved) {
  // 245 + 4 = 249 bytes fit the limit of 255, but with the seven of ".~0.tmp" they would be 256,
  // so the temporary name must be shortened. 251 + 4 = 255 is the longest name possible.
  const std::string names[] = {std::string(245, 'n') + ".bin", std::string(251, 'n') + ".bin",
                               "\xD0\xBF\xD1\x80\xD0\xBE\xD1\x88\xD0\xB8\xD0\xB2\xD0\xBA\xD0\xB0.bin",
                               "fw\xF0\x9F\x94\xA5.bin"};
  for (const auto& name : names) {
    TempDir dir;
    // u8path is needed because on Windows a path made from a plain narrow string is read in the
    // system's code page and could name another file than the UTF-8 given to fw_save_bin.
    write_file(fs::u8path(dir.path().u8string() + "/" + name), Bytes(5000, 0x11));
    const Bytes image = make_image(300, "0105", "20090616");
    FileError status = FILE_CRC_ERROR;
    EXPECT_TRUE(fw_save_bin((dir.path().u8string() + "/" + name).c_str(), image.data(), 300, &status)) << name;
    EXPECT_EQ(status, FILE_OK);
    EXPECT_EQ(read_binary_file(fs::u8path(dir.path().u8string() + "/" + name)), image) << name;
    EXPECT_EQ(dir.entries(), std::vector<std::string>{name});
  }
}

#ifdef _WIN32
// A full path past 260 characters is saved and loaded, typed plainly or in the \\?\ form.
TEST(SaveBin, FullPathsPastTheUsualLimitAreSavedAndLoaded) {
  TempDir dir;
  const std::string base = dir.path().u8string();
  std::string folder = base;
  // CreateDirectoryW makes one level per call, hence the loop. Each level adds 101 characters, 303
  // in all, so the names below pass 260 wherever the temporary folder is.
  for (const char c : {'a', 'b', 'c'}) {
    folder += "\\" + std::string(100, c);
    std::wstring wide;
    ASSERT_TRUE(wide_from_utf8(("\\\\?\\" + folder).c_str(), wide));
    ASSERT_TRUE(CreateDirectoryW(wide.c_str(), nullptr)) << GetLastError();
  }
  const Bytes image = make_image(300, "0105", "20090616");
  for (const std::string& name : {folder + "\\plain.bin", "\\\\?\\" + folder + "\\extended.bin"}) {
    ASSERT_GT(name.size(), 260u);
    FileError status = FILE_CRC_ERROR;
    EXPECT_TRUE(fw_save_bin(name.c_str(), image.data(), 300, &status)) << name;
    uint8_t* loaded = nullptr;
    FirmwareInfo info{};
    ASSERT_TRUE(fw_load_bin(name.c_str(), &loaded, 4096, &info, &status)) << name;
    EXPECT_EQ(Bytes(loaded, loaded + info.size), image);
    std::free(loaded);
  }
}
#endif

// Failures put into the seam; each wraps the system's operation.
int fail_every_write(FileHandle, const void*, uint32_t, uint64_t, uint32_t* moved) {
  *moved = 0;
  return 0;
}
// Writes the first half, then reports the short transfer: a partial file exists when the save fails.
int write_half(FileHandle file, const void* buffer, uint32_t count, uint64_t offset, uint32_t* moved) {
  // The real result is returned, so the call can report success while *moved is only half: 200 for
  // a request of 400. The save has to compare the counts to notice.
  return file_seam_defaults().write_at(file, buffer, count / 2, offset, moved);
}
int fail_flush(FileHandle) {
  return 0;
}
// The handle is really closed first; left open, it could keep the temporary file from being
// deleted on Windows.
int close_reports_failure(FileHandle file) {
  file_seam_defaults().close(file);
  return 0;
}
// Touches neither file, so the finished temporary file is still there for the save to clean up.
int fail_replace(FileName, FileName) {
  return 0;
}

struct SaveFaultCase {
  const char* name;
  void (*inject)(FileSeam&);
  FileError status;
  friend void PrintTo(const SaveFaultCase& c, std::ostream* os) { *os << c.name; }
};

class SaveBinFaults : public testing::TestWithParam<SaveFaultCase> {
 protected:
  // Runs even when a test ends early through an exception, so an injected fault cannot reach the
  // next test.
  void TearDown() override { file_seam_restore(); }
};

// Each fault meets a name that exists and one that does not: fw.bin must keep its 700 bytes and
// new.bin must not appear.
TEST_P(SaveBinFaults, KeepTheEarlierFileAndLeaveNoTemporaryFile) {
  const auto& c = GetParam();
  TempDir dir;
  const Bytes earlier = make_image(700, "0100", "20080101");
  write_file(dir / "fw.bin", earlier);
  c.inject(file_seam);
  EXPECT_EQ(save(dir / "fw.bin", make_image(400, "0200", "20090616")), c.status);
  EXPECT_EQ(save(dir / "new.bin", make_image(400, "0200", "20090616")), c.status);
  file_seam_restore();
  EXPECT_EQ(read_file(dir / "fw.bin"), earlier);
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"fw.bin"});
}

// Faults while the temporary file is written, flushed or closed give FILE_IO_ERROR; a failed
// replacement gives FILE_CANNOT_OPEN, as a folder in the way does.
INSTANTIATE_TEST_SUITE_P(
    SaveBin, SaveBinFaults,
    testing::Values(SaveFaultCase{"WriteFails", [](FileSeam& s) { s.write_at = fail_every_write; }, FILE_IO_ERROR},
                    SaveFaultCase{"WriteFallsShort", [](FileSeam& s) { s.write_at = write_half; }, FILE_IO_ERROR},
                    SaveFaultCase{"FlushFails", [](FileSeam& s) { s.flush = fail_flush; }, FILE_IO_ERROR},
                    SaveFaultCase{"CloseReportsFailure", [](FileSeam& s) { s.close = close_reports_failure; },
                                  FILE_IO_ERROR},
                    SaveFaultCase{"ReplaceFails", [](FileSeam& s) { s.replace = fail_replace; }, FILE_CANNOT_OPEN}),
    CaseName());

#ifdef _WIN32
// A file that another program holds open without letting it be replaced stays as it was.
TEST(SaveBin, FileOpenElsewhereIsNotReplaced) {
  TempDir dir;
  const Bytes earlier = make_image(700);
  write_file(dir / "fw.bin", earlier);
  // FILE_SHARE_DELETE is left out of the share mode, which makes Windows refuse to replace the
  // file while this handle is open.
  HANDLE other = CreateFileW((dir / "fw.bin").wstring().c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                             nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(other, INVALID_HANDLE_VALUE);
  const FileError status = save(dir / "fw.bin", make_image(300));
  // Closed before the checks, as TempDir could not delete a file that is still held.
  CloseHandle(other);
  EXPECT_EQ(status, FILE_CANNOT_OPEN);
  EXPECT_EQ(read_file(dir / "fw.bin"), earlier);
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"fw.bin"});
}
#endif

}  // namespace
