// VmBinData: the public handle of the binary data object (velmora::ClsBinData), in the three
// handle families: VmBinData (const char* text by the Utf8 flag), VmBinDataW (wchar_t) and
// VmBinDataU (char16_t UTF-16), all written once as VmBinDataT<Base>. A handle argument of a
// family is a handle of the same family. Other handles take it to
// hand over bytes: the stream's ReadBd/WriteBd, the XML object's LoadBd/GetXmlBd, the JSON
// object's LoadBd/EmitBd/BytesOf/UpdateBd, and the certificate, key, zip and socket handles.
//
// Encodings are the byte encoder's names: "base64", "base64_mime", "base64url", "modBase64",
// "base32", "base58", "hex" (upper case), "hexlower", "qp", "url", "url_rfc1738", "declist",
// "decimal", "json", ...; an unknown name fails. Charsets are any name the converter knows
// ("utf-8", "iso-8859-1", "windows-1252", "shift_jis", "utf-16le", ...). Offsets and counts
// are bytes; a count past the end is cut to what exists.
//
// LastMethodSuccess: the bool methods set it to their result; get_NumBytes, GetByte, the
// searches and ContentsEqual leave it. A call on a handle without a valid object does nothing
// and answers false, 0, -1 or null.
//
// SecureClear zeroes the bytes and makes every later release of the object's memory zero it
// too, so no copy of the data is left behind in freed memory.
#pragma once

#include "VmMultiByteBase.h"
#include "VmTextFamily.h"

class VmByteData;
class VmString;
template <class Base>
class VmStringBuilderT;

template <class Base>
class VmBinDataT : public Base {
public:
    typedef const typename VmTextOf<Base>::type *Text;
    typedef VmStringBuilderT<Base> Builder;

    VmBinDataT();
    // A handle without an object; assignment changes nothing.
    VmBinDataT(const VmBinDataT &);
    VmBinDataT &operator=(const VmBinDataT &) { return *this; }
    ~VmBinDataT() override;

    // ---------------- Size and clearing ----------------
    int get_NumBytes();
    bool Clear();
    bool SecureClear();

    // ---------------- Appending ----------------
    bool AppendBinary(VmByteData &data);
    // n bytes at p (the fast path for building data in pieces).
    bool AppendBinary2(const void *p, unsigned int n);
    bool AppendBd(VmBinDataT &other);
    bool AppendEncoded(Text text, Text encoding);
    bool AppendEncodedSb(Builder &sb, Text encoding);
    // offset and numBytes select bytes of the decoded text.
    bool AppendEncodedChunk(Text text, Text encoding, int offset, int numBytes);
    bool AppendString(Text text, Text charset);
    bool AppendSb(Builder &sb, Text charset);
    // The charset's byte-order mark (nothing for a charset without one).
    bool AppendBom(Text charset);
    // The low 8 bits of value; AppendCount appends byteCount copies of them. The AppendInt forms
    // write the low 16, 32 or 64 bits.
    bool AppendByte(int value);
    bool AppendCount(int byteCount, int value);
    bool AppendInt2(int value, bool littleEndian);
    bool AppendInt4(int value, bool littleEndian);
    bool AppendInt8(long long value, bool littleEndian);
    bool AppendFile(Text path);

    // ---------------- Replacing ----------------
    bool LoadBinary(VmByteData &data);
    bool LoadEncoded(Text text, Text encoding);
    bool LoadFile(Text path);

    // ---------------- Reading ----------------
    bool GetBinary(VmByteData &out);
    bool GetBinaryChunk(int offset, int numBytes, VmByteData &out);
    // 0 outside the data.
    int GetByte(int index);
    bool GetEncoded(Text encoding, VmString &out);
    Text getEncoded(Text encoding);
    bool GetEncodedChunk(int offset, int numBytes, Text encoding, VmString &out);
    Text getEncodedChunk(int offset, int numBytes, Text encoding);
    bool GetEncodedSb(Text encoding, Builder &sb);
    bool GetString(Text charset, VmString &out);
    Text getString(Text charset);
    bool GetTextChunk(int offset, int numBytes, Text charset, VmString &out);
    Text getTextChunk(int offset, int numBytes, Text charset);
    // The digest of all the bytes by a hash name ("sha256", "sha1", "md5", ...) in the encoding.
    bool GetHash(Text algorithm, Text encoding, VmString &out);
    Text getHash(Text algorithm, Text encoding);

    // ---------------- Searching and comparing ----------------
    // The offset of the first match at or after startIndex, or -1. FindString looks for the
    // text's bytes in the charset.
    int FindBytes(VmBinDataT &pattern, int startIndex);
    int FindBytes2(const void *p, unsigned int n, int startIndex);
    int FindString(Text text, int startIndex, Text charset);
    bool ContentsEqual(VmBinDataT &other);

    // ---------------- Editing ----------------
    bool RemoveChunk(int offset, int numBytes);
    // Keeps the first numBytes bytes (nothing changes when there are fewer).
    bool Truncate(int numBytes);
    // Every byte equal to from becomes to (both 0 to 255).
    bool ReplaceByte(int from, int to);

    // ---------------- Files ----------------
    bool WriteFile(Text path);
    bool WriteAppendFile(Text path);
};

extern template class VmBinDataT<VmMultiByteBase>;
extern template class VmBinDataT<VmWideCharBase>;
extern template class VmBinDataT<VmUtf16Base>;

class VmBinData : public VmBinDataT<VmMultiByteBase> {
public:
    VmBinData() {}
    VmBinData(const VmBinData &other) : VmBinDataT(other) {}
    VmBinData &operator=(const VmBinData &) { return *this; }
    static VmBinData *createNew();
};

class VmBinDataW : public VmBinDataT<VmWideCharBase> {
public:
    VmBinDataW() {}
    VmBinDataW(const VmBinDataW &other) : VmBinDataT(other) {}
    VmBinDataW &operator=(const VmBinDataW &) { return *this; }
    static VmBinDataW *createNew();
};

class VmBinDataU : public VmBinDataT<VmUtf16Base> {
public:
    VmBinDataU() {}
    VmBinDataU(const VmBinDataU &other) : VmBinDataT(other) {}
    VmBinDataU &operator=(const VmBinDataU &) { return *this; }
    static VmBinDataU *createNew();
};
