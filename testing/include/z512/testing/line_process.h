// A program that the test talks to line by line over its standard input and output, for a bounded time.
// It runs in its own process group; ending it ends everything it started that stayed in that group, but for Wine's
// own programs (process_group.h).
#pragma once
#include <sys/types.h>

#include <string>
#include <utility>
#include <vector>

class LineProcess {
 public:
  // argv[0] is the program's path; env is set on top of this process's environment, unset_env removed from it.
  LineProcess(const std::vector<std::string>& argv, const std::vector<std::pair<std::string, std::string>>& env,
              const std::vector<std::string>& unset_env);
  LineProcess(const LineProcess&) = delete;
  LineProcess& operator=(const LineProcess&) = delete;
  ~LineProcess();  // closes its input, waits up to 10 s for it to end, then kills what remains of its group

  bool started() const { return pid_ > 0; }
  // Writes one line and reads the answer line (without its line end). False, with the reason, when the program
  // ended (with its exit code or signal and run time), or no whole line came within timeout_ms.
  bool exchange(const std::string& line, int timeout_ms, std::string* answer, std::string* error);
  // Closes the input and waits up to timeout_ms for the program to end; kills its group if it does not.
  void finish(int timeout_ms);
  // Its exit code once it has ended by itself within timeout_ms; -1 while it runs, or when a signal ended it.
  int exit_code(int timeout_ms);
  // Everything it wrote on standard error so far (read when it ends).
  const std::string& errors() const { return errors_; }

 private:
  void drain_errors(int timeout_ms);
  // Waits up to timeout_ms for the program to end, without reaping it (its process group stays ours); how it
  // ended ("exit code 1 after 160 ms"), or empty while it runs.
  std::string wait_end(int timeout_ms);

  std::string title_;  // for the run log
  long long started_ms_ = 0;
  pid_t pid_ = -1;
  int in_ = -1;
  int out_ = -1;
  int err_ = -1;
  std::string pending_;  // read but not yet returned
  std::string errors_;
};
