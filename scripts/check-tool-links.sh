#!/usr/bin/env bash
# Checks that each tool takes the library's exports from the shared library:
# a tool that links the static core as well (for the configuration check)
# could otherwise carry a copy of its own and never exercise the library it
# is installed with.
# Usage: check-tool-links.sh TOOL...
set -euo pipefail
status=0
for tool in "$@"; do
  own=$(nm --defined-only "$tool" | awk '$3 ~ /^VELA_/ {print $3}')
  used=$(nm --undefined-only "$tool" | awk '$2 ~ /^VELA_/ {print $2}' | wc -l)
  if [ -n "$own" ] || [ "$used" -eq 0 ]; then
    echo "FAIL: $tool does not take the exports from the shared library (defines: ${own:-none})"
    status=1
  fi
done
[ $status -eq 0 ] && echo "tools: $# take the exports from the shared library"
exit $status
