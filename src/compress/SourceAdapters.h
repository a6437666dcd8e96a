// Adapters between the library's data sources / outputs and the pull and push interfaces of
// the legacy zip codecs (LZMA, PPMd: ByteSource in, ByteSink out), plus the whole-source read
// of the block decoders (implode, unshrink), which take their input in one piece.
//
// _vmSourceByteSource reads a _vmDataSource through its counting read, so the source's CRC,
// decoder, byte count and progress apply, with the caller's I/O parameters. A read of 0 bytes
// ends the data only when the source says it has ended; 0 bytes before its end is a failure
// ("Data source delivered no data before its end.").
// BufferedSourceByteSource does the same over a BufferedSource.
// _vmOutputCodecSink writes each run through a _vmOutput's full write path.
//
// Aborts: the source and output check the progress monitor themselves and fail an aborted
// read or write after the bytes were moved. The adapters let such a read or write succeed
// (the bytes are real) and leave the stop to the codec, whose own check after every read and
// write then sees the monitor's sticky abort and ends with its abort result ("Aborted by
// application callback.") instead of a plain read or write error. Without a monitor nothing
// is deferred.
//
// The adapters own nothing and must not outlive the objects given at construction.
#pragma once

#include "compress/ByteSink.h"
#include "compress/ByteSource.h"

namespace velmora {

class BufferedSource;
class DataBuffer;
class LogBase;
class _vmDataSource;
class _vmIoParams;
class _vmOutput;

class _vmSourceByteSource : public ByteSource {
public:
    _vmSourceByteSource(_vmDataSource &src, _vmIoParams &io, unsigned waitMs = 0)
        : m_src(src), m_io(io), m_waitMs(waitMs)
    {
    }
    bool readBytes(unsigned char *buf, unsigned max, unsigned &got, LogBase &log) override;

private:
    _vmDataSource &m_src;
    _vmIoParams &m_io;
    unsigned m_waitMs;
};

class BufferedSourceByteSource : public ByteSource {
public:
    BufferedSourceByteSource(BufferedSource &src, _vmIoParams &io) : m_src(src), m_io(io) {}
    bool readBytes(unsigned char *buf, unsigned max, unsigned &got, LogBase &log) override;

private:
    BufferedSource &m_src;
    _vmIoParams &m_io;
};

class _vmOutputCodecSink : public ByteSink {
public:
    _vmOutputCodecSink(_vmOutput &out, _vmIoParams &io) : m_out(out), m_io(io) {}
    bool sinkBytes(const unsigned char *data, unsigned n, LogBase &log) override;

private:
    _vmOutput &m_out;
    _vmIoParams &m_io;
};

// Appends everything the source delivers to db, in 64 KB reads through _vmSourceByteSource
// (so the source's CRC, count and progress apply). False when a read fails, when the data
// passes maxBytes (0: no limit but the buffer's own; "Compressed data is too large to decode
// in memory."), when the buffer cannot grow, or when the monitor asks to stop ("Aborted by
// application callback."). What was appended before a failure stays in db.
bool legacyReadWholeSource(_vmDataSource &src, DataBuffer &db, unsigned maxBytes, _vmIoParams &io, LogBase &log);

} // namespace velmora
