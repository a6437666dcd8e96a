// OutputDataBuffer: a data output (kind 1) that writes into a caller's DataBuffer (not
// owned; its validity mark is checked before every use and an invalid target is forgotten).
// The write index starts at the target's size, so writing appends; seeking past the end and
// writing fills the gap with zero bytes. With a reroute limit and path set, the output moves
// itself to a new file (OutputFile, owned) once the data would pass the limit; from then on
// everything goes to the file. A memory failure is sticky: every later write fails too.
// Growth: when the writer has announced the size the data will reach (setExpectedEnd, e.g.
// from a declared Content-Length) and a write needs more room within it, the capacity goes
// straight to that size (plus the 8-byte slack every write keeps): the data is then copied
// at most once more. Otherwise the capacity grows by half of what is needed (factor 1.5),
// so n bytes written piecewise cost O(log n) reallocations and about 2n copied bytes, and
// spare capacity stays below half the data. (A factor that shrank with the size, 1.03 past
// 99 MB, copied a 1 GiB body some 80 times.)
// Prefaulting: when a reader fills the target in place (appendTarget) and 16 MiB or more of
// its block are still to be filled, a PagePrefaulter thread makes the pages present ahead
// of the write index while the reader receives; otherwise, in a block of 8 MB and more, the
// pages are made present a step at a time on the writer's thread (prefaultForWrite,
// HugePages.h). The thread lives while the reader fills the block: every call of the output
// that can move or free the block ends it first, so does commitAppended when the reader's
// own receive moved it, and the reader ends it (endPrefault) before it hands the data on.
#pragma once

#include "foundation/XString.h"
#include "system/DataOutput.h"

namespace velmora {

class DataBuffer;
class OutputFile;
class PagePrefaulter;

class OutputDataBuffer : public _vmOutput {
public:
    explicit OutputDataBuffer(DataBuffer *target);
    OutputDataBuffer();
    ~OutputDataBuffer() override;

    bool _writeBytes(const char *data, unsigned n, _vmIoParams &io, LogBase &log) override;
    bool fseekAbsolute64(long long pos, LogBase &log) override;
    long long ftell64() override;
    bool seekToEnd(LogBase &log) override;
    bool resetOutput(LogBase &log) override;

    void setReroute(unsigned limit, const char *pathUtf8);
    bool wasRerouted() const { return m_rerouted; }
    void closeRerouted();
    DataBuffer *getBuffer_BECAREFUL();
    void setBuffer_BECAREFUL(DataBuffer *db);
    bool ensureBuffer(unsigned n);
    bool getDataAlreadyWritten(DataBuffer &out);
    bool memoryFailed() const { return m_memFailed; }
    // In-place filling, for a reader that can receive straight into memory: when the next n
    // bytes would be appended to the target in memory (no encoder, index at the end, not
    // rerouted and no reroute due), room for them is made by the growth rule and the target
    // is returned; the reader appends up to n bytes to it and calls commitAppended with their
    // number. Null when the bytes must go through writeBytes (or memory failed).
    DataBuffer *appendTarget(unsigned n, LogBase &log);
    // Takes the n bytes appended to the target since appendTarget as written (the count,
    // meter, checksum and monitor of writeBytes); false when the monitor asks to stop.
    bool commitAppended(unsigned n, _vmIoParams &io, LogBase &log);
    // Ends a prefault thread that appendTarget started (waits for it); the reader that fills
    // in place calls it before it hands the data on. Harmless when none runs.
    void endPrefault();
    // The write index the data is expected to reach (0: unknown). Only a hint for growth:
    // writes past it are taken as usual, and nothing is reserved until a write needs room.
    void setExpectedEnd(unsigned long long end) { m_expectedEnd = end; }
    // Room the target needs for data ending at `end` (the write slack included).
    static unsigned long long roomFor(unsigned long long end) { return end + kSlack; }
    // The most bytes the target can hold (its 32-bit size, less the growth rule's headroom):
    // a body that would pass it is refused, at once when its size is known.
    static unsigned long long maxDataSize() { return 0xFFFFFFF0ull - kSlack; }
    // Whether a remote file of size bytes (0 or less: unknown) fits after the held bytes of a
    // download into memory; false with the reason logged when it cannot.
    static bool remoteFileFits(long long size, unsigned long long held, LogBase &log);

private:
    // Bytes of spare capacity every write keeps past its end.
    static const unsigned kSlack = 8;
    DataBuffer *validTarget();
    // Capacity for data ending at `end` by the growth rule; false (logged, memory failure set)
    // when it cannot be had. n is the size of the write, for the log.
    bool growFor(unsigned end, unsigned n, LogBase &log);
    // Makes the target's pages present up to at least `end`, a step ahead, or starts the
    // prefault thread when mayUseThread (the in-place fill) and enough is still to come (see
    // the top).
    void prefaultAhead(unsigned end, bool mayUseThread);
    // Tells a running prefault thread that the writer has reached the write index.
    void advancePrefault();

    DataBuffer *m_target;
    unsigned m_idx;
    bool m_memFailed;
    unsigned m_rerouteLimit;
    XString m_reroutePath;
    bool m_rerouted;
    OutputFile *m_rerouteOut;
    bool m_rerouteFailed;
    unsigned long long m_expectedEnd;
    // The target block prefaulted last on the reader's thread and how far (a new block starts
    // at the write index: what lies below it was copied in, so its pages are present).
    const unsigned char *m_prefaultBlock;
    unsigned m_prefaultedTo;
    // Whether a prefault thread was started (or tried) for that block.
    bool m_prefaultThreadTried;
    // The prefault thread of an in-place fill (made when first needed), or null.
    PagePrefaulter *m_prefaulter;
};

} // namespace velmora
