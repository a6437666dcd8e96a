#pragma once

#include <cstdint>
#include <cwchar>

#include "VmObject.h"

namespace velmora {
class DataBuffer;
} // namespace velmora

class VmString;

/**
 * VmByteData: the public value class for binary data.
 *
 * VmByteData is a thin, lock-free wrapper around one byte buffer with typed readers,
 * appenders, encoders by name, hashing, padding and file operations; methods of other handles
 * take a VmByteData& and work on its buffer directly. It has no log and no LastMethodSuccess:
 * every failure shows in the return value alone.
 *
 * Indexes, sizes and counts are unsigned 32-bit values. Multi-byte readers are little-endian.
 * Methods that return text (to_s, getRange, getEncoded, computeHash, ...) build it in one
 * result buffer owned by the object: each such call invalidates the pointer the previous
 * one returned. They answer null when the object has no buffer (memory ran out).
 *
 * Names of encodings, hashes and charsets are read differently by each kind of call. The
 * encoders (getEncoded, getEncodedW, getEncodedRange, encode, encodeW, and the encoding of
 * computeHash) take only the exact names listed at getEncoded and answer null or false for
 * any other. The decoder (appendEncoded) reads names loosely, by their first letters or a
 * piece inside ("base65" decodes base64), and of the charset names takes only UTF-8. Hash
 * names (computeHash) are searched for the name of a digest inside them ("hmac-sha256" is
 * plain SHA-256, no key is used) and fail when none is found. Charset names are the
 * converter's: appendStrW refuses one it does not know, to_ws reads the bytes in the ANSI
 * code page instead.
 *
 * Paths of the char file methods are read by the Utf8 flag (UTF-8 when true, the ANSI code
 * page otherwise); the W forms take wchar_t paths (UTF-32 here). SecureClear makes the
 * buffers wipe their bytes when freed.
 *
 * @code
 * #include <cstdio>
 * #include <velmora/api/VmByteData.h>
 *
 * VmByteData data;
 * if (data.loadFile("photo.jpg"))
 *     std::printf("%u bytes, SHA-256 %s\n", data.getSize(), data.computeHash("sha256", "hex"));
 * @endcode
 *
 * A borrowed buffer (borrowData) is never written through: an editing method first copies
 * the borrowed bytes into memory of its own.
 */
class VmByteData : public VmObject {
public:
    /// Creates an empty object.
    VmByteData();
    /// A new buffer with a copy of the bytes; the Utf8 and SecureClear flags are copied too.
    VmByteData(const VmByteData &other);
    /// Replaces the bytes with a copy of the other's; this object's flags stay.
    VmByteData &operator=(const VmByteData &other);
    /// Frees the bytes (wiped first when SecureClear is on).
    ~VmByteData() override;
    /// Null when memory runs out.
    static VmByteData *createNew();

    // ---------------- Ownership ----------------
    ///@{
    /// For the library's own use: the buffer itself (getImplC: read-only).
    velmora::DataBuffer *getImpl() { return m_db; }
    const velmora::DataBuffer *getImplC() const { return m_db; }
    ///@}
    /// Deletes the current buffer and adopts impl (a heap velmora::DataBuffer); null changes
    /// nothing.
    void setImpl(void *impl);
    /// Frees this object's memory, then moves the other's bytes here without copying (the
    /// other is left empty); SecureClear is turned on when the other had it. Nothing for the
    /// same object.
    void takeByteData(VmByteData &other);
    /// Points the buffer at the caller's n bytes without copying or owning them; the caller
    /// keeps them alive while this object uses them. Bytes of this object's own memory (from
    /// getData) are kept as a copy instead, since that memory is freed here.
    void borrowData(const void *data, unsigned int n);
    /// Hands the memory block to the caller, who frees it with delete[] (unsigned char array),
    /// and leaves the object empty. Null when there are no bytes. Borrowed bytes are copied
    /// first, so the block is always the caller's to free.
    void *removeData();

    ///@{
    /// How the char paths of the file methods are read: UTF-8 when true, else the ANSI code page. Default
    /// VmSettings::m_utf8 (false).
    bool get_Utf8() const { return m_utf8; }
    void put_Utf8(bool b) { m_utf8 = b; }
    ///@}
    ///@{
    /// False by default; true makes the buffers wipe their bytes (overwrite them with zeros) when they are freed or
    /// shrink, for keys and passwords.
    bool get_SecureClear() const { return m_secureClear; }
    void put_SecureClear(bool b);
    ///@}

    // ---------------- Size and raw access ----------------
    /// The number of bytes held.
    unsigned int getSize() const;
    /// The bytes; never null for an object with a buffer (an empty one gets a zeroed block of
    /// 4 bytes first).
    const unsigned char *getData();
    /// The same as getData.
    const unsigned char *getBytes() { return getData(); }
    /// Null for an index at or past the end.
    const unsigned char *getDataAt(unsigned int i);
    /// Empties the object and frees its memory.
    void clear();
    ///@{
    /// Reserves capacity for n bytes in all (the size does not change); false when memory runs out. The two are the
    /// same.
    bool ensureBuffer(unsigned int n);
    bool preAllocate(unsigned int n);
    ///@}

    // ---------------- Typed readers (little-endian; 0 when too few bytes remain) --------
    ///@{
    /// The byte, char, 16-bit or 32-bit value at byte index i, little-endian; 0 when fewer bytes than the value
    /// needs remain at i.
    unsigned char getByte(unsigned int i) const;
    char getChar(unsigned int i) const;
    short getShort(unsigned int i) const;
    unsigned short getUShort(unsigned int i) const;
    int getInt(unsigned int i) const;
    unsigned int getUInt(unsigned int i) const;
    ///@}

    // ---------------- Comparisons (byte-wise) ----------------
    ///@{
    /// True when the bytes are the same as other's (equals) or as the caller's n bytes (equals2).
    bool equals(VmByteData &other) const;
    bool equals2(const void *data, unsigned int n) const;
    ///@}
    ///@{
    /// An empty pattern begins every non-empty buffer and is found at 0 in it.
    bool beginsWith(VmByteData &other) const;
    bool beginsWith2(const void *data, unsigned int n) const;
    ///@}
    ///@{
    /// Index of the first occurrence, or -1.
    int findBytes(VmByteData &other) const;
    int findBytes2(const void *data, unsigned int n) const;
    ///@}
    /// True when no byte has its top bit set (and for no data).
    bool is7bit() const;

    // ---------------- Appenders ----------------
    ///@{
    /// Appends other's bytes, the caller's n bytes, one char, or n copies of a char; false when memory runs out.
    bool append(VmByteData &other);
    bool append2(const void *data, unsigned int n);
    bool appendChar(char c);
    bool appendCharN(char c, unsigned int n);
    ///@}
    /// The string's bytes without the NUL.
    bool appendStr(const char *s);
    /// At most n bytes from index of other (nothing when index is at or past its end).
    bool appendRange(VmByteData &other, unsigned int index, unsigned int n);
    /// n bytes from the process-wide random source.
    bool appendRandom(int n);
    ///@{
    /// 4 or 2 bytes, least significant first when littleEndian, else most significant first.
    bool appendInt(int v, bool littleEndian);
    bool appendShort(short v, bool littleEndian);
    ///@}
    ///@{
    /// Decodes text from the named encoding and appends the bytes; false when the text does
    /// not decode or the name is refused. Null or empty text appends nothing and answers true,
    /// whatever the name (but a null one: false).
    ///
    /// The name is read loosely: "-" and spaces are dropped and case is ignored, then the
    /// first of these rules that fits decides:
    /// - A name beginning with "base" is base32 when it contains "32", base58 with "58",
    ///   base64url (no padding needed) with "url", and base64 otherwise ("base65" and
    ///   "basement" decode base64).
    /// - "q" and "b" are refused (no RFC 2047 decoding here).
    /// - "qp" and names beginning with "quoted": quoted-printable.
    /// - Names beginning with "hex": hexadecimal.
    /// - Names beginning with "url": percent-decoding ("urlx" too), but the exact names
    ///   "url_rfc1738", "url_rfc2396", "url_rfc3986" and "url_oauth" are refused.
    /// - "ascii85": Ascii85; other names beginning with "ansi", "asc" or "usasc": the text's
    ///   bytes as they are.
    /// - Names beginning with "modbase": base64 with "-" and "_".
    /// - Names beginning with "finger" or "thumb": hexadecimal with ":" between bytes.
    /// - Names containing "json": JSON string escapes undone (quotes stay); containing
    ///   "declist": comma-separated decimal bytes; containing "uu": refused (no uudecoding).
    /// - Names beginning with "dec": one decimal number, as big-endian bytes; with "eda": EDA.
    /// - Any other name is looked up as a charset: "utf-8" (any spelling of it) appends the
    ///   text's UTF-8 bytes; every other charset ("windows-1252", "iso-8859-1", ...) and an
    ///   unknown name are refused.
    ///
    /// The W form passes both arguments on as UTF-8.
    bool appendEncoded(const char *text, const char *encoding);
    bool appendEncodedW(const wchar_t *text, const wchar_t *encoding);
    ///@}
    /// The text's bytes in the charset, never with a byte-order mark. A null charset and
    /// "utf-8" (exactly) give UTF-8, "ansi" (exactly) the ANSI code page; any other name is
    /// looked up among the converter's charset names, in any case ("UTF8", "latin1",
    /// "utf-16be"; a "bom-" in front is ignored). False, nothing appended, for an unknown
    /// charset; false too when a character cannot be written in the charset, and then the
    /// characters that can are appended all the same. Null or empty text appends nothing
    /// (true).
    bool appendStrW(const wchar_t *text, const wchar_t *charset);

    // ---------------- Editing ----------------
    /// Removes n bytes from index (fewer when the end comes first; none when index is at or past
    /// the end). False only when borrowed bytes cannot be copied first.
    bool removeChunk(unsigned int index, unsigned int n);
    /// Drops n bytes from the end (all of them when n is at least the size).
    void shorten(unsigned int n);
    /// Reverses every complete group of 4 bytes, and a trailing group of 2 or 3.
    void byteSwap4321();
    /// Replaces every byte from with to.
    void replaceChar(unsigned char from, unsigned char to);
    /// Block-cipher padding: blockSize 8, or 16 for any other value; schemes 0 PKCS#7 (1 to a
    /// whole block of bytes holding the count), 1 FIPS 81 (zero bytes, the last holding the
    /// count), 2 random bytes (1 to a whole block), 3 zeros and 4 spaces up to the next
    /// multiple. Answers the bytes added (0 for another scheme).
    int pad(int blockSize, int paddingScheme);
    /// Removes the padding of schemes 0 and 1: the last byte k is the count; nothing when k is
    /// 0 or above the block size, nor for scheme 0 when the padding bytes are not all k.
    /// Answers the bytes removed.
    int unpad(int blockSize, int paddingScheme);

    // ---------------- Texts in the result buffer ----------------
    /// All bytes followed by one NUL (a text view of the bytes).
    const char *to_s();
    ///@{
    /// At most n bytes from index, followed by one NUL; empty text when index is at or past
    /// the end.
    const char *getRange(unsigned int index, unsigned int n);
    const char *getRangeStr(unsigned int index, unsigned int n) { return getRange(index, n); }
    ///@}
    /// The bytes decoded from the charset as wchar_t text. The charset is one of the
    /// converter's names, in any case; a null charset, "ansi" and a name the converter does
    /// not know read the bytes in the ANSI code page (UTF-8 unless the process sets another).
    /// Byte sequences that are not valid in the charset are dropped. With UTF-8 (also as the
    /// ANSI code page), bytes that begin with a UTF-16 byte-order mark are read as UTF-16, and
    /// so are bytes with zero bytes among them (one in eight or more, more than 32, or any in
    /// fewer than 8 bytes); a UTF-8 byte-order mark is dropped.
    const wchar_t *to_ws(const char *charset);
    ///@{
    /// The bytes in the named encoding. getEncodedRange encodes only at most n bytes from index
    /// (an empty text when index is at or past the end); getEncodedW takes and answers wchar_t
    /// text.
    ///
    /// The name is trimmed and compared whole, in any case but for the "finger" and "thumb"
    /// forms; a name that is not listed here (also "hexadecimal", "ascii85", "base 64" or a
    /// charset name) answers null. The names:
    /// - "base64" or "base-64": base64 without line breaks; "base64_mime": lines of 76
    ///   characters, each ending in CRLF; "base64url": "-" and "_" for "+" and "/", no "="
    ///   padding; "modBase64": the same alphabet with padding.
    /// - "base32" (RFC 4648, padded); "base58" (the Bitcoin alphabet).
    /// - "hex" or "hexidecimal": upper-case hexadecimal; "hexlower", "hex_lower" or "hex-lower":
    ///   lower case; names beginning with "finger" or "thumb" (in lower case): lower-case
    ///   hexadecimal bytes joined by ":".
    /// - "declist": the bytes as decimal numbers joined by ","; "decimal": the bytes as one
    ///   big-endian number in decimal.
    /// - "qp" or "quoted-printable": quoted-printable; "qp-N": with lines of at most N
    ///   characters.
    /// - "url", "url_rfc3986" and "url_oauth": the ASCII letters, the digits and - . _ ~ , stay
    ///   as they are, every other byte becomes "%XX" (upper-case hexadecimal; a space is
    ///   "%20"); "url_rfc1738": the same, keeping letters, digits and ! $ ' ( ) * + , - . _;
    ///   "url_rfc2396": keeping letters, digits and - _ . ! ~ * ' ( ).
    /// - "uu": a uuencoded block ("begin 644 file.dat" ... "end"); "B" and "Q": one RFC 2047
    ///   encoded word for UTF-8; "eda": EDA.
    /// - "json": JSON string escapes (quote, backslash, control characters; no quotes around,
    ///   other bytes as they are); "ascii", "asc" or "ansi": the bytes as they are.
    const char *getEncoded(const char *encoding);
    const wchar_t *getEncodedW(const wchar_t *encoding);
    const char *getEncodedRange(const char *encoding, unsigned int index, unsigned int n);
    ///@}
    /// The charset of an XML declaration in the bytes, lower-cased; "ansi" when none.
    const char *getXmlCharset();
    /// The digest of all bytes in the named encoding (the names of getEncoded; null for
    /// another).
    ///
    /// A null or blank hashAlg is SHA-1. Otherwise the name is trimmed, "-", "_", spaces and
    /// tabs are dropped, it is lower-cased and every "digest" in it is dropped; then these
    /// pieces are searched for in this order and the first one found decides: "sha196"
    /// (SHA-1 cut to 12 bytes), "sha1", "sha384", "sha3" (SHA3-256, SHA3-384, SHA3-512 or
    /// SHA3-224 as the name also contains 256, 384, 512 or 224, tried in that order; SHA3-256
    /// when none), "sha256" (with "tree" the SHA-256 tree hash, with "tree" and "combine" its
    /// combining step), "sha512", "md5", "ripemd128", "ripemd160", "ripemd256", "ripemd320",
    /// "md2", "md4". So "SHA-256", "Sha 256" and "sha256digest" are SHA-256, and so are
    /// "hmac-sha256" and "xsha256x": no key is used, there is no HMAC here. "sha512/256" is
    /// plain SHA-512 and "md5sha1" is SHA-1. A name holding none of the pieces ("whirlpool",
    /// "sha224", "ripemd", "gost") answers null.
    const char *computeHash(const char *hashAlg, const char *encoding);
    ///@{
    /// Appends the encoded bytes to out (not cleared first); the names of getEncoded, false for
    /// another (out unchanged).
    bool encode(const char *encoding, VmString &out);
    bool encodeW(const wchar_t *encoding, VmString &out);
    ///@}

    // ---------------- Files ----------------
    ///@{
    /// Replaces the bytes with the file's content; false when it cannot be read (the bytes are
    /// then unchanged).
    bool loadFile(const char *path);
    bool loadFileW(const wchar_t *path);
    ///@}
    ///@{
    /// Writes all bytes to the file (created or truncated); false for an empty path.
    bool saveFile(const char *path);
    bool saveFileW(const wchar_t *path);
    ///@}
    ///@{
    /// Writes the bytes at the end of the file (created when missing); true without touching
    /// the file when there are no bytes.
    bool appendFile(const char *path);
    bool appendFileW(const wchar_t *path);
    ///@}

private:
    /// The buffer, created again when it is missing; null when memory runs out.
    velmora::DataBuffer *buf();
    /// The result buffer, emptied; null when it cannot be created.
    velmora::DataBuffer *resultBuf();
    /// Copies borrowed bytes into memory of the buffer's own before an in-place edit.
    bool ensureOwned();
    /// The path argument as a UTF-8 path.
    void pathArg(const char *path, velmora::DataBuffer &out) const;
    const char *encodedInto(const char *encoding, const unsigned char *p, unsigned int n);

    velmora::DataBuffer *m_db;
    bool m_utf8;
    bool m_secureClear;
    velmora::DataBuffer *m_result;
};
