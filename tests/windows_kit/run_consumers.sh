#!/usr/bin/env bash
# Runs the MSVC-built and the MinGW-built consumer of one width, each beside
# its DLL in DIR, under the Wine prefix of scripts/with-wine-ports.sh.
# Wine's own messages go to DIR/wine.err (a Wine server that one of them
# starts writes there too, up to its object list when it is ended) and are
# shown only when a program fails.
#   run_consumers.sh DIR LABEL VERSIONED_FILES
set -euo pipefail
dir=$1
label=$2
export TAVERLIN_VERSIONED_FILES=$3
cd "$dir"
for program in msvc_consumer mingw_consumer; do
    echo "$label $program:"
    if ! wine "./$program.exe" 2>> wine.err; then
        cat wine.err >&2
        exit 1
    fi
done
