#!/usr/bin/env bash
# Installs the built library into a scratch prefix, then builds a small consumer program
# against it twice: with find_package(velmora) and with pkg-config, and the example programs
# of examples/ with find_package.
set -euo pipefail
build=$1; work=$2
here=$(cd "$(dirname "$0")" && pwd)
rm -rf "$work"; mkdir -p "$work"
prefix="$work/prefix"
cmake --install "$build" --prefix "$prefix" > "$work/install.log"
test -f "$prefix/lib/libvelmora.a" || { echo "libvelmora.a not installed"; exit 1; }
test -f "$prefix/lib/pkgconfig/velmora.pc" || { echo "velmora.pc not installed"; exit 1; }

# 1. CMake package.
cmake -S "$here/consumer" -B "$work/cmake-build" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" \
  -DCMAKE_BUILD_TYPE=Release > "$work/configure.log"
cmake --build "$work/cmake-build" > "$work/build.log"
out=$("$work/cmake-build/consumer")
[ "$out" = "consumer ok 9.5.0.84" ] || { echo "cmake consumer printed: $out"; exit 1; }
# The example projects examples/<name>/, built the same way.
"$here/examples.sh" "$prefix" "$work"

# 2. pkg-config.
export PKG_CONFIG_PATH="$prefix/lib/pkgconfig"
c++ -o "$work/consumer-pc" "$here/consumer/consumer.cpp" $(pkg-config --cflags --libs velmora)
out=$("$work/consumer-pc")
[ "$out" = "consumer ok 9.5.0.84" ] || { echo "pkg-config consumer printed: $out"; exit 1; }

# 3. The example programs under examples/, configured against the installed package.
cmake -S "$here/../../examples" -B "$work/examples-build" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" \
  -DCMAKE_BUILD_TYPE=Release > "$work/examples-configure.log"
cmake --build "$work/examples-build" > "$work/examples-build.log" || { cat "$work/examples-build.log"; exit 1; }
mkdir -p "$work/examples-run"
out=$("$work/examples-build/json_example" "$work/examples-run")
[ "$out" = "json example ok" ] || { echo "json example printed: $out"; exit 1; }
echo "install package ok"
