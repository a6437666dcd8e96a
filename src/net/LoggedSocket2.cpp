// LoggedSocket2: the held connection, the session log and its markers, and the recorded
// sends and reads.
#include "net/LoggedSocket2.h"

#include "foundation/LogBase.h"
#include "foundation/StringBuffer.h"
#include "foundation/StringHelpers.h"
#include "net/Socket2.h"
#include "net/SocketParams.h"
#include "net/TcpSettings.h"
#include "ssh/SshTransport.h"
#include "system/FileDataSource.h"
#include "system/OutputDataBuffer.h"
#include "tls/SChannelVelmora.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <unistd.h>

namespace velmora {

namespace {

const char *const kMarkers[4] = {"", "\r\n---- Sending ----\r\n", "\r\n---- Received ----\r\n",
                                 "\r\n---- Not Connected ----\r\n"};

const char *const kSecretFields[3] = {"Authorization:", "Proxy-Authorization:", "Cookie:"};

} // namespace

LoggedSocket2::LoggedSocket2() : m_sock2(nullptr), m_lastDelim(kDelimNone), m_logToFile(false), m_logToMemory(false)
{
}

LoggedSocket2::~LoggedSocket2()
{
    releaseSock();
}

void LoggedSocket2::releaseSock()
{
    if (m_sock2) {
        m_sock2->decRefCount();
        m_sock2 = nullptr;
    }
}

Socket2 *LoggedSocket2::replaceWithNew()
{
    releaseSock();
    Socket2 *s = Socket2::createNewSocket2(0);
    if (s) {
        s->incRefCount();
        m_sock2 = s;
        if (m_trust && s->getTlsChannel())
            s->getTlsChannel()->setTrustSource(m_trust);
    }
    return s;
}

void LoggedSocket2::setSessionLogFilename(XString &path)
{
    m_sessionLogPath.copyFromX(path);
    m_logToFile = !path.isEmpty();
}

void LoggedSocket2::maskSecrets(const unsigned char *data, unsigned int n, DataBuffer &out)
{
    unsigned int i = 0;
    while (i < n) {
        // At the start of a line: a secret field keeps its name and loses its value.
        bool masked = false;
        for (const char *field : kSecretFields) {
            unsigned int len = (unsigned int)strlen(field);
            if (n - i >= len && vmStrNICmp((const char *)data + i, field, len) == 0) {
                out.append(data + i, len);
                out.append(" ****", 5);
                i += len;
                while (i < n && data[i] != '\r' && data[i] != '\n')
                    ++i;
                masked = true;
                break;
            }
        }
        if (masked)
            continue;
        unsigned int start = i;
        while (i < n && data[i] != '\n')
            ++i;
        if (i < n)
            ++i;
        out.append(data + start, i - start);
    }
}

void LoggedSocket2::appendToSinks(const unsigned char *data, unsigned int n)
{
    if (m_logToMemory)
        m_sessionLogData.append(data, n);
    if (m_logToFile && !m_sessionLogPath.isEmpty()) {
        // A session log holds traffic: readable by its owner only. Failures are silent.
        int fd = ::open(m_sessionLogPath.getUtf8(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        if (fd < 0)
            return;
        unsigned int done = 0;
        while (done < n) {
            ssize_t w = ::write(fd, data + done, n - done);
            if (w < 0 && errno == EINTR)
                continue;
            if (w <= 0)
                break;
            done += (unsigned int)w;
        }
        ::close(fd);
    }
}

void LoggedSocket2::logSocketData(const unsigned char *data, unsigned int n)
{
    if (!data || n == 0 || (!m_logToMemory && !m_logToFile))
        return;
    DataBuffer shown;
    maskSecrets(data, n, shown);
    appendToSinks(shown.getData2(), shown.getSize());
    shown.secureClear();
}

void LoggedSocket2::outputDelim(int code)
{
    if (code != m_lastDelim) {
        const char *text = kMarkers[code];
        appendToSinks((const unsigned char *)text, (unsigned int)strlen(text));
    }
    m_lastDelim = code;
}

// ---------------- Connection ----------------

bool LoggedSocket2::socket2Connect(StringBuffer const &host, int port, bool tls, _clsTcp &settings,
                                   unsigned int maxWaitMs, SocketParams &params, LogBase &log)
{
    // Over a tunnel the connection stays: the connect opens a new channel through it.
    Socket2 *s = isSsh() ? m_sock2 : replaceWithNew();
    if (!s)
        return false;
    if (m_trust && s->getTlsChannel())
        s->getTlsChannel()->setTrustSource(m_trust);
    if (!s->socket2Connect(host, port, tls, settings, maxWaitMs, params, log)) {
        if (!s->isSsh())
            releaseSock();
        return false;
    }
    return true;
}

bool LoggedSocket2::convertToTls(StringBuffer const &host, _clsTcp &settings, unsigned int maxWaitMs,
                                 SocketParams &params, LogBase &log)
{
    return m_sock2 && m_sock2->convertToTls(host, settings, maxWaitMs, params, log);
}

void LoggedSocket2::sockClose(bool forceClose, bool sendCloseNotify, unsigned int maxWaitMs, LogBase &log,
                              ProgressMonitor *pm, bool abrupt)
{
    if (!m_sock2)
        return;
    unsigned int wait = (m_sock2->getKind() == Socket2::kKindTcp && maxWaitMs > 5) ? 5 : maxWaitMs;
    m_sock2->sockClose(forceClose, sendCloseNotify, wait, log, pm, abrupt);
    if (!m_sock2->isSsh())
        releaseSock();
}

bool LoggedSocket2::isSock2Connected(bool checkChannel, LogBase &log)
{
    return m_sock2 && m_sock2->isSock2Connected(checkChannel, log);
}

void LoggedSocket2::put_IdleTimeoutMs(unsigned int ms)
{
    if (m_sock2)
        m_sock2->put_IdleTimeoutMs(ms);
}

bool LoggedSocket2::isConnectedAndWriteable(SocketParams &params, LogBase &log)
{
    if (!m_sock2 || !m_sock2->isSock2Connected(true, log))
        return false;
    return m_sock2->getUnderlyingVelmoraSocket2()->waitWriteableMsHB(0, true, false, params, log);
}

bool LoggedSocket2::sshTunnel(XString &host, int port, _clsTcp &settings, LogBase &log, SocketParams &params)
{
    Socket2 *s = replaceWithNew();
    if (!s)
        return false;
    return s->sshTunnel(host, port, settings, log, params);
}

bool LoggedSocket2::useSshTunnel(SshTransport *transport)
{
    if (!transport)
        return false;
    Socket2 *s = replaceWithNew();
    if (!s)
        return false;
    transport->incRefCount();
    s->takeSshTunnel(transport, Socket2::kNoChannel);
    return true;
}

bool LoggedSocket2::isSsh() const
{
    return m_sock2 && m_sock2->isSsh();
}

SshTransport *LoggedSocket2::getSshTransport()
{
    return Socket2::sharedSshTunnel(m_sock2);
}

bool LoggedSocket2::sshAuthenticatePw(XString &login, XString &password, LogBase &log, SocketParams &params)
{
    return m_sock2 && m_sock2->sshAuthenticatePw(login, password, log, params);
}

bool LoggedSocket2::sshAuthenticatePk(XString &login, _vmPublicKey &key, LogBase &log, SocketParams &params)
{
    return m_sock2 && m_sock2->sshAuthenticatePk(login, nullptr, key, log, params);
}

void LoggedSocket2::sshCloseTunnel(SocketParams &params, LogBase &log)
{
    if (m_sock2)
        m_sock2->sshCloseTunnel(params, log);
    releaseSock();
}

void LoggedSocket2::setBulkSendBehavior(bool enable, bool slowStart)
{
    if (m_sock2)
        m_sock2->setBulkSendBehavior(enable, slowStart);
}

void LoggedSocket2::setSoRcvBuf(unsigned int n, LogBase &log)
{
    if (m_sock2)
        m_sock2->setSoRcvBuf(n, log);
}

void LoggedSocket2::setSoSndBuf(unsigned int n, LogBase &log)
{
    if (m_sock2)
        m_sock2->setSoSndBuf(n, log);
}

void LoggedSocket2::put_EnablePerf(bool on)
{
    if (m_sock2)
        m_sock2->put_EnablePerf(on);
}

void LoggedSocket2::put_BandwidthThrottleUp(int bytesPerSec)
{
    if (m_sock2)
        m_sock2->setMaxSendBandwidth(bytesPerSec);
}

void LoggedSocket2::put_BandwidthThrottleDown(int bytesPerSec)
{
    if (m_sock2)
        m_sock2->setMaxRecvBandwidth(bytesPerSec);
}

void LoggedSocket2::logSocketOptions(LogBase &log)
{
    if (m_sock2)
        m_sock2->logSocketOptions(log);
}

void LoggedSocket2::beginPerformanceChunk(bool receive, LogBase &log)
{
    if (m_sock2)
        m_sock2->beginPerformanceChunk(receive, log);
}

void LoggedSocket2::endPerformanceChunk(bool receive, ProgressMonitor *pm, LogBase &log)
{
    if (m_sock2)
        m_sock2->endPerformanceChunk(receive, pm, log);
}

bool LoggedSocket2::SetKeepAlive(bool on, LogBase &log)
{
    return m_sock2 ? m_sock2->SetKeepAlive(on, log) : true;
}

bool LoggedSocket2::SetTcpNoDelay(bool on, LogBase &log)
{
    if (m_sock2)
        m_sock2->setTcpNoDelay(on, log);
    return true;
}

// ---------------- Sending ----------------

bool LoggedSocket2::afterSend(bool ok, const unsigned char *data, unsigned int n, LogBase &log)
{
    if (ok) {
        outputSendingDelim();
        logSocketData(data, n);
        return true;
    }
    if (m_sock2 && !m_sock2->isSock2Connected(true, log)) {
        releaseSock();
        outputNotConnectedDelim();
    }
    return false;
}

bool LoggedSocket2::s2_sendFewBytes(const unsigned char *data, unsigned int length, unsigned int maxWaitMs,
                                    LogBase &log, SocketParams &params)
{
    if (length == 0)
        return true;
    if (!m_sock2)
        return false;
    return afterSend(m_sock2->s2_sendFewBytes(data, length, maxWaitMs, log, params), data, length, log);
}

bool LoggedSocket2::sendBytes(const unsigned char *data, unsigned int length, unsigned int chunkSize,
                              unsigned int maxWaitMs, _clsTcp &settings, LogBase &log, SocketParams &params)
{
    if (length == 0)
        return true;
    if (!m_sock2)
        return false;
    m_sock2->setMaxSendBandwidth(settings.get_BandwidthThrottleUp());
    return afterSend(m_sock2->s2_sendManyBytes(data, length, chunkSize, maxWaitMs, log, params), data, length, log);
}

bool LoggedSocket2::sendString(StringBuffer const &text, unsigned int chunkSize, unsigned int maxWaitMs,
                               _clsTcp &settings, LogBase &log, SocketParams &params)
{
    return sendBytes((const unsigned char *)text.getString(), text.getSize(), chunkSize, maxWaitMs, settings, log,
                     params);
}

bool LoggedSocket2::sendFile(XString &path, long long start, long long count, unsigned int, unsigned int sourceWaitMs,
                             bool progressByBytes, _clsTcp &settings, LogBase &log, SocketParams &params)
{
    LogContextExitor ctx(log, "sendFile");
    log.LogDataX("filePath", path);
    if (!m_sock2) {
        log.LogError("no socket connection.");
        return false;
    }
    m_sock2->setMaxSendBandwidth(settings.get_BandwidthThrottleUp());
    _vmFileDataSource src;
    if (!src.openDataSourceFile(path, log))
        return false;
    if (start != 0 && !src.setFilePointer64(start, &log))
        return false;
    src.m_reportProgress = progressByBytes;
    if (count != 0)
        return src.copyNToOutput(*m_sock2, count, params, sourceWaitMs, log);
    long long copied = 0;
    return src.copyToOutput(*m_sock2, copied, params, sourceWaitMs, log);
}

bool LoggedSocket2::_writeBytes(const char *data, unsigned n, _vmIoParams &io, LogBase &log)
{
    if (n == 0)
        return true;
    if (!m_sock2)
        return false;
    outputSendingDelim();
    logSocketData((const unsigned char *)data, n);
    return m_sock2->_writeBytes(data, n, io, log);
}

// ---------------- Receiving ----------------

bool LoggedSocket2::readUntilMatch(const char *match, const char *alt, DataBuffer &out, unsigned int maxWaitMs,
                                   SocketParams &params, LogBase &log)
{
    if (!match || !*match)
        return false;
    unsigned int len1 = (unsigned int)strlen(match);
    unsigned int len2 = alt ? (unsigned int)strlen(alt) : 0;
    out.clear();
    if (!m_sock2)
        return false;
    outputReceivingDelim();
    params.initFlags();
    bool ended = false;
    bool ok = ReadUntilMatchSrc::rumReceiveUntilMatchDb(*this, match, len1, alt, len2, out, 65536, maxWaitMs, 2, ended,
                                                        params, log);
    if (params.m_closed)
        outputNotConnectedDelim();
    return ok;
}

bool LoggedSocket2::receiveUntilMatchSb(StringBuffer &match, StringBuffer &out, unsigned int maxWaitMs,
                                        SocketParams &params, LogBase &log)
{
    if (match.getSize() == 0)
        return false;
    out.clear();
    if (!m_sock2)
        return false;
    outputReceivingDelim();
    params.initFlags();
    bool ended = false;
    bool ok = ReadUntilMatchSrc::rumReceiveUntilMatchSb(*this, match, out, 2048, maxWaitMs, 2, ended, params, log);
    if (params.m_closed)
        outputNotConnectedDelim();
    return ok;
}

bool LoggedSocket2::readNToOutput(long long count, _vmOutput &out, bool discard, bool closeEndsWell,
                                  unsigned int maxWaitMs, SocketParams &params, LogBase &log)
{
    params.initFlags();
    if (count == 0)
        return true;
    outputReceivingDelim();
    if (m_sock2) {
        DataBufferView *ra = m_sock2->rumGetBuffer();
        unsigned int have = ra->getViewSize();
        if (have) {
            unsigned int take = (long long)have < count ? have : (unsigned int)count;
            if (!discard && !out.writeBytes((const char *)ra->getViewData(), take, params, log)) {
                log.LogError("Failed to send bytes to the output.");
                return false;
            }
            if ((long long)take == count) {
                ra->addToViewIdx(take);
                return true;
            }
            m_sock2->clearRumBuffer();
            count -= take;
        }
    }
    bool closed = false;
    DataBuffer work;
    while (m_sock2) {
        unsigned int want = count < 4096 ? (unsigned int)count : 4096;
        bool ok = m_sock2->receiveAtLeastNBytes(work, want, want, maxWaitMs, params, log);
        if (!ok) {
            params.logSocketResults("readNToOutput", log);
            if (!m_sock2->isSock2Connected(true, log)) {
                releaseSock();
                outputNotConnectedDelim();
                closed = true;
            } else if (params.m_fatalError && !closed) {
                log.LogError("Received fatal socket error.  Closing the connection.");
                releaseSock();
                outputNotConnectedDelim();
                closed = true;
            }
            if (params.m_aborted)
                return false;
        }
        if ((long long)work.getSize() >= count) {
            unsigned int c = (unsigned int)count;
            bool wrote = discard || out.writeBytes((const char *)work.getData2(), c, params, log);
            logSocketData(work.getData2(), c);
            if (work.getSize() > c && m_sock2)
                m_sock2->addRumBuffered(work.getData2() + c, work.getSize() - c);
            if (!wrote)
                log.LogError("Failed to send received bytes to the output. (2)");
            return wrote;
        }
        bool wrote = discard || out.writeDb(work, params, log);
        logSocketData(work.getData2(), work.getSize());
        count -= work.getSize();
        work.clear();
        if (!wrote) {
            log.LogError("Failed to send received bytes to the output.");
            return false;
        }
        if (closed && closeEndsWell)
            return true;
        if (!ok)
            return false;
    }
    return false;
}

bool LoggedSocket2::readNToDb(unsigned int count, DataBuffer &out, unsigned int maxWaitMs, SocketParams &params,
                              LogBase &log)
{
    OutputDataBuffer sink(&out);
    return readNToOutput(count, sink, false, false, maxWaitMs, params, log);
}

DataBufferView *LoggedSocket2::rumGetBuffer()
{
    return m_sock2 ? m_sock2->rumGetBuffer() : nullptr;
}

bool LoggedSocket2::rumReceiveBytes(DataBuffer &out, unsigned maxBytes, unsigned waitMs, bool &endOfData,
                                    _vmIoParams &io, LogBase &log)
{
    endOfData = false;
    if (!m_sock2)
        return false;
    unsigned int before = out.getSize();
    bool ok = m_sock2->rumReceiveBytes(out, maxBytes, waitMs, endOfData, io, log);
    if (ok && out.getSize() > before)
        logSocketData(out.getData2() + before, out.getSize() - before);
    return ok;
}

bool LoggedSocket2::rumIsConnected(LogBase &log)
{
    return m_sock2 && m_sock2->rumIsConnected(log);
}

} // namespace velmora
