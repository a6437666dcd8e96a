/*
 * Keeps a byte queue: data is appended at the end of a buffer and consumed by moving a read index
 * forward, with used bytes discarded later in bulk. Operations lock the object and call each other
 * while holding that lock, so it has to be re-entrant. After a change in the amount of unread
 * data, noteUnread() refreshes an atomic count and, where a shared tally is attached, the number
 * of non-empty views. The code ends with the factory of a reference-counted buffer.
 */
#include "foundation/DataBufferView.h"

#include <cstring>
#include <new>

namespace velmora {

DataBufferView::DataBufferView() : m_viewIdx(0), m_unreadHint(0), m_nonEmptyTally(nullptr) {}

DataBufferView::~DataBufferView()
{
    // A thread still inside an operation finishes before the buffer goes.
    CritSecExitor cs(*this);
    // A view with unread data is counted once in the tally and has to take itself out.
    if (m_nonEmptyTally && m_unreadHint.load() != 0)
        m_nonEmptyTally->fetch_sub(1);
}

// Call with the lock held. The tally changes only when the unread count goes from zero to non-zero
// or back: 0 to 50 adds one, 50 to 20 changes nothing, 20 to 0 subtracts one.
void DataBufferView::noteUnread()
{
    unsigned sz = m_buf.getSize();
    unsigned unread = m_viewIdx >= sz ? 0 : sz - m_viewIdx;
    unsigned before = m_unreadHint.exchange(unread, std::memory_order_acq_rel);
    if (m_nonEmptyTally && (before == 0) != (unread == 0))
        m_nonEmptyTally->fetch_add(unread ? 1 : -1);
}

bool DataBufferView::append(const unsigned char *p, unsigned n)
{
    if (!p || n == 0)
        return true;
    CritSecExitor cs(*this);
    bool ok = m_buf.append(p, n);
    noteUnread();
    return ok;
}

bool DataBufferView::append(const DataBuffer &d)
{
    if (d.getSize() == 0)
        return true;
    CritSecExitor cs(*this);
    bool ok = m_buf.append(d);
    noteUnread();
    return ok;
}

// The lock ends with the call, so the pointer holds only until the buffer is next changed.
const unsigned char *DataBufferView::getViewData()
{
    CritSecExitor cs(*this);
    if (m_viewIdx >= m_buf.getSize())
        return nullptr;
    return m_buf.getData2() + m_viewIdx;
}

unsigned DataBufferView::getViewSize()
{
    CritSecExitor cs(*this);
    unsigned sz = m_buf.getSize();
    return m_viewIdx >= sz ? 0 : sz - m_viewIdx;
}

unsigned DataBufferView::getViewIdx()
{
    CritSecExitor cs(*this);
    return m_viewIdx;
}

unsigned DataBufferView::getBufferSize()
{
    CritSecExitor cs(*this);
    return m_buf.getSize();
}

void DataBufferView::addToViewIdx(unsigned n)
{
    CritSecExitor cs(*this);
    unsigned sz = m_buf.getSize();
    unsigned unread = m_viewIdx >= sz ? 0 : sz - m_viewIdx;
    // Skipping more than is unread consumes just what is there.
    if (n > unread)
        n = unread;
    m_viewIdx += n;
    if (m_viewIdx >= sz) {
        m_buf.clear();
        m_viewIdx = 0;
        noteUnread();
        return;
    }
    optimizeView();
}

bool DataBufferView::optimizeView()
{
    CritSecExitor cs(*this);
    unsigned sz = m_buf.getSize();
    if (m_viewIdx >= sz) {
        m_buf.clear();
        m_viewIdx = 0;
        noteUnread();
        return true;
    }
    // Sliding the tail after every small read would be costly, so the used part must first grow
    // large. With 25000 bytes and the index at 20000, the last 5000 move to the front; with 250000
    // bytes the index must pass 199000.
    bool compact;
    if (sz > 2000000)
        compact = m_viewIdx > 1990000;
    else if (sz > 200000)
        compact = m_viewIdx > 199000;
    else
        compact = m_viewIdx > 19900 && sz > 20000;
    if (compact) {
        m_buf.slideTailToFront(sz - m_viewIdx);  // keeps the unread tail
        m_viewIdx = 0;
    }
    noteUnread();
    return true;
}

bool DataBufferView::takeNBytes(unsigned n, DataBuffer &out)
{
    CritSecExitor cs(*this);
    // All or nothing: a short view gives false and nothing is consumed.
    if (getViewSize() < n)
        return false;
    if (n == 0)
        return true;
    if (!out.append(m_buf.getData2() + m_viewIdx, n))
        return false;
    addToViewIdx(n);
    return true;
}

bool DataBufferView::takeNBytesP(unsigned n, unsigned char *dst)
{
    if (!dst)
        return false;
    CritSecExitor cs(*this);
    if (getViewSize() < n)
        return false;
    if (n == 0)
        return true;
    memcpy(dst, m_buf.getData2() + m_viewIdx, n);
    addToViewIdx(n);
    return true;
}

void DataBufferView::takeView(DataBufferView &other)
{
    if (&other == this)
        return;
    CritSecExitor cs(*this);
    CritSecExitor cs2(other);
    m_buf.clear();
    m_buf.takeData(other.m_buf);
    // The index moves with the block, so bytes the other view had already consumed stay consumed
    // here.
    m_viewIdx = other.m_viewIdx;
    other.m_buf.clear();
    other.m_viewIdx = 0;
    other.noteUnread();
    noteUnread();
}

void DataBufferView::replaceChar(char a, char b)
{
    CritSecExitor cs(*this);
    unsigned sz = m_buf.getSize();
    unsigned char *p = m_buf.getData2();
    // Starts at the read index, so only unread bytes change.
    for (unsigned i = m_viewIdx; p && i < sz; ++i)
        if (p[i] == (unsigned char)a)
            p[i] = (unsigned char)b;
}

void DataBufferView::clear()
{
    CritSecExitor cs(*this);
    m_buf.clear();
    m_viewIdx = 0;
    noteUnread();
}

long long DataBufferView::heapUsage()
{
    CritSecExitor cs(*this);
    return m_buf.heapUsage();
}

rcDataBuffer *rcDataBuffer::createNewObject()
{
    // Gives null when memory runs out; otherwise the object is returned with a reference already
    // added.
    rcDataBuffer *b = new (std::nothrow) rcDataBuffer();
    if (b)
        b->incRefCount();
    return b;
}

} // namespace velmora
