// ClsSocket: the checks of the transfer frame, the fail reasons, the byte-send engine, the
// text and small sends, CheckWriteable and the session log.
#include "net/ClsSocket.h"

#include "api/ClsBinData.h"
#include "api/ClsStringBuilder.h"
#include "encoding/CharsetNaming.h"
#include "encoding/ClsEncode.h"
#include "foundation/LogBase.h"
#include "foundation/ProgressMonitor.h"
#include "net/Socket2.h"
#include "net/SocketParams.h"
#include "net/TimeoutReason.h"
#include "net/VelmoraSocket.h"

#include <string.h>

namespace velmora {

// ---------------- Shared checks and codes ----------------

bool ClsSocket::noConnectionForSending(LogBase &log)
{
    if (m_sock2)
        return true;
    log.LogError("No connection is established");
    m_inSend = false;
    m_lastMethodFailed = true;
    m_sendFailReason = 2;
    return false;
}

bool ClsSocket::noConnectionForReceiving(LogBase &log)
{
    if (m_sock2 && !m_sock2->isValidRefCounted()) {
        m_sock2 = nullptr;
        VelmoraSocket::noteHandleChange();
    }
    if (m_sock2)
        return true;
    log.LogError("No connection is established");
    m_lastMethodFailed = true;
    m_receiveFailReason = 2;
    return false;
}

bool ClsSocket::anotherReader(LogBase &log)
{
    if (!m_inReceive)
        return false;
    log.LogError("Another thread is already reading this socket.");
    m_lastMethodFailed = true;
    m_receiveFailReason = 12;
    return true;
}

bool ClsSocket::anotherWriter(LogBase &log)
{
    if (!m_inSend)
        return false;
    log.LogError("Another thread is already writing this socket.");
    m_lastMethodFailed = true;
    m_sendFailReason = 12;
    return true;
}

bool ClsSocket::backgroundRefusesTransfer(bool send, LogBase &log)
{
    if (!(send ? backgroundBlocksSending(log) : backgroundBlocksReading(log)))
        return false;
    m_lastMethodFailed = true;
    if (send) {
        m_inSend = false;
        m_sendFailReason = 1;
    } else {
        m_receiveFailReason = 1;
    }
    return true;
}

void ClsSocket::failReasonFromParams(SocketParams &params, int &reason)
{
    if (params.m_timedOut)
        reason = 5;
    else if (params.m_aborted)
        reason = 6;
    else if (params.m_socketError == 1)
        reason = 7;
    else if (params.m_socketError == 2)
        reason = 8;
    else if (params.m_fatalError)
        reason = 9;
    else if (params.m_tlsTruncated)
        reason = 13;
    else if (params.m_closed)
        reason = 10;
}

namespace {
// The milliseconds an idle limit of the socket object waits (0: without a practical limit;
// the poll marker: one poll).
unsigned int idleLimitWaitMs(int ms)
{
    if ((unsigned int)ms == VelmoraSocket::kPollOnce)
        return 0;
    return TimeoutReason::effectiveReadWaitMs(ms > 0 ? (unsigned int)ms : 0u);
}
} // namespace

void ClsSocket::setSendFailReason(SocketParams &params, LogBase &log)
{
    setSendFailReason(params);
    TimeoutReason::logIfTimedOut(params, log, idleLimitWaitMs(m_maxSendIdleMs), "the peer to take the data",
                                 "MaxSendIdleMs");
}

void ClsSocket::setReceiveFailReason(SocketParams &params, LogBase &log)
{
    setReceiveFailReason(params);
    TimeoutReason::logIfTimedOut(params, log, idleLimitWaitMs(m_maxReadIdleMs), "data from the peer",
                                 "MaxReadIdleMs");
}

bool ClsSocket::finishTransfer(bool ok, bool send)
{
    logSuccessFailure(ok);
    if (!ok) {
        m_lastMethodFailed = true;
        int &code = send ? m_sendFailReason : m_receiveFailReason;
        if (code == 0)
            code = 3;
    }
    return ok;
}

// ---------------- Session log ----------------

void ClsSocket::sessionLog(const char *name, const unsigned char *data, unsigned int n)
{
    if (m_keepSessionLog && data && n)
        m_sessionLog.append2(name, data, n, 0);
}

void ClsSocket::sessionLog(const char *name, const DataBuffer &buf, unsigned int from)
{
    if (m_keepSessionLog && buf.getSize() > from)
        m_sessionLog.append1(name, buf, from);
}

void ClsSocket::get_SessionLog(XString &out)
{
    SelectedMember sel(*this);
    if (sel) {
        sel->get_SessionLog(out);
        return;
    }
    XString enc;
    {
        CritSecExitor cs(*this);
        enc.copyFromX(m_sessionLogEncoding);
    }
    m_sessionLog.toString(enc.isEmpty() ? "esc" : enc.getUtf8(), out);
}

void ClsSocket::ClearSessionLog()
{
    SelectedMember sel(*this);
    if (sel) {
        sel->ClearSessionLog();
        return;
    }
    m_lastMethodFailed = false;
    m_sessionLog.clear();
}

// ---------------- Byte sends ----------------

bool ClsSocket::clsSockSendBytes(const unsigned char *data, unsigned int length, SocketParams &params, LogBase &log)
{
    LogContextExitor ctx(log, "sendBytes");
    params.initFlags();
    m_lastMethodFailed = false;
    m_sendFailReason = 0;
    if (!noConnectionForSending(log))
        return false;
    if (!data || length == 0) {
        log.LogError("Size of data to send is zero.");
        m_lastMethodFailed = true;
        m_sendFailReason = 4;
        return false;
    }
    sessionLog("SendBytes", data, length);
    log.LogDataUint32("numBytes", length);
    unsigned int sent = 0;
    bool ok;
    {
        BusyScope busy(*this);
        ok = m_sock2->s2_SendBytes2(data, length, (unsigned int)m_sendPacketSize, false,
                                    (unsigned int)m_maxSendIdleMs, sent, log, params);
    }
    setSendFailReason(params, log);
    if (ok)
        return true;
    if (sent != 0 && params.hasOnlyTimeout()) {
        log.LogError("Timeout after partial send.");
        log.LogDataUint32("numBytesSent", sent);
        log.LogDataUint32("numBytesUnsent", length - sent);
    }
    checkDeleteDisconnected(params, log);
    m_lastMethodFailed = true;
    return false;
}

bool ClsSocket::SendBytes(DataBuffer &data, ProgressEvent *ev)
{
    SelectedMember sel(*this);
    if (sel)
        return sel->SendBytes(data, ev);
    CritSecExitor cs(*this);
    m_lastMethodFailed = false;
    m_sendFailReason = 0;
    LogContextExitor ctx(*this, "SendBytes");
    if (anotherWriter(m_log))
        return false;
    m_inSend = true;
    if (backgroundRefusesTransfer(true, m_log))
        return false;
    ProgressMonitorPtr pmp(ev, (unsigned)m_heartbeatMs.load(), (unsigned)m_percentDoneScale.load(), data.getSize());
    SocketParams params(pmp.getPm());
    bool ok = clsSockSendBytes(data.getData2(), data.getSize(), params, m_log);
    m_inSend = false;
    return finishTransfer(ok, true);
}

bool ClsSocket::SendBd(ClsBinData &bd, unsigned int offset, unsigned int count, ProgressEvent *ev)
{
    SelectedMember sel(*this);
    if (sel)
        return sel->SendBd(bd, offset, count, ev);
    CritSecExitor cs(*this);
    m_lastMethodFailed = false;
    m_sendFailReason = 0;
    LogContextExitor ctx(*this, "SendBd");
    if (anotherWriter(m_log))
        return false;
    m_inSend = true;
    if (backgroundRefusesTransfer(true, m_log))
        return false;
    DataBuffer &bytes = bd.bytes();
    unsigned int size = bytes.getSize();
    unsigned int n = offset >= size ? 0 : ((count != 0 && count <= size - offset) ? count : size - offset);
    if (n == 0)
        m_log.LogError("Nothing to send.");
    ProgressMonitorPtr pmp(ev, (unsigned)m_heartbeatMs.load(), (unsigned)m_percentDoneScale.load(), n);
    SocketParams params(pmp.getPm());
    bool ok = clsSockSendBytes(n ? bytes.getData2() + offset : nullptr, n, params, m_log);
    m_inSend = false;
    return finishTransfer(ok, true);
}

bool ClsSocket::SendBytesENC(XString &encoded, XString &encoding, ProgressEvent *ev)
{
    SelectedMember sel(*this);
    if (sel)
        return sel->SendBytesENC(encoded, encoding, ev);
    CritSecExitor cs(*this);
    m_lastMethodFailed = false;
    m_sendFailReason = 0;
    LogContextExitor ctx(*this, "SendBytesENC");
    if (anotherWriter(m_log))
        return false;
    if (backgroundRefusesTransfer(true, m_log))
        return false;
    _clsEncode enc;
    enc.put_EncodingMode(encoding);
    DataBuffer bytes;
    if (!enc.decodeBinary(encoded, bytes, false, m_log)) {
        m_log.LogError("Failed to decode input string.");
        m_sendFailReason = 11;
        return finishTransfer(false, true);
    }
    m_inSend = true;
    ProgressMonitorPtr pmp(ev, (unsigned)m_heartbeatMs.load(), (unsigned)m_percentDoneScale.load(), bytes.getSize());
    SocketParams params(pmp.getPm());
    bool ok = clsSockSendBytes(bytes.getData2(), bytes.getSize(), params, m_log);
    m_inSend = false;
    return finishTransfer(ok, true);
}

// ---------------- Text sends ----------------

bool ClsSocket::SendString(XString &text, ProgressEvent *ev)
{
    SelectedMember sel(*this);
    if (sel)
        return sel->SendString(text, ev);
    CritSecExitor cs(*this);
    m_lastMethodFailed = false;
    m_sendFailReason = 0;
    LogContextExitor ctx(*this, "SendString");
    if (anotherWriter(m_log))
        return false;
    m_inSend = true;
    if (backgroundRefusesTransfer(true, m_log) || !noConnectionForSending(m_log))
        return false;
    bool ok = sendStringX(text, ev, m_log);
    m_inSend = false;
    return ok;
}

bool ClsSocket::SendSb(ClsStringBuilder &sb, ProgressEvent *ev)
{
    SelectedMember sel(*this);
    if (sel)
        return sel->SendSb(sb, ev);
    CritSecExitor cs(*this);
    m_lastMethodFailed = false;
    m_sendFailReason = 0;
    LogContextExitor ctx(*this, "SendSb");
    if (anotherWriter(m_log))
        return false;
    m_inSend = true;
    if (backgroundRefusesTransfer(true, m_log) || !noConnectionForSending(m_log))
        return false;
    XString text;
    sb.copyText(text);
    bool ok = sendStringX(text, ev, m_log);
    m_inSend = false;
    return ok;
}

bool ClsSocket::sendStringX(XString &text, ProgressEvent *ev, LogBase &log)
{
    if (text.isEmpty()) {
        log.LogError("Size of data to send is zero.");
        m_lastMethodFailed = true;
        m_sendFailReason = 4;
        return false;
    }
    _vmCharset cs;
    cs.setByName(m_stringCharset.getUtf8());
    DataBuffer bytes;
    text.getConverted(cs, bytes);
    if (m_log.m_verboseLogging) {
        log.LogDataLong("codePage", cs.getCodePage());
        log.LogDataUint32("sizeUtf8", text.getSizeUtf8());
        log.LogDataX("charset", m_stringCharset);
        log.LogDataUint32("numBytes", bytes.getSize());
    }
    if (bytes.getSize() == 0) {
        log.LogError("Size of data to send is zero..");
        m_sendFailReason = 11;
        m_lastMethodFailed = true;
        return false;
    }
    ProgressMonitorPtr pmp(ev, (unsigned)m_heartbeatMs.load(), (unsigned)m_percentDoneScale.load(), bytes.getSize());
    SocketParams params(pmp.getPm());
    sessionLog("SendString", bytes, 0);
    unsigned int sent = 0;
    bool ok;
    {
        BusyScope busy(*this);
        ok = m_sock2->s2_SendBytes(bytes, (unsigned int)m_sendPacketSize, false, (unsigned int)m_maxSendIdleMs, sent,
                                   log, params);
    }
    setSendFailReason(params, log);
    if (!ok) {
        if (sent != 0 && params.hasOnlyTimeout()) {
            log.LogError("Timeout after partial send.");
            log.LogDataUint32("numBytesSent", sent);
            log.LogDataUint32("numBytesUnsent", bytes.getSize() - sent);
        }
        checkDeleteDisconnected(params, log);
    }
    return finishTransfer(ok, true);
}

// ---------------- Small sends ----------------

bool ClsSocket::sendFew(const char *name, const unsigned char *bytes, unsigned int n, ProgressEvent *ev)
{
    CritSecExitor cs(*this);
    m_lastMethodFailed = false;
    m_sendFailReason = 0;
    LogContextExitor ctx(*this, name);
    if (anotherWriter(m_log))
        return false;
    m_inSend = true;
    if (backgroundRefusesTransfer(true, m_log) || !noConnectionForSending(m_log))
        return false;
    if (strcmp(name, "SendCount") == 0)
        m_log.LogDataBool("BigEndian", m_bigEndian);
    sessionLog(name, bytes, n);
    ProgressMonitorPtr pmp(ev, (unsigned)m_heartbeatMs.load(), (unsigned)m_percentDoneScale.load(), 0);
    SocketParams params(pmp.getPm());
    bool ok;
    {
        BusyScope busy(*this);
        ok = m_sock2->s2_sendFewBytes(bytes, n, (unsigned int)m_maxSendIdleMs, m_log, params);
    }
    setSendFailReason(params, m_log);
    if (!ok)
        checkDeleteDisconnected(params, m_log);
    m_inSend = false;
    return finishTransfer(ok, true);
}

bool ClsSocket::SendByte(int value, ProgressEvent *ev)
{
    SelectedMember sel(*this);
    if (sel)
        return sel->SendByte(value, ev);
    unsigned char b = (unsigned char)(value & 0xFF);
    return sendFew("SendByte", &b, 1, ev);
}

bool ClsSocket::SendInt16(int value, bool bigEndian, ProgressEvent *ev)
{
    SelectedMember sel(*this);
    if (sel)
        return sel->SendInt16(value, bigEndian, ev);
    unsigned int v = (unsigned int)value & 0xFFFF;
    unsigned char b[2];
    b[bigEndian ? 0 : 1] = (unsigned char)(v >> 8);
    b[bigEndian ? 1 : 0] = (unsigned char)v;
    return sendFew("SendInt16", b, 2, ev);
}

bool ClsSocket::SendInt32(int value, bool bigEndian, ProgressEvent *ev)
{
    SelectedMember sel(*this);
    if (sel)
        return sel->SendInt32(value, bigEndian, ev);
    unsigned int v = (unsigned int)value;
    unsigned char b[4];
    for (int i = 0; i < 4; ++i)
        b[bigEndian ? i : 3 - i] = (unsigned char)(v >> (24 - 8 * i));
    return sendFew("SendInt32", b, 4, ev);
}

bool ClsSocket::SendCount(int count, ProgressEvent *ev)
{
    SelectedMember sel(*this);
    if (sel)
        return sel->SendCount(count, ev);
    // BigEndian true (the default) puts the least significant byte first, as it always has:
    // two objects with the same setting understand each other.
    unsigned int v = (unsigned int)count;
    unsigned char b[4];
    for (int i = 0; i < 4; ++i)
        b[m_bigEndian ? i : 3 - i] = (unsigned char)(v >> (8 * i));
    return sendFew("SendCount", b, 4, ev);
}

int ClsSocket::CheckWriteable(int maxWaitMs, ProgressEvent *ev)
{
    SelectedMember sel(*this);
    if (sel)
        return sel->CheckWriteable(maxWaitMs, ev);
    CritSecExitor cs(*this);
    LogContextExitor ctx(*this, "CheckWriteable");
    if (!m_sock2)
        return -1;
    ProgressMonitorPtr pmp(ev, (unsigned)m_heartbeatMs.load(), (unsigned)m_percentDoneScale.load(), 0);
    SocketParams params(pmp.getPm());
    BusyScope busy(*this);
    VelmoraSocket *s = m_sock2->getUnderlyingVelmoraSocket2();
    return s->waitWriteableMsHB((unsigned int)maxWaitMs, false, false, params, m_log) ? 1 : 0;
}

} // namespace velmora
