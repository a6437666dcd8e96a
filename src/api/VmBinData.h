#pragma once

#include "VmMultiByteBase.h"
#include "VmTextFamily.h"

class VmByteData;
class VmString;
template <class Base>
class VmStringBuilderT;

/**
 * VmBinData: the public handle of the binary data object, in the three
 * handle families: VmBinData (const char* text by the Utf8 flag), VmBinDataW (wchar_t) and
 * VmBinDataU (char16_t UTF-16), with the same members. A handle argument of a
 * family is a handle of the same family. Other handles take it to
 * hand over bytes: the stream's ReadBd/WriteBd, the XML object's LoadBd/GetXmlBd, the JSON
 * object's LoadBd/EmitBd/BytesOf/UpdateBd, and the certificate, key, zip and socket handles.
 *
 * Names. The encoding of GetEncoded, GetEncodedChunk, GetEncodedSb (and their lower-case
 * forms) and of GetHash is one of the exact names of the byte encoder, listed at
 * VmByteData::getEncoded: "base64", "base64_mime", "base64url", "modBase64", "base32",
 * "base58", "hex" (upper case), "hexlower", "qp", "url" (ASCII letters, digits and - . _ ~ ,
 * stay as they are, every other byte becomes "%XX"), "url_rfc1738", "declist", "decimal",
 * "json", ...; any other name fails. AppendEncoded, AppendEncodedSb, AppendEncodedChunk and
 * LoadEncoded read the name loosely, as VmByteData::appendEncoded does ("base65" decodes
 * base64; "url_rfc1738" and the other "url_" names, "q", "b", "uu" and every charset but
 * UTF-8 are refused). GetHash reads its algorithm as VmByteData::computeHash does: the name
 * of a digest is searched for inside it, so "hmac-sha256" is plain SHA-256 (no key is used),
 * and a name holding none ("whirlpool") fails. Charsets (AppendString, AppendSb, AppendBom,
 * FindString, GetString, GetTextChunk) are trimmed and read in any case: empty, "utf-8" and
 * "utf8" are UTF-8, "ansi" the ANSI code page, and any other name the converter knows
 * ("iso-8859-1", "windows-1252", "shift_jis", "utf-16le", ...) its charset; an unknown name
 * fails. Offsets and counts are bytes; a count past the end is cut to what exists.
 *
 * LastMethodSuccess: the bool methods set it to their result; get_NumBytes, GetByte, the
 * searches and ContentsEqual leave it. A call on a handle without a valid object does nothing
 * and answers false, 0, -1 or null.
 *
 * SecureClear zeroes the bytes and makes every later release of the object's memory zero it
 * too, so no copy of the data is left behind in freed memory.
 *
 * @code
 * #include <cstdio>
 * #include <velmora/api/VmBinData.h>
 *
 * VmBinData bd;
 * bd.AppendString("Hello", "utf-8");
 * bd.AppendInt4(42, true);                        // little-endian
 * std::printf("%d bytes: %s\n", bd.get_NumBytes(), bd.getEncoded("hex"));   // 9 bytes: 48656C6C6F2A000000
 * bd.WriteFile("out.bin");
 * @endcode
 */
template <class Base>
class VmBinDataT : public Base {
public:
    /// The text type of the family: const char*, const wchar_t* or const char16_t*.
    typedef const typename VmTextOf<Base>::type *Text;
    /// The string-builder handle of the same family.
    typedef VmStringBuilderT<Base> Builder;

    /// Creates the handle and an empty object.
    VmBinDataT();
    ///@{
    /// A handle without an object; assignment changes nothing.
    VmBinDataT(const VmBinDataT &);
    /// Changes nothing: handles are not copied.
    VmBinDataT &operator=(const VmBinDataT &) { return *this; }
    ///@}
    /// Releases the handle's reference; the object is destroyed unless a task still holds it.
    ~VmBinDataT() override;

    // ---------------- Size and clearing ----------------
    /// The number of bytes held; -1 when the count does not fit a signed 32-bit int (2 GiB and more), never a
    /// wrong count. The full count is the unsigned VmByteData::getSize of the bytes GetBinary gives.
    int get_NumBytes();
    /// Empties the data and frees its memory.
    bool Clear();
    /// Zeroes the bytes and turns zeroing on for every later release of the object's memory.
    bool SecureClear();

    // ---------------- Appending ----------------
    /// Appends the bytes of data.
    bool AppendBinary(VmByteData &data);
    /// n bytes at p (the fast path for building data in pieces).
    bool AppendBinary2(const void *p, unsigned int n);
    /// Appends the other object's bytes.
    bool AppendBd(VmBinDataT &other);
    ///@{
    /// Decodes the text (or the builder's text) from the encoding and appends the bytes; false for a refused
    /// name (see the names above) or text that does not decode. The decoders skip what does not belong to their
    /// form, but a non-empty text of which nothing decodes (white space alone, or no base64 character at all)
    /// does not decode: false, with the reason in LastErrorText. An empty text appends nothing and answers
    /// true, whatever the name.
    bool AppendEncoded(Text text, Text encoding);
    /// @copydoc AppendEncoded
    bool AppendEncodedSb(Builder &sb, Text encoding);
    ///@}
    /// offset and numBytes select bytes of the decoded text; the text decodes as for AppendEncoded.
    bool AppendEncodedChunk(Text text, Text encoding, int offset, int numBytes);
    ///@{
    /// Appends the text (or the builder's text) as bytes in the charset, without a byte-order mark. False for an
    /// unknown charset (nothing appended), and when a character cannot be written in the charset: the
    /// characters that can are appended all the same.
    bool AppendString(Text text, Text charset);
    /// @copydoc AppendString
    bool AppendSb(Builder &sb, Text charset);
    ///@}
    /// The charset's byte-order mark: EF BB BF for UTF-8, FF FE for UTF-16LE ("utf-16" too), FE FF for
    /// UTF-16BE; nothing (true) for another known charset, false for an unknown one.
    bool AppendBom(Text charset);
    ///@{
    /// The low 8 bits of value; AppendCount appends byteCount copies of them. The AppendInt forms
    /// write the low 16, 32 or 64 bits.
    /// The Int forms write least significant byte first when littleEndian, else most significant first.
    bool AppendByte(int value);
    /// @copydoc AppendByte
    bool AppendCount(int byteCount, int value);
    /// @copydoc AppendByte
    bool AppendInt2(int value, bool littleEndian);
    /// @copydoc AppendByte
    bool AppendInt4(int value, bool littleEndian);
    /// @copydoc AppendByte
    bool AppendInt8(long long value, bool littleEndian);
    ///@}
    /// Appends the file's bytes; false when it cannot be read.
    bool AppendFile(Text path);

    // ---------------- Replacing ----------------
    /// Replaces the bytes with a copy of data's.
    bool LoadBinary(VmByteData &data);
    /// Replaces the bytes with the text decoded from the encoding; false, bytes unchanged, when it does not decode
    /// (as for AppendEncoded, also a non-empty text of which nothing decodes). An empty text leaves no bytes.
    bool LoadEncoded(Text text, Text encoding);
    /// Replaces the bytes with the file's content; false when it cannot be read.
    bool LoadFile(Text path);

    // ---------------- Reading ----------------
    ///@{
    /// Copies all the bytes, or numBytes bytes from offset, into out (replacing its content).
    bool GetBinary(VmByteData &out);
    /// @copydoc GetBinary
    bool GetBinaryChunk(int offset, int numBytes, VmByteData &out);
    ///@}
    /// 0 outside the data.
    int GetByte(int index);
    ///@{
    /// The bytes (all, or numBytes from offset) in the named encoding, one of the exact encoder names (false, or
    /// null, for another); the Sb form appends them to the builder.
    bool GetEncoded(Text encoding, VmString &out);
    /// @copydoc GetEncoded
    Text getEncoded(Text encoding);
    /// @copydoc GetEncoded
    bool GetEncodedChunk(int offset, int numBytes, Text encoding, VmString &out);
    /// @copydoc GetEncoded
    Text getEncodedChunk(int offset, int numBytes, Text encoding);
    /// @copydoc GetEncoded
    bool GetEncodedSb(Text encoding, Builder &sb);
    ///@}
    ///@{
    /// The bytes (all, or numBytes from offset) read as text in the charset; false for an unknown charset. With
    /// UTF-8, bytes that begin with a UTF-16 byte-order mark, or have zero bytes among them, are read as UTF-16
    /// (as VmByteData::to_ws reads them), and a UTF-8 byte-order mark is dropped.
    bool GetString(Text charset, VmString &out);
    /// @copydoc GetString
    Text getString(Text charset);
    /// @copydoc GetString
    bool GetTextChunk(int offset, int numBytes, Text charset, VmString &out);
    /// @copydoc GetString
    Text getTextChunk(int offset, int numBytes, Text charset);
    ///@}
    ///@{
    /// The digest of all the bytes by a hash name ("sha256", "sha1", "md5", "sha3-256", ...) in the encoding.
    /// The name is read as VmByteData::computeHash reads it: "SHA-256" and "hmac-sha256" both give plain
    /// SHA-256 (no key is used), an empty name SHA-1, and a name with no digest in it ("whirlpool", "sha224")
    /// fails, as does an encoding that is not an exact encoder name.
    bool GetHash(Text algorithm, Text encoding, VmString &out);
    /// @copydoc GetHash
    Text getHash(Text algorithm, Text encoding);
    ///@}

    // ---------------- Searching and comparing ----------------
    ///@{
    /// The offset of the first match at or after startIndex, or -1. FindString looks for the
    /// text's bytes in the charset (-1 for an unknown charset).
    int FindBytes(VmBinDataT &pattern, int startIndex);
    /// @copydoc FindBytes
    int FindBytes2(const void *p, unsigned int n, int startIndex);
    /// @copydoc FindBytes
    int FindString(Text text, int startIndex, Text charset);
    ///@}
    /// True when both hold the same bytes.
    bool ContentsEqual(VmBinDataT &other);

    // ---------------- Editing ----------------
    /// Removes numBytes bytes from offset (fewer at the end); false for an offset outside the data.
    bool RemoveChunk(int offset, int numBytes);
    /// Keeps the first numBytes bytes (nothing changes when there are fewer).
    bool Truncate(int numBytes);
    /// Every byte equal to from becomes to (both 0 to 255).
    bool ReplaceByte(int from, int to);

    // ---------------- Files ----------------
    ///@{
    /// Writes the bytes to the file: WriteFile creates or replaces it, WriteAppendFile appends (creating it when
    /// missing).
    bool WriteFile(Text path);
    /// @copydoc WriteFile
    bool WriteAppendFile(Text path);
    ///@}
};

extern template class VmBinDataT<VmMultiByteBase>;
extern template class VmBinDataT<VmWideCharBase>;
extern template class VmBinDataT<VmUtf16Base>;

/// The binary data object with const char* text, UTF-8 or ANSI by the Utf8 flag.
class VmBinData : public VmBinDataT<VmMultiByteBase> {
public:
    /// Creates the handle and an empty object.
    VmBinData() {}
    ///@{
    /// A handle without an object; assignment changes nothing (handles are not copied).
    VmBinData(const VmBinData &other) : VmBinDataT(other) {}
    /// Changes nothing: handles are not copied.
    VmBinData &operator=(const VmBinData &) { return *this; }
    ///@}
    /// A new handle on the heap, which the caller deletes; null when memory runs out.
    static VmBinData *createNew();
};

/// VmBinData with wchar_t (UTF-32) text: the same members, the same meanings.
class VmBinDataW : public VmBinDataT<VmWideCharBase> {
public:
    /// Creates the handle and an empty object.
    VmBinDataW() {}
    ///@{
    /// A handle without an object; assignment changes nothing (handles are not copied).
    VmBinDataW(const VmBinDataW &other) : VmBinDataT(other) {}
    /// Changes nothing: handles are not copied.
    VmBinDataW &operator=(const VmBinDataW &) { return *this; }
    ///@}
    /// A new handle on the heap, which the caller deletes; null when memory runs out.
    static VmBinDataW *createNew();
};

/// VmBinData with UTF-16 (char16_t) text: the same members, the same meanings.
class VmBinDataU : public VmBinDataT<VmUtf16Base> {
public:
    /// Creates the handle and an empty object.
    VmBinDataU() {}
    ///@{
    /// A handle without an object; assignment changes nothing (handles are not copied).
    VmBinDataU(const VmBinDataU &other) : VmBinDataT(other) {}
    /// Changes nothing: handles are not copied.
    VmBinDataU &operator=(const VmBinDataU &) { return *this; }
    ///@}
    /// A new handle on the heap, which the caller deletes; null when memory runs out.
    static VmBinDataU *createNew();
};
