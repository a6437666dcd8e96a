// BufferedOutput and BufferedSource: a buffer between a codec that works byte by byte and an
// output or source that works in blocks (PPMd, LZMA, the socket's compressed sending).
//
// BufferedOutput (an output of kind 0) stages bytes in a 1,024-byte array and an accumulator,
// and writes the accumulator to its target (not owned) with the target's writeDb once it
// holds more than the threshold (4,000 bytes by default), so the target's encoder, checksum
// and progress apply. Writes always report success; a failed write to the target sets a
// sticky error flag (cleared only by a change of target) that flush and putChar report, so a
// codec calls flush at its end and checks it. flush without a target fails and keeps the
// bytes (they are written once a target is set); finishOutput flushes, and destruction
// flushes what a target can still take.
//
// BufferedSource reads blocks of 4,000 bytes (by default) through its source's counting read
// (so the source's CRC, decoder and byte count apply) and hands them out byte by byte;
// large reads bypass the buffer. It is not itself a data source.
// Neither class has a lock: each is used by one thread for one operation.
#pragma once

#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "system/DataOutput.h"

namespace velmora {

class ProgressMonitor;
class _vmDataSource;

class BufferedOutput : public _vmOutput {
public:
    static const unsigned kStageSize = 1024;

    BufferedOutput();
    ~BufferedOutput() override;

    // A target different from the current one clears the error flag.
    void put_Output(_vmOutput *target);
    _vmOutput *get_Output() const { return m_target; }
    // Threshold = max(n, 100).
    void put_BufSize(unsigned n);

    bool putChar(int c, _vmIoParams &io, LogBase &log);
    bool putChar(int c, _vmIoParams &io) { return putChar(c, io, m_nullLog); }
    // Accepts size x count bytes; returns count (0 when size or count is 0).
    unsigned fwrite2(const void *p, unsigned size, unsigned count, _vmIoParams &io, LogBase &log);
    unsigned fwrite2(const void *p, unsigned size, unsigned count, _vmIoParams &io)
    {
        return fwrite2(p, size, count, io, m_nullLog);
    }
    bool _writeBytes(const char *data, unsigned n, _vmIoParams &io, LogBase &log) override;
    bool flush(_vmIoParams &io, LogBase &log);
    bool flush(_vmIoParams &io) { return flush(io, m_nullLog); }
    bool _finishOutput(_vmIoParams &io, LogBase &log) override { return flush(io, log); }

    bool hasError() const { return m_error; }
    long long getTotal() const { return m_total; }
    unsigned heldBytes() const { return m_stageCount + m_acc.getSize(); }

private:
    bool moveStage();

    unsigned char m_stage[kStageSize];
    unsigned m_stageCount;
    DataBuffer m_acc;
    unsigned m_threshold;
    _vmOutput *m_target;
    LogNull m_nullLog;
    long long m_total;
    bool m_error;
};

class BufferedSource {
public:
    BufferedSource();
    virtual ~BufferedSource();

    // A source different from the current one clears the error and end flags.
    void put_DataSource(_vmDataSource *src);
    // Block size = max(n, 100).
    void put_BufSize(unsigned n);
    bool fillBuffer(LogBase &log, ProgressMonitor *pm);
    // The next byte (0 to 255), or -1 at the end or on failure.
    int getChar(LogBase &log, _vmIoParams &io);
    // Up to n bytes, buffered ones first, the rest straight from the source.
    bool readSource2(char *dst, unsigned n, unsigned &numRead, bool &endOfData, _vmIoParams &io, LogBase &log);

    bool atEnd() const { return m_end; }
    bool hasError() const { return m_error; }
    long long getCharCount() const { return m_count; }
    unsigned bufferedBytes() const { return m_buf.getSize() - m_pos; }

private:
    unsigned m_blockSize;
    unsigned m_pos;
    DataBuffer m_buf;
    _vmDataSource *m_src;
    bool m_end;
    bool m_error;
    long long m_count;

    BufferedSource(const BufferedSource &) = delete;
    BufferedSource &operator=(const BufferedSource &) = delete;
};

} // namespace velmora
