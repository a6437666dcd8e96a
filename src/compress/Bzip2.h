// VelmoraBzip2: the library's bzip2 codec over libbz2, and the library's own 8-byte header form.
//
// Engine set-up: compression with block size 3 (300,000-byte blocks), verbosity 0, work factor
// 30; decompression with verbosity 0 and the fast decoder. Data moves in 20000-byte chunks
// through two 20032-byte arrays that a codec object allocates once and keeps.
//
// The 8-byte header form (little-endian fields):
//   offset 0, 4 bytes: magic E1 A7 94 B3 (the u32 0xB394A7E1)
//   offset 4, 4 bytes: length of the uncompressed data
//   offset 8:          one bzip2 stream of block size 3; absent when the length is 0
// An empty input is framed as exactly E1 A7 94 B3 00 00 00 00.
//
// Checks: decoding fails on corrupt data (the engine's negative code logged as "BzipErrorCode"
// with "Failed to Bzip2 decompress data"), on a non-empty stream that ends before its
// end-of-stream marker, and, in the header form, on an input shorter than the header, a wrong
// magic (the output is then left untouched), a stream that expands to a length other than the
// header's, or a header with a length but no stream. The declared length bounds the output,
// and memory grows only as data is actually produced, so a hostile header cannot make the
// decoder reserve gigabytes. Bytes after the end of the first bzip2 stream are not decoded.
// An empty input compresses to nothing and decompresses to nothing (both succeed).
//
// Streaming: Begin/More/End calls keep one engine stream in the object (state 0 none,
// 1 decompressor, 2 compressor); every failure drops it. Not locked: one thread at a time.
#pragma once

#include <cstdint>

namespace velmora {

class LogBase;
class DataBuffer;
class ByteSink;
class ProgressMonitor;
class _vmDataSource;
class _vmOutput;

class VelmoraBzip2 {
public:
    static const unsigned kChunk = 20000;
    static const unsigned kBufSize = 20032;
    static const uint32_t kHeaderMagic = 0xB394A7E1u;

    VelmoraBzip2();
    virtual ~VelmoraBzip2();

    // ---- Whole streams (own engine stream; the object's streaming state is left alone) ----
    // One bzip2 stream of the bytes to `out` (nothing for no bytes).
    static bool compressMem(const unsigned char *data, unsigned len, ByteSink &out, LogBase &log);
    // Expands one bzip2 stream. `maxOut` bounds the output (0: none); `consumed` (optional)
    // gets the number of input bytes the stream occupied.
    static bool decompressMem(const unsigned char *data, unsigned len, ByteSink &out, unsigned long long maxOut,
                              unsigned *consumed, LogBase &log);
    // The same between buffers, appending to `out`; an empty `in` succeeds and leaves `out`.
    bool bzipNoHeader(const DataBuffer &in, DataBuffer &out, LogBase &log, ProgressMonitor *pm);
    bool unBzipNoHeader(const DataBuffer &in, DataBuffer &out, LogBase &log, ProgressMonitor *pm);
    // Between files (UTF-8 paths); the output file is replaced only on success.
    bool CompressFileNoHeader(const char *inPath, const char *outPath, LogBase &log, ProgressMonitor *pm);
    bool DecompressFileNoHeader(const char *inPath, const char *outPath, LogBase &log, ProgressMonitor *pm);

    // Over a data source and an output, through this object's streaming state
    // (CompressStreams.cpp): everything the source delivers as one bzip2 stream, and one
    // bzip2 stream read from the source (bytes the source delivers after it are consumed).
    // False on a read, engine or write failure, a truncated stream or an abort.
    bool CompressStream(_vmDataSource &src, _vmOutput &out, LogBase &log, ProgressMonitor *pm);
    bool DecompressStream(_vmDataSource &src, _vmOutput &out, LogBase &log, ProgressMonitor *pm);

    // ---- The 8-byte header form ---------------------------------------------------------
    // Replaces `out` with the header and the bzip2 stream of `in`.
    static bool bzipWithHeader(const DataBuffer &in, DataBuffer &out);
    // Replaces `out` with the expanded data. `log` may be null.
    static bool unBzipWithHeader(const DataBuffer &in, DataBuffer &out, LogBase *log);
    // The same with a bound on the declared length (0: none): a larger length fails.
    static bool unBzipWithHeaderMax(const DataBuffer &in, DataBuffer &out, unsigned maxLen, LogBase *log);

    // ---- Streaming ----------------------------------------------------------------------
    bool BeginCompress(const unsigned char *data, unsigned len, DataBuffer &out, LogBase &log, ProgressMonitor *pm);
    bool MoreCompress(const unsigned char *data, unsigned len, DataBuffer &out, LogBase &log, ProgressMonitor *pm);
    bool BeginCompress(const DataBuffer &in, DataBuffer &out, LogBase &log, ProgressMonitor *pm);
    bool MoreCompress(const DataBuffer &in, DataBuffer &out, LogBase &log, ProgressMonitor *pm);
    bool EndCompress(DataBuffer &out, LogBase &log, ProgressMonitor *pm);
    bool BeginDecompress(const DataBuffer &in, DataBuffer &out, LogBase &log, ProgressMonitor *pm);
    bool MoreDecompress(const DataBuffer &in, DataBuffer &out, LogBase &log, ProgressMonitor *pm);
    bool EndDecompress(DataBuffer &out, LogBase &log, ProgressMonitor *pm);
    bool streamEnded() const { return m_streamEnded; }
    int streamState() const { return m_streamState; }

    // Ends the engine stream (matching its kind) and frees it; nothing when there is none.
    void deallocStream();
    // Allocates whichever work array is missing; false when an allocation fails.
    bool allocInOutIfNeeded();

private:
    bool beginStream(bool compress, LogBase &log);
    bool compressChunk(const unsigned char *data, unsigned len, DataBuffer &out, LogBase &log);
    bool decompressChunk(const unsigned char *data, unsigned len, DataBuffer &out, LogBase &log);

    bool m_streamEnded;
    int m_streamState;
    void *m_stream; // bz_stream, owned
    unsigned char *m_inBuf;
    unsigned char *m_outBuf;

    VelmoraBzip2(const VelmoraBzip2 &) = delete;
    VelmoraBzip2 &operator=(const VelmoraBzip2 &) = delete;
};

} // namespace velmora
