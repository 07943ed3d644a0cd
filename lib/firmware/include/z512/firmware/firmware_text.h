// What every program says about a firmware descriptor, in one place: the version, the date, the descriptor line
// and the default name of a dump. Results are ASCII (device names are kept as given, so UTF-8 stays UTF-8).
#pragma once
#include <cstdint>
#include <string>

#include "z512/firmware/firmware_info.h"

// A version word (major << 8 | minor, the boot loader's too): the major, a point, the minor in two digits ("1.05").
std::string fw_version_text(uint32_t version);
// A packed-BCD date as its eight hexadecimal digits, which read as yyyymmdd ("20090616").
std::string fw_date_text(uint32_t bcd_date);
// A packed-BCD date as "2009-06-16"; empty when it is not a date of the calendar (a digit above 9, month 13, ...).
std::string fw_calendar_date_text(uint32_t bcd_date);
// A CRC-32 as eight hexadecimal digits ("90EA44BB").
std::string fw_crc32_text(uint32_t crc32);
// "1.05 (20090616)": the version and the date.
std::string fw_version_and_date_text(const FirmwareInfo& firmware);
// "1.05 (20090616), size 20000, crc32 = 90EA44BB", and ", mode = 00000000" after it when asked for.
std::string fw_descriptor_text(const FirmwareInfo& firmware, bool with_mode);

// A field of a descriptor that differs from the one it was compared with: how the field is named before its value
// ("version", "date", "size", "crc32 =", "mode") and both values as the text output shows them.
struct DescriptorDifference {
  const char* field = nullptr;
  std::string held;      // the value of the descriptor looked at ("1.05")
  std::string expected;  // the value it was compared with ("1.06")
};
// The first field, in the order version, date, size, crc32, mode, in which held differs from expected; the date
// only when compare_date, the mode only when compare_mode. false when every compared field is the same.
bool fw_descriptor_difference(const FirmwareInfo& held, const FirmwareInfo& expected, bool compare_date,
                              bool compare_mode, DescriptorDifference* difference);
// The version and date as a name carries them: the major, the minor in two digits, '_', the date ("105_20090616").
std::string fw_name_tag(const FirmwareInfo& firmware);
// The default name of a dump of the firmware from a module with that device name: "Z512_105_20090616.bin". Every
// character of the device name that is not safe in a Windows file name becomes '_', so that a faulty module
// cannot make the dump land outside the folder it is saved in.
std::string fw_dump_name(const std::string& device_name, const FirmwareInfo& firmware);
