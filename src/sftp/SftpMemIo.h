// The memory ends of SFTP transfers: a sink that appends downloaded bytes to a buffer and a
// source that hands out the bytes of a buffer. Internal to the ClsSFtp files.
#pragma once

#include <cstring>

#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "sftp/ClsSFtp.h"

namespace velmora {

class SftpMemSink : public SftpByteSink {
public:
    explicit SftpMemSink(DataBuffer &out) : m_out(out) {}
    bool put(const unsigned char *p, unsigned int n, LogBase &log) override
    {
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
