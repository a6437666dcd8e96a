// Decode-table construction for the inflate engine (see InflateTables.h).
#include "compress/InflateTables.h"

#include <cstring>

namespace velmora {

// RFC 1951 section 3.2.5.
const InflateCodeRow InflateTables::lencodes[29] = {
    {0, 3},   {0, 4},   {0, 5},   {0, 6},   {0, 7},   {0, 8},   {0, 9},   {0, 10},  {1, 11}, {1, 13},
    {1, 15},  {1, 17},  {2, 19},  {2, 23},  {2, 27},  {2, 31},  {3, 35},  {3, 43},  {3, 51}, {3, 59},
    {4, 67},  {4, 83},  {4, 99},  {4, 115}, {5, 131}, {5, 163}, {5, 195}, {5, 227}, {0, 258}};

// Deflate64: code 285 carries 16 extra bits over base 3 (lengths 3 to 65538).
const InflateCodeRow InflateTables::lencodes64[29] = {
    {0, 3},   {0, 4},   {0, 5},   {0, 6},   {0, 7},   {0, 8},   {0, 9},   {0, 10},  {1, 11}, {1, 13},
    {1, 15},  {1, 17},  {2, 19},  {2, 23},  {2, 27},  {2, 31},  {3, 35},  {3, 43},  {3, 51}, {3, 59},
    {4, 67},  {4, 83},  {4, 99},  {4, 115}, {5, 131}, {5, 163}, {5, 195}, {5, 227}, {16, 3}};

const InflateCodeRow InflateTables::distcodes[32] = {
    {0, 1},     {0, 2},     {0, 3},      {0, 4},      {1, 5},      {1, 7},     {2, 9},     {2, 13},
    {3, 17},    {3, 25},    {4, 33},     {4, 49},     {5, 65},     {5, 97},    {6, 129},   {6, 193},
    {7, 257},   {7, 385},   {8, 513},    {8, 769},    {9, 1025},   {9, 1537},  {10, 2049}, {10, 3073},
    {11, 4097}, {11, 6145}, {12, 8193},  {12, 12289}, {13, 16385}, {13, 24577}, {0, 0},     {0, 0}};

const InflateCodeRow InflateTables::distcodes64[32] = {
    {0, 1},     {0, 2},     {0, 3},      {0, 4},      {1, 5},      {1, 7},      {2, 9},      {2, 13},
    {3, 17},    {3, 25},    {4, 33},     {4, 49},     {5, 65},     {5, 97},     {6, 129},    {6, 193},
    {7, 257},   {7, 385},   {8, 513},    {8, 769},    {9, 1025},   {9, 1537},   {10, 2049},  {10, 3073},
    {11, 4097}, {11, 6145}, {12, 8193},  {12, 12289}, {13, 16385}, {13, 24577}, {14, 32769}, {14, 49153}};

const unsigned char InflateTables::lenlenmap[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

namespace {

const unsigned kMaxCodeLen = 15;

uint32_t rootLimit(HuffTableType type)
{
    switch (type) {
    case kHuffTypeLitLen:
        return kLitLenRootBits;
    case kHuffTypeDist:
        return kDistRootBits;
    default:
        return 7;
    }
}

// The entry of one symbol, consuming `bits` bits at its level.
uint32_t symbolEntry(int sym, HuffTableType type, bool deflate64, uint32_t bits)
{
    if (type == kHuffTypeCodeLens)
        return makeHuffEntry(bits, kHuffCodeLen, 0, (uint32_t)sym);
    if (type == kHuffTypeLitLen) {
        if (sym < 256)
            return makeHuffEntry(bits, kHuffLiteral, 0, (uint32_t)sym);
        if (sym == 256)
            return makeHuffEntry(bits, kHuffEndOfBlock, 0, 0);
        if (sym <= 285) {
            const InflateCodeRow &r = (deflate64 ? InflateTables::lencodes64 : InflateTables::lencodes)[sym - 257];
            return makeHuffEntry(bits, kHuffLength, r.extraBits, r.base) | kHuffLengthNeedsExtra;
        }
        return makeHuffEntry(bits, kHuffInvalid, 0, 0); // 286, 287: not valid codes
    }
    if (sym < 30 || (deflate64 && sym < 32)) {
        const InflateCodeRow &r = (deflate64 ? InflateTables::distcodes64 : InflateTables::distcodes)[sym];
        return makeHuffEntry(bits, kHuffDistance, r.extraBits, r.base);
    }
    return makeHuffEntry(bits, kHuffInvalid, 0, 0); // 30, 31 outside deflate64
}

// Every entry of a symbol is its template plus the code length counted at the entry's level,
// in the low byte (the bits consumed, added to the extra bits already there) and in bits 8-11
// (see makeHuffEntry): one addition per slot instead of a walk through the symbol's kind.
struct SymbolTemplates {
    uint32_t litLen[2][288];
    uint32_t dist[2][32];
    uint32_t codeLen[19];
    SymbolTemplates()
    {
        for (int k = 0; k < 2; ++k) {
            for (int s = 0; s < 288; ++s)
                litLen[k][s] = symbolEntry(s, kHuffTypeLitLen, k == 1, 0);
            for (int s = 0; s < 32; ++s)
                dist[k][s] = symbolEntry(s, kHuffTypeDist, k == 1, 0);
        }
        for (int s = 0; s < 19; ++s)
            codeLen[s] = symbolEntry(s, kHuffTypeCodeLens, false, 0);
    }
};

const uint32_t *symbolTemplates(HuffTableType type, bool deflate64)
{
    static const SymbolTemplates t;
    if (type == kHuffTypeCodeLens)
        return t.codeLen;
    return type == kHuffTypeLitLen ? t.litLen[deflate64 ? 1 : 0] : t.dist[deflate64 ? 1 : 0];
}

inline uint32_t entryAt(const uint32_t *tmpl, unsigned sym, uint32_t bits) { return tmpl[sym] + bits * 0x101u; }

// Copies n entries (a power of two) from src to dst, which do not overlap: eight at a time
// once there are eight. The copies are 8 to 4096 bytes, where a string move's start-up would
// cost more than the copy.
inline void copyEntries(uint32_t *dst, const uint32_t *src, uint32_t n)
{
    if (n < 8) {
        for (uint32_t i = 0; i < n; ++i)
            dst[i] = src[i];
        return;
    }
    for (uint32_t i = 0; i < n; i += 8)
        memcpy(dst + i, src + i, 8 * sizeof(uint32_t));
}

// Bytes with their bit order reversed.
struct BitReverseTable {
    unsigned char r[256] = {};
    constexpr BitReverseTable()
    {
        for (unsigned i = 0; i < 256; ++i) {
            unsigned v = 0;
            for (unsigned b = 0; b < 8; ++b)
                v |= ((i >> b) & 1u) << (7 - b);
            r[i] = (unsigned char)v;
        }
    }
};
constexpr BitReverseTable kBitReverse;

// The low `len` bits (1-15) of `code` in reverse order.
inline uint32_t reverseBits(uint32_t code, uint32_t len)
{
    uint32_t r16 = ((uint32_t)kBitReverse.r[code & 0xFF] << 8) | kBitReverse.r[(code >> 8) & 0xFF];
    return r16 >> (16 - len);
}

// Root entries whose bits hold two whole literal codes become literal pairs. After a first
// literal of len1 bits, the next code starts at bit len1 of the index: the slot
// rev1 + (j << len1) of the first literal is followed by the root entry at j, and when that is a
// literal of at most root - len1 bits its code lies wholly among the bits known. Only literals
// of at most root - (the shortest literal code) bits can start a pair, and they come first in
// the sorted order, so just their slots are visited (the slots of different codes are
// disjoint: at most the whole root, mostly a small part of it). The entry at j may have been
// made a pair already; its first literal is read from the fields a pair keeps (bits 8-12 and
// 16-23), so the order of the visits does not matter. The choice per slot is made without a
// branch: which slots pair up depends on the code.
void makeLiteralPairs(uint32_t *e, uint32_t root, const unsigned char *lengths, const uint16_t *sorted,
                      const uint16_t *revOf, unsigned numRootCodes)
{
    uint32_t shortest = 0;
    for (unsigned k = 0; k < numRootCodes; ++k) {
        if (sorted[k] < 256) {
            shortest = lengths[sorted[k]];
            break;
        }
    }
    if (shortest == 0 || 2 * shortest > root)
        return;
    for (unsigned k = 0; k < numRootCodes && lengths[sorted[k]] + shortest <= root; ++k) {
        const unsigned sym = sorted[k];
        if (sym >= 256)
            continue;
        const uint32_t len1 = lengths[sym];
        const uint32_t rev1 = revOf[sym];
        const uint32_t first = e[rev1];
        for (uint32_t j = 0; j < (1u << (root - len1)); ++j) {
            const uint32_t second = e[j];
            const uint32_t len2 = (second >> 8) & 0x0F;
            const uint32_t pair = (uint32_t)((second & 0x1000) != 0) & (uint32_t)(len1 + len2 <= root);
            // Both code lengths in the low byte, the first's length and literal kept, the flag,
            // and the second literal in the top byte.
            const uint32_t paired = first + len2 + kHuffPairFlag + ((second << 8) & 0xFF000000u);
            e[rev1 + (j << len1)] = first ^ ((first ^ paired) & (0u - pair));
        }
    }
}

// Lengths with extra bits whose code and extra bits fit in the root bits take the extra bits of
// each slot into their value (the root fill has cleared kHuffLengthNeedsExtra of every length
// that fits), which spares the fast loop their extraction: the slot rev + (j << codeLen) holds
// the length for the extra bits j. Lengths below symbol 265 have no extra bits.
void resolveRootLengths(uint32_t *e, uint32_t root, const unsigned char *lengths, int count, const uint16_t *revOf)
{
    const int last = count < 286 ? count : 286;
    for (int sym = 265; sym < last; ++sym) {
        const uint32_t codeLen = lengths[sym];
        if (codeLen == 0 || codeLen >= root)
            continue;
        const uint32_t rev = revOf[sym];
        const uint32_t first = e[rev];
        if (first & kHuffLengthNeedsExtra)
            continue; // its extra bits go past the root
        const uint32_t extraMask = (1u << ((first & 0xFF) - codeLen)) - 1;
        for (uint32_t j = 0; j < (1u << (root - codeLen)); ++j)
            e[rev + (j << codeLen)] = first + ((j & extraMask) << 16);
    }
}

} // namespace

// One pass over the symbols sorted by code length. Canonical codes grow with (length, symbol),
// so the symbols of one length are stored together and the codes longer than the root that
// share a root prefix follow each other. The root is filled length by length: the codes of
// length L are written into the first 2^L entries, which are then copied once above themselves
// to make the first 2^(L+1), so every shorter code ends up in all the slots it covers with one
// block copy per length instead of a loop per symbol. A slot not yet reached holds stale data
// until the code that covers it is written: in a complete code every slot is covered.
InflateTables::BuildResult InflateTables::createHuffDecodeTable(const unsigned char *lengths, int count,
                                                                HuffTableType type, bool deflate64,
                                                                HuffDecodeTbl &table)
{
    table.numEntries = 0;
    const int most = type == kHuffTypeLitLen ? 288 : (type == kHuffTypeDist ? 32 : 19);
    if (!lengths || count <= 0 || count > most || !table.entries)
        return kBuildIncomplete;

    // 1. Count the codes of each length and check the set (zlib's rules, see the header).
    // Four counts side by side, one per quarter of the symbols, summed after: neighbouring
    // symbols often have the same length, and one count would make each increment wait for the
    // one before. The quarters' counts serve again to sort the symbols (step 2).
    unsigned counts[4][kMaxCodeLen + 1];
    memset(counts, 0, sizeof(counts));
    unsigned char longest = 0;
    const int quarter = (count + 3) / 4;
    for (int i = 0; i < quarter; ++i) {
        for (int q = 0; q < 4; ++q) {
            const int k = q * quarter + i;
            if (k < count) {
                longest |= lengths[k];
                counts[q][lengths[k] & kMaxCodeLen]++;
            }
        }
    }
    if (longest > kMaxCodeLen)
        return kBuildOverSubscribed;
    unsigned numOfLen[kMaxCodeLen + 1];
    for (uint32_t len = 0; len <= kMaxCodeLen; ++len)
        numOfLen[len] = counts[0][len] + counts[1][len] + counts[2][len] + counts[3][len];
    uint32_t maxLen = 0;
    for (uint32_t len = kMaxCodeLen; len >= 1; --len) {
        if (numOfLen[len]) {
            maxLen = len;
            break;
        }
    }
    int left = 1;
    for (uint32_t len = 1; len <= kMaxCodeLen; ++len) {
        left <<= 1;
        left -= (int)numOfLen[len];
        if (left < 0)
            return kBuildOverSubscribed;
    }
    if (maxLen == 0) {
        if (type != kHuffTypeDist)
            return kBuildIncomplete;
        // No distance codes at all: a block of literals only. Any distance is invalid.
        const uint32_t rootSize = 1u << kDistRootBits;
        if (table.capacity < rootSize)
            return kBuildTooLarge;
        for (uint32_t i = 0; i < rootSize; ++i)
            table.entries[i] = makeHuffEntry(kDistRootBits, kHuffInvalid, 0, 0);
        table.rootBits = kDistRootBits;
        table.rootMask = rootSize - 1;
        table.numEntries = rootSize;
        return kBuildOk;
    }
    if (left > 0 && (type == kHuffTypeCodeLens || maxLen != 1))
        return kBuildIncomplete;

    // Literal/length and distance roots have a fixed width; code-length roots fit the code.
    const uint32_t root = (type != kHuffTypeCodeLens || maxLen > rootLimit(type)) ? rootLimit(type) : maxLen;
    const uint32_t rootSize = 1u << root;
    const uint32_t rootMask = rootSize - 1;
    if (rootSize > table.capacity)
        return kBuildTooLarge;

    // 2. Symbols sorted by code length (stable, so by symbol within a length), and the
    // canonical first code of each length.
    unsigned start[kMaxCodeLen + 2];
    start[0] = start[1] = 0;
    for (uint32_t len = 1; len <= kMaxCodeLen; ++len)
        start[len + 1] = start[len] + numOfLen[len];
    const unsigned numCodes = start[kMaxCodeLen + 1];
    uint16_t sorted[288];
    {
        // Symbols without a code go after the others, so the loop needs no branch on them.
        // Each quarter of the symbols has its own next slot per length, after the slots of the
        // quarters before: four chains of increments side by side, and the order within a
        // length stays the symbol order.
        unsigned at[4][kMaxCodeLen + 1];
        for (uint32_t len = 0; len <= kMaxCodeLen; ++len) {
            unsigned pos = len ? start[len] : numCodes;
            for (int q = 0; q < 4; ++q) {
                at[q][len] = pos;
                pos += counts[q][len];
            }
        }
        for (int i = 0; i < quarter; ++i) {
            for (int q = 0; q < 4; ++q) {
                const int k = q * quarter + i;
                if (k < count)
                    sorted[at[q][lengths[k]]++] = (uint16_t)k;
            }
        }
    }
    uint32_t nextCode[kMaxCodeLen + 1];
    uint32_t code = 0;
    numOfLen[0] = 0;
    for (uint32_t len = 1; len <= kMaxCodeLen; ++len) {
        code = (code + numOfLen[len - 1]) << 1;
        nextCode[len] = code;
    }

    // 3. The root, length by length. Only an incomplete set (a single code of length 1) leaves
    // slots that no code reaches; they are marked invalid first.
    uint32_t *e = table.entries;
    const uint32_t *const tmpl = symbolTemplates(type, deflate64);
    if (left > 0) {
        for (uint32_t i = 0; i < rootSize; ++i)
            e[i] = makeHuffEntry(root, kHuffInvalid, 0, 0);
    }
    unsigned k = 0;
    const uint32_t rootTop = maxLen < root ? maxLen : root;
    // The reversed code of each symbol within the root, for the literal pairs and lengths.
    uint16_t revOf[288];
    for (uint32_t len = 1; len <= root; ++len) {
        if (len <= rootTop) {
            uint32_t c = nextCode[len];
            for (const unsigned end = start[len + 1]; k < end; ++k) {
                const uint32_t r = reverseBits(c++, len);
                revOf[sorted[k]] = (uint16_t)r;
                // A length whose code and extra bits fit in the root (kind 0, the bits it
                // consumes at most the root's) is resolved in the root: without extra bits it
                // is whole already, the others take theirs in resolveRootLengths. Distances
                // never carry the flag, so the same test leaves them as they are.
                const uint32_t entry = entryAt(tmpl, sorted[k], len);
                const uint32_t whole = (uint32_t)((entry & 0x7000) == 0) & (uint32_t)((entry & 0xFF) <= root);
                e[r] = entry & ~(kHuffLengthNeedsExtra * whole);
            }
        }
        if (len < root)
            copyEntries(e + (1u << len), e, 1u << len);
    }

    // 4. Sub-tables for the longer codes: one per run of codes with the same root prefix, as
    // wide as the longest code of the run needs (the run's last, the lengths ascending).
    const unsigned numRootCodes = k;
    uint32_t total = rootSize;
    while (k < numCodes) {
        const uint32_t len0 = lengths[sorted[k]];
        const uint32_t prefix = reverseBits(nextCode[len0] + (k - start[len0]), len0) & rootMask;
        unsigned j = k + 1;
        uint32_t lastLen = len0;
        while (j < numCodes) {
            const uint32_t l = lengths[sorted[j]];
            if ((reverseBits(nextCode[l] + (j - start[l]), l) & rootMask) != prefix)
                break;
            lastLen = l;
            ++j;
        }
        const uint32_t sb = lastLen - root;
        if (total + (1u << sb) > table.capacity)
            return kBuildTooLarge;
        e[prefix] = makeHuffEntry(root, kHuffLink, sb, total);
        uint32_t *sub = e + total;
        for (; k < j; ++k) {
            const uint32_t l = lengths[sorted[k]];
            const uint32_t w = l - root;
            const uint32_t entry = entryAt(tmpl, sorted[k], w);
            for (uint32_t i = reverseBits(nextCode[l] + (k - start[l]), l) >> root; i < (1u << sb); i += 1u << w)
                sub[i] = entry;
        }
        total += 1u << sb;
    }
    if (type == kHuffTypeLitLen) {
        makeLiteralPairs(e, root, lengths, sorted, revOf, numRootCodes);
        resolveRootLengths(e, root, lengths, count, revOf);
    }
    table.rootBits = root;
    table.rootMask = rootMask;
    table.numEntries = total;
    return kBuildOk;
}

namespace {

// Both fixed-code table pairs, built by the first caller. A function-local static is
// initialised exactly once even when several threads arrive at the same time (C++11), which
// makes the first build safe without a lock of our own.
struct FixedTables {
    uint32_t litStore[2][1u << kLitLenRootBits];
    uint32_t distStore[2][1u << kDistRootBits];
    HuffDecodeTbl lit[2];
    HuffDecodeTbl dist[2];

    FixedTables()
    {
        unsigned char lens[288];
        for (int i = 0; i < 144; ++i)
            lens[i] = 8;
        for (int i = 144; i < 256; ++i)
            lens[i] = 9;
        for (int i = 256; i < 280; ++i)
            lens[i] = 7;
        for (int i = 280; i < 288; ++i)
            lens[i] = 8;
        unsigned char dlens[32];
        for (int i = 0; i < 32; ++i)
            dlens[i] = 5;
        for (int k = 0; k < 2; ++k) {
            lit[k].entries = litStore[k];
            lit[k].capacity = 1u << kLitLenRootBits;
            dist[k].entries = distStore[k];
            dist[k].capacity = 1u << kDistRootBits;
            InflateTables::createHuffDecodeTable(lens, 288, kHuffTypeLitLen, k == 1, lit[k]);
            InflateTables::createHuffDecodeTable(dlens, 32, kHuffTypeDist, k == 1, dist[k]);
        }
    }
};

const FixedTables &fixedTables()
{
    static const FixedTables t;
    return t;
}

} // namespace

const HuffDecodeTbl &InflateTables::fixedLitLenTable(bool deflate64)
{
    return fixedTables().lit[deflate64 ? 1 : 0];
}

const HuffDecodeTbl &InflateTables::fixedDistTable(bool deflate64)
{
    return fixedTables().dist[deflate64 ? 1 : 0];
}

} // namespace velmora
