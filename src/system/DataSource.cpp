// The counting reads and the copy, skip and CRC loops of data sources.
#include "system/DataSource.h"

#include <new>

#include "foundation/LogBase.h"
#include "foundation/ProgressMonitor.h"
#include "system/DataOutput.h"
#include "system/DataTransform.h"
#include "system/IoParams.h"

namespace velmora {

namespace {
// The per-call working buffer of the loops (freed on every path).
class SrcCopyBuf {
public:
    // Allocation does not throw. On failure m_p stays null, so each loop must test it before
    // reading and return false.
    SrcCopyBuf() : m_p(new (std::nothrow) char[_vmDataSource::kCopyBufSize]) {}
    ~SrcCopyBuf() { delete[] m_p; }
    char *m_p;

private:
    SrcCopyBuf(const SrcCopyBuf &) = delete;
    SrcCopyBuf &operator=(const SrcCopyBuf &) = delete;
};

// Brackets a copy loop's writes; a path that leaves without end() still writes out what the
// output gathered (its failure is then already part of a failed copy).
class SrcBulkWrite {
public:
    // Opening the span in the constructor ties it to the scope, so every return from a copy loop
    // closes it through end() or the destructor.
    explicit SrcBulkWrite(_vmOutput &out) : m_out(out), m_open(true) { m_out._bulkWriteBegin(); }
    ~SrcBulkWrite()
    {
        // Reached with m_open still true only on an early return. The null log keeps a second
        // failure message out of the caller's log.
        if (m_open) {
            LogNull nlog;
            m_out._bulkWriteEnd(nlog);
        }
    }
    bool end(LogBase &log)
    {
        // Cleared before the call, so even a failing _bulkWriteEnd is not repeated by the
        // destructor.
        m_open = false;
        if (m_out._bulkWriteEnd(log))
            return true;
        log.LogError("Failed to write data to output.");
        return false;
    }

private:
    _vmOutput &m_out;
    bool m_open;
    SrcBulkWrite(const SrcBulkWrite &) = delete;
    SrcBulkWrite &operator=(const SrcBulkWrite &) = delete;
};
} // namespace

// A new source has no decoder and computes no CRC. With m_reportProgress off, the monitor is only
// asked about an abort and is not told of consumed bytes.
_vmDataSource::_vmDataSource()
    : m_decoder(nullptr), m_byteCount(0), m_sourceKind(0), m_computeCrc(false), m_reportProgress(false)
{
    m_crc.beginStream();
}

_vmDataSource::~_vmDataSource()
{
    // The source owns its decoder. A caller that wants to keep the object must call dropDecoder
    // first, which leaves null here and makes the delete harmless.
    delete m_decoder;
    m_decoder = nullptr;
}

bool _vmDataSource::_readSource(char *, unsigned, unsigned &numRead, bool &endOfData, _vmIoParams &, unsigned,
                                LogBase &)
{
    // Zero bytes, end of data and success together describe an empty source, so a consumer of the
    // base class finishes normally rather than with an error.
    numRead = 0;
    endOfData = true;
    return true;
}

bool _vmDataSource::_readSourceDb(DataBuffer &, bool &endOfData, _vmIoParams &, unsigned, unsigned, LogBase &)
{
    endOfData = true;
    return true;
}

bool _vmDataSource::_fseekAbsolute64(long long, LogBase &) { return false; }
bool _vmDataSource::_fseekRelative64(long long, LogBase &) { return false; }
bool _vmDataSource::_scanForLong(uint32_t, LogBase &) { return false; }

void _vmDataSource::setDecoder(DataTransform *t)
{
    // Passing the current decoder again must change nothing, since deleting it would leave
    // m_decoder pointing at freed memory. Passing null deletes the current decoder and leaves
    // none.
    if (t == m_decoder)
        return;
    delete m_decoder;
    m_decoder = t;
}

// The order matters because the decoder overwrites buf in place. Count and CRC are taken first, so
// for an encrypted source the CRC covers the encrypted bytes, while the caller finds decoded bytes
// in buf afterwards. A chunk whose decoding fails has already been counted.
bool _vmDataSource::accountChunk(char *buf, unsigned n, LogBase &log)
{
    m_byteCount += n;
    if (m_computeCrc)
        m_crc.moreData(reinterpret_cast<const unsigned char *>(buf), n);
    if (m_decoder && !m_decoder->_transformDecode(reinterpret_cast<unsigned char *>(buf), n, log)) {
        log.LogError("Failed to decode data read from source.");
        return false;
    }
    return true;
}

bool _vmDataSource::monitorSaysStop(unsigned n, _vmIoParams &io, LogBase &log)
{
    // Without a monitor nothing can ask for a stop. With one, exactly one of the two calls is made
    // per chunk, and true from either means stop.
    if (!io.m_pm)
        return false;
    return m_reportProgress ? io.m_pm->consumeProgress(n, log) : io.m_pm->abortCheck(log);
}

bool _vmDataSource::readSource(char *buf, unsigned maxBytes, unsigned &numRead, bool &endOfData, _vmIoParams &io,
                               unsigned waitMs, LogBase &log)
{
    numRead = 0;
    endOfData = false;
    if (!_readSource(buf, maxBytes, numRead, endOfData, io, waitMs, log))
        return false;
    // An empty read succeeds without touching the count, CRC, decoder or monitor. The caller tells
    // a pause from the end by endOfData.
    if (numRead == 0)
        return true;
    if (!accountChunk(buf, numRead, log))
        return false;
    if (monitorSaysStop(numRead, io, log)) {
        log.LogError("Source read aborted by application callback.");
        return false;
    }
    return true;
}

// The end-of-data flag is dropped here, and 0 can mean an abort, a decoder failure or simply no
// data. A caller that must tell these apart needs readSource.
unsigned _vmDataSource::readBytes(char *buf, unsigned maxBytes, _vmIoParams &io, unsigned waitMs, LogBase &log)
{
    unsigned numRead = 0;
    bool endOfData = false;
    if (!_readSource(buf, maxBytes, numRead, endOfData, io, waitMs, log))
        return numRead;
    if (!accountChunk(buf, numRead, log))
        return 0;
    if (monitorSaysStop(numRead, io, log)) {
        log.LogError("Read source bytes aborted by application callback.");
        return 0;
    }
    return numRead;
}

bool _vmDataSource::readSourcePM(char *buf, unsigned maxBytes, unsigned &numRead, ProgressMonitor *pm, LogBase &log)
{
    _vmIoParams io(pm);
    bool endOfData = false;
    return readSource(buf, maxBytes, numRead, endOfData, io, 0, log);
}

unsigned _vmDataSource::readBytesPM(char *buf, unsigned maxBytes, ProgressMonitor *pm, LogBase &log)
{
    _vmIoParams io(pm);
    return readBytes(buf, maxBytes, io, 0, log);
}

bool _vmDataSource::copyToOutput(_vmOutput &out, long long &numCopied, _vmIoParams &io, unsigned waitMs,
                                 LogBase &log)
{
    numCopied = 0;
    SrcCopyBuf buf;
    if (!buf.m_p) {
        log.LogError("Failed to allocate temp buffer.");
        return false;
    }
    // Opened only after the buffer is known to exist, so a failed allocation never starts a bulk
    // span. Being declared after buf, it is also destroyed before it.
    SrcBulkWrite bulk(out);
    // The loop ends on endOfStream(), not on the endOfData flag of the read. A source already at
    // its end copies nothing and succeeds with numCopied 0.
    while (!endOfStream()) {
        unsigned n = 0;
        bool endOfData = false;
        if (!_readSource(buf.m_p, kCopyChunk, n, endOfData, io, waitMs, log)) {
            log.LogError("Failed to read more from data source.");
            return false;
        }
        if (n == 0) {
            // Nothing arrived yet (a connection waiting for data): stay abortable.
            if (io.m_pm && io.m_pm->abortCheck(log)) {
                log.LogError("Copy-to-output aborted in application event callback.");
                return false;
            }
            continue;
        }
        numCopied += n;
        if (!accountChunk(buf.m_p, n, log))
            return false;
        // buf now holds decoded bytes. If the output has an encoder, it works on its own copy of
        // them.
        if (!out.writeBytes(buf.m_p, n, io, log)) {
            log.LogError("Failed to write data to output.");
            return false;
        }
        if (monitorSaysStop(n, io, log)) {
            log.LogError("Copy-to-output aborted in application event callback.");
            return false;
        }
    }
    return bulk.end(log);
}

bool _vmDataSource::copyToOutputPM(_vmOutput &out, long long &numCopied, ProgressMonitor *pm, LogBase &log)
{
    _vmIoParams io(pm);
    return copyToOutput(out, numCopied, io, 0, log);
}

bool _vmDataSource::copyNToOutput2(_vmOutput &out, long long n, char *buf, unsigned bufSize, _vmIoParams &io,
                                   unsigned waitMs, LogBase &log)
{
    if (n == 0)
        return true;
    if (n < 0)
        return false;
    if (!buf || bufSize == 0)
        return true;
    static const char *kShort = "Data source did not contain the full amount expected.";
    SrcBulkWrite bulk(out);
    while (n > 0) {
        // Reaching the end while n is still positive is a failure, but the chunks written before
        // it stay in the output.
        if (endOfStream()) {
            log.LogError(kShort);
            return false;
        }
        // With n = 45000 and bufSize = 20000 the requests are 20000, 20000 and 5000. The cast
        // loses nothing, because it is used only when n is no larger than bufSize.
        unsigned want = (long long)bufSize < n ? bufSize : (unsigned)n;
        unsigned got = 0;
        bool endOfData = false;
        if (!_readSource(buf, want, got, endOfData, io, waitMs, log)) {
            log.LogError(kShort);
            return false;
        }
        if (got == 0)
            continue;
        if (got > want)
            got = want;  // a reader may not deliver more than asked; never copy past n
        if (!accountChunk(buf, got, log))
            return false;
        // Reduced before the write so that the failure branches below can test what is still
        // unread. If the last chunk fails, n is 0 and only the write error is logged, without the
        // message about a short source.
        n -= got;
        if (!out.writeBytes(buf, got, io, log)) {
            log.LogError("Failed to write data to output.");
            if (n > 0)
                log.LogError(kShort);
            return false;
        }
        // A stop requested on the final chunk still fails the copy, although all the bytes were
        // already handed to the output.
        if (monitorSaysStop(got, io, log)) {
            log.LogError("Input aborted by application callback.");
            if (n > 0)
                log.LogError(kShort);
            return false;
        }
    }
    return bulk.end(log);
}

bool _vmDataSource::copyNToOutput(_vmOutput &out, long long n, _vmIoParams &io, unsigned waitMs, LogBase &log)
{
    if (n == 0)
        return true;
    if (n < 0)
        return false;
    SrcCopyBuf buf;
    if (!buf.m_p)
        return false;
    // The chunk limit is passed rather than the slightly larger buffer size, so both copy forms
    // read at most 20000 bytes at a time.
    return copyNToOutput2(out, n, buf.m_p, kCopyChunk, io, waitMs, log);
}

bool _vmDataSource::copyNToOutputPM(_vmOutput &out, long long n, ProgressMonitor *pm, LogBase &log)
{
    _vmIoParams io(pm);
    return copyNToOutput(out, n, io, 0, log);
}

bool _vmDataSource::copyNToOutput2PM(_vmOutput &out, long long n, char *buf, unsigned bufSize, ProgressMonitor *pm,
                                     LogBase &log)
{
    _vmIoParams io(pm);
    return copyNToOutput2(out, n, buf, bufSize, io, 0, log);
}

bool _vmDataSource::_discard64(long long n, _vmIoParams &io, LogBase &log)
{
    SrcCopyBuf buf;
    if (!buf.m_p)
        return false;
    // Skipping nothing succeeds, and a negative count is refused.
    if (n <= 0)
        return n == 0;
    while (true) {
        if (endOfStream())
            return true;  // skipping past the end succeeds
        unsigned chunk = n < (long long)kCopyChunk ? (unsigned)n : kCopyChunk;
        // Reduced by the amount requested, not the amount received. That is sound because a short
        // read leaves the loop below. For n = 50000 the requests are 20000, 20000 and 10000.
        n -= chunk;
        unsigned got = 0;
        bool endOfData = false;
        if (!_readSource(buf.m_p, chunk, got, endOfData, io, 0, log))
            return false;
        // A short read ends the skip at once. It counts as success only when the source is at its
        // end.
        if (got < chunk)
            return endOfStream();
        if (n == 0)
            return true;
    }
}

bool _vmDataSource::scanForCrc(uint32_t &crc, long long &numBytes, ProgressMonitor *pm, LogBase &log)
{
    crc = 0;
    numBytes = 0;
    _vmIoParams io(pm);
    SrcCopyBuf buf;
    if (!buf.m_p)
        return false;
    // A local CRC keeps m_crc, which may be running for the same source, unchanged. The scan does
    // consume the data, so a caller that wants to read it afterwards must reposition the source.
    ZipCRC scan;
    scan.beginStream();
    while (!endOfStream()) {
        unsigned n = 0;
        bool endOfData = false;
        if (!_readSource(buf.m_p, kCopyChunk, n, endOfData, io, 0, log))
            return false;
        if (pm && pm->get_Aborted(log)) {
            // The CRC of part of the data is no CRC of the data: report the abort.
            crc = scan.endStream();
            log.LogError("CRC scan aborted by application callback.");
            return false;
        }
        numBytes += n;
        scan.moreData(reinterpret_cast<const unsigned char *>(buf.m_p), n);
    }
    crc = scan.endStream();
    return true;
}

} // namespace velmora
