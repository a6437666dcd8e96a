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
 * one returned. They answer null when the object has no buffer (memory ran out) and, for
 * getEncoded, getEncodedW, getEncodedRange, encode and computeHash, when the encoding or hash
 * name is unknown: an unknown name is an error, never a silent fallback.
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
    /// Decodes text from the named encoding ("base64", "hex", ...) and appends the bytes; a
    /// name that is no encoding is taken as a charset and text (UTF-8) is appended converted
    /// to it. Null or empty text appends nothing; an unknown name fails.
    bool appendEncoded(const char *text, const char *encoding);
    bool appendEncodedW(const wchar_t *text, const wchar_t *encoding);
    ///@}
    /// The text's bytes in the charset ("utf-8" and "ansi" exactly, or any charset name, no
    /// byte-order mark).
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
    /// The bytes decoded from the charset as wchar_t text.
    const wchar_t *to_ws(const char *charset);
    ///@{
    /// The bytes in the named encoding: "base64" ("base-64"), "base64_mime", "base58",
    /// "modBase64", "base64url", "Base32", "qp", "quoted-printable", "hex", "hexlower",
    /// "fingerprint", "declist", "ascii", "json", ... (the byte encoder's names).
    /// getEncodedRange encodes only at most n bytes from index.
    const char *getEncoded(const char *encoding);
    const wchar_t *getEncodedW(const wchar_t *encoding);
    const char *getEncodedRange(const char *encoding, unsigned int index, unsigned int n);
    ///@}
    /// The charset of an XML declaration in the bytes, lower-cased; "ansi" when none.
    const char *getXmlCharset();
    /// The digest of all bytes ("sha256", "sha1", "md5", "sha3-512", ...) in the named
    /// encoding.
    const char *computeHash(const char *hashAlg, const char *encoding);
    ///@{
    /// Appends the encoded bytes to out (not cleared first).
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
