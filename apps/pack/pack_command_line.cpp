/*
 * Turns the argument list into a PackCommandLine, and holds the usage text. One pass looks for a
 * help request, a second reads options and the firmware name until the first error, which is
 * reported through the result's error field. An empty string in a field means "not given", so
 * empty arguments are refused throughout.
 */
#include "pack_command_line.h"

#include <cstring>

#include "z512/firmware/firmware_files.h"

namespace {

bool is_help(const char* arg) {
  return std::strcmp(arg, "-h") == 0 || std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "/?") == 0;
}

// Takes the value of an option that needs one; false (with the error set) when it is missing or given twice.
bool take_value(int argc, const char* const* argv, int& i, std::string& value, PackCommandLine& line) {
  const char* option = argv[i];
  // An empty value counts as missing; if it were stored, the test for a repeated option below
  // could not see it.
  if (i + 1 >= argc || argv[i + 1][0] == '\0') {
    line.error = std::string(option) + " needs a file name";
    return false;
  }
  if (!value.empty()) {
    line.error = std::string(option) + " is given twice";
    return false;
  }
  // Moves the caller's index onto the value, so that its loop does not read the value again as a
  // firmware name.
  value = argv[++i];
  return true;
}

}  // namespace

PackCommandLine pack_parse_command_line(int argc, const char* const* argv) {
  PackCommandLine line;
  for (int i = 1; i < argc; ++i) {
    // Help wins wherever it stands, even after a mistake or as an option's value: "-o -h" shows
    // the usage. A fresh result is returned, with no error and no names.
    if (is_help(argv[i])) {
      PackCommandLine help;
      help.help = true;
      return help;
    }
  }
  for (int i = 1; i < argc && line.error.empty(); ++i) {
    const char* arg = argv[i];
    if (std::strcmp(arg, "-o") == 0) {
      // The returned bool is not needed here, because an error set in line ends the loop.
      take_value(argc, argv, i, line.output, line);
    } else if (std::strcmp(arg, "--gui") == 0) {
      take_value(argc, argv, i, line.gui, line);
    } else if (std::strcmp(arg, "--replace") == 0) {
      line.replace = true;
    } else if (arg[0] == '-' && arg[1] != '\0') {
      // A lone "-" is not caught by this branch and is taken as a file name.
      line.error = std::string("unknown option ") + arg;
    } else if (arg[0] == '\0') {
      line.error = "an empty file name";
    } else if (!line.firmware.empty()) {
      line.error = "more than one firmware file: \"" + line.firmware + "\" and \"" + arg + "\"";
    } else {
      line.firmware = arg;
    }
  }
  // Tested only when nothing else went wrong, so that the first error is the one reported.
  if (line.error.empty() && line.firmware.empty()) line.error = "no firmware file given";
  return line;
}

// The usage text names the start-up limit in its digits.
static_assert(kStartupImageLimit == 4194304, "the usage text says \"at most 4194304 bytes\"");

// Adjacent literals form one string with static lifetime, so the caller need not free it.
const char* pack_usage_text() {
  return "z512fwpack makes a one-click firmware updater, a copy of z512fwgui.exe that carries a firmware image\n"
         "and offers it for Update without a file dialog.\n"
         "\n"
         "Usage: z512fwpack FIRMWARE.bin [-o OUTPUT.exe] [--gui PATH] [--replace]\n"
         "\n"
         "  FIRMWARE.bin  the raw firmware image to carry (at most 4194304 bytes)\n"
         "  -o OUTPUT.exe the updater to write; default: z512fwgui_<version>_<date>.exe in the current folder,\n"
         "                for example z512fwgui_106_20091201.exe for firmware 1.06 of 1 December 2009\n"
         "  --gui PATH    the windowed program to copy; default: z512fwgui.exe in the folder of z512fwpack\n"
         "  --replace     accept a program that already carries firmware, and carry the new one instead\n"
         "  -h            this help\n"
         "\n"
         "The updater appears only once it is completely written and loads back correctly; an earlier file of\n"
         "that name is then replaced. Exit code 0: written; 1: nothing written, the reason is printed.\n"
         "A signed program is copied without its signature: sign the updater once it is written.\n";
}
