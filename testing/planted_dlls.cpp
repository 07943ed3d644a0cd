#include "z512/testing/planted_dlls.h"

#include <algorithm>
#include <cctype>
#include <set>
#include <stdexcept>

#include "z512/testing/files.h"

namespace fs = std::filesystem;

namespace {

// Base names, lower case. The KnownDLLs that Windows 7 and Windows 10 and 11 share (Windows 10 adds a few, such as
// shcore, that Windows 7 does not protect), what every process maps before its own code runs, and Wine's own.
const std::set<std::string> kNeverPlanted = {
    // KnownDLLs
    "advapi32", "clbcatq", "comdlg32", "difxapi", "gdi32", "imagehlp", "imm32", "kernel32", "msctf", "msvcrt",
    "normaliz", "nsi", "ole32", "oleaut32", "psapi", "rpcrt4", "sechost", "setupapi", "shell32", "shlwapi", "user32",
    "wldap32", "ws2_32",
    // mapped before any code of the program runs
    "ntdll", "kernelbase",
    // Wine's own
    "win32u", "wow64", "wow64cpu", "wow64win"};

std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

}  // namespace

PlantedDlls::PlantedDlls(fs::path wine_build, fs::path wineprefix)
    : dll_(std::move(wine_build) / "apps/common/tests/planted_dll.dll") {
  if (!fs::exists(dll_)) throw std::runtime_error("no planted DLL at " + dll_.string());
  const fs::path system = wineprefix / "drive_c/windows/system32";
  if (!fs::is_directory(system)) throw std::runtime_error("no system folder at " + system.string());
  for (const auto& entry : fs::directory_iterator(system)) {
    const std::string name = lower(entry.path().filename().string());
    if (!entry.is_regular_file() || name.size() <= 4 || name.substr(name.size() - 4) != ".dll") continue;
    if (kNeverPlanted.count(name.substr(0, name.size() - 4)) == 0) names_.push_back(name);
  }
  std::sort(names_.begin(), names_.end());
}

void PlantedDlls::plant(const fs::path& folder) {
  fs::create_directories(folder);
  // Copies, not links: Wine takes two names of one file for one DLL.
  for (const std::string& name : names_) fs::copy_file(dll_, folder / name, fs::copy_options::overwrite_existing);
  folders_.push_back(folder);
}

std::string PlantedDlls::markers() const {
  std::string seen;
  for (const fs::path& folder : folders_) {
    for (const auto& entry : fs::directory_iterator(folder)) {
      if (entry.path().extension() != ".marker") continue;
      // UTF-16 of ASCII paths: every other byte.
      const std::vector<unsigned char> bytes = read_binary_file(entry.path());
      std::string text;
      for (std::size_t i = 0; i + 1 < bytes.size(); i += 2)
        text += bytes[i + 1] == 0 ? static_cast<char>(bytes[i]) : '?';
      seen += text + "\n";
    }
  }
  return seen;
}
