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
# - the text of a class page as a reader sees it (tags stripped, the pop-ups of the examples'
#   links included) naming internals: the word inject, an implementation class (Cls, ClsXxx),
#   a _vm... or _cls... name, the word impl, velmora:: but for velmora::SYSTEMTIME and
#   velmora::FILETIME, or a template the handles are written in (VmKeyT, VmTaskT, ...: the
#   templates of the public headers); and a heading of a class page (title, section headings,
#   "inherited from" rows, member prototypes) with template arguments ("<");
# - a class page that does not list, among its own members (not in a folded "inherited from"
#   section), every documented public member of its bases (constructors, destructors and
#   assignment aside), every public member of the template it is written in (those the
#   pages show folded into the class, docs/doxygen-filter.pl), and, named, VmPrivateKey's and
#   VmPublicKey's LoadAnyFormatFile and GetPem;
# - SYSTEMTIME or FILETIME without a page listing its fields, a page naming one without a link
#   to it, or a front page without links to both;
# - a front page without its way in (the library, the handles, including and linking).
#
# Planting a case: VELMORA_DOCS_HEADERS (a list of header paths under src/) replaces the list
# of headers read, and VELMORA_DOCS_DOXYFILE (Doxyfile lines) is added after the settings.
# Each check was seen to fail on a planted case, then the tree restored:
# - internal names in the text: src/pki/VmCertChain.h copied as src/pki/VmPlanted.h (class
#   renamed), its comment given "(ClsCertChain), kept until LoadTaskCaller or inject, in a
#   _vmFoo; its velmora::ClsBase object" and a "/// Installs impl, ..." line put before a
#   "/// @cond internal" block, read with VELMORA_DOCS_HEADERS="src/pki/VmPlanted.h
#   src/api/VmMultiByteBase.h src/api/VmObject.h src/system/WinTime.h": "internal:
#   classVmPlanted.html: ClsCertChain (2), _vmFoo (1), impl (2), inject (1), velmora::ClsBase
#   (1)", and check 4 lists velmora::ClsBase;
# - the templates: VELMORA_DOCS_DOXYFILE='INPUT_FILTER =' (no filter): "heading:
#   classVmPrivateKey.html: Text VmHandleBaseT < char >::lastErrorText" and 1082 more,
#   "internal: classVmPrivateKey.html: VmHandleBaseT (14), VmKeyT (9),
#   velmora::ClsPrivateKey (9)", and check 4 lists velmora::ClsPrivateKey;
# - inherited members: VELMORA_DOCS_DOXYFILE='INLINE_INHERITED_MEMB = NO': "not listed:
#   VmPrivateKey: LastErrorText (of VmMultiByteBase)" and 1259 more, "heading:
#   classVmPrivateKey.html: Public Member Functions inherited from VmMultiByteBase";
# - the key handles' own members: the settings as they were before the templates were folded
#   (VELMORA_DOCS_DOXYFILE with INPUT_FILTER =, INLINE_INHERITED_MEMB = NO and EXCLUDE_SYMBOLS
#   naming velmora and velmora::*): "not listed: VmPrivateKey: GetPem", "... LoadAnyFormatFile",
#   and the time values have no page;
# - the time values: VELMORA_DOCS_HEADERS the public list without src/system/WinTime.h:
#   "time values: SYSTEMTIME: no page (structvelmora_1_1SYSTEMTIME.html)" (FILETIME too);
#   VELMORA_DOCS_DOXYFILE='AUTOLINK_SUPPORT = NO': "time values: index.html names SYSTEMTIME
#   without a link to structvelmora_1_1SYSTEMTIME.html".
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
# The XML output gives the checks below the classes' bases and members.
{ cat docs/Doxyfile; echo "INPUT = docs/mainpage.md $(echo $inputs)"; echo "FILE_PATTERNS = *.h"; echo "RECURSIVE = NO"
  echo "GENERATE_XML = YES"; echo "XML_OUTPUT = xml"; echo "XML_PROGRAMLISTING = NO"; echo "${VELMORA_DOCS_DOXYFILE:-}"; } \
  > build/docs/Doxyfile.public
rm -f build/docs/warnings.txt
rm -rf build/docs/html build/docs/xml
doxygen build/docs/Doxyfile.public
html=build/docs/html
echo "reference: $html/index.html"
undocumented=$(grep -E 'is not documented' build/docs/warnings.txt | sed 's|build/docs/include/velmora/|src/|' | sort -u || true)
if [ -n "$undocumented" ]; then
  echo "$undocumented"
  echo "$(printf '%s\n' "$undocumented" | wc -l) public members are not documented"
  failed=1
fi

# 3. Include lines: every class page says #include <velmora/<dir>/Vm....h> (the line under its
# title; its example's own include lines, standard headers too, are compiled by
# scripts/check-doc-examples.sh); the time values' pages, <velmora/system/WinTime.h>.
badinc=$(grep -HoE '<code>#include &lt;(<a [^>]*>)?[^&<]*(</a>)?&gt;' "$html"/class*.html "$html"/struct*.html 2> /dev/null \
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

# 3c. Member headings without a type: a member documented in a "@fn" block written without
# its return type is headed "VmEmail::get_SendSigned ( )". Constructors and destructors alone
# are headed by the class name.
untyped=$(grep -HoE 'memname">[A-Za-z_][A-Za-z0-9_]*::~?[A-Za-z_][A-Za-z0-9_]* *<' "$html"/class*.html 2> /dev/null \
  | sed -E 's/memname">//; s/ *<$//' | awk -F'::' '{ c = $1; sub(/.*:/, "", c); m = $2; sub(/^~/, "", m); if (m != c) print }' || true)
if [ -n "$untyped" ]; then
  echo "$untyped"
  echo "member headings without their return type (write the type in the @fn line)"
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

# 6. The class pages as a reader sees them: their text (tags stripped, entities read), their
# headings and the members they list, and the time values' pages. perl reads the pages, the
# XML output (bases and members) and the headers (the templates the handles are written in).
pages=$(perl - "$html" build/docs/xml $headers <<'PERL'
use strict;
use warnings;
my ($html, $xml, @headers) = @ARGV;
binmode STDOUT, ":utf8";
my @out;
sub slurp { my ($f) = @_; open my $fh, '<', $f or return ''; local $/; my $s = <$fh>; close $fh; return $s; }
sub text {
    my ($s) = @_;
    $s =~ s{<script\b.*?</script>}{ }gs;
    $s =~ s{<style\b.*?</style>}{ }gs;
    $s =~ s{<[^>]*>}{ }g;
    $s =~ s/&lt;/</g; $s =~ s/&gt;/>/g; $s =~ s/&quot;/"/g; $s =~ s/&#160;|&nbsp;/ /g;
    $s =~ s/&#(\d+);/chr($1)/ge; $s =~ s/&amp;/&/g;
    $s =~ s/\s+/ /g;
    return $s;
}

# The templates of the headers, with the classes derived from each and the public members of
# its body.
my (%tplMembers, %tplDerived);
for my $h (@headers) {
    my $src = slurp($h);
    while ($src =~ /^template\s*<\s*(?:class|typename)\s+\w+\s*>\s*\nclass\s+(\w+)\s*:\s*public\s+[\w:]+\s*\{\n(.*?)^\};/msg) {
        my ($t, $body) = ($1, $2);
        my ($access, $cond, %names) = ('private', 0);
        for my $l (split /\n/, $body) {
            if ($l =~ m{^\s*///\s*\@cond\b}) { $cond++; next; }
            if ($l =~ m{^\s*///\s*\@endcond\b}) { $cond--; next; }
            next if $cond || $l =~ m{^\s*(//|/\*|\*)};
            $access = $1 if $l =~ /^\s*(public|protected|private)\s*:/;
            next unless $access eq 'public';
            next unless $l =~ /^\s+(?:(?:static|virtual|explicit|inline)\s+)*[\w:<>,\s*&]*?\b(\w+)\s*\(/;
            my $n = $1;
            next if $n eq $t || $n =~ /^(operator|inject|getImpl|getImplC|getTask|createAround|setImpl)$/;
            $names{$n} = 1;
        }
        $tplMembers{$t} = [sort keys %names];
    }
    while ($src =~ /^class\s+(\w+)\s*:\s*public\s+(\w+)\s*</mg) { push @{$tplDerived{$2}}, $1; }
}
my @templates = sort keys %tplMembers;
my $tplNames = join '|', @templates;

# The rows of a page's member lists, but those of a folded "inherited from" section: name => 1.
sub listed {
    my ($page) = @_;
    my %n;
    while ($page =~ m{<tr class="memitem:[^"]*"[^>]*>(.*?)</tr>}gs) {
        my $row = $1;
        next if $& =~ /^<tr class="memitem:[^"]*\binherit\b/;
        my ($right) = $row =~ m{<td class="memItemRight"[^>]*>(.*?)</td>}s or next;
        my $t = text($right);
        $n{$1} = 1 if $t =~ /^\s*(~?\w+|operator\S*)/;
    }
    return \%n;
}

my @pages = grep { !/_source\.html$/ } (glob("$html/class*.html"), glob("$html/struct*.html"));
my (%internal, %headings, %missing);
for my $f (@pages) {
    my $page = slurp($f);
    (my $name = $f) =~ s{.*/}{};
    my $t = text($page);
    my @found;
    push @found, $1 while $t =~ /(\binject\b|\bCls\w*|\b_vm\w+|\b_cls\w+|\bimpl\b|velmora::(?!(?:SYSTEMTIME|FILETIME)\b)\w+)/gi;
    if ($tplNames) { push @found, $1 while $t =~ /\b($tplNames)\b/g; }
    push @found, 'Class Template Reference' if $t =~ /Class Template Reference/;
    $internal{$name}{$_}++ for @found;
    my @heads;
    push @heads, $1 while $page =~ m{<div class="title">(.*?)</div>}gs;
    push @heads, $1 while $page =~ m{<h[123]\b[^>]*>(.*?)</h[123]>}gs;
    push @heads, $1 while $page =~ m{<tr class="inherit_header[^"]*"[^>]*>(.*?)</tr>}gs;
    push @heads, $1 while $page =~ m{<td class="memname">(.*?)</td>}gs;
    for my $h (@heads) {
        my $ht = text($h);
        $ht =~ s/^\s+|\s+$//g;
        $headings{"$name: $ht"} = 1 if $ht =~ /</ || ($tplNames && $ht =~ /\b($tplNames)\b/) || $ht =~ /inherited from/;
    }
}

# Inherited members: every documented public member of a base (Doxygen's own list of the
# class's members, from the XML) is listed on the class's page.
my %doc;        # member id => documented public member (not a constructor or destructor)
my %compound;   # compound file => [name, [members: [id, name, scope]]]
for my $f (glob("$xml/class*.xml"), glob("$xml/struct*.xml")) {
    my $x = slurp($f);
    my ($cname) = $x =~ m{<compoundname>(.*?)</compoundname>} or next;
    while ($x =~ m{<memberdef kind="(\w+)" id="([^"]+)" prot="(\w+)"[^>]*>(.*?)</memberdef>}gs) {
        my ($kind, $id, $prot, $m) = ($1, $2, $3, $4);
        my ($n) = $m =~ m{<name>(.*?)</name>};
        next unless $prot eq 'public' && defined $n;
        (my $base = $cname) =~ s/.*:://;
        next if $n eq $base || $n eq "~$base" || $n =~ /^operator/;
        my ($b) = $m =~ m{<briefdescription>(.*?)</briefdescription>}s;
        my ($d) = $m =~ m{<detaileddescription>(.*?)</detaileddescription>}s;
        $doc{$id} = $n if text(($b // '') . ($d // '')) =~ /\S/;
    }
    my @members;
    while ($x =~ m{<member refid="([^"]+)" prot="public"[^>]*><scope>(.*?)</scope><name>(.*?)</name></member>}g) {
        push @members, [$1, $3];
    }
    (my $id = $f) =~ s{.*/|\.xml$}{}g;
    $compound{$id} = [$cname, \@members];
}
for my $id (sort keys %compound) {
    my ($cname, $members) = @{$compound{$id}};
    my $page = slurp("$html/$id.html") or next;
    my $listed = listed($page);
    for my $m (@$members) {
        my ($mid, $n) = @$m;
        (my $of = $mid) =~ s/_1[^_]*$//;
        next if $of eq $id || !$doc{$mid};
        $of =~ s/^(class|struct)//;
        $missing{"$cname: $n (of $of)"} = 1 unless $listed->{$n};
    }
}
# The members of the template a class is written in, and those named.
my %want;
%want = (VmPrivateKey => [qw(LoadAnyFormatFile GetPem)], VmPublicKey => [qw(LoadAnyFormatFile GetPem)])
    if grep { m{(^|/)pkcs/VmPrivateKey\.h$} } @headers;
for my $t (@templates) { for my $c (@{$tplDerived{$t} // []}) { push @{$want{$c}}, @{$tplMembers{$t}}; } }
for my $c (sort keys %want) {
    my $page = slurp("$html/class$c.html");
    if (!$page) { $missing{"$c: no page"} = 1; next; }
    my $listed = listed($page);
    for my $n (@{$want{$c}}) { $missing{"$c: $n"} = 1 unless $listed->{$n}; }
}

# The time values: a page each with its fields, linked from every page that names it and
# from the front page.
my %times;
for my $v (['SYSTEMTIME', qw(wYear wMonth wDayOfWeek wDay wHour wMinute wSecond wMilliseconds)],
           ['FILETIME', qw(dwLowDateTime dwHighDateTime)]) {
    my ($n, @fields) = @$v;
    my $file = "structvelmora_1_1$n.html";
    my $page = slurp("$html/$file");
    if (!$page) { $times{"$n: no page ($file)"} = 1; next; }
    my $t = text($page);
    for my $fl (@fields) { $times{"$n: its page does not list $fl"} = 1 unless $t =~ /\b$fl\b/; }
    for my $f (@pages, "$html/index.html") {
        my $p = slurp($f);
        (my $name = $f) =~ s{.*/}{};
        next if $name eq $file || $name =~ /-members\.html$/;
        my $names = text($p) =~ /\bvelmora::$n\b/ || $name eq 'index.html';
        $times{"$name names $n without a link to $file"} = 1 if $names && $p !~ /href="\Q$file\E(#[^"]*)?"/;
    }
}

for my $p (sort keys %internal) {
    push @out, "internal: $p: " . join(', ', map { "$_ ($internal{$p}{$_})" } sort keys %{$internal{$p}});
}
push @out, "heading: $_" for sort keys %headings;
push @out, "not listed: $_" for sort keys %missing;
push @out, "time values: $_" for sort keys %times;
print "$_\n" for @out;
PERL
)
if [ -n "$pages" ]; then
  echo "$pages"
  # advise KIND LINE...: the lines, when a finding of that kind was printed.
  advise() { if echo "$pages" | grep -q "^$1: "; then shift; printf '%s\n' "$@"; fi; }
  advise internal "class pages whose text names internals (inject, Cls..., _vm..., _cls..., impl, velmora::, the templates" \
    "the handles are written in): say what the call does for a user, or keep the member out (@cond internal)"
  advise heading "class page headings with template arguments, a template's name or a folded \"inherited from\" section" \
    "(docs/doxygen-filter.pl shows each handle with its template's members; INLINE_INHERITED_MEMB lists the bases')"
  advise "not listed" "class pages that do not list, among their own members, members a user can call on the class (a base's" \
    "documented public members, the members of the template the class is written in)"
  advise "time values" "the time values SYSTEMTIME and FILETIME (src/system/WinTime.h) need a page with their fields, linked from" \
    "every page that names them and from the front page"
  failed=1
fi

scripts/check-doc-examples.sh || failed=1
[ "$failed" = 0 ] || exit 1
echo "docs ok"
