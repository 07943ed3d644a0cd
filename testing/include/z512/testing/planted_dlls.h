// DLLs planted where a program must never load one from: beside it and in its current folder, under the names of
// the Wine prefix's system DLLs. The planted DLL (apps/common/tests/planted_dll.cpp, built by the Windows build)
// does nothing but leave a marker beside itself when a process loads it: NAME.dll.PID.marker, holding
// "DLL-PATH loaded into PROCESS-PATH".
//
// Not planted: the DLLs that Windows maps from the system folder whatever lies beside a program (the KnownDLLs of
// every supported Windows, and what the loader maps before any of a program's code runs), and Wine's own pieces:
// a planted copy of one of those hangs any program under Wine, and Windows would never load it.
#pragma once
#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

class PlantedDlls {
 public:
  // wine_build: the Windows build folder; wineprefix: the prefix whose system folder gives the names.
  PlantedDlls(std::filesystem::path wine_build, std::filesystem::path wineprefix);

  // The file names planted, such as "version.dll", sorted.
  const std::vector<std::string>& names() const { return names_; }
  // Copies the planted DLL into folder under every name.
  void plant(const std::filesystem::path& folder);
  // What the markers in the planted folders say, one line each; empty while no planted DLL has run anywhere.
  std::string markers() const;

 private:
  std::filesystem::path dll_;
  std::vector<std::string> names_;
  std::vector<std::filesystem::path> folders_;
};
