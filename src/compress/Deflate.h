// VelmoraDeflate: the library's deflate codec. Compression runs on zlib's deflate engine
// (ZeeStream); decompression on the library's own InflateState. Raw deflate (RFC 1951) or the
// zlib format (RFC 1950), whose framing is written and checked here: the two header bytes
// 0x78 0x9C whatever the level, the deflate data, and the Adler-32 of the uncompressed bytes,
// most significant byte first.
//
// One-shot operations are static and keep no state; decoders append to the caller's buffer
// and keep what it held. A codec object holds at most one compression and one decompression
// stream at a time; starting a stream discards the previous one of its kind. Not locked: one
// thread at a time per object.
//
// Results: true on success; false with the reason logged. Bytes appended before a failure stay
// appended. Decoding is bounded: the one-shot decoders stop with an error when the output
// would pass the caller's limit (by default what a DataBuffer can hold), so a small hostile
// input cannot exhaust memory.
//
// Differences from a plain reading of the format that make failures visible: a stream that ends
// before its final block (or, for zlib, before its complete Adler-32 trailer) fails; the
// streaming decoder compares the Adler-32 trailer of a zlib stream when it arrives.
#pragma once

#include <cstdint>

namespace velmora {

class LogBase;
class DataBuffer;
class ByteSink;
class ProgressMonitor;
class InflateState;
class XString;
class ZeeStream;
class _vmDataSource;
class _vmOutput;
class _vmIoParams;

class VelmoraDeflate {
public:
    static const unsigned kWorkBufSize = 60000;
    static const unsigned kChunkSize = 32768;

    VelmoraDeflate();
    virtual ~VelmoraDeflate();
    // A new codec, or null when it or its work buffer cannot be allocated.
    static VelmoraDeflate *createVelmoraDeflate();

    // ---- One-shot compression -----------------------------------------------------------
    // Compresses `len` bytes into `out` (raw deflate, or zlib framing with `zlib`) at `level`
    // (0-9, else 6). `reserved` has no effect.
    static bool deflateMem(bool zlib, const unsigned char *data, unsigned len, ByteSink &out, int level,
                           LogBase &log)
    {
        return deflateMem(zlib, data, len, out, level, nullptr, log);
    }
    // With a progress monitor, an abort it reports stops the compression ("Deflate file aborted
    // by application").
    static bool deflateMem(bool zlib, const unsigned char *data, unsigned len, ByteSink &out, int level,
                           ProgressMonitor *pm, LogBase &log);
    static bool deflateDb(bool zlib, const DataBuffer &in, DataBuffer &out, int level, bool reserved,
                          ProgressMonitor *pm, LogBase &log);

    // ---- One-shot decompression ---------------------------------------------------------
    // Decodes one complete stream from memory. `deflate64` selects the 64 KB-window variant.
    // `maxOut` bounds the decoded size (0: no bound). `consumed`, when given, receives the
    // number of input bytes the stream occupied (bytes after it are not decoded). Fails on a
    // decode error, a stream that ends early, a zlib Adler-32 mismatch ("Computed and received
    // Adler checksums do NOT match.") or a refused write.
    static bool inflateMem(bool zlib, const unsigned char *data, unsigned len, ByteSink &out, bool deflate64,
                           unsigned long long maxOut, unsigned *consumed, LogBase &log);
    // The same into a DataBuffer (appended), bounded by `maxOut` and by the buffer's limit.
    // With a progress monitor the input is decoded in 32 KB chunks with an abort check
    // between them.
    static bool inflateDbMax(bool zlib, const DataBuffer &in, DataBuffer &out, bool deflate64,
                             unsigned long long maxOut, LogBase &log, ProgressMonitor *pm = nullptr);
    static bool inflateDbPM(bool zlib, const DataBuffer &in, DataBuffer &out, bool deflate64, ProgressMonitor *pm,
                            LogBase &log);

    // ---- Files (UTF-8 paths; the output file is replaced only on success) --------------
    // Opens the log context "deflateFile"; false when either file cannot be opened.
    static bool deflateFileUtf8(bool zlib, const char *inPath, const char *outPath, int level, bool reserved,
                                ProgressMonitor *pm, LogBase &log);
    static bool inflateFileUtf8(bool zlib, const char *inPath, const char *outPath, bool deflate64,
                                ProgressMonitor *pm, LogBase &log);
    static bool deflateFile(bool zlib, XString &inPath, XString &outPath, int level, bool reserved,
                            ProgressMonitor *pm, LogBase &log);
    static bool inflateFile(bool zlib, XString &inPath, XString &outPath, bool deflate64, ProgressMonitor *pm,
                            LogBase &log);
    // Build-time helper: deflates the file (raw, level 6) and writes the bytes as C source of
    // byte arrays "g_saPayload_N" of at most 50000 values (a new array begins once one holds
    // more), 80 values a line, followed by "static int g_saCount = N;". Writes nothing when the
    // input cannot be read.
    static bool createCodeBinary(const char *inPath, const char *outPath);

    // ---- Over data sources and outputs (CompressStreams.cpp) -----------------------------
    // Compresses everything the source delivers into the output (zlib framing when `zlib`).
    // `reserved` and `maxWaitMs` have no effect (every read waits at most 30 s). False on a
    // read or write failure or an abort.
    static bool deflateFromSource(bool zlib, _vmDataSource &src, _vmOutput &out, int level, bool reserved,
                                  _vmIoParams &io, unsigned maxWaitMs, LogBase &log);
    // Decodes the stream the source delivers into the output; with `zlib` the Adler-32 trailer
    // must match. Bytes after the stream stay readable in the source. False on a decode, read
    // or write failure, a truncated stream or an abort.
    static bool inflateFromSource(bool zlib, _vmDataSource &src, _vmOutput &out, bool deflate64, _vmIoParams &io,
                                  unsigned maxWaitMs, LogBase &log);
    static bool inflateFromSourcePM(bool zlib, _vmDataSource &src, _vmOutput &out, bool deflate64,
                                    ProgressMonitor *pm, LogBase &log);

    // ---- Streaming raw compression (at the codec's level, 6 unless set) -----------------
    void setLevel(int level) { m_level = (level < 0 || level > 9) ? 6 : level; }
    bool BeginCompress(const unsigned char *data, unsigned len, DataBuffer &out, LogBase &log, ProgressMonitor *pm);
    bool BeginCompress(const DataBuffer &in, DataBuffer &out, LogBase &log, ProgressMonitor *pm);
    bool MoreCompress(const unsigned char *data, unsigned len, DataBuffer &out, LogBase &log, ProgressMonitor *pm);
    bool MoreCompress(const DataBuffer &in, DataBuffer &out, LogBase &log, ProgressMonitor *pm);
    bool EndCompress(DataBuffer &out, LogBase &log, ProgressMonitor *pm);

    // ---- The packet-compression zlib stream: every chunk ends on a full flush -----------
    bool zlibStartCompress(DataBuffer &out, LogBase &log);
    bool zlibMoreCompress(const DataBuffer &in, bool forceStored, DataBuffer &out, LogBase &log, ProgressMonitor *pm);
    bool zlibMoreCompressMem(const unsigned char *data, unsigned len, bool forceStored, DataBuffer &out, LogBase &log,
                             ProgressMonitor *pm = nullptr);
    bool endCompressZlib(DataBuffer &out, LogBase &log, ProgressMonitor *pm);

    // ---- Streaming decompression --------------------------------------------------------
    // Decodes a stream chunk by chunk, appending to `out`. With `zlib` the Adler-32 trailer is
    // compared once it has arrived. Bytes after the end of the stream are ignored.
    bool beginDecompress2(bool zlib, const unsigned char *data, unsigned len, DataBuffer &out, LogBase &log,
                          ProgressMonitor *pm);
    bool moreDecompress2(const unsigned char *data, unsigned len, DataBuffer &out, LogBase &log, ProgressMonitor *pm);
    bool BeginDecompress(bool zlib, const DataBuffer &in, DataBuffer &out, LogBase &log, ProgressMonitor *pm);
    bool MoreDecompress(const DataBuffer &in, DataBuffer &out, LogBase &log, ProgressMonitor *pm);
    bool EndDecompress(DataBuffer &out, LogBase &log, ProgressMonitor *pm);
    // True once the stream being decoded has ended.
    bool decompressFinished() const;

private:
    bool compressInput(const unsigned char *data, unsigned len, DataBuffer &out, LogBase &log, ProgressMonitor *pm,
                       const char *abortMsg);
    bool decompressChunk(const unsigned char *data, unsigned len, DataBuffer &out, LogBase &log);

    int m_level;
    ZeeStream *m_deflater;
    InflateState *m_inflater;
    unsigned char *m_workBuf;
    unsigned m_workBufSize;

    VelmoraDeflate(const VelmoraDeflate &) = delete;
    VelmoraDeflate &operator=(const VelmoraDeflate &) = delete;
};

} // namespace velmora
