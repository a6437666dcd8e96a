// _vmStringTable: a locked table of many strings packed into one byte string, with an offset
// and a length per entry, so that many short strings cost two integers each and no
// allocation of their own. Entries may be empty and may hold any bytes (they are UTF-8 text
// by convention).
//
// Text file form: one entry per line in the code page of a charset name; a line feed ends
// each entry when writing; reading removes trailing CR and LF bytes, so files with CR LF or LF
// line ends both load. An entry holding a line feed or a NUL does not survive the file form.
//
// Every operation but numStrings holds the table's own lock for its whole run, so a table may
// be shared between threads.
#pragma once

#include "foundation/ExtIntArray.h"
#include "foundation/StringBuffer.h"
#include "foundation/VelmoraCritSec.h"
#include "foundation/VelmoraObject.h"

namespace velmora {

class LogBase;
class XString;
class _vmHashMap;

class _vmStringTable : public VelmoraObject, public VelmoraCritSec {
public:
    _vmStringTable();
    ~_vmStringTable() override;
    // A new empty table, null when memory is exhausted.
    static _vmStringTable *createNewObject();

    int numStrings() const { return m_count; }
    void clearStringTable();
    // Reserves room for bytes more bytes and sets both arrays' growth step to entries.
    bool preAllocate(unsigned bytes, unsigned entries);
    // Appends s (its bytes by length) as a new entry; an empty s only when allowEmpty. A
    // failed append leaves the table as it was.
    bool appendToTable(bool allowEmpty, const StringBuffer &s);
    bool appendToTable(bool allowEmpty, const char *s, unsigned n);
    // Appends entry i to out; false when i is out of range.
    bool getStringUtf8(unsigned i, StringBuffer &out);
    // The index of the first entry at from or later containing s, searched within the entry
    // only (case folded for ASCII and Latin-1 letters when not caseSensitive); -1 when none
    // does or s is null.
    int findSubstring2(int from, const char *s, bool caseSensitive);
    // Each line of text as an entry (empty lines included; a last piece after the final line
    // feed only when not empty); trailing CR and LF are removed. True for null or empty text.
    bool appendStFromUtf8(const char *text, LogBase &log);
    // The fields of text between delim bytes as entries (empty fields included, an empty
    // text gives one empty entry). With quotes a double quote toggles quoting (delim is then
    // plain text); with backslash a backslash and the byte after it are taken literally.
    // Quotes and backslashes stay in the entries. True for null text.
    bool splitToTable(const char *text, char delim, bool quotes, bool backslash);
    // Every entry followed by CR LF, appended to out.
    bool saveStToSbUtf8(StringBuffer &out, LogBase &log);
    // Appends the lines of a text file in the charset, read in pieces of at most
    // maxLineLen - 1 bytes (line end included): a longer line becomes several entries. A
    // line ends at its first NUL. A UTF-8
    // byte-order mark at the start is skipped.
    bool appendStFromFile(unsigned maxLineLen, const char *charset, XString &path, LogBase &log);
    // Writes every entry as a line in the charset (no byte-order mark); flag has no effect.
    bool saveStToFile(const char *charset, bool flag, XString &path, LogBase &log);

    // Appends every key of the map, in map order (the map's keysToStringTable); false when
    // an append fails.
    bool appendKeysOf(_vmHashMap &map, LogBase &log);

    long long heapUsage() const override;

private:
    bool appendEntryLocked(const char *p, unsigned n);

    int m_count;
    StringBuffer m_block;
    ExtIntArray m_offsets;
    ExtIntArray m_lengths;

    _vmStringTable(const _vmStringTable &) = delete;
    _vmStringTable &operator=(const _vmStringTable &) = delete;
};

} // namespace velmora
