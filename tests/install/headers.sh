#!/usr/bin/env bash
# What the public headers leave in a program that includes them, all of them at once through
# <velmora/...> as an application does (INCLUDE: the build tree's include directory):
# 1. Qt's `emit`: after `#define emit` (as <QObject> has it) every header compiles, and the
#    definition is still in place after them;
# 2. no helper macro: none of the names the installed headers #define is defined after them
#    (`-dM -E`).
set -euo pipefail
inc=$1; public=$2; installed=$3; work=$4
cxx=${CXX:-c++}
rm -rf "$work"; mkdir -p "$work"
includes=$(sed -n 's|^\(.\+\)$|#include <velmora/\1>|p' "$public")
[ -n "$includes" ] || { echo "no public headers listed in $public"; exit 1; }

{ echo '#define emit'; printf '%s\n' "$includes"
  echo '#ifndef emit'; echo '#error "the headers took away the definition of emit"'; echo '#endif'
} > "$work/emit.cpp"
"$cxx" -std=c++17 -Wall -Wextra -Werror -fsyntax-only -I"$inc" "$work/emit.cpp" > "$work/emit.log" 2>&1 \
  || { cat "$work/emit.log"; echo "the public headers do not compile after #define emit"; exit 1; }

printf '%s\n' "$includes" > "$work/all.cpp"
"$cxx" -std=c++17 -dM -E -I"$inc" "$work/all.cpp" > "$work/macros.txt"
defined=$(sed -n 's/^#define \([A-Za-z_][A-Za-z0-9_]*\).*/\1/p' "$work/macros.txt" | sort -u)
helpers=$(sed 's|^|'"$inc"'/velmora/|' "$installed" | xargs sed -n 's/^[[:space:]]*#[[:space:]]*define[[:space:]]\+\([A-Za-z_][A-Za-z0-9_]*\).*/\1/p' | sort -u)
[ -n "$helpers" ] || { echo "no #define found in the installed headers"; exit 1; }
left=$(comm -12 <(printf '%s\n' "$defined") <(printf '%s\n' "$helpers"))
if [ -n "$left" ]; then
  echo "macros of the public headers still defined after them:"; printf '  %s\n' $left; exit 1
fi
echo "public headers ok"
