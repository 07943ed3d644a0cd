// The records' wire bytes: little-endian, field by field, whatever the host's own layout.
#include <gtest/gtest.h>

#include <vector>

#include "records.h"

namespace {

// Four 16-bit fields make the 8 bytes, low byte first: 0x2345 becomes 45 23 and 15 becomes 0F 00.
TEST(Records, RequestHeaderBytes) {
  uint8_t bytes[kRequestHeaderSize];
  encode_request_header(RequestHeader{1, 15, 0x2345, 0x0301}, bytes);
  EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 8), (std::vector<uint8_t>{1, 0, 15, 0, 0x45, 0x23, 0x01, 0x03}));
  RequestHeader back{};
  decode_request_header(bytes, &back);
  EXPECT_EQ(back.value, 0x2345);
  EXPECT_EQ(back.index, 0x0301);
}

// Starts from the bytes, so decoding is checked against fixed values: 00 04 is 1024 and 00 00 04
// 00 is 0x40000. The name takes the last 8 bytes, and encoding must restore its zero padding too.
TEST(Records, BootromInfoBytes) {
  const uint8_t bytes[kBootromInfoSize] = {0x05, 0x01, 0x00, 0x04, 0x00, 0x00, 0x04, 0x00,
                                           'Z',  '5',  '1',  '2',  0,    0,    0,    0};
  BootromInfo info{};
  decode_bootrom_info(bytes, &info);
  EXPECT_EQ(info.bootrom_version, 0x0105);
  EXPECT_EQ(info.page_size, 1024);
  EXPECT_EQ(info.max_firmware_size, 0x40000u);
  EXPECT_STREQ(info.device_name, "Z512");
  uint8_t again[kBootromInfoSize];
  encode_bootrom_info(info, again);
  EXPECT_EQ(std::vector<uint8_t>(again, again + 16), std::vector<uint8_t>(bytes, bytes + 16));
}

TEST(Records, FirmwareInfoBytes) {
  const FirmwareInfo info{0x0105, 0x20090616, 2500, 0xCBF43926, 1};
  uint8_t bytes[kFirmwareInfoSize];
  encode_firmware_info(info, bytes);
  // Five 32-bit fields. The size 2500 is 0x09C4, hence C4 09 00 00; the date keeps its digits as
  // hex, so 0x20090616 becomes 16 06 09 20.
  const std::vector<uint8_t> expected = {0x05, 0x01, 0,    0,    0x16, 0x06, 0x09, 0x20, 0xC4, 0x09,
                                         0,    0,    0x26, 0x39, 0xF4, 0xCB, 1,    0,    0,    0};
  EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 20), expected);
  FirmwareInfo back{};
  decode_firmware_info(bytes, &back);
  EXPECT_EQ(back.crc32, info.crc32);
  EXPECT_EQ(back.mode, info.mode);
  EXPECT_EQ(back.date, info.date);
}

}  // namespace
