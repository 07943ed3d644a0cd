#include "z512/testing/wine.h"

#include <cstdlib>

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

ProcessResult run_z512emu(const fs::path& build, const std::vector<std::string>& args) {
  ProcessRequest request;
  // timeout(1) bounds Wine itself; the runner's own bound comes on top.
  request.argv = {"/usr/bin/timeout", "-k", "5", "60", kWine, (build / "emulator/z512emu/z512emu.exe").string()};
  request.argv.insert(request.argv.end(), args.begin(), args.end());
  request.env = {{"WINEDEBUG", "-all"}};
  request.timeout_seconds = 70;
  return run_process(request);
}
