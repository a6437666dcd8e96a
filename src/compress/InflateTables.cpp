// Decode-table construction for the inflate engine (see InflateTables.h).
#include "compress/InflateTables.h"

#include <cstring>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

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
    for (uint32_t i = 0; i < n; i += 8) {
        uint32_t v[8];
        memcpy(v, src + i, sizeof(v));
        memcpy(dst + i, v, sizeof(v));
    }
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

// Root entries whose bits hold two whole literal codes become literal pairs, and lengths
// whose code and extra bits fit in the root bits take the extra bits of their index into their
// value (kHuffLengthNeedsExtra cleared), which spares the fast loop their extraction. After a first
// literal of len1 bits, the next code starts at bit len1 of the index; the root entry at
// (index >> len1) decodes those bits, and when it is a literal of at most root - len1 bits its
// code lies wholly among the bits known. Walking down from the top reads only indices not yet
// rewritten (index >> len1 < index, and index 0 reads itself before its rewrite), so no entry
// read is a pair yet. The choice is made without a branch: which entries pair up depends on the
// code, and a mispredicted branch per entry would cost more than the entry itself.
void makeLiteralPairs(uint32_t *e, uint32_t root, uint32_t top)
{
    for (uint32_t i = top; i-- > 0;) {
        const uint32_t first = e[i];
        // A literal entry's low byte is its code length; other kinds fail the kind test below,
        // and their low byte (below 32) keeps the shift defined.
        const uint32_t second = e[i >> (uint8_t)first];
        // Both literals (the only kind with bit 12 in these tables) and both codes within the
        // root bits.
        const uint32_t pair = (uint32_t)((first & second & 0x1000) != 0) &
                              (uint32_t)((uint8_t)first + (uint8_t)second <= root);
        // The pair: both code lengths in the low byte, the first's length and literal kept,
        // the flag, and the second literal in the top byte.
        const uint32_t paired = first + (second & 0xFF) + kHuffPairFlag + ((second << 8) & 0xFF000000u);
        // A length whose code and extra bits fit in the root bits (kind 0: bits 12-14 clear)
        // takes the extra bits of this index into its value.
        const uint32_t len = first & 0xFF, codeLen = (first >> 8) & 0x0F;
        const uint32_t resolve = (uint32_t)((first & 0x7000) == 0) & (uint32_t)(len <= root);
        const uint32_t extra = (i >> codeLen) & ((1u << ((len - codeLen) & 31)) - 1);
        const uint32_t resolved = (first & ~kHuffLengthNeedsExtra) + (extra << 16);
        const uint32_t single = first ^ ((first ^ resolved) & (0u - resolve));
        e[i] = single ^ ((single ^ paired) & (0u - pair));
    }
}

#if defined(__x86_64__) && defined(__GNUC__)
// The same eight entries at a time with AVX2, the second entries gathered. A block of eight
// starting at 8 or above reads only below itself (index >> len1 <= index / 2), so the blocks
// go down from the top as the entries do; the last eight are left to the loop above.
__attribute__((target("avx2"))) void makeLiteralPairsAvx2(uint32_t *e, uint32_t root)
{
    const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    const __m256i lowByte = _mm256_set1_epi32(0xFF);
    const __m256i literalBit = _mm256_set1_epi32(0x1000);
    const __m256i flag = _mm256_set1_epi32((int)kHuffPairFlag);
    const __m256i topByte = _mm256_set1_epi32((int)0xFF000000u);
    const __m256i limit = _mm256_set1_epi32((int)root + 1);
    const __m256i kindBits = _mm256_set1_epi32(0x7000);
    const __m256i low5 = _mm256_set1_epi32(31);
    uint32_t i = 1u << root;
    while (i >= 16) {
        i -= 8;
        const __m256i first = _mm256_loadu_si256((const __m256i *)(e + i));
        const __m256i len1 = _mm256_and_si256(first, lowByte);
        const __m256i index = _mm256_add_epi32(_mm256_set1_epi32((int)i), lane);
        const __m256i at = _mm256_srlv_epi32(index, len1);
        const __m256i second = _mm256_i32gather_epi32((const int *)e, at, 4);
        const __m256i len2 = _mm256_and_si256(second, lowByte);
        const __m256i bothLiterals =
            _mm256_cmpeq_epi32(_mm256_and_si256(_mm256_and_si256(first, second), literalBit), literalBit);
        const __m256i fits = _mm256_cmpgt_epi32(limit, _mm256_add_epi32(len1, len2));
        const __m256i paired =
            _mm256_add_epi32(_mm256_add_epi32(first, len2),
                             _mm256_add_epi32(flag, _mm256_and_si256(_mm256_slli_epi32(second, 8), topByte)));
        // Lengths within the root bits take the extra bits of their index (see above).
        const __m256i codeLen = _mm256_and_si256(_mm256_srli_epi32(first, 8), _mm256_set1_epi32(0x0F));
        const __m256i resolve =
            _mm256_and_si256(_mm256_cmpeq_epi32(_mm256_and_si256(first, kindBits), _mm256_setzero_si256()),
                             _mm256_cmpgt_epi32(limit, len1));
        const __m256i extraMask = _mm256_sub_epi32(
            _mm256_sllv_epi32(_mm256_set1_epi32(1), _mm256_and_si256(_mm256_sub_epi32(len1, codeLen), low5)),
            _mm256_set1_epi32(1));
        const __m256i extra = _mm256_and_si256(_mm256_srlv_epi32(index, codeLen), extraMask);
        const __m256i resolved = _mm256_add_epi32(_mm256_andnot_si256(flag, first), _mm256_slli_epi32(extra, 16));
        const __m256i single = _mm256_blendv_epi8(first, resolved, resolve);
        const __m256i chosen = _mm256_blendv_epi8(single, paired, _mm256_and_si256(bothLiterals, fits));
        _mm256_storeu_si256((__m256i *)(e + i), chosen);
    }
    makeLiteralPairs(e, root, i);
}
#endif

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
    for (uint32_t len = 1; len <= root; ++len) {
        if (len <= rootTop) {
            uint32_t c = nextCode[len];
            for (const unsigned end = start[len + 1]; k < end; ++k)
                e[reverseBits(c++, len)] = entryAt(tmpl, sorted[k], len);
        }
        if (len < root)
            copyEntries(e + (1u << len), e, 1u << len);
    }

    // 4. Sub-tables for the longer codes: one per run of codes with the same root prefix, as
    // wide as the longest code of the run needs (the run's last, the lengths ascending).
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
#if defined(__x86_64__) && defined(__GNUC__)
        if (inflateCpuAllowsAvx2())
            makeLiteralPairsAvx2(e, root);
        else
#endif
            makeLiteralPairs(e, root, rootSize);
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
