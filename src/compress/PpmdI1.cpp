// PPMd variant I: the range coder, the symbol coding loops and the outer operations (see
// PpmdI1.h).
#include "compress/PpmdI1.h"

#include <cstring>
#include <new>

#include "compress/PpmdI1Internal.h"
#include "foundation/DataBuffer.h"

namespace velmora {

namespace {
// Range-codes bytes with a context model and wraps that coder in the stream and buffer operations.
// EncodeSourceToOutput and DecodeSourceToOutput check the parameters, set up the chunk buffers and
// the heap, run a coding loop and free the heap again. For each symbol the coder starts at
// m_minContext, tries its states, and on a miss codes an escape and moves to a shorter context
// with the symbols already ruled out masked in m_charMask. Encoder and decoder must make the same
// model updates in the same order, because the stream carries no model data. Failures and aborts
// are recorded as flags on the buffers, which the loops poll.
const uint8_t kExpEscape[16] = {25, 14, 9, 7, 5, 5, 4, 4, 4, 3, 3, 3, 2, 2, 2, 2};
const unsigned long long kMaxBytesPastEnd = 4096;
} // namespace

// ---- buffered reader and writer ----------------------------------------------------------

bool PpmdI1In::init()
{
    m_buf = new (std::nothrow) unsigned char[kChunk];
    return m_buf != nullptr;
}

// After the source is used up, or has failed or been aborted, this hands out 0xFF and counts each
// such byte in m_bytesPastEnd. Readers therefore have to look at the flags, since the return value
// alone can't tell a made-up byte from a real one.
int PpmdI1In::refill()
{
    if (!m_pastEnd && !m_failed && !m_aborted) {
        unsigned got = 0;
        if (!m_src.readBytes(m_buf, kChunk, got, m_log)) {
            m_failed = true;
        } else if (got > 0) {
            m_pos = 0;
            // The clamp keeps m_fill inside the buffer even if the source reports more than was
            // asked for.
            m_fill = got > kChunk ? kChunk : got;
            // An abort found here still lets the first byte of the chunk through; the coding loop
            // sees m_aborted on its next turn.
            if (m_pm && m_pm->abortCheck(m_log))
                m_aborted = true;
            return m_buf[m_pos++];
        } else {
            m_pastEnd = true;
        }
    }
    ++m_bytesPastEnd;
    return 0xFF;
}

bool PpmdI1Out::init()
{
    m_buf = new (std::nothrow) unsigned char[kChunk];
    return m_buf != nullptr;
}

// The return value reports write failures only, so an abort has to be read from m_aborted. The
// final call with a part-filled buffer is what gets the last bytes out.
bool PpmdI1Out::flush()
{
    if (m_fill && !m_failed) {
        if (!m_out.sinkBytes(m_buf, m_fill, m_log))
            m_failed = true;
        else if (m_pm && m_pm->abortCheck(m_log))
            m_aborted = true;
    }
    // The buffer is emptied even when the write failed, so later bytes still have room and are
    // simply dropped.
    m_fill = 0;
    return !m_failed;
}

// ---- construction and parameters ---------------------------------------------------------

PpmdI1Platform::PpmdI1Platform()
    : m_lowCount(0), m_highCount(0), m_scale(0), m_low(0), m_code(0), m_range(0), m_rangeBroken(false),
      m_heap(nullptr), m_text(nullptr), m_unitsStart(nullptr), m_loUnit(nullptr), m_hiUnit(nullptr),
      m_glueCount(0), m_size(0), m_maxContext(nullptr), m_minContext(nullptr), m_foundState(nullptr),
      m_initEsc(0), m_orderFall(0), m_runLength(0), m_initRL(0), m_maxOrder(0), m_numMasked(0),
      m_prevSuccess(0), m_escCount(0), m_printCount(0), m_restoreMethod(0), m_outLimit(0), m_restores(0)
{
    memset(m_freeList, 0, sizeof(m_freeList));
    memset(m_see, 0, sizeof(m_see));
    memset(&m_dummySee, 0, sizeof(m_dummySee));
    memset(m_charMask, 0, sizeof(m_charMask));
    memset(m_binSumm, 0, sizeof(m_binSumm));
    ppmdI1Tables();
}

PpmdI1Platform::~PpmdI1Platform() { StopSubAllocator(); }

// Order 8, 50 MB and method 1 give 7 | 49 << 4 | 1 << 12 = 0x1317. The masks cut off anything
// outside the valid ranges without a report, so the values need checking beforehand.
unsigned PpmdI1Platform::zipPropertyWord(int order, int memoryMb, int restoreMethod)
{
    return (unsigned)((order - 1) & 0xF) | ((unsigned)((memoryMb - 1) & 0xFF) << 4) |
           ((unsigned)(restoreMethod & 0xF) << 12);
}

// Any 16-bit word parses, but the result is not range-checked: a word of 0 yields order 1, which
// checkParams refuses.
void PpmdI1Platform::parseZipWord(unsigned word, int &order, int &memoryMb, int &restoreMethod)
{
    order = (int)(word & 0xF) + 1;
    memoryMb = (int)((word >> 4) & 0xFF) + 1;
    restoreMethod = (int)((word >> 12) & 0xF);
}

// Stops at the first bad value, so one call logs one error with the offending number. Both outer
// operations run it before they allocate anything.
bool PpmdI1Platform::checkParams(int restoreMethod, int order, int memoryMb, LogBase &log)
{
    if (order < kMinOrder || order > kMaxOrder) {
        log.LogError("PPMd order must be 2 to 16.");
        log.LogDataLong("order", order);
        return false;
    }
    if (memoryMb < 1 || memoryMb > 256) {
        log.LogError("PPMd memory size must be 1 to 256 MB.");
        log.LogDataLong("memoryMb", memoryMb);
        return false;
    }
    if (restoreMethod < 0 || restoreMethod > 15) {
        log.LogError("PPMd restore method must be 0 to 15.");
        log.LogDataLong("restoreMethod", restoreMethod);
        return false;
    }
    return true;
}

// ---- range coder -------------------------------------------------------------------------

void PpmdI1Platform::encNormalize(PpmdI1Out &out)
{
    // While the XOR of both ends of the interval stays below kPpmdTop, their leading bits agree
    // and no later symbol can change them, so the top byte of m_low can go out.
    for (;;) {
        if ((m_low ^ (m_low + m_range)) >= kPpmdTop) {
            if (m_range >= kPpmdBot)
                break;
            // The interval is small but straddles a top-byte boundary. Cutting the range back so
            // that m_low + m_range falls on a multiple of kPpmdBot means no carry can ever reach
            // bytes already written.
            m_range = (0u - m_low) & (kPpmdBot - 1);
        }
        out.put((unsigned char)(m_low >> 24));
        m_range <<= 8;
        m_low <<= 8;
    }
}

// Narrows the interval to the share [start, start + size) of total. With m_range 1000, start 3,
// size 2 and total 10, the unit is 100, m_low rises by 300 and m_range becomes 200. The division
// comes first and its remainder is lost, which the decoder has to repeat exactly.
void PpmdI1Platform::encode(PpmdI1Out &out, uint32_t start, uint32_t size, uint32_t total)
{
    m_lowCount = start;
    m_highCount = start + size;
    m_scale = total;
    m_range /= total;
    m_low += start * m_range;
    m_range *= size;
    encNormalize(out);
}

void PpmdI1Platform::encodeBit0(PpmdI1Out &out, uint32_t size0)
{
    // Binary contexts use a fixed total of 1 << 14, so a shift replaces the division. size0 is the
    // share of "the one known symbol comes next" and takes the lower part of the interval, hence
    // m_low stays put.
    m_range >>= 14;
    m_range *= size0;
    encNormalize(out);
}

void PpmdI1Platform::encodeBit1(PpmdI1Out &out, uint32_t size0)
{
    m_range >>= 14;
    m_low += size0 * m_range;
    m_range *= ((1u << 14) - size0);
    encNormalize(out);
}

void PpmdI1Platform::decNormalize(PpmdI1In &in)
{
    // Has to shift under exactly the conditions of encNormalize; one step more or less would put
    // m_code out of line with the encoder's bytes for the rest of the stream.
    for (;;) {
        if ((m_low ^ (m_low + m_range)) >= kPpmdTop) {
            if (m_range >= kPpmdBot)
                break;
            m_range = (0u - m_low) & (kPpmdBot - 1);
        }
        m_code = (m_code << 8) | (uint32_t)in.readByte();
        m_range <<= 8;
        m_low <<= 8;
        if (m_range == 0) { // only reachable from corrupt data; never loop forever
            // The flag makes DecodeStreaming stop and drop the current symbol, while a range of 1
            // keeps the register non-zero until then.
            m_rangeBroken = true;
            m_range = 1;
            break;
        }
    }
}

// ---- symbol coding -----------------------------------------------------------------------

void PpmdI1Platform::encodeSymbol(PpmdI1Out &out, int symbol)
{
    uint8_t *charMask = m_charMask;
    // NumStats holds the number of states minus one, so 0 means a binary context with a single
    // state, coded by an adaptive probability instead of frequencies.
    if (m_minContext->NumStats != 0) {
        PpmdI1State *s = stats(m_minContext);
        if (s->Symbol == symbol) {
            encode(out, 0, s->Freq, m_minContext->SummFreq);
            m_foundState = s;
            Update1_0();
            return;
        }
        // From here sum is the total frequency of the states passed over, which is also the start
        // of the next state's share.
        m_prevSuccess = 0;
        uint32_t sum = s->Freq;
        unsigned i = m_minContext->NumStats;
        do {
            if ((++s)->Symbol == symbol) {
                encode(out, sum, s->Freq, m_minContext->SummFreq);
                m_foundState = s;
                Update1();
                return;
            }
            sum += s->Freq;
        } while (--i);
        // In the mask 0xFF means still possible and 0 means ruled out. s stands on the last state
        // at this point, so the loop walks back to the first.
        memset(charMask, 0xFF, 256);
        charMask[s->Symbol] = 0;
        i = m_minContext->NumStats;
        do {
            charMask[(--s)->Symbol] = 0;
        } while (--i);
        // The escape owns what the states leave over. With frequencies 5, 3 and 2 and a SummFreq
        // of 14 it gets start 10 and size 4.
        encode(out, sum, m_minContext->SummFreq - sum, m_minContext->SummFreq);
    } else {
        uint16_t *prob = binSumm();
        PpmdI1State *s = ppmdOneState(m_minContext);
        if (s->Symbol == symbol) {
            encodeBit0(out, *prob);
            *prob = (uint16_t)(*prob + (1 << kPpmdIntBits) - ((*prob + 32) >> 7));
            m_foundState = s;
            UpdateBin();
            return;
        }
        encodeBit1(out, *prob);
        *prob = (uint16_t)(*prob - ((*prob + 32) >> 7));
        // Uses the probability after its update, as the decoder does. It stays below 1 << 14, so
        // the index is 0 to 15; 3000, for example, gives index 2 and the value 9.
        m_initEsc = kExpEscape[*prob >> 10];
        memset(charMask, 0xFF, 256);
        charMask[s->Symbol] = 0;
        m_prevSuccess = 0;
    }
    // A symbol of -1 equals no state's symbol, so it escapes through every context down the suffix
    // chain; that is how the end of the data is coded.
    for (;;) {
        unsigned numMasked = m_minContext->NumStats;
        do {
            m_orderFall++;
            if (!m_minContext->Suffix)
                return; // the end of data: escaped out of the order-0 context
            // A shorter context knows at least the symbols of the longer one. An equal NumStats
            // therefore means it offers nothing new, and it is skipped without coding an escape.
            // This also passes over binary contexts, so the one reached has a state array.
            m_minContext = suffix(m_minContext);
        } while (m_minContext->NumStats == numMasked);
        uint32_t escFreq;
        PpmdI1See2Context *see = makeEscFreq(numMasked, escFreq);
        PpmdI1State *s = stats(m_minContext);
        uint32_t sum = 0;
        unsigned i = m_minContext->NumStats + 1u;
        do {
            int cur = s->Symbol;
            if (cur == symbol) {
                uint32_t low = sum;
                PpmdI1State *s1 = s;
                // The total has to cover all unmasked states, so the scan runs on to the end after
                // the hit. low keeps the sum from before the symbol; ANDing with the mask makes
                // ruled-out states count 0.
                do {
                    sum += (s->Freq & charMask[s->Symbol]);
                    s++;
                } while (--i);
                encode(out, low, s1->Freq, sum + escFreq);
                see->update();
                m_foundState = s1;
                Update2();
                return;
            }
            sum += (s->Freq & charMask[cur]);
            // Masks the symbol for the next shorter context. A hit can leave the mask half
            // cleared, which does no harm because the first escape of a later symbol refills it.
            charMask[cur] = 0;
            s++;
        } while (--i);
        encode(out, sum, escFreq, sum + escFreq);
        // An escape adds the whole total to the estimator, so later escapes in similar situations
        // are given a larger share. The decoder adds the same amount, as its freqSum already
        // includes hiCnt.
        see->Summ = (uint16_t)(see->Summ + sum + escFreq);
    }
}

// Returns the symbol, -1 at the end of data, -2 for a range that no state covers.
int PpmdI1Platform::decodeSymbol(PpmdI1In &in)
{
    uint8_t *charMask = m_charMask;
    if (m_minContext->NumStats != 0) {
        PpmdI1State *s = stats(m_minContext);
        uint32_t total = m_minContext->SummFreq;
        // Testing for 0 here also protects the division by m_range that follows.
        if ((m_range /= total) == 0)
            return -2;
        // m_code is kept relative to m_low, so the quotient is directly a position on the
        // frequency scale. With m_range 1000, total 10 and m_code 437 the unit is 100 and count is
        // 4; frequencies 3 and 2 then select the second state, m_code drops by 300 to 137 and
        // m_range becomes 200.
        uint32_t count = m_code / m_range;
        uint32_t hiCnt = s->Freq;
        if (count < hiCnt) {
            m_range *= s->Freq;
            decNormalize(in);
            m_foundState = s;
            // The symbol is copied before the update runs, so whatever the update does to the
            // states can't change the result.
            uint8_t symbol = s->Symbol;
            Update1_0();
            return symbol;
        }
        m_prevSuccess = 0;
        unsigned i = m_minContext->NumStats;
        do {
            if ((hiCnt += (++s)->Freq) > count) {
                uint32_t start = (hiCnt - s->Freq) * m_range;
                m_low += start;
                m_code -= start;
                m_range *= s->Freq;
                decNormalize(in);
                m_foundState = s;
                uint8_t symbol = s->Symbol;
                Update1();
                return symbol;
            }
        } while (--i);
        // The remainder dropped by the division leaves a strip at the top of the range that
        // belongs to no state and no escape. The encoder never produces a value there.
        if (count >= total)
            return -2;
        {
            uint32_t start = hiCnt * m_range;
            m_low += start;
            m_code -= start;
            m_range *= total - hiCnt;
            decNormalize(in);
        }
        memset(charMask, 0xFF, 256);
        charMask[s->Symbol] = 0;
        i = m_minContext->NumStats;
        do {
            charMask[(--s)->Symbol] = 0;
        } while (--i);
    } else {
        uint16_t *prob = binSumm();
        if ((m_range >>= 14) == 0)
            return -2;
        // Below *prob lies the known symbol, above it the escape. As in the encoder, *prob changes
        // only after the range has been narrowed with its old value.
        if (m_code / m_range < *prob) {
            m_range *= *prob;
            decNormalize(in);
            *prob = (uint16_t)(*prob + (1 << kPpmdIntBits) - ((*prob + 32) >> 7));
            PpmdI1State *s = m_foundState = ppmdOneState(m_minContext);
            uint8_t symbol = s->Symbol;
            UpdateBin();
            return symbol;
        }
        {
            uint32_t start = *prob * m_range;
            m_low += start;
            m_code -= start;
            m_range *= (1u << 14) - *prob;
            decNormalize(in);
        }
        *prob = (uint16_t)(*prob - ((*prob + 32) >> 7));
        m_initEsc = kExpEscape[*prob >> 10];
        memset(charMask, 0xFF, 256);
        charMask[ppmdOneState(m_minContext)->Symbol] = 0;
        m_prevSuccess = 0;
    }
    for (;;) {
        PpmdI1State *ps[256];
        unsigned numMasked = m_minContext->NumStats;
        do {
            m_orderFall++;
            if (!m_minContext->Suffix)
                return -1;
            m_minContext = suffix(m_minContext);
        } while (m_minContext->NumStats == numMasked);
        uint32_t hiCnt = 0;
        PpmdI1State *s = stats(m_minContext);
        // The unmasked states, in order (every state is looked at, as the encoder does).
        unsigned i = 0;
        // Collecting the candidates first gives their total in hiCnt and lets both the search and
        // the masking below skip the ruled-out states.
        for (unsigned n = m_minContext->NumStats + 1u; n > 0; --n, ++s) {
            if (charMask[s->Symbol]) {
                hiCnt += s->Freq;
                ps[i++] = s;
            }
        }
        uint32_t freqSum;
        PpmdI1See2Context *see = makeEscFreq(numMasked, freqSum);
        freqSum += hiCnt;
        if ((m_range /= freqSum) == 0)
            return -2;
        uint32_t count = m_code / m_range;
        if (count < hiCnt) {
            PpmdI1State **pps = ps;
            // Needs no bound on pps: count is below the full sum, so the running sum passes it
            // before the collected states run out.
            for (hiCnt = 0; (hiCnt += (*pps)->Freq) <= count; pps++) {
            }
            s = *pps;
            uint32_t start = (hiCnt - s->Freq) * m_range;
            m_low += start;
            m_code -= start;
            m_range *= s->Freq;
            decNormalize(in);
            see->update();
            m_foundState = s;
            uint8_t symbol = s->Symbol;
            Update2();
            return symbol;
        }
        if (count >= freqSum)
            return -2;
        {
            uint32_t start = hiCnt * m_range;
            m_low += start;
            m_code -= start;
            m_range *= freqSum - hiCnt;
            decNormalize(in);
        }
        see->Summ = (uint16_t)(see->Summ + freqSum);
        // Only the states collected in this round need masking; the others were already 0.
        while (i != 0)
            charMask[ps[--i]->Symbol] = 0;
    }
}

// ---- coding loops and outer operations ---------------------------------------------------

bool PpmdI1Platform::EncodeStreaming(PpmdI1Out &out, PpmdI1In &src, int order, int method, LogBase &)
{
    m_restores = 0;
    // Resets the model for this call and needs the heap to be allocated already.
    StartModelRare(order, method);
    m_low = 0;
    m_range = 0xFFFFFFFFu;
    for (;;) {
        int c = src.nextSymbol();
        if (c < 0 || src.m_aborted || out.m_failed || out.m_aborted)
            break;
        encodeSymbol(out, c);
    }
    // Escaping out of every context marks the end. This also runs after a failure or abort, where
    // the return value tells the caller to discard the output.
    encodeSymbol(out, -1);
    // Four bytes flush the whole low register and match the four that DecodeStreaming loads before
    // its first symbol.
    for (int i = 0; i < 4; ++i, m_low <<= 8)
        out.put((unsigned char)(m_low >> 24));
    out.flush();
    return !src.m_failed && !src.m_aborted && !out.m_failed && !out.m_aborted;
}

bool PpmdI1Platform::DecodeStreaming(PpmdI1Out &out, PpmdI1In &src, int order, int method, LogBase &log)
{
    m_restores = 0;
    StartModelRare(order, method);
    m_low = 0;
    m_range = 0xFFFFFFFFu;
    m_code = 0;
    m_rangeBroken = false;
    for (int i = 0; i < 4; ++i)
        m_code = (m_code << 8) | (uint32_t)src.readByte();
    bool dataError = false;
    // The limit is tested before each symbol, so decoding can finish without reading the end mark.
    // A limit of 0 switches the test off.
    while (!(m_outLimit && out.m_total >= m_outLimit)) {
        if (src.m_failed || src.m_aborted || out.m_failed || out.m_aborted)
            break;
        if (src.m_bytesPastEnd > kMaxBytesPastEnd)
            break; // a stream cut short: what decoded so far stands
        int sym = decodeSymbol(src);
        if (sym < 0 || m_rangeBroken) {
            // Once the source has run out, an impossible range is put down to the made-up 0xFF
            // bytes and ends decoding quietly. Before that point it means damaged data.
            if ((sym == -2 || m_rangeBroken) && !src.m_pastEnd)
                dataError = true;
            break;
        }
        out.put((unsigned char)sym);
    }
    // Flushing before the error is reported means the bytes decoded up to the damage still reach
    // the sink.
    out.flush();
    if (dataError) {
        log.LogError("PPMd data error.");
        return false;
    }
    return !src.m_failed && !src.m_aborted && !out.m_failed && !out.m_aborted;
}

bool PpmdI1Platform::EncodeSourceToOutput(int restoreMethod, int order, int memoryMb, ByteSource &src,
                                          ByteSink &out, ProgressMonitor *pm, LogBase &log)
{
    if (!checkParams(restoreMethod, order, memoryMb, log))
        return false;
    PpmdI1In in(src, pm, log);
    PpmdI1Out o(out, pm, log);
    // The heap is allocated last, so an early return has none to release.
    if (!in.init() || !o.init() || !StartSubAllocator((unsigned)memoryMb))
        return false;
    bool ok = EncodeStreaming(o, in, order, restoreMethod, log);
    StopSubAllocator();
    // Only an abort gets its message here; other failures return false without a further message
    // from this function.
    if (!ok && (in.m_aborted || o.m_aborted))
        log.LogError("Aborted by application callback.");
    return ok;
}

bool PpmdI1Platform::DecodeSourceToOutput(int restoreMethod, int order, int memoryMb, ByteSource &src,
                                          ByteSink &out, ProgressMonitor *pm, LogBase &log)
{
    if (!checkParams(restoreMethod, order, memoryMb, log))
        return false;
    PpmdI1In in(src, pm, log);
    PpmdI1Out o(out, pm, log);
    if (!in.init() || !o.init() || !StartSubAllocator((unsigned)memoryMb))
        return false;
    bool ok = DecodeStreaming(o, in, order, restoreMethod, log);
    StopSubAllocator();
    if (!ok && (in.m_aborted || o.m_aborted))
        log.LogError("Aborted by application callback.");
    return ok;
}

bool PpmdI1Platform::EncodeDb(int restoreMethod, int order, int memoryMb, const DataBuffer &in, DataBuffer &out,
                              ProgressMonitor *pm, LogBase &log)
{
    // The adapters let a buffer take the same path as a stream, so both give the same compressed
    // bytes for the same parameters.
    MemoryByteSource src(in.getData2(), in.getSize());
    DataBufferSink sink(out);
    return EncodeSourceToOutput(restoreMethod, order, memoryMb, src, sink, pm, log);
}

bool PpmdI1Platform::DecodeDb(int restoreMethod, int order, int memoryMb, const DataBuffer &in, DataBuffer &out,
                              ProgressMonitor *pm, LogBase &log)
{
    MemoryByteSource src(in.getData2(), in.getSize());
    DataBufferSink sink(out);
    return DecodeSourceToOutput(restoreMethod, order, memoryMb, src, sink, pm, log);
}

} // namespace velmora
