#!/usr/bin/env bash
# House rules of the library sources: no exception thrown out of library code, no unbounded
# sprintf, and no mention of where the requirements came from; tests skip through one helper.
set -euo pipefail
cd "$(dirname "$0")/.."
bad=0
if grep -rnE '(^|[^_a-zA-Z])throw([[:space:]]|;|\()' src --include='*.h' --include='*.cpp' | grep -v '//.*throw' ; then
  echo "library code must not throw: return false and log the reason"; bad=1
fi
if grep -rnE '(^|[^n_a-zA-Z])v?sprintf[[:space:]]*\(' src --include='*.h' --include='*.cpp'; then
  echo "use a bounded formatter (snprintf or the library's own), never sprintf"; bad=1
fi
# One name, one class: two definitions of a class with the same name in the library's namespace
# break the one-definition rule silently (the linker keeps one of them).
dups=$(grep -rhoE '^(class|struct) [A-Za-z_][A-Za-z0-9_]*( final)?[[:space:]]*(:[^:]|\{|$)' src --include='*.h' --include='*.cpp' \
        | sed -E 's/^(class|struct) ([A-Za-z_][A-Za-z0-9_]*).*/\2/' | sort | uniq -d)
if [ -n "$dups" ]; then
  for d in $dups; do echo "class $d is defined more than once:"; grep -rnE "^(class|struct) $d( final)?[[:space:]]*(:[^:]|\{|$)" src; done
  bad=1
fi
# Protocol and file-format text never follows the application's locale: the C library's
# locale-dependent character classes, case mapping, comparisons, number parsing, date text and
# floating-point formatting are called in one file only (src/foundation/StringHelpersLocale.cpp,
# under the C locale); everything else uses the helpers of foundation/StringHelpers.h
# (vmAsciiIsAlpha, vmAsciiToLower, vmStrICmp, vmStrNICmp, vm_strtod, vm_strftime, vm_snprintf).
locale_calls='(^|[^A-Za-z0-9_])(std::)?(strcasecmp|strncasecmp|strcasestr|strcoll|strxfrm|tolower|toupper|isalpha|isdigit|isspace|isalnum|isxdigit|isupper|islower|isprint|ispunct|iscntrl|isgraph|isblank|towlower|towupper|isw[a-z]+|strtod|strtof|strtold|atof|wcstod|strftime|wcsftime|strptime|stod|stof|stold)[[:space:]]*\(|std::(o|i)?stringstream|std::locale|std::put_time|std::get_time|(^|[^A-Za-z0-9_])(std::)?[a-z]*printf[[:space:]]*\(.*"[^"]*%[-+ #0-9.*]*[lL]?[aAeEfFgG]|(^|[^A-Za-z0-9_])(std::)?[a-z]*scanf[[:space:]]*\(.*"[^"]*%[0-9]*[lL]?[aAeEfFgG]'
if find src -name '*.cpp' -o -name '*.h' | grep -v '^src/foundation/StringHelpersLocale\.cpp$' | sort \
     | xargs perl -ne 's{//.*}{}; print "$ARGV:$.: $_" if m{'"$locale_calls"'}; close ARGV if eof' | grep . ; then
  echo "locale-dependent C library call: use the C-locale helpers of foundation/StringHelpers.h"; bad=1
fi
# A test that cannot run here says why through one helper (tests/common/TestSkip.h), so that the
# end of make test can list it with its kind: VM_SKIP(kind) for a whole test, vmtest::leaveOut
# for a case of a test that goes on.
if grep -rnE 'GTEST_SKIP[[:space:]]*\(' tests --include='*.h' --include='*.cpp' | grep -v '^tests/common/'; then
  echo "tests skip with VM_SKIP(kind) << reason (tests/common/TestSkip.h), not a bare GTEST_SKIP"; bad=1
fi
if grep -rnE '"\[ (note|skipped case|SKIPPED +)\]|"skipping ' tests --include='*.h' --include='*.cpp'; then
  echo "a case left out is reported with vmtest::leaveOut (tests/common/TestSkip.h), not a note of its own"; bad=1
fi
[ $bad -eq 0 ] && echo "house rules ok"
exit $bad
