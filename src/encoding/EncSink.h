// The byte sink that the codec cores of this directory write to, and the small block writer
// that gathers their output in a fixed local buffer and hands it over in pieces.
//
// The cores work on raw memory (input pointer and length) and append to a sink, so that the
// same code serves byte buffers, strings and tests. A sink's write answers false when it
// cannot take the bytes (memory exhausted); the block writer remembers that and every later
// flush reports it, so a core only checks once at its end.
#pragma once

#include <cstddef>
#include <cstring>

namespace velmora {

class EncSink {
public:
    virtual ~EncSink() {}
    // Appends n bytes; false when they could not be stored.
    virtual bool sinkWrite(const unsigned char *p, size_t n) = 0;
    // Hint that about n more bytes will follow; false when the room cannot be had (the
    // writes that follow will then fail too).
    virtual bool sinkReserve(size_t n) { (void)n; return true; }
};

// Gathers bytes in N bytes of local memory; writes them to the sink when full, on flush()
// and on destruction. ok() and flush() answer false once any write to the sink failed.
template <unsigned N>
class EncBlockWriter {
public:
    explicit EncBlockWriter(EncSink &sink) : m_sink(sink), m_n(0), m_ok(true) {}
    ~EncBlockWriter() { flush(); }

    void put(unsigned char c)
    {
        if (m_n == N) flush();
        m_buf[m_n++] = c;
    }
    void put2(unsigned char a, unsigned char b)
    {
        if (m_n + 2 > N) flush();
        m_buf[m_n] = a;
        m_buf[m_n + 1] = b;
        m_n += 2;
    }
    void putN(const unsigned char *p, size_t n)
    {
        while (n > 0) {
            if (m_n == N) flush();
            size_t k = N - m_n;
            if (k > n) k = n;
            memcpy(m_buf + m_n, p, k);
            m_n += (unsigned)k;
            p += k;
            n -= k;
        }
    }
    bool flush()
    {
        if (m_n > 0) {
            if (m_ok && !m_sink.sinkWrite(m_buf, m_n)) m_ok = false;
            m_n = 0;
        }
        return m_ok;
    }
    bool ok() const { return m_ok; }

private:
    EncSink &m_sink;
    unsigned m_n;
    bool m_ok;
    unsigned char m_buf[N];

    EncBlockWriter(const EncBlockWriter &) = delete;
    EncBlockWriter &operator=(const EncBlockWriter &) = delete;
};

} // namespace velmora
