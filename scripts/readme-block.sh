#!/usr/bin/env bash
# Prints the Nth ```sh block (from 1) under the README heading HEADING, up to
# the next heading of any level, so that the tests run the README's commands
# exactly as written.
#   scripts/readme-block.sh "## Try it without hardware" 2 [README.md]
set -euo pipefail
heading=$1
number=$2
readme=${3:-$(dirname "$0")/../README.md}
block=$(awk -v heading="$heading" -v number="$number" '
    /^#+ / { inside = ($0 == heading) }
    inside && /^```sh$/ { count++; taking = (count == number); next }
    taking && /^```$/ { taking = 0; found = 1; next }
    taking { print }
    END { exit found ? 0 : 1 }
' "$readme") || { echo "$0: no block $number under '$heading' in $readme" >&2; exit 1; }
printf '%s\n' "$block"
