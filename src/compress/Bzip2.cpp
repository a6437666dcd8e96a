// bzip2 codec and the 8-byte header form (see Bzip2.h). The only file that calls libbz2.
#include "compress/Bzip2.h"

#include <bzlib.h>

#include <cstring>
#include <new>

#include "compress/ByteSink.h"
#include "compress/CompressFiles.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"

namespace velmora {

namespace {

// libbz2 counts the block size in units of 100,000 bytes, so 3 gives blocks of up to 300,000
// bytes. The decompressor reads the size from the stream itself, so changing this value does not
// make existing data unreadable.
const int kBlockSize = 3;
const int kWorkFactor = 30;

// An engine stream that ends itself at scope end.
struct BzStream {
    // Must stay at one address once initialized: libbz2 keeps a pointer back to this struct and
    // rejects calls made through a copy.
    bz_stream s;
    int kind; // 0 none, 1 decompressor, 2 compressor
    // The zeroed struct leaves the allocator hooks null, which makes libbz2 use malloc and free.
    // kind stays 0 until an Init call has succeeded, so the destructor never ends an engine that
    // was not started.
    BzStream() : kind(0) { memset(&s, 0, sizeof(s)); }
    ~BzStream()
    {
        if (kind == 1)
            BZ2_bzDecompressEnd(&s);
        else if (kind == 2)
            BZ2_bzCompressEnd(&s);
    }
};

void logEngineError(LogBase &log, int code, const char *msg)
{
    log.LogDataLong("BzipErrorCode", code);
    log.LogError(msg);
}

// Runs a decompressor over all of `data`, writing to `out`. Returns 1 at the end of the stream,
// 0 when the input ran out first, -1 on an error (logged). `consumed` counts input taken.
int runDecompress(bz_stream &s, const unsigned char *data, unsigned len, ByteSink &out, unsigned char *buf,
                  unsigned long long maxOut, unsigned long long &produced, LogBase &log)
{
    // The engine's input pointer is not const, but libbz2 only reads through it, so the cast does
    // not expose the caller's data to writes.
    s.next_in = const_cast<char *>(reinterpret_cast<const char *>(data));
    s.avail_in = len;
    for (;;) {
        s.next_out = reinterpret_cast<char *>(buf);
        // The output buffer passed in must hold at least kChunk bytes. The callers allocate
        // kBufSize, so kChunk must not be raised above kBufSize.
        s.avail_out = VelmoraBzip2::kChunk;
        int r = BZ2_bzDecompress(&s);
        if (r != BZ_OK && r != BZ_STREAM_END) {
            logEngineError(log, r, "Failed to Bzip2 decompress data");
            return -1;
        }
        unsigned n = VelmoraBzip2::kChunk - s.avail_out;
        // The limit is tested before the sink sees the chunk, so the chunk that crosses it is
        // dropped whole, while earlier chunks have already been delivered. With a limit of 1,000,
        // output of exactly 1,000 passes and 1,001 fails. A maxOut of 0 means no limit.
        if (maxOut && produced + n > maxOut) {
            log.LogError("Decompressed data exceeds the output limit.");
            return -1;
        }
        // Accumulates in the caller's variable, so a limit can span several calls that feed the
        // same stream.
        produced += n;
        if (n && !out.sinkBytes(buf, n, log)) {
            log.LogError("Failed to send Bzip2 decompressed bytes to output");
            log.LogDataLong("numBytes", (long)n);
            return -1;
        }
        // Tested before the input check, because the final input byte can also complete the
        // stream. The engine must not be called again after this point, and s.avail_in then tells
        // how many bytes follow the stream.
        if (r == BZ_STREAM_END)
            return 1;
        // With no input left and output space unused, the engine needs more input.
        if (s.avail_in == 0 && s.avail_out > 0)
            return 0;
    }
}

} // namespace

VelmoraBzip2::VelmoraBzip2() : m_streamEnded(false), m_streamState(0), m_stream(nullptr), m_inBuf(nullptr), m_outBuf(nullptr)
{
}

VelmoraBzip2::~VelmoraBzip2()
{
    // The engine is ended with the call that matches its direction, which m_streamState records,
    // so this has to run while m_stream is still set.
    deallocStream();
    delete[] m_inBuf;
    delete[] m_outBuf;
}

// Ends and frees the streaming engine; it does nothing when none is open, so error paths,
// beginStream and the destructor can all call it freely. The two I/O buffers are kept for reuse,
// and m_streamEnded is left alone because decompressChunk sets it just before calling here and
// later calls depend on it.
void VelmoraBzip2::deallocStream()
{
    bz_stream *s = static_cast<bz_stream *>(m_stream);
    if (!s)
        return;
    if (m_streamState == 1)
        BZ2_bzDecompressEnd(s);
    else if (m_streamState == 2)
        BZ2_bzCompressEnd(s);
    delete s;
    m_stream = nullptr;
    m_streamState = 0;
}

// Allocates whichever buffer is still missing and reports whether both exist. After a partial
// failure the buffer obtained is kept, so a later call retries only the other one.
bool VelmoraBzip2::allocInOutIfNeeded()
{
    if (!m_inBuf)
        m_inBuf = new (std::nothrow) unsigned char[kBufSize];
    if (!m_outBuf)
        m_outBuf = new (std::nothrow) unsigned char[kBufSize];
    return m_inBuf && m_outBuf;
}

// ---------------------------------------------------------------------------------------------
// Whole streams

bool VelmoraBzip2::compressMem(const unsigned char *data, unsigned len, ByteSink &out, LogBase &log)
{
    if (!data || !len)
        return true; // an empty input yields no bzip2 stream at all
    BzStream bz;
    int r = BZ2_bzCompressInit(&bz.s, kBlockSize, 0, kWorkFactor);
    if (r != BZ_OK) {
        log.LogError("Bzip2 initialization failed");
        log.LogDataLong("errorCode", r);
        return false;
    }
    // Set only now that Init has succeeded; from here on each return ends the engine through the
    // destructor.
    bz.kind = 2;
    unsigned char *buf = new (std::nothrow) unsigned char[kBufSize];
    if (!buf) {
        log.MemoryAllocFailed(1109, kBufSize);
        return false;
    }
    bz.s.next_in = const_cast<char *>(reinterpret_cast<const char *>(data));
    bz.s.avail_in = len;
    bool ok = true;
    for (;;) {
        bz.s.next_out = reinterpret_cast<char *>(buf);
        bz.s.avail_out = kChunk;
        // The whole input is present from the start, so BZ_FINISH is used from the first call.
        // Each pass yields at most kChunk bytes, and the call is repeated with the same action
        // until BZ_STREAM_END; BZ_FINISH_OK only means that more output is waiting.
        r = BZ2_bzCompress(&bz.s, BZ_FINISH);
        if (r != BZ_FINISH_OK && r != BZ_STREAM_END && r != BZ_RUN_OK) {
            logEngineError(log, r, "Failed to Bzip2 compress data");
            log.LogDataLong("inSize", (long)len);
            ok = false;
            break;
        }
        unsigned n = kChunk - bz.s.avail_out;
        if (n && !out.sinkBytes(buf, n, log)) {
            log.LogError("Failed to send Bzip2 compressed bytes to output");
            log.LogDataLong("numBytes", (long)n);
            ok = false;
            break;
        }
        if (r == BZ_STREAM_END)
            break;
    }
    delete[] buf;
    return ok;
}

bool VelmoraBzip2::decompressMem(const unsigned char *data, unsigned len, ByteSink &out, unsigned long long maxOut,
                                 unsigned *consumed, LogBase &log)
{
    // Set before any return, so a caller sees 0 for empty input and for each failure.
    if (consumed)
        *consumed = 0;
    if (!data || !len)
        return true; // no stream, nothing to expand
    BzStream bz;
    if (BZ2_bzDecompressInit(&bz.s, 0, 0) != BZ_OK)
        return false;
    bz.kind = 1;
    unsigned char *buf = new (std::nothrow) unsigned char[kBufSize];
    if (!buf)
        return false;
    unsigned long long produced = 0;
    int r = runDecompress(bz.s, data, len, out, buf, maxOut, produced, log);
    delete[] buf;
    if (r < 0)
        return false;
    // The chunks decoded before the cut have already gone to the sink, so a false result does not
    // mean that the output is unchanged.
    if (r == 0) {
        log.LogError("Bzip2 data ended before the end of the stream.");
        return false;
    }
    // Bytes behind the end of the stream are not an error; they are left out of the count. If 500
    // bytes are passed and the stream ends with 20 unread, consumed is 480.
    if (consumed)
        *consumed = len - bz.s.avail_in;
    return true;
}

bool VelmoraBzip2::bzipNoHeader(const DataBuffer &in, DataBuffer &out, LogBase &log, ProgressMonitor *pm)
{
    (void)pm;
    DataBufferSink sink(out);
    return compressMem(in.getData2(), in.getSize(), sink, log);
}

bool VelmoraBzip2::unBzipNoHeader(const DataBuffer &in, DataBuffer &out, LogBase &log, ProgressMonitor *pm)
{
    (void)pm;
    DataBufferSink sink(out);
    // What `out` already holds counts against the ceiling, because the sink appends to it. With
    // 1,000 bytes present, the stream may add 4,294,966,294.
    return decompressMem(in.getData2(), in.getSize(), sink, 0xFFFFFFFEull - out.getSize(), nullptr, log);
}

bool VelmoraBzip2::CompressFileNoHeader(const char *inPath, const char *outPath, LogBase &log, ProgressMonitor *pm)
{
    (void)pm;
    CompressFileIn in;
    if (!in.open(inPath, log))
        return false;
    CompressFileOut out;
    if (!out.create(outPath, log))
        return false;
    if (!allocInOutIfNeeded()) {
        log.MemoryAllocFailed(1108, kBufSize);
        return false;
    }
    FileByteSink sink(out.file());
    // A local engine is used rather than m_stream, so a streaming session open on this object
    // keeps its state. Only the I/O buffers are shared, and the streaming calls leave nothing
    // pending in them between calls.
    BzStream bz;
    bool started = false;
    for (;;) {
        unsigned n = 0;
        if (!in.read(m_inBuf, kChunk, n, log))
            return false;
        // Starting the engine waits for the first read, because even an empty finished stream
        // would produce bytes, while an empty file has to give empty output.
        if (!started) {
            if (n == 0)
                return out.commit(log); // empty input: no bzip2 stream
            int r = BZ2_bzCompressInit(&bz.s, kBlockSize, 0, kWorkFactor);
            if (r != BZ_OK) {
                log.LogError("Bzip2 initialization failed");
                log.LogDataLong("errorCode", r);
                return false;
            }
            bz.kind = 2;
            started = true;
        }
        // A read of 0 bytes marks the end of the file and switches to BZ_FINISH. From then on the
        // inner loop leaves only by returning, at BZ_STREAM_END or on an error.
        int action = n ? BZ_RUN : BZ_FINISH;
        bz.s.next_in = reinterpret_cast<char *>(m_inBuf);
        bz.s.avail_in = n;
        for (;;) {
            bz.s.next_out = reinterpret_cast<char *>(m_outBuf);
            bz.s.avail_out = kChunk;
            int r = BZ2_bzCompress(&bz.s, action);
            if (r != BZ_RUN_OK && r != BZ_FINISH_OK && r != BZ_STREAM_END) {
                logEngineError(log, r, "Failed to Bzip2 compress data");
                log.LogDataLong("inSize", (long)n);
                return false;
            }
            unsigned produced = kChunk - bz.s.avail_out;
            if (produced && !sink.sinkBytes(m_outBuf, produced, log)) {
                log.LogError("Failed to send Bzip2 compressed bytes to output");
                log.LogDataLong("numBytes", (long)produced);
                return false;
            }
            if (r == BZ_STREAM_END)
                return out.commit(log);
            // The chunk must be fully taken before m_inBuf is overwritten by the next read. Output
            // the engine still holds at this point comes out in later calls.
            if (action == BZ_RUN && bz.s.avail_in == 0)
                break;
        }
    }
}

bool VelmoraBzip2::DecompressFileNoHeader(const char *inPath, const char *outPath, LogBase &log, ProgressMonitor *pm)
{
    (void)pm;
    CompressFileIn in;
    if (!in.open(inPath, log))
        return false;
    CompressFileOut out;
    if (!out.create(outPath, log))
        return false;
    if (!allocInOutIfNeeded())
        return false;
    FileByteSink sink(out.file());
    BzStream bz;
    bool started = false;
    unsigned long long produced = 0;
    for (;;) {
        unsigned n = 0;
        if (!in.read(m_inBuf, kChunk, n, log))
            return false;
        // The end of the stream returns from the loop below, so running out of file here means
        // either an empty file or a stream that was cut short.
        if (n == 0) {
            if (!started)
                return out.commit(log); // empty input
            log.LogError("Bzip2 data ended before the end of the stream.");
            return false;
        }
        if (!started) {
            if (BZ2_bzDecompressInit(&bz.s, 0, 0) != BZ_OK)
                return false;
            bz.kind = 1;
            started = true;
        }
        // The engine keeps its state between calls, so a stream may be split at any byte across
        // reads. A result of 0 simply asks for the next chunk.
        int r = runDecompress(bz.s, m_inBuf, n, sink, m_outBuf, 0, produced, log);
        if (r < 0)
            return false;
        // Input after the end of the first stream is neither decoded nor reported.
        if (r == 1)
            return out.commit(log);
    }
}

// ---------------------------------------------------------------------------------------------
// The 8-byte header form

bool VelmoraBzip2::bzipWithHeader(const DataBuffer &in, DataBuffer &out)
{
    unsigned n = in.getSize();
    unsigned char hdr[8] = {0xE1, 0xA7, 0x94, 0xB3, (unsigned char)n, (unsigned char)(n >> 8), (unsigned char)(n >> 16),
                            (unsigned char)(n >> 24)};
    if (n == 0) {
        out.clear();
        return out.append(hdr, 8);
    }
    // libbz2 asks for room for the input plus 1% plus 600 bytes; n / 99 is slightly over 1%, and
    // 800 covers the rest and the header. For n = 1,000 this gives 1,000 + 10 + 800 = 1,810, of
    // which 1,802 remain for the stream. The 64-bit sum keeps a large n from wrapping before the
    // range check.
    unsigned long long room = (unsigned long long)n + n / 99 + 800;
    if (room > 0xFFFFFFF0ull || !out.ensureBuffer((unsigned)room))
        return false;
    out.clear();
    if (!out.append(hdr, 8))
        return false;
    // On input the capacity behind the header, on return the number of bytes the engine wrote.
    unsigned destLen = (unsigned)room - 8;
    unsigned char *dest = out.getBufAt(8);
    if (!dest)
        return false;
    int r = BZ2_bzBuffToBuffCompress(reinterpret_cast<char *>(dest), &destLen,
                                     const_cast<char *>(reinterpret_cast<const char *>(in.getData2())), n, kBlockSize, 0,
                                     kWorkFactor);
    if (r != BZ_OK)
        return false;
    // The engine wrote behind the buffer's back, so its size still covers only the header until it
    // is set here.
    out.setDataSize_CAUTION(8 + destLen);
    return true;
}

bool VelmoraBzip2::unBzipWithHeaderMax(const DataBuffer &in, DataBuffer &out, unsigned maxLen, LogBase *logp)
{
    LogNull nullLog;
    LogBase &log = logp ? *logp : nullLog;
    const unsigned char *p = in.getData2();
    unsigned size = in.getSize();
    if (!p || size < 8) {
        log.LogError("Bzip2 data is shorter than its 8-byte header.");
        return false;
    }
    uint32_t magic = (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
    if (magic != kHeaderMagic) {
        log.LogError("Not the bzip2 header form (wrong magic).");
        return false;
    }
    // Little-endian, as bzipWithHeader writes it. This value comes from the input, so it serves as
    // a limit and a final check rather than as the amount to allocate.
    uint32_t length = (uint32_t)p[4] | ((uint32_t)p[5] << 8) | ((uint32_t)p[6] << 16) | ((uint32_t)p[7] << 24);
    if (length == 0) {
        out.clear();
        return true;
    }
    // Refused before `out` is touched, so its old content survives this failure; a maxLen of 0
    // turns the check off.
    if (maxLen && length > maxLen) {
        log.LogError("Declared bzip2 length exceeds the limit.");
        log.LogDataUint32("length", length);
        return false;
    }
    if (size == 8) {
        log.LogError("Bzip2 header declares data but no stream follows.");
        return false;
    }
    // p still points into `in` and is read below, so `in` and `out` must not be the same object.
    out.clear();
    // Reserve what the declared length needs only up to a modest amount; beyond it the buffer
    // grows as the engine actually produces data.
    unsigned reserve = length < (8u << 20) ? length : (8u << 20);
    if (!out.ensureBuffer(reserve)) {
        log.LogError("Out of memory.");
        return false;
    }
    DataBufferSink sink(out);
    // The declared length is also the output limit, so a stream that expands further is stopped
    // while decoding. For a declared 1,000, output of 1,200 fails here and output of 900 fails at
    // the size comparison below. On either failure `out` may hold partial data.
    if (!decompressMem(p + 8, size - 8, sink, length, nullptr, log))
        return false;
    if (out.getSize() != length) {
        log.LogError("Bzip2 data does not expand to the length in its header.");
        log.LogDataUint32("declared", length);
        log.LogDataUint32("actual", out.getSize());
        return false;
    }
    return true;
}

bool VelmoraBzip2::unBzipWithHeader(const DataBuffer &in, DataBuffer &out, LogBase *log)
{
    return unBzipWithHeaderMax(in, out, 0, log);
}

// ---------------------------------------------------------------------------------------------
// Streaming

bool VelmoraBzip2::beginStream(bool compress, LogBase &log)
{
    // Starting again discards a session that was not finished, in either direction, together with
    // any output it still held.
    deallocStream();
    // Allocated on the heap so that its address stays the same from one streaming call to the
    // next, as libbz2 requires.
    bz_stream *s = new (std::nothrow) bz_stream;
    if (!s) {
        log.LogError("Out of memory.");
        return false;
    }
    memset(s, 0, sizeof(*s));
    int r = compress ? BZ2_bzCompressInit(s, kBlockSize, 0, kWorkFactor) : BZ2_bzDecompressInit(s, 0, 0);
    if (r != BZ_OK) {
        // Deleted directly, because m_stream is not set yet and an engine whose Init failed must
        // not be ended.
        delete s;
        if (compress) {
            log.LogError("Bzip2 initialization failed");
            log.LogDataLong("errorCode", r);
        }
        return false;
    }
    m_stream = s;
    m_streamState = compress ? 2 : 1;
    if (!allocInOutIfNeeded()) {
        deallocStream();
        return false;
    }
    return true;
}

// Feeds one piece to the open compressor and appends whatever output is ready, which may be
// nothing: the engine collects a block before it emits data. The caller must have opened a
// compression stream. Any failure closes the stream, so later MoreCompress calls with data and
// EndCompress report that it is not initialized.
bool VelmoraBzip2::compressChunk(const unsigned char *data, unsigned len, DataBuffer &out, LogBase &log)
{
    bz_stream *s = static_cast<bz_stream *>(m_stream);
    s->next_in = const_cast<char *>(reinterpret_cast<const char *>(data));
    s->avail_in = data ? len : 0;
    do {
        s->next_out = reinterpret_cast<char *>(m_outBuf);
        s->avail_out = kChunk;
        int r = BZ2_bzCompress(s, BZ_RUN);
        if (r != BZ_RUN_OK) {
            logEngineError(log, r, "Failed to Bzip2 compress data");
            log.LogDataLong("inSize", (long)len);
            deallocStream();
            return false;
        }
        unsigned n = kChunk - s->avail_out;
        if (n && !out.append(m_outBuf, n)) {
            log.LogError("Failed to send Bzip2 compressed bytes to output");
            log.LogDataLong("numBytes", (long)n);
            deallocStream();
            return false;
        }
    } while (s->avail_in > 0);
    return true;
}

bool VelmoraBzip2::BeginCompress(const unsigned char *data, unsigned len, DataBuffer &out, LogBase &log,
                                 ProgressMonitor *pm)
{
    (void)pm;
    if (!beginStream(true, log))
        return false;
    return compressChunk(data, len, out, log);
}

bool VelmoraBzip2::MoreCompress(const unsigned char *data, unsigned len, DataBuffer &out, LogBase &log,
                                ProgressMonitor *pm)
{
    (void)pm;
    // Tested before the stream state, so an empty piece succeeds even when no stream is open.
    if (!data || !len)
        return true;
    if (m_streamState != 2) {
        log.LogError("Bzip2 compression stream not initialized.");
        return false;
    }
    return compressChunk(data, len, out, log);
}

bool VelmoraBzip2::BeginCompress(const DataBuffer &in, DataBuffer &out, LogBase &log, ProgressMonitor *pm)
{
    return BeginCompress(in.getData2(), in.getSize(), out, log, pm);
}

bool VelmoraBzip2::MoreCompress(const DataBuffer &in, DataBuffer &out, LogBase &log, ProgressMonitor *pm)
{
    return MoreCompress(in.getData2(), in.getSize(), out, log, pm);
}

bool VelmoraBzip2::EndCompress(DataBuffer &out, LogBase &log, ProgressMonitor *pm)
{
    (void)pm;
    if (m_streamState != 2) {
        log.LogError("Bzip2 compression stream not initialized.");
        return false;
    }
    bz_stream *s = static_cast<bz_stream *>(m_stream);
    // The engine copied all earlier input during the BZ_RUN calls, so finishing supplies none and
    // only drains what is buffered.
    s->next_in = nullptr;
    s->avail_in = 0;
    for (;;) {
        s->next_out = reinterpret_cast<char *>(m_outBuf);
        s->avail_out = kChunk;
        int r = BZ2_bzCompress(s, BZ_FINISH);
        if (r != BZ_RUN_OK && r != BZ_FINISH_OK && r != BZ_STREAM_END) {
            logEngineError(log, r, "Failed to Bzip2 compress data");
            deallocStream();
            return false;
        }
        unsigned n = kChunk - s->avail_out;
        if (n && !out.append(m_outBuf, n)) {
            log.LogError("Failed to send Bzip2 compressed bytes to output");
            log.LogDataLong("numBytes", (long)n);
            deallocStream();
            return false;
        }
        if (r == BZ_STREAM_END)
            break;
    }
    // The session is over, so a second EndCompress fails until BeginCompress opens a new one.
    deallocStream();
    return true;
}

bool VelmoraBzip2::decompressChunk(const unsigned char *data, unsigned len, DataBuffer &out, LogBase &log)
{
    bz_stream *s = static_cast<bz_stream *>(m_stream);
    DataBufferSink sink(out);
    // Starts at 0 for each piece, which is harmless because the limit passed is 0; a limit over
    // the whole stream would need a counter that outlives the call.
    unsigned long long produced = 0;
    int r = runDecompress(*s, data, data ? len : 0, sink, m_outBuf, 0, produced, log);
    if (r < 0) {
        deallocStream();
        return false;
    }
    // The engine is released as soon as the stream ends, and m_streamEnded takes over as the
    // record of success. Without it, later calls would find m_streamState 0 and report a stream
    // that was never opened.
    if (r == 1) {
        m_streamEnded = true;
        deallocStream();
    }
    return true;
}

bool VelmoraBzip2::BeginDecompress(const DataBuffer &in, DataBuffer &out, LogBase &log, ProgressMonitor *pm)
{
    (void)pm;
    // This is the only place that resets the flag, so a finished earlier stream must not make the
    // new one look complete.
    m_streamEnded = false;
    if (!beginStream(false, log))
        return false;
    if (in.getSize() == 0)
        return true;
    return decompressChunk(in.getData2(), in.getSize(), out, log);
}

bool VelmoraBzip2::MoreDecompress(const DataBuffer &in, DataBuffer &out, LogBase &log, ProgressMonitor *pm)
{
    (void)pm;
    // Once the stream has ended, further input is ignored and counts as success.
    if (m_streamEnded || in.getSize() == 0)
        return true;
    if (m_streamState != 1) {
        log.LogError("Bzip2 decompression stream not initialized.");
        return false;
    }
    return decompressChunk(in.getData2(), in.getSize(), out, log);
}

bool VelmoraBzip2::EndDecompress(DataBuffer &out, LogBase &log, ProgressMonitor *pm)
{
    (void)out;
    (void)pm;
    // Success depends on the end-of-stream marker having been seen by an earlier call. All output
    // was appended then, so there is nothing left to flush.
    if (m_streamEnded)
        return true;
    if (m_streamState != 1) {
        // No engine call was made here; the code is supplied so that the log has the same form as
        // for an engine failure.
        logEngineError(log, BZ_PARAM_ERROR, "Failed to Bzip2 decompress data");
        return false;
    }
    // Without more input the engine cannot reach the end-of-stream marker: the stream is cut.
    log.LogError("Bzip2 data ended before the end of the stream.");
    // Closes the stream even though the result is false, so decoding can resume only through
    // BeginDecompress.
    deallocStream();
    return false;
}

} // namespace velmora
