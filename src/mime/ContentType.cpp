// Content-Type values, quoted-substring protection, extension tables and boundaries (see
// ContentType.h).
#include "mime/ContentType.h"
#include "mime/Rfc2231Params.h"

#include <string.h>

#include "crypto/Random.h"
#include "encoding/ContentCoding.h"

namespace velmora {

namespace {

#include "mime/ContentTypeTables.inc"

// Parses and builds Content-Type header values, maps file extensions to media types and back, and
// generates boundaries. For parsing, ParamString first swaps quoted text for numbered markers, so
// that the value can be split at semicolons and equals signs; loadFromMimeHeaderValue does the
// splitting and takeParam files each parameter. buildMimeHeaderValue writes the stored fields out
// again. The charset is not kept in _vmContentType but passed in and out by the caller. Whether
// format=flowed may be used is a process-wide setting that a scope object can hold fixed for its
// thread.
const int kExtensionStrings = (int)(sizeof(kExtensionTable) / sizeof(kExtensionTable[0]));
// Both constants count single strings, not pairs: a table of 3 pairs counts 6. The lookups
// therefore step by 2, while the index accessors take any string position.
const int kTypeStrings = (int)(sizeof(kTypeTable) / sizeof(kTypeTable[0]));

// Folds ASCII letters only ('A', 65, becomes 97), so the result does not depend on the locale and
// other bytes must match exactly.
bool lowerEq(char a, char b)
{
    if (a >= 'A' && a <= 'Z')
        a = (char)(a + 32);
    if (b >= 'A' && b <= 'Z')
        b = (char)(b + 32);
    return a == b;
}

bool equalsNoCase(const char *a, const char *b)
{
    for (; *a && *b; ++a, ++b)
        if (!lowerEq(*a, *b))
            return false;
    // The loop ends when either string does. Comparing the two current characters then accepts
    // only strings that end together: "text" against "text/" compares the terminator with '/' and
    // fails.
    return *a == *b;
}

bool beginsNoCase(const char *s, const char *prefix)
{
    // An s shorter than the prefix fails on its terminator before anything past it is read. An
    // empty prefix matches everything.
    for (; *prefix; ++s, ++prefix)
        if (!*s || !lowerEq(*s, *prefix))
            return false;
    return true;
}

// Appends value, escaping double quotes so that the quoted value cannot end early.
bool appendQuoted(StringBuffer &out, const StringBuffer &value)
{
    bool ok = out.appendChar('"');
    for (unsigned i = 0; i < value.getSize() && ok; ++i) {
        char c = value.getString()[i];
        // A value a"b is written as "a\"b", which ParamString::setString turns back into a"b when
        // its escapes are enabled.
        if (c == '"')
            ok = out.appendChar('\\');
        ok = ok && out.appendChar(c);
    }
    return ok && out.appendChar('"');
}

// " name=value;" with the value quoted or not.
bool appendParam(StringBuffer &out, const char *name, const StringBuffer &value, bool quoted)
{
    // Each parameter ends with its own semicolon, so parameters can be chained freely;
    // buildMimeHeaderValue removes the last one.
    bool ok = out.appendChar(' ') && out.append(name) && out.appendChar('=');
    ok = ok && (quoted ? appendQuoted(out, value) : out.append(value));
    return ok && out.appendChar(';');
}

} // namespace

// ---------------- ParamString ----------------

ParamString::ParamString()
{
    m_params.m_ownsObjects = true;
}

ParamString::~ParamString()
{
    m_params.removeAllSbs();
}

// Replaces each quoted string by a marker and keeps its content aside. For text/plain; name="a;b"
// the text becomes text/plain; name=<[[0]]> and parameter 0 is a;b, so a later split at semicolons
// cannot cut the name in two. Null or empty text gives an empty result and true.
bool ParamString::setString(const char *text, bool backslashEscapes)
{
    m_text.clear();
    m_params.removeAllSbs();
    if (!text || !*text)
        return true;
    size_t n = strlen(text);
    // Text of this length or more is handled like empty text: the call returns true with nothing
    // stored.
    if (n >= 100000001)
        return true;
    const char *p = text;
    while (*p) {
        if (*p != '"') {
            const char *s = p;
            while (*p && *p != '"')
                ++p;
            if (!m_text.appendN(s, (unsigned)(p - s)))
                return false;
            continue;
        }
        ++p;
        StringBuffer *sub = StringBuffer::createNewSB();
        if (!sub)
            return false;
        bool ok = true;
        // A quoted string also ends at a line break or at the end of the text, so a missing
        // closing quote cannot swallow the following lines.
        while (*p && *p != '"' && *p != '\r' && *p != '\n' && ok) {
            // An escaped quote becomes a plain quote, while other pairs keep both characters, so
            // the backslash in C:\dir survives. Consuming pairs whole means that in \\" the quote
            // still closes the string. The test of p[1] keeps a final backslash from moving p past
            // the terminator.
            if (backslashEscapes && *p == '\\' && p[1]) {
                if (p[1] == '"') {
                    ok = sub->appendChar('"');
                } else {
                    ok = sub->appendChar2(p[0], p[1]);
                }
                p += 2;
                continue;
            }
            ok = sub->appendChar(*p++);
        }
        // A line break that ended the string is consumed just as a quote would be. At the end of
        // the text p must stay on the terminator, or the outer loop would read beyond it.
        if (*p)
            ++p;  // the closing character
        // Read before the append, so it is the position sub is about to take. Once appended, sub
        // belongs to m_params; until then it has to be deleted here on failure.
        int idx = m_params.getSize();
        if (!ok || !m_params.appendSb(sub)) {
            StringBuffer::deleteSb(sub);
            return false;
        }
        if (!m_text.append("<[[") || !m_text.append(idx) || !m_text.append("]]>"))
            return false;
    }
    return true;
}

// The range check lets expand pass any number found in a text. The returned string belongs to
// m_params and becomes invalid with the next setString.
const char *ParamString::getParam(int n) const
{
    if (n < 0 || n >= m_params.getSize())
        return nullptr;
    return m_params.strAt(n);
}

// Puts the stored strings back in place of their markers, with surrounding quotes if asked.
// Inserted text is not scanned again, so a stored string that itself looks like a marker stays as
// it is.
bool ParamString::expand(StringBuffer &text, bool addQuotes) const
{
    if (!text.containsSubstring("<[["))
        return true;
    StringBuffer out;
    const char *p = text.getString();
    while (*p) {
        const char *m = strstr(p, "<[[");
        if (!m) {
            out.append(p);
            break;
        }
        out.appendN(p, (unsigned)(m - p));
        const char *d = m + 3;
        int idx = 0;
        bool digits = false;
        // The bound prevents integer overflow: the largest value that may still grow is 99999999,
        // which gives at most 999999999.
        while (*d >= '0' && *d <= '9' && idx < 100000000) {
            idx = idx * 10 + (*d - '0');
            ++d;
            digits = true;
        }
        const char *sub = digits && strncmp(d, "]]>", 3) == 0 ? getParam(idx) : nullptr;
        // Something that only resembles a marker, or has an unknown number, is kept literally.
        // Only its first three characters are copied, so a real marker right behind it is still
        // found.
        if (!sub) {
            out.appendN(m, 3);
            p = m + 3;
            continue;
        }
        if (addQuotes)
            out.appendChar('"');
        out.append(sub);
        if (addQuotes)
            out.appendChar('"');
        p = d + 3;
    }
    // The text is replaced only at the end, because p points into its buffer throughout the loop.
    text.takeSb(out);
    return true;
}

// ---------------- _vmContentType ----------------

std::atomic<bool> _vmContentType::m_noFormatFlowed(false);

namespace {
// -1: no scope holds a reading; else the reading held (0 or 1).
thread_local signed char t_heldNoFlowed = -1;
} // namespace

// A value held by a scope on this thread wins over the process-wide setting, so a change made by
// another thread has no effect here until the scope ends.
bool _vmContentType::noFormatFlowed()
{
    return t_heldNoFlowed < 0 ? m_noFormatFlowed.load() : t_heldNoFlowed != 0;
}

// The previous state is saved, so scopes can nest: the destructor restores the outer scope's
// value, or -1 if there was none. A scope must end on the thread that created it, since the held
// value is per thread.
_vmContentType::FlowedSettingScope::FlowedSettingScope(bool noFlowed) : m_saved(t_heldNoFlowed)
{
    t_heldNoFlowed = noFlowed ? 1 : 0;
}

_vmContentType::FlowedSettingScope::~FlowedSettingScope() { t_heldNoFlowed = m_saved; }

// A new object starts out as flowed unless the setting forbids it, even before any header has been
// read.
_vmContentType::_vmContentType() : m_formatFlowed(!noFormatFlowed()) {}

_vmContentType::~_vmContentType() {}

void _vmContentType::clear()
{
    m_mediaType.clear();
    m_ctName.clear();
    m_protocol.clear();
    m_micalg.clear();
    m_boundary.clear();
    m_smimeType.clear();
    m_typeParam.clear();
    m_reportType.clear();
    m_formatFlowed = !noFormatFlowed();
    m_otherParams.clearAllParams();
}

// Copies member by member, so a field added to the class has to be added here and in clear as
// well.
void _vmContentType::copyFrom(const _vmContentType &o)
{
    if (&o == this)
        return;
    m_mediaType.setString(o.m_mediaType);
    m_ctName.setString(o.m_ctName);
    m_protocol.setString(o.m_protocol);
    m_micalg.setString(o.m_micalg);
    m_boundary.setString(o.m_boundary);
    m_smimeType.setString(o.m_smimeType);
    m_typeParam.setString(o.m_typeParam);
    m_reportType.setString(o.m_reportType);
    m_formatFlowed = o.m_formatFlowed;
    m_otherParams.copyFrom(o.m_otherParams);
}

void ContentTypeCharsetMemo::record(const StringBuffer &value, const _vmCharset &charset, bool quiet, bool bomUnstated)
{
    // A result is remembered only if parsing it was quiet. loadFromMimeHeaderValue clears that
    // flag for an unknown charset or RFC 2231 parameters, and reusing such a result would skip
    // what parsing writes to the log. Any other case invalidates the previous memo too.
    m_valid = quiet && bomUnstated && m_value.setString(value);
    if (m_valid)
        m_charset.copy(charset);
}

bool ContentTypeCharsetMemo::recall(const StringBuffer &value, _vmCharset &out) const
{
    // The header value must match exactly, and out must have no stated BOM choice, since the copy
    // would overwrite it. On false, out is unchanged.
    if (!m_valid || out.getBomChoice() != _vmCharset::kBomUnstated || !value.equals(m_value))
        return false;
    out.copy(m_charset);
    return true;
}

// Resets this object and charset, then fills both from the value; a null value leaves them cleared
// and returns true. The optional quiet flag is only ever set to false here, so the caller must
// start it at true.
bool _vmContentType::loadFromMimeHeaderValue(const char *value, _vmCharset &charset, LogBase &log, bool *quiet)
{
    clear();
    charset.clear();
    if (!value)
        return true;
    ParamString ps;
    if (!ps.setString(value, true))
        return false;
    const char *p = ps.getString();
    while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n')
        ++p;
    const char *s = p;
    while (*p && *p != ';' && *p != ' ' && *p != '\t' && *p != '\r')
        ++p;
    m_mediaType.appendN(s, (unsigned)(p - s));
    m_mediaType.toLowerCase();
    m_mediaType.removeCharOccurances(' ');
    m_mediaType.removeCharOccurances('\t');
    while (*p == ';' || *p == ' ' || *p == '\t' || *p == '\r' || *p == '\n')
        ++p;
    // Blanks can be removed wholesale because quoted values are hidden behind markers at this
    // point. name="my file.txt" keeps its space, while an unquoted my file.txt becomes myfile.txt.
    StringBuffer rest(p);
    rest.removeCharOccurances(' ');
    rest.removeCharOccurances('\t');

    // RFC 2231 forms of any parameter (name*=, name*0*=, name*1= ...) are gathered and, once
    // all are read, decoded and taken as that parameter's value (over a plain form of it).
    Rfc2231Params extended;
    const char *r = rest.getString();
    while (*r) {
        const char *eq = strchr(r, '=');
        const char *semi = strchr(r, ';');
        if (!eq || (semi && semi < eq))
            break;  // a name without "=" ends the parameters
        StringBuffer name, val;
        name.appendN(r, (unsigned)(eq - r));
        name.trim2();
        const char *v = eq + 1;
        const char *ve = strchr(v, ';');
        if (!ve)
            ve = v + strlen(v);
        val.appendN(v, (unsigned)(ve - v));
        val.trim2();
        r = *ve ? ve + 1 : ve;
        // The stored text is put back only after the split at semicolons, and without quotes,
        // since the fields hold bare values.
        if (val.beginsWith("<[["))
            ps.expand(val, false);
        // Parameters in RFC 2231 form are held back by offer; the others are taken at once. The
        // decoded ones follow after the loop and so replace a plain form read earlier.
        if (!extended.offer(name, val))
            takeParam(name.getString(), val, charset, log, quiet);
    }
    if (quiet && extended.count())
        *quiet = false;
    for (unsigned i = 0; i < extended.count(); ++i) {
        StringBuffer base, decoded;
        if (extended.decoded(i, base, decoded, log))
            takeParam(base.getString(), decoded, charset, log, quiet);
    }
    return true;
}

void _vmContentType::takeParam(const char *nm, StringBuffer &val, _vmCharset &charset, LogBase &log, bool *quiet)
{
    // These values are compared without regard to case elsewhere or by convention, so they are
    // stored in lower case. val is changed in place.
    if (equalsNoCase(nm, "protocol") || equalsNoCase(nm, "micalg") || equalsNoCase(nm, "smime-type") ||
        equalsNoCase(nm, "report-type") || equalsNoCase(nm, "type")) {
        val.toLowerCase();
        val.trim2();
        // m_reportType is the fallback of this chain. A name added to the condition above needs a
        // branch here as well, or its value would end up in m_reportType.
        StringBuffer &dst = equalsNoCase(nm, "protocol")     ? m_protocol
                            : equalsNoCase(nm, "micalg")     ? m_micalg
                            : equalsNoCase(nm, "smime-type") ? m_smimeType
                            : equalsNoCase(nm, "type")       ? m_typeParam
                                                             : m_reportType;
        dst.setString(val);
    } else if (equalsNoCase(nm, "boundary")) {
        // Stored exactly as given, because boundaries are case-sensitive and must match the
        // delimiter lines in the body.
        m_boundary.setString(val);
    } else if (equalsNoCase(nm, "charset")) {
        // An empty charset is ignored silently. An unknown name is logged and clears quiet, which
        // keeps ContentTypeCharsetMemo from storing the result.
        if (val.getSize() && !charset.setByName(val.getString())) {
            log.LogData("unknownCharset", val.getString());
            if (quiet)
                *quiet = false;
        }
    } else if (equalsNoCase(nm, "name")) {
        m_ctName.setString(val);
        m_ctName.trim2();
    } else if (beginsNoCase(nm, "format") && beginsNoCase(val.getString(), "flowed")) {
        m_formatFlowed = !noFormatFlowed();
    } else {
        m_otherParams.addParam(nm, val.getString(), true);
    }
}

// Assembles the value in a local buffer and appends it to out only if every step succeeded. With
// no charset, a text/plain part named a.txt and flowed text allowed gives text/plain;
// name="a.txt"; format=flowed. The call can change the object, since it may clear m_formatFlowed.
bool _vmContentType::buildMimeHeaderValue(StringBuffer &out, const _vmCharset &charset, bool textDefaultsToAscii,
                                          bool restrictCharset, LogBase &)
{
    StringBuffer v;
    bool ok = v.append(m_mediaType);
    // A local copy takes the us-ascii default, so the caller's charset stays unset. Code page 0
    // stands for no charset here.
    _vmCharset cs;
    cs.copy(charset);
    if (textDefaultsToAscii && m_mediaType.beginsWithIgnoreCase("text") && cs.getCodePage() == 0 &&
        !m_mediaType.containsSubstring("rfc822-headers"))
        cs.setByName("us-ascii");
    if (cs.getCodePage() != 0) {
        // Under restrictCharset the parameter is kept only for multipart/signed, text and message
        // types, or when the type parameter starts with text. An application/pdf part would
        // therefore lose its charset.
        bool skip = restrictCharset && !m_mediaType.containsSubstring("multipart/signed") &&
                    !m_mediaType.beginsWith("text") && !m_mediaType.beginsWith("message") &&
                    !m_typeParam.beginsWith("text");
        if (!skip)
            ok = ok && v.append("; charset=") && v.append(cs.getName());
    }
    ok = ok && v.appendChar(';');
    if (m_typeParam.getSize() && !m_mediaType.containsSubstring("multipart"))
        ok = ok && appendParam(v, "type", m_typeParam, true);
    if (m_reportType.getSize() && m_mediaType.equals("multipart/report"))
        ok = ok && appendParam(v, "report-type", m_reportType, true);
    if (m_boundary.getSize())
        ok = ok && appendParam(v, "boundary", m_boundary, true);
    if (m_ctName.getSize())
        ok = ok && appendParam(v, "name", m_ctName, true);
    if (m_protocol.getSize())
        ok = ok && appendParam(v, "protocol", m_protocol, true);
    // Written without quotes, as in micalg=sha-256. The protocol value contains a slash, which is
    // not allowed in an unquoted parameter value, so that one is quoted.
    if (m_micalg.getSize())
        ok = ok && appendParam(v, "micalg", m_micalg, false);
    if (m_smimeType.getSize())
        ok = ok && appendParam(v, "smime-type", m_smimeType, false);
    if (m_formatFlowed) {
        // The setting is read again because it may have changed since the object was filled. If
        // flowed text is now forbidden, the flag is cleared for good and not just for this header.
        if (noFormatFlowed())
            m_formatFlowed = false;
        else if (m_mediaType.equalsIgnoreCase("text/plain") && !v.containsSubstring("flowed"))
            ok = ok && v.append(" format=flowed;");
    }
    int n = m_otherParams.getNumParams();
    for (int i = 0; i < n; ++i) {
        StringBuffer name, value;
        m_otherParams.getParamByIndex(i, name, value);
        ok = ok && appendParam(v, name.getString(), value, true);
    }
    v.trim2();
    // Takes off the semicolon left by the last parameter, or the one after the bare media type
    // when there are no parameters.
    if (v.lastChar() == ';') {
        v.shorten(1);
        v.trim2();
    }
    return ok && out.append(v);
}

// ---------------- Boundaries ----------------

bool BoundaryGen::generateBoundary(StringBuffer &out)
{
    // Out is emptied first, so it stays empty if the random generator cannot be initialised. The
    // result is a run of dashes and twelve pairs of a zero and a random digit, beginning for
    // example with 070309 after the dashes.
    out.clear();
    if (!VelmoraRand::checkInitialize())
        return false;
    bool ok = out.append("------------");
    for (unsigned i = 0; i < 12 && ok; ++i)
        ok = out.appendChar('0') && out.appendChar((char)('0' + VelmoraRand::randomInt(0, 9)));
    return ok;
}

// ---------------- Tables ----------------

bool vmIsTextContentType(const char *type)
{
    if (!type)
        return false;
    // The text/ test is a prefix match, but the application types must match in full. A value with
    // parameters, such as application/json; charset=utf-8, returns false, so callers should pass
    // the bare media type.
    return beginsNoCase(type, "text/") || equalsNoCase(type, "application/xml") ||
           equalsNoCase(type, "application/json") || equalsNoCase(type, "application/x-javascript");
}

const char *vmExtensionToContentType(const char *extension)
{
    if (extension) {
        // The table alternates extension and type, and the first match wins. The extension is
        // expected without its dot. An unknown or null extension gets the general binary type, so
        // the result is not null.
        for (int i = 0; i + 1 < kExtensionStrings; i += 2)
            if (equalsNoCase(kExtensionTable[i], extension))
                return kExtensionTable[i + 1];
    }
    return "application/octet-stream";
}

const char *vmMimeMapping(int i)
{
    // The index counts strings: even positions hold extensions and odd ones their types. The null
    // result past the end lets a caller walk the table without knowing its size.
    return i >= 0 && i < kExtensionStrings ? kExtensionTable[i] : nullptr;
}

const char *vmMimeContentType(int i)
{
    // Here the order within a pair is reversed: the type is at the even position and its extension
    // at the odd one.
    return i >= 0 && i < kTypeStrings ? kTypeTable[i] : nullptr;
}

void vmTypeFromExtension(const char *extension, StringBuffer &out)
{
    out.clear();
    if (!extension || !*extension)
        return;
    // This table is searched before the extension table, so its entry wins when both know the
    // extension. An empty type string ends the search early.
    for (int i = 0; i + 1 < kTypeStrings && kTypeTable[i][0]; i += 2) {
        const char *ext = kTypeTable[i + 1];
        // The extension is not empty here, so equal first characters mean that ext has at least
        // one character too, and ext + 1 stays inside the string.
        if (ext[0] == extension[0] && equalsNoCase(ext + 1, extension + 1)) {
            out.append(kTypeTable[i]);
            return;
        }
    }
    const char *t = vmExtensionToContentType(extension);
    // The general binary type is what the lookup returns for an unknown extension, so it is not
    // reported: out stays empty and the caller can choose its own default.
    if (strcmp(t, "application/octet-stream") != 0)
        out.append(t);
}

void vmTypeFromFilename(const char *fileName, StringBuffer &out)
{
    out.clear();
    if (!fileName)
        return;
    // The last dot counts: archive.tar.gz is looked up as gz. A name without a dot, or one ending
    // in a dot, leaves out empty.
    const char *dot = strrchr(fileName, '.');
    if (!dot)
        return;
    vmTypeFromExtension(dot + 1, out);
}

} // namespace velmora
