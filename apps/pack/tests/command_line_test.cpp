/*
 * Feeds argument lists to the command line parser and compares the resulting fields or the exact
 * error text. Each table row runs as its own parameterized test, which puts a program name in
 * front of the row's arguments as a real argv has. Help has a separate test, because the table's
 * test expects the help flag to stay false.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pack_command_line.h"
#include "z512/testing/case_name.h"
#include "z512/testing/files.h"

namespace {

struct LineCase {
  std::string name;
  std::vector<const char*> args;  // after the program's name
  // Left empty in rows that expect an error, where they are not compared.
  std::string firmware, output, gui;
  bool replace;
  std::string error;  // empty: accepted
  // GoogleTest finds this through argument-dependent lookup and prints the row's name instead of
  // its raw bytes.
  friend void PrintTo(const LineCase& c, std::ostream* os) { *os << c.name; }
};

class PackCommandLineCases : public testing::TestWithParam<LineCase> {};

TEST_P(PackCommandLineCases, GiveTheFieldsOrOneError) {
  const LineCase& c = GetParam();
  // No null pointer closes this array, unlike main's argv, so the parser has to stop at argc.
  std::vector<const char*> argv = {"z512fwpack"};
  argv.insert(argv.end(), c.args.begin(), c.args.end());
  const PackCommandLine line = pack_parse_command_line(static_cast<int>(argv.size()), argv.data());
  EXPECT_FALSE(line.help);
  EXPECT_EQ(line.error, c.error);
  // After an error the other fields are not to be used, so the test ends here.
  if (!c.error.empty()) return;
  EXPECT_EQ(line.firmware, c.firmware);
  EXPECT_EQ(line.output, c.output);
  EXPECT_EQ(line.gui, c.gui);
  EXPECT_EQ(line.replace, c.replace);
}

// An option's empty value gives the same error as a missing one, while a lone empty argument is
// told apart from no arguments: {""} gives "an empty file name", {} gives "no firmware file
// given".
INSTANTIATE_TEST_SUITE_P(
    Pack, PackCommandLineCases,
    testing::Values(
        LineCase{"FirmwareOnly", {"fw.bin"}, "fw.bin", "", "", false, ""},
        LineCase{"EveryOptionBeforeTheFile",
                 {"--replace", "-o", "out.exe", "--gui", "C:\\tools\\z512fwgui.exe", "fw.bin"},
                 "fw.bin",
                 "out.exe",
                 "C:\\tools\\z512fwgui.exe",
                 true,
                 ""},
        LineCase{"EveryOptionAfterTheFile",
                 {"fw.bin", "--gui", "g.exe", "-o", "o.exe"},
                 "fw.bin",
                 "o.exe",
                 "g.exe",
                 false,
                 ""},
        LineCase{"NoFirmware", {"-o", "out.exe"}, "", "", "", false, "no firmware file given"},
        LineCase{"Nothing", {}, "", "", "", false, "no firmware file given"},
        LineCase{"TwoFirmwareFiles",
                 {"a.bin", "b.bin"},
                 "",
                 "",
                 "",
                 false,
                 "more than one firmware file: \"a.bin\" and \"b.bin\""},
        LineCase{"OutputWithoutName", {"fw.bin", "-o"}, "", "", "", false, "-o needs a file name"},
        LineCase{"OutputWithEmptyName", {"fw.bin", "-o", ""}, "", "", "", false, "-o needs a file name"},
        LineCase{"GuiWithoutName", {"fw.bin", "--gui"}, "", "", "", false, "--gui needs a file name"},
        LineCase{"OutputTwice", {"fw.bin", "-o", "a.exe", "-o", "b.exe"}, "", "", "", false, "-o is given twice"},
        LineCase{"UnknownOption", {"fw.bin", "--force"}, "", "", "", false, "unknown option --force"},
        LineCase{"EmptyFileName", {""}, "", "", "", false, "an empty file name"}),
    CaseName());

TEST(PackCommandLine, HelpAnywhereWinsOverEverythingElse) {
  for (const char* help : {"-h", "--help", "/?"}) {
    // Three errors surround the help option: a second firmware file and an unknown option before
    // it, and an -o without a name after it. Parsing must therefore neither stop at the first
    // error nor report a later one.
    const char* argv[] = {"z512fwpack", "a.bin", "b.bin", "--bogus", help, "-o"};
    const PackCommandLine line = pack_parse_command_line(6, argv);
    EXPECT_TRUE(line.help) << help;
    EXPECT_EQ(line.error, "") << help;
  }
}

}  // namespace
