#include "foundation/StringTable.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

#include "encoding/CharsetNaming.h"
#include "foundation/HashMap.h"
#include "foundation/LogBase.h"
#include "foundation/XString.h"
#include "system/FileSys.h"
#include "system/OsError.h"
#include "system/Psdk.h"
#include "system/VmFilePath.h"

namespace velmora {

namespace {

// Latin-1 case folding: A-Z and the upper-case letters 0xC0-0xDE (not 0xD7) go to lower case.
inline unsigned char fold(unsigned char c)
{
    if (c >= 'A' && c <= 'Z')
        return (unsigned char)(c + 0x20);
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7)
        return (unsigned char)(c + 0x20);
    return c;
}

bool containsIn(const char *hay, unsigned n, const char *pat, unsigned m, bool caseSensitive)
{
    if (m == 0)
        return true;
    if (m > n)
        return false;
    for (unsigned i = 0; i + m <= n; ++i) {
        unsigned k = 0;
        if (caseSensitive) {
            if (memcmp(hay + i, pat, m) == 0)
                return true;
            continue;
        }
        while (k < m && fold((unsigned char)hay[i + k]) == fold((unsigned char)pat[k]))
            k++;
        if (k == m)
            return true;
    }
    return false;
}

bool resolveCodePage(const char *charset, int &cp, LogBase &log)
{
    _vmCharset cs;
    if (!cs.setByName(charset) || cs.getCodePage() <= 0) {
        log.LogData("invalidCharsetName", charset ? charset : "");
        return false;
    }
    cp = cs.getCodePage();
    return true;
}

} // namespace

_vmStringTable::_vmStringTable() : m_count(0) {}

_vmStringTable::~_vmStringTable()
{
    CritSecExitor cs(static_cast<VelmoraCritSec &>(*this));
}

_vmStringTable *_vmStringTable::createNewObject()
{
    return new (std::nothrow) _vmStringTable();
}

void _vmStringTable::clearStringTable()
{
    CritSecExitor cs(static_cast<VelmoraCritSec &>(*this));
    m_block.clear();
    m_offsets.clear();
    m_lengths.clear();
    m_count = 0;
}

bool _vmStringTable::preAllocate(unsigned bytes, unsigned entries)
{
    CritSecExitor cs(static_cast<VelmoraCritSec &>(*this));
    if (entries > 0) {
        int step = entries > 0x7FFFFFF ? 0x7FFFFFF : (int)entries;
        m_offsets.setExtendSize(step);
        m_lengths.setExtendSize(step);
    }
    return bytes == 0 || m_block.expectNumBytes(bytes);
}

bool _vmStringTable::appendEntryLocked(const char *p, unsigned n)
{
    unsigned oldSize = m_block.getSize();
    if (oldSize > 0x7FFFFFFFu || n > 0x7FFFFFFFu - oldSize)
        return false;
    if (!m_offsets.append((int)oldSize))
        return false;
    if (!m_lengths.append((int)n)) {
        m_offsets.pop();
        return false;
    }
    if (n && !m_block.appendN(p, n)) {
        m_offsets.pop();
        m_lengths.pop();
        m_block.chopAt(oldSize);
        return false;
    }
    m_count++;
    return true;
}

bool _vmStringTable::appendToTable(bool allowEmpty, const char *s, unsigned n)
{
    if (!s)
        n = 0;
    if (n == 0 && !allowEmpty)
        return false;
    CritSecExitor cs(static_cast<VelmoraCritSec &>(*this));
    return appendEntryLocked(s, n);
}

bool _vmStringTable::appendToTable(bool allowEmpty, const StringBuffer &s)
{
    return appendToTable(allowEmpty, s.getString(), s.getSize());
}

bool _vmStringTable::getStringUtf8(unsigned i, StringBuffer &out)
{
    CritSecExitor cs(static_cast<VelmoraCritSec &>(*this));
    if (i >= (unsigned)m_count)
        return false;
    int off = m_offsets.elementAt((int)i);
    int len = m_lengths.elementAt((int)i);
    if (len == 0)
        return true;
    return out.appendN(m_block.getString() + off, (unsigned)len);
}

int _vmStringTable::findSubstring2(int from, const char *s, bool caseSensitive)
{
    if (!s)
        return -1;
    CritSecExitor cs(static_cast<VelmoraCritSec &>(*this));
    unsigned m = (unsigned)strlen(s);
    const char *block = m_block.getString();
    for (int i = from < 0 ? 0 : from; i < m_count; ++i) {
        int off = m_offsets.elementAt(i);
        int len = m_lengths.elementAt(i);
        if (containsIn(block + off, (unsigned)len, s, m, caseSensitive))
            return i;
    }
    return -1;
}

bool _vmStringTable::appendStFromUtf8(const char *text, LogBase &log)
{
    (void)log;
    if (!text || !*text)
        return true;
    CritSecExitor cs(static_cast<VelmoraCritSec &>(*this));
    const char *p = text;
    for (;;) {
        const char *lf = strchr(p, '\n');
        if (!lf) {
            size_t n = strlen(p);
            while (n && (p[n - 1] == '\r' || p[n - 1] == '\n'))
                n--;
            if (*p && !appendEntryLocked(p, (unsigned)n))
                return false;
            return true;
        }
        size_t n = (size_t)(lf - p);
        while (n && (p[n - 1] == '\r' || p[n - 1] == '\n'))
            n--;
        if (!appendEntryLocked(p, (unsigned)n))
            return false;
        p = lf + 1;
        if (!*p)
            return true;
    }
}

bool _vmStringTable::splitToTable(const char *text, char delim, bool quotes, bool backslash)
{
    if (!text)
        return true;
    CritSecExitor cs(static_cast<VelmoraCritSec &>(*this));
    StringBuffer field;
    char local[255];
    unsigned nLocal = 0;
    bool inQuotes = false;
    bool ok = true;
    auto put = [&](char c) {
        if (nLocal == sizeof(local)) {
            field.appendN(local, nLocal);
            nLocal = 0;
        }
        local[nLocal++] = c;
    };
    auto finish = [&]() {
        if (nLocal) {
            field.appendN(local, nLocal);
            nLocal = 0;
        }
        ok = appendEntryLocked(field.getString(), field.getSize());
        field.weakClear();
    };
    for (const char *p = text; *p; ++p) {
        char c = *p;
        if (backslash && c == '\\') {
            put(c);
            if (p[1]) {
                ++p;
                put(*p);
            }
            continue;
        }
        if (quotes && c == '"') {
            put(c);
            inQuotes = !inQuotes;
            continue;
        }
        if (!inQuotes && c == delim) {
            finish();
            continue;
        }
        put(c);
    }
    finish();
    return ok;
}

bool _vmStringTable::saveStToSbUtf8(StringBuffer &out, LogBase &log)
{
    (void)log;
    CritSecExitor cs(static_cast<VelmoraCritSec &>(*this));
    const char *block = m_block.getString();
    for (int i = 0; i < m_count; ++i) {
        int len = m_lengths.elementAt(i);
        if (len && !out.appendN(block + m_offsets.elementAt(i), (unsigned)len))
            return false;
        if (!out.append("\r\n"))
            return false;
    }
    return true;
}

bool _vmStringTable::appendStFromFile(unsigned maxLineLen, const char *charset, XString &path, LogBase &log)
{
    CritSecExitor cs(static_cast<VelmoraCritSec &>(*this));
    int cp = 0;
    if (!resolveCodePage(charset, cp, log))
        return false;
    StringBuffer osPath;
    _vmFilePath::toOsPath(path, osPath);
    FILE *fp = Psdk::vm_fopen(osPath.getString(), "rb");
    if (!fp) {
        OsError::logErrno(log, errno);
        return false;
    }
    if (maxLineLen < 2)
        maxLineLen = 2;
    if (maxLineLen > 0x7FFFFFF0u)
        maxLineLen = 0x7FFFFFF0u;
    char *buf = new (std::nothrow) char[maxLineLen + 2];
    if (!buf) {
        fclose(fp);
        log.LogError("Memory allocate failed.");
        log.LogDataUint32("maxLineLen", maxLineLen);
        return false;
    }
    bool ok = true;
    bool first = true;
    while (fgets(buf, (int)maxLineLen, fp)) {
        const char *line = buf;
        size_t n = strlen(buf);
        if (first && cp == 65001 && n >= 3 && (unsigned char)buf[0] == 0xEF && (unsigned char)buf[1] == 0xBB &&
            (unsigned char)buf[2] == 0xBF) {
            line += 3;
            n -= 3;
        }
        first = false;
        while (n && (line[n - 1] == '\r' || line[n - 1] == '\n'))
            n--;
        StringBuffer entry;
        entry.appendN(line, (unsigned)n);
        if (cp != 65001)
            entry.convertEncoding(cp, 65001, log);
        if (!appendEntryLocked(entry.getString(), entry.getSize())) {
            ok = false;
            break;
        }
    }
    if (ok && ferror(fp)) {
        OsError::logErrno(log, errno);
        ok = false;
    }
    delete[] buf;
    fclose(fp);
    return ok;
}

bool _vmStringTable::saveStToFile(const char *charset, bool flag, XString &path, LogBase &log)
{
    (void)flag;
    CritSecExitor cs(static_cast<VelmoraCritSec &>(*this));
    int cp = 0;
    if (!resolveCodePage(charset, cp, log))
        return false;
    FILE *fp = CF::cffopen(0, path.getUtf8(), "w", &log);
    if (!fp)
        return false;
    bool ok = true;
    const char *block = m_block.getString();
    for (int i = 0; i < m_count && ok; ++i) {
        StringBuffer entry;
        int len = m_lengths.elementAt(i);
        entry.appendN(block + m_offsets.elementAt(i), (unsigned)len);
        if (cp != 65001)
            entry.convertEncoding(65001, cp, log);
        if (entry.getSize() && fwrite(entry.getString(), entry.getSize(), 1, fp) != 1)
            ok = false;
        if (ok && fputc('\n', fp) == EOF)
            ok = false;
    }
    if (fclose(fp) != 0)
        ok = false;
    if (!ok) {
        log.LogError("Failed to write the string table file.");
        OsError::logErrno(log, errno);
    }
    return ok;
}

namespace {
// The traversal callback takes no context: the table being filled is passed per thread.
thread_local _vmStringTable *t_keysTarget = nullptr;
thread_local bool t_keysOk = true;

void appendKeyCallback(const char *key, NonRefCountedObj *)
{
    if (t_keysTarget && t_keysOk)
        t_keysOk = t_keysTarget->appendToTable(true, key, key ? (unsigned)strlen(key) : 0);
}
} // namespace

bool _vmStringTable::appendKeysOf(_vmHashMap &map, LogBase &log)
{
    (void)log;
    CritSecExitor cs(static_cast<VelmoraCritSec &>(*this));
    _vmStringTable *savedTarget = t_keysTarget;
    bool savedOk = t_keysOk;
    t_keysTarget = this;
    t_keysOk = true;
    map.hashTraverse(appendKeyCallback);
    bool ok = t_keysOk;
    t_keysTarget = savedTarget;
    t_keysOk = savedOk;
    return ok;
}

long long _vmStringTable::heapUsage() const
{
    return m_block.heapUsage() + (long long)m_offsets.getCapacity() * 4 + (long long)m_lengths.getCapacity() * 4;
}

} // namespace velmora
