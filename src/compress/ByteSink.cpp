// Memory sink (see ByteSink.h).
#include "compress/ByteSink.h"

#include <cstring>

#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"

namespace velmora {

bool MemoryByteSink::sinkBytes(const unsigned char *data, unsigned n, LogBase &log)
{
    // An empty run succeeds even without a buffer or with a null data pointer.
    if (n == 0)
        return true;
    // m_size never exceeds m_capacity, so the subtraction cannot wrap, whereas m_size + n could.
    // With capacity 100 and 90 bytes held, 10 more fit and 11 are refused.
    if (!data || !m_buf || n > m_capacity - m_size) {
        log.LogError("Output buffer too small.");
        return false;
    }
    memcpy(m_buf + m_size, data, n);
    m_size += n;
    return true;
}

bool DataBufferSink::sinkBytes(const unsigned char *data, unsigned n, LogBase &log)
{
    if (n == 0)
        return true;
    if (!m_db.append(data, n)) {
        log.LogError("Failed to append to output buffer.");
        return false;
    }
    return true;
}

bool FileByteSink::sinkBytes(const unsigned char *data, unsigned n, LogBase &log)
{
    if (n == 0)
        return true;
    // On a short write, part of the run may already be in the file.
    if (!m_f || fwrite(data, 1, n, m_f) != n) {
        log.LogError("Failed to write to file.");
        return false;
    }
    return true;
}

} // namespace velmora
