// StringBuffer::variableSubstitute: {$name} variables replaced from a hash map.
#include <string.h>

#include "encoding/UrlEncode.h"
#include "foundation/HashMap.h"
#include "foundation/StringBuffer.h"

namespace velmora {

namespace {

// Literal bytes are staged in a small chunk and flushed into the result when it fills.
class Stager {
public:
    explicit Stager(StringBuffer &out) : m_out(out), m_n(0), m_ok(true) {}
    void put(char c)
    {
        if (m_n == sizeof(m_chunk))
            flush();
        m_chunk[m_n++] = c;
    }
    void put(const char *p, unsigned n)
    {
        flush();
        if (!m_out.appendN(p, n) && n)
            m_ok = false;
    }
    void flush()
    {
        if (m_n && !m_out.appendN(m_chunk, m_n))
            m_ok = false;
        m_n = 0;
    }
    bool ok() const { return m_ok; }

private:
    StringBuffer &m_out;
    char m_chunk[252];
    unsigned m_n;
    bool m_ok;
};

} // namespace

bool StringBuffer::variableSubstitute(_vmHashMap &vars, int encoding)
{
    const char *s = m_str;
    unsigned n = cLength();
    StringBuffer out;
    out.setSecureBuf(m_secure);
    Stager stage(out);
    unsigned i = 0;
    while (i < n) {
        char c = s[i];
        if (c != '{') {
            stage.put(c);
            i++;
            continue;
        }
        if (i + 1 >= n) {
            stage.put(c);
            i++;
            continue;
        }
        if (s[i + 1] != '$') {
            stage.put(c);
            stage.put(s[i + 1]);
            i += 2;
            continue;
        }
        const char *close = (const char *)memchr(s + i + 2, '}', n - i - 2);
        if (!close) {
            stage.put(s + i, n - i);
            break;
        }
        StringBuffer name;
        const char *nameStart = s + i + 2;
        unsigned nameLen = (unsigned)(close - nameStart);
        if (nameLen >= 2 && nameStart[1] == '.') {
            nameStart += 2;
            nameLen -= 2;
        }
        name.appendN(nameStart, nameLen);
        StringBuffer value;
        if (vars.hashLookupString(name.getString(), value)) {
            if (encoding == 22)
                value.jsonEscape();
            else if (encoding == 4)
                _vmUrlEncode::urlEncodeSb(value);
            stage.put(value.getString(), value.getSize());
        }
        i = (unsigned)(close - s) + 1;
    }
    stage.flush();
    if (!stage.ok())
        return false;
    if (n < m_length)  // bytes after an embedded NUL are kept as they were
        out.appendN(m_str + n, m_length - n);
    takeSb(out);
    return true;
}

} // namespace velmora
