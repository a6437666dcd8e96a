// The encoding-mode mix-in. See ClsEncode.h.
#include "encoding/ClsEncode.h"

#include <cstring>

#include "encoding/BigIntDecimal.h"
#include "encoding/ContentCoding.h"
#include "encoding/EncodingModeNames.h"
#include "encoding/UrlEncode.h"
#include "encoding/Uuencode.h"

namespace velmora {

namespace {

bool startsWith(const StringBuffer &s, const char *prefix) { return s.beginsWith(prefix); }

// Lower-cases the ASCII letters of out from position `from` on.
void lowerFrom(StringBuffer &out, unsigned from)
{
    // Works in place through the const_cast, which is possible because lowering a letter never
    // changes the length: 'A' (65) plus 32 is 'a' (97). Bytes outside A to Z stay as they are.
    char *p = const_cast<char *>(out.getString());
    for (unsigned i = from; i < out.getSize(); ++i)
        if (p[i] >= 'A' && p[i] <= 'Z')
            p[i] = (char)(p[i] + 32);
}

// A trimmed copy of the text.
void trimmedCopy(const StringBuffer &text, StringBuffer &out)
{
    out.setString(text);
    out.trim2();
}

bool appendBase64(const StringBuffer &text, DataBuffer &out)
{
    // Decodes into a separate buffer first, so a failed decode adds nothing to out and the bytes
    // already there stay intact. The buffer takes over the secure mark of out, as it holds the
    // same data for a while.
    DataBuffer tmp;
    tmp.setSecure(out.getSecure());
    if (!ContentCoding::decodeBase64ToDb(text.getString(), text.getSize(), tmp))
        return false;
    return out.append(tmp);
}

} // namespace

_clsEncode::_clsEncode() : m_encodingMode(1), m_uuMode("644")
{
    m_uuFilename.setFromUtf8("file.dat");
    m_qbCharset.setFromUtf8("utf-8");
}

_clsEncode::~_clsEncode() {}

void _clsEncode::get_EncodingMode(XString &out) const { out.setFromUtf8(encodingIdToName(m_encodingMode)); }

int _clsEncode::put_EncodingMode(XString &name)
{
    // A result of 0 is never stored here, so a mistyped name keeps the earlier mode in force and
    // shows only in the return value.
    int id = parseEncodingName(name.getUtf8());
    if (id != 0)
        m_encodingMode = id;
    return id;
}

const char *_clsEncode::encodingIdToName(int id) { return EncodingModeNames::encodingIdToName(id); }

void _clsEncode::logEncodingMode(LogBase &log) const
{
    log.LogData("EncodingMode", encodingIdToName(m_encodingMode));
}

int _clsEncode::parseEncodingName(const char *name)
{
    if (!name)
        return 1;
    StringBuffer s;
    // Dropping "-" and spaces makes "quoted-printable" and "Quoted Printable" the same word, which
    // gives 2. Underscores are kept, and exact comparisons such as "url_rfc1738" depend on them. A
    // failed append answers 0, just like an unknown name.
    for (const char *p = name; *p; ++p)
        if (*p != '-' && *p != ' ' && !s.appendChar(*p))
            return 0;
    s.trim2();
    s.toLowerCase();
    if (s.getSize() == 0)
        return 0;
    // The order of these tests decides the id: "base64url" holds neither "32" nor "58" and reaches
    // 20, "base64_mime" reaches 24, and plain "base64" falls through to 1. "modbase64" does not
    // begin with "base", so it passes on to its own test further down.
    if (startsWith(s, "base")) {
        if (s.containsSubstring("32"))
            return 7;
        if (s.containsSubstring("58"))
            return 17;
        if (s.containsSubstring("url"))
            return 20;
        if (s.containsSubstring("mime"))
            return 24;
        return 1;
    }
    if (s.equals("q"))
        return 15;
    if (s.equals("b"))
        return 16;
    if (s.equals("qp") || startsWith(s, "quoted"))
        return 2;
    // Must stand before the "hex" prefix test, which would otherwise take "hexlower" and answer 3.
    // "hex-lower" matches too, because its "-" is already gone.
    if (s.equals("hexlower") || s.equals("hex_lower"))
        return 25;
    if (startsWith(s, "hex"))
        return 3;
    if (startsWith(s, "url")) {
        if (s.equals("url_rfc1738"))
            return 11;
        if (s.equals("url_rfc2396"))
            return 12;
        if (s.equals("url_rfc3986"))
            return 13;
        if (s.equals("url_oauth"))
            return 14;
        return 4;
    }
    if (startsWith(s, "ansi"))
        return 6;
    if (startsWith(s, "asc"))
        return s.equals("ascii85") ? 26 : 6;
    if (startsWith(s, "usasc"))
        return 6;
    if (startsWith(s, "modbase"))
        return 10;
    if (startsWith(s, "finger") || startsWith(s, "thumb"))
        return 18;
    if (s.containsSubstring("json"))
        return 22;
    // Must come before the "dec" prefix test below, or "declist" would be taken for decimal (19).
    if (s.containsSubstring("declist"))
        return 23;
    if (s.containsSubstring("uu"))
        return 8;
    if (startsWith(s, "dec"))
        return 19;
    if (startsWith(s, "eda"))
        return 21;
    return 0;
}

// ---------------------------------------------------------------------------------------
// Bytes to text

bool _clsEncode::encodeBinaryToSb(int id, const unsigned char *data, unsigned len, StringBuffer &out,
                                  LogBase &log)
{
    // A null pointer counts as empty input whatever len says, so the cases below never read
    // through it.
    if (!data)
        len = 0;
    // Remembers where the new text starts, since out may already hold text of the caller. Modes
    // 18, 20 and 25 rework their result afterwards and must not touch anything before this point.
    unsigned from = out.getSize();
    switch (id) {
    case 1:
        return ContentCoding::encodeBase64_noCrLf(data, len, out);
    case 2: {
        ContentCoding cc;
        return cc.encodeQuotedPrintable(data, len, out);
    }
    case 3:
        return DataBuffer::toHexString2(data, len, false, out);
    case 4:
    case 13:
    case 14:
        return _vmUrlEncode::urlEncodeRfc3986(data, len, out);
    case 6:
        return len == 0 || out.appendN((const char *)data, len);
    case 7:
        return ContentCoding::encodeBase32_noCrLf(data, len, out);
    case 8: {
        DataBuffer db;
        if (len)
            db.borrowData(const_cast<unsigned char *>(data), len);
        return Uu::uu_encode(db, m_uuMode.getString(), m_uuFilename.getAnsi(), out);
    }
    case 10:
        return ContentCoding::encodeModBase64_noCrLf(data, len, out);
    case 11:
        return _vmUrlEncode::urlEncodeRfc1738(data, len, out);
    case 12:
        return _vmUrlEncode::urlEncodeRfc2396(data, len, out);
    case 15: {
        if (len == 0)
            return true;
        ContentCoding cc;
        cc.setUseCommaEscape(true);
        return cc.qEncodeData2(data, len, m_qbCharset.getUtf8(), out);
    }
    case 16: {
        if (len == 0)
            return true;
        ContentCoding cc;
        return cc.bEncodeData2(data, len, m_qbCharset.getUtf8(), out);
    }
    case 17:
        return ContentCoding::encodeBase58(data, len, out, log);
    case 18:
        if (!DataBuffer::toHexString2(data, len, true, out))
            return false;
        lowerFrom(out, from);
        return true;
    case 19:
        return BigIntDecimal::bytesToDecimal(data, len, out, log);
    case 20: {
        if (!ContentCoding::encodeModBase64_noCrLf(data, len, out))
            return false;
        // Counts the "=" signs that end the new text, then cuts them off. One input byte gives
        // four characters ending in "==", so k becomes 2 and two characters remain. The comparison
        // with from protects an "=" at the end of the caller's own text, for instance when the
        // input is empty.
        unsigned k = 0;
        while (out.getSize() - k > from && out.charAt(out.getSize() - k - 1) == '=')
            ++k;
        out.shorten(k);
        return true;
    }
    case 21:
        return ContentCoding::encodeEda(data, len, out);
    case 22: {
        // Escaping runs over a whole buffer, so it is done in a temporary one; applied to out, it
        // would also escape the text that was there before.
        StringBuffer tmp;
        if (len && !tmp.appendN((const char *)data, len))
            return false;
        return tmp.jsonEscape() && out.append(tmp);
    }
    case 23: {
        StringBuffer tmp;
        if (len && !DataBuffer::encodeDB2("declist", data, len, tmp))
            return false;
        return out.append(tmp);
    }
    case 24: {
        ContentCoding cc;
        return cc.encodeBase64(data, len, out);
    }
    case 25:
        if (!DataBuffer::toHexString2(data, len, false, out))
            return false;
        lowerFrom(out, from);
        return true;
    case 26:
        return ContentCoding::encodeAscii85(data, len, out, log);
    default:
        log.LogError("Unsupported encoding mode.");
        log.LogDataLong("encodingMode", id);
        return false;
    }
}

bool _clsEncode::encodeBinary(const DataBuffer &bytes, XString &out, bool append, LogBase &log)
{
    StringBuffer text;
    text.setSecureBuf(bytes.getSecure() || out.getSecureX());
    bool ok = encodeBinaryToSb(m_encodingMode, bytes.getData2(), bytes.getSize(), text, log);
    // out is emptied only once the encoder has finished. After a failure it is therefore empty
    // without append and unchanged with it.
    if (!append)
        out.clear();
    if (!ok)
        return false;
    return out.appendSbUtf8(text);
}

// ---------------------------------------------------------------------------------------
// Text to bytes

bool _clsEncode::decodeBinary(int id, const StringBuffer &text, DataBuffer &out, bool append, LogBase &log)
{
    // The modes that always append; every other mode replaces the output unless append.
    if (id != 2 && id != 21 && id != 26 && !append)
        out.clear();
    // Working copy for the modes that trim, replace or decode in place, as the caller's text is
    // const. It carries over the secure mark because it can hold the same content.
    StringBuffer t;
    t.setSecureBuf(text.isSecureBuf());
    switch (id) {
    case 1:
    case 24:
        trimmedCopy(text, t);
        return appendBase64(t, out);
    case 2: {
        if (text.getSize() == 0)
            return true;
        ContentCoding cc;
        return cc.decodeQuotedPrintable(text.getString(), text.getSize(), out);
    }
    case 3:
    case 25:
        trimmedCopy(text, t);
        if (!StringBuffer::hexStringToBinary2(t.getString(), t.getSize(), out)) {
            log.LogError("Invalid hexadecimal text.");
            return false;
        }
        return true;
    case 4:
    case 12:
    case 13:
    case 14:
        return _vmUrlEncode::urlDecode(text.getString(), out);
    case 11:
        // The RFC 1738 encoder leaves "+" as it is (and writes a space as "%20"), so its text
        // is read back with "+" as "+".
        return _vmUrlEncode::percentDecode(text.getString(), text.getSize(), out);
    case 6:
        return text.getSize() == 0 || out.append(text.getString(), text.getSize());
    case 7:
        trimmedCopy(text, t);
        return ContentCoding::decodeBase32(t.getString(), t.getSize(), out);
    case 8: {
        StringBuffer mode, name;
        if (!Uu::uu_decode2aa(text.getString(), out, mode, name, log)) {
            log.LogError("No uuencoded file with a valid begin line found.");
            return false;
        }
        return true;
    }
    case 10:
    case 20: {
        trimmedCopy(text, t);
        t.replaceCharAnsi('-', '+');
        t.replaceCharAnsi('_', '/');
        // Mode 20 is written without padding, so the padding is put back before decoding: a length
        // of 6 leaves remainder 2 and gets "==", a length of 7 leaves 3 and gets "=". Remainders 0
        // and 1 add nothing. Mode 10 text is decoded with whatever padding it carries.
        if (id == 20) {
            unsigned r = t.getSize() % 4;
            if ((r == 2 && !t.append("==")) || (r == 3 && !t.append("=")))
                return false;
        }
        return appendBase64(t, out);
    }
    case 15:
    case 16: {
        // QB_DecodeToUtf8 rewrites its argument, hence the copy. Its messages go to a null log, so
        // a failure shows only as a false result.
        t.setString(text);
        LogNull quiet;
        if (!ContentCoding::QB_DecodeToUtf8(t, quiet))
            return false;
        return t.getSize() == 0 || out.append(t.getString(), t.getSize());
    }
    case 17:
        trimmedCopy(text, t);
        return ContentCoding::decodeBase58(t.getString(), out, log);
    case 18:
        // Leaves out the colons between byte pairs: "AB:CD" becomes "ABCD" and gives the two bytes
        // AB and CD. Text without colons is read the same way.
        for (unsigned i = 0; i < text.getSize(); ++i)
            if (text.charAt(i) != ':' && !t.appendChar(text.charAt(i)))
                return false;
        t.trim2();
        if (!StringBuffer::hexStringToBinary2(t.getString(), t.getSize(), out)) {
            log.LogError("Invalid hexadecimal text.");
            return false;
        }
        return true;
    case 19:
        trimmedCopy(text, t);
        if (t.getSize() == 0)
            return true;
        return BigIntDecimal::decimalToBytes(t.getString(), t.getSize(), out, log);
    case 21:
        return ContentCoding::decodeEda(text.getString(), text.getSize(), out);
    case 22:
        if (!StringBuffer::jsonDecode(text.getString(), text.getSize(), t))
            return false;
        return t.getSize() == 0 || out.append(t.getString(), t.getSize());
    case 23:
        if (!out.appendDecList(text.getString())) {
            log.LogError("Invalid decimal byte list.");
            return false;
        }
        return true;
    case 26:
        return ContentCoding::decodeAscii85(text, out, log);
    default:
        log.LogError("Unsupported encoding mode.");
        log.LogDataLong("encodingMode", id);
        return false;
    }
}

bool _clsEncode::decodeBinary(XString &text, DataBuffer &out, bool append, LogBase &log)
{
    // Mode 8 is handled here because the static overload drops the mode and name it reads from the
    // "begin" line, while this object keeps them. They are stored only after a successful decode,
    // so bad input leaves the earlier settings alone; a later encode in mode 8 then uses the
    // stored values.
    if (m_encodingMode == 8) {
        if (!append)
            out.clear();
        StringBuffer mode, name;
        if (!Uu::uu_decode2aa(text.getUsAsciiSb().getString(), out, mode, name, log)) {
            log.LogError("No uuencoded file with a valid begin line found.");
            return false;
        }
        m_uuMode.takeSb(mode);
        m_uuFilename.setFromAnsi(name.getString());
        return true;
    }
    // Mode 6 takes the characters themselves as bytes and so needs the ANSI form of the text; the
    // remaining modes read the US-ASCII form.
    StringBuffer &sb = m_encodingMode == 6 ? text.getAnsiSb() : text.getUsAsciiSb();
    return decodeBinary(m_encodingMode, sb, out, append, log);
}

bool _clsEncode::encodeString(XString &text, XString &charset, bool append, XString &out, LogBase &log)
{
    DataBuffer bytes;
    bytes.setSecure(text.getSecureX());
    text.toStringBytes(charset.getUtf8(), false, bytes);
    return encodeBinary(bytes, out, append, log);
}

bool _clsEncode::decodeString(XString &encoded, XString &charset, bool append, XString &out, LogBase &log)
{
    DataBuffer bytes;
    bytes.setSecure(encoded.getSecureX());
    // Append is false because bytes is a local buffer; the caller's append concerns only out. In
    // mode 8 this call also replaces UuMode and UuFilename. A failure returns before out is
    // touched.
    if (!decodeBinary(encoded, bytes, false, log))
        return false;
    if (!append)
        out.clear();
    // Converts into a separate string so that the result can follow text already in out. If the
    // conversion fails, out has already been cleared unless append was set.
    XString decoded;
    decoded.setSecureX(out.getSecureX());
    const char *cs = charset.isEmpty() ? "utf-8" : charset.getUtf8();
    if (!decoded.takeFromEncodingDb(bytes, cs))
        return false;
    return out.appendX(decoded);
}

} // namespace velmora
