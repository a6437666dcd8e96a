// ContentCoding: the codec object of the transfer encodings that turn bytes into ASCII text
// and back. Its binary-to-text forms live here: base64 (RFC 4648 section 4) with CR LF line
// breaks or unbroken, URL-safe base64 (section 5), base32 (section 6), base58 (Bitcoin
// alphabet), Ascii85 and the 43-character EDA form, with quick validity tests for base64.
//
// Contract:
// - Encoders append to their output and answer false only when memory runs out; empty input
//   (length 0 or null data) appends nothing and answers true.
// - Decoders append to their output (decodeBase64ToDb replaces it). The base64, base32 and
//   EDA decoders are lenient and never reject input (see Base64.h, Base32.h, Eda.h); base58
//   and Ascii85 report malformed input: false, with the reason logged.
// - Arrays returned by B_Encode and the decodeBase64 family are allocated with new[] and
//   owned by the caller, who frees them with delete[].
// - A small value without shared state: separate instances may be used on any threads.
#pragma once

#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/StringBuffer.h"

namespace velmora {

class _vmIoParams;
class _vmOutput;

class ContentCoding {
public:
    ContentCoding();
    virtual ~ContentCoding();

    // Line length of the line-broken encoders: 76 after construction, never below 10.
    void setLineLength(unsigned n) { m_lineLength = n < 10 ? 10 : n; }
    unsigned getLineLength() const { return m_lineLength; }
    // Makes RFC 2047 Q encoding escape "," too.
    void setUseCommaEscape(bool b) { m_commaEscape = b; }
    bool getUseCommaEscape() const { return m_commaEscape; }
    // Changes quoted-printable decoding of entities.
    void setQpEntityFlag(bool b) { m_entityFlag = b; }
    bool getQpEntityFlag() const { return m_entityFlag; }

    // ---- base64 ----

    // Base64 with CR LF after each line (the line length rounded up to a multiple of 4) and
    // after the last line; when the data ends exactly at a line end, that line's CR LF is
    // followed by one more. Zero bytes give no text at all.
    bool encodeBase64(const void *data, unsigned len, StringBuffer &out) const;
    // One unbroken line, "=" padded; standard or URL-safe alphabet.
    static bool encodeBase64_noCrLf(const void *data, unsigned len, StringBuffer &out);
    static bool encodeModBase64_noCrLf(const void *data, unsigned len, StringBuffer &out);
    // Unbroken standard base64 in a new NUL-terminated array (caller frees with delete[]);
    // outLen gets the text length. Null for empty input or when memory runs out.
    char *B_Encode(const void *data, unsigned len, unsigned *outLen) const;

    // Size estimates: c + 2c / lineLen + 3 with c = (4n + 8) / 3 (c + 3 for lineLen 0), and
    // (n + 4) / 5 * 8.
    static unsigned computeBase64Size(unsigned n, unsigned lineLen);
    static unsigned computeBase32Size(unsigned n);

    // Decode into a new array holding the bytes and a NUL (caller frees with delete[]).
    // Null for empty input or when memory runs out. The "a" forms take a decode table of 80
    // entries indexed by character - '+' (values above 63 are skipped).
    static unsigned char *decodeBase64(const char *text, unsigned len, unsigned *outLen);
    static unsigned char *decodeBase64a(const char *text, unsigned len, const unsigned char *table,
                                        unsigned *outLen);
    // The same; ok is true for empty input (no array) and every decoded text, false only when
    // memory runs out.
    static unsigned char *decodeBase64_2(const char *text, unsigned len, unsigned *outLen, bool *ok);
    static unsigned char *decodeBase64_2a(const char *text, unsigned len, const unsigned char *table,
                                          unsigned *outLen, bool *ok);
    // The decoded bytes become the content of out. False only when memory runs out.
    static bool decodeBase64ToDb(const char *text, unsigned len, DataBuffer &out);
    // Decodes the NUL-terminated base64 text and appends the bytes to out (the name
    // notwithstanding, it decodes). True for null or empty text.
    bool appendBase64(StringBuffer &out, const char *text) const;

    // Every byte is an alphabet character, "=", space, tab, CR or LF. False for null.
    static bool isBase64(const char *text, unsigned len, LogBase &log);
    // A two-byte byte-order mark, then UTF-16LE characters allowed by isBase64.
    static bool isBase64_utf16LE(const char *text, unsigned len);
    // Up to the first "=" or NUL, only white space and bytes "+".."z". False for null, true
    // for len 0.
    bool validateBase64(const char *text, unsigned len) const;

    // ---- base32, base58, Ascii85, EDA ----

    static bool encodeBase32_noCrLf(const void *data, unsigned len, StringBuffer &out);
    static bool decodeBase32(const char *text, unsigned len, DataBuffer &out);
    static bool encodeBase58(const void *data, unsigned len, StringBuffer &out, LogBase &log);
    // NUL-terminated text. Nothing is appended when it is malformed.
    static bool decodeBase58(const char *text, DataBuffer &out, LogBase &log);
    static bool encodeAscii85(const void *data, unsigned len, StringBuffer &out, LogBase &log);
    // Bytes decoded before a malformed group stay in out.
    static bool decodeAscii85(const StringBuffer &text, DataBuffer &out, LogBase &log);
    static bool encodeEda(const void *data, unsigned len, StringBuffer &out);
    static bool decodeEda(const char *text, unsigned len, DataBuffer &out);

    // ---- quoted-printable and MIME header words (ContentCodingQp.cpp) ----
    // Quoted-printable of RFC 2045: lines of at most lineLength - 1 characters before a soft
    // break, "." and "From " at a line start escaped, CR LF kept, trailing blanks escaped.
    bool encodeQuotedPrintable(const void *data, unsigned len, StringBuffer &out) const;
    // The same in a new NUL-terminated array (caller frees with delete[]); null for no data.
    char *encodeQuotedPrintable(const void *data, unsigned len, unsigned *outLen) const;
    // The same text written to a data output (in blocks of up to 2000 bytes, through its
    // encoder, meter and monitor). False, reason logged, when the output refuses a write or
    // the operation is aborted; what was written before stays written.
    bool encodeQpToOutput(const void *data, unsigned len, _vmOutput &out, _vmIoParams &io, LogBase &log) const;
    // DKIM quoted-printable (RFC 6376): everything but 0x21..0x7E other than ";" and "=" escaped.
    bool encodeDkimQuotedPrintable(const void *data, unsigned len, StringBuffer &out) const;
    // Appends the decoded bytes; LF-only line ends come out as CR LF, soft breaks join lines,
    // an "=" that starts no escape stays. False for empty text.
    bool decodeQuotedPrintable(const char *text, unsigned len, DataBuffer &out) const;
    // DKIM decoding: blanks and line breaks are skipped, "=" at a line end (the encoder's soft
    // break) joins the lines, "=" without two hex digits after it stays.
    static bool decodeDkimQuotedPrintable(const char *text, unsigned len, DataBuffer &out);
    // The Q text of an RFC 2047 word in a new array (caller frees with delete[]); null for no data.
    char *Q_Encode(const void *data, unsigned len, unsigned *outLen) const;
    char *Q_EncodeCommaToo(const void *data, unsigned len, unsigned *outLen) const;
    // Decoded Q text in a new NUL-terminated array; len 0 reads up to the NUL; null for none.
    static char *Q_Decode(const char *text, unsigned len, unsigned *outLen);
    // "=?charset?B?...?=" (nothing for a null charset), "=?charset?Q?...?=" ("utf-8" for none),
    // and the choice between them by charset (values already encoded are kept as they are).
    bool bEncodeData2(const void *data, unsigned len, const char *charset, StringBuffer &out) const;
    bool qEncodeData2(const void *data, unsigned len, const char *charset, StringBuffer &out) const;
    bool qbEncodeData(const void *data, unsigned len, const char *charset, StringBuffer &out) const;
    // A header-field value as encoded words, folded into words joined by CR LF and a space
    // when asked and longer than 60 bytes. B leaves values that need no encoding as they are.
    bool bEncodeForMimeField(const void *data, unsigned len, bool fold, int codePage, const char *charset,
                             StringBuffer &out, LogBase &log) const;
    bool qEncodeForMimeField(const void *data, unsigned len, bool fold, int codePage, const char *charset,
                             StringBuffer &out) const;
    // The encoded words of a header text: raw bytes (charsets ignored), or the whole text
    // replaced by its UTF-8 form. Blanks between words vanish; a word cut short ends decoding.
    static bool QB_Decode(StringBuffer &header, DataBuffer &out);
    static bool QB_DecodeToUtf8(StringBuffer &header, LogBase &log);
    // One RFC 2231 extended parameter value (charset'language'percent-encoded text) appended to
    // out as UTF-8; charsetOut gets the value's charset, lower-cased (emptied first). A value
    // without the two quotes is percent-decoded and read in defaultCharset ("utf-8" when null
    // or empty). "+" stays "+"; a "%" without two hex digits stays. (ContentCodingRfc2231.cpp)
    static bool decodeStarEncoded(const StringBuffer &value, const char *defaultCharset, StringBuffer &out,
                                  StringBuffer &charsetOut, LogBase &log);

private:
    unsigned m_lineLength;
    bool m_commaEscape;
    bool m_entityFlag;
};

} // namespace velmora
