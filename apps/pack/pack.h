// Making a one-click updater from a firmware image and the windowed program: every check, then the writing.
#pragma once
#include <cstdint>
#include <string>

#include "z512/firmware/firmware_info.h"

struct PackRequest {
  std::string firmware;       // the raw image file
  std::string program;        // the windowed program to copy
  bool program_named = true;  // false: program is the default beside z512fwpack, not named with --gui
  std::string output;         // empty: updater_name() of the firmware, in the current folder
  bool replace = false;       // a program that carries firmware already is accepted, and its firmware replaced
};

struct PackSummary {
  FirmwareInfo firmware = {};  // as the windowed program will show it
  bool image_dated = false;    // false: the image carries no date; the updater shows its own file's date
  bool image_versioned = false;
  std::string output;  // the name written
  uint64_t output_size = 0;
  std::string firmware_sha256;  // of the firmware file, over the image appended
  std::string output_sha256;    // of the updater written
  bool replaced = false;         // the program carried firmware, which the updater no longer carries
  bool replaced_loaded = false;  // replaced_firmware is valid: the carried firmware loaded
  FirmwareInfo replaced_firmware = {};
  // The program was signed: the updater leaves the signature out, with its directory entry and the header
  // checksum cleared, and is unsigned until it is signed again.
  bool signature_left_out = false;
};

// Checks the image as the windowed program will load it, the program, and the output's name, then writes the
// updater. True on success with the summary filled; false with the reason in error (one line, no line feed),
// and then nothing has been written.
bool pack_updater(const PackRequest& request, PackSummary* summary, std::string* error);
