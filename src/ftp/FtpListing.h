// FtpDirListing: the parsed directory listing an FTP engine keeps (entries in listing order,
// a name hash, the detected style) and the parsers that fill it: style detection over LIST
// output, the Unix ("ls -l"), DOS-like ("Type 1", as IIS writes it), OpenVMS and NetWare
// parsers, the mainframe and exchange styles (FtpListingExchange.cpp), MLSD facts (RFC 3659 section 7) and NLST names; the XML forms of a listing.
//
// Entries are compact records: the fixed fields packed, the name and the other texts in one
// string pool of the listing (offsets, not pointers), so that a listing of 100,000 entries
// takes a few megabytes instead of a heap object per entry. The accessors read the records;
// entry() builds a vmFileInfo only for a caller that needs one object (built once per index,
// owned by the listing, valid until clear()).
//
// Listing dates without a zone are local time (converted to UTC when stored); MLSD times are
// UTC. Year inference for "Mon dd hh:mm" uses the current local date, which a test may pin
// with m_nowOverride. Parsers never fail: a line that does not fit is skipped.
#pragma once

#include "foundation/ExtPtrArray.h"
#include "foundation/StringBuffer.h"
#include "system/FileMatchingSpec.h"
#include "system/VelmoraSysTime.h"

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace velmora {

class LogBase;

// Style codes of the detected LIST layout.
enum FtpListingStyle {
    kFtpStyleUnix = 0,
    kFtpStyleType1 = 1,
    kFtpStyleNetware = 2,
    kFtpStyleOpenVms = 3,
    kFtpStyleConnectEnterprise = 4,
    kFtpStyleEdi = 5,
    kFtpStyleAs400 = 6,
    kFtpStyleGxs = 7,
    kFtpStyleMvs = 8,
    kFtpStyleEGateway = 9,
    kFtpStyleU1 = 10,
    kFtpStyleMvsZos = 12,
    kFtpStyleCway = 13,
    kFtpStyleTandem = 14,
    kFtpStyleOnePathPerLine = 15,
    kFtpStyleTypeNamePerLine = 16,
    kFtpStyleMlsd = 100,
    kFtpStyleNlst = 101
};

class FtpDirListing {
public:
    FtpDirListing();
    ~FtpDirListing();

    void clear();
    int size() const { return (int)m_records.size(); }
    // Entry i as one object (null out of range or when out of memory); the listing owns it.
    vmFileInfo *entry(int i) const;

    // The fields of entry i, read from its record: null, 0 or false out of range.
    const char *name(int i) const;
    long long fileSize(int i) const;
    bool isDirectory(int i) const { return flag(i, kRecDirectory); }
    bool isFile(int i) const { return flag(i, kRecFile); }
    bool isSymbolicLink(int i) const { return flag(i, kRecSymlink); }
    enum TextField { kTextPermType = 0, kTextPermissions = 1, kTextOwner = 2, kTextGroup = 3 };
    const char *text(int i, TextField which) const;
    enum TimeField { kTimeModified = 0, kTimeCreated = 1, kTimeLastAccess = 2 };
    bool getTime(int i, TimeField which, VelmoraFileTime &t) const;
    // What a probe (CWD) found out about an untyped entry: directory, or file.
    void setIsDirectory(int i);
    void setIsFile(int i);
    // The index stored under the exact name, else under its lower-case form, else -1.
    int dirHashLookup(const char *name) const;
    // The first entry that is not a directory with this name (exactly or ignoring case).
    int findFilename(const char *name, bool caseSensitive) const;

    // Splits text at LF into lines (every piece counts: a text ending in LF gives a last,
    // empty piece); NUL bytes become spaces.
    static void splitLines(const StringBuffer &text, std::vector<StringBuffer> &lines);
    // The same over n bytes, with each CR LF whose LF stands before offset crlfEnd read as
    // LF.
    static void splitLinesAt(const char *text, size_t n, size_t crlfEnd, std::vector<StringBuffer> &lines);

    // Detects the LIST style and parses the lines (pattern and bsd44 as the Unix parser
    // needs them). Returns the detected style, -1 when none matched.
    int populateDirEntries(bool quiet, std::vector<StringBuffer> &lines, const char *pattern, bool bsd44,
                           LogBase &log, bool logLines);
    // The same over a text, split as splitLinesAt splits it (a Unix listing is parsed line by
    // line as it stands, without the array of its lines).
    int populateDirText(bool quiet, const char *text, size_t n, size_t crlfEnd, const char *pattern, bool bsd44,
                        LogBase &log, bool logLines);
    void parseMlsdEntries(std::vector<StringBuffer> &lines, LogBase &log);
    bool parseMlsFacts(const StringBuffer &facts, vmFileInfo &fi, LogBase &log);
    void parseNlstEntries(std::vector<StringBuffer> &lines, LogBase &log);
    // Clears, converts CRLF to LF, splits and detects (as an application's own text).
    void testParse(const StringBuffer &text, const char *pattern, bool bsd44, LogBase &log);

    // The detection checks (each over the lines as given).
    static bool isTypeUnix(std::vector<StringBuffer> &lines);
    static bool isType1(std::vector<StringBuffer> &lines);
    static bool isTypeOpenVms(std::vector<StringBuffer> &lines);
    static bool isTypeNetware(std::vector<StringBuffer> &lines);
    static bool isTypeConnectEnterprise(std::vector<StringBuffer> &lines);
    static bool isTypeEdi(std::vector<StringBuffer> &lines);
    static bool isTypeMvs(std::vector<StringBuffer> &lines);
    static bool isTypeMvsZos(std::vector<StringBuffer> &lines);
    static bool isTypeGxs(std::vector<StringBuffer> &lines, LogBase &log);
    static bool isTypeAs400(std::vector<StringBuffer> &lines);
    static bool isTypeU1(std::vector<StringBuffer> &lines);
    static bool isTypeEGateway(std::vector<StringBuffer> &lines);
    static bool isTypeCway(std::vector<StringBuffer> &lines, LogBase &log);
    static bool isTypeNonStopTandem(std::vector<StringBuffer> &lines);
    static bool isTypeGlobalExchangeSvcs(std::vector<StringBuffer> &lines);
    static bool isSimpleOneFilePathPerLine(std::vector<StringBuffer> &lines);
    static bool isSimpleTypeAndName(std::vector<StringBuffer> &lines);

    // Parsers.
    void populateFromUnix(std::vector<StringBuffer> &lines, const char *pattern, bool bsd44, LogBase &log,
                          bool logLines);
    void populateFromType1(std::vector<StringBuffer> &lines, LogBase &log, bool logLines);
    void populateFromNetware(std::vector<StringBuffer> &lines, LogBase &log, bool logLines);
    void populateFromOpenVms(std::vector<StringBuffer> &lines, LogBase &log, bool logLines);
    // Mainframe, midrange and exchange styles (FtpListingExchange.cpp).
    void populateFromConnectEnterprise(std::vector<StringBuffer> &lines, LogBase &log, bool logLines);
    void populateFromEdi(std::vector<StringBuffer> &lines, LogBase &log, bool logLines);
    void populateFromMvs(std::vector<StringBuffer> &lines, LogBase &log, bool logLines);
    void populateFromMvsZos(std::vector<StringBuffer> &lines, LogBase &log, bool logLines);
    void populateFromGxs(std::vector<StringBuffer> &lines, LogBase &log, bool logLines);
    void populateFromAs400(std::vector<StringBuffer> &lines, LogBase &log, bool logLines);
    void populateFromU1(std::vector<StringBuffer> &lines, LogBase &log, bool logLines);
    void populateFromEGateway(std::vector<StringBuffer> &lines, LogBase &log, bool logLines);
    void populateFromCway(std::vector<StringBuffer> &lines, LogBase &log, bool logLines);
    void populateFromNonStopTandem(std::vector<StringBuffer> &lines, LogBase &log, bool logLines);
    void populateFromGlobalExchangeSvcs(std::vector<StringBuffer> &lines, LogBase &log, bool logLines);
    void populateFromOneFilePathPerLine(std::vector<StringBuffer> &lines, LogBase &log, bool logLines);
    void populateFromTypeNamePerLine(std::vector<StringBuffer> &lines, LogBase &log, bool logLines);

    // XML text escaped for element content and attribute values (&, <, >, ", ' and control
    // characters as character references; bytes invalid in XML 1.0 become U+FFFD).
    static void appendXmlEscaped(const char *text, StringBuffer &out);
    // The nlst document of the names (each trimmed, empty ones left out).
    static void nlstXml(std::vector<StringBuffer> &lines, StringBuffer &out);

    static int monthStrToNum(const char *token);
    // Fields at single spaces (every space ends one); a line trimmed with its whitespace runs
    // made single spaces; both at once.
    static void splitAtSpaces(const StringBuffer &s, std::vector<StringBuffer> &out);
    static void collapseLine(StringBuffer &s);
    static void collapsedFields(const StringBuffer &line, StringBuffer &collapsed, std::vector<StringBuffer> &fields);

    // The name hash: one open-addressing table of 32-bit slots, keyed by the name folded as
    // StringBuffer::toLowerCase folds it (names equal exactly or ignoring case share it). With
    // a table of 2^k slots, a slot holds the entry's index in its low k bits and the top 32-k
    // bits of the folded name's hash as a tag (kEmptySlot: empty); the index of a slot is the
    // hash's low k bits. Four bytes a slot keep the table of a large listing small enough for
    // the caches to hold most of it; the record (with the full hash) is read only on a tag
    // match.
    enum : uint32_t { kEmptySlot = 0xFFFFFFFFu };

    // Unix seconds taken as "now" by the parsers (0: the clock).
    long long m_nowOverride;
    int m_style;

private:
    // The record of one entry. The texts are offsets of NUL-terminated strings in m_pool
    // (offset 0 is the empty string); each time keeps its three precision flags in flags.
    struct Record {
        long long size;
        long long times[3];  // Unix seconds, in TimeField order
        uint32_t nameAt;
        uint32_t nameLen;
        uint32_t textAt[4];  // in TextField order
        uint32_t flags;
        uint32_t nameHash;  // the folded name's hash, set when the entry enters the name hash
    };
    enum {
        kRecDirectory = 1u << 0,
        kRecSymlink = 1u << 1,
        kRecFile = 1u << 2,
        // In the name hash, a later entry has exactly this name (an exact lookup passes it).
        kRecLaterSame = 1u << 31,
        // Per time (shifted by 3 * TimeField): has time, has seconds, from an unknown zone.
        kRecTimeShift = 3
    };
    bool flag(int i, uint32_t bit) const
    {
        return i >= 0 && i < (int)m_records.size() && (m_records[(size_t)i].flags & bit) != 0;
    }
    // Packs the entry as a record (the object stays the caller's); false when out of memory
    // or when the pool would outgrow its offsets.
    bool appendInfo(const vmFileInfo &fi);
    // The same for a new object, which is deleted.
    bool append(vmFileInfo *fi);
    // An entry of these fields (texts in TextField order, one time for all three); the
    // fields hold no NUL byte.
    bool appendFields(const StringBuffer &name, const StringBuffer *const texts[4], long long size, uint32_t flags,
                      const VelmoraFileTime &when);
    // Stores the name and the texts and appends the record with them.
    bool appendRecord(Record &r, const char *name, unsigned nameLen, const char *const texts[4],
                      const unsigned lens[4]);
    // The text's offset in the pool (a text equal to the last one stored for this field shares
    // its bytes); false when the pool is full.
    bool poolText(int field, const char *s, unsigned n, uint32_t &at);
    // A fresh entry's fields as a reused object: what a new vmFileInfo holds.
    static void resetInfo(vmFileInfo &fi);
    // The object's fields from the record.
    void fillInfo(const Record &r, vmFileInfo &fi) const;
    static void unpackTime(const Record &r, int which, VelmoraFileTime &t);
    // Sets the flag in the record and the member in the entry's object if one was built.
    void setFlag(int i, uint32_t bit, bool vmFileInfo::*member);
    const Record *record(int i) const
    {
        return i >= 0 && i < (int)m_records.size() ? &m_records[(size_t)i] : nullptr;
    }
    // A new entry of that name with the is-file flag set (null when out of memory).
    static vmFileInfo *newEntry(const StringBuffer &name);
    // The current local date and time with the given parts replaced (y 0: keep the date;
    // h -1: keep the time), stored as the entry's times.
    void setFields(vmFileInfo &fi, int y, int mo, int d, int h, int mi, int s, bool hasTime, bool hasSeconds);
    bool dirHashLookupExact(const char *name) const
    {
        uint32_t len = 0;
        uint32_t h = hashFoldedLen(name, len);
        return lastExact(name, h, len) >= 0;
    }
    void addToDirHash(int index);

    static uint32_t hashFolded(const char *name);
    // The same, with the name's length.
    static uint32_t hashFoldedLen(const char *name, uint32_t &len);
    // Stores the entry's hash in its record and the entry in the first free slot of its run,
    // marking an earlier entry of exactly this name on the way as passed over. Entries enter
    // in listing order, and without removals those of one hash then stand in the run from
    // their home slot in listing order too: a lookup of the first match stops at it.
    void insertSlot(uint32_t hash, int index);
    void rehash(size_t capacity);
    // Whether n entries fit the table without passing its load limit.
    bool slotsHold(size_t n) const { return n * 2 <= m_slots.size(); }
    // With the folded hash of the name: the last entry of exactly this name, the first whose
    // folded name equals the folded name, the first non-directory of exactly this name or of this name ignoring ASCII case.
    int lastExact(const char *name, uint32_t hash, uint32_t len) const;
    int firstFolded(const char *name, uint32_t hash) const;
    int firstFileExact(const char *name) const;
    int firstFileNoCase(const char *name) const;
    // The current local time (or the override); inside a NowScope, the time read when the
    // scope began.
    void nowLocal(VelmoraSysTime &t) const;
    // Reads the clock once for the lines of one parse: a large listing otherwise asks the
    // time-zone rules twice per line.
    class NowScope {
    public:
        explicit NowScope(FtpDirListing &d);
        ~NowScope();

    private:
        FtpDirListing &m_dir;
        bool m_outer;
    };
    // Stores local fields as the entry's three times (UTC), with the precision flags.
    void setLocalTimes(vmFileInfo &fi, VelmoraSysTime &local, bool hasTime, bool hasSeconds);
    void localFileTime(VelmoraSysTime &local, bool hasTime, bool hasSeconds, VelmoraFileTime &ft);
    int inferYear(int month, int day) const;
    // "Mon dd hh:mm" (the year inferred) or "Mon dd yyyy" (midnight) as the entry's times.
    void setMonthDayTime(vmFileInfo &fi, const StringBuffer &month, const StringBuffer &day,
                         const StringBuffer &timeYear);
    void monthDayTime(const StringBuffer &month, const StringBuffer &day, const StringBuffer &timeYear,
                      VelmoraFileTime &ft);

    // The Unix parser over lines that nextLine(StringBuffer &) gives one by one (false at the
    // end).
    template <typename NextLine>
    void parseUnixLines(NextLine nextLine, const char *pattern, bool bsd44, LogBase &log,
                        bool logLines);

    // Room in the name hash for the entries of numLines lines and their lower-case aliases.
    void reserveFor(size_t numLines);

    // While one is alive, appended entries wait outside the name hash; they are hashed
    // together when the outermost one ends. For parsers that look nothing up while they run.
    class HashBatch {
    public:
        explicit HashBatch(FtpDirListing &d);
        ~HashBatch();

    private:
        FtpDirListing &m_dir;
        bool m_outer;
    };
    void hashPending();

    std::vector<Record> m_records;
    // The texts of the records.
    std::vector<char> m_pool;
    // The last text stored per field (offset and length), shared by the next equal one.
    uint32_t m_lastTextAt[4];
    uint32_t m_lastTextLen[4];
    // The objects entry() built, by index (grown on demand).
    mutable std::vector<vmFileInfo *> m_objects;
    std::vector<uint32_t> m_slots;
    bool m_hashDeferred;
    // The entries from this index on are not in the name hash yet.
    int m_hashFrom;
    bool m_nowHeld;
    VelmoraSysTime m_nowHeldTime;
    // UTC seconds of each local minute converted during this listing.
    std::unordered_map<long long, long long> m_utcOfLocalMinute;
    // The last minute converted (-1: none).
    long long m_lastMinuteKey;
    long long m_lastMinuteUtc;

    FtpDirListing(const FtpDirListing &) = delete;
    FtpDirListing &operator=(const FtpDirListing &) = delete;
};

} // namespace velmora
