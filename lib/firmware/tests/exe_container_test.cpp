/*
 * Builds small executables in memory, writes them to a temporary folder, and runs the embedding
 * and loading calls on them as files. The helpers at the top wrap one library call each and check
 * that its return value, status and outputs agree, so the tests compare only results. The offset
 * tests come first because loading and embedding are expected to find the container where
 * exe_overlay_offset puts it. Tables of cases then pair file contents with the expected status,
 * and the embedding tests also compare the file's bytes afterwards. On Windows a last test embeds
 * into a copy of the running test program and starts it.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "z512/firmware/crc32.h"
#include "z512/firmware/file_seam.h"
#include "z512/firmware/firmware_files.h"
#include "z512/testing/pe_builder.h"
#include "z512/testing/case_name.h"
#include "z512/testing/files.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace fs = std::filesystem;

namespace {

// 0x400000 is 4 MiB, the same number as kStartupImageLimit. The images built here are far smaller,
// so a case about the limit either passes its own limit or forges the size in the container's
// head.
constexpr uint32_t kLimit = 0x400000;

// The first argument is taken by value and extended, so passing the shared kPe leaves the original
// as it was.
Bytes concat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// A failed open is recorded but does not end the helper, since gtest's ASSERT macros cannot be
// used in a function that returns a value.
uint32_t overlay_of(const fs::path& path) {
  const FileHandle file = file_seam.open(file_name(path.string().c_str()), FileOpenMode::read_existing);
  EXPECT_NE(file, kInvalidFileHandle);
  const uint32_t offset = exe_overlay_offset(file);
  file_seam.close(file);
  return offset;
}

// What one load produced. The image is a copy, so the malloc buffer is already released when a
// test looks at it; it stays empty when the load failed.
struct Loaded {
  FileError status;
  FirmwareInfo info;
  Bytes image;
};

Loaded load_exe(const fs::path& path, uint32_t limit = kLimit, bool wide = false) {
  // The starting values are chosen to be wrong for a failure: FILE_OK would contradict a zero
  // return, and the nines would show up if a failed load left the descriptor alone.
  Loaded r{FILE_OK, {9, 9, 9, 9, 9}, {}};
  uint8_t* image = nullptr;
  const int ok = wide ? fw_load_from_exe(path.wstring().c_str(), &image, limit, &r.info, &r.status)
                      : fw_load_from_exe(path.string().c_str(), &image, limit, &r.info, &r.status);
  EXPECT_EQ(ok != 0, r.status == FILE_OK);
  // A buffer comes back exactly when the call succeeds, so a failing load neither leaks one nor
  // leaves the caller something to free.
  EXPECT_EQ(image != nullptr, ok != 0);
  if (image) {
    r.image.assign(image, image + r.info.size);
    std::free(image);
  } else {
    // OR-ing the fields gives zero only when each of them is zero, so one check covers the whole
    // descriptor after a failure.
    EXPECT_EQ(r.info.size | r.info.crc32 | r.info.version | r.info.date | r.info.mode, 0u);
  }
  return r;
}

FileError embed(const fs::path& path, const Bytes& image, bool wide = false) {
  // The status starts as an error that no embedding test expects, so a call that forgot to set it
  // fails the check below on success and the caller's comparison on failure.
  FileError status = FILE_CRC_ERROR;
  const auto length = static_cast<uint32_t>(image.size());
  // The data pointer of an empty vector may be null, which would test a missing argument instead
  // of a zero length. With length 0 nothing is read through the substitute.
  const uint8_t* data = image.empty() ? reinterpret_cast<const uint8_t*>("") : image.data();
  const int ok = wide ? fw_embed_in_exe(path.wstring().c_str(), data, length, &status)
                      : fw_embed_in_exe(path.string().c_str(), data, length, &status);
  EXPECT_EQ(ok != 0, status == FILE_OK);
  return status;
}

// ---- exe_overlay_offset over headers that are right, odd or lying ----

struct OverlayCase {
  const char* name;
  PeLayout layout;
  uint32_t expected;
  // gtest finds this by the argument's type and prints the name in place of a dump of the
  // structure's bytes.
  friend void PrintTo(const OverlayCase& c, std::ostream* os) { *os << c.name; }
};

PeLayout with_sections(std::vector<PeSection> sections) {
  PeLayout l;
  l.sections = std::move(sections);
  return l;
}
PeLayout with_nt_offset(uint32_t nt_offset) {
  PeLayout l;
  l.nt_offset = nt_offset;
  return l;
}
// The table is said to follow a 64 KiB optional header, where the file has already ended.
PeLayout with_table_past_the_file() {
  // With the NT headers at 0x80, the table would start at 0x80 + 24 + 0xFFFF = 0x10097. Dropping
  // the sections keeps the file short of that, and the declared count of 2 still makes the reader
  // look for the table.
  PeLayout l;
  l.optional_header_size = 0xFFFF;
  l.sections.clear();
  l.declared_section_count = 2;
  return l;
}
// Only the count in the header changes; the sections in the file stay as they are, so header and
// table disagree.
PeLayout with_declared_count(int count) {
  PeLayout l;
  l.declared_section_count = count;
  return l;
}

class OverlayOffset : public testing::TestWithParam<OverlayCase> {};

TEST_P(OverlayOffset, IsTheEndOfTheFurthestSection) {
  const auto& c = GetParam();
  TempDir dir;
  write_file(dir / "a.exe", build_pe(c.layout));
  EXPECT_EQ(overlay_of(dir / "a.exe"), c.expected);
}

// The expected value is the largest offset + size over the table, not the last entry's: 0x400 +
// 0x300 = 0x700 wins over 0x200 + 0x100 = 0x300 although it comes first. Zero stands for no usable
// answer, so a sum that leaves 32 bits must give 0 and not its remainder: 0xFFFFFFF0 + 0x20 would
// wrap to 0x10. The file's length is not consulted, which is why 0x90000010 is returned for a
// small file.
INSTANTIATE_TEST_SUITE_P(
    Exe, OverlayOffset,
    testing::Values(OverlayCase{"TwoSections", PeLayout{}, 0x500},
                    OverlayCase{"FurthestSectionFirstInTable", with_sections({{0x400, 0x300}, {0x200, 0x100}}), 0x700},
                    OverlayCase{"EmptySectionCounts", with_sections({{0x200, 0x100}, {0x600, 0}}), 0x600},
                    OverlayCase{"PE32OptionalHeader",
                                [] {
                                  // The default layout has its table at 0x188, which is 0x80 + 24
                                  // + 0xF0. With 0xE0 it moves to 0x178, so a reader that assumed
                                  // one optional header size would miss it.
                                  PeLayout l;
                                  l.optional_header_size = 0xE0;
                                  return l;
                                }(),
                                0x500},
                    OverlayCase{"NoSections", with_sections({}), 0},
                    OverlayCase{"MoreSectionsDeclaredThanPresent", with_declared_count(65535), 0},
                    OverlayCase{"NtHeadersFarBeyondTheFile", with_nt_offset(0x7FFFFF00), 0},
                    OverlayCase{"NtOffsetAboveSignedRange", with_nt_offset(0xFFFFFFF0), 0},
                    OverlayCase{"SectionTablePastTheFile", with_table_past_the_file(), 0},
                    OverlayCase{"RawDataEndWrapsAround", with_sections({{0x200, 0x100}, {0xFFFFFFF0, 0x20}}), 0},
                    // An end of exactly 4 GiB does not fit the 32-bit offset either.
                    OverlayCase{"RawDataEndsAtFourGibibytes", with_sections({{0x200, 0x100}, {0xFFFFFFF0, 0x10}}), 0},
                    OverlayCase{"RawDataBeyondTheFile", with_sections({{0x200, 0x100}, {0x90000000, 0x10}}),
                                0x90000010}),
    CaseName());

TEST(Exe, NotAnExecutableHasNoOverlay) {
  TempDir dir;
  Bytes no_mz = build_pe(PeLayout{});
  no_mz[0] = 'X';
  Bytes no_pe = build_pe(PeLayout{});
  // The signature at 0x80 is "PE" and two zero bytes. This changes its second byte and the next
  // case its third, so a check of only the first two letters would not pass.
  no_pe[0x81] = 'F';
  Bytes pe_without_zeros = build_pe(PeLayout{});
  pe_without_zeros[0x82] = 1;
  for (const Bytes& file : {Bytes{}, Bytes(4096, 0), no_mz, no_pe, pe_without_zeros}) {
    write_file(dir / "f", file);
    EXPECT_EQ(overlay_of(dir / "f"), 0u);
  }
}

// ---- loading, and truncation at every header boundary ----

TEST(LoadFromExe, AppendedImageLoadsWithItsDescriptor) {
  TempDir dir;
  const Bytes image = make_image(1000, "0107", "20100203");
  write_file(dir / "a.exe", concat(build_pe(PeLayout{}), container(image)));
  for (bool wide : {false, true}) {
    const Loaded r = load_exe(dir / "a.exe", kLimit, wide);
    EXPECT_EQ(r.status, FILE_OK);
    EXPECT_EQ(r.image, image);
    EXPECT_EQ(r.info.version, 0x0107u);
    EXPECT_EQ(r.info.date, 0x20100203u);
    EXPECT_EQ(r.info.crc32, crc32_update(0, image.data(), 1000));
  }
}

TEST(LoadFromExe, ImageWithoutDateTakesTheFileDate) {
  TempDir dir;
  write_file(dir / "a.exe", concat(build_pe(PeLayout{}), container(make_image(200))));
  // One in the morning UTC is still 15 June where local time is two or more hours behind, so a
  // date taken in local time would fail there.
  set_write_time_utc(dir / "a.exe", 2009, 6, 16, 1, 0);
  EXPECT_EQ(load_exe(dir / "a.exe").info.date, 0x20090616u);
}

struct ExeFileCase {
  const char* name;
  Bytes file;
  uint32_t limit;
  FileError status;
  friend void PrintTo(const ExeFileCase& c, std::ostream* os) { *os << c.name; }
};

class LoadFromExeFiles : public testing::TestWithParam<ExeFileCase> {};

TEST_P(LoadFromExeFiles, GiveTheirStatus) {
  const auto& c = GetParam();
  TempDir dir;
  write_file(dir / "a.exe", c.file);
  EXPECT_EQ(load_exe(dir / "a.exe", c.limit).status, c.status);
}

// Overwrites the size field, the second word of the head at offset at, in little-endian order. For
// at = 0x500 and size 301 (0x12D) the bytes 2D 01 00 00 land at 0x504 to 0x507. The CRC and the
// image stay as they were.
Bytes with_container_size(Bytes file, uint32_t at, uint32_t size) {
  for (int i = 0; i < 4; ++i) file[at + 4 + i] = static_cast<uint8_t>(size >> (8 * i));
  return file;
}

const Bytes kPe = build_pe(PeLayout{});
// The 300 bytes matter to the cases below: limits of 300 and 299 lie on either side of the size,
// and a claimed size of 301 is one byte more than the file holds.
const Bytes kImage = make_image(300, "0105", "20090616");

// The cases fix the order of the checks. A claimed size of 0xFFFFFFF0 gives FILE_TOO_LARGE under
// the usual limit although the file is short, so the limit is tested before the data is read; with
// the limit at UINT32_MAX the same file gives FILE_IO_ERROR. NotAnExecutable has its container at
// the usual 0x500, but without headers nothing leads to it.
INSTANTIATE_TEST_SUITE_P(
    LoadFromExe, LoadFromExeFiles,
    testing::Values(
        ExeFileCase{"NothingAppended", kPe, kLimit, FILE_WRONG_FORMAT},
        ExeFileCase{"NotAnExecutable", concat(Bytes(0x500, 0), container(kImage)), kLimit, FILE_WRONG_FORMAT},
        ExeFileCase{"OtherDataAppended", concat(kPe, Bytes(400, 0x42)), kLimit, FILE_WRONG_FORMAT},
        ExeFileCase{"ImageAtTheLimit", concat(kPe, container(kImage)), 300, FILE_OK},
        ExeFileCase{"ImageOverTheLimit", concat(kPe, container(kImage)), 299, FILE_TOO_LARGE},
        ExeFileCase{"HugeSizeOverTheLimitInShortFile",
                    with_container_size(concat(kPe, container(kImage)), 0x500, 0xFFFFFFF0), kLimit, FILE_TOO_LARGE},
        ExeFileCase{"SizeWithinLimitButMoreThanFollows",
                    with_container_size(concat(kPe, container(kImage)), 0x500, 301), kLimit, FILE_IO_ERROR},
        ExeFileCase{"HugeSizeWithinHugeLimitButMoreThanFollows",
                    with_container_size(concat(kPe, container(kImage)), 0x500, 0xFFFFFFF0), UINT32_MAX, FILE_IO_ERROR},
        ExeFileCase{"CrcMismatch", concat(kPe, container(kImage, 0x12345678)), kLimit, FILE_CRC_ERROR},
        ExeFileCase{"ContainerOfNoImage", concat(kPe, container(Bytes(300, 0))), kLimit, FILE_WRONG_FORMAT},
        ExeFileCase{"EmptyContainer", concat(kPe, container(Bytes{}, 0)), kLimit, FILE_WRONG_FORMAT},
        ExeFileCase{"OverlayBeyondTheFile",
                    concat(build_pe(with_sections({{0x200, 0x100}, {0x90000000, 0x10}})), container(kImage)), kLimit,
                    FILE_WRONG_FORMAT}),
    CaseName());

TEST(LoadFromExe, MissingFileAndFolderCannotBeOpened) {
  TempDir dir;
  fs::create_directory(dir / "folder.exe");
  EXPECT_EQ(load_exe(dir / "missing.exe").status, FILE_CANNOT_OPEN);
  EXPECT_EQ(load_exe(dir / "folder.exe").status, FILE_CANNOT_OPEN);
}

TEST(LoadFromExe, MissingArgumentsGiveStatusOne) {
  uint8_t* image = nullptr;
  FirmwareInfo info{};
  // The status is set back to FILE_OK before each call, so that each call has to report the error
  // itself and cannot pass on the previous one's.
  FileError status = FILE_OK;
  // The cast picks the wide overload; a bare nullptr would fit both and not compile.
  EXPECT_FALSE(fw_load_from_exe(static_cast<const wchar_t*>(nullptr), &image, kLimit, &info, &status));
  EXPECT_EQ(status, FILE_INVALID_ARGUMENT);
  status = FILE_OK;
  // The test creates no x.exe. Expecting FILE_INVALID_ARGUMENT and not FILE_CANNOT_OPEN means the
  // arguments must be checked before the file is opened.
  EXPECT_FALSE(fw_load_from_exe("x.exe", &image, kLimit, nullptr, &status));
  EXPECT_EQ(status, FILE_INVALID_ARGUMENT);
  status = FILE_OK;
  EXPECT_FALSE(fw_load_from_exe("x.exe", nullptr, kLimit, &info, &status));
  EXPECT_EQ(status, FILE_INVALID_ARGUMENT);
}

// Every cut through the headers, the section table, the raw data and the container: what is left is read
// as far as it goes and never beyond.
TEST(LoadFromExe, TruncatedAtEveryBoundary) {
  const PeLayout layout;  // NT headers at 0x80, section table at 0x188, raw data to 0x500
  const uint32_t table = section_table_offset(layout);
  const Bytes whole = concat(build_pe(layout), container(kImage));
  // Two thresholds show in the table. The overlay offset becomes 0x500 once both 40-byte section
  // headers are there, at 0x188 + 80 = 0x1D8, even while the raw data is missing. The status
  // changes from FILE_WRONG_FORMAT to FILE_IO_ERROR once the 16-byte head is whole at 0x510,
  // because from then on the head promises 300 bytes; at 0x510 + 300 they are all there.
  const struct {
    size_t length;
    uint32_t overlay;
    FileError status;
  } cuts[] = {
      {0, 0, FILE_WRONG_FORMAT},
      {1, 0, FILE_WRONG_FORMAT},
      {60, 0, FILE_WRONG_FORMAT},  // inside e_lfanew
      {63, 0, FILE_WRONG_FORMAT},
      {64, 0, FILE_WRONG_FORMAT},  // DOS header complete, no NT headers
      {0x80 + 4, 0, FILE_WRONG_FORMAT},
      {0x80 + 24, 0, FILE_WRONG_FORMAT},
      {0x80 + 247, 0, FILE_WRONG_FORMAT},
      {0x80 + 248, 0, FILE_WRONG_FORMAT},  // NT headers read, section table missing
      {table + 20, 0, FILE_WRONG_FORMAT},
      {table + 39, 0, FILE_WRONG_FORMAT},
      {table + 40, 0, FILE_WRONG_FORMAT},  // first section header only
      {table + 79, 0, FILE_WRONG_FORMAT},
      {table + 80, 0x500, FILE_WRONG_FORMAT},  // all headers, raw data missing
      {0x300, 0x500, FILE_WRONG_FORMAT},
      {0x4FF, 0x500, FILE_WRONG_FORMAT},
      {0x500, 0x500, FILE_WRONG_FORMAT},  // nothing appended
      {0x504, 0x500, FILE_WRONG_FORMAT},  // tag only
      {0x50F, 0x500, FILE_WRONG_FORMAT},
      {0x510, 0x500, FILE_IO_ERROR},  // head only
      {0x510 + 143, 0x500, FILE_IO_ERROR},
      {0x510 + 299, 0x500, FILE_IO_ERROR},
      {0x510 + 300, 0x500, FILE_OK},
  };
  TempDir dir;
  for (const auto& cut : cuts) {
    write_file(dir / "a.exe", Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut.length)));
    EXPECT_EQ(overlay_of(dir / "a.exe"), cut.overlay) << "cut at " << cut.length;
    EXPECT_EQ(load_exe(dir / "a.exe").status, cut.status) << "cut at " << cut.length;
  }
}

// ---- embedding ----

TEST(EmbedInExe, AppendsThenLoadsBack) {
  TempDir dir;
  write_file(dir / "a.exe", kPe);
  for (bool wide : {false, true}) {
    // The second round replaces the first round's container. Its image is longer (500 after 400),
    // because a shorter one would leave the file's length as it was and the exact comparison below
    // would fail.
    const Bytes image = make_image(wide ? 500 : 400, "0105", "20090616");
    EXPECT_EQ(embed(dir / "a.exe", image, wide), FILE_OK);
    EXPECT_EQ(read_file(dir / "a.exe"), concat(kPe, container(image)));
    EXPECT_EQ(load_exe(dir / "a.exe", kLimit, wide).image, image);
  }
}

TEST(EmbedInExe, ShorterImageKeepsTheLengthLongerImageExtends) {
  TempDir dir;
  write_file(dir / "a.exe", kPe);
  const Bytes big = make_image(900, "0101", "20090101");
  const Bytes small = make_image(200, "0202", "20100202");
  ASSERT_EQ(embed(dir / "a.exe", big), FILE_OK);
  ASSERT_EQ(embed(dir / "a.exe", small), FILE_OK);
  // The file still has room for 900 image bytes after the 200-byte image went in. Loading goes by
  // the size in the head, so the surplus at the end does not reach the image.
  EXPECT_EQ(fs::file_size(dir / "a.exe"), kPe.size() + 16 + 900);
  EXPECT_EQ(load_exe(dir / "a.exe").image, small);
  const Bytes bigger = make_image(1200, "0303", "20110303");
  ASSERT_EQ(embed(dir / "a.exe", bigger), FILE_OK);
  EXPECT_EQ(fs::file_size(dir / "a.exe"), kPe.size() + 16 + 1200);
  EXPECT_EQ(load_exe(dir / "a.exe").image, bigger);
}

TEST(EmbedInExe, ZeroLengthWritesAnEmptyContainerThatDoesNotLoad) {
  TempDir dir;
  write_file(dir / "a.exe", kPe);
  ASSERT_EQ(embed(dir / "a.exe", Bytes{}), FILE_OK);
  // The CRC of no bytes is 0, so the expected head carries size 0 and CRC 0. The container is well
  // formed, and loading refuses it only because nothing in it is an image.
  EXPECT_EQ(read_file(dir / "a.exe"), concat(kPe, container(Bytes{}, 0)));
  EXPECT_EQ(load_exe(dir / "a.exe").status, FILE_WRONG_FORMAT);
}

TEST(EmbedInExe, AnyBytesAreWrittenUnchecked) {
  TempDir dir;
  write_file(dir / "a.exe", kPe);
  // Ten bytes are fewer than kImageMinLength (144), so no image could be that short. Embedding
  // accepts them all the same; judging the content is left to loading.
  ASSERT_EQ(embed(dir / "a.exe", Bytes(10, 0x33)), FILE_OK);
  EXPECT_EQ(read_file(dir / "a.exe"), concat(kPe, container(Bytes(10, 0x33))));
}

struct RefusedCase {
  const char* name;
  Bytes file;
  FileError status;
  friend void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.name; }
};

class EmbedRefused : public testing::TestWithParam<RefusedCase> {};

TEST_P(EmbedRefused, LeavesTheFileUnchanged) {
  const auto& c = GetParam();
  TempDir dir;
  write_file(dir / "a.exe", c.file);
  EXPECT_EQ(embed(dir / "a.exe", make_image(300)), c.status);
  // The whole file is compared, so a refusal that came after a partial write or a change of length
  // would be noticed.
  EXPECT_EQ(read_file(dir / "a.exe"), c.file);
}

// Embedding takes a file that ends exactly at its sections or has a container there, and refuses
// what lies between. Three stray bytes give FILE_IO_ERROR, where loading reports FILE_WRONG_FORMAT
// for a head cut short; 64 bytes hold a full head, but its tag is wrong. The last case has its
// overlay at 0x90000010, above the signed 32-bit maximum of 0x7FFFFFFF.
INSTANTIATE_TEST_SUITE_P(
    EmbedInExe, EmbedRefused,
    testing::Values(RefusedCase{"OtherDataAppended", concat(kPe, Bytes(64, 0x42)), FILE_WRONG_FORMAT},
                    RefusedCase{"ShorterThanItsSections", Bytes(kPe.begin(), kPe.begin() + 0x300), FILE_IO_ERROR},
                    RefusedCase{"ShorterThanAHeadAfterItsSections", concat(kPe, Bytes{'B', 'I', 'N'}), FILE_IO_ERROR},
                    RefusedCase{"EmptyFile", Bytes{}, FILE_WRONG_FORMAT},
                    RefusedCase{"ContainerWithoutExecutable", container(make_image(144)), FILE_WRONG_FORMAT},
                    RefusedCase{"OverlayBeyondSignedRange",
                                build_pe(with_sections({{0x200, 0x100}, {0x90000000, 0x10}})), FILE_IO_ERROR}),
    CaseName());

TEST(EmbedInExe, MissingFileOrArgumentsTouchNothing) {
  TempDir dir;
  EXPECT_EQ(embed(dir / "missing.exe", make_image(200)), FILE_CANNOT_OPEN);
  fs::create_directory(dir / "folder.exe");
  EXPECT_EQ(embed(dir / "folder.exe", make_image(200)), FILE_CANNOT_OPEN);
  FileError status = FILE_OK;
  EXPECT_FALSE(fw_embed_in_exe(static_cast<const char*>(nullptr), kImage.data(), 300, &status));
  EXPECT_EQ(status, FILE_INVALID_ARGUMENT);
  // This call names a real executable, so the missing image is the only thing wrong, and the
  // comparison at the end can show that the file was not altered.
  write_file(dir / "a.exe", kPe);
  status = FILE_OK;
  EXPECT_FALSE(fw_embed_in_exe((dir / "a.exe").string().c_str(), nullptr, 300, &status));
  EXPECT_EQ(status, FILE_INVALID_ARGUMENT);
  EXPECT_EQ(read_file(dir / "a.exe"), kPe);
}

#ifdef _WIN32
// This test program is a real executable of the project's Windows build: a copy of it takes firmware,
// gives it back, and still runs.
TEST(EmbedInExe, RealExecutableRoundTripAndStillRuns) {
  wchar_t self[MAX_PATH];
  const DWORD length = GetModuleFileNameW(nullptr, self, MAX_PATH);
  ASSERT_GT(length, 0u);
  // GetModuleFileNameW returns 0 on failure and the buffer's size when the path was cut off, so
  // only a length strictly between the two is a whole path.
  ASSERT_LT(length, static_cast<DWORD>(MAX_PATH));
  TempDir dir;
  const fs::path copy = dir / "copy.exe";
  fs::copy_file(self, copy);
  // A build with symbols keeps its COFF symbol table after the sections, which no container may follow;
  // without it the program is the same program.
  const uint32_t overlay = overlay_of(copy);
  ASSERT_GT(overlay, 0u);
  // resize_file also lengthens files, filling with zeros. This check makes sure that the call
  // below can only cut.
  ASSERT_GE(fs::file_size(copy), overlay);
  fs::resize_file(copy, overlay);

  const Bytes image = make_image(64 * 1024, "0105", "20090616");
  ASSERT_EQ(embed(copy, image, true), FILE_OK);
  const Loaded r = load_exe(copy, kLimit, true);
  ASSERT_EQ(r.status, FILE_OK);
  EXPECT_EQ(r.image, image);
  EXPECT_EQ(r.info.version, 0x0105u);

  // The quotes keep a folder name with spaces in one argument. The filter selects a single short
  // test from another group, so the child does not run this test again and start children of its
  // own.
  std::wstring command = L"\"" + copy.wstring() + L"\" --gtest_filter=Crc32.CheckValueOfTheStandardCrc";
  // The child's report would mix into this one's; it speaks through its exit code only.
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  // The handle must be inheritable, and CreateProcessW must be told to inherit handles, or the
  // child could not use it for its output.
  HANDLE nul =
      CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(nul, INVALID_HANDLE_VALUE);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdOutput = startup.hStdError = nul;
  PROCESS_INFORMATION process{};
  // CreateProcessW may write into the command line, so it gets the string's own writable buffer
  // and not a constant.
  const BOOL started =
      CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process);
  // The child has its own inherited handle by now. Closing ours before the assertion releases it
  // even when the start failed.
  CloseHandle(nul);
  ASSERT_TRUE(started);
  const DWORD waited = WaitForSingleObject(process.hProcess, 60000);
  // A child that hangs is ended after 60 seconds, so that it does not outlive the test.
  if (waited != WAIT_OBJECT_0) TerminateProcess(process.hProcess, 1);
  // Starting from 1 makes a failed query count as a failed run; gtest programs exit with 0 only
  // when their tests passed.
  DWORD exit_code = 1;
  GetExitCodeProcess(process.hProcess, &exit_code);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  // The checks come after both handles are closed, and the wait is checked on its own so that a
  // timeout can be told from a failing child.
  EXPECT_EQ(waited, WAIT_OBJECT_0);
  EXPECT_EQ(exit_code, 0u);
}
#endif

}  // namespace
