#!/usr/bin/env bash
# Installs the built library into a scratch prefix and checks what an application gets:
# 0. exactly the public headers and what they include, under include/velmora/<dir>/, each public
#    header compiling alone as <velmora/<dir>/Vm....h> with -I<prefix>/include (and, through
#    the compatibility path -I<prefix>/include/velmora, as "<dir>/Vm....h");
# 1. a CMake package (find_package(velmora)) and 2. a pkg-config file that carry the include
#    directory once, the dependencies by name (no path of this machine) and no C++ standard
#    flag: a small consumer program is built through each, with C++17 and with C++20, and
#    through pkg-config both with `--cflags --libs` and with `--static --cflags --libs` (the
#    library is static only, so its .pc names what every consumer links outside the .private
#    fields);
# 3. the example programs of examples/, each project examples/<name>/ and all of them through
#    examples/CMakeLists.txt (with C++20); the examples without a server are run here, the
#    others by tests/examples/ from the build this script leaves in WORK/examples-build.
set -euo pipefail
build=$1; work=$2
here=$(cd "$(dirname "$0")" && pwd)
rm -rf "$work"; mkdir -p "$work"
prefix="$work/prefix"
cmake --install "$build" --prefix "$prefix" > "$work/install.log"
test -f "$prefix/lib/libvelmora.a" || { echo "libvelmora.a not installed"; exit 1; }
pc="$prefix/lib/pkgconfig/velmora.pc"
test -f "$pc" || { echo "velmora.pc not installed"; exit 1; }

# 0. The headers: the installed set is the list the build wrote, and each public header
# compiles alone against the installed ones, included the documented way and the old way.
inc="$prefix/include/velmora"
diff <(cd "$inc" && find . -type f | sed 's|^\./||' | sort) <(sort "$build/velmora-installed-headers.txt") \
  > "$work/headers.diff" || { echo "installed headers differ from the list:"; cat "$work/headers.diff"; exit 1; }
while read -r h; do
  [ -n "$h" ] || continue
  printf '#include <velmora/%s>\n' "$h" > "$work/one-header.cpp"
  c++ -std=c++17 -fsyntax-only -I"$prefix/include" "$work/one-header.cpp" 2> "$work/one-header.log" \
    || { echo "public header <velmora/$h> does not compile against the installed headers:"; cat "$work/one-header.log"; exit 1; }
  printf '#include "%s"\n' "$h" > "$work/one-header.cpp"
  c++ -std=c++17 -fsyntax-only -I"$inc" "$work/one-header.cpp" 2> "$work/one-header.log" \
    || { echo "public header $h does not compile through the compatibility path:"; cat "$work/one-header.log"; exit 1; }
done < "$build/velmora-public-headers.txt"

# The examples are installed with the package.
for src in "$here"/../../examples/*_example.cpp; do
  e=$(basename "$src" _example.cpp)
  test -f "$prefix/share/velmora/examples/${e}_example.cpp" && test -f "$prefix/share/velmora/examples/$e/CMakeLists.txt" \
    || { echo "example $e not installed under share/velmora/examples (with its project $e/)"; exit 1; }
done

# What the package files say: no compiler flag of the application's, no path of this machine,
# the include directory once.
if grep -nE -- '-std=|-O[0-9s]|-W' "$pc"; then echo "velmora.pc carries a compiler flag that is the application's choice"; exit 1; fi
targets=$(cat "$prefix"/lib/cmake/velmora/velmoraTargets*.cmake "$prefix"/lib/cmake/velmora/velmoraConfig.cmake)
if printf '%s\n' "$targets" | grep -nE '(INTERFACE_[A-Z_]+|IMPORTED_LOCATION[A-Z_]*) "([^"]*;)?/'; then echo "the CMake package names an absolute path"; exit 1; fi
if printf '%s\n' "$targets" | grep -n "$build"; then echo "the CMake package names the build directory"; exit 1; fi
incdirs=$(printf '%s\n' "$targets" | sed -n 's/.*INTERFACE_INCLUDE_DIRECTORIES "\(.*\)"/\1/p')
[ "$incdirs" = '${_IMPORT_PREFIX}/include' ] || { echo "CMake include directories: $incdirs"; exit 1; }
export PKG_CONFIG_PATH="$prefix/lib/pkgconfig"
cflags=$(pkg-config --cflags velmora)
[ "$(printf '%s\n' $cflags | grep -c -- '^-I')" = 1 ] || { echo "pkg-config --cflags: $cflags"; exit 1; }

# 1. CMake package: the package's own C++17 requirement, and an application asking for C++20.
# The consumer fails to compile when __cplusplus is below the value of the standard it asked for.
declare -A cplusplus=([17]=201703L [20]=202002L)
for std in "" 20; do
  b="$work/cmake-build$std"
  cmake -S "$here/consumer" -B "$b" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_BUILD_TYPE=Release \
    ${std:+-DCONSUMER_CXX_STANDARD=$std -DCONSUMER_CXX_VALUE=${cplusplus[$std]}} > "$b.log" 2>&1 \
    || { cat "$b.log"; echo "cmake consumer ($std): configure failed"; exit 1; }
  cmake --build "$b" >> "$b.log" 2>&1 || { cat "$b.log"; echo "cmake consumer ($std): build failed"; exit 1; }
  out=$("$b/consumer")
  [ "$out" = "consumer ok 9.5.0.84" ] || { echo "cmake consumer ($std) printed: $out"; exit 1; }
done
# The example projects examples/<name>/, built the same way.
"$here/examples.sh" "$prefix" "$work"

# 2. pkg-config, as the README gives it: the plain form and --static both link, since a static-only
# library's dependencies are every consumer's (none may hide in Requires.private or Libs.private).
if grep -nE '^(Requires|Libs)\.private:[[:space:]]*[^[:space:]]' "$pc"; then
  echo "velmora.pc puts libraries in a .private field: plain pkg-config --libs leaves them out"; exit 1
fi
for form in "" --static; do
  for std in 17 20; do
    c++ -std=c++$std -DVELMORA_CONSUMER_CXX=${cplusplus[$std]} -o "$work/consumer-pc$std" "$here/consumer/consumer.cpp" \
      $(pkg-config $form --cflags --libs velmora) 2> "$work/consumer-pc.log" \
      || { cat "$work/consumer-pc.log"; echo "pkg-config consumer (C++$std, pkg-config $form --cflags --libs) does not link"; exit 1; }
    out=$("$work/consumer-pc$std")
    [ "$out" = "consumer ok 9.5.0.84" ] || { echo "pkg-config consumer (C++$std, $form) printed: $out"; exit 1; }
  done
done

# 3. Every example program through examples/CMakeLists.txt, compiled as C++20, against the
# installed package.
cmake -S "$here/../../examples" -B "$work/examples-build" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" \
  -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_STANDARD=20 > "$work/examples-configure.log"
cmake --build "$work/examples-build" > "$work/examples-build.log" || { cat "$work/examples-build.log"; exit 1; }
mkdir -p "$work/examples-run"
out=$("$work/examples-build/json_example" "$work/examples-run")
[ "$out" = "json example ok" ] || { echo "json example printed: $out"; exit 1; }
echo "install package ok"
