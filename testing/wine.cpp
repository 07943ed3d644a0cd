/*
 * Runs programs under Wine and separates Wine's own messages and failures from the program's. Each
 * run is first stripped of Wine's lines on the error stream, then judged and logged, because the
 * judgements rely on that split. A failed start is repeated once, and a loader failure at exit
 * only when the caller allows it. Helpers read settings from the environment, convert paths and
 * line ends, and make missing locales.
 */
#include "z512/testing/wine.h"

#include "z512/testing/run_log.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

namespace fs = std::filesystem;

std::string env_or(const char* name, const std::string& fallback) {
  const char* value = std::getenv(name);
  // A variable set to nothing counts as unset.
  return value && *value ? value : fallback;
}

bool wine_target(const char* target_variable) {
  return env_or(target_variable, "native") == "wine";
}

fs::path wine_build() {
  return env_or("Z512_WINE_BUILD", "");
}

fs::path wine_prefix() {
  return env_or("WINEPREFIX", "");
}

std::string wine_path(const fs::path& path) {
  // Wine by default maps drive Z: to the Unix root, so /tmp/a/../b becomes Z:\tmp\b.
  std::string text = "Z:" + fs::absolute(path).lexically_normal().string();
  for (char& c : text) {
    if (c == '/') c = '\\';
  }
  return text;
}

std::string unix_line_ends(const std::string& text) {
  std::string result;
  result.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Only a CR directly before an LF is dropped: "a\r\r\n" becomes "a\r\n", and a lone CR stays.
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    result += text[i];
  }
  return result;
}

namespace {

bool wine_line(const std::string& line) {
  // The C library's dynamic loader speaks for the Wine process too (kWineExitFailure).
  for (const char* prefix : {"wine: ", "wine client error",
                             "wineserver: ", "err:", "fixme:", "warn:", "Inconsistency detected by ld.so: "}) {
    if (line.rfind(prefix, 0) == 0) return true;
  }
  // A debug channel's line starts with its thread id: "0024:err:".
  std::size_t digits = 0;
  while (digits < line.size() && std::isxdigit(static_cast<unsigned char>(line[digits]))) ++digits;
  // Fewer than four hex digits are not taken for a thread id, so "bad:err:" remains the program's
  // line.
  if (digits < 4 || digits >= line.size() || line[digits] != ':') return false;
  const std::string rest = line.substr(digits + 1);
  for (const char* level : {"err:", "fixme:", "warn:", "trace:"}) {
    if (rest.rfind(level, 0) == 0) return true;
  }
  return false;
}

// Splits text into the program's lines and Wine's.
void split_wine_lines(const std::string& text, std::string* program, std::string* wine) {
  for (std::size_t start = 0; start < text.size();) {
    std::size_t end = text.find('\n', start);
    // The newline stays with its line, so joining the pieces loses nothing; a last line without
    // one runs to the end of the text.
    end = end == std::string::npos ? text.size() : end + 1;
    const std::string line = text.substr(start, end - start);
    *(wine_line(line) ? wine : program) += line;
    start = end;
  }
}

// Wine's words of a run: on a terminal (script(1)) they come with the output.
std::string wine_words(const ProcessResult& result, std::string* program_output) {
  // Starts from a copy of the messages already taken from the error stream, then adds those found
  // in the output.
  std::string wine = result.wine_messages;
  split_wine_lines(result.out, program_output, &wine);
  return wine;
}

}  // namespace

void take_wine_messages(ProcessResult* result) {
  std::string program;
  split_wine_lines(result->err, &program, &result->wine_messages);
  result->err = program;
}

bool wine_start_failed(const ProcessResult& result) {
  // Expects take_wine_messages to have run: Wine's lines left in err would look like the program's
  // and rule the failure out.
  if (result.timed_out || result.signal != 0 || result.exit_code != 1 || !result.err.empty()) return false;
  std::string program;
  const std::string wine = wine_words(result, &program);
  return program.empty() && wine.find(kWineStartFailure) != std::string::npos;
}

bool wine_failed_at_exit(const ProcessResult& result) {
  if (result.timed_out || result.signal != 0 || result.exit_code != kWineExitFailureCode) return false;
  std::string program;
  // The program's own output doesn't matter here, unlike for a failed start, since it may have
  // done all its work before the loader failed.
  return wine_words(result, &program).find(kWineExitFailure) != std::string::npos;
}

namespace {

ProcessResult run_noted(const ProcessRequest& request) {
  ProcessResult result = run_process_unnoted(request);
  take_wine_messages(&result);
  // Must follow the split, and precede describe_run, which is given the flag with the result.
  result.wine_failed_at_exit = wine_failed_at_exit(result);
  if (result.started) note_run(run_title(request.argv), describe_run(result));
  return result;
}

void say(const std::string& line) {
  std::printf("note: %s\n", line.c_str());
  std::fflush(stdout);
}

}  // namespace

ProcessResult run_wine_process(ProcessRequest request, WineRepeat repeat) {
  // Set once on this function's own copy of the request, so repeated runs get the same
  // environment.
  request.env.emplace_back("WINEDEBUG", kWineDebug);
  const std::string title = run_title(request.argv);
  ProcessResult result = run_noted(request);
  if (wine_start_failed(result)) {
    say("Wine could not start " + title + " (" + kWineStartFailure + "); started once more");
    result = run_noted(request);
  }
  // This may already be the second run, so a failed start followed by an exit failure can lead to
  // three runs in all.
  if (!result.wine_failed_at_exit) return result;
  const std::string failed =
      "Wine's loader failed as " + title + " ended (exit " + std::to_string(kWineExitFailureCode) + ")";
  if (repeat == WineRepeat::also_exit_failure) {
    say(failed + "; the command leaves the same state when run twice: run once more");
    // Returned as it comes: if the loader fails again, the caller sees wine_failed_at_exit set.
    return run_noted(request);
  }
  say(failed + ", after the program's own work: not the program's failure, but its exit code is lost; not run " +
      "again, for a second run would do its work twice: " + describe_run(result));
  return result;
}

std::vector<std::pair<std::string, std::string>> wine_locale_env(const std::string& locale) {
  // By default the locales lie beside the build: /opt/wine/build gives /opt/wine/locales.
  const fs::path folder = env_or("Z512_LOCALES", (wine_build().parent_path() / "locales").string());
  if (!fs::exists(folder / locale / "LC_CTYPE")) {
    fs::create_directories(folder);
    ProcessRequest request;
    // de_DE.UTF-8 gives the source de_DE; a name without a dot is used whole.
    const std::string source = locale.substr(0, locale.find('.'));
    request.argv = {"/usr/bin/localedef", "-i", source, "-f", "UTF-8", (folder / locale).string()};
    request.timeout_seconds = 120;
    const ProcessResult made = run_process(request);
    // Success is judged by the file, not by localedef's exit code.
    if (!fs::exists(folder / locale / "LC_CTYPE")) {
      throw std::runtime_error("cannot make the locale " + locale + " in " + folder.string() + ": " + made.err);
    }
  }
  return {{"LANG", locale}, {"LOCPATH", folder.string()}};
}

std::vector<std::string> unset_wine_locale() {
  // LC_ALL and the single LC_ variables take precedence over LANG, and LANGUAGE does for
  // translated messages, so left in place they could defeat the chosen locale.
  return {"LC_ALL", "LC_CTYPE", "LC_MESSAGES", "LC_TIME", "LC_NUMERIC", "LANGUAGE"};
}

ProcessResult run_z512emu(const fs::path& build, const std::vector<std::string>& args) {
  ProcessRequest request;
  // timeout(1) bounds Wine itself; the runner's own bound comes on top.
  request.argv = {"/usr/bin/timeout", "-k", "5", "60", kWine, (build / "emulator/z512emu/z512emu.exe").string()};
  request.argv.insert(request.argv.end(), args.begin(), args.end());
  // timeout(1) ends the run after 60 seconds and kills it 5 seconds later, at 65, so it acts
  // before this bound.
  request.timeout_seconds = 70;
  return run_wine_process(request, WineRepeat::also_exit_failure);
}
