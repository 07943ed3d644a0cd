// z512fwpack: makes a one-click updater, a copy of z512fwgui.exe that carries a firmware image for Update. Names
// are UTF-8 inside: on Windows the wide command line converted exactly, printed through console_text so that they
// show as typed.
#include <string>
#include <vector>

#include "console_text.h"
#include "dll_search.h"
#include "pack.h"
#include "pack_command_line.h"
#include "pack_platform.h"
#include "z512/firmware/firmware_text.h"
#if defined(_WIN32)
#include "z512/utf8.h"
#endif

namespace {

constexpr const char* kProgramFile = "z512fwgui.exe";

int fail(const std::string& reason) {
  console_printf(ConsoleStream::err, "z512fwpack: %s.\n", reason.c_str());
  return 1;
}

void print_firmware(const char* label, const FirmwareInfo& info) {
  console_printf(ConsoleStream::out, "%s version %s\n", label, fw_descriptor_text(info, false).c_str());
}

// args: the arguments after the program's name, UTF-8.
int run(const std::vector<std::string>& args) {
  std::vector<const char*> argv = {"z512fwpack"};
  for (const auto& arg : args) argv.push_back(arg.c_str());
  const PackCommandLine line = pack_parse_command_line(static_cast<int>(argv.size()), argv.data());
  if (line.help) {
    console_write(ConsoleStream::out, pack_usage_text());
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
      console_write(ConsoleStream::out, "Replaced firmware: a damaged container\n");
    }
  }
  print_firmware("Firmware:", summary.firmware);
  if (!summary.image_versioned) {
    console_write(ConsoleStream::out, "Note: the image carries no version; the updater shows 0.00.\n");
  }
  if (summary.signature_left_out) {
    console_write(ConsoleStream::out,
                  "Note: the program's signature is left out; the updater is unsigned and must be signed again.\n");
  }
  if (!summary.image_dated) {
    console_write(ConsoleStream::out, "Note: the image carries no date; the updater shows its own file's date.\n");
  }
  console_printf(ConsoleStream::out, "Written: %s (%llu bytes), a copy of %s that offers this firmware for Update.\n",
                 summary.output.c_str(), static_cast<unsigned long long>(summary.output_size), request.program.c_str());
  // Both digests, to be published beside the files: the updater's, and that of the firmware it carries.
  console_printf(ConsoleStream::out, "SHA-256 of the firmware: %s\n", summary.firmware_sha256.c_str());
  console_printf(ConsoleStream::out, "SHA-256 of the updater:  %s\n", summary.output_sha256.c_str());
  return 0;
}

}  // namespace

#if defined(_WIN32)
// The wide command line carries every name exactly; the ANSI one would put look-alikes or '?' in their place.
int wmain(int argc, wchar_t** argv);
int wmain(int argc, wchar_t** argv) {
  restrict_dll_search();
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.push_back(utf8_from_wide(argv[i]));
  return run(args);
}
#else
int main(int argc, char** argv) {
  restrict_dll_search();
  return run(std::vector<std::string>(argv + 1, argv + argc));
}
#endif
