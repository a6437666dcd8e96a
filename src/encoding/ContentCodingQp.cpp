// ContentCoding, second half: quoted-printable bodies (RFC 2045 section 6.7), the DKIM form
// of quoted-printable (RFC 6376 section 2.11), RFC 2047 encoded words of the Q and B forms
// for header fields, and their decoding.
#include <cstring>
#include <new>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "encoding/CharsetNaming.h"
#include "encoding/ContentCoding.h"
#include "encoding/EncodingConvert.h"
#include "foundation/StringHelpers.h"
#include "system/DataOutput.h"

namespace velmora {

namespace {

const char kHex[] = "0123456789ABCDEF";

int hexValue(unsigned char c)
{
    c &= 0x7F;  // the top bit of an escape digit is ignored
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// Bytes the Q form writes as they are (RFC 2047 section 4.2, "," too unless commaToo).
bool qPlain(unsigned char c, bool commaToo)
{
    bool plain = (c >= 33 && c <= 60) || c == 62 || (c >= 64 && c <= 94) || (c >= 96 && c <= 126);
    return plain && !(commaToo && c == ',');
}

bool isBlank(char c) { return c == ' ' || c == '\t'; }

bool allBlank(const char *s, unsigned n)
{
    for (unsigned i = 0; i < n; ++i)
        if (!isBlank(s[i]))
            return false;
    return true;
}

// Gathers pieces of output and hands them on in blocks: appended to a StringBuffer, or
// written to a data output. A failed hand-over is sticky (ok() false, nothing more written).
class QpWriter {
public:
    explicit QpWriter(StringBuffer &out)
        : m_sb(&out), m_output(nullptr), m_io(nullptr), m_log(nullptr), m_n(0), m_ok(true)
    {
    }
    QpWriter(_vmOutput &out, _vmIoParams &io, LogBase &log)
        : m_sb(nullptr), m_output(&out), m_io(&io), m_log(&log), m_n(0), m_ok(true)
    {
    }
    ~QpWriter() { flush(); }
    bool ok() const { return m_ok; }
    void put(char c)
    {
        if (m_n == sizeof(m_buf))
            flush();
        m_buf[m_n++] = c;
    }
    void put2(char a, char b)
    {
        if (m_n + 2 > sizeof(m_buf))
            flush();
        m_buf[m_n] = a;
        m_buf[m_n + 1] = b;
        m_n += 2;
    }
    void put3(char a, char b, char c)
    {
        if (m_n + 3 > sizeof(m_buf))
            flush();
        m_buf[m_n] = a;
        m_buf[m_n + 1] = b;
        m_buf[m_n + 2] = c;
        m_n += 3;
    }
    void putN(const unsigned char *p, unsigned n)
    {
        while (n) {
            if (m_n == sizeof(m_buf))
                flush();
            unsigned k = (unsigned)sizeof(m_buf) - m_n;
            if (k > n)
                k = n;
            memcpy(m_buf + m_n, p, k);
            m_n += k;
            p += k;
            n -= k;
        }
    }
    void escape(unsigned char b) { put3('=', kHex[b >> 4], kHex[b & 15]); }
    void softBreak() { put3('=', '\r', '\n'); }
    bool flush()
    {
        if (m_n && m_ok)
            m_ok = m_sb ? m_sb->appendN(m_buf, m_n) : m_output->writeBytes(m_buf, m_n, *m_io, *m_log);
        m_n = 0;
        return m_ok;
    }

private:
    StringBuffer *m_sb;
    _vmOutput *m_output;
    _vmIoParams *m_io;
    LogBase *m_log;
    unsigned m_n;
    bool m_ok;
    char m_buf[8192];
};

bool nextIsCrLf(const unsigned char *d, unsigned n, unsigned i)
{
    return i + 1 < n && d[i] == '\r' && d[i + 1] == '\n';
}

bool isHexDigit(unsigned char c)
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

// True when the escape just written for d[i], followed by the next input bytes written as
// they are, would read back as one of the decoder's longer forms: "=FF" and "FFFF" and two
// hex digits (the sign-extended escape, one byte), or "=00", four hex digits and ";" (an
// entity with the entity flag). Escaping the next byte then keeps the text unambiguous.
bool escapeWouldMerge(const unsigned char *d, unsigned n, unsigned i)
{
    if (d[i] == 0xFF)
        return i + 6 < n && memcmp(d + i + 1, "FFFF", 4) == 0 && isHexDigit(d[i + 5]) && isHexDigit(d[i + 6]);
    if (d[i] == 0)
        return i + 5 < n && isHexDigit(d[i + 1]) && isHexDigit(d[i + 2]) && isHexDigit(d[i + 3]) &&
               isHexDigit(d[i + 4]) && d[i + 5] == ';';
    return false;
}

// The bytes of one encoded word's text, decoded.
bool decodeWordText(char enc, const char *text, unsigned n, DataBuffer &out)
{
    if (n == 0)
        return true;
    if (enc == 'B' || enc == 'b') {
        DataBuffer bytes;
        if (!ContentCoding::decodeBase64ToDb(text, n, bytes))
            return false;
        return out.append(bytes);
    }
    unsigned len = 0;
    char *q = ContentCoding::Q_Decode(text, n, &len);
    if (!q)
        return true;
    bool ok = out.append(q, len);
    delete[] q;
    return ok;
}

void appendWithoutNuls(StringBuffer &out, const DataBuffer &db)
{
    const unsigned char *p = db.getData2();
    for (unsigned i = 0; i < db.getSize(); ++i)
        if (p[i])
            out.appendChar((char)p[i]);
}

// Only blanks, tabs, CRs and LFs: what folds a header between two encoded words.
bool allLinearWhite(const char *s, unsigned n)
{
    for (unsigned i = 0; i < n; ++i)
        if (!isBlank(s[i]) && s[i] != '\r' && s[i] != '\n')
            return false;
    return true;
}

// Walks the encoded words of a header text. For each stretch of plain text calls
// plain(text, n) and for each word word(charset, charsetLen, enc, text, n). White space
// (blanks, tabs, CR LF) between two adjacent encoded words is no text of the header (RFC 2047
// section 6.2) and is not passed on.
template <class Plain, class Word> void walkEncodedWords(const StringBuffer &header, Plain plain, Word word)
{
    const char *s = header.getString();
    const unsigned len = header.getSize();
    unsigned pos = 0;
    bool afterWord = false;
    for (;;) {
        const char *start = strstr(s + pos, "=?");
        if (!start || (unsigned)(start - s) >= len) {
            plain(s + pos, len - pos);
            return;
        }
        unsigned at = (unsigned)(start - s);
        const char *cs = s + at + 2;
        const char *q1 = strchr(cs, '?');
        const char *end = (q1 && q1[1] && q1[2] == '?') ? strstr(q1 + 3, "?=") : nullptr;
        if (!end) {
            plain(s + pos, at - pos);
            return;  // cut short: the rest is dropped
        }
        if (!(afterWord && allLinearWhite(s + pos, at - pos)))
            plain(s + pos, at - pos);
        const char *text = q1 + 3;
        word(cs, (unsigned)(q1 - cs), q1[1], text, (unsigned)(end - text));
        pos = (unsigned)(end - s) + 2;
        afterWord = true;
    }
}

} // namespace

namespace {
// Bytes a quoted-printable body carries as they are wherever they stand: "!" to "~" but "=".
// Blanks depend on what follows them and are looked at apart.
struct QpPlainTable {
    bool plain[256];
    QpPlainTable()
    {
        for (int c = 0; c < 256; ++c)
            plain[c] = (c >= 33 && c <= 60) || (c >= 62 && c <= 126);
    }
};
const QpPlainTable kQpPlain;

// The length of the stretch at d[i] (at most max bytes) that goes out unchanged: plain bytes,
// and blanks that have a byte after them other than CR. (A blank before CR is left to the
// byte-by-byte rules, which look for CR LF.)
unsigned plainRun(const unsigned char *d, unsigned len, unsigned i, unsigned max)
{
    unsigned n = 0;
#if defined(__SSE2__)
    const __m128i below = _mm_set1_epi8(32);
    const __m128i above = _mm_set1_epi8(127);
    const __m128i eq = _mm_set1_epi8('=');
    const __m128i sp = _mm_set1_epi8(' ');
    const __m128i tab = _mm_set1_epi8('\t');
    const __m128i cr = _mm_set1_epi8('\r');
    // Sixteen bytes at a time while the byte after the block can be read too.
    while (n + 16 <= max && i + n + 17 <= len) {
        const __m128i v = _mm_loadu_si128((const __m128i *)(d + i + n));
        const __m128i next = _mm_loadu_si128((const __m128i *)(d + i + n + 1));
        // Signed compares: bytes from 0x80 up are negative and fall out with the controls.
        __m128i ok = _mm_andnot_si128(_mm_cmpeq_epi8(v, eq),
                                      _mm_and_si128(_mm_cmpgt_epi8(v, below), _mm_cmplt_epi8(v, above)));
        const __m128i blank = _mm_or_si128(_mm_cmpeq_epi8(v, sp), _mm_cmpeq_epi8(v, tab));
        ok = _mm_or_si128(ok, _mm_andnot_si128(_mm_cmpeq_epi8(next, cr), blank));
        const unsigned bad = ~(unsigned)_mm_movemask_epi8(ok) & 0xFFFFu;
        if (bad)
            return n + (unsigned)__builtin_ctz(bad);
        n += 16;
    }
#endif
    for (; n < max; ++n) {
        const unsigned j = i + n;
        const unsigned char c = d[j];
        if (kQpPlain.plain[c])
            continue;
        if ((c == ' ' || c == '\t') && j + 1 < len && d[j + 1] != '\r')
            continue;
        break;
    }
    return n;
}

// The body encoder behind the StringBuffer and the data-output forms; false when the writer
// failed (memory, or the output refused the bytes). Stretches of bytes that go out unchanged
// and stay short of the line's break column are copied whole; every other byte takes the
// byte-by-byte rules below.
bool encodeQpBody(const unsigned char *d, unsigned len, unsigned L, QpWriter &w)
{
    const unsigned breakCol = L - 1;  // a soft break follows once a line reaches this column
    unsigned col = 0;
    bool escapeNext = false;
    for (unsigned i = 0; i < len; ++i) {
        if (!w.ok())
            return false;
        // Not at a line start (where "." and "From " are escaped), nothing forced: copy the
        // stretch of unchanged bytes that ends before the break column.
        if (col != 0 && !escapeNext && col + 1 < breakCol) {
            unsigned n = plainRun(d, len, i, breakCol - col - 1 < len - i ? breakCol - col - 1 : len - i);
            if (n) {
                w.putN(d + i, n);
                col += n;
                i += n;
                if (i == len)
                    break;
            }
        }
        unsigned char c = d[i];
        const bool forced = escapeNext;
        escapeNext = false;
        if (forced) {
            if (col >= L - 3) {
                w.softBreak();
                col = 0;
            }
            w.escape(c);
            col += 3;
        } else if (col == 0 && c == '.') {
            w.escape(c);
            col = 3;
        } else if (col == 0 && c == 'F' && i + 4 < len && memcmp(d + i + 1, "rom ", 4) == 0) {
            w.escape(c);
            col = 3;
        } else if (c == '\r' && i + 1 < len && d[i + 1] == '\n') {
            w.put2('\r', '\n');
            ++i;
            col = 0;
            continue;
        } else if ((c == ' ' || c == '\t') && i + 1 < len && !nextIsCrLf(d, len, i + 1)) {
            w.put((char)c);
            ++col;
        } else if (kQpPlain.plain[c]) {
            w.put((char)c);
            ++col;
        } else {
            if (col >= L - 3) {
                w.softBreak();
                col = 0;
            }
            w.escape(c);
            col += 3;
            escapeNext = escapeWouldMerge(d, len, i);
        }
        if (col >= breakCol && !nextIsCrLf(d, len, i + 1)) {
            w.softBreak();
            col = 0;
        }
    }
    return w.flush();
}
} // namespace

bool ContentCoding::encodeQuotedPrintable(const void *data, unsigned len, StringBuffer &out) const
{
    if (!data || len == 0)
        return true;
    // Room for the usual text up front (a little over the input); heavier escaping grows it.
    unsigned long long room = (unsigned long long)len + len / 4 + 64;
    if (room < 0xF0000000ull)
        out.expectNumBytes((unsigned)room);
    QpWriter w(out);
    return encodeQpBody((const unsigned char *)data, len, m_lineLength, w);
}

bool ContentCoding::encodeQpToOutput(const void *data, unsigned len, _vmOutput &out, _vmIoParams &io,
                                     LogBase &log) const
{
    if (!data || len == 0)
        return true;
    QpWriter w(out, io, log);
    if (encodeQpBody((const unsigned char *)data, len, m_lineLength, w))
        return true;
    log.LogError("Failed to write the quoted-printable text to the output.");
    return false;
}

char *ContentCoding::encodeQuotedPrintable(const void *data, unsigned len, unsigned *outLen) const
{
    if (outLen)
        *outLen = 0;
    if (!data || len == 0)
        return nullptr;
    StringBuffer sb;
    if (!encodeQuotedPrintable(data, len, sb))
        return nullptr;
    unsigned n = 0;
    char *p = sb.extractString(&n);
    if (outLen)
        *outLen = n;
    return p;
}

bool ContentCoding::encodeDkimQuotedPrintable(const void *data, unsigned len, StringBuffer &out) const
{
    if (!data || len == 0)
        return true;
    const unsigned char *d = (const unsigned char *)data;
    const unsigned L = m_lineLength;
    QpWriter w(out);
    unsigned col = 0;
    for (unsigned i = 0; i < len; ++i) {
        unsigned char c = d[i];
        if (c >= 0x21 && c <= 0x7E && c != ';' && c != '=') {
            w.put((char)c);
            ++col;
        } else {
            w.escape(c);
            col += 3;
        }
        if (col >= L - 1 && !nextIsCrLf(d, len, i + 1)) {
            w.softBreak();
            col = 0;
        }
    }
    return w.flush();
}

bool ContentCoding::decodeQuotedPrintable(const char *text, unsigned len, DataBuffer &out) const
{
    if (!text || len == 0 || text[0] == 0)
        return false;
    const char *nul = (const char *)memchr(text, 0, len);
    if (nul)
        len = (unsigned)(nul - text);
    unsigned pos = 0;
    while (pos < len) {
        const char *lf = (const char *)memchr(text + pos, '\n', len - pos);
        unsigned lineEnd = lf ? (unsigned)(lf - text) : len;
        unsigned e = lineEnd;
        while (e > pos && (isBlank(text[e - 1]) || text[e - 1] == '\r' || text[e - 1] == '\n'))
            --e;
        bool soft = e > pos && text[e - 1] == '=';
        if (soft)
            --e;
        for (unsigned i = pos; i < e;) {
            unsigned char c = (unsigned char)text[i];
            if (c != '=') {
                // The run up to the next "=" is copied as it stands, in one piece.
                const char *eq = (const char *)memchr(text + i, '=', e - i);
                unsigned run = (eq ? (unsigned)(eq - text) : e) - i;
                out.append(text + i, run);
                i += run;
                continue;
            }
            // "=FFFFFF" and a pair: the form of writers that sign-extend bytes.
            if (i + 9 <= e && memcmp(text + i, "=FFFFFF", 7) == 0 && hexValue(text[i + 7]) >= 0 &&
                hexValue(text[i + 8]) >= 0) {
                out.appendChar((unsigned char)(hexValue(text[i + 7]) * 16 + hexValue(text[i + 8])));
                i += 9;
                continue;
            }
            // With the entity flag: "=00" (or "=0" and a non-hex character), four hex digits and
            // ";" give a numeric character reference of the 16-bit value.
            if (m_entityFlag && i + 8 <= e && text[i + 1] == '0' && (text[i + 2] == '0' || hexValue(text[i + 2]) < 0) &&
                text[i + 7] == ';') {
                int v = 0;
                bool digits = true;
                for (unsigned k = 3; k < 7 && digits; ++k) {
                    int h = hexValue(text[i + k]);
                    digits = h >= 0;
                    v = v * 16 + h;
                }
                if (digits) {
                    out.append("&#", 2);
                    char num[8];
                    int t = 0;
                    do {
                        num[t++] = (char)('0' + v % 10);
                        v /= 10;
                    } while (v);
                    while (t)
                        out.appendChar((unsigned char)num[--t]);
                    out.appendChar(';');
                    i += 8;
                    continue;
                }
            }
            if (i + 3 <= e && hexValue(text[i + 1]) >= 0 && hexValue(text[i + 2]) >= 0) {
                out.appendChar((unsigned char)(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2])));
                i += 3;
            } else {
                out.appendChar('=');  // not an escape: kept, and decoding goes on
                ++i;
            }
        }
        if (lf && !soft)
            out.append("\r\n", 2);
        pos = lf ? lineEnd + 1 : len;
    }
    return true;
}

bool ContentCoding::decodeDkimQuotedPrintable(const char *text, unsigned len, DataBuffer &out)
{
    if (!text || len == 0)
        return true;
    for (unsigned i = 0; i < len; ++i) {
        unsigned char c = (unsigned char)text[i];
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n')
            continue;
        if (c == '=') {
            // "=" at a line end (blanks allowed before it) is the encoder's soft break.
            unsigned k = i + 1;
            while (k < len && (text[k] == ' ' || text[k] == '\t'))
                ++k;
            if (k < len && (text[k] == '\n' || (text[k] == '\r' && k + 1 < len && text[k + 1] == '\n'))) {
                i = text[k] == '\n' ? k : k + 1;
                continue;
            }
        }
        if (c == '=' && i + 2 < len) {
            int h = hexValue(text[i + 1]), l = hexValue(text[i + 2]);
            if (h >= 0 && l >= 0) {
                out.appendChar((unsigned char)(h * 16 + l));
                i += 2;
                continue;
            }
        }
        out.appendChar(c);
    }
    return true;
}

namespace {
char *qEncode(const void *data, unsigned len, unsigned *outLen, bool commaToo)
{
    if (outLen)
        *outLen = 0;
    if (!data || len == 0)
        return nullptr;
    const unsigned char *d = (const unsigned char *)data;
    StringBuffer sb;
    if (!sb.expectNumBytes(len * 3))
        return nullptr;
    for (unsigned i = 0; i < len; ++i) {
        unsigned char c = d[i];
        bool plain = qPlain(c, commaToo);
        if (c == ' ')
            sb.appendChar('_');
        else if (plain)
            sb.appendChar((char)c);
        else
            sb.appendChar3('=', kHex[c >> 4], kHex[c & 15]);
    }
    unsigned n = 0;
    char *p = sb.extractString(&n);
    if (outLen)
        *outLen = n;
    return p;
}
} // namespace

char *ContentCoding::Q_Encode(const void *data, unsigned len, unsigned *outLen) const
{
    return qEncode(data, len, outLen, false);
}

char *ContentCoding::Q_EncodeCommaToo(const void *data, unsigned len, unsigned *outLen) const
{
    return qEncode(data, len, outLen, true);
}

char *ContentCoding::Q_Decode(const char *text, unsigned len, unsigned *outLen)
{
    if (outLen)
        *outLen = 0;
    if (!text)
        return nullptr;
    if (len == 0)
        len = (unsigned)strlen(text);
    if (len == 0)
        return nullptr;
    char *out = new (std::nothrow) char[len + 1];
    if (!out)
        return nullptr;
    unsigned n = 0;
    for (unsigned i = 0; i < len; ++i) {
        unsigned char c = (unsigned char)text[i];
        if (c == '_') {
            out[n++] = ' ';
        } else if (c == '=') {
            int h = i + 2 < len ? hexValue(text[i + 1]) : -1;
            int l = i + 2 < len ? hexValue(text[i + 2]) : -1;
            if (h >= 0 && l >= 0) {
                out[n++] = (char)(h * 16 + l);
                i += 2;
            } else {
                out[n++] = '=';
            }
        } else if ((c >= 0x01 && c <= 0x1F) || c == '?' || (c >= 0x7F && c <= 0x9F)) {
            continue;
        } else {
            out[n++] = (char)c;
        }
    }
    out[n] = 0;
    if (outLen)
        *outLen = n;
    return out;
}

bool ContentCoding::bEncodeData2(const void *data, unsigned len, const char *charset, StringBuffer &out) const
{
    if (!charset || !data || len == 0)
        return true;
    return out.append("=?") && out.append(charset) && out.append("?B?") && encodeBase64_noCrLf(data, len, out) &&
           out.append("?=");
}

bool ContentCoding::qEncodeData2(const void *data, unsigned len, const char *charset, StringBuffer &out) const
{
    if (!data || len == 0)
        return true;
    unsigned n = 0;
    char *q = m_commaEscape ? Q_EncodeCommaToo(data, len, &n) : Q_Encode(data, len, &n);
    if (!q)
        return false;
    bool ok = out.append("=?") && out.append((charset && *charset) ? charset : "utf-8") && out.append("?Q?") &&
              out.appendN(q, n) && out.append("?=");
    delete[] q;
    return ok;
}

bool ContentCoding::qbEncodeData(const void *data, unsigned len, const char *charset, StringBuffer &out) const
{
    if (!data || len == 0)
        return true;
    // A value that already carries encoded words is taken as it is.
    unsigned head = len < 100 ? len : 100;
    StringBuffer first;
    first.appendN((const char *)data, head);
    const char *f = first.getString();
    if (strchr(f, '?') && (strstr(f, "?Q?") || strstr(f, "?B?") || strstr(f, "?q?") || strstr(f, "?b?")))
        return out.appendN((const char *)data, len);
    static const char *const kBCharsets[] = {"shift_jis", "shift-jis", "Windows-31J", "iso-2022-jp", "euc-jp",
                                             "euc-kr", "iso-2022-kr", "gb2312", "gbk", "hz-gb-2312", "euc-cn",
                                             "cp-936", "euc-tw", "big5", "cp-950", "cp-932", "tis-620",
                                             "windows-874", "iso-8859-9", "windows-1254", "iso-8859-6",
                                             "windows-1256", "cp-1256"};
    if (charset)
        for (const char *b : kBCharsets)
            if (vmStrICmp(charset, b) == 0)
                return bEncodeData2(data, len, charset, out);
    return qEncodeData2(data, len, charset, out);
}

namespace {
// RFC 2047 section 2: an encoded word is at most 75 characters long.
const unsigned kMaxEncodedWord = 75;

// The length of the encoded word "=?charset?X?text?=" the bytes become.
unsigned encodedWordLength(bool bForm, bool commaToo, const unsigned char *p, unsigned n, unsigned charsetLen)
{
    unsigned text = 0;
    if (bForm) {
        text = (n + 2) / 3 * 4;
    } else {
        for (unsigned i = 0; i < n; ++i)
            text += (p[i] == ' ' || qPlain(p[i], commaToo)) ? 1 : 3;
    }
    return 7 + charsetLen + text;
}

// Cuts a value into encoded words of whole characters, each at most 75 characters long once
// encoded (a single character whose word is longer still gets a word of its own). The value
// goes to UTF-32 to find the character boundaries; each piece is converted back to the
// value's code page on its own, so a stateful charset (ISO-2022) starts and ends every word in
// its initial state. The words are joined by CR LF and a space.
bool foldedWords(const ContentCoding &cc, bool bForm, const unsigned char *data, unsigned len, int codePage,
                 const char *charset, StringBuffer &out)
{
    LogNull log;
    EncodingConvert conv;
    DataBuffer units;
    conv.EncConvert(codePage, 12000, data, len, units, log);
    const unsigned char *u = units.getData2();
    const unsigned total = units.getSize() / 4;
    const unsigned charsetLen = (unsigned)strlen((!bForm && !*charset) ? "utf-8" : charset);
    const bool commaToo = cc.getUseCommaEscape();
    unsigned at = 0;
    bool first = true;
    while (at < total) {
        // Grow the piece one character at a time while its word still fits.
        unsigned take = 0;
        DataBuffer piece;
        while (at + take < total) {
            DataBuffer candidate;
            EncodingConvert back;
            back.EncConvert(12000, codePage, u + at * 4, (take + 1) * 4, candidate, log);
            if (take > 0 &&
                encodedWordLength(bForm, commaToo, candidate.getData2(), candidate.getSize(), charsetLen) >
                    kMaxEncodedWord)
                break;
            piece.takeData(candidate);
            ++take;
        }
        if (!first && !out.append("\r\n "))
            return false;
        first = false;
        bool ok = bForm ? cc.bEncodeData2(piece.getData2(), piece.getSize(), charset, out)
                        : cc.qEncodeData2(piece.getData2(), piece.getSize(), charset, out);
        if (!ok)
            return false;
        at += take;
    }
    return true;
}

// Folding is due when asked for and the value is long or its single word would be too long.
bool foldingDue(bool fold, bool bForm, bool commaToo, const unsigned char *d, unsigned len, const char *charset)
{
    if (!fold)
        return false;
    if (len > 60)
        return true;
    unsigned charsetLen = (unsigned)strlen((!bForm && !*charset) ? "utf-8" : charset);
    return encodedWordLength(bForm, commaToo, d, len, charsetLen) > kMaxEncodedWord;
}
} // namespace

bool ContentCoding::bEncodeForMimeField(const void *data, unsigned len, bool fold, int codePage, const char *charset,
                                        StringBuffer &out, LogBase &) const
{
    if (codePage == 0 || !charset) {
        codePage = 65001;
        charset = "utf-8";
    }
    if (!data || len == 0)
        return true;
    const unsigned char *d = (const unsigned char *)data;
    if (allBlank((const char *)d, len))
        return out.appendN((const char *)d, len);
    bool needs = false;
    bool iso2022jp = codePage >= 50220 && codePage <= 50225;
    for (unsigned i = 0; i < len && !needs; ++i) {
        unsigned char c = d[i];
        needs = c >= 0x80 || (iso2022jp ? (c == 0x1B || c == '[' || c == '$') : (c == '\r' || c == '\n'));
    }
    if (!needs)
        return out.appendN((const char *)d, len);
    if (!foldingDue(fold, true, m_commaEscape, d, len, charset))
        return bEncodeData2(d, len, charset, out);
    return foldedWords(*this, true, d, len, codePage, charset, out);
}

bool ContentCoding::qEncodeForMimeField(const void *data, unsigned len, bool fold, int codePage, const char *charset,
                                        StringBuffer &out) const
{
    if (codePage == 0 || !charset) {
        codePage = 65001;
        charset = "utf-8";
    }
    if (!data || len == 0)
        return true;
    const unsigned char *d = (const unsigned char *)data;
    if (allBlank((const char *)d, len))
        return out.appendN((const char *)d, len);
    if (!foldingDue(fold, false, m_commaEscape, d, len, charset))
        return qEncodeData2(d, len, charset, out);
    return foldedWords(*this, false, d, len, codePage, charset, out);
}

bool ContentCoding::QB_Decode(StringBuffer &header, DataBuffer &out)
{
    bool ok = true;
    walkEncodedWords(
        header,
        [&](const char *s, unsigned n) {
            if (allBlank(s, n))
                return;
            while (n && isBlank(*s)) {
                ++s;
                --n;
            }
            ok = out.append(s, n) && ok;
        },
        [&](const char *, unsigned, char enc, const char *text, unsigned n) {
            ok = decodeWordText(enc, text, n, out) && ok;
        });
    return ok;
}

bool ContentCoding::QB_DecodeToUtf8(StringBuffer &header, LogBase &log)
{
    StringBuffer result;
    walkEncodedWords(
        header,
        [&](const char *s, unsigned n) {
            if (!allBlank(s, n))
                result.appendN(s, n);
        },
        [&](const char *cs, unsigned csLen, char enc, const char *text, unsigned n) {
            DataBuffer bytes;
            decodeWordText(enc, text, n, bytes);
            StringBuffer charset;
            charset.appendN(cs, csLen);
            if (charset.equalsIgnoreCase("8bit"))
                charset.setString("utf-8");
            if (charset.equalsIgnoreCase("utf-8")) {
                appendWithoutNuls(result, bytes);
            } else if (CharsetNaming::CharsetValid(charset)) {
                EncodingConvert conv;
                DataBuffer utf8;
                if (!conv.ChConvert2(charset, 65001, bytes.getData2(), bytes.getSize(), utf8, log)) {
                    log.LogError("Errors in decoding from the specified charset.");
                    log.LogDataSb("charset", charset);
                }
                result.append(utf8);
            } else {
                appendWithoutNuls(result, bytes);
                if (log.m_verboseLogging)
                    log.LogDataSb((enc == 'B' || enc == 'b') ? "invalidBCharset" : "invalidQCharset", charset);
            }
        });
    if (log.m_verboseLogging) {
        log.LogDataSb("QB_DecodeToUtf8_input", header);
        log.LogDataSb("QB_DecodeToUtf8_output", result);
    }
    header.takeSb(result);
    return true;
}

} // namespace velmora
