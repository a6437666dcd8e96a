// ZeeStream: the library's handle on zlib's deflate engine.
//
// The engine is set up for raw deflate output (RFC 1951) with a 32 KB window (15 window bits),
// memory level 8 and the default strategy; zlib's own header and trailer are never used, since
// the library writes the zlib framing itself (VelmoraDeflate). With the zlib flag, every input
// byte the engine takes also enters the running Adler-32 kept here.
//
// The caller points next_in/avail_in at its input and next_out/avail_out at free space, then
// calls NextIteration (no flush, or finish) or NextZlibIteration (the full-flushed chunks of a
// packet-compression stream) until the input is taken; totals count bytes over the stream.
#pragma once

#include <cstdint>

namespace velmora {

class LogBase;

class ZeeStream {
public:
    // The engine's busy and finished states.
    static const int kStatusBusy = 113;
    static const int kStatusFinished = 666;

    ZeeStream();
    virtual ~ZeeStream();

    // Creates the engine at `level` (0-9; any other value means 6). False, with no engine,
    // when zlib cannot be set up.
    bool zeeStreamInitialize(int level, bool zlib);

    // One call of the engine's deflate without flush, or with finish. `done` becomes true once
    // the finished stream has been written completely. False when there is no output space,
    // when input bytes are announced without a pointer, when there is nothing to do (no input
    // and no finish), when the stream was finished and `finish` is false, or on an engine
    // error.
    bool NextIteration(bool finish, bool &done);

    // One step of a full-flushed chunk: compresses the input (stored blocks when fewer than 64
    // bytes are given or forceStored is set, else level 3 with the fast matcher) and, once all
    // of it is taken, ends the chunk with a full flush (an empty stored block, 00 00 FF FF, and
    // a cleared match history), so the chunk decodes completely on its own. `chunkDone` is set
    // when the input is taken and the flush written; call again with more output space until
    // then. False without output space, when the stream was finished ("Zlib compression stream
    // error (2)."), or on an engine error.
    bool NextZlibIteration(bool forceStored, bool &chunkDone, LogBase &log);

    unsigned get_AvailIn() const { return avail_in; }
    // Level of later input (0-9, else 6); applied at the next iteration.
    void put_CLevel(int level);
    uint32_t getAdler32() const { return m_adler; }
    int getStatus() const { return m_status; }
    bool hasEngine() const { return m_engine != nullptr; }

    const unsigned char *next_in;
    unsigned avail_in;
    unsigned long long total_in;
    unsigned char *next_out;
    unsigned avail_out;
    unsigned long long total_out;

private:
    // Runs zlib's deflate with `flush`, accounting input, output and the Adler-32.
    int runEngine(int flush);
    bool applyLevel(int level);

    int m_status;
    void *m_engine; // z_stream, owned
    bool m_zlib;
    uint32_t m_adler;
    int m_level;        // level wanted for the next input
    int m_engineLevel;  // level the engine runs at
    bool m_inChunk;     // a full-flushed chunk has been started and not yet flushed

    ZeeStream(const ZeeStream &) = delete;
    ZeeStream &operator=(const ZeeStream &) = delete;
};

} // namespace velmora
