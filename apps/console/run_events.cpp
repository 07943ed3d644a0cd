/*
 * Turns what happens in a run into JSON records, one line each on standard output. Each event
 * function returns at once unless con_choose_json has set the flag, so that call has to come
 * before the first event. Otherwise the function builds its record on its own stack and hands it
 * to emit, the one place that writes. Module threads therefore share only the flag, the output
 * lock and the mark that the run has ended.
 */
#include "run_events.h"

#include <atomic>
#include <cstring>
#include <mutex>

#include "console_text.h"
#include "file_info.h"
#include "json_values.h"
#include "module_name.h"
#include "program_version.h"
#include "status_texts.h"
#include "z512/device/module_list.h"
#include "z512/firmware/firmware_text.h"

namespace {

constexpr int kSchema = 1;

// Atomic because module threads read it without taking g_lock.
std::atomic<bool> g_json{false};
// Records come from module threads at once: each goes out whole, and none after the end.
std::mutex g_lock;
// Read and written only under g_lock.
bool g_ended = false;

// last: the run's end, after which nothing more is written.
void emit(const JsonValue& record, bool last = false) {
  // The text is built before the lock is taken, so threads wait for each other's writing but not
  // for each other's formatting.
  const std::string line = json_line(record);
  const std::lock_guard<std::mutex> hold(g_lock);
  if (g_ended) return;
  console_write(ConsoleStream::out, line.c_str(), line.size());
  console_flush(ConsoleStream::out);
  // Set under the same lock as the write, so no other thread can slip a record in behind the last
  // one. An ordinary record leaves it false, since this line is reached only while it is false.
  g_ended = last;
}

JsonValue record_of(const char* type) {
  return JsonValue{{"type", type}};
}

// Shared by the opened module and the listed one, so that both records keep the same keys.
void add_bootrom(JsonValue* record, const BootromInfo& bootrom, const FirmwareInfo& firmware) {
  (*record)["device"] = json_text(boot_device_name_text(bootrom));
  (*record)["bootrom"] = fw_version_text(bootrom.bootrom_version);
  (*record)["page_size"] = bootrom.page_size;
  (*record)["max_firmware_size"] = bootrom.max_firmware_size;
  (*record)["firmware"] = json_firmware(firmware, true);
}

// Without a text the code is dropped and the caller's "error" key stays, holding an empty value.
JsonValue error_value(int32_t code, const char* code_text) {
  return code_text != nullptr ? json_error(code, code_text) : JsonValue();
}

}  // namespace

// A success is told apart by result.skipped, whereas the summary counts by result.left_alone, so a
// success with only skipped set reads "skipped" here and is counted as passed.
const char* con_outcome_word(const CommandResult& result, CommandOutcome outcome) {
  if (outcome == CommandOutcome::succeeded) return result.skipped ? "skipped" : "passed";
  // The code is compared only when an error with a text is recorded; without one, a failure is
  // plain "failed" whatever error_code holds.
  const bool aborted = result.has_error && result.error_text != nullptr && result.error_code == DEV_ABORTED;
  return aborted ? "aborted" : "failed";
}

// An understood line is asked for its parsed option. Otherwise the raw arguments are searched for
// exactly "--json", so that even the complaint about a bad command line comes out as JSON.
void con_choose_json(const ParseResult& parsed, const std::vector<std::string>& args) {
  if (parsed.status == ParseStatus::command) {
    g_json = parsed.line.has_option(OptionId::json);
    return;
  }
  for (const std::string& arg : args) {
    if (arg == "--json") g_json = true;
  }
}

bool con_json() {
  return g_json;
}

void con_event_start(const ParseResult& parsed, const std::vector<std::string>& args) {
  if (!g_json) return;
  JsonValue record = record_of("start");
  record["program"] = "z512fwtool";
  // Major goes above the low byte and minor into it: 1 and 6 would give 0x0106. A minor of 256 or
  // more would spill into the major.
  record["version"] = fw_version_text((kVersionMajor << 8) | kVersionMinor);
  record["schema"] = kSchema;
  const bool understood = parsed.status == ParseStatus::command;
  record["command"] = understood ? JsonValue(parsed.line.command->name) : JsonValue();
  JsonValue arguments = JsonValue::array();
  // With {"--json", "w", "new.bin", "1"} the command is at 1, so the list starts at 2 and holds
  // "new.bin" and "1". When nothing was understood it starts at 0 and holds every argument.
  const std::size_t first = understood ? parsed.line.command_at + 1 : 0;
  for (std::size_t i = first; i < args.size(); ++i) arguments.push_back(json_text(args[i]));
  record["arguments"] = arguments;
  emit(record);
}

void con_event_module(const ModuleSession& module) {
  if (!g_json) return;
  JsonValue record = record_of("module");
  record["module"] = json_text(module.name);
  add_bootrom(&record, module.bootrom, module.firmware);
  emit(record);
}

void con_event_module_failed(const std::string& name, int32_t code, const char* code_text,
                             const std::string& message) {
  if (!g_json) return;
  JsonValue record = record_of("module");
  record["module"] = json_text(name);
  record["error"] = error_value(code, code_text);
  record["message"] = json_text(message);
  emit(record);
}

void con_event_listed(const ModuleEntry& entry, const std::string& message) {
  if (!g_json) return;
  // A failed entry takes the same record shape as a module that failed to open, so readers handle
  // one form of failure.
  if (entry.failed_step != QUERY_ANSWERED) {
    // A module in use by another program was not asked: there is no status code of a request.
    const char* code_text = entry.failed_step == QUERY_IN_USE ? nullptr : device_error_text(entry.status);
    con_event_module_failed(module_name_text(entry.id), entry.status, code_text, message);
    return;
  }
  JsonValue record = record_of("module");
  record["module"] = module_name_text(entry.id);
  add_bootrom(&record, entry.bootrom, entry.firmware);
  emit(record);
}

void con_event_file(const char* file, const FileContents& contents, const std::string& sha256,
                    const std::string& module) {
  if (!g_json) return;
  JsonValue record = record_of("file");
  if (!module.empty()) record["module"] = json_text(module);
  record["file"] = json_text(file);
  record["kind"] = contents.holds == FileHolds::updater ? "updater" : "image";
  record["firmware"] = json_firmware(contents.info, false);
  // The key stays when there is no hash, unlike "module", which is left out when empty.
  record["sha256"] = sha256.empty() ? JsonValue() : JsonValue(sha256);
  emit(record);
}

// Nothing is filtered here: each call writes a record, so the caller has to hold back repeated
// percentages.
void con_event_progress(const std::string& module, const char* operation, unsigned percent) {
  if (!g_json) return;
  JsonValue record = record_of("progress");
  record["module"] = json_text(module);
  record["operation"] = operation;
  record["percent"] = percent;
  emit(record);
}

void con_event_result(const ParsedCommand& line, const ModuleSession& module, CommandOutcome outcome) {
  if (!g_json) return;
  const CommandResult& result = module.result;
  JsonValue record = record_of("result");
  record["module"] = json_text(module.name);
  record["command"] = line.command->name;
  record["outcome"] = con_outcome_word(result, outcome);
  record["message"] = json_text(result.message);
  // A success has no "error" key; a failure always has one, empty if the handler recorded no
  // error.
  if (outcome != CommandOutcome::succeeded) {
    record["error"] = error_value(result.error_code, result.has_error ? result.error_text : nullptr);
  }
  if (line.command->id == CommandId::dump && !result.file.empty()) record["file"] = json_text(result.file);
  if (result.has_address) record["address"] = result.address;
  if (result.after_known) record["firmware"] = json_firmware(result.after, true);
  emit(record);
}

void con_event_file_failed(const std::string& message, int32_t code, const char* code_text) {
  if (!g_json) return;
  JsonValue record = record_of("result");
  record["command"] = "f";
  record["outcome"] = "failed";
  record["message"] = json_text(message);
  record["error"] = error_value(code, code_text);
  emit(record);
}

void con_event_waiting(const char* what, const std::string& module) {
  if (!g_json) return;
  JsonValue record = record_of("waiting");
  if (!module.empty()) record["module"] = json_text(module);
  record["for"] = what;
  emit(record);
}

void con_event_summary(unsigned done, unsigned failed, unsigned skipped) {
  if (!g_json) return;
  JsonValue record = record_of("summary");
  record["done"] = done;
  // Unsigned, so failed and skipped together must not exceed done, or the result wraps to a huge
  // number.
  record["passed"] = done - failed - skipped;
  record["failed"] = failed;
  record["skipped"] = skipped;
  emit(record);
}

void con_event_error(const std::string& message, int32_t code, const char* code_text, const std::string& module,
                     const char* reason) {
  if (!g_json) return;
  JsonValue record = record_of("error");
  if (!module.empty()) record["module"] = json_text(module);
  record["message"] = json_text(message);
  // Here the key is left out when no code applies, rather than kept empty as in the module and
  // result records.
  if (code_text != nullptr) record["error"] = json_error(code, code_text);
  if (reason != nullptr) record["reason"] = reason;
  emit(record);
}

// Events from threads still running after this are dropped by emit.
void con_event_end(int exit_code) {
  if (!g_json) return;
  JsonValue record = record_of("end");
  record["exit_code"] = exit_code;
  emit(record, true);
}
