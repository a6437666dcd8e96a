// The DKIM canonical forms of header fields and bodies (RFC 6376, section 3.4), as static
// operations of MimeParser. They work on raw message text with CRLF line ends and produce
// the bytes that a DKIM signer or verifier hashes.
//
// Two cases are left to the caller, on purpose: an empty body is not turned into a single
// CRLF, and a body whose last line has no line end keeps that line as it stands (RFC 6376
// adds the missing CRLF). A signer or verifier built on these decides how to treat them.
#include <string.h>

#include "foundation/ExtPtrArray.h"
#include "mime/MimeHeader.h"

namespace velmora {

namespace {

bool isCrlfCrlf(const unsigned char *p) { return p[0] == '\r' && p[1] == '\n' && p[2] == '\r' && p[3] == '\n'; }

// The count of bytes to cut so that a run of empty lines at the end keeps one CRLF.
unsigned trailingEmptyLines(const unsigned char *p, unsigned n)
{
    unsigned cut = 0;
    while (n >= 4 && isCrlfCrlf(p + n - 4)) {
        cut += 2;
        n -= 2;
    }
    return cut;
}

bool isWsp(char c) { return c == ' ' || c == '\t'; }

// Appends the bytes with TAB, CR and LF turned into spaces and runs of spaces into one.
void appendCompressed(const char *p, unsigned n, StringBuffer &out)
{
    bool lastSpace = false;
    for (unsigned i = 0; i < n; ++i) {
        char c = p[i];
        if (c == '\t' || c == '\r' || c == '\n')
            c = ' ';
        if (c == ' ') {
            if (lastSpace)
                continue;
            lastSpace = true;
        } else {
            lastSpace = false;
        }
        out.appendChar(c);
    }
}

} // namespace

bool MimeParser::dkimSimpleBodyCanon(const unsigned char *body, unsigned len, unsigned &cut)
{
    cut = body ? trailingEmptyLines(body, len) : 0;
    return true;
}

bool MimeParser::dkimRelaxedBodyCanon(const char *text, unsigned, StringBuffer &out)
{
    if (!text)
        return false;
    unsigned start = out.getSize();
    const char *p = text;
    while (*p) {
        const char *lf = strchr(p, '\n');
        if (!lf) {
            out.append(p);
            break;
        }
        const char *end = lf;
        bool crlf = end > p && end[-1] == '\r';
        if (crlf)
            --end;
        // Compressed first, then the trailing space cut: a bare CR before the line end
        // becomes whitespace at the end of the line and goes too, so that the form is stable.
        unsigned lineStart = out.getSize();
        appendCompressed(p, (unsigned)(end - p), out);
        while (out.getSize() > lineStart && out.getString()[out.getSize() - 1] == ' ')
            out.shorten(1);
        out.append(crlf ? "\r\n" : "\n");
        p = lf + 1;
    }
    const unsigned char *b = (const unsigned char *)out.getString() + start;
    unsigned cut = trailingEmptyLines(b, out.getSize() - start);
    out.shorten(cut);
    return true;
}

bool MimeParser::dkimRelaxedHeaderCanon2(StringBuffer &field)
{
    const char *s = field.getString();
    unsigned n = field.getSize();
    const char *colon = (const char *)memchr(s, ':', n);
    unsigned nameLen = colon ? (unsigned)(colon - s) : n;

    // The name lower-cased (ASCII letters, and the bytes 0xC0 to 0xDF as Latin-1 folds).
    StringBuffer unfolded;
    for (unsigned i = 0; i < n; ++i) {
        unsigned char c = (unsigned char)s[i];
        if (i < nameLen && ((c >= 'A' && c <= 'Z') || (c >= 0xC0 && c <= 0xDF)))
            c = (unsigned char)(c + 0x20);
        // Unfolding: a CR, LF or CRLF before a space or TAB goes.
        if (c == '\r' && i + 1 < n && s[i + 1] == '\n' && i + 2 < n && isWsp(s[i + 2])) {
            ++i;
            continue;
        }
        if ((c == '\r' || c == '\n') && i + 1 < n && isWsp(s[i + 1]))
            continue;
        unfolded.appendChar((char)c);
    }

    StringBuffer out;
    appendCompressed(unfolded.getString(), unfolded.getSize(), out);
    while (out.getSize() && out.getString()[out.getSize() - 1] == ' ')
        out.shorten(1);

    // The whitespace around the first colon.
    const char *o = out.getString();
    const char *c = strchr(o, ':');
    if (c) {
        unsigned at = (unsigned)(c - o);
        if (at > 0 && o[at - 1] == ' ') {
            unsigned b = at, e = at + 1;
            while (b > 0 && o[b - 1] == ' ')
                --b;
            while (o[e] == ' ')
                ++e;
            out.removeChunk(b, e - b);
            out.insertAt(StringBuffer(":"), b);
        } else if (o[at + 1] == ' ' || o[at + 1] == '\t') {
            out.removeChunk(at + 1, 1);
        }
    }
    out.append("\r\n");
    field.takeSb(out);
    return true;
}

bool MimeParser::dkimRelaxedHeaderCanon(const char *header, StringBuffer &out)
{
    if (!header)
        return true;
    ExtPtrArraySb fields;
    fields.m_ownsObjects = true;
    splitHeaderFields(header, fields);
    for (int i = 0; i < fields.getSize(); ++i) {
        StringBuffer *f = fields.sbAt(i);
        if (!f)
            continue;
        dkimRelaxedHeaderCanon2(*f);
        out.append(*f);
    }
    return true;
}

void MimeParser::dkimNoFws(StringBuffer &text)
{
    StringBuffer out;
    const char *p = text.getString();
    for (unsigned i = 0; i < text.getSize(); ++i)
        if (p[i] != ' ' && p[i] != '\t' && p[i] != '\r' && p[i] != '\n')
            out.appendChar(p[i]);
    text.takeSb(out);
}

} // namespace velmora
