// StringBuffer: the library's everyday byte string.
//
// A growable, NUL-terminated run of bytes (ANSI or UTF-8 text, occasionally
// binary data) owned by one object. Texts of up to 81 bytes live in an 82-byte
// store inside the object; longer texts move to one owned heap block.
//
// Contract:
// - Not locked: one thread uses a StringBuffer at a time (see TsStringBuffer.h
//   for the locked variant).
// - Invariants: the byte at index getSize() is always 0; the text lives in the
//   heap block exactly when there is one; with a heap block the capacity is at
//   least length + 1. The text may hold NUL bytes inside it: the length-based
//   operations (appendN, append(const StringBuffer&), setString(const
//   StringBuffer&)) carry them, every operation that takes a C string stops at
//   its first NUL. Null C strings are accepted everywhere.
// - Operations that can fail return bool (true on success); the only failure of
//   the core operations is allocation failure (or growth of a string whose
//   validity byte is not 0xAA), which leaves the text unchanged. Nothing logs,
//   nothing throws.
// - Growth: a heap allocation is the needed size plus the "extend size" (202 at
//   construction and after every clear). After each reallocation of an existing
//   heap block the extend size becomes half the new capacity (at most 500,000
//   while the capacity is below 12,000,000 bytes; from there on it follows the
//   capacity so that very large strings double and appending stays amortised
//   O(1)). A larger extend size set through setExtendSize is kept. When the
//   padded allocation fails, the exact need is tried before giving up.
//   Worked figures: 82 bytes -> capacity 285; 100 bytes -> 303, then growing to
//   400 bytes -> 603 with extend size 301.
// - Secure strings (setSecureBuf(true)): every heap block is zeroed over its
//   whole capacity before it is freed (growth, clearing, destruction,
//   minimizeMemoryUsage), and the inline store is zeroed when the text leaves it
//   or is cleared. Temporary copies made by the editing operations are zeroed
//   too.
// - Ownership: takeSb, extractString and takeFromDb move the heap block without
//   copying. Arrays returned by extractString, copyString, createCopy and
//   allocBuffer are allocated with array new and are owned by the caller, who
//   frees them with delete[] (or Utf8StringOwner).
// - Appending a part of this string's own text to itself (a source pointer that
//   lies inside the current block) is safe: the source is re-located after
//   growth.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "foundation/VelmoraObject.h"

namespace velmora {

class DataBuffer;
class ExtPtrArray;
class ExtPtrArraySb;
class LogBase;
class XString;
class _vmHashMap;

// Test-only observation of the memory blocks a StringBuffer allocates and frees.
// Every block StringBuffer obtains or releases (heap blocks, temporary copies,
// arrays handed to callers) goes through one allocation point that consults the
// installed hook. Not locked: install it only while a single thread runs.
class StringBufferAllocHook {
public:
    virtual ~StringBufferAllocHook() {}
    // Return false to make the allocation fail (simulated exhaustion).
    virtual bool allowAlloc(size_t n) { (void)n; return true; }
    // A block of n bytes was allocated (its contents are undefined).
    virtual void allocated(void *p, size_t n) { (void)p; (void)n; }
    // A block of n bytes is about to be freed (after any wiping).
    virtual void freeing(void *p, size_t n) { (void)p; (void)n; }
};

class StringBuffer : public NonRefCountedObj {
public:
    static const unsigned kInlineSize = 82;        // inline store, NUL included
    static const unsigned kDefaultExtendSize = 202;
    static const unsigned kMaxAppendCharN = 0xC00000;  // appendCharN limit
    static const unsigned char kValidByte = 0xAA;
    // Capacity from which growth doubles instead of adding at most 500,000 bytes.
    static const unsigned kGeometricGrowthFrom = 12000000;

    // ----- Construction, copying and ownership -----
    StringBuffer();
    explicit StringBuffer(const char *s);
    StringBuffer(const StringBuffer &other);  // copies the secure flag, then the bytes
    ~StringBuffer() override;

    // Clears, then copies the other's bytes; assigning to itself changes nothing.
    StringBuffer &operator=(const StringBuffer &other);
    // Replaces the text (as setString).
    StringBuffer &operator=(const char *s);

    // Factories: null when allocation (or the copy) fails; nothing is leaked.
    static StringBuffer *createNewSB();
    static StringBuffer *createNewSB(const char *s);
    static StringBuffer *createNewSB(const StringBuffer &other);  // exact-size copy
    static StringBuffer *createNewSB(unsigned extendSize);
    static StringBuffer *createNewSB_exact(const char *data, unsigned n);
    // Deletes through VelmoraObject::deleteObject (null and invalid ignored).
    static void deleteSb(StringBuffer *sb);

    // Clears this string, then takes the other's text without copying its heap
    // block; the other is left empty and inline. A secure source makes this
    // string secure as well (the secret keeps being wiped).
    void takeSb(StringBuffer &other);

    // Hands the text to the caller as an owned array (the heap block itself, or
    // a fresh copy of the inline text) and leaves the string empty. Null and no
    // change when the copy cannot be allocated. len (when given) receives the
    // length; capacity receives the size of the returned array.
    char *extractString(unsigned *len);
    char *extractString2(unsigned &len, unsigned &capacity);

    // New owned NUL-terminated copies (null on failure).
    char *copyString(unsigned *len) const;
    char *createCopy() const;
    // Copies min(size - 1, length) bytes and a NUL; returns the bytes copied.
    unsigned copyToBuffer(char *buf, unsigned size) const;

    // Clears this string, readies db's bytes as a NUL-terminated block (prepForSbTake) and,
    // when they are more than the NUL, adopts db's block as the heap block without copying
    // (db forgets it). A borrowed block is copied instead, never adopted. A wiping buffer
    // makes this string secure. Returns the result of prepForSbTake.
    bool takeFromDb(DataBuffer &db);
    // Appends db's bytes as appendN does (NULs carried, trailing NULs dropped).
    bool append(const DataBuffer &db);

    // ----- Access and housekeeping -----
    const char *getString() const { return m_str; }
    unsigned getSize() const { return m_length; }
    char charAt(unsigned i) const { return i < m_length ? m_str[i] : 0; }
    const char *pCharAt(unsigned i) const { return i <= m_length ? m_str + i : nullptr; }
    char lastChar() const { return m_length ? m_str[m_length - 1] : 0; }
    const char *findLastChar(char c) const;
    const char *findSubstr(const char *s) const;
    bool isNonTerminated() const { return m_str == nullptr || m_str[m_length] != 0; }
    bool isValidObject() const { return m_validity == kValidByte; }
    void checkValidity() const {}
    long long heapUsage() const override { return m_heap ? (long long)m_capacity : 0; }
    long long memoryUsage() const { return heapUsage() + (long long)sizeof(StringBuffer); }
    unsigned getExtendSize() const { return m_extend; }
    void setExtendSize(unsigned n) { m_extend = n; }
    void setSecureBuf(bool b) { m_secure = b; }
    bool isSecureBuf() const { return m_secure; }
    // Capacity of the current store (82 inline, else the heap capacity).
    unsigned getCapacity() const { return m_heap ? m_capacity : kInlineSize; }
    bool hasHeapBlock() const { return m_heap != nullptr; }

    // Reserves room for n more bytes. False when the validity byte is not 0xAA,
    // the size would pass 32 bits, or allocation fails (string unchanged).
    bool expectNumBytes(unsigned n);
    // Gives back spare heap memory: back inline when below 82 bytes, else an
    // exact block when the slack exceeds 256 bytes.
    void minimizeMemoryUsage();
    // A new byte array of n bytes (null on failure or n == 0); caller frees with delete[].
    static unsigned char *allocBuffer(unsigned n);
    // Wipes (when secure) and frees the heap block and points the text at the
    // inline store; the caller sets the length and contents.
    void releaseBuffer();

    // ----- Clearing -----
    void clear() { strongClear(); }
    void strongClear();
    void secureClear();     // as strongClear, wiping whether or not secure
    void weakClear();       // keeps the heap block, wipes nothing

    // ----- Appending (false only when growth fails) -----
    bool append(const char *s);
    bool append2(const char *a, const char *b);
    bool append3(const char *a, const char *b, const char *c);
    // n bytes, NULs included; trailing NULs of the whole text are then dropped
    // from the length.
    bool appendN(const char *data, unsigned n);
    // The other's bytes; false when it is invalid or this same string.
    bool append(const StringBuffer &other);
    // As append, but a growth made by this call allocates exactly what is needed.
    bool appendMinSize(const char *s);
    bool appendMinSize(const StringBuffer &other);
    bool appendChar(char c)
    {
        if (!ensureRoom(1))
            return false;
        m_str[m_length++] = c;
        m_str[m_length] = 0;
        return true;
    }
    bool appendUChar(unsigned char b);
    bool appendChar2(char a, char b);
    bool appendChar3(char a, char b, char c);
    // n copies of c; a count above 0xC00000 appends nothing and reports success.
    bool appendCharN(char c, unsigned n);
    bool appendLineEnding();  // "\r\n"
    bool append(int v);
    bool append(unsigned v);
    bool appendInt64(long long v);
    // Width 8, 4 or 2: exactly that many digits (low bits, zero-padded); any
    // other width: minimal digits. Upper case unless lowercase.
    bool appendHex(unsigned value, bool lowercase, unsigned width);
    bool appendNameIntValue(const char *name, int n);                 // name=123
    bool appendNameValue(const char *name, const char *value);        // name="va\"lue"
    bool append_s(const char *format, const char *text);   // first "%s" replaced
    bool append_d(const char *format, int n);              // first "%d" replaced

    // ----- Replacing and inserting -----
    // Replaces the text; null or "" empties it (keeping the block). A source
    // inside this string's own text is handled.
    bool setString(const char *s);
    bool setString(const StringBuffer &other);
    bool prepend(const char *s);
    // pos 0 prepends s's text (s may be this string: the text is doubled);
    // 0 < pos < length inserts; pos >= length appends. Away from pos 0, a source
    // that is this string or is invalid is refused.
    bool insertAt(const StringBuffer &s, unsigned pos);

    // ----- Comparing (StringBufferCompare.cpp) -----
    // A null argument equals the empty string. The IgnoreCase tests fold ASCII letters.
    bool equals(const char *s) const;
    bool equals(const StringBuffer &other) const;       // lengths and bytes equal
    bool equalsIgnoreCase(const char *s) const;
    // Length must be n; a null s matches only an empty text with n == 0; n == 0 with a
    // non-null s never matches.
    bool equalsIgnoreCase2(const char *s, unsigned n) const;
    bool equalsIgnoreCase(const StringBuffer &other) const;
    int compare(const char *s) const;                   // byte order (unsigned)
    int compareNoCase(const char *s) const;             // ASCII-folded order
    // Prefix and suffix tests: null is false, "" is true.
    bool beginsWith(const char *s) const;
    bool beginsWithIgnoreCase(const char *s) const;
    bool beginsWithN(const char *s, unsigned n) const;  // first n bytes of s; n == 0 true
    bool beginsWithIgnoreCaseN(const char *s, unsigned n) const;
    bool endsWith(const char *s) const;
    bool endsWithIgnoreCase(const char *s) const;
    bool containsSubstring(const char *s) const;
    bool containsSubstringNoCase(const char *s) const;  // Latin-1 folding
    int indexOf(const char *s) const;                   // -1 when absent or null
    int indexOfNoCase(const char *s) const;
    bool containsChar(char c) const;                    // false for c == 0
    bool matches(const char *pattern, bool caseSensitive) const;  // "*" wildcard

    // ----- Trimming and truncating (StringBufferCompare.cpp) -----
    // The trimming operations return the number of bytes removed.
    unsigned trim();               // spaces and tabs, both ends
    unsigned trim2();              // spaces, tabs, CR and LF, both ends
    unsigned trimRight2();         // the same, end only
    unsigned trim3();              // " ' * - / @ at both ends
    unsigned trimTrailingCRLFs();  // CR and LF at the end
    unsigned trimInsideSpaces();   // tabs/CR/LF become spaces, runs of spaces collapse
    // Remove what lies before the first c / after the last c (and c when asked); false
    // and no change when c is absent.
    bool trimBefore(char c, bool removeChar);
    bool trimAfter(char c, bool removeChar);
    void chopAt(unsigned n);       // truncates to n bytes when n < length
    void rollback(unsigned n);     // the same
    void shorten(unsigned n);      // removes n bytes from the end, stopping at empty
    bool chopAtFirstChar(char c);  // truncates at the first / last c (c removed)
    bool chopAtLastChar(char c);
    bool chopAtSubstr(const char *s, bool keepSubstr);
    // Removes n bytes at pos when pos < length and pos + n <= length; true when removed.
    bool removeChunk(unsigned pos, unsigned n);

    // ----- Case mapping (bytes; the upper half read as Latin-1) -----
    void toLowerCase();       // A-Z and 0xC0-0xDF get 0x20 added
    void toUpperCase();       // a-z and 0xE0-0xFF get 0x20 subtracted
    void toLowerFirstChar();

    // ----- Numbers (0 for an empty text) -----
    int intValue() const;          // decimal, wraps modulo 2^32
    unsigned uintValue() const;
    long long int64Value() const;  // decimal over the whole text
    long long toInt64() const { return int64Value(); }
    double doubleValue() const;
    // Leading hexadecimal digits of s accumulated into 32 bits (wrapping); 0 for null.
    static unsigned hexValueUint32(const char *s);
    bool canonicalizeHexString();  // prepends "0" when the length is odd

    // ----- Splitting, tokenizing and delimited fields (StringBufferSplit.cpp) -----
    // Fields are new StringBuffers appended after what the array already holds; the array's
    // owner deletes them. With quotes, a double quote toggles an in-quotes state in which
    // delimiters and line endings are ordinary bytes; with escapes, a backslash makes the
    // next byte ordinary. Quotes and backslashes stay in the fields. An empty text adds
    // nothing; false only when a field cannot be allocated (the fields made so far stay).
    //
    // Empty fields are kept; the last field is always added.
    bool split(ExtPtrArraySb &out, char delim, bool quotes, bool escapes) const;
    // Fields end at any byte of delims.
    bool split2(ExtPtrArraySb &out, const char *delims, bool quotes, bool escapes) const;
    // As split, then every element of out (also those it held before) is trimmed (trim2).
    bool splitAndTrim(ExtPtrArraySb &out, char delim, bool quotes, bool escapes) const;
    // As split, but once out holds n - 1 elements the rest of the text is one last field;
    // n of 0 or 1 sets no limit.
    bool splitUpToN(ExtPtrArraySb &out, int n, char delim, bool quotes, bool escapes) const;
    // Lines end at CR, LF or CR LF outside quotes; a final line ending gives a last empty line.
    bool splitByLineEndings(ExtPtrArraySb &out, bool quotes, bool escapes) const;
    // CR LF, CR and LF each end a line; no quotes, no escapes. The unsigned has no effect.
    bool splitIntoLines(ExtPtrArraySb &out, unsigned unused) const;
    // Parts between occurrences of boundary; leading and repeated boundaries give no empty
    // part. maxParts > 0 stops after that many parts (the rest is not added). An empty
    // boundary makes the whole text one part.
    bool splitUsingBoundary(const StringBuffer &boundary, ExtPtrArraySb &out, int maxParts) const;

    // Tokens end at whitespace (dropped, never an empty token) and at each byte of punct
    // (which becomes a one-byte token), both outside quotes and not escaped. The token being
    // built at the end is always added, so a text ending in whitespace or punctuation gives
    // a final empty token.
    bool tokenize(ExtPtrArray &out, const char *punct) const;
    bool tokenizeCPP(ExtPtrArray &out) const;  // punct "*;(){}&+=[],!~"
    // Non-empty runs between whitespace and punct bytes (same quote and escape rules).
    unsigned tokenCount(const char *punct) const;
    // Delimiters outside quotes and not escaped, plus one; 0 for an empty text.
    unsigned countColumns(char delim, bool quotes, bool escapes) const;

    // Delimited fields of one line, numbered from 0. getNthDelimited empties out and copies
    // the field with its quotes removed ("" inside quotes gives one quote, an escaped byte is
    // kept without its backslash); false past 10,000,000, for an empty text or a missing field.
    bool getNthDelimited(unsigned index, char delim, bool quotes, bool escapes, StringBuffer &out) const;
    // Replaces field index by value (unquoted), first adding delimiters for missing fields;
    // false only past 1,000,000 (or when growth fails).
    bool setNthDelimited(unsigned index, char delim, bool quotes, bool escapes, const StringBuffer &value);
    // Removes field index and one delimiter beside it; false past 10,000,000, for an empty
    // text or a missing field.
    bool removeNthDelimited(unsigned index, char delim, bool quotes, bool escapes);

    // At the first c: appends the text before it to before and after it to after.
    bool separate(char c, StringBuffer &before, StringBuffer &after) const;
    // At the last c: appends the text after it to out and truncates this string at c.
    bool pop(char c, StringBuffer &out);
    // name = value: empties both, splits at the first "=", trims both sides (trim2); with
    // unquote a leading and a trailing double quote of the value are dropped. Without "="
    // the trimmed text is the name. False only when allocation fails.
    bool splitAttrValue(StringBuffer &name, StringBuffer &value, bool unquote) const;

    // ----- Search and replace (StringBufferSearch.cpp) -----
    // These treat the text as a C string: searching stops at the first NUL byte (bytes
    // after it are kept). Counts are the number of replacements (or regions). A null or ""
    // pattern finds nothing. Rebuilding operations build the result apart and move it in,
    // so an allocation failure leaves the text as it was (false or 0).
    //
    // First occurrence (Latin-1 folding when caseInsensitive); a null replacement leaves
    // the text unchanged and still reports true.
    bool replaceFirstOccurance(const char *pattern, const char *replacement, bool caseInsensitive);
    bool replaceLastOccurance(const char *pattern, const char *replacement);
    // Keeps the text through the end of the last marker, drops the rest, appends text.
    bool replaceAfterFinal(const char *marker, const char *text);
    // Every non-overlapping occurrence; a null replacement removes them.
    unsigned replaceAllOccurances(const char *pattern, const char *replacement);
    unsigned replaceAllOccurancesNoCase(const char *pattern, const char *replacement);
    // Each occurrence becomes the single byte.
    unsigned replaceAllWithUchar(const char *pattern, unsigned byte);
    // code < 128: as replaceAllWithUchar; 128..255: the UTF-8 form of that Windows-1252
    // character (unassigned positions give the code point of the same value); >= 256: 0.
    unsigned replaceAllWithUcharUtf8(const char *pattern, unsigned code);
    // Whole-word forms (see findWordOnly); the int argument has no effect.
    bool replaceFirstWordOccurance(const char *word, const char *replacement, int unused, bool cidMode);
    unsigned replaceAllWordOccurances(const char *word, const char *replacement, int unused, bool cidMode);
    unsigned replaceAllWordOccurancesNoCase(const char *word, const char *replacement, int unused);
    // Inside every occurrence of pattern each byte from becomes to; returns the occurrences.
    unsigned replaceCharInOccurances(const char *pattern, char from, char to);

    // Markers. getBetween: appends what lies between the first begin and the next end.
    bool getBetween(const char *begin, const char *end, StringBuffer &out) const;
    // inclusive: from the first begin through the first end found from the byte after the
    // start of begin; otherwise as getBetween. Nothing when a marker is missing.
    void getDelimited(const char *begin, const char *end, bool inclusive, StringBuffer &out) const;
    // Appends the text before the first marker (removing it and the marker from this string
    // when asked); without the marker appends everything, empties this string when asked,
    // and returns false. False with no effect when out is this string.
    bool getBefore(const char *marker, bool removeFromThis, StringBuffer &out);
    // Appends the text after the last marker (truncating this string at the marker when
    // asked); not found: as getBefore.
    bool getAfterFinal(const char *marker, bool removeFromThis, StringBuffer &out);
    bool removeBefore(const char *marker, bool alsoMarker);
    // Removes every span from a begin marker through the next end marker (searched from the
    // start of the begin marker); always true.
    bool removeDelimited(const char *begin, const char *end, bool caseSensitive);
    // First begin and the next end only: replaces what lies between (and the markers when
    // replaceMarkers).
    bool replaceAllBetween(const char *begin, const char *end, const char *replacement, bool replaceMarkers);
    // In every begin..end region replaces find by replace; returns the number of regions.
    unsigned replaceAllOccurancesBetween(const char *begin, const char *end, const char *find,
                                         const char *replace);
    // From start, appends the bytes before the next pattern to out; n is their count.
    bool copyUntil(const char *pattern, unsigned start, unsigned &n, StringBuffer &out) const;

    // Reading: empties out, then appends what follows the first "name=" (name trimmed) up to
    // the next ";" or the end.
    bool getNamedValue(const char *name, StringBuffer &out) const;
    // First whole-word occurrence of word in text, or null. Word characters are ASCII
    // letters, digits, "_" and 0xC0-0xFF except 0xD7 and 0xF7; in cidMode also
    // ! % & - . / : ; ? @. The int argument has no effect.
    static const char *findWordOnly(const char *text, const char *word, int unused, bool caseSensitive,
                                    bool cidMode);

    // Capturing: appends the run of such bytes at the start of text; returns its length.
    unsigned captureDecimal(const char *text);
    unsigned captureHex(const char *text);
    unsigned captureWS(const char *text);
    unsigned captureNonWS(const char *text);
    unsigned captureIdentifier(const char *text);
    unsigned captureAlpha(const char *text);
    unsigned captureAlphaNum(const char *text);
    // Clears, copies the bytes before the first CR, LF or NUL and returns their count, then
    // trims (trim2) and lowers when asked.
    unsigned captureLine(const char *text, bool trim, bool toLower);

    // ----- Encoders, character filters and code-page runs -----
    // (StringBufferEncode.cpp, StringBufferEntities.cpp, StringBufferFilter.cpp)
    //
    // Hexadecimal (digits upper case). appendHexData writes a dump: byte pairs
    // separated by one space, a line feed after every 16th byte.
    bool appendHexData(const unsigned char *data, unsigned n);
    bool appendHexDataNoWS(const unsigned char *data, unsigned n, bool spaced);
    bool appendSmallDataAsSpacedHexString(const unsigned char *data, unsigned n);
    // Decodes hexadecimal text into bytes appended to out. An odd count makes the
    // first digit a byte of its own (a single digit alone gives nothing). False,
    // with nothing appended, when a character is not a hexadecimal digit or
    // appending fails; null or n == 0 is success.
    bool hexStringToBinary(DataBuffer &out) const;
    static bool hexStringToBinary2(const char *hex, unsigned n, DataBuffer &out);
    bool isHexidecimal() const;

    // Base64 (RFC 4648, standard alphabet, "=" padding, no line breaks).
    bool appendBase64(const unsigned char *data, unsigned n);
    // Writing in place: room for n more bytes at the end, handed to the caller to write
    // into (null on failure, string unchanged); commitAppend(k) then takes the first k <= n
    // of them into the text. Nothing else may change the string in between. For encoders
    // that would otherwise fill a buffer of their own and copy it in.
    char *appendSpace(unsigned n);
    void commitAppend(unsigned k);
    // Only base64 characters and whitespace, nothing but "=" and whitespace after
    // the first "=". True for an empty text.
    bool isBase64() const;
    // Decodes the text by a named binary encoding ("base64", "hex", ...) and
    // appends the bytes to out. An unknown name logs "Unrecognized binary
    // encoding" and returns false.
    bool decode(const char *encodingName, DataBuffer &out, LogBase &log) const;

    // JSON string escaping (RFC 8259 section 7). jsonEscape escapes in place;
    // bytes from 0x80 are copied unchanged. jsonDecode appends n bytes of string
    // content with the escapes resolved: a surrogate pair gives one 4-byte UTF-8
    // sequence, a lone surrogate U+FFFD. appendJsonMember appends
    // [,]"name":"value" with both name and value escaped.
    bool jsonEscape();
    static bool jsonDecode(const char *data, unsigned n, StringBuffer &out);
    bool appendJsonMember(bool comma, const char *name, const char *value);

    // Percent-encoders for request signing and query strings (RFC 3986 section
    // 2.1): every byte outside the named safe set, every byte from 0x80 among
    // them, becomes "%" and two upper-case hex digits. Existing escapes are kept.
    bool awsNormalizeUriUtf8();             // safe: unreserved / : %
    bool awsNormalizeQueryParams();         // safe: unreserved / % & = ?
    bool mwsNormalizeQueryParams();         // safe: unreserved
    bool nonAwsNormalizePath();             // safe: unreserved ! $ % ' ( ) * + / : < = > @
    bool nonAwsNormalizeQueryParamValue();  // safe: unreserved ! $ % ' ( ) / : < > ? @, space "+"
    bool nonAwsNormalizeAllQueryParams();   // as above plus & and =, space "+"

    // RFC 2047 encoded words: B words, then Q words, decoded to UTF-8 in place. True.
    bool qbDecode(LogBase &log);
    // Line endings: toCRLF makes every lone CR or LF a CR LF pair, toLF every CR
    // LF pair a LF; both return the number of endings changed.
    unsigned toCRLF();
    unsigned toLF();
    // Turns bare http:// and https:// URLs of an HTML text into links, leaving
    // the text of existing <a> elements alone.
    bool autoLinkUrls();
    static bool autoLinkUrls2(StringBuffer &text);

    // XML and HTML entities (StringBufferEntities.cpp). encodeXMLSpecial escapes
    // "&" (unless it begins a known reference), "<" and ">"; returns the count.
    int encodeXMLSpecial();
    // Quotes, "&", "<", ">" and every Windows-1252 byte with an HTML name.
    void encodeAllXmlSpecial();
    bool encodePreDefinedXmlEntities(unsigned from);
    int replaceHTMLSpecial();  // returns the number of double quotes replaced
    bool appendAndXmlEntityEncode(const char *text, unsigned n);
    int decodeXMLSpecial();
    int decodePreDefinedXmlEntities(unsigned from);
    // Every known named, decimal and hexadecimal reference, to Windows-1252
    // bytes (Iso) or to UTF-8 (Utf8).
    void decodeAllXmlSpecialIso();
    void decodeAllXmlSpecialUtf8();
    // XML writers. Text that cannot stand in XML 1.0 (control characters other
    // than tab, LF and CR) is written as "?"; "]]>" inside a CDATA section is
    // split over two sections; attribute values are always escaped.
    bool appendXml(const char *text);
    bool appendXmlNoCdata(const char *text);
    bool appendXmlNoCdataN(const char *text, unsigned n);
    // <tag name="value" ...> and a line feed; attrs holds StringPairs (null entries
    // skipped) and may be null.
    bool appendXmlOpenTag(const char *tag, const ExtPtrArray *attrs);
    // <tag attrs>content</tag>, the content written as appendXml(content) does.
    bool appendXml(const char *tag, const ExtPtrArray &attrs, const char *content);
    bool appendXmlCloseTag(const char *tag);
    bool simpleXml(const char *tag, const char *content, int n, const char **names,
                   const char **values);

    // Character filters, predicates and word forms (StringBufferFilter.cpp).
    unsigned replaceCharAnsi(char from, char to);
    // As replaceCharAnsi for ASCII text; otherwise the text is read as UTF-8 and from/to (ANSI
    // characters) are replaced as characters, never inside multi-byte sequences.
    bool replaceCharUtf8(char from, char to);
    unsigned replaceChar5(const char *set, char to);
    unsigned replaceChar10(const char *set, char to);
    unsigned replaceChar20(const char *set, char to);
    void replaceModBase64Chars();
    void replaceNullsWithSpaces();
    void eliminateChar(char c, unsigned from);
    unsigned removeCharOccurances(char c);
    unsigned removeCtrl();
    void removeFws();
    void drop8bitChars();
    void dropNonNumeric();
    void removeInvalidXmlTagChars();
    void removeInvalidFilenameChars();
    void toAlphaNumUsAscii();
    void unescape();
    bool allWhitespace() const;
    bool containsAnyOf(const char *set) const;
    bool containsCharInRange(unsigned char lo, unsigned char hi) const;
    unsigned countCharOccurances(char c) const;
    bool isValidUtf8() const;
    bool isIpAddr() const;
    bool is7bit(unsigned n) const;
    bool is7bitAlpha(unsigned n);
    bool isDecimalNumber(bool allowPoint);
    bool isAllCaps();
    static bool isAlphaNumeric(int unused, char c);
    static bool isCidChar(char c);
    void countImprobableAnsiChars(unsigned &highBytes, unsigned &improbable) const;
    bool pluralize();
    bool unpluralize();
    bool unpluralizeFrozen1() { return unpluralize(); }
    // Raises the first letter of each word: ASCII always; Latin-1 letters only
    // when the text is not UTF-8.
    void toProperCase();
    bool indent(char c, unsigned n);
    bool stripDirectory();
    bool appendLastWindowsError(unsigned code);
    bool appendLastWindowsError();
    bool envReplace();
    // Puts back the runs cut out by iso2022Replace: element i (from 1) replaces the
    // first "VM_ISO2022_" + i.
    bool iso2022Restore(ExtPtrArraySb &runs);

    // Code-page conversion through the charset converter (StringBufferCodePage.cpp).
    // Each replaces the text with what the converter produced and returns whether
    // every character converted. ANSI and OEM are the process's code pages.
    bool cvAnsiToUtf8(LogBase &log);
    bool cvUtf8ToAnsi();
    bool convertToAnsi(int codePage);    // codePage -> ANSI
    bool convertFromAnsi(int codePage);  // ANSI -> codePage
    bool convertToOem(int codePage);
    bool convertFromOem(int codePage);
    // True and no change for a code page 0, equal code pages, empty text, US-ASCII
    // into a superset, or pure-ASCII code page 437 into UTF-8/1252/28591.
    bool convertEncoding(int fromCodePage, int toCodePage, LogBase &log);
    // Clear out, then write the UTF-16LE form of the text (the text is unchanged).
    bool cvAnsiToUnicode(DataBuffer &out) const;
    bool cvUtf8ToUnicode(DataBuffer &out) const;
    // Appends the UTF-8 form of a UTF-16LE string ending at its first 0 unit.
    bool appendNullTerminatedUnicodeAsUtf8(const unsigned short *s);

    // ISO-2022 runs, the scrambler and diagnostics (StringBufferScramble.cpp).
    // Cuts every run from an ESC through the next ESC ( B out of the text, appends
    // each to runs and puts "VM_ISO2022_" + its number (from 1) in its place.
    bool iso2022Replace(ExtPtrArraySb &runs);
    // Reversible keyless permutation of the bytes, and its inverse (texts of 0 or
    // 1 byte stay). Not encryption: it only hides literal texts.
    void scramble();
    void unscramble();
    // obfus: base64 of the text, scrambled; unobfus reverses it.
    bool obfus();
    bool unobfus();
    // Appends the plain form of a scrambled string.
    bool appendObfus(const char *s);
    // The plain form of a scrambled string occurs in the text.
    bool containsObfuscated(const char *s) const;
    // Context "sbMemUsage" with "bufSize", "dataSize" and "str".
    void logSbMemUsage(LogBase &log) const;

    // Variables written {$name} (or {$x.name}, looked up as name) replaced by their values in
    // vars (defined with the hash map, StringBufferVars.cpp); a variable the map lacks is
    // removed, an unclosed "{$" and the rest of the text stay. Values are JSON-escaped for
    // encoding 22 and percent-encoded (RFC 3986) for encoding 4. False only when memory runs
    // out (the text is then unchanged).
    bool variableSubstitute(_vmHashMap &vars, int encoding);

    // ----- Files (StringBufferFile.cpp) -----
    // Appends the file's bytes; then a text starting with FF FE (FE FF) is converted whole
    // from UTF-16LE (BE) to UTF-8, and a leading EF BB BF is dropped when more follows. An
    // empty file appends nothing. On failure the text keeps its old length. log may be null.
    bool loadFromFile(XString &path, LogBase *log);
    bool loadFromFileAnsi(const char *path, LogBase *log);
    // A new string loaded from the file (a "file:///" prefix is removed and '|' read as ':');
    // null when the file is missing, too large (its size plus 200 must fit 32 bits) or
    // cannot be loaded. The caller owns the result.
    static StringBuffer *createFromFile(XString &path, LogBase *log);
    static StringBuffer *createFromFileUtf8(const char *path, LogBase *log);
    // True when the file exists, has this text's length and loads (as loadFromFile) to the
    // same text.
    bool equalsFileContents(const char *pathUtf8) const;
    // Replaces the file with the text (FileSys::writeFileUtf8).
    bool saveToFileUtf8(const char *path, LogBase *log) const;
    // Appends the text to the file, creating it when missing.
    bool appendToFileUtf8(const char *path, LogBase *log) const;

private:
    // Helpers of the members above.
    void decodeAllXmlSpecial(bool utf8);
    static bool decodeNumericRefs(const char *s, unsigned len, bool utf8, bool hex,
                                  StringBuffer &out, bool secure);
    bool appendXmlEscaped(const char *text, size_t n, bool attribute);
    bool appendXmlTagStart(const char *tag, const ExtPtrArray *attrs);
    bool rewritePercent(const char *safe, bool spaceAsPlus);
public:

private:
    // Single allocation point of the class (see StringBufferAllocHook).
    static char *allocBlock(size_t n);
    static void freeBlock(char *p, size_t n);
    static void wipe(void *p, size_t n);

    // Room for n more bytes (fast check, then growth).
    bool ensureRoom(unsigned n)
    {
        uint64_t need = (uint64_t)m_length + n + 1;
        if (m_heap ? need <= m_capacity : need <= kInlineSize)
            return true;
        return expectNumBytes(n);
    }
    // Moves the text into a new heap block able to hold `need` bytes (NUL
    // included) plus the extend size, applying the growth policy. With keepText
    // false the new block starts empty. False (nothing changed) on failure.
    bool growTo(uint64_t need, bool keepText);
    // Replaces the text by n bytes (data does not point into this string).
    bool assignBytes(const char *data, unsigned n);
    // Appends n bytes with no trailing-NUL handling; handles a source inside
    // this string's own block.
    bool appendRaw(const char *data, unsigned n);
    // Frees the heap block (wiping when secure or forced) and returns to an
    // empty inline text; extend size back to 202.
    void resetToInline(bool forceWipe);
    // True when p points into the current store.
    bool pointsInside(const void *p) const;
    // Frees the heap block, wiping it first when secure.
    void freeHeap();
    // The other string's object magic is intact.
    static bool sourceIsValid(const StringBuffer &other);
    void truncateTo(unsigned n);
    // Length of the text as a C string (up to the first NUL).
    unsigned cLength() const;
    // Replaces len bytes at pos by n bytes of repl, in place; false (unchanged) when the
    // growth fails.
    bool replaceSpan(unsigned pos, unsigned len, const char *repl, unsigned n);
    // Rebuilds the text with every match of find (a callable (text, from) -> match or
    // null) replaced; reserve > 0 pre-sizes the result exactly. Returns the matches
    // replaced; 0 and no change when none or when building fails.
    // Finds field index of this line: [start, end) and whether it exists.
    bool findField(unsigned index, char delim, bool quotes, bool escapes, unsigned &start,
                   unsigned &end, unsigned &fields) const;
    template <typename Find>
    unsigned rebuildAll(Find find, unsigned patternLen, const char *replacement, unsigned reserve);

    unsigned char m_validity;
    bool m_secure;
    char *m_str;
    char m_inline[kInlineSize];
    char *m_heap;
    unsigned m_capacity;
    unsigned m_length;
    unsigned m_extend;

public:
    // Installs the test-only allocation hook (null removes it); returns the previous.
    static StringBufferAllocHook *setAllocHook(StringBufferAllocHook *hook);
};

// Appends x with digits (at most 4) decimals, truncated toward zero, never rounded:
// vm_ftoa(2.05, 2) gives "2.04" (the nearest double lies below 2.05). Negative values get
// a leading "-"; not-a-number and infinities are written "nan", "inf", "-inf".
bool vm_ftoa(double x, int digits, StringBuffer &sb);
// Appends the value of environment variable name; false when it is not set.
bool vmGetEnv(const char *name, StringBuffer &sb);

// Holds one NUL-terminated byte string allocated with array new and frees it
// with array delete. Not copyable.
class Utf8StringOwner {
public:
    char *m_str;

    Utf8StringOwner() : m_str(nullptr) {}
    ~Utf8StringOwner() { clear(); }
    // Takes the text out of sb (sb is left empty).
    void takeUtf8String(StringBuffer &sb);
    // Holds a new copy of sb's text.
    void copyUtf8String(const StringBuffer &sb);
    void clear();

private:
    Utf8StringOwner(const Utf8StringOwner&) = delete;
    Utf8StringOwner &operator=(const Utf8StringOwner&) = delete;
};

} // namespace velmora

