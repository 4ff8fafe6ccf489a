#!/usr/bin/env bash
# Checks a taverlin-server unit: systemd-analyze rates its sandbox at
# MAX_EXPOSURE or better (default 3.5; 10 is fully exposed), and, when
# EXECUTABLE is given, finds no fault in its syntax (systemd-analyze verify
# warns of unknown keys and bad values and still exits 0, so any message
# fails; it needs the ExecStart program to exist, EXECUTABLE stands in).
#   scripts/check-systemd-unit.sh UNIT [EXECUTABLE] [MAX_EXPOSURE]
set -euo pipefail
unit=$1
executable=${2:-}
max_exposure=${3:-3.5}
fail() { echo "check-systemd-unit: FAIL: $*" >&2; exit 1; }
command -v systemd-analyze >/dev/null || fail "no systemd-analyze (Debian's systemd package)"

report=$(systemd-analyze security --offline=yes "$unit" 2>&1) || true
exposure=$(sed -n 's/^→ Overall exposure level for .*: \([0-9.]*\) .*/\1/p' <<< "$report")
[ -n "$exposure" ] || { echo "$report" >&2; fail "systemd-analyze security gave no exposure level for $unit"; }
if awk -v e="$exposure" -v m="$max_exposure" 'BEGIN { exit !(e > m) }'; then
    grep '✗' <<< "$report" >&2 || true
    fail "$(basename "$unit") is exposed at $exposure, above $max_exposure"
fi
echo "$(basename "$unit"): exposure $exposure (at most $max_exposure)"

[ -n "$executable" ] || exit 0
# The unit as it would be installed, its program replaced by EXECUTABLE, in
# a folder of its own so that verify reads no other unit.
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
program=$(sed -n 's/^ExecStart=\([^ ]*\).*/\1/p' "$unit")
[ -n "$program" ] || fail "$unit has no ExecStart"
sed "s|^ExecStart=$program |ExecStart=$executable |" "$unit" > "$scratch/$(basename "$unit")"
if ! messages=$(cd "$scratch" && systemd-analyze verify --man=no "./$(basename "$unit")" 2>&1); then
    if grep -qiE 'system has not been booted with systemd|failed to (connect|initialize)' <<< "$messages"; then
        echo "$(basename "$unit"): systemd-analyze verify cannot run here, skipped: $messages"
        exit 0
    fi
    fail "systemd-analyze verify refused $(basename "$unit"): $messages"
fi
[ -z "$messages" ] || fail "systemd-analyze verify found faults in $(basename "$unit"): $messages"
echo "$(basename "$unit"): systemd-analyze verify finds no fault"
