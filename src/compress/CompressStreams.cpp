// The compression codecs over data sources and data outputs: inflate, deflate and zlib,
// gzip and bzip2 from a _vmDataSource into a _vmOutput (see the codecs' headers).
//
// Every loop reads the source in bounded chunks into one buffer of its own, checks the
// caller's progress monitor for an abort after each chunk, and writes through the output's
// full write path. A stream that the source ends before its end is a failure, never a short
// success.
#include <cstring>
#include <new>

#include "compress/Adler32.h"
#include "compress/ByteSink.h"
#include "compress/Bzip2.h"
#include "compress/Crc32.h"
#include "compress/Deflate.h"
#include "compress/Gzip.h"
#include "compress/Inflate.h"
#include "compress/ZeeStream.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/ProgressMonitor.h"
#include "foundation/XString.h"
#include "system/DataOutput.h"
#include "system/DataSource.h"
#include "system/IoParams.h"
#include "system/OutputDataBuffer.h"
#include "system/OutputSinks.h"
#include "system/VelmoraFileTime.h"

namespace velmora {

namespace {

// Each codec here runs as a pull loop: read a chunk from a _vmDataSource, feed it to an engine,
// and pass on what comes out before the next read. Two cores, inflateSourceCore and
// deflateSourceCore, do this for the deflate family through a ByteSink, and the zlib and gzip
// methods around them add or check the framing. Bzip2 goes through its codec object's
// Begin/More/End calls instead and collects each result in a DataBuffer. Checksums are known only
// once the body has passed through, so trailers come last. Output written before a later failure
// is not taken back, so callers must go by the return value.
const unsigned kStreamChunk = 32768;
// Ceiling for a caller's chunk hint: a hint of 5,000,000 is cut to 1,048,576, while a hint of 0
// selects kStreamChunk.
const unsigned kMaxChunkHint = 1u << 20;

// A heap buffer freed on every path.
class StreamChunkBuf {
public:
    // The allocation does not throw. After a failure data() is null although size() still reports
    // n, so users test data() before the first read.
    explicit StreamChunkBuf(unsigned n) : m_p(new (std::nothrow) unsigned char[n]), m_n(n) {}
    ~StreamChunkBuf() { delete[] m_p; }
    unsigned char *data() { return m_p; }
    unsigned size() const { return m_n; }

private:
    unsigned char *m_p;
    unsigned m_n;
    StreamChunkBuf(const StreamChunkBuf &) = delete;
    StreamChunkBuf &operator=(const StreamChunkBuf &) = delete;
};

// Forwards to another sink while keeping the CRC-32 and count of the bytes (gzip members).
class CrcCountingSink : public ByteSink {
public:
    explicit CrcCountingSink(ByteSink &next) : m_next(next), m_count(0) {}
    // The CRC and the count are updated before forwarding, so they cover the decoded bytes in the
    // order they were produced, whatever the next sink answers.
    bool sinkBytes(const unsigned char *data, unsigned n, LogBase &log) override
    {
        m_crc.moreData(data, n);
        m_count += n;
        return m_next.sinkBytes(data, n, log);
    }
    uint32_t crc() const { return m_crc.endStream(); }
    unsigned long long count() const { return m_count; }

private:
    ByteSink &m_next;
    ZipCRC m_crc;
    // Kept in 64 bits; unGzipSource compares only the low 32 bits, since that is all a gzip
    // trailer holds.
    unsigned long long m_count;
};

// Exactly n bytes from the source; false (logged) when it ends or fails first.
bool readExact(_vmDataSource &src, unsigned char *buf, unsigned n, _vmIoParams &io, unsigned maxWaitMs, LogBase &log)
{
    unsigned got = 0;
    // A source may deliver less than was asked for. With n = 10 and deliveries of 4 and 6 bytes,
    // got goes 4, 10 and the loop ends.
    while (got < n) {
        unsigned numRead = 0;
        bool end = false;
        if (!src.readSource((char *)buf + got, n - got, numRead, end, io, maxWaitMs, log)) {
            log.LogError("Data source read failed.");
            return false;
        }
        got += numRead;
        // The end flag counts as a failure only while bytes are still missing, because it may
        // arrive together with the last ones. A delivery of 0 bytes also stops the loop, which
        // would otherwise spin.
        if (got < n && (end || numRead == 0)) {
            log.LogError("The data source ended early.");
            return false;
        }
    }
    return true;
}

// Decodes the deflate stream the source delivers into `sink`. The bytes of the last chunk
// that lie after the stream are appended to `tail` when given (the caller reads a trailer
// from them), else the source is moved back over them so they stay readable.
bool inflateSourceCore(InflateState &st, _vmDataSource &src, unsigned chunkHint, ByteSink &sink, _vmIoParams &io,
                       unsigned maxWaitMs, DataBuffer *tail, LogBase &log)
{
    unsigned chunk = chunkHint ? chunkHint : kStreamChunk;
    if (chunk > kMaxChunkHint)
        chunk = kMaxChunkHint;
    StreamChunkBuf buf(chunk);
    if (!buf.data()) {
        log.MemoryAllocFailed(1230, chunk);
        return false;
    }
    ProgressMonitor *pm = io.getPm();
    for (;;) {
        unsigned numRead = 0;
        bool end = false;
        if (!src.readSource((char *)buf.data(), chunk, numRead, end, io, maxWaitMs, log)) {
            log.LogError("Data source read failed.");
            return false;
        }
        // Checked before the chunk is inflated, so an abort discards the chunk just read.
        if (pm && pm->abortCheck(log)) {
            log.LogError("Inflate aborted by application.");
            return false;
        }
        // The data is handled before the end flag is looked at, as the final bytes and the flag
        // can come from the same read.
        if (numRead) {
            unsigned leftover = 0;
            if (!st.inflateBlock(buf.data(), numRead, leftover, sink, log)) {
                log.LogError("inflateBlock failed.");
                return false;
            }
            if (st.isFinished()) {
                // leftover counts the unused bytes at the end of this chunk: with numRead 1000 and
                // leftover 12 they start at offset 988. Handing them over in tail spares the
                // caller a seek; without a tail, a source that cannot move back makes the call
                // fail even though the stream itself was decoded.
                if (leftover) {
                    if (tail)
                        return tail->append(buf.data() + (numRead - leftover), leftover);
                    if (!src.fseekRelative64(-(long long)leftover, log)) {
                        log.LogError("Failed to move the source back over the bytes after the stream.");
                        return false;
                    }
                }
                return true;
            }
        }
        if (end || numRead == 0) {
            // A source that delivers nothing more before the end of the stream: the data is
            // truncated (or the peer went quiet); reporting success would lose the rest.
            log.LogError("Compressed data ended before the end of the deflate stream.");
            return false;
        }
    }
}

bool writeAll(_vmOutput &out, const DataBuffer &db, _vmIoParams &io, LogBase &log)
{
    // An engine can take in a whole chunk without producing anything yet, so an empty buffer is a
    // normal success.
    if (db.getSize() == 0)
        return true;
    if (!out.writeUBytes(db.getData2(), db.getSize(), io, log)) {
        log.LogError("Failed to write to output.");
        return false;
    }
    return true;
}

// Raw deflate of the rest of the source into `sink`; the CRC-32, Adler-32 and count of the
// bytes read are returned for the framings.
bool deflateSourceCore(_vmDataSource &src, ByteSink &sink, int level, _vmIoParams &io, unsigned maxWaitMs,
                       uint32_t *crc, uint32_t *adler, unsigned long long *count, LogBase &log)
{
    ZeeStream z;
    if (!z.zeeStreamInitialize(level, false)) {
        log.LogError("Failed to initialize deflate engine.");
        return false;
    }
    StreamChunkBuf in(kStreamChunk);
    StreamChunkBuf outBuf(kStreamChunk + 64);
    if (!in.data() || !outBuf.data()) {
        log.MemoryAllocFailed(1231, kStreamChunk);
        return false;
    }
    ProgressMonitor *pm = io.getPm();
    ZipCRC c;
    // Adler-32 starts at 1, not 0, so an empty source yields 1.
    uint32_t a = 1;
    unsigned long long total = 0;
    // Declared outside the loop because the read that sets it may also bring data; that data is
    // compressed before the loop condition is tested again.
    bool end = false;
    while (!end) {
        unsigned numRead = 0;
        if (!src.readSource((char *)in.data(), kStreamChunk, numRead, end, io, maxWaitMs, log)) {
            log.LogError("Data source read failed.");
            return false;
        }
        // A read of 0 bytes without the end flag is not yet an error: the source is asked directly
        // whether it is at its end. If it is not, the call fails instead of looping on empty
        // reads.
        if (numRead == 0 && !end)
            end = src.endOfStream();
        if (numRead == 0 && !end) {
            log.LogError("The data source delivered nothing before its end.");
            return false;
        }
        // Both checksums and the total cover the uncompressed bytes, which is what the zlib and
        // gzip trailers describe.
        c.moreData(in.data(), numRead);
        a = Adler32::update_adler32(a, in.data(), numRead);
        total += numRead;
        z.next_in = in.data();
        z.avail_in = numRead;
        // One chunk of input may need several passes, each with the whole output buffer free
        // again. What a pass produced is the buffer size less avail_out: 32,832 - 32,000 gives 832
        // bytes.
        while (z.avail_in) {
            bool done = false;
            z.next_out = outBuf.data();
            z.avail_out = outBuf.size();
            if (!z.NextIteration(false, done)) {
                log.LogError("Deflate engine failed.");
                return false;
            }
            if (!sink.sinkBytes(outBuf.data(), outBuf.size() - z.avail_out, log))
                return false;
        }
        if (pm && pm->abortCheck(log)) {
            log.LogError("Deflate aborted by application.");
            return false;
        }
    }
    // With the input used up, the engine is told to finish and is called until it reports done,
    // since what it still holds may exceed one output buffer. This also runs when the source was
    // empty.
    bool done = false;
    while (!done) {
        z.next_out = outBuf.data();
        z.avail_out = outBuf.size();
        if (!z.NextIteration(true, done)) {
            log.LogError("Deflate engine failed.");
            return false;
        }
        if (!sink.sinkBytes(outBuf.data(), outBuf.size() - z.avail_out, log))
            return false;
    }
    // The results are stored only on success, and a caller passes null for those its framing does
    // not need.
    if (crc)
        *crc = c.endStream();
    if (adler)
        *adler = a;
    if (count)
        *count = total;
    return true;
}

} // namespace

// ---- Inflate ------------------------------------------------------------------------------

bool InflateState::inflateSource(_vmDataSource &src, unsigned chunkHint, _vmOutput &out, _vmIoParams &io,
                                 unsigned maxWaitMs, LogBase &log)
{
    ProgressMonitor *pm = io.getPm();
    // The begin and end calls stay paired on failure too, because the result is kept in ok instead
    // of being returned at once.
    out.rtPerfMonBegin(pm, log);
    _vmOutputByteSink sink(out, io);
    // This object must already be set to the right window size and to raw or zlib form. No tail is
    // passed, so bytes after the stream are given back by moving the source.
    bool ok = inflateSourceCore(*this, src, chunkHint, sink, io, maxWaitMs, nullptr, log);
    out.rtPerfMonEnd(pm, log);
    return ok;
}

// ---- Deflate and zlib ---------------------------------------------------------------------

bool VelmoraDeflate::inflateFromSource(bool zlib, _vmDataSource &src, _vmOutput &out, bool deflate64, _vmIoParams &io,
                                       unsigned maxWaitMs, LogBase &log)
{
    LogContextExitor ctx(log, "inflateFromSource");
    InflateState st;
    // Deflate64 can refer back up to 64 KB, twice as far as plain deflate, so its window must be
    // larger for those references to resolve.
    st.setWindowSize(deflate64 ? 65536 : 32768);
    // Must be set before the first block is inflated; otherwise the start of raw data would be
    // taken for a zlib header.
    if (!zlib)
        st.setRawDeflate();
    if (!st.inflateSource(src, kChunkSize, out, io, maxWaitMs, log))
        return false;
    // This can be compared only after the whole stream was decoded, so on a mismatch the data has
    // already gone to out. Raw deflate carries no checksum to compare.
    if (zlib && st.getTrailerChecksum() != st.getOutputAdler32()) {
        log.LogError("Computed and received Adler checksums do NOT match.");
        return false;
    }
    return true;
}

// Wraps the monitor in I/O parameters that live for this call and passes 0 as maxWaitMs.
bool VelmoraDeflate::inflateFromSourcePM(bool zlib, _vmDataSource &src, _vmOutput &out, bool deflate64,
                                         ProgressMonitor *pm, LogBase &log)
{
    _vmIoParams io(pm);
    return inflateFromSource(zlib, src, out, deflate64, io, 0, log);
}

bool VelmoraDeflate::deflateFromSource(bool zlib, _vmDataSource &src, _vmOutput &out, int level, bool reserved,
                                       _vmIoParams &io, unsigned maxWaitMs, LogBase &log)
{
    // Neither `reserved` nor `maxWaitMs` has an effect: every read of the source waits at most
    // 30 seconds.
    (void)reserved;
    (void)maxWaitMs;
    LogContextExitor ctx(log, "deflateFromSource");
    _vmOutputByteSink sink(out, io);
    // The same two bytes are sent for every level. Read as one number they must be divisible by
    // 31, and 0x789C is 30876 = 31 * 996, so changing either byte means keeping that rule.
    static const unsigned char zlibHeader[2] = {0x78, 0x9C};
    if (zlib && !sink.sinkBytes(zlibHeader, 2, log))
        return false;
    uint32_t adler = 1;
    if (!deflateSourceCore(src, sink, level, io, 30000, nullptr, &adler, nullptr, log))
        return false;
    if (zlib) {
        // Zlib stores the checksum most significant byte first, the reverse of the gzip trailer:
        // 0x11E60398 is written as 11 E6 03 98.
        const unsigned char a[4] = {(unsigned char)(adler >> 24), (unsigned char)(adler >> 16),
                                    (unsigned char)(adler >> 8), (unsigned char)adler};
        if (!sink.sinkBytes(a, 4, log)) {
            log.LogError("Failed to write adler checksum.");
            return false;
        }
    }
    return true;
}

// ---- Gzip ---------------------------------------------------------------------------------

bool Gzip::gzDeflate64(_vmDataSource &src, int level, _vmOutput &out, unsigned &crc, long long &size, _vmIoParams &io,
                       LogBase &log)
{
    // Cleared first, so a failed call leaves both results at 0 and not at values from an earlier
    // one.
    crc = 0;
    size = 0;
    src.m_computeCrc = true;
    _vmOutputByteSink sink(out, io);
    uint32_t c = 0;
    unsigned long long n = 0;
    if (!deflateSourceCore(src, sink, level, io, 30000, &c, nullptr, &n, log))
        return false;
    crc = c;
    size = (long long)n;
    return true;
}

bool Gzip::gzipSource(_vmDataSource &src, int level, _vmOutput &out, XString &fileName, bool includeMtime,
                      VelmoraFileTime &mtime, DataBuffer &extra, XString &comment, _vmIoParams &io, LogBase &log)
{
    LogContextExitor ctx(log, "gzipSource");
    DataBuffer hdr;
    long long t = includeMtime ? mtime.toUnixTime32() : 0;
    // The header field is an unsigned 32-bit number. A time before 1970 or above 4,294,967,295
    // becomes 0, which in gzip means that no time is given, instead of wrapping to a wrong date.
    if (t < 0 || t > 0xFFFFFFFFLL)
        t = 0;
    if (!writeGzipHeader(hdr, fileName, includeMtime, (uint32_t)t, extra, comment, log) || !writeAll(out, hdr, io, log))
        return false;
    unsigned crc = 0;
    long long size = 0;
    if (!gzDeflate64(src, level, out, crc, size, io, log))
        return false;
    DataBuffer trl;
    // The CRC and length come from gzDeflate64, so the trailer can be built only now. As gzip
    // keeps them behind the data, the output never has to be moved back to fill them in.
    if (!writeGzipTrailer(trl, crc, size) || !writeAll(out, trl, io, log))
        return false;
    return true;
}

// Writes a member with no name, comment, extra field or time. The time object only fills the
// parameter, since includeMtime is false and gzipSource then does not read it.
bool Gzip::gzipSourceToDb(_vmDataSource &src, int level, DataBuffer &out, _vmIoParams &io, LogBase &log)
{
    OutputDataBuffer o(&out);
    DataBuffer extra;
    XString none;
    XString noComment;
    VelmoraFileTime t;
    return gzipSource(src, level, o, none, false, t, extra, noComment, io, log);
}

// Returns the number of header bytes read. As a header has at least 10, 0 is free to mean failure.
// Only the bytes that belong to the header are requested, so on success the source stands at the
// first byte of the deflate data.
unsigned Gzip::consumeGzipHeader(_vmDataSource &src, unsigned maxWaitMs, _vmIoParams &io, LogBase &log)
{
    LogContextExitor ctx(log, "consumeGzipHeader");
    unsigned char h[10];
    if (!readExact(src, h, 10, io, maxWaitMs, log))
        return 0;
    if (h[0] != 0x1F || h[1] != 0x8B) {
        log.LogError("Not a gzip header.");
        return 0;
    }
    if (h[2] != 8) {
        log.LogError("Invalid gzip compression method.");
        return 0;
    }
    unsigned len = 10;
    const unsigned char flags = h[3];
    // The flags decide which optional fields follow, so they are checked before any of those
    // fields is read. The fields must then be read in the order below, because nothing in the data
    // marks where each begins.
    if (!checkHeaderFlags(flags, log))
        return 0;
    unsigned char b[2];
    if (flags & 0x04) { // FEXTRA: XLEN bytes
        if (!readExact(src, b, 2, io, maxWaitMs, log))
            return 0;
        // The low byte comes first: 34 12 gives 0x1234, or 4660 bytes.
        unsigned xlen = b[0] | ((unsigned)b[1] << 8);
        unsigned char skip[256];
        // The field is discarded in pieces of at most 256 bytes; an xlen of 600 is read as 256,
        // 256 and 88.
        for (unsigned left = xlen; left;) {
            unsigned n = left < sizeof(skip) ? left : (unsigned)sizeof(skip);
            if (!readExact(src, skip, n, io, maxWaitMs, log))
                return 0;
            left -= n;
        }
        len += 2 + xlen;
    }
    for (unsigned char bit : {(unsigned char)0x08, (unsigned char)0x10}) { // FNAME, FCOMMENT
        if (!(flags & bit))
            continue;
        // These strings carry no length, only a closing zero byte, so they are read one byte at a
        // time; a larger read could swallow deflate data. The zero is counted in len too.
        for (;;) {
            if (!readExact(src, b, 1, io, maxWaitMs, log))
                return 0;
            ++len;
            if (b[0] == 0)
                break;
        }
    }
    if (flags & 0x02) { // FHCRC
        if (!readExact(src, b, 2, io, maxWaitMs, log))
            return 0;
        len += 2;
    }
    return len;
}

bool Gzip::unGzipSource(_vmDataSource &src, _vmOutput &out, _vmIoParams &io, LogBase &log, unsigned maxWaitMs)
{
    LogContextExitor ctx(log, "unGzipSource");
    if (consumeGzipHeader(src, maxWaitMs, io, log) == 0)
        return false;
    InflateState st;
    // The gzip header has already been consumed, so what follows is raw deflate without a zlib
    // header.
    st.setRawDeflate();
    _vmOutputByteSink outSink(out, io);
    // Decoded bytes pass through the counting sink on their way to the output, so the CRC and
    // length describe exactly what the inflater handed on.
    CrcCountingSink sink(outSink);
    DataBuffer tail;
    if (!inflateSourceCore(st, src, VelmoraDeflate::kChunkSize, sink, io, maxWaitMs, &tail, log))
        return false;
    // The trailer: CRC-32 and length mod 2^32, from the bytes after the stream and the source.
    unsigned char trl[8];
    // The last chunk may hold none, some or all of the trailer. With a tail of 3 bytes, 3 are
    // copied and 5 read from the source; with a tail of 20, 8 are used and the source is moved
    // back by 12, to the byte after this member.
    unsigned have = tail.getSize() < 8 ? tail.getSize() : 8;
    if (have)
        memcpy(trl, tail.getData2(), have);
    if (have < 8 && !readExact(src, trl + have, 8 - have, io, maxWaitMs, log)) {
        log.LogError("The gzip trailer is missing.");
        return false;
    }
    if (tail.getSize() > 8 && !src.fseekRelative64(-(long long)(tail.getSize() - 8), log)) {
        log.LogError("Failed to move the source back over the bytes after the gzip member.");
        return false;
    }
    // Both fields are stored low byte first: 01 02 03 04 gives 0x04030201. The casts keep the top
    // byte from being shifted into the sign bit of an int.
    const uint32_t crc = trl[0] | ((uint32_t)trl[1] << 8) | ((uint32_t)trl[2] << 16) | ((uint32_t)trl[3] << 24);
    const uint32_t isize = trl[4] | ((uint32_t)trl[5] << 8) | ((uint32_t)trl[6] << 16) | ((uint32_t)trl[7] << 24);
    if (crc != sink.crc()) {
        log.LogError("Gzip CRC-32 mismatch.");
        return false;
    }
    // The trailer holds the length modulo 2^32, so the count is cut the same way: 4,294,967,301
    // bytes are compared as 5.
    if (isize != (uint32_t)sink.count()) {
        log.LogError("Gzip length mismatch.");
        return false;
    }
    return true;
}

// ---- Bzip2 --------------------------------------------------------------------------------

bool VelmoraBzip2::CompressStream(_vmDataSource &src, _vmOutput &out, LogBase &log, ProgressMonitor *pm)
{
    LogContextExitor ctx(log, "bzip2CompressStream");
    _vmIoParams io(pm);
    StreamChunkBuf in(kChunk);
    if (!in.data()) {
        log.MemoryAllocFailed(1232, kChunk);
        return false;
    }
    DataBuffer chunk;
    bool first = true;
    bool end = false;
    while (!end) {
        unsigned numRead = 0;
        if (!src.readSource((char *)in.data(), kChunk, numRead, end, io, 30000, log)) {
            log.LogError("Data source read failed.");
            return false;
        }
        if (numRead == 0 && !end)
            end = src.endOfStream();
        if (numRead == 0 && !end) {
            log.LogError("The data source delivered nothing before its end.");
            return false;
        }
        // Emptied before each call, so that chunk holds the output of one call and nothing already
        // written can go out again.
        chunk.clear();
        // The first read goes to BeginCompress even when it brought 0 bytes, so an empty source
        // still has a begun stream for EndCompress to finish.
        bool ok = first ? BeginCompress(in.data(), numRead, chunk, log, pm) : MoreCompress(in.data(), numRead, chunk, log, pm);
        first = false;
        if (!ok || !writeAll(out, chunk, io, log))
            return false;
        if (pm && pm->abortCheck(log)) {
            log.LogError("Bzip2 compression aborted by application.");
            return false;
        }
    }
    // Bzip2 compresses block by block, and a 300,000-byte block takes about 15 chunks. Earlier
    // calls may therefore return nothing, and for a small source the compressed data comes out
    // here.
    chunk.clear();
    if (!EndCompress(chunk, log, pm) || !writeAll(out, chunk, io, log))
        return false;
    return true;
}

bool VelmoraBzip2::DecompressStream(_vmDataSource &src, _vmOutput &out, LogBase &log, ProgressMonitor *pm)
{
    LogContextExitor ctx(log, "bzip2DecompressStream");
    _vmIoParams io(pm);
    StreamChunkBuf in(kChunk);
    if (!in.data()) {
        log.MemoryAllocFailed(1233, kChunk);
        return false;
    }
    DataBuffer inDb;
    DataBuffer chunk;
    bool first = true;
    for (;;) {
        unsigned numRead = 0;
        bool end = false;
        if (!src.readSource((char *)in.data(), kChunk, numRead, end, io, 30000, log)) {
            log.LogError("Data source read failed.");
            return false;
        }
        if (numRead) {
            // The decompress calls take a DataBuffer, so the bytes are copied into one that is
            // emptied for each chunk and reused.
            inDb.clear();
            if (!inDb.append(in.data(), numRead))
                return false;
            chunk.clear();
            // first changes only once bytes have arrived, so BeginDecompress is given real data.
            bool ok = first ? BeginDecompress(inDb, chunk, log, pm) : MoreDecompress(inDb, chunk, log, pm);
            first = false;
            if (!ok || !writeAll(out, chunk, io, log))
                return false;
            // Tested after the write, since the chunk that completes the stream can also carry its
            // last output. It comes before the abort check too, so a finished stream counts as a
            // success.
            if (streamEnded())
                return true;
        }
        if (pm && pm->abortCheck(log)) {
            log.LogError("Bzip2 decompression aborted by application.");
            return false;
        }
        // Reached only while the stream is still open. A last delivery that comes with the end
        // flag has been decoded above by now, so what is missing here is truly absent from the
        // source.
        if (end || numRead == 0) {
            log.LogError("The bzip2 data ended before the end of the stream.");
            return false;
        }
    }
}

} // namespace velmora
