#!/bin/bash
# tools/demo --native as a newcomer runs it, on the native build as it is: the last query and the saved state show
# the firmware the demo programmed, and the README shows the same lines.
# Usage: demo_native_test.sh SOURCE_DIR NATIVE_BUILD_DIR
set -u
source_dir=$1 build_dir=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

Z512_DEMO_BUILD="$build_dir" Z512_DEMO_DIR="$work/demo" timeout -k 5 120 "$source_dir/tools/demo" --native >"$work/out" 2>&1 ||
  fail "the demo ended with $?: $(tail -5 "$work/out")"

query="Firmware found: version 1.06 (20091201), size 24576, crc32 = 9F2A22E6, mode = 00000001."
state="version=0x00000106 date=0x20091201 size=24576 crc32=0x9F2A22E6 mode=0x00000001"
# The last lines: the query after the update, a blank line, the saved state.
tail -4 "$work/out" >"$work/last"
printf '%s\n' "$query" "" "Saved module state (demo/state/universal-0.info):" "$state" >"$work/expected"
# The state's folder is the temporary one here: only its end is compared.
sed -i 's|^Saved module state (.*/demo/state/|Saved module state (demo/state/|' "$work/last"
diff -u "$work/expected" "$work/last" >"$work/diff" || fail "the demo's last lines differ: $(cat "$work/diff")"
# The update itself was reported.
grep -q '^Firmware successfully updated\.$' "$work/out" || fail "no successful update in the demo"
# The README shows what the demo prints.
grep -qxF "    $query" "$source_dir/README.md" || fail "README does not show the demo's last query"
grep -qxF "    $state" "$source_dir/README.md" || fail "README does not show the demo's saved state"

[ "$failures" -eq 0 ] && echo "demo --native: ok"
exit $((failures > 0))
