#!/usr/bin/env bash
# The source tree inside another project's build (tests/install/parent/), as its users add it:
# 1. through add_subdirectory: configured with the prefix /usr, the multiarch libdir
#    lib/x86_64-linux-gnu and the install rules asked for, the parent builds the library and
#    the consumer program (<velmora/...> includes) and runs it; the install into a DESTDIR
#    puts velmora.pc in lib/x86_64-linux-gnu/pkgconfig, and the consumer built from what
#    pkg-config reads there links and runs;
# 2. through FetchContent_MakeAvailable from a local path: configured without install rules of
#    the library, and the consumer compiled against the library's build tree (its link is the
#    same target's as in 1);
# 3. with the library's tests asked for (VELMORA_TESTS=ON) beside the parent's own test_json:
#    configured, the tests under names of their own (velmora_test_json).
# In 1 and 2 the build graph holds the parent's test_json and none of the library's tests, its
# console program or its fuzz replay; the library's sources are only those of its own tree
# (none of the parent's src/); the consumer is compiled with the build tree's include directory,
# which holds exactly the installed headers, and not with the library's src/.
# One full build of the library (1); JOBS caps its parallel jobs.
set -euo pipefail
source=$(realpath "$1"); work=$(realpath -m "$2")
here=$(cd "$(dirname "$0")" && pwd)
parent=$here/parent
jobs=${JOBS:-$(nproc)}
rm -rf "$work"; mkdir -p "$work"
fail() { echo "$*"; exit 1; }

configure() { # tree how [cmake options...]
  local b=$1 how=$2; shift 2
  cmake -S "$parent" -B "$b" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELMORA_SOURCE_TREE="$source" \
    -DPARENT_USES="$how" "$@" > "$b.log" 2>&1 || { cat "$b.log"; fail "$how: the parent does not configure"; }
}

# The build graph of a parent tree whose library's binary directory is libdir (relative to it).
check_graph() { # tree how libdir
  local b=$1 how=$2 libdir=$3
  local targets
  targets=$(ninja -C "$b" -t targets all | sed 's/: .*//')
  grep -qx 'test_json' <<< "$targets" || fail "$how: the parent's own test_json is not in its build graph"
  local own
  own=$(grep -E '(^|/)(velmora_)?(test_[a-z0-9]+|vmconsole|fuzzreplay)$' <<< "$targets" | grep -vx 'test_json' || true)
  [ -z "$own" ] || fail "$how: the parent's build graph holds the library's own programs:" $own
  ! grep -q 'gtest' "$b/build.ninja" || fail "$how: the parent's build graph links GoogleTest"
  local inputs
  inputs=$(ninja -C "$b" -t inputs velmora)
  grep -q "$source/src/compress/Lzma.cpp" <<< "$inputs" || fail "$how: the library's sources are not its own src/"
  ! grep -q "$parent/src" <<< "$inputs" || fail "$how: the library takes in the parent's own sources"
  diff <(cd "$b/$libdir/include/velmora" && find . \( -type f -o -type l \) | sed 's|^\./||' | sort) \
    <(sort "$b/$libdir/velmora-installed-headers.txt") > "$b.headers.diff" \
    || { cat "$b.headers.diff"; fail "$how: the build tree's include directory is not the installed headers"; }
  local cmd
  cmd=$(ninja -C "$b" -t commands consumer | grep -- 'consumer\.cpp' | head -n 1)
  grep -q -- "-I$b/$libdir/include" <<< "$cmd" || fail "$how: the consumer is not compiled with the build tree's include directory: $cmd"
  ! grep -q -- "$source/src" <<< "$cmd" || fail "$how: the consumer is handed the library's internal headers: $cmd"
}

# 1. add_subdirectory, with a multiarch install.
sub=$work/subdirectory
configure "$sub" subdirectory -DVELMORA_INSTALL=ON -DCMAKE_INSTALL_PREFIX=/usr -DCMAKE_INSTALL_LIBDIR=lib/x86_64-linux-gnu
check_graph "$sub" subdirectory velmora
cmake --build "$sub" -j "$jobs" > "$sub.build.log" 2>&1 || { tail -n 50 "$sub.build.log"; fail "subdirectory: the parent does not build"; }
out=$("$sub/consumer") || true
[ "$out" = "consumer ok 9.5.0.84" ] || fail "subdirectory: the consumer printed: $out"
[ "$("$sub/test_json")" = "parent's own test_json" ] || fail "subdirectory: the parent's test_json is not its own"

dest=$work/destdir
DESTDIR=$dest cmake --install "$sub" > "$work/install.log" 2>&1 || { cat "$work/install.log"; fail "the DESTDIR install failed"; }
pcdir=$dest/usr/lib/x86_64-linux-gnu/pkgconfig
test -f "$pcdir/velmora.pc" || fail "velmora.pc is not in lib/x86_64-linux-gnu/pkgconfig"
test -f "$dest/usr/lib/x86_64-linux-gnu/libvelmora.a" || fail "libvelmora.a is not in lib/x86_64-linux-gnu"
export PKG_CONFIG_PATH=$pcdir
for v in prefix:usr libdir:usr/lib/x86_64-linux-gnu includedir:usr/include; do
  got=$(realpath -m "$(pkg-config --variable="${v%%:*}" velmora)")
  [ "$got" = "$dest/${v#*:}" ] || fail "velmora.pc: ${v%%:*} resolves to $got, not $dest/${v#*:}"
done
c++ -std=c++17 -o "$work/consumer-pc" "$here/consumer/consumer.cpp" $(pkg-config --cflags --libs velmora) \
  > "$work/consumer-pc.log" 2>&1 || { cat "$work/consumer-pc.log"; fail "the consumer does not build from the multiarch velmora.pc"; }
out=$("$work/consumer-pc") || true
[ "$out" = "consumer ok 9.5.0.84" ] || fail "the consumer built through the multiarch velmora.pc printed: $out"

# 2. FetchContent from a local path.
fc=$work/fetchcontent
configure "$fc" fetchcontent
check_graph "$fc" fetchcontent _deps/velmora-build
# Not asked for, the install rules are not there: the parent's install puts nothing of the library.
! grep -qE 'libvelmora\.a|velmora\.pc|include/velmora' "$fc/_deps/velmora-build/cmake_install.cmake" \
  || fail "fetchcontent: the library installs itself with the parent though not asked to"
obj=$(ninja -C "$fc" -t targets all | sed -n 's|^\(CMakeFiles/consumer\.dir/.*consumer\.cpp\.o\): .*|\1|p')
[ -n "$obj" ] || fail "fetchcontent: no object of the consumer in the build graph"
ninja -C "$fc" -j "$jobs" "$obj" > "$fc.build.log" 2>&1 || { tail -n 50 "$fc.build.log"; fail "fetchcontent: the consumer does not compile"; }

# 3. The library's tests beside the parent's test_json.
tests=$work/with-tests
configure "$tests" subdirectory -DVELMORA_TESTS=ON
targets=$(ninja -C "$tests" -t targets all)
grep -q '^velmora/tests/velmora_test_json: ' <<< "$targets" \
  || fail "with its tests asked for, the library's test_json program is not velmora_test_json"
echo "subproject ok"
