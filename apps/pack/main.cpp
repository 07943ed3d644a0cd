// z512fwpack: makes a one-click updater, a copy of z512fwgui.exe that carries a firmware image for Update.
#include <cstdio>
#include <string>

#include "dll_search.h"
#include "pack.h"
#include "pack_command_line.h"
#include "pack_platform.h"

namespace {

constexpr const char* kProgramFile = "z512fwgui.exe";

int fail(const std::string& reason) {
  std::fprintf(stderr, "z512fwpack: %s.\n", reason.c_str());
  return 1;
}

void print_firmware(const char* label, const FirmwareInfo& info) {
  std::printf("%s version %lu.%02lu (%08lX), size %lu, crc32 = %08lX\n", label,
              static_cast<unsigned long>(info.version >> 8), static_cast<unsigned long>(info.version & 0xFF),
              static_cast<unsigned long>(info.date), static_cast<unsigned long>(info.size),
              static_cast<unsigned long>(info.crc32));
}

}  // namespace

int main(int argc, char** argv) {
  restrict_dll_search();
  const PackCommandLine line = pack_parse_command_line(argc, argv);
  if (line.help) {
    std::fputs(pack_usage_text(), stdout);
    return 0;
  }
  if (!line.error.empty()) return fail(line.error + " (z512fwpack -h shows the usage)");

  PackRequest request;
  request.firmware = line.firmware;
  request.output = line.output;
  request.replace = line.replace;
  request.program = line.gui;
  if (request.program.empty()) {
    const std::string folder = pack_platform.own_folder();
    if (folder.empty()) return fail("cannot tell the folder of z512fwpack; name the windowed program with --gui");
    request.program = folder + kProgramFile;
    request.program_named = false;
  }

  PackSummary summary;
  std::string error;
  if (!pack_updater(request, &summary, &error)) return fail(error);

  if (summary.replaced) {
    if (summary.replaced_loaded) {
      print_firmware("Replaced firmware:", summary.replaced_firmware);
    } else {
      std::printf("Replaced firmware: a damaged container\n");
    }
  }
  print_firmware("Firmware:", summary.firmware);
  if (!summary.image_versioned) std::printf("Note: the image carries no version; the updater shows 0.00.\n");
  if (summary.signature_left_out) {
    std::printf("Note: the program's signature is left out; the updater is unsigned and must be signed again.\n");
  }
  if (!summary.image_dated) std::printf("Note: the image carries no date; the updater shows its own file's date.\n");
  std::printf("Written: %s (%llu bytes), a copy of %s that offers this firmware for Update.\n", summary.output.c_str(),
              static_cast<unsigned long long>(summary.output_size), request.program.c_str());
  return 0;
}
