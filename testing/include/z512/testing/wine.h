// What the program suites need to run the Windows build under Wine: where it and its Wine prefix are, Windows
// paths of Linux files, and the emulated module's control program z512emu.exe.
//
// Environment: Z512_WINE_BUILD names the Windows build folder, WINEPREFIX the prefix whose running Wine server
// hosts the emulator driver (tools/wine-session). The program-test declarations of the build set both.
#pragma once
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "z512/testing/process.h"

inline constexpr const char kWine[] = "/usr/lib/wine/wine64";
// Wine's debug channels for the runs of the suites: silent, but for its err channel, so that a loader or server
// failure leaves its words on the error stream (take_wine_messages() sets them apart from the program's).
inline constexpr const char kWineDebug[] = "-all,err+all";

// The variable's value, or fallback when it is unset or empty.
std::string env_or(const char* name, const std::string& fallback);
// Whether the suite runs the Windows build under Wine: target_variable (e.g. Z512_CONSOLE_TARGET) says "wine".
bool wine_target(const char* target_variable);
std::filesystem::path wine_build();   // Z512_WINE_BUILD; empty when unset
std::filesystem::path wine_prefix();  // WINEPREFIX; empty when unset

// The Windows path of a Linux file: Wine maps the Linux root to drive Z:.
std::string wine_path(const std::filesystem::path& path);
// A redirected Windows stream ends its lines with CR LF; the progress line's lone CRs stay.
std::string unix_line_ends(const std::string& text);

// The environment that gives a Wine process a system locale, and with it its default language and ANSI code page:
// LANG=locale (a UTF-8 locale such as "en_US.UTF-8" or "ru_RU.UTF-8") and LOCPATH naming a private folder of C
// library locales (Z512_LOCALES, default "locales" beside the Windows build folder), where localedef makes the
// locale when it is missing: a fresh machine has none but C. unset_wine_locale() lists what must not override it.
std::vector<std::pair<std::string, std::string>> wine_locale_env(const std::string& locale);
std::vector<std::string> unset_wine_locale();

// Moves Wine's own lines (its debug channels' "0024:err:module:..." and the loader's and server client's "wine: ..."
// and "wine client error:...") from the error stream into wine_messages, so that checks of the program's error
// stream see the program's alone.
void take_wine_messages(ProcessResult* result);

// Wine's own failure to start a process: now and then, at random, the new process finds the fixed address of the
// shared user data taken, and Wine ends it with exit code 1 before any of the program runs. Its only trace is this
// message of Wine's err channel.
inline constexpr const char kWineStartFailure[] = "failed to map the shared user data";
// Whether a run ended so, and only so: exit code 1, nothing from the program, that message from Wine.
bool wine_start_failed(const ProcessResult& result);

// Wine's loader failing as a process ends: after the program's own work, the C library's dynamic loader of the Wine
// process finds its list of libraries inconsistent while the process exits, writes this line and ends the process
// with exit code 127 in place of the program's own. Now and then, at random, under load.
inline constexpr const char kWineExitFailure[] = "Inconsistency detected by ld.so: dl-fini.c";
inline constexpr int kWineExitFailureCode = 127;
// Whether a run ended so: exit code 127 and that line from the loader, whatever the program wrote before.
bool wine_failed_at_exit(const ProcessResult& result);

// Whether a run may be repeated when Wine's loader failed as it ended: a control command that leaves the same
// state when it runs twice may; a program under test may not (its work is done and a second run would do it again).
enum class WineRepeat { start_failure_only, also_exit_failure };

// Runs a Wine process (argv starts with Wine, or with a wrapper that starts it) with Wine's err channel on and its
// messages taken apart (take_wine_messages), and notes it in the run log. When Wine failed to start it
// (wine_start_failed), starts it once more and says so on standard output. When Wine's loader failed as it ended
// (wine_failed_at_exit), marks the result (ProcessResult::wine_failed_at_exit) and says so; with
// WineRepeat::also_exit_failure runs it once more. Nothing else is tried again.
ProcessResult run_wine_process(ProcessRequest request, WineRepeat repeat = WineRepeat::start_failure_only);

// Runs z512emu.exe of the Windows build with args ("load PATH", "save FOLDER", "clear"), bounded in time. Each of
// its commands leaves the same bus when run twice, so one that Wine's loader failed as it ended is run once more.
ProcessResult run_z512emu(const std::filesystem::path& build, const std::vector<std::string>& args);
