// Memory source (see ByteSource.h).
#include "compress/ByteSource.h"

#include <cstring>

namespace velmora {

bool MemoryByteSource::readBytes(unsigned char *buf, unsigned max, unsigned &got, LogBase &)
{
    got = 0;
    // m_pos never passes m_len, so this cannot wrap. With 10 bytes and m_pos 8, a max of 5
    // delivers 2.
    unsigned left = m_len - m_pos;
    unsigned n = max < left ? max : left;
    if (n == 0 || !buf)
        return true;
    memcpy(buf, m_data + m_pos, n);
    m_pos += n;
    got = n;
    return true;
}

} // namespace velmora
