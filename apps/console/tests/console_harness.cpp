#include "console_harness.h"

#include <csignal>
#include <stdexcept>

#include "z512/testing/wine.h"

namespace fs = std::filesystem;

namespace {

// The command run by script(1) on a pseudo-terminal of its own, its exit code passed on.
std::vector<std::string> on_terminal(const std::vector<std::string>& argv) {
  std::string command;
  for (const std::string& arg : argv) {
    if (!command.empty()) command += ' ';
    command += '\'';
    for (char c : arg) command += c == '\'' ? std::string("'\\''") : std::string(1, c);
    command += '\'';
  }
  return {"/usr/bin/script", "-qec", command, "/dev/null"};
}

}  // namespace

std::string terminal_text(const std::string& received) {
  std::string text;
  for (std::size_t i = 0; i < received.size(); ++i) {
    const char c = received[i];
    if (c == '\x1b' && i + 1 < received.size() && received[i + 1] == '[') {
      // A control sequence: parameters and intermediates up to its final byte. A cursor move forward over blanks
      // stands for them.
      const std::size_t start = i + 2;
      for (i = start; i < received.size() && (received[i] < 0x40 || received[i] > 0x7E);) ++i;
      if (i < received.size() && received[i] == 'C') {
        const std::string count = received.substr(start, i - start);
        text.append(count.empty() ? 1 : std::stoul(count), ' ');
      }
    } else if (c != '\r' && c != '\n') {
      text += c;
    }
  }
  return text;
}

std::string ConsoleRun::requests_log() const {
  return read_text_file(state / "requests.log");
}
std::string ConsoleRun::module_info(const std::string& module) const {
  return read_text_file(state / (module + ".info"));
}
std::vector<unsigned char> ConsoleRun::module_flash(const std::string& module) const {
  return read_binary_file(state / (module + ".flash"));
}

ConsoleHarness::ConsoleHarness(fs::path work) : work_(std::move(work)) {
  wine_ = wine_target("Z512_CONSOLE_TARGET");
  if (wine_) wine_build_ = ::wine_build();  // the free function, not this class's accessor
}

ConsoleRun ConsoleHarness::run(const fs::path& scenario, const std::vector<std::string>& args,
                               const std::string& interrupt_when) {
  const fs::path state = work_ / ("state-" + std::to_string(++runs_));
  fs::create_directories(state);
  ProcessRequest request;
  request.argv = args;  // the program's path goes in front
  request.cwd = work_.string();
  if (!interrupt_when.empty()) {
    request.signal_number = SIGINT;
    request.signal_when_output = interrupt_when;
  }
  const ProcessResult result = wine_ ? run_wine(scenario, request, state) : run_native(scenario, request, state);
  if (result.timed_out) throw std::runtime_error("z512fwtool did not end in time");
  ConsoleRun run;
  run.out = wine_ && !terminal_ ? unix_line_ends(result.out) : result.out;
  run.err = wine_ ? unix_line_ends(result.err) : result.err;
  run.exit_code = result.exit_code;
  run.state = state;
  return run;
}

ProcessResult ConsoleHarness::run_native(const fs::path& scenario, ProcessRequest request, const fs::path& state) {
  std::vector<std::string> argv = {Z512FWTOOL_PATH};
  argv.insert(argv.end(), request.argv.begin(), request.argv.end());
  request.argv = argv;
  request.env = {{"Z512_EMULATOR", fs::absolute(scenario).string()}, {"Z512_EMULATOR_OUT", state.string()}};
  return run_process(request);
}

ProcessResult ConsoleHarness::run_wine(const fs::path& scenario, ProcessRequest request, const fs::path& state) {
  const ProcessResult loaded = run_z512emu(wine_build_, {"load", wine_path(scenario)});
  if (loaded.exit_code != 0) throw std::runtime_error("z512emu load failed: " + loaded.err);
  // Wine turns a SIGINT into the console's Ctrl+C event of the Windows program.
  const fs::path program = program_.empty() ? wine_build_ / "apps/console/z512fwtool.exe" : program_;
  std::vector<std::string> argv = {kWine, program.string()};
  argv.insert(argv.end(), request.argv.begin(), request.argv.end());
  request.argv = terminal_ ? on_terminal(argv) : argv;
  request.env = {{"WINEDEBUG", "-all"}};
  // The production program must not depend on the emulator's variables.
  request.unset_env = {"Z512_EMULATOR", "Z512_EMULATOR_OUT"};
  if (!locale_.empty()) {
    const auto locale = wine_locale_env(locale_);
    request.env.insert(request.env.end(), locale.begin(), locale.end());
    const auto unset = unset_wine_locale();
    request.unset_env.insert(request.unset_env.end(), unset.begin(), unset.end());
  }
  const ProcessResult result = run_process(request);
  const ProcessResult saved = run_z512emu(wine_build_, {"save", wine_path(state)});
  if (saved.exit_code != 0) throw std::runtime_error("z512emu save failed: " + saved.err);
  return result;
}
