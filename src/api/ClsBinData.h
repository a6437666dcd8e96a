// ClsBinData: the binary data object behind VmBinData, one DataBuffer under the object's
// lock. Other objects take it as an argument and read, replace or append to its bytes
// (stream reads and writes, the XML and JSON loaders and emitters, later the certificate,
// key, zip and socket objects); they use bytes() under the object's lock (CritSecExitor).
//
// Encodings are the byte encoder's names ("base64", "base64url", "base32", "base58", "hex",
// "hexlower", "qp", "url", "declist", ...); an unknown name fails with "Unknown encoding."
// rather than falling back to one. Charsets are any charset name the converter knows
// ("utf-8", "iso-8859-1", "shift_jis", "utf-16le", ...).
//
// Offsets and counts are byte positions (int on the API; a negative offset or count fails).
// The plain appenders and readers take only the lock, so building large data in small pieces
// costs one lock and one copy per piece; the methods that can fail for a reason worth telling
// (files, encodings, charsets, hashes) clear the log and open a context of their name.
//
// SecureClear wipes the bytes and leaves the buffer in wiping mode: every block it frees from
// then on is zeroed first, so no copy of the data stays behind in freed memory.
#pragma once

#include "api/ClsBase.h"
#include "foundation/DataBuffer.h"

namespace velmora {

class ClsStringBuilder;
struct HashNameArg;
class StringBuffer;
class XString;

class ClsBinData : public ClsBase {
public:
    ClsBinData();
    ~ClsBinData() override;
    // A new empty object with one reference; null when memory runs out.
    static ClsBinData *createNewCls();

    // The bytes; callers take the object's lock (CritSecExitor on the object) while they use
    // them.
    DataBuffer &bytes() { return m_data; }

    // ---------------- Size and clearing ----------------
    int get_NumBytes();
    // Empties the object, keeping its memory.
    bool Clear();
    // Zeroes the bytes and every block freed from now on, then empties the object.
    bool SecureClear();

    // ---------------- Appending ----------------
    bool AppendBinary(DataBuffer &data);
    bool AppendBinary2(const void *p, unsigned n);
    // The other object's bytes (the object itself: its bytes twice).
    bool AppendBd(ClsBinData &other);
    // Bytes decoded from text in the named encoding.
    bool AppendEncoded(XString &text, XString &encoding);
    bool AppendEncodedSb(ClsStringBuilder &sb, XString &encoding);
    // At most n bytes from offset of the text decoded from the encoding.
    bool AppendEncodedChunk(XString &text, XString &encoding, int offset, int n);
    // The text in the charset, without a byte-order mark.
    bool AppendString(XString &text, XString &charset);
    bool AppendSb(ClsStringBuilder &sb, XString &charset);
    // The byte-order mark of the charset (utf-8, utf-16, utf-16be, utf-32, utf-32be);
    // nothing for a charset without one.
    bool AppendBom(XString &charset);
    bool AppendByte(int value);
    bool AppendCount(int byteCount, int value);
    bool AppendInt2(int value, bool littleEndian);
    bool AppendInt4(int value, bool littleEndian);
    bool AppendInt8(long long value, bool littleEndian);
    bool AppendFile(XString &path);

    // ---------------- Replacing ----------------
    bool LoadBinary(DataBuffer &data);
    bool LoadEncoded(XString &text, XString &encoding);
    bool LoadFile(XString &path);

    // ---------------- Reading ----------------
    // out replaced by a copy of the bytes (or of at most n bytes from offset).
    bool GetBinary(DataBuffer &out);
    bool GetBinaryChunk(int offset, int n, DataBuffer &out);
    // The byte at the index, or 0 when there is none.
    int GetByte(int index);
    // out replaced by the bytes (or at most n from offset) in the named encoding.
    bool GetEncoded(XString &encoding, XString &out);
    bool GetEncodedChunk(int offset, int n, XString &encoding, XString &out);
    // The encoded bytes appended to the builder's text.
    bool GetEncodedSb(XString &encoding, ClsStringBuilder &sb);
    // out replaced by the bytes decoded as text in the charset (a byte-order mark is
    // honoured and dropped); false when the charset is unknown.
    bool GetString(XString &charset, XString &out);
    bool GetTextChunk(int offset, int n, XString &charset, XString &out);
    // The digest of the bytes by the hash name ("sha256", "sha1", "md5", "sha3-256", ...) in
    // the named encoding. The NameArg form takes names that need no text conversion (see
    // DigestText.h) and does the same.
    bool GetHash(XString &algorithm, XString &encoding, XString &out);
    bool GetHashNames(const HashNameArg &algorithm, const HashNameArg &encoding, XString &out);

    // ---------------- Searching and comparing ----------------
    // Index of the first occurrence at or after startIndex, or -1.
    int FindBytes(ClsBinData &pattern, int startIndex);
    int FindBytes2(const void *p, unsigned n, int startIndex);
    // The text in the charset, searched for as bytes.
    int FindString(XString &text, int startIndex, XString &charset);
    bool ContentsEqual(ClsBinData &other);
    bool EqualsBytes(const void *p, unsigned n);
    bool BeginsWith(const void *p, unsigned n);

    // ---------------- Editing ----------------
    bool RemoveChunk(int offset, int n);
    // Keeps the first n bytes (all when n is at least the size).
    bool Truncate(int n);
    // Replaces every byte of one value by another.
    bool ReplaceByte(int from, int to);

    // ---------------- Files ----------------
    // Writes the bytes to the file (created or replaced).
    bool WriteFile(XString &path);
    // Writes the bytes at the end of the file (created when missing).
    bool WriteAppendFile(XString &path);

    // ---------------- Internal ----------------
    // The text's bytes in a charset (utf-8 and ansi directly; any charset by name); false
    // with the reason logged for an unknown charset.
    static bool textToBytes(XString &text, const char *charset, bool withBom, DataBuffer &out, LogBase &log);
    // Bytes of an encoding name; false with "Unknown encoding." logged.
    static bool encodeBytes(const char *encoding, const unsigned char *p, unsigned n, StringBuffer &out, LogBase &log);
    static bool decodeText(XString &text, const char *encoding, DataBuffer &out, LogBase &log);

private:
    // A copy of the other object's bytes, taken under its own lock alone.
    static bool copyOf(ClsBinData &other, DataBuffer &out);
    // A bounded range [offset, offset + n) of size bytes; false for a negative value or an
    // offset past the end (n is cut to what exists).
    static bool range(int offset, int n, unsigned size, unsigned &start, unsigned &count);
    // The whole file into out (with this object's wiping mode), the path logged.
    bool readFile(XString &path, DataBuffer &out);
    void replaceBy(DataBuffer &data);
    // out replaced by count bytes from start read as text in the charset.
    bool textInto(unsigned start, unsigned count, XString &charset, XString &out);
    // out replaced by count bytes from start in the named encoding.
    bool encodedInto(XString &encoding, unsigned start, unsigned count, XString &out);
    // GetHash without logging on the way, the call noted whole at its end; false (out
    // perhaps changed, nothing logged) when the log does not record whole calls, out is a
    // wiping string or the call fails.
    bool hashQuick(const char *algorithm, const char *encoding, XString &out);
    // GetHash logging as it goes, every failure with its reason.
    bool hashStepwise(XString &algorithm, XString &encoding, XString &out);

    DataBuffer m_data;
};

} // namespace velmora
