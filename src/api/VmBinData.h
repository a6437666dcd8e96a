// VmBinData: the public handle of the binary data object (velmora::ClsBinData), a char handle
// of the VmMultiByteBase pattern (text arguments by the Utf8 flag). Other handles take it to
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

#include "api/VmMultiByteBase.h"

class VmByteData;
class VmStringBuilder;

class VmBinData : public VmMultiByteBase {
public:
    VmBinData();
    // A handle without an object; assignment changes nothing.
    VmBinData(const VmBinData &);
    VmBinData &operator=(const VmBinData &) { return *this; }
    ~VmBinData() override;
    static VmBinData *createNew();

    // ---------------- Size and clearing ----------------
    int get_NumBytes();
    bool Clear();
    bool SecureClear();

    // ---------------- Appending ----------------
    bool AppendBinary(VmByteData &data);
    // n bytes at p (the fast path for building data in pieces).
    bool AppendBinary2(const void *p, unsigned int n);
    bool AppendBd(VmBinData &other);
    bool AppendEncoded(const char *text, const char *encoding);
    bool AppendEncodedSb(VmStringBuilder &sb, const char *encoding);
    bool AppendEncodedChunk(const char *text, const char *encoding, int offset, int numBytes);
    bool AppendString(const char *text, const char *charset);
    bool AppendSb(VmStringBuilder &sb, const char *charset);
    bool AppendBom(const char *charset);
    bool AppendByte(int value);
    bool AppendCount(int byteCount, int value);
    bool AppendInt2(int value, bool littleEndian);
    bool AppendInt4(int value, bool littleEndian);
    bool AppendInt8(long long value, bool littleEndian);
    bool AppendFile(const char *path);

    // ---------------- Replacing ----------------
    bool LoadBinary(VmByteData &data);
    bool LoadEncoded(const char *text, const char *encoding);
    bool LoadFile(const char *path);

    // ---------------- Reading ----------------
    bool GetBinary(VmByteData &out);
    bool GetBinaryChunk(int offset, int numBytes, VmByteData &out);
    int GetByte(int index);
    bool GetEncoded(const char *encoding, VmString &out);
    const char *getEncoded(const char *encoding);
    bool GetEncodedChunk(int offset, int numBytes, const char *encoding, VmString &out);
    const char *getEncodedChunk(int offset, int numBytes, const char *encoding);
    bool GetEncodedSb(const char *encoding, VmStringBuilder &sb);
    bool GetString(const char *charset, VmString &out);
    const char *getString(const char *charset);
    bool GetTextChunk(int offset, int numBytes, const char *charset, VmString &out);
    const char *getTextChunk(int offset, int numBytes, const char *charset);
    bool GetHash(const char *algorithm, const char *encoding, VmString &out);
    const char *getHash(const char *algorithm, const char *encoding);

    // ---------------- Searching and comparing ----------------
    int FindBytes(VmBinData &pattern, int startIndex);
    int FindBytes2(const void *p, unsigned int n, int startIndex);
    int FindString(const char *text, int startIndex, const char *charset);
    bool ContentsEqual(VmBinData &other);

    // ---------------- Editing ----------------
    bool RemoveChunk(int offset, int numBytes);
    bool Truncate(int numBytes);
    bool ReplaceByte(int from, int to);

    // ---------------- Files ----------------
    bool WriteFile(const char *path);
    bool WriteAppendFile(const char *path);
};
