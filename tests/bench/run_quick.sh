#!/usr/bin/env bash
# Runs a benchmark script in its quick mode and checks that it finishes and
# ends in its result: a ratio where 32-bit x86 programs run natively, its
# "runs emulated" line where they run under the emulator. It tests the
# script, not the speed: the figures are not judged.
#   run_quick.sh SCRIPT [ARGUMENT...]
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
status=0
output=$("$@") || status=$?
printf '%s\n' "$output"
[ "$status" = 0 ] || exit "$status"
if [ "$("$top/tools/i386-route")" = native ]; then
	expected='ratio[^:]*: [0-9]+\.[0-9]+'
else
	expected=' runs emulated: 32-bit x86 programs run under a user-mode emulator'
fi
grep -Eq -- "$expected" <<<"$output" || {
	echo "run_quick.sh: no line matches '$expected'" >&2
	exit 1
}
