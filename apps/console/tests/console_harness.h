// Runs z512fwtool against an emulated bus and collects what a user and the module saw: standard output, standard
// error, the exit code, and the module state and request log afterwards.
//
// Two targets, the same expectations:
//   native: the Linux build with the in-process emulated module (Z512_EMULATOR, Z512_EMULATOR_OUT);
//   wine:   the production z512fwtool.exe under Wine, talking to the emulator driver, driven by z512emu.exe.
// The wine target is chosen by Z512_CONSOLE_TARGET=wine with Z512_WINE_BUILD naming the Windows build folder
// and WINEPREFIX the prefix whose server hosts the driver.
#pragma once
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "z512/testing/files.h"
#include "z512/testing/process.h"

struct ConsoleRun {
  std::string out;  // line ends as a Linux program writes them
  std::string err;
  int exit_code = -1;
  std::filesystem::path state;  // the module state saved after the run
  std::string requests_log() const;
  std::string module_info(const std::string& module) const;  // e.g. "universal-5": the .info line
  std::vector<unsigned char> module_flash(const std::string& module) const;
};

// What happens to the bus, to the program or to a file, once standard output shows a text (after the previous
// step's).
struct ConsoleStep {
  enum class Act { attach, remove, interrupt, replace };
  ConsoleStep(std::string when_shown, Act what, std::filesystem::path file = {}, std::filesystem::path replaced = {})
      : when(std::move(when_shown)), act(what), scenario(std::move(file)), target(std::move(replaced)) {}
  std::string when;
  Act act;
  std::filesystem::path scenario;  // attach: the bus from now on; replace: the new contents of target
  std::filesystem::path target;    // replace: the file replaced in one step, as a build drops a new one
};

class ConsoleHarness {
 public:
  // work: the folder of the scenario, of its files and the program's current folder.
  explicit ConsoleHarness(std::filesystem::path work);
  bool wine() const { return wine_; }
  std::filesystem::path wine_build() const { return wine_build_; }
  // Wine only: the later runs start this copy of z512fwtool.exe instead of the built one.
  void use_program(std::filesystem::path program) { program_ = std::move(program); }
  // Wine only: the later runs have this system locale ("ru_RU.UTF-8"), and with it its ANSI code page.
  void use_locale(std::string locale) { locale_ = std::move(locale); }
  // Wine only: the later runs write to a terminal, so that standard output is a console window; ConsoleRun::out
  // then holds what the terminal received (terminal_text() reads it).
  void use_terminal(bool terminal) { terminal_ = terminal; }
  // Loads the scenario file, runs the program with args in the work folder, saves the state. With interrupt_when,
  // Ctrl+C is pressed (SIGINT to the program's process group) once standard output holds that text.
  ConsoleRun run(const std::filesystem::path& scenario, const std::vector<std::string>& args,
                 const std::string& interrupt_when = "");
  // Starts the program on the scenario's bus and changes the bus while it runs: modules attached and removed
  // (natively by replacing the scenario file that the emulated port watches, under Wine with z512emu), or Ctrl+C.
  ConsoleRun run_steps(const std::filesystem::path& scenario, const std::vector<std::string>& args,
                       const std::vector<ConsoleStep>& steps);

 private:
  ConsoleRun finish(const ProcessResult& result, const std::filesystem::path& state) const;
  void attach(const std::filesystem::path& scenario);
  void remove();
  void replace(const std::filesystem::path& source, const std::filesystem::path& target);
  std::filesystem::path watched() const { return work_ / "attached.txt"; }
  ProcessResult run_native(const std::filesystem::path& scenario, ProcessRequest request,
                           const std::filesystem::path& state);
  ProcessResult run_wine(const std::filesystem::path& scenario, ProcessRequest request,
                         const std::filesystem::path& state);

  std::filesystem::path work_;
  bool wine_ = false;
  std::filesystem::path wine_build_;
  std::filesystem::path program_;
  std::string locale_;
  bool terminal_ = false;
  int runs_ = 0;
  std::string step_errors_;
};

// The text a terminal received, without its control sequences (a cursor move forward becomes blanks), carriage
// returns and line ends (a long line wraps).
std::string terminal_text(const std::string& received);
