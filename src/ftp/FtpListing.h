// FtpDirListing: the parsed directory listing an FTP engine keeps (entries in listing order,
// a name hash, the detected style) and the parsers that fill it: style detection over LIST
// output, the Unix ("ls -l"), DOS-like ("Type 1", as IIS writes it), OpenVMS and NetWare
// parsers, MLSD facts (RFC 3659 section 7) and NLST names; the XML forms of a listing.
//
// Listing dates without a zone are local time (converted to UTC when stored); MLSD times are
// UTC. Year inference for "Mon dd hh:mm" uses the current local date, which a test may pin
// with m_nowOverride. Parsers never fail: a line that does not fit is skipped.
#pragma once

#include "foundation/ExtPtrArray.h"
#include "foundation/StringBuffer.h"
#include "system/FileMatchingSpec.h"

#include <string>
#include <unordered_map>
#include <vector>

namespace velmora {

class LogBase;
class VelmoraSysTime;

// Style codes of the detected LIST layout.
enum FtpListingStyle {
    kFtpStyleUnix = 0,
    kFtpStyleType1 = 1,
    kFtpStyleNetware = 2,
    kFtpStyleOpenVms = 3,
    kFtpStyleMlsd = 100,
    kFtpStyleNlst = 101
};

class FtpDirListing {
public:
    FtpDirListing();
    ~FtpDirListing();

    void clear();
    int size() const { return m_entries.getSize(); }
    vmFileInfo *entry(int i) const;
    // The index stored under the exact name, else under its lower-case form, else -1.
    int dirHashLookup(const char *name) const;
    // The first entry that is not a directory with this name (exactly or ignoring case).
    int findFilename(const char *name, bool caseSensitive) const;

    // Splits text at LF into lines (every piece counts: a text ending in LF gives a last,
    // empty piece); NUL bytes become spaces.
    static void splitLines(const StringBuffer &text, std::vector<StringBuffer> &lines);

    // Detects the LIST style and parses the lines (pattern and bsd44 as the Unix parser
    // needs them). Returns the detected style, -1 when none matched.
    int populateDirEntries(bool quiet, std::vector<StringBuffer> &lines, const char *pattern, bool bsd44,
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

    // Parsers.
    void populateFromUnix(std::vector<StringBuffer> &lines, const char *pattern, bool bsd44, LogBase &log,
                          bool logLines);
    void populateFromType1(std::vector<StringBuffer> &lines, LogBase &log, bool logLines);
    void populateFromNetware(std::vector<StringBuffer> &lines, LogBase &log, bool logLines);
    void populateFromOpenVms(std::vector<StringBuffer> &lines, LogBase &log, bool logLines);

    // XML text escaped for element content and attribute values (&, <, >, ", ' and control
    // characters as character references; bytes invalid in XML 1.0 become U+FFFD).
    static void appendXmlEscaped(const char *text, StringBuffer &out);
    // The nlst document of the names (each trimmed, empty ones left out).
    static void nlstXml(std::vector<StringBuffer> &lines, StringBuffer &out);

    static int monthStrToNum(const char *token);

    // Unix seconds taken as "now" by the parsers (0: the clock).
    long long m_nowOverride;
    int m_style;

private:
    bool append(vmFileInfo *fi);
    void addToDirHash(const StringBuffer &name, int index);
    // The current local time (or the override).
    void nowLocal(VelmoraSysTime &t) const;
    // Stores local fields as the entry's three times (UTC), with the precision flags.
    void setLocalTimes(vmFileInfo &fi, VelmoraSysTime &local, bool hasTime, bool hasSeconds);
    int inferYear(int month, int day) const;
    // "Mon dd hh:mm" (the year inferred) or "Mon dd yyyy" (midnight) as the entry's times.
    void setMonthDayTime(vmFileInfo &fi, const StringBuffer &month, const StringBuffer &day,
                         const StringBuffer &timeYear);

    ExtPtrArray m_entries;
    std::unordered_map<std::string, int> m_hash;

    FtpDirListing(const FtpDirListing &) = delete;
    FtpDirListing &operator=(const FtpDirListing &) = delete;
};

} // namespace velmora
