// Socket2: sending, receiving, read-until-match, the read-ahead buffer and the stream
// interfaces (the connection as an output, a data source and a read-until-match source).
#include "net/Socket2.h"
#include "ssh/SshTransport.h"

#include "compress/Deflate.h"
#include "foundation/LogBase.h"
#include "foundation/ProgressMonitor.h"
#include "foundation/XString.h"
#include "net/SocketParams.h"
#include "system/BufferedStreams.h"
#include "system/Psdk.h"
#include "tls/SChannelVelmora.h"

#include <string.h>

namespace velmora {

namespace {

bool abortRequested(SocketParams &params, LogBase &log)
{
    return params.m_pm && params.m_pm->abortCheck(log);
}

// The abort message of byte sends, the bulk sender's whole-block sends among them.
const char kSendBytes2Aborted[] = "Socket SendBytes2 aborted by application.";

} // namespace

// ---------------- Sending ----------------

bool Socket2::sendLocked(const unsigned char *data, unsigned int length, unsigned int chunkSize, bool noWait,
                         unsigned int maxWaitMs, unsigned int &sent, const char *abortText, LogBase &log,
                         SocketParams &params, bool capChunks)
{
    sent = 0;
    params.m_connKind = (unsigned int)m_kind;
    bool ok;
    if (m_sshTunnel) {
        ok = sshSend(data, length, chunkSize, noWait, maxWaitMs, sent, log, params);
    } else {
        CritSecExitor lock(m_sendLock);
        if (m_kind == kKindTls) {
            if (!checkWaitForTlsRenegotiate(maxWaitMs, params, log))
                return false;
            ok = m_tls->scSendBytes(data, length, maxWaitMs, sent, log, params);
        } else {
            ok = m_sock.sockSend(data, length, chunkSize, capChunks, noWait, maxWaitMs, sent, log, params);
        }
    }
    if (ok && abortRequested(params, log)) {
        log.LogError(abortText);
        return false;
    }
    return ok;
}

bool Socket2::s2_SendBytes2(const unsigned char *data, unsigned int length, unsigned int chunkSize, bool noWait,
                            unsigned int maxWaitMs, unsigned int &sent, LogBase &log, SocketParams &params)
{
    return sendLocked(data, length, chunkSize, noWait, maxWaitMs, sent, kSendBytes2Aborted, log, params);
}

bool Socket2::s2_SendBytes(DataBuffer const &data, unsigned int chunkSize, bool noWait, unsigned int maxWaitMs,
                           unsigned int &sent, LogBase &log, SocketParams &params)
{
    return sendLocked(data.getData2(), data.getSize(), chunkSize, noWait, maxWaitMs, sent,
                      "Socket SendBytes aborted by application.", log, params);
}

bool Socket2::s2_SendString(StringBuffer const &text, unsigned int chunkSize, unsigned int maxWaitMs,
                            unsigned int &sent, LogBase &log, SocketParams &params)
{
    return sendLocked((const unsigned char *)text.getString(), text.getSize(), chunkSize, false, maxWaitMs, sent,
                      "Socket SendString aborted by application.", log, params);
}

bool Socket2::s2_SendSmallString(StringBuffer const &text, unsigned int chunkSize, unsigned int maxWaitMs,
                                 LogBase &log, SocketParams &params)
{
    unsigned int sent = 0;
    return s2_SendString(text, chunkSize, maxWaitMs, sent, log, params);
}

bool Socket2::s2_sendFewBytes(const unsigned char *data, unsigned int length, unsigned int maxWaitMs, LogBase &log,
                              SocketParams &params)
{
    if (length == 0)
        return true;
    unsigned int wait = (maxWaitMs >= 1 && maxWaitMs < 3000) ? 3000 : maxWaitMs;
    unsigned int sent = 0;
    bool ok = s2_SendBytes2(data, length, 2048, false, wait, sent, log, params);
    if (sent != length) {
        log.LogError("Did not send all of the bytes.");
        log.LogDataUint32("numBytesToSend", length);
        log.LogDataUint32("numActuallySent", sent);
        return false;
    }
    return ok;
}

bool Socket2::s2_sendManyBytes(const unsigned char *data, unsigned int length, unsigned int chunkSize,
                               unsigned int maxWaitMs, LogBase &log, SocketParams &params)
{
    unsigned int sent = 0;
    bool ok = s2_SendBytes2(data, length, chunkSize, false, maxWaitMs, sent, log, params);
    if (!ok && sent != 0 && params.hasOnlyTimeout()) {
        log.LogError("Timeout after partial send.");
        log.LogDataUint32("numBytesSent", sent);
        log.LogDataUint32("numBytesUnsent", length - sent);
    }
    return ok;
}

bool Socket2::_writeBytes(const char *data, unsigned n, _vmIoParams &io, LogBase &log)
{
    if (!io.isSocketParams()) {
        log.LogError("Internal error: Socket/IO params not valid.");
        return false;
    }
    SocketParams &params = static_cast<SocketParams &>(io);
    unsigned int sent = 0;
    bool ok = s2_SendBytes2((const unsigned char *)data, n, 4096, false, m_idleTimeoutMs, sent, log, params);
    if (!ok && sent != 0 && sent < n && params.hasOnlyTimeout() && m_idleTimeoutMs >= 1 && m_idleTimeoutMs <= 1499) {
        unsigned int more = 0;
        return s2_SendBytes2((const unsigned char *)data + sent, n - sent, 4096, false, m_idleTimeoutMs, more, log,
                             params);
    }
    return ok;
}

bool Socket2::SendOnSocketFromSource(_vmDataSource &source, unsigned int chunkSize, unsigned int maxWaitMs,
                                     LogBase &log, SocketParams &params, PerformanceMon *, bool progressTexts,
                                     unsigned int &bytesPerSec, long long &totalSent, long long expectedTotal,
                                     unsigned int &percentDone, DataBuffer *lastBytes, _vmSendOnSocketCb *cb)
{
    LogContextExitor ctx(log, "sendOnSocketFromSource", log.m_verboseLogging);
    unsigned int piece = chunkSize == 0 ? 65535 : (chunkSize < 4000 ? 4000 : (chunkSize > 2000000 ? 2000000 : chunkSize));
    DataBuffer buf;
    if (!buf.ensureBuffer(piece + 32)) {
        log.LogError("Failed to allocate send buffer.");
        return false;
    }
    char *p = (char *)buf.getData2();
    bytesPerSec = 0;
    unsigned int startTick = Psdk::getTickCount();
    long long sinceStart = 0;
    bool texts = progressTexts && params.m_pm;
    bool result = true;
    for (;;) {
        if (source.endOfStream())
            break;
        unsigned int n = 0;
        bool end = false;
        bool readOk = source.readSource(p, piece, n, end, params, maxWaitMs, log);
        if (!readOk || n == 0) {
            result = readOk;
            break;
        }
        if (texts) {
            StringBuffer t;
            t.append(n);
            t.append(" bytes");
            params.m_pm->progressInfo("SendOnSocketFromSource", t.getString());
        }
        // The whole block read from the source goes to the kernel in one send() (the default
        // chunk of small sends would take four calls for each 64 KiB block).
        unsigned int sent = 0;
        if (!sendLocked((const unsigned char *)p, n, n, false, maxWaitMs, sent, kSendBytes2Aborted, log, params,
                        false)) {
            bool recovered = false;
            if (sent != 0 && params.hasOnlyTimeout()) {
                log.LogError("Timeout after partial send.");
                log.LogDataUint32("numBytesSent", sent);
                log.LogDataUint32("numBytesUnsent", n - sent);
                if (maxWaitMs >= 1 && maxWaitMs <= 1499 && sent < n) {
                    unsigned int more = 0;
                    recovered = s2_SendBytes2((const unsigned char *)p + sent, n - sent, 2048, false, maxWaitMs, more,
                                              log, params);
                }
            }
            if (!recovered) {
                log.LogError("Failed to send on socket from source.");
                if (texts)
                    params.m_pm->progressInfo("SendOnSocketFromSource", "Failed.");
                return false;
            }
        }
        if (lastBytes) {
            unsigned int k = n < 16 ? n : 16;
            lastBytes->clear();
            lastBytes->append(p + n - k, k);
        }
        totalSent += n;
        sinceStart += n;
        if (expectedTotal <= 0) {
            percentDone = 0;
        } else {
            long long t = totalSent, e = expectedTotal;
            while (e > 1000000) {
                e /= 10;
                t /= 10;
            }
            percentDone = e > 0 ? (unsigned int)(t * 100 / e) : 0;
        }
        unsigned int now = Psdk::getTickCount();
        if (now > startTick)
            bytesPerSec = (unsigned int)(sinceStart * 1000 / (long long)(now - startTick));
        else if (now < startTick) {
            startTick = now;
            sinceStart = 0;
        }
        if (abortRequested(params, log)) {
            log.LogError("Socket send aborted by heartbeat callback");
            if (texts)
                params.m_pm->progressInfo("SendOnSocketFromSource", "Aborted by application callback.");
            return false;
        }
        if (cb && !cb->_sendOnSock_cb(params, log))
            return false;
    }
    if (texts) {
        StringBuffer t;
        t.append("Finished, success=");
        t.append(result ? 1 : 0);
        params.m_pm->progressInfo("SendOnSocketFromSource", t.getString());
    }
    return result;
}

bool Socket2::SendZlibOnSocketFromSource(_vmDataSource &source, unsigned int, unsigned int maxWaitMs, LogBase &log,
                                         SocketParams &params, PerformanceMon *, unsigned int &, long long &)
{
    if (!params.isSocketParams()) {
        log.LogError("Internal error in SendZlibOnSocketFromSource; need a SocketParams object.");
        return false;
    }
    BufferedOutput out;
    out.put_Output(this);
    if (!VelmoraDeflate::deflateFromSource(true, source, out, 6, false, params, maxWaitMs, log)) {
        log.LogError("deflateFromSource failed.");
        return false;
    }
    return out.flush(params, log);
}

// ---------------- Receiving ----------------

bool Socket2::receiveBytes2a(DataBuffer &out, unsigned int maxBytes, unsigned int maxWaitMs, SocketParams &params,
                             LogBase &log)
{
    CritSecExitor lock(m_recvLock);
    params.initFlags();
    if (m_sshTunnel)
        return sshReceive(out, maxWaitMs, params, log);
    if (m_kind == kKindTls)
        return tlsReceive(out, maxWaitMs, params, log);
    if (maxBytes == 0)
        maxBytes = 4096;
    unsigned char *dst = out.getAppendPtr(maxBytes);
    if (!dst) {
        log.LogError("Unable to allocate memory for reading the socket.");
        log.LogDataUint32("bufSize", maxBytes);
        return false;
    }
    unsigned int n = maxBytes;
    bool ok = m_sock.sockRecv_nb(dst, n, false, maxWaitMs, params, log);
    if (ok && n) {
        out.addToSize(n);
        m_receivedCount += n;
    }
    return ok;
}

bool Socket2::receiveAtLeastNBytes(DataBuffer &out, unsigned int minSize, unsigned int maxPerRead,
                                   unsigned int maxWaitMs, SocketParams &params, LogBase &log)
{
    while (out.getSize() < minSize) {
        if (!receiveBytes2a(out, maxPerRead, maxWaitMs, params, log))
            return false;
    }
    return true;
}

void Socket2::receiveToOutput_N(_vmOutput &out, unsigned int bufSize, long long count, unsigned int maxWaitMs,
                                PerformanceMon *meter, SocketParams &params, bool &outputFailed,
                                unsigned int &bytesPerSec, long long &total, LogBase &log)
{
    CritSecExitor lock(m_recvLock);
    params.initFlags();
    outputFailed = false;
    // Bytes already read ahead belong to the output first.
    long long remaining = count;
    unsigned int buffered = m_readAhead.getViewSize();
    if (buffered) {
        unsigned int take = buffered;
        if (count > 0 && (long long)take > count)
            take = (unsigned int)count;
        DataBuffer head;
        {
            CritSecExitor ra(m_readAheadLock);
            m_readAhead.takeNBytes(take, head);
        }
        if (!out.writeDb(head, params, log)) {
            outputFailed = true;
            return;
        }
        total += take;
        if (count > 0) {
            remaining -= take;
            if (remaining == 0)
                return;
        }
    }
    long long before = total;
    if (m_sshTunnel) {
        // The channel's data goes to the output until the count is reached or the channel
        // ends (count 0: until the end).
        DataBuffer piece;
        for (;;) {
            piece.clear();
            if (!sshReceive(piece, maxWaitMs, params, log))
                break;
            if (piece.getSize() == 0) {
                if (maxWaitMs == 0xBEDA3570)
                    break;
                continue;
            }
            unsigned int n = piece.getSize();
            if (remaining > 0 && (long long)n > remaining) {
                addRumBuffered(piece.getData2() + remaining, n - (unsigned int)remaining);
                piece.shorten(n - (unsigned int)remaining);
                n = (unsigned int)remaining;
            }
            if (!out.writeDb(piece, params, log)) {
                outputFailed = true;
                break;
            }
            total += n;
            if (remaining > 0) {
                remaining -= n;
                if (remaining == 0)
                    break;
            }
        }
    } else if (m_kind == kKindTls)
        m_tls->scReceiveToOutput(out, remaining, maxWaitMs, meter, outputFailed, bytesPerSec, total, params, log);
    else
        m_sock.sockReceiveToOutput(out, remaining, bufSize, meter != nullptr, outputFailed, bytesPerSec, total,
                                   maxWaitMs, params, log);
    m_receivedCount += total - before;
}

void Socket2::receiveToOutput(_vmOutput &out, unsigned int bufSize, unsigned int maxWaitMs, PerformanceMon *meter,
                              SocketParams &params, bool &outputFailed, unsigned int &bytesPerSec, long long &total,
                              LogBase &log)
{
    receiveToOutput_N(out, bufSize, 0, maxWaitMs, meter, params, outputFailed, bytesPerSec, total, log);
}

bool Socket2::receiveUntilMatchSb(StringBuffer &match, StringBuffer &out, unsigned int maxWaitMs,
                                  SocketParams &params, LogBase &log)
{
    CritSecExitor lock(m_recvLock);
    params.initFlags();
    bool ended = false;
    return ReadUntilMatchSrc::rumReceiveUntilMatchSb(*this, match, out, 2048, maxWaitMs, 2, ended, params, log);
}

bool Socket2::receiveUntilMatchDb(const char *match, const char *alt, DataBuffer &out, unsigned int maxWaitMs,
                                  SocketParams &params, LogBase &log)
{
    if (!match || !*match)
        return false;
    CritSecExitor lock(m_recvLock);
    params.initFlags();
    bool ended = false;
    return ReadUntilMatchSrc::rumReceiveUntilMatchDb(*this, match, (unsigned)strlen(match), alt,
                                                     alt ? (unsigned)strlen(alt) : 0, out, 65536, maxWaitMs, 2,
                                                     ended, params, log);
}

bool Socket2::waitForDataHB(unsigned int maxWaitMs, SocketParams &params, LogBase &log)
{
    if (m_readAhead.getViewSize() != 0 && !m_listening)
        return true;
    if (m_sshTunnel)
        return sshWaitForData(maxWaitMs, params, log);
    if (m_kind == kKindTls)
        return m_tls->waitForDataHB(maxWaitMs, params, log);
    return m_sock.waitReadableMsHB(maxWaitMs, params, log);
}

bool Socket2::pollDataAvailable(SocketParams &params, LogBase &log)
{
    if (m_readAhead.getViewSize() != 0)
        return true;
    if (m_sshTunnel)
        return sshWaitForData(0xBEDA3570, params, log);
    if (m_kind == kKindTls)
        return m_tls->pollDataAvailable(params, log);
    return m_sock.pollDataAvailable(params, log);
}

bool Socket2::tlsReceive(DataBuffer &out, unsigned int maxWaitMs, SocketParams &params, LogBase &log)
{
    const unsigned int before = out.getSize();
    bool renegotiated = false;
    bool closeNotify = false;
    // A poll-once wait reads nothing when no record is waiting.
    if (maxWaitMs == 0xBEDA3570 && !m_tls->pollDataAvailable(params, log))
        return true;
    bool ok = m_tls->scReceiveBytes(out, maxWaitMs, false, renegotiated, params, log, closeNotify);
    m_receivedCount += out.getSize() - before;
    if (closeNotify && out.getSize() == before) {
        // The peer ended TLS: nothing more will come.
        params.m_tlsCloseNotify = true;
        params.m_closed = true;
        return false;
    }
    return ok;
}

// ---------------- Read-ahead buffer ----------------

void Socket2::clearRumBuffer()
{
    CritSecExitor lock(m_readAheadLock);
    m_readAhead.clear();
}

void Socket2::takeRumBuffered(DataBuffer &out)
{
    CritSecExitor lock(m_readAheadLock);
    out.append(m_readAhead.getViewData(), m_readAhead.getViewSize());
    m_readAhead.clear();
}

void Socket2::copyRumBuffered(DataBuffer &out)
{
    CritSecExitor lock(m_readAheadLock);
    out.append(m_readAhead.getViewData(), m_readAhead.getViewSize());
}

void Socket2::addRumBuffered(const unsigned char *data, unsigned int n)
{
    CritSecExitor lock(m_readAheadLock);
    m_readAhead.append(data, n);
}

bool Socket2::takeFromReadAhead(char *dst, unsigned int capacity, unsigned int &got)
{
    CritSecExitor lock(m_readAheadLock);
    unsigned int have = m_readAhead.getViewSize();
    got = have < capacity ? have : capacity;
    if (got == 0)
        return false;
    memcpy(dst, m_readAhead.getViewData(), got);
    m_readAhead.addToViewIdx(got);
    return true;
}

// ---------------- Stream interfaces ----------------

bool Socket2::rumReceiveBytes(DataBuffer &out, unsigned maxBytes, unsigned waitMs, bool &endOfData, _vmIoParams &io,
                              LogBase &log)
{
    endOfData = false;
    if (!io.isSocketParams()) {
        log.LogError("Internal error: Socket/IO params not valid.");
        return false;
    }
    SocketParams &params = static_cast<SocketParams &>(io);
    unsigned int wait = waitMs;
    if (waitMs == 0) {
        if (!pollDataAvailable(params, log))
            return false;
        wait = 30000;
    }
    unsigned int before = out.getSize();
    if (!receiveBytes2a(out, maxBytes, wait, params, log))
        return false;
    if (out.getSize() == before) {
        unsigned int start = Psdk::getTickCount();
        while (out.getSize() == before) {
            unsigned int now = Psdk::getTickCount();
            if (now < start)
                return false;
            if (now - start >= wait) {
                log.LogError("Timed out......");
                params.m_timedOut = true;
                return false;
            }
            if (!receiveBytes2a(out, maxBytes, wait, params, log))
                return false;
        }
    }
    endOfData = params.m_sshChannelEof;
    return true;
}

bool Socket2::_readSource(char *buf, unsigned maxBytes, unsigned &numRead, bool &endOfData, _vmIoParams &io,
                          unsigned waitMs, LogBase &log)
{
    if (!io.isSocketParams()) {
        log.LogError("Internal error: Socket/IO params not valid.");
        return false;
    }
    SocketParams &params = static_cast<SocketParams &>(io);
    endOfData = false;
    numRead = 0;
    if (!buf || maxBytes == 0)
        return false;
    CritSecExitor lock(m_recvLock);
    // Bytes a read-until-match left behind come first, then the source buffer's.
    if (m_sourceBuf.getSize() == 0 && takeFromReadAhead(buf, maxBytes, numRead))
        return true;
    while (m_sourceBuf.getSize() == 0) {
        if (!receiveBytes2a(m_sourceBuf, 4096, waitMs, params, log)) {
            params.logSocketResults("receiveBytesFailure", log);
            log.LogDataUint32("numBytesInBufferAfterFail", m_sourceBuf.getSize());
            endOfData = true;
            return false;
        }
    }
    unsigned int n = m_sourceBuf.getSize() < maxBytes ? m_sourceBuf.getSize() : maxBytes;
    memcpy(buf, m_sourceBuf.getData2(), n);
    if (n == m_sourceBuf.getSize())
        m_sourceBuf.clear();
    else
        m_sourceBuf.removeChunk(0, (int)n);
    numRead = n;
    endOfData = params.hasAnyError();
    return true;
}

bool Socket2::_readSourceDb(DataBuffer &out, bool &endOfData, _vmIoParams &io, unsigned, unsigned waitMs,
                            LogBase &log)
{
    if (!io.isSocketParams()) {
        log.LogError("Internal error: Socket/IO params not valid.");
        return false;
    }
    SocketParams &params = static_cast<SocketParams &>(io);
    endOfData = false;
    CritSecExitor lock(m_recvLock);
    if (m_readAhead.getViewSize() != 0) {
        takeRumBuffered(out);
        return true;
    }
    if (m_sourceBuf.getSize() != 0) {
        bool ok = out.append(m_sourceBuf);
        m_sourceBuf.clear();
        return ok;
    }
    unsigned int before = out.getSize();
    for (;;) {
        if (!receiveBytes2a(out, 4096, waitMs, params, log))
            break;
        if (out.getSize() != before)
            return true;
    }
    if (log.m_verboseLogging)
        params.logSocketResults("_readSourceDb", log);
    endOfData = true;
    return false;
}

bool Socket2::_endOfStream()
{
    if (m_readAhead.getViewSize() != 0 || m_sourceBuf.getSize() != 0)
        return false;
    LogNull nullLog;
    return !isSock2Connected(true, nullLog);
}

} // namespace velmora
