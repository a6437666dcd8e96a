// StringBuffer operations that work through the encoding-aware string.
#include <cstring>

#include "foundation/StringBuffer.h"
#include "foundation/XString.h"

namespace velmora {

bool StringBuffer::replaceCharUtf8(char from, char to)
{
    if (m_length == 0 || !memchr(m_str, from, m_length))
        return true;
    bool ascii = true;
    for (unsigned i = 0; i < m_length && ascii; ++i)
        ascii = (unsigned char)m_str[i] < 0x80;
    if (ascii) {
        replaceCharAnsi(from, to);
        return true;
    }
    // Characters, not bytes: a byte inside a multi-byte sequence is never touched.
    XString x;
    x.setSecureX(m_secure);
    if (!x.setFromUtf8N(m_str, (int)m_length))
        return false;
    x.replaceChar(from, to);
    return setString(x.getUtf8Sb());
}

} // namespace velmora
