/*
 * Turns one test scenario into one run of the program and gathers what came of it. Both run and
 * run_steps make a state folder, fill a ProcessRequest and hand it to run_native, which points the
 * program at the emulated bus through environment variables, or to run_wine, which loads the bus
 * before the run and saves it afterwards. finish then turns the process result into a ConsoleRun,
 * whose accessors read the log and module files from that folder. Steps change the bus through
 * callbacks while the program runs, and their failures gather in step_errors_ until it has ended.
 */
#include "console_harness.h"

#include <csignal>
#include <fstream>
#include <stdexcept>

#include "z512/testing/wine.h"

namespace fs = std::filesystem;

namespace {

// The command run by script(1) on a pseudo-terminal of its own, its exit code passed on.
std::vector<std::string> on_terminal(const std::vector<std::string>& argv) {
  // script takes one shell command line, so each argument is put in single quotes. A quote inside
  // one closes the quoting, adds an escaped quote and opens it again: it's becomes 'it'\''s'.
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
      // Stops on the final byte, which the outer loop's ++i then steps over. A sequence cut off by
      // the end of the text leaves i at the size and ends both loops.
      for (i = start; i < received.size() && (received[i] < 0x40 || received[i] > 0x7E);) ++i;
      if (i < received.size() && received[i] == 'C') {
        const std::string count = received.substr(start, i - start);
        // ESC[5C adds five blanks; ESC[C, with no count, adds one.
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
  // The counter is shared with run_steps, so each run of one harness gets a folder of its own
  // (state-1, state-2) and an earlier ConsoleRun can still be read after a later run.
  const fs::path state = work_ / ("state-" + std::to_string(++runs_));
  fs::create_directories(state);
  ProcessRequest request;
  request.argv = args;  // the program's path goes in front
  request.cwd = work_.string();
  if (!interrupt_when.empty()) {
    request.signal_number = SIGINT;
    request.signal_when_output = interrupt_when;
  }
  return finish(wine_ ? run_wine(scenario, request, state) : run_native(scenario, request, state), state);
}

ConsoleRun ConsoleHarness::run_steps(const fs::path& scenario, const std::vector<std::string>& args,
                                     const std::vector<ConsoleStep>& steps) {
  const fs::path state = work_ / ("state-" + std::to_string(++runs_));
  fs::create_directories(state);
  ProcessRequest request;
  request.argv = args;
  request.cwd = work_.string();
  for (const ConsoleStep& step : steps) {
    // The Windows program's lines end in CR LF until the run is over.
    std::string when;
    for (char c : step.when) when += wine_ && c == '\n' ? std::string("\r\n") : std::string(1, c);
    // The step is captured by value, so the callback does not depend on the loop variable. The
    // negative process id sends the signal to the whole process group, which also reaches a
    // program started through a wrapper.
    request.steps.push_back({when, [this, step](pid_t program) {
                               if (step.act == ConsoleStep::Act::attach) attach(step.scenario);
                               if (step.act == ConsoleStep::Act::remove) remove();
                               if (step.act == ConsoleStep::Act::interrupt) kill(-program, SIGINT);
                               if (step.act == ConsoleStep::Act::replace) replace(step.scenario, step.target);
                             }});
  }
  // A step that fails must not leave the program running: it is reported once the run has ended.
  step_errors_.clear();
  ProcessResult result;
  if (wine_) {
    result = run_wine(scenario, request, state);
  } else {
    // The emulated port loads the file it was started with again whenever it changes.
    fs::copy_file(scenario, watched(), fs::copy_options::overwrite_existing);
    // Runs on the copy, since attach and remove replace the watched file; the caller's scenario
    // stays as it was.
    result = run_native(watched(), request, state);
  }
  // Comes before finish, so a failed step is reported rather than a timeout it may have caused.
  if (!step_errors_.empty()) throw std::runtime_error(step_errors_);
  return finish(result, state);
}

void ConsoleHarness::attach(const fs::path& scenario) {
  if (wine_) {
    const ProcessResult loaded = run_z512emu(wine_build_, {"load", wine_path(scenario)});
    if (loaded.exit_code != 0) step_errors_ += "z512emu load failed: " + loaded.err;
    return;
  }
  // Replaced in one step, so that the port never reads half a file.
  const fs::path next = watched().string() + ".next";
  std::error_code error;
  fs::copy_file(scenario, next, fs::copy_options::overwrite_existing, error);
  // Renames only after a complete copy; error keeps whichever of the two failed first.
  if (!error) fs::rename(next, watched(), error);
  if (error) step_errors_ += "cannot attach " + scenario.string() + ": " + error.message();
}

void ConsoleHarness::remove() {
  if (wine_) {
    const ProcessResult cleared = run_z512emu(wine_build_, {"clear"});
    if (cleared.exit_code != 0) step_errors_ += "z512emu clear failed: " + cleared.err;
    return;
  }
  const fs::path next = watched().string() + ".next";
  // The stream is a temporary, closed at the end of this statement, so the text is in the file
  // before the rename.
  std::ofstream(next, std::ios::trunc) << "# no module\n";
  std::error_code error;
  fs::rename(next, watched(), error);
  if (error) step_errors_ += "cannot remove the module: " + error.message();
}

void ConsoleHarness::replace(const fs::path& source, const fs::path& target) {
  // The copy lies beside the target, so the rename stays within one folder and a reader finds
  // either the old contents or the new.
  const fs::path next = target.string() + ".next";
  std::error_code error;
  fs::copy_file(source, next, fs::copy_options::overwrite_existing, error);
  if (!error) fs::rename(next, target, error);
  if (error) step_errors_ += "cannot replace " + target.string() + ": " + error.message();
}

ConsoleRun ConsoleHarness::finish(const ProcessResult& result, const fs::path& state) const {
  if (result.timed_out) throw std::runtime_error("z512fwtool did not end in time");
  ConsoleRun run;
  // Terminal output keeps its carriage returns and control sequences for terminal_text to
  // interpret.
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
  // The program starts in the work folder, where a relative scenario path would point elsewhere;
  // hence the absolute one.
  request.env = {{"Z512_EMULATOR", fs::absolute(scenario).string()}, {"Z512_EMULATOR_OUT", state.string()}};
  return run_process(request);
}

ProcessResult ConsoleHarness::run_wine(const fs::path& scenario, ProcessRequest request, const fs::path& state) {
  // Load, run and save must keep this order: the bus state lives outside the program, so the save
  // picks up what this run left there.
  const ProcessResult loaded = run_z512emu(wine_build_, {"load", wine_path(scenario)});
  if (loaded.exit_code != 0) throw std::runtime_error("z512emu load failed: " + loaded.err);
  // Wine turns a SIGINT into the console's Ctrl+C event of the Windows program.
  const fs::path program = program_.empty() ? wine_build_ / "apps/console/z512fwtool.exe" : program_;
  std::vector<std::string> argv = {kWine, program.string()};
  argv.insert(argv.end(), request.argv.begin(), request.argv.end());
  // The whole Wine command goes inside script, so that Wine itself finds a terminal on its
  // standard output.
  request.argv = terminal_ ? on_terminal(argv) : argv;
  request.env = {{"WINEDEBUG", "-all"}};
  // The production program must not depend on the emulator's variables.
  request.unset_env = {"Z512_EMULATOR", "Z512_EMULATOR_OUT"};
  // An empty locale leaves the inherited locale variables alone. Otherwise some are set and others
  // unset, so that inherited ones do not override the choice.
  if (!locale_.empty()) {
    const auto locale = wine_locale_env(locale_);
    request.env.insert(request.env.end(), locale.begin(), locale.end());
    const auto unset = unset_wine_locale();
    request.unset_env.insert(request.unset_env.end(), unset.begin(), unset.end());
  }
  const ProcessResult result = run_process(request);
  // Saved whatever the program's exit code, since tests also look at the module after a failed
  // run.
  const ProcessResult saved = run_z512emu(wine_build_, {"save", wine_path(state)});
  if (saved.exit_code != 0) throw std::runtime_error("z512emu save failed: " + saved.err);
  return result;
}
