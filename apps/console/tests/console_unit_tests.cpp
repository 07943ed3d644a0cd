// The console's own pieces that need no module: the command line and its usage text, the exit codes, the dump name
// and the status texts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "command_line.h"
#include "command_table.h"
#include "commands.h"
#include "console_io.h"
#include "dump_name.h"
#include "exit_code.h"
#include "expected_usage.h"
#include "list_command.h"
#include "module_name.h"
#include "option_table.h"
#include "status_texts.h"

namespace {

// A table of commands and options of every kind: needed and optional arguments, a flag and a valued option.
CommandOutcome succeed(const ParsedCommand&, ModuleSession*) {
  return CommandOutcome::succeeded;
}
// The parser knows commands and options by the ids the tables give them; these borrow three of each.
constexpr CommandId kA = CommandId::query;
constexpr CommandId kB = CommandId::dump;
constexpr CommandId kC = CommandId::update;
constexpr OptionId kFlag = OptionId::all;
constexpr OptionId kValue = OptionId::report;
constexpr OptionId kEach = OptionId::module;
// The two numbers are the needed and the optional arguments: b takes at most one, c needs two.
// Command a has no usage text, so it can be parsed but gets no line in the usage. The newline in
// b's description tests a continued line.
const CommandEntry kTestCommands[] = {
    {kA, "a", 0, 0, ModuleUse::session, nullptr, nullptr, nullptr, succeed, false},
    {kB, "b", 0, 1, ModuleUse::none, "b [name]", "Bee\ncontinued", nullptr, succeed, false},
    {kC, "c", 2, 0, ModuleUse::session, "c x y", "See", nullptr, succeed, false},
};
// An option without a value name is a flag. The braces list the commands that accept it, so --flag
// with c is refused, and the final true makes --each repeatable.
const OptionEntry kTestOptions[] = {
    {kFlag, "--flag", nullptr, {kA, kB}, "A flag"},
    {kValue, "--value", "name", {kB, kC}, "A value"},
    {kEach, "--each", "name", {kA, kC}, "Each of them", true},
};
// The counts are written by hand, so a row added to either array needs its 3 changed as well.
const CommandTable kCommandTable{kTestCommands, 3};
const OptionTable kOptionTable{kTestOptions, 3};

// The fields after status are compared only when the status is command; the other rows leave them
// empty.
struct ParseCase {
  std::vector<std::string> args;
  ParseStatus status;
  const char* command;  // when understood
  std::vector<std::string> arguments;
  const char* flag;   // the value of --flag ("" when given), or nullptr
  const char* value;  // the value of --value, or nullptr
};

// Brackets keep the borders visible, so a single empty argument shows as [] and differs from no
// argument at all.
std::string describe(const std::vector<std::string>& args) {
  std::string text;
  for (const auto& arg : args) text += "[" + arg + "]";
  return text;
}

TEST(CommandLine, ReadsCommandsArgumentsAndOptionsByTheTable) {
  using S = ParseStatus;
  // Asking for help wins even when a command or an option stands beside it. Arguments beyond a
  // command's limit are dropped, so b with "n.bin" and "extra" keeps only the first. A needed
  // argument may begin with a dash, as may an option's value, as long as it is not the name of an
  // option.
  const ParseCase cases[] = {
      {{}, S::usage_asked, nullptr, {}, nullptr, nullptr},
      {{"/?"}, S::usage_asked, nullptr, {}, nullptr, nullptr},
      {{"-h", "a"}, S::usage_asked, nullptr, {}, nullptr, nullptr},
      {{"--flag", "--help"}, S::usage_asked, nullptr, {}, nullptr, nullptr},
      {{"a"}, S::command, "a", {}, nullptr, nullptr},
      {{"a", "extra", "more"}, S::command, "a", {}, nullptr, nullptr},
      {{"b"}, S::command, "b", {}, nullptr, nullptr},
      {{"b", "n.bin", "extra"}, S::command, "b", {"n.bin"}, nullptr, nullptr},
      {{"c", "x", "y"}, S::command, "c", {"x", "y"}, nullptr, nullptr},
      {{"c", "-x", "--y"}, S::command, "c", {"-x", "--y"}, nullptr, nullptr},
      {{"--flag", "a"}, S::command, "a", {}, "", nullptr},
      {{"b", "--value", "v", "n", "--flag"}, S::command, "b", {"n"}, "", "v"},
      {{"c", "--value", "-x", "x", "y"}, S::command, "c", {"x", "y"}, nullptr, "-x"},
      // Not understood: no command, unknown command, missing argument, an option misused.
      {{"--flag"}, S::not_understood, nullptr, {}, nullptr, nullptr},
      {{"A"}, S::not_understood, nullptr, {}, nullptr, nullptr},
      {{""}, S::not_understood, nullptr, {}, nullptr, nullptr},
      {{"aa"}, S::not_understood, nullptr, {}, nullptr, nullptr},
      {{"-a"}, S::not_understood, nullptr, {}, nullptr, nullptr},
      {{"c", "x"}, S::not_understood, nullptr, {}, nullptr, nullptr},
      {{"b", "--value"}, S::not_understood, nullptr, {}, nullptr, nullptr},
      // An option's name is no value: the value was left out, whichever option follows.
      {{"c", "--value", "--flag", "x", "y"}, S::not_understood, nullptr, {}, nullptr, nullptr},
      {{"c", "x", "y", "--value", "--each", "z"}, S::not_understood, nullptr, {}, nullptr, nullptr},
      {{"c", "x", "y", "--each", "--value", "z"}, S::not_understood, nullptr, {}, nullptr, nullptr},
      {{"--flag", "--flag", "a"}, S::not_understood, nullptr, {}, nullptr, nullptr},
      {{"c", "x", "y", "--flag"}, S::not_understood, nullptr, {}, nullptr, nullptr},
      {{"a", "--unknown"}, S::not_understood, nullptr, {}, nullptr, nullptr},
      {{"b", "n", "--unknown"}, S::not_understood, nullptr, {}, nullptr, nullptr},
  };
  for (const ParseCase& c : cases) {
    const ParseResult result = con_parse_command_line(c.args, kCommandTable, kOptionTable);
    // Adds the arguments to any failure message in this pass, as the checks below do not name
    // their case.
    SCOPED_TRACE(describe(c.args));
    ASSERT_EQ(result.status, c.status);
    if (c.status != ParseStatus::command) continue;
    EXPECT_STREQ(result.line.command->name, c.command);
    EXPECT_EQ(result.line.arguments, c.arguments);
    // Asking for the argument after the last one gives null, which is how a command can tell that
    // an optional argument was left out.
    EXPECT_EQ(result.line.argument(c.arguments.size()), nullptr);
    const char* flag = result.line.option_value(kFlag);
    const char* value = result.line.option_value(kValue);
    // Whether the option was given is checked before its text, because a given flag has the value
    // "" and an absent one is null.
    EXPECT_EQ(flag == nullptr, c.flag == nullptr);
    EXPECT_EQ(value == nullptr, c.value == nullptr);
    if (flag && c.flag) {
      EXPECT_STREQ(flag, c.flag);
    }
    if (value && c.value) {
      EXPECT_STREQ(value, c.value);
    }
  }
}

// A repeatable option counts each time in order; given twice, any other is still not understood.
TEST(CommandLine, ARepeatableOptionKeepsEveryValue) {
  // The option stands before the command, after its arguments and twice in a row, and x is given
  // twice. The list must keep that order and the duplicate.
  const ParseResult result =
      con_parse_command_line({"--each", "x", "c", "1", "2", "--each", "y", "--each", "x"}, kCommandTable, kOptionTable);
  ASSERT_EQ(result.status, ParseStatus::command);
  EXPECT_EQ(result.line.option_values(kEach), (std::vector<std::string>{"x", "y", "x"}));
  EXPECT_STREQ(result.line.option_value(kEach), "x");
  EXPECT_TRUE(result.line.option_values(kValue).empty());
  // Refused even though both values are the same, so repeating is judged by the option and not by
  // what it was given.
  EXPECT_EQ(con_parse_command_line({"c", "1", "2", "--value", "x", "--value", "x"}, kCommandTable, kOptionTable).status,
            ParseStatus::not_understood);
  // Being repeatable does not widen where an option may be used: --each is listed for a and c
  // only.
  EXPECT_EQ(con_parse_command_line({"b", "--each", "x"}, kCommandTable, kOptionTable).status,
            ParseStatus::not_understood);
}

TEST(CommandLine, TheConsoleReadsItsThreeCommandsExactly) {
  // The same parser as above, now with the program's real tables, so a change of those tables
  // shows up here.
  const auto parse = [](std::vector<std::string> args) {
    return con_parse_command_line(args, con_commands(), con_options());
  };
  EXPECT_STREQ(parse({"i", "extra"}).line.command->name, "i");
  EXPECT_EQ(parse({"r"}).line.arguments, std::vector<std::string>{});
  EXPECT_EQ(parse({"r", "backup.bin", "extra"}).line.arguments, std::vector<std::string>{"backup.bin"});
  EXPECT_EQ(parse({"w", "f.bin", "1", "extra"}).line.arguments, (std::vector<std::string>{"f.bin", "1"}));
  // Command names are matched whole and by case, w needs both of its arguments, and "query" is
  // only the name of an id in the source, not a word the command line knows.
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"ii"}, {"R"}, {"W", "f.bin", "1"}, {"w"}, {"w", "f.bin"}, {""}, {"query"}}) {
    EXPECT_EQ(parse(args).status, ParseStatus::not_understood) << describe(args);
  }
}

TEST(UsageText, KeepsItsFiveLinesAndLaysOutTheTablesLines) {
  const std::string& five = kUsageFixedLines;
  // Pins the real usage text as a whole, so a new command or option needs expected_usage.h changed
  // with it.
  EXPECT_EQ(con_usage_text(con_commands(), con_options()), kUsageText);
  // The five fixed lines come first whatever the tables hold. Commands follow with the program's
  // name before them, then the options without it, both in table order. Command a is absent, and
  // the second line of b's description continues below the first.
  EXPECT_EQ(con_usage_text(kCommandTable, kOptionTable), five +
                                                             "    z512fwtool b [name]          - Bee\n"
                                                             "                                   continued\n"
                                                             "    z512fwtool c x y             - See\n"
                                                             "    --flag                       - A flag\n"
                                                             "    --value name                 - A value\n"
                                                             "    --each name                  - Each of them\n");
}

// Scripts depend on these numbers, so they must stay as they are. Asking for the usage counts as
// success, while a line that was not understood has a code apart from a run that was aborted and
// from a command that failed.
TEST(ExitCode, TellsScriptsHowTheRunEnded) {
  EXPECT_EQ(con_exit_code(RunOutcome::completed), 0);
  EXPECT_EQ(con_exit_code(RunOutcome::usage_asked), 0);
  EXPECT_EQ(con_exit_code(RunOutcome::aborted), 1);
  EXPECT_EQ(con_exit_code(RunOutcome::not_understood), 2);
  EXPECT_EQ(con_exit_code(RunOutcome::command_failed), 3);
}

// Exactly "0" or "1"; anything else, a number that reads as 1 included, is no mode.
TEST(FirmwareMode, IsExactlyZeroOrOne) {
  // The value that stands for no mode. It has to lie outside 0 and 1, so that a wrong text cannot
  // pass for a real mode.
  constexpr uint32_t kNoMode = 0xFFFFFFFF;
  struct Case {
    const char* text;
    uint32_t mode;
  };
  // Many of these would slip through a number parser: " 1", "+1", "01" and "1abc" read as 1, and
  // 4294967297 is 2^32 + 1, which cut to 32 bits is 1 again.
  for (const Case& c : {Case{"0", 0}, Case{"1", 1}, Case{" 1", kNoMode}, Case{"1 ", kNoMode}, Case{"1abc", kNoMode},
                        Case{"01", kNoMode}, Case{"+1", kNoMode}, Case{"0x1", kNoMode}, Case{"1.9", kNoMode},
                        Case{"2", kNoMode}, Case{"x", kNoMode}, Case{"", kNoMode}, Case{"-1", kNoMode},
                        Case{"4294967297", kNoMode}}) {
    EXPECT_EQ(con_firmware_mode(c.text), c.mode) << '"' << c.text << '"';
  }
}

// Builds the two structures from plain values and picks the function by module: null asks for the
// name used for a single module, anything else for the one that carries the module's name.
std::string dump_name(const char* device, uint32_t version, uint32_t date, const ModuleId* module = nullptr) {
  BootromInfo bootrom = {};
  // Copies at most one byte less than the field holds. The structure was zeroed, so the name stays
  // terminated even when it is cut.
  std::memcpy(bootrom.device_name, device, std::min(std::strlen(device), sizeof bootrom.device_name - 1));
  FirmwareInfo firmware = {};
  firmware.version = version;
  firmware.date = date;
  if (module != nullptr) return con_module_dump_name(bootrom, firmware, *module);
  return con_dump_name(bootrom, firmware);
}

// One module: the firmware library's name for the device name the module reported (its cases: firmware_text_test).
// Several modules dumped at once: the module's name, its colon made a dash, tells their files apart.
TEST(DumpName, OfOneOfSeveralModulesCarriesTheModulesName) {
  // Version and date hold their digits in hexadecimal, so 0x20090616 prints as 20090616, and
  // 0x0105 gives 105 without its leading zero.
  EXPECT_EQ(dump_name("Z512", 0x0105, 0x20090616), "Z512_105_20090616.bin");
  const ModuleId universal3{DRIVER_UNIVERSAL, 3};
  const ModuleId legacy127{DRIVER_LEGACY, 127};
  EXPECT_EQ(dump_name("Z512", 0x0105, 0x20090616, &universal3), "Z512_105_20090616_vexousbu-3.bin");
  EXPECT_EQ(dump_name("Z512", 0x0105, 0x20090616, &legacy127), "Z512_105_20090616_vexousb-127.bin");
  // The slash in the device name becomes an underscore. Left as it is, it would be taken as a
  // folder in the file's path.
  EXPECT_EQ(dump_name("a/b", 0x0105, 0x20090616, &universal3), "a_b_105_20090616_vexousbu-3.bin");
}

TEST(StatusTexts, UnknownCodesGetTheCatchAllText) {
  EXPECT_STREQ(device_error_text(0), "No error");
  EXPECT_STREQ(device_error_text(13), "User aborted operation");
  EXPECT_STREQ(device_error_text(14), "Flash content mismatch");
  EXPECT_STREQ(file_error_text(7), "CRC error");
  // 14 is the last device code with a text checked above, so 15 is the first beyond it. -1 and
  // 1000 show that negative and far-off codes are caught as well.
  for (int32_t code : {15, -1, 1000}) EXPECT_STREQ(device_error_text(code), "Undefined error");
  // File codes end earlier: 7 still has its own text and 8 does not.
  for (int32_t code : {8, -1}) EXPECT_STREQ(file_error_text(code), "Undefined error");
  // The shared words are the very same texts.
  EXPECT_EQ(device_error_text(11), file_error_text(7));
  // EXPECT_EQ on two character pointers compares addresses, unlike EXPECT_STREQ. It holds only
  // while both functions return the same string object, so a copy with equal words would fail.
  EXPECT_EQ(device_error_text(6), file_error_text(1));
}

TEST(ModuleName, IsExactlyALabelAColonAndASlot) {
  struct Case {
    const char* text;
    bool valid;
    uint32_t driver;
    int32_t slot;
  };
  // Slots run from 0 to 127. A leading zero, a sign or a space is refused, so a slot has just one
  // spelling. One label is the beginning of the other, so the text up to the colon has to match in
  // full: "vexousbux" and "vexo" are both refused.
  const Case cases[] = {
      {"vexousbu:0", true, DRIVER_UNIVERSAL, 0},
      {"vexousbu:127", true, DRIVER_UNIVERSAL, 127},
      {"vexousb:5", true, DRIVER_LEGACY, 5},
      {"vexousbu:128", false, 0, 0},
      {"vexousbu:05", false, 0, 0},
      {"vexousbu:-1", false, 0, 0},
      {"vexousbu:+1", false, 0, 0},
      {"vexousbu:", false, 0, 0},
      {"vexousbu", false, 0, 0},
      {"VEXOUSBU:1", false, 0, 0},
      {"vexousbux:1", false, 0, 0},
      {"vexo:1", false, 0, 0},
      {":1", false, 0, 0},
      {"vexousb:1 ", false, 0, 0},
      {" vexousb:1", false, 0, 0},
      {"vexousb:1:2", false, 0, 0},
      {"vexousb:1000", false, 0, 0},
      {"", false, 0, 0},
  };
  for (const Case& c : cases) {
    // Starts with a driver and a slot that no valid row expects, so a parser that returned true
    // without filling them in would be noticed.
    ModuleId module{9, 99};
    EXPECT_EQ(parse_module_name(c.text, &module), c.valid) << c.text;
    if (!c.valid) continue;
    EXPECT_EQ(module.driver, c.driver) << c.text;
    EXPECT_EQ(module.slot, c.slot) << c.text;
    // The way back gives the very text that was parsed, which works because no second spelling is
    // accepted.
    EXPECT_EQ(module_name_text(module), c.text);
  }
}

TEST(ModuleLine, ShowsTheQueryOrWhyItFailed) {
  ModuleEntry module{};
  module.id = ModuleId{DRIVER_UNIVERSAL, 127};
  // The device name ends with a newline and 0x7F, which cannot be printed. Each must come out as a
  // question mark, so the name cannot break the one line a module gets.
  module.bootrom = BootromInfo{0x0102, 1024, 262144, {'Z', '5', '1', '2', '\n', '\x7F', '\0', '\0'}};
  module.firmware = FirmwareInfo{0x0105, 0x20090616, 20000, 0x90EA44BB, 1};
  // The longest name, vexousbu:127, has 12 characters. Shorter ones are filled up to that width,
  // so the descriptions start in the same column.
  EXPECT_EQ(con_module_line(module),
            "vexousbu:127 device Z512??, bootrom 1.02, firmware 1.05 (20090616), size 20000, "
            "crc32 = 90EA44BB, mode = 00000001\n");
  module.id = ModuleId{DRIVER_LEGACY, 0};
  // Firmware information that is all zero means that the module holds no valid firmware, and the
  // line says so in place of version, size and checksum.
  module.firmware = FirmwareInfo{};
  EXPECT_EQ(con_module_line(module), "vexousb:0    device Z512??, bootrom 1.02, no valid firmware\n");
  struct Failure {
    ModuleQueryStep step;
    DeviceError status;
    const char* text;
  };
  // One case for each step of the query that can fail. The words come from the step and the reason
  // from the status, so a wrong pairing of the two shows up.
  for (const Failure& f :
       {Failure{QUERY_SESSION_OPEN, DEV_INCOMPATIBLE, "Cannot open session: Incompatible device"},
        Failure{QUERY_BOOTROM_INFO, DEV_SIZE_MISMATCH, "Cannot get bootrom information: IOCTL size mismatch"},
        Failure{QUERY_FIRMWARE_INFO, DEV_TIMEOUT, "Cannot query firmware: Device I/O timeout"},
        Failure{QUERY_SESSION_CLOSE, DEV_IO_ERROR, "Cannot close session: Device I/O error"}}) {
    // The boot ROM information from above is still filled in, yet the expected line shows none of
    // it: a failed step replaces everything after the module's name.
    module.failed_step = f.step;
    module.status = f.status;
    EXPECT_EQ(con_module_line(module), std::string("vexousb:0    ") + f.text + "\n");
  }
}

}  // namespace
