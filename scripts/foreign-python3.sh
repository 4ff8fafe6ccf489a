#!/usr/bin/env bash
# Writes DIR/python3, a python3 that is not Debian's (as pyenv's would be):
# a README's commands run with DIR first on the PATH must not reach it.
#   scripts/foreign-python3.sh DIR
set -euo pipefail
mkdir -p "$1"
cat > "$1/python3" <<'STUB'
#!/bin/sh
echo "python3 from the PATH: not Debian's interpreter" >&2
exit 1
STUB
chmod +x "$1/python3"
