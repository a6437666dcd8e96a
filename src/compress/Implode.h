// Implode: the decoder of zip method 6 ("imploding", PKWARE APPNOTE section 5.3): a sliding
// dictionary of 4 KB or 8 KB and two or three Shannon-Fano trees stored at the start of the
// data. Only decoding exists.
//
// Stream: optionally the literal tree (256 symbols, with the three-trees flag, zip flag bit 2),
// the length tree (64) and the distance tree (64), each as a byte holding the record count
// minus one and one byte per record (low nibble: bit length minus one; high nibble: number of
// consecutive symbols with it minus one). Then, bits least significant first: 1 and a literal
// (coded with the literal tree, else 8 bits), or 0 and a match: the distance's low 6 bits (7
// with the 8 KB window, zip flag bit 1), its high 6 bits from the distance tree, and the
// length symbol from the length tree (plus minimum match length 3 with a literal tree, else 2;
// symbol 63 adds a further 8-bit value). There is no end code: decoding runs until the input
// is exhausted, so the entry's size decides about surplus bytes (setOutputLimit stops there).
//
// A match reaching before the first output byte reads zeros for those positions (the history
// before the data counts as zero bytes); every match writes its full length.
//
// Trees: more symbols than the tree holds fail ("(Implode) ReadLengths failed."); symbols that
// the records do not describe keep bit length 0 and never match a code.
//
// UnImplode2 appends to `out` (what it holds before is left alone and not used as history) and
// returns false when a block cannot be allocated, a tree cannot be loaded, a code cannot be
// decoded, or the output cannot grow; bytes appended before a failure stay there.
#pragma once

#include <cstdint>

namespace velmora {

class DataBuffer;
class LogBase;

struct ShannonFanoEntry {
    uint16_t code;      // bit-reversed: the code's first bit is bit 0
    uint8_t value;      // the symbol
    uint8_t bitLength;  // 1-16; 0 for a symbol the tree does not describe
};

struct ShannonFanoTree {
    ShannonFanoEntry entries[256];
    int count;          // 256 or 64
    int maxBitLength;
};

class Implode {
public:
    static const unsigned kBlockSize = 32768;

    Implode();
    virtual ~Implode();

    // Borrows the compressed bytes (the caller keeps them alive) and rewinds.
    void SetCompressedData(const unsigned char *data, unsigned len);
    // Stops decoding once this many bytes are out (0: no limit, the default).
    void setOutputLimit(unsigned long long maxOut) { m_outLimit = maxOut; }
    bool UnImplode2(bool eightKWindow, bool threeTrees, LogBase &log, DataBuffer &out);

private:
    unsigned FillBitBuffer(int n);
    bool ReadLengths(ShannonFanoTree &tree, unsigned count);
    void SortLengths(ShannonFanoTree &tree);
    void GenerateTrees(ShannonFanoTree &tree);
    void ReverseBits(ShannonFanoTree &tree);
    bool LoadTree(ShannonFanoTree &tree, unsigned count, LogBase &log);
    bool LoadTrees(bool eightKWindow, bool threeTrees, LogBase &log);
    bool ReadTree2(ShannonFanoTree &tree, unsigned &value);
    bool OUTB(unsigned char b, DataBuffer &out);
    bool FlushOutput(DataBuffer &out);
    bool copyMatch(unsigned distance, unsigned length, DataBuffer &out);

    unsigned char *m_outBlock;
    int m_outPos;
    int m_outFill;
    const unsigned char *m_in;
    unsigned m_inLen;
    unsigned m_inPos;
    ShannonFanoTree m_litTree;
    ShannonFanoTree m_lenTree;
    ShannonFanoTree m_distTree;
    bool m_threeTrees;
    bool m_eightK;
    int m_minMatch;
    int m_distLowBits;
    uint32_t m_bitBuf;
    int m_bitCount;
    bool m_endOfInput;
    unsigned char *m_copyBlock;
    unsigned long long m_outLimit;
    unsigned long long m_produced;
    unsigned m_outStart; // size of the caller's buffer when decoding began
    bool m_limitReached;
    bool m_appendFailed;

    Implode(const Implode &) = delete;
    Implode &operator=(const Implode &) = delete;
};

} // namespace velmora
