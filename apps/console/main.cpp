// z512fwtool: query, dump or update the firmware of the one Z512 module attached.
#include <string>
#include <vector>

#include "dll_search.h"
#include "run.h"

#if defined(_WIN32)
#include "z512/utf8.h"

// The wide command line, so that every name arrives exactly as typed, whatever the ANSI code page.
extern "C" int wmain(int argc, wchar_t** argv);
extern "C" int wmain(int argc, wchar_t** argv) {
  restrict_dll_search();
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.push_back(utf8_from_wide(argv[i]));
  return con_run(args);
}
#else
int main(int argc, char** argv) {
  restrict_dll_search();
  return con_run(std::vector<std::string>(argv + 1, argv + argc));
}
#endif
