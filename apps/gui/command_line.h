// The windowed program's command line: options after '-' or '/', and one firmware file name.
#pragma once
#include <windows.h>

#include "z512/device/device.h"

// How the program runs: a window for a person, or an update with nobody at the screen.
enum class RunMode {
  window,   // the main window, waiting for its buttons
  quiet,    // /quiet: no window at all; the preloaded firmware is programmed and the exit code says how it went
  passive,  // /passive: the same with the main window showing its progress; it closes itself at the end
};

struct CommandLine {
  bool help = false;
  LANGID language = 0;                 // 0: not forced
  const wchar_t* file_name = nullptr;  // the first argument that is not an option, as typed
  RunMode mode = RunMode::window;
  // Only with /quiet or /passive: an option they do not know, /module without a module name, /report without a
  // file name or /sha256 without 64 hexadecimal digits (one of the program's own options after them is no value,
  // but the value left out). Without them an
  // unknown option is ignored, as it always was.
  bool not_understood = false;
  bool fastrun = false;      // /fastrun: the FastRun bit set, otherwise cleared
  bool verify = false;       // /verify: every page read back after programming
  bool module_named = false;  // /module DRIVER:SLOT: that module alone
  ModuleId module{DRIVER_UNIVERSAL, 0};
  const wchar_t* report = nullptr;  // /report FILE: the record of the run appended to FILE, as typed
  const wchar_t* sha256 = nullptr;  // /sha256 HEX: the firmware file must have this SHA-256 (64 hex digits)
  bool no_downgrade = false;        // /nodowngrade: a module holding a newer version is left alone
};

// args are the arguments after the program's name, from the wide command line. A help option ends the reading.
CommandLine parse_command_line(int count, wchar_t* const* args);

extern const wchar_t kHelpText[];
