/*
 * Calls pack_updater directly and checks the updater it makes, the summary and error text it
 * returns, and the state of the folder afterwards. PackUpdater sets up a valid request in a
 * temporary folder; a test changes that request or its files, calls pack(), and reads the result
 * back both as raw bytes and through the firmware loader. PackRefuses runs a table of bad requests
 * through the same path. The last tests put their own functions into the global file_seam to make
 * file operations fail or damage data, so the seam has to be restored after each of them.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <map>
#include <string>

#include "z512/firmware/crc32.h"
#include "z512/firmware/file_seam.h"
#include "z512/firmware/firmware_files.h"
#include "pack.h"
#include "z512/testing/pe_builder.h"
#include "sample_image.h"
#include "z512/testing/case_name.h"
#include "z512/testing/files.h"
#include "z512/testing/test_programs.h"

namespace fs = std::filesystem;

namespace {

// Size, version and date. The old image is deliberately the longer one, 30000 against 24576 bytes:
// if a replacement only wrote over the start of it, 5424 old bytes would remain at the end and the
// byte comparisons would fail.
const Bytes kImage = make_sample_image(24576, "0106", "20091201", 2);
const Bytes kOldImage = make_sample_image(30000, "0105", "20090616");

// A folder holding a valid firmware file fw.bin and a windowed program gui.exe; the request makes out.exe.
class PackUpdater : public testing::Test {
 protected:
  // Leaves a request that succeeds as it stands, so a test has to change only what it is about.
  // out.exe is named but not created.
  void SetUp() override {
    write_file(dir_ / "fw.bin", kImage);
    write_file(dir_ / "gui.exe", windowed_program());
    request_.firmware = path("fw.bin");
    request_.program = path("gui.exe");
    request_.output = path("out.exe");
  }
  // The seam is global to the process. A failed ASSERT leaves a test early, perhaps with counting
  // or damaging functions still installed, and they would then act on the tests that follow.
  void TearDown() override { file_seam_restore(); }

  // The name's path in the folder, with the system's separators also within name ("sub/file").
  std::string path(const std::string& name) const { return (dir_ / name).make_preferred().string(); }
  // Clears the error first, so that what a test reads afterwards comes from this call even when it
  // packs several times. The summary is not cleared here.
  bool pack() {
    error_.clear();
    return pack_updater(request_, &summary_, &error_);
  }
  // Every file of the folder with its bytes (folders as an empty entry), to see that nothing changed.
  std::map<std::string, Bytes> snapshot() const {
    std::map<std::string, Bytes> files;
    for (const auto& name : dir_.entries()) {
      // A folder has no bytes to read, so it gets an empty entry; its name still counts in the
      // comparison.
      files[name] = fs::is_regular_file(dir_ / name) ? read_file(dir_ / name) : Bytes{};
    }
    return files;
  }

  TempDir dir_;
  PackRequest request_;
  PackSummary summary_;
  std::string error_;
};

struct Loaded {
  FileError status = FILE_OK;
  FirmwareInfo info = {};
  Bytes image;
};

// Reads the updater back with the library's own loader, under the same size limit that applies to
// packing. On failure the image stays empty and status holds the reason, so comparing the image
// with the expected one fails as it should.
Loaded load_from_exe(const std::string& name) {
  Loaded loaded;
  uint8_t* image = nullptr;
  if (fw_load_from_exe(name.c_str(), &image, kStartupImageLimit, &loaded.info, &loaded.status)) {
    // The loader hands over a buffer that the caller must release with free, so the bytes are
    // copied into the vector first.
    loaded.image.assign(image, image + loaded.info.size);
    std::free(image);
  }
  return loaded;
}

TEST_F(PackUpdater, WritesTheProgramFollowedByTheContainerAndNothingElse) {
  ASSERT_TRUE(pack()) << error_;
  // Comparing whole files proves both halves of the test's name: the program is unchanged and
  // nothing follows the container. The load below then shows that the loader accepts this layout
  // too.
  EXPECT_EQ(read_file(dir_ / "out.exe"), concat(windowed_program(), container(kImage)));
  const Loaded loaded = load_from_exe(path("out.exe"));
  EXPECT_EQ(loaded.status, FILE_OK);
  EXPECT_EQ(loaded.image, kImage);
  // Version and date are kept as hexadecimal digits that read like the decimal text: "0106"
  // becomes 0x0106 and "20091201" becomes 0x20091201.
  EXPECT_EQ(summary_.firmware.version, 0x0106u);
  EXPECT_EQ(summary_.firmware.date, 0x20091201u);
  EXPECT_EQ(summary_.firmware.size, 24576u);
  // Calculated here over the whole image from a start value of 0, independently of the summary and
  // of the loader, which must both agree with it.
  EXPECT_EQ(summary_.firmware.crc32, crc32_update(0, kImage.data(), static_cast<uint32_t>(kImage.size())));
  EXPECT_EQ(summary_.firmware.crc32, loaded.info.crc32);
  EXPECT_TRUE(summary_.image_dated);
  EXPECT_TRUE(summary_.image_versioned);
  EXPECT_FALSE(summary_.replaced);
  EXPECT_EQ(summary_.output, path("out.exe"));
  EXPECT_EQ(summary_.output_size, kProgramLength + 16 + kImage.size());
  EXPECT_EQ(dir_.entries(), (std::vector<std::string>{"fw.bin", "gui.exe", "out.exe"}));
}

TEST_F(PackUpdater, ReplacesAnEarlierOutput) {
  // The bytes differ from anything the updater holds, so the exact comparison below would show any
  // remainder of the earlier file.
  write_file(dir_ / "out.exe", Bytes(100000, 0x77));
  ASSERT_TRUE(pack()) << error_;
  EXPECT_EQ(read_file(dir_ / "out.exe"), concat(windowed_program(), container(kImage)));
}

TEST_F(PackUpdater, DefaultNameIsMadeOfVersionAndDateInTheCurrentFolder) {
  // An empty output name asks for the default one. That name has no folder, so the test has to
  // move into the temporary folder to keep the updater from landing elsewhere.
  request_.output.clear();
  const fs::path before = fs::current_path();
  fs::current_path(dir_.path());
  const bool packed = pack();
  // The current folder belongs to the whole process. It is put back before the ASSERT, which would
  // leave the function on failure and skip anything after it.
  fs::current_path(before);
  ASSERT_TRUE(packed) << error_;
  EXPECT_EQ(summary_.output, "z512fwgui_106_20091201.exe");
  EXPECT_EQ(load_from_exe(path("z512fwgui_106_20091201.exe")).image, kImage);
}

TEST_F(PackUpdater, TakesTheLargestImageTheWindowedProgramLoads) {
  // The limit itself is still allowed; FirmwareOneByteTooLarge tests the next size up. Loading the
  // result shows that packing and loading agree on where the limit lies.
  const Bytes largest = make_sample_image(kStartupImageLimit, "0200", "20100101");
  write_file(dir_ / "fw.bin", largest);
  ASSERT_TRUE(pack()) << error_;
  EXPECT_EQ(load_from_exe(path("out.exe")).image, largest);
}

// The windowed program shows the date of its own file for an image without one; the output still verifies.
TEST_F(PackUpdater, ImageWithoutVersionBlockIsPackedAndSaidToBeUndated) {
  Bytes undated(5000, 0x3C);
  undated[3] = undated[7] = 0xE5;
  write_file(dir_ / "fw.bin", undated);
  ASSERT_TRUE(pack()) << error_;
  EXPECT_FALSE(summary_.image_dated);
  EXPECT_FALSE(summary_.image_versioned);
  EXPECT_EQ(load_from_exe(path("out.exe")).image, undated);
}

// The firmware a program carries goes entirely, also the part of a longer image that the library's writer
// would leave behind: the output is the same as one made from the plain program.
TEST_F(PackUpdater, ReplaceTakesOutTheCarriedFirmwareEntirely) {
  // The carried image is longer than the new one, so the comparison below would show any tail of
  // it left behind after the new container.
  write_file(dir_ / "gui.exe", concat(windowed_program(), container(kOldImage)));
  request_.replace = true;
  ASSERT_TRUE(pack()) << error_;
  EXPECT_EQ(read_file(dir_ / "out.exe"), concat(windowed_program(), container(kImage)));
  EXPECT_TRUE(summary_.replaced);
  EXPECT_TRUE(summary_.replaced_loaded);
  EXPECT_EQ(summary_.replaced_firmware.version, 0x0105u);
  EXPECT_EQ(summary_.replaced_firmware.size, kOldImage.size());
}

TEST_F(PackUpdater, ReplaceWorksInPlaceOfTheProgramItself) {
  write_file(dir_ / "gui.exe", concat(windowed_program(), container(kOldImage)));
  request_.replace = true;
  request_.output = request_.program;
  // The return value is not looked at; the error text that follows is what shows the refusal. With
  // replace set and a program that does carry firmware, only the output being the program itself
  // can be the reason.
  pack();
  // The program is an input: it is never overwritten, even when asked to replace.
  EXPECT_EQ(error_, "the output \"" + path("gui.exe") + "\" is the program it copies");
  EXPECT_EQ(read_file(dir_ / "gui.exe"), concat(windowed_program(), container(kOldImage)));
}

// A signed program, or an updater signed after packing: the copy ends with the sections, so the signature stays
// out, and the headers no longer point at it nor carry the checksum the signing tool set.
TEST_F(PackUpdater, SignedProgramIsCopiedWithoutItsSignature) {
  const Bytes unsigned_copy = with_signature_entry(windowed_program(), 0, 0, 0);
  // The second round signs a finished updater, so its signature follows the container instead of
  // the sections. That program carries firmware and therefore needs replace, and it must still
  // give the same output as the plain signed program.
  for (const bool signed_updater : {false, true}) {
    SCOPED_TRACE(signed_updater ? "an updater signed after packing" : "a signed program");
    write_file(dir_ / "gui.exe",
               signed_program(signed_updater ? concat(windowed_program(), container(kOldImage)) : windowed_program()));
    request_.replace = signed_updater;
    ASSERT_TRUE(pack()) << error_;
    EXPECT_TRUE(summary_.signature_left_out);
    EXPECT_EQ(summary_.replaced, signed_updater);
    EXPECT_EQ(summary_.replaced_loaded, signed_updater);
    EXPECT_EQ(read_file(dir_ / "out.exe"), concat(unsigned_copy, container(kImage)));
    EXPECT_EQ(load_from_exe(path("out.exe")).image, kImage);
  }
}

// ---------------------------------------------------------------------------------------------------------------
// Bad input: one error line, and the folder exactly as it was

struct BadCase {
  std::string name;
  // Runs after the fixture's SetUp, so it starts from a valid folder and request and spoils one
  // thing in them.
  std::function<void(const TempDir&, PackRequest&)> setup;
  // A function and not a plain string, because the table is built before any test has its
  // temporary folder; the paths in the message are known only while the test runs.
  std::function<std::string(const std::function<std::string(const char*)>&)> error;  // given the path of a name
  friend void PrintTo(const BadCase& c, std::ostream* os) { *os << c.name; }
};

class PackRefuses : public PackUpdater, public testing::WithParamInterface<BadCase> {};

// The order matters: the earlier output is written first so that a case may name or change it, and
// the snapshot is taken after setup so that files made by the case itself belong to the expected
// state.
TEST_P(PackRefuses, WithOneReasonAndWritesNothing) {
  const BadCase& c = GetParam();
  write_file(dir_ / "out.exe", {'o', 'l', 'd'});
  c.setup(dir_, request_);
  const auto before = snapshot();
  EXPECT_FALSE(pack());
  EXPECT_EQ(error_, c.error([this](const char* name) { return path(name); }));
  EXPECT_EQ(error_.find('\n'), std::string::npos);
  EXPECT_EQ(snapshot(), before);
}

using Files = const TempDir&;
using Request = PackRequest&;

std::string firmware_error(const std::string& path, const std::string& reason) {
  return "cannot use the firmware file \"" + path + "\": " + reason;
}
// Shared by the cases in which the signature entry and the end of the file disagree, whichever way
// they do.
const std::string kBadSignature =
    "has a signature entry that does not describe exactly what follows its sections up to the end of the file";
std::string program_error(const std::string& path, const std::string& problem) {
  return "the program \"" + path + "\" " + problem;
}

INSTANTIATE_TEST_SUITE_P(
    Pack, PackRefuses,
    testing::Values(
        BadCase{"MissingFirmware", [](Files, Request r) { r.firmware += ".missing"; },
                [](auto p) { return firmware_error(p("fw.bin") + ".missing", "it does not exist"); }},
        BadCase{"FirmwareIsAFolder",
                [](Files d, Request r) {
                  fs::create_directory(d / "folder.bin"), r.firmware = (d / "folder.bin").string();
                },
                [](auto p) { return firmware_error(p("folder.bin"), "it is a folder"); }},
        BadCase{"EmptyFirmware", [](Files d, Request) { write_file(d / "fw.bin", {}); },
                [](auto p) { return firmware_error(p("fw.bin"), "it is empty"); }},
        BadCase{"FirmwareOneByteTooLarge",
                [](Files d, Request) {
                  write_file(d / "fw.bin", make_sample_image(kStartupImageLimit + 1, "0106", "20091201"));
                },
                [](auto p) {
                  return firmware_error(p("fw.bin"), "it is larger than 4194304 bytes, the most the updater loads");
                }},
        BadCase{"FirmwareWithoutMarker",
                [](Files d, Request) {
                  Bytes image = kImage;
                  // Clears only the marker at offset 7 and leaves the one at offset 3, so a check
                  // that looked at the first alone would let this image pass.
                  image[7] = 0;
                  write_file(d / "fw.bin", image);
                },
                [](auto p) {
                  return firmware_error(p("fw.bin"),
                                        "it is not a firmware image (at least 144 bytes, 0xE5 at offsets 3 and 7)");
                }},
        BadCase{"FirmwareTooShort",
                [](Files d, Request) { write_file(d / "fw.bin", Bytes(kImage.begin(), kImage.begin() + 143)); },
                [](auto p) {
                  // The file has 143 bytes, one below the minimum, and keeps both markers, so its
                  // length is the only thing wrong with it.
                  return firmware_error(p("fw.bin"),
                                        "it is not a firmware image (at least 144 bytes, 0xE5 at offsets 3 and 7)");
                }},
        BadCase{"MissingProgram", [](Files, Request r) { r.program += ".missing"; },
                [](auto p) { return "the program \"" + p("gui.exe") + ".missing\" does not exist"; }},
        BadCase{
            "MissingDefaultProgram",
            [](Files, Request r) {
              r.program += ".missing";
              // This flag is the only difference from MissingProgram: a program the user did not
              // name adds the hint about --gui to the message.
              r.program_named = false;
            },
            [](auto p) { return "the program \"" + p("gui.exe") + ".missing\" does not exist; name it with --gui"; }},
        BadCase{"ProgramIsAFolder",
                [](Files d, Request r) {
                  fs::create_directory(d / "folder.exe");
                  r.program = (d / "folder.exe").string();
                },
                [](auto p) { return program_error(p("folder.exe"), "is a folder"); }},
        BadCase{"ProgramIsAFirmwareImage", [](Files, Request r) { r.program = r.firmware; },
                [](auto p) { return program_error(p("fw.bin"), "is not a Windows executable"); }},
        BadCase{"ProgramIsAConsoleProgram", [](Files d, Request) { write_file(d / "gui.exe", console_program()); },
                [](auto p) {
                  return program_error(
                      p("gui.exe"), "is not a windowed program (a console program cannot carry firmware for Update)");
                }},
        BadCase{"ProgramCutShort",
                [](Files d, Request) {
                  const Bytes program = windowed_program();
                  // The plain program ends with the data of its sections, so taking 16 bytes off
                  // the end leaves a section that reaches past the end of the file.
                  write_file(d / "gui.exe", Bytes(program.begin(), program.end() - 16));
                },
                [](auto p) { return program_error(p("gui.exe"), "is cut short: it ends inside its own sections"); }},
        BadCase{"ProgramCarriesFirmware",
                [](Files d, Request) { write_file(d / "gui.exe", concat(windowed_program(), container(kOldImage))); },
                [](auto p) {
                  return program_error(p("gui.exe"),
                                       "already carries firmware 1.05 (20090616); give --replace to "
                                       "carry the new firmware instead");
                }},
        BadCase{"ProgramCarriesADamagedContainer",
                [](Files d, Request) {
                  // The container states a CRC-32 that does not match its image, so its firmware
                  // cannot be loaded. It still counts as carried firmware, but the message leaves
                  // out version and date, unlike the case above.
                  write_file(d / "gui.exe", concat(windowed_program(), container(kOldImage, 0x12345678)));
                },
                [](auto p) {
                  return program_error(p("gui.exe"),
                                       "already carries firmware; give --replace to carry the new firmware instead");
                }},
        BadCase{"ProgramWithOtherDataAppended",
                [](Files d, Request r) {
                  write_file(d / "gui.exe", concat(windowed_program(), Bytes(4096, 0xAB)));
                  // Set to show that replacing covers only a firmware container; unknown data
                  // after the sections is refused all the same.
                  r.replace = true;
                },
                [](auto p) {
                  return program_error(p("gui.exe"),
                                       "has other data appended after its sections (a signature or a "
                                       "payload), which the firmware would overwrite");
                }},
        BadCase{"SignatureNotAtTheEnd",
                [](Files d, Request) {
                  // Eight zero bytes after the signature are enough: the entry has to end exactly
                  // where the file ends.
                  write_file(d / "gui.exe", concat(signed_program(windowed_program()), Bytes(8, 0)));
                },
                [](auto p) { return program_error(p("gui.exe"), kBadSignature); }},
        BadCase{"SignatureEntryPointsOutsideTheFile",
                [](Files d, Request) {
                  Bytes program = signed_program(windowed_program());
                  // The entry holds a 32-bit file offset and then a 32-bit size, both with the low
                  // byte first. Byte 6 is thus bits 16 to 23 of the size, and a size of 0x400, for
                  // example, would become 0x10400.
                  program[kSignatureEntryAt + 6] = 1;  // 64 KiB longer than the table
                  write_file(d / "gui.exe", program);
                },
                [](auto p) { return program_error(p("gui.exe"), kBadSignature); }},
        BadCase{"SignatureEntryPointsIntoASection",
                [](Files d, Request) {
                  const Bytes table = certificate_table(0x100 + 1024);
                  // The entry claims 0x100 + 1024 = 1280 bytes from file offset 0x400, but only
                  // the last 1024 bytes of the table are appended. The claimed range therefore
                  // starts before the end of the program.
                  write_file(d / "gui.exe", concat(with_signature_entry(windowed_program(), 0x400, 0x100 + 1024),
                                                   Bytes(table.begin() + 0x100, table.end())));
                },
                [](auto p) { return program_error(p("gui.exe"), kBadSignature); }},
        // Even --replace takes no updater whose signature is followed by more data.
        BadCase{"SignedUpdaterFollowedByMoreData",
                [](Files d, Request r) {
                  write_file(d / "gui.exe", concat(signed_program(concat(windowed_program(), container(kOldImage))),
                                                   Bytes(100, 0x66)));
                  r.replace = true;
                },
                [](auto p) { return program_error(p("gui.exe"), kBadSignature); }},
        BadCase{"ProgramNotStripped",
                [](Files d, Request r) {
                  // The symbol table also lies after the sections, where the container has to go,
                  // and replace does not lift this refusal either.
                  write_file(d / "gui.exe", unstripped_program());
                  r.replace = true;
                },
                [](auto p) {
                  return program_error(p("gui.exe"),
                                       "has its symbol table after its sections: only a program linked "
                                       "stripped (-s) can carry firmware");
                }},
        BadCase{"OutputIsTheFirmware", [](Files, Request r) { r.output = r.firmware; },
                [](auto p) { return "the output \"" + p("fw.bin") + "\" is the firmware file itself"; }},
        BadCase{"OutputIsTheFirmwareSpelledOtherwise",
                [](Files d, Request r) { r.output = (d / "." / "fw.bin").string(); },
                [](auto p) { return "the output \"" + p("./fw.bin") + "\" is the firmware file itself"; }},
        BadCase{"OutputIsTheProgram", [](Files, Request r) { r.output = r.program; },
                [](auto p) { return "the output \"" + p("gui.exe") + "\" is the program it copies"; }},
        BadCase{"OutputIsAFolder",
                [](Files d, Request r) {
                  fs::create_directory(d / "folder");
                  r.output = (d / "folder").string();
                },
                [](auto p) { return "the output \"" + p("folder") + "\" is a folder"; }},
        BadCase{"OutputFolderMissing", [](Files d, Request r) { r.output = (d / "missing" / "out.exe").string(); },
                [](auto p) { return "cannot write \"" + p("missing/out.exe") + "\": its folder does not exist"; }},
        BadCase{"OutputFolderIsAFile", [](Files d, Request r) { r.output = (d / "fw.bin" / "out.exe").string(); },
                [](auto p) { return "cannot write \"" + p("fw.bin/out.exe") + "\": its folder does not exist"; }}),
    CaseName());

// ---------------------------------------------------------------------------------------------------------------
// Failures while writing: whichever file operation fails, the folder holds either what it held before or the
// complete updater, never a temporary or partial file.

int g_calls = 0;
int g_fail_at = 0;  // the call that fails, counting from 1; 0: none

// Counts first and compares afterwards, so the first call is number 1 and a g_fail_at of 0 matches
// none. Only the one call with that number fails; those after it work again, including the ones
// made while cleaning up.
bool fails_now() {
  return ++g_calls == g_fail_at;
}
// The functions from here on share one pattern: when their turn has come they report failure
// without touching the file, otherwise they pass the call on to the system's own function.
FileHandle counted_open(FileName name, FileOpenMode mode) {
  return fails_now() ? kInvalidFileHandle : file_seam_defaults().open(name, mode);
}
int counted_size(FileHandle file, uint64_t* size) {
  return fails_now() ? 0 : file_seam_defaults().size(file, size);
}
int counted_read(FileHandle file, void* buffer, uint32_t count, uint64_t offset, uint32_t* moved) {
  *moved = 0;
  // The count of bytes moved is set to zero beforehand, so a call made to fail does not leave an
  // old value in the caller's variable.
  return fails_now() ? 0 : file_seam_defaults().read_at(file, buffer, count, offset, moved);
}
int counted_write(FileHandle file, const void* buffer, uint32_t count, uint64_t offset, uint32_t* moved) {
  *moved = 0;
  return fails_now() ? 0 : file_seam_defaults().write_at(file, buffer, count, offset, moved);
}
int counted_flush(FileHandle file) {
  return fails_now() ? 0 : file_seam_defaults().flush(file);
}
int counted_date(FileHandle file, FileDate* date) {
  return fails_now() ? 0 : file_seam_defaults().last_write_date(file, date);
}
int counted_close(FileHandle file) {
  // Closes the file in either case and only then reports failure. Otherwise the handle would stay
  // open, and on Windows an open file can block the replacing or removing that follows.
  const int closed = file_seam_defaults().close(file);
  return fails_now() ? 0 : closed;
}
int counted_replace(FileName from, FileName to) {
  return fails_now() ? 0 : file_seam_defaults().replace(from, to);
}

// Starts the count anew and installs the counting functions. With fail_at 0 nothing fails and
// g_calls ends up as the number of calls a complete run makes.
void count_calls(FileSeam& seam, int fail_at) {
  g_calls = 0;
  g_fail_at = fail_at;
  seam.open = counted_open;
  seam.size = counted_size;
  seam.read_at = counted_read;
  seam.write_at = counted_write;
  seam.flush = counted_flush;
  seam.last_write_date = counted_date;
  seam.close = counted_close;
  seam.replace = counted_replace;
  // remove stays the system's: it is how a failure cleans up.
}

// A first run without failures counts the file operations; then each of them fails once in a run
// of its own. The earlier output exists in the counting run too, so that it makes the same calls
// as the later ones.
TEST_F(PackUpdater, AnyFailingFileOperationLeavesTheEarlierOutputOrTheCompleteUpdater) {
  const Bytes earlier = concat(windowed_program(), container(kOldImage));
  const Bytes expected = concat(windowed_program(), container(kImage));
  write_file(dir_ / "out.exe", earlier);
  count_calls(file_seam, 0);
  ASSERT_TRUE(pack()) << error_;
  const int calls = g_calls;
  // If packing went past the seam, the count would be near zero and the loop would test nothing.
  ASSERT_GT(calls, 20);
  int failures = 0;
  for (int fail_at = 1; fail_at <= calls; ++fail_at) {
    file_seam_restore();
    // A run that succeeded in spite of its failing call has replaced the earlier output, so the
    // starting state is made again for each round.
    write_file(dir_ / "out.exe", earlier);
    count_calls(file_seam, fail_at);
    const bool packed = pack();
    file_seam_restore();
    SCOPED_TRACE("failing call " + std::to_string(fail_at) + ": " + error_);
    EXPECT_EQ(dir_.entries(), (std::vector<std::string>{"fw.bin", "gui.exe", "out.exe"}));
    // A result must match what was reported: success means the complete new updater, failure the
    // untouched earlier one. Anything partial fails in both cases.
    EXPECT_EQ(read_file(dir_ / "out.exe"), packed ? expected : earlier);
    failures += packed ? 0 : 1;
  }
  // Only the closing of files that were only read may fail unnoticed.
  EXPECT_GT(failures, calls / 2);
}

// A write that changes the image on its way to the disk: the load-back finds it, nothing is put in place.
int write_damaging_images(FileHandle file, const void* buffer, uint32_t count, uint64_t offset, uint32_t* moved) {
  // The image is recognised by its size: only a write of exactly 24576 bytes is damaged, and all
  // others go through unchanged.
  if (count != kImage.size()) return file_seam_defaults().write_at(file, buffer, count, offset, moved);
  // The caller's buffer is const and is what the load-back may be compared with, so the bit is
  // flipped in a copy.
  Bytes damaged(static_cast<const uint8_t*>(buffer), static_cast<const uint8_t*>(buffer) + count);
  damaged[count / 2] ^= 0x01;
  return file_seam_defaults().write_at(file, damaged.data(), count, offset, moved);
}
// The same, with the container's CRC-32 changed to match: it loads, but not as the image written.
int write_damaging_images_and_crcs(FileHandle file, const void* buffer, uint32_t count, uint64_t offset,
                                   uint32_t* moved) {
  // The container's head is recognised by its size in the same way. It has to be changed as well,
  // since otherwise the loader would already reject the image by its CRC-32.
  if (count == kOverlayHeaderSize) {
    Bytes head(static_cast<const uint8_t*>(buffer), static_cast<const uint8_t*>(buffer) + count);
    Bytes damaged = kImage;
    // Must flip the same bit as write_damaging_images, the lowest one of byte 12288, or the CRC-32
    // would not fit the image that gets written.
    damaged[damaged.size() / 2] ^= 0x01;
    const uint32_t crc = crc32_update(0, damaged.data(), static_cast<uint32_t>(damaged.size()));
    // The CRC-32 is stored at offsets 8 to 11 of the head with the low byte first; 0x12345678
    // would become 78 56 34 12.
    for (int i = 0; i < 4; ++i) head[8 + i] = static_cast<uint8_t>(crc >> (8 * i));
    return file_seam_defaults().write_at(file, head.data(), count, offset, moved);
  }
  return write_damaging_images(file, buffer, count, offset, moved);
}

// The two halves reach different checks. With only the image damaged, the CRC-32 no longer fits
// and loading fails; with the CRC-32 adapted, loading succeeds and only the comparison with the
// firmware that was meant to be written finds the change.
TEST_F(PackUpdater, LoadBackFindsADamagedImageAndKeepsTheEarlierOutput) {
  write_file(dir_ / "out.exe", {'o', 'l', 'd'});
  file_seam.write_at = write_damaging_images;
  EXPECT_FALSE(pack());
  file_seam_restore();
  EXPECT_EQ(error_,
            "the written updater does not load back (file error 7); \"" + path("out.exe") + "\" was not written");
  EXPECT_EQ(dir_.entries(), (std::vector<std::string>{"fw.bin", "gui.exe", "out.exe"}));
  EXPECT_EQ(read_file(dir_ / "out.exe"), (Bytes{'o', 'l', 'd'}));

  // out.exe still holds its old bytes from the first half, so it serves as the earlier output here
  // too.
  file_seam.write_at = write_damaging_images_and_crcs;
  EXPECT_FALSE(pack());
  file_seam_restore();
  EXPECT_EQ(error_, "the written updater loads back other firmware than was written; \"" + path("out.exe") +
                        "\" was not written");
  EXPECT_EQ(dir_.entries(), (std::vector<std::string>{"fw.bin", "gui.exe", "out.exe"}));
}

TEST_F(PackUpdater, LeftoverTemporaryFilesBlockNothingAndStayUntouched) {
  // These stand for files that an interrupted run left behind. Their one-byte contents differ, so
  // the test would notice if either were overwritten, removed or mixed up while packing.
  write_file(dir_ / "out.exe.~0.tmp", {1});
  write_file(dir_ / "out.exe.~1.tmp", {2});
  ASSERT_TRUE(pack()) << error_;
  EXPECT_EQ(read_file(dir_ / "out.exe.~0.tmp"), Bytes{1});
  EXPECT_EQ(read_file(dir_ / "out.exe.~1.tmp"), Bytes{2});
  EXPECT_EQ(load_from_exe(path("out.exe")).image, kImage);
}

}  // namespace
