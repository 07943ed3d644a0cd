/*
 * Builds an updater by running a fixed chain of checks and then one write, stopping at the first
 * thing that is wrong. The helpers turn status codes into one-line reasons, and an empty string
 * from them means that the step passed, which is what the main function tests after each. The
 * summary is filled step by step, so later steps read what earlier ones stored there: the
 * firmware's size and description feed the digest, the default output name and the write. Files
 * are touched for writing only in the last step.
 */
#include "pack.h"

#include <string>
#include <vector>

#include "image_digest.h"
#include "z512/firmware/file_io.h"
#include "z512/firmware/firmware_files.h"
#include "z512/firmware/firmware_text.h"
#include "z512/firmware/image.h"
#include "pack_platform.h"
#include "program_check.h"
#include "updater_name.h"
#include "write_updater.h"

namespace {

std::string quoted(const std::string& name) {
  return "\"" + name + "\"";
}

// Opens the file a second time, after a load has failed, just to give a clearer reason than a
// wrong format. A file that cannot be opened or measured does not count as empty.
bool is_empty_file(const std::string& name) {
  const OpenFile file(file_name(name.c_str()), FileOpenMode::read_existing);
  uint64_t size = 1;
  return file.is_open() && file_seam.size(file.handle(), &size) && size == 0;
}

// Words the status of a failed load or digest so that it can follow "cannot use the firmware file
// ...: ". The platform is asked about the name only here, after the failure.
std::string firmware_problem(FileError status, const std::string& name) {
  switch (status) {
    case FILE_CANNOT_OPEN:
      // Asked before exists, so that a folder is named as such and not reported as a file that is
      // in use.
      if (pack_platform.is_folder(name)) return "it is a folder";
      return pack_platform.exists(name) ? "it cannot be opened (not readable, or in use)" : "it does not exist";
    case FILE_TOO_LARGE:
      return "it is larger than " + std::to_string(kStartupImageLimit) + " bytes, the most the updater loads";
    case FILE_WRONG_FORMAT:
      return is_empty_file(name) ? "it is empty"
                                 : "it is not a firmware image (at least 144 bytes, 0xE5 at offsets 3 and 7)";
    case FILE_IO_ERROR:
      return "it cannot be read";
    case FILE_NO_MEMORY:
      return "there is not enough memory for it";
    default:
      return "file error " + std::to_string(static_cast<int>(status));
  }
}

// Why the program cannot be copied, or empty when it can.
std::string program_problem(const ProgramCheck& check, const std::string& name, bool replace) {
  const std::string program = "the program " + quoted(name);
  switch (check.kind) {
    case ProgramKind::cannot_open:
      if (pack_platform.is_folder(name)) return program + " is a folder";
      if (!pack_platform.exists(name)) return program + " does not exist";
      return "cannot open " + program + " (not readable, or in use)";
    case ProgramKind::not_executable:
      return program + " is not a Windows executable";
    case ProgramKind::not_windowed:
      return program + " is not a windowed program (a console program cannot carry firmware for Update)";
    case ProgramKind::cut_short:
      return program + " is cut short: it ends inside its own sections";
    // A signed program passes just as a plain one does, because its signature is left out of the
    // copy.
    case ProgramKind::plain:
    case ProgramKind::signed_program:
      return {};
    case ProgramKind::carries_firmware:
      // With replace the old container is no obstacle: the copy stops where the program's sections
      // end, before that container.
      if (replace) return {};
      return program + " already carries firmware" +
             (check.firmware_loaded ? " " + fw_version_and_date_text(check.firmware) : std::string()) +
             "; give --replace to carry the new firmware instead";
    case ProgramKind::bad_signature:
      return program +
             " has a signature entry that does not describe exactly what follows its sections up to the end of "
             "the file";
    case ProgramKind::symbol_table:
      return program +
             " has its symbol table after its sections: only a program linked stripped (-s) can "
             "carry firmware";
    case ProgramKind::other_data:
      return program +
             " has other data appended after its sections (a signature or a payload), which the "
             "firmware would overwrite";
  }
  // Reached only when kind holds none of the listed values; it still refuses, since an empty
  // result would mean acceptance.
  return program + " cannot be used";
}

// Judges the output's name before anything is written. The folder test comes first, and the test
// for a missing parent folder comes last, once the name itself is known to be usable.
std::string output_problem(const std::string& output, const PackRequest& request) {
  const std::string name = "the output " + quoted(output);
  if (pack_platform.is_folder(output)) return name + " is a folder";
  switch (pack_platform.name_fault(output)) {
    case NameFault::none:
      break;
    case NameFault::too_long:
      return "cannot write " + quoted(output) + ": its name is too long (at most 255 characters)";
    case NameFault::invalid_character:
      return "cannot write " + quoted(output) +
             ": its name holds a character that no file name may hold (one of < > : \" | ? *)";
  }
  // Writing puts the updater in place of an earlier file of that name, so an output that is one of
  // the inputs would cost the user that input.
  if (pack_platform.same_file(output, request.firmware)) return name + " is the firmware file itself";
  if (pack_platform.same_file(output, request.program)) return name + " is the program it copies";
  if (!pack_platform.folder_of_exists(output)) return "cannot write " + quoted(output) + ": its folder does not exist";
  return {};
}

// Every failure gives a non-empty text, which is how the caller tells it from success. Only the
// two failures that come from a library call carry its status number.
std::string write_problem(const UpdaterResult& result, const std::string& output) {
  const std::string name = quoted(output);
  switch (result.failure) {
    case UpdaterFailure::none:
      return {};
    case UpdaterFailure::cannot_create:
      return "cannot write " + name + ": no file can be created in its folder";
    case UpdaterFailure::cannot_read_program:
      return "cannot write " + name + ": reading the program failed";
    case UpdaterFailure::cannot_write:
      return "cannot write " + name + ": writing failed (is the disk full?)";
    case UpdaterFailure::cannot_embed:
      return "cannot write " + name + ": appending the firmware failed (file error " +
             std::to_string(static_cast<int>(result.status)) + ")";
    case UpdaterFailure::does_not_load_back:
      return "the written updater does not load back (file error " + std::to_string(static_cast<int>(result.status)) +
             "); " + name + " was not written";
    case UpdaterFailure::loads_back_differently:
      return "the written updater loads back other firmware than was written; " + name + " was not written";
    case UpdaterFailure::cannot_replace:
      return "cannot put the updater in place of " + name + " (is it in use or read-only?)";
  }
  return "cannot write " + name;
}

}  // namespace

// The order matters: the firmware is loaded first because the default output name is made from its
// description, and the output is checked after the program because it is compared with both
// inputs. On failure the summary may be partly filled, so only error is meaningful then.
bool pack_updater(const PackRequest& request, PackSummary* summary, std::string* error) {
  *summary = PackSummary{};
  uint8_t* loaded = nullptr;
  FileError status = FILE_OK;
  if (!fw_load_bin(request.firmware.c_str(), &loaded, kStartupImageLimit, &summary->firmware, &status)) {
    *error =
        "cannot use the firmware file " + quoted(request.firmware) + ": " + firmware_problem(status, request.firmware);
    return false;
  }
  // No return lies between the successful load and this line, so the buffer is handed over before
  // any later check can leave the function.
  const ImageBuffer image(loaded);
  // A raw image file is the image: its digest is the buffer's, the very bytes appended.
  if (!loaded_file_sha256(file_name(request.firmware.c_str()), false, image.get(), summary->firmware.size,
                          &summary->firmware_sha256, &status)) {
    *error = "cannot use the firmware file " + quoted(request.firmware) + ": " + firmware_problem(status, request.firmware);
    return false;
  }
  // Parsed again from the bytes alone, because the loaded description may show the file's date
  // where the image has none. A zero date or version here means that the image itself carries
  // none.
  FirmwareInfo own = {};
  fw_parse_image(image.get(), summary->firmware.size, &own, nullptr);
  summary->image_dated = own.date != 0;
  summary->image_versioned = own.version != 0;

  const ProgramCheck check = check_program(request.program);
  *error = program_problem(check, request.program, request.replace);
  // The hint is given only when the default program was tried. A program that cannot be opened
  // already has a reason, so this never turns a success into an error.
  if (check.kind == ProgramKind::cannot_open && !request.program_named) *error += "; name it with --gui";
  if (!error->empty()) return false;
  // Past the check above, this kind can only mean that replace was asked for.
  summary->replaced = check.kind == ProgramKind::carries_firmware;
  summary->replaced_loaded = check.firmware_loaded;
  // Meaningful only when replaced_loaded is true; a damaged container is replaced too, but has no
  // description to show.
  summary->replaced_firmware = check.firmware;
  summary->signature_left_out = check.signature;

  summary->output = request.output.empty() ? updater_name(summary->firmware) : request.output;
  *error = output_problem(summary->output, request);
  if (!error->empty()) return false;

  // The copy ends with the program's sections, so its headers must not point at a signature it no longer has.
  std::vector<ClearedRange> cleared;
  // Each range is an offset and a length: 8 bytes for the directory entry (a 4-byte address and a
  // 4-byte size) and 4 for the header checksum. Without a signature the list stays empty and the
  // headers are copied as they are.
  if (check.signature) cleared = {{check.signature_entry_offset, 8}, {check.checksum_offset, 4}};
  // check.overlay is how many bytes of the program are copied. If the sections end at 280000 in a
  // file of 300000 bytes, the last 20000, a signature or old firmware, are dropped and the new
  // image follows the first 280000.
  const UpdaterResult written =
      write_updater(request.program, check.overlay, cleared, image.get(), summary->firmware.size, summary->output);
  *error = write_problem(written, summary->output);
  if (!error->empty()) return false;
  summary->output_size = written.size;
  summary->output_sha256 = written.sha256;
  return true;
}
