// LZMA entry points over the LZMA SDK (see Lzma.h).
#include "compress/Lzma.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#include "compress/ByteSink.h"
#include "compress/ByteSource.h"
#include "compress/LzmaSdk.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/ProgressMonitor.h"

namespace velmora {

using namespace lzmasdk;

namespace {

// Shared by all threads. Relaxed order is enough because the number stands alone: no other data is
// published through it. A decode that falls back on it loads it once, before allocating, so a
// change affects only calls that have not got that far.
std::atomic<unsigned> g_lzmaMaxDict{LzmaCodec::kDefaultMaxDictionary};

void *lzmaAlloc(void *, size_t size) { return size ? malloc(size) : nullptr; }
void lzmaFree(void *, void *address) { free(address); }
ISzAlloc g_lzmaAlloc = {lzmaAlloc, lzmaFree};

// The SDK's input stream over a ByteSource; source failures leave their reasons in a log that
// keeps nothing (the encoder reports its own result only).
struct LzmaSrcStream {
    // Must stay the first member: the SDK hands back the address of vt as p, and lzmaSrcRead casts
    // that address to the whole struct.
    ISeqInStream vt;
    ByteSource *src;
    LogNull *log;
    bool failed;
};

SRes lzmaSrcRead(void *p, void *buf, size_t *size)
{
    LzmaSrcStream *s = static_cast<LzmaSrcStream *>(p);
    size_t want = *size;
    *size = 0;
    if (want == 0)
        return SZ_OK;
    // readBytes counts in unsigned, so a size_t request is capped at 1 GiB before the cast. The
    // shorter read does no harm, as the SDK calls again for the rest.
    unsigned ask = want > 0x40000000u ? 0x40000000u : (unsigned)want;
    unsigned got = 0;
    if (!s->src->readBytes(static_cast<unsigned char *>(buf), ask, got, *s->log)) {
        s->failed = true;
        return SZ_ERROR_READ;
    }
    // A count above the request would make the SDK read past the bytes it asked for.
    if (got > ask)
        got = ask;
    *size = got;
    // Success with *size still 0 is how the SDK recognises the end of the input, so a failed read
    // has to return an error code instead.
    return SZ_OK;
}

struct LzmaSinkStream {
    // First member for the same reason as in LzmaSrcStream: lzmaSinkWrite gets its address as p.
    ISeqOutStream vt;
    ByteSink *out;
    LogNull *log;
    bool failed;
};

size_t lzmaSinkWrite(void *p, const void *buf, size_t size)
{
    LzmaSinkStream *s = static_cast<LzmaSinkStream *>(p);
    const unsigned char *b = static_cast<const unsigned char *>(buf);
    size_t done = 0;
    while (done < size) {
        size_t n = size - done;
        if (n > 0x40000000u)
            n = 0x40000000u;
        if (!s->out->sinkBytes(b + done, (unsigned)n, *s->log)) {
            s->failed = true;
            // A count below size is the SDK's only sign of a failed write. Pieces already accepted
            // are counted, the refused one is not.
            return done;
        }
        done += n;
    }
    return size;
}

// Travels in the same int as the SDK's SZ_ codes, so it must differ from each of them.
const int kLzmaResAborted = 13;

} // namespace

void LzmaCodec::setMaxDictionarySize(unsigned bytes)
{
    g_lzmaMaxDict.store(bytes ? bytes : kDefaultMaxDictionary, std::memory_order_relaxed);
}

unsigned LzmaCodec::maxDictionarySize() { return g_lzmaMaxDict.load(std::memory_order_relaxed); }

bool LzmaCodec::lzmaEncode(ByteSource &src, ByteSink &out, long long, LogBase &)
{
    LogNull quiet;
    CLzmaEncHandle enc = LzmaEnc_Create(&g_lzmaAlloc);
    if (!enc)
        return false;
    CLzmaEncProps props;
    // Marks the fields as unset; it has to run before the assignments below, which it would
    // otherwise overwrite.
    LzmaEncProps_Init(&props);
    props.level = 5;
    props.dictSize = kEncoderDictionary;
    props.lc = 3;
    props.lp = 0;
    props.pb = 2;
    props.algo = 1;
    props.fb = 32;
    props.btMode = 1;
    props.numHashBytes = 4;
    props.mc = 32;
    props.writeEndMark = 0;
    props.numThreads = 1;
    bool ok = LzmaEnc_SetProps(enc, &props) == SZ_OK;
    if (ok) {
        Byte header[LZMA_PROPS_SIZE];
        SizeT headerSize = LZMA_PROPS_SIZE;
        // The properties go out before any compressed data because the decoder needs them to set
        // itself up.
        ok = LzmaEnc_WriteProperties(enc, header, &headerSize) == SZ_OK && headerSize == LZMA_PROPS_SIZE &&
             out.sinkBytes(header, LZMA_PROPS_SIZE, quiet);
    }
    if (ok) {
        LzmaSrcStream in;
        in.vt.Read = lzmaSrcRead;
        in.src = &src;
        in.log = &quiet;
        in.failed = false;
        LzmaSinkStream os;
        os.vt.Write = lzmaSinkWrite;
        os.out = &out;
        os.log = &quiet;
        os.failed = false;
        SRes r = LzmaEnc_Encode(enc, &os.vt, &in.vt, nullptr, &g_lzmaAlloc, &g_lzmaAlloc);
        // The stream flags are checked beside the SDK's result, so a failed read or write can't
        // pass as success.
        ok = r == SZ_OK && !in.failed && !os.failed;
    }
    // Reached on every path once the handle exists, including refused properties and failed
    // writes.
    LzmaEnc_Destroy(enc, &g_lzmaAlloc, &g_lzmaAlloc);
    return ok;
}

bool LzmaCodec::lzmaEncodeMem(const unsigned char *data, unsigned len, DataBuffer &out, LogBase &log)
{
    MemoryByteSource src(data, len);
    DataBufferSink sink(out);
    return lzmaEncode(src, sink, len, log);
}

bool LzmaCodec::LzmaDecode(ByteSink &out, ByteSource &src, bool sizeFollows, long long size, ProgressMonitor *pm,
                           LogBase &log)
{
    return LzmaDecodeLimited(out, src, sizeFollows, size, 0, pm, log);
}

namespace {

// Reads exactly n bytes unless the source ends or fails first; returns the count read.
unsigned lzmaReadFull(ByteSource &src, unsigned char *buf, unsigned n, bool &failed, LogBase &log)
{
    unsigned have = 0;
    failed = false;
    while (have < n) {
        unsigned got = 0;
        if (!src.readBytes(buf + have, n - have, got, log)) {
            failed = true;
            break;
        }
        // Zero bytes without a failure is the end of the source; the caller sees it as a short
        // count with failed still false.
        if (got == 0)
            break;
        have += got > n - have ? n - have : got;
    }
    return have;
}

// The decoding loop; returns the result number of the header.
int lzmaRunDecoder(CLzmaDec &dec, unsigned char *inBuf, ByteSource &src, ByteSink &out, long long size,
                   ProgressMonitor *pm, LogBase &log)
{
    unsigned long long remaining = size < 0 ? 0 : (unsigned long long)size;
    const bool known = size >= 0;
    // An empty result needs no compressed data, so nothing more is read from src.
    if (known && remaining == 0)
        return 0;
    unsigned inSize = 0, inPos = 0;
    bool inputEnded = false;
    for (;;) {
        if (inPos == inSize && !inputEnded) {
            bool failed = false;
            inSize = lzmaReadFull(src, inBuf, LzmaCodec::kInputChunk, failed, log);
            inPos = 0;
            if (failed)
                return SZ_ERROR_READ;
            // lzmaReadFull stops short only at the end or on a failure, and failure has returned
            // above, so a partial chunk is the last one.
            if (inSize < LzmaCodec::kInputChunk)
                inputEnded = true;
            if (pm && pm->abortCheck(log))
                return kLzmaResAborted;
        }
        SizeT inProcessed = inSize - inPos;
        SizeT startPos = dec.dicPos;
        SizeT outAvail = dec.dicBufSize - dec.dicPos;
        // Keeps the decoder from producing more than the caller's size. With dicBufSize 4096,
        // dicPos 4000 and 50 bytes remaining, outAvail drops from 96 to 50 and decoding stops at
        // position 4050.
        if (known && outAvail > remaining)
            outAvail = (SizeT)remaining;
        ELzmaStatus status = LZMA_STATUS_NOT_SPECIFIED;
        SRes res = LzmaDec_DecodeToDic(&dec, startPos + outAvail, inBuf + inPos, &inProcessed, LZMA_FINISH_ANY,
                                       &status);
        inPos += (unsigned)inProcessed;
        SizeT produced = dec.dicPos - startPos;
        // Output is written straight from the dictionary, before dicPos wraps and before res is
        // examined, so bytes decoded ahead of a data error still reach the sink.
        if (produced) {
            if (!out.sinkBytes(dec.dic + startPos, (unsigned)produced, log))
                return SZ_ERROR_WRITE;
            if (known)
                remaining -= produced;
            if (pm && pm->abortCheck(log))
                return kLzmaResAborted;
        }
        // The dictionary is a ring, but LzmaDec_DecodeToDic stops at its end and leaves the wrap
        // to the caller. Without it outAvail would stay 0.
        if (dec.dicPos == dec.dicBufSize)
            dec.dicPos = 0;
        if (res != SZ_OK)
            return res;
        // Tested before the end marker, so a marker met just as the known size is completed counts
        // as success.
        if (known && remaining == 0)
            return 0;
        if (status == LZMA_STATUS_FINISHED_WITH_MARK)
            return known ? SZ_ERROR_DATA : 0;
        // A pass that neither consumes nor produces would repeat forever; it is either out of
        // input or stuck on bad data.
        if (inProcessed == 0 && produced == 0) {
            if (inputEnded && inPos == inSize)
                return SZ_ERROR_READ;
            if (inPos == inSize)
                continue; // fetch the next chunk
            return SZ_ERROR_DATA; // no progress with input at hand
        }
    }
}

} // namespace

bool LzmaCodec::LzmaDecodeLimited(ByteSink &out, ByteSource &src, bool sizeFollows, long long size,
                                  unsigned maxDictionary, ProgressMonitor *pm, LogBase &log)
{
    unsigned char header[LZMA_PROPS_SIZE + 8];
    bool failed = false;
    if (lzmaReadFull(src, header, LZMA_PROPS_SIZE, failed, log) != LZMA_PROPS_SIZE) {
        log.LogError("Failed to read LZMA properties bytes.");
        return false;
    }
    if (sizeFollows) {
        if (lzmaReadFull(src, header + LZMA_PROPS_SIZE, 8, failed, log) != 8) {
            log.LogError("Failed to read LZMA uncompressed size bytes.");
            return false;
        }
        uint64_t v = 0;
        for (int i = 7; i >= 0; --i)
            v = (v << 8) | header[LZMA_PROPS_SIZE + i];
        // Values above INT64_MAX don't fit the signed size, so all of them select decoding up to
        // the end marker.
        size = v > (uint64_t)INT64_MAX ? -1 : (long long)v; // all ones: unknown
    }
    if (size < -1)
        size = -1;
    // The largest valid byte is (4 * 5 + 4) * 9 + 8 = 224. The encoder's 5D is 93 = (2 * 5 + 0) *
    // 9 + 3, giving pb 2, lp 0, lc 3.
    if (header[0] >= 9 * 5 * 5) {
        log.LogError("Failed to allocate for LZMA decoding.");
        return false;
    }
    uint32_t dictSize = (uint32_t)header[1] | ((uint32_t)header[2] << 8) | ((uint32_t)header[3] << 16) |
                        ((uint32_t)header[4] << 24);
    if (dictSize < 4096)
        dictSize = 4096;
    // A known size bounds what any distance can reach, so the dictionary need not exceed it.
    uint64_t need = dictSize;
    // A stream declaring 16 MiB with a known size of 10000 needs only 10000 bytes; one with a
    // known size of 100 gets the 4096 minimum.
    if (size >= 0 && (uint64_t)size < need)
        need = (uint64_t)size < 4096 ? 4096 : (uint64_t)size;
    unsigned limit = maxDictionary ? maxDictionary : maxDictionarySize();
    // need is never below 4096, so a smaller limit would refuse every stream.
    if (limit < 4096)
        limit = 4096;
    // Compares the reduced need, not the declared size: a 1 GiB declaration with a known size of
    // 5000 passes the default limit.
    if (need > limit) {
        log.LogError("LZMA dictionary size exceeds the decoder's limit.");
        log.LogDataInt64("dictionarySize", (long long)dictSize);
        log.LogDataInt64("limit", (long long)limit);
        return false;
    }
    unsigned char props[LZMA_PROPS_SIZE];
    props[0] = header[0];
    // LzmaDec_Allocate takes the dictionary size from these bytes, so the reduced value is put in
    // place of the declared one. It fits 32 bits because it is within limit; 10000 becomes 10 27
    // 00 00.
    for (int i = 0; i < 4; ++i)
        props[1 + i] = (unsigned char)(need >> (8 * i));

    CLzmaDec dec;
    // Nulls the decoder's pointers, which lets LzmaDec_Free run below even when LzmaDec_Allocate
    // failed or was skipped for lack of inBuf.
    LzmaDec_Construct(&dec);
    unsigned char *inBuf = new (std::nothrow) unsigned char[kInputChunk];
    if (!inBuf || LzmaDec_Allocate(&dec, props, LZMA_PROPS_SIZE, &g_lzmaAlloc) != SZ_OK) {
        delete[] inBuf;
        LzmaDec_Free(&dec, &g_lzmaAlloc);
        log.LogError("Failed to allocate for LZMA decoding.");
        return false;
    }
    LzmaDec_Init(&dec);
    int res = lzmaRunDecoder(dec, inBuf, src, out, size, pm, log);
    LzmaDec_Free(&dec, &g_lzmaAlloc);
    delete[] inBuf;
    if (res == 0)
        return true;
    if (res == kLzmaResAborted)
        log.LogError("Aborted by application callback.");
    else
        log.LogDataLong("LzmaError", res);
    return false;
}

bool LzmaCodec::LzmaDecodeMem(const unsigned char *data, unsigned len, bool sizeFollows, long long size,
                              DataBuffer &out, ProgressMonitor *pm, LogBase &log)
{
    out.clear();
    MemoryByteSource src(data, len);
    DataBufferSink sink(out);
    return LzmaDecode(sink, src, sizeFollows, size, pm, log);
}

} // namespace velmora
