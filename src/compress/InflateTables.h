// Decode tables of the library's inflate engine (RFC 1951 section 3.2, and the 64 KB-window
// variant "deflate64" of zip method 9).
//
// A Huffman code is decoded through a root level of 2^rootBits packed entries and, for codes
// longer than the root, second-level sub-tables stored in the same array after the root. The
// root has always 11 bits for literal/length codes and 8 for distance codes (shorter codes fill
// several slots; the fast decoder then masks with constants), and min(longest, 7) for
// code-length codes; a sub-table has (longest code under its root prefix - root)
// bits, so every code is found in at most two lookups.
//
// Packed entry (u32), built by the table builder and read by the decoders:
//   bits 0-7   bits the fast decoder consumes for this entry at its level: the code length plus
//              the extra bits that follow (length and distance entries), both codes of a literal
//              pair, or the root bits (link entries). Always below 32, so the low byte is a
//              valid shift count.
//   bits 8-11  the code length at this level (of the first literal of a pair); for link entries
//              the bit width of the sub-table
//   bits 12-14 kind (HuffEntryKind): length or distance, literal, end of block, code-length
//              symbol, link, invalid
//   bit 15     literal entries: a second literal follows the first (a literal pair)
//   bits 16-31 value: the literal byte (a pair: the first in bits 16-23, the second in 24-31),
//              the base length, the base distance, or the index of the sub-table in the entry
//              array (link entries)
// The state-by-state decoder reads one symbol per entry (code length, kind, extra bits, value;
// of a pair only the first literal); the fast decoder takes a pair whole.
//
// Code sets are checked the way zlib checks them: an over-subscribed set is rejected, and so is
// an incomplete one unless it is a single code of length 1 (allowed for literal/length and
// distance codes) or, for distance codes only, no code at all. The literal/length set must
// contain the end-of-block code. Entries that no code reaches are invalid and decode as an
// error.
//
// Worst-case table sizes. Only complete codes (and the single-code sets above, which need no
// sub-table) are built. In a complete code, a sub-table of 2^s entries exists only under a root
// prefix that holds at least s + 1 codes (lengths root+1, root+2, ..., root+s, root+s fill the
// prefix's share exactly; fewer codes leave a hole). Codes are at most 15 bits, so s <= 4 for
// the 11-bit literal/length root and s <= 7 for the 8-bit distance root. The largest total is
// reached with as many s = 4 sub-tables as the symbols allow: 286 / 5 = 57 of them, 57 * 16 +
// 2048 = 2960 entries for literal/length codes (kMaxLitLenEntries = 4096 covers it); for 32
// distance symbols 4 * 128 + 256 = 768 (kMaxDistEntries = 1024); code-length codes are at most
// 7 bits and need no sub-table (kMaxCodeLenEntries = 256). The builder checks the room for the
// root and for each sub-table before writing it and refuses a set that would not fit, so the
// bound is checked, not assumed.
//
// Building (one pass over the symbols sorted by code length): the root is filled length by
// length, each length's codes written once and the filled part then copied above itself, so a
// short code reaches all its slots by block copies; codes longer than the root come in runs
// that share a root prefix, one sub-table per run; the literal pairs are made last, visiting
// only the slots of the literals short enough to start one, and the lengths with extra bits
// that fit in the root take theirs into their slots.
#pragma once

#include <cstdint>

namespace velmora {

// Kinds are chosen so the fast decoder tells them apart with one bit test each: only literals
// (and code-length symbols, which live in their own tables) have bit 0; only the rare kinds (end
// of block, link, invalid) have bit 1 or 2; lengths and distances, which sit in different
// tables, are both 0, so bits 12-15 of their entries are clear and bits 8-15 hold their code
// length alone.
enum HuffEntryKind : uint32_t {
    kHuffLength = 0,
    kHuffDistance = 0,
    kHuffLiteral = 1,
    kHuffEndOfBlock = 2,
    kHuffCodeLen = 3, // a code-length code symbol (value 0-18)
    kHuffLink = 4,
    kHuffInvalid = 6,
};

// Bits the fast decoder consumes for the entry (code, extra bits, or both codes of a pair).
inline uint32_t huffEntryTotal(uint32_t e) { return e & 0xFF; }
// Code length at the entry's level (the first literal's for a pair).
inline uint32_t huffEntryBits(uint32_t e) { return (e >> 8) & 0x0F; }
inline uint32_t huffEntryKind(uint32_t e) { return (e >> 12) & 0x07; }
// Extra bits after a length or distance code.
inline uint32_t huffEntryExtra(uint32_t e) { return huffEntryTotal(e) - huffEntryBits(e); }
// Bit width of the sub-table a link entry points to.
inline uint32_t huffLinkWidth(uint32_t e) { return (e >> 8) & 0x0F; }
inline uint32_t huffEntryValue(uint32_t e) { return e >> 16; }
const uint32_t kHuffPairFlag = 0x8000;
// The same bit in a length entry: its value is the base length and the extra bits after the
// code are still to be added. Without it the entry lies in the root and its value is already
// the whole length for the extra bits of its index (code and extra bits within the root bits).
const uint32_t kHuffLengthNeedsExtra = 0x8000;
// bits: code length at the level (root bits for a link); extra: extra bits after the code (the
// sub-table width for a link).
inline uint32_t makeHuffEntry(uint32_t bits, uint32_t kind, uint32_t extra, uint32_t value)
{
    if (kind == kHuffLink)
        return bits | (extra << 8) | (kind << 12) | (value << 16);
    return (bits + extra) | (bits << 8) | (kind << 12) | (value << 16);
}

// Root widths of the literal/length and distance tables.
const uint32_t kLitLenRootBits = 11;
const uint32_t kDistRootBits = 8;

// Which symbol alphabet a table decodes: decides the entry kinds and the extra-bit rows.
enum HuffTableType {
    kHuffTypeCodeLens = 0, // the 19 code-length code symbols
    kHuffTypeLitLen = 1,   // literal/length symbols 0-287
    kHuffTypeDist = 2,     // distance symbols 0-31
};

// One decode table: root level followed by its sub-tables.
// The entry storage is the owner's (an array of `capacity` entries).
struct HuffDecodeTbl {
    static const unsigned kMaxLitLenEntries = 4096;
    static const unsigned kMaxDistEntries = 1024;
    static const unsigned kMaxCodeLenEntries = 256;

    uint32_t rootBits;
    uint32_t rootMask;
    uint32_t numEntries;
    uint32_t capacity;
    uint32_t *entries;
};

// Rows of the length and distance codes: extra bits and base value.
struct InflateCodeRow {
    uint16_t extraBits;
    uint32_t base;
};

class InflateTables {
public:
    // Length codes 257-285 (index symbol - 257) for deflate and deflate64.
    static const InflateCodeRow lencodes[29];
    static const InflateCodeRow lencodes64[29];
    // Distance codes 0-31 for deflate (rows 30 and 31 are not valid codes) and deflate64.
    static const InflateCodeRow distcodes[32];
    static const InflateCodeRow distcodes64[32];
    // Order in which the code-length code lengths arrive.
    static const unsigned char lenlenmap[19];

    // Result of createHuffDecodeTable.
    enum BuildResult {
        kBuildOk = 0,
        kBuildOverSubscribed = 1,
        kBuildIncomplete = 2,
        kBuildTooLarge = 3,
    };

    // Builds `table` from `count` code lengths (each 0-15). `deflate64` selects the deflate64
    // length and distance rows. Returns kBuildOk, or why the set was refused (the table is
    // then not usable).
    static BuildResult createHuffDecodeTable(const unsigned char *lengths, int count, HuffTableType type,
                                             bool deflate64, HuffDecodeTbl &table);

    // The fixed literal/length and distance tables of RFC 1951 section 3.2.6 for deflate or
    // deflate64. Built once per process on first use (thread-safe); shared read-only.
    static const HuffDecodeTbl &fixedLitLenTable(bool deflate64);
    static const HuffDecodeTbl &fixedDistTable(bool deflate64);
};

} // namespace velmora
