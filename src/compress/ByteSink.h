// The push-style receiver of the codecs' output bytes.
//
// The codecs of this directory produce their output in runs and hand each run to a ByteSink.
// A sink may refuse a run (false): the codec then stops with a logged error. Sinks over the
// library's buffers and data outputs adapt this interface; MemoryByteSink writes into a
// caller-owned block of fixed size and refuses what does not fit.
#pragma once

#include <cstdio>

namespace velmora {

class LogBase;
class DataBuffer;

class ByteSink {
public:
    virtual ~ByteSink() {}
    // Takes n bytes (n may be 0). False when the bytes cannot be taken.
    virtual bool sinkBytes(const unsigned char *data, unsigned n, LogBase &log) = 0;
};

// Discards every byte (counting them).
class NullByteSink : public ByteSink {
public:
    NullByteSink() : m_count(0) {}
    bool sinkBytes(const unsigned char *, unsigned n, LogBase &) override
    {
        m_count += n;
        return true;
    }
    unsigned long long m_count;
};

// Writes into caller-owned memory of a fixed capacity; a run that does not fit is refused
// whole and nothing of it is written.
class MemoryByteSink : public ByteSink {
public:
    MemoryByteSink(unsigned char *buf, unsigned capacity) : m_buf(buf), m_capacity(capacity), m_size(0) {}
    bool sinkBytes(const unsigned char *data, unsigned n, LogBase &log) override;
    unsigned size() const { return m_size; }

private:
    unsigned char *m_buf;
    unsigned m_capacity;
    unsigned m_size;
};

// Appends to a DataBuffer, keeping what it already holds; refuses a run when the buffer cannot
// grow (memory, or its 4 GB size limit), logging "Failed to append to output buffer.".
class DataBufferSink : public ByteSink {
public:
    explicit DataBufferSink(DataBuffer &db) : m_db(db) {}
    bool sinkBytes(const unsigned char *data, unsigned n, LogBase &log) override;

private:
    DataBuffer &m_db;
};

// Writes to an open C file (not owned); a short write logs "Failed to write to file.".
class FileByteSink : public ByteSink {
public:
    explicit FileByteSink(FILE *f) : m_f(f) {}
    bool sinkBytes(const unsigned char *data, unsigned n, LogBase &log) override;

private:
    FILE *m_f;
};

} // namespace velmora
