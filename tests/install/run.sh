#!/usr/bin/env bash
# Installs the built library into a scratch prefix, checks that exactly the public headers and
# what they include were installed (each public header compiling on its own against the
# prefix alone), then builds a small consumer program against it twice: with
# find_package(velmora) and with pkg-config, and every example program of examples/ with
# find_package.
set -euo pipefail
build=$1; work=$2
here=$(cd "$(dirname "$0")" && pwd)
rm -rf "$work"; mkdir -p "$work"
prefix="$work/prefix"
cmake --install "$build" --prefix "$prefix" > "$work/install.log"
test -f "$prefix/lib/libvelmora.a" || { echo "libvelmora.a not installed"; exit 1; }
test -f "$prefix/lib/pkgconfig/velmora.pc" || { echo "velmora.pc not installed"; exit 1; }

# 0. The headers: the installed set is the list the build wrote, and each public header
# compiles alone against the installed ones.
inc="$prefix/include/velmora"
diff <(cd "$inc" && find . -type f | sed 's|^\./||' | sort) <(sort "$build/velmora-installed-headers.txt") \
  > "$work/headers.diff" || { echo "installed headers differ from the list:"; cat "$work/headers.diff"; exit 1; }
while read -r h; do
  [ -n "$h" ] || continue
  printf '#include "%s"\n' "$h" > "$work/one-header.cpp"
  c++ -std=c++17 -fsyntax-only -I"$inc" "$work/one-header.cpp" 2> "$work/one-header.log" \
    || { echo "public header $h does not compile against the installed headers:"; cat "$work/one-header.log"; exit 1; }
done < "$build/velmora-public-headers.txt"

# The examples are installed with the package.
for e in zip tls smime eml; do
  test -f "$prefix/share/velmora/examples/${e}_example.cpp" && test -f "$prefix/share/velmora/examples/$e/CMakeLists.txt" \
    || { echo "example $e not installed under share/velmora/examples"; exit 1; }
done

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
