#!/usr/bin/env bash
# The archive's global symbols are the library's own: each one it defines is in namespace
# velmora or a member of a Vm... class (with their vtables, type information, thunks, guard
# variables and local statics), so that an application or another library linked beside it
# meets none of its names. The only others allowed are what every C++ object carries: the weak
# instantiations of the standard library's templates (std::, __gnu_cxx::), merged by the
# linker, and the unwinder's DW.ref.* indirections. A C symbol of bundled code
# (LzmaEnc_Create), a function outside the namespace or a class of another name is refused.
set -euo pipefail
archive=$1
syms=$(nm -g --defined-only "$archive" | awk 'NF == 3 { print $3 }' | sort -u)
[ "$(printf '%s\n' "$syms" | grep -c '^_ZN7velmora')" -gt 1000 ] || { echo "nm found no symbols of velmora:: in $archive"; exit 1; }
own='^_Z(T[VIST]|GV|Th[n0-9]*_|Tv[n0-9_]*_)?Z?N?[rVKRO]*(7velmora|[0-9]+Vm[A-Za-z0-9_]*)'
runtime='^(DW\.ref\.|_Z(T[VIST]|GV)?Z?N?[rVKRO]*(St|9__gnu_cxx))'
foreign=$(printf '%s\n' "$syms" | grep -vE "$own" | grep -vE "$runtime" || true)
if [ -n "$foreign" ]; then
  echo "the archive defines global symbols outside velmora:: and the Vm... classes:"
  printf '%s\n' "$foreign" | c++filt | head -50
  exit 1
fi
echo "archive symbols ok"
