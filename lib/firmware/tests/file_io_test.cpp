/*
 * Checks reading and writing at an offset, the replaceable file_seam beneath them, the numbered
 * names that keep a new file off an existing one, and the test for two names leading to one file.
 * Each test works on real files in its own TempDir, and OpenTestFile ties a handle to a scope. The
 * numbering tests build on each other: first the name alone, then the search for a free name, then
 * the creation, and last a name lost between the two. That last test swaps file_seam.open, which
 * is shared by the whole process, so it must be put back before the test can end.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "z512/firmware/file_io.h"
#include "z512/firmware/file_seam.h"
#include "z512/firmware/firmware_files.h"
#include "z512/testing/files.h"

namespace {

// An open file of the given bytes, closed at the end of the test.
class OpenTestFile {
 public:
  // The bytes are written before the open, so the mode must be one that takes an existing file;
  // create_new would be refused. A failed open leaves kInvalidFileHandle, which the tests check
  // through handle() before they go on.
  OpenTestFile(const std::filesystem::path& path, const Bytes& bytes, FileOpenMode mode) {
    write_file(path, bytes);
    handle_ = file_seam.open(file_name(path.string().c_str()), mode);
  }
  // Tests declare the TempDir first, so this runs before the folder object is destroyed and no
  // handle is still open then.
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
  // The file has 8 bytes: 3 at offset 5 end exactly at its end, while 4 at 5 would need a ninth
  // and fail instead of giving a short read. A count of zero succeeds even far past the end, but a
  // negative offset fails.
  for (const auto& c : cases) {
    EXPECT_EQ(file_read_at(file.handle(), buffer, c.count, c.offset) != 0, c.ok) << c.count << " at " << c.offset;
  }
  ASSERT_TRUE(file_read_at(file.handle(), buffer, 3, 5));
  EXPECT_EQ(buffer[0], 6);
  EXPECT_EQ(buffer[2], 8);
}

TEST(FileWriteAt, WritesAtTheOffsetAndRefusesNegativeOffsets) {
  // The inner scope closes the handle before the file is read back below.
  TempDir dir;
  {
    OpenTestFile file(dir / "f", Bytes{1, 2, 3, 4}, FileOpenMode::read_write_existing);
    ASSERT_NE(file.handle(), kInvalidFileHandle);
    const uint8_t bytes[] = {9, 9};
    // Offset 3 is the last of four bytes, so this replaces the 4 and makes the file one byte
    // longer. The refused write after it must leave no trace in the result.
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
  // The refused open must not have emptied the file either.
  EXPECT_EQ(read_file(dir / "f"), Bytes{1});
}

TEST(NumberedName, GoesBeforeTheExtensionOfTheLastComponent) {
  const struct {
    const char* name;
    unsigned number;
    const char* numbered;
  } cases[] = {{"backup.bin", 1, "backup.bin"},
               {"backup.bin", 2, "backup_2.bin"},
               {"share/Z512_105_20090616_vexousbu-3.bin", 12, "share/Z512_105_20090616_vexousbu-3_12.bin"},
               {"a.b.bin", 3, "a.b_3.bin"},
               {"folder.d/backup", 2, "folder.d/backup_2"},
               {"folder/.bin", 2, "folder/.bin_2"}};
  // Number 1 stands for the plain name, so numbering becomes visible from 2. A point in a folder's
  // name starts no extension, and neither does the point that begins a component: "folder/.bin"
  // gets its number at the end.
  for (const auto& c : cases) {
    EXPECT_EQ(numbered_name(std::string(c.name), c.number), c.numbered) << c.name << " " << c.number;
  }
  EXPECT_EQ(numbered_name(std::wstring(L"backup.bin"), 4), L"backup_4.bin");
}

// What takes a name: a file, a folder. Made now in the test's folder.
enum class Taker { file, folder };
void take_name(const std::filesystem::path& path, Taker taker) {
  if (taker == Taker::file) {
    write_file(path, Bytes{7});
  } else {
    std::filesystem::create_directory(path);
  }
}

TEST(CreateNumberedNew, PassesOverEveryNameTakenByAFileOrAFolder) {
  TempDir dir;
  take_name(dir / "b.bin", Taker::file);
  take_name(dir / "b_2.bin", Taker::folder);
  const std::string first = (dir / "b.bin").string();
  // The plain name counts as number 1 and b_2.bin is a folder, so 3 is the first free number.
  // Looking creates nothing, which is why the creation below gets the same name.
  EXPECT_EQ(first_free_numbered_name(first), (dir / "b_3.bin").string());
  std::string created;
  ASSERT_TRUE(create_numbered_new(first, created));
  EXPECT_EQ(created, (dir / "b_3.bin").string());
  EXPECT_TRUE(read_file(dir / "b_3.bin").empty());
  EXPECT_EQ(read_file(dir / "b.bin"), Bytes{7});
  EXPECT_TRUE(std::filesystem::is_directory(dir / "b_2.bin"));
  // The name is held now: the next one takes the next number.
  ASSERT_TRUE(create_numbered_new(first, created));
  EXPECT_EQ(created, (dir / "b_4.bin").string());
}

TEST(CreateNumberedNew, AFolderThatIsNotThereCreatesNothing) {
  TempDir dir;
  std::string created = "unchanged";
  EXPECT_FALSE(create_numbered_new((dir / "missing" / "b.bin").string(), created));
  // On failure the output string keeps its old value, so a caller must go by the result and not by
  // the string.
  EXPECT_EQ(created, "unchanged");
  EXPECT_TRUE(dir.entries().empty());
}

// Another program takes the name between the look and the creation: the open that creates finds it taken.
struct Intruder {
  static std::filesystem::path path;
  static Taker taker;
  // The name is taken just before the real open, so that open itself meets the existing file.
  // Clearing the path makes this happen once; the next numbered name then goes through
  // undisturbed. Only narrow names are compared. The state is static because the seam's function
  // gets no object.
  static FileHandle open(FileName name, FileOpenMode mode) {
    if (mode == FileOpenMode::create_new && !path.empty() && name.narrow != nullptr && name.narrow == path.string()) {
      take_name(path, taker);
      path.clear();
    }
    return file_seam_defaults().open(name, mode);
  }
};
std::filesystem::path Intruder::path;
Taker Intruder::taker = Taker::file;

TEST(CreateNumberedNew, ANameTakenMeanwhileIsPassedOverAndLeftAlone) {
  for (const Taker taker : {Taker::file, Taker::folder}) {
    TempDir dir;
    const std::string first = (dir / "b.bin").string();
    // Shows that the name is free before the intruder is armed, so a refusal later can come only
    // from the open.
    ASSERT_EQ(first_free_numbered_name(first), first);
    Intruder::path = dir / "b.bin";
    Intruder::taker = taker;
    file_seam.open = Intruder::open;
    std::string created;
    const bool ok = create_numbered_new(first, created);
    // Restored before the assertions: a failing ASSERT returns from the test and would leave the
    // intruder's open in place for the tests that follow.
    file_seam_restore();
    ASSERT_TRUE(ok);
    EXPECT_EQ(created, (dir / "b_2.bin").string());
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"b.bin", "b_2.bin"}));
    if (taker == Taker::file) {
      EXPECT_EQ(read_file(dir / "b.bin"), Bytes{7});
    } else {
      EXPECT_TRUE(std::filesystem::is_directory(dir / "b.bin"));
    }
  }
}

TEST(SameFile, ComparesTheFileNotTheName) {
  TempDir dir;
  write_file(dir / "fw.bin", Bytes{1, 2, 3});
  write_file(dir / "copy.bin", Bytes{1, 2, 3});
  std::filesystem::create_directory(dir / "sub");
  // A hard link is a second name for the same file, so it must compare as the same although folder
  // and name differ. The copy has equal bytes but is a file of its own.
  std::filesystem::create_hard_link(dir / "fw.bin", dir / "sub" / "link.bin");
  const std::string fw = (dir / "fw.bin").string();
  // The separator is a wide character on Windows, hence the cast to build a narrow string.
  const std::string sep(1, static_cast<char>(std::filesystem::path::preferred_separator));
  const struct {
    std::string other;
    bool same;
  } cases[] = {
    {fw, true},
    {dir.path().string() + sep + "sub" + sep + ".." + sep + "fw.bin", true},
    {dir.path().string() + sep + "." + sep + "fw.bin", true},
    {(dir / "sub" / "link.bin").string(), true},
#if defined(_WIN32)
    {dir.path().string() + "\\FW.BIN", true},
    {dir.path().string() + "/fw.bin", true},
#endif
    {(dir / "copy.bin").string(), false},
    {(dir / "missing.bin").string(), false},
    {(dir / "sub").string(), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(same_file(file_name(fw.c_str()), file_name(c.other.c_str())), c.same) << c.other;
  }
}

}  // namespace
