// Content-Type values (compared with Python's email.headerregistry), the quoted-substring
// protection, the extension tables (compared with Python's mimetypes where they agree) and
// multipart boundaries.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "email/PyPeer.h"
#include "mime/ContentType.h"
#include "common/TestSkip.h"

using namespace velmora;
using namespace vmtest;

namespace {

// Per input (separated by \x1d): media type, charset, boundary, name and every other
// parameter as name=value, fields separated by \x1e, one line per input.
const char *kPyContentType = R"PY(
import sys
from email import policy
known = ('charset', 'boundary', 'name')
for item in open(sys.argv[1], encoding='utf-8', newline='').read().split('\x1d'):
    h = policy.default.header_factory('content-type', item.replace('\r\n', ''))
    p = dict(h.params)
    f = [h.content_type, p.get('charset', '').lower(), p.get('boundary', ''), p.get('name', '')]
    f += [k + '=' + v for k, v in h.params.items() if k not in known]
    print('\x1e'.join(f))
)PY";

// Loads one value and flattens the result into the layout kPyContentType prints: media type,
// charset, boundary, name, then the other parameters. Both readers thus give one string per input,
// and a plain string comparison covers every field at once. A field that is absent stays as an
// empty slot between its separators.
std::string ours(const char *value, _vmContentType *keep = nullptr)
{
    _vmContentType ct;
    _vmCharset cs;
    LogNull log;
    ct.loadFromMimeHeaderValue(value, cs, log);
    // The loader returns the charset through its second argument, so it is read from cs while the
    // other fields come from ct.
    std::string s = std::string(ct.m_mediaType.getString()) + "\x1e" + cs.getName() + "\x1e" +
                    ct.m_boundary.getString() + "\x1e" + ct.m_ctName.getString();
    // The index order of the list is part of the comparison: Python prints its parameters in the
    // order of its own dictionary, so a reordered list would fail.
    for (int i = 0; i < ct.m_otherParams.getNumParams(); ++i) {
        StringBuffer n, v;
        ct.m_otherParams.getParamByIndex(i, n, v);
        s += std::string("\x1e") + n.getString() + "=" + v.getString();
    }
    if (keep)
        keep->copyFrom(ct);
    return s;
}

// Runs the script once for the whole list and returns one line per input, in input order. If the
// script can't be run the result is empty, so callers must compare its size with that of the
// inputs before they index it.
std::vector<std::string> pyLines(const std::vector<std::string> &inputs)
{
    std::string in;
    // The separator is \x1d and not a newline, because folded values contain CRLF themselves. It
    // goes in front of every item but the first; a trailing one would make split() return an extra
    // empty item and shift the line count.
    for (size_t i = 0; i < inputs.size(); ++i)
        in += (i ? "\x1d" : "") + inputs[i];
    std::string out;
    std::vector<std::string> lines;
    if (!runPython(kPyContentType, in, out))
        return lines;
    size_t pos = 0, e;
    // Takes text up to a newline as a line and drops an unterminated rest. The script's print()
    // ends every line with a newline, so complete output loses nothing.
    while ((e = out.find('\n', pos)) != std::string::npos) {
        lines.push_back(out.substr(pos, e - pos));
        pos = e + 1;
    }
    return lines;
}

// One header value with the flattened text that ours() must return for it. The same rows also feed
// the Python comparison and the build and read-back test, so a new row has to hold in all three.
struct CtCase {
    const char *value;
    const char *expect;  // media \x1e charset \x1e boundary \x1e name [\x1e other=value ...]
};

// Empty fields keep their separators: a pdf with just a name has three \x1e in a row, for the
// empty charset and boundary. Some literals are split after \x1e because a hex escape takes in
// every hex digit that follows; without the split, the "a" of "a;b c" would become part of the
// escape.
const CtCase kCtCases[] = {
    {"text/plain; charset=\"iso-8859-1\"; boundary=\"a;b c\"; x-extra=yes",
     "text/plain\x1eiso-8859-1\x1e" "a;b c\x1e\x1ex-extra=yes"},
    {"MULTIPART/Mixed; boundary=\"----=_Part_0_AbC.123\"", "multipart/mixed\x1e\x1e----=_Part_0_AbC.123\x1e"},
    {"multipart/mixed;\r\n\tboundary=simple-Boundary", "multipart/mixed\x1e\x1esimple-Boundary\x1e"},
    {"application/pdf; name=\"Report 2024.pdf\"", "application/pdf\x1e\x1e\x1eReport 2024.pdf"},
    {"text/html; charset=UTF-8", "text/html\x1eutf-8\x1e\x1e"},
    {"application/octet-stream; name=\"say \\\"hi\\\".txt\"", "application/octet-stream\x1e\x1e\x1esay \"hi\".txt"},
    // RFC 2231 section 3 (continuations), section 4 (charset and language), section 4.1 (both).
    {"message/external-body; access-type=URL;\r\n name*0=\"ftp://\";\r\n"
     " name*1=\"cs.utk.edu/pub/moore/bulk-mailer/bulk-mailer.tar\"",
     "message/external-body\x1e\x1e\x1e" "ftp://cs.utk.edu/pub/moore/bulk-mailer/bulk-mailer.tar\x1e"
     "access-type=URL"},
    {"application/x-stuff; name*=us-ascii'en-us'This%20is%20%2A%2A%2Afun%2A%2A%2A",
     "application/x-stuff\x1e\x1e\x1eThis is ***fun***"},
    {"application/x-stuff; name*0*=us-ascii'en'This%20is%20even%20more%20;"
     " name*1*=%2A%2A%2Afun%2A%2A%2A%20; name*2=\"isn't it!\"",
     "application/x-stuff\x1e\x1e\x1eThis is even more ***fun*** isn't it!"},
    {"application/octet-stream; name*0*=utf-8''%E2%82%AC; name*1=\"-rates.txt\"",
     "application/octet-stream\x1e\x1e\x1e\xE2\x82\xAC-rates.txt"},
};

} // namespace

// Checks the rows against the table first and against Python as a second opinion, so the table
// still counts where Python is missing.
TEST(ContentTypeLoad, ParametersMatchPython)
{
    std::vector<std::string> inputs;
    for (const CtCase &c : kCtCases)
        inputs.push_back(c.value);
    std::vector<std::string> py;
    if (havePython())
        py = pyLines(inputs);
    for (size_t i = 0; i < inputs.size(); ++i) {
        std::string o = ours(kCtCases[i].value);
        EXPECT_EQ(o, kCtCases[i].expect) << kCtCases[i].value;
        // False when Python is missing or returned too few lines, which also keeps py[i] within
        // range.
        if (py.size() == inputs.size()) {
            EXPECT_EQ(py[i], o) << kCtCases[i].value;
        }
    }
    // The skip is reported after the loop, so the table comparisons have already run by then.
    if (py.size() != inputs.size())
        VM_SKIP(package) << "python3 email package not available";
}

// One ct is loaded four times in a row, so the later expectations also depend on a load replacing
// what the one before left behind. The parameters of the first value all have members of their own
// and are stored in lower case, which leaves the list of other parameters empty.
TEST(ContentTypeLoad, KnownParametersAndFlowed)
{
    _vmContentType ct;
    _vmCharset cs;
    LogNull log;
    ct.loadFromMimeHeaderValue("multipart/signed; protocol=\"Application/PKCS7-Signature\"; micalg=SHA-256;"
                               " smime-type=Signed-Data; type=Text/Plain; report-type=Delivery-Status",
                               cs, log);
    EXPECT_STREQ(ct.m_protocol.getString(), "application/pkcs7-signature");
    EXPECT_STREQ(ct.m_micalg.getString(), "sha-256");
    EXPECT_STREQ(ct.m_smimeType.getString(), "signed-data");
    EXPECT_STREQ(ct.m_typeParam.getString(), "text/plain");
    EXPECT_STREQ(ct.m_reportType.getString(), "delivery-status");
    EXPECT_EQ(ct.m_otherParams.getNumParams(), 0);

    // A name without "=" ends the parameters.
    ct.loadFromMimeHeaderValue("text/plain; junk; charset=utf-8", cs, log);
    // The charset stands behind "junk", where reading has already stopped, so no code page is set.
    EXPECT_EQ(cs.getCodePage(), 0);

    // Cleared by hand so that a true value afterwards can come from nothing but the load.
    ct.m_formatFlowed = false;
    ct.loadFromMimeHeaderValue("text/plain; format=flowed; delsp=yes", cs, log);
    EXPECT_TRUE(ct.m_formatFlowed);
    // The one left is delsp; format is consumed by the flag and not listed.
    EXPECT_EQ(ct.m_otherParams.getNumParams(), 1);

    // Duplicates of other parameters are kept in order.
    ct.loadFromMimeHeaderValue("text/plain; x=1; x=2", cs, log);
    // Exactly 2 also shows that the list was emptied first: delsp from the previous load would
    // have made it 3.
    ASSERT_EQ(ct.m_otherParams.getNumParams(), 2);
    StringBuffer n, v;
    ct.m_otherParams.getParamByIndex(1, n, v);
    EXPECT_STREQ(v.getString(), "2");
}

namespace {

// Builds a value for ct with the named charset, or with a cleared one if charset is null.
// textAscii asks for us-ascii on a text type that has no charset, and restrict lets the builder
// leave out a charset that is set. ct is not const because building can change it, as the end of
// the next test shows.
std::string build(_vmContentType &ct, const char *charset, bool textAscii, bool restrict)
{
    _vmCharset cs;
    if (charset)
        cs.setByName(charset);
    else
        cs.clear();
    StringBuffer out;
    LogNull log;
    ct.buildMimeHeaderValue(out, cs, textAscii, restrict, log);
    return out.getString();
}

} // namespace

// Compares whole strings in most cases, because the order of the parameters and the choice of
// which values are quoted are part of what is checked.
TEST(ContentTypeBuild, OrderAndRules)
{
    _vmContentType ct;
    ct.m_mediaType.setString("text/plain");
    // Set explicitly so the expected text does not depend on what the constructor puts there.
    ct.m_formatFlowed = false;
    EXPECT_EQ(build(ct, nullptr, true, false), "text/plain; charset=us-ascii");
    EXPECT_EQ(build(ct, nullptr, false, false), "text/plain");
    ct.m_formatFlowed = true;
    EXPECT_EQ(build(ct, "utf-8", false, false), "text/plain; charset=utf-8; format=flowed");

    // textAscii is true here too, but a multipart type gets no us-ascii. The type parameter is set
    // and yet absent from the expected multipart/related value, whereas the pkcs7-mime case below
    // does write it.
    _vmContentType rel;
    rel.m_mediaType.setString("multipart/related");
    rel.m_typeParam.setString("text/html");
    rel.m_boundary.setString("------------010203040506070809101112");
    EXPECT_EQ(build(rel, nullptr, true, false), "multipart/related; boundary=\"------------010203040506070809101112\"");

    _vmContentType rep;
    rep.m_mediaType.setString("multipart/report");
    rep.m_reportType.setString("delivery-status");
    rep.m_boundary.setString("b1");
    EXPECT_EQ(build(rep, nullptr, true, false), "multipart/report; report-type=\"delivery-status\"; boundary=\"b1\"");

    // Fills every optional member at once to fix their order: type, name, smime-type, then the
    // other parameters. The smime-type value is written without quotes, the rest with them.
    _vmContentType sig;
    sig.m_mediaType.setString("application/pkcs7-mime");
    sig.m_ctName.setString("smime.p7m");
    sig.m_smimeType.setString("enveloped-data");
    sig.m_typeParam.setString("x");
    sig.m_otherParams.addParam("x-extra", "a b", true);
    // restrictCharset drops the charset of a type that is not text, message or signed.
    EXPECT_EQ(build(sig, "utf-8", false, true),
              "application/pkcs7-mime; type=\"x\"; name=\"smime.p7m\"; smime-type=enveloped-data; x-extra=\"a b\"");
    // Compares the first 39 characters, which is the media type (22), "; " (2), the charset
    // parameter (13) and "; " (2). It shows that the charset comes back, ahead of the others, once
    // restrict is off.
    EXPECT_EQ(build(sig, "utf-8", false, false).compare(0, 39, "application/pkcs7-mime; charset=utf-8; "), 0);

    // This is a static member and so applies to every object. It must be set back at the end, or
    // later tests in the same process would build without format=flowed. A failing EXPECT does not
    // leave the test, so the reset is still reached.
    _vmContentType::m_noFormatFlowed = true;
    ct.m_formatFlowed = true;
    EXPECT_EQ(build(ct, "utf-8", false, false), "text/plain; charset=utf-8");
    EXPECT_FALSE(ct.m_formatFlowed);
    _vmContentType::m_noFormatFlowed = false;
}

// Goes full circle for each row: load, build, then read the built text again with our reader and
// with Python. The built text itself may differ from the input, for instance in folding or
// quoting; what has to match are the fields.
TEST(ContentTypeBuild, BuiltValuesReadBackInPython)
{
    std::vector<std::string> built;
    for (const CtCase &c : kCtCases) {
        _vmContentType ct;
        _vmCharset cs;
        LogNull log;
        ct.loadFromMimeHeaderValue(c.value, cs, log);
        // Our reader keeps format in a flag, while the Python script would list it as another
        // parameter. A written format=flowed would therefore make the two strings differ.
        ct.m_formatFlowed = false;
        StringBuffer out;
        // With both flags false, no us-ascii is added and no charset is dropped, either of which
        // would change the second field.
        ct.buildMimeHeaderValue(out, cs, false, false, log);
        built.push_back(out.getString());
        // Our own reader gives the same fields back.
        EXPECT_EQ(ours(out.getString()), ours(c.value)) << out.getString();
    }
    if (!havePython())
        VM_SKIP(package) << "python3 not available";
    std::vector<std::string> py = pyLines(built);
    // An ASSERT, because the loop below indexes py by the positions of built.
    ASSERT_EQ(py.size(), built.size());
    for (size_t i = 0; i < built.size(); ++i)
        EXPECT_EQ(py[i], ours(kCtCases[i].value)) << built[i];
}

// setString moves each quoted string into a numbered list and leaves <[[n]]> in its place, so the
// text can be split at ";" without hitting one inside quotes. expand puts the strings back.
TEST(ParamStringTest, PlaceholdersAndExpand)
{
    ParamString ps;
    // The three values cover a separator inside quotes, escapes, and a quote that is never closed.
    // The backslash before the quote is removed, but the one before n is kept. The open string
    // ends at the CR, which is consumed, while the LF stays in the text.
    ASSERT_TRUE(ps.setString("a=\"x;y\"; b=\"q\\\"z\\n\"; c=\"open\r\nrest", true));
    EXPECT_STREQ(ps.getString(), "a=<[[0]]>; b=<[[1]]>; c=<[[2]]>\nrest");
    EXPECT_EQ(ps.getNumParams(), 3);
    EXPECT_STREQ(ps.getParam(0), "x;y");
    EXPECT_STREQ(ps.getParam(1), "q\"z\\n");
    EXPECT_STREQ(ps.getParam(2), "open");
    EXPECT_EQ(ps.getParam(3), nullptr);
    StringBuffer t(ps.getString());
    ps.expand(t, true);
    // Expanding does not restore the input exactly: the inner quote of b returns without its
    // backslash, and c now has a closing quote.
    EXPECT_STREQ(t.getString(), "a=\"x;y\"; b=\"q\"z\\n\"; c=\"open\"\nrest");
    ParamString none;
    EXPECT_TRUE(none.setString("", true));
    EXPECT_EQ(none.getNumParams(), 0);
}

// The lookups differ on a miss: vmExtensionToContentType falls back to application/octet-stream,
// even for null, while the two vmTypeFrom functions give an empty string.
TEST(ExtensionTables, LookupsAndPython)
{
    EXPECT_STREQ(vmExtensionToContentType("PDF"), "application/pdf");
    EXPECT_STREQ(vmExtensionToContentType("nosuch"), "application/octet-stream");
    EXPECT_STREQ(vmExtensionToContentType(nullptr), "application/octet-stream");
    StringBuffer t;
    vmTypeFromExtension("JPG", t);  // the type table needs the first letter exact
    EXPECT_STREQ(t.getString(), "image/jpeg");
    vmTypeFromExtension("xls", t);
    EXPECT_STREQ(t.getString(), "application/vnd.ms-excel");
    vmTypeFromExtension("exe", t);
    EXPECT_STREQ(t.getString(), "application/octet-stream");  // from the type table
    // t still holds the type of the previous lookup, so the empty result also shows that a miss
    // clears the output.
    vmTypeFromExtension("zzz", t);
    EXPECT_STREQ(t.getString(), "");
    // The last extension decides: gz is looked up, not tar.
    vmTypeFromFilename("archive.tar.gz", t);
    EXPECT_STREQ(t.getString(), "application/x-gzip");
    vmTypeFromFilename("noextension", t);
    EXPECT_STREQ(t.getString(), "");
    vmTypeFromFilename("cert.crt", t);
    EXPECT_STREQ(t.getString(), "application/x-x509-ca-cert");
    vmTypeFromFilename("cert.Crt", t);  // only in the type table, whose first letter is exact
    EXPECT_STREQ(t.getString(), "");

    // The two functions index flat lists of pairs in opposite order: extension at even and type at
    // odd positions here, and the reverse in vmMimeContentType.
    EXPECT_STREQ(vmMimeMapping(0), "jpg");
    EXPECT_STREQ(vmMimeMapping(1), "image/jpeg");
    EXPECT_STREQ(vmMimeContentType(0), "image/jpeg");
    EXPECT_STREQ(vmMimeContentType(1), "jpg");
    // Steps from type to type until a null or empty string. With 198 pairs n stops at 396, so the
    // check on n + 2 asks for index 398, which must be null.
    int n = 0;
    while (vmMimeContentType(n) && *vmMimeContentType(n))
        n += 2;
    EXPECT_EQ(n / 2, 198);
    EXPECT_EQ(vmMimeContentType(n + 2), nullptr);

    EXPECT_TRUE(vmIsTextContentType("TEXT/html"));
    EXPECT_TRUE(vmIsTextContentType("application/JSON"));
    // A longer subtype that merely starts with xml does not count as text.
    EXPECT_FALSE(vmIsTextContentType("application/xml+foo"));
    EXPECT_FALSE(vmIsTextContentType("image/png"));

    // Where the tables and Python's built-in mimetypes agree, file names map the same way.
    const char *files[] = {"a.pdf", "b.zip", "c.png", "d.gif", "e.jpg", "f.html", "g.txt", "h.css",
                           "i.csv", "j.tif", "k.bmp", "l.mp3", "m.mov", "o.tar", "p.doc",
                           "q.ps", "r.wav", "s.ief", "t.latex"};
    // No newline after the last name, because split('\n') in the script would turn it into one
    // more, empty name.
    std::string in;
    for (size_t i = 0; i < sizeof files / sizeof files[0]; ++i)
        in += (i ? "\n" : "") + std::string(files[i]);
    // Needs no Python. It also gives the comparison below its worth: the script prints an empty
    // line for an unknown type, and two misses would otherwise pass as agreement.
    for (const char *f : files) {
        vmTypeFromFilename(f, t);
        EXPECT_STRNE(t.getString(), "") << f;
    }
    if (!havePython())
        VM_SKIP(package) << "python3 not available";
    std::string py;
    ASSERT_TRUE(runPython("import sys, mimetypes\nm = mimetypes.MimeTypes(filenames=())\n"
                          "for f in open(sys.argv[1]).read().split('\\n'):\n"
                          "    print(m.guess_type(f)[0] or '')\n",
                          in, py));
    // The script prints one line per name in the order of files, so pos moves one line further
    // with each name.
    size_t pos = 0;
    for (const char *f : files) {
        size_t e = py.find('\n', pos);
        std::string pt = py.substr(pos, e - pos);
        pos = e + 1;
        vmTypeFromFilename(f, t);
        EXPECT_EQ(pt, t.getString()) << f;
    }
}

// A boundary is 12 dashes followed by 24 digits, 36 characters in all. The digits form 12 pairs
// that start with 0.
TEST(Boundaries, FormAndVariety)
{
    StringBuffer a, b;
    ASSERT_TRUE(BoundaryGen::generateBoundary(a));
    ASSERT_TRUE(BoundaryGen::generateBoundary(b));
    // An ASSERT, because the loop reads up to index 35.
    ASSERT_EQ(a.getSize(), 36u);
    EXPECT_TRUE(a.beginsWith("------------"));
    for (unsigned i = 12; i < 36; ++i) {
        char c = a.getString()[i];
        EXPECT_TRUE(c >= '0' && c <= '9');
        // Even offsets from the end of the dashes hold the first digit of a pair: index 12 must be
        // '0', index 13 may be any digit.
        if ((i - 12) % 2 == 0) {
            EXPECT_EQ(c, '0');
        }
    }
    // A constant boundary would pass all the checks on form; this line is what rejects it.
    EXPECT_FALSE(a.equals(b));
}
