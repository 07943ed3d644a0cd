// The windowed program's command line: options after '-' or '/', and one firmware file name.
#pragma once
#include <windows.h>

struct CommandLine {
  bool help = false;
  LANGID language = 0;                 // 0: not forced
  const wchar_t* file_name = nullptr;  // the first argument that is not an option, as typed
};

// args are the arguments after the program's name, from the wide command line. A help option ends the reading.
CommandLine parse_command_line(int count, wchar_t* const* args);

extern const wchar_t kHelpText[];
