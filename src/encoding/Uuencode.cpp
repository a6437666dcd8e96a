// uuencode and uudecode. See Uuencode.h.
#include "encoding/Uuencode.h"
#include "foundation/StringHelpers.h"

#include <cstdio>
#include <cstring>

namespace velmora {

namespace {

const unsigned kUuLineBytes = 45;

bool uuBlank(char c) { return c == ' ' || c == '\t'; }

bool beginsNoCase(const char *s, const char *prefix)
{
    return vmStrNICmp(s, prefix, strlen(prefix)) == 0;
}

// A "begin" line (without its line end): "begin", blanks, an octal mode, blanks and a non-empty
// name running to the end of the line.
bool parseBeginLine(const char *line, StringBuffer &modeOut, StringBuffer &nameOut)
{
    if (!beginsNoCase(line, "begin") || !uuBlank(line[5]))
        return false;
    const char *p = line + 5;
    while (uuBlank(*p))
        ++p;
    unsigned long long mode = 0;
    unsigned digits = 0;
    for (; *p && !uuBlank(*p); ++p) {
        if (*p < '0' || *p > '7' || ++digits > 11)
            return false;
        mode = mode * 8 + (unsigned)(*p - '0');
    }
    if (digits == 0)
        return false;
    while (uuBlank(*p))
        ++p;
    const char *name = p;
    size_t n = strcspn(name, "\r\n");
    if (n == 0)
        return false;
    char buf[32];
    snprintf(buf, sizeof(buf), "%llo", mode);
    return modeOut.append(buf) && nameOut.appendN(name, (unsigned)n);
}

// Appends the bytes of one data line (its length character first; CR and LF already gone).
// Characters missing at the end of the line count as the value 0.
bool decodeDataLine(const StringBuffer &line, unsigned n, DataBuffer &out)
{
    const unsigned char *s = (const unsigned char *)line.getString() + 1;
    unsigned avail = line.getSize() - 1;
    unsigned char bytes[64];
    unsigned k = 0, pos = 0;
    while (k < n) {
        unsigned v[4];
        for (unsigned j = 0; j < 4; ++j, ++pos)
            v[j] = pos < avail ? (unsigned)((s[pos] - 32) & 63) : 0;
        unsigned char b[3] = {(unsigned char)(v[0] << 2 | v[1] >> 4), (unsigned char)(v[1] << 4 | v[2] >> 2),
                              (unsigned char)(v[2] << 6 | v[3])};
        for (unsigned j = 0; j < 3 && k < n; ++j)
            bytes[k++] = b[j];
    }
    return out.append(bytes, n);
}

// Decodes data lines from p on until a line that ends the data, or the end of the text.
bool decodeLines(const char *p, DataBuffer &out)
{
    StringBuffer line;
    while (p && *p) {
        p = Uu::getLine(p, line);
        if (line.getSize() == 0 || line.beginsWith("end"))
            break;
        unsigned n = (unsigned)((unsigned char)line.charAt(0) - 32) & 63;
        if (n == 0)
            break;
        if (!decodeDataLine(line, n, out))
            return false;
    }
    return true;
}

char uuChar(unsigned v, bool firstOfGroup)
{
    v &= 63;
    return (char)(v == 0 && !firstOfGroup ? '`' : v + 32);
}

} // namespace

bool Uu::uu_encode(const DataBuffer &data, const char *mode, const char *fileName, StringBuffer &out)
{
    unsigned size = data.getSize();
    if (size == 0)
        return true;
    StringBuffer m(mode), name(fileName);
    m.trim2();
    name.trim2();
    if (m.getSize() == 0)
        m.setString("644");
    if (name.getSize() == 0)
        name.setString("file.dat");
    if (!out.append("begin ") || !out.append(m) || !out.appendChar(' ') || !out.append(name) ||
        !out.append("\r\n"))
        return false;
    if (!out.expectNumBytes(size / 45 * 63 + 80))
        return false;
    const unsigned char *d = data.getData2();
    char buf[64];
    for (unsigned at = 0; at < size; at += kUuLineBytes) {
        unsigned n = size - at < kUuLineBytes ? size - at : kUuLineBytes;
        unsigned w = 0;
        buf[w++] = (char)(n + 32);
        for (unsigned i = 0; i < n; i += 3) {
            unsigned b0 = d[at + i];
            unsigned b1 = i + 1 < n ? d[at + i + 1] : 0;
            unsigned b2 = i + 2 < n ? d[at + i + 2] : 0;
            buf[w++] = uuChar(b0 >> 2, true);
            buf[w++] = uuChar((b0 << 4) | (b1 >> 4), false);
            buf[w++] = uuChar((b1 << 2) | (b2 >> 6), false);
            buf[w++] = uuChar(b2, false);
        }
        buf[w++] = '\r';
        buf[w++] = '\n';
        if (!out.appendN(buf, w))
            return false;
    }
    if (out.lastChar() != '\n' && !out.append("\r\n"))
        return false;
    return out.append("`\r\nend\r\n");
}

bool Uu::uu_decode(const StringBuffer &text, DataBuffer &out, LogBase &log)
{
    return uu_decode2(text.getString(), true, out, log);
}

bool Uu::uu_decode2(const char *text, bool findBegin, DataBuffer &out, LogBase &log)
{
    (void)log;
    m_filename.clear();
    if (!text)
        return false;
    const char *p = text;
    if (findBegin || beginsNoCase(text, "begin ")) {
        StringBuffer line;
        p = getBegin(text, line);
        if (!p)
            return false;
        StringBuffer mode, name;
        if (!parseBeginLine(line.getString(), mode, name))
            return false;
        m_filename.takeSb(name);
    }
    return decodeLines(p, out);
}

bool Uu::uu_decode2aa(const char *text, DataBuffer &out, StringBuffer &modeOut, StringBuffer &nameOut,
                      LogBase &log)
{
    (void)log;
    if (!text)
        return false;
    StringBuffer line;
    const char *p = getBegin(text, line);
    if (!p)
        return false;
    StringBuffer mode, name;
    if (!parseBeginLine(line.getString(), mode, name))
        return false;
    if (!modeOut.append(mode) || !nameOut.append(name))
        return false;
    return decodeLines(p, out);
}

int Uu::uu_decodeMultiple(const char *text, ExtPtrArray &dataList, ExtPtrArray &nameList, LogBase &log)
{
    if (!text)
        return 0;
    ExtIntArray points;
    int count = getBeginPoints(text, points);
    int found = 0;
    for (int i = 0; i < count; ++i) {
        DataBuffer *db = DataBuffer::createNewObject();
        StringBuffer *name = StringBuffer::createNewSB();
        if (!db || !name) {
            VelmoraObject::deleteObject(db);
            StringBuffer::deleteSb(name);
            break;
        }
        StringBuffer mode;
        if (uu_decode2aa(text + points.elementAt(i), *db, mode, *name, log)) {
            if (!dataList.appendPtr(db)) {
                VelmoraObject::deleteObject(db);
                StringBuffer::deleteSb(name);
                break;
            }
            if (!nameList.appendPtr(name)) {
                StringBuffer::deleteSb(name);
                break;
            }
            ++found;
        } else {
            VelmoraObject::deleteObject(db);
            StringBuffer::deleteSb(name);
        }
    }
    return found;
}

int Uu::uu_decodeMultipleDb(DataBuffer &text, ExtPtrArray &dataList, ExtPtrArray &nameList, LogBase &log)
{
    if (!text.appendChar(0))
        return 0;
    int n = uu_decodeMultiple((const char *)text.getData2(), dataList, nameList, log);
    text.shorten(1);
    return n;
}

int Uu::getBeginPoints(const char *text, ExtIntArray &offsets)
{
    if (!text)
        return 0;
    int n = 0;
    for (const char *p = strstr(text, "begin "); p; p = strstr(p + 6, "begin ")) {
        if (!offsets.append((int)(p - text)))
            break;
        ++n;
    }
    return n;
}

const char *Uu::getLine(const char *text, StringBuffer &line)
{
    line.clear();
    if (!text || !*text)
        return nullptr;
    const char *p = text;
    while (*p && *p != '\n') {
        size_t run = strcspn(p, "\r\n");
        if (run && !line.appendN(p, (unsigned)run))
            return nullptr;
        p += run;
        if (*p == '\r')
            ++p;
    }
    if (*p == '\n')
        ++p;
    return p;
}

const char *Uu::getBegin(const char *text, StringBuffer &line)
{
    const char *p = text;
    while (p && *p) {
        const char *next = getLine(p, line);
        if (line.beginsWithIgnoreCase("begin "))
            return next;
        p = next;
    }
    line.clear();
    return nullptr;
}

} // namespace velmora
