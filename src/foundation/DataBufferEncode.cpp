// DataBuffer encodings: the bytes as text under a named encoding, and bytes from text.
//
// The coders belong to the character-set subsystem (ContentCoding, _vmUrlEncode, Uu, the
// encoding-mode mix-in _clsEncode); this file only decides which name selects which coder and
// how results are put together. Code-page conversion other than UTF-8 is not done here:
// decoding by such an id answers false with nothing appended.
#include "foundation/DataBuffer.h"

#include "encoding/CharsetNaming.h"
#include "encoding/ClsEncode.h"
#include "encoding/ContentCoding.h"
#include "encoding/UrlEncode.h"
#include "foundation/StringHelpers.h"
#include "foundation/LogBase.h"
#include "foundation/StringBuffer.h"

#include <cstring>

namespace velmora {

namespace {

bool ieq(const StringBuffer &name, const char *s)
{
    return name.equalsIgnoreCase(s);
}

// Removes the trailing "=" padding of a base64 text appended from position `from` on.
void dropPadding(StringBuffer &out, unsigned from)
{
    unsigned n = out.getSize();
    unsigned k = 0;
    while (n - k > from && out.getString()[n - k - 1] == '=')
        ++k;
    if (k)
        out.shorten(k);
}

// Maps the URL-safe alphabet back to the standard one.
void unUrlSafe(StringBuffer &s)
{
    char *p = const_cast<char *>(s.getString());
    for (unsigned i = 0; i < s.getSize(); ++i) {
        if (p[i] == '-')
            p[i] = '+';
        else if (p[i] == '_')
            p[i] = '/';
    }
}

bool appendBase64Decoded(const char *text, unsigned n, DataBuffer &out)
{
    DataBuffer tmp;
    if (!ContentCoding::decodeBase64ToDb(text, n, tmp))
        return false;
    return out.append(tmp);
}

} // namespace

bool DataBuffer::encodeDB2(const char *encoding, const unsigned char *p, unsigned n,
                           StringBuffer &out)
{
    if (!encoding) {
        out.clear();
        return false;
    }
    bool handled = false;
    bool ok = encodeSimple(encoding, p, n, out, handled);
    if (handled)
        return ok;

    StringBuffer nm(encoding);
    nm.trim2();
    LogNull nolog;
    if (ieq(nm, "base64") || ieq(nm, "base-64"))
        return ContentCoding::encodeBase64_noCrLf(p, n, out);
    if (ieq(nm, "base64_mime")) {
        ContentCoding cc;
        return cc.encodeBase64(p, n, out);
    }
    if (ieq(nm, "base58"))
        return ContentCoding::encodeBase58(p, n, out, nolog);
    if (ieq(nm, "modBase64"))
        return ContentCoding::encodeModBase64_noCrLf(p, n, out);
    if (ieq(nm, "base64url")) {
        unsigned from = out.getSize();
        if (!ContentCoding::encodeModBase64_noCrLf(p, n, out))
            return false;
        dropPadding(out, from);
        return true;
    }
    if (ieq(nm, "Base32"))
        return ContentCoding::encodeBase32_noCrLf(p, n, out);
    if (ieq(nm, "eda"))
        return ContentCoding::encodeEda(p, n, out);
    if (ieq(nm, "qp") || ieq(nm, "quoted-printable") || nm.beginsWithIgnoreCase("qp-")) {
        ContentCoding cc;
        if (nm.beginsWithIgnoreCase("qp-"))
            cc.setLineLength((unsigned)vmUIntValue(nm.getString() + 3));  // "qp-N": lines of N
        return cc.encodeQuotedPrintable(p, n, out);
    }
    if (ieq(nm, "json")) {
        StringBuffer tmp;
        if (n && !tmp.appendN(reinterpret_cast<const char *>(p), n))
            return false;
        return tmp.jsonEscape() && out.append(tmp);
    }
    // The coders that the encoding-mode mix-in dispatches to: URL rule sets, uuencode (default
    // mode and name), one RFC 2047 word in UTF-8, and the bytes as one decimal number.
    int id = 0;
    if (ieq(nm, "url") || ieq(nm, "url_rfc3986") || ieq(nm, "url_oauth"))
        id = 13;
    else if (ieq(nm, "url_rfc1738"))
        id = 11;
    else if (ieq(nm, "url_rfc2396"))
        id = 12;
    else if (ieq(nm, "uu"))
        id = 8;
    else if (ieq(nm, "B"))
        id = 16;
    else if (ieq(nm, "Q"))
        id = 15;
    else if (ieq(nm, "decimal"))
        id = 19;
    if (id == 15) {
        // The plain Q word: commas are not escaped here.
        ContentCoding cc;
        return n == 0 || cc.qEncodeData2(p, n, "utf-8", out);
    }
    if (id) {
        _clsEncode enc;
        if (enc.encodeBinaryToSb(id, p, n, out, nolog))
            return true;
    }
    out.clear();
    return false;
}

bool DataBuffer::encodeDB(const char *encoding, StringBuffer &out) const
{
    return encodeDB2(encoding, m_data, m_size, out);
}

bool DataBuffer::getEncodedRange(const char *encoding, unsigned start, unsigned n,
                                 StringBuffer &out) const
{
    if (start >= m_size || !m_data)
        return false;
    unsigned avail = m_size - start;
    return encodeDB2(encoding, m_data + start, n < avail ? n : avail, out);
}

bool DataBuffer::parseDataEnc(unsigned &i, unsigned n, const char *encoding,
                              StringBuffer &out) const
{
    if (n == 0)
        return true;
    if (!hasBytesAt(i, n))
        return false;
    encodeDB2(encoding, m_data + i, n, out);
    i += n;
    return true;
}

// ---------------------------------------------------------------------------------------------
// Decoding

bool DataBuffer::appendEncoded(const char *text, const char *encoding)
{
    if (!encoding)
        return false;
    if (!text || !*text)
        return true;
    int id = _clsEncode::parseEncodingName(encoding);
    if (id == 0) {
        StringBuffer cs(encoding);
        cs.trim2();
        cs.toLowerCase();
        id = CharsetNaming::GetCodePage(cs);
        if (id == 0)
            return false;
    }
    return appendEncodedById(text, id);
}

bool DataBuffer::appendEncodedById(const char *text, int id)
{
    if (!checkValidityDb())
        return false;
    if (!text || !*text)
        return true;
    unsigned n = (unsigned)strlen(text);
    LogNull nolog;
    switch (id) {
    case 0:
    case 6:
    case 65001:
        return append(text, n);
    case 1:
    case 24:
        return appendBase64Decoded(text, n, *this);
    case 3:
    case 25: {
        StringBuffer t(text);
        t.trim2();
        return StringBuffer::hexStringToBinary2(t.getString(), t.getSize(), *this);
    }
    case 7: {
        StringBuffer t(text);
        t.trim2();
        return ContentCoding::decodeBase32(t.getString(), t.getSize(), *this);
    }
    case 10:
    case 20: {
        StringBuffer t(text);
        t.trim2();
        unUrlSafe(t);
        if (id == 20) {
            unsigned r = t.getSize() % 4;
            if (r == 2 && !t.append("=="))
                return false;
            if (r == 3 && !t.append("="))
                return false;
        }
        return appendBase64Decoded(t.getString(), t.getSize(), *this);
    }
    case 17: {
        StringBuffer t(text);
        t.trim2();
        return ContentCoding::decodeBase58(t.getString(), *this, nolog);
    }
    case 18: {
        StringBuffer t;
        for (const char *q = text; *q; ++q)
            if (*q != ':' && !t.appendChar(*q))
                return false;
        t.trim2();
        return StringBuffer::hexStringToBinary2(t.getString(), t.getSize(), *this);
    }
    case 2: {
        ContentCoding cc;
        return cc.decodeQuotedPrintable(text, n, *this);
    }
    case 4:
        return _vmUrlEncode::urlDecode(text, *this);
    case 19: {
        StringBuffer t(text);
        t.trim2();
        return _clsEncode::decodeBinary(19, t, *this, true, nolog);
    }
    case 21:
        return ContentCoding::decodeEda(text, n, *this);
    case 22: {
        StringBuffer t;
        return StringBuffer::jsonDecode(text, n, t) && append(t);
    }
    case 23:
        return appendDecList(text);
    case 26: {
        StringBuffer t(text);
        t.trim2();
        return ContentCoding::decodeAscii85(t, *this, nolog);
    }
    default:
        // Code pages other than UTF-8 (and the ids of uu, Q, B and the named URL variants,
        // which this table treats as code pages) are not converted here.
        return false;
    }
}

} // namespace velmora
