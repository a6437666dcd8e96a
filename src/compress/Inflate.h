// InflateState: the library's own decoder of deflate (RFC 1951), of deflate64 (the 64 KB-window
// variant of zip method 9) and of the zlib wrapper (RFC 1950) around deflate.
//
// It is a resumable state machine: input arrives in chunks of any size, split at any bit, and
// every partial field (bits of a Huffman code, a stored block's LEN/NLEN, the zlib header and
// trailer) stays in the decoder's state between calls. Decoded bytes are collected in the
// decoder's history buffer and handed to a ByteSink in runs (a full buffer, or what one call
// produced); in growing mode the buffer instead keeps every byte of the stream for the caller to
// take at the end (the one-shot paths use this to avoid a second copy).
//
// Calling order: construct; setWindowSize (32768, or 65536 for deflate64) and setRawDeflate or
// leave the zlib header as the first state; optionally setOutputLimit / setGrowingOutput; call
// inflateBlock once per chunk until isFinished(); read getTrailerChecksum() and
// getOutputAdler32() for zlib; destroy. A decoder serves one stream; once it has failed it
// refuses further input.
//
// Safety: every length, distance and code set is checked. A distance that reaches before the
// first byte of the stream, over-subscribed or incomplete code sets, block type 3, literal/length
// symbols 286 and 287, distance symbols 30 and 31 (outside deflate64), HLIT above 286 and HDIST
// above 30 (32 for deflate64), and repeats that run past the code lengths are decode errors, as
// zlib treats them. Output beyond the caller's limit is an error. Every call consumes its input
// or fails, so no input makes the decoder loop without end.
//
// States (m_state) and their transitions; "needs" is what a state waits for before acting:
//
//   0  kZlibHeader    needs 16 bits: CMF, FLG. CM = 8, CINFO <= 7, FDICT clear, mod-31 check.
//                     -> 1
//   1  kBlockHeader   needs 3 bits: BFINAL, BTYPE. 0 -> 10 (bits up to the byte boundary are
//                     dropped), 1 -> 6 with the fixed tables, 2 -> 2, 3 -> error.
//   2  kDynCounts     needs 14 bits: HLIT + 257, HDIST + 1, HCLEN + 4. -> 3
//   3  kCodeLenLens   needs 3 bits per length, in lenlenmap order; after HCLEN of them the
//                     code-length table is built. -> 4
//   4  kCodeLens      needs one code-length code. 0-15 store a length; 16, 17, 18 -> 5. After
//                     HLIT + HDIST lengths the literal/length and distance tables are built. -> 6
//   5  kRepeatCount   needs the repeat's 2, 3 or 7 extra bits; stores the run. -> 4
//   6  kLitLen        needs one literal/length code. Literal -> 6; end of block -> 1, or, after
//                     the final block, 13 (zlib) or 14 (raw); length -> 7.
//   7  kLenExtra      needs the length's extra bits. -> 8
//   8  kDistSym       needs one distance code. -> 9
//   9  kDistExtra     needs the distance's extra bits; copies the match. -> 6
//   10 kStoredLen     needs 16 bits: LEN. -> 11
//   11 kStoredNlen    needs 16 bits: NLEN = ~LEN. -> 12, or 1 (or the end) when LEN is 0.
//   12 kStoredBytes   copies LEN bytes as they arrive. -> 1 (or the end after a final block)
//   13 kZlibTrailer   drops bits up to the byte boundary, needs 32 bits: the Adler-32, most
//                     significant byte first. -> 14
//   14 kDone          the stream is complete; `leftover` reports the bytes after it.
//   15 kFailed        a decode error occurred; every later call fails.
//
// In state 6, when enough input and output room are at hand, a fast loop decodes whole
// symbols with a 64-bit bit buffer refilled a word at a time, literal pairs from one table
// entry and word-sized match copies (InflateFast.cpp); it leaves the state exactly as the
// state-by-state path would.
//
// Errors are logged as "decodeErrNum" with the error "inflate decode error.": 1 bad zlib header
// ("zlib_header" logged in hex), 2 invalid code-length code, 3 invalid literal/length code,
// 4 output write failed after a literal, 5 invalid distance code, 6 output write failed during
// a copy, 7 stored block length check failed, 8 output write failed during a stored block,
// 9 invalid block type, 10 too many length or distance symbols, 11 invalid code-length code
// set, 12 invalid code-length repeat, 13 missing end-of-block code, 14 invalid literal/length
// code set, 15 invalid distance code set, 16 distance too far back, 17 output limit exceeded.
#pragma once

#include <cstdint>

#include "compress/InflateTables.h"

namespace velmora {

class LogBase;
class ByteSink;
class _vmDataSource;
class _vmOutput;
class _vmIoParams;

class InflateState {
public:
    enum State {
        kZlibHeader = 0,
        kBlockHeader = 1,
        kDynCounts = 2,
        kCodeLenLens = 3,
        kCodeLens = 4,
        kRepeatCount = 5,
        kLitLen = 6,
        kLenExtra = 7,
        kDistSym = 8,
        kDistExtra = 9,
        kStoredLen = 10,
        kStoredNlen = 11,
        kStoredBytes = 12,
        kZlibTrailer = 13,
        kDone = 14,
        kFailed = 15,
    };

    InflateState();
    virtual ~InflateState();

    // Before the first input. 65536 selects deflate64; any other value means 32768. False
    // once input has been given.
    bool setWindowSize(int size);
    int getWindowSize() const { return m_windowSize; }
    // Start at the block header (raw deflate) instead of the zlib header.
    void setRawDeflate();
    // Largest number of bytes the stream may produce; more is decode error 17. 0: no limit.
    void setOutputLimit(unsigned long long maxBytes) { m_outputLimit = maxBytes; }
    // Keep the whole output in the decoder instead of handing it to the sink (see takeOutput).
    void setGrowingOutput(bool on) { m_growing = on; }
    // Growing mode: the expected output size (the first buffer is made that large, so a
    // correct hint avoids every regrowth). Before the first input; 0: no hint.
    void setOutputSizeHint(unsigned long long n) { m_sizeHint = n; }
    // Decode straight into caller-owned memory of `capacity` bytes (growing mode without
    // growth): the buffer holds the whole output, outputSize() tells how much, and a stream
    // longer than the capacity fails with error 17. Before the first input; the memory must
    // outlive the decoder's use of it and is never freed by the decoder.
    bool setOutputBuffer(unsigned char *buf, unsigned long long capacity);

    // Decodes as much of the chunk as its bits allow. Decoded bytes go to `out` (not used in
    // growing mode, where it may be any sink). `leftover` is 0 unless the stream finished in
    // this call: then it counts the bytes of this chunk that lie after the end of the stream
    // (unused whole bytes; the unused bits of a partial byte are discarded). Input given after
    // the end is all leftover. False on a decode error, a refused write, exceeding the output
    // limit or a failed allocation; the reason is logged.
    bool inflateBlock(const unsigned char *data, unsigned len, unsigned &leftover, ByteSink &out, LogBase &log);

    // Pulls chunks of up to `chunkHint` bytes (0: 32 KiB; at most 1 MiB) from the source and
    // decodes them into the output until the stream ends; `maxWaitMs` goes to every read, the
    // progress monitor is the one of `io` (an abort ends the call with false). The bytes read
    // after the end of the stream are given back to the source (moved back over), so they stay
    // readable. False on a read, decode or write failure, and when the source ends before the
    // stream does. (CompressStreams.cpp)
    bool inflateSource(_vmDataSource &src, unsigned chunkHint, _vmOutput &out, _vmIoParams &io, unsigned maxWaitMs,
                       LogBase &log);

    bool isFinished() const { return m_state == kDone; }
    bool hasFailed() const { return m_state == kFailed; }
    int getState() const { return m_state; }
    int getLastError() const { return m_lastError; }
    // True when the stream began with a zlib header (which makes the trailer part of it).
    bool hadZlibHeader() const { return m_zlib; }
    // The Adler-32 read from the zlib trailer (valid once finished).
    uint32_t getTrailerChecksum() const { return m_trailerChecksum; }
    // Adler-32 of every byte produced so far (kept only for zlib streams; 1 otherwise).
    uint32_t getOutputAdler32() const { return m_outAdler; }
    unsigned long long getTotalOut() const { return m_bufBase + m_pos; }

    // Growing mode: the bytes produced so far (valid until the next inflateBlock) and their
    // count. takeOutput hands the block (allocated with new[]) to the caller and leaves the
    // decoder without output; the caller frees it with delete[] (null for a caller buffer).
    const unsigned char *outputData() const { return m_buf; }
    unsigned long long outputSize() const { return m_growing ? m_pos : 0; }
    unsigned char *takeOutput(unsigned long long &size);

    // Caps the instruction sets of the fast loop, process-wide (for tests and diagnosis): 2
    // everything the CPU has (BMI2; the default), below 2 the baseline build only.
    static void limitCpuFeatures(int level);

    // Kept for the process-wide clean-up: the fixed tables live in static storage, so there
    // is nothing to free; the call does nothing.
    static void deallocateFixedTables() {}

private:
    // Refills the bit buffer a byte at a time while input remains and fewer than 49 bits are
    // held (at most 56 then: the fast loop takes at most 62).
    void pullBytes();

    bool needBits(int n) const { return m_bitCount >= n; }
    uint32_t peekBits(int n) const { return (uint32_t)(m_bitBuf & ((1ull << n) - 1)); }
    void dropBits(int n)
    {
        m_bitBuf >>= n;
        m_bitCount -= n;
    }
    // Decodes one symbol with the bits held: the entry found, or 0 with `more` set when the
    // bits held are too few. The entry's bits have been consumed.
    uint32_t decodeSymbol(const HuffDecodeTbl &t, bool &more);

    bool runStates(ByteSink &out, LogBase &log);
    bool fail(int errNum, LogBase &log);
    bool putByte(unsigned char b, int errNum, ByteSink &out, LogBase &log);
    bool copyMatch(unsigned length, unsigned dist, ByteSink &out, LogBase &log);
    bool buildDynamicTables(LogBase &log);
    // State 4: reads code lengths (with their repeats) while the bits held and the chunk's
    // whole words last. kLensDone when all are read; kLensMoreInput when the bits ran out;
    // kLensRepeat when a repeat's count is still to come (state 5 takes it); kLensBadCode and
    // kLensBadRepeat for errors 2 and 12.
    enum { kLensDone, kLensMoreInput, kLensRepeat, kLensBadCode, kLensBadRepeat };
    int readCodeLengths();
    void blockEnded();

    // Output buffer management.
    bool ensureBuffer(LogBase &log);
    // Hands [m_flushed, m_pos) on (sink or growing buffer) and updates the Adler-32.
    bool commitOutput(ByteSink &out, LogBase &log);
    // Makes room for at least `want` more bytes: commits, then slides the last window of
    // history to the front (sink mode) or grows the buffer (growing mode).
    bool makeRoom(unsigned want, ByteSink &out, LogBase &log);
    bool limitAllows(unsigned long long more) const
    {
        return m_outputLimit == 0 || getTotalOut() + more <= m_outputLimit;
    }
    // The symbol-at-a-time fast path of state 6: -1 at an end-of-block code, 0 when its
    // input or output margin runs out, else a decode error number.
    int decodeFast();

    // Tables in use for the current block (fixed or the dynamic ones below).
    const HuffDecodeTbl *m_litTable;
    const HuffDecodeTbl *m_distTable;
    HuffDecodeTbl m_dynLit;
    HuffDecodeTbl m_dynDist;
    HuffDecodeTbl m_codeLenTable;
    uint32_t *m_tableStore; // owned: storage of the three dynamic tables

    bool m_zlib;
    bool m_finalBlock;
    bool m_deflate64;
    bool m_growing;
    bool m_started;
    bool m_external;
    uint32_t m_trailerChecksum;
    uint32_t m_outAdler;
    int m_windowSize;
    int m_state;
    int m_lastError;

    // Dynamic header progress.
    int m_numLitLen;
    int m_numDist;
    int m_numCodeLen;
    int m_lengthsRead;
    int m_repeatExtra;
    int m_repeatBase;
    unsigned m_repeatValue;
    // Match in progress.
    unsigned m_matchLength;
    unsigned m_distExtra;
    unsigned m_distBase;
    unsigned m_lenExtra;
    unsigned m_lenBase;
    // Stored block in progress.
    unsigned m_storedLeft;
    unsigned char m_codeLenLens[19];
    unsigned char m_codeLens[320];

    // Bit buffer: input bits not yet used, least significant first; bits above m_bitCount are
    // zero outside the fast loop.
    uint64_t m_bitBuf;
    int m_bitCount;
    // The chunk being decoded.
    const unsigned char *m_in;
    const unsigned char *m_inEnd;

    // Output: m_buf holds history and new bytes; m_pos is the next byte to fill, m_flushed the
    // first byte not yet committed; m_bufBase is the stream offset of m_buf[0]. In sink mode
    // the buffer holds four windows; when it fills, the produced bytes are committed and the
    // last window of them slides to the front as the history of later matches.
    unsigned char *m_buf;
    unsigned long long m_bufSize;
    unsigned long long m_pos;
    unsigned long long m_flushed;
    unsigned long long m_bufBase;
    unsigned long long m_outputLimit;
    unsigned long long m_sizeHint;

    InflateState(const InflateState &) = delete;
    InflateState &operator=(const InflateState &) = delete;
};

} // namespace velmora
