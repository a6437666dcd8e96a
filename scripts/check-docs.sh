#!/usr/bin/env bash
# Builds the reference of the public API with Doxygen (docs/Doxyfile, front page
# docs/mainpage.md) into build/docs/html, and fails, listing them, on:
# - the "is not documented" warnings about the public handle headers: the src/<dir>/Vm*.h
#   headers that declare a Vm class (the list the CMake configuration writes,
#   build/release/velmora-public-headers.txt; without it, every such header found by a grep),
#   and src/system/WinTime.h, which declares the time values the handles take (SYSTEMTIME,
#   FILETIME);
# - a doc comment line of those headers that Markdown would turn into something else: a line
#   continuing a sentence that begins with a number and "." or ")" (it becomes a numbered list
#   and the number is lost: "Default\n/// 30. Applies..." reads "Default" and "1. Applies"),
#   or with "-", "+", "*" (a list), "#" (a heading) or ">" (a quote); and, in the pages, a
#   numbered list after text that does not end in ":";
# - a class page whose include line is not the installed form <velmora/<dir>/Vm....h> (the
#   time values: <velmora/system/WinTime.h>);
# - a page whose HTML names what an application never calls: the internal namespace velmora::
#   (but for the time values velmora::SYSTEMTIME and velmora::FILETIME and the CMake target
#   velmora::velmora), inject(), getImpl, getTask, createAround;
# - a front page without its way in (the library, the handles, including and linking).
# VELMORA_DOCS_HEADERS (a list of header paths) replaces the public list, to check a planted case.
set -euo pipefail
cd "$(dirname "$0")/.."
command -v doxygen > /dev/null || { echo "doxygen is not installed (scripts/packages/docs.txt)"; exit 1; }
list=build/release/velmora-public-headers.txt
if [ -n "${VELMORA_DOCS_HEADERS:-}" ]; then
  headers=$VELMORA_DOCS_HEADERS
elif [ -f "$list" ]; then
  headers="$(sed 's|^|src/|' "$list" | grep -v '^src/$') src/system/WinTime.h"
else
  headers="$(for f in src/*/Vm*.h; do n=$(basename "$f" .h); grep -qE "^class $n([ :{]|$)|\($n," "$f" && echo "$f"; done) src/system/WinTime.h"
fi
failed=0

# 1. Markdown traps in the comments of the public headers (/// and /** */ blocks). A marker
# line after running text that ends in ":" is taken as an intended list, and so is an item
# after another item (or after that item's continuation lines).
traps=$(perl -e '
  for my $f (@ARGV) {
    open my $fh, "<", $f or die "$f: $!";
    my ($inblock, $prev, $kind, $n) = (0, undef, "", 0);
    while (my $line = <$fh>) {
      $n++;
      my $text;
      if ($line =~ m{^\s*///<?\s?(.*)$}) { $text = $1; }
      elsif ($inblock) { ($text = $line) =~ s/^\s*\*?\s?//; chomp $text; }
      elsif ($line =~ m{^\s*/\*\*<?\s?(.*)$}) { $inblock = 1; $text = $1; }
      else { ($prev, $kind) = (undef, ""); next; }
      $inblock = 0 if $inblock && $text =~ s{\*/.*$}{};
      if (defined $prev && $prev =~ /\S/ && $prev !~ /:\s*$/ && $kind ne "code" && $kind ne "item"
          && $text =~ /^\s{0,3}(\d+[.)](\s|$)|[-+*]\s|#+\s|>)/) {
        print "$f:$n: $text\n";
        ($prev, $kind) = ($text, "text");
        next;
      }
      if ($text =~ /^\s*(\d+[.)]\s|[-+*]\s)/ || ($kind eq "item" && $text =~ /\S/)) { $kind = "item"; }
      elsif ($text !~ /\S/) { $kind = ""; }
      elsif ($text =~ /^\s{4,}/) { $kind = "code"; }
      else { $kind = "text"; }
      $prev = $text;
    }
  }' $headers)
if [ -n "$traps" ]; then
  echo "$traps"
  echo "$(printf '%s\n' "$traps" | wc -l) doc comment lines begin with a number and \".\" or \")\", or with -, +, *, # or >, in"
  echo "the middle of a sentence: Markdown makes them a list, a heading or a quote (the number is lost);"
  echo "wrap the sentence so that the line begins with a word"
  failed=1
fi

# 2. The reference. The headers are read through build/docs/include/velmora (a link to src/),
# so that the pages show the include lines of the installed tree.
mkdir -p build/docs/include
ln -sfn ../../../src build/docs/include/velmora
inputs=$(for h in $headers; do echo "build/docs/include/velmora/${h#src/}"; done)
# The settings of docs/Doxyfile, with INPUT the front page and the public headers only.
{ cat docs/Doxyfile; echo "INPUT = docs/mainpage.md $(echo $inputs)"; echo "FILE_PATTERNS = *.h"; echo "RECURSIVE = NO"; } \
  > build/docs/Doxyfile.public
rm -f build/docs/warnings.txt
rm -rf build/docs/html
doxygen build/docs/Doxyfile.public
html=build/docs/html
echo "reference: $html/index.html"
undocumented=$(grep -E 'is not documented' build/docs/warnings.txt | sed 's|build/docs/include/velmora/|src/|' | sort -u || true)
if [ -n "$undocumented" ]; then
  echo "$undocumented"
  echo "$(printf '%s\n' "$undocumented" | wc -l) public members are not documented"
  failed=1
fi

# 3. Include lines: every class page says #include <velmora/<dir>/Vm....h>; the time values'
# pages, <velmora/system/WinTime.h>.
badinc=$(grep -HoE '#include &lt;(<a [^>]*>)?[^&<]*(</a>)?&gt;' "$html"/class*.html "$html"/struct*.html 2> /dev/null \
  | sed 's/<[^>]*>//g' | grep -vE ':#include &lt;velmora/[a-z0-9]+/Vm[A-Za-z0-9]*\.h&gt;$' \
  | grep -vE '/structvelmora_1_1(SYSTEMTIME|FILETIME)\.html:#include &lt;velmora/system/WinTime\.h&gt;$' || true)
if [ -n "$badinc" ]; then
  echo "$badinc" | sed 's/&lt;/</; s/&gt;/>/'
  echo "class pages whose include line is not the installed form <velmora/<dir>/Vm....h>"
  failed=1
fi

# 3b. The same trap seen in the pages: a numbered list right after a paragraph that does not
# end in ":" is a number of the text turned into a list item.
lists=$(grep -HoE '.{0,60}[^:]</p>[[:space:]]*<ol' $(ls "$html"/*.html | grep -v '_source\.html$') | sed 's/<[^>]*>//g; s/<ol$//' || true)
if [ -n "$lists" ]; then
  echo "$lists"
  echo "pages where a number of the text became a numbered list (the text before it does not end in \":\")"
  failed=1
fi

# 4. Internal names in the HTML of the public pages (the generated source listings aside).
internal=$(grep -HoE 'velmora::[A-Za-z_][A-Za-z0-9_]*|<b>(inject|getImpl|getImplC|getTask|createAround|setImpl)</b>|structvelmora[A-Za-z0-9_]*|classvelmora|namespacevelmora' \
  $(ls "$html"/*.html | grep -v '_source\.html$') \
  | grep -vE ':velmora::(SYSTEMTIME|FILETIME|velmora)$|:structvelmora_1_1(SYSTEMTIME|FILETIME)$' | sed 's/<[^>]*>//g' | sort | uniq -c || true)
if [ -n "$internal" ]; then
  echo "$internal"
  echo "the reference names internal classes or members (keep them out: docs/Doxyfile EXCLUDE_SYMBOLS,"
  echo "or @cond internal ... @endcond around the member)"
  failed=1
fi

# 5. The front page gives a way in.
for want in 'VmHttp' 'VmMailMan' 'VmSsh' 'VmSFtp' 'VmFtp2' 'VmMht' 'VmZip' 'VmCert' 'VmJsonObject' 'VmXml' \
            'VmSocket' 'VmTrustedRoots' 'LastErrorText' 'pkg-config' 'find_package' '#include &lt;velmora/'; do
  grep -q -- "$want" "$html/index.html" || { echo "the front page ($html/index.html) does not mention $want"; failed=1; }
done

[ "$failed" = 0 ] || exit 1
echo "docs ok"
