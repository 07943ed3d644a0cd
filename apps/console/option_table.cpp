/*
 * Holds the table of command-line options as data: one row ties an option's id and spelling to its
 * value, the commands that take it and its usage text. The rows are built once, on the first call,
 * and later calls give out the same storage. con_run passes the table to the command-line parser
 * together with the command table.
 */
#include "option_table.h"

#include <vector>

#include "image_digest.h"

// Fields are filled by position, so --sha256 must spell out false before it can name
// sha256_text_valid; rows that stop earlier leave both at their defaults. The usage text repeats
// the command set by hand: --wait lists query, update and verify and says "i, w, v", so change
// both together.
OptionTable con_options() {
  using C = CommandId;
  // {id, "--name", value name or nullptr for a flag, {the commands that take it}, "usage line"},
  static const std::vector<OptionEntry> options = {
      {OptionId::module,
       "--module",
       "DRIVER:SLOT",
       {C::query, C::dump, C::update, C::verify},
       "i, r, w, v on that module alone, named as\nl lists it (vexousbu:3, vexousb:0); given\nseveral times: on each "
       "of them at once",
       true},
      {OptionId::all,
       "--all",
       nullptr,
       {C::query, C::dump, C::update, C::verify},
       "i, r, w, v on every attached module at once"},
      {OptionId::verify, "--verify", nullptr, {C::update}, "w: read every page back after the update and compare"},
      {OptionId::wait,
       "--wait",
       nullptr,
       {C::query, C::update, C::verify},
       "i, w, v: wait for a device to be attached"},
      {OptionId::repeat,
       "--repeat",
       nullptr,
       {C::query, C::update, C::verify},
       "i, w, v: device after device until Ctrl+C"},
      {OptionId::backup,
       "--backup",
       "BACKUP",
       {C::update},
       "w: dump the firmware into BACKUP first (into that\nfolder with --all, --repeat or several --module);\n"
       "no update when that fails"},
      {OptionId::dry_run,
       "--dry-run",
       nullptr,
       {C::update},
       "w: check the module and the file, say what would\nchange, write nothing"},
      {OptionId::if_different,
       "--if-different",
       nullptr,
       {C::update},
       "w: no update when the module holds that firmware\nand mode already"},
      {OptionId::report,
       "--report",
       "FILE",
       {C::dump, C::update, C::verify},
       "r, w, v: append one JSON line per module to FILE"},
      {OptionId::json,
       "--json",
       nullptr,
       {C::query, C::dump, C::update, C::verify, C::list, C::file_info},
       "JSON Lines on standard output, for programs"},
      {OptionId::sha256,
       "--sha256",
       "HEX",
       {C::update, C::verify, C::file_info},
       "w, v, f: refuse the file, before any module is\ntouched, unless its SHA-256 is HEX",
       false,
       sha256_text_valid},
      {OptionId::no_downgrade,
       "--no-downgrade",
       nullptr,
       {C::update},
       "w: no update when the module holds a newer version"},
  };
  // The pointer leads into the vector's own storage, so the vector must stay static; a local one
  // would be gone on return.
  return {options.data(), options.size()};
}
