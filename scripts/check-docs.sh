#!/usr/bin/env bash
# Builds the reference of the public API with Doxygen (docs/Doxyfile) into build/docs/html,
# and fails, listing them, on the "is not documented" warnings about the public handle headers:
# the src/<dir>/Vm*.h headers that declare a Vm class (the list the CMake configuration writes,
# build/release/velmora-public-headers.txt; without it, every such header found by a grep).
set -euo pipefail
cd "$(dirname "$0")/.."
command -v doxygen > /dev/null || { echo "doxygen is not installed (scripts/packages/docs.txt)"; exit 1; }
list=build/release/velmora-public-headers.txt
if [ -f "$list" ]; then
  headers=$(sed 's|^|src/|' "$list" | grep -v '^src/$')
else
  headers=$(for f in src/*/Vm*.h; do n=$(basename "$f" .h); grep -qE "^class $n([ :{]|$)|\($n," "$f" && echo "$f"; done)
fi
mkdir -p build/docs
# The settings of docs/Doxyfile, with INPUT the public headers only.
{ cat docs/Doxyfile; echo "INPUT = $(echo $headers)"; echo "FILE_PATTERNS = *.h"; echo "RECURSIVE = NO"; } \
  > build/docs/Doxyfile.public
rm -f build/docs/warnings.txt
doxygen build/docs/Doxyfile.public
undocumented=$(grep -E 'is not documented' build/docs/warnings.txt | sort -u || true)
echo "reference: build/docs/html/index.html"
if [ -n "$undocumented" ]; then
  echo "$undocumented"
  echo "$(printf '%s\n' "$undocumented" | wc -l) public members are not documented"
  exit 1
fi
echo "docs ok"
