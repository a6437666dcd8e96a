// ContentCoding: the string and buffer interface over the codec cores. See ContentCoding.h.
#include "encoding/ContentCoding.h"

#include <new>

#include "encoding/Ascii85.h"
#include "encoding/Base32.h"
#include "encoding/Base58.h"
#include "encoding/Base64.h"
#include "encoding/EncSinks.h"
#include "encoding/Eda.h"

namespace velmora {

namespace {

// Appends the unbroken encoding of data to out, written straight into out's memory.
bool appendNoCrLf(const unsigned char *p, unsigned len, StringBuffer &out, bool urlSafe)
{
    // Empty input answers true here, before any space is asked for, so a null result further down
    // can only mean that memory ran out.
    if (!p || len == 0) return true;
    const size_t need = Base64::encodedLenNoCrLf(len, true);
    // The length is worked out in size_t because padded base64 grows by a third: about 3.3 billion
    // input bytes would need 4.4 billion characters, which the casts to unsigned below would cut
    // short.
    if (need > 0xFFFFFFF0u) return false;
    char *dst = out.appendSpace((unsigned)need);
    if (!dst) return false;
    // appendSpace only makes room; the text becomes part of out here, with the length the encoder
    // really wrote.
    out.commitAppend((unsigned)Base64::encodeNoCrLf(p, len, dst, urlSafe, true));
    return true;
}

// Shared body of the array-returning decoders. A null table selects the standard one. Null comes
// back both for empty input and for failed allocation; decodeBase64_2a tells the two apart. Text
// that yields no bytes still gives an array, holding just the NUL, with outLen 0.
unsigned char *newDecoded(const char *text, unsigned len, const unsigned char *table, unsigned *outLen)
{
    if (outLen) *outLen = 0;
    if (!text || len == 0) return nullptr;
    size_t room = Base64::decodeRoom(len) + 1;
    unsigned char *p = new (std::nothrow) unsigned char[room];
    if (!p) return nullptr;
    size_t n = Base64::decodeWithTable(text, len, table ? table : Base64::kDecodeTable, p);
    p[n] = 0;
    if (outLen) *outLen = (unsigned)n;
    return p;
}

} // namespace

ContentCoding::ContentCoding() : m_lineLength(76), m_commaEscape(false), m_entityFlag(false) {}

ContentCoding::~ContentCoding() {}

bool ContentCoding::encodeBase64(const void *data, unsigned len, StringBuffer &out) const
{
    const unsigned char *p = (const unsigned char *)data;
    if (!p || len == 0) return true;
    if (!out.expectNumBytes((unsigned)Base64::encodedLenLines(len, m_lineLength))) return false;
    // Rounds the line up to whole groups: 76 gives 19 groups, 10 gives 3 (12 characters). As
    // setLineLength keeps the length at 10 or more, this is never zero, and the loop below relies
    // on that to move forward.
    const size_t groupsPerLine = ((size_t)m_lineLength + 3) / 4;
    const size_t maxGroups = 512;   // groups per encoding step (2048 characters)
    // A step starts with at most 2048 characters pending and adds at most 2048 plus a CR LF, 4098
    // in all, so buf cannot overflow. Raising maxGroups or the flush limit means resizing it.
    char buf[maxGroups * 4 + 2048 + 16];
    size_t used = 0;
    size_t fullGroups = len / 3;
    size_t inLine = 0;   // groups already on the current line
    while (fullGroups > 0) {
        // Each step takes the smallest of what the line still holds, what the data still has and
        // maxGroups. A line longer than 2048 characters is therefore built over several steps,
        // with inLine carrying the position between them.
        size_t k = groupsPerLine - inLine;
        if (k > fullGroups) k = fullGroups;
        if (k > maxGroups) k = maxGroups;
        // Whole groups of 3 bytes go in, so no "=" can appear before the final group.
        used += Base64::encodeNoCrLf(p, k * 3, buf + used, false, true);
        p += k * 3;
        fullGroups -= k;
        inLine += k;
        if (inLine == groupsPerLine) {
            buf[used++] = '\r';
            buf[used++] = '\n';
            inLine = 0;
        }
        if (used > 2048) {
            if (!out.appendN(buf, (unsigned)used)) return false;
            used = 0;
        }
    }
    // The last partial group (a line of its own when the previous one just filled up), then
    // the closing CR LF, which follows a just-filled line's own CR LF as a second one.
    used += Base64::encodeNoCrLf(p, len % 3, buf + used, false, true);
    buf[used++] = '\r';
    buf[used++] = '\n';
    return out.appendN(buf, (unsigned)used);
}

bool ContentCoding::encodeBase64_noCrLf(const void *data, unsigned len, StringBuffer &out)
{
    return appendNoCrLf((const unsigned char *)data, len, out, false);
}

bool ContentCoding::encodeModBase64_noCrLf(const void *data, unsigned len, StringBuffer &out)
{
    return appendNoCrLf((const unsigned char *)data, len, out, true);
}

char *ContentCoding::B_Encode(const void *data, unsigned len, unsigned *outLen) const
{
    if (outLen) *outLen = 0;
    if (!data || len == 0) return nullptr;
    // Must cover the padded text and its NUL. The tightest case is len 1: 5 / 3 + 4 = 5, exactly 4
    // characters and the NUL.
    size_t room = (size_t)len * 5 / 3 + 4;
    char *p = new (std::nothrow) char[room];
    if (!p) return nullptr;
    size_t n = Base64::encodeNoCrLf((const unsigned char *)data, len, p, false, true);
    p[n] = 0;
    if (outLen) *outLen = (unsigned)n;
    return p;
}

unsigned ContentCoding::computeBase64Size(unsigned n, unsigned lineLen)
{
    unsigned long long c = (4ull * n + 8) / 3;
    // Counts two characters per line break; lineLen 0 is split off to avoid dividing by zero. For
    // n = 57 and lineLen 76, c is 78 and the result 78 + 2 + 3 = 83, where encodeBase64 writes 80.
    // Results too large for unsigned are capped at the maximum.
    unsigned long long s = lineLen == 0 ? c + 3 : c + 2 * c / lineLen + 3;
    return s > 0xFFFFFFFFull ? 0xFFFFFFFFu : (unsigned)s;
}

unsigned ContentCoding::computeBase32Size(unsigned n)
{
    // Rounds up to whole groups of 5 bytes, 8 characters each: 5 bytes give 8, 6 give 16. The sum
    // is done in 64 bits so that n near the maximum does not wrap.
    unsigned long long s = ((unsigned long long)n + 4) / 5 * 8;
    return s > 0xFFFFFFFFull ? 0xFFFFFFFFu : (unsigned)s;
}

unsigned char *ContentCoding::decodeBase64(const char *text, unsigned len, unsigned *outLen)
{
    return newDecoded(text, len, nullptr, outLen);
}

unsigned char *ContentCoding::decodeBase64a(const char *text, unsigned len, const unsigned char *table,
                                            unsigned *outLen)
{
    return newDecoded(text, len, table, outLen);
}

unsigned char *ContentCoding::decodeBase64_2(const char *text, unsigned len, unsigned *outLen, bool *ok)
{
    return decodeBase64_2a(text, len, nullptr, outLen, ok);
}

unsigned char *ContentCoding::decodeBase64_2a(const char *text, unsigned len, const unsigned char *table,
                                              unsigned *outLen, bool *ok)
{
    unsigned char *p = newDecoded(text, len, table, outLen);
    // A null array counts as failure only when there was text to decode.
    if (ok) *ok = (p != nullptr) || !text || len == 0;
    return p;
}

bool ContentCoding::decodeBase64ToDb(const char *text, unsigned len, DataBuffer &out)
{
    // Emptied before text is read, so text must not lie inside out; empty input leaves out empty.
    out.clear();
    if (!text || len == 0) return true;
    unsigned char *dst = out.getAppendPtr((unsigned)Base64::decodeRoom(len));
    if (!dst) return false;
    size_t n = Base64::decode(text, len, dst);
    // The room was reserved from the text length, but skipped characters yield no bytes, so the
    // size grows by the count actually decoded.
    return out.addToSize((unsigned)n);
}

bool ContentCoding::appendBase64(StringBuffer &out, const char *text) const
{
    if (!text || !*text) return true;
    size_t len = 0;
    while (text[len]) ++len;
    if (len > 0xFFFFFFF0u) return false;
    unsigned n = 0;
    // The bytes land in a separate array first, so out is untouched if this allocation fails.
    unsigned char *p = decodeBase64(text, (unsigned)len, &n);
    if (!p) return false;
    bool ok = out.appendN((const char *)p, n);
    delete[] p;
    return ok;
}

bool ContentCoding::isBase64(const char *text, unsigned len, LogBase &log)
{
    (void)log;
    return Base64::isBase64(text, len);
}

bool ContentCoding::isBase64_utf16LE(const char *text, unsigned len)
{
    return Base64::isBase64Utf16LE(text, len);
}

bool ContentCoding::validateBase64(const char *text, unsigned len) const
{
    return Base64::validate(text, len);
}

bool ContentCoding::encodeBase32_noCrLf(const void *data, unsigned len, StringBuffer &out)
{
    const unsigned char *p = (const unsigned char *)data;
    if (!p || len == 0) return true;
    if (!out.expectNumBytes(computeBase32Size(len))) return false;
    char buf[400];
    while (len > 0) {
        // 240 is a multiple of 5, so only the last round can end in a partial group: 241 bytes go
        // as 240 and 1.
        unsigned k = len > 240 ? 240 : len;   // 384 characters per round
        size_t n = Base32::encode(p, k, buf);
        if (!out.appendN(buf, (unsigned)n)) return false;
        p += k;
        len -= k;
    }
    return true;
}

bool ContentCoding::decodeBase32(const char *text, unsigned len, DataBuffer &out)
{
    EncDataBufferSink sink(out);
    return Base32::decode(text, len, sink);
}

bool ContentCoding::encodeBase58(const void *data, unsigned len, StringBuffer &out, LogBase &log)
{
    EncStringBufferSink sink(out);
    // The base58 and Ascii85 decoders share this convention: the core returns null for success,
    // otherwise the reason, which is logged.
    const char *err = Base58::encode((const unsigned char *)data, len, sink);
    if (err) log.LogError(err);
    return err == nullptr;
}

bool ContentCoding::decodeBase58(const char *text, DataBuffer &out, LogBase &log)
{
    if (!text) return true;
    // The scan stops at kMaxInput + 1 at the latest, which bounds the work on very long text while
    // still passing on a length above the limit.
    size_t len = 0;
    while (text[len] && len <= Base58::kMaxInput) ++len;
    EncDataBufferSink sink(out);
    const char *err = Base58::decode(text, len, sink);
    if (err) log.LogError(err);
    return err == nullptr;
}

bool ContentCoding::encodeAscii85(const void *data, unsigned len, StringBuffer &out, LogBase &log)
{
    EncStringBufferSink sink(out);
    if (Ascii85::encode((const unsigned char *)data, len, sink)) return true;
    log.LogError("Memory allocation failed.");
    return false;
}

bool ContentCoding::decodeAscii85(const StringBuffer &text, DataBuffer &out, LogBase &log)
{
    EncDataBufferSink sink(out);
    const char *err = Ascii85::decode(text.getString(), text.getSize(), sink);
    if (err) log.LogError(err);
    return err == nullptr;
}

bool ContentCoding::encodeEda(const void *data, unsigned len, StringBuffer &out)
{
    const unsigned char *p = (const unsigned char *)data;
    if (!p || len == 0) return true;
    // A full round is 250 pairs; at three characters a pair that is 750, within the 768 here.
    // Raising the round size means enlarging buf.
    char buf[768];
    while (len > 0) {
        unsigned k = len > 500 ? 500 : len;   // even, so pairs never straddle rounds
        size_t n = Eda::encode(p, k, buf);
        if (!out.appendN(buf, (unsigned)n)) return false;
        p += k;
        len -= k;
    }
    return true;
}

bool ContentCoding::decodeEda(const char *text, unsigned len, DataBuffer &out)
{
    EncDataBufferSink sink(out);
    return Eda::decode(text, len, sink);
}

} // namespace velmora
