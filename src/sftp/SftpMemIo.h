// The memory ends of SFTP transfers: a sink that appends downloaded bytes to a buffer and a
// source that hands out the bytes of a buffer. Internal to the ClsSFtp files.
#pragma once

#include <cstring>

#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "sftp/ClsSFtp.h"
#include "system/OutputDataBuffer.h"

namespace velmora {

class SftpMemSink : public SftpByteSink {
public:
    explicit SftpMemSink(DataBuffer &out) : m_out(out) {}
    bool put(const unsigned char *p, unsigned int n, LogBase &log) override
    {
        // A buffer holds at most what its 32-bit size allows: the read stops there.
        if ((unsigned long long)m_out.getSize() + n > OutputDataBuffer::maxDataSize()) {
            log.LogError("The data is too large for memory.");
            log.LogDataInt64("memoryLimit", (long long)OutputDataBuffer::maxDataSize());
            return false;
        }
        if (m_out.append(p, n))
            return true;
        log.LogError("Out of memory.");
        return false;
    }

private:
    DataBuffer &m_out;
};

class SftpMemSource : public SftpByteSource {
public:
    explicit SftpMemSource(const DataBuffer &in) : m_in(in) {}
    bool get(unsigned char *p, unsigned int max, unsigned int &got, LogBase &) override
    {
        const unsigned int left = m_in.getSize() - m_pos;
        got = left < max ? left : max;
        if (got)
            memcpy(p, m_in.getData2() + m_pos, got);
        m_pos += got;
        return true;
    }

private:
    const DataBuffer &m_in;
    unsigned int m_pos = 0;
};

} // namespace velmora
