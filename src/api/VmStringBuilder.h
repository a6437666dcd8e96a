// VmStringBuilder: the public handle of the string builder object (velmora::ClsStringBuilder),
// in the three handle families: VmStringBuilder (const char* text by the Utf8 flag),
// VmStringBuilderW (wchar_t) and VmStringBuilderU (char16_t UTF-16), all written once as
// VmStringBuilderT<Base>; a handle argument of a family is a handle of the same family.
// Other handles take it as an argument and work on its text (VmHashtable::ToXmlSb,
// VmStringTable::AppendFromSb, VmSecureString::AppendSb, VmStream::ReadSb/WriteSb,
// VmXml::LoadSb/GetXmlSb, VmJsonObject::LoadSb/EmitSb, VmBinData::AppendSb).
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

#include "VmMultiByteBase.h"
#include "VmTextFamily.h"

class VmByteData;
class VmString;
template <class Base>
class VmBinDataT;

template <class Base>
class VmStringBuilderT : public Base {
public:
    typedef const typename VmTextOf<Base>::type *Text;
    typedef VmBinDataT<Base> BinData;

    VmStringBuilderT();
    // A handle without a builder; assignment changes nothing.
    VmStringBuilderT(const VmStringBuilderT &);
    VmStringBuilderT &operator=(const VmStringBuilderT &) { return *this; }
    ~VmStringBuilderT() override;

    // ---------------- Size and whole text ----------------
    int get_Length();
    void Clear();
    void SecureClear();
    bool GetAsString(VmString &out);
    Text getAsString();
    bool SetString(Text text);
    // GetRange and RemoveChars fail for a negative start or count or a start past the end; a
    // count past the end takes the rest.
    bool GetRange(int start, int numChars, VmString &out);
    Text getRange(int start, int numChars);

    // ---------------- Adding text ----------------
    bool Append(Text text);
    bool AppendInt(int value);
    bool AppendInt64(long long value);
    bool AppendLine(Text text, bool crlf);
    bool AppendSb(VmStringBuilderT &sb);
    bool AppendEncoded(VmByteData &bytes, Text encoding);
    // numBytes bytes of bd from offset, read in the charset.
    bool AppendBd(BinData &bd, Text charset, int offset, int numBytes);
    bool DecodeAndAppend(Text encodedText, Text encoding, Text charset);
    bool Prepend(Text text);
    bool InsertAt(int index, Text text);

    // ---------------- Replacing and removing ----------------
    // Replace and ReplaceNoCase answer the number of replacements; ReplaceFirst whether one was
    // made. ReplaceAllBetween replaces the text between each beginMark and the next endMark (with
    // the marks when replaceMarks); false when no pair was found.
    int Replace(Text value, Text replacement);
    int ReplaceNoCase(Text value, Text replacement);
    bool ReplaceFirst(Text value, Text replacement);
    bool ReplaceAllBetween(Text beginMark, Text endMark, Text replacement, bool replaceMarks);
    bool RemoveChars(int start, int numChars);

    // ---------------- Tests ----------------
    bool Contains(Text str, bool caseSensitive);
    bool StartsWith(Text str, bool caseSensitive);
    bool EndsWith(Text str, bool caseSensitive);
    bool ContentsEqual(Text str, bool caseSensitive);
    bool ContentsEqualSb(VmStringBuilderT &sb, bool caseSensitive);
    // The character position of the first occurrence, -1 when none (0 for empty str).
    int IndexOf(Text str);

    // ---------------- Reshaping ----------------
    void Trim();
    // Tabs, CR and LF become spaces and runs of spaces collapse to one.
    void TrimInsideSpaces();
    void ToCRLF();
    void ToLF();
    void ToLowercase();
    void ToUppercase();

    // ---------------- Bytes, encodings and files ----------------
    bool GetEncoded(Text encoding, Text charset, VmString &out);
    Text getEncoded(Text encoding, Text charset);
    bool GetAsBd(Text charset, bool emitBom, BinData &bd);
    bool LoadFile(Text path, Text charset);
    bool WriteFile(Text path, Text charset, bool emitBom);
};

extern template class VmStringBuilderT<VmMultiByteBase>;
extern template class VmStringBuilderT<VmWideCharBase>;
extern template class VmStringBuilderT<VmUtf16Base>;

class VmStringBuilder : public VmStringBuilderT<VmMultiByteBase> {
public:
    VmStringBuilder() {}
    VmStringBuilder(const VmStringBuilder &other) : VmStringBuilderT(other) {}
    VmStringBuilder &operator=(const VmStringBuilder &) { return *this; }
    static VmStringBuilder *createNew();
};

class VmStringBuilderW : public VmStringBuilderT<VmWideCharBase> {
public:
    VmStringBuilderW() {}
    VmStringBuilderW(const VmStringBuilderW &other) : VmStringBuilderT(other) {}
    VmStringBuilderW &operator=(const VmStringBuilderW &) { return *this; }
    static VmStringBuilderW *createNew();
};

class VmStringBuilderU : public VmStringBuilderT<VmUtf16Base> {
public:
    VmStringBuilderU() {}
    VmStringBuilderU(const VmStringBuilderU &other) : VmStringBuilderT(other) {}
    VmStringBuilderU &operator=(const VmStringBuilderU &) { return *this; }
    static VmStringBuilderU *createNew();
};
