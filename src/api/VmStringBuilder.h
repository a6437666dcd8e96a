#pragma once

#include "VmMultiByteBase.h"
#include "VmTextFamily.h"

class VmByteData;
class VmString;
template <class Base>
class VmBinDataT;

/**
 * VmStringBuilder: the public handle of the string builder object,
 * in the three handle families: VmStringBuilder (const char* text by the Utf8 flag),
 * VmStringBuilderW (wchar_t) and VmStringBuilderU (char16_t UTF-16), with the same members;
 * a handle argument of a family is a handle of the same family.
 * Other handles take it as an argument and work on its text (VmHashtable::ToXmlSb,
 * VmStringTable::AppendFromSb, VmSecureString::AppendSb, VmStream::ReadSb/WriteSb,
 * VmXml::LoadSb/GetXmlSb, VmJsonObject::LoadSb/EmitSb, VmBinData::AppendSb).
 *
 * Positions and lengths count characters (UTF-16 code units). Charsets are any name the
 * converter knows ("utf-8", "iso-8859-1", "windows-1252", "utf-16le", ...); encodings are the
 * byte encoder's exact names, listed at VmByteData::getEncoded ("base64", "hex", "qp", "url",
 * ...), applied to the text's bytes in a charset. "url" leaves the ASCII letters, the digits
 * and - . _ ~ , as they are and writes every other byte as "%XX" (a space as "%20").
 *
 * LastMethodSuccess: the bool methods set it to their result, the methods without result set
 * it true; get_Length, the counts of Replace and ReplaceNoCase, IndexOf and the tests
 * (Contains, StartsWith, EndsWith, ContentsEqual) leave it. SecureClear wipes the text and
 * every copy the builder frees from then on.
 *
 * @code
 * #include <velmora/api/VmStringBuilder.h>
 *
 * VmStringBuilder sb;
 * sb.Append("Hello");
 * sb.AppendLine(", world", true);          // CRLF line end
 * sb.Replace("world", "there");
 * sb.WriteFile("greeting.txt", "utf-8", false);   // "Hello, there\r\n", no byte-order mark
 * @endcode
 */
template <class Base>
class VmStringBuilderT : public Base {
public:
    /// The text type of the family: const char*, const wchar_t* or const char16_t*.
    typedef const typename VmTextOf<Base>::type *Text;
    /// The binary-data handle of the same family.
    typedef VmBinDataT<Base> BinData;

    /// Creates the handle and an empty builder.
    VmStringBuilderT();
    ///@{
    /// A handle without a builder; assignment changes nothing.
    VmStringBuilderT(const VmStringBuilderT &);
    /// Changes nothing: handles are not copied.
    VmStringBuilderT &operator=(const VmStringBuilderT &) { return *this; }
    ///@}
    /// Releases the handle's reference; the builder is destroyed unless a task still holds it.
    ~VmStringBuilderT() override;

    // ---------------- Size and whole text ----------------
    /// The length of the text in characters (UTF-16 code units).
    int get_Length();
    /// Empties the text.
    void Clear();
    /// Wipes the text and turns wiping on for every copy the builder frees from then on.
    void SecureClear();
    ///@{
    /// The whole text.
    bool GetAsString(VmString &out);
    /// @copydoc GetAsString
    Text getAsString();
    ///@}
    /// Replaces the text.
    bool SetString(Text text);
    ///@{
    /// GetRange and RemoveChars fail for a negative start or count or a start past the end; a
    /// count past the end takes the rest.
    bool GetRange(int start, int numChars, VmString &out);
    /// @copydoc GetRange
    Text getRange(int start, int numChars);
    ///@}

    // ---------------- Adding text ----------------
    ///@{
    /// Appends text, or an integer in decimal.
    bool Append(Text text);
    /// @copydoc Append
    bool AppendInt(int value);
    /// @copydoc Append
    bool AppendInt64(long long value);
    ///@}
    /// Appends the text and a line end: CRLF when crlf, else LF.
    bool AppendLine(Text text, bool crlf);
    /// Appends the other builder's text.
    bool AppendSb(VmStringBuilderT &sb);
    /// Appends the bytes in the named encoding ("base64", "hex", ...); false for an unknown encoding.
    bool AppendEncoded(VmByteData &bytes, Text encoding);
    /// numBytes bytes of bd from offset, read in the charset.
    bool AppendBd(BinData &bd, Text charset, int offset, int numBytes);
    /// Decodes encodedText from the encoding, reads the bytes in the charset and appends the text; false, text
    /// unchanged, when either name is unknown (a charset name the converter does not know is not read as ANSI;
    /// an empty name means ANSI) or the text does not decode (as for VmBinData::AppendEncoded, also a non-empty
    /// text of which nothing decodes), with the reason in LastErrorText. An empty text appends nothing.
    bool DecodeAndAppend(Text encodedText, Text encoding, Text charset);
    /// Puts the text in front.
    bool Prepend(Text text);
    /// Inserts the text at the character position index; false for an index outside 0 to Length.
    bool InsertAt(int index, Text text);

    // ---------------- Replacing and removing ----------------
    ///@{
    /// Replace and ReplaceNoCase answer the number of replacements; ReplaceFirst whether one was
    /// made. ReplaceAllBetween replaces the text between each beginMark and the next endMark (with
    /// the marks when replaceMarks); false when no pair was found.
    int Replace(Text value, Text replacement);
    /// @copydoc Replace
    int ReplaceNoCase(Text value, Text replacement);
    /// @copydoc Replace
    bool ReplaceFirst(Text value, Text replacement);
    /// @copydoc Replace
    bool ReplaceAllBetween(Text beginMark, Text endMark, Text replacement, bool replaceMarks);
    ///@}
    /// Removes numChars characters from start (see GetRange for the limits).
    bool RemoveChars(int start, int numChars);

    // ---------------- Tests ----------------
    ///@{
    /// Whether the text contains, starts with, ends with or equals str (or the other builder's text),
    /// case-sensitively or not.
    bool Contains(Text str, bool caseSensitive);
    /// @copydoc Contains
    bool StartsWith(Text str, bool caseSensitive);
    /// @copydoc Contains
    bool EndsWith(Text str, bool caseSensitive);
    /// @copydoc Contains
    bool ContentsEqual(Text str, bool caseSensitive);
    /// @copydoc Contains
    bool ContentsEqualSb(VmStringBuilderT &sb, bool caseSensitive);
    ///@}
    /// The character position of the first occurrence, -1 when none (0 for empty str).
    int IndexOf(Text str);

    // ---------------- Reshaping ----------------
    /// Removes leading and trailing white space (space, tab, CR, LF).
    void Trim();
    /// Tabs, CR and LF become spaces and runs of spaces collapse to one.
    void TrimInsideSpaces();
    ///@{
    /// Line ends to CRLF, or to LF alone.
    void ToCRLF();
    /// @copydoc ToCRLF
    void ToLF();
    ///@}
    ///@{
    /// Case mapping of every character.
    void ToLowercase();
    /// @copydoc ToLowercase
    void ToUppercase();
    ///@}

    // ---------------- Bytes, encodings and files ----------------
    ///@{
    /// The text as bytes in charset, encoded by the named encoding ("base64", "hex", "qp", "url", ...; false, or
    /// null, for a name that is not one of the exact encoder names).
    bool GetEncoded(Text encoding, Text charset, VmString &out);
    /// @copydoc GetEncoded
    Text getEncoded(Text encoding, Text charset);
    ///@}
    /// Appends the text as bytes in charset to bd, with a byte-order mark when emitBom.
    bool GetAsBd(Text charset, bool emitBom, BinData &bd);
    /// Replaces the text with the file's content read in charset; false, text unchanged, when the file cannot be
    /// read.
    bool LoadFile(Text path, Text charset);
    /// Writes the text as bytes in charset to the file (created or replaced), with a byte-order mark when emitBom.
    bool WriteFile(Text path, Text charset, bool emitBom);
};

extern template class VmStringBuilderT<VmMultiByteBase>;
extern template class VmStringBuilderT<VmWideCharBase>;
extern template class VmStringBuilderT<VmUtf16Base>;

/// The string builder with const char* text, UTF-8 or ANSI by the Utf8 flag.
class VmStringBuilder : public VmStringBuilderT<VmMultiByteBase> {
public:
    /// Creates the handle and an empty builder.
    VmStringBuilder() {}
    ///@{
    /// A handle without a builder; assignment changes nothing (handles are not copied).
    VmStringBuilder(const VmStringBuilder &other) : VmStringBuilderT(other) {}
    /// Changes nothing: handles are not copied.
    VmStringBuilder &operator=(const VmStringBuilder &) { return *this; }
    ///@}
    /// A new handle on the heap, which the caller deletes; null when memory runs out.
    static VmStringBuilder *createNew();
};

/// VmStringBuilder with wchar_t (UTF-32) text: the same members, the same meanings.
class VmStringBuilderW : public VmStringBuilderT<VmWideCharBase> {
public:
    /// Creates the handle and an empty builder.
    VmStringBuilderW() {}
    ///@{
    /// A handle without a builder; assignment changes nothing (handles are not copied).
    VmStringBuilderW(const VmStringBuilderW &other) : VmStringBuilderT(other) {}
    /// Changes nothing: handles are not copied.
    VmStringBuilderW &operator=(const VmStringBuilderW &) { return *this; }
    ///@}
    /// A new handle on the heap, which the caller deletes; null when memory runs out.
    static VmStringBuilderW *createNew();
};

/// VmStringBuilder with UTF-16 (char16_t) text: the same members, the same meanings.
class VmStringBuilderU : public VmStringBuilderT<VmUtf16Base> {
public:
    /// Creates the handle and an empty builder.
    VmStringBuilderU() {}
    ///@{
    /// A handle without a builder; assignment changes nothing (handles are not copied).
    VmStringBuilderU(const VmStringBuilderU &other) : VmStringBuilderT(other) {}
    /// Changes nothing: handles are not copied.
    VmStringBuilderU &operator=(const VmStringBuilderU &) { return *this; }
    ///@}
    /// A new handle on the heap, which the caller deletes; null when memory runs out.
    static VmStringBuilderU *createNew();
};
