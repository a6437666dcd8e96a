// XString: text to and from bytes of named character sets, the binary text encodings,
// numbers, hex renderings and pointers.
//
// Charset names become code pages through _vmCharset; the named encoding-mode ids among the
// numbers 1 to 99 are not code pages but the binary text encodings of _clsEncode (base64,
// hex, ...); code page 37 (EBCDIC) stays a code page. Every conversion goes through
// EncodingConvert; only setFromDb and setFromDb_cp report through a log (the caller's).
#include <cstdio>
#include <new>

#include "encoding/CharsetNaming.h"
#include "encoding/ClsEncode.h"
#include "encoding/ContentCoding.h"
#include "encoding/EncodingConvert.h"
#include "encoding/EncodingModeNames.h"
#include "encoding/UrlEncode.h"
#include "foundation/LogBase.h"
#include "foundation/StringHelpers.h"
#include "foundation/XString.h"
#include "foundation/XStringInternal.h"
#include "system/Psdk.h"

namespace velmora {

using namespace xs;

namespace {

// The code page of a charset name; 0 when the name is unknown (or names no conversion).
int codePageOfName(const char *charset, bool &known)
{
    // The code page is returned even when the name is unknown, so callers can treat the two
    // results separately: some look only for code page 0, others test known.
    _vmCharset cs;
    known = cs.setByName(charset);
    return cs.getCodePage();
}

// The charset name of the appendFromEncoding family: null or blank means "utf-8".
void normaliseName(const char *charset, bool dropQuotes, StringBuffer &out)
{
    out.setString(charset ? charset : "");
    // Quotes go before the trim, so that a quoted name with inner blanks, such as " utf-8 ", also
    // ends up as the bare name.
    if (dropQuotes)
        out.removeCharOccurances('"');
    out.trim2();
    if (out.getSize() == 0)
        out.setString("utf-8");
}

// Byte-order mark written in front of converted text: UTF-8, UTF-16LE and UTF-16BE only.
bool appendPreamble(int cp, DataBuffer &out)
{
    static const unsigned char utf8[3] = {0xEF, 0xBB, 0xBF};
    static const unsigned char le[2] = {0xFF, 0xFE};
    static const unsigned char be[2] = {0xFE, 0xFF};
    switch (cp) {
    case 65001: return out.append(utf8, 3);
    case 1200: return out.append(le, 2);
    case 1201: return out.append(be, 2);
    // Having no mark counts as success, so the caller goes on to convert the text.
    default: return true;
    }
}

} // namespace

// ---------------------------------------------------------------------------------------
// Bytes in a named character set

bool XString::setFromDb(const char *charset, const DataBuffer &db, LogBase *log)
{
    bool known;
    int cp = codePageOfName(charset, known);
    // An unknown name falls back to the ANSI code page here, whereas getConverted falls back to
    // UTF-8 for the outgoing direction.
    if (cp == 0)
        cp = ansiCp();
    return setFromDb_cp(cp, db, log);
}

bool XString::setFromDb_cp(int codePage, const DataBuffer &db, LogBase *log)
{
    // The label UTF-8 is not taken at its word: when the bytes plainly show another code page,
    // that one is used for the conversion. A detection result of zero or less, or 65001 itself,
    // keeps the direct UTF-8 route without EncodingConvert.
    if (codePage == 65001) {
        int detected = db.detectObviousCodePage();
        if (detected <= 0 || detected == 65001)
            return setFromUtf8N((const char *)db.getData2(), (int)db.getSize());
        codePage = detected;
    }
    // Stands in when the caller gave no log. It is declared at function level because lg may refer
    // to it until the conversion is over.
    LogNull nullLog;
    LogBase &lg = log ? *log : nullLog;
    DataBuffer utf8;
    prepScratch(utf8);
    EncodingConvert ec;
    ec.EncConvert(codePage, 65001, db.getData2(), db.getSize(), utf8, lg);
    utf8.appendChar(0);
    return takeFromUtf8Db(utf8);
}

bool XString::takeFromEncodingDb(DataBuffer &db, const char *charset)
{
    // Empty input is a success that leaves the present text as it was; it does not clear the
    // string.
    if (db.getSize() == 0)
        return true;
    StringBuffer name;
    normaliseName(charset, false, name);
    // The compare is exact, so only these lower-case spellings take the direct routes. Another
    // spelling goes through ChConvert2, which looks the name up itself.
    if (name.equals("utf-8"))
        return takeFromUtf8Db(db);
    if (name.equals("ansi"))
        return takeFromAnsiDb(db);
    DataBuffer utf8;
    prepScratch(utf8);
    EncodingConvert ec;
    LogNull log;
    ec.ChConvert2(name, 65001, db.getData2(), db.getSize(), utf8, log);
    utf8.appendChar(0);
    return takeFromUtf8Db(utf8);
}

bool XString::appendFromEncoding(const char *text, const char *charset)
{
    // Null text appends nothing and still counts as success.
    if (!text)
        return true;
    StringBuffer name;
    normaliseName(charset, false, name);
    if (name.equalsIgnoreCase("utf-8"))
        return appendUtf8(text);
    if (name.equalsIgnoreCase("ansi"))
        return appendAnsi(text);
    // The normalised name is passed on, not the caller's pointer, which may be null or blank.
    return appendFromEncodingN((const unsigned char *)text, (unsigned)strlen(text), name.getString());
}

bool XString::appendFromEncodingDb(const DataBuffer &db, const char *charset)
{
    if (db.getSize() == 0)
        return true;
    StringBuffer name;
    // Unlike its siblings this one drops double quotes from the name, so a charset given as
    // "utf-8" with its quotes still matches the direct route below.
    normaliseName(charset, true, name);
    if (name.equalsIgnoreCase("utf-8"))
        return appendUtf8N((const char *)db.getData2(), db.getSize());
    if (name.equals("ansi"))
        return appendAnsiN((const char *)db.getData2(), db.getSize());
    return appendFromEncodingN(db.getData2(), db.getSize(), name.getString());
}

bool XString::appendFromEncodingN(const unsigned char *p, unsigned int n, const char *charset)
{
    if (!p || n == 0)
        return true;
    StringBuffer name;
    normaliseName(charset, false, name);
    if (name.equals("utf-8"))
        return appendUtf8N((const char *)p, n);
    if (name.equals("ansi"))
        return appendAnsiN((const char *)p, n);
    DataBuffer utf8;
    prepScratch(utf8);
    EncodingConvert ec;
    LogNull log;
    // No zero byte is added after this conversion, unlike in takeFromEncodingDb, because the
    // result is appended by length and a terminator would become part of the text.
    ec.ChConvert2(name, 65001, p, n, utf8, log);
    return appendUtf8N((const char *)utf8.getData2(), utf8.getSize());
}

// Follows the same rule as setFromDb: a name that yields code page 0 means the ANSI code page.
int XString::charsetToCodePage(XString &charset)
{
    bool known;
    int cp = codePageOfName(charset.getUtf8(), known);
    return cp ? cp : ansiCp();
}

// Appends to out and never clears it. The cheapest source is tried first: a form that already is
// in the wanted code page is copied, then the wide form is converted, and only then is the UTF-8
// form built and converted.
bool XString::getConverted_cp(int codePage, DataBuffer &out)
{
    // The flag is set before the first byte is written, so that the buffer already counts as
    // secure when the text arrives.
    if (m_secure)
        out.setSecure(true);
    if (codePage == 65001 && m_utf8Ready)
        return out.append(m_utf8.getString(), m_utf8.getSize());
    // Copies the wide form only when its width matches the request too. Five UTF-16 units give 5 *
    // 2 = 10 bytes; the terminator is not counted by wideUnits.
    if (m_wideReady && ((codePage == utf16Cp() && m_wideIsUtf16) || (codePage == utf32Cp() && !m_wideIsUtf16)))
        return out.append(m_wide.getData2(), wideUnits() * (m_wideIsUtf16 ? 2 : 4));
    // This test has to precede the general conversion, since these ids are not code pages that
    // convertForm could be given.
    if (EncodingModeNames::isNamedId(codePage)) {
        // The text is binary data written in the encoding of that number.
        buildUtf8();
        LogNull log;
        return _clsEncode::decodeBinary(codePage, m_utf8, out, true, log);
    }
    if (m_wideReady) {
        unsigned units = wideUnits();
        // An empty wide form appends nothing and succeeds without calling the converter.
        if (units == 0)
            return true;
        return convertForm(m_wideIsUtf16 ? utf16Cp() : utf32Cp(), codePage, m_wide.getData2(),
                           units * (m_wideIsUtf16 ? 2 : 4), out);
    }
    buildUtf8();
    return convertForm(65001, codePage, m_utf8.getString(), m_utf8.getSize(), out);
}

bool XString::getConverted(_vmCharset &cs, DataBuffer &out) { return getConverted_cp(cs.getCodePage(), out); }

bool XString::getConverted(const char *charset, DataBuffer &out)
{
    bool known;
    int cp = codePageOfName(charset, known);
    // An unknown name is written as UTF-8. A known name keeps its code page whatever it is, 0
    // included.
    return getConverted_cp(known ? cp : 65001, out);
}

bool XString::getConvertedWithPreamble_cp(int codePage, DataBuffer &out)
{
    // Decoded binary data has no character set of its own, so it gets no byte-order mark.
    if (EncodingModeNames::isNamedId(codePage))
        return getConverted_cp(codePage, out);
    if (m_secure)
        out.setSecure(true);
    // The mark is written here and the text converted as a whole form, so that a text that
    // itself begins with U+FEFF keeps it.
    if (!m_wideReady) {
        buildUtf8();
        // Code page 0 picks the mark of the source form, here UTF-8, while convertForm still
        // receives the 0 itself.
        int to = codePage ? codePage : 65001;
        // The && stops before the conversion when the mark could not be appended.
        return appendPreamble(to, out) &&
               convertForm(65001, codePage, m_utf8.getString(), m_utf8.getSize(), out);
    }
    int from = m_wideIsUtf16 ? utf16Cp() : utf32Cp();
    // With code page 0 the mark follows the wide form: a UTF-16 source whose utf16Cp() is 1200
    // gets FF FE. Code pages that appendPreamble does not list get no mark.
    int to = codePage ? codePage : from;
    return appendPreamble(to, out) &&
           convertForm(from, codePage, m_wide.getData2(), wideUnits() * (m_wideIsUtf16 ? 2 : 4), out);
}

bool XString::getConvertedWithPreamble(_vmCharset &cs, DataBuffer &out)
{
    return getConvertedWithPreamble_cp(cs.getCodePage(), out);
}

bool XString::getConvertedWithPreamble(const char *charset, DataBuffer &out)
{
    bool known;
    int cp = codePageOfName(charset, known);
    return getConvertedWithPreamble_cp(known ? cp : 65001, out);
}

bool XString::toStringBytes(const char *charset, bool withPreamble, DataBuffer &out)
{
    bool known;
    int cp = codePageOfName(charset, known);
    // The code page is passed on without looking at known, so an unknown name arrives as 0 instead
    // of being replaced by UTF-8 as in getConverted.
    return withPreamble ? getConvertedWithPreamble_cp(cp, out) : getConverted_cp(cp, out);
}

// Moves the text out as bytes and leaves this string empty. The encoders below depend on that:
// they extract the bytes first and then refill the string with the encoded text. The result is
// true whatever the conversion returned.
bool XString::extractToDb(const char *charset, DataBuffer &out)
{
    // getConverted_cp only appends, so earlier content of out has to go first.
    out.clear();
    bool known;
    int cp = codePageOfName(charset, known);
    if (m_secure)
        out.setSecure(true);
    if (m_utf8Ready && cp == 65001)
        out.takeString(m_utf8);  // the UTF-8 block itself moves
    else
        getConverted_cp(cp, out);
    // Comes last because both branches above still read the forms that it wipes.
    strongClear();
    return true;
}

// ---------------------------------------------------------------------------------------
// Encoders and decoders

bool XString::hexEncode(const char *charset)
{
    // The text is turned into bytes of the charset first, so the same text gives different digits
    // for different charsets: é is the byte E9 in code page 1252 but C3 A9 in UTF-8.
    DataBuffer bytes;
    prepScratch(bytes);
    extractToDb(charset, bytes);
    StringBuffer hex;
    hex.setSecureBuf(m_secure);
    bool ok = bytes.toHexString(hex);
    // The string is already empty at this point, so it takes the encoded text even when ok is
    // false.
    takeFromUtf8Sb(hex);
    releaseSb(m_ansi);
    return ok;
}

bool XString::hexDecode(const char *charset)
{
    // Hex digits are ASCII and read the same in both forms, so a ready ANSI form spares a
    // conversion. The reference points into this string, which is why the decoded bytes go to a
    // separate buffer before setFromDb replaces the text.
    StringBuffer &text = m_ansiReady ? m_ansi : getUtf8Sb();
    DataBuffer bytes;
    prepScratch(bytes);
    StringBuffer::hexStringToBinary2(text.getString(), text.getSize(), bytes);
    return setFromDb(charset, bytes, nullptr);
}

bool XString::urlEncode(const char *charset)
{
    DataBuffer bytes;
    prepScratch(bytes);
    // From here on the string is empty; the bytes are the only copy of the text until enc is taken
    // over.
    extractToDb(charset, bytes);
    StringBuffer enc;
    enc.setSecureBuf(m_secure);
    bool ok = _vmUrlEncode::urlEncode(bytes, enc);
    takeFromUtf8Sb(enc);
    releaseSb(m_ansi);
    return ok;
}

bool XString::urlDecode(const char *charset)
{
    StringBuffer &text = m_ansiReady ? m_ansi : getUtf8Sb();
    DataBuffer bytes;
    prepScratch(bytes);
    _vmUrlEncode::urlDecode(text.getString(), bytes);
    // The outcome of this call is not passed on: urlDecode returns true in every case, unlike
    // hexDecode and base64Decode.
    setFromDb(charset, bytes, nullptr);
    return true;
}

// Goes from one binary text encoding to another by way of the raw bytes. From base64 to hex, for
// instance, "QUI=" becomes the bytes 41 42, which are then written as hex digits.
bool XString::reencode(const char *fromEncoding, const char *toEncoding)
{
    int from = _clsEncode::parseEncodingName(fromEncoding);
    int to = _clsEncode::parseEncodingName(toEncoding);
    // Both names are checked before anything is changed, so an unknown one leaves the text alone.
    if (from == 0 || to == 0)
        return false;
    LogNull log;
    DataBuffer bytes;
    // The raw bytes are held in a secure buffer whether or not the string itself is marked secure.
    bytes.setSecure(true);
    _clsEncode enc;
    enc.put_EncodingModeInt(from);
    if (!enc.decodeBinary(*this, bytes, false, log))
        return false;
    // The old text may be dropped only now that decoding has succeeded. If the encoding below
    // fails, the old text is not restored.
    clear();
    enc.put_EncodingModeInt(to);
    return enc.encodeBinary(bytes, *this, false, log);
}

bool XString::base64Encode(const char *charset)
{
    DataBuffer bytes;
    prepScratch(bytes);
    extractToDb(charset, bytes);
    StringBuffer b64;
    b64.setSecureBuf(m_secure);
    // The output is one unbroken line: the bytes 41 42 give "QUI=".
    bool ok = ContentCoding::encodeBase64_noCrLf(bytes.getData2(), bytes.getSize(), b64);
    takeFromUtf8Sb(b64);
    releaseSb(m_ansi);
    return ok;
}

bool XString::base64Decode(const char *charset)
{
    // Base64 characters are ASCII, so either form will do as the source, as in hexDecode.
    StringBuffer &text = m_ansiReady ? m_ansi : getUtf8Sb();
    DataBuffer bytes;
    prepScratch(bytes);
    ContentCoding::decodeBase64ToDb(text.getString(), text.getSize(), bytes);
    return setFromDb(charset, bytes, nullptr);
}

bool XString::qpDecode(const char *charset)
{
    StringBuffer &text = m_ansiReady ? m_ansi : getUtf8Sb();
    DataBuffer bytes;
    prepScratch(bytes);
    ContentCoding cc;
    // Empty text skips the decoder, and setFromDb then receives an empty buffer.
    if (text.getSize())
        cc.decodeQuotedPrintable(text.getString(), text.getSize(), bytes);
    return setFromDb(charset, bytes, nullptr);
}

bool XString::qbDecode()
{
    // Encoded words of the UTF-8 form, decoded in place; the other forms are dropped.
    StringBuffer &utf8 = getUtf8Sb_rw();
    LogNull log;
    return ContentCoding::QB_DecodeToUtf8(utf8, log);
}

bool XString::qpEncode(const char *charset)
{
    DataBuffer bytes;
    prepScratch(bytes);
    extractToDb(charset, bytes);
    StringBuffer qp;
    qp.setSecureBuf(m_secure);
    // A temporary coder is enough, since nothing is kept from one call to the next.
    bool ok = ContentCoding().encodeQuotedPrintable(bytes.getData2(), bytes.getSize(), qp);
    takeFromUtf8Sb(qp);
    releaseSb(m_ansi);
    return ok;
}

bool XString::obfus()
{
    buildUtf8();
    if (m_utf8.getSize() == 0)
        return true;
    // The change is made on a copy, so a failure in either step returns false with the text as it
    // was.
    StringBuffer t;
    t.setSecureBuf(m_secure);
    if (!t.setString(m_utf8) || !t.obfus())
        return false;
    return setFromUtf8N(t.getString(), (int)t.getSize());
}

bool XString::unobfus()
{
    buildUtf8();
    if (m_utf8.getSize() == 0)
        return true;
    StringBuffer t;
    t.setSecureBuf(m_secure);
    // Works on a copy for the same reason as obfus: the string is replaced only after both steps
    // have succeeded.
    if (!t.setString(m_utf8) || !t.unobfus())
        return false;
    return setFromUtf8N(t.getString(), (int)t.getSize());
}

// ---------------------------------------------------------------------------------------
// Numbers, hex and pointers

int XString::intValue() { return getUtf8Sb().intValue(); }

double XString::doubleValue() { return getUtf8Sb().doubleValue(); }

// Makes the number of digits even by putting a zero in front, so that the digits pair up into
// bytes: "ABC" becomes "0ABC". Empty and even-length text is left alone, and the characters are
// not checked to be hex digits.
void XString::canonicalizeHexString()
{
    unsigned len;
    // Only the length is wanted here; the returned pointer is ignored.
    getUsAscii(len);
    if ((len & 1) == 0)
        return;
    if (m_ansiReady) {
        m_ansi.prepend("0");
        onlyAnsiReady();
    } else {
        prependUtf8("0");
    }
}

// Reads back what appendMemoryAddress writes: 16 hex digits that give the pointer's bytes in
// memory order, not its value from the highest digit down. On a little-endian machine
// "1000000000000000" is therefore the address 0x10. Text of another length or with a non-digit
// gives null.
void *XString::toMemoryAddress()
{
    unsigned len;
    const char *p = getUsAscii(len);
    if (len != 16)
        return nullptr;
    for (unsigned i = 0; i < 16; i++) {
        if (!vmAsciiIsXDigit((unsigned char)p[i]))
            return nullptr;
    }
    DataBuffer bytes;
    if (!StringBuffer::hexStringToBinary2(p, 16, bytes) || bytes.getSize() != 8)
        return nullptr;
    void *ptr = nullptr;
    static_assert(sizeof(ptr) <= 8, "pointers wider than 8 bytes");
    // Copies only the bytes a pointer has; where it is 4 bytes wide, the last four of the eight
    // are ignored.
    memcpy(&ptr, bytes.getData2(), sizeof(ptr));
    return ptr;
}

bool XString::prependAnsi(const char *s)
{
    if (!s || !*s)
        return true;
    bool high = false;
    // The cast matters where char is signed, since a byte above 127 would otherwise compare as
    // negative.
    for (const char *q = s; *q && !high; q++)
        high = (unsigned char)*q > 127;
    // Pure ASCII is the same in ANSI and in UTF-8 and can be put in front without conversion.
    if (!high)
        return prependUtf8(s);
    StringBuffer text;
    text.setSecureBuf(m_secure);
    LogNull log;
    if (!text.append(s))
        return false;
    text.cvAnsiToUtf8(log);
    return prependUtf8(text.getString());
}

bool XString::appendHexData(const void *p, int n)
{
    if (!p || n <= 0)
        return true;
    // With ANSI as the ready narrow form the digits are added there, which avoids converting the
    // whole text. If UTF-8 is ready as well, the UTF-8 route below is taken and the ANSI form
    // becomes stale.
    if (m_ansiReady && !m_utf8Ready) {
        bool ok = m_ansi.appendHexData((const unsigned char *)p, (unsigned)n);
        // The wide form lacks the new digits, so it may no longer be used.
        m_wideReady = false;
        return ok;
    }
    buildUtf8();
    bool ok = m_utf8.appendHexData((const unsigned char *)p, (unsigned)n);
    onlyUtf8Ready();
    return ok;
}

bool XString::appendHexDataNoWS(const void *p, int n)
{
    if (!p || n <= 0)
        return true;
    // Chooses the form in the same way as appendHexData; only the layout of the digits differs.
    if (m_ansiReady && !m_utf8Ready) {
        bool ok = m_ansi.appendHexDataNoWS((const unsigned char *)p, (unsigned)n, false);
        m_wideReady = false;
        return ok;
    }
    buildUtf8();
    bool ok = m_utf8.appendHexDataNoWS((const unsigned char *)p, (unsigned)n, false);
    onlyUtf8Ready();
    return ok;
}

bool XString::appendMemoryAddress(void *p)
{
    // All eight bytes start as zero, so a 4-byte pointer is padded and the result still has the 16
    // digits that toMemoryAddress requires.
    unsigned char bytes[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    memcpy(bytes, &p, sizeof(p));
    return appendHexDataNoWS(bytes, 8);
}

bool XString::appendLastWindowsError()
{
    // The existing text must be in the ANSI form before the message is added to it; the flags
    // below then declare the other two forms stale.
    buildAnsi();
    bool ok = m_ansi.appendLastWindowsError();
    m_ansiReady = true;
    m_utf8Ready = false;
    m_wideReady = false;
    return ok;
}

} // namespace velmora
