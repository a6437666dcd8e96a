// Zip method 6 decoder (see Implode.h).
#include "compress/Implode.h"

#include <cstring>
#include <new>

#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"

namespace velmora {

namespace {
// Indexed by a bit count n: the entry keeps the low n bits, so n = 5 gives 0x001f. The table ends
// at 16, which is the most FillBitBuffer can be asked for.
const uint32_t mask_bits[17] = {0x0000, 0x0001, 0x0003, 0x0007, 0x000f, 0x001f, 0x003f, 0x007f, 0x00ff,
                                0x01ff, 0x03ff, 0x07ff, 0x0fff, 0x1fff, 0x3fff, 0x7fff, 0xffff};
}

Implode::Implode()
    : m_outBlock(nullptr), m_outPos(0), m_outFill(0), m_in(nullptr), m_inLen(0), m_inPos(0), m_threeTrees(false),
      m_eightK(false), m_minMatch(2), m_distLowBits(6), m_bitBuf(0), m_bitCount(0), m_endOfInput(false),
      m_copyBlock(nullptr), m_outLimit(0), m_produced(0), m_outStart(0), m_limitReached(false), m_appendFailed(false)
{
    memset(&m_litTree, 0, sizeof(m_litTree));
    memset(&m_lenTree, 0, sizeof(m_lenTree));
    memset(&m_distTree, 0, sizeof(m_distTree));
    // A failed allocation leaves a null pointer here; UnImplode2 tests both blocks and returns
    // false before using them.
    m_outBlock = new (std::nothrow) unsigned char[kBlockSize];
    m_copyBlock = new (std::nothrow) unsigned char[kBlockSize];
}

Implode::~Implode()
{
    delete[] m_outBlock;
    delete[] m_copyBlock;
}

void Implode::SetCompressedData(const unsigned char *data, unsigned len)
{
    // Only the pointer is kept, so the caller's bytes must stay valid until decoding ends.
    // UnImplode2 does not rewind the reader, so this must be called before each run.
    m_in = data;
    m_inLen = data ? len : 0;
    m_inPos = 0;
    m_bitBuf = 0;
    m_bitCount = 0;
    m_endOfInput = false;
}

// Takes the next n bits, lowest bit of each byte first. Bytes are added above the bits already
// held: with 3 bits held and n = 8, one byte goes in at bit 3, 8 bits are returned and 3 remain.
unsigned Implode::FillBitBuffer(int n)
{
    if (m_bitCount < n) {
        while (m_bitCount < n && m_inPos < m_inLen) {
            m_bitBuf |= (uint32_t)m_in[m_inPos++] << m_bitCount;
            m_bitCount += 8;
        }
        if (m_bitCount < n) {
            // Exhausted: what is held, the missing bits as zeros.
            unsigned v = m_bitBuf & mask_bits[n];
            m_bitBuf = 0;
            m_bitCount = 0;
            // Set only when a read asks for more bits than are left, not when the last bit is
            // consumed. Later reads return zeros, so callers must test this flag.
            m_endOfInput = true;
            return v;
        }
    }
    unsigned v = m_bitBuf & mask_bits[n];
    m_bitBuf >>= n;
    m_bitCount -= n;
    return v;
}

// Expands the run-length coded bit lengths. A first byte of N means N + 1 records follow; a record
// of 0x35 gives the next 4 symbols a length of 6 bits. Symbols no record covers keep length 0.
bool Implode::ReadLengths(ShannonFanoTree &tree, unsigned count)
{
    for (unsigned i = 0; i < 256; ++i) {
        tree.entries[i].value = (uint8_t)i;
        tree.entries[i].bitLength = 0;
        tree.entries[i].code = 0;
    }
    tree.count = (int)count;
    tree.maxBitLength = 0;
    unsigned records = FillBitBuffer(8) + 1;
    unsigned symbol = 0;
    for (unsigned r = 0; r < records; ++r) {
        unsigned b = FillBitBuffer(8);
        unsigned bitLength = (b & 0x0F) + 1;
        unsigned n = (b >> 4) + 1;
        // Keeps the writes below inside the tree when the records describe more symbols than it
        // has.
        if (symbol + n > count)
            return false;
        for (unsigned k = 0; k < n; ++k)
            tree.entries[symbol++].bitLength = (uint8_t)bitLength;
        if ((int)bitLength > tree.maxBitLength)
            tree.maxBitLength = (int)bitLength;
    }
    return !m_endOfInput;
}

// GenerateTrees and ReadTree2 both depend on this order. Entries of length 0 come first.
void Implode::SortLengths(ShannonFanoTree &tree)
{
    // Bit length ascending, equal lengths by symbol ascending (a total order, so any correct
    // sort gives the same result); an insertion sort over at most 256 entries.
    ShannonFanoEntry *e = tree.entries;
    for (int i = 1; i < tree.count; ++i) {
        ShannonFanoEntry x = e[i];
        int j = i - 1;
        while (j >= 0 && (e[j].bitLength > x.bitLength || (e[j].bitLength == x.bitLength && e[j].value > x.value))) {
            e[j + 1] = e[j];
            --j;
        }
        e[j + 1] = x;
    }
}

// Assigns codes from the longest length to the shortest, left-aligned in 16 bits. Sorted lengths
// 1, 2, 2 get, from last to first, 0x0000, 0x4000 and 0x8000. The step added is that of the
// previous, longer entry, so it is applied before the length is compared.
void Implode::GenerateTrees(ShannonFanoTree &tree)
{
    uint32_t code = 0, increment = 0;
    unsigned lastBitLength = 0;
    for (int i = tree.count - 1; i >= 0; --i) {
        code += increment;
        if (tree.entries[i].bitLength != lastBitLength) {
            lastBitLength = tree.entries[i].bitLength;
            increment = 1u << (16 - lastBitLength);
        }
        tree.entries[i].code = (uint16_t)code;
    }
}

// Moves the first bit of each code to bit 0, the order in which ReadTree2 gathers bits: 0x4000
// becomes 0x0002, matched by reading 0 and then 1.
void Implode::ReverseBits(ShannonFanoTree &tree)
{
    for (int i = 0; i < tree.count; ++i) {
        unsigned c = tree.entries[i].code, r = 0;
        for (int b = 0; b < 16; ++b) {
            r = (r << 1) | (c & 1);
            c >>= 1;
        }
        tree.entries[i].code = (uint16_t)r;
    }
}

bool Implode::LoadTree(ShannonFanoTree &tree, unsigned count, LogBase &log)
{
    if (!ReadLengths(tree, count)) {
        log.LogError("(Implode) ReadLengths failed.");
        return false;
    }
    SortLengths(tree);
    GenerateTrees(tree);
    ReverseBits(tree);
    return true;
}

bool Implode::LoadTrees(bool eightKWindow, bool threeTrees, LogBase &log)
{
    m_eightK = eightKWindow;
    m_threeTrees = threeTrees;
    if (threeTrees) {
        m_minMatch = 3;
        if (!LoadTree(m_litTree, 256, log)) {
            log.LogError("(Implode) Loading of LitTree failed.");
            return false;
        }
    } else {
        m_minMatch = 2;
    }
    // The trees lie in the stream in the order literal (if present), length, distance; reading
    // them in another order would misplace every bit after them.
    if (!LoadTree(m_lenTree, 64, log)) {
        log.LogError("(Implode) Loading of LengthTree failed.");
        return false;
    }
    if (!LoadTree(m_distTree, 64, log)) {
        log.LogError("(Implode) Loading of DistanceTree failed.");
        return false;
    }
    m_distLowBits = eightKWindow ? 7 : 6;
    return true;
}

// Adds one bit at a time and compares it with the codes of exactly that length. Since entries are
// sorted by length, idx only moves forward, and the loop ends with false once the longest length
// is passed, even when exhausted input keeps giving zeros.
bool Implode::ReadTree2(ShannonFanoTree &tree, unsigned &value)
{
    unsigned acc = 0;
    int bits = 0;
    int idx = 0;
    for (;;) {
        acc |= FillBitBuffer(1) << bits;
        ++bits;
        while (idx < tree.count && tree.entries[idx].bitLength < bits)
            ++idx;
        if (idx >= tree.count)
            return false;
        for (int j = idx; j < tree.count && tree.entries[j].bitLength == bits; ++j) {
            if (tree.entries[j].code == acc) {
                value = tree.entries[j].value;
                return true;
            }
        }
    }
}

bool Implode::FlushOutput(DataBuffer &out)
{
    if (m_outFill > 0 && !out.append(m_outBlock, (unsigned)m_outFill)) {
        m_appendFailed = true;
        return false;
    }
    m_outFill = 0;
    m_outPos = 0;
    return true;
}

// A byte past the limit is dropped and true is returned, as this is not an append failure;
// UnImplode2 stops on m_limitReached. Output of exactly m_outLimit bytes does not set the flag.
// After false the block may still be full, so no further byte may be put.
bool Implode::OUTB(unsigned char b, DataBuffer &out)
{
    if (m_outLimit && m_produced >= m_outLimit) {
        m_limitReached = true;
        return true;
    }
    m_outBlock[m_outPos++] = b;
    m_outFill = m_outPos;
    ++m_produced;
    if (m_outFill == (int)kBlockSize)
        return FlushOutput(out);
    return true;
}

bool Implode::copyMatch(unsigned distance, unsigned length, DataBuffer &out)
{
    // Puts all pending bytes into `out`, so that the history is in one place.
    if (!FlushOutput(out))
        return false;
    // Stage the match: history before the first output byte reads as zero; bytes of the match
    // itself are the usual overlapping copy.
    const unsigned char *hist = out.getData2() ? out.getData2() + m_outStart : nullptr;
    long long have = (long long)(out.getSize() - m_outStart);
    for (unsigned i = 0; i < length; ++i) {
        // With have = 10, distance = 3 and length = 5, bytes 7 to 9 come from the history and the
        // last two from m_copyBlock[0] and [1]. Distance is at least 1, so a staged byte is always
        // written before it is read.
        long long src = have + (long long)i - (long long)distance;
        unsigned char b;
        if (src < 0)
            b = 0;
        else if (src < have)
            b = hist[src];
        else
            b = m_copyBlock[src - have];
        m_copyBlock[i] = b;
    }
    // Output starts only after staging, because OUTB may append to `out` and hist must not be read
    // after that.
    for (unsigned i = 0; i < length; ++i)
        if (!OUTB(m_copyBlock[i], out))
            return false;
    return true;
}

bool Implode::UnImplode2(bool eightKWindow, bool threeTrees, LogBase &log, DataBuffer &out)
{
    if (!m_outBlock || !m_copyBlock)
        return false;
    m_outPos = m_outFill = 0;
    m_produced = 0;
    m_limitReached = false;
    m_appendFailed = false;
    // Bytes already in `out` are kept but do not count as match history.
    m_outStart = out.getSize();
    if (!LoadTrees(eightKWindow, threeTrees, log))
        return false;
    bool ok = true;
    while (ok && !m_endOfInput && !m_limitReached) {
        if (FillBitBuffer(1)) {
            unsigned lit;
            if (m_threeTrees) {
                if (!ReadTree2(m_litTree, lit)) {
                    log.LogError("Failed to read shannon-fano tree (1)");
                    ok = false;
                    break;
                }
            } else {
                lit = FillBitBuffer(8);
            }
            ok = OUTB((unsigned char)lit, out);
            continue;
        }
        unsigned low = FillBitBuffer(m_distLowBits);
        // The usual way out: after the last item the flag bit or these bits run short, and no
        // match is decoded from the filler zeros.
        if (m_endOfInput)
            break;
        unsigned high, lenSym;
        if (!ReadTree2(m_distTree, high)) {
            log.LogError("Failed to read shannon-fano tree (2)");
            ok = false;
            break;
        }
        if (!ReadTree2(m_lenTree, lenSym)) {
            log.LogError("Failed to read shannon-fano tree (3)");
            ok = false;
            break;
        }
        unsigned length = lenSym + (unsigned)m_minMatch;
        // The top symbol adds an extra byte: with m_minMatch 3 the length runs from 66 to 321,
        // which m_copyBlock must be able to hold.
        if (lenSym == 63)
            length += FillBitBuffer(8);
        // With 6 low bits, high = 2 and low = 5 give 134; the largest distance is 4096, or 8192
        // with 7 low bits.
        unsigned distance = ((high << m_distLowBits) | low) + 1;
        ok = copyMatch(distance, length, out);
    }
    // Also runs after a decoding error, so bytes decoded before it still reach `out`.
    if (!FlushOutput(out))
        m_appendFailed = true;
    if (m_appendFailed) {
        log.LogError("Failed to append to output buffer.");
        return false;
    }
    return ok;
}

} // namespace velmora
