// The deflate codec and the zlib framing (see Deflate.h).
#include "compress/Deflate.h"

#include <new>

#include "compress/Adler32.h"
#include "compress/ByteSink.h"
#include "compress/Inflate.h"
#include "compress/ZeeStream.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/ProgressMonitor.h"

namespace velmora {

namespace {

// Packs and unpacks deflate data, either raw or with the zlib header and Adler-32 trailer. The
// one-shot functions use an engine local to the call, while the streaming ones keep a compressor
// and a decompressor in the object between calls. A compressing stream is begun, fed and ended in
// that order; the raw and the zlib calls share one compressor pointer and work buffer, so an
// object holds one such stream at a time. Decompression has its own pointer and can be interleaved
// with it. Output that was written before a failure is not withdrawn.
const unsigned char kZlibHeader[2] = {0x78, 0x9C};

// Most significant byte first, the order the zlib trailer uses: 0x11E60398 becomes 11 E6 03 98.
void adlerBytes(uint32_t a, unsigned char out[4])
{
    out[0] = (unsigned char)(a >> 24);
    out[1] = (unsigned char)(a >> 16);
    out[2] = (unsigned char)(a >> 8);
    out[3] = (unsigned char)a;
}

// Room left in a DataBuffer before its 32-bit size limit.
unsigned long long dataBufferRoom(const DataBuffer &db) { return 0xFFFFFFFEull - db.getSize(); }

// Owns a heap array for one scope.
struct ArrayOwner {
    // p must come from new[]. An ArrayOwner must not be copied, because both copies would delete
    // the same array.
    explicit ArrayOwner(unsigned char *p) : m_p(p) {}
    ~ArrayOwner() { delete[] m_p; }
    unsigned char *m_p;
};

} // namespace

VelmoraDeflate::VelmoraDeflate() : m_level(6), m_deflater(nullptr), m_inflater(nullptr), m_workBuf(nullptr), m_workBufSize(0)
{
    // A constructor cannot return a failure, so a null m_workBuf records it. createVelmoraDeflate
    // turns that into a null result, and the compressing calls that need the buffer test it again
    // for objects made directly.
    m_workBuf = new (std::nothrow) unsigned char[kWorkBufSize];
    if (m_workBuf)
        m_workBufSize = kWorkBufSize;
}

VelmoraDeflate::~VelmoraDeflate()
{
    delete m_deflater;
    delete m_inflater;
    delete[] m_workBuf;
}

// The caller owns the returned object. The result is either null or an object that has its work
// buffer.
VelmoraDeflate *VelmoraDeflate::createVelmoraDeflate()
{
    VelmoraDeflate *d = new (std::nothrow) VelmoraDeflate();
    if (d && !d->m_workBuf) {
        delete d;
        return nullptr;
    }
    return d;
}

// ---------------------------------------------------------------------------------------------
// One-shot compression

bool VelmoraDeflate::deflateMem(bool zlib, const unsigned char *data, unsigned len, ByteSink &out, int level,
                                ProgressMonitor *pm, LogBase &log)
{
    ZeeStream z;
    if (!z.zeeStreamInitialize(level, zlib)) {
        log.LogError("Failed to initialize deflate engine.");
        return false;
    }
    unsigned char *buf = new (std::nothrow) unsigned char[kChunkSize + 4];
    if (!buf) {
        log.LogError("Failed to allocated deflate buffer");
        return false;
    }
    // From here on each return frees buf, including the many failure returns below.
    ArrayOwner owner(buf);
    // The header precedes all deflate data. Read as one big-endian number, 0x789C is 30876 = 31 *
    // 996, and zlib requires a multiple of 31.
    if (zlib && !out.sinkBytes(kZlibHeader, 2, log))
        return false;
    // Null data counts as empty input. The feeding loop is then skipped, and the finishing loop
    // still produces a valid empty stream.
    if (!data)
        len = 0;
    z.next_in = data;
    z.avail_in = len;
    bool done = false;
    // First phase: feeds the input without asking the engine to finish. buf is reused, so the
    // output pointer and room are reset on each pass, and the space used up, kChunkSize -
    // avail_out, is the number of bytes to pass on.
    while (z.avail_in) {
        z.next_out = buf;
        z.avail_out = kChunkSize;
        if (!z.NextIteration(false, done)) {
            log.LogError("Deflate engine failed.");
            return false;
        }
        if (!out.sinkBytes(buf, kChunkSize - z.avail_out, log)) {
            log.LogError("Failed to write compressed data to output file.");
            return false;
        }
        // Asked after the sink has taken the bytes. An aborted call therefore leaves the start of
        // a stream in out, without its end.
        if (pm && pm->abortCheck(log)) {
            log.LogError("Deflate file aborted by application");
            return false;
        }
    }
    // Second phase: there is no input left, but the engine can still hold compressed data and has
    // to write the final block. That may need more than one buffer, so the loop goes on until the
    // engine reports done.
    while (!done) {
        z.next_out = buf;
        z.avail_out = kChunkSize;
        if (!z.NextIteration(true, done)) {
            log.LogError("Deflate engine failed.");
            return false;
        }
        if (!out.sinkBytes(buf, kChunkSize - z.avail_out, log)) {
            log.LogError("Failed to write compressed data to output. (2)");
            return false;
        }
        if (pm && pm->abortCheck(log)) {
            log.LogError("Deflate file aborted by application (2)");
            return false;
        }
    }
    // The trailer covers the uncompressed bytes and comes after the last deflate byte, so the sum
    // is read only once the engine has finished.
    if (zlib) {
        unsigned char a[4];
        adlerBytes(z.getAdler32(), a);
        if (!out.sinkBytes(a, 4, log)) {
            log.LogError("Failed to write adler checksum.");
            return false;
        }
    }
    return true;
}

bool VelmoraDeflate::deflateDb(bool zlib, const DataBuffer &in, DataBuffer &out, int level, bool reserved,
                               ProgressMonitor *pm, LogBase &log)
{
    (void)reserved;
    LogContextExitor ctx(log, "deflateFromSource");
    DataBufferSink sink(out);
    return deflateMem(zlib, in.getData2(), in.getSize(), sink, level, pm, log);
}

// ---------------------------------------------------------------------------------------------
// One-shot decompression

bool VelmoraDeflate::inflateMem(bool zlib, const unsigned char *data, unsigned len, ByteSink &out, bool deflate64,
                                unsigned long long maxOut, unsigned *consumed, LogBase &log)
{
    // Cleared first, so a caller sees 0 after every failure return below.
    if (consumed)
        *consumed = 0;
    InflateState st;
    // Deflate64 matches can reach back 64 KB, plain deflate matches 32 KB. The decoder is fully
    // configured before it gets its first byte.
    st.setWindowSize(deflate64 ? 65536 : 32768);
    if (!zlib)
        st.setRawDeflate();
    st.setOutputLimit(maxOut);
    unsigned leftover = 0;
    if (!st.inflateBlock(data, data ? len : 0, leftover, out, log)) {
        log.LogError("Inflate failed.");
        return false;
    }
    // A successful inflateBlock only means that no error was met so far. Truncated input gets this
    // far without the final block and is caught here.
    if (!st.isFinished()) {
        log.LogError("Compressed data ended before the end of the deflate stream.");
        return false;
    }
    // Both sums are complete only after the stream has finished, hence the order of the tests. The
    // decoded bytes have already gone to out by then, so a caller must discard them on false.
    if (zlib && st.getTrailerChecksum() != st.getOutputAdler32()) {
        log.LogError("Computed and received Adler checksums do NOT match.");
        return false;
    }
    // With len = 100 and 8 bytes left over, consumed is 92, which is where data following the
    // stream begins.
    if (consumed)
        *consumed = len - leftover;
    return true;
}

bool VelmoraDeflate::inflateDbMax(bool zlib, const DataBuffer &in, DataBuffer &out, bool deflate64,
                                  unsigned long long maxOut, LogBase &log, ProgressMonitor *pm)
{
    LogContextExitor ctx(log, "inflateFromSource");
    unsigned long long room = dataBufferRoom(out);
    // A maxOut of 0 means as much as out can still hold. If out already has 1000 bytes, room is
    // 4294966294. The cap also keeps the decoded size within the 32-bit casts made further down.
    if (maxOut == 0 || maxOut > room)
        maxOut = room;
    InflateState st;
    st.setWindowSize(deflate64 ? 65536 : 32768);
    if (!zlib)
        st.setRawDeflate();
    st.setOutputLimit(maxOut);
    // The whole stream is decoded into the decoder's own growing buffer, which then becomes
    // (or is appended to) the output: no per-window copy.
    st.setGrowingOutput(true);
    // Only fills the sink parameter; the decoded bytes are fetched with takeOutput below.
    NullByteSink unused;
    unsigned leftover = 0;
    bool ok = true;
    // Without a monitor the whole input goes in as one block. With one it is cut into pieces of at
    // most kChunkSize, so that an abort can be noticed between them.
    if (!pm) {
        ok = st.inflateBlock(in.getData2(), in.getSize(), leftover, unused, log);
    } else {
        const unsigned char *p = in.getData2();
        unsigned left = in.getSize();
        // Ends as soon as the stream is finished, so input bytes behind it are not fed to the
        // decoder.
        while (ok && left && !st.isFinished()) {
            unsigned n = left < kChunkSize ? left : kChunkSize;
            ok = st.inflateBlock(p, n, leftover, unused, log);
            p += n;
            left -= n;
            if (ok && pm->abortCheck(log)) {
                log.LogError("Inflate aborted by application.");
                ok = false;
            }
        }
    }
    // The order matters: a decoder error or an abort is reported first, then a truncated stream,
    // and the checksums are compared only for a finished one.
    if (!ok)
        log.LogError("Inflate from source failed.");
    else if (!st.isFinished()) {
        log.LogError("Compressed data ended before the end of the deflate stream.");
        ok = false;
    } else if (zlib && st.getTrailerChecksum() != st.getOutputAdler32()) {
        log.LogError("Computed and received Adler checksums do NOT match.");
        ok = false;
    }
    // Decoded bytes are kept, also after a failure.
    unsigned long long n = 0;
    // The array now belongs to this function, which has to hand it on or delete it.
    unsigned char *p = st.takeOutput(n);
    if (p && n) {
        // An empty buffer that owns its storage adopts the array without a copy, and p is cleared
        // so that the delete[] below does not free what out now holds. A borrowed or already
        // filled buffer gets the bytes appended, and the array is then freed.
        if (out.getSize() == 0 && !out.isBorrowed()) {
            out.takeData(p, (unsigned)n);
            p = nullptr;
        } else if (!out.append(p, (unsigned)n)) {
            log.LogError("Failed to append to output buffer.");
            ok = false;
        }
    }
    delete[] p;
    return ok;
}

bool VelmoraDeflate::inflateDbPM(bool zlib, const DataBuffer &in, DataBuffer &out, bool deflate64,
                                 ProgressMonitor *pm, LogBase &log)
{
    // The 0 sets no limit of its own, so only the room left in out bounds the result.
    return inflateDbMax(zlib, in, out, deflate64, 0, log, pm);
}

// ---------------------------------------------------------------------------------------------
// Streaming raw compression

bool VelmoraDeflate::compressInput(const unsigned char *data, unsigned len, DataBuffer &out, LogBase &log,
                                   ProgressMonitor *pm, const char *abortMsg)
{
    // The callers have already checked m_deflater and m_workBuf. Success means that all input was
    // taken, not that all of its compressed form is in out; EndCompress brings out the rest.
    m_deflater->next_in = data;
    m_deflater->avail_in = len;
    bool done = false;
    while (m_deflater->avail_in) {
        m_deflater->next_out = m_workBuf;
        m_deflater->avail_out = m_workBufSize;
        if (!m_deflater->NextIteration(false, done)) {
            log.LogError("Deflate engine failed.");
            return false;
        }
        if (!out.append(m_workBuf, m_workBufSize - m_deflater->avail_out)) {
            log.LogError("Failed to append to output buffer.");
            return false;
        }
        // After an abort or an error m_deflater stays allocated. The next begin call, an end call
        // or the destructor frees it.
        if (pm && pm->abortCheck(log)) {
            log.LogError(abortMsg);
            return false;
        }
    }
    return true;
}

bool VelmoraDeflate::BeginCompress(const unsigned char *data, unsigned len, DataBuffer &out, LogBase &log,
                                   ProgressMonitor *pm)
{
    if (!m_workBuf) {
        log.LogError("No deflate buffer.");
        return false;
    }
    // Starting again silently drops a stream that was never ended.
    delete m_deflater;
    m_deflater = new (std::nothrow) ZeeStream();
    if (!m_deflater || !m_deflater->zeeStreamInitialize(m_level, false)) {
        // A half-initialised engine must not remain: the later calls take a non-null m_deflater as
        // proof of an open stream.
        delete m_deflater;
        m_deflater = nullptr;
        log.LogError("Failed to initialize deflate engine.");
        return false;
    }
    // An empty first piece is fine. The stream is open, nothing is written yet, and data can
    // follow through MoreCompress.
    if (!data || !len)
        return true;
    return compressInput(data, len, out, log, pm, "Deflate aborted by application (1)");
}

bool VelmoraDeflate::BeginCompress(const DataBuffer &in, DataBuffer &out, LogBase &log, ProgressMonitor *pm)
{
    return BeginCompress(in.getData2(), in.getSize(), out, log, pm);
}

bool VelmoraDeflate::MoreCompress(const unsigned char *data, unsigned len, DataBuffer &out, LogBase &log,
                                  ProgressMonitor *pm)
{
    if (!m_workBuf) {
        log.LogError("No deflate buffer.");
        return false;
    }
    // Catches a call without BeginCompress, or one made after EndCompress, which clears the
    // pointer.
    if (!m_deflater) {
        log.LogError("Deflate not initialized.");
        return false;
    }
    if (!data || !len)
        return true;
    return compressInput(data, len, out, log, pm, "Deflate aborted by application (2)");
}

bool VelmoraDeflate::MoreCompress(const DataBuffer &in, DataBuffer &out, LogBase &log, ProgressMonitor *pm)
{
    return MoreCompress(in.getData2(), in.getSize(), out, log, pm);
}

// Finishes the raw stream and closes it. The error paths leave the loop with break instead of
// returning, so the engine is freed on those paths too.
bool VelmoraDeflate::EndCompress(DataBuffer &out, LogBase &log, ProgressMonitor *pm)
{
    if (!m_workBuf) {
        log.LogError("No deflate buffer.");
        return false;
    }
    if (!m_deflater) {
        log.LogError("Deflate not initialized.");
        return false;
    }
    bool done = false;
    while (!done) {
        m_deflater->next_out = m_workBuf;
        m_deflater->avail_out = m_workBufSize;
        if (!m_deflater->NextIteration(true, done)) {
            log.LogError("Deflate engine failed.");
            break;
        }
        if (!out.append(m_workBuf, m_workBufSize - m_deflater->avail_out)) {
            log.LogError("Failed to append to output buffer.");
            break;
        }
        // Once the stream is complete the monitor is no longer asked, so a late abort does not
        // spoil a finished result.
        if (!done && pm && pm->abortCheck(log)) {
            log.LogError("Deflate aborted by application (3)");
            break;
        }
    }
    delete m_deflater;
    m_deflater = nullptr;
    return done;
}

// ---------------------------------------------------------------------------------------------
// The packet-compression zlib stream

bool VelmoraDeflate::zlibStartCompress(DataBuffer &out, LogBase &log)
{
    // The old stream goes before anything that can fail. After a failed start there is no
    // deflater, and the following calls are refused instead of continuing the previous stream.
    delete m_deflater;
    m_deflater = nullptr;
    if (!out.append(kZlibHeader, 2)) {
        log.LogError("Failed to append to output buffer.");
        return false;
    }
    m_deflater = new (std::nothrow) ZeeStream();
    // Opened in zlib mode, unlike in BeginCompress, because endCompressZlib later takes the
    // Adler-32 from this engine.
    if (!m_deflater || !m_deflater->zeeStreamInitialize(m_level, true)) {
        delete m_deflater;
        m_deflater = nullptr;
        log.LogError("Failed to initialize deflate engine.");
        return false;
    }
    return true;
}

bool VelmoraDeflate::zlibMoreCompressMem(const unsigned char *data, unsigned len, bool forceStored, DataBuffer &out,
                                         LogBase &log, ProgressMonitor *pm)
{
    if (!m_workBuf) {
        log.LogError("No deflate buffer.");
        return false;
    }
    if (!m_deflater) {
        log.LogError("Deflate not initialized.");
        return false;
    }
    // Empty data adds nothing to the stream, not even an empty block.
    if (!data || !len)
        return true;
    m_deflater->next_in = data;
    m_deflater->avail_in = len;
    // chunkDone ends the loop, not avail_in reaching 0: the engine can have taken the last input
    // byte and still have output that did not fit into the work buffer.
    for (;;) {
        m_deflater->next_out = m_workBuf;
        m_deflater->avail_out = m_workBufSize;
        // Remembered for the progress test at the end of the pass.
        unsigned inBefore = m_deflater->avail_in;
        bool chunkDone = false;
        if (!m_deflater->NextZlibIteration(forceStored, chunkDone, log)) {
            log.LogError("Zlib compression failed.");
            return false;
        }
        unsigned produced = m_workBufSize - m_deflater->avail_out;
        if (!out.append(m_workBuf, produced)) {
            log.LogError("Failed to append to output buffer.");
            return false;
        }
        // Comes before the abort and progress tests, so a chunk that is complete counts as a
        // success whatever those would say.
        if (chunkDone)
            return true;
        if (pm && pm->abortCheck(log)) {
            log.LogError("Deflate aborted by application (2)");
            return false;
        }
        // A pass that writes 0 bytes and leaves avail_in at, say, 500 as before would repeat
        // forever. Either new output or consumed input counts as progress.
        if (produced == 0 && inBefore == m_deflater->avail_in) {
            log.LogError("Zlib compression made no progress.");
            return false;
        }
    }
}

bool VelmoraDeflate::zlibMoreCompress(const DataBuffer &in, bool forceStored, DataBuffer &out, LogBase &log,
                                      ProgressMonitor *pm)
{
    return zlibMoreCompressMem(in.getData2(), in.getSize(), forceStored, out, log, pm);
}

bool VelmoraDeflate::endCompressZlib(DataBuffer &out, LogBase &log, ProgressMonitor *pm)
{
    (void)pm;
    if (!m_deflater) {
        log.LogError("Deflate not initialized.");
        return false;
    }
    // Close the deflate data with a final block so the result is a complete zlib stream, then
    // the Adler-32.
    if (m_workBuf) {
        bool done = false;
        while (!done) {
            // All data was fed by the earlier calls; this loop only asks for the final block. The
            // input is cleared so that the engine does not look at a caller's buffer from an
            // earlier call.
            m_deflater->next_in = nullptr;
            m_deflater->avail_in = 0;
            m_deflater->next_out = m_workBuf;
            m_deflater->avail_out = m_workBufSize;
            if (!m_deflater->NextIteration(true, done)) {
                log.LogError("Deflate engine failed.");
                return false;
            }
            if (!out.append(m_workBuf, m_workBufSize - m_deflater->avail_out)) {
                log.LogError("Failed to append to output buffer.");
                return false;
            }
        }
    }
    // Has to be read before the engine is deleted below.
    uint32_t adler = m_deflater->getAdler32();
    if (log.m_verboseLogging) {
        log.LogInfo("Adding adler checksum.");
        log.LogHex("adlerChecksum", adler);
    }
    unsigned char a[4];
    adlerBytes(adler, a);
    // Freed before the trailer is appended, so the stream is closed even if that append fails.
    delete m_deflater;
    m_deflater = nullptr;
    if (!out.append(a, 4)) {
        log.LogError("Failed to write adler checksum.");
        return false;
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// Streaming decompression

bool VelmoraDeflate::decompressFinished() const { return m_inflater && m_inflater->isFinished(); }

bool VelmoraDeflate::decompressChunk(const unsigned char *data, unsigned len, DataBuffer &out, LogBase &log)
{
    // Input behind the end of the stream is ignored and counts as success, so a caller may go on
    // feeding pieces. Both callers make sure that m_inflater is not null.
    if (m_inflater->isFinished())
        return true; // bytes after the end of the stream
    DataBufferSink sink(out);
    unsigned leftover = 0;
    if (!m_inflater->inflateBlock(data, len, leftover, sink, log))
        return false;
    // Checked in the call that reaches the end of the stream. The object does not keep the zlib
    // argument, so the decoder is asked whether there was a header; a raw stream has no trailer to
    // compare. The decoded bytes are already in out when a mismatch is found.
    if (m_inflater->isFinished() && m_inflater->hadZlibHeader() &&
        m_inflater->getTrailerChecksum() != m_inflater->getOutputAdler32()) {
        log.LogError("Computed and received Adler checksums do NOT match.");
        return false;
    }
    return true;
}

bool VelmoraDeflate::beginDecompress2(bool zlib, const unsigned char *data, unsigned len, DataBuffer &out,
                                      LogBase &log, ProgressMonitor *pm)
{
    (void)pm;
    // Discards any earlier decompression, finished or not.
    delete m_inflater;
    m_inflater = new (std::nothrow) InflateState();
    if (!m_inflater) {
        log.LogError("Failed to allocate the inflater.");
        return false;
    }
    // The mode must be set before the first byte, otherwise the decoder would take the start of
    // raw data for a zlib header.
    if (!zlib)
        m_inflater->setRawDeflate();
    // An empty first piece only opens the stream; moreDecompress2 can supply the data.
    if (!data || !len)
        return true;
    return decompressChunk(data, len, out, log);
}

bool VelmoraDeflate::moreDecompress2(const unsigned char *data, unsigned len, DataBuffer &out, LogBase &log,
                                     ProgressMonitor *pm)
{
    (void)pm;
    // A stream must have been begun and not yet ended, since EndDecompress clears the pointer.
    if (!m_inflater) {
        log.LogError("Inflator not initialized.");
        return false;
    }
    if (!data || !len)
        return true;
    return decompressChunk(data, len, out, log);
}

bool VelmoraDeflate::BeginDecompress(bool zlib, const DataBuffer &in, DataBuffer &out, LogBase &log,
                                     ProgressMonitor *pm)
{
    return beginDecompress2(zlib, in.getData2(), in.getSize(), out, log, pm);
}

bool VelmoraDeflate::MoreDecompress(const DataBuffer &in, DataBuffer &out, LogBase &log, ProgressMonitor *pm)
{
    return moreDecompress2(in.getData2(), in.getSize(), out, log, pm);
}

// Only releases the decoder and does not test whether the stream was complete. Ask
// decompressFinished before this call, because afterwards it returns false. Calling it twice, or
// without a begin, is harmless.
bool VelmoraDeflate::EndDecompress(DataBuffer &out, LogBase &log, ProgressMonitor *pm)
{
    (void)out;
    (void)log;
    (void)pm;
    delete m_inflater;
    m_inflater = nullptr;
    return true;
}

} // namespace velmora
