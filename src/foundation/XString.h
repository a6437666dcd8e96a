// XString: the encoding-aware string of the object model and the API.
//
// One XString holds one text in up to three forms at once, each with a ready flag:
//   - the ANSI form: bytes in the process's ANSI code page (Psdk::getAnsiCodePage, asked
//     again at every conversion, never cached);
//   - the UTF-8 form;
//   - the wide form: native-order UTF-16 or UTF-32 code units followed by one zero unit;
//     a flag tells which width it holds.
// A missing form is built from a ready one the first time it is asked for (UTF-8 preferred as
// the source) and kept until the text changes; every change is made in one form and clears
// the other forms' flags, so the ready forms never disagree. Storage of a form whose flag is
// false may hold stale text: only the flags say what is valid.
//
// On this platform wchar_t is a 32-bit UTF-32 unit: the wchar_t operations (getWideStr,
// setFromWideStr, appendWideStr, wideCharAt, ...) are the UTF-32 operations, and the UTF-16
// operations take 16-bit units (as bytes in native order, or char16_t).
//
// Conversions go through EncodingConvert with a discarding log. A form built by conversion is
// ready whatever the converter reported, except the ANSI form, which is ready only when the
// converter reported full success (so text the ANSI code page cannot hold keeps the ANSI flag
// false and the ANSI comparisons answer false).
//
// Byte-order marks never enter a form through a setter or appender: a complete leading
// EF BB BF is skipped from UTF-8 arguments, FF FE / FE FF from UTF-16 arguments (the units
// after it are taken in native order, unswapped), FF FE 00 00 / 00 00 FE FF from UTF-32.
//
// Secure strings (XBurnAfterUsing, setSecureX(true)): every storage of every form, and every
// scratch buffer a conversion uses, is wiped before it is released. copyFromX of a secure
// string makes the copy secure too (a copy of a password is a password), and so does taking
// the storage of a wiping StringBuffer or DataBuffer.
//
// Not copyable or assignable: copy with copyFromX or cloneX. No lock: one thread at a time
// (_tsXString pairs a string with a lock). Nothing throws; allocation failures make setters
// and appenders return false.
#pragma once

#include <stdint.h>
#include <wchar.h>

#include "foundation/DataBuffer.h"
#include "foundation/StringBuffer.h"
#include "foundation/VelmoraCritSec.h"
#include "foundation/VelmoraObject.h"

namespace velmora {

class LogBase;
class _vmCharset;
class VelmoraSysTime;

class XString : public VelmoraObject {
public:
    static const uint32_t kXsMagic = 0xC8E20FF6;

    // ---------------- Construction, copying and validity ----------------
    XString();
    // Empty text with only the UTF-8 flag, then appendUtf8(utf8).
    explicit XString(const char *utf8);
    ~XString() override;

    static XString *createNewObject();
    // A new string holding a copy (copyFromX) of this text; the caller owns it. Null when
    // allocation fails.
    XString *cloneX() const;
    // Copies the ready forms of src (and its width flag). A form that cannot be copied for
    // lack of memory is emptied and marked not ready; false when that leaves no form ready or
    // the UTF-8 copy failed. Copying from itself returns true at once. A secure src makes
    // this string secure (the flag is never cleared by a copy).
    bool copyFromX(const XString &src);
    // The validity magic is right and both byte strings are valid.
    bool isValidObject() const;

    // ---------------- Clearing, memory and the secure flag ----------------
    // Every clear leaves empty text with the UTF-8 and ANSI flags set.
    void weakClear();    // storage kept
    void clear();        // storage released (wiped first when secure)
    void strongClear();  // secure: as secureClear; otherwise ANSI and UTF-8 released, wide emptied
    void secureClear();  // all storage wiped and released
    // Keeps only the first ready form of UTF-8, ANSI, wide, shrunk to fit.
    void minimizeMemory();
    void setSecureX(bool b);
    bool getSecureX() const { return m_secure; }

    // ---------------- Setters (each replaces the whole text) ----------------
    bool setFromAnsi(const char *s);
    bool setFromAnsiN(const char *s, int n);
    bool setFromUtf8(const char *s);
    bool setFromUtf8N(const char *s, int n);
    bool setFromDual(const char *s, bool utf8);
    bool setFromSbUtf8(const StringBuffer &sb);
    // Moves the storage of sb (left empty) into the UTF-8 form; a leading mark is skipped.
    bool takeFromUtf8Sb(StringBuffer &sb);
    // Moves the bytes of db (left empty) into the UTF-8 form; a leading mark is skipped.
    bool takeFromUtf8Db(DataBuffer &db);
    // Moves the bytes of db (left empty) into the ANSI form.
    bool takeFromAnsiDb(DataBuffer &db);
    // NUL-terminated native UTF-16.
    bool setFromUtf16_xe(const unsigned char *p);
    bool setFromUtf16_xe(const char16_t *p) { return setFromUtf16_xe((const unsigned char *)p); }
    // n native UTF-16 units.
    bool setFromUtf16N_xe(const unsigned char *p, int n);
    // NUL-terminated native UTF-32.
    bool setFromUtf32_xe(const unsigned char *p);
    // NUL-terminated wchar_t text (UTF-32 here).
    bool setFromWideStr(const wchar_t *p) { return setFromUtf32_xe((const unsigned char *)p); }

    // ---------------- Getters (each builds its form on first use) ----------------
    // Pointers stay valid until the text changes or the form is rebuilt.
    const char *getUtf8();
    StringBuffer &getUtf8Sb();
    // The UTF-8 form for the caller to edit in place: the other forms are released.
    StringBuffer &getUtf8Sb_rw();
    // The UTF-8 form with every character above U+FFFF as the two 3-byte encodings of its
    // UTF-16 surrogates.
    const char *getModifiedUtf8();
    const char *getAnsi();
    // The ANSI text for a caller that only reads it: the same bytes as getAnsi, but when they
    // are the UTF-8 form's (code page 65001, no ANSI form built) that form is answered and
    // no ANSI form is built, so the ready forms stay as they were.
    const char *getAnsiReadOnly();
    StringBuffer &getAnsiSb();
    // NUL-terminated native UTF-16 (never null; empty text gives a zero unit).
    const unsigned char *getUtf16_xe();
    const char16_t *getUtf16Str() { return (const char16_t *)getUtf16_xe(); }
    const void *getUtf16i_xe() { return getUtf16_xe(); }
    // The wide storage itself, as UTF-16 with its terminator.
    DataBuffer &getUtf16Buffer_xe();
    // out emptied, then the UTF-16 units in native / little-endian / big-endian order, with
    // the 2-byte terminator when the flag is true.
    void getUtf16_xe(bool withTerminator, DataBuffer &out);
    void getUtf16_le(bool withTerminator, DataBuffer &out);
    void getUtf16_be(bool withTerminator, DataBuffer &out);
    // NUL-terminated native UTF-32 (never null).
    const unsigned char *getUtf32_xe();
    // NUL-terminated wchar_t text (UTF-32 here).
    const wchar_t *getWideStr() { return (const wchar_t *)getUtf32_xe(); }
    // The ANSI form when it is ready, else the UTF-8 form (built if needed).
    const char *getUsAscii(unsigned int &len);
    StringBuffer &getUsAsciiSb();
    // True when the n bytes at s are plain ASCII (no zero byte, none above 0x7F) and the
    // ANSI code page reads ASCII as UTF-8 does: the text is then the same whether it is
    // handed in as UTF-8 or as ANSI, and its UTF-8 form is the bytes as they stand.
    static bool asciiReadsAsUtf8(const char *s, unsigned n);
    // out emptied; non-empty ANSI text converted to UTF-8 into it.
    static bool ansiToUtf8Db(const char *s, DataBuffer &out);
    static bool ansiToUtf8DbN(const char *s, unsigned int n, DataBuffer &out);

    // ---------------- Sizes and state ----------------
    unsigned getSizeUtf8();
    unsigned getSizeAnsi();
    // Bytes of the UTF-16 form without terminator.
    unsigned getSizeUtf16();
    // Bytes of the wchar_t (UTF-32) form without terminator.
    unsigned getSizeWideChar();
    // ANSI ready: its byte length; otherwise the code units of the wide form (UTF-16 built
    // when the wide form is not ready; a ready UTF-32 form counts 4-byte units).
    unsigned getNumChars();
    // Length of the first ready form of UTF-8, ANSI, wide; nothing converted.
    unsigned getSizeAny() const;
    bool isEmpty() const { return getSizeAny() == 0; }
    bool getUtf8Ready() const { return m_utf8Ready; }
    bool getAnsiReady() const { return m_ansiReady; }
    bool getUtf16Ready() const { return m_wideReady; }  // the wide flag (either width)
    bool getWideIsUtf16() const { return m_wideIsUtf16; }

    // ---------------- Appenders (true when there is nothing to append) ----------------
    bool appendUtf8(const char *s);
    bool appendUtf8N(const char *s, unsigned int n);
    bool appendSbUtf8(const StringBuffer &sb);
    bool appendUsAscii(const char *s);
    bool appendAnsi(const char *s);
    bool appendAnsiN(const char *s, unsigned int n);
    bool appendX(const XString &other);
    bool appendUtf16_xe(const unsigned char *p);
    bool appendUtf16_xe(const char16_t *p) { return appendUtf16_xe((const unsigned char *)p); }
    bool appendUtf16_le(const unsigned char *p);
    bool appendUtf16N_xe(const unsigned char *p, unsigned int n);
    bool appendUtf16N_le(const unsigned char *p, unsigned int n);
    bool appendUtf32_xe(const unsigned char *p);
    bool appendUtf32N_xe(const unsigned char *p, unsigned int n);
    bool appendWideStr(const wchar_t *p);
    bool appendWideStrN(const wchar_t *p, unsigned int n)
    {
        return appendUtf32N_xe((const unsigned char *)p, n);
    }
    bool prependUtf8(const char *s);
    bool appendInt(int v);
    bool appendUint32(unsigned int v);
    bool appendInt64(long long v);

    // ---------------- Comparison (XStringEdit.cpp) ----------------
    bool equalsUtf8(const char *s);
    bool equalsX(XString &other);
    bool equalsAnsi(const char *s);
    bool equalsIgnoreCaseAnsi(const char *s);
    bool equalsIgnoreCaseUsAscii(const char *s);
    bool equalsIgnoreCaseUtf8(const char *s);
    bool equalsIgnoreCaseUtf16_xe(const unsigned char *p);
    bool equalsIgnoreCaseX(XString &other);
    // UTF-16 forms compared unit by unit (unsigned): negative, 0 or positive.
    int compareX(XString &other);
    bool matchesUtf8(const char *pattern, bool caseSensitive);
    bool matchesAnsi(const char *pattern, bool caseSensitive);
    bool beginsWithUtf8(const char *s, bool ignoreCase);
    bool endsWithUtf8(const char *s, bool ignoreCase);
    bool beginsWithAnsi(const char *s, bool ignoreCase);
    bool tailEqualsUtf8(const char *s);
    bool is7bit();
    bool isValidUtf8();
    bool isHexidecimal();

    // ---------------- Search and extraction ----------------
    bool containsSubstringUtf8(const char *s);
    bool containsSubstringNoCaseAnsi(const char *s);
    bool containsSubstringNoCaseUtf8(const char *s);
    // Index in UTF-16 units of the first occurrence, -1 when absent or s is null; 0 for "".
    int indexOfUtf8(const char *s);
    const char *findLastCharUtf8(char c);
    bool containsAnyOf(XString &set);
    unsigned char ansiCharAt(int i);
    unsigned short utf16CharAt(int i);
    wchar_t wideCharAt(int i) { return (wchar_t)utf32CharAt(i); }
    unsigned short lastWideChar();
    unsigned int utf32CharAt(int i);
    // count UTF-16 units from start (negative start: 0; negative count or past the end: to
    // the end) set into out.
    void getSubstring(int start, int count, XString &out);
    bool getDelimited(const char *first, const char *second, const char *end, XString &out);

    // ---------------- Replacement and editing in the UTF-8 form ----------------
    int replaceAllOccurancesUtf8(const char *from, const char *to, bool ignoreCase);
    bool replaceFirstOccuranceUtf8(const char *from, const char *to, bool ignoreCase);
    bool replaceLastOccuranceUtf8(const char *from, const char *to);
    // The text kept through the end of the last marker, the rest replaced by to.
    bool replaceAfterFinalUtf8(const char *marker, const char *to);
    // Between the first begin and the next end (and the markers too when asked).
    bool replaceAllBetweenUtf8(const char *begin, const char *end, const char *to, bool replaceMarkers);
    // Inside every begin..end region find becomes replace; returns the number of regions.
    int replaceAllOccurancesBetweenUtf8(const char *begin, const char *end, const char *find,
                                        const char *replace);
    // Whole words of the text in a (single-byte) code page.
    bool containsWord(XString &word, bool caseSensitive, int codePage);
    int replaceAllWordOccurances(const char *from, const char *to, int codePage);
    bool chopAtSubstrUtf8(const char *s, bool keepSubstr);
    void shortenNumUtf8Bytes(int n);
    // Bare URLs of an HTML text made links.
    void autoLinkUrls();
    // XML and HTML character references decoded to UTF-8.
    void entityDecode();

    // ---------------- ANSI-first editing ----------------
    void trim();
    void trim2();
    void trimInsideSpaces();
    void toCRLF();
    void toLF();
    // "&" (unless it starts a reference), "<" and ">" escaped, and back.
    void encodeXMLSpecial();
    void decodeXMLSpecial();
    // Every XML special character of the ANSI form escaped; only the ANSI form stays ready.
    void entityEncode_A();
    void removeCharOccurances(char c);
    void preProcessPath() { removeCharOccurances('"'); }
    void replaceChar(char from, char to);
    void chopAtFirstChar(char c);
    void chopAtLastChar(char c);
    void toLowerCase();
    void toUpperCase();

    // ---------------- Wide editing (UTF-16 units) ----------------
    void removeChunk(int start, int count);
    void delSubstring(int start, int count);
    void shortenNumChars(int n);
    // wchar_t is UTF-32 here: these work on code points (the UTF-32 form).
    void removeWideCharOccurances(wchar_t c);
    void replaceWideChar(wchar_t from, wchar_t to);
    void chopAtFirstWideChar(wchar_t c);

    // ---------------- Character sets (XStringCharset.cpp) ----------------
    // Sets the text from bytes in the named charset (the ANSI code page when the name is
    // unknown) or code page; conversion problems reach log (a discarding one when null).
    bool setFromDb(const char *charset, const DataBuffer &db, LogBase *log);
    bool setFromDb_cp(int codePage, const DataBuffer &db, LogBase *log);
    bool takeFromEncodingDb(DataBuffer &db, const char *charset);
    bool appendFromEncoding(const char *text, const char *charset);
    bool appendFromEncodingDb(const DataBuffer &db, const char *charset);
    bool appendFromEncodingN(const unsigned char *p, unsigned int n, const char *charset);
    // The code page of the name, or the ANSI code page when the name gives 0.
    static int charsetToCodePage(XString &charset);
    // The text as bytes of a code page, appended to out; false when not every character
    // could be converted (what could is appended all the same).
    bool getConverted_cp(int codePage, DataBuffer &out);
    bool getConverted(_vmCharset &cs, DataBuffer &out);
    bool getConverted(const char *charset, DataBuffer &out);
    // The same with the code page's byte-order mark first.
    bool getConvertedWithPreamble_cp(int codePage, DataBuffer &out);
    bool getConvertedWithPreamble(_vmCharset &cs, DataBuffer &out);
    bool getConvertedWithPreamble(const char *charset, DataBuffer &out);
    bool toStringBytes(const char *charset, bool withPreamble, DataBuffer &out);
    // out emptied and given the text in the charset (the UTF-8 bytes are moved when no
    // conversion is needed); the text is then cleared.
    bool extractToDb(const char *charset, DataBuffer &out);

    // ---------------- Numbers, hex and pointers ----------------
    int intValue();
    double doubleValue();
    void canonicalizeHexString();
    // The pointer written by appendMemoryAddress (exactly 16 hex digits), else null.
    void *toMemoryAddress();
    bool prependAnsi(const char *s);
    bool appendHexData(const void *p, int n);
    bool appendHexDataNoWS(const void *p, int n);
    bool appendMemoryAddress(void *p);
    bool appendLastWindowsError();

    // ---------------- Encoders and decoders ----------------
    // The text as bytes of the charset (extractToDb), encoded; only the UTF-8 form stays
    // ready. The decoders read the ANSI form when it is ready, else the UTF-8 form, and set
    // the decoded bytes as text in the charset (setFromDb).
    bool hexEncode(const char *charset);
    bool hexDecode(const char *charset);
    // RFC 3986 percent-encoding of the bytes, and percent-decoding ("+" as space); urlDecode
    // answers true.
    bool urlEncode(const char *charset);
    bool urlDecode(const char *charset);
    // The text decoded from one binary text encoding (a mode name of _clsEncode: "base64",
    // "hex", ...) and encoded in another; false for an unknown name or undecodable text.
    bool reencode(const char *fromEncoding, const char *toEncoding);
    bool base64Encode(const char *charset);  // unbroken base64
    bool base64Decode(const char *charset);
    bool qpEncode(const char *charset);
    bool qpDecode(const char *charset);
    // RFC 2047 encoded words (Q and B) of the text decoded to UTF-8 in place.
    bool qbDecode();
    // Reversible scrambling of the text (base64 of the UTF-8 bytes, scrambled), and back. Not
    // encryption: it hides literal texts. Empty text stays empty.
    bool obfus();
    bool unobfus();

    // ---------------- Files (XStringFile.cpp) ----------------
    // Reads the whole file as text in the named charset (setFromDb). A name ending in
    // "-verify" first checks the bytes: "utf-8-verify" fails with "Is not valid utf-8." for
    // bytes that are not UTF-8, another known charset with "Bytes are not valid for the
    // charset." when they do not convert cleanly. The text is emptied first. A secure string
    // reads through wiping buffers only.
    bool readFile(const char *path, const char *charset, LogBase *log);
    bool loadFileUtf8(const char *path, const char *charset, LogBase *log) { return readFile(path, charset, log); }
    // Writes the text in the charset (no byte-order mark).
    bool writeToFile(XString &path, XString &charset, LogBase *log);
    // A null charset means "ansi" (the ANSI form's bytes); otherwise the text converted to
    // the charset, with its byte-order mark when withPreamble.
    bool saveToFile2(const char *path, const char *charset, bool withPreamble);
    bool saveToFile(const char *path, const char *charset) { return saveToFile2(path, charset, true); }
    // As saveToFile2, but nothing is written (true) when the file already holds exactly
    // these bytes.
    bool saveIfModified(const char *path, const char *charset, bool withPreamble);

    // ---------------- Dates (defined with the date texts, system/DateTexts.cpp) ----------------
    // The text (the ANSI form when only it is ready, else UTF-8) read as an RFC 3339 date into
    // t; false when it does not read.
    bool getSystemTime(VelmoraSysTime &t);
    // Replaces the text by t as an RFC 3339 UTC date (t is converted to UTC in place).
    bool loadSystemTime(VelmoraSysTime &t);

private:
    // Form builders (Algorithms of the lazy conversion).
    void buildUtf8();
    void buildAnsi();
    void buildUtf16();
    void buildUtf32();
    // Flag helpers for a change made in one form.
    void onlyUtf8Ready();
    void onlyAnsiReady();
    void onlyWideReady();
    // An edit of the ANSI form when it is ready, else of the UTF-8 form (built first); edit
    // answers whether it changed the text, and only the edited form stays ready then.
    void editAnsiOrUtf8(bool (*edit)(StringBuffer &sb));
    // After an edit of the ANSI form: the other forms are dropped and only it is ready.
    void ansiEdited();
    // toUpperCase (upper) and toLowerCase: in the ANSI form of a Latin code page when it is
    // ready, else in the UTF-16 form.
    void changeCase(bool upper);
    // chopAtLastChar (last) and chopAtFirstChar: in the ANSI form when it is ready, else in the
    // UTF-16 form.
    void chopAtAnsiChar(char c, bool last);
    // Empty / release one storage, wiping first when secure.
    void emptyWide();
    void releaseWide();
    void releaseSb(StringBuffer &sb);
    // Units of the wide form without its terminator.
    unsigned wideUnits() const;
    // Appends units (native order) to the wide form of the given width, rewriting the
    // terminator.
    bool appendWideUnits(const unsigned char *p, unsigned nUnits, bool utf16);
    // A scratch buffer that inherits the secure flag.
    void prepScratch(DataBuffer &db) const;

    uint32_t m_xsMagic;
    bool m_wideReady;
    bool m_ansiReady;
    bool m_utf8Ready;
    bool m_wideIsUtf16;
    DataBuffer m_wide;
    StringBuffer m_ansi;
    StringBuffer m_utf8;
    bool m_secure;

    XString(const XString &) = delete;
    XString &operator=(const XString &) = delete;
};

// The wiping variant for secret text such as passwords: secure from construction.
class XBurnAfterUsing : public XString {
public:
    XBurnAfterUsing();
    ~XBurnAfterUsing() override {}
};

// A string with a lock of its own. Holders lock it with CritSecExitor around every use of
// m_str. Destruction enters and leaves the lock once, so a thread still inside finishes first.
class _tsXString : public VelmoraCritSec, public VelmoraObject {
public:
    _tsXString() {}
    ~_tsXString() override;
    XString m_str;
};

} // namespace velmora
