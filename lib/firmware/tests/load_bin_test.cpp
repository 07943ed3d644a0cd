/*
 * Checks fw_load_bin, which reads a whole file into a new buffer, subject to a size limit, and
 * describes it. The tests go through the helper load_bin, which calls the narrow or wide overload,
 * copies the image and frees it, and checks that a failed load has reset its outputs; the test for
 * missing arguments calls the loader directly, since there the outputs must stay as they were. An
 * image without a valid date takes the UTC date of the file's last write, so the date tests change
 * the process's time zone and restore it afterwards.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "z512/firmware/firmware_files.h"
#include "z512/testing/case_name.h"
#include "z512/testing/files.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace fs = std::filesystem;

namespace {

// Every field is nonzero, so is_zero() can hold after a failed load only if the loader cleared
// them all.
constexpr FirmwareInfo kGarbage = {1, 2, 3, 4, 5};
// Its address is neither null nor a heap block, so a test can tell a pointer that was reset or
// replaced from one left alone.
uint8_t g_not_a_buffer;

bool is_zero(const FirmwareInfo& i) {
  return !i.version && !i.date && !i.size && !i.crc32 && !i.mode;
}

// Loads through the narrow or the wide name; on failure checks that the outputs were reset.
struct LoadResult {
  int ok;
  FileError status;
  FirmwareInfo info;
  Bytes image;
};

// The outputs start with wrong values. On success the caller owns the buffer and releases it with
// std::free, so the bytes are copied out first, info.size of them. On failure the pointer must be
// null and the descriptor zero, checked here for each test that loads this way.
LoadResult load_bin(const fs::path& path, uint32_t limit, bool wide = false) {
  LoadResult r{0, FILE_OK, kGarbage, {}};
  uint8_t* image = &g_not_a_buffer;
  r.ok = wide ? fw_load_bin(path.wstring().c_str(), &image, limit, &r.info, &r.status)
              : fw_load_bin(path.string().c_str(), &image, limit, &r.info, &r.status);
  if (r.ok) {
    EXPECT_NE(image, nullptr);
    r.image.assign(image, image + r.info.size);
    std::free(image);
  } else {
    EXPECT_EQ(image, nullptr);
    EXPECT_TRUE(is_zero(r.info));
  }
  return r;
}

TEST(LoadBin, ValidImageGivesItsBytesAndDescriptor) {
  TempDir dir;
  const Bytes image = make_image(300, "0105", "20090616");
  // The limit used below equals the file's size, which is still accepted.
  write_file(dir / "fw.bin", image);
  for (bool wide : {false, true}) {
    const LoadResult r = load_bin(dir / "fw.bin", 300, wide);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.status, FILE_OK);
    EXPECT_EQ(r.image, image);
    EXPECT_EQ(r.info.version, 0x0105u);
    EXPECT_EQ(r.info.date, 0x20090616u);
    EXPECT_EQ(r.info.size, 300u);
    EXPECT_EQ(r.info.mode, 0u);
  }
}

enum class Setup { missing, folder, empty, short_image, not_an_image, at_limit, over_limit };

struct BadFileCase {
  const char* name;
  Setup setup;
  uint32_t limit;
  FileError status;
  friend void PrintTo(const BadFileCase& c, std::ostream* os) { *os << c.name; }
};

class LoadBinFiles : public testing::TestWithParam<BadFileCase> {};

TEST_P(LoadBinFiles, GiveTheirStatus) {
  const auto& c = GetParam();
  TempDir dir;
  const fs::path path = dir / "fw.bin";
  // The missing case creates nothing, so the path leads nowhere. The two limit cases write 4096
  // and 4097 bytes against a limit of 4096.
  switch (c.setup) {
    case Setup::missing:
      break;
    case Setup::folder:
      fs::create_directory(path);
      break;
    case Setup::empty:
      write_file(path, {});
      break;
    case Setup::short_image:
      write_file(path, make_image(143));
      break;
    case Setup::not_an_image:
      write_file(path, Bytes(1000, 0));
      break;
    case Setup::at_limit:
    case Setup::over_limit:
      write_file(path, make_image(c.setup == Setup::at_limit ? 4096 : 4097));
      break;
  }
  for (bool wide : {false, true}) {
    const LoadResult r = load_bin(path, c.limit, wide);
    EXPECT_EQ(r.ok != 0, c.status == FILE_OK);
    EXPECT_EQ(r.status, c.status);
  }
}

// An empty file is a wrong format even with a limit of 0, because its size does not exceed that
// limit. The limit itself is allowed; one byte more is too large.
INSTANTIATE_TEST_SUITE_P(LoadBin, LoadBinFiles,
                         testing::Values(BadFileCase{"Missing", Setup::missing, 4096, FILE_CANNOT_OPEN},
                                         BadFileCase{"FolderInPlaceOfFile", Setup::folder, 4096, FILE_CANNOT_OPEN},
                                         BadFileCase{"Empty", Setup::empty, 4096, FILE_WRONG_FORMAT},
                                         BadFileCase{"EmptyWithLimitZero", Setup::empty, 0, FILE_WRONG_FORMAT},
                                         BadFileCase{"ShorterThanAnImage", Setup::short_image, 4096, FILE_WRONG_FORMAT},
                                         BadFileCase{"NotAnImage", Setup::not_an_image, 4096, FILE_WRONG_FORMAT},
                                         BadFileCase{"ExactlyTheLimit", Setup::at_limit, 4096, FILE_OK},
                                         BadFileCase{"OneByteOverTheLimit", Setup::over_limit, 4096, FILE_TOO_LARGE}),
                         CaseName());

TEST(LoadBin, FileOfFourGibibytesIsTooLargeForAnyLimit) {
  TempDir dir;
  // Cut to 32 bits these sizes would be 0 and 200, both below the limit and the second long enough
  // for an image, so the comparison has to be made with the full 64-bit size.
  for (uint64_t size : {uint64_t{1} << 32, (uint64_t{1} << 32) + 200}) {
    make_sized_file(dir / "huge.bin", size);
    const LoadResult r = load_bin(dir / "huge.bin", UINT32_MAX);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.status, FILE_TOO_LARGE) << size;
  }
}

TEST(LoadBin, MissingArgumentsGiveStatusOneAndTouchNothing) {
  TempDir dir;
  write_file(dir / "fw.bin", make_image(144));
  const std::string name = (dir / "fw.bin").string();
  uint8_t* image = &g_not_a_buffer;
  FirmwareInfo info = kGarbage;
  FileError status = FILE_OK;
  // The cast picks the narrow overload; a bare nullptr would fit both.
  EXPECT_FALSE(fw_load_bin(static_cast<const char*>(nullptr), &image, 4096, &info, &status));
  EXPECT_EQ(status, FILE_INVALID_ARGUMENT);
  status = FILE_OK;
  EXPECT_FALSE(fw_load_bin(name.c_str(), nullptr, 4096, &info, &status));
  EXPECT_EQ(status, FILE_INVALID_ARGUMENT);
  status = FILE_OK;
  EXPECT_FALSE(fw_load_bin(name.c_str(), &image, 4096, nullptr, &status));
  EXPECT_EQ(status, FILE_INVALID_ARGUMENT);
  // Unlike a failed load, a call with a missing argument resets nothing: pointer and descriptor
  // keep their values.
  EXPECT_EQ(image, &g_not_a_buffer);
  EXPECT_EQ(info.size, kGarbage.size);
  // The status is optional.
  EXPECT_TRUE(fw_load_bin(name.c_str(), &image, 4096, &info, nullptr));
  std::free(image);
}

// Sets TZ for the life of the object, so that a local-time conversion would show up as a wrong date.
class TimeZone {
 public:
  explicit TimeZone(const char* zone) {
    const char* old = std::getenv("TZ");
    had_ = old != nullptr;
    // Copied before TZ is changed, since the pointer from getenv may not survive that. had_ keeps
    // an unset variable apart from one set to an empty text.
    if (had_) old_ = old;
    set(zone);
  }
  ~TimeZone() {
    if (had_) {
      set(old_.c_str());
    } else {
      set(nullptr);
    }
  }

 private:
  // A null zone removes the variable. On Windows that is done by giving _putenv_s an empty value.
  // The C library is then told to read TZ again, or it could go on with the old zone.
  static void set(const char* zone) {
#ifdef _WIN32
    _putenv_s("TZ", zone ? zone : "");
    _tzset();
#else
    if (zone) {
      setenv("TZ", zone, 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
#endif
  }
  bool had_ = false;
  std::string old_;
};

struct FileDateCase {
  const char* zone;
  int hour;
  int minute;
};

TEST(LoadBin, ImageWithoutDateTakesTheUtcDateOfTheLastWrite) {
  // 01:00 UTC is the day before in Los Angeles; 23:30 UTC is the day after in Tokyo.
  const FileDateCase cases[] = {{"America/Los_Angeles", 1, 0}, {"Asia/Tokyo", 23, 30}, {"UTC", 0, 0}};
  TempDir dir;
  write_file(dir / "fw.bin", make_image(200));
  for (const auto& c : cases) {
    // Made anew in each round, so the old zone is back before the next one is set.
    TimeZone zone(c.zone);
    // Set after the file was written, because writing would have moved the time to now. In each
    // case the UTC day is 16 June, though the local day is the 15th in Los Angeles and the 17th in
    // Tokyo.
    set_write_time_utc(dir / "fw.bin", 2009, 6, 16, c.hour, c.minute);
    const LoadResult r = load_bin(dir / "fw.bin", 4096);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.info.date, 0x20090616u) << c.zone;
    EXPECT_EQ(r.info.version, 0u);
    EXPECT_EQ(r.info.size, 200u);
  }
}

TEST(LoadBin, ImageWithDateKeepsItWhateverTheFileTime) {
  TempDir dir;
  write_file(dir / "fw.bin", make_image(200, "0203", "20110102"));
  // A different date from the image's, so the result shows which of the two was taken.
  set_write_time_utc(dir / "fw.bin", 2009, 6, 16, 1, 0);
  const LoadResult r = load_bin(dir / "fw.bin", 4096);
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.info.date, 0x20110102u);
}

TEST(LoadBin, BadVersionBlockStillTakesTheFileDate) {
  TempDir dir;
  // The last digit of the date is bad, so the parser leaves the date at 0 and the file's date
  // fills it, while the version from the same block stays.
  write_file(dir / "fw.bin", make_image(200, "0105", "2009061x"));
  set_write_time_utc(dir / "fw.bin", 2012, 12, 31, 12, 0);
  const LoadResult r = load_bin(dir / "fw.bin", 4096);
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.info.version, 0x0105u);
  EXPECT_EQ(r.info.date, 0x20121231u);
}

#ifdef _WIN32
// Another program writing the file keeps it from being opened: its contents could change under the load.
TEST(LoadBin, FileOpenForWritingElsewhereCannotBeOpened) {
  TempDir dir;
  write_file(dir / "fw.bin", make_image(200));
  // The writer shares both reading and writing, so it does not stand in the way itself: the
  // refusal comes from the loader's open, which does not accept a writer beside it.
  HANDLE writer = CreateFileW((dir / "fw.bin").wstring().c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(writer, INVALID_HANDLE_VALUE);
  const LoadResult r = load_bin(dir / "fw.bin", 4096);
  CloseHandle(writer);
  EXPECT_EQ(r.status, FILE_CANNOT_OPEN);
  // With the writer closed the same file loads, so the open handle was the reason for the failure.
  EXPECT_TRUE(load_bin(dir / "fw.bin", 4096).ok);
}
#endif

}  // namespace
