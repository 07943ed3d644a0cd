// Runs a program as a user would, with its streams captured and its run bounded in time.
#pragma once
#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

struct ProcessResult {
  std::string out;
  std::string err;
  int exit_code = -1;  // -1 when the process did not exit normally
  int signal = 0;      // the signal that ended it, 0 when it exited (or was not started)
  bool timed_out = false;
  bool started = false;  // false: no pipe or no fork, nothing ran
  long long run_ms = 0;  // from its start until it was reaped
  // Wine's own messages (its err channel, its loader and server client), split off the error stream by
  // take_wine_messages(); a Wine process that never reached its program leaves its reason here.
  std::string wine_messages;
  // Wine's loader failed as the program ended (wine.h): exit_code is the loader's 127, not the program's.
  bool wine_failed_at_exit = false;
};

// How the run ended and what it wrote, for a failure message: "exit code 1 after 16 ms" or "ended by signal 13
// (Broken pipe) after 40 ms", or that it timed out, or "Wine's loader failed as the program ended (exit 127)",
// then each non-empty stream (and Wine's messages), or that both were empty.
std::string describe_run(const ProcessResult& result);

struct ProcessRequest {
  std::vector<std::string> argv;                         // argv[0] is the program's path
  std::string cwd;                                       // empty: the caller's
  std::vector<std::pair<std::string, std::string>> env;  // set on top of the caller's environment
  std::vector<std::string> unset_env;                    // removed from it
  int timeout_seconds = 60;
  // Sent once to the program's process group, as a terminal's Ctrl+C is, as soon as its standard output holds
  // the text (0: nothing is sent).
  int signal_number = 0;
  std::string signal_when_output;
  // Done in order while the program runs, each once standard output holds its text after the place where the
  // previous step's text was found; the action gets the program's process id.
  struct Step {
    std::string when;
    std::function<void(pid_t program)> action;
  };
  std::vector<Step> steps;
};

ProcessResult run_process(const ProcessRequest& request);
// The same, but the run is not noted in the run log (run_log.h): for a runner that notes it once it has looked at
// the result.
ProcessResult run_process_unnoted(const ProcessRequest& request);

// A file's SHA-256 as sha256sum gives it: 64 lower-case hexadecimal digits; empty when sha256sum fails.
std::string sha256sum_of(const std::filesystem::path& file);
