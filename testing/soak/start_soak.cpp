// z512_start_soak SECONDS [console|window]: starts programs of the Windows build under Wine one after another for
// SECONDS, as the program suites start them, and checks each start against what the program always gives.
//   console: z512emu.exe, z512fwtool.exe and z512fwpack.exe through the suites' runner (run_process); each start's
//            exit code and streams are checked.
//   window:  z512fwgui.exe through the automation client z512uia.exe as the windowed suite runs it (LineProcess):
//            a client per start, which launches the program, waits for its main window, closes it and waits for
//            its exit code 0; then the client is ended as the suite ends it.
// Prints each failure with how the run ended and what it wrote, then the number of starts and failures and the
// failures counted by cause; the runner's notes say which starts Wine failed to start or its loader failed as they
// ended (a control command is then run once more, a program is not and its start fails). Several run side by side
// under load: tools/start-soak.
//
// Environment: Z512_WINE_BUILD names the Windows build folder, WINEPREFIX the prefix whose server hosts the
// emulator driver (tools/wine-session), Z512_SOAK_WORK a folder for the saved bus states; window needs DISPLAY.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "z512/testing/line_process.h"
#include "z512/testing/process.h"
#include "z512/testing/wine.h"

namespace fs = std::filesystem;

namespace {

struct StartCase {
  std::string name;
  std::vector<std::string> args;  // the program's path (in the Windows build) first
  int exit_code;
  std::string out_holds;  // empty: standard output must be empty
  std::string err_holds;  // empty: the error stream must be empty
  // As the suites run it: an emulator control command is run once more when Wine's loader failed as it ended.
  WineRepeat repeat = WineRepeat::start_failure_only;
};

bool expected(const StartCase& c, const ProcessResult& r) {
  if (r.timed_out || r.signal != 0 || r.exit_code != c.exit_code) return false;
  const auto holds = [](const std::string& stream, const std::string& text) {
    return text.empty() ? stream.empty() : stream.find(text) != std::string::npos;
  };
  return holds(r.out, c.out_holds) && holds(r.err, c.err_holds);
}

// What sets failures apart: how the run ended, whether it wrote, and Wine's first words.
std::string cause(const ProcessResult& r) {
  std::string text = r.timed_out             ? std::string("timed out")
                     : r.wine_failed_at_exit ? "Wine's loader failed as the program ended (exit 127)"
                     : r.signal != 0         ? "signal " + std::to_string(r.signal)
                                             : "exit code " + std::to_string(r.exit_code);
  text += r.out.empty() ? ", no output" : ", output";
  text += r.err.empty() ? ", empty error stream" : ", error stream";
  if (!r.wine_messages.empty()) {
    std::string first = r.wine_messages.substr(0, r.wine_messages.find('\n'));
    // Without the thread id, which differs from run to run.
    if (const auto colon = first.find(':'); colon != std::string::npos && colon <= 8) first.erase(0, colon + 1);
    text += ", Wine: " + first.substr(0, 100);
  }
  return text;
}

std::string window_session(const fs::path& build, const fs::path& work);

// A launch command line's path for the automation client, which takes backslash escapes.
std::string client_text(const std::string& text) {
  std::string escaped;
  for (char c : text) escaped += c == '\\' ? std::string("\\\\") : std::string(1, c);
  return escaped;
}

// One start of the windowed program between a load and a save of the bus, as each case of the windowed suite
// has it; empty when it went as expected, else what went wrong.
std::string window_start(const fs::path& build, const fs::path& work) {
  const ProcessResult loaded = run_z512emu(build, {"load", wine_path(work / "scenario.txt")});
  if (loaded.exit_code != 0 || !loaded.err.empty()) return "z512emu load: " + describe_run(loaded);
  std::string failure = window_session(build, work);
  const ProcessResult saved = run_z512emu(build, {"save", wine_path(work / "state")});
  if (failure.empty() && (saved.exit_code != 0 || !saved.err.empty())) failure = "z512emu save: " + describe_run(saved);
  return failure;
}

std::string window_session(const fs::path& build, const fs::path& work) {
  // The client is started bare, as the windowed suite's harness starts it, but without its second start.
  const std::string client = (build / "apps/gui/tests/automation/z512uia.exe").string();
  LineProcess process({"/usr/bin/timeout", "-k", "5", "120", kWine, client}, {{"WINEDEBUG", kWineDebug}}, {});
  if (!process.started()) return "cannot start the automation client";
  const std::vector<std::pair<std::string, int>> script = {
      {"running", 60000},
      {"cwd " + client_text(wine_path(work)), 5000},
      {"launch " + client_text(wine_path(build / "apps/gui/z512fwgui.exe")), 20000},
      {"main 15000", 20000},
      {"close", 20000},
      {"wait_exit 15000", 20000},
  };
  // With what the client and Wine wrote on its error stream.
  const auto failed = [&process](const std::string& why) {
    process.finish(10000);
    return process.errors().empty() ? why : why + " --- error stream: " + process.errors();
  };
  for (const auto& [line, timeout_ms] : script) {
    std::string answer;
    std::string error;
    if (!process.exchange(line, timeout_ms, &answer, &error)) return failed("\"" + line + "\": " + error);
    if (answer.rfind("ok", 0) != 0) return failed("\"" + line + "\": " + answer);
    if (line.rfind("wait_exit", 0) == 0 && answer != "ok 0") return failed("exit code: " + answer);
  }
  std::string answer;
  std::string error;
  process.exchange("quit", 10000, &answer, &error);
  process.finish(10000);
  // The windowed program's exit code comes from Wine's server, whatever its loader did after; the program writes
  // on the client's error stream, so the loader's line of either shows there.
  if (process.errors().find(kWineExitFailure) != std::string::npos) {
    std::printf(
        "note: Wine's loader failed as the automation client or z512fwgui.exe ended (exit 127); "
        "the exit code read was the program's own\n");
    std::fflush(stdout);
  }
  return {};
}

int window_soak(int seconds, const fs::path& build, const fs::path& work) {
  // No module: the console runners expect an empty bus.
  std::ofstream(work / "scenario.txt") << "# no module\n";
  std::map<std::string, int> causes;
  long starts = 0;
  long failures = 0;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < end) {
    const std::string failure = window_start(build, work);
    ++starts;
    if (failure.empty()) continue;
    ++failures;
    ++causes["window: " + failure.substr(0, std::min(failure.find(" --- "), failure.find('\n')))];
    std::printf("failure: window: %s\n", failure.c_str());
    std::fflush(stdout);
  }
  std::printf("starts %ld failures %ld\n", starts, failures);
  for (const auto& [text, count] : causes) std::printf("cause %d %s\n", count, text.c_str());
  return failures == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  const int seconds = argc > 1 ? std::atoi(argv[1]) : 60;
  const fs::path build = wine_build();
  if (build.empty() || wine_prefix().empty() || seconds <= 0) {
    std::fprintf(stderr, "usage: Z512_WINE_BUILD=DIR WINEPREFIX=DIR z512_start_soak SECONDS [console|window]\n");
    return 2;
  }
  const fs::path work = fs::path(env_or("Z512_SOAK_WORK", "/tmp")) / ("start-soak-" + std::to_string(getpid()));
  fs::create_directories(work);
  if (argc > 2 && std::string(argv[2]) == "window") return window_soak(seconds, build, work);
  const std::string emu = (build / "emulator/z512emu/z512emu.exe").string();
  const std::string tool = (build / "apps/console/z512fwtool.exe").string();
  const std::string pack = (build / "apps/pack/z512fwpack.exe").string();
  // The bus stays empty: every worker's clear leaves it as the others expect it.
  const std::vector<StartCase> cases = {
      {"z512emu clear", {emu, "clear"}, 0, "", "", WineRepeat::also_exit_failure},
      {"z512emu save", {emu, "save", wine_path(work / "state")}, 0, "", "", WineRepeat::also_exit_failure},
      {"z512fwtool i", {tool, "i"}, 1, "utility v1.00", "Program aborted."},
      {"z512fwtool /?", {tool, "/?"}, 0, "Syntax:", ""},
      {"z512fwpack", {pack, wine_path(work / "missing.bin")}, 1, "", "it does not exist."},
  };

  std::map<std::string, int> causes;
  long starts = 0;
  long failures = 0;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  for (std::size_t i = 0; std::chrono::steady_clock::now() < end; ++i) {
    const StartCase& c = cases[i % cases.size()];
    ProcessRequest request;
    request.argv = {"/usr/bin/timeout", "-k", "5", "60", kWine};
    request.argv.insert(request.argv.end(), c.args.begin(), c.args.end());
    request.timeout_seconds = 70;
    // As the suites run them: Wine's own start failure is started once more, and says so.
    const ProcessResult result = run_wine_process(request, c.repeat);
    ++starts;
    if (expected(c, result)) continue;
    ++failures;
    ++causes[c.name + ": " + cause(result)];
    std::printf("failure: %s: %s\n", c.name.c_str(), describe_run(result).c_str());
    std::fflush(stdout);
  }
  fs::remove_all(work);
  std::printf("starts %ld failures %ld\n", starts, failures);
  for (const auto& [text, count] : causes) std::printf("cause %d %s\n", count, text.c_str());
  return failures == 0 ? 0 : 1;
}
