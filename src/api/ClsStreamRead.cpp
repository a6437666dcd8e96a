// The stream object's reading side: reading the source (file or file part, endpoint,
// buffer), the read operations, the end-of-stream rules, the stream length, the data-source
// and read-until-match interfaces, the source set-up and RunStream.
#include "api/ClsStream.h"

#include <cstring>

#include "api/ClsBinData.h"
#include "api/ClsStringBuilder.h"
#include "foundation/VelmoraCritSec.h"

#include "encoding/CharsetNaming.h"
#include "encoding/ClsEncode.h"
#include "foundation/LogBase.h"
#include "foundation/ProgressMonitor.h"
#include "foundation/StringBuffer.h"
#include "system/FileDataSource.h"
#include "system/IoParams.h"
#include "system/Psdk.h"

namespace velmora {

namespace {

// The frame of one read operation (the write side has its twin).
class StreamReadFrame {
public:
    // Every read operation builds one of these in an inner block, so the destructor closes the log
    // context before returnFromRead runs after the block. Keep that nesting when adding an
    // operation.
    StreamReadFrame(_vmLogger &log, const char *name, ProgressEvent *pev, int heartbeatMs, int scale)
        : m_log(log), m_pmp(pev, (unsigned)heartbeatMs, (unsigned)scale, 0), m_io(m_pmp.getPm())
    {
        m_log.ClearLog();
        m_log.EnterContext(name, true);
        ClsBase::logVelmoraVersion(m_log);
    }
    ~StreamReadFrame() { m_log.LeaveContext(); }
    _vmIoParams &io() { return m_io; }

private:
    _vmLogger &m_log;
    // Must stay declared before m_io: members are built in declaration order, and m_io takes its
    // monitor pointer from m_pmp.
    ProgressMonitorPtr m_pmp;
    _vmIoParams m_io;
};

// The first byte of a file part and its length, or false when the part holds nothing.
bool streamPartRange(long long size, long long part, long long psize, long long &offset, long long &len)
{
    offset = 0;
    if (size <= 0)
        return false;
    // Part 0 starts at offset 0, so no seek is needed. With a part size of 0 it is the whole file;
    // otherwise it is the smaller of part size and file size.
    if (part <= 0) {
        len = psize <= 0 ? size : (psize < size ? psize : size);
        return true;
    }
    // Without a part size the file is not cut, so a part number above 0 also gives the whole file
    // from offset 0.
    if (psize <= 0) {
        len = size;
        return true;
    }
    // With a 10-byte file and a part size of 4, part 2 gives offset 8 and length 2, and part 3
    // gives offset 12, past the end, so false. The values come from int properties but are
    // multiplied as long long, so the product cannot overflow.
    offset = part * psize;
    if (offset >= size)
        return false;
    // offset is below size here, so the difference is positive; comparing against it avoids adding
    // psize to offset.
    len = psize < size - offset ? psize : size - offset;
    return true;
}

} // namespace

// The I/O parameters of RunStream: they remember a time-out that an endpoint reports
// (iop_setTimedOut), so that a timed-out write is told from a failed one and retried.
class ClsStreamRunParams : public _vmIoParams {
public:
    // The flag is sticky: once an endpoint or buffer sets it, it stays set until clearTimedOut.
    explicit ClsStreamRunParams(ProgressMonitor *pm) : _vmIoParams(pm), m_timedOut(false) {}
    bool iop_timedOut() override { return m_timedOut; }
    void iop_setTimedOut() override { m_timedOut = true; }
    // Called before each read of the pump and each write attempt. A stale flag would make
    // readEndpointSource report a later failure as reason 1 instead of 4, and the pump would carry
    // on rather than stop.
    void clearTimedOut() { m_timedOut = false; }

private:
    bool m_timedOut;
};

// ---------------------------------------------------------------- reading the source

bool ClsStream::fileSourceEnd()
{
    // Always answers false so that callers can return it directly. m_sourceEnded stays set, and
    // cls_readBytes tests it first, so the deleted reader is not opened again by the next read.
    m_sourceEnded = true;
    m_remainingPart = 0;
    delete m_sourceReader;
    m_sourceReader = nullptr;
    m_sourcePartPrepared = false;
    m_readFailReason = 3;
    return false;
}

bool ClsStream::readFileSource(DataBuffer &out, unsigned max, unsigned timeoutMs, _vmIoParams &io, LogBase &log)
{
    // Opening and positioning happen once, on the first read. The two conditions are separate so
    // that a reader that is already open but not yet positioned is only positioned, not opened
    // again.
    if (!m_sourceReader || !m_sourcePartPrepared) {
        if (!m_sourceReader) {
            XString path;
            {
                // The lock covers just the copy of the path; the file is opened outside this
                // scope. RunStream gets here with the lock already held by the same thread, so the
                // lock has to be re-entrant.
                CritSecExitor cs(this);
                path.copyFromX(m_sourceFile);
            }
            _vmFileDataSource *r = new (std::nothrow) _vmFileDataSource();
            if (!r || !r->openDataSourceFile(path, log)) {
                // Serves both failures: deleting null does nothing when the allocation failed.
                delete r;
                m_readFailReason = 4;
                return false;
            }
            m_sourceReader = r;
        }
        long long size = m_sourceReader->getFileSize64(&log);
        long long offset = 0, len = 0;
        // An empty file, or a part number past the last part, counts as the end of the stream
        // (reason 3) and not as a source failure (reason 4).
        if (!streamPartRange(size, m_sourceFilePart, m_sourceFilePartSize, offset, len))
            return fileSourceEnd();
        if (offset > 0 && !m_sourceReader->fseekAbsolute64(offset, log)) {
            log.LogError("Failed to skip forward to source file part.");
            return fileSourceEnd();
        }
        m_remainingPart = len;
        m_sourcePartPrepared = true;
    }
    if (m_remainingPart <= 0) {
        m_sourceEnded = true;
        m_readFailReason = 3;
        return false;
    }
    unsigned n = max;
    // The end is marked together with the last piece, so no extra empty read is needed to find it.
    // For a part of 100000 bytes read in chunks of 65536, the first read leaves 34464 and the
    // second asks for exactly those and sets m_sourceEnded.
    if (m_remainingPart <= (long long)max) {
        n = (unsigned)m_remainingPart;
        m_sourceEnded = true;
    }
    // Room for n bytes is reserved behind what out already holds; the size grows only by addToSize
    // below, once the real count is known.
    unsigned char *p = out.getAppendPtr(n);
    if (!p) {
        m_readFailReason = 5;
        return false;
    }
    unsigned got = 0;
    bool end = false;
    bool ok = m_sourceReader->_readSource(reinterpret_cast<char *>(p), n, got, end, io, timeoutMs, log);
    // Keeps the size of out within the reserved room, whatever count the reader reports.
    if (got > n)
        got = n;
    out.addToSize(got);
    if (end)
        m_sourceEnded = true;
    m_remainingPart -= got;
    countRead(got);
    if (!ok) {
        // The order matters: an abort is reported as 2 even if the reader also saw the end, and
        // only a failure that is neither is reported as 4.
        m_readFailReason = io.iop_wasAborted(log) ? 2 : (end ? 3 : 4);
        return false;
    }
    return true;
}

bool ClsStream::readEndpointSource(DataBuffer &out, unsigned max, unsigned timeoutMs, _vmIoParams &io,
                                   LogBase &log)
{
    // The grabbed reference is given back by decRefCount below. Everything that is needed from the
    // endpoint, including its end state, must be asked before that.
    _vmStreamIo *ep = grabSourceIo();
    if (!ep) {
        m_readFailReason = 4;
        return false;
    }
    // out may already hold bytes, so only the growth is counted as received.
    unsigned before = out.getSize();
    bool ok = ep->sio_receiveBytes(out, max, timeoutMs, io, log);
    countRead(out.getSize() - before);
    bool atEnd = ep->sio_atEof();
    ep->decRefCount();
    if (atEnd) {
        if (log.m_verboseLogging)
            log.LogInfo("Reached end-of-stream.");
        m_sourceEnded = true;
        // A read that delivers the last bytes marks the end but keeps reason 0; reason 3 is set
        // only when the read itself failed.
        if (!ok)
            m_readFailReason = 3;
    } else if (!ok) {
        // Tested from the most to the least specific cause: end, time-out, abort, then plain
        // failure. RunStream depends on the distinction, since it goes on after 1 but stops after
        // 2 and 4.
        if (m_sourceEnded)
            m_readFailReason = 3;
        else if (io.iop_timedOut())
            m_readFailReason = 1;
        else if (io.iop_wasAborted(log))
            m_readFailReason = 2;
        else
            m_readFailReason = 4;
    }
    if (!ok && log.m_verboseLogging)
        log.LogDataUint32("readFailReason", m_readFailReason);
    return ok;
}

bool ClsStream::readBufferSource(DataBuffer &out, unsigned max, unsigned timeoutMs, _vmIoParams &io, LogBase &log)
{
    _vmStreamBuf *b = m_sourceHolder.lockStreamBuf();
    if (!b) {
        // A reader may arrive before another thread has attached a source, so a missing buffer is
        // polled for every 2 ms. The wait is at least 250 ms: a time-out of 0 waits 250 ms, one of
        // 5000 waits 5000 ms.
        const unsigned limit = timeoutMs > 250 ? timeoutMs : 250;
        const unsigned start = Psdk::getTickCount();
        while (!b) {
            // The unsigned difference stays right when the tick counter wraps: a start of
            // 4294967290 and a current value of 10 give 16 ms.
            if (Psdk::getTickCount() - start > limit) {
                m_readFailReason = 5;
                log.LogError("No stream source.");
                return false;
            }
            Psdk::sleepMs(2);
            b = m_sourceHolder.lockStreamBuf();
        }
    }
    bool timedOut = false;
    unsigned before = out.getSize();
    bool ok = b->waitAndWithdraw(timeoutMs, timedOut, max, out, log);
    // Read before the reasons are chosen: a wait that times out on an ended buffer is reported as
    // 3, not 1. It also has to happen before releaseStreamBuf gives the buffer back.
    if (b->getStreamHasEnded())
        m_sourceEnded = true;
    countRead(out.getSize() - before);
    if (!ok) {
        if (timedOut) {
            io.iop_setTimedOut();
            m_readFailReason = m_sourceEnded ? 3 : 1;
        } else {
            m_readFailReason = m_sourceEnded ? 3 : 4;
        }
    }
    m_sourceHolder.releaseStreamBuf(b);
    return ok;
}

bool ClsStream::cls_readBytesInner(DataBuffer &out, unsigned max, unsigned timeoutMs, _vmIoParams &io, LogBase &log)
{
    m_readFailReason = 0;
    // The order of the tests is the source precedence. An open reader also selects the file route,
    // so a file whose reading has begun stays the source even if the path is emptied. The file and
    // endpoint routes get a time-out of 0 as 1 ms; the buffer route gets it unchanged.
    if (m_haveSourceFile || m_sourceReader)
        return readFileSource(out, max, timeoutMs ? timeoutMs : 1, io, log);
    if (m_haveSourceIo)
        return readEndpointSource(out, max, timeoutMs ? timeoutMs : 1, io, log);
    return readBufferSource(out, max, timeoutMs, io, log);
}

bool ClsStream::cls_readBytes(DataBuffer &out, bool useGivenTime, unsigned timeoutMs, bool &end, _vmIoParams &io,
                              LogBase &log)
{
    // Once the source has ended, further reads succeed with no bytes and end set; the fail reason
    // keeps the value that the last real read left.
    if (m_sourceEnded) {
        end = true;
        return true;
    }
    m_readFailReason = 0;
    unsigned limit = useGivenTime ? timeoutMs : m_readTimeoutMs.load();
    bool ok = cls_readBytesInner(out, chunkSize(), limit, io, log);
    end = m_sourceEnded;
    // Reaching the end counts as success even when the read below answered false. For an empty
    // file, readFileSource answers false with reason 3, and this method answers true with end set,
    // which lets RunStream finish with success after moving nothing.
    return end ? true : ok;
}

// The common route of the reads that take what is available. Pending bytes are handed out before
// anything newer, without waiting; the source or, while running, the sink buffer is asked only
// when there are none.
bool ClsStream::appReadBytes(DataBuffer &out, unsigned timeoutMs, _vmIoParams &io, LogBase &log)
{
    bool end = false;
    if (!isRunning()) {
        // Bytes read ahead (by ReadNBytes, the until-match reads or _readSource) come first:
        // the source may have ended behind them.
        unsigned p = m_pending.getViewSize();
        if (p > 0) {
            m_readFailReason = 0;
            if (!m_pending.takeNBytes(p, out)) {
                m_readFailReason = 5;
                return false;
            }
            return true;
        }
        return cls_readBytes(out, true, timeoutMs, end, io, log);
    }
    // Running: the application reads what RunStream wrote to the sink buffer. The pending
    // bytes and the buffer have locks of their own, so this does not wait for RunStream,
    // which holds the object's lock for its whole run.
    m_readFailReason = 0;
    // After the sink has closed, the rest of its buffer is moved behind the pending bytes, so that
    // one read returns both in the order they were written. The buffer is released before the
    // append.
    if (m_sinkClosed) {
        _vmStreamBuf *b = m_sinkHolder.lockStreamBuf();
        if (b) {
            DataBuffer rest;
            b->withdrawAvailable(rest, log);
            m_sinkHolder.releaseStreamBuf(b);
            if (rest.getSize() && !m_pending.append(rest)) {
                m_readFailReason = 5;
                return false;
            }
        }
    }
    unsigned p = m_pending.getViewSize();
    if (p > 0) {
        if (!m_pending.takeNBytes(p, out)) {
            m_readFailReason = 5;
            return false;
        }
        return true;
    }
    return rumReceiveBytes(out, 0, timeoutMs, end, io, log);
}

bool ClsStream::rumReceiveBytes(DataBuffer &out, unsigned maxBytes, unsigned waitMs, bool &endOfData,
                                _vmIoParams &io, LogBase &log)
{
    // The hook through which the ReadUntilMatchSrc helpers fetch more bytes. Outside a run it
    // reads the source in pieces of chunkSize() and maxBytes has no effect; during a run it reads
    // the sink buffer and passes maxBytes on.
    endOfData = false;
    if (!isRunning())
        return cls_readBytes(out, true, waitMs, endOfData, io, log);
    m_readFailReason = 0;
    _vmStreamBuf *b = m_sinkHolder.lockStreamBuf();
    // The application may read before the pump has written anything, so the sink buffer is created
    // here. This differs from readBufferSource, which waits for somebody else to supply one.
    if (!b)
        b = m_sinkHolder.newStreamBuf(log);
    if (!b) {
        m_readFailReason = 5;
        log.LogError("No stream sink..");
        return false;
    }
    bool timedOut = false;
    bool ok = b->waitAndWithdraw(waitMs, timedOut, maxBytes, out, log);
    if (b->getStreamHasEnded()) {
        endOfData = true;
        // Recorded for the whole object: get_EndOfStream and later calls of appReadBytes decide by
        // this flag during a run.
        m_sinkClosed = true;
    }
    if (!ok) {
        if (timedOut) {
            io.iop_setTimedOut();
            m_readFailReason = m_sinkClosed ? 3 : 1;
        } else {
            m_readFailReason = m_sinkClosed ? 3 : 4;
        }
    }
    m_sinkHolder.releaseStreamBuf(b);
    return ok;
}

bool ClsStream::rumIsConnected(LogBase &log)
{
    CritSecExitor cs(this);
    // Only an endpoint can be disconnected; a file or a buffer always counts as connected.
    if (m_sourceReader || !m_sourceIo)
        return true;
    (void)log;
    return m_sourceIo->sio_isConnected();
}

// ---------------------------------------------------------------- end and length

bool ClsStream::get_EndOfStream()
{
    CritSecExitor cs(this);
    if (isOutputDriven()) {
        // With a sink, the producer's bytes do not stop in the source buffer, so the closing of
        // the sink is the end. Without one, the source buffer must have ended and no pending bytes
        // may be left.
        if (hasSink())
            return m_sinkClosed;
        _vmStreamBuf *b = m_sourceHolder.lockStreamBuf();
        if (b) {
            bool ended = b->getStreamHasEnded() && m_pending.getViewSize() == 0;
            m_sourceHolder.releaseStreamBuf(b);
            return ended;
        }
        return m_pending.getViewSize() == 0;
    }
    if (isRunning())
        return m_sinkClosed;
    // Both conditions are needed: if the last 10 bytes came in one piece and the caller took 4,
    // the source has ended but 6 bytes are still pending, so the answer is false.
    return m_sourceEnded && m_pending.getViewSize() == 0;
}

bool ClsStream::get_DataAvailable()
{
    CritSecExitor cs(this);
    if (isRunning() || (isOutputDriven() && hasSink())) {
        if (m_pending.getViewSize() > 0)
            return true;
        _vmStreamBuf *b = m_sinkHolder.lockStreamBuf();
        // A missing buffer means no data. The release below is made only for a buffer that was
        // really obtained.
        bool r = b && b->dataAvailable();
        if (b)
            m_sinkHolder.releaseStreamBuf(b);
        return r;
    }
    if (m_sourceIo)
        return m_sourceIo->sio_dataAvailable();
    _vmStreamBuf *b = m_sourceHolder.lockStreamBuf();
    bool r = b && b->dataAvailable();
    if (b)
        m_sourceHolder.releaseStreamBuf(b);
    return r;
}

long long ClsStream::fileSourceLength()
{
    // A separate reader leaves the position of m_sourceReader alone, and the null log keeps a
    // failed open out of the caller's log; the answer is then m_length. For a 100-byte file with a
    // part size of 30, part 3 gives 10 and part 4 gives 0.
    _vmFileDataSource r;
    LogNull nolog;
    if (!r.openDataSourceFile(m_sourceFile, nolog))
        return m_length;
    long long offset = 0, len = 0;
    if (!streamPartRange(r.getFileSize64(&nolog), m_sourceFilePart, m_sourceFilePartSize, offset, len))
        return 0;
    return len;
}

long long ClsStream::getStreamLength64()
{
    CritSecExitor cs(this);
    if (m_sourceFile.isEmpty()) {
        // A length of 0 or more set by the application wins over what the endpoint or buffer
        // reports, but it is not looked at here when a source file is set. The result is -1 when
        // nothing can tell the length.
        if (m_length >= 0)
            return m_length;
        if (m_sourceIo)
            return m_sourceIo->sio_getSourceSize();
        _vmStreamBuf *b = m_sourceHolder.lockStreamBuf();
        if (b) {
            long long n = b->getDeclaredLength();
            m_sourceHolder.releaseStreamBuf(b);
            return n;
        }
        return -1;
    }
    // Once the part is being read, this is what remains, so the value shrinks with each read.
    if (m_sourceReader && m_sourcePartPrepared)
        return m_remainingPart;
    return fileSourceLength();
}

// ---------------------------------------------------------------- read operations

bool ClsStream::ReadBytes(DataBuffer &out, ProgressEvent *pev)
{
    if (!checkObjectValidity())
        return false;
    bool ok;
    {
        StreamReadFrame f(m_readLog, "ReadBytes", pev, get_HeartbeatMs(), get_PercentDoneScale());
        out.clear();
        ok = appReadBytes(out, m_readTimeoutMs, f.io(), m_readLog);
        logSuccessFailure2(ok, m_readLog);
    }
    return returnFromRead(ok);
}

bool ClsStream::ReadString(XString &out, ProgressEvent *pev)
{
    if (!checkObjectValidity())
        return false;
    bool ok;
    {
        StreamReadFrame f(m_readLog, "ReadString", pev, get_HeartbeatMs(), get_PercentDoneScale());
        out.clear();
        DataBuffer bytes;
        ok = appReadBytes(bytes, m_readTimeoutMs, f.io(), m_readLog);
        if (ok)
            ok = dbToXString_cp(m_stringCodePage, bytes, out, m_readLog);
        logSuccessFailure2(ok, m_readLog);
    }
    return returnFromRead(ok);
}

bool ClsStream::ReadBd(ClsBinData &bd, ProgressEvent *pev)
{
    if (!checkObjectValidity())
        return false;
    bool ok;
    {
        StreamReadFrame f(m_readLog, "ReadBd", pev, get_HeartbeatMs(), get_PercentDoneScale());
        DataBuffer bytes;
        ok = appReadBytes(bytes, m_readTimeoutMs, f.io(), m_readLog);
        // Tests for bytes and not for ok, so bytes that arrived before a failure still reach the
        // object. Its lock is taken only now, so it is not held while the read waits.
        if (bytes.getSize()) {
            // Into an empty object the block moves over without a copy.
            CritSecExitor cs(&bd);
            // A buffer marked secure does not take over the block, even when empty; it gets the
            // bytes by append.
            if (bd.bytes().getSize() == 0 && !bd.bytes().getSecure())
                bd.bytes().takeData(bytes);
            else if (!bd.bytes().append(bytes))
                ok = false;
        }
        logSuccessFailure2(ok, m_readLog);
    }
    return returnFromRead(ok);
}

bool ClsStream::ReadSb(ClsStringBuilder &sb, ProgressEvent *pev)
{
    if (!checkObjectValidity())
        return false;
    bool ok;
    {
        StreamReadFrame f(m_readLog, "ReadSb", pev, get_HeartbeatMs(), get_PercentDoneScale());
        DataBuffer bytes;
        XString text;
        ok = appReadBytes(bytes, m_readTimeoutMs, f.io(), m_readLog);
        // An empty but successful read succeeds and leaves the builder as it is. The text is
        // converted in full before appendText, so a failed conversion adds nothing to the builder.
        if (ok && bytes.getSize())
            ok = dbToXString_cp(m_stringCodePage, bytes, text, m_readLog) && sb.appendText(text);
        logSuccessFailure2(ok, m_readLog);
    }
    return returnFromRead(ok);
}

bool ClsStream::ReadNBytes(unsigned n, DataBuffer &out, ProgressEvent *pev)
{
    if (!checkObjectValidity())
        return false;
    bool ok;
    {
        StreamReadFrame f(m_readLog, "ReadNBytes", pev, get_HeartbeatMs(), get_PercentDoneScale());
        out.clear();
        // The helper works through rumGetBuffer and rumReceiveBytes of this object, so it follows
        // the same pending-bytes and running rules as the other reads.
        ok = ReadUntilMatchSrc::rumReceiveN(*this, n, out, chunkSize(), m_readTimeoutMs, f.io(), m_readLog);
        logSuccessFailure2(ok, m_readLog);
    }
    return returnFromRead(ok);
}

bool ClsStream::readUntilBytes(const char *match, unsigned len, XString &out, _vmIoParams &io, LogBase &log)
{
    DataBuffer got;
    bool endedWithoutMatch = false;
    bool ok = ReadUntilMatchSrc::rumReceiveUntilMatchDb(*this, match, len, nullptr, 0, got, chunkSize(),
                                                        m_readTimeoutMs, 2, endedWithoutMatch, io, log);
    if (ok)
        return dbToXString_cp(m_stringCodePage, got, out, log);
    // Without a match, only the end of the data can still give a result; a time-out or an abort
    // before the end fails here. Reading the text "a", CR, LF, "b" to CRLF twice, the second call
    // finds no match, and "b" is returned as the last record.
    if (!(endOfIncoming() || endOfStream()))
        return false;
    // The data ended without the match: the rest is the last record. A failure path may have
    // put the same bytes back as pending; they are handed out here, so they leave the pending
    // bytes too (never delivered twice).
    unsigned p = m_pending.getViewSize();
    // The sizes are compared first, so memcmp stays inside both blocks. Pending bytes that differ
    // from got are kept for the next read.
    if (p > 0 && p == got.getSize() && memcmp(m_pending.getViewData(), got.getData2(), p) == 0)
        m_pending.clear();
    // Nothing is left at the end, so the call fails; this is how a loop over records stops.
    if (got.getSize() == 0)
        return false;
    dbToXString_cp(m_stringCodePage, got, out, log);
    return !out.isEmpty();
}

bool ClsStream::ReadToCRLF(XString &out, ProgressEvent *pev)
{
    if (!checkObjectValidity())
        return false;
    bool ok;
    {
        StreamReadFrame f(m_readLog, "ReadToCRLF", pev, get_HeartbeatMs(), get_PercentDoneScale());
        out.clear();
        ok = readUntilBytes("\r\n", 2, out, f.io(), m_readLog);
        logSuccessFailure2(ok, m_readLog);
    }
    return returnFromRead(ok);
}

bool ClsStream::ReadUntilMatch(XString &match, XString &out, ProgressEvent *pev)
{
    if (!checkObjectValidity())
        return false;
    bool ok = false;
    {
        StreamReadFrame f(m_readLog, "ReadUntilMatch", pev, get_HeartbeatMs(), get_PercentDoneScale());
        out.clear();
        DataBuffer m;
        // The search runs over raw bytes, so the match text is first converted to the stream's
        // string code page. Either kind of empty match leaves ok false and nothing is read from
        // the stream.
        if (match.isEmpty()) {
            m_readLog.LogError("Match string is zero length.");
        } else if (match.getConverted_cp(m_stringCodePage, m), m.getSize() == 0) {
            XString cs;
            get_StringCharset(cs);
            m_readLog.LogDataX("charset", cs);
            m_readLog.LogDataX("matchString", match);
            m_readLog.LogError("Match string is zero length after converting to charset.");
        } else {
            ok = readUntilBytes(reinterpret_cast<const char *>(m.getData2()), m.getSize(), out, f.io(), m_readLog);
            logSuccessFailure2(ok, m_readLog);
        }
    }
    return returnFromRead(ok);
}

bool ClsStream::selectEncoding(_clsEncode &enc, XString &encoding, LogBase &log)
{
    // A mode of 0 is the encoder's answer to an unknown name.
    if (enc.put_EncodingMode(encoding) != 0)
        return true;
    log.LogError("Unrecognized encoding.");
    log.LogDataX("encoding", encoding);
    return false;
}

bool ClsStream::readEncoded(const char *method, const unsigned *n, XString &encoding, XString &out,
                            ProgressEvent *pev)
{
    if (!checkObjectValidity())
        return false;
    bool ok;
    {
        StreamReadFrame f(m_readLog, method, pev, get_HeartbeatMs(), get_PercentDoneScale());
        out.clear();
        _clsEncode enc;
        // The name is checked before any byte is read, so an unknown encoding takes nothing from
        // the stream.
        ok = selectEncoding(enc, encoding, m_readLog);
        if (ok) {
            DataBuffer bytes;
            ok = n ? ReadUntilMatchSrc::rumReceiveN(*this, *n, bytes, chunkSize(), m_readTimeoutMs, f.io(), m_readLog)
                   : appReadBytes(bytes, m_readTimeoutMs, f.io(), m_readLog);
            if (ok)
                ok = enc.encodeBinary(bytes, out, false, m_readLog);
        }
        logSuccessFailure2(ok, m_readLog);
    }
    return returnFromRead(ok);
}

bool ClsStream::ReadBytesENC(XString &encoding, XString &out, ProgressEvent *pev)
{
    return readEncoded("ReadBytesENC", nullptr, encoding, out, pev);
}

bool ClsStream::ReadNBytesENC(unsigned n, XString &encoding, XString &out, ProgressEvent *pev)
{
    return readEncoded("ReadNBytesENC", &n, encoding, out, pev);
}

// ---------------------------------------------------------------- the library's interfaces

bool ClsStream::_readSource(char *dst, unsigned n, unsigned &got, bool &end, _vmIoParams &io, unsigned,
                            LogBase &)
{
    // The caller's wait time and log are ignored: m_readTimeoutMs and m_readLog are used instead.
    // The object's lock is held throughout, including the wait for data, and get_EndOfStream takes
    // it again.
    CritSecExitor cs(this);
    got = 0;
    if (n == 0 || !dst) {
        end = get_EndOfStream();
        return false;
    }
    unsigned p = m_pending.getViewSize();
    if (p > 0) {
        // With 10 bytes pending and room for 4, the caller gets 4 and the other 6 stay for the
        // next call; the source is not touched.
        unsigned take = p < n ? p : n;
        m_pending.takeNBytesP(take, reinterpret_cast<unsigned char *>(dst));
        got = take;
        end = get_EndOfStream();
        return true;
    }
    DataBuffer work;
    bool ok = ReadUntilMatchSrc::rumReceive(*this, work, chunkSize(), m_readTimeoutMs, io, m_readLog);
    if (!ok || work.getSize() == 0) {
        end = get_EndOfStream();
        // A source that has simply ended is not a failure of the pull.
        return ok && end;
    }
    unsigned take = work.getSize() < n ? work.getSize() : n;
    memcpy(dst, work.getData2(), take);
    got = take;
    // The receive fetches by chunk size, not by n: of 65536 bytes received for a caller with room
    // for 4096, 61440 become pending. This must come before get_EndOfStream below, which would
    // otherwise report the end of an ended source while bytes are still owed.
    if (take < work.getSize())
        m_pending.append(work.getData2() + take, work.getSize() - take);
    end = get_EndOfStream();
    return true;
}

bool ClsStream::_readSourceDb(DataBuffer &out, bool &end, _vmIoParams &io, unsigned, unsigned, LogBase &)
{
    CritSecExitor cs(this);
    // The caller's maximum, wait time and log are ignored here too; the stream's own chunk size,
    // read time limit and read log apply.
    bool ok = ReadUntilMatchSrc::rumReceive(*this, out, chunkSize(), m_readTimeoutMs, io, m_readLog);
    end = get_EndOfStream();
    return ok;
}

bool ClsStream::appFlushRemaining(DataBuffer &out, LogBase &log)
{
    CritSecExitor cs(this);
    unsigned p = m_pending.getViewSize();
    // Pending bytes were read earlier than those in the buffer, so they go out first.
    if (p > 0)
        m_pending.takeNBytes(p, out);
    _vmStreamBufHolder &h = (isRunning() || (isOutputDriven() && hasSink())) ? m_sinkHolder : m_sourceHolder;
    _vmStreamBuf *b = h.lockStreamBuf();
    if (b) {
        bool timedOut = false;
        // A wait of 0 takes what is there; finding nothing is no error, and the method answers
        // true in any case.
        b->waitAndWithdraw(0, timedOut, 0, out, log);
        h.releaseStreamBuf(b);
    }
    return true;
}

// ---------------------------------------------------------------- source set-up

bool ClsStream::SetSourceBytes(DataBuffer &data)
{
    if (!checkObjectValidity())
        return false;
    CritSecExitor cs(this);
    m_log.ClearLog();
    LogContextExitor ctx(m_log, "SetSourceBytes");
    logVelmoraVersion(m_log);
    if (!ensureStreamSource(m_log)) {
        m_log.LogError("Failed to create stream buf.");
        return false;
    }
    _vmStreamBuf *b = m_sourceHolder.lockStreamBuf();
    if (!b)
        return false;
    _vmIoParams io;
    bool ok = b->depositDb(data, false, io, m_log);
    // Marks the data as complete, so that reads find an end behind the last byte instead of
    // waiting for more. It is done even when the deposit failed.
    b->setEndOfStream(m_log);
    m_sourceHolder.releaseStreamBuf(b);
    return ok;
}

bool ClsStream::SetSourceString(XString &text, XString &charset)
{
    if (!checkObjectValidity())
        return false;
    CritSecExitor cs(this);
    m_log.ClearLog();
    LogContextExitor ctx(m_log, "SetSourceString");
    logVelmoraVersion(m_log);
    if (!ensureStreamSource(m_log)) {
        m_log.LogError("Failed to create stream buf.");
        return false;
    }
    _vmCharset cset;
    // The charset argument decides the encoding, not the StringCharset property. An unknown name
    // returns before any deposit, so the buffer gets neither bytes nor an end mark.
    if (!cset.setByName(charset.getUtf8()))
        return false;
    DataBuffer bytes;
    // StringBom decides whether the charset's preamble is put in front of the text.
    bool conv = m_stringBom ? text.getConvertedWithPreamble(cset, bytes) : text.getConverted(cset, bytes);
    if (!conv)
        return false;
    _vmStreamBuf *b = m_sourceHolder.lockStreamBuf();
    if (!b)
        return false;
    _vmIoParams io;
    bool ok = b->depositDb(bytes, true, io, m_log);
    b->setEndOfStream(m_log);
    m_sourceHolder.releaseStreamBuf(b);
    return ok;
}

// ---------------------------------------------------------------- RunStream

bool ClsStream::runStreamWrite(DataBuffer &work, ClsStreamRunParams &io, LogBase &log)
{
    const unsigned char *p = work.getData2();
    unsigned left = work.getSize();
    unsigned start = 0;
    bool retrying = false;
    while (left > 0) {
        io.clearTimedOut();
        unsigned long long sentBefore = m_numSent.load();
        bool ok = cls_writeBytes(p, left, io, log);
        if (ok) {
            // Progress is reported once, for the whole work buffer, however many attempts were
            // needed. An abort seen at this point fails the run even though the bytes have been
            // written.
            if (io.getPm() && io.getPm()->consumeProgress(work.getSize(), log)) {
                m_writeFailReason = 2;
                return false;
            }
            return true;
        }
        unsigned reason = m_writeFailReason;
        // An endpoint write may have taken some pieces before it failed: those are not
        // written again.
        unsigned long long sent = m_numSent.load() - sentBefore;
        // Shows how far to move on: with 1000 bytes left and m_numSent going from 5000 to 5300,
        // the next attempt starts 300 bytes further and writes 700. The clamp keeps p and left
        // inside the buffer.
        if (sent > left)
            sent = left;
        p += sent;
        left -= (unsigned)sent;
        if (reason != 0 && reason != 1)
            return false;
        // A timed-out (or unexplained) write is retried for the rest of the write time
        // limit; the bytes are never dropped.
        if (!retrying) {
            // The clock starts at the first failed attempt and is not restarted by partial
            // progress, so the limit covers all retries of this buffer together. With a limit of 0
            // the first failure is final.
            retrying = true;
            start = Psdk::getTickCount();
        }
        unsigned limit = m_writeTimeoutMs;
        if (Psdk::getTickCount() - start >= limit) {
            log.LogError("Timed out writing to the stream sink.");
            return false;
        }
        Psdk::sleepMsPm(2, io.getPm(), log);
        if (io.getPm() && io.getPm()->abortCheck(log)) {
            m_writeFailReason = 2;
            return false;
        }
    }
    // Reached for an empty work buffer, or when the pieces counted from a failed write already
    // covered everything that was left.
    return true;
}

bool ClsStream::RunStream(ProgressEvent *pev)
{
    if (!checkObjectValidity())
        return false;
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "RunStream");
    // Another thread waits at the lock above, so this test catches a call made on the running
    // thread itself, from inside the run.
    if (isRunning()) {
        m_log.LogError("Stream is already running.");
        return false;
    }
    // Set before the first byte moves: from here on, application reads are served from the sink
    // buffer and no longer compete with the pump for the source.
    m_running = true;
    ProgressMonitorPtr pmp(pev, (unsigned)get_HeartbeatMs(), (unsigned)get_PercentDoneScale(), getStreamLength64());
    ClsStreamRunParams io(pmp.getPm());
    if (pmp.getPm())
        pmp.getPm()->progressInfo("stream", "starting");

    bool result = false;
    DataBuffer work;
    bool end = false;
    while (true) {
        if (!end) {
            unsigned before = Psdk::getTickCount();
            // A read time limit of 0 would make an empty buffer source answer at once and the
            // loop spin: the pump waits as the receive routines do (six hours).
            unsigned limit = ReadUntilMatchSrc::effectiveWait(m_readTimeoutMs);
            io.clearTimedOut();
            bool ok = cls_readBytes(work, true, limit, end, io, m_log);
            if (!ok) {
                unsigned r = m_readFailReason;
                // Abort, source failure and a missing source end the run without success. A
                // time-out (1) does not: the loop asks the source again.
                if (r == 2 || r == 4 || r == 5)
                    break;
                // A source that fails at once without ending is asked again after a pause.
                if (work.getSize() == 0 && Psdk::getTickCount() - before < 1)
                    Psdk::sleepMs(1);
            }
        }
        // Bytes are written even when the read that brought them failed, and the work buffer is
        // cleared only after all of them were taken.
        if (work.getSize() > 0) {
            if (!runStreamWrite(work, io, m_log))
                break;
            work.clear();
        }
        // The last bytes and the end can arrive in one read, so this comes after the write. A
        // 100000-byte file with 65536-byte chunks takes two passes: 65536 bytes, then 34464 with
        // end set, and the run succeeds.
        if (end && work.getSize() == 0) {
            if (m_log.m_verboseLogging)
                m_log.LogInfo("endOfStream..");
            result = true;
            break;
        }
        if (io.getPm() && io.getPm()->abortCheck(m_log))
            break;
    }
    // Runs on every way out of the loop, so a reader of the sink sees an end after a failed run
    // too. m_running is cleared only afterwards, so reads stay on the sink buffer until the sink
    // is closed.
    cls_closeSink(m_log);
    m_running = false;
    if (pmp.getPm()) {
        pmp.getPm()->progressInfo("stream", "finished");
        pmp.getPm()->progressInfoInt("success", result ? 1 : 0);
    }
    logSuccessFailure(result);
    return result;
}

} // namespace velmora
