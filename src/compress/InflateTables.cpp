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
            return makeHuffEntry(bits, kHuffLength, r.extraBits, r.base);
        }
        return makeHuffEntry(bits, kHuffInvalid, 0, 0); // 286, 287: not valid codes
    }
    if (sym < 30 || (deflate64 && sym < 32)) {
        const InflateCodeRow &r = (deflate64 ? InflateTables::distcodes64 : InflateTables::distcodes)[sym];
        return makeHuffEntry(bits, kHuffDistance, r.extraBits, r.base);
    }
    return makeHuffEntry(bits, kHuffInvalid, 0, 0); // 30, 31 outside deflate64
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
// literal of len1 bits, the next code starts at bit len1 of the index; the root entry at
// (index >> len1) decodes those bits, and when it is a literal of at most root - len1 bits its
// code lies wholly among the bits known. Walking down from the top reads only indices not yet
// rewritten (index >> len1 < index, and index 0 reads itself before its rewrite).
void makeLiteralPairs(uint32_t *e, uint32_t root)
{
    for (uint32_t i = 1u << root; i-- > 0;) {
        uint32_t first = e[i];
        if (huffEntryKind(first) != kHuffLiteral || (first & kHuffPairFlag))
            continue;
        uint32_t len1 = huffEntryBits(first);
        if (len1 >= root)
            continue;
        uint32_t second = e[i >> len1];
        if (huffEntryKind(second) != kHuffLiteral || (second & kHuffPairFlag))
            continue;
        uint32_t len2 = huffEntryBits(second);
        if (len2 > root - len1)
            continue;
        e[i] = (len1 + len2) | (len1 << 8) | (kHuffLiteral << 12) | kHuffPairFlag | (huffEntryValue(first) << 16) |
               (huffEntryValue(second) << 24);
    }
}

} // namespace

InflateTables::BuildResult InflateTables::createHuffDecodeTable(const unsigned char *lengths, int count,
                                                                HuffTableType type, bool deflate64,
                                                                HuffDecodeTbl &table)
{
    table.numEntries = 0;
    if (!lengths || count <= 0 || count > 320 || !table.entries)
        return kBuildIncomplete;

    // 1. Count the codes of each length and check the set (zlib's rules, see the header).
    unsigned numOfLen[kMaxCodeLen + 1];
    memset(numOfLen, 0, sizeof(numOfLen));
    for (int i = 0; i < count; ++i) {
        if (lengths[i] > kMaxCodeLen)
            return kBuildOverSubscribed;
        numOfLen[lengths[i]]++;
    }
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

    // 2. Canonical first codes per length.
    uint32_t nextCode[kMaxCodeLen + 2];
    uint32_t code = 0;
    numOfLen[0] = 0;
    for (uint32_t len = 1; len <= kMaxCodeLen; ++len) {
        code = (code + numOfLen[len - 1]) << 1;
        nextCode[len] = code;
    }

    // Literal/length and distance roots have a fixed width; code-length roots fit the code.
    const uint32_t root = (type != kHuffTypeCodeLens || maxLen > rootLimit(type)) ? rootLimit(type) : maxLen;
    const uint32_t rootSize = 1u << root;
    const uint32_t rootMask = rootSize - 1;

    // 3. Reversed code of every symbol, and the width of each sub-table.
    uint32_t rev[320];
    unsigned char subBits[1u << 11];
    memset(subBits, 0, rootSize);
    for (int s = 0; s < count; ++s) {
        uint32_t len = lengths[s];
        if (!len)
            continue;
        rev[s] = reverseBits(nextCode[len]++, len);
        if (len > root) {
            uint32_t p = rev[s] & rootMask;
            if (len - root > subBits[p])
                subBits[p] = (unsigned char)(len - root);
        }
    }
    uint32_t subOffset[1u << 11];
    uint32_t total = rootSize;
    for (uint32_t p = 0; p < rootSize; ++p) {
        if (subBits[p]) {
            subOffset[p] = total;
            total += 1u << subBits[p];
        }
    }
    if (total > table.capacity)
        return kBuildTooLarge;

    // 4. Fill: the links, then each symbol's slots. A complete code reaches every slot; only
    // an incomplete one (the single-code sets) needs every slot marked invalid first.
    uint32_t *e = table.entries;
    if (left > 0) {
        for (uint32_t i = 0; i < rootSize; ++i)
            e[i] = makeHuffEntry(root, kHuffInvalid, 0, 0);
    }
    for (uint32_t p = 0; p < rootSize; ++p) {
        if (!subBits[p])
            continue;
        e[p] = makeHuffEntry(root, kHuffLink, subBits[p], subOffset[p]);
        if (left > 0) {
            uint32_t n = 1u << subBits[p];
            for (uint32_t i = 0; i < n; ++i)
                e[subOffset[p] + i] = makeHuffEntry(subBits[p], kHuffInvalid, 0, 0);
        }
    }
    for (int s = 0; s < count; ++s) {
        uint32_t len = lengths[s];
        if (!len)
            continue;
        if (len <= root) {
            uint32_t entry = symbolEntry(s, type, deflate64, len);
            for (uint32_t i = rev[s]; i < rootSize; i += 1u << len)
                e[i] = entry;
        } else {
            uint32_t p = rev[s] & rootMask;
            uint32_t sb = subBits[p];
            uint32_t sub = len - root;
            uint32_t entry = symbolEntry(s, type, deflate64, sub);
            for (uint32_t i = rev[s] >> root; i < (1u << sb); i += 1u << sub)
                e[subOffset[p] + i] = entry;
        }
    }
    if (type == kHuffTypeLitLen)
        makeLiteralPairs(e, root);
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
