// Traffic log; see DataLog.h.
#include "foundation/DataLog.h"

#include <string.h>

#include "foundation/DataBuffer.h"
#include "foundation/SessionLogBound.h"
#include "foundation/StringBuffer.h"
#include "foundation/StringHelpers.h"
#include "foundation/XString.h"

namespace velmora {

namespace {

const char kHexDigits[] = "0123456789ABCDEF";

void lineBreak(StringBuffer &sb, int &col)
{
    sb.appendChar3('\r', '\n', '\t');
    col = 0;
}

void appendHexEscape(StringBuffer &sb, unsigned char b)
{
    sb.appendChar2('\\', 'x');
    sb.appendChar2(kHexDigits[b >> 4], kHexDigits[b & 15]);
}

// The escape of one byte that has a short form (other than LF); null when none.
const char *shortEscape(unsigned char b)
{
    switch (b) {
    case 0: return "\\0";
    case 7: return "\\a";
    case 8: return "\\b";
    case 11: return "\\v";
    case 12: return "\\f";
    case 13: return "\\r";
    case '"': return "\\\"";
    case '\'': return "\\'";
    case '?': return "\\?";
    case '\\': return "\\\\";
    default: return nullptr;
    }
}

void escape(const DataBuffer &data, StringBuffer &sb, int lineWidth)
{
    const unsigned char *p = data.getData2();
    unsigned n = data.getSize();
    int col = 0;
    for (unsigned i = 0; i < n; i++) {
        unsigned char b = p[i];
        if (b == 10) {
            sb.appendChar2('\\', 'n');
            lineBreak(sb, col);
            continue;
        }
        const char *e = shortEscape(b);
        if (e) {
            sb.append(e);
            col += 2;
        } else if (b >= 33 && b <= 126) {
            sb.appendChar((char)b);
            col += 1;
        } else {
            appendHexEscape(sb, b);
            col += 4;
        }
        if (col >= lineWidth)
            lineBreak(sb, col);
    }
}

void hexForm(const DataBuffer &data, StringBuffer &sb, int lineWidth)
{
    const unsigned char *p = data.getData2();
    unsigned n = data.getSize();
    int col = 0;
    for (unsigned i = 0; i < n; i++) {
        sb.appendChar2(kHexDigits[p[i] >> 4], kHexDigits[p[i] & 15]);
        col += 2;
        if (col >= lineWidth)
            lineBreak(sb, col);
    }
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

} // namespace

DataLog::DataLog() : m_nextId(0), m_numBytes(0)
{
    m_chunks.setOwnsObjects(true);
}

DataLog::~DataLog()
{
    CritSecExitor lock(*this);
    m_chunks.removeAllObjects();
}

bool DataLog::append2(const char *name, const unsigned char *data, unsigned int len, unsigned int startIndex)
{
    CritSecExitor lock(*this);
    if (!data || startIndex >= len)
        return true;
    if (!name)
        name = "unnamed";
    int id;
    VelmoraInt *known = static_cast<VelmoraInt *>(m_nameToId.hashLookup(name));
    if (known) {
        id = known->m_value;
    } else {
        id = m_nextId;
        VelmoraInt *v = VelmoraInt::createNewObject2(id);
        if (!v)
            return false;
        if (!m_nameToId.hashInsert(name, v)) {
            delete v;
            return false;
        }
        StringBuffer idText;
        idText.append(id);
        if (!m_idToName.hashInsertString(idText.getString(), name)) {
            m_nameToId.hashDelete(name);
            return false;
        }
        m_nextId++;
    }
    DataBuffer *chunk = DataBuffer::createNewObject();
    if (!chunk)
        return false;
    if (!chunk->copyData(data + startIndex, len - startIndex) || !m_chunkNameIds.append(id)) {
        delete chunk;
        return false;
    }
    if (!m_chunks.appendPtr(chunk)) {
        m_chunkNameIds.pop();
        delete chunk;
        return false;
    }
    m_numBytes += len - startIndex;
    if (m_numBytes > kSessionLogMaxBytes)
        dropOldestChunks();
    return true;
}

void DataLog::dropOldestChunks()
{
    const unsigned long long target = kSessionLogMaxBytes - kSessionLogMaxBytes / 8;
    const int count = m_chunks.getSize();
    int n = 0;
    while (n < count - 1 && m_numBytes > target) {
        DataBuffer *c = static_cast<DataBuffer *>(m_chunks.elementAt(n));
        if (c) {
            m_numBytes -= c->getSize();
            delete c;
        }
        ++n;
    }
    if (n == 0)
        return;
    m_chunks.discardFirstN(n);
    // One pass over the names kept (removing the first element n times would be quadratic).
    ExtIntArray rest;
    for (int i = n; i < m_chunkNameIds.getSize(); ++i)
        rest.append(m_chunkNameIds.elementAt(i));
    m_chunkNameIds.copyIntArray(rest);
}

bool DataLog::append1(const char *name, const DataBuffer &buf, unsigned int startIndex)
{
    return append2(name, buf.getData2(), buf.getSize(), startIndex);
}

void DataLog::clear()
{
    CritSecExitor lock(*this);
    m_chunks.removeAllObjects();
    m_chunkNameIds.clear();
    m_numBytes = 0;
}

unsigned long long DataLog::numBytes()
{
    CritSecExitor lock(*this);
    return m_numBytes;
}

int DataLog::numChunks()
{
    CritSecExitor lock(*this);
    return m_chunks.getSize();
}

void DataLog::toString(const char *encoding, XString &out)
{
    CritSecExitor lock(*this);
    bool hex = encoding && vmStrICmp(encoding, "hex") == 0;
    StringBuffer sb;
    int n = m_chunks.getSize();
    for (int i = 0; i < n; i++) {
        DataBuffer *chunk = static_cast<DataBuffer *>(m_chunks.elementAt(i));
        if (!chunk || chunk->getSize() == 0)
            continue;
        sb.appendChar2('\r', '\n');
        StringBuffer idText, name;
        idText.append(m_chunkNameIds.elementAt(i));
        m_idToName.hashLookupString(idText.getString(), name);
        sb.append(name);
        sb.append(": ");
        if (hex)
            hexForm(*chunk, sb, 80);
        else
            escape(*chunk, sb, 80);
    }
    sb.appendChar2('\r', '\n');
    out.appendAnsi(sb.getString());
}

void DataLog::toEscapedString(const DataBuffer &data, XString &out, int lineWidth)
{
    StringBuffer sb;
    escape(data, sb, lineWidth);
    out.appendAnsi(sb.getString());
}

void DataLog::toHex(const DataBuffer &data, XString &out, int lineWidth)
{
    StringBuffer sb;
    hexForm(data, sb, lineWidth);
    out.appendAnsi(sb.getString());
}

void DataLog::toEscapedString2(const DataBuffer &data, XString &out)
{
    StringBuffer sb;
    const unsigned char *p = data.getData2();
    unsigned n = data.getSize();
    for (unsigned i = 0; i < n; i++) {
        unsigned char b = p[i];
        if (b == 9 || b == 10 || b == 13 || (b >= 32 && b <= 126)) {
            sb.appendChar((char)b);
            continue;
        }
        const char *e = shortEscape(b);
        if (e)
            sb.append(e);
        else
            appendHexEscape(sb, b);
    }
    out.appendAnsi(sb.getString());
}

bool DataLog::fromEscapedString(XString &text, DataBuffer &out)
{
    StringBuffer &sb = text.getUtf8Sb();
    const char *p = sb.getString();
    unsigned n = sb.getSize();
    for (unsigned i = 0; i < n; i++) {
        char c = p[i];
        if (c == '\r' || c == '\n' || c == '\t' || c == ' ')
            continue;
        if (c != '\\') {
            out.appendChar((unsigned char)c);
            continue;
        }
        if (i + 1 >= n)
            return false;
        char e = p[++i];
        unsigned char b;
        switch (e) {
        case '0': b = 0; break;
        case 'a': b = 7; break;
        case 'b': b = 8; break;
        case 't': b = 9; break;
        case 'n': b = 10; break;
        case 'v': b = 11; break;
        case 'f': b = 12; break;
        case 'r': b = 13; break;
        case '"': case '\'': case '?': case '\\': b = (unsigned char)e; break;
        case 'x': {
            if (i + 2 >= n)
                return false;
            int hi = hexValue(p[i + 1]), lo = hexValue(p[i + 2]);
            if (hi < 0 || lo < 0)
                return false;
            b = (unsigned char)(hi * 16 + lo);
            i += 2;
            break;
        }
        default:
            return false;
        }
        out.appendChar(b);
    }
    return true;
}

} // namespace velmora
