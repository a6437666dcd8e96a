// ClsStringBuilder: the string builder object behind VmStringBuilder, one XString under the
// object's lock. The objects that take a builder (the hashtable's XML form, the string
// table's line loader, the secure string's AppendSb, the stream, XML and JSON objects, the
// binary data object, later the file-transfer clients) use only its text, which they read,
// append to or replace under the builder's lock: copyText and appendText do exactly that, so
// a caller never holds its own lock and the builder's at once.
//
// Text positions and lengths count characters. Comparisons are case-sensitive unless the
// member takes a flag. Charsets are any name the converter knows ("utf-8", "iso-8859-1",
// "windows-1252", "utf-16le", ...); encodings are the byte encoder's names ("base64", "hex",
// "qp", "url", ...), applied to the text's bytes in a charset.
//
// The plain appenders take only the lock; the members that can fail for a reason worth
// telling (files, encodings, charsets) clear the log and open a context of their name.
// SecureClear wipes the text and every copy the builder frees from then on.
#pragma once

#include "api/ClsBase.h"
#include "foundation/XString.h"

namespace velmora {

class ClsBinData;
class DataBuffer;

class ClsStringBuilder : public ClsBase {
public:
    ClsStringBuilder();
    ~ClsStringBuilder() override;
    // A new empty builder with one reference; null when memory runs out.
    static ClsStringBuilder *createNewCls();

    bool _toString(XString &out) override;

    // The text itself; callers take the builder's lock (CritSecExitor on the object) while
    // they use it.
    XString &text() { return m_str; }
    // out = a copy of the text, under the builder's lock alone.
    bool copyText(XString &out);
    // Appends text under the builder's lock alone.
    bool appendText(XString &text);

    // ---------------- Size and whole text ----------------
    int get_Length();
    void Clear();
    // Wipes the text and makes every later release of its memory wipe it too.
    void SecureClear();
    void GetAsString(XString &out);
    bool SetString(XString &s);
    // The characters [start, start + n) (cut to what exists); false past the end.
    bool GetRange(int start, int n, XString &out);

    // ---------------- Adding text ----------------
    bool Append(XString &s);
    bool AppendInt(int v);
    bool AppendInt64(long long v);
    // The text followed by CR LF (crlf) or LF.
    bool AppendLine(XString &s, bool crlf);
    bool AppendSb(ClsStringBuilder &other);
    // The bytes encoded in the named encoding.
    bool AppendEncoded(DataBuffer &bytes, XString &encoding);
    // The bytes of the binary data object decoded from the charset.
    bool AppendBd(ClsBinData &bd, XString &charset, int offset, int n);
    // Text decoded from the encoding into bytes, the bytes read in the charset.
    bool DecodeAndAppend(XString &encoded, XString &encoding, XString &charset);
    bool Prepend(XString &s);
    // Inserts at a character position (at most the length).
    bool InsertAt(int index, XString &s);

    // ---------------- Replacing and removing ----------------
    // Every occurrence; answers the count.
    int Replace(XString &find, XString &replacement);
    int ReplaceNoCase(XString &find, XString &replacement);
    bool ReplaceFirst(XString &find, XString &replacement);
    // Every span from a begin marker to the next end marker: the text between them, or the
    // whole span with replaceMarkers; false when there is none.
    bool ReplaceAllBetween(XString &beginMark, XString &endMark, XString &replacement, bool replaceMarkers);
    bool RemoveChars(int start, int n);

    // ---------------- Tests ----------------
    bool Contains(XString &s, bool caseSensitive);
    bool StartsWith(XString &s, bool caseSensitive);
    bool EndsWith(XString &s, bool caseSensitive);
    bool ContentsEqual(XString &s, bool caseSensitive);
    bool ContentsEqualSb(ClsStringBuilder &other, bool caseSensitive);
    // Character index of the first occurrence, or -1.
    int IndexOf(XString &s);

    // ---------------- Reshaping ----------------
    void Trim();
    void TrimInsideSpaces();
    // Line ends as CR LF, or as LF.
    void ToCRLF();
    void ToLF();
    void ToLowercase();
    void ToUppercase();

    // ---------------- Bytes, encodings and files ----------------
    // The text's bytes in the charset, encoded in the named encoding.
    bool GetEncoded(XString &encoding, XString &charset, XString &out);
    // The text's bytes in the charset (with its byte-order mark when bom), appended to the
    // binary data object.
    bool GetAsBd(XString &charset, bool bom, ClsBinData &bd);
    // Replaces the text with a file read in the charset (a byte-order mark decides over it).
    bool LoadFile(XString &path, XString &charset);
    // Writes the text in the charset, with its byte-order mark when bom.
    bool WriteFile(XString &path, XString &charset, bool bom);

private:
    bool textBytes(const char *charset, bool bom, DataBuffer &out);

    XString m_str;
};

} // namespace velmora
