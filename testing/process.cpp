/*
 * Runs a program in a child process with both output streams captured, under one deadline for the
 * whole run. The parent polls the two pipes, and what arrives on standard output can trigger a
 * signal or the request's steps in turn. Once both streams close it waits for the process to end,
 * and a timeout in either phase kills the group. The outcome can then be described as text and
 * noted in the run log.
 */
#include "z512/testing/process.h"

#include "z512/testing/process_group.h"
#include "z512/testing/run_log.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>

namespace {

using Clock = std::chrono::steady_clock;

// Runs in the child after the fork and never returns: it becomes the program, or exits with 126
// when the working folder cannot be entered and 127 when execv fails.
[[noreturn]] void exec_child(const ProcessRequest& request, int out_fd, int err_fd) {
  // The copies made by dup2 do not carry the close-on-exec flag, so they survive execv while the
  // original pipe ends close.
  dup2(out_fd, STDOUT_FILENO);
  dup2(err_fd, STDERR_FILENO);
  const int null_fd = open("/dev/null", O_RDONLY);
  if (null_fd >= 0) dup2(null_fd, STDIN_FILENO);
  // Its own process group, so that a timeout ends the program and everything it started.
  setpgid(0, 0);
  // The program starts as a shell starts it: a runner that ignores SIGPIPE (LineProcess) must not pass that on.
  signal(SIGPIPE, SIG_DFL);
  // A blocked signal stays blocked across execv, so the mask inherited from the runner is emptied.
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  if (!request.cwd.empty() && chdir(request.cwd.c_str()) != 0) _exit(126);
  // Removal comes before setting, so a name in both lists ends up set.
  for (const auto& name : request.unset_env) unsetenv(name.c_str());
  for (const auto& [name, value] : request.env) setenv(name.c_str(), value.c_str(), 1);
  std::vector<char*> args;
  for (const auto& arg : request.argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  // No PATH search is made: argv[0] must be a path, which is why callers here go through
  // /usr/bin/env.
  execv(args[0], args.data());
  _exit(127);
}

// Writes either the exit code or the signal and leaves the other field as it was.
void take_status(int wait_status, ProcessResult* result) {
  if (WIFEXITED(wait_status)) result->exit_code = WEXITSTATUS(wait_status);
  if (WIFSIGNALED(wait_status)) result->signal = WTERMSIG(wait_status);
}

void add_stream(const char* name, const std::string& text, std::string* description) {
  if (text.empty()) return;
  *description += "\n--- " + std::string(name) + ":\n" + text;
  if (text.back() != '\n') *description += '\n';
}

}  // namespace

std::string describe_run(const ProcessResult& result) {
  std::string description;
  // The order matters: a run killed at its deadline usually has a signal too, and must be reported
  // as a timeout.
  if (!result.started) {
    description = "not started";
  } else if (result.timed_out) {
    description = "did not end in time (killed)";
  } else if (result.wine_failed_at_exit) {
    description = "Wine's loader failed as the program ended (exit " + std::to_string(result.exit_code) + ")";
  } else if (result.signal != 0) {
    description = "ended by signal " + std::to_string(result.signal) + " (" + strsignal(result.signal) + ")";
  } else {
    description = "exit code " + std::to_string(result.exit_code);
  }
  description += " after " + std::to_string(result.run_ms) + " ms";
  if (result.out.empty() && result.err.empty() && result.wine_messages.empty()) {
    return description + ", nothing on either stream";
  }
  add_stream("standard output", result.out, &description);
  add_stream("standard error", result.err, &description);
  add_stream("Wine", result.wine_messages, &description);
  return description;
}

ProcessResult run_process_unnoted(const ProcessRequest& request) {
  ProcessResult result;
  int out_pipe[2];
  int err_pipe[2];
  if (pipe2(out_pipe, O_CLOEXEC) != 0) return result;
  if (pipe2(err_pipe, O_CLOEXEC) != 0) {
    close(out_pipe[0]);
    close(out_pipe[1]);
    return result;
  }
  const auto started = Clock::now();
  const pid_t pid = fork();
  if (pid == 0) exec_child(request, out_pipe[1], err_pipe[1]);
  // The parent must drop its write ends, or the reads below would never see the end of the
  // streams.
  close(out_pipe[1]);
  close(err_pipe[1]);
  if (pid < 0) {
    close(out_pipe[0]);
    close(err_pipe[0]);
    return result;
  }
  result.started = true;
  // Set by parent and child alike, so the group exists whichever of them runs first; signals to
  // -pid depend on it.
  setpgid(pid, pid);
  const auto reaped = [&](int wait_status) {
    take_status(wait_status, &result);
    result.run_ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started).count();
  };

  const auto deadline = started + std::chrono::seconds(request.timeout_seconds);
  pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
  std::string* sinks[2] = {&result.out, &result.err};
  int open_streams = 2;
  bool signal_pending = request.signal_number != 0;
  std::size_t next_step = 0;
  std::size_t searched_to = 0;
  while (open_streams > 0) {
    // Whole milliseconds: less than one left counts as none, so poll never gets a negative
    // timeout, which would mean waiting forever.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) {
      result.timed_out = true;
      signal_group_but_wine_programs(pid, SIGKILL);
      break;
    }
    // A failed poll, such as one interrupted by a signal, goes back to the deadline check.
    if (poll(fds, 2, static_cast<int>(left.count())) < 0) continue;
    for (int i = 0; i < 2; ++i) {
      // A closed stream has fd -1, which poll ignores. Any event leads to a read, since a hang-up
      // may come without POLLIN.
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buffer[4096];
      const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      // Only the end of the stream closes it: a read that a signal interrupted is tried again, or the pipe would
      // close under a program that still writes.
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (n > 0) {
        sinks[i]->append(buffer, static_cast<size_t>(n));
        // Searches all output so far, so text split between two reads is still found. The signal
        // is sent once, to the whole group.
        if (signal_pending && result.out.find(request.signal_when_output) != std::string::npos) {
          kill(-pid, request.signal_number);
          signal_pending = false;
        }
        // One read may complete several steps. Each search starts past the previous match: with
        // "a> b> " and two steps waiting for "> ", the first matches at 1 and moves the search to
        // 3, the second matches at 4.
        while (next_step < request.steps.size()) {
          const ProcessRequest::Step& step = request.steps[next_step];
          const std::size_t at = result.out.find(step.when, searched_to);
          if (at == std::string::npos) break;
          searched_to = at + step.when.size();
          ++next_step;
          step.action(pid);
        }
      } else {
        close(fds[i].fd);
        fds[i].fd = -1;
        --open_streams;
      }
    }
  }
  for (auto& fd : fds) {
    if (fd.fd >= 0) close(fd.fd);
  }
  int wait_status = 0;
  if (result.timed_out) {
    waitpid(pid, &wait_status, 0);
    reaped(wait_status);
    return result;
  }
  // The streams are closed; the process may still be finishing. Bound that too.
  while (waitpid(pid, &wait_status, WNOHANG) == 0) {
    // The same deadline covers a program that closed its streams but has not ended; it is checked
    // about every 2 ms.
    if (Clock::now() > deadline) {
      result.timed_out = true;
      signal_group_but_wine_programs(pid, SIGKILL);
      waitpid(pid, &wait_status, 0);
      reaped(wait_status);
      return result;
    }
    usleep(2000);
  }
  reaped(wait_status);
  return result;
}

ProcessResult run_process(const ProcessRequest& request) {
  const ProcessResult result = run_process_unnoted(request);
  if (result.started) note_run(run_title(request.argv), describe_run(result));
  return result;
}

std::string sha256sum_of(const std::filesystem::path& file) {
  ProcessRequest request;
  request.argv = {"/usr/bin/env", "sha256sum", "-b", file.string()};
  request.timeout_seconds = 30;
  const ProcessResult result = run_process(request);
  // The first 64 characters are the SHA-256 in hex, ahead of the file name; a nonzero exit code
  // gives an empty string.
  return result.exit_code == 0 ? result.out.substr(0, 64) : std::string();
}
