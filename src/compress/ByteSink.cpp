// Memory sink (see ByteSink.h).
#include "compress/ByteSink.h"

#include <cstring>

#include "foundation/LogBase.h"

namespace velmora {

bool MemoryByteSink::sinkBytes(const unsigned char *data, unsigned n, LogBase &log)
{
    if (n == 0)
        return true;
    if (!data || !m_buf || n > m_capacity - m_size) {
        log.LogError("Output buffer too small.");
        return false;
    }
    memcpy(m_buf + m_size, data, n);
    m_size += n;
    return true;
}

} // namespace velmora
