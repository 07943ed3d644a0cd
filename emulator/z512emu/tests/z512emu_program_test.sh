#!/bin/bash
# z512emu.exe as a user runs it under Wine: load, save and clear, and a failed load that leaves the bus alone.
# Usage: z512emu_program_test.sh WINE_RUN PREFIX Z512EMU_EXE   (the driver must be running in PREFIX)
set -u
wine_run=$1 prefix=$2 exe=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
emu() { "$wine_run" "$prefix" "$exe" "$@" 2>"$work/stderr"; }

printf 'ABCDEFGHIJ' >"$work/image.bin"
cat >"$work/good.txt" <<'SCENARIO'
# one module, flash from a file beside the scenario
[module]
driver = universal
slot = 5
page_size = 16
max_firmware_size = 20
flash = image.bin
SCENARIO
cat >"$work/bad.txt" <<'SCENARIO'
[module]
driver = legacy
slot = 300
SCENARIO
cat >"$work/missing.txt" <<'SCENARIO'
[module]
driver = legacy
slot = 1
flash = nowhere.bin
SCENARIO

emu load "$work/good.txt" || fail "load of a good scenario: $(cat "$work/stderr")"
[ -s "$work/stderr" ] && fail "load of a good scenario wrote to the error stream"
emu save "$work/saved" || fail "save: $(cat "$work/stderr")"
expected_flash=$(printf 'ABCDEFGHIJ'; printf '\377%.0s' 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21 22)
cmp -s "$work/saved/universal-5.flash" <(printf '%s' "$expected_flash") ||
  fail "universal-5.flash is not the file's bytes then erased flash up to a whole page"
grep -q '^version=0x00000000 date=0x00000000 size=10 crc32=0x' "$work/saved/universal-5.info" ||
  fail "universal-5.info: $(cat "$work/saved/universal-5.info")"
if [ ! -f "$work/saved/requests.log" ] || [ -s "$work/saved/requests.log" ]; then fail "requests.log is not empty"; fi

# A scenario with an error: file, line and reason on the error stream, exit 1, the bus as it was.
emu load "$work/bad.txt"
status=$?
[ $status = 1 ] || fail "load of a bad scenario exited $status"
grep -q 'bad.txt:3: ' "$work/stderr" || fail "no file and line in: $(cat "$work/stderr")"
emu load "$work/missing.txt"
[ $? = 1 ] || fail "load with a missing flash file did not fail"
grep -q 'missing.txt:4: ' "$work/stderr" || fail "no file and line in: $(cat "$work/stderr")"
emu save "$work/after-bad" || fail "save after a failed load"
[ "$(cd "$work/after-bad" && ls)" = "$(printf 'requests.log\nuniversal-5.flash\nuniversal-5.info')" ] ||
  fail "a failed load changed the bus: $(ls "$work/after-bad")"

# Windows paths work as well as Linux ones.
emu load "Z:${work//\//\\}\\good.txt" || fail "load by a Windows path: $(cat "$work/stderr")"

emu clear || fail "clear: $(cat "$work/stderr")"
emu save "$work/cleared" || fail "save after clear"
[ "$(ls "$work/cleared")" = requests.log ] || fail "clear left modules: $(ls "$work/cleared")"

emu frobnicate
[ $? = 2 ] || fail "an unknown command did not exit 2"
grep -q '^usage: z512emu' "$work/stderr" || fail "no usage text"

[ $failures = 0 ] && echo "all z512emu program checks passed"
exit $((failures > 0))
