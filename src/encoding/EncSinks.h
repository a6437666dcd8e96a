// Sinks of the codec cores over the library's byte buffer and byte string: everything
// written is appended to the target, which keeps what it already holds.
#pragma once

#include "encoding/EncSink.h"
#include "foundation/DataBuffer.h"
#include "foundation/StringBuffer.h"

namespace velmora {

class EncDataBufferSink : public EncSink {
public:
    explicit EncDataBufferSink(DataBuffer &db) : m_db(db) {}
    bool sinkWrite(const unsigned char *p, size_t n) override
    {
        if (n > 0xFFFFFFF0u - m_db.getSize()) return false;
        return m_db.append(p, (unsigned)n);
    }
    bool sinkReserve(size_t n) override
    {
        if (n > 0xFFFFFFF0u - m_db.getSize()) return false;
        return m_db.getSize() + n <= m_db.getBufSize() || m_db.ensureBuffer(m_db.getSize() + (unsigned)n + 1);
    }

private:
    DataBuffer &m_db;
};

class EncStringBufferSink : public EncSink {
public:
    explicit EncStringBufferSink(StringBuffer &sb) : m_sb(sb) {}
    bool sinkWrite(const unsigned char *p, size_t n) override
    {
        if (n > 0xFFFFFFF0u - m_sb.getSize()) return false;
        return m_sb.appendN((const char *)p, (unsigned)n);
    }
    bool sinkReserve(size_t n) override
    {
        if (n > 0xFFFFFFF0u - m_sb.getSize()) return false;
        return m_sb.expectNumBytes((unsigned)n);
    }

private:
    StringBuffer &m_sb;
};

} // namespace velmora
