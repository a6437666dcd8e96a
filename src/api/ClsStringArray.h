// ClsStringArray: the string list object behind VmStringArray and VmStringArrayW, and the
// general string list of the other subsystems (UIDL lists, address lists, exclusion lists,
// match lists, whole MIME messages).
//
// An ordered list of UTF-8 strings with three text options:
//   Unique  refuse a string that the list already holds (the refused add reports success);
//   Trim    strip spaces, tabs, CRs and LFs from both ends of each string;
//   Crlf    line breaks inside strings, and the line separator on output, are CR LF (true,
//           the default) or LF.
// Every string added through the ordinary paths is "prepared" for the options before it is
// stored; changing Trim or Crlf re-prepares every stored string. Strings appended with
// appendMime are stored exactly as given (and switch the whole list into that verbatim mode).
//
// Duplicates are tracked by a counted set of the stored strings (StringCountSet): a
// fingerprint match is always confirmed by comparing the bytes, and removing one copy of a
// string does not forget the others. Contains, Unique and Subtract therefore answer exactly
// what the list holds. The set follows the stored strings through every change (including a
// change of Trim or Crlf, after which it is rebuilt).
//
// Serialised form (Serialize / AppendSerialized): the strings in list order separated by
// single commas, each as standard base64 (RFC 4648) of its UTF-8 bytes with CR LF after every
// 76 characters inside an element; an empty string is an empty element.
//
// Public methods (capitalised) take the object's lock for their whole run, clear the log and
// open a context named after themselves; the internal lower-case operations take only the
// lock. Union and Subtract copy the other list under the other's lock first and then work
// under this object's lock alone, so two lists combined in opposite directions on two threads
// cannot block each other. get_Unique / put_Unique and the Trim / Crlf getters take no lock.
//
// Pointers from getStringUtf8 and GetSb stay owned by the list and valid until that string
// is removed or replaced.
#pragma once

#include <atomic>

#include "api/ClsBase.h"
#include "foundation/ExtPtrArray.h"
#include "foundation/StringPair.h"

namespace velmora {

class StringBuffer;
class StringCountSet;
class XString;
class LogBase;

class ClsStringArray : public StringConsumer, public ClsBase {
public:
    ClsStringArray();
    ~ClsStringArray() override;
    // A new list with one reference and the default options; null when memory runs out.
    static ClsStringArray *createNewCls();

    bool _toString(XString &out) override;

    // ---------------- Options and size ----------------
    int get_Count();
    int get_Length() { return get_Count(); }
    bool get_Unique() const { return m_unique.load(std::memory_order_relaxed); }
    void put_Unique(bool b) { m_unique.store(b, std::memory_order_relaxed); }
    bool get_Trim() const { return m_trim.load(std::memory_order_relaxed); }
    void put_Trim(bool b);
    bool get_Crlf() const { return m_crlf.load(std::memory_order_relaxed); }
    void put_Crlf(bool b);

    // ---------------- Public methods ----------------
    bool Append(XString &str);
    // Always true: pieces that cannot be stored are skipped.
    bool AppendSerialized(XString &text);
    bool Clear();
    bool Contains(XString &str);
    // Index of the first string at or after start equal byte for byte, else -1.
    int Find(XString &str, int start);
    // First wildcard match ('*' any run) at or after start: a case-sensitive match wins over
    // a case-insensitive one; -1 when none.
    int FindFirstMatch(XString &pattern, int start);
    bool GetString(int index, XString &out);
    bool StrAt(int index, XString &out);
    // Byte length of a 7-bit string, else its number of UTF-16 units; 0 without a string.
    int GetStringLen(int index);
    bool InsertAt(int index, XString &str);
    bool LastString(XString &out);
    // Appends the lines of a text file read in the ANSI code page (a file that is already
    // valid UTF-8, or has a byte-order mark, is taken as Unicode).
    bool LoadFromFile(XString &path);
    bool LoadFromFile2(XString &path, XString &charset);
    bool LoadFromText(XString &text);
    bool Pop(XString &out);
    bool Prepend(XString &str);
    // Removes every string equal to str; always true.
    bool Remove(XString &str);
    bool RemoveAt(int index);
    bool ReplaceAt(int index, XString &str);
    bool SaveNthToFile(int index, XString &path);
    bool SaveToFile(XString &path);
    bool SaveToFile2(XString &path, XString &charset);
    bool SaveToText(XString &out);
    bool Serialize(XString &out);
    void Sort(bool ascending);
    // Appends the non-empty pieces between occurrences of boundary (which must not be empty).
    void SplitAndAppend(XString &text, XString &boundary);
    void Subtract(ClsStringArray &other);
    void Union(ClsStringArray &other);

    // ---------------- Internal operations (lock only) ----------------
    bool appendUtf8(const char *s);
    bool appendUtf8N(const char *s, unsigned n);
    bool appendAnsi(const char *s);
    // Takes ownership of sb in every case (deleted when refused or on failure).
    bool takeSbUtf8(StringBuffer *sb);
    // Stores sb exactly as given (taking ownership), switches the list into verbatim mode and
    // turns Unique off.
    bool appendMime(StringBuffer *sb);
    bool appendPtrArray(ExtPtrArraySb &strings);
    bool addX(int index, XString &str);
    const char *getStringUtf8(int index);
    StringBuffer *GetSb(int index);
    bool getToSbUtf8(int index, StringBuffer &out);
    bool getString(int index, XString &out);
    bool lastString(XString &out);
    bool removeAt(int index);
    void clearSa();
    bool saveToText(XString &out, LogBase &log);
    bool loadFromSbUtf8(const StringBuffer &text, LogBase &log);
    bool loadFromSbAnsi(const StringBuffer &text, LogBase &log);
    bool loadFromFileUtf8(const char *path, LogBase &log);
    int findStrUtf8(const char *s, int start);
    bool containsUtf8(const char *s);
    bool removeUtf8(const char *s);
    bool findSubstring(const StringBuffer &text, bool caseSensitive, StringBuffer &out);
    bool toDelimitedString(const char *delimiter, XString &out);

    // The duplicate index (for tests and diagnostics); null before the first add.
    const StringCountSet *seenSet() const { return m_seen; }

private:
    void prepareString(StringBuffer &sb) const;
    // Adds a prepared string (ownership taken in every case); a negative index appends.
    bool addPreparedSb(int index, StringBuffer *sb);
    // Makes sure the duplicate index exists; with force a new one replaces the old.
    bool checkCreateSeen(unsigned buckets, bool force);
    // Re-prepares every stored string and rebuilds the duplicate index.
    void updateStrings();
    bool removeAtLocked(int index);
    bool removeBytes(const unsigned char *p, unsigned n);
    bool appendLineBytes(StringBuffer &out, const StringBuffer &s, bool trimLineEnds) const;
    bool saveToTextSb(StringBuffer &out);
    // Copies every string into out (owned by out's caller).
    bool snapshot(ExtPtrArraySb &out);

    bool m_verbatim;
    std::atomic<bool> m_unique;
    std::atomic<bool> m_trim;
    std::atomic<bool> m_crlf;
    ExtPtrArraySb m_strings;
    StringCountSet *m_seen;

    ClsStringArray(const ClsStringArray &) = delete;
    ClsStringArray &operator=(const ClsStringArray &) = delete;
};

} // namespace velmora
