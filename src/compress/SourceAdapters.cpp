// Source and output adapters of the legacy codecs (see SourceAdapters.h).
#include "compress/SourceAdapters.h"

#include <new>

#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/ProgressMonitor.h"
#include "system/BufferedStreams.h"
#include "system/DataOutput.h"
#include "system/DataSource.h"
#include "system/IoParams.h"

namespace velmora {

namespace {

// True when a failed transfer that still moved bytes was stopped by the caller's monitor.
bool legacyAbortDeferred(unsigned moved, _vmIoParams &io, LogBase &log)
{
    // At least one byte must have moved: an empty failed transfer has nothing to hand on, so its
    // failure stands. Without a monitor the answer is false as well.
    return moved > 0 && io.m_pm && io.m_pm->get_Aborted(log);
}

} // namespace

// When this returns true with got at 0, either there was no room to read into or the source has
// ended.
bool _vmSourceByteSource::readBytes(unsigned char *buf, unsigned max, unsigned &got, LogBase &log)
{
    got = 0;
    if (!buf || max == 0)
        return true;
    unsigned n = 0;
    bool endOfData = false;
    if (!m_src.readSource(reinterpret_cast<char *>(buf), max, n, endOfData, m_io, m_waitMs, log)) {
        // A deferred abort has n above zero, so it passes the empty-read test below and its bytes
        // are delivered as a success.
        if (!legacyAbortDeferred(n, m_io, log))
            return false;
    }
    if (n == 0 && !endOfData && !m_src.endOfStream()) {
        log.LogError("Data source delivered no data before its end.");
        return false;
    }
    // Keeps got within max, whatever count the source reports.
    got = n > max ? max : n;
    return true;
}

// Takes the same steps as the reader above, with atEnd as the test for the end and no wait time.
bool BufferedSourceByteSource::readBytes(unsigned char *buf, unsigned max, unsigned &got, LogBase &log)
{
    got = 0;
    if (!buf || max == 0)
        return true;
    unsigned n = 0;
    bool endOfData = false;
    if (!m_src.readSource2(reinterpret_cast<char *>(buf), max, n, endOfData, m_io, log)) {
        if (!legacyAbortDeferred(n, m_io, log))
            return false;
    }
    if (n == 0 && !endOfData && !m_src.atEnd()) {
        log.LogError("Data source delivered no data before its end.");
        return false;
    }
    got = n > max ? max : n;
    return true;
}

bool _vmOutputCodecSink::sinkBytes(const unsigned char *data, unsigned n, LogBase &log)
{
    if (n == 0)
        return true;
    if (m_out.writeUBytes(data, n, m_io, log))
        return true;
    // The write reports no count, so the whole of n stands for the bytes moved.
    return legacyAbortDeferred(n, m_io, log);
}

bool legacyReadWholeSource(_vmDataSource &src, DataBuffer &db, unsigned maxBytes, _vmIoParams &io, LogBase &log)
{
    static const unsigned kChunk = 65536;
    unsigned char *chunk = new (std::nothrow) unsigned char[kChunk];
    if (!chunk) {
        log.LogError("Failed to allocate temp buffer.");
        return false;
    }
    _vmSourceByteSource in(src, io);
    unsigned long long total = 0;
    bool ok = true;
    for (;;) {
        unsigned got = 0;
        if (!in.readBytes(chunk, kChunk, got, log)) {
            ok = false;
            break;
        }
        // An empty read can only be the end here, since readBytes turns an early one into a
        // failure.
        if (got == 0)
            break;
        total += got;
        // Tested before the append: with maxBytes 100000, a second full chunk makes 131072 and is
        // refused, so only the first 65536 bytes were added.
        if (maxBytes && total > maxBytes) {
            log.LogError("Compressed data is too large to decode in memory.");
            ok = false;
            break;
        }
        if (!db.append(chunk, got)) {
            log.LogError("Failed to append to output buffer.");
            ok = false;
            break;
        }
        // Comes after the append, so the bytes of a read whose abort was deferred are kept before
        // the loop stops.
        if (io.m_pm && io.m_pm->abortCheck(log)) {
            log.LogError("Aborted by application callback.");
            ok = false;
            break;
        }
    }
    // Every exit from the loop is a break, so the chunk is released on success and failure alike.
    delete[] chunk;
    return ok;
}

} // namespace velmora
