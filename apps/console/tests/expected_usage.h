// The usage text as the console prints it: the five lines it has always had, then the lines of the tables of
// commands and options.
#pragma once
#include <string>

// Inline gives all files that include this header one shared string. It holds the heading and the
// forms of i, r and w, with r taking two lines because its file name wraps. Descriptions begin
// after 35 characters, so a wrapped line carries 35 spaces to stay in that column.
inline const std::string kUsageFixedLines =
    "Syntax:\n"
    "    z512fwtool i                 - Query current firmware and display information.\n"
    "    z512fwtool r                 - Dump current firmware from flash into file\n"
    "                                   named \"modulename_version_date.bin\"\n"
    "    z512fwtool w filename {0|1}  - Update firmware from filename, fast_run = 0 or 1\n";
// Must stay below kUsageFixedLines: both strings are built at start-up, and this one copies the
// other, which therefore has to be built first. The compiler joins the neighbouring literals into
// one before the plus is applied, so a single addition makes the whole text. Spaces and line
// breaks are part of the value, so a new command or option needs its own \n and the same
// 35-character column for its description.
inline const std::string kUsageText =
    kUsageFixedLines +
    "    z512fwtool r filename        - Dump current firmware from flash into filename\n"
    "    z512fwtool l                 - List every attached module: DRIVER:SLOT,\n"
    "                                   bootrom and firmware\n"
    "    z512fwtool v filename        - Compare current firmware with filename\n"
    "    z512fwtool f filename        - Show the firmware that filename holds (no device)\n"
    "    --module DRIVER:SLOT         - i, r, w, v on that module alone, named as\n"
    "                                   l lists it (vexousbu:3, vexousb:0); given\n"
    "                                   several times: on each of them at once\n"
    "    --all                        - i, r, w, v on every attached module at once\n"
    "    --verify                     - w: read every page back after the update and compare\n"
    "    --wait                       - i, w, v: wait for a device to be attached\n"
    "    --repeat                     - i, w, v: device after device until Ctrl+C\n"
    "    --backup BACKUP              - w: dump the firmware into BACKUP first (into that\n"
    "                                   folder with --all, --repeat or several --module);\n"
    "                                   no update when that fails\n"
    "    --dry-run                    - w: check the module and the file, say what would\n"
    "                                   change, write nothing\n"
    "    --if-different               - w: no update when the module holds that firmware\n"
    "                                   and mode already\n"
    "    --report FILE                - r, w, v: append one JSON line per module to FILE\n"
    "    --json                       - JSON Lines on standard output, for programs\n"
    "    --sha256 HEX                 - w, v, f: refuse the file, before any module is\n"
    "                                   touched, unless its SHA-256 is HEX\n"
    "    --no-downgrade               - w: no update when the module holds a newer version\n";
