// Internal layout of the PPMd variant I model (see PpmdI1.h): heap records addressed by 32-bit
// offsets, the process-wide tables and the buffered reader and writer of the coding loops.
// Included only by the PpmdI1*.cpp files.
#pragma once

#include <cstdint>

#include "compress/ByteSink.h"
#include "compress/ByteSource.h"
#include "foundation/LogBase.h"
#include "foundation/ProgressMonitor.h"

namespace velmora {

// Heap records. The heap is one byte array whose parts are seen as contexts, states and free
// blocks in turn, so the record types may alias anything.
struct __attribute__((may_alias)) PpmdI1State {
    uint8_t Symbol;
    uint8_t Freq;
    uint16_t SuccessorLow;
    uint16_t SuccessorHigh;
};

struct __attribute__((may_alias)) PpmdI1Context {
    uint8_t NumStats; // number of symbols minus one
    uint8_t Flags;
    uint16_t SummFreq;
    uint32_t Stats;
    uint32_t Suffix;
};

struct __attribute__((may_alias)) PpmdI1Node {
    uint32_t Stamp;
    uint32_t Next;
    uint32_t NU;
};

static_assert(sizeof(PpmdI1State) == 6, "PPMd state must be 6 bytes");
static_assert(sizeof(PpmdI1Context) == 12, "PPMd context must be one unit");
static_assert(sizeof(PpmdI1Node) == 12, "PPMd free block header must be one unit");

const unsigned kPpmdUnitSize = 12;
const unsigned kPpmdMaxFreq = 124;
const uint32_t kPpmdEmptyNode = 0xFFFFFFFFu;
const unsigned kPpmdIntBits = 7;
const unsigned kPpmdPeriodBits = 7;
const unsigned kPpmdBinScale = 1u << (kPpmdIntBits + kPpmdPeriodBits);
const uint32_t kPpmdTop = 1u << 24;
const uint32_t kPpmdBot = 1u << 15;

struct PpmdI1Tables {
    uint8_t Indx2Units[38];
    uint8_t Units2Indx[128];
    uint8_t NS2BSIndx[256];
    uint8_t QTable[260];
};
const PpmdI1Tables &ppmdI1Tables();

inline uint32_t ppmdSuccessor(const PpmdI1State *s)
{
    return (uint32_t)s->SuccessorLow | ((uint32_t)s->SuccessorHigh << 16);
}
inline void ppmdSetSuccessor(PpmdI1State *s, uint32_t v)
{
    s->SuccessorLow = (uint16_t)(v & 0xFFFF);
    s->SuccessorHigh = (uint16_t)(v >> 16);
}
inline PpmdI1State *ppmdOneState(PpmdI1Context *c)
{
    return (PpmdI1State *)(void *)((uint8_t *)c + 2);
}
inline void ppmdSwapStates(PpmdI1State *a, PpmdI1State *b)
{
    PpmdI1State t = *a;
    *a = *b;
    *b = t;
}

// Buffered reader over a ByteSource: past the end (or after a failure) every byte reads 0xFF.
class PpmdI1In {
public:
    static const unsigned kChunk = 65536;
    PpmdI1In(ByteSource &src, ProgressMonitor *pm, LogBase &log) : m_src(src), m_pm(pm), m_log(log) {}
    ~PpmdI1In() { delete[] m_buf; }
    bool init();
    // Next byte; `m_pastEnd` tells whether the source had ended.
    int readByte()
    {
        if (m_pos < m_fill)
            return m_buf[m_pos++];
        return refill();
    }
    // For the encoder: next byte or -1 at the end (or on failure).
    int nextSymbol()
    {
        if (m_pos < m_fill)
            return m_buf[m_pos++];
        int b = refill();
        return (m_pastEnd || m_failed || m_aborted) ? -1 : b;
    }
    bool m_pastEnd = false;
    bool m_failed = false;
    bool m_aborted = false;
    unsigned long long m_bytesPastEnd = 0;

private:
    int refill();
    ByteSource &m_src;
    ProgressMonitor *m_pm;
    LogBase &m_log;
    unsigned char *m_buf = nullptr;
    unsigned m_pos = 0, m_fill = 0;
};

class PpmdI1Out {
public:
    static const unsigned kChunk = 65536;
    PpmdI1Out(ByteSink &out, ProgressMonitor *pm, LogBase &log) : m_out(out), m_pm(pm), m_log(log) {}
    ~PpmdI1Out() { delete[] m_buf; }
    bool init();
    void put(unsigned char b)
    {
        if (m_fill == kChunk)
            flush();
        m_buf[m_fill++] = b;
        ++m_total;
    }
    bool flush();
    bool m_failed = false;
    bool m_aborted = false;
    unsigned long long m_total = 0;

private:
    ByteSink &m_out;
    ProgressMonitor *m_pm;
    LogBase &m_log;
    unsigned char *m_buf = nullptr;
    unsigned m_fill = 0;
};

} // namespace velmora
