// --json: JSON Lines on standard output and nothing else, from start to end on every way out, read as a lab's
// script reads them; each record compared with what the module holds afterwards and with the request log, which
// --json leaves as it is without it.
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "console_harness.h"
#include "console_suite.h"
#include "sample_image.h"
#include "z512/testing/report_lines.h"
#include "z512/testing/request_log.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// Runs the console program with --json against simulated modules and checks the JSON Lines it
// prints. Most tests go through run_json, which adds the option, has records_of parse the output
// and checks the first and last record; the tests then pick records with of_type or compare their
// order with types_of. What a record claims is held against other evidence: the module's saved
// descriptor, the request log, the files in the work folder, or a second run without --json. The
// two Ctrl+C tests drive the harness directly and so check standard error and the end record
// themselves.
const std::string kModule = "[module]\ndriver = universal\nslot = 5\nflash = firmware.bin\n";
// Built from kModule, so it has to stay below it: constants of one source file are initialized in
// the order they are written. The records name these two modules vexousbu:5 and vexousb:2.
const std::string kTwoModules = kModule + "\n[module]\ndriver = legacy\nslot = 2\nflash = firmware.bin\n";
// Both modules are on the universal driver, in slots 5 and 6, so a command without a choice of
// module finds two at once.
const std::string kTwoOnOneDriver = kModule + "\n[module]\ndriver = universal\nslot = 6\nflash = firmware.bin\n";

// The stream's lines, each parsed; a line that is no JSON fails the test and is left out.
std::vector<json> records_of(const std::string& out) {
  // A bad line is reported with EXPECT and reading goes on, so one run shows all the bad lines
  // together with the records that did parse.
  std::vector<json> records;
  std::istringstream lines(out);
  std::string line;
  while (std::getline(lines, line)) {
    // The third argument turns exceptions off: text that is not JSON gives a discarded value,
    // which the checks below can report along with the line itself.
    const json record = json::parse(line, nullptr, false);
    EXPECT_FALSE(record.is_discarded()) << "not JSON: " << line;
    EXPECT_TRUE(record.is_object() && record.contains("type")) << line;
    if (!record.is_discarded()) records.push_back(record);
  }
  // getline returns a last line the same way with or without its newline, so a stream cut off in
  // its last line shows only in the raw text. Empty output passes here; run_json reports it.
  EXPECT_TRUE(out.empty() || out.back() == '\n') << out;
  return records;
}

// The record types in order, progress left out (how many depends on the module's size).
std::vector<std::string> types_of(const std::vector<json>& records) {
  // Progress is dropped and the rest keeps its order: start, module, progress 0 to 100, result,
  // end comes out as start, module, result, end.
  std::vector<std::string> types;
  for (const json& record : records) {
    if (record["type"] != "progress") types.push_back(record["type"]);
  }
  return types;
}

// Returns copies in stream order, or an empty vector if the type does not occur. Callers take a
// record they rely on with at(0), which then throws and fails the test where [0] would be
// undefined.
std::vector<json> of_type(const std::vector<json>& records, const std::string& type) {
  std::vector<json> found;
  for (const json& record : records) {
    if (record["type"] == type) found.push_back(record);
  }
  return found;
}

// Fixture for the --json tests. firmware_ and new_, which come from the base suite, are the images
// that old_fw and new_file_fw describe as records.
class Json : public FirmwareSuite {
 protected:
  Json() : FirmwareSuite("z512-console-json") {}
  // Runs with --json and checks what every run's stream has: nothing on standard error, records only, start first
  // and end last with the exit code.
  std::vector<json> run_json(const std::string& scenario, std::vector<std::string> args, ConsoleRun* result) {
    // The option goes last, and tests depend on that: start lists --json as the final argument,
    // and after a line that ends in an option without its value, such as --report, --json stands
    // where the value should be. args is a copy, so the caller can still run the same line without
    // it.
    args.push_back("--json");
    *result = run(scenario, args);
    // Failures belong in the stream too, so standard error stays empty even for a run that ends
    // with exit code 1 or 2.
    EXPECT_EQ(result->err, "");
    std::vector<json> records = records_of(result->out);
    // front and back of an empty vector are undefined, hence the early return. ASSERT cannot be
    // used in a function that returns a value, so a test that indexes the result needs its own
    // ASSERT.
    if (records.empty()) {
      ADD_FAILURE() << "no records";
      return records;
    }
    EXPECT_EQ(records.front()["type"], "start");
    EXPECT_EQ(records.front()["program"], "z512fwtool");
    EXPECT_EQ(records.front()["version"], "1.00");
    EXPECT_EQ(records.front()["schema"], 1);
    // The end record is compared whole, so an added key would fail here. The start record is
    // checked key by key because its command and arguments differ from run to run.
    EXPECT_EQ(records.back(), json({{"type", "end"}, {"exit_code", result->exit_code}}));
    return records;
  }
  // The image made as 0105 and 20090616, in the form records use: version 1.05, date 2009-06-16,
  // the checksum as hex text. The mode is part of it because this is what a module holds.
  json old_fw() const {
    return {{"version", "1.05"}, {"date", "2009-06-16"}, {"size", 20000}, {"crc32", hex8(crc_of(firmware_))},
            {"mode", 0}};
  }
  // The update image as a file record describes it. There is no mode: that is given on the command
  // line at the update and is not a property of the file.
  json new_file_fw() const {
    return {{"version", "1.06"}, {"date", "2009-12-01"}, {"size", 24576}, {"crc32", hex8(crc_of(new_))}};
  }
};

// ---------------------------------------------------------------------------------------------------------------
// Every command, every way out

struct StreamCase {
  // One command line with the ending expected of it.
  const char* label;
  std::string scenario;
  std::vector<std::string> args;
  // In the table, 0 is success, 3 a command that failed and still gave its result record, 1 a
  // fatal error and 2 a line not understood; the last two give an error record and no result.
  int exit_code;
  std::vector<std::string> types;  // without progress
};
// GoogleTest finds this through the type's namespace and prints the label with a failing case,
// whose test name carries only an index.
void PrintTo(const StreamCase& c, std::ostream* os) {
  *os << c.label;
}

// Json already derives from a test fixture, so only the parameter interface is added;
// TestWithParam would bring in a second testing::Test base.
class JsonStream : public Json, public testing::WithParamInterface<StreamCase> {};

// Runs the same scenario and arguments twice, first with --json and then without, and takes the
// text run as the reference for exit code and requests.
TEST_P(JsonStream, GivesRecordsOnlyWithTheExitCodeAndRequestsOfTheTextRun) {
  const StreamCase& c = GetParam();
  ConsoleRun result;
  const std::vector<json> records = run_json(c.scenario, c.args, &result);
  EXPECT_EQ(result.exit_code, c.exit_code) << result.out;
  EXPECT_EQ(types_of(records), c.types) << result.out;
  // Every record about a module names it.
  for (const json& record : records) {
    const std::string type = record["type"];
    // The result of f is about a file and names no module, so it is exempt. The command is looked
    // up in args[0], so a new case has to put it first, ahead of its options.
    if (type == "module" || type == "progress" || (type == "result" && c.args[0] != "f")) {
      EXPECT_EQ(record["module"], "vexousbu:5") << record;
    }
  }
  // Without --json: the same exit code, and not one request more or less.
  const ConsoleRun text = run(c.scenario, c.args);
  EXPECT_EQ(text.exit_code, result.exit_code);
  // Logs are compared as whole text, so the order of the requests counts as well as their number.
  EXPECT_EQ(text.requests_log(), result.requests_log());
}

// The order for i and r, which load no file.
const std::vector<std::string> kModuleCommand = {"start", "module", "result", "end"};
// The order for w and v on one module: the file's record follows the module's. With --all or
// --repeat the file comes before the modules instead.
const std::vector<std::string> kFileCommand = {"start", "module", "file", "result", "end"};

// A line added to kModule, such as a fault, falls into its only [module] section, because the text
// ends inside it. Where a run stops decides its records: a write that fails at block 3 still ends
// in a result, a session that does not open ends in an error after the module record, and a
// refused mode 7 ends in an error with no module record.
INSTANTIATE_TEST_SUITE_P(
    ConsoleProgram, JsonStream,
    testing::Values(
        StreamCase{"query", kModule, {"i"}, 0, kModuleCommand},
        StreamCase{"list", kModule, {"l"}, 0, {"start", "module", "end"}},
        StreamCase{"file", kModule, {"f", "new.bin"}, 0, {"start", "file", "end"}},
        StreamCase{"file_missing", kModule, {"f", "missing.bin"}, 3, {"start", "result", "end"}},
        StreamCase{"dump", kModule, {"r"}, 0, kModuleCommand},
        StreamCase{"dump_named", kModule, {"r", "dump.bin"}, 0, kModuleCommand},
        StreamCase{"update", kModule, {"w", "new.bin", "1"}, 0, kFileCommand},
        StreamCase{"update_verified", kModule, {"w", "new.bin", "1", "--verify"}, 0, kFileCommand},
        StreamCase{"update_failing", kModule + "fault = fail write_flash 3\n", {"w", "new.bin", "1"}, 3,
                   kFileCommand},
        StreamCase{"update_read_back_otherwise", kModule + "readback = mode=0\n", {"w", "new.bin", "1", "--verify"},
                   3, kFileCommand},
        StreamCase{"compare_same", kModule, {"v", "firmware.bin"}, 0, kFileCommand},
        StreamCase{"compare_other", kModule, {"v", "new.bin"}, 3, kFileCommand},
        StreamCase{"no_module", "# no module\n", {"i"}, 1, {"start", "error", "end"}},
        StreamCase{"several_modules", kTwoOnOneDriver, {"i"}, 1, {"start", "error", "end"}},
        StreamCase{"session_fails", kModule + "fault = fail session_open\n", {"r"}, 1,
                   {"start", "module", "error", "end"}},
        StreamCase{"invalid_mode", kModule, {"w", "new.bin", "7"}, 1, {"start", "error", "end"}},
        StreamCase{"not_understood", kModule, {"x"}, 2, {"start", "error", "end"}},
        StreamCase{"not_a_module_name", kModule, {"i", "--module", "VEXOUSBU:3"}, 2, {"start", "error", "end"}},
        StreamCase{"option_as_value", kModule, {"w", "new.bin", "1", "--report"}, 2, {"start", "error", "end"}},
        StreamCase{"help", kModule, {"/?"}, 0, {"start", "end"}}));

// An option ahead of the command, here --verify, is in neither field; what follows the command is
// listed as given, options included. If the first word is no command, command is null and the
// whole line becomes the arguments.
TEST_F(Json, StartNamesTheCommandAndTheArgumentsAfterIt) {
  ConsoleRun result;
  std::vector<json> records = run_json(kModule, {"--verify", "w", "new.bin", "1"}, &result);
  ASSERT_FALSE(records.empty());
  EXPECT_EQ(records.front()["command"], "w");
  // A braced list of plain strings becomes a JSON array; a list of pairs that start with a string,
  // as in the records above, becomes an object.
  EXPECT_EQ(records.front()["arguments"], json({"new.bin", "1", "--json"}));

  records = run_json(kModule, {"x", "y"}, &result);
  ASSERT_FALSE(records.empty());
  EXPECT_TRUE(records.front()["command"].is_null());
  EXPECT_EQ(records.front()["arguments"], json({"x", "y", "--json"}));
  EXPECT_EQ(records[1], json({{"type", "error"}, {"message", "Command line not understood."}}));
}

// ---------------------------------------------------------------------------------------------------------------
// What the records say

TEST_F(Json, VerifiedUpdateSaysWhatTheModuleHeldAndHoldsAndHowTheTransferWent) {
  ConsoleRun result;
  const std::vector<json> records = run_json(kModule, {"w", "new.bin", "1", "--verify"}, &result);
  // Stops here on failure and prints the stream, since the checks below need the records of an
  // update that went through.
  ASSERT_EQ(result.exit_code, 0) << result.out;
  const json module = of_type(records, "module").at(0);
  EXPECT_EQ(module["device"], "Z512");
  EXPECT_EQ(module["bootrom"], "1.00");
  EXPECT_EQ(module["page_size"], 1024);
  EXPECT_EQ(module["max_firmware_size"], 262144);
  // The module record is made before the write and so still shows version 1.05; the result further
  // down shows what the module holds after it.
  EXPECT_EQ(module["firmware"], old_fw());

  const json file = of_type(records, "file").at(0);
  EXPECT_EQ(file["file"], "new.bin");
  EXPECT_EQ(file["kind"], "image");
  EXPECT_EQ(file["firmware"], new_file_fw());
  EXPECT_EQ(file["sha256"], sha256sum_of(work_ / "new.bin"));

  const json outcome = of_type(records, "result").at(0);
  EXPECT_EQ(outcome["command"], "w");
  EXPECT_EQ(outcome["outcome"], "passed");
  EXPECT_EQ(outcome["message"], "Firmware successfully updated.");
  // A passed result leaves the key out altogether; it is not there as null.
  EXPECT_FALSE(outcome.contains("error"));
  // The expected value comes from the descriptor the simulated module saved, so the record has to
  // match what was really stored.
  EXPECT_EQ(outcome["firmware"], firmware_of_info(result.module_info("universal-5")));
  EXPECT_EQ(outcome["firmware"]["mode"], 1);

  // Progress: the write, then the read back, each rising from 0 to 100 by whole percents.
  std::vector<std::string> operations;
  // Starts below 0 so that a first record of 0 percent counts as rising.
  int last = -1;
  for (const json& record : of_type(records, "progress")) {
    // A new operation name marks the start of the next transfer: the one before must have reached
    // 100, and last goes back to -1 so that the verify may begin at 0 again.
    if (operations.empty() || operations.back() != record["operation"]) {
      if (!operations.empty()) {
        EXPECT_EQ(last, 100) << operations.back();
      }
      operations.push_back(record["operation"]);
      last = -1;
    }
    EXPECT_GT(record["percent"].get<int>(), last) << record;
    last = record["percent"];
  }
  // Covers the last transfer, which no change of operation follows. It also fails if there was no
  // progress at all, as last is then still -1.
  EXPECT_EQ(last, 100);
  EXPECT_EQ(operations, (std::vector<std::string>{"write", "verify"}));
  EXPECT_EQ(of_type(records, "progress").front()["percent"], 0);
}

// With --backup the backup's read comes before the update's write, after the file's record; a backup that fails
// is followed by no write, and its result says that the update was not started.
TEST_F(Json, ABackupIsReadBeforeTheUpdateIsWritten) {
  // The second case names a folder that does not exist, so the backup file cannot be made there.
  const struct {
    const char* backup;
    int exit_code;
    std::vector<std::string> operations;
    const char* message;
  } cases[] = {
      {"backup.bin", 0, {"read", "write"}, "Firmware successfully updated."},
      {"missing/backup.bin", 3, {"read"}, "Update not started: the backup failed, nothing was written."},
  };
  for (const auto& c : cases) {
    ConsoleRun result;
    const std::vector<json> records = run_json(kModule, {"w", "new.bin", "1", "--backup", c.backup}, &result);
    EXPECT_EQ(result.exit_code, c.exit_code) << c.backup;
    // One pass fills both lists. Repeated progress of one operation counts once: read 0, read 1
    // and so on, then write 0, gives read, write.
    std::vector<std::string> types;
    std::vector<std::string> operations;
    for (const json& record : records) {
      if (record["type"] != "progress") {
        types.push_back(record["type"]);
      } else if (operations.empty() || operations.back() != record["operation"]) {
        EXPECT_EQ(types.back(), "file") << c.backup;  // every transfer after the file's record
        operations.push_back(record["operation"]);
      }
    }
    // The backup adds no record type of its own, and a failed one still ends in a result: both
    // cases give the same five types.
    EXPECT_EQ(types, kFileCommand) << c.backup;
    EXPECT_EQ(operations, c.operations) << c.backup;
    EXPECT_EQ(of_type(records, "result").at(0)["message"], c.message) << c.backup;
  }
}

// Takes one failure of each sort in turn: a write that fails, a comparison that differs, a session
// that does not open, no module, and a read back that does not match.
TEST_F(Json, FailuresCarryTheTextOutputsWordsAndTheStatusCode) {
  ConsoleRun result;
  std::vector<json> records = run_json(kModule + "fault = fail write_flash 3\n", {"w", "new.bin", "1"}, &result);
  json outcome = of_type(records, "result").at(0);
  EXPECT_EQ(outcome["outcome"], "failed");
  // The message is built from the record's own error text, so the two fields must agree whatever
  // words the status has.
  EXPECT_EQ(outcome["message"], "Firmware update failed: " + outcome["error"]["text"].get<std::string>());
  EXPECT_TRUE(outcome["error"]["code"].is_number());
  // Indexing a json that is not const adds a missing key as null, so this accepts firmware left
  // out as well as firmware given as null; a value there would fail.
  EXPECT_TRUE(outcome["firmware"].is_null() || !outcome.contains("firmware"));

  records = run_json(kModule, {"v", "new.bin"}, &result);
  outcome = of_type(records, "result").at(0);
  EXPECT_EQ(outcome["message"], "Firmware differs from the file: version 1.05 on the module, 1.06 in the file.");
  EXPECT_EQ(outcome["error"]["text"], "Flash content mismatch");

  // A fatal failure: its text without "Program aborted.", with the device's status.
  records = run_json(kModule + "fault = fail session_open\n", {"i"}, &result);
  const json module = of_type(records, "module").at(0);
  EXPECT_EQ(module["module"], "vexousbu:5");
  // The module was found, so it has its record, with error in the place where firmware would be.
  EXPECT_TRUE(module.contains("error"));
  EXPECT_FALSE(module.contains("firmware"));
  const json error = of_type(records, "error").at(0);
  EXPECT_EQ(error["message"], std::string("Cannot open session: ") + error["error"]["text"].get<std::string>());

  records = run_json("# no module\n", {"r"}, &result);
  EXPECT_EQ(of_type(records, "error").at(0)["message"], "Cannot connect to device");

  // --verify and a module that stores another mode than the one written.
  records = run_json(kModule + "readback = mode=0\n", {"w", "new.bin", "1", "--verify"}, &result);
  outcome = of_type(records, "result").at(0);
  EXPECT_EQ(outcome["outcome"], "failed");
  EXPECT_EQ(outcome["message"], "Verification error: the module stores mode 0, not 1.");
  EXPECT_EQ(outcome["error"], json({{"code", 12}, {"text", "Verification error"}}));
  // The result reports mode 0 as read back from the module, not the 1 from the command line.
  EXPECT_EQ(outcome["firmware"]["mode"], 0);
}

// Several modules where one was looked for carry what standard error says, and a reason a program can test; no
// module at all keeps its record as it was.
TEST_F(Json, SeveralModulesAreToldFromNone) {
  ConsoleRun result;
  std::vector<json> records = run_json(kTwoOnOneDriver, {"i"}, &result);
  EXPECT_EQ(result.exit_code, 1);
  const json several = {{"type", "error"},
                        {"message", "Multiple devices connected! Cannot connect to device"},
                        {"reason", "several_modules"}};
  // Comparing the whole list also requires that there is exactly one error record. The same
  // comparison below makes sure that the record for no module has no reason key.
  EXPECT_EQ(of_type(records, "error"), std::vector<json>{several});
  records = run_json("# no module\n", {"i"}, &result);
  EXPECT_EQ(of_type(records, "error"),
            std::vector<json>{json({{"type", "error"}, {"message", "Cannot connect to device"}})});
}

// An option's name where another option's value should be is that value left out, --json among them: the stream
// says the line was not understood, and neither a report nor a backup is made under the option's name.
TEST_F(Json, AnOptionIsNeverAnotherOptionsValue) {
  // The three lines put an option in a value's place in different ways: --json, added by run_json,
  // after --report; --verify after --backup; and --dry-run after --report ahead of the command.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"w", "new.bin", "1", "--report"},
        std::vector<std::string>{"w", "new.bin", "1", "--backup", "--verify"},
        std::vector<std::string>{"--report", "--dry-run", "w", "new.bin", "1"}}) {
    ConsoleRun result;
    const std::vector<json> records = run_json(kModule, args, &result);
    EXPECT_EQ(result.exit_code, 2) << args.back();
    // Start, error and end, nothing else. ASSERT is needed because the records are indexed below.
    ASSERT_EQ(records.size(), 3u) << result.out;
    // Null although w stands in the line: a line that is not understood as a whole has no command.
    EXPECT_TRUE(records[0]["command"].is_null()) << records[0];
    EXPECT_EQ(records[1], json({{"type", "error"}, {"message", "Command line not understood."}}));
    EXPECT_EQ(result.requests_log(), "");
    for (const char* name : {"--json", "--verify", "--dry-run"}) EXPECT_FALSE(fs::exists(work_ / name)) << name;
  }
}

// The result gives the dump's name as it was typed, without the work folder. The file record of
// firmware.bin describes the image that old_fw describes, but without a mode.
TEST_F(Json, DumpNamesItsFileAndAFileRecordItsKind) {
  ConsoleRun result;
  std::vector<json> records = run_json(kModule, {"r", "dump.bin"}, &result);
  const json outcome = of_type(records, "result").at(0);
  EXPECT_EQ(outcome["file"], "dump.bin");
  EXPECT_EQ(outcome["message"], "Firmware successfully dumped.");
  EXPECT_TRUE(fs::exists(work_ / "dump.bin"));

  records = run_json(kModule, {"f", "firmware.bin"}, &result);
  EXPECT_EQ(of_type(records, "file").at(0)["firmware"],
            json({{"version", "1.05"}, {"date", "2009-06-16"}, {"size", 20000}, {"crc32", hex8(crc_of(firmware_))}}));
}

TEST_F(Json, NamesInRussianAndChineseComeOutAsTheyAre) {
  // Written as bytes so that the names are UTF-8 whatever encoding the compiler assumes for the
  // source. A hex escape runs on over all hex digits that follow; the dot and the space end it
  // here.
  const std::string file = "\xD0\xBF\xD1\x80\xD0\xBE\xD1\x88\xD0\xB8\xD0\xB2\xD0\xBA\xD0\xB0.bin";  // прошивка.bin
  const std::string dump = "\xD0\xB4\xD0\xB0\xD0\xBC\xD0\xBF \xE5\x9B\xBA\xE4\xBB\xB6.bin";         // дамп 固件.bin
  write_file(work_ / file, new_);
  ConsoleRun result;
  std::vector<json> records = run_json(kModule, {"f", file}, &result);
  EXPECT_EQ(of_type(records, "file").at(0)["file"], file);
  EXPECT_EQ(records.front()["arguments"].at(0), file);

  records = run_json(kModule, {"r", dump}, &result);
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(of_type(records, "result").at(0)["file"], dump);
  // The name must be right on disk too, not only in the record.
  EXPECT_TRUE(fs::exists(work_ / dump));
}

// ---------------------------------------------------------------------------------------------------------------
// Several modules, Ctrl+C, and the stream read with jq

TEST_F(Json, AllModulesInterleaveTheirRecordsEachNamedAndSummedUp) {
  ConsoleRun result;
  const std::vector<json> records = run_json(kTwoModules, {"w", "new.bin", "1", "--all"}, &result);
  ASSERT_EQ(result.exit_code, 0) << result.out;
  // The file is loaded once for the whole run, before any module.
  const std::vector<json> files = of_type(records, "file");
  // files[0] is used next, so any other count has to stop the test.
  ASSERT_EQ(files.size(), 1u);
  EXPECT_FALSE(files[0].contains("module"));
  EXPECT_EQ(files[0]["sha256"], sha256sum_of(work_ / "new.bin"));
  // Sets, because the modules' records may come in any order between each other.
  const std::set<std::string> names = {"vexousbu:5", "vexousb:2"};
  std::set<std::string> results;
  for (const json& record : records) {
    const std::string type = record["type"];
    // The other records, such as start, file and summary, belong to the run as a whole and name no
    // module.
    if (type != "module" && type != "progress" && type != "result") continue;
    EXPECT_EQ(names.count(record["module"]), 1u) << record;
    if (type == "result") {
      results.insert(record["module"].get<std::string>());
      // The harness saves state under the driver and slot of the scenario, so vexousbu:5 is looked
      // up as universal-5 and vexousb:2 as legacy-2.
      const std::string saved = record["module"] == "vexousbu:5" ? "universal-5" : "legacy-2";
      EXPECT_EQ(record["firmware"], firmware_of_info(result.module_info(saved))) << record;
    }
  }
  EXPECT_EQ(results, names);
  EXPECT_EQ(of_type(records, "summary"),
            std::vector<json>({{{"type", "summary"}, {"done", 2}, {"passed", 2}, {"failed", 0}, {"skipped", 0}}}));
}

TEST_F(Json, CtrlCDuringAnUpdateEndsWithTheAbortedResultAndTheEnd) {
  // 262144 bytes are 256 pages of 1024. With the latency set below, the write lasts long enough
  // for Ctrl+C to arrive in the middle of it.
  write_file(work_ / "big.bin", make_sample_image(262144, "0106", "20091201", 2));
  std::ofstream(work_ / "slow.txt") << kModule << "latency = 20\n";
  const ConsoleRun result =
      harness_->run(work_ / "slow.txt", {"w", "big.bin", "1", "--json"}, "\"percent\":10}");
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.exit_code, 3);
  const std::vector<json> records = records_of(result.out);
  ASSERT_GE(records.size(), 2u);
  EXPECT_EQ(records.back(), json({{"type", "end"}, {"exit_code", 3}}));
  const json outcome = of_type(records, "result").at(0);
  // The outcome tells an abort from a failure; the exit code is 3 for both.
  EXPECT_EQ(outcome["outcome"], "aborted");
  EXPECT_EQ(outcome["message"], "Firmware update failed: User aborted operation");
}

TEST_F(Json, RepeatEndedByCtrlCWaitsSaysEachModuleAndEnds) {
  // These texts are awaited in the raw output, so they depend on JSON written without spaces. For
  // the removal only the record's tail is given, so what comes before it does not matter.
  const std::vector<ConsoleStep> steps =
      two_modules_in_turn("{\"type\":\"waiting\",\"for\":\"device\"}\n", "\"for\":\"removal\"}\n");
  const ConsoleRun result =
      harness_->run_steps(work_ / "empty.txt", {"w", "new.bin", "1", "--verify", "--repeat", "--json"}, steps);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.exit_code, 3);
  const std::vector<json> records = records_of(result.out);
  // Each module takes four records: waiting for it, module, result, waiting for its removal. The
  // eleventh record is the wait for a third module, which Ctrl+C ends, and the summary follows it.
  EXPECT_EQ(types_of(records),
            (std::vector<std::string>{"start", "file", "waiting", "module", "result", "waiting", "waiting", "module",
                                      "result", "waiting", "waiting", "summary", "end"}))
      << result.out;
  const std::vector<json> results = of_type(records, "result");
  ASSERT_EQ(results.size(), 2u);
  EXPECT_EQ(results[0]["module"], "vexousbu:5");
  EXPECT_EQ(results[0]["outcome"], "passed");
  EXPECT_EQ(results[1]["module"], "vexousb:3");
  EXPECT_EQ(results[1]["outcome"], "failed");
  // 3072, which is three whole pages of 1024 bytes.
  EXPECT_EQ(results[1]["address"], 3 * 1024);
  EXPECT_EQ(of_type(records, "summary").at(0)["failed"], 1);
  EXPECT_EQ(records.back(), json({{"type", "end"}, {"exit_code", 3}}));
}

TEST_F(Json, AScriptReadsTheStreamWithJq) {
  ConsoleRun result;
  // The returned records are not needed, but the checks inside run_json still apply.
  run_json(kModule, {"w", "new.bin", "0", "--verify"}, &result);
  // Binary mode keeps the line ends as the program wrote them. The temporary stream is closed at
  // the end of this statement, before jq reads the file.
  std::ofstream(work_ / "stream.jsonl", std::ios::binary) << result.out;
  const std::vector<json> lines = jq_lines(work_ / "stream.jsonl");
  ASSERT_FALSE(lines.empty());
  for (const json& line : lines) {
    EXPECT_NE(line, kUnparsed);
  }
  const std::vector<json> results = of_type(lines, "result");
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0]["outcome"], "passed");
  EXPECT_EQ(results[0]["firmware"]["version"], "1.06");
}

}  // namespace
