#include "z512/testing/wine.h"

#include "z512/testing/run_log.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

namespace fs = std::filesystem;

std::string env_or(const char* name, const std::string& fallback) {
  const char* value = std::getenv(name);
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
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    result += text[i];
  }
  return result;
}

namespace {

bool wine_line(const std::string& line) {
  for (const char* prefix : {"wine: ", "wine client error", "wineserver: ", "err:", "fixme:", "warn:"}) {
    if (line.rfind(prefix, 0) == 0) return true;
  }
  // A debug channel's line starts with its thread id: "0024:err:".
  std::size_t digits = 0;
  while (digits < line.size() && std::isxdigit(static_cast<unsigned char>(line[digits]))) ++digits;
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
    end = end == std::string::npos ? text.size() : end + 1;
    const std::string line = text.substr(start, end - start);
    *(wine_line(line) ? wine : program) += line;
    start = end;
  }
}

}  // namespace

void take_wine_messages(ProcessResult* result) {
  std::string program;
  split_wine_lines(result->err, &program, &result->wine_messages);
  result->err = program;
}

bool wine_start_failed(const ProcessResult& result) {
  if (result.timed_out || result.signal != 0 || result.exit_code != 1 || !result.err.empty()) return false;
  // On a terminal (script(1)) Wine's words come with the output.
  std::string program;
  std::string wine = result.wine_messages;
  split_wine_lines(result.out, &program, &wine);
  return program.empty() && wine.find(kWineStartFailure) != std::string::npos;
}

ProcessResult run_wine_process(ProcessRequest request) {
  request.env.emplace_back("WINEDEBUG", kWineDebug);
  ProcessResult result = run_process(request);
  take_wine_messages(&result);
  if (!wine_start_failed(result)) return result;
  std::printf("note: Wine could not start %s (%s); started once more\n", run_title(request.argv).c_str(),
              kWineStartFailure);
  std::fflush(stdout);
  result = run_process(request);
  take_wine_messages(&result);
  return result;
}

std::vector<std::pair<std::string, std::string>> wine_locale_env(const std::string& locale) {
  const fs::path folder = env_or("Z512_LOCALES", (wine_build().parent_path() / "locales").string());
  if (!fs::exists(folder / locale / "LC_CTYPE")) {
    fs::create_directories(folder);
    ProcessRequest request;
    const std::string source = locale.substr(0, locale.find('.'));
    request.argv = {"/usr/bin/localedef", "-i", source, "-f", "UTF-8", (folder / locale).string()};
    request.timeout_seconds = 120;
    const ProcessResult made = run_process(request);
    if (!fs::exists(folder / locale / "LC_CTYPE")) {
      throw std::runtime_error("cannot make the locale " + locale + " in " + folder.string() + ": " + made.err);
    }
  }
  return {{"LANG", locale}, {"LOCPATH", folder.string()}};
}

std::vector<std::string> unset_wine_locale() {
  return {"LC_ALL", "LC_CTYPE", "LC_MESSAGES", "LC_TIME", "LC_NUMERIC", "LANGUAGE"};
}

ProcessResult run_z512emu(const fs::path& build, const std::vector<std::string>& args) {
  ProcessRequest request;
  // timeout(1) bounds Wine itself; the runner's own bound comes on top.
  request.argv = {"/usr/bin/timeout", "-k", "5", "60", kWine, (build / "emulator/z512emu/z512emu.exe").string()};
  request.argv.insert(request.argv.end(), args.begin(), args.end());
  request.timeout_seconds = 70;
  return run_wine_process(request);
}
