// Listing styles of mainframe and midrange hosts (MVS, MVS z/OS, AS/400, NonStop Tandem), of
// business-document exchange servers (Connect:Enterprise, EDI, GXS, Global eXchange Services,
// Enterprise Gateway, CWAY, U1) and the two minimal forms (one path per line, type and name
// per line): their detection checks and their parsers. Numbers are read with bounded field
// widths, so no input can overflow them.
#include "ftp/FtpListing.h"

#include "foundation/LogBase.h"
#include "system/VelmoraFileTime.h"
#include "system/VelmoraSysTime.h"

#include <stdio.h>
#include <string.h>

namespace velmora {

namespace {

// Splits at spaces with double quotes grouping (quotes kept out of the fields). A run of
// spaces separates once: these hosts align their columns with runs of spaces, which would
// otherwise shift every field after the first run.
void quotedFieldsOf(const StringBuffer &s, std::vector<StringBuffer> &out)
{
    out.clear();
    bool quoted = false, inField = false;
    for (const char *p = s.getString(); *p; ++p) {
        if (*p == '\r' || *p == '\n')
            continue;
        if (*p == '"') {
            quoted = !quoted;
            if (!inField) {
                out.emplace_back();
                inField = true;
            }
            continue;
        }
        if (*p == ' ' && !quoted) {
            inField = false;
            continue;
        }
        if (!inField) {
            out.emplace_back();
            inField = true;
        }
        out.back().appendChar(*p);
    }
}

int countChar(const StringBuffer &s, char c)
{
    int n = 0;
    for (unsigned i = 0; i < s.getSize(); ++i)
        n += s.charAt(i) == c;
    return n;
}

bool isDecimal(const StringBuffer &s)
{
    if (s.getSize() == 0)
        return false;
    for (unsigned i = 0; i < s.getSize(); ++i)
        if (s.charAt(i) < '0' || s.charAt(i) > '9')
            return false;
    return true;
}

long long int64Of(const StringBuffer &s)
{
    const char *p = s.getString();
    while (*p == ' ')
        ++p;
    bool neg = false;
    if (*p == '-' || *p == '+')
        neg = *p++ == '-';
    long long v = 0;
    while (*p >= '0' && *p <= '9') {
        if (v < 922337203685477580LL)
            v = v * 10 + (*p - '0');
        ++p;
    }
    return neg ? -v : v;
}

int fixYear(int y)
{
    if (y < 50)
        y += 2000;
    if (y < 100)
        y += 1900;
    return y;
}

uint16_t clamp16(int v, int lo, int hi) { return (uint16_t)(v < lo ? lo : (v > hi ? hi : v)); }

} // namespace

// ---- Detection checks ----

bool FtpDirListing::isTypeConnectEnterprise(std::vector<StringBuffer> &lines)
{
    size_t from = lines.size() < 6 ? 0 : lines.size() - 5;
    for (size_t i = from; i < lines.size(); ++i)
        if (lines[i].containsSubstring("Total number of batches listed"))
            return true;
    return false;
}

bool FtpDirListing::isTypeEdi(std::vector<StringBuffer> &lines)
{
    return !lines.empty() && lines[0].containsSubstring("Control #") && lines[0].containsSubstring("Sender ID");
}

bool FtpDirListing::isTypeMvs(std::vector<StringBuffer> &lines)
{
    if (lines.empty())
        return false;
    const StringBuffer &l = lines[0];
    return l.containsSubstring("Recfm") && l.containsSubstring("Lrecl") && l.containsSubstring("BlkSz") &&
           l.containsSubstring("Dsorg") && l.containsSubstring("Dsname") && l.beginsWith("Volume Unit");
}

bool FtpDirListing::isTypeMvsZos(std::vector<StringBuffer> &lines)
{
    return !lines.empty() && lines[0].containsSubstring(" CT=") && lines[0].containsSubstring(" BID=");
}

bool FtpDirListing::isTypeGxs(std::vector<StringBuffer> &lines, LogBase &log)
{
    for (size_t i = 0; i < lines.size() && i < 20; ++i) {
        if (lines[i].containsSubstring("*MEM") || lines[i].containsSubstring("*FILE") ||
            lines[i].containsSubstring("*STMF")) {
            log.LogInfo("Looks like an AS/400 directory listing...");
            return false;
        }
    }
    for (size_t i = 0; i < lines.size() && i < 5; ++i) {
        const StringBuffer &l = lines[i];
        if (l.containsSubstring("Filename") && l.containsSubstring("Sender") && l.containsSubstring("Class") &&
            l.containsSubstring("Size"))
            return true;
    }
    return false;
}

bool FtpDirListing::isTypeAs400(std::vector<StringBuffer> &lines)
{
    bool any = false;
    for (size_t i = 0; i < lines.size() && i < 5; ++i) {
        StringBuffer c(lines[i]);
        collapseLine(c);
        if (c.getSize() == 0 || c.beginsWith("250"))
            continue;
        std::vector<StringBuffer> f;
        splitAtSpaces(c, f);
        if (f.size() == 3) {
            if (!f[1].equals("*MEM"))
                return false;
        } else if (f.size() == 5) {
            if (c.containsSubstring("*DOC"))
                return true;
            continue;
        } else if (f.size() >= 6) {
            if (c.containsSubstring("*STMF"))
                return true;
            if (!((f[2].containsChar('/') || f[2].containsChar('.')) && f[3].containsChar(':')))
                return false;
        } else {
            return false;
        }
        any = true;
    }
    return any;
}

bool FtpDirListing::isTypeU1(std::vector<StringBuffer> &lines)
{
    for (size_t i = 0; i < lines.size() && i < 4; ++i) {
        StringBuffer t(lines[i]);
        t.replaceAllOccurances(" ", "");
        t.trim2();
        if (t.equals("sizedatetimename"))
            return true;
    }
    return false;
}

bool FtpDirListing::isTypeEGateway(std::vector<StringBuffer> &lines)
{
    for (size_t i = 0; i < lines.size() && i < 5; ++i) {
        StringBuffer c(lines[i]);
        collapseLine(c);
        if (c.getSize() == 0 || c.beginsWith("226 Transfer"))
            return true;
        std::vector<StringBuffer> f;
        splitAtSpaces(c, f);
        if (f.size() != 9 || isDecimal(f[0]) || !isDecimal(f[1]) || !isDecimal(f[3]) || !isDecimal(f[4]) ||
            !isDecimal(f[6]))
            return false;
    }
    return !lines.empty();
}

bool FtpDirListing::isTypeCway(std::vector<StringBuffer> &lines, LogBase &log)
{
    for (size_t i = 0; i < lines.size() && i < 10; ++i) {
        const StringBuffer &l = lines[i];
        if (l.containsSubstring("*DOC") || l.containsSubstring("*MEM") || l.containsSubstring("*FILE") ||
            l.containsSubstring("*STMF")) {
            log.LogInfo("Looks like an AS/400 directory listing...");
            return false;
        }
    }
    for (StringBuffer &l : lines) {
        if (l.containsSubstring("MSGKEY") && l.containsSubstring("Sender")) {
            log.LogInfo("Looks like a GXS directory listing...");
            return false;
        }
    }
    bool any = false;
    for (size_t i = 0; i < lines.size() && i < 5; ++i) {
        StringBuffer c;
        std::vector<StringBuffer> f;
        collapsedFields(lines[i], c, f);
        if (f.size() != 7)
            continue;
        if (!f[3].containsChar('.') || countChar(f[5], '.') != 2)
            return false;
        any = true;
    }
    return any;
}

bool FtpDirListing::isTypeNonStopTandem(std::vector<StringBuffer> &lines)
{
    for (size_t i = 0; i < lines.size() && i < 4; ++i) {
        StringBuffer t(lines[i]);
        t.trimRight2();
        if (t.beginsWith("File") && t.endsWith("RWEP"))
            return true;
    }
    return false;
}

bool FtpDirListing::isTypeGlobalExchangeSvcs(std::vector<StringBuffer> &lines)
{
    return !lines.empty() && lines[0].beginsWith("Sender") && lines[0].containsSubstring("ILOG");
}

bool FtpDirListing::isSimpleOneFilePathPerLine(std::vector<StringBuffer> &lines)
{
    for (size_t i = 0; i < lines.size() && i < 20; ++i) {
        StringBuffer c(lines[i]);
        collapseLine(c);
        if (c.getSize() == 0)
            continue;
        if (c.containsChar(' '))
            return false;
    }
    return true;
}

bool FtpDirListing::isSimpleTypeAndName(std::vector<StringBuffer> &lines)
{
    if (lines.empty())
        return false;
    StringBuffer t(lines[0]);
    t.trim2();
    return t.equals("Type  Name");
}

// ---- Parsers ----

vmFileInfo *FtpDirListing::newEntry(const StringBuffer &name)
{
    vmFileInfo *fi = vmFileInfo::createNewObject();
    if (!fi)
        return nullptr;
    fi->m_path.setString(name);
    fi->m_isFile = true;
    return fi;
}

void FtpDirListing::setFields(vmFileInfo &fi, int y, int mo, int d, int h, int mi, int s, bool hasTime,
                              bool hasSeconds)
{
    VelmoraSysTime t;
    nowLocal(t);
    if (y > 0) {
        t.m_year = clamp16(y, 1601, 30827);
        t.m_month = clamp16(mo, 1, 12);
        t.m_day = clamp16(d, 1, 31);
    }
    if (h >= 0) {
        t.m_hour = clamp16(h, 0, 23);
        t.m_minute = clamp16(mi, 0, 59);
        t.m_second = clamp16(s, 0, 59);
    }
    setLocalTimes(fi, t, hasTime, hasSeconds);
}

void FtpDirListing::populateFromConnectEnterprise(std::vector<StringBuffer> &lines, LogBase &, bool)
{
    for (StringBuffer &raw : lines) {
        StringBuffer c;
        std::vector<StringBuffer> f;
        collapsedFields(raw, c, f);
        if (f.size() <= 8)
            continue;
        StringBuffer name;
        for (size_t i = 8; i < f.size(); ++i) {
            StringBuffer part(f[i]);
            collapseLine(part);
            if (!part.getSize())
                continue;
            if (name.getSize())
                name.appendChar(' ');
            name.append(part);
        }
        if (f[3].getSize()) {
            name.appendChar('.');
            name.append(f[3]);
        }
        vmFileInfo *fi = newEntry(name);
        if (!fi)
            return;
        if (f[0].getSize() > 9) {
            fi->m_permissions.appendN(f[0].getString(), 10);
            fi->m_listingKind.setString("batchStatusFlags");
        }
        fi->m_owner.setString(f[3]);
        fi->m_size = int64Of(f[4]);
        setMonthDayTime(*fi, f[5], f[6], f[7]);
        if (!append(fi))
            return;
    }
}

void FtpDirListing::populateFromEdi(std::vector<StringBuffer> &lines, LogBase &log, bool logLines)
{
    for (size_t i = 1; i < lines.size(); ++i) {
        std::vector<StringBuffer> f;
        quotedFieldsOf(lines[i], f);
        if (f.size() <= 6)
            continue;
        StringBuffer name(f[6]);
        name.appendChar('.');
        name.append(f[0]);
        vmFileInfo *fi = newEntry(name);
        if (!fi)
            return;
        fi->m_owner.setString(f[3]);
        fi->m_size = int64Of(f[4]);
        int mo = 0, d = 0, h = 0, mi = 0;
        if (sscanf(f[5].getString(), "%02d%02d/%02d%02d", &mo, &d, &h, &mi) == 4) {
            VelmoraSysTime now;
            nowLocal(now);
            setFields(*fi, now.m_year, mo, d, h, mi, 0, true, false);
        } else {
            setFields(*fi, 0, 0, 0, -1, 0, 0, true, true);
        }
        if (logLines) {
            log.LogDataSb("filename", fi->m_path);
            log.LogDataInt64("fileSize", fi->m_size);
        }
        if (!append(fi))
            return;
    }
}

void FtpDirListing::populateFromMvs(std::vector<StringBuffer> &lines, LogBase &log, bool logLines)
{
    for (size_t i = 1; i < lines.size(); ++i) {
        StringBuffer line(lines[i]);
        line.trimTrailingCRLFs();
        if (logLines)
            log.LogDataSb("line", line);
        if (line.beginsWith("Volume Unit")) {
            if (logLines)
                log.LogInfo("Reached end of dir listing because Volume Unit found.");
            return;
        }
        std::vector<StringBuffer> f;
        quotedFieldsOf(line, f);
        const StringBuffer *name = nullptr, *size = nullptr, *date = nullptr;
        if (f.size() >= 10) {
            size = &f[7];
            name = &f[9];
            date = &f[2];
        } else if (f.size() == 9) {
            size = &f[6];
            name = &f[8];
            date = &f[2];
        } else if (f.size() == 5 && line.containsSubstring("Error determining attributes")) {
            name = &f[4];
        } else if (f.size() == 4) {
            name = &f[3];
        } else if (f.size() == 2) {
            name = &f[1];
        } else {
            if (logLines) {
                log.LogDataLong("numFields", (long)f.size());
                log.LogInfo("Skipping line...");
            }
            continue;
        }
        vmFileInfo *fi = newEntry(*name);
        if (!fi)
            return;
        fi->m_size = size ? int64Of(*size) : 0;
        int y = 0, mo = 0, d = 0;
        if (date && sscanf(date->getString(), "%04d/%02d/%02d", &y, &mo, &d) == 3) {
            setFields(*fi, y, mo, d, 0, 0, 0, false, true);
        } else if (!date) {
            setFields(*fi, 0, 0, 0, 0, 0, 0, false, true);
        } else {
            setFields(*fi, 0, 0, 0, -1, 0, 0, true, true);
        }
        if (logLines) {
            log.LogDataSb("filename", fi->m_path);
            log.LogDataInt64("fileSize", fi->m_size);
        }
        if (!append(fi))
            return;
    }
}

void FtpDirListing::populateFromMvsZos(std::vector<StringBuffer> &lines, LogBase &log, bool logLines)
{
    for (size_t i = 1; i < lines.size(); ++i) {
        const StringBuffer &line = lines[i];
        if (!line.containsSubstring("BID=") || !line.containsSubstring("CT="))
            continue;
        if (line.beginsWith("226 List complete"))
            return;
        std::vector<StringBuffer> f;
        quotedFieldsOf(line, f);
        if (f.size() < 4)
            continue;
        StringBuffer name(f[3]);
        name.replaceFirstOccurance("BID=", "", false);
        vmFileInfo *fi = newEntry(name);
        if (!fi)
            return;
        const char *dot = name.findLastChar('.');
        int v[6] = {0, 0, 0, 0, 0, 0};
        if (name.getSize() > 12 && dot &&
            sscanf(dot + 1, "%02d%02d%02d%02d%02d%02d", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5]) == 6)
            setFields(*fi, v[0] + 2000, v[1], v[2], v[3], v[4], v[5], true, true);
        else
            setFields(*fi, 0, 0, 0, -1, 0, 0, true, true);
        if (logLines) {
            log.LogDataSb("filename", fi->m_path);
            log.LogDataInt64("fileSize", fi->m_size);
        }
        if (!append(fi))
            return;
    }
}

void FtpDirListing::populateFromGxs(std::vector<StringBuffer> &lines, LogBase &, bool)
{
    size_t start = lines.size();
    for (size_t i = 0; i < lines.size(); ++i) {
        const StringBuffer &l = lines[i];
        if (l.containsSubstring("Filename") && l.containsSubstring("Sender") && l.containsSubstring("Class") &&
            l.containsSubstring("Size")) {
            start = i + 1;
            break;
        }
    }
    for (size_t i = start; i < lines.size(); ++i) {
        StringBuffer c(lines[i]);
        collapseLine(c);
        if (c.beginsWith("250"))
            continue;
        std::vector<StringBuffer> f;
        splitAtSpaces(c, f);
        if (f.size() != 7)
            continue;
        vmFileInfo *fi = newEntry(f[0]);
        if (!fi)
            return;
        fi->m_owner.setString(f[1]);
        fi->m_group.setString(f[2]);
        fi->m_size = int64Of(f[4]);
        int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
        bool date = sscanf(f[5].getString(), "%02d%02d%02d", &y, &mo, &d) == 3;
        bool time = sscanf(f[6].getString(), "%02d%02d%02d", &h, &mi, &s) == 3;
        if (!time)
            h = mi = s = 0;
        setFields(*fi, date ? fixYear(y) : 0, mo, d, h, mi, s, time, true);
        if (!append(fi))
            return;
    }
}

void FtpDirListing::populateFromAs400(std::vector<StringBuffer> &lines, LogBase &log, bool logLines)
{
    bool skipped250 = false;
    for (StringBuffer &raw : lines) {
        StringBuffer c(raw);
        collapseLine(c);
        if (!skipped250 && c.beginsWith("250 ")) {
            skipped250 = true;
            continue;
        }
        if (c.getSize() == 0)
            continue;
        // At most 6 fields, the last holding the rest of the line.
        std::vector<StringBuffer> f;
        const char *p = c.getString();
        while (*p && f.size() < 5) {
            const char *sp = strchr(p, ' ');
            f.emplace_back();
            if (!sp) {
                f.back().append(p);
                p += strlen(p);
                break;
            }
            f.back().appendN(p, (unsigned)(sp - p));
            p = sp + 1;
        }
        if (*p) {
            f.emplace_back();
            f.back().append(p);
        }
        const StringBuffer *owner = nullptr, *size = nullptr, *date = nullptr, *time = nullptr, *type = nullptr,
                           *name = nullptr;
        if (f.size() == 6) {
            owner = &f[0];
            size = &f[1];
            date = &f[2];
            time = &f[3];
            type = &f[4];
            name = &f[5];
        } else if (f.size() == 5) {
            owner = size = &f[0];
            date = &f[1];
            time = &f[2];
            type = &f[3];
            name = &f[4];
        } else if (f.size() == 3) {
            owner = &f[0];
            type = &f[1];
            name = &f[2];
        } else {
            continue;
        }
        StringBuffer n(*name);
        bool dir = type->containsSubstring("DIR") || n.endsWith("/");
        if (n.endsWith("/"))
            n.shorten(1);
        vmFileInfo *fi = newEntry(n);
        if (!fi)
            return;
        fi->m_owner.setString(*owner);
        fi->m_size = size ? int64Of(*size) : 0;
        fi->m_isDirectory = dir;
        fi->m_isFile = !dir;
        int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
        bool haveDate = false;
        if (date) {
            if (date->containsChar('/'))
                haveDate = sscanf(date->getString(), "%4d/%4d/%6d", &mo, &d, &y) == 3;
            else
                haveDate = sscanf(date->getString(), "%4d.%4d.%6d", &d, &mo, &y) == 3;
        }
        bool haveTime = time && sscanf(time->getString(), "%4d:%4d:%4d", &h, &mi, &s) == 3;
        if (!haveTime)
            h = mi = s = 0;
        setFields(*fi, haveDate ? fixYear(y) : 0, mo, d, h, mi, s, haveTime, true);
        if (logLines) {
            log.LogDataInt64("fileSize", fi->m_size);
            log.LogDataSb("filename", fi->m_path);
        }
        if (!append(fi))
            return;
    }
}

void FtpDirListing::populateFromU1(std::vector<StringBuffer> &lines, LogBase &, bool)
{
    for (StringBuffer &raw : lines) {
        StringBuffer c;
        std::vector<StringBuffer> f;
        collapsedFields(raw, c, f);
        bool shape = f.size() == 4 || (f.size() == 5 && c.containsSubstring("<DIR>"));
        if (!shape || countChar(f[1], '-') != 2 || countChar(f[2], ':') != 2 || f[3].equals(".") ||
            f[3].equals(".."))
            continue;
        if (dirHashLookupExact(f[3].getString()))
            continue;
        vmFileInfo *fi = newEntry(f[3]);
        if (!fi)
            return;
        fi->m_size = int64Of(f[0]);
        char mon[4] = {0};
        int d = 0, y = 0, h = 0, mi = 0, s = 0;
        bool date = sscanf(f[1].getString(), "%3[^-]-%02d-%04d", mon, &d, &y) == 3;
        bool time = sscanf(f[2].getString(), "%02d:%02d:%02d", &h, &mi, &s) == 3;
        setFields(*fi, date ? y : 0, date ? monthStrToNum(mon) : 0, d, time ? h : 0, mi, s, time, true);
        if (!append(fi))
            return;
    }
}

void FtpDirListing::populateFromEGateway(std::vector<StringBuffer> &lines, LogBase &, bool)
{
    for (StringBuffer &raw : lines) {
        StringBuffer c;
        std::vector<StringBuffer> f;
        collapsedFields(raw, c, f);
        if (f.size() != 9)
            continue;
        vmFileInfo *fi = newEntry(f[8]);
        if (!fi)
            return;
        if (f[0].getSize() > 9) {
            fi->m_permissions.appendN(f[0].getString(), 10);
            fi->m_listingKind.setString("batchStatusFlags");
        }
        fi->m_owner.setString(f[2]);
        fi->m_size = int64Of(f[3]);
        VelmoraSysTime now;
        nowLocal(now);
        int h = 0, mi = 0;
        bool time = sscanf(f[7].getString(), "%02d:%02d", &h, &mi) == 2;
        int d = (int)int64Of(f[6]);
        setFields(*fi, now.m_year, monthStrToNum(f[5].getString()), d, time ? h : 0, time ? mi : 0, 0, time, false);
        if (!append(fi))
            return;
    }
}

void FtpDirListing::populateFromCway(std::vector<StringBuffer> &lines, LogBase &, bool)
{
    for (StringBuffer &raw : lines) {
        StringBuffer c;
        std::vector<StringBuffer> f;
        collapsedFields(raw, c, f);
        if (f.size() != 7)
            continue;
        vmFileInfo *fi = newEntry(f[6]);
        if (!fi)
            return;
        fi->m_owner.setString(f[0]);
        fi->m_size = int64Of(f[2]);
        int d = 0, mo = 0, h = 0, mi = 0, s = 0;
        bool date = sscanf(f[3].getString(), "%02d.%02d", &d, &mo) == 2;
        bool time = sscanf(f[5].getString(), "%02d.%02d.%02d", &h, &mi, &s) == 3;
        setFields(*fi, date ? (int)int64Of(f[4]) : 0, mo, d, time ? h : 0, mi, s, time, time);
        if (!append(fi))
            return;
    }
}

void FtpDirListing::populateFromNonStopTandem(std::vector<StringBuffer> &lines, LogBase &, bool)
{
    size_t start = lines.size();
    for (size_t i = 0; i < lines.size(); ++i) {
        StringBuffer t(lines[i]);
        t.trimRight2();
        if (t.beginsWith("File") && t.endsWith("RWEP")) {
            start = i + 1;
            break;
        }
    }
    for (size_t i = start; i < lines.size(); ++i) {
        StringBuffer c;
        std::vector<StringBuffer> f;
        collapsedFields(lines[i], c, f);
        if (f.size() < 5 || countChar(f[3], '-') != 2 || countChar(f[4], ':') != 2 || f[0].equals(".") ||
            f[0].equals(".."))
            continue;
        if (dirHashLookupExact(f[0].getString()))
            continue;
        vmFileInfo *fi = newEntry(f[0]);
        if (!fi)
            return;
        char mon[4] = {0};
        int d = 0, y = 0, h = 0, mi = 0, s = 0;
        bool date = sscanf(f[3].getString(), "%02d-%3[^-]-%02d", &d, mon, &y) == 3;
        bool time = sscanf(f[4].getString(), "%02d:%02d:%02d", &h, &mi, &s) == 3;
        if (date)
            y += (y >= 51 && y <= 99) ? 1900 : 2000;
        setFields(*fi, date ? y : 0, date ? monthStrToNum(mon) : 0, d, time ? h : 0, mi, s, time, true);
        if (!append(fi))
            return;
    }
}

void FtpDirListing::populateFromGlobalExchangeSvcs(std::vector<StringBuffer> &lines, LogBase &log, bool)
{
    LogContextExitor ctx(log, "populateFromGlobalExchangeSvcs", log.m_verboseLogging);
    int col = -1;
    for (StringBuffer &raw : lines) {
        if (col < 0) {
            if (raw.beginsWith("Sender") && raw.containsSubstring("ILOG"))
                col = raw.indexOf("ILOG");
            continue;
        }
        StringBuffer line(raw);
        line.trim2();
        if ((int)line.getSize() <= col)
            continue;
        StringBuffer owner;
        if (col > 1)
            owner.appendN(line.getString(), (unsigned)(col - 1));
        owner.trim2();
        StringBuffer rest(line.getString() + col);
        StringBuffer c;
        std::vector<StringBuffer> f;
        collapsedFields(rest, c, f);
        if (f.size() != 4)
            continue;
        vmFileInfo *fi = newEntry(f[3]);
        if (!fi)
            return;
        fi->m_owner.setString(owner);
        const StringBuffer &dt = f[2];
        if (dt.getSize() > 12) {
            const char *s = dt.getString();
            int d = (s[0] - '0') * 10 + (s[1] - '0');
            char mon[4] = {s[2], s[3], s[4], 0};
            int y = (s[5] - '0') * 10 + (s[6] - '0');
            int h = 0, mi = 0;
            bool time = sscanf(s + 8, "%02d:%02d", &h, &mi) == 2;
            setFields(*fi, fixYear(y), monthStrToNum(mon), d, time ? h : 0, mi, 0, time, true);
        } else {
            setFields(*fi, 0, 0, 0, -1, 0, 0, true, true);
        }
        if (!append(fi))
            return;
    }
}

void FtpDirListing::populateFromOneFilePathPerLine(std::vector<StringBuffer> &lines, LogBase &, bool)
{
    for (StringBuffer &raw : lines) {
        StringBuffer t(raw);
        t.trim2();
        if (t.getSize() == 0)
            continue;
        vmFileInfo *fi = newEntry(t);
        if (!fi)
            return;
        fi->m_isFile = false;
        VelmoraSysTime now;
        nowLocal(now);
        setLocalTimes(*fi, now, true, true);
        fi->m_lastModified.m_fromUnknownTimezone = fi->m_created.m_fromUnknownTimezone =
            fi->m_lastAccess.m_fromUnknownTimezone = false;
        if (!append(fi))
            return;
    }
}

void FtpDirListing::populateFromTypeNamePerLine(std::vector<StringBuffer> &lines, LogBase &, bool)
{
    for (size_t i = 1; i < lines.size(); ++i) {
        StringBuffer t(lines[i]);
        t.trim2();
        if (t.getSize() <= 4 || !t.containsChar(' '))
            continue;
        const char *p = strchr(t.getString(), ' ');
        while (*p == ' ')
            ++p;
        vmFileInfo *fi = newEntry(StringBuffer(p));
        if (!fi)
            return;
        fi->m_isDirectory = t.beginsWith("dir");
        fi->m_isFile = true;
        VelmoraSysTime now;
        nowLocal(now);
        setLocalTimes(*fi, now, true, true);
        fi->m_lastModified.m_fromUnknownTimezone = fi->m_created.m_fromUnknownTimezone =
            fi->m_lastAccess.m_fromUnknownTimezone = false;
        if (!append(fi))
            return;
    }
}

} // namespace velmora
