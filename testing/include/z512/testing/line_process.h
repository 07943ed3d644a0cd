// A program that the test talks to line by line over its standard input and output, for a bounded time.
// It runs in its own process group; ending it ends everything it started that stayed in that group.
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
  ~LineProcess();  // closes its input, waits up to 10 s for it to end, then kills its process group

  bool started() const { return pid_ > 0; }
  // Writes one line and reads the answer line (without its line end). False, with the reason, when the program
  // ended, or no whole line came within timeout_ms.
  bool exchange(const std::string& line, int timeout_ms, std::string* answer, std::string* error);
  // Closes the input and waits up to timeout_ms for the program to end; kills its group if it does not.
  void finish(int timeout_ms);
  // Everything it wrote on standard error so far (read when it ends).
  const std::string& errors() const { return errors_; }

 private:
  void drain_errors(int timeout_ms);

  pid_t pid_ = -1;
  int in_ = -1;
  int out_ = -1;
  int err_ = -1;
  std::string pending_;  // read but not yet returned
  std::string errors_;
};
