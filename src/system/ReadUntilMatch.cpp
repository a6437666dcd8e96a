// The receive routines over connection-like readers.
#include "system/ReadUntilMatch.h"

#include <cstring>
#include <new>

#include "foundation/DataBufferView.h"
#include "foundation/LogBase.h"
#include "foundation/ProgressMonitor.h"
#include "foundation/StringBuffer.h"
#include "system/IoParams.h"

namespace velmora {

// The limit of 536870912 bytes that an until-match receive uses when its caller passes a cap of 0.
// It is read once at the start of such a receive, so a change does not affect one already running.
std::atomic<unsigned> ReadUntilMatchSrc::m_defaultMatchCap{512u * 1024u * 1024u};

// Receives nothing and reports failure. endOfData is still set, so a caller never reads a stale
// flag from it.
bool ReadUntilMatchSrc::rumReceiveBytes(DataBuffer &, unsigned, unsigned, bool &endOfData, _vmIoParams &, LogBase &)
{
    endOfData = false;
    return false;
}

// With this answer an until-match receive can succeed only from pending bytes, because its loop
// asks for the connection before it receives.
bool ReadUntilMatchSrc::rumIsConnected(LogBase &) { return false; }

namespace {

// Whether the data's end, as the I/O parameters tell it, is a clean one.
bool rumEndIsClean(_vmIoParams &io, LogBase &log)
{
    // Timeout and abort come first because an ended stream does not excuse them. Another error is
    // forgiven when the stream has ended, as the peer's close is then the expected end.
    if (io.iop_timedOut()) {
        log.LogError("Timed out before the end of the data.");
        return false;
    }
    if (io.iop_wasAborted(log)) {
        log.LogError("Receive aborted before the end of the data.");
        return false;
    }
    if (io.iop_hasAnyError() && !io.iop_endOfStream()) {
        log.LogError("Receive failed before the end of the data.");
        return false;
    }
    return true;
}

// Moves the pending bytes to the end of out; false when the append fails.
bool rumTakePending(DataBufferView &view, DataBuffer &out)
{
    unsigned n = view.getViewSize();
    if (n == 0)
        return true;
    // The view is cleared only after the append has worked, so a failure leaves the bytes pending
    // for a later read.
    if (!out.append(view.getViewData(), n))
        return false;
    view.clear();
    return true;
}

// Index of the first occurrence of pat in data[from, size), or -1.
long long rumFind(const unsigned char *data, unsigned size, unsigned from, const char *pat, unsigned patLen)
{
    // The test of from against size must come before the subtraction, which is unsigned and would
    // wrap. The index returned counts from data, not from the search start.
    if (!pat || patLen == 0 || !data || from >= size || size - from < patLen)
        return -1;
    const unsigned char *p = DataBuffer::findBytes2(data + from, size - from, (const unsigned char *)pat, patLen);
    return p ? (long long)(p - data) : -1;
}

// The spilled pieces of one long until-match receive, owned here and joined in order.
class RumSpillList {
public:
    RumSpillList() : m_pieces(nullptr), m_count(0), m_cap(0), m_bytes(0) {}
    // Frees the pieces still held when a receive leaves without a successful join.
    ~RumSpillList()
    {
        for (unsigned i = 0; i < m_count; ++i)
            delete m_pieces[i];
        delete[] m_pieces;
    }
    // Takes ownership of db only when it returns true; after false the caller still has to delete
    // it. The pointer array grows 8, 16, 32 and so on, and the old array stays intact if the new
    // one cannot be allocated.
    bool add(DataBuffer *db)
    {
        if (m_count == m_cap) {
            unsigned nc = m_cap ? m_cap * 2 : 8;
            DataBuffer **np = new (std::nothrow) DataBuffer *[nc];
            if (!np)
                return false;
            for (unsigned i = 0; i < m_count; ++i)
                np[i] = m_pieces[i];
            delete[] m_pieces;
            m_pieces = np;
            m_cap = nc;
        }
        m_pieces[m_count++] = db;
        m_bytes += db->getSize();
        return true;
    }
    unsigned long long bytes() const { return m_bytes; }
    // out = the pieces in order, then out's own bytes. False when memory runs out (out then
    // keeps its own bytes and the pieces stay here).
    bool joinInto(DataBuffer &out)
    {
        if (m_count == 0)
            return true;
        // m_bytes holds each piece's size at the time it was added. The caller trims the piece
        // afterwards, so this total is an upper bound on the bytes to join.
        unsigned long long total = m_bytes + out.getSize() + 32;
        // Buffer sizes are 32-bit here, so a larger total would be cut by the cast below.
        if (total > 0xFFFFFFF0ull)
            return false;
        DataBuffer joined;
        // All the room is asked for before anything moves. Past this point the pieces are emptied
        // as they are copied, so this is the last place where failing leaves everything as it was.
        if (!joined.ensureBuffer((unsigned)total))
            return false;
        for (unsigned i = 0; i < m_count; ++i) {
            joined.append(*m_pieces[i]);
            m_pieces[i]->clearWithDeallocate();
        }
        // out holds the most recent bytes, so they go last; the swap then hands the joined data to
        // the caller's buffer.
        joined.append(out);
        out.swapData(joined);
        for (unsigned i = 0; i < m_count; ++i)
            delete m_pieces[i];
        // The count must drop to zero once the pieces are deleted, or the destructor would delete
        // them again.
        m_count = 0;
        m_bytes = 0;
        return true;
    }

private:
    DataBuffer **m_pieces;
    unsigned m_count;
    unsigned m_cap;
    unsigned long long m_bytes;

    // A copy would share the piece pointers and delete them twice.
    RumSpillList(const RumSpillList &) = delete;
    RumSpillList &operator=(const RumSpillList &) = delete;
};

} // namespace

// Does one step: pending bytes alone satisfy the call, whatever maxBytes says, and the source is
// asked only when there are none. Data is appended, so earlier contents of out stay. The
// end-of-data flag is not passed on to the caller.
bool ReadUntilMatchSrc::rumReceive(ReadUntilMatchSrc &src, DataBuffer &out, unsigned maxBytes, unsigned waitMs,
                                   _vmIoParams &io, LogBase &log)
{
    DataBufferView *view = src.rumGetBuffer();
    if (!view) {
        log.LogError("No buffer for reading bytes.");
        return false;
    }
    if (view->getViewSize() > 0)
        return rumTakePending(*view, out);
    bool endOfData = false;
    return src.rumReceiveBytes(out, maxBytes, effectiveWait(waitMs), endOfData, io, log);
}

// Appends exactly n bytes on success and leaves any excess pending for the next read. With n = 10,
// 4 bytes pending and a receive of 8, the 4 are taken, 6 are still owed, and the last 2 go back to
// the view. After a failure out may hold part of the data.
bool ReadUntilMatchSrc::rumReceiveN(ReadUntilMatchSrc &src, unsigned n, DataBuffer &out, unsigned maxBytes,
                                    unsigned waitMs, _vmIoParams &io, LogBase &log)
{
    DataBufferView *view = src.rumGetBuffer();
    if (!view) {
        log.LogError("No buffer for reading N bytes.");
        return false;
    }
    unsigned p = view->getViewSize();
    if (p > 0) {
        if (p > n) {
            if (!out.append(view->getViewData(), n))
                return false;
            // Only the n bytes used are skipped; the rest stay pending in their order.
            view->addToViewIdx(n);
            if (io.m_pm)
                io.m_pm->consumeProgressNoAbort(n, log);
            return true;
        }
        if (!rumTakePending(*view, out))
            return false;
        if (p == n) {
            if (io.m_pm)
                io.m_pm->consumeProgressNoAbort(p, log);
            return true;
        }
        n -= p;
    } else if (n == 0) {
        return true;
    }
    const unsigned wait = effectiveWait(waitMs);
    while (true) {
        unsigned before = out.getSize();
        bool endOfData = false;
        if (!src.rumReceiveBytes(out, maxBytes, wait, endOfData, io, log))
            return false;
        unsigned grew = out.getSize() - before;
        // A receive that succeeds without bytes counts as a failure, since looping on it might
        // never end.
        if (grew == 0) {
            log.LogError("NumRead = 0");
            return false;
        }
        if (grew == n)
            return true;
        if (grew > n) {
            unsigned surplus = grew - n;
            // The view was emptied before the loop, so the surplus lands at its front in stream
            // order. It is saved before out is cut, so a failed append does not lose it.
            if (!view->append(out.getData2() + before + n, surplus))
                return false;
            out.shorten(surplus);
            return true;
        }
        n -= grew;
        // Tested after the byte count, so a final chunk that completes n still succeeds; only an
        // end with bytes owed fails.
        if (endOfData)
            return false;
    }
}

// Appends the pending bytes and then everything received until the end. Three things stop the
// loop: a failed receive, the end-of-data flag and a receive that adds nothing. Except for a
// failure without end of stream, rumEndIsClean has the last word, so a timeout is not taken for a
// complete transfer.
bool ReadUntilMatchSrc::rumReceiveToEnd(ReadUntilMatchSrc &src, DataBuffer &out, unsigned maxBytes,
                                        unsigned waitMs, _vmIoParams &io, LogBase &log)
{
    DataBufferView *view = src.rumGetBuffer();
    if (!view) {
        log.LogError("No buffer for reading N bytes.");
        return false;
    }
    if (!rumTakePending(*view, out))
        return false;
    const unsigned wait = effectiveWait(waitMs);
    while (true) {
        unsigned before = out.getSize();
        bool endOfData = false;
        if (!src.rumReceiveBytes(out, maxBytes, wait, endOfData, io, log)) {
            // A failed receive is the data's end only when the peer ended the stream.
            if (!io.iop_endOfStream()) {
                log.LogError("Failed to receive to the end of the data.");
                return false;
            }
            return rumEndIsClean(io, log);
        }
        if (endOfData || out.getSize() == before)
            return rumEndIsClean(io, log);
    }
}

// The streaming counterpart of rumReceiveN: passes exactly n bytes to the sink, one receive at a
// time, so memory use does not grow with n.
bool ReadUntilMatchSrc::rumRcvToStreamN(ReadUntilMatchSrc &src, long long n, _vmStreamSink &stream,
                                        unsigned maxBytes, unsigned waitMs, _vmIoParams &io, LogBase &log)
{
    DataBufferView *view = src.rumGetBuffer();
    if (!view) {
        log.LogError("No buffer for reading N bytes.");
        return false;
    }
    // Zero bytes is a success without any receive; a negative count is refused.
    if (n <= 0)
        return n == 0;
    unsigned p = view->getViewSize();
    if (p > 0) {
        if ((long long)p > n) {
            if (!stream.cls_writeBytes(view->getViewData(), (unsigned)n, io, log))
                return false;
            // The bytes leave the view only after the sink took them.
            view->addToViewIdx((unsigned)n);
            if (io.m_pm)
                io.m_pm->consumeProgressNoAbort(n, log);
            return true;
        }
        bool ok = stream.cls_writeBytes(view->getViewData(), p, io, log);
        // Cleared before the write's result is looked at, so these bytes are not offered again
        // after a failed write.
        view->clear();
        if (!ok)
            return false;
        if ((long long)p == n) {
            if (io.m_pm)
                io.m_pm->consumeProgressNoAbort(p, log);
            return true;
        }
        n -= p;
    }
    const unsigned wait = effectiveWait(waitMs);
    DataBuffer tmp;
    while (n > 0) {
        tmp.clear();
        bool endOfData = false;
        if (!src.rumReceiveBytes(tmp, maxBytes, wait, endOfData, io, log))
            return false;
        unsigned got = tmp.getSize();
        if (got == 0) {
            log.LogError("num bytes received = 0");
            return false;
        }
        // Here n is below got, so it fits 32 bits and the casts are exact. With n = 3 and 8 bytes
        // received, 5 go back to the view, and they do so before the write, so the next read finds
        // them even if the sink fails.
        if ((long long)got > n) {
            unsigned surplus = got - (unsigned)n;
            if (!view->append(tmp.getData2() + (unsigned)n, surplus))
                return false;
            tmp.shorten(surplus);
            got = tmp.getSize();
        }
        if (!stream.cls_writeBytes(tmp.getData2(), got, io, log))
            return false;
        n -= got;
        // The end of data is a failure only while bytes are still owed.
        if (n > 0 && endOfData)
            return false;
    }
    return true;
}

// Sends the pending bytes and then each received chunk to the sink, with the end judged as in
// rumReceiveToEnd. The chunk buffer is reused, so the data is never gathered in memory as a whole.
bool ReadUntilMatchSrc::rumRcvToStreamToEnd(ReadUntilMatchSrc &src, _vmStreamSink &stream, unsigned maxBytes,
                                            unsigned waitMs, _vmIoParams &io, LogBase &log)
{
    DataBufferView *view = src.rumGetBuffer();
    if (!view) {
        log.LogError("No buffer for reading stream to end.");
        return false;
    }
    unsigned p = view->getViewSize();
    if (p > 0) {
        bool ok = stream.cls_writeBytes(view->getViewData(), p, io, log);
        view->clear();
        if (!ok)
            return false;
    }
    const unsigned wait = effectiveWait(waitMs);
    DataBuffer tmp;
    while (true) {
        tmp.clear();
        bool endOfData = false;
        if (!src.rumReceiveBytes(tmp, maxBytes, wait, endOfData, io, log)) {
            if (!io.iop_endOfStream()) {
                log.LogError("Failed to receive to the end of the data.");
                return false;
            }
            return rumEndIsClean(io, log);
        }
        if (tmp.getSize() == 0)
            return rumEndIsClean(io, log);
        if (!stream.cls_writeBytes(tmp.getData2(), tmp.getSize(), io, log))
            return false;
        // Looked at after the write, because the receive that reports the end can also carry the
        // last bytes.
        if (endOfData)
            return rumEndIsClean(io, log);
    }
}

// Passes a size cap of 0, which selects the default limit.
bool ReadUntilMatchSrc::rumReceiveUntilMatchDb(ReadUntilMatchSrc &src, const char *match1, unsigned len1,
                                               const char *match2, unsigned len2, DataBuffer &out,
                                               unsigned maxBytes, unsigned waitMs, int mode,
                                               bool &endedWithoutMatch, _vmIoParams &io, LogBase &log)
{
    return rumReceiveUntilMatchDb2(src, match1, len1, match2, len2, out, maxBytes, waitMs, mode, endedWithoutMatch,
                                   0, io, log);
}

// Replaces out with the data up to and including a terminator, and leaves what follows it pending.
// match1 has priority: match2 is looked for only when match1 is absent from the bytes searched,
// even if match2 stands earlier. Pending bytes are searched first, so a call can finish without
// receiving.
bool ReadUntilMatchSrc::rumReceiveUntilMatchDb2(ReadUntilMatchSrc &src, const char *match1, unsigned len1,
                                                const char *match2, unsigned len2, DataBuffer &out,
                                                unsigned maxBytes, unsigned waitMs, int mode,
                                                bool &endedWithoutMatch, unsigned sizeCap, _vmIoParams &io,
                                                LogBase &log)
{
    endedWithoutMatch = false;
    LogContextExitor ctx(log, "rumReceiveUntilMatchDb");
    // The second terminator is optional. Null or empty is reduced to one form, so a stray length
    // cannot widen the search overlap computed from the longest.
    if (!match2 || len2 == 0) {
        match2 = nullptr;
        len2 = 0;
    }
    out.clear();
    if (!match1 || len1 == 0) {
        log.LogError("No terminator to match.");
        return false;
    }
    const unsigned longest = len1 > len2 ? len1 : len2;
    // Held in 64 bits, as is the spilled byte count, so the sum compared with it later does not
    // wrap.
    const unsigned long long cap = sizeCap ? sizeCap : m_defaultMatchCap.load();
    DataBufferView *view = src.rumGetBuffer();
    if (!view) {
        log.LogError("No buffer for reading until match.");
        return false;
    }

    // Pending bytes first.
    unsigned p = view->getViewSize();
    if (p > 0) {
        const unsigned char *pd = view->getViewData();
        long long at = rumFind(pd, p, 0, match1, len1);
        unsigned mlen = len1;
        if (at < 0 && match2) {
            at = rumFind(pd, p, 0, match2, len2);
            mlen = len2;
        }
        if (at >= 0) {
            unsigned take = (unsigned)at + mlen;
            if (!out.append(pd, take)) {
                log.LogError("dbReceived.append failed.");
                return false;
            }
            view->addToViewIdx(take);
            return true;
        }
        // Unmatched pending bytes move into out, so a terminator that starts in them and ends in
        // the next receive is found there.
        if (!out.append(pd, p)) {
            log.LogError("dbReceived.append failed.");
            return false;
        }
        view->clear();
    }

    RumSpillList spill;
    const unsigned wait = effectiveWait(waitMs);
    // Every return of the loop: the spilled pieces joined in front of out; on failure all of it
    // goes back to the pending buffer as well.
    auto finish = [&](bool result, bool putBack) -> bool {
        if (!spill.joinInto(out)) {
            log.LogError("Out of memory joining the received data.");
            result = false;
        }
        // After a failure the bytes are in out and pending again, so a retry sees them; a caller
        // that keeps out must not count them twice.
        if (putBack && out.getSize() > 0)
            view->append(out);
        return result;
    };

    while (true) {
        if (!src.rumIsConnected(log)) {
            if (log.m_verboseLogging)
                log.LogInfo("No longer connected.");
            io.iop_setDisconnected();
            return finish(false, true);
        }
        // The end may already have been seen by an earlier read. Without this test the loop would
        // ask an ended stream for more.
        if (io.iop_endOfStream()) {
            if (log.m_verboseLogging)
                log.LogInfo("The EOF has been received on this connection.");
            return finish(false, true);
        }
        // Steps back over the old tail so that a terminator split between two receives is found
        // without searching everything again. With 100 bytes held and a longest terminator of 4,
        // the search starts at 96, while a split one can start at 97 at the earliest.
        unsigned searchFrom = out.getSize() > longest ? out.getSize() - longest : 0;
        bool endOfData = false;
        bool received = src.rumReceiveBytes(out, maxBytes, wait, endOfData, io, log);
        // Any I/O error ends the call before the search, so a terminator among bytes that came
        // with the error is not reported; they return to the pending buffer.
        if (io.iop_hasAnyError()) {
            if (log.m_verboseLogging && out.getSize() > 0) {
                log.LogDataUint32("nReceived", out.getSize());
                unsigned show = out.getSize() < 2000 ? out.getSize() : 2000;
                log.LogDataQP2("receivedData", out.getData2(), show);
            }
            return finish(false, true);
        }
        long long at = rumFind(out.getData2(), out.getSize(), searchFrom, match1, len1);
        unsigned mlen = len1;
        if (at < 0 && match2) {
            at = rumFind(out.getData2(), out.getSize(), searchFrom, match2, len2);
            mlen = len2;
        }
        if (at >= 0) {
            unsigned end = (unsigned)at + mlen;
            if (end < out.getSize()) {
                // The view has been empty since the loop began, so these bytes become the first
                // ones the next read gets.
                if (!view->append(out.getData2() + end, out.getSize() - end)) {
                    log.LogError("Failed to keep the bytes after the match.");
                    return finish(false, true);
                }
                out.shorten(out.getSize() - end);
            }
            return finish(true, false);
        }
        // Judged after the search, so a terminator already in out wins over a receive that
        // returned false without setting an I/O error.
        if (!received) {
            log.LogError("Failed to receive more bytes.");
            return finish(false, true);
        }
        // Also comes after the search: a match in the chunk that crosses the cap still succeeds.
        if (spill.bytes() + out.getSize() > cap) {
            log.LogError("Exceeded the maximum size while receiving until a match.");
            log.LogDataInt64("maxSize", (long long)cap);
            return finish(false, true);
        }
        // Moves a large buffer aside, so that out stays small enough to grow cheaply. The swap
        // hands the data over, then the tail is copied back to out and cut from the piece, so each
        // byte ends up in one place and a split terminator can still match. A longest terminator
        // of 4 keeps 6 bytes. kSpillSize must not be less than that tail, or the subtraction below
        // would wrap.
        if (out.getSize() > kSpillSize) {
            DataBuffer *piece = new (std::nothrow) DataBuffer();
            if (!piece) {
                log.LogError("Out of memory spilling received data.");
                return finish(false, true);
            }
            piece->swapData(out);
            unsigned keep = longest + 2;
            if (!spill.add(piece)) {
                // The list did not take the piece, so its data goes back to out before it is
                // deleted, and finish can still return it to the view.
                out.swapData(*piece);
                delete piece;
                log.LogError("Out of memory spilling received data.");
                return finish(false, true);
            }
            out.ensureBuffer(piece->getBufSize());
            out.append(piece->getData2() + piece->getSize() - keep, keep);
            piece->shorten(keep);
        }
        // The receive size follows the data: a tenth of what out holds, at most 65536, and never
        // below the current value. With 200000 bytes held, a maxBytes of 4096 becomes 20000.
        unsigned grow = out.getSize() / 10;
        if (grow > 65536)
            grow = 65536;
        if (maxBytes < grow)
            maxBytes = grow;
        if (endOfData) {
            // The data ended without a terminator. The flag tells the caller so, because modes
            // other than 2 return success here; in each mode the data stays in out and is not put
            // back.
            endedWithoutMatch = true;
            return finish(mode != 2, false);
        }
    }
}

// Text form of the search, with one terminator and the default cap. match goes in with its length,
// not as a terminated string.
bool ReadUntilMatchSrc::rumReceiveUntilMatchSb(ReadUntilMatchSrc &src, StringBuffer &match, StringBuffer &out,
                                               unsigned maxBytes, unsigned waitMs, int mode,
                                               bool &endedWithoutMatch, _vmIoParams &io, LogBase &log)
{
    out.weakClear();
    DataBuffer tmp;
    bool ok = rumReceiveUntilMatchDb(src, match.getString(), match.getSize(), nullptr, 0, tmp, maxBytes, waitMs,
                                     mode, endedWithoutMatch, io, log);
    // Copied whatever the result, so a caller sees the partial data of a failed receive too.
    if (tmp.getSize() > 0)
        out.appendN(reinterpret_cast<const char *>(tmp.getData2()), tmp.getSize());
    return ok;
}

} // namespace velmora
