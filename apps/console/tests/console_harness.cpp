#include "console_harness.h"

#include <csignal>
#include <stdexcept>

#include "z512/testing/wine.h"

namespace fs = std::filesystem;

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
  run.out = wine_ ? unix_line_ends(result.out) : result.out;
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
  request.argv = argv;
  request.env = {{"WINEDEBUG", "-all"}};
  // The production program must not depend on the emulator's variables.
  request.unset_env = {"Z512_EMULATOR", "Z512_EMULATOR_OUT"};
  const ProcessResult result = run_process(request);
  const ProcessResult saved = run_z512emu(wine_build_, {"save", wine_path(state)});
  if (saved.exit_code != 0) throw std::runtime_error("z512emu save failed: " + saved.err);
  return result;
}
