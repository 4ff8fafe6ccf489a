#!/usr/bin/env bash
# Prints the Nth ```sh block (from 1) under the README heading HEADING, up to
# the next heading of any level (a '#' line in a code block is none), so
# that the tests run the README's commands exactly as written; LANGUAGE
# picks ```LANGUAGE blocks in place of ```sh ones.
#   scripts/readme-block.sh "## Try it without hardware" 2 [README.md [LANGUAGE]]
set -euo pipefail
heading=$1
number=$2
readme=${3:-$(dirname "$0")/../README.md}
language=${4:-sh}
block=$(awk -v heading="$heading" -v number="$number" -v fence="\`\`\`$language" '
    /^```/ && !fenced { fenced = 1; if (inside && $0 == fence) { count++; taking = (count == number) }; next }
    /^```$/ && fenced { fenced = 0; if (taking) { taking = 0; found = 1 }; next }
    !fenced && /^#+ / { inside = ($0 == heading) }
    taking { print }
    END { exit found ? 0 : 1 }
' "$readme") || { echo "$0: no block $number under '$heading' in $readme" >&2; exit 1; }
printf '%s\n' "$block"
