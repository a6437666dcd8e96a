// The state-by-state path of the inflate engine and its output buffer (see Inflate.h).
#include "compress/Inflate.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "compress/Adler32.h"
#include "compress/ByteSink.h"
#include "foundation/HugePages.h"
#include "foundation/LogBase.h"

namespace velmora {

namespace {

// These count table entries, not bytes, and size the three consecutive slices of the single block
// behind m_tableStore: literal/length, then distance, then code lengths.
const unsigned kStoreLit = HuffDecodeTbl::kMaxLitLenEntries;
const unsigned kStoreDist = HuffDecodeTbl::kMaxDistEntries;
const unsigned kStoreCodeLen = HuffDecodeTbl::kMaxCodeLenEntries;

// Output room the fast loop needs before each symbol: the longest match plus the overshoot
// of its word-sized copies.
unsigned fastMargin(bool deflate64) { return deflate64 ? 65538u + 32u : 258u + 32u; }

// A large output buffer is filled once, front to back: backing it with huge pages where the
// system allows them on request spares one page fault per 4 KiB. Only buffers of two huge
// pages and more are advised.
void adviseLargeBuffer(unsigned char *p, unsigned long long n)
{
    if (n >= (4u << 20))
        adviseHugePages(p, (size_t)n);
}

// The buffer of a stream whose size is known is going to be written whole: making its pages
// present in one call costs far less than taking a fault for each. At most the first 64 MiB
// are, so a size hint that lies (outside data) commits no more than that before the bytes
// arrive.
void prefaultPages(unsigned char *p, unsigned long long n)
{
    const unsigned long long kMaxPrefault = 64ull << 20;
    // Under 1 MiB the buffer is left to ordinary page faults.
    if (n < (1u << 20))
        return;
    // The extra 64 KiB lets a buffer for exactly 64 MiB of plain deflate output, with its 290
    // bytes of fast-loop margin, pass uncut.
    if (n > kMaxPrefault + 65536)
        n = kMaxPrefault + 65536;
    prefaultForWrite(p, (size_t)n);
}

} // namespace

// Nothing is allocated here, so construction cannot run out of memory: the table store and the
// output buffer come with the first inflateBlock. An Adler-32 sum starts at 1, not 0.
InflateState::InflateState()
    : m_litTable(nullptr), m_distTable(nullptr), m_tableStore(nullptr), m_zlib(false), m_finalBlock(false),
      m_deflate64(false), m_growing(false), m_started(false), m_external(false), m_trailerChecksum(0), m_outAdler(1),
      m_windowSize(32768), m_state(kZlibHeader), m_lastError(0), m_numLitLen(0), m_numDist(0), m_numCodeLen(0),
      m_lengthsRead(0), m_repeatExtra(0), m_repeatBase(0), m_repeatValue(0), m_matchLength(0), m_distExtra(0),
      m_distBase(0), m_lenExtra(0), m_lenBase(0), m_storedLeft(0), m_bitBuf(0), m_bitCount(0), m_in(nullptr),
      m_inEnd(nullptr), m_buf(nullptr), m_bufSize(0), m_pos(0), m_flushed(0), m_bufBase(0), m_outputLimit(0), m_sizeHint(0)
{
    memset(m_codeLenLens, 0, sizeof(m_codeLenLens));
    memset(m_codeLens, 0, sizeof(m_codeLens));
    m_dynLit = HuffDecodeTbl{0, 0, 0, 0, nullptr};
    m_dynDist = m_dynLit;
    m_codeLenTable = m_dynLit;
}

InflateState::~InflateState()
{
    // The three dynamic tables point into this one block and own nothing themselves.
    delete[] m_tableStore;
    if (!m_external)
        delete[] m_buf;
}

// Works as growing mode with a fixed size: bytes stay in the buffer and the sink is never called.
// Refused once decoding has begun, because history would already lie in another buffer.
bool InflateState::setOutputBuffer(unsigned char *buf, unsigned long long capacity)
{
    if (m_started || !buf || capacity == 0)
        return false;
    if (!m_external)
        delete[] m_buf;
    m_buf = buf;
    m_bufSize = capacity;
    m_external = true;
    m_growing = true;
    // With the limit equal to the capacity, limitAllows rejects surplus output as error 17 before
    // makeRoom is asked for space it cannot create. It also keeps the fast loop out of the last
    // fastMargin bytes of the buffer.
    m_outputLimit = capacity;
    return true;
}

bool InflateState::setWindowSize(int size)
{
    if (m_started)
        return false;
    m_windowSize = (size == 65536) ? 65536 : 32768;
    // Size and flag must change together: buffer size and kept history follow m_windowSize, while
    // the tables, the distance-count check and the fast margin follow m_deflate64.
    m_deflate64 = (m_windowSize == 65536);
    return true;
}

// Skipping the header state leaves m_zlib false, so no Adler-32 is computed and the final block
// leads straight to kDone instead of the trailer.
void InflateState::setRawDeflate()
{
    if (!m_started && m_state == kZlibHeader)
        m_state = kBlockHeader;
}

unsigned char *InflateState::takeOutput(unsigned long long &size)
{
    size = 0;
    if (!m_growing || m_external)
        return nullptr;
    unsigned char *p = m_buf;
    size = m_pos;
    m_buf = nullptr;
    m_bufSize = 0;
    // Moving the count into the base keeps getTotalOut unchanged: after 1000 bytes, base 0 and
    // position 1000 become base 1000 and position 0.
    m_bufBase += m_pos;
    m_pos = m_flushed = 0;
    return p;
}

// Returns false in each case so that a caller can log, enter kFailed and leave in one statement.
// The state is what makes inflateBlock refuse later calls.
bool InflateState::fail(int errNum, LogBase &log)
{
    m_lastError = errNum;
    m_state = kFailed;
    log.LogDataLong("decodeErrNum", errNum);
    log.LogError("inflate decode error.");
    return false;
}

// ---------------------------------------------------------------------------------------------
// Output buffer

bool InflateState::ensureBuffer(LogBase &log)
{
    // A caller's buffer is already in place at this point and takes this exit.
    if (m_buf)
        return true;
    // Four windows are 128 KiB, or 256 KiB for deflate64. In sink mode this is the final size,
    // since makeRoom slides that buffer and does not enlarge it.
    unsigned long long size = (unsigned long long)m_windowSize * 4;
    // The margin on top of the hint lets the fast loop run up to the last byte without a regrowth:
    // a hint of 1,000,000 gives 1,000,290 bytes for plain deflate.
    if (m_growing && m_sizeHint + fastMargin(m_deflate64) > size)
        size = m_sizeHint + fastMargin(m_deflate64);
    // A small limit shrinks the buffer: with a limit of 1000, plain deflate gets 1290 bytes
    // instead of 131,072.
    if (m_growing && m_outputLimit && m_outputLimit + fastMargin(m_deflate64) < size)
        size = m_outputLimit + fastMargin(m_deflate64);
    m_buf = new (std::nothrow) unsigned char[size];
    if (!m_buf) {
        log.MemoryAllocFailed(1201, (unsigned)size);
        return false;
    }
    if (m_growing) {
        adviseLargeBuffer(m_buf, size);
        if (m_sizeHint)
            prefaultPages(m_buf, size);
    }
    m_bufSize = size;
    return true;
}

// Safe to repeat: with nothing new since the last commit it returns at once, so bytes are neither
// summed nor delivered twice.
bool InflateState::commitOutput(ByteSink &out, LogBase &log)
{
    if (m_pos <= m_flushed)
        return true;
    const unsigned char *p = m_buf + m_flushed;
    unsigned long long n = m_pos - m_flushed;
    if (m_zlib)
        m_outAdler = Adler32::update_adler32(m_outAdler, p, (unsigned)n);
    // Advanced before the sink is called. If the sink refuses, the commit that inflateBlock makes
    // on its error path finds nothing pending and does not send the same bytes again.
    m_flushed = m_pos;
    if (m_growing)
        return true;
    // In sink mode n is at most the buffer size (256 KB), so it fits the sink's count.
    return out.sinkBytes(p, (unsigned)n, log);
}

bool InflateState::makeRoom(unsigned want, ByteSink &out, LogBase &log)
{
    if (m_bufSize - m_pos >= want)
        return true;
    // The commit must come first, because the slide below overwrites the older bytes.
    if (!commitOutput(out, log))
        return false;
    if (m_external)
        return false; // the output limit (the capacity) is checked before this is reached
    if (m_growing) {
        // Doubling keeps the total copying proportional to the output size, however many times the
        // buffer grows.
        unsigned long long newSize = m_bufSize * 2;
        if (newSize < m_pos + want)
            newSize = m_pos + want;
        if (m_outputLimit) {
            unsigned long long cap = m_outputLimit + fastMargin(m_deflate64);
            // Growth stops at what the limit can use, but never below the request. With a limit of
            // 1,000,000, a full 600,000-byte buffer grows to 1,000,290 instead of 1,200,000.
            if (newSize > cap)
                newSize = cap > m_pos + want ? cap : m_pos + want;
        }
        unsigned char *nb = new (std::nothrow) unsigned char[newSize];
        if (!nb) {
            log.MemoryAllocFailed(1202, (unsigned)(newSize > 0xFFFFFFFFull ? 0xFFFFFFFFu : newSize));
            return false;
        }
        adviseLargeBuffer(nb, newSize);
        // Offsets stay the same in the new block, so m_pos, m_flushed and m_bufBase need no
        // change, but pointers into the old block are dead.
        memcpy(nb, m_buf, m_pos);
        delete[] m_buf;
        m_buf = nb;
        m_bufSize = newSize;
        return true;
    }
    // Keep the last window of output as history.
    unsigned long long keep = (unsigned long long)m_windowSize;
    // Example with a 32 KiB window and a full buffer: position 131,072 drops to 32,768 and the
    // base rises by 98,304, so getTotalOut is unchanged. Three windows are then free, more than
    // the fast margin asks for. The two ranges can overlap when fewer than two windows are filled,
    // hence memmove.
    if (m_pos > keep) {
        memmove(m_buf, m_buf + (m_pos - keep), keep);
        m_bufBase += m_pos - keep;
        m_pos = m_flushed = keep;
    }
    return true;
}

// The caller passes the error number so that a failed write is reported as 4 for a literal and 8
// for a stored byte. The limit is tested first, so running past it is reported as 17 instead.
bool InflateState::putByte(unsigned char b, int errNum, ByteSink &out, LogBase &log)
{
    if (!limitAllows(1))
        return fail(17, log);
    if (m_pos == m_bufSize && !makeRoom(1, out, log))
        return fail(errNum, log);
    m_buf[m_pos++] = b;
    return true;
}

bool InflateState::copyMatch(unsigned length, unsigned dist, ByteSink &out, LogBase &log)
{
    // The test uses the whole stream's output, not the buffer position. Since a slide keeps a full
    // window, a distance within the window that passes here also points inside the buffer.
    if (dist == 0 || dist > getTotalOut())
        return fail(16, log);
    // Tested for the whole length up front, so a match that would cross the limit writes nothing.
    if (!limitAllows(length))
        return fail(17, log);
    while (length) {
        if (m_pos == m_bufSize && !makeRoom(1, out, log))
            return fail(6, log);
        unsigned long long room = m_bufSize - m_pos;
        unsigned n = room < length ? (unsigned)room : length;
        unsigned char *d = m_buf + m_pos;
        // Source and destination are worked out anew for each piece, because makeRoom may have
        // moved the history or replaced the buffer.
        const unsigned char *s = d - dist;
        // The copy must run forward one byte at a time, since source and destination overlap when
        // the distance is shorter than the length. Distance 1 with length 5 repeats the last byte
        // five times; memcpy or memmove would not.
        for (unsigned i = 0; i < n; ++i)
            d[i] = s[i];
        m_pos += n;
        length -= n;
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// Bits and symbols

void InflateState::pullBytes()
{
    while (m_in < m_inEnd && m_bitCount <= 48) {
        // OR-ing the byte in relies on the bits above m_bitCount being zero.
        m_bitBuf |= (uint64_t)(*m_in++) << m_bitCount;
        m_bitCount += 8;
    }
}

// Looks up first and checks afterwards. Bits not yet held read as zeros, so the entry found may be
// the wrong one; it is accepted only if its code fits in the bits held. Otherwise nothing is
// consumed and the same lookup can be repeated after a refill.
uint32_t InflateState::decodeSymbol(const HuffDecodeTbl &t, bool &more)
{
    more = false;
    uint32_t e = t.entries[m_bitBuf & t.rootMask];
    if (huffEntryKind(e) == kHuffLink) {
        uint32_t root = t.rootBits;
        // A link gives the start of a second-level table and its index width. With 10 root bits
        // and width 3, for example, bits 10 to 12 choose one of 8 entries. The entry's own bit
        // count covers just the part after the root, so the root is added back.
        uint32_t sub = t.entries[huffEntryValue(e) + ((m_bitBuf >> root) & ((1u << huffLinkWidth(e)) - 1))];
        if ((int)(root + huffEntryBits(sub)) > m_bitCount) {
            more = true;
            return 0;
        }
        dropBits((int)(root + huffEntryBits(sub)));
        return sub;
    }
    if ((int)huffEntryBits(e) > m_bitCount) {
        more = true;
        return 0;
    }
    dropBits((int)huffEntryBits(e));
    return e;
}

// ---------------------------------------------------------------------------------------------
// Blocks

// The bit buffer, the count and the input pointer are copied into locals: the lengths are
// stored as bytes, which the compiler must assume may alias the members, so a loop on the
// members would reload them from memory for every symbol.
int InflateState::readCodeLengths()
{
    // Literal/length and distance lengths form one sequence, so a repeat may run from the first
    // set into the second.
    const int total = m_numLitLen + m_numDist;
    // Code-length codes are at most 7 bits, the root as wide as the longest: no links.
    const uint32_t *const lenTable = m_codeLenTable.entries;
    const uint32_t lenMask = m_codeLenTable.rootMask;
    unsigned char *const lens = m_codeLens;
    uint64_t bb = m_bitBuf;
    int bc = m_bitCount;
    int n = m_lengthsRead;
    const unsigned char *in = m_in;
    const unsigned char *const inEnd = m_inEnd;
    int result = kLensMoreInput;
    while (n < total) {
        // A symbol and its repeat count take at most 14 bits: refilled from one word, with the
        // whole bytes that fit in 56 bits, while the chunk has whole words (near its end the
        // state loop pulls bytes).
        if (bc < 14 && inEnd - in >= 8) {
            uint64_t w;
            memcpy(&w, in, 8);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
            w = __builtin_bswap64(w);
#endif
            // With 13 bits held, (56 - 13) >> 3 takes 5 bytes and leaves 53 bits. As fewer than 14
            // are held here, 5 to 7 bytes are taken and the mask's shift stays between 8 and 24.
            // The mask keeps the bits above the count zero, as pullBytes requires.
            const unsigned bytes = (unsigned)(56 - bc) >> 3;
            bb |= (w & (~0ull >> (64 - 8 * bytes))) << bc;
            in += bytes;
            bc += (int)(8 * bytes);
        }
        const uint32_t e = lenTable[bb & lenMask];
        const int bits = (int)huffEntryBits(e);
        // The result is still kLensMoreInput, and the symbol stays unconsumed for the next try.
        if (bits > bc)
            break;
        bb >>= bits;
        bc -= bits;
        const unsigned sym = huffEntryValue(e);
        if (huffEntryKind(e) != kHuffCodeLen) {
            result = kLensBadCode;
            break;
        }
        if (sym < 16) {
            lens[n++] = (unsigned char)sym;
            continue;
        }
        unsigned value = 0;
        // The starting values are those of symbol 18: 11 to 138 zeros. Symbol 17 gives 3 to 10
        // zeros, and symbol 16 gives 3 to 6 copies of the previous length, which is why it cannot
        // come first.
        int extra = 7, base = 11;
        if (sym == 16) {
            if (n == 0) {
                result = kLensBadRepeat;
                break;
            }
            value = lens[n - 1];
            extra = 2;
            base = 3;
        } else if (sym == 17) {
            extra = 3;
            base = 3;
        }
        // The symbol has already been dropped from the bits, so its meaning must be saved in
        // members.
        if (bc < extra) {
            // The count's bits are still to come: kRepeatCount waits for them.
            m_repeatValue = value;
            m_repeatExtra = extra;
            m_repeatBase = base;
            result = kLensRepeat;
            break;
        }
        // Symbol 18 followed by extra bits of value 5 stores 11 + 5 = 16 zeros.
        const int count = base + (int)(bb & ((1u << extra) - 1));
        bb >>= extra;
        bc -= extra;
        // A run must end within the announced total: with 258 lengths due and 250 read, a run of
        // 11 is an error, not cut short.
        if (n + count > total) {
            result = kLensBadRepeat;
            break;
        }
        memset(lens + n, (int)value, (size_t)count);
        n += count;
    }
    if (n >= total && result == kLensMoreInput)
        result = kLensDone;
    // The locals go back to the members on each way out of the loop; without that, the state loop
    // would read the same bits again.
    m_bitBuf = bb;
    m_bitCount = bc;
    m_lengthsRead = n;
    m_in = in;
    return result;
}

void InflateState::blockEnded()
{
    m_litTable = nullptr;
    m_distTable = nullptr;
    if (!m_finalBlock)
        m_state = kBlockHeader;
    else
        m_state = m_zlib ? kZlibTrailer : kDone;
}

bool InflateState::buildDynamicTables(LogBase &log)
{
    // Without a code for symbol 256 the block could never end. The index is covered by the lengths
    // just read, as m_numLitLen is at least 257.
    if (m_codeLens[256] == 0)
        return fail(13, log);
    if (InflateTables::createHuffDecodeTable(m_codeLens, m_numLitLen, kHuffTypeLitLen, m_deflate64, m_dynLit) !=
        InflateTables::kBuildOk)
        return fail(14, log);
    // Distance lengths directly follow the m_numLitLen literal/length ones in the same array.
    if (InflateTables::createHuffDecodeTable(m_codeLens + m_numLitLen, m_numDist, kHuffTypeDist, m_deflate64,
                                             m_dynDist) != InflateTables::kBuildOk)
        return fail(15, log);
    m_litTable = &m_dynLit;
    m_distTable = &m_dynDist;
    return true;
}

bool InflateState::inflateBlock(const unsigned char *data, unsigned len, unsigned &leftover, ByteSink &out,
                                LogBase &log)
{
    leftover = 0;
    if (m_state == kFailed) {
        log.LogError("The inflate stream has already failed.");
        return false;
    }
    // Nothing of the chunk is looked at after the end, so all of it is reported back.
    if (m_state == kDone) {
        leftover = len;
        return true;
    }
    if (!data)
        len = 0;
    if (!m_tableStore) {
        m_tableStore = new (std::nothrow) uint32_t[kStoreLit + kStoreDist + kStoreCodeLen]();
        // Running out of memory here or in ensureBuffer is not a decode error: m_state is
        // unchanged and no input has been taken.
        if (!m_tableStore) {
            log.MemoryAllocFailed(1200, (kStoreLit + kStoreDist + kStoreCodeLen) * 4);
            return false;
        }
        m_dynLit.entries = m_tableStore;
        m_dynLit.capacity = kStoreLit;
        m_dynDist.entries = m_tableStore + kStoreLit;
        m_dynDist.capacity = kStoreDist;
        m_codeLenTable.entries = m_tableStore + kStoreLit + kStoreDist;
        m_codeLenTable.capacity = kStoreCodeLen;
    }
    if (!ensureBuffer(log))
        return false;
    // From here on setWindowSize, setRawDeflate and setOutputBuffer have no effect.
    m_started = true;
    m_in = data;
    m_inEnd = data + len;

    bool ok = runStates(out, log);
    unsigned remaining = (unsigned)(m_inEnd - m_in);
    // The chunk belongs to the caller and may be gone after this call; unread bits live on in
    // m_bitBuf.
    m_in = m_inEnd = nullptr;

    if (!ok) {
        // Bytes decoded before the error stay written.
        if (!m_growing)
            commitOutput(out, log);
        return false;
    }
    // Delivering at the end of each call means the sink has all bytes decoded so far, even when
    // the buffer is far from full.
    if (!commitOutput(out, log)) {
        log.LogError("Failed to flush to output.");
        m_state = kFailed;
        return false;
    }
    if (m_state == kDone) {
        // Whole bytes in the bit buffer were pulled past the end of the stream. With 19 bits held,
        // 2 bytes count as leftover and 3 bits are discarded.
        unsigned held = (unsigned)(m_bitCount / 8);
        leftover = remaining + held;
        // Some held bytes may stem from an earlier chunk; the count must not exceed what this call
        // was given.
        if (leftover > len)
            leftover = len;
        m_bitBuf = 0;
        m_bitCount = 0;
    }
    return true;
}

// Returning true means the stream is done or the chunk is used up; m_state tells which.
bool InflateState::runStates(ByteSink &out, LogBase &log)
{
    for (;;) {
        // After this either 49 or more bits are held or the chunk is empty. No single field needs
        // more than 32, so a failed needBits below means the input has run out, and the state can
        // return and be entered again unchanged.
        pullBytes();
        switch (m_state) {
        case kZlibHeader: {
            if (!needBits(16))
                return true;
            unsigned cmf = peekBits(8);
            unsigned flg = (unsigned)((m_bitBuf >> 8) & 0xFF);
            unsigned hdr = cmf * 256 + flg;
            // Example: 78 9C passes, since the method is 8, the window code is 7, the dictionary
            // flag is clear and 0x789C = 30876 = 31 * 996.
            if ((cmf & 0x0F) != 8 || (cmf >> 4) > 7 || (flg & 0x20) || hdr % 31 != 0) {
                char hex[16];
                snprintf(hex, sizeof(hex), "%04X", hdr);
                log.LogData("zlib_header", hex);
                return fail(1, log);
            }
            dropBits(16);
            m_zlib = true;
            m_outAdler = 1;
            m_state = kBlockHeader;
            break;
        }
        case kBlockHeader: {
            if (!needBits(3))
                return true;
            // Bits 101 (value 5) mean a final block of type 2.
            m_finalBlock = (m_bitBuf & 1) != 0;
            unsigned type = (unsigned)((m_bitBuf >> 1) & 3);
            dropBits(3);
            if (type == 0) {
                // Input enters in whole bytes, so the count modulo 8 is the unused rest of the
                // current byte: 53 bits held means 5 are dropped.
                dropBits(m_bitCount & 7);
                m_state = kStoredLen;
            } else if (type == 1) {
                m_litTable = &InflateTables::fixedLitLenTable(m_deflate64);
                m_distTable = &InflateTables::fixedDistTable(m_deflate64);
                m_state = kLitLen;
            } else if (type == 2) {
                m_state = kDynCounts;
            } else {
                return fail(9, log);
            }
            break;
        }
        case kDynCounts: {
            if (!needBits(14))
                return true;
            m_numLitLen = (int)peekBits(5) + 257;
            dropBits(5);
            m_numDist = (int)peekBits(5) + 1;
            dropBits(5);
            m_numCodeLen = (int)peekBits(4) + 4;
            dropBits(4);
            // Five bits can announce up to 288 literal/length codes and 32 distance codes. This
            // check also keeps the sum at 318 or less, within the 320 entries of m_codeLens.
            if (m_numLitLen > 286 || m_numDist > (m_deflate64 ? 32 : 30))
                return fail(10, log);
            // Only m_numCodeLen of the 19 lengths are sent; the others must read as 0, not as
            // leftovers of an earlier block.
            memset(m_codeLenLens, 0, sizeof(m_codeLenLens));
            m_lengthsRead = 0;
            m_state = kCodeLenLens;
            break;
        }
        case kCodeLenLens: {
            // Up to 19 * 3 = 57 bits are needed, one more than pullBytes can hold. The loop may
            // therefore stop with input left, and breaking out refills and resumes at
            // m_lengthsRead.
            while (m_lengthsRead < m_numCodeLen && needBits(3)) {
                m_codeLenLens[InflateTables::lenlenmap[m_lengthsRead++]] = (unsigned char)peekBits(3);
                dropBits(3);
            }
            if (m_lengthsRead < m_numCodeLen) {
                if (m_in < m_inEnd)
                    break;
                return true;
            }
            if (InflateTables::createHuffDecodeTable(m_codeLenLens, 19, kHuffTypeCodeLens, false, m_codeLenTable) !=
                InflateTables::kBuildOk)
                return fail(11, log);
            // The counter is reused: so far it counted code-length lengths, from here the
            // literal/length and distance lengths.
            m_lengthsRead = 0;
            m_state = kCodeLens;
            break;
        }
        case kCodeLens: {
            const int r = readCodeLengths();
            if (r == kLensBadCode)
                return fail(2, log);
            if (r == kLensBadRepeat)
                return fail(12, log);
            if (r == kLensRepeat) {
                m_state = kRepeatCount;
                break;
            }
            if (r == kLensMoreInput) {
                if (m_in < m_inEnd)
                    break;
                return true;
            }
            if (!buildDynamicTables(log))
                return false;
            m_state = kLitLen;
            break;
        }
        case kRepeatCount: {
            if (!needBits(m_repeatExtra))
                return true;
            int count = m_repeatBase + (int)peekBits(m_repeatExtra);
            dropBits(m_repeatExtra);
            if (m_lengthsRead + count > m_numLitLen + m_numDist)
                return fail(12, log);
            memset(m_codeLens + m_lengthsRead, (int)m_repeatValue, (size_t)count);
            m_lengthsRead += count;
            // If this run completed the set, readCodeLengths reports kLensDone without needing
            // further bits.
            m_state = kCodeLens;
            break;
        }
        case kLitLen: {
            // The fast loop keeps its bit buffer two bits up, so it takes at most 62 bits.
            if (m_inEnd - m_in >= 32 && m_bitCount <= 62 && limitAllows(fastMargin(m_deflate64))) {
                // Room is made before the fast loop starts. Close to the output limit that loop is
                // not entered, and symbols go one by one through the checks below.
                if (m_bufSize - m_pos < fastMargin(m_deflate64) && !makeRoom(fastMargin(m_deflate64), out, log))
                    return fail(4, log);
                int r = decodeFast();
                // Positive is an error number, negative an end of block. Zero means a margin ran
                // out, so the state is run again with whichever path now fits.
                if (r > 0)
                    return fail(r, log);
                if (r < 0)
                    blockEnded();
                break;
            }
            bool more;
            uint32_t e = decodeSymbol(*m_litTable, more);
            if (more) {
                if (m_in < m_inEnd)
                    break;
                return true;
            }
            switch (huffEntryKind(e)) {
            case kHuffLiteral:
                if (!putByte((unsigned char)huffEntryValue(e), 4, out, log))
                    return false;
                break;
            case kHuffEndOfBlock:
                blockEnded();
                break;
            case kHuffLength:
                m_lenBase = huffEntryValue(e);
                m_lenExtra = huffEntryExtra(e);
                // A root entry that holds the whole length for the extra bits it was found with:
                // those bits are the next ones held (zeros where none are held yet), and the
                // base is its value less them.
                if (!(e & kHuffLengthNeedsExtra))
                    m_lenBase -= (uint32_t)(m_bitBuf & ((1u << m_lenExtra) - 1));
                // Either way m_lenBase is now the bare base. A whole length of 14 found with extra
                // bit 1 became 13, and kLenExtra adds the bit again.
                m_state = kLenExtra;
                break;
            default:
                return fail(3, log);
            }
            break;
        }
        case kLenExtra: {
            if (!needBits((int)m_lenExtra))
                return true;
            // The length must outlive this state, because the chunk may end before the distance
            // has arrived.
            m_matchLength = m_lenBase + (m_lenExtra ? peekBits((int)m_lenExtra) : 0);
            dropBits((int)m_lenExtra);
            m_state = kDistSym;
            break;
        }
        case kDistSym: {
            bool more;
            uint32_t e = decodeSymbol(*m_distTable, more);
            if (more) {
                if (m_in < m_inEnd)
                    break;
                return true;
            }
            // A symbol that is not a valid distance fails here, before its value can be used as
            // one.
            if (huffEntryKind(e) != kHuffDistance)
                return fail(5, log);
            m_distBase = huffEntryValue(e);
            m_distExtra = huffEntryExtra(e);
            m_state = kDistExtra;
            break;
        }
        case kDistExtra: {
            if (!needBits((int)m_distExtra))
                return true;
            // A base of 5 with one extra bit set gives distance 6.
            unsigned dist = m_distBase + (m_distExtra ? peekBits((int)m_distExtra) : 0);
            dropBits((int)m_distExtra);
            if (!copyMatch(m_matchLength, dist, out, log))
                return false;
            m_state = kLitLen;
            break;
        }
        case kStoredLen: {
            if (!needBits(16))
                return true;
            m_storedLeft = peekBits(16);
            dropBits(16);
            m_state = kStoredNlen;
            break;
        }
        case kStoredNlen: {
            if (!needBits(16))
                return true;
            unsigned nlen = peekBits(16);
            dropBits(16);
            // NLEN is the complement of LEN: a length of 5 must be followed by 0xFFFA.
            if ((nlen ^ 0xFFFFu) != m_storedLeft)
                return fail(7, log);
            // An empty stored block is valid and adds no output.
            if (m_storedLeft == 0)
                blockEnded();
            else
                m_state = kStoredBytes;
            break;
        }
        case kStoredBytes: {
            // Checked for all bytes still due. When a later chunk resumes the block, the output
            // has grown by as much as m_storedLeft has shrunk, so the test stays equivalent.
            if (!limitAllows(m_storedLeft))
                return fail(17, log);
            // Whole bytes already in the bit buffer first (the block is byte-aligned).
            while (m_storedLeft && m_bitCount >= 8) {
                if (!putByte((unsigned char)(m_bitBuf & 0xFF), 8, out, log))
                    return false;
                dropBits(8);
                m_storedLeft--;
            }
            // Then straight from the input.
            while (m_storedLeft && m_in < m_inEnd) {
                // Bytes still due here mean the bit buffer is empty, so m_in points at the very
                // next byte of the block. Each round copies the smallest of what is due, what the
                // chunk holds and what the buffer can take.
                if (m_pos == m_bufSize && !makeRoom(1, out, log))
                    return fail(8, log);
                unsigned long long n = m_storedLeft;
                if (n > (unsigned long long)(m_inEnd - m_in))
                    n = (unsigned long long)(m_inEnd - m_in);
                if (n > m_bufSize - m_pos)
                    n = m_bufSize - m_pos;
                memcpy(m_buf + m_pos, m_in, (size_t)n);
                m_pos += n;
                m_in += n;
                m_storedLeft -= (unsigned)n;
            }
            if (m_storedLeft)
                return true; // input exhausted
            blockEnded();
            break;
        }
        case kZlibTrailer: {
            // Harmless when the state is entered again with more input: the buffer then holds
            // whole bytes, so nothing is dropped.
            dropBits(m_bitCount & 7);
            if (!needBits(32))
                return true;
            uint32_t v = (uint32_t)(m_bitBuf & 0xFFFFFFFFu);
            dropBits(32);
            // Reverses the byte order: 11 22 33 44 in the stream is held as 0x44332211 and stored
            // as 0x11223344. The value is only recorded here; the caller compares it with
            // getOutputAdler32.
            m_trailerChecksum = ((v & 0xFF) << 24) | ((v & 0xFF00) << 8) | ((v >> 8) & 0xFF00) | (v >> 24);
            m_state = kDone;
            break;
        }
        case kDone:
            return true;
        // inflateBlock turns kFailed away before this loop, so this branch serves just a state
        // value with no case of its own.
        default:
            return fail(0, log);
        }
    }
}

} // namespace velmora
