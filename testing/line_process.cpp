/*
 * Starts a child program on three pipes and holds a line-by-line conversation with it. The
 * constructor forks and keeps the parent's pipe ends; exchange() writes a line and polls both
 * output streams, leaving unread answers in pending_ and error text in errors_. finish() ends the
 * conversation: it closes the input, waits, kills the rest of the group, reaps, drains the error
 * stream and logs the run. Until then the child is watched without being reaped.
 */
#include "z512/testing/line_process.h"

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

int left_ms(Clock::time_point deadline) {
  // The cast rounds down, so a last fraction of a millisecond already counts as time out.
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

long long now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch()).count();
}

// A read that a signal interrupted is tried again: only the end of the stream (0) or a real error ends it.
ssize_t read_some(int fd, char* buffer, std::size_t size) {
  for (;;) {
    const ssize_t n = read(fd, buffer, size);
    if (n >= 0 || (errno != EINTR && errno != EAGAIN)) return n;
  }
}

}  // namespace

LineProcess::LineProcess(const std::vector<std::string>& argv,
                         const std::vector<std::pair<std::string, std::string>>& env,
                         const std::vector<std::string>& unset_env) {
  int in_pipe[2];
  int out_pipe[2];
  int err_pipe[2];
  // A pipe or fork that fails returns with pid_ still -1, which the other methods take as not
  // running. O_CLOEXEC closes the original ends at exec, while the dup2 copies stay open;
  // otherwise the child would hold its own input's write end and never see it close.
  if (pipe2(in_pipe, O_CLOEXEC) != 0) return;
  if (pipe2(out_pipe, O_CLOEXEC) != 0) {
    close(in_pipe[0]);
    close(in_pipe[1]);
    return;
  }
  if (pipe2(err_pipe, O_CLOEXEC) != 0) {
    for (int fd : {in_pipe[0], in_pipe[1], out_pipe[0], out_pipe[1]}) close(fd);
    return;
  }
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(in_pipe[0], STDIN_FILENO);
    dup2(out_pipe[1], STDOUT_FILENO);
    dup2(err_pipe[1], STDERR_FILENO);
    // Parent and child both set the group, so it exists whichever of them runs first.
    setpgid(0, 0);
    for (const auto& name : unset_env) unsetenv(name.c_str());
    for (const auto& [name, value] : env) setenv(name.c_str(), value.c_str(), 1);
    std::vector<char*> args;
    for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    // An ignored signal stays ignored across exec, and the parent ignores SIGPIPE once it has
    // started a program, so the default is put back here.
    signal(SIGPIPE, SIG_DFL);
    execv(args[0], args.data());
    // When execv fails, the parent still sees a started program, one that ends with exit code 127.
    _exit(127);
  }
  // While the parent held these write ends, its reads would never reach the end of the stream.
  close(in_pipe[0]);
  close(out_pipe[1]);
  close(err_pipe[1]);
  if (pid < 0) {
    close(in_pipe[1]);
    close(out_pipe[0]);
    close(err_pipe[0]);
    return;
  }
  setpgid(pid, pid);
  signal(SIGPIPE, SIG_IGN);  // a program that has ended makes the write fail instead
  title_ = run_title(argv);
  started_ms_ = now_ms();
  pid_ = pid;
  in_ = in_pipe[1];
  out_ = out_pipe[0];
  err_ = err_pipe[0];
}

LineProcess::~LineProcess() {
  finish(10000);
}

bool LineProcess::exchange(const std::string& line, int timeout_ms, std::string* answer, std::string* error) {
  if (pid_ <= 0 || in_ < 0) {
    *error = "the program is not running";
    return false;
  }
  const std::string data = line + "\n";
  for (std::size_t written = 0; written < data.size();) {
    const ssize_t n = write(in_, data.data() + written, data.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // The pipe can break shortly before the exit can be seen, so wait a moment for the reason.
      const std::string ended = wait_end(1000);
      *error = "the program does not read its input (" + (ended.empty() ? "it closed it" : ended) + ")";
      return false;
    }
    written += static_cast<std::size_t>(n);
  }
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    // Look at buffered text before polling: one read may bring "a\nb\n", of which "a" is returned
    // now and "b" by the next call.
    const auto end = pending_.find('\n');
    if (end != std::string::npos) {
      *answer = pending_.substr(0, end);
      pending_.erase(0, end + 1);
      if (!answer->empty() && answer->back() == '\r') answer->pop_back();
      return true;
    }
    const int wait = left_ms(deadline);
    if (wait == 0) {
      *error = "no answer within " + std::to_string(timeout_ms) + " ms";
      return false;
    }
    pollfd fds[2] = {{out_, POLLIN, 0}, {err_, POLLIN, 0}};
    // The error stream comes second so that a count of 1 drops it once closed. An interrupted poll
    // goes round again with the time left.
    if (poll(fds, err_ >= 0 ? 2 : 1, wait) < 0) continue;
    char buffer[4096];
    // Keep emptying the error stream, or a program that fills that pipe would block before it
    // answers.
    if (err_ >= 0 && fds[1].revents) {
      const ssize_t n = read_some(err_, buffer, sizeof buffer);
      if (n > 0) {
        errors_.append(buffer, static_cast<std::size_t>(n));
      } else {
        // At its end the stream would make each poll return at once, so it is taken out.
        close(err_);
        err_ = -1;
      }
    }
    if (fds[0].revents) {
      const ssize_t n = read_some(out_, buffer, sizeof buffer);
      if (n <= 0) {
        const std::string ended = wait_end(1000);
        *error = "the program has ended" + (ended.empty() ? " its output" : " (" + ended + ")");
        return false;
      }
      pending_.append(buffer, static_cast<std::size_t>(n));
    }
  }
}

// Bounded in time because a process that the group kill spared may still hold the stream open.
void LineProcess::drain_errors(int timeout_ms) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  while (err_ >= 0 && left_ms(deadline) > 0) {
    pollfd fd{err_, POLLIN, 0};
    if (poll(&fd, 1, left_ms(deadline)) <= 0) break;
    char buffer[4096];
    const ssize_t n = read_some(err_, buffer, sizeof buffer);
    if (n <= 0) break;
    errors_.append(buffer, static_cast<std::size_t>(n));
  }
}

// WNOWAIT leaves the exit status in place, so this can be asked repeatedly and finish() can still
// reap. With nothing to report, waitid leaves si_pid at 0, hence the zeroed info and the
// comparison. A timeout of 0 still checks once.
std::string LineProcess::wait_end(int timeout_ms) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    siginfo_t info{};
    if (waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid_) {
      const std::string run = " after " + std::to_string(now_ms() - started_ms_) + " ms";
      if (info.si_code == CLD_EXITED) return "exit code " + std::to_string(info.si_status) + run;
      return "ended by signal " + std::to_string(info.si_status) + " (" + strsignal(info.si_status) + ")" + run;
    }
    if (left_ms(deadline) == 0) return {};
    usleep(10000);
  }
}

int LineProcess::exit_code(int timeout_ms) {
  if (pid_ <= 0 || wait_end(timeout_ms).empty()) return -1;
  siginfo_t info{};
  waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT);
  return info.si_code == CLD_EXITED ? info.si_status : -1;
}

// A second call, such as the destructor's after an explicit finish, returns at once because pid_
// is -1.
void LineProcess::finish(int timeout_ms) {
  if (pid_ <= 0) return;
  if (in_ >= 0) {
    close(in_);
    in_ = -1;
  }
  // Wait for it to end without reaping it, so that its process group stays ours while we end the rest of it.
  std::string ended = wait_end(timeout_ms);
  if (ended.empty()) ended = "did not end in time (killed) after " + std::to_string(now_ms() - started_ms_) + " ms";
  // This must come before waitpid: the unreaped child keeps the group's number from being reused,
  // and a child that outlived the timeout has to be killed or waitpid would block.
  signal_group_but_wine_programs(pid_, SIGKILL);
  int status = 0;
  waitpid(pid_, &status, 0);
  // Collect what is left in the pipe before closing it, since the log entry below includes it.
  drain_errors(100);
  for (int* fd : {&out_, &err_}) {
    if (*fd >= 0) close(*fd);
    *fd = -1;
  }
  pid_ = -1;
  note_run(title_, ended + (errors_.empty() ? "" : "\n--- standard error:\n" + errors_));
}
