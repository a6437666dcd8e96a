// Adapters that let a data output stand in for the codecs' interim sink interfaces: a
// _vmOutput behind compress/ByteSink (the compression codecs) and encoding/EncSink (the
// encoders). Each write goes through the output's full write path (encoder, Adler-32,
// progress and abort) with the I/O parameters and log given at construction; the adapter
// owns nothing and must not outlive them.
#pragma once

#include <cstddef>

#include "compress/ByteSink.h"
#include "encoding/EncSink.h"
#include "system/DataOutput.h"

namespace velmora {

class _vmOutputByteSink : public ByteSink {
public:
    _vmOutputByteSink(_vmOutput &out, _vmIoParams &io) : m_out(out), m_io(io) {}
    bool sinkBytes(const unsigned char *data, unsigned n, LogBase &log) override
    {
        return m_out.writeUBytes(data, n, m_io, log);
    }

private:
    _vmOutput &m_out;
    _vmIoParams &m_io;
};

class _vmOutputEncSink : public EncSink {
public:
    _vmOutputEncSink(_vmOutput &out, _vmIoParams &io, LogBase &log) : m_out(out), m_io(io), m_log(log) {}
    bool sinkWrite(const unsigned char *p, size_t n) override
    {
        while (n > 0) {
            unsigned k = n > 0x40000000u ? 0x40000000u : (unsigned)n;
            if (!m_out.writeUBytes(p, k, m_io, m_log))
                return false;
            p += k;
            n -= k;
        }
        return true;
    }

private:
    _vmOutput &m_out;
    _vmIoParams &m_io;
    LogBase &m_log;
};

} // namespace velmora
