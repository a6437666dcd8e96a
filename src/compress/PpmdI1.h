// PpmdI1Platform: PPMd variant I, revision 1 (Dmitry Shkarin's context-modelling compressor:
// prediction by partial matching with secondary escape estimation, binary contexts,
// information inheritance, a sub-allocator of 12-byte units and a carry-less range coder),
// the algorithm that zip names compression method 98.
//
// Interoperability decides the design: the model, its sub-allocator accounting (which decides
// when the heap is full) and its behaviour at that point follow the published algorithm, so
// data written here expands with any variant I revision 1 decoder and the reverse.
//
// Parameters of a call: order 2..16 (the model's maximum context order), memory 1..256 MB (the
// heap), restore method (what the model does when the heap is full): 0 restart, 1 cut off,
// 2 freeze, 3..15 behave as an already frozen model. Other values fail ("PPMd order must be
// 2 to 16.", "PPMd memory size must be 1 to 256 MB.", "PPMd restore method must be 0 to 15.").
// Zip carries them in a 16-bit little-endian word before the compressed bytes: bits 0-3
// order - 1, bits 4-11 memory - 1, bits 12-15 restore method (zipPropertyWord/parseZipWord).
// The codec neither writes nor reads that word.
//
// The compressed stream has no header: the range coder's output from the first symbol on. The
// end of the data is coded in-band (an escape out of the order-0 context), then the encoder
// writes the 4 bytes of its low register. The decoder stops at that escape, or once its output
// limit (setOutputLimit; the zip entry's size) is reached. A stream cut short decodes on all-one
// bits past its end and ends without failure (reading at most 4096 bytes past it); a symbol
// range that no state covers is a data error ("PPMd data error.").
//
// Each call allocates its heap at its start and frees it at its end (allocation failure: false
// without a message). A failed read of the source or a failed write ends the call with false;
// an abort reported by the progress monitor (checked per 64 KB of input or output) logs
// "Aborted by application callback.". The process-wide tables are built once, on first use,
// under a std::call_once. One object serves one call at a time.
#pragma once

#include <cstdint>

namespace velmora {

class LogBase;
class DataBuffer;
class ByteSink;
class ByteSource;
class ProgressMonitor;

struct PpmdI1See2Context {
    uint16_t Summ;
    uint8_t Shift;
    uint8_t Count;
    void init(unsigned value);
    unsigned getMean();
    void update();
};

struct PpmdI1BlkNode {
    int32_t Stamp;   // number of blocks on the list
    uint32_t Next;   // heap offset of the first free block (0: none)
};

struct PpmdI1Context;
struct PpmdI1State;
class PpmdI1In;
class PpmdI1Out;

class PpmdI1Platform {
public:
    static const int kMinOrder = 2;
    static const int kMaxOrder = 16;
    static const unsigned kNumIndexes = 38;

    PpmdI1Platform();
    virtual ~PpmdI1Platform();

    // The zip property word and its fields.
    static unsigned zipPropertyWord(int order, int memoryMb, int restoreMethod);
    static void parseZipWord(unsigned word, int &order, int &memoryMb, int &restoreMethod);

    // Stops decoding once this many bytes are out (0: none, the default).
    void setOutputLimit(unsigned long long maxOut) { m_outLimit = maxOut; }
    // How often the last call found the heap full (restart, cut-off or freeze steps).
    unsigned modelRestores() const { return m_restores; }

    bool EncodeSourceToOutput(int restoreMethod, int order, int memoryMb, ByteSource &src, ByteSink &out,
                              ProgressMonitor *pm, LogBase &log);
    bool DecodeSourceToOutput(int restoreMethod, int order, int memoryMb, ByteSource &src, ByteSink &out,
                              ProgressMonitor *pm, LogBase &log);
    // From a buffer, appending to out.
    bool EncodeDb(int restoreMethod, int order, int memoryMb, const DataBuffer &in, DataBuffer &out,
                  ProgressMonitor *pm, LogBase &log);
    bool DecodeDb(int restoreMethod, int order, int memoryMb, const DataBuffer &in, DataBuffer &out,
                  ProgressMonitor *pm, LogBase &log);

private:
    bool checkParams(int restoreMethod, int order, int memoryMb, LogBase &log);
    bool EncodeStreaming(PpmdI1Out &out, PpmdI1In &src, int order, int method, LogBase &log);
    bool DecodeStreaming(PpmdI1Out &out, PpmdI1In &src, int order, int method, LogBase &log);

    // Sub-allocator.
    bool StartSubAllocator(unsigned memoryMb);
    void StopSubAllocator();
    uint32_t GetUsedMemory() const;
    void *AllocUnitsRare(unsigned indx);
    void *AllocUnits(unsigned indx);
    void *AllocContext();
    void GlueFreeBlocks();
    void bn_insert(void *node, unsigned indx);
    void *bn_remove(unsigned indx);
    void SplitBlock(void *ptr, unsigned oldIndx, unsigned newIndx);
    void *ShrinkUnits(void *oldPtr, unsigned oldNU, unsigned newNU);
    void FreeUnits(void *ptr, unsigned nu);
    void SpecialFreeUnit(void *ptr);
    void *MoveUnitsUp(void *oldPtr, unsigned nu);
    void ExpandTextArea();

    // Model.
    void StartModelRare(int order, int method);
    void RestartModel();
    void RestoreModelRare(PpmdI1Context *c1, PpmdI1Context *fSuccessor);
    PpmdI1Context *CreateSuccessors(bool skip, PpmdI1State *s1, PpmdI1Context *c);
    PpmdI1Context *ReduceOrder(PpmdI1State *s1, PpmdI1Context *c);
    void UpdateModel();
    void NextContext();
    void Update1();
    void Update1_0();
    void Update2();
    void UpdateBin();
    void pc_rescale();
    void pc_refresh(PpmdI1Context &ctx, unsigned oldNU, unsigned scale);
    uint32_t pc_cutOff(PpmdI1Context &ctx, unsigned order);
    uint32_t pc_removeBinConts(PpmdI1Context &ctx, unsigned order);
    PpmdI1See2Context *makeEscFreq(unsigned numMasked, uint32_t &escFreq);
    uint16_t *binSumm();

    // Range coder.
    void encNormalize(PpmdI1Out &out);
    void encode(PpmdI1Out &out, uint32_t start, uint32_t size, uint32_t total);
    void encodeBit0(PpmdI1Out &out, uint32_t size0);
    void encodeBit1(PpmdI1Out &out, uint32_t size0);
    void encodeSymbol(PpmdI1Out &out, int symbol);
    void decNormalize(PpmdI1In &in);
    int decodeSymbol(PpmdI1In &in);

    uint8_t *ptr(uint32_t ref) const { return m_heap + ref; }
    uint32_t ref(const void *p) const { return (uint32_t)((const uint8_t *)p - m_heap); }
    PpmdI1Context *ctx(uint32_t r) const { return (PpmdI1Context *)(void *)(m_heap + r); }
    PpmdI1State *stats(const PpmdI1Context *c) const;
    PpmdI1Context *suffix(const PpmdI1Context *c) const;

    // Range coder sub-range and registers.
    uint32_t m_lowCount, m_highCount, m_scale;
    uint32_t m_low, m_code, m_range;
    bool m_rangeBroken;
    // Heap.
    uint8_t *m_heap;       // allocation; offset 0 is never a valid reference
    uint8_t *m_text;
    uint8_t *m_unitsStart;
    uint8_t *m_loUnit;
    uint8_t *m_hiUnit;
    int32_t m_glueCount;
    uint32_t m_size;
    PpmdI1BlkNode m_freeList[kNumIndexes];
    PpmdI1See2Context m_see[24][32];
    PpmdI1See2Context m_dummySee;
    PpmdI1Context *m_maxContext;
    PpmdI1Context *m_minContext;
    PpmdI1State *m_foundState;
    uint32_t m_initEsc;
    int32_t m_orderFall;
    int32_t m_runLength;
    int32_t m_initRL;
    int32_t m_maxOrder;
    uint8_t m_charMask[256];
    uint8_t m_numMasked, m_prevSuccess, m_escCount, m_printCount;
    uint16_t m_binSumm[25][64];
    int32_t m_restoreMethod;
    unsigned long long m_outLimit;
    unsigned m_restores;

    PpmdI1Platform(const PpmdI1Platform &) = delete;
    PpmdI1Platform &operator=(const PpmdI1Platform &) = delete;
};

} // namespace velmora
