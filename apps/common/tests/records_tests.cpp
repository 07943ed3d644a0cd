// What the programs write for other programs: SHA-256 of files against published vectors, the JSON values
// (texts of any bytes, dates, firmware), a report line, and the report file's appends. Runs natively and, in the
// Windows build, under Wine (bcrypt.dll and the Win32 file lock).
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "json_values.h"
#include "report_file.h"
#include "report_record.h"
#include "sha256.h"

namespace {

// A fresh file in the current folder (the test's own under ctest), removed again at the end.
class ScratchFile {
 public:
  // Removes what an interrupted earlier run may have left. No file exists until write or the code
  // under test makes one.
  explicit ScratchFile(const std::string& name) : name_(name) { std::remove(name_.c_str()); }
  ~ScratchFile() { std::remove(name_.c_str()); }
  // A copy would remove the file in its own destructor while the first object still uses it.
  ScratchFile(const ScratchFile&) = delete;
  ScratchFile& operator=(const ScratchFile&) = delete;
  const char* name() const { return name_.c_str(); }
  // Replaces the whole contents. The temporary stream closes at the end of the statement, so the
  // bytes are in the file before the next call opens it. Binary mode keeps '\n' from becoming
  // "\r\n" on Windows, which would change digests and comparisons.
  void write(const std::string& bytes) const { std::ofstream(name_, std::ios::binary | std::ios::trunc) << bytes; }
  // Returns an empty string for a missing file as well as for an empty one.
  std::string read() const {
    std::ifstream in(name_, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
  }

 private:
  std::string name_;
};

// Splits at '\n' and drops it. A rest without a line end counts as a line, but a final '\n' adds
// no empty one: "a\nb" gives "a" and "b", "a\n" gives only "a".
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end = text.find('\n'); end != std::string::npos; end = text.find('\n', start)) {
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

// ---------------------------------------------------------------------------------------------------------------
// SHA-256

struct DigestCase {
  const char* what;
  std::string bytes;
  const char* digest;
};

TEST(FileSha256, WholeFilesGiveThePublishedDigests) {
  const DigestCase cases[] = {
      {"empty", "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      // Sixteen whole reads of the file and the empty one after them.
      {"1 MiB of a", std::string(1 << 20, 'a'), "9bc1b2a288b26af7257a36277ae3816a7d4f16e89c1e7e77d0a5c48bad62b360"},
  };
  const ScratchFile file("records-digest.bin");
  for (const DigestCase& c : cases) {
    // Truncates what the previous case left, so one scratch file serves all the sizes.
    file.write(c.bytes);
    std::string hex;
    // Starts as an error, so the check below proves that a successful call sets the status.
    FileError status = FILE_IO_ERROR;
    ASSERT_TRUE(file_sha256(file.name(), &hex, &status)) << c.what;
    EXPECT_EQ(status, FILE_OK) << c.what;
    EXPECT_EQ(hex, c.digest) << c.what;
  }
}

// Feeds "abc" as "a", nothing and "bc", and expects the digest of the whole. After finish, both
// update and a second finish must report failure rather than give a digest of something else.
TEST(FileSha256, PiecesGiveTheDigestOfTheWholeAndAFinishedDigestTakesNoMore) {
  Sha256 digest;
  ASSERT_TRUE(digest.update("a", 1));
  ASSERT_TRUE(digest.update("", 0));
  ASSERT_TRUE(digest.update("bc", 2));
  Sha256Digest result{};
  ASSERT_TRUE(digest.finish(&result));
  EXPECT_EQ(sha256_hex(result), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_FALSE(digest.update("x", 1));
  EXPECT_FALSE(digest.finish(&result));
}

// The status starts as FILE_OK and the text as a marker, so the test sees that a failure sets the
// first and leaves the second alone.
TEST(FileSha256, AMissingFileCannotBeOpened) {
  std::string hex = "untouched";
  FileError status = FILE_OK;
  EXPECT_FALSE(file_sha256("records-no-such-file.bin", &hex, &status));
  EXPECT_EQ(status, FILE_CANNOT_OPEN);
  EXPECT_EQ(hex, "untouched");
}

// ---------------------------------------------------------------------------------------------------------------
// JSON values

// A text's JSON string as it comes out: dumped, then read back by a strict parser (which refuses bad UTF-8).
std::string round_trip(const std::string& text) {
  // The parser throws on text that is not valid JSON, which fails the calling test.
  const std::string dumped = json_line(json_text(text));
  return nlohmann::json::parse(dumped).get<std::string>();
}

// The replacement character stands for one bad byte, not for one bad sequence: the cut-off E5 9B
// gives two, the surrogate ED A0 80 gives three. Valid text around them stays as it is.
TEST(JsonText, TextOfAnyBytesBecomesValidUtf8) {
  // U+FFFD in UTF-8.
  const std::string kReplacement = "\xEF\xBF\xBD";
  const struct {
    const char* what;
    std::string bytes;
    std::string expected;
  } cases[] = {
      {"ASCII", "Z512", "Z512"},
      {"Russian and Chinese", "\xD0\xBE\xD1\x82\xD1\x87\xD1\x91\xD1\x82 \xE5\x9B\xBA\xE4\xBB\xB6",
       "\xD0\xBE\xD1\x82\xD1\x87\xD1\x91\xD1\x82 \xE5\x9B\xBA\xE4\xBB\xB6"},
      {"emoji", "\xF0\x9F\x94\xA5", "\xF0\x9F\x94\xA5"},
      {"a Latin-1 byte in a device name", "Z512\xE9", "Z512" + kReplacement},
      {"bytes that start nothing", "\xFF\x80Z", kReplacement + kReplacement + "Z"},
      {"a cut-off sequence", "\xE5\x9B", kReplacement + kReplacement},
      {"an overlong slash", "\xC0\xAF", kReplacement + kReplacement},
      {"a lone surrogate of a Windows name", "a\xED\xA0\x80z", "a" + kReplacement + kReplacement + kReplacement + "z"},
      {"quote, backslash and control", "\"\\\n\x01", "\"\\\n\x01"},
  };
  for (const auto& c : cases) EXPECT_EQ(round_trip(c.bytes), c.expected) << c.what;
}

// The hexadecimal digits are read as decimal year, month and day: 0x20090616 is 2009-06-16. Null
// is expected for a digit above 9, month 13, day 0, April 31, and February 29 outside leap years;
// 2000 is a leap year, 1900 is not.
TEST(JsonDate, OnlyCalendarDatesBecomeIsoDates) {
  const struct {
    uint32_t bcd;
    const char* expected;  // nullptr: null
  } cases[] = {
      {0x20090616, "2009-06-16"}, {0x20000229, "2000-02-29"}, {0x19991231, "1999-12-31"},
      {0x20090229, nullptr},      {0x19000229, nullptr},      {0x20091301, nullptr},
      {0x20090600, nullptr},      {0x2009061A, nullptr},      {0x00000000, nullptr},
      {0xFFFFFFFF, nullptr},      {0x20090431, nullptr},
  };
  for (const auto& c : cases) {
    const JsonValue date = json_date(c.bcd);
    if (c.expected == nullptr) {
      EXPECT_TRUE(date.is_null()) << std::hex << c.bcd << " " << date.dump();
    } else {
      EXPECT_EQ(date, c.expected) << std::hex << c.bcd;
    }
  }
}

TEST(JsonFirmware, DescriptorWithAndWithoutModeAndNoneAsNull) {
  // Version 0x0105 becomes "1.05": the high byte is the major, the low byte the minor in two
  // digits.
  const FirmwareInfo firmware = {0x0105, 0x20090616, 20000, 0x90EA44BB, 1};
  EXPECT_EQ(json_firmware(firmware, true).dump(),
            R"({"version":"1.05","date":"2009-06-16","size":20000,"crc32":"90EA44BB","mode":1})");
  EXPECT_EQ(json_firmware(firmware, false).dump(),
            R"({"version":"1.05","date":"2009-06-16","size":20000,"crc32":"90EA44BB"})");
  // An impossible date makes only the date null, and a small checksum keeps its leading zeros. The
  // descriptor as a whole becomes null only in the last case, where every field is zero.
  const FirmwareInfo undated = {0x0000, 0xFFFFFFFF, 16, 0x0000000A, 0};
  EXPECT_EQ(json_firmware(undated, true).dump(),
            R"({"version":"0.00","date":null,"size":16,"crc32":"0000000A","mode":0})");
  EXPECT_TRUE(json_firmware(FirmwareInfo{}, true).is_null());
  EXPECT_EQ(json_error(5, "Device I/O timeout").dump(), R"({"code":5,"text":"Device I/O timeout"})");
}

// ---------------------------------------------------------------------------------------------------------------
// A report line

ReportRecord failed_update() {
  // The tests below rely on the fields left unset here: the time comes out as
  // 1970-01-01T00:00:00Z, and after and verified as null.
  ReportRecord record;
  record.duration_ms = 1234;
  record.computer = "STATION-7";
  record.program = "z512fwtool 1.00";
  record.command = "w";
  record.module = "vexousbu:3";
  record.device = "Z5\xE9\xFF";  // a faulty module's name bytes
  record.bootrom_version = 0x0100;
  record.before = {0x0105, 0x20090616, 20000, 0x90EA44BB, 0};
  record.file = "C:\\\xD0\xBF\xD1\x80\xD0\xBE\xD1\x88\xD0\xB8\xD0\xB2\xD0\xBA\xD0\xB0\\\xE5\x9B\xBA\xE4\xBB\xB6.bin";
  record.file_sha256 = std::string(64, 'a');
  record.has_mode = true;
  record.mode = 1;
  record.outcome = "failed";
  record.message = "Firmware update failed: Device I/O timeout";
  record.has_error = true;
  record.error_code = 5;
  record.error_text = "Device I/O timeout";
  return record;
}

// Checks the form first, one line end and that at the very end, because a reader takes the file
// line by line. Then come the keys and the values that need conversion. The address key is absent,
// as this record has none.
TEST(ReportLine, OneLineWithEveryFieldInOrder) {
  const std::string line = report_line(failed_update());
  ASSERT_FALSE(line.empty());
  EXPECT_EQ(line.back(), '\n');
  EXPECT_EQ(line.find('\n'), line.size() - 1);
  // The ordered type keeps the keys as they stand in the line; plain nlohmann::json would sort
  // them and hide a wrong order.
  const nlohmann::ordered_json record = nlohmann::ordered_json::parse(line);
  std::vector<std::string> keys;
  for (const auto& field : record.items()) keys.push_back(field.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"type", "schema", "time", "duration_ms", "computer", "program", "command",
                                            "module", "device", "bootrom", "before", "after", "file", "file_sha256",
                                            "mode", "verified", "outcome", "message", "error"}));
  EXPECT_EQ(record["type"], "report");
  EXPECT_EQ(record["schema"], 1);
  EXPECT_EQ(record["time"], "1970-01-01T00:00:00Z");
  // The two bytes that are not UTF-8 become one replacement character each.
  EXPECT_EQ(record["device"], "Z5\xEF\xBF\xBD\xEF\xBF\xBD");
  EXPECT_EQ(record["bootrom"], "1.00");
  EXPECT_EQ(record["before"]["crc32"], "90EA44BB");
  EXPECT_TRUE(record["after"].is_null());
  EXPECT_EQ(record["file"], failed_update().file);
  EXPECT_TRUE(record["verified"].is_null());
  EXPECT_EQ(record["error"], nlohmann::ordered_json::parse(R"({"code":5,"text":"Device I/O timeout"})"));
}

// Separates two kinds of absence. Mode, error and address lose their key when their has_ flag is
// false; an empty file name or digest keeps its key with null.
TEST(ReportLine, FieldsThatDoNotApplyAreLeftOutOrNull) {
  ReportRecord record = failed_update();
  record.command = "r";
  record.has_mode = false;
  record.file.clear();
  record.file_sha256.clear();
  record.error_text = nullptr;  // a failure without a status code
  // 0 comes out as false, unlike the default, which gives null.
  record.verified = 0;
  const nlohmann::json parsed = nlohmann::json::parse(report_line(record));
  EXPECT_FALSE(parsed.contains("mode"));
  EXPECT_TRUE(parsed["file"].is_null());
  EXPECT_TRUE(parsed["file_sha256"].is_null());
  // has_error is still true here, so the key stays and only its value is null; clearing the flag
  // below removes the key.
  EXPECT_TRUE(parsed.contains("error") && parsed["error"].is_null());
  EXPECT_EQ(parsed["verified"], false);
  record.has_error = false;
  record.has_address = true;
  record.address = 0x1800;
  const nlohmann::json passed = nlohmann::json::parse(report_line(record));
  EXPECT_FALSE(passed.contains("error"));
  // The address is a JSON number, 6144, not hexadecimal text.
  EXPECT_EQ(passed["address"], 0x1800);
}

// ---------------------------------------------------------------------------------------------------------------
// The report file

TEST(ReportFile, AppendsAfterWhatIsThereAndEndsACutOffLastLineFirst) {
  // In the cut-off case a line end goes in before the new record. The torn piece stays as a bad
  // line of its own instead of spoiling the record after it.
  const struct {
    const char* what;
    std::string before;
    std::string after;
  } cases[] = {
      {"missing", "", "{\"n\":1}\n"},
      {"ended", "{\"n\":0}\n", "{\"n\":0}\n{\"n\":1}\n"},
      {"cut off", "{\"n\":0}\n{\"type\":\"rep", "{\"n\":0}\n{\"type\":\"rep\n{\"n\":1}\n"},
  };
  const ScratchFile file("records-append.jsonl");
  for (const auto& c : cases) {
    // An empty before means no file at all, so the append has to create it.
    if (!c.before.empty()) file.write(c.before);
    FileError status = FILE_IO_ERROR;
    ASSERT_TRUE(report_file_append(file.name(), "{\"n\":1}\n", &status)) << c.what;
    EXPECT_EQ(status, FILE_OK);
    EXPECT_EQ(file.read(), c.after) << c.what;
    // The next case must not find this one's lines.
    std::remove(file.name());
  }
}

// The check leaves a file of no bytes behind, so a later append starts at its first line. A folder
// is refused by the check and the append alike, with the same status.
TEST(ReportFile, CheckCreatesAnEmptyFileAndRefusesAFolder) {
  const ScratchFile file("records-check.jsonl");
  FileError status = FILE_IO_ERROR;
  ASSERT_TRUE(report_file_check(file.name(), &status));
  EXPECT_EQ(file.read(), "");
  EXPECT_FALSE(report_file_check(".", &status));
  EXPECT_EQ(status, FILE_CANNOT_OPEN);
  EXPECT_FALSE(report_file_append(".", "{}\n", &status));
  EXPECT_EQ(status, FILE_CANNOT_OPEN);
}

// A full disk: the write moves the first half of the record and fails; or the flush fails after it; or the file
// cannot be cut back either.
int write_half_and_fail(FileHandle file, const void* buffer, uint32_t count, uint64_t offset, uint32_t* moved) {
  // Calls the default entry, not the live table: file_seam.write_at is this very function during
  // the test, and calling it would never end.
  file_seam_defaults().write_at(file, buffer, count / 2, offset, moved);
  return 0;
}
// The write has succeeded by then, so the whole record is in the file and has to be cut off again.
int fail_flush(FileHandle) {
  return 0;
}
int fail_truncate(FileHandle, uint64_t) {
  return 0;
}

// A record that cannot be written whole fails and is taken back: the file is as it was, a cut-off last line
// included, and the next record makes lines that all parse. Only where the file cannot be cut back does the part
// stay, and the next record then starts a line of its own.
TEST(ReportFile, ARecordNotWrittenWholeLeavesNothingOfItself) {
  const std::string record = "{\"n\":1,\"pad\":\"" + std::string(40, 'x') + "\"}\n";
  // After a cut-off line, the line end and the record go out in one write, so the half covers
  // both. The record has 57 characters, 58 with the line end; the half is 29, the line end and the
  // record's first 28.
  const std::string half_with_line_end = ("\n" + record).substr(0, (record.size() + 1) / 2);
  const struct {
    const char* what;
    // Changes the live table; a lambda without captures converts to this plain function pointer.
    void (*inject)(FileSeam&);
    std::string before;
    std::string after_failure;
    std::string after_next;  // once the next record is appended with the fault gone
  } cases[] = {
      {"write falls short", [](FileSeam& s) { s.write_at = write_half_and_fail; }, "{\"n\":0}\n", "{\"n\":0}\n",
       "{\"n\":0}\n" + record},
      {"write falls short after a cut-off line", [](FileSeam& s) { s.write_at = write_half_and_fail; },
       "{\"n\":0}\n{\"ty", "{\"n\":0}\n{\"ty", "{\"n\":0}\n{\"ty\n" + record},
      {"flush fails", [](FileSeam& s) { s.flush = fail_flush; }, "{\"n\":0}\n", "{\"n\":0}\n",
       "{\"n\":0}\n" + record},
      {"cannot be cut back",
       [](FileSeam& s) {
         // Both faults are needed: the short write leaves a part in the file, and the failing
         // truncate keeps it there.
         s.write_at = write_half_and_fail;
         s.truncate = fail_truncate;
       },
       "{\"n\":0}\n{\"ty", "{\"n\":0}\n{\"ty" + half_with_line_end,
       "{\"n\":0}\n{\"ty" + half_with_line_end + "\n" + record},
  };
  const ScratchFile file("records-full-disk.jsonl");
  for (const auto& c : cases) {
    // Resets the file, so nothing of the previous case's records is left in it.
    file.write(c.before);
    c.inject(file_seam);
    FileError status = FILE_OK;
    const bool appended = report_file_append(file.name(), record, &status);
    // Put back before any check: the second append needs working calls, and a failed ASSERT leaves
    // the test at once, which would pass the fault on to later tests.
    file_seam_restore();
    EXPECT_FALSE(appended) << c.what;
    EXPECT_EQ(status, FILE_IO_ERROR) << c.what;
    EXPECT_EQ(file.read(), c.after_failure) << c.what;
    ASSERT_TRUE(report_file_append(file.name(), record, &status)) << c.what;
    EXPECT_EQ(file.read(), c.after_next) << c.what;
    // Only the last line is parsed, since the ones before it may be torn on purpose.
    EXPECT_EQ(nlohmann::json::parse(lines_of(file.read()).back())["n"], 1) << c.what;
  }
}

// Threads of one program (the modules of one run) append at once: every line stays whole.
TEST(ReportFile, ThreadsAppendingAtOnceNeverMixTheirLines) {
  const ScratchFile file("records-threads.jsonl");
  constexpr int kThreads = 4;
  constexpr int kLines = 50;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // The thread number is captured by value because the loop changes it. The file is captured by
    // reference and outlives the threads, which are joined before the test ends.
    threads.emplace_back([&file, t] {
      // Each thread fills its lines with its own letter, 'a' for thread 0 to 'd' for thread 3, so
      // bytes from another thread show up in the text.
      const std::string line = "{\"t\":" + std::to_string(t) + ",\"pad\":\"" + std::string(3000, 'a' + t) + "\"}\n";
      for (int i = 0; i < kLines; ++i) {
        FileError status = FILE_OK;
        // The result is not looked at here; a failed append shows up as a missing line in the
        // count below.
        report_file_append(file.name(), line, &status);
      }
    });
  }
  // All writers must be done before the file is read.
  for (std::thread& thread : threads) thread.join();
  const std::vector<std::string> lines = lines_of(file.read());
  ASSERT_EQ(lines.size(), static_cast<std::size_t>(kThreads * kLines));
  std::vector<int> per_thread(kThreads);
  for (const std::string& line : lines) {
    // A torn or mixed line makes the parser throw, which fails the test.
    const nlohmann::json record = nlohmann::json::parse(line);
    const int t = record["t"];
    ASSERT_EQ(record["pad"], std::string(3000, static_cast<char>('a' + t)));
    ++per_thread[t];
  }
  // The total of 200 alone could hide one thread's lost lines behind another's doubled ones; 50
  // from each thread rules that out.
  EXPECT_EQ(per_thread, std::vector<int>(kThreads, kLines));
}

}  // namespace
