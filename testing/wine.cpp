#include "z512/testing/wine.h"

#include <cctype>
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

}  // namespace

void take_wine_messages(ProcessResult* result) {
  std::string program;
  for (std::size_t start = 0; start < result->err.size();) {
    std::size_t end = result->err.find('\n', start);
    end = end == std::string::npos ? result->err.size() : end + 1;
    const std::string line = result->err.substr(start, end - start);
    (wine_line(line) ? result->wine_messages : program) += line;
    start = end;
  }
  result->err = program;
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
  request.env = {{"WINEDEBUG", kWineDebug}};
  request.timeout_seconds = 70;
  ProcessResult result = run_process(request);
  take_wine_messages(&result);
  return result;
}
