// MIME entity bodies: storing by transfer encoding and charset, and writing the tree back as
// MIME text (see MimeMessage2.h).
#include "mime/MimeMessage2.h"

#include <string.h>

#include "encoding/ContentCoding.h"
#include "encoding/EncodingConvert.h"
#include "encoding/Uuencode.h"

namespace velmora {

namespace {

// Checks lead bytes and continuation bytes only. Bytes C0, C1 and F5 upward cannot start a
// character, and a sequence cut off by the end of the buffer fails. For C3 A9, need is 1 and i
// moves from 0 to 2; a lone C3 at the end returns false. An empty buffer passes.
bool validUtf8(const unsigned char *s, unsigned n)
{
    unsigned i = 0;
    while (i < n) {
        unsigned char c = s[i];
        unsigned need;
        if (c < 0x80) {
            ++i;
            continue;
        } else if (c >= 0xC2 && c <= 0xDF) {
            need = 1;
        } else if (c >= 0xE0 && c <= 0xEF) {
            need = 2;
        } else if (c >= 0xF0 && c <= 0xF4) {
            need = 3;
        } else {
            return false;
        }
        for (unsigned k = 1; k <= need; ++k)
            if (i + k >= n || (s[i + k] & 0xC0) != 0x80)
                return false;
        i += need + 1;
    }
    return true;
}

// A cheap hint rather than a proof: it looks for one pair that UTF-8 uses for U+0080 to U+00FF,
// such as C2 A0. UTF-8 text made only of other characters, such as E4 B8 AD, gives false, so
// callers must not read false as "not UTF-8".
bool utf8Lead(const unsigned char *s, unsigned n)
{
    // Testing i + 1 < n, not i < n - 1, keeps the unsigned arithmetic right when n is 0.
    for (unsigned i = 0; i + 1 < n; ++i)
        if ((s[i] == 0xC2 || s[i] == 0xC3) && s[i + 1] >= 0x80)
            return true;
    return false;
}

bool is7bitBytes(const unsigned char *s, unsigned n)
{
    for (unsigned i = 0; i < n; ++i)
        if (s[i] >= 0x80)
            return false;
    return true;
}

// Replaces the buffer by its conversion from the code page to UTF-8.
void bufferToUtf8(DataBuffer &db, int cp)
{
    // Stored text is UTF-8, so an unknown charset, UTF-8 itself and an empty buffer need no work.
    if (cp <= 0 || cp == 65001 || !db.getSize())
        return;
    EncodingConvert conv;
    LogNull quiet;
    DataBuffer out;
    // The result goes to a separate buffer, because db is being read during the conversion. If the
    // conversion fails, db keeps its original bytes and the caller is not told.
    if (conv.EncConvert(cp, 65001, db.getData2(), db.getSize(), out, quiet)) {
        db.clear();
        db.append(out);
    }
}

} // namespace

// Picks the decoder by transfer encoding, so that m_mimeBody holds decoded bytes and, for text,
// normally UTF-8. The bodyIsUtf8 flag matters only in the final branch; base64, quoted-printable
// and uuencode go by charset alone.
bool MimeMessage2::setMimeBodyByEncoding(const char *encoding, const unsigned char *bytes, unsigned len,
                                         const _vmCharset &charset, bool isText, bool bodyIsUtf8, LogBase &log)
{
    if (!isValidMime())
        return false;
    StringBuffer enc(encoding);
    if (enc.equalsIgnoreCase("base64"))
        return setMimeBodyBase64((const char *)bytes, len, charset, isText, log);
    if (enc.equalsIgnoreCase("quoted-printable"))
        return setMimeBodyQP((const char *)bytes, len, charset, isText, log);
    if (enc.equalsIgnoreCase("uuencode") || enc.equalsIgnoreCase("x-uuencode")) {
        // The decoder takes a C string without a length, so the input is first copied into a
        // string buffer.
        StringBuffer text;
        text.appendN((const char *)bytes, len);
        DataBuffer decoded;
        Uu uu;
        uu.uu_decode2(text.getString(), false, decoded, log);
        bool ok = setMimeBody8Bit_2(decoded.getData2(), decoded.getSize(), charset, isText, log);
        // The body now holds decoded bytes, and encodedBodyInto has no uuencode branch, so the
        // entity is relabelled with an encoding it can write.
        setContentEncoding("base64", log);
        return ok;
    }
    bool ok;
    // Passing code page 65001 makes setMimeBody8Bit_2 store the bytes unchanged, whatever charset
    // the caller named.
    if (bodyIsUtf8) {
        _vmCharset utf8;
        utf8.setByCodePage(65001);
        ok = setMimeBody8Bit_2(bytes, len, utf8, isText, log);
    } else {
        ok = setMimeBody8Bit_2(bytes, len, charset, isText, log);
    }
    // Only the label changes. encodedBodyInto writes "binary" and "8bit" bodies alike, without
    // encoding them.
    if (enc.equalsIgnoreCase("binary") && m_mimeContentType.m_mediaType.equalsIgnoreCase("message/rfc822"))
        setContentEncoding("8bit", log);
    return ok;
}

// The old body is dropped before decoding, so a failed decode does not bring it back. Bytes that
// are not text, or whose charset is unknown or UTF-8, stay exactly as decoded.
bool MimeMessage2::setMimeBodyBase64(const char *text, unsigned len, const _vmCharset &charset, bool isText,
                                     LogBase &)
{
    m_mimeBody.clear();
    if (!ContentCoding::decodeBase64ToDb(text, len, m_mimeBody))
        return false;
    int cp = charset.getCodePage();
    if (!isText || cp == 0 || cp == 65001)
        return true;
    // Real UTF-16 of Latin text has zero bytes: "Hi" is 48 00 69 00. Bytes that are all below 0x80
    // and contain no zero are therefore taken as plain ASCII under a wrong label, and converting
    // them would garble them.
    if (cp == 1200 && is7bitBytes(m_mimeBody.getData2(), m_mimeBody.getSize()) &&
        !memchr(m_mimeBody.getData2(), 0, m_mimeBody.getSize()))
        return true;
    bufferToUtf8(m_mimeBody, cp);
    return true;
}

// Decodes, then decides whether the declared charset can be believed. The tests run from strongest
// evidence to weakest: byte order mark, charset kind, a "utf-8" mention in the text, and last the
// bytes themselves.
bool MimeMessage2::setMimeBodyQP(const char *text, unsigned len, const _vmCharset &charset, bool isText, LogBase &log)
{
    m_mimeBody.clear();
    ContentCoding cc;
    if (len)
        cc.decodeQuotedPrintable(text, len, m_mimeBody);
    if (!isText) {
        if (log.m_verboseMime)
            log.LogInfo("Set quoted-printable non-text MIME body.");
        return true;
    }
    const unsigned char *b = m_mimeBody.getData2();
    unsigned n = m_mimeBody.getSize();
    // A byte order mark for UTF-8, UTF-16 or big-endian UTF-32 outranks the declared charset, and
    // the bytes are kept with the mark in place.
    if ((n >= 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF) || (n >= 2 && b[0] == 0xFF && b[1] == 0xFE) ||
        (n >= 2 && b[0] == 0xFE && b[1] == 0xFF) || (n >= 4 && b[0] == 0 && b[1] == 0 && b[2] == 0xFE && b[3] == 0xFF))
        return true;
    int cp = charset.getCodePage();
    switch (cp) {
    case 0: case 1200: case 1201: case 12000: case 12001: case 65001:
        return true;
    // In these charsets a C2 or C3 followed by a high byte is ordinary text, so they are converted
    // before the utf8Lead test below can mistake them for UTF-8.
    case 932: case 936: case 949: case 950: case 28595: case 51932: case 51949: case 52936:
        bufferToUtf8(m_mimeBody, cp);
        return true;
    default:
        break;
    }
    // Two signs are needed to overrule the label: a UTF-8 looking pair, and the word "utf-8"
    // within the first 8000 bytes, as in an HTML or XML charset declaration.
    if (n >= 2 && utf8Lead(b, n)) {
        StringBuffer head;
        head.appendN((const char *)b, n < 8000 ? n : 8000);
        if (head.containsSubstringNoCase("utf-8"))
            return true;
    }
    if (cp == 28591) {
        for (unsigned i = 0; i < n; ++i) {
            // ISO-8859-1 has only control codes here, while windows-1252 has mostly printable
            // characters. One such byte switches the whole body: 0x93 becomes the opening quote
            // U+201C, stored as E2 80 9C. Since b points into m_mimeBody, the loop must end once
            // the buffer is converted.
            if (b[i] >= 0x82 && b[i] <= 0x9F) {
                log.LogInfo("Has invalid iso-8859-1 bytes..");
                m_wasReally1252 = true;
                bufferToUtf8(m_mimeBody, 1252);
                return true;
            }
        }
    }
    bufferToUtf8(m_mimeBody, cp);
    return true;
}

// Stores bytes that carry no transfer encoding. Non-text is kept byte for byte; text is brought to
// UTF-8 unless the bytes suggest that it already is.
bool MimeMessage2::setMimeBody8Bit_2(const unsigned char *bytes, unsigned len, const _vmCharset &charset, bool isText,
                                     LogBase &)
{
    m_mimeBody.clear();
    if (len && !m_mimeBody.append(bytes, len))
        return false;
    if (!isText || !len)
        return true;
    int cp = charset.getCodePage();
    // With no charset, text whose first 8192 bytes are ASCII, or that has a UTF-8 looking pair, is
    // kept. The rest is treated as ISO-8859-1, but still passes the validUtf8 test below, so E4 B8
    // AD is kept as UTF-8 even though utf8Lead misses it.
    if (cp == 0) {
        if (is7bitBytes(bytes, len < 8192 ? len : 8192))
            return true;
        if (len >= 2 && utf8Lead(bytes, len))
            return true;
        cp = 28591;
    }
    if (cp == 65001)
        return true;
    // For single-byte charsets, valid UTF-8 with high bytes wins over the label, since such
    // sequences seldom arise by chance. Under 1252, C3 A9 is kept, while a lone E9 is invalid
    // UTF-8 and is converted to C3 A9.
    if (cp == 20127 || (cp >= 28591 && cp <= 28605) || (cp >= 1250 && cp <= 1258)) {
        if (is7bitBytes(bytes, len) || !validUtf8(bytes, len))
            bufferToUtf8(m_mimeBody, cp);
        return true;
    }
    bufferToUtf8(m_mimeBody, cp);
    return true;
}

// Expects UTF-8 and leaves charset, content type and encoding alone. A null pointer gives an empty
// body and counts as success.
bool MimeMessage2::setMimeBodyString(const char *utf8)
{
    if (!isValidMime())
        return false;
    m_mimeBody.clear();
    return !utf8 || m_mimeBody.append(utf8, (unsigned)strlen(utf8));
}

bool MimeMessage2::setMimeBodyBinary2(const unsigned char *bytes, unsigned len)
{
    if (!isValidMime())
        return false;
    m_mimeBody.clear();
    return !len || m_mimeBody.append(bytes, len);
}

bool MimeMessage2::setBodyFromPlainText(const char *utf8, LogBase &log)
{
    if (!setMimeBodyString(utf8))
        return false;
    bool sevenBit = is7bitBytes(m_mimeBody.getData2(), m_mimeBody.getSize());
    // A charset that is already set stays, and pure ASCII needs none. Only non-ASCII text without
    // a charset gets the utf-8 label.
    if (m_mimeCharset.getCodePage() || sevenBit) {
        if (log.m_verboseMime)
            log.LogData("existingCharset", m_mimeCharset.getName());
        setContentType("text/plain", true, log);
    } else {
        // The flag covers both changes and is cleared before the explicit refresh, so the header
        // is built once from the final type and charset.
        m_deferContentTypeRefresh = true;
        setContentType("text/plain", false, log);
        m_mimeCharset.setByName("utf-8");
        m_deferContentTypeRefresh = false;
        refreshContentTypeHeader(log);
    }
    if (!m_encoding.getSize())
        setContentEncoding(sevenBit ? "7bit" : "8bit", log);
    return true;
}

bool MimeMessage2::getMimeBodyEncodedDb(DataBuffer &out, LogBase &log)
{
    StringBuffer scratch;
    return encodedBodyInto(out, scratch, log);
}

// Returns the code page for converting the stored UTF-8 on output, or 0 to write the stored bytes
// as they are. encodedBodyInto and getWrittenHeader both rely on it, which keeps the bytes and the
// label in step.
int MimeMessage2::bodyWriteCodePage() const
{
    int cp = m_mimeCharset.getCodePage();
    const StringBuffer &type = m_mimeContentType.m_mediaType;
    if (!cp || cp == 65001 || !(type.beginsWithIgnoreCase("text/") || type.containsSubstring("application/xml")))
        return 0;
    // Writing US-ASCII as ISO-8859-1 leaves ASCII unchanged and still has a place for characters
    // from U+0080 to U+00FF.
    if (cp == 20127)
        return 28591;
    // Text in neither charset is converted as the charset says, as before.
    int written = EncodingConvert::latin1WrittenCodePage(cp, m_mimeBody.getData2(), m_mimeBody.getSize());
    return written ? written : cp;
}

// Gives the header that matches the bytes encodedBodyInto will write. When an ISO-8859-1 body must
// go out as windows-1252, the Content-Type is rebuilt with that charset on a clone, so the
// entity's own header and charset do not change.
bool MimeMessage2::getWrittenHeader(StringBuffer &out, LogBase &log)
{
    if (!isValidMime())
        return false;
    int cp = m_mimeCharset.getCodePage();
    if (cp != 28591 || getNumParts() > 0 || bodyWriteCodePage() != 1252)
        return getMimeHeader(out, log);
    _vmCharset label;
    label.setByCodePage(1252);
    StringBuffer value;
    m_mimeContentType.buildMimeHeaderValue(value, label, false, false, log);
    MimeHeader written;
    if (!written.cloneMimeHeader(m_mimeHeader) || !written.replaceMimeFieldUtf8("Content-Type", value.getString(), log))
        return false;
    return written.getMimeHeader(out, nullptr, 1252, false, log);
}

// Appends to out without clearing it. The charset conversion comes first, because base64 and
// quoted-printable must encode the bytes of the target charset.
bool MimeMessage2::encodedBodyInto(DataBuffer &out, StringBuffer &scratch, LogBase &log)
{
    if (!isValidMime())
        return false;
    const DataBuffer *body = &m_mimeBody;
    DataBuffer converted;
    int cp = bodyWriteCodePage();
    if (cp) {
        if (log.m_verboseMime)
            log.LogInfo("Converting text from stored utf-8 to target code page.");
        EncodingConvert conv;
        LogNull quiet;
        conv.EncConvert(65001, cp, m_mimeBody.getData2(), m_mimeBody.getSize(), converted, quiet);
        body = &converted;
    }
    ContentCoding cc;
    if (m_encoding.equalsIgnoreCase("base64")) {
        if (log.m_verboseMime)
            log.LogInfo("Appending base64 encoded body..");
        // One scratch buffer is shared by the whole tree, so the text of an earlier part must be
        // removed before encoding.
        scratch.weakClear();
        if (!cc.encodeBase64(body->getData2(), body->getSize(), scratch))
            return false;
        return out.append(scratch);
    }
    if (m_encoding.equalsIgnoreCase("quoted-printable")) {
        if (log.m_verboseMime)
            log.LogInfo("Appending quoted-printable encoded body..");
        scratch.weakClear();
        if (!cc.encodeQuotedPrintable(body->getData2(), body->getSize(), scratch))
            return false;
        return out.append(scratch);
    }
    if (log.m_verboseMime)
        log.LogInfo("Appending body with no encoding..");
    return out.append(*body);
}

bool MimeMessage2::assemble2(DataBuffer &out, LogBase &log)
{
    StringBuffer scratch;
    return assembleInto(out, scratch, log);
}

// Serves only to reserve memory; the written text does not depend on it. A base64 body of 300
// bytes counts as 400 + 7 + 8 = 415. The parts are summed in 64 bits and the total is capped, so
// it cannot wrap to a small number.
unsigned MimeMessage2::estimateWrittenSize() const
{
    unsigned long long n = m_mimeHeader.getMimeHeaderSize() + 8 + m_signedData.getSize() + 2 * m_mimeContentType.m_boundary.getSize() + 16;
    unsigned body = m_mimeBody.getSize();
    n += m_encoding.equalsIgnoreCase("base64") ? body / 3 * 4 + body / 38 + 8
         : m_encoding.equalsIgnoreCase("quoted-printable") ? body + body / 8 + 16 : body;
    for (int i = 0; i < getNumParts(); ++i)
        if (MimeMessage2 *p = getPart(i))
            n += p->estimateWrittenSize();
    return n > 0xF0000000ull ? 0xF0000000u : (unsigned)n;
}

// Writes the body of this entity but not its header, which the caller must have written. The &&
// chains fix the output order and stop at the first failed append.
bool MimeMessage2::assembleInto(DataBuffer &out, StringBuffer &scratch, LogBase &log)
{
    if (!isValidMime())
        return false;
    const StringBuffer &b = m_mimeContentType.m_boundary;
    if (isMultipartSigned() && getNumParts() > 0) {
        MimeMessage2 *first = getPart(0);
        bool ok = out.append("--", 2) && out.append(b) && out.append("\r\n", 2);
        // The first part is written from its kept m_signedData, header included, because a
        // signature covers exact bytes and rebuilding the part could change them. The line break
        // before the next boundary belongs to the delimiter, not to the signed data.
        ok = ok && first && out.append(first->m_signedData) && out.append("\r\n--", 4) && out.append(b) &&
             out.append("\r\n", 2);
        if (MimeMessage2 *second = getPart(1)) {
            StringBuffer h;
            second->getWrittenHeader(h, log);
            ok = ok && out.append(h) && out.append("\r\n\r\n", 4) && second->assembleInto(out, scratch, log) &&
                 out.append("\r\n", 2);
        }
        return ok && out.append("--", 2) && out.append(b) && out.append("--\r\n", 4);
    }
    if (getNumParts() > 0) {
        bool ok = true;
        for (int i = 0; i < getNumParts() && ok; ++i) {
            MimeMessage2 *p = getPart(i);
            if (!p)
                continue;
            StringBuffer h;
            p->getWrittenHeader(h, log);
            // With boundary "b1" each part becomes "--b1", its header, a blank line and its body,
            // and "--b1--" closes the list. The four bytes after the header end its last line and
            // add the blank line.
            ok = out.append("--", 2) && out.append(b) && out.append("\r\n", 2) && out.append(h) &&
                 out.append("\r\n\r\n", 4) && p->assembleInto(out, scratch, log) && out.append("\r\n", 2);
        }
        return ok && out.append("--", 2) && out.append(b) && out.append("--\r\n", 4);
    }
    return encodedBodyInto(out, scratch, log);
}

bool MimeMessage2::getMimeTextDb(DataBuffer &out, bool bodyOnly, LogBase &log)
{
    static const char *kMmLine = "This is a multi-part message in MIME format.\r\n\r\n";
    if (!isValidMime())
        return false;
    // One allocation for the whole text instead of repeated growth of a large buffer.
    out.ensureBuffer(out.getSize() + estimateWrittenSize());
    if (!bodyOnly) {
        StringBuffer h;
        if (!getWrittenHeader(h, log) || !out.append(h) || !out.append("\r\n\r\n", 4))
            return false;
        // The notice stands between the top header and the first boundary. Nested multiparts do
        // not get it, since assembleInto never writes it.
        if (getNumParts() > 0 && m_useMmMessage && !out.append(kMmLine, (unsigned)strlen(kMmLine)))
            return false;
    }
    return assemble2(out, log);
}

// Assembles into a temporary buffer, so a failed assembly leaves no partial text in out.
bool MimeMessage2::getMimeTextSb(StringBuffer &out, bool bodyOnly, LogBase &log)
{
    DataBuffer db;
    return getMimeTextDb(db, bodyOnly, log) && out.append(db);
}

} // namespace velmora
