// VmStringBuilder: the public handle of the string builder object (velmora::ClsStringBuilder),
// a char handle of the VmMultiByteBase pattern. Other handles take it as an argument and
// work on its text (VmHashtable::ToXmlSb, VmStringTable::AppendFromSb, VmSecureString::
// AppendSb, VmStream::ReadSb/WriteSb, VmXml::LoadSb/GetXmlSb, VmJsonObject::LoadSb/EmitSb,
// VmBinData::AppendSb). Text goes in and out by the handle's Utf8 flag.
//
// Positions and lengths count characters (UTF-16 code units). Charsets are any name the
// converter knows ("utf-8", "iso-8859-1", "windows-1252", "utf-16le", ...); encodings are the
// byte encoder's names ("base64", "hex", "qp", "url", ...) applied to the text's bytes in a
// charset.
//
// LastMethodSuccess: the bool methods set it to their result, the methods without result set
// it true; get_Length, the counts of Replace and ReplaceNoCase, IndexOf and the tests
// (Contains, StartsWith, EndsWith, ContentsEqual) leave it. SecureClear wipes the text and
// every copy the builder frees from then on.
#pragma once

#include "api/VmMultiByteBase.h"

class VmBinData;
class VmByteData;

class VmStringBuilder : public VmMultiByteBase {
public:
    VmStringBuilder();
    // A handle without a builder; assignment changes nothing.
    VmStringBuilder(const VmStringBuilder &);
    VmStringBuilder &operator=(const VmStringBuilder &) { return *this; }
    ~VmStringBuilder() override;
    static VmStringBuilder *createNew();

    // ---------------- Size and whole text ----------------
    int get_Length();
    void Clear();
    void SecureClear();
    bool GetAsString(VmString &out);
    const char *getAsString();
    bool SetString(const char *text);
    bool GetRange(int start, int numChars, VmString &out);
    const char *getRange(int start, int numChars);

    // ---------------- Adding text ----------------
    bool Append(const char *text);
    bool AppendInt(int value);
    bool AppendInt64(long long value);
    bool AppendLine(const char *text, bool crlf);
    bool AppendSb(VmStringBuilder &sb);
    bool AppendEncoded(VmByteData &bytes, const char *encoding);
    bool AppendBd(VmBinData &bd, const char *charset, int offset, int numBytes);
    bool DecodeAndAppend(const char *encodedText, const char *encoding, const char *charset);
    bool Prepend(const char *text);
    bool InsertAt(int index, const char *text);

    // ---------------- Replacing and removing ----------------
    int Replace(const char *value, const char *replacement);
    int ReplaceNoCase(const char *value, const char *replacement);
    bool ReplaceFirst(const char *value, const char *replacement);
    bool ReplaceAllBetween(const char *beginMark, const char *endMark, const char *replacement, bool replaceMarks);
    bool RemoveChars(int start, int numChars);

    // ---------------- Tests ----------------
    bool Contains(const char *str, bool caseSensitive);
    bool StartsWith(const char *str, bool caseSensitive);
    bool EndsWith(const char *str, bool caseSensitive);
    bool ContentsEqual(const char *str, bool caseSensitive);
    bool ContentsEqualSb(VmStringBuilder &sb, bool caseSensitive);
    int IndexOf(const char *str);

    // ---------------- Reshaping ----------------
    void Trim();
    void TrimInsideSpaces();
    void ToCRLF();
    void ToLF();
    void ToLowercase();
    void ToUppercase();

    // ---------------- Bytes, encodings and files ----------------
    bool GetEncoded(const char *encoding, const char *charset, VmString &out);
    const char *getEncoded(const char *encoding, const char *charset);
    bool GetAsBd(const char *charset, bool emitBom, VmBinData &bd);
    bool LoadFile(const char *path, const char *charset);
    bool WriteFile(const char *path, const char *charset, bool emitBom);
};
