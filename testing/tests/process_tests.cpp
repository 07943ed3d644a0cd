#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "z512/testing/files.h"
#include "z512/testing/line_process.h"
#include "z512/testing/process.h"
#include "z512/testing/wine.h"

namespace {

ProcessResult shell(const std::string& script) {
  ProcessRequest request;
  request.argv = {"/bin/sh", "-c", script};
  request.timeout_seconds = 20;
  return run_process(request);
}

TEST(RunProcess, ReportsTheExitCodeOrTheSignalWithTheRunTimeAndBothStreams) {
  const ProcessResult exited = shell("echo out; echo err >&2; exit 3");
  EXPECT_EQ(exited.exit_code, 3);
  EXPECT_EQ(exited.signal, 0);
  const std::string described = describe_run(exited);
  EXPECT_EQ(described.rfind("exit code 3 after ", 0), 0u) << described;
  EXPECT_NE(described.find("--- standard output:\nout\n"), std::string::npos) << described;
  EXPECT_NE(described.find("--- standard error:\nerr\n"), std::string::npos) << described;

  const ProcessResult killed = shell("kill -PIPE $$");
  EXPECT_EQ(killed.exit_code, -1);
  EXPECT_EQ(killed.signal, SIGPIPE);
  EXPECT_EQ(describe_run(killed).rfind("ended by signal 13 (Broken pipe) after ", 0), 0u) << describe_run(killed);
  EXPECT_NE(describe_run(killed).find("nothing on either stream"), std::string::npos);

  const ProcessResult slow = shell("sleep 0.3");
  EXPECT_GE(slow.run_ms, 300);
}

// A runner that ignores SIGPIPE for its own writes (LineProcess does) must not pass that on: a program that writes
// into a closed pipe ends as it would under a shell.
TEST(RunProcess, StartsTheProgramWithSigpipeAsAShellDoes) {
  const auto before = signal(SIGPIPE, SIG_IGN);
  const ProcessResult result = shell("sed -n 's/^SigIgn:[[:space:]]*//p' /proc/self/status");
  signal(SIGPIPE, before);
  ASSERT_EQ(result.exit_code, 0) << describe_run(result);
  const unsigned long long ignored = std::stoull(result.out, nullptr, 16);
  EXPECT_EQ(ignored & (1ull << (SIGPIPE - 1)), 0u) << result.out;
}

ProcessResult wine_run(int exit_code, const std::string& out, const std::string& err) {
  ProcessResult result;
  result.started = true;
  result.exit_code = exit_code;
  result.out = out;
  result.err = err;
  take_wine_messages(&result);
  return result;
}

const char kFailure[] = "err:virtual:virtual_alloc_first_teb wine: failed to map the shared user data: c0000018\n";

TEST(WineMessages, AreSetApartFromTheProgramsErrorStream) {
  const ProcessResult result =
      wine_run(1, "", "z512emu: no such file\n0024:err:module:import_dll Library x.dll not found\nwine: bad\nnext\n");
  EXPECT_EQ(result.err, "z512emu: no such file\nnext\n");
  EXPECT_EQ(result.wine_messages, "0024:err:module:import_dll Library x.dll not found\nwine: bad\n");
}

// Only Wine's own failure to start the process is taken for one: never a program's exit code 1, nor another
// Wine error.
TEST(WineStartFailure, IsRecognisedByItsExitCodeAndMessageAlone) {
  struct Case {
    const char* name;
    ProcessResult result;
    bool failed;
  };
  ProcessResult signalled = wine_run(-1, "", kFailure);
  signalled.signal = SIGKILL;
  const std::vector<Case> cases = {
      {"the failure", wine_run(1, "", kFailure), true},
      {"the failure on a terminal", wine_run(1, std::string(kFailure), ""), true},
      {"a program's own exit code 1", wine_run(1, "", "z512emu: cannot open the bus\n"), false},
      {"silent exit code 1", wine_run(1, "", ""), false},
      {"another Wine error", wine_run(1, "", "0024:err:module:import_dll Library x.dll not found\n"), false},
      {"the program wrote", wine_run(1, "** Z512 firmware\n", kFailure), false},
      {"the program complained too", wine_run(1, "", std::string(kFailure) + "Program aborted.\n"), false},
      {"another exit code", wine_run(3, "", kFailure), false},
      {"a signal", signalled, false},
  };
  for (const Case& c : cases) EXPECT_EQ(wine_start_failed(c.result), c.failed) << c.name;
}

const char kExitFailure[] =
    "Inconsistency detected by ld.so: dl-fini.c: 87: _dl_fini: Assertion `ns != LM_ID_BASE || i == nloaded' failed!\n";

// Only the loader's failure at the end is taken for one, whatever the program wrote before it: never a program's
// own exit code 127, nor the loader's line with another ending.
TEST(WineExitFailure, IsRecognisedByItsExitCodeAndTheLoadersLine) {
  struct Case {
    const char* name;
    ProcessResult result;
    bool failed;
  };
  ProcessResult timed_out = wine_run(127, "", kExitFailure);
  timed_out.timed_out = true;
  const std::vector<Case> cases = {
      {"the failure", wine_run(127, "", kExitFailure), true},
      {"after the program's output and errors",
       wine_run(127, "Firmware successfully dumped.\n", std::string("Program aborted.\n") + kExitFailure), true},
      {"on a terminal", wine_run(127, std::string("100% completed\n") + kExitFailure, ""), true},
      {"a program's own exit code 127", wine_run(127, "", "z512emu: cannot open the bus\n"), false},
      {"the line with the program's exit code", wine_run(1, "", kExitFailure), false},
      {"the line and a timeout", timed_out, false},
      {"another loader inconsistency", wine_run(127, "", "Inconsistency detected by ld.so: dl-close.c: 207\n"), false},
  };
  for (const Case& c : cases) EXPECT_EQ(wine_failed_at_exit(c.result), c.failed) << c.name;
  // The loader's line is Wine's, apart from the program's error stream.
  const ProcessResult split = wine_run(127, "", std::string("Program aborted.\n") + kExitFailure);
  EXPECT_EQ(split.err, "Program aborted.\n");
  EXPECT_EQ(split.wine_messages, kExitFailure);
}

// A stand-in for a Wine process that Wine's loader fails as it ends the first time it runs, and that ends with
// exit code 3 after that; each run adds a line to the counter file.
ProcessRequest failing_at_first_exit(const std::string& counter) {
  ProcessRequest request;
  request.argv = {"/bin/sh", "-c",
                  "echo run >> \"$1\"; echo 'Firmware successfully dumped.'; "
                  "if [ $(wc -l < \"$1\") = 1 ]; then printf '%s' \"$0\" >&2; exit 127; fi; exit 3",
                  kExitFailure, counter};
  request.timeout_seconds = 20;
  return request;
}

int runs_in(const std::string& counter) {
  std::ifstream file(counter);
  int lines = 0;
  for (std::string line; std::getline(file, line);) ++lines;
  return lines;
}

TEST(WineExitFailure, RunsAControlCommandOnceMoreButNeverAProgramUnderTest) {
  TempDir dir;
  const std::string command_runs = (dir.path() / "command").string();
  testing::internal::CaptureStdout();
  const ProcessResult command = run_wine_process(failing_at_first_exit(command_runs), WineRepeat::also_exit_failure);
  const std::string command_note = testing::internal::GetCapturedStdout();
  EXPECT_EQ(runs_in(command_runs), 2);
  EXPECT_EQ(command.exit_code, 3);
  EXPECT_FALSE(command.wine_failed_at_exit);
  EXPECT_NE(command_note.find("note: Wine's loader failed as sh -c "), std::string::npos) << command_note;
  EXPECT_NE(command_note.find("run once more"), std::string::npos) << command_note;

  const std::string program_runs = (dir.path() / "program").string();
  testing::internal::CaptureStdout();
  const ProcessResult program = run_wine_process(failing_at_first_exit(program_runs));
  const std::string program_note = testing::internal::GetCapturedStdout();
  EXPECT_EQ(runs_in(program_runs), 1);
  EXPECT_TRUE(program.wine_failed_at_exit);
  EXPECT_EQ(program.err, "");
  const std::string described = describe_run(program);
  EXPECT_EQ(described.rfind("Wine's loader failed as the program ended (exit 127) after ", 0), 0u) << described;
  EXPECT_NE(described.find("--- standard output:\nFirmware successfully dumped.\n"), std::string::npos) << described;
  EXPECT_NE(described.find(std::string("--- Wine:\n") + kExitFailure), std::string::npos) << described;
  EXPECT_NE(program_note.find("not run again"), std::string::npos) << program_note;
  EXPECT_NE(program_note.find(described), std::string::npos) << program_note;
}

// Running: not gone, and not a zombie that the system has yet to reap.
bool alive(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return false;
  const auto end_of_name = line.rfind(')');
  return end_of_name != std::string::npos && end_of_name + 2 < line.size() && line[end_of_name + 2] != 'Z';
}

// Wine starts its desktop process (explorer.exe) from the first program that needs it, in that program's process
// group, and every later program of the session uses it: ending the program's group leaves it alone.
TEST(LineProcessEnd, EndsItsGroupButWinesOwnPrograms) {
  LineProcess process({"/bin/bash", "-c",
                       "(exec -a 'C:\\windows\\system32\\explorer.exe' sleep 60) & a=$!;"
                       "(exec -a 'Z:\\tmp\\program.exe' sleep 60) & b=$!; read line; echo \"$a $b\""},
                      {}, {});
  ASSERT_TRUE(process.started());
  std::string pids;
  std::string error;
  ASSERT_TRUE(process.exchange("go", 10000, &pids, &error)) << error;
  process.finish(10000);
  const pid_t desktop = std::stoi(pids);
  const pid_t other = std::stoi(pids.substr(pids.find(' ') + 1));
  EXPECT_TRUE(alive(desktop));
  for (int i = 0; i < 100 && alive(other); ++i) usleep(10000);
  std::string state;
  if (alive(other)) state = std::to_string(other) + " still runs";
  kill(desktop, SIGKILL);  // started here, ended here
  EXPECT_EQ(state, "");
}

}  // namespace
