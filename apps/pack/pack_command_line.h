// z512fwpack's command line: FIRMWARE.bin [-o OUTPUT.exe] [--gui PATH] [--replace], or -h.
#pragma once
#include <string>

struct PackCommandLine {
  bool help = false;     // -h, --help or /?: print the usage and do nothing else
  bool replace = false;  // --replace: a program that already carries firmware gets the new one instead
  std::string firmware;  // the raw image file, as typed
  std::string output;    // empty: the name made of the firmware's version and date, in the current folder
  std::string gui;       // empty: z512fwgui.exe in this program's own folder
  std::string error;     // not empty: what is wrong with the command line (the rest is then not to be used)
};

// Options and the file name may come in any order; a help option anywhere wins over everything else.
PackCommandLine pack_parse_command_line(int argc, const char* const* argv);

// The usage text, ending with a line feed.
const char* pack_usage_text();
