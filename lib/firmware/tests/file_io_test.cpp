#include <gtest/gtest.h>

#include <cstdint>

#include "z512/firmware/file_io.h"
#include "z512/firmware/file_seam.h"
#include "z512/firmware/firmware_files.h"
#include "z512/testing/files.h"

namespace {

// An open file of the given bytes, closed at the end of the test.
class OpenTestFile {
 public:
  OpenTestFile(const std::filesystem::path& path, const Bytes& bytes, FileOpenMode mode) {
    write_file(path, bytes);
    handle_ = file_seam.open(file_name(path.string().c_str()), mode);
  }
  ~OpenTestFile() {
    if (handle_ != kInvalidFileHandle) file_seam.close(handle_);
  }
  FileHandle handle() const { return handle_; }

 private:
  FileHandle handle_ = kInvalidFileHandle;
};

TEST(FileReadAt, SucceedsOnlyWhenEveryByteMoved) {
  TempDir dir;
  OpenTestFile file(dir / "f", Bytes{1, 2, 3, 4, 5, 6, 7, 8}, FileOpenMode::read_existing);
  ASSERT_NE(file.handle(), kInvalidFileHandle);
  uint8_t buffer[8] = {};
  const struct {
    uint32_t count;
    int32_t offset;
    bool ok;
  } cases[] = {{8, 0, true},  {3, 5, true},   {4, 5, false},         {0, 8, true},
               {1, 8, false}, {1, -1, false}, {1, INT32_MIN, false}, {0, INT32_MAX, true}};
  for (const auto& c : cases) {
    EXPECT_EQ(file_read_at(file.handle(), buffer, c.count, c.offset) != 0, c.ok) << c.count << " at " << c.offset;
  }
  ASSERT_TRUE(file_read_at(file.handle(), buffer, 3, 5));
  EXPECT_EQ(buffer[0], 6);
  EXPECT_EQ(buffer[2], 8);
}

TEST(FileWriteAt, WritesAtTheOffsetAndRefusesNegativeOffsets) {
  TempDir dir;
  {
    OpenTestFile file(dir / "f", Bytes{1, 2, 3, 4}, FileOpenMode::read_write_existing);
    ASSERT_NE(file.handle(), kInvalidFileHandle);
    const uint8_t bytes[] = {9, 9};
    EXPECT_TRUE(file_write_at(file.handle(), bytes, 2, 3));
    EXPECT_FALSE(file_write_at(file.handle(), bytes, 2, -2));
  }
  EXPECT_EQ(read_file(dir / "f"), (Bytes{1, 2, 3, 9, 9}));
}

TEST(FileSeam, OpensOnlyRegularFiles) {
  TempDir dir;
  std::filesystem::create_directory(dir / "folder");
  for (auto mode : {FileOpenMode::read_existing, FileOpenMode::read_write_existing}) {
    EXPECT_EQ(file_seam.open(file_name((dir / "folder").string().c_str()), mode), kInvalidFileHandle);
    EXPECT_EQ(file_seam.open(file_name((dir / "missing").string().c_str()), mode), kInvalidFileHandle);
  }
  EXPECT_EQ(file_seam.open(file_name((dir / "folder").string().c_str()), FileOpenMode::create_new), kInvalidFileHandle);
}

TEST(FileSeam, CreateNewRefusesAnExistingFile) {
  TempDir dir;
  write_file(dir / "f", {1});
  EXPECT_EQ(file_seam.open(file_name((dir / "f").string().c_str()), FileOpenMode::create_new), kInvalidFileHandle);
  EXPECT_EQ(read_file(dir / "f"), Bytes{1});
}

}  // namespace
