// Whole images to and from an emulated module: blocks, progress values, fill, abort and verification.
#include <gtest/gtest.h>

#include <cstdlib>

#include "emulated_bus.h"
#include "z512/device/transfer.h"
#include "z512/firmware/crc32.h"

namespace {

using Lines = std::vector<std::string>;

// Global because the progress callback takes just the percentage and has no context argument to
// carry state. open_module clears it, so values seen in one test do not reach the next.
std::vector<unsigned> progress_seen;
unsigned stop_at = 1000;  // the value whose call asks to stop; none by default

// Records the value before deciding, so the percentage at which the stop is asked for is itself in
// the list. Returning 0 asks the transfer to stop, 1 lets it go on.
int record_progress(unsigned percent) {
  progress_seen.push_back(percent);
  return percent == stop_at ? 0 : 1;
}

// Byte i is 7i + 3 modulo 256: 3, 10, 17 and so on, with byte 36 at 255 and byte 37 wrapping to 6.
// Neighbouring bytes differ, so data shifted by one byte does not compare equal.
std::vector<uint8_t> pattern(size_t size) {
  std::vector<uint8_t> bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + 3);
  return bytes;
}

// Holds one open module for a test. A test calls open_module first, after writing any file its
// keys name, runs a transfer with record_progress, and then compares requests() and progress_seen
// with the expected sequence.
class Transfer : public EmulatedBus {
 protected:
  // Stays invalid until open_module succeeds, which is how TearDown knows whether there is
  // anything to close.
  DeviceHandle handle = kInvalidDeviceHandle;
  BootromInfo bootrom{};

  // One module on the legacy driver at slot 0, opened, its boot loader information read.
  void open_module(const std::string& keys) {
    load(module_block("legacy", 0, keys));
    handle = discover();
    ASSERT_NE(handle, kInvalidDeviceHandle);
    ASSERT_TRUE(boot_get_info(handle, &bootrom, nullptr));
    progress_seen.clear();
    // Reset here, so a test that wants to stop a transfer must set stop_at after calling
    // open_module.
    stop_at = 1000;
    // Set last, so the lines of discovery and of the boot loader information are not counted as
    // the test's own requests.
    mark = log().size();
  }
  void TearDown() override {
    // Closing here and not in the tests means the handle is let go of even when an ASSERT ends a
    // test early, and before the base class tears down.
    if (handle != kInvalidDeviceHandle) dev_close(handle);
    EmulatedBus::TearDown();
  }
  // Requests since open_module, handle lines excluded.
  Lines requests() const { return log_from(mark); }
  // Index of the first log line that requests() returns. A test moves it forward to leave out
  // requests it made itself in preparation.
  size_t mark = 0;
};

// Builds a descriptor that truly fits the image, with its real size and CRC, so a transfer that
// uses it fails for the reason under test and not for a wrong checksum.
FirmwareInfo describe(const std::vector<uint8_t>& image) {
  return FirmwareInfo{0x0105, 0x20090616, static_cast<uint32_t>(image.size()),
                      crc32_update(0, image.data(), static_cast<uint32_t>(image.size())), 1};
}

TEST_F(Transfer, ReadWorkedExample) {
  const std::vector<uint8_t> image = pattern(2500);
  write_file("fw.bin", image);
  open_module("flash = fw.bin\n");
  FirmwareInfo info{};
  ASSERT_TRUE(boot_read_firmware_info(handle, &info, nullptr));
  // Reading the descriptor added a line of its own; moving the mark leaves the flash reads alone
  // to compare.
  mark = log().size();
  uint8_t* got = nullptr;
  DeviceError status = DEV_INTERNAL_ERROR;
  ASSERT_TRUE(fw_read_from_device(handle, &bootrom, &info, &got, record_progress, &status));
  EXPECT_EQ(status, DEV_OK);
  EXPECT_EQ(std::vector<uint8_t>(got, got + 2500), image);
  // On success the caller owns the buffer and releases it with std::free.
  std::free(got);
  // One call before each block, with the offset as a truncated percentage: 0, then 1024 * 100 /
  // 2500 = 40 and 2048 * 100 / 2500 = 81, and 100 once at the end.
  EXPECT_EQ(progress_seen, (std::vector<unsigned>{0, 40, 81, 100}));
  // The last read asks for just the 452 bytes that remain after 2048, so nothing past the image is
  // requested.
  EXPECT_EQ(requests(), (Lines{"legacy 0 read_flash dir=1 value=0x0000 index=0x0300 size=1024 ok",
                               "legacy 0 read_flash dir=1 value=0x0400 index=0x0300 size=1024 ok",
                               "legacy 0 read_flash dir=1 value=0x0800 index=0x0300 size=452 ok"}));
}

TEST_F(Transfer, WriteWorkedExample) {
  open_module("");
  const std::vector<uint8_t> image = pattern(2500);
  FirmwareInfo info = describe(image);
  DeviceError status = DEV_INTERNAL_ERROR;
  ASSERT_TRUE(fw_write_to_device(handle, &bootrom, &info, image.data(), record_progress, &status));
  EXPECT_EQ(status, DEV_OK);
  EXPECT_EQ(progress_seen, (std::vector<unsigned>{0, 40, 81, 100}));
  // Unlike a read, a write sends the last page in full, 1024 bytes for the remaining 452. The
  // descriptor goes out after all pages and is read back at the end, so a write that stops among
  // the pages stores no descriptor.
  EXPECT_EQ(requests(), (Lines{"legacy 0 write_flash dir=0 value=0x0000 index=0x0100 size=1024 ok",
                               "legacy 0 write_flash dir=0 value=0x0400 index=0x0100 size=1024 ok",
                               "legacy 0 write_flash dir=0 value=0x0800 index=0x0100 size=1024 ok",
                               "legacy 0 write_info dir=0 value=0x0000 index=0x0200 size=20 ok",
                               "legacy 0 read_info dir=1 value=0x0000 index=0x0200 size=20 ok"}));
  const EmuModule* m = emu_port_module(EMU_DRIVER_LEGACY, 0);
  EXPECT_EQ(std::vector<uint8_t>(m->flash, m->flash + 2500), image);
  // The part of the last page beyond the image is filled with 0xFF: 3 * 1024 - 2500 = 572 bytes.
  EXPECT_EQ(std::vector<uint8_t>(m->flash + 2500, m->flash + 3072), std::vector<uint8_t>(572, 0xFF));
  EXPECT_EQ(m->descriptor.crc32, info.crc32);
  EXPECT_EQ(m->descriptor.mode, 1u);
}

TEST_F(Transfer, WholePagesNeedNoFill) {
  // The old content is 0x00 and not 0xFF, so a page of fill sent by mistake after the image would
  // show at offset 2048.
  write_file("old.bin", std::vector<uint8_t>(4096, 0x00));
  open_module("flash = old.bin\n");
  const std::vector<uint8_t> image = pattern(2048);
  FirmwareInfo info = describe(image);
  ASSERT_TRUE(fw_write_to_device(handle, &bootrom, &info, image.data(), nullptr, nullptr));
  const EmuModule* m = emu_port_module(EMU_DRIVER_LEGACY, 0);
  EXPECT_EQ(std::vector<uint8_t>(m->flash, m->flash + 2048), image);
  EXPECT_EQ(m->flash[2048], 0x00) << "the page after the image is not touched";
  // Two pages, the descriptor write and its read-back.
  EXPECT_EQ(requests().size(), 4u);
}

TEST_F(Transfer, SizeUpToTheMaximum) {
  open_module("max_firmware_size = 3000\n");
  std::vector<uint8_t> image = pattern(3001);
  FirmwareInfo info = describe(image);
  DeviceError status = DEV_OK;
  uint8_t* got = nullptr;
  EXPECT_FALSE(fw_write_to_device(handle, &bootrom, &info, image.data(), record_progress, &status));
  EXPECT_EQ(status, DEV_INVALID_SIZE);
  EXPECT_FALSE(fw_read_from_device(handle, &bootrom, &info, &got, record_progress, &status));
  EXPECT_EQ(status, DEV_INVALID_SIZE);
  // The size is checked before anything else: no request is sent, and the callback is not even
  // called with 0.
  EXPECT_TRUE(requests().empty());
  EXPECT_TRUE(progress_seen.empty());

  // Exactly 3000 bytes is accepted, although the write fills up its third page and so sends 3072.
  // The limit applies to the image's size, not to the padded size.
  image.pop_back();
  info = describe(image);
  EXPECT_TRUE(fw_write_to_device(handle, &bootrom, &info, image.data(), nullptr, &status));
  EXPECT_TRUE(fw_read_from_device(handle, &bootrom, &info, &got, nullptr, &status));
  EXPECT_EQ(std::vector<uint8_t>(got, got + 3000), image);
  std::free(got);
}

// A read splits by what remains of the image, so 1000 bytes fit in one request even with 2048-byte
// pages. A write has to send whole pages, and a page that does not fit one block is refused.
TEST_F(Transfer, PageAboveOneBlockReadsShortImagesButWritesNothing) {
  const std::vector<uint8_t> image = pattern(1000);
  write_file("fw.bin", image);
  open_module("flash = fw.bin\npage_size = 2048\n");
  FirmwareInfo info = describe(image);
  uint8_t* got = nullptr;
  DeviceError status = DEV_OK;
  ASSERT_TRUE(fw_read_from_device(handle, &bootrom, &info, &got, nullptr, &status));
  std::free(got);
  EXPECT_EQ(requests(), Lines{"legacy 0 read_flash dir=1 value=0x0000 index=0x0300 size=1000 ok"});

  mark = log().size();
  EXPECT_FALSE(fw_write_to_device(handle, &bootrom, &info, image.data(), record_progress, &status));
  EXPECT_EQ(status, DEV_INVALID_PARAMETER);
  EXPECT_TRUE(requests().empty());
  // This refusal comes after the first progress call, unlike those for a bad size or a page size
  // of zero.
  EXPECT_EQ(progress_seen, std::vector<unsigned>{0});
}

// Advancing by a page size of zero would never reach the end of the image, so both directions must
// refuse it up front, before the first progress call.
TEST_F(Transfer, PageSizeZeroEndsAtOnce) {
  open_module("page_size = 0\n");
  const std::vector<uint8_t> image = pattern(100);
  FirmwareInfo info = describe(image);
  uint8_t* got = nullptr;
  DeviceError status = DEV_OK;
  EXPECT_FALSE(fw_read_from_device(handle, &bootrom, &info, &got, record_progress, &status));
  EXPECT_EQ(status, DEV_INVALID_PARAMETER);
  EXPECT_EQ(got, nullptr);
  EXPECT_FALSE(fw_write_to_device(handle, &bootrom, &info, image.data(), record_progress, &status));
  EXPECT_EQ(status, DEV_INVALID_PARAMETER);
  EXPECT_TRUE(requests().empty());
  EXPECT_TRUE(progress_seen.empty());
}

TEST_F(Transfer, AbortAtTheFirstCallSendsNothing) {
  const std::vector<uint8_t> image = pattern(2500);
  write_file("fw.bin", image);
  open_module("flash = fw.bin\n");
  FirmwareInfo info = describe(image);
  stop_at = 0;
  uint8_t byte = 0;
  // Starts out pointing at something, so the null expected below proves that the call itself
  // cleared the pointer on failure.
  uint8_t* got = &byte;
  DeviceError status = DEV_OK;
  EXPECT_FALSE(fw_read_from_device(handle, &bootrom, &info, &got, record_progress, &status));
  EXPECT_EQ(status, DEV_ABORTED);
  EXPECT_EQ(got, nullptr);
  uint32_t pages_written = 99;
  EXPECT_FALSE(fw_write_to_device(handle, &bootrom, &info, image.data(), record_progress, &status, &pages_written));
  EXPECT_EQ(status, DEV_ABORTED);
  EXPECT_EQ(pages_written, 0u);
  EXPECT_TRUE(requests().empty());
  // One 0 from the read and one from the write: each asks before its first request and stops at
  // that answer.
  EXPECT_EQ(progress_seen, (std::vector<unsigned>{0, 0}));
}

TEST_F(Transfer, AbortInTheMiddleKeepsEarlierPages) {
  open_module("");
  const std::vector<uint8_t> image = pattern(2500);
  FirmwareInfo info = describe(image);
  // 81 is reported before the page at offset 2048 is sent, so the pages at 0 and 1024 are already
  // in the module when the stop takes effect.
  stop_at = 81;
  DeviceError status = DEV_OK;
  uint32_t pages_written = 99;
  EXPECT_FALSE(fw_write_to_device(handle, &bootrom, &info, image.data(), record_progress, &status, &pages_written));
  EXPECT_EQ(status, DEV_ABORTED);
  EXPECT_EQ(pages_written, 2u);
  EXPECT_EQ(requests().size(), 2u);  // two pages, no descriptor
  EXPECT_EQ(emu_port_module(EMU_DRIVER_LEGACY, 0)->descriptor.size, 0u);
}

// By the time 100 is reported the work is done, so the callback's answer no longer changes the
// result: both calls still succeed.
TEST_F(Transfer, StopAskedOnlyAtOneHundredIsTooLate) {
  const std::vector<uint8_t> image = pattern(2500);
  write_file("fw.bin", image);
  open_module("flash = fw.bin\n");
  FirmwareInfo info = describe(image);
  stop_at = 100;
  uint8_t* got = nullptr;
  DeviceError status = DEV_INTERNAL_ERROR;
  EXPECT_TRUE(fw_read_from_device(handle, &bootrom, &info, &got, record_progress, &status));
  std::free(got);
  EXPECT_TRUE(fw_write_to_device(handle, &bootrom, &info, image.data(), record_progress, &status));
  EXPECT_EQ(status, DEV_OK);
}

// The module reports another mode, version and date than were written, and the write still
// succeeds: these fields do not take part in the check. The caller's info is overwritten with what
// was read back.
TEST_F(Transfer, DescriptorReadBackWithOtherModeVersionAndDate) {
  open_module("readback = mode=0x80 version=0x0999 date=0x19991231\n");
  const std::vector<uint8_t> image = pattern(700);
  FirmwareInfo info = describe(image);
  DeviceError status = DEV_INTERNAL_ERROR;
  EXPECT_TRUE(fw_write_to_device(handle, &bootrom, &info, image.data(), nullptr, &status));
  EXPECT_EQ(status, DEV_OK);
  EXPECT_EQ(info.mode, 0x80u);
  EXPECT_EQ(info.version, 0x0999u);
  EXPECT_EQ(info.date, 0x19991231u);
  EXPECT_EQ(info.size, 700u);
}

// Here the reported size is 0 where 700 was written, which does fail the check. The info is
// overwritten in this case too, so a caller that still needs the original descriptor must keep a
// copy.
TEST_F(Transfer, DescriptorReadBackWithSizeZeroFailsVerification) {
  open_module("readback = size=0\n");
  const std::vector<uint8_t> image = pattern(700);
  FirmwareInfo info = describe(image);
  DeviceError status = DEV_OK;
  EXPECT_FALSE(fw_write_to_device(handle, &bootrom, &info, image.data(), nullptr, &status));
  EXPECT_EQ(status, DEV_VERIFY_ERROR);
  EXPECT_EQ(info.size, 0u) << "the caller sees what the module reported";
}

TEST_F(Transfer, ContentThatDoesNotMatchTheDescriptorIsACrcError) {
  write_file("fw.bin", pattern(2500));
  // The size is right and just the CRC is wrong, so every block is read normally and the mismatch
  // is found at the end.
  open_module("flash = fw.bin\ndescriptor = 0x0105 0x20090616 2500 0x12345678 0\n");
  FirmwareInfo info{};
  ASSERT_TRUE(boot_read_firmware_info(handle, &info, nullptr));
  uint8_t byte = 0;
  uint8_t* got = &byte;
  DeviceError status = DEV_OK;
  EXPECT_FALSE(fw_read_from_device(handle, &bootrom, &info, &got, record_progress, &status));
  EXPECT_EQ(status, DEV_CRC_ERROR);
  EXPECT_EQ(got, nullptr);  // and the buffer is freed: the sanitizer build reports a leak otherwise
  // Progress reaches 100 even though the call fails, so 100 means the image was read, not that it
  // was accepted. The returned result decides.
  EXPECT_EQ(progress_seen.back(), 100u);
}

// Offsets times 100 pass 32 bits above 42,949,672: the values must still rise steadily to 99.
TEST_F(Transfer, PercentagesOfALargeImageAreExact) {
  // That is 50,331,648 bytes. At the last block, offset times 100 is 5,033,062,400; cut to 32 bits
  // it would give 14 percent instead of 99.
  constexpr uint32_t kSize = 48u << 20;
  open_module("max_firmware_size = " + std::to_string(kSize) + "\n");
  // Addresses wrap at 16 MiB, so an erased flash reads back as all 0xFF at every offset.
  std::vector<uint8_t> erased(kSize, 0xFF);
  FirmwareInfo info{0, 0, kSize, crc32_update(0, erased.data(), kSize), 0};
  uint8_t* got = nullptr;
  DeviceError status = DEV_INTERNAL_ERROR;
  ASSERT_TRUE(fw_read_from_device(handle, &bootrom, &info, &got, record_progress, &status));
  std::free(got);
  // 49,152 blocks with one call each, plus the final 100.
  ASSERT_EQ(progress_seen.size(), kSize / 1024 + 1);
  for (size_t block = 0; block < kSize / 1024; ++block) {
    ASSERT_EQ(progress_seen[block], uint64_t{block} * 1024 * 100 / kSize) << "block " << block;
  }
  EXPECT_EQ(progress_seen.back(), 100u);
}

// Verification reads back every page of the image, the last one shortened, and compares; it writes nothing.
TEST_F(Transfer, VerifyReadsEveryPageOfAMatchingImage) {
  const std::vector<uint8_t> image = pattern(2500);
  write_file("fw.bin", image);
  open_module("flash = fw.bin\n");
  const FirmwareInfo info = describe(image);
  // A marker value: when the image matches, the call must leave this output alone, so callers may
  // read it after DEV_FLASH_MISMATCH and not otherwise.
  uint32_t difference = 0xDEADBEEF;
  DeviceError status = DEV_INTERNAL_ERROR;
  EXPECT_TRUE(fw_verify_on_device(handle, &bootrom, &info, image.data(), &difference, record_progress, &status));
  EXPECT_EQ(status, DEV_OK);
  EXPECT_EQ(difference, 0xDEADBEEFu);
  EXPECT_EQ(progress_seen, (std::vector<unsigned>{0, 40, 81, 100}));
  EXPECT_EQ(requests(), (Lines{"legacy 0 read_flash dir=1 value=0x0000 index=0x0300 size=1024 ok",
                               "legacy 0 read_flash dir=1 value=0x0400 index=0x0300 size=1024 ok",
                               "legacy 0 read_flash dir=1 value=0x0800 index=0x0300 size=452 ok"}));
}

// A difference anywhere in a page names its own address and ends the read-back there.
struct DifferenceCase {
  uint32_t address;
  // Pages read up to and including the one that differs, address / 1024 + 1: 1500 lies in the
  // second page, so 2.
  size_t pages_read;
};

class VerifyDifference : public Transfer, public ::testing::WithParamInterface<DifferenceCase> {};

TEST_P(VerifyDifference, NamesTheFirstDifferingAddressAndStopsThere) {
  const DifferenceCase& c = GetParam();
  std::vector<uint8_t> image = pattern(2500);
  std::vector<uint8_t> held = image;
  // Flips a single bit, the smallest difference the comparison has to notice.
  held[c.address] ^= 0x01;
  held[2499] ^= 0x80;  // a later difference is not the first
  write_file("fw.bin", held);
  open_module("flash = fw.bin\n");
  // Describes the expected image, not the altered one in the module: the comparison is against the
  // caller's bytes.
  const FirmwareInfo info = describe(image);
  uint32_t difference = 0;
  DeviceError status = DEV_OK;
  EXPECT_FALSE(fw_verify_on_device(handle, &bootrom, &info, image.data(), &difference, record_progress, &status));
  EXPECT_EQ(status, DEV_FLASH_MISMATCH);
  EXPECT_EQ(difference, c.address);
  EXPECT_EQ(requests().size(), c.pages_read);
  // The callback runs once before each page is read, so the number of calls equals the number of
  // pages read.
  EXPECT_EQ(progress_seen.size(), c.pages_read) << "no 100 after a difference";
}

// Both ends of the first page, the first byte and the middle of the second, and the start of the
// shortened last one, where the altered byte 2499 lies in the same page.
INSTANTIATE_TEST_SUITE_P(Transfer, VerifyDifference,
                         ::testing::Values(DifferenceCase{0, 1}, DifferenceCase{1023, 1}, DifferenceCase{1024, 2},
                                           DifferenceCase{1500, 2}, DifferenceCase{2048, 3}));

// After a write that a flash cell did not take, the update's own descriptor check passes; verification does not.
TEST_F(Transfer, VerifyFindsTheBlockTheModuleDidNotTake) {
  // The third page write starts at offset 2048, and that is the address verification must name.
  // The write itself reports success because it reads back the descriptor, not the flash.
  open_module("fault = corrupt write_flash 3\n");
  const std::vector<uint8_t> image = pattern(2500);
  FirmwareInfo info = describe(image);
  DeviceError status = DEV_INTERNAL_ERROR;
  ASSERT_TRUE(fw_write_to_device(handle, &bootrom, &info, image.data(), nullptr, &status)) << status;
  uint32_t difference = 0;
  EXPECT_FALSE(fw_verify_on_device(handle, &bootrom, &info, image.data(), &difference, nullptr, &status));
  EXPECT_EQ(status, DEV_FLASH_MISMATCH);
  EXPECT_EQ(difference, 2048u);
}

// One way for verification to end without a comparison result. The keys are added to the module's
// configuration; requests counts the flash reads sent, the failing one included.
struct VerifyFailureCase {
  // Also used as the name of the generated test, so it must be unique and made of letters, digits
  // and underscores.
  const char* label;
  const char* keys;
  bool no_image;
  uint32_t size;  // 0: the image's
  unsigned stop_at;
  DeviceError expected;
  size_t requests;
};
// GoogleTest finds this function through the type's namespace and prints the label instead of the
// struct's raw bytes when a case fails.
void PrintTo(const VerifyFailureCase& c, std::ostream* os) {
  *os << c.label;
}

class VerifyFailure : public Transfer, public ::testing::WithParamInterface<VerifyFailureCase> {};

TEST_P(VerifyFailure, ReportsTheCodeAndNoDifference) {
  const VerifyFailureCase& c = GetParam();
  const std::vector<uint8_t> image = pattern(2500);
  write_file("fw.bin", image);
  open_module(std::string("flash = fw.bin\n") + c.keys);
  // Has to follow open_module, which sets stop_at back to 1000.
  stop_at = c.stop_at;
  FirmwareInfo info = describe(image);
  if (c.size != 0) info.size = c.size;
  uint32_t difference = 0xDEADBEEF;
  DeviceError status = DEV_OK;
  EXPECT_FALSE(fw_verify_on_device(handle, &bootrom, &info, c.no_image ? nullptr : image.data(), &difference,
                                   record_progress, &status));
  EXPECT_EQ(status, c.expected);
  // None of these failures is a difference in the flash, so the marker must survive.
  EXPECT_EQ(difference, 0xDEADBEEFu);
  EXPECT_EQ(requests().size(), c.requests);
}

// A missing image and a size of 262145, one byte over 256 KiB, are refused before any request.
// Stopping at 40 comes after the first page, so one read was sent; faults at the second and third
// read give 2 and 3.
INSTANTIATE_TEST_SUITE_P(
    Transfer, VerifyFailure,
    ::testing::Values(VerifyFailureCase{"no_image", "", true, 0, 1000, DEV_INVALID_PARAMETER, 0},
                      VerifyFailureCase{"above_maximum", "", false, 262145, 1000, DEV_INVALID_SIZE, 0},
                      VerifyFailureCase{"aborted", "", false, 0, 40, DEV_ABORTED, 1},
                      VerifyFailureCase{"read_fails", "fault = fail read_flash 2\n", false, 0, 1000, DEV_IO_ERROR, 2},
                      VerifyFailureCase{"read_short", "fault = short read_flash 3\n", false, 0, 1000, DEV_SIZE_MISMATCH,
                                        3}),
    [](const auto& case_info) { return std::string(case_info.param.label); });

}  // namespace
