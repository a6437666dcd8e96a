#!/usr/bin/env bash
# Builds each example project examples/<name>/ against the installed library (find_package)
# and runs its program <name>_example with a scratch directory as its argument. A program
# must exit 0 and print, as its last line, "<name> example ok". The examples that talk to a
# server (listed in $served) are only built here: tests/examples/ runs them against local
# servers.
set -euo pipefail
prefix=$1; work=$2
root=$(cd "$(dirname "$0")/../.." && pwd)
served="https jsonpost mail ssh sftp ftps mht"
found=0
for proj in "$root"/examples/*/CMakeLists.txt; do
  [ -f "$proj" ] || continue
  dir=$(dirname "$proj"); name=$(basename "$dir")
  build="$work/example-$name"
  cmake -S "$dir" -B "$build" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_BUILD_TYPE=Release \
    > "$build.log" 2>&1 || { cat "$build.log"; echo "example $name: configure failed"; exit 1; }
  cmake --build "$build" >> "$build.log" 2>&1 || { cat "$build.log"; echo "example $name: build failed"; exit 1; }
  case " $served " in *" $name "*) found=$((found + 1)); continue;; esac
  mkdir -p "$build/scratch"
  out=$("$build/${name}_example" "$build/scratch") || { echo "$out"; echo "example $name failed"; exit 1; }
  last=$(printf '%s\n' "$out" | tail -n 1)
  [ "$last" = "$name example ok" ] || { echo "$out"; echo "example $name printed: $last"; exit 1; }
  found=$((found + 1))
done
echo "examples ok ($found)"
