#pragma once

#include <cstdint>
#include <cwchar>

#include "VmObject.h"

namespace velmora {
class XString;
class DataBuffer;
} // namespace velmora

class VmStringArray;
class VmStringArrayW;

/**
 * VmString: the library's public string value. Every handle method that produces text writes
 * it into a VmString, the handles' result-string rings are VmStrings, and applications use it
 * as a general string with editing, searching, encoding and file operations.
 *
 * A VmString is a thin class over one of the library's strings, which keeps the text in up to three
 * lazily converted forms (UTF-8, ANSI code page, UTF-16/UTF-32).
 *
 * Reading rule: a plain const char* argument is read as UTF-8 when the Utf8 flag is true and
 * in the ANSI code page otherwise; getString() and the const char* conversion answer the
 * UTF-8 form when the flag is true and the ANSI form otherwise. Operations whose names say the
 * form (Ansi, Utf8, U, W, Utf16, Unicode) ignore the flag. The flag's default, read once at
 * construction, is true when the declared programming-language code is 13 or 15, else
 * VmSettings::m_utf8.
 *
 * Wide text (W, U and Unicode forms) is wchar_t, UTF-32 on this platform; the Utf16 forms take
 * and give 16-bit units in the machine's byte order.
 *
 * UTF-8 output and the 4-byte switch: while 4-byte UTF-8 output is switched off process-wide
 * (setLastErrorProgrammingLanguage(13)), getUtf8, getSizeUtf8 and the operations that hand
 * UTF-8 over (clone, setStr) write each supplementary character as two 3-byte surrogate
 * sequences.
 *
 * Pointers returned by the getters stay valid until the text changes; getEnc's until the next
 * getEnc. A VmString without its text object (allocation failed at construction) does
 * nothing and answers 0, false, -1 (searches), null, and true for isEmpty. No lock: one thread
 * at a time.
 *
 * @code
 * #include <cstdio>
 * #include <velmora/api/VmString.h>
 *
 * VmString s;
 * s.put_Utf8(true);
 * s.setString("  Grüße aus Köln  ");
 * s.trim();
 * s.toUpperCase();
 * std::printf("%s (%d characters)\n", s.getUtf8(), s.getNumChars());   // GRÜßE AUS KÖLN (14 characters)
 * @endcode
 */
class VmString : public VmObject {
public:
    /// Creates an empty string.
    VmString();
    /// The text read in the ANSI code page.
    explicit VmString(const char *ansiText);
    /// The text read as UTF-8 (the flag argument does not change how it is read).
    VmString(const char *utf8Text, bool flag);
    /// Copies the text and the Utf8 flag.
    VmString(const VmString &other);
    /// Frees the text (every form wiped first when SecureClear is on).
    ~VmString() override;

    /// A new empty string, or null when allocation fails.
    static VmString *createNew();
    /// A new string with the same text and the default Utf8 flag; the caller owns it.
    VmString *clone();

    ///@{
    /// Assignment from text (read by the Utf8 flag), a decimal int, "true"/"false", one ANSI character or another
    /// string (its text; this flag stays); conversion to the text by the flag (const char*) or to wide text.
    VmString &operator=(const char *text);  // read by the flag
    VmString &operator=(int n);             // decimal
    VmString &operator=(bool b);            // "true" / "false"
    VmString &operator=(char c);            // one ANSI character
    VmString &operator=(const VmString &other);  // the other's text; the flag stays
    operator const char *() { return getString(); }
    operator const wchar_t *() { return getUnicode(); }
    ///@}

    ///@{
    /// How plain const char* text is read and answered: UTF-8 when true, the ANSI code page when false (see the
    /// description at the top of this page for the default).
    bool get_Utf8() const { return m_utf8; }
    void put_Utf8(bool b) { m_utf8 = b; }
    ///@}
    ///@{
    /// When set, every form of the text is wiped when cleared or freed.
    bool get_SecureClear() const;
    void put_SecureClear(bool b);
    ///@}

    /// @cond internal
    /// The text object itself (for handles that write results into this string).
    velmora::XString *getImpl() { return m_x; }
    /// @endcond

    // ---------------- Setting and reading ----------------
    ///@{
    /// Replaces the text: read by the Utf8 flag (setString), in the ANSI code page, as UTF-8, as wide (UTF-32)
    /// text, or as UTF-16 units. Null sets empty text. False when memory runs out.
    bool setString(const char *text);
    bool setStringAnsi(const char *text);
    bool setStringUtf8(const char *text);
    bool setStringU(const wchar_t *text);
    bool setStringUtf16(const uint16_t *text);
    bool setStringUtf16(const char16_t *text) { return setStringUtf16((const uint16_t *)text); }
    ///@}
    /// The other's text (taken as UTF-8).
    bool setStr(VmString &other);
    /// Empties the text (wiped first when SecureClear is on).
    void clear();

    ///@{
    /// The text by the Utf8 flag (getString), in the ANSI code page, as UTF-8, as wide (UTF-32) or UTF-16 text;
    /// getSizeAnsi and getSizeUtf8 give the byte count of those forms (without the NUL).
    const char *getString();
    const char *getAnsi();
    const char *getUtf8();
    const wchar_t *getUnicode();
    const uint16_t *getUtf16();
    int getSizeAnsi();
    int getSizeUtf8();
    ///@}
    /// The number of 16-bit units of the UTF-16 form.
    int getSizeUnicode();
    /// The number of characters (Unicode code points).
    int getNumChars();
    /// The byte at index i of the ANSI form (0 outside the text).
    char charAt(int i);
    /// The 16-bit unit at index i (0 outside the text).
    wchar_t charAtU(int i);
    /// The last byte of the ANSI form (0 for empty text).
    char lastChar();
    ///@{
    /// New strings holding one character, or count characters from start (a negative start
    /// counts as 0; a negative count, or one past the end, takes the rest; a start at or past
    /// the end gives empty text). The caller owns them; null when allocation fails.
    VmString *getChar(int i);
    VmString *substring(int start, int count);
    ///@}
    ///@{
    /// The text as bytes in the charset (no byte-order mark, also for a "bom-" name), ended by
    /// four zero bytes (a NUL of any code unit size), valid until the next getEnc. The charset
    /// is one of the converter's names in any case; null and "ansi" are the ANSI code page, and
    /// a name the converter does not know gives the UTF-8 bytes. Characters the charset cannot
    /// hold are dropped without notice (in "us-ascii" every character above U+007F goes).
    /// "iso-8859-1" (and its other names, such as "latin1") is written as windows-1252, so the
    /// euro sign is byte 80 and U+0153 is 9C; the control characters U+0080 to U+009F are
    /// written as their own byte values too. Text read from "iso-8859-1" (appendEnc) is read as
    /// windows-1252 the same way: byte 80 is the euro sign, and the five bytes windows-1252
    /// leaves unassigned (81, 8D, 8F, 90, 9D) become U+0081 and so on.
    const char *getEnc(const char *charset);
    const char *getEncW(const wchar_t *charset);
    ///@}
    ///@{
    /// The text read as a decimal integer or a floating-point number; 0 when it does not start with one.
    int intValue();
    double doubleValue();
    ///@}
    /// True for empty text.
    bool isEmpty() const;
    /// True when p is the address of the current ANSI or UTF-8 form.
    bool isInternalPtr(const char *p);
    /// Frees the cached forms other than the current one and spare capacity.
    void minimizeMemory();

    // ---------------- Appending and prepending ----------------
    ///@{
    /// Appends text read by the Utf8 flag (append), in the ANSI code page, as UTF-8 or as wide text; false when
    /// memory runs out.
    bool append(const char *text);
    bool appendAnsi(const char *text);
    bool appendUtf8(const char *text);
    bool appendU(const wchar_t *text);
    ///@}
    /// The first numBytes bytes, read by the flag.
    bool appendN(const char *text, unsigned long numBytes);
    /// The first numChars wide characters (0 appends nothing).
    bool appendNU(const wchar_t *text, int numChars);
    ///@{
    /// Appends one ANSI character, one wide character, or an int in decimal.
    bool appendChar(char c);
    bool appendCharU(wchar_t c);
    bool appendInt(int n);
    ///@}
    ///@{
    /// Appends the other string's text.
    bool append(const VmString &other);
    bool appendStr(const VmString &other);
    ///@}
    /// Hex dump of the bytes (upper-case pairs, grouped) without its final line end.
    bool appendHexData(const void *data, unsigned long numBytes);
    /// text is bytes in the named charset.
    bool appendEnc(const char *text, const char *charset);
    /// numBytes random bytes encoded by the named binary encoding ("base64", "hex", ...).
    /// False, appending nothing, for an unknown encoding name or when no random bytes come.
    bool appendRandom(int numBytes, const char *encoding);
    /// The text of the calling thread's last system error.
    bool appendLastWindowsError();
    ///@{
    /// Puts the text (read by the flag, or wide) in front.
    bool prepend(const char *text);
    bool prependW(const wchar_t *text);
    ///@}

    // ---------------- Comparing and searching ----------------
    ///@{
    /// True when the text equals the argument (exactly, or ignoring case); the argument is read by the flag, taken
    /// from another string, or wide.
    bool equals(const char *text);
    bool equalsIgnoreCase(const char *text);
    bool equalsStr(VmString &other);
    bool equalsIgnoreCaseStr(VmString &other);
    bool equalsW(const wchar_t *text);
    bool equalsIgnoreCaseW(const wchar_t *text);
    ///@}
    /// Ordering of the two UTF-16 forms, unit by unit: negative, 0 or positive.
    int compareStr(const VmString &other);
    ///@{
    /// Prefix tests: a null argument answers false, an empty one true; a UTF-8 byte-order
    /// mark at the start of the argument is ignored.
    bool beginsWith(const char *text);
    bool beginsWithStr(VmString &other);
    bool beginsWithW(const wchar_t *text);
    ///@}
    ///@{
    /// Suffix tests; endsWith(nullptr) answers true.
    bool endsWith(const char *text);
    bool endsWithStr(VmString &other);
    bool endsWithW(const wchar_t *text);
    ///@}
    ///@{
    /// Index in characters of the first occurrence; -1 when absent (0 for empty text).
    int indexOf(const char *text);
    int indexOfStr(VmString &other);
    int indexOfW(const wchar_t *text);
    ///@}
    ///@{
    /// True when the argument occurs in the text (NoCase: ignoring case); false for a null argument.
    bool containsSubstring(const char *text);
    bool containsSubstringNoCase(const char *text);
    bool containsSubstringW(const wchar_t *text);
    bool containsSubstringNoCaseW(const wchar_t *text);
    ///@}
    /// True when any character of chars occurs in the text.
    bool containsAnyOf(const char *chars);
    ///@{
    /// Whole-text wildcard match ('*' is any run); a leading UTF-8 byte-order mark of the
    /// pattern is ignored. matchesStr is case-sensitive.
    bool matches(const char *pattern);
    bool matchesNoCase(const char *pattern);
    bool matchesStr(VmString &pattern);
    bool matchesW(const wchar_t *pattern);
    bool matchesNoCaseW(const wchar_t *pattern);
    ///@}
    /// Bytes equal to c in the ANSI form.
    int countCharOccurances(char c);

    // ---------------- Editing ----------------
    ///@{
    /// Replaces every (All: answers the number replaced) or the first (First: answers whether one was) occurrence
    /// of find with replacement; NoCase ignores case; W forms take wide text, the VmString forms another string's
    /// text. An empty find replaces nothing.
    int replaceAllOccurances(const char *find, const char *replacement);
    bool replaceFirstOccurance(const char *find, const char *replacement);
    int replaceAllOccurancesNoCase(const char *find, const char *replacement);
    bool replaceFirstOccuranceNoCase(const char *find, const char *replacement);
    int replaceAllOccurancesW(const wchar_t *find, const wchar_t *replacement);
    bool replaceFirstOccuranceW(const wchar_t *find, const wchar_t *replacement);
    int replaceAll(VmString &find, VmString &replacement);
    bool replaceFirst(VmString &find, VmString &replacement);
    ///@}
    ///@{
    /// Inside every stretch from beginMark to the next endMark, every find becomes
    /// replacement; answers the number of stretches found.
    int replaceAllOccurancesBetween(const char *beginMark, const char *endMark, const char *find,
                                    const char *replacement);
    int replaceAllOccurancesBetweenW(const wchar_t *beginMark, const wchar_t *endMark, const wchar_t *find,
                                     const wchar_t *replacement);
    ///@}
    ///@{
    /// Removes every occurrence (answering the number removed) or the first (answering whether there was one).
    int removeAll(VmString &s);
    bool removeFirst(VmString &s);
    ///@}
    /// Removes every stretch from beginMark to the next endMark, both included, matched byte
    /// for byte against the UTF-8 form; the marks are read by the Utf8 flag, as every plain
    /// char* argument is, and may be this string's own text. A null or empty mark changes nothing.
    void removeDelimited(const char *beginMark, const char *endMark, bool caseSensitive);
    /// Removes count characters from start (fewer at the end; nothing for a start outside the text).
    void removeChunk(int start, int count);
    ///@{
    /// Removes every occurrence of the character (ANSI, or wide).
    void removeCharOccurances(char c);
    void removeCharOccurancesU(wchar_t c);
    ///@}
    /// Removes every c (read in the ANSI code page); the int argument has no effect.
    void eliminateChar(char c, int unused);
    ///@{
    /// Replaces every character from with to (ANSI, or wide).
    void replaceChar(char from, char to);
    void replaceCharU(wchar_t from, wchar_t to);
    ///@}
    ///@{
    /// Cuts the text at the first occurrence of s (keeping what precedes it).
    void chopAtStr(VmString &s);
    void chopAtStr(const char *s);
    void chopAtFirstChar(char c);
    ///@}
    /// Removes n characters from the end (all when n is at least the length).
    void shorten(int n);
    ///@{
    /// trim removes leading and trailing spaces and tabs; trim2 also CR and LF; trimInsideSpaces turns each run of
    /// white space (space, tab, CR, LF) into one space.
    void trim();
    void trim2();
    void trimInsideSpaces();
    ///@}
    ///@{
    /// Line ends to CRLF, or to LF alone.
    void toCRLF();
    void toLF();
    ///@}
    ///@{
    /// Case mapping of every character.
    void toLowerCase();
    void toUpperCase();
    ///@}
    ///@{
    /// Finds searchFor, then beginMark after it, and answers a new string with the text up
    /// to the next endMark (an empty or null searchFor or beginMark is skipped; an empty or
    /// null endMark takes the rest). Null when a non-empty marker is missing.
    VmString *getDelimited(const char *searchFor, const char *beginMark, const char *endMark);
    VmString *getDelimitedW(const wchar_t *searchFor, const wchar_t *beginMark, const wchar_t *endMark);
    ///@}

    // ---------------- Splitting into string lists (VmStringSplit.cpp) ----------------
    /// Each answers a new list owned by the caller (Unique off, the default Utf8 flag), or
    /// null when it cannot be created. The UTF-8 form is scanned byte by byte: with
    /// exceptDoubleQuoted a double quote stays in the part and toggles a state in which
    /// separators do not split; with exceptEscaped a backslash stays and the byte after it
    /// never splits. Empty parts are kept only with keepEmpty; an empty text gives no parts.
    VmStringArray *split(char splitChar, bool exceptDoubleQuoted, bool exceptEscaped, bool keepEmpty);
    ///@{
    /// Any byte of splitChars separates (split2W: the characters in the ANSI code page).
    VmStringArray *split2(const char *splitChars, bool exceptDoubleQuoted, bool exceptEscaped, bool keepEmpty);
    VmStringArray *split2W(const wchar_t *splitChars, bool exceptDoubleQuoted, bool exceptEscaped, bool keepEmpty);
    ///@}
    /// Space, tab, CR and LF separate; quotes and escapes honoured; empty parts dropped.
    VmStringArray *splitAtWS();
    ///@{
    /// Tokens separated by white space; each byte of punctuation also separates and is a token
    /// of its own; quoted stretches and escaped characters stay inside a token.
    VmStringArray *tokenize(const char *punctuation);
    VmStringArray *tokenizeW(const wchar_t *punctuation);
    ///@}
    ///@{
    /// The same splits answering a VmStringArrayW (wide text) that the caller deletes.
    VmStringArrayW *w_split(char splitChar, bool exceptDoubleQuoted, bool exceptEscaped, bool keepEmpty);
    VmStringArrayW *w_split2(const char *splitChars, bool exceptDoubleQuoted, bool exceptEscaped, bool keepEmpty);
    VmStringArrayW *w_split2W(const wchar_t *splitChars, bool exceptDoubleQuoted, bool exceptEscaped,
                              bool keepEmpty);
    VmStringArrayW *w_splitAtWS();
    VmStringArrayW *w_tokenize(const char *punctuation);
    VmStringArrayW *w_tokenizeW(const wchar_t *punctuation);
    ///@}

    // ---------------- Encodings ----------------
    ///@{
    /// Each replaces the text. The encoders take the text as bytes in charset ("utf-8", "iso-8859-1", ..., "ansi")
    /// and encode them in base64, quoted-printable, hex or URL encoding; the decoders decode the text to bytes and
    /// read those in charset. An encoding this build has no coder for leaves the text unchanged.
    void base64Encode(const char *charset);
    void base64Decode(const char *charset);
    void qpEncode(const char *charset);
    void qpDecode(const char *charset);
    void hexEncode(const char *charset);
    void hexDecode(const char *charset);
    void urlEncode(const char *charset);
    void urlDecode(const char *charset);
    void base64EncodeW(const wchar_t *charset);
    void base64DecodeW(const wchar_t *charset);
    void qpEncodeW(const wchar_t *charset);
    void qpDecodeW(const wchar_t *charset);
    void hexEncodeW(const wchar_t *charset);
    void hexDecodeW(const wchar_t *charset);
    void urlEncodeW(const wchar_t *charset);
    void urlDecodeW(const wchar_t *charset);
    ///@}
    /// RFC 2047 encoded words ("?Q?" and "?B?") into UTF-8.
    void qbDecode();
    ///@{
    /// HTML entities: encode replaces the markup characters and every character of the ANSI form that has a named
    /// entity with its entity; decode replaces named and numeric entities with their characters.
    void entityEncode();
    void entityDecode();
    ///@}
    ///@{
    /// The five XML special characters (& < > " ') to and from their entities.
    void encodeXMLSpecial();
    void decodeXMLSpecial();
    ///@}
    ///@{
    /// Punycode (needs the Punycode coder).
    void punyEncode();
    void punyDecode();
    ///@}
    ///@{
    /// Base64 of the text, scrambled by a fixed rule: it hides text from a casual look and protects
    /// nothing (anyone can unobfuscate it).
    void obfuscate();
    void unobfuscate();
    ///@}

    // ---------------- Files ----------------
    ///@{
    /// Writes the text to the file (path read by the flag), created or replaced. A null charset
    /// means "ansi": the ANSI form is written; otherwise the text converted to charset, with a
    /// byte-order mark only for a "bom-" charset name.
    bool saveToFile(const char *path, const char *charset);
    bool saveToFileW(const wchar_t *path, const wchar_t *charset);
    ///@}
    ///@{
    /// Replaces the text with the file's content: a byte-order mark or the zero-byte pattern
    /// of UTF-16 decides the encoding; otherwise charset (an unknown or empty name means
    /// "ansi"). False, with the text unchanged, when the file cannot be read.
    bool loadFile(const char *path, const char *charset);
    bool loadFileW(const wchar_t *path, const wchar_t *charset);
    ///@}

    // ---------------- Script counts (16-bit units of the UTF-16 form) ----------------
    ///@{
    /// Counts of the 16-bit units of the UTF-16 form by script: Latin (Latin-1 and the Windows-1252 extras), Greek,
    /// Hebrew, Arabic, Japanese (kana and Kangxi radicals), Korean, Chinese, Thai, Cyrillic, Central European
    /// (U+0100 to U+02FF other than the Windows-1252 extras) and ASCII.
    int get_NumLatin();        // Latin-1 and the Windows-1252 extras
    int get_NumGreek();
    int get_NumHebrew();
    int get_NumArabic();
    int get_NumJapanese();     // kana and Kangxi radicals
    int get_NumKorean();
    int get_NumChinese();
    int get_NumThai();
    int get_NumCyrillic();
    int get_NumCentralEuro();  // U+0100 to U+02FF other than the Windows-1252 extras
    int get_NumAscii();
    ///@}

private:
    /// The argument read by the flag, as a temporary text.
    void readArg(const char *s, velmora::XString &out) const;
    /// A new string holding out's text, with this string's flag; null when allocation fails.
    VmString *newWithText(velmora::XString &text) const;
    void encodeAs(const char *encoding, const char *charset);
    void decodeAs(const char *encoding, const char *charset);
    int scriptCount(int index);

    velmora::XString *m_x;
    bool m_utf8;
    velmora::DataBuffer *m_encBuf;  // the bytes getEnc last answered
};
