#!/usr/bin/env perl
# Doxygen's input filter (docs/Doxyfile INPUT_FILTER): what Doxygen reads of a public header,
# so that each class page shows the class as an application uses it. Two changes; only what
# Doxygen reads changes: the source listings show the headers as they are, and line numbers in
# Doxygen's warnings about a pasted member point into the class it was pasted in.
#
# 1. Templates folded into the classes. Several headers write the members of a family of
# handles once, as a template over the family's base or text type, and derive each handle from
# one instance of it:
#
#     template <class Base> class VmTaskT : public Base { ...members... };
#     class VmTask : public VmTaskT<VmMultiByteBase> { ...its own members... };
#
# Read as it stands, that gives the reference a page per template ("VmTaskT< Base >"), headings
# such as "inherited from VmTaskT< VmMultiByteBase >" on the handle's page, and prototypes in
# the template's terms (Text, Builder). Doxygen is handed, for each class derived from an
# instance of a template defined in the same header, the template's members pasted into the
# class itself, with the instance's argument put in:
# - the class derives from what the template derives from (Base becomes VmMultiByteBase, ...);
# - the template's own name becomes the class's name (VmTaskT &task -> VmTask &task), another
#   template of the family becomes that family's class (VmStringBuilderT<Base> -> VmStringBuilder,
#   VmStringBuilderW or VmStringBuilderU, by the suffix of the base: "", W, U);
# - a typedef of the template is put in where it is used and left out (Text becomes const char *,
#   const wchar_t * or const char16_t *; VmTextOf<Base>::type the family's character type);
# - the template's constructors, destructor and assignment are left out when the class declares
#   its own (a destructor kept is shown as public, as the class's implicit one is); the class's
#   "using X::X;" (inheriting them) is left out and the template's ones are kept, renamed;
# - the class's own members come first, then the template's;
# - the template's class comment goes to the first class derived from it, after the class's own
#   comment, unless that class has a block comment of its own.
# The templates themselves, their forward declarations and the "extern template" lines are left
# out.
#
# 2. Member groups documented from their start. The headers open a group of members that share
# one comment with "///@{" and put the comment after it; Doxygen then gives the members only
# the comment's detail, and the member lists show them without a description (a comment of more
# than one sentence loses its first, the brief). Where nothing documents the group before its
# "///@{", the "///@{" line is moved below the comment lines that follow it (none of them a
# @cond or @endcond line), which makes the comment the group's: each member without a comment
# of its own is listed with the brief and documented with the whole.
use strict;
use warnings;

my $file = shift @ARGV or die "usage: $0 header\n";
open my $fh, '<', $file or die "$file: $!\n";
my @lines = <$fh>;
close $fh;

my %family = (VmMultiByteBase => ['', 'char'], VmWideCharBase => ['W', 'wchar_t'],
              VmUtf16Base => ['U', 'char16_t'], char => ['', 'char'], wchar_t => ['W', 'wchar_t'],
              char16_t => ['U', 'char16_t']);

# The templates: name => {param, base, comment (lines), body (lines), first and last line}.
my %tpl;
for (my $i = 0; $i < @lines; $i++) {
    next unless $lines[$i] =~ /^template\s*<\s*(?:class|typename)\s+(\w+)\s*>\s*$/;
    my $param = $1;
    next unless $i + 1 < @lines && $lines[$i + 1] =~ /^class\s+(\w+)\s*:\s*public\s+([\w:]+)\s*\{\s*$/;
    my ($name, $base) = ($1, $2);
    my $end = $i + 2;
    $end++ while $end < @lines && $lines[$end] !~ /^\};/;
    die "$file: no end of template $name\n" if $end >= @lines;
    # The comment right above: a /** ... */ block or /// lines.
    my $cstart = $i;
    if ($i > 0 && $lines[$i - 1] =~ m{\*/\s*$}) {
        $cstart-- while $cstart > 0 && $lines[$cstart - 1] !~ m{^\s*/\*\*};
        $cstart--;
    } else {
        $cstart-- while $cstart > 0 && $lines[$cstart - 1] =~ m{^\s*///};
    }
    $tpl{$name} = {param => $param, base => $base, first => $cstart, last => $end,
                   comment => [@lines[$cstart .. $i - 1]], body => [@lines[$i + 2 .. $end - 1]],
                   given => 0};
}
# Templates of other headers that this one names (forward-declared here): put in the same way.
my %named = map { $_ => 1 } keys %tpl;
for (my $i = 0; $i + 1 < @lines; $i++) {
    $named{$1} = 1 if $lines[$i] =~ /^template\s*<\s*(?:class|typename)\s+\w+\s*>\s*$/
                      && $lines[$i + 1] =~ /^class\s+(Vm\w+T)\s*;/;
}
my $names = %named ? join('|', map { quotemeta } sort keys %named) : '(?!)';

# The family's class of a template named XT: X plus the family's suffix.
sub family_class {
    my ($tname, $sfx) = @_;
    (my $c = $tname) =~ s/T$//;
    return $c . $sfx;
}

# The template's body as members of class $cls deriving from instance $arg; $own is the body
# of the class itself (to see which special members it declares).
sub fold {
    my ($t, $cls, $arg, $own) = @_;
    my $p = $t->{param};
    my ($sfx, $char) = @{$family{$arg} // ['', 'char']};
    my $ownText = join '', @$own;
    my $inherits = $ownText =~ /^\s*using\s+\w+::\w+\s*;/m;
    my $ownCtor = $ownText =~ /^\s*(?:explicit\s+)?\Q$cls\E\s*\(/m;
    my $ownDtor = $ownText =~ /^\s*(?:virtual\s+)?~\Q$cls\E\s*\(/m;
    my $ownAssign = $ownText =~ /\Q$cls\E\s*&\s*operator=/;
    my (@out, %typedef);
    my $tname;
    for my $n (keys %tpl) { $tname = $n if $tpl{$n} == $t; }
    my $access = 'private';
    for my $line (@{$t->{body}}) {
        my $l = $line;
        my $comment = $l =~ m{^\s*(//|/\*|\*)};
        if (!$comment) {
            $access = $1 if $l =~ /^\s*(public|protected|private)\s*:/;
            $l =~ s/typename\s+VmTextOf<\s*\Q$p\E\s*>::type/$char/g;
            $l =~ s/\b($names)<\s*\Q$p\E\s*>/family_class($1, $sfx)/ge;
            $l =~ s/\b\Q$tname\E\b/$cls/g;
            $l =~ s/\b\Q$p\E\b/$arg/g;
            if ($l =~ /^\s*typedef\s+(.+?)\s*\b(\w+)\s*;/) {
                my ($type, $tn) = ($1, $2);
                $type .= ' ' unless $type =~ /\*$/;
                $typedef{$tn} = $type;
                drop_member(\@out);
                next;
            }
            for my $tn (keys %typedef) {
                (my $r = $typedef{$tn}) =~ s/\s+$//;
                $l =~ s/\b\Q$tn\E\s+(?=[\w&*])/$typedef{$tn}/g;
                $l =~ s/\b\Q$tn\E\b/$r/g;
            }
            if ($l =~ /^\s*(?:explicit\s+)?\Q$cls\E\s*\(/) {
                if ($ownCtor && !$inherits) { drop_member(\@out); next; }
            } elsif ($l =~ /\Q$cls\E\s*&\s*operator=/) {
                if ($ownAssign || ($ownCtor && !$inherits)) { drop_member(\@out); next; }
            } elsif ($l =~ /^\s*~\Q$cls\E\s*\(/) {
                if ($ownDtor) { drop_member(\@out); next; }
                if ($access ne 'public') { chomp $l; $l = "public: $l $access:\n"; }
            }
        }
        push @out, $l;
    }
    # Member groups left empty by what was dropped.
    my $text = join '', @out;
    1 while $text =~ s{^[ \t]*///\s*\@\{\s*\n(\s*\n)*[ \t]*///\s*\@\}\s*\n}{}m;
    return $text;
}

# Drops the member comment just pushed (the /// lines above the declaration being left out).
sub drop_member {
    my ($out) = @_;
    while (@$out && $out->[-1] =~ m{^\s*///(?!\s*\@[{}])(?!\s*\@(cond|endcond))}) { pop @$out; }
}

my %skip;
for my $t (values %tpl) { $skip{$_} = 1 for $t->{first} .. $t->{last}; }
my $out = '';
for (my $i = 0; $i < @lines; $i++) {
    next if $skip{$i};
    my $l = $lines[$i];
    # Forward declarations of the templates and the explicit instantiations.
    if ($l =~ /^template\s*<\s*(?:class|typename)\s+\w+\s*>\s*$/ && $i + 1 < @lines
        && $lines[$i + 1] =~ /^class\s+($names)\s*;/) {
        $i++;
        next;
    }
    next if $l =~ /^extern\s+template\s+class\s+($names)\s*</;
    if ($l =~ /^class\s+(\w+)\s*:\s*public\s+($names)<\s*([\w:]+)\s*>\s*\{\s*$/) {
        my ($cls, $tn, $arg) = ($1, $2, $3);
        my $t = $tpl{$tn};
        my $end = $i + 1;
        $end++ while $end < @lines && $lines[$end] !~ /^\};/;
        my @own = @lines[$i + 1 .. $end - 1];
        my $base = $t->{base} eq $t->{param} ? $arg : $t->{base};
        # The template's comment, after the class's own /// comment, for the first class.
        if (!$t->{given}++ && @{$t->{comment}} && $out !~ m{\*/\s*\n\z}) {
            my @c = @{$t->{comment}};
            if ($c[0] =~ m{^\s*/\*\*}) { $c[0] =~ s{/\*\*}{/** \@details}; }
            else { $c[0] =~ s{///}{/// \@details}; }
            $out .= join '', @c;
        }
        # The class's own members (its constructors, createNew) first, then the template's.
        $out .= "class $cls : public $base {\n";
        for my $o (@own) {
            next if $o =~ /^\s*using\s+($names)::\w+\s*;/;
            $out .= $o;
        }
        $out .= fold($t, $cls, $arg, \@own);
        $i = $end - 1;
        next;
    }
    $out .= $l;
}

# 2. Member groups.
my @in = split /^/, $out;
my @grouped;
for (my $i = 0; $i < @in; $i++) {
    if ($in[$i] =~ m{^\s*///\s*\@\{\s*$} && !(@grouped && $grouped[-1] =~ m{^\s*///})) {
        my $j = $i + 1;
        $j++ while $j < @in && $in[$j] =~ m{^\s*///(?!\s*\@[{}])} && $in[$j] !~ m{\@(cond|endcond)\b};
        if ($j > $i + 1 && $j < @in && $in[$j] !~ m{^\s*///}) {
            push @grouped, @in[$i + 1 .. $j - 1], $in[$i];
            $i = $j - 1;
            next;
        }
    }
    push @grouped, $in[$i];
}
print @grouped;
