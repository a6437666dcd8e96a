// HttpConnection: sending the request, reading the response header and body (RFC 9112
// sections 6 and 7).
#include <string.h>

#include "foundation/DataBufferView.h"
#include "foundation/LogBase.h"
#include "foundation/ProgressEvent.h"
#include "foundation/ProgressMonitor.h"
#include "foundation/WaitTime.h"
#include "http/HttpConnection.h"
#include "http/HttpControl.h"
#include "http/HttpRequestData.h"
#include "http/HttpResponseHeader.h"
#include "net/Socket2.h"
#include "net/TimeoutReason.h"
#include "system/DataOutput.h"
#include "system/FileDataSource.h"
#include "system/FileSys.h"
#include "system/OutputDataBuffer.h"
#include "system/Psdk.h"
#include "system/ReadUntilMatch.h"

namespace velmora {

namespace {

// The name VmHttp (and VmMht) give the limit of every send and read of an exchange.
const char kReadTimeoutProp[] = "ReadTimeout";

// The time-out line for a send or read that waited timeoutMs (the idle wait given to the
// socket layer, 0 meaning its wait without a practical limit).
void logReadTimeout(SocketParams &sp, unsigned int timeoutMs, const char *awaited, LogBase &log)
{
    TimeoutReason::logIfTimedOut(sp, log, TimeoutReason::effectiveReadWaitMs(timeoutMs), awaited, kReadTimeoutProp);
}

// While a response is read the exchange reports the receive rate of its body itself
// (m_rcvRate): the socket's own meter, which counts raw reads (TLS records, header bytes),
// is off, so the application sees one series of counts. It is on again for sending.
struct SocketMeterOff {
    LoggedSocket2 &sock;
    explicit SocketMeterOff(LoggedSocket2 &s) : sock(s) { sock.put_EnablePerf(false); }
    ~SocketMeterOff() { sock.put_EnablePerf(true); }
};

void logElapsed(LogBase &log, const char *name, unsigned int start)
{
    unsigned int now = Psdk::getTickCount();
    if (now >= start)
        log.LogDataUint32(name, now - start);
}

bool isHex(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

int hexVal(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return c - 'A' + 10;
}

// The Transfer-Encoding list names "chunked" (RFC 9112 section 6.1).
bool isChunked(HttpResponseHeader &rh)
{
    StringBuffer te;
    if (!rh.getHeaderFieldUtf8("transfer-encoding", te))
        return false;
    te.toLowerCase();
    return te.containsSubstring("chunked");
}

} // namespace

// ---- Sending ----

bool HttpConnection::sendPieces(const unsigned char *data, unsigned int n, unsigned int piece,
                                unsigned int timeoutMs, SocketParams &sp, _clsTcp &tcp, LogBase &log)
{
    return m_sock.sendBytes(data, n, piece, timeoutMs, tcp, log, sp);
}

bool HttpConnection::sendRequestHeader(StringBuffer &header, unsigned int timeoutMs, SocketParams &sp, _clsTcp &tcp,
                                       LogBase &log)
{
    if (!checkValid(102, log))
        return false;
    LogContextExitor ctx(log, "sendRequestHeader");
    unsigned int start = Psdk::getTickCount();
    bool ok;
    {
        PercentDoneOff off(sp.getPm());
        ok = sendPieces((const unsigned char *)header.getString(), header.getSize(), 4096, timeoutMs, sp, tcp, log);
    }
    logElapsed(log, "sendHeaderElapsedMs", start);
    if (!ok) {
        m_sendHeaderFailed = true;
        log.LogError("Failed to send HTTP request header.");
        logReadTimeout(sp, timeoutMs, "the server to take the request header", log);
        quickCloseHttpConnection(sp.getPm(), log, false);
        return false;
    }
    m_lastActivityTick = Psdk::getTickCount();
    return true;
}

namespace {
// The connection's socket as an output for the streamed request body.
class ConnectionBodyOutput : public _vmOutput {
public:
    ConnectionBodyOutput(HttpConnection &conn, unsigned timeoutMs, SocketParams &sp, _clsTcp &tcp)
        : m_conn(conn), m_timeoutMs(timeoutMs), m_sp(sp), m_tcp(tcp)
    {
    }
    bool _writeBytes(const char *data, unsigned n, _vmIoParams &, LogBase &log) override
    {
        return m_conn.socketHolder().sendBytes((const unsigned char *)data, n, HttpConnection::kSendPiece, m_timeoutMs,
                                               m_tcp, log, m_sp);
    }

private:
    HttpConnection &m_conn;
    unsigned m_timeoutMs;
    SocketParams &m_sp;
    _clsTcp &m_tcp;
};
} // namespace

bool HttpConnection::sendRequestBody(bool skip, int kind, HttpRequestData &data, unsigned int timeoutMs,
                                     SocketParams &sp, _clsTcp &tcp, LogBase &log)
{
    if (!checkValid(103, log))
        return false;
    if (skip || kind == 0)
        return true;
    LogContextExitor ctx(log, "sendRequestBody");
    if (log.m_verboseLogging) {
        log.LogDataUint32("idleTimeoutMs", timeoutMs);
        log.LogDataLong("rqdType", kind);
    }
    unsigned int start = Psdk::getTickCount();
    bool ok = true;
    if (kind == 5 && data.getNumParams() == 0)
        kind = data.m_altBody.getSize() ? 4 : 0;
    switch (kind) {
    case 1:
    case 5: {
        // Written to the socket as the pass goes: upload files are never held whole in
        // memory, and the pass that writes the bytes also counts them against the length the
        // header declared.
        ConnectionBodyOutput out(*this, timeoutMs, sp, tcp);
        ok = data.genMultipartFormDataOut(nullptr, nullptr, out, sp, log);
        break;
    }
    case 2:
        if (!log.m_uncommonOptions.containsSubstring("SendQueryParamsInPath")) {
            if (log.m_verboseLogging)
                log.LogDataSbN("encodedBody", data.m_encodedText, 1000);
            ok = sendPieces((const unsigned char *)data.m_encodedText.getString(), data.m_encodedText.getSize(), 4000,
                            timeoutMs, sp, tcp, log);
        }
        break;
    case 3: {
        // Exactly the bytes the header declared: the chunk, or the file from the offset on,
        // read in large pieces.
        XString path;
        path.appendUtf8(data.m_bodyFilePath.getString());
        bool sized = true;
        long long size = FileSys::fileSizeUtf8_64(data.m_bodyFilePath.getString(), nullptr, sized);
        long long n = data.m_fileChunkSize ? data.m_fileChunkSize : size - data.m_fileOffset;
        _vmFileDataSource src;
        ok = sized && n >= 0 && src.openDataSourceFile(path, log) &&
             (data.m_fileOffset == 0 || src.setFilePointer64(data.m_fileOffset, &log));
        if (ok && n > 0) {
            src.m_reportProgress = true;
            DataBuffer buf;
            ok = buf.ensureBuffer(kFileReadPiece);
            ConnectionBodyOutput out(*this, timeoutMs, sp, tcp);
            ok = ok && src.copyNToOutput2(out, n, (char *)buf.getData2(), kFileReadPiece, sp, timeoutMs, log);
        }
        break;
    }
    case 4:
        ok = sendPieces(data.m_altBody.getData2(), data.m_altBody.getSize(), kSendPiece, timeoutMs, sp, tcp, log);
        break;
    default:
        break;
    }
    logElapsed(log, "sendBodyElapsedMs", start);
    if (!ok) {
        log.LogError("Failed to send HTTP request body.");
        logReadTimeout(sp, timeoutMs, "the server to take the request body", log);
        quickCloseHttpConnection(sp.getPm(), log, false);
        return false;
    }
    return true;
}

// ---- Reading helpers ----

// Moves bytes that belong to the response in front of whatever the socket still holds, so
// every later read sees them first.
static void absorbPrebuffer(LoggedSocket2 &sock, DataBuffer *prebuffer)
{
    if (!prebuffer || prebuffer->getSize() == 0)
        return;
    Socket2 *s = sock.getSock2_careful();
    DataBufferView *view = s ? s->rumGetBuffer() : nullptr;
    if (!view)
        return;
    DataBuffer joined;
    joined.append(*prebuffer);
    joined.append(view->getViewData(), view->getViewSize());
    view->clear();
    view->append(joined);
    prebuffer->clear();
}

bool HttpConnection::readCrlfLine(DataBuffer *prebuffer, unsigned int maxLen, unsigned int timeoutMs,
                                  DataBuffer &line, SocketParams &sp, LogBase &log)
{
    line.clear();
    absorbPrebuffer(m_sock, prebuffer);
    if (!m_sock.getSock2_careful()) {
        // No socket: the line must lie wholly in the prebuffer.
        if (!prebuffer)
            return false;
        bool found = false;
        unsigned int idx = prebuffer->findBytesIdx((const unsigned char *)"\r\n", 2, found);
        if (!found || idx + 2 > maxLen)
            return false;
        line.appendRange(*prebuffer, 0, idx + 2);
        prebuffer->removeChunk(0, (int)(idx + 2));
        return true;
    }
    m_sock.outputReceivingDelim();
    sp.initFlags();
    bool ended = false;
    bool ok = ReadUntilMatchSrc::rumReceiveUntilMatchDb2(m_sock, "\r\n", 2, nullptr, 0, line, 65536, timeoutMs, 2,
                                                        ended, maxLen, sp, log);
    return ok && !ended && line.getSize() >= 2 && line.getSize() <= maxLen;
}

bool HttpConnection::receiveToOutput(long long n, bool untilClose, _vmOutput &out, bool discard,
                                     unsigned int timeoutMs, SocketParams &sp, LogBase &log)
{
    Socket2 *s = m_sock.getSock2_careful();
    if (!s)
        return untilClose;
    m_sock.outputReceivingDelim();
    sp.initFlags();
    DataBufferView *view = s->rumGetBuffer();
    // Bytes already waiting in the connection come first.
    unsigned int have = view ? view->getViewSize() : 0;
    if (have && n > 0) {
        unsigned int take = (long long)have < n ? have : (unsigned int)n;
        if (!discard && !out.writeBytes((const char *)view->getViewData(), take, sp, log))
            return false;
        countReceived(take, sp, log);
        view->addToViewIdx(take);
        n -= take;
    }
    unsigned int waitMs = timeoutMs ? timeoutMs : ReadUntilMatchSrc::kDefaultWaitMs;
    // A body into memory is received straight into the output's buffer (one copy less per
    // byte); anything else goes through a receive buffer and writeBytes.
    OutputDataBuffer *mem = (!discard && out.getOutputKind() == 1) ? static_cast<OutputDataBuffer *>(&out) : nullptr;
    DataBuffer buf;
    // A body of known length tells the socket how much is still owed, so that its wait can
    // take the bytes in larger batches; the hint is gone on every way out of here.
    struct BodyHint {
        SocketParams &sp;
        ~BodyHint() { sp.m_bodyBytesToCome = 0; }
    } hint{sp};
    while (n > 0) {
        buf.clear();
        unsigned int want = n < (long long)kReadPiece ? (unsigned int)n : kReadPiece;
        bool end = false;
        DataBuffer *direct = mem ? mem->appendTarget(want, log) : nullptr;
        DataBuffer &into = direct ? *direct : buf;
        unsigned int before = into.getSize();
        sp.m_bodyBytesToCome = untilClose ? 0 : (unsigned long long)n;
        bool ok = m_sock.rumReceiveBytes(into, want, waitMs, end, sp, log);
        unsigned int got = into.getSize() > before ? into.getSize() - before : 0;
        if (got) {
            unsigned int take = (long long)got < n ? got : (unsigned int)n;
            if (take < got && view)
                view->append(into.getData2() + before + take, got - take);
            if (direct) {
                direct->shorten(got - take);
                if (!mem->commitAppended(take, sp, log))
                    return false;
            } else if (!discard && !out.writeBytes((const char *)buf.getData2(), take, sp, log)) {
                return false;
            }
            countReceived(take, sp, log);
            n -= take;
        }
        if (n > 0 && (!ok || end || got == 0)) {
            if (untilClose && !sp.m_timedOut && !sp.m_aborted && (sp.m_closed || end || sp.m_tlsCloseNotify))
                return true;
            sp.logSocketResults("receiveToOutput", log);
            return false;
        }
    }
    return true;
}

bool HttpConnection::readExact(DataBuffer *prebuffer, long long n, _vmOutput &out, bool discard,
                               unsigned int timeoutMs, SocketParams &sp, LogBase &log)
{
    absorbPrebuffer(m_sock, prebuffer);
    if (prebuffer && prebuffer->getSize()) {
        // No socket to put them in front of: use them directly.
        unsigned int take = (long long)prebuffer->getSize() < n ? prebuffer->getSize() : (unsigned int)n;
        if (!discard && !out.writeBytes((const char *)prebuffer->getData2(), take, sp, log))
            return false;
        countReceived(take, sp, log);
        prebuffer->removeChunk(0, (int)take);
        n -= take;
    }
    if (n == 0)
        return true;
    return receiveToOutput(n, false, out, discard, timeoutMs, sp, log);
}

bool HttpConnection::readUntilClose(DataBuffer *prebuffer, long long maxSize, _vmOutput &out, bool discard,
                                    unsigned int timeoutMs, SocketParams &sp, LogBase &log)
{
    long long before = out.getByteCount64();
    long long ceiling = (maxSize > 0 && maxSize < kMaxUntilCloseSize) ? maxSize : kMaxUntilCloseSize;
    absorbPrebuffer(m_sock, prebuffer);
    if (prebuffer && prebuffer->getSize()) {
        if (!discard && !out.writeBytes((const char *)prebuffer->getData2(), prebuffer->getSize(), sp, log)) {
            log.LogError("Failed to write already-received bytes to output.");
            return false;
        }
        countReceived(prebuffer->getSize(), sp, log);
        prebuffer->clear();
    }
    bool ok = true;
    if (m_sock.getSock2_careful()) {
        LogContextExitor ctx(log, "readingUntilServerClosesConnection");
        log.LogInfo("Any errors reported within this context are not actual errors...");
        // One byte past the ceiling tells a body that ends there from one that goes on.
        ok = receiveToOutput(ceiling + 1, true, out, discard, timeoutMs, sp, log);
    }
    if (ok && !discard && out.getByteCount64() - before > ceiling) {
        log.LogError("Response body larger than MaxResponseSize property set by application.");
        log.LogDataInt64("MaxResponseSize", ceiling);
        return false;
    }
    return ok;
}

bool HttpConnection::parseChunkSizeLine(const char *line, unsigned int len, long long &size)
{
    size = 0;
    unsigned int i = 0;
    unsigned int digits = 0;
    while (i < len && isHex(line[i])) {
        if (++digits > 15)
            return false;
        size = size * 16 + hexVal(line[i]);
        ++i;
    }
    if (digits == 0)
        return false;
    while (i < len && (line[i] == ' ' || line[i] == '\t'))
        ++i;
    if (i == len)
        return true;
    if (line[i] != ';')
        return false;
    // chunk-ext (RFC 9112 section 7.1.1): ignored, but no control bytes.
    for (; i < len; ++i) {
        unsigned char c = (unsigned char)line[i];
        if ((c < 0x20 && c != '\t') || c == 0x7F)
            return false;
    }
    return true;
}

// ---- Header ----

bool HttpConnection::readResponseHeader(HttpControl &ctl, DataBuffer *prebuffer, DataBuffer &header,
                                        SocketParams &sp, LogBase &log)
{
    if (!checkValid(116, log))
        return false;
    LogContextExitor ctx(log, "readResponseHeader");
    SocketMeterOff meterOff(m_sock);
    header.clear();
    m_readHeaderFailed = false;
    unsigned int idleMs = WaitTime::idleWaitMs(ctl.m_readTimeoutMs);

    bool ok = false;
    absorbPrebuffer(m_sock, prebuffer);
    if (prebuffer && prebuffer->getSize()) {
        // No socket: the header must lie wholly in the prebuffer.
        bool found = false;
        unsigned int idx = prebuffer->findBytesIdx((const unsigned char *)"\r\n\r\n", 4, found);
        unsigned int tlen = 4;
        if (!found) {
            idx = prebuffer->findBytesIdx((const unsigned char *)"\n\n", 2, found);
            tlen = 2;
        }
        if (found && idx + tlen <= kMaxHeaderSize) {
            header.appendRange(*prebuffer, 0, idx + tlen);
            prebuffer->removeChunk(0, (int)(idx + tlen));
            ok = true;
        }
    } else if (m_sock.getSock2_careful()) {
        PercentDoneOff off(sp.getPm());
        m_sock.outputReceivingDelim();
        sp.initFlags();
        bool ended = false;
        ok = ReadUntilMatchSrc::rumReceiveUntilMatchDb2(m_sock, "\r\n\r\n", 4, "\n\n", 2, header, 65536, idleMs, 2,
                                                        ended, kMaxHeaderSize, sp, log) &&
             !ended && header.getSize() <= kMaxHeaderSize;
    }

    // A server that wants HTTP/2 answers a line of text instead of a status line.
    if (ok && header.getSize() >= 27 && memcmp(header.getData2(), "HTTP", 4) != 0) {
        StringBuffer first;
        first.appendN((const char *)header.getData2(), header.getSize() < 2000 ? header.getSize() : 2000);
        if (first.containsSubstring("Unexpected HTTP/1.x request"))
            ok = false;
    }
    if (!ok) {
        m_readHeaderFailed = true;
        log.LogError("Failed to read response header.");
        logReadTimeout(sp, idleMs, "the response header", log);
        quickCloseHttpConnection(sp.getPm(), log, false);
        if (header.getSize()) {
            unsigned int n = header.getSize() < 2000 ? header.getSize() : 2000;
            log.LogDataQP2("receivedBytesQP", header.getData2(), n);
            StringBuffer first;
            first.appendN((const char *)header.getData2(), n);
            if (first.containsSubstring("Unexpected HTTP/1.x request"))
                log.LogError("This server or URL expects an HTTP/2 request.  Velmora does not yet support HTTP/2.");
        }
        header.clear();
        return false;
    }
    m_lastActivityTick = Psdk::getTickCount();
    if (log.m_verboseLogging) {
        StringBuffer text;
        text.appendN((const char *)header.getData2(), header.getSize());
        log.LogDataSb("responseHeader", text);
    }
    if (ProgressMonitor *pm = sp.getPm()) {
        StringBuffer text;
        text.appendN((const char *)header.getData2(), header.getSize());
        pm->progressInfo("ResponseHeader", text.getString());
    }
    return true;
}

// ---- Body ----

namespace {

// Bytes an in-memory output (kind 1) can still take.
long long memoryRoom(_vmOutput &out)
{
    DataBuffer *db = static_cast<OutputDataBuffer &>(out).getBuffer_BECAREFUL();
    unsigned long long have = db ? db->getSize() : 0;
    unsigned long long most = OutputDataBuffer::maxDataSize();
    return have >= most ? 0 : (long long)(most - have);
}

} // namespace

bool HttpConnection::readResponseBody(HttpControl &ctl, HttpResult &result, DataBuffer *prebuffer, _vmOutput &out,
                                      bool discard, SocketParams &sp, LogBase &log)
{
    if (!checkValid(117, log))
        return false;
    LogContextExitor ctx(log, "readResponseBody");
    if (log.m_verboseLogging)
        log.LogDataBool("bDiscard", discard);
    HttpResponseHeader &rh = result.m_responseHeader;
    ProgressMonitor *pm = sp.getPm();
    // The body's receive rate: counted from zero, with a last report of the total on every
    // way out.
    struct RateReport {
        PerformanceMon &meter;
        ProgressMonitor *pm;
        LogBase &log;
        ~RateReport() { meter.endPerformanceChunk(pm, log); }
    } rateReport{m_rcvRate, pm, log};
    SocketMeterOff meterOff(m_sock);
    m_rcvRate.resetPerformanceMon(log);
    // Marks the start as the last report (nothing is sent for a count of 0), so the first
    // report comes one interval into the body, not with its first piece: a short body gets
    // exactly one report, its total.
    m_rcvRate.forcePerfUpdate(pm, log);
    // A size announced for an earlier body of the same output is no hint for this one.
    if (out.getOutputKind() == 1)
        static_cast<OutputDataBuffer &>(out).setExpectedEnd(0);
    // A body received into memory may have a thread making its pages present ahead of the
    // bytes (OutputDataBuffer.h); it ends on every way out, before the body is handed on.
    struct PrefaultEnd {
        _vmOutput &out;
        ~PrefaultEnd()
        {
            if (out.getOutputKind() == 1)
                static_cast<OutputDataBuffer &>(out).endPrefault();
        }
    } prefaultEnd{out};
    unsigned int idleMs = WaitTime::idleWaitMs(ctl.m_readTimeoutMs);
    long long maxSize = (long long)(ctl.m_maxResponseSize > 0x7FFFFFFFFFFFFFFFULL ? 0x7FFFFFFFFFFFFFFFULL
                                                                                    : ctl.m_maxResponseSize);
    int status = rh.getStatusCode();
    bool haveCl = rh.hasContentLength();
    long long cl = rh.getContentLength();
    bool chunked = isChunked(rh);
    if (haveCl) {
        if (log.m_verboseLogging)
            log.LogDataInt64("contentLength", cl);
        if (pm)
            pm->progressInfoInt64("ResponseContentLength", cl);
    }

    // RFC 9112 section 6.3: no body for 1xx, 204 and 304, whatever the fields say.
    if ((status >= 100 && status < 200) || status == 204 || status == 304) {
        if (log.m_verboseLogging)
            log.LogInfo("No response body to receive...");
        return true;
    }

    bool ok;
    if (chunked) {
        if (log.m_verboseLogging)
            log.LogInfo("Response is chunked.");
        // Both fields: chunked wins, and the connection is not reused (RFC 9112 6.3 item 3).
        if (haveCl)
            m_closeAfterResponse = true;
        if (pm)
            pm->progressInfo("HttpInfo", "Begin reading response body...");
        PercentDoneOff off(pm);
        ok = readChunkedResponse(idleMs, maxSize, prebuffer, out, discard, sp, log);
        if (!ok)
            quickCloseHttpConnection(pm, log, false);
        return ok;
    }

    if (haveCl) {
        if (cl == 0) {
            if (log.m_verboseLogging)
                log.LogInfo("No response body to receive...");
            return true;
        }
        if (maxSize > 0 && cl > maxSize) {
            log.LogError("Response body larger than MaxResponseSize property set by application.");
            log.LogDataInt64("MaxResponseSize", maxSize);
            quickCloseHttpConnection(pm, log, false);
            return false;
        }
        if (pm && ctl.m_percentDoneOnReceive)
            pm->progressReset(cl + pm->m_resumeOffset64, log);
        if (!discard && out.getOutputKind() == 1) {
            if (cl > memoryRoom(out)) {
                log.LogError("Response is too large for memory.");
                log.LogDataInt64("responseSize", cl);
                log.LogDataInt64("memoryLimit", (long long)OutputDataBuffer::maxDataSize());
                quickCloseHttpConnection(pm, log, false);
                return false;
            }
            // Room for the declared length, up to kMaxPresize: a length the server merely
            // declares never reserves more than that before its bytes arrive. Past it the
            // output goes straight to the declared end once the bytes have reached the
            // reservation (one more copy of kMaxPresize bytes at most, not one per growth
            // step).
            OutputDataBuffer &mem = static_cast<OutputDataBuffer &>(out);
            DataBuffer *db = mem.getBuffer_BECAREFUL();
            unsigned long long start = db ? db->getSize() : 0;
            unsigned long long want = (unsigned long long)(cl < kMaxPresize ? cl : kMaxPresize);
            unsigned long long room = OutputDataBuffer::roomFor(start + want);
            if (db && room <= 0xFFFFFFFFull && db->getBufSize() < room && !db->ensureBuffer((unsigned int)room)) {
                log.LogError("Failed to allocate memory for HTTP response data.");
                quickCloseHttpConnection(pm, log, false);
                return false;
            }
            mem.setExpectedEnd(start + (unsigned long long)cl);
        }
        if (pm)
            pm->progressInfo("HttpInfo", "Begin reading response body...");
        if (log.m_verboseLogging)
            log.LogDataInt64("numBytesToReceive", cl);
        ok = readExact(prebuffer, cl, out, discard, idleMs, sp, log);
        if (!ok) {
            log.LogError("Failed to read response body to output.");
            logReadTimeout(sp, idleMs, "the response body", log);
            quickCloseHttpConnection(pm, log, false);
        }
        return ok;
    }

    // Neither field: the body runs until the server closes (RFC 9112 6.3 item 8), whatever
    // the status.
    if (log.m_verboseLogging)
        log.LogInfo("Response has no content-length.");
    log.LogInfo("Non-chunked response with no Content-Length.");
    m_closeAfterResponse = true;
    ok = readUntilClose(prebuffer, maxSize, out, discard, idleMs, sp, log);
    if (!ok)
        logReadTimeout(sp, idleMs, "the response body", log);
    quickCloseHttpConnection(pm, log, false);
    return ok;
}

bool HttpConnection::readChunkedResponse(unsigned int timeoutMs, long long maxSize, DataBuffer *prebuffer,
                                         _vmOutput &out, bool discard, SocketParams &sp, LogBase &log)
{
    LogContextExitor ctx(log, "readChunkedResponse");
    ProgressMonitor *pm = sp.getPm();
    if (pm) {
        pm->progressInfo("HttpInfo", "Reading chunked response.");
        if (ProgressEvent *ev = pm->getProgEvent_CAREFUL())
            ev->pevHttpChunked();
    }
    // Every failure ends the connection: its remaining bytes cannot be framed.
    auto fail = [&](const char *reason) {
        log.LogError(reason);
        logReadTimeout(sp, timeoutMs, "the chunked response body", log);
        quickCloseHttpConnection(pm, log, false);
        return false;
    };
    DataBuffer line;
    long long total = 0;
    for (;;) {
        if (!readCrlfLine(prebuffer, kMaxChunkLineSize, timeoutMs, line, sp, log))
            return fail("Failed to get next chunk size.");
        long long size = 0;
        if (!parseChunkSizeLine((const char *)line.getData2(), line.getSize() - 2, size)) {
            log.LogDataQP2("chunkSizeLine", line.getData2(), line.getSize() < 200 ? line.getSize() : 200);
            return fail("Failed to get next chunk size.");
        }
        if (pm)
            pm->progressInfoInt64("ChunkSize", size);
        if (size == 0)
            break;
        if (!discard && maxSize > 0 && total + size > maxSize) {
            log.LogDataInt64("maxContentLength", maxSize);
            log.LogDataInt64("receivedSoFar", total);
            return fail("Chunked response is too large.");
        }
        // Into memory: a chunk that would pass what the buffer can hold is refused before
        // any of its bytes are read.
        if (!discard && out.getOutputKind() == 1 && size > memoryRoom(out)) {
            log.LogDataInt64("responseSize", total + size);
            log.LogDataInt64("memoryLimit", (long long)OutputDataBuffer::maxDataSize());
            return fail("Response is too large for memory.");
        }
        if (!readExact(prebuffer, size, out, discard, timeoutMs, sp, log))
            return fail("Failed to read chunk data.");
        total += size;
        if (!readCrlfLine(prebuffer, 2, timeoutMs, line, sp, log))
            return fail("Failed to read trailing CRLF after chunk.");
    }
    // The trailer section (RFC 9112 section 7.1.2): fields up to an empty line, read and
    // dropped; each line bounded as a size line, the whole section as a header.
    unsigned int trailerBytes = 0;
    for (;;) {
        if (!readCrlfLine(prebuffer, kMaxChunkLineSize, timeoutMs, line, sp, log))
            return fail("Failed to get next chunk size.");
        if (line.getSize() == 2)
            break;
        trailerBytes += line.getSize();
        if (trailerBytes > kMaxHeaderSize)
            return fail("Failed to get next chunk size.");
    }
    m_lastActivityTick = Psdk::getTickCount();
    return true;
}

bool HttpConnection::isContinueSuccess(DataBuffer &header, bool &redirect, LogBase &log)
{
    HttpResponseHeader rh;
    if (!rh.setRhFromDb(header, log)) {
        log.LogError("Received invalid Continue response header.");
        StringBuffer t;
        t.appendN((const char *)header.getData2(), header.getSize());
        log.LogDataSb("continueHdr", t);
        return false;
    }
    int s = rh.getStatusCode();
    if (s == 100) {
        log.LogInfo("Received 100 Continue response.");
        return true;
    }
    if (s == 301 || s == 302 || s == 303) {
        redirect = true;
        log.LogInfo("Received redirect response instead of 100-Continue.");
        return true;
    }
    log.LogError("Did not receive 100 Continue response.");
    StringBuffer t;
    t.appendN((const char *)header.getData2(), header.getSize());
    log.LogDataSb("continueHdr", t);
    return false;
}

} // namespace velmora
