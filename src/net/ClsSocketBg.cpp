// ClsSocket's own background operations: a DNS lookup, a connect, an accept, a send and a
// receive, each started on a detached thread of its own for one call, polled through its
// finished and success flags, and aborted through its progress monitor.
//
// Lifetime: each thread holds one reference to the object for its whole run, so the object
// outlives every operation; when the application lets the object go (releaseByApplication,
// which the handle's destruction calls) the running operations are aborted and the last
// release, the application's or a finishing thread's, frees the object. The in-progress and
// success flags and the busy count are atomic: they are written by the threads and read by
// the calling thread without the object's lock.
//
// Locks: the send and receive threads hold the object's lock for their whole work; the DNS,
// connect and accept threads take it only to pick up or store the connection, and work on a
// reference of their own to it.
#include "net/ClsSocket.h"

#include <new>

#include "encoding/CharsetNaming.h"
#include "foundation/DataBuffer.h"
#include "foundation/DetachedThread.h"
#include "foundation/LogBase.h"
#include "foundation/ProgressMonitor.h"
#include "net/Socket2.h"
#include "net/SocketParams.h"
#include "net/VelmoraSocket.h"
#include "system/Psdk.h"

namespace velmora {

namespace {

// Releases one reference to a connection at scope end.
class ConnRef {
public:
    explicit ConnRef(Socket2 *s) : m_s(s) {}
    ~ConnRef()
    {
        if (m_s)
            m_s->decRefCount();
    }
    Socket2 *get() const { return m_s; }

private:
    Socket2 *m_s;
};

} // namespace

// ---------------- Exclusion checks ----------------

// The operations that refuse a new one, in the order their messages are checked.
bool ClsSocket::backgroundRefuses(bool send, bool receive, LogBase &log)
{
    const char *msg = nullptr;
    if (m_bgConnect.inProgress)
        msg = "Async connect already in progress.";
    else if (m_bgAccept.inProgress)
        msg = "Async accept already in progress.";
    else if (send && m_bgSend.inProgress)
        msg = "Async send already in progress.";
    else if (receive && m_bgReceive.inProgress)
        msg = "Async receive already in progress.";
    if (msg)
        log.LogError(msg);
    return msg != nullptr;
}

bool ClsSocket::backgroundInProgress(LogBase &log) { return backgroundRefuses(true, true, log); }
bool ClsSocket::backgroundBlocksReading(LogBase &log) { return backgroundRefuses(false, true, log); }
bool ClsSocket::backgroundBlocksSending(LogBase &log) { return backgroundRefuses(true, false, log); }

void ClsSocket::BgOp::begin()
{
    inProgress = true;
    success = false;
    pm->clearAbort();
    log.ClearLog();
}

// ---------------- Starting, running, ending ----------------

bool ClsSocket::startBackground(BgKind kind, BgOp &op)
{
    // Called under the lock with the arguments stored.
    incRefCount();
    bool started = startDetachedThread([this, kind] { runBackground(kind); });
    if (!started) {
        m_log.LogError("Failed to create thread.");
        op.inProgress = false;
        decRefCount();
    }
    logSuccessFailure(started);
    return started;
}

void ClsSocket::runBackground(BgKind kind)
{
    BgOp *op = nullptr;
    switch (kind) {
    case kBgDns: op = &m_bgDns; break;
    case kBgConnect: op = &m_bgConnect; break;
    case kBgAccept: op = &m_bgAccept; break;
    case kBgSend: op = &m_bgSend; break;
    case kBgReceive: op = &m_bgReceive; break;
    }
    // The send and receive workers hold the object's lock for their whole work; their flags
    // are lowered before the lock is let go, so a call that waited for the lock finds the
    // operation finished rather than refusing because of it. The lock is let go before the
    // thread's reference, which may be the last.
    {
        const bool locked = kind == kBgSend || kind == kBgReceive;
        CritSecExitor cs(locked ? static_cast<VelmoraCritSec *>(this) : nullptr);
        bool ok = false;
        if (m_magic == kValidMarker) {
            try {
                switch (kind) {
                case kBgDns: ok = doAsyncDns(); break;
                case kBgConnect: ok = doAsyncConnect(); break;
                case kBgAccept: ok = doAsyncAccept(); break;
                case kBgSend: ok = doAsyncSend(); break;
                case kBgReceive: ok = doAsyncReceive(); break;
                }
            } catch (...) {
                ok = false;
            }
        }
        op->success = ok;
        op->inProgress = false;
    }
    // The thread's reference; the last one frees the object.
    decRefCount();
}

void ClsSocket::abortBackgroundOperations()
{
    m_bgDns.pm->forceAsyncAbort();
    m_bgConnect.pm->forceAsyncAbort();
    m_bgAccept.pm->forceAsyncAbort();
    m_bgSend.pm->forceAsyncAbort();
    m_bgReceive.pm->forceAsyncAbort();
}

void ClsSocket::releaseByApplication()
{
    abortBackgroundOperations();
    decRefCount();
}

// ---------------- Start methods ----------------

bool ClsSocket::AsyncDnsStart(XString &hostname, int maxWaitMs)
{
    SelectedMember sel(*this);
    if (sel)
        return sel->AsyncDnsStart(hostname, maxWaitMs);
    // The refusals are decided before the lock is taken: a background send or receive holds
    // the lock for its whole work, and a refusal should not wait for it.
    LogContextExitor ctx(*this, "AsyncDnsStart");
    if (m_bgDns.inProgress) {
        m_log.LogError("Async DNS lookup already in progress.");
        return false;
    }
    CritSecExitor cs(*this);
    if (m_bgDns.inProgress)
        return false;
    m_bgDns.begin();
    m_asyncDnsHost.copyFromX(hostname);
    m_asyncDnsMaxWaitMs = maxWaitMs;
    m_asyncDnsResult.clear();
    checkCreate(m_bgDns.log);
    return startBackground(kBgDns, m_bgDns);
}

bool ClsSocket::AsyncConnectStart(XString &hostname, int port, bool ssl, int maxWaitMs)
{
    SelectedMember sel(*this);
    if (sel)
        return sel->AsyncConnectStart(hostname, port, ssl, maxWaitMs);
    LogContextExitor ctx(*this, "AsyncConnectStart");
    if (backgroundInProgress(m_log))
        return false;
    CritSecExitor cs(*this);
    if (backgroundInProgress(m_log))
        return false;
    m_bgConnect.begin();
    m_asyncConnectHost.copyFromX(hostname);
    m_asyncConnectPort = port;
    m_asyncConnectTls = ssl;
    m_asyncConnectMaxWaitMs = maxWaitMs;
    return startBackground(kBgConnect, m_bgConnect);
}

bool ClsSocket::AsyncAcceptStart(int maxWaitMs)
{
    SelectedMember sel(*this);
    if (sel)
        return sel->AsyncAcceptStart(maxWaitMs);
    LogContextExitor ctx(*this, "AsyncAcceptStart");
    if (backgroundInProgress(m_log))
        return false;
    CritSecExitor cs(*this);
    if (backgroundInProgress(m_log))
        return false;
    m_bgAccept.begin();
    m_asyncAcceptMaxWaitMs = maxWaitMs;
    if (m_asyncAcceptedSock2) {
        m_asyncAcceptedSock2->decRefCount();
        m_asyncAcceptedSock2 = nullptr;
    }
    return startBackground(kBgAccept, m_bgAccept);
}

bool ClsSocket::AsyncSendBytes(DataBuffer &data)
{
    SelectedMember sel(*this);
    if (sel)
        return sel->AsyncSendBytes(data);
    LogContextExitor ctx(*this, "AsyncSendBytes");
    if (backgroundBlocksSending(m_log))
        return false;
    CritSecExitor cs(*this);
    if (backgroundBlocksSending(m_log))
        return false;
    if (data.getSize() == 0) {
        m_log.LogError("Trying to send 0 bytes.");
        return false;
    }
    if (!m_asyncSendBytes)
        return false;
    m_bgSend.begin();
    m_asyncSendBytes->clear();
    if (!m_asyncSendBytes->append(data)) {
        m_bgSend.inProgress = false;
        return false;
    }
    return startBackground(kBgSend, m_bgSend);
}

bool ClsSocket::AsyncSendString(XString &text)
{
    SelectedMember sel(*this);
    if (sel)
        return sel->AsyncSendString(text);
    LogContextExitor ctx(*this, "AsyncSendString");
    if (backgroundBlocksSending(m_log))
        return false;
    CritSecExitor cs(*this);
    if (backgroundBlocksSending(m_log))
        return false;
    if (text.isEmpty()) {
        m_log.LogError("Sending 0 length string; nothing to send...");
        return false;
    }
    DataBuffer bytes;
    _vmCharset charset;
    charset.setByName(m_stringCharset.getUtf8());
    text.getConverted(charset, bytes);
    if (bytes.getSize() == 0) {
        m_log.LogDataX("charset", m_stringCharset);
        m_log.LogError("Size after converting to charset is zero..");
        return false;
    }
    if (!m_asyncSendBytes)
        return false;
    m_bgSend.begin();
    m_asyncSendBytes->clear();
    if (!m_asyncSendBytes->append(bytes)) {
        m_bgSend.inProgress = false;
        return false;
    }
    return startBackground(kBgSend, m_bgSend);
}

namespace {

const char *receiveStartName(int kind)
{
    switch (kind) {
    case 1: return "AsyncReceiveBytes";
    case 2: return "AsyncReceiveBytesN";
    case 3: return "AsyncReceiveString";
    case 4: return "AsyncReceiveToCRLF";
    default: return "AsyncReceiveUntilMatch";
    }
}

} // namespace

bool ClsSocket::startReceive(int kind, unsigned int count, XString *match)
{
    SelectedMember sel(*this);
    if (sel)
        return sel->startReceive(kind, count, match);
    LogContextExitor ctx(*this, receiveStartName(kind));
    if (backgroundBlocksReading(m_log)) {
        m_receiveFailReason = 1;
        return false;
    }
    CritSecExitor cs(*this);
    if (backgroundBlocksReading(m_log)) {
        m_receiveFailReason = 1;
        return false;
    }
    if (!m_asyncReceivedBytes)
        return false;
    m_bgReceive.begin();
    m_asyncReceiveKind = kind;
    m_asyncReceiveCount = count;
    if (match)
        m_asyncMatchString.copyFromX(*match);
    m_asyncReceivedBytes->clear();
    m_asyncReceivedString.clear();
    return startBackground(kBgReceive, m_bgReceive);
}

bool ClsSocket::AsyncReceiveBytes() { return startReceive(1, 0, nullptr); }
bool ClsSocket::AsyncReceiveBytesN(unsigned int n) { return startReceive(2, n, nullptr); }
bool ClsSocket::AsyncReceiveString() { return startReceive(3, 0, nullptr); }
bool ClsSocket::AsyncReceiveToCRLF() { return startReceive(4, 0, nullptr); }
bool ClsSocket::AsyncReceiveUntilMatch(XString &match) { return startReceive(5, 0, &match); }

// ---------------- Aborts ----------------

void ClsSocket::AsyncDnsAbort()
{
    SelectedMember sel(*this);
    if (sel) {
        sel->AsyncDnsAbort();
        return;
    }
    m_bgDns.pm->forceAsyncAbort();
    Psdk::sleepMs(10);
}

void ClsSocket::AsyncConnectAbort()
{
    SelectedMember sel(*this);
    if (sel)
        sel->AsyncConnectAbort();
    else
        m_bgConnect.pm->forceAsyncAbort();
}

void ClsSocket::AsyncAcceptAbort()
{
    SelectedMember sel(*this);
    if (sel)
        sel->AsyncAcceptAbort();
    else
        m_bgAccept.pm->forceAsyncAbort();
}

void ClsSocket::AsyncSendAbort()
{
    SelectedMember sel(*this);
    if (sel) {
        sel->AsyncSendAbort();
        return;
    }
    m_bgSend.pm->forceAsyncAbort();
    Psdk::sleepMs(10);
}

void ClsSocket::AsyncReceiveAbort()
{
    SelectedMember sel(*this);
    if (sel) {
        sel->AsyncReceiveAbort();
        return;
    }
    m_bgReceive.pm->forceAsyncAbort();
    Psdk::sleepMs(10);
}

// ---------------- Results ----------------

void ClsSocket::get_AsyncDnsResult(XString &out)
{
    SelectedMember sel(*this);
    if (sel) {
        sel->get_AsyncDnsResult(out);
        return;
    }
    CritSecExitor cs(*this);
    out.copyFromX(m_asyncDnsResult);
}

void ClsSocket::get_AsyncReceivedString(XString &out)
{
    SelectedMember sel(*this);
    if (sel) {
        sel->get_AsyncReceivedString(out);
        return;
    }
    CritSecExitor cs(*this);
    out.copyFromX(m_asyncReceivedString);
}

void ClsSocket::get_AsyncReceivedBytes(DataBuffer &out)
{
    SelectedMember sel(*this);
    if (sel) {
        sel->get_AsyncReceivedBytes(out);
        return;
    }
    out.clear();
    CritSecExitor cs(*this);
    if (m_asyncReceivedBytes)
        out.append(*m_asyncReceivedBytes);
}

void ClsSocket::getBgLog(BgOp &op, XString &out)
{
    CritSecExitor cs(*this);
    StringBuffer text;
    op.log.getText(text);
    text.toCRLF();
    out.clear();
    out.appendUtf8(text.getString());
}

void ClsSocket::get_AsyncDnsLog(XString &out)
{
    SelectedMember sel(*this);
    if (sel)
        sel->get_AsyncDnsLog(out);
    else
        getBgLog(m_bgDns, out);
}

void ClsSocket::get_AsyncConnectLog(XString &out)
{
    SelectedMember sel(*this);
    if (sel)
        sel->get_AsyncConnectLog(out);
    else
        getBgLog(m_bgConnect, out);
}

void ClsSocket::get_AsyncAcceptLog(XString &out)
{
    SelectedMember sel(*this);
    if (sel)
        sel->get_AsyncAcceptLog(out);
    else
        getBgLog(m_bgAccept, out);
}

void ClsSocket::get_AsyncSendLog(XString &out)
{
    SelectedMember sel(*this);
    if (sel)
        sel->get_AsyncSendLog(out);
    else
        getBgLog(m_bgSend, out);
}

void ClsSocket::get_AsyncReceiveLog(XString &out)
{
    SelectedMember sel(*this);
    if (sel)
        sel->get_AsyncReceiveLog(out);
    else
        getBgLog(m_bgReceive, out);
}

// The finished and success flags, read without the lock.

bool ClsSocket::get_AsyncDnsFinished()
{
    SelectedMember sel(*this);
    return sel ? sel->get_AsyncDnsFinished() : !m_bgDns.inProgress;
}

bool ClsSocket::get_AsyncDnsSuccess()
{
    SelectedMember sel(*this);
    return sel ? sel->get_AsyncDnsSuccess() : m_bgDns.success.load();
}

bool ClsSocket::get_AsyncConnectFinished()
{
    SelectedMember sel(*this);
    return sel ? sel->get_AsyncConnectFinished() : !m_bgConnect.inProgress;
}

bool ClsSocket::get_AsyncConnectSuccess()
{
    SelectedMember sel(*this);
    return sel ? sel->get_AsyncConnectSuccess() : m_bgConnect.success.load();
}

bool ClsSocket::get_AsyncAcceptFinished()
{
    SelectedMember sel(*this);
    return sel ? sel->get_AsyncAcceptFinished() : !m_bgAccept.inProgress;
}

bool ClsSocket::get_AsyncAcceptSuccess()
{
    SelectedMember sel(*this);
    return sel ? sel->get_AsyncAcceptSuccess() : m_bgAccept.success.load();
}

bool ClsSocket::get_AsyncSendFinished()
{
    SelectedMember sel(*this);
    return sel ? sel->get_AsyncSendFinished() : !m_bgSend.inProgress;
}

bool ClsSocket::get_AsyncSendSuccess()
{
    SelectedMember sel(*this);
    return sel ? sel->get_AsyncSendSuccess() : m_bgSend.success.load();
}

bool ClsSocket::get_AsyncReceiveFinished()
{
    SelectedMember sel(*this);
    return sel ? sel->get_AsyncReceiveFinished() : !m_bgReceive.inProgress;
}

bool ClsSocket::get_AsyncReceiveSuccess()
{
    SelectedMember sel(*this);
    return sel ? sel->get_AsyncReceiveSuccess() : m_bgReceive.success.load();
}

ClsSocket *ClsSocket::AsyncAcceptSocket()
{
    SelectedMember sel(*this);
    if (sel)
        return sel->AsyncAcceptSocket();
    CritSecExitor cs(*this);
    if (!m_asyncAcceptedSock2)
        return nullptr;
    ClsSocket *s = new (std::nothrow) ClsSocket(m_asyncAcceptedSock2);
    if (!s)
        return nullptr;
    m_asyncAcceptedSock2->SetObjectId(s->m_objectId);
    m_asyncAcceptedSock2 = nullptr;
    s->put_TcpNoDelay(m_tcpNoDelay);
    if (!m_sndBufSystemDefault)
        s->put_SoSndBuf((int)m_soSndBuf);
    if (!m_rcvBufSystemDefault)
        s->put_SoRcvBuf((int)m_soRcvBuf);
    s->m_trust = m_trust;
    return s;
}

// ---------------- The workers ----------------

bool ClsSocket::doAsyncDns()
{
    LogBase &log = m_bgDns.log;
    LogContextExitor ctx(log, "asyncDnsLookup");
    if (!checkCreate(log))
        return false;
    ConnRef conn(getSocket2(log));
    if (!conn.get())
        return false;
    StringBuffer host;
    int maxWaitMs;
    {
        CritSecExitor cs(*this);
        host.append(m_asyncDnsHost.getUtf8());
        maxWaitMs = m_asyncDnsMaxWaitMs;
    }
    SocketParams params(m_bgDns.pm);
    XString address;
    bool ok;
    {
        BusyScope busy(*this);
        ok = conn.get()->getUnderlyingVelmoraSocket2()->dnsLookup(host, (unsigned int)maxWaitMs, params, log,
                                                                  address);
    }
    CritSecExitor cs(*this);
    if (ok)
        m_asyncDnsResult.copyFromX(address);
    else
        checkDeleteDisconnected(params, log);
    return ok;
}

bool ClsSocket::doAsyncConnect()
{
    LogBase &log = m_bgConnect.log;
    LogContextExitor ctx(log, "asyncConnect");
    if (!checkRecreate(true, m_bgConnect.pm, log))
        return false;
    ConnRef conn(getSocket2(log));
    if (!conn.get() || !conn.get()->isValidRefCounted())
        return false;
    StringBuffer host;
    int port;
    bool tls;
    {
        CritSecExitor cs(*this);
        host.append(m_asyncConnectHost.getUtf8());
        port = m_asyncConnectPort;
        tls = m_asyncConnectTls;
        m_connectTimeoutMs = m_asyncConnectMaxWaitMs;
    }
    log.LogData("hostname", host.getString());
    log.LogDataLong("port", port);
    log.LogDataBool("ssl", tls);
    SocketParams params(m_bgConnect.pm);
    bool ok;
    {
        BusyScope busy(*this);
        ok = conn.get()->socket2Connect(host, port, tls, *this, (unsigned int)m_maxReadIdleMs, params, log);
    }
    if (ok && !conn.get()->isValidRefCounted())
        ok = false;
    if (ok) {
        if (m_tcpNoDelay)
            conn.get()->setTcpNoDelay(true, log);
        if (!m_sndBufSystemDefault)
            conn.get()->setSoSndBuf(m_soSndBuf, log);
        if (!m_rcvBufSystemDefault)
            conn.get()->setSoRcvBuf(m_soRcvBuf, log);
        conn.get()->logSocketOptions(log);
    } else {
        CritSecExitor cs(*this);
        if (params.m_connectFailReason)
            m_connectFailReason = params.m_connectFailReason;
    }
    return ok;
}

bool ClsSocket::doAsyncAccept()
{
    LogBase &log = m_bgAccept.log;
    LogContextExitor ctx(log, "asyncAcceptNextConnection");
    Socket2 *listener;
    int listenPort;
    {
        CritSecExitor cs(*this);
        listenPort = m_listenPort;
        listener = m_sock2;
        if (listener)
            listener->incRefCount();
        if (m_asyncAcceptedSock2) {
            m_asyncAcceptedSock2->decRefCount();
            m_asyncAcceptedSock2 = nullptr;
        }
    }
    ConnRef conn(listener);
    log.LogDataLong("listenPort", listenPort);
    if (!listener || listenPort == 0) {
        log.LogError("Need to first Listen on a port");
        return false;
    }
    listener->put_IdleTimeoutMs((unsigned int)m_maxReadIdleMs);
    SocketParams params(m_bgAccept.pm);
    Socket2 *accepted;
    {
        BusyScope busy(*this);
        accepted = listener->acceptNextConnectionHB(m_ssl, *this, false, (unsigned int)m_asyncAcceptMaxWaitMs,
                                                    params, log);
    }
    if (!accepted)
        return false;
    if (m_tcpNoDelay)
        accepted->setTcpNoDelay(true, log);
    CritSecExitor cs(*this);
    if (m_asyncAcceptedSock2)
        m_asyncAcceptedSock2->decRefCount();
    m_asyncAcceptedSock2 = accepted;
    return true;
}

bool ClsSocket::doAsyncSend()
{
    CritSecExitor cs(*this);
    LogBase &log = m_bgSend.log;
    LogContextExitor ctx(log, "asyncSend");
    if (!m_sock2) {
        log.LogError("No connection is established");
        return false;
    }
    ConnRef conn(getSocket2(log));
    SocketParams params(m_bgSend.pm);
    unsigned int sent = 0;
    bool ok;
    {
        BusyScope busy(*this);
        ok = conn.get()->s2_SendBytes2(m_asyncSendBytes->getData2(), m_asyncSendBytes->getSize(),
                                       (unsigned int)m_sendPacketSize, false, (unsigned int)m_maxSendIdleMs, sent,
                                       log, params);
    }
    if (!ok) {
        if (sent > 0 && params.m_timedOut) {
            log.LogError("Timeout after partial send.");
            log.LogDataLong("numBytesSent", (long)sent);
            log.LogDataLong("numBytesUnsent", (long)(m_asyncSendBytes->getSize() - sent));
        }
        checkDeleteDisconnected(params, log);
    }
    return ok;
}

bool ClsSocket::doAsyncReceive()
{
    CritSecExitor cs(*this);
    LogBase &log = m_bgReceive.log;
    LogContextExitor ctx(log, "asyncReceive");
    if (!m_sock2) {
        log.LogError("No connection is established");
        return false;
    }
    ConnRef conn(getSocket2(log));
    Socket2 &s = *conn.get();
    SocketParams params(m_bgReceive.pm);
    BusyScope busy(*this);
    DataBuffer &bytes = *m_asyncReceivedBytes;
    switch (m_asyncReceiveKind) {
    case 1:
        if (s.getRumAlreadyBufferedSize() > 0) {
            s.takeRumBuffered(bytes);
            return true;
        }
        return s.receiveBytes2a(bytes, (unsigned int)m_receivePacketSize, (unsigned int)m_maxReadIdleMs, params,
                                log);
    case 2:
        if (m_asyncReceiveCount == 0 || (int)m_asyncReceiveCount < 0) {
            log.LogError("Requested invalid number of bytes to receive");
            return false;
        }
        return receiveN(s, m_asyncReceiveCount, bytes, params, log);
    case 3: {
        m_asyncReceivedString.clear();
        DataBuffer got;
        if (s.getRumAlreadyBufferedSize() > 0)
            s.takeRumBuffered(got);
        else if (!readSome(s, got, params, log))
            return false;
        return bytesToText(got, m_asyncReceivedString, false, log);
    }
    case 4: {
        m_asyncReceivedString.clear();
        XString crlf;
        crlf.setFromUtf8("\r\n");
        return receiveUntilMatchX(crlf, m_asyncReceivedString, m_bgReceive.pm, log);
    }
    case 5:
        m_asyncReceivedString.clear();
        if (m_asyncMatchString.isEmpty()) {
            log.LogError("Match string is empty");
            return false;
        }
        return receiveUntilMatchX(m_asyncMatchString, m_asyncReceivedString, m_bgReceive.pm, log);
    default:
        return false;
    }
}

} // namespace velmora
