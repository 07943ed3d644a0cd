// What a run reports for programs: its start, each module queried, the firmware file loaded, a transfer's progress,
// each module's result, the waits, a run's summary, a fatal error and its end. The lines for people are written
// where they happen (con_write, con_printf); with --json they are left out, and the JSON writer turns these
// events into JSON Lines on standard output instead (the console's JSON contract), one whole line at a time from
// any thread. Without --json every event here writes nothing.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "command_entry.h"
#include "command_line.h"

struct FileContents;
struct ModuleEntry;

// How a module command ended, in the words of the JSON stream and the report: "passed", "skipped", "aborted",
// "failed".
const char* con_outcome_word(const CommandResult& result, CommandOutcome outcome);

// Chosen once, before anything is written: --json as the command line's option, or anywhere on a command line that
// is not understood.
void con_choose_json(const ParseResult& parsed, const std::vector<std::string>& args);
bool con_json();

// The first record: the command understood (or none) and the arguments after it.
void con_event_start(const ParseResult& parsed, const std::vector<std::string>& args);
// A module whose session is open and queried.
void con_event_module(const ModuleSession& module);
// A module whose query failed or that could not be taken: why, in the text output's words.
void con_event_module_failed(const std::string& name, int32_t code, const char* code_text,
                             const std::string& message);
// A line of l.
void con_event_listed(const ModuleEntry& entry, const std::string& message);
// A firmware file loaded (w, v, f); module: the module it was loaded for, or empty for the whole run.
void con_event_file(const char* file, const FileContents& contents, const std::string& sha256,
                    const std::string& module);
// A transfer's progress on the module; only whole percents above the last one reported for the transfer.
void con_event_progress(const std::string& module, const char* operation, unsigned percent);
// A module command's outcome, from what its handler kept in module.result.
void con_event_result(const ParsedCommand& line, const ModuleSession& module, CommandOutcome outcome);
// f's failure: the file held no firmware, or could not be read.
void con_event_file_failed(const std::string& message, int32_t code, const char* code_text);
// A wait for a module ("device") or for its removal ("removal"); module: the socket's, or empty.
void con_event_waiting(const char* what, const std::string& module);
// skipped: the modules left alone (run_tally.h), counted in done and not in passed.
void con_event_summary(unsigned done, unsigned failed, unsigned skipped);
// A fatal failure or a command line not understood: message in the text output's words (no line end);
// code_text nullptr when no status code applies. module: the module it concerns, or empty. reason: a word a
// program can test where the message alone would leave two failures alike ("several_modules"), or nullptr.
void con_event_error(const std::string& message, int32_t code, const char* code_text,
                     const std::string& module = std::string(), const char* reason = nullptr);
// The last record; nothing is written after it.
void con_event_end(int exit_code);
