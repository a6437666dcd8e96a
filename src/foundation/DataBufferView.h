// DataBufferView: the receive-ahead buffer of connections and streams. Bytes are appended at
// the end and consumed from the front through a read index; consumed bytes stay in place
// until a threshold is passed, so a stream of small reads neither reallocates nor copies.
// Every operation holds the view's own re-entrant lock, so appends and consumption may come
// from different threads. A pointer from getViewData stays valid only until the next append
// or consumption.
//
// rcDataBuffer: a byte buffer shared through a reference count.
//
// _vmBufferSet: up to 256 memory pieces that a digest reads in order as one message without
// joining them. Users fill the arrays and the count directly; pieces with a null pointer or a
// length of 0 are skipped. The set owns nothing.
#pragma once

#include "foundation/DataBuffer.h"
#include "foundation/RefCountedObject.h"
#include "foundation/VelmoraCritSec.h"

#include <atomic>

namespace velmora {

class DataBufferView : public VelmoraCritSec {
public:
    DataBufferView();
    ~DataBufferView() override;

    // Appends at the end; null or n == 0 succeeds without taking the lock.
    bool append(const unsigned char *p, unsigned n);
    bool append(const DataBuffer &d);
    // The first unread byte, or null when there is none.
    const unsigned char *getViewData();
    unsigned getViewSize();
    // Marks n more bytes consumed (at most the unread count): consuming the last byte empties
    // the view; otherwise optimizeView runs.
    void addToViewIdx(unsigned n);
    // Compaction: index at or past the size empties the buffer; otherwise the unread bytes
    // move to the front when the index passes 1,990,000 (size above 2,000,000), 199,000
    // (size above 200,000) or 19,900 with a size above 20,000. Always true.
    bool optimizeView();
    // Appends the next n unread bytes to out and consumes them; false (nothing consumed)
    // when fewer are unread or the append fails.
    bool takeNBytes(unsigned n, DataBuffer &out);
    // Copies the next n unread bytes to dst and consumes them; false for a null dst or fewer
    // than n unread.
    bool takeNBytesP(unsigned n, unsigned char *dst);
    // Takes over other's bytes (moved, not copied) and index; other is left empty at 0.
    void takeView(DataBufferView &other);
    // Replaces byte a by b in the unread part.
    void replaceChar(char a, char b);
    void clear();
    long long heapUsage();
    // The view's index (for diagnostics and tests).
    unsigned getViewIdx();
    unsigned getBufferSize();
    // Whether unread bytes wait, without taking the lock: the unread count as the last
    // operation under the lock left it.
    bool hasUnreadBytes() const { return m_unreadHint.load(std::memory_order_acquire) != 0; }
    // Counts this view in *tally while it holds unread bytes (set before the first append;
    // the owner keeps the tally alive for the view's life).
    void trackNonEmpty(std::atomic<int> *tally) { m_nonEmptyTally = tally; }

private:
    // After every change under the lock: refreshes the unread hint and the tally.
    void noteUnread();

    DataBuffer m_buf;
    unsigned m_viewIdx;
    std::atomic<unsigned> m_unreadHint;
    std::atomic<int> *m_nonEmptyTally;
};

class rcDataBuffer : public RefCountedObject {
public:
    rcDataBuffer() {}
    ~rcDataBuffer() override {}
    // A new buffer with one reference held by the caller; null when memory is exhausted.
    static rcDataBuffer *createNewObject();
    DataBuffer m_data;
};

class _vmBufferSet {
public:
    static const unsigned kMaxPieces = 256;
    _vmBufferSet() : m_count(0) {}
    virtual ~_vmBufferSet() {}
    const unsigned char *m_pieces[kMaxPieces];
    unsigned m_lengths[kMaxPieces];
    unsigned m_count;
    // Appends a piece; false when the set is full.
    bool addPiece(const void *p, unsigned n)
    {
        if (m_count >= kMaxPieces)
            return false;
        m_pieces[m_count] = static_cast<const unsigned char *>(p);
        m_lengths[m_count] = n;
        m_count++;
        return true;
    }
    // Total bytes of the pieces that count (below the count, non-null, non-empty).
    unsigned long long totalLength() const
    {
        unsigned long long t = 0;
        unsigned n = m_count < kMaxPieces ? m_count : kMaxPieces;
        for (unsigned i = 0; i < n; ++i)
            if (m_pieces[i] && m_lengths[i])
                t += m_lengths[i];
        return t;
    }
};

} // namespace velmora
