// LzmaCodec: the library's LZMA entry points (zip method 14) over the LZMA SDK.
//
// Stream form written and read here (the zip-specific 4-byte header belongs to the zip layer):
//   1 byte   properties: (pb * 5 + lp) * 9 + lc, at most 224
//   4 bytes  dictionary size, u32 little-endian
//   8 bytes  uncompressed size, u64 little-endian: read only when the caller says it follows,
//            never written (the .lzma "alone" format is properties + size + data)
//   rest     range-coded LZMA data; the encoder writes no end marker.
//
// Encoder: level 5 with the SDK's defaults (lc 3, lp 0, pb 2, 16 MiB dictionary, binary-tree
// match finder with 4 hash bytes, 32 fast bytes, 32 match cycles, optimal parsing, no end
// marker, one thread), so every stream begins 5D 00 00 00 01.
//
// Decoder: the dictionary size comes from untrusted data. The dictionary allocated is the
// declared size, but never more than a known uncompressed size needs (at least 4096 bytes),
// and a stream that would need more than the decoder's limit (setMaxDictionarySize, default
// 256 MiB; or the explicit limit of LzmaDecodeLimited) fails with "LZMA dictionary size exceeds
// the decoder's limit." before anything is allocated. Distances beyond the allocated dictionary
// are rejected as corrupt data.
//
// Decoder results (logged as "LzmaError" with the number when not 0 or 13): 0 success (a known
// size fully produced, or an unknown-size stream ended by its end marker); 8 the input ran out
// before the data was complete; 9 a write failed; 13 aborted through the progress monitor
// ("Aborted by application callback."); 1 corrupt data, or an end marker before a known size
// was reached. Bytes written before a failure stay in the output.
//
// No shared state: any number of calls may run at once on different threads.
#pragma once

namespace velmora {

class LogBase;
class DataBuffer;
class ByteSink;
class ByteSource;
class ProgressMonitor;

class LzmaCodec {
public:
    static const unsigned kDefaultMaxDictionary = 256u * 1024u * 1024u;
    static const unsigned kEncoderDictionary = 16u * 1024u * 1024u;
    static const unsigned kInputChunk = 65536;

    // The process-wide dictionary limit of the decoder (0 restores the default).
    static void setMaxDictionarySize(unsigned bytes);
    static unsigned maxDictionarySize();

    // Writes the five property bytes, then compresses everything the source delivers into
    // out. `size` is accepted and not used. False when the encoder state cannot be allocated,
    // a write fails or the source fails before its end. Logs nothing of its own.
    static bool lzmaEncode(ByteSource &src, ByteSink &out, long long size, LogBase &log);
    // The same from memory, appending to out.
    static bool lzmaEncodeMem(const unsigned char *data, unsigned len, DataBuffer &out, LogBase &log);

    // Reads the property bytes (and the 8-byte size when sizeFollows, which then replaces
    // size), decodes into out. size -1: unknown (runs to the end marker); otherwise the exact
    // number of bytes to produce. pm (optional) is checked for an abort after every read and
    // every write. True only for result 0.
    static bool LzmaDecode(ByteSink &out, ByteSource &src, bool sizeFollows, long long size, ProgressMonitor *pm,
                           LogBase &log);
    // The same with an explicit dictionary limit in bytes (0: the process-wide limit).
    static bool LzmaDecodeLimited(ByteSink &out, ByteSource &src, bool sizeFollows, long long size,
                                  unsigned maxDictionary, ProgressMonitor *pm, LogBase &log);
    // From memory into a buffer, which is cleared first.
    static bool LzmaDecodeMem(const unsigned char *data, unsigned len, bool sizeFollows, long long size,
                              DataBuffer &out, ProgressMonitor *pm, LogBase &log);
};

} // namespace velmora
