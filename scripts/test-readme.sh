#!/usr/bin/env bash
# Runs the README's "Try it without hardware" commands as written, the way a
# reader pastes them: the simulator's line in one shell, the session's lines
# one after the other in another, in a fresh folder that sees the build and
# the examples. A feeder stands in for the person typing 7FF#0102 into the
# simulator. Everything started here is stopped on exit.
#   scripts/test-readme.sh      (after cmake --build --preset linux)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
heading="## Try it without hardware"
sim_block=$("$root/scripts/readme-block.sh" "$heading" 1)
session_block=$("$root/scripts/readme-block.sh" "$heading" 2)

# shellcheck source=scripts/typed-sim.sh
. "$root/scripts/typed-sim.sh"

work=$(mktemp -d)
trap 'stop_typed_sim; rm -rf "$work"' EXIT
fail() { echo "test-readme: $*" >&2; for f in sim.out sim.err session.out session.err; do echo "--- $f" >&2; cat "$work/$f" >&2 2>/dev/null || true; done; exit 1; }

ln -s "$root/build" "$work/build"
ln -s "$root/examples" "$work/examples"
cd "$work"
start_typed_sim "7FF#0102" taverlin-com3 bash -euc "exec $sim_block" || fail "the simulator made no link"

timeout 60 bash -euc "$session_block" > session.out 2> session.err || fail "the session's commands failed"
# Transparent mode carries the data alone: the bus gets the converter's own
# identifier (CAN/can_id 291 = 0x123) for both frames.
grep -q ' 123#1122$' sim.out && grep -q ' 123#AABB$' sim.out || fail "the sent frames did not reach the bus"
grep -q ' COM3 7FF#0102$' bus.log || fail "the typed frame is not in bus.log"
grep -q 'the library accepts this file' session.out || fail "taverlin-config did not accept the example"

stop_typed_sim
[ ! -e taverlin-com3 ] || fail "the link outlived the simulator"

# The sharing commands name configurations that exist, and every example
# configuration the README names is one the library takes.
for ini in $("$root/scripts/readme-block.sh" "## Sharing a converter" 1 | grep -o '[^ ]*\.ini'); do
    [ -f "$root/$ini" ] || fail "the sharing commands name $ini, which is not in the repository"
done
for ini in $(grep -o 'examples/conf/[A-Za-z0-9_.-]*\.ini' "$root/README.md" | sort -u); do
    "$root/build/linux/tools/taverlin-config" "$root/$ini" > /dev/null || fail "the library refuses $ini"
done
echo "test-readme: the README's session works as written"
