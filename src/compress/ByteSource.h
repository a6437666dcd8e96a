// The pull-style supplier of input bytes for the stream codecs of this directory (LZMA, PPMd).
//
// A codec asks a ByteSource for up to n bytes at a time. A read that delivers 0 bytes with
// true means the end of the data; false means the source failed (a reason is logged). The
// source never delivers more than was asked for. MemoryByteSource serves a caller-owned block
// (borrowed; it must outlive the source).
#pragma once

namespace velmora {

class LogBase;

class ByteSource {
public:
    virtual ~ByteSource() {}
    // Copies at most `max` bytes into buf and sets `got`. true with got == 0: end of data.
    // false: the source failed; `got` is then 0.
    virtual bool readBytes(unsigned char *buf, unsigned max, unsigned &got, LogBase &log) = 0;
};

class MemoryByteSource : public ByteSource {
public:
    MemoryByteSource(const unsigned char *data, unsigned len) : m_data(data), m_len(data ? len : 0), m_pos(0) {}
    bool readBytes(unsigned char *buf, unsigned max, unsigned &got, LogBase &log) override;
    unsigned position() const { return m_pos; }

private:
    const unsigned char *m_data;
    unsigned m_len;
    unsigned m_pos;
};

} // namespace velmora
