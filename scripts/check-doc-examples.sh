#!/usr/bin/env bash
# Compiles the example of every class page of the reference (build/docs/html, written by
# scripts/check-docs.sh) against the installed headers, and fails when one does not compile,
# naming the page and printing the compiler's error (the first failing page in full, the
# others by name).
#
# What is compiled is what the reader sees: the code fragment of the page's description (the
# section headed "Description"), read from the HTML (tags removed, entities decoded). The pages' convention
# (the front page says it): an example begins with its own #include lines in the installed
# form, then declares the placeholder values it uses, then makes the calls; the leading
# #include lines go to the top of the file and the rest becomes the body of int main(). An
# example that defines int main() itself (a progress page's callback class belongs at
# namespace scope) is the whole file as it stands. An example must include its page's own
# header (the include line the page shows).
#
# The headers are the install's "headers" component (cmake --install build/release
# --component headers) put into build/docs/prefix, emptied first, and nothing else is on the
# include path: an example that needs a header the install leaves out fails. The release tree
# must be configured (make docs does it). Each example is written to
# build/docs/examples/<page>.cpp and compiled there with ${CXX:-g++} -std=c++17 -fsyntax-only
# -Wall -Wextra -Werror, the examples side by side.
#
# VELMORA_DOCS_HTML (a directory of pages) replaces build/docs/html, to check a planted case.
set -euo pipefail
cd "$(dirname "$0")/.."
html=${VELMORA_DOCS_HTML:-build/docs/html}
tree=build/release
prefix=build/docs/prefix
out=build/docs/examples
cxx=${CXX:-g++}
[ -d "$html" ] || { echo "no reference in $html: run scripts/check-docs.sh first"; exit 1; }
[ -f "$tree/cmake_install.cmake" ] || { echo "$tree is not configured: cmake -S . -B $tree -G Ninja -DCMAKE_BUILD_TYPE=Release"; exit 1; }

rm -rf "$prefix" "$out"
mkdir -p "$out"
cmake --install "$tree" --prefix "$prefix" --component headers > "$out/install.log" \
  || { cat "$out/install.log"; echo "installing the headers into $prefix failed"; exit 1; }
[ -f "$prefix/include/velmora/api/VmObject.h" ] \
  || { echo "the install put no headers into $prefix: configure $tree again (its install rules predate the headers component)"; exit 1; }

# One .cpp per class page with an example; pages.txt lists the pages written. An example
# that does not include its page's own header gets its <page>.err at once and is not compiled.
pages=()
for f in "$html"/class*.html "$html"/struct*.html; do
  [ -f "$f" ] && [[ $f != *-members.html ]] && pages+=("$f")
done
[ ${#pages[@]} -gt 0 ] || { echo "no class pages in $html"; exit 1; }
perl -e '
  my ($out, @pages) = @ARGV;
  sub text {
    my $s = shift;
    $s =~ s/<[^>]*>//g;
    $s =~ s/&lt;/</g; $s =~ s/&gt;/>/g; $s =~ s/&quot;/"/g; $s =~ s/&#39;/\x27/g; $s =~ s/&nbsp;/ /g;
    $s =~ s/&#(\d+);/chr($1)/ge; $s =~ s/&#x([0-9a-fA-F]+);/chr(hex($1))/ge;
    $s =~ s/&amp;/&/g;
    return $s;
  }
  for my $page (@pages) {
    open my $fh, "<", $page or die "$page: $!";
    local $/; my $h = <$fh>; close $fh;
    # The class description: from its heading to the next heading (the member documentation).
    next unless $h =~ m{<h2 class="groupheader">(?:Detailed )?Description</h2>(.*?)(?:<h2 class="groupheader">|<!-- contents -->|\z)}s;
    my $details = $1;
    next unless $details =~ m{<div class="fragment">(.*?)</div><!-- fragment -->}s;
    my $frag = $1;
    my @lines = map { text($_) } ($frag =~ m{<div class="line">(.*?)</div>}g);
    my ($inc) = $h =~ m{<code>#include (&lt;.*?&gt;)</code>};
    $inc = text($inc // "");
    (my $name = $page) =~ s{^.*/}{}; $name =~ s{\.html$}{};
    unless (grep { /^\s*#\s*include\s*\Q$inc\E/ } @lines) {
      open my $err, ">", "$out/$name.err" or die "$out/$name.err: $!";
      print $err "it does not include its page\x27s header: #include $inc\n";
      close $err;
    }
    open my $cpp, ">", "$out/$name.cpp" or die "$out/$name.cpp: $!";
    if (grep { /^\s*int\s+main\s*\(/ } @lines) {
      print $cpp map { "$_\n" } @lines;
    } else {
      my @head;
      push @head, shift @lines while @lines && ($lines[0] =~ /^\s*#\s*include\b/ || $lines[0] !~ /\S/);
      print $cpp map { "$_\n" } @head;
      print $cpp "int main()\n{\n", (map { "$_\n" } @lines), "}\n";
    }
    close $cpp;
    print "$name\n";
  }
' "$out" "${pages[@]}" > "$out/pages.txt"
mapfile -t written < "$out/pages.txt"
[ ${#written[@]} -gt 0 ] || { echo "no class page of $html has an example"; exit 1; }

# Compile them side by side; each leaves <page>.err when it fails.
# shellcheck disable=SC2016  # the arguments are expanded by the inner shell
printf '%s\n' "${written[@]}" | xargs -P 6 -n 1 sh -c '[ -f "$3/$4.err" ] ||
  "$1" -std=c++17 -fsyntax-only -Wall -Wextra -Werror -I "$2/include" "$3/$4.cpp" > "$3/$4.log" 2>&1 || mv "$3/$4.log" "$3/$4.err"' \
  sh "$cxx" "$prefix" "$out"

failing=()
for p in "${written[@]}"; do [ -f "$out/$p.err" ] && failing+=("$p"); done
if [ ${#failing[@]} -gt 0 ]; then
  first=${failing[0]}
  echo "the example of $html/$first.html fails, compiled as $out/$first.cpp:"
  cat "$out/$first.err"
  [ ${#failing[@]} -eq 1 ] || echo "nor do the examples of: ${failing[*]:1}"
  exit 1
fi
echo "class-page examples ok (${#written[@]} compiled)"
