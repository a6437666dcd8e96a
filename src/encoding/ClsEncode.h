// _clsEncode: the encoding-mode mix-in. Every API method that takes or returns binary data as
// text names the text form by an encoding mode ("base64", "hex", "url", "qp", ...); this class
// holds an object's current mode and the extra settings of the "uu" and Q/B modes, maps mode
// names to numeric ids and back, and turns bytes into text and back by dispatching to the
// coders (ContentCoding, _vmUrlEncode, Uu, BigIntDecimal).
//
// Mode ids: 1 base64, 2 qp, 3 hex, 4 url, 6 ansi, 7 base32, 8 uu, 10 modBase64, 11 url_rfc1738,
// 12 url_rfc2396, 13 url_rfc3986, 14 url_oauth, 15 q, 16 b, 17 base58, 18 fingerprint,
// 19 decimal, 20 base64url, 21 eda, 22 json, 23 declist, 24 base64_mime, 25 hexlower,
// 26 ascii85 (names: EncodingModeNames). The ids share one number space with code pages, but
// only these named ids are modes: code page 37 stays a code page.
//
// Name parsing (parseEncodingName): null gives 1 (base64); otherwise "-" and spaces are
// removed, the rest trimmed and lower-cased, and matched by the prefixes and words documented
// at the function. An unknown or empty name gives 0, which every caller treats as an error:
// put_EncodingMode leaves the mode unchanged and the coders answer false.
//
// Contract: encoders and decoders answer false for an unknown id (0, 5, 9, ...), for malformed
// input of the strict decoders (base58, Ascii85, hex, decimal, declist, uu without a valid
// "begin" line) and when memory runs out; the lenient decoders (base64, base32, qp, url, EDA,
// Q/B) never reject input. URL text decodes "+" as a space, except in mode 11 (RFC 1738),
// whose encoder keeps "+" as it is. Modes 18 and 25 lower-case only the text they append.
// Guarded by the owner's lock; the static operations keep no state.
#pragma once

#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/StringBuffer.h"
#include "foundation/XString.h"

namespace velmora {

class _clsEncode {
public:
    _clsEncode();
    virtual ~_clsEncode();

    // The canonical name of the current id ("base64" for ids without a name).
    void get_EncodingMode(XString &out) const;
    // Parses the name; stores and returns the id, or returns 0 and leaves the mode unchanged.
    int put_EncodingMode(XString &name);
    int get_EncodingModeInt() const { return m_encodingMode; }
    // Stores the id as it is, without any check.
    void put_EncodingModeInt(int id) { m_encodingMode = id; }

    // The id of a mode name (0 when unknown, 1 for null):
    //   begins "base": contains "32" 7, "58" 17, "url" 20, "mime" 24, else 1;
    //   "q" 15; "b" 16; "qp" or begins "quoted" 2; "hexlower"/"hex_lower" 25; begins "hex" 3;
    //   begins "url": "url_rfc1738" 11, "url_rfc2396" 12, "url_rfc3986" 13, "url_oauth" 14,
    //   else 4; begins "ansi" 6; begins "asc": "ascii85" 26, else 6; begins "usasc" 6;
    //   begins "modbase" 10; begins "finger" or "thumb" 18; then contains "json" 22,
    //   contains "declist" 23, contains "uu" 8, begins "dec" 19, begins "eda" 21.
    static int parseEncodingName(const char *name);
    // EncodingModeNames::encodingIdToName.
    static const char *encodingIdToName(int id);
    // Logs "EncodingMode" with the current name.
    void logEncodingMode(LogBase &log) const;

    void get_UuMode(StringBuffer &out) const { out.setString(m_uuMode); }
    void get_UuMode(XString &out) const { out.setFromSbUtf8(m_uuMode); }
    void put_UuMode(XString &mode) { m_uuMode.setString(mode.getUtf8()); }
    void put_UuMode(const StringBuffer &mode) { m_uuMode.setString(mode); }
    void get_UuFilename(XString &out) const { out.copyFromX(m_uuFilename); }
    void put_UuFilename(XString &name) { m_uuFilename.copyFromX(name); }
    void get_QbCharset(XString &out) const { out.copyFromX(m_qbCharset); }
    void put_QbCharset(XString &cs) { m_qbCharset.copyFromX(cs); }

    // Bytes to text in the current mode, appended to out's UTF-8 form; out is cleared first
    // unless append.
    bool encodeBinary(const DataBuffer &bytes, XString &out, bool append, LogBase &log);
    // The same for an explicit id, appended to a byte string (this object's uu and Q/B
    // settings apply).
    bool encodeBinaryToSb(int id, const unsigned char *data, unsigned len, StringBuffer &out, LogBase &log);
    // Text to bytes in the current mode. Mode 8 (uu) sets UuMode and UuFilename from the
    // "begin" line read (the name as text only: see Uuencode.h).
    bool decodeBinary(XString &text, DataBuffer &out, bool append, LogBase &log);
    // Text to bytes for an explicit id. The text is not changed. Without append the output is
    // emptied first, except for ids 2 (qp), 21 (eda) and 26 (ascii85), which always append.
    static bool decodeBinary(int id, const StringBuffer &text, DataBuffer &out, bool append, LogBase &log);
    // The text as bytes of the charset (no byte-order mark), then encodeBinary.
    bool encodeString(XString &text, XString &charset, bool append, XString &out, LogBase &log);
    // decodeBinary, then the bytes read in the charset ("utf-8" when empty) into out (cleared
    // first unless append).
    bool decodeString(XString &encoded, XString &charset, bool append, XString &out, LogBase &log);

private:
    int m_encodingMode;
    StringBuffer m_uuMode;
    XString m_uuFilename;
    XString m_qbCharset;

    _clsEncode(const _clsEncode &) = delete;
    _clsEncode &operator=(const _clsEncode &) = delete;
};

} // namespace velmora
