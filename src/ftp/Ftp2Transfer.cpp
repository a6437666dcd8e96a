// Downloads, uploads and the data of listings: the transfer type, the data protection, the
// data connection, the command and its preliminary reply (RFC 959 section 5.4: 125 or 150
// before the data, 226 or 250 after it), TLS on the data connection, the data itself (plain,
// with rewritten line endings in ASCII, or as one zlib stream under MODE Z, RFC 1950), the
// final reply, the keep-alive NOOPs of long transfers and the XCRC check of an upload.
#include "ftp/Ftp2.h"

#include "api/VmSettings.h"
#include "compress/Deflate.h"
#include "foundation/LogBase.h"
#include "foundation/ProgressMonitor.h"
#include "foundation/RefCountedObject.h"
#include "ftp/FtpReplyParse.h"
#include "net/SocketParams.h"
#include "net/VelmoraSocket.h"
#include "system/FileDataSource.h"
#include "system/FileSys.h"
#include "system/MemDataSource.h"
#include "system/OutputDataBuffer.h"
#include "system/OutputFile.h"
#include "system/OutputPipeCrlf.h"
#include "system/Psdk.h"
#include "system/VelmoraFileTime.h"
#include "system/VelmoraSysTime.h"
#include "tls/TlsSettings.h"

#include <stdio.h>

namespace velmora {

namespace {

// Limit of a listing held in memory.
const unsigned int kFtpMaxListing = 256u * 1024u * 1024u;
// A memory download grows its buffer in advance by at most this much on the server's word.
const unsigned int kFtpMaxPregrow = 64u * 1024u * 1024u;
// The piece size of data-connection reads: large pieces keep a fast loopback or LAN transfer
// from spending its time in per-read overhead.
const unsigned int kFtpReadChunk = 65536;

// A memory sink that refuses to grow past a limit.
class CappedOutput : public OutputDataBuffer {
public:
    CappedOutput(DataBuffer *target, unsigned int limit) : OutputDataBuffer(target), m_target(target), m_limit(limit) {}
    bool _writeBytes(const char *data, unsigned n, _vmIoParams &io, LogBase &log) override
    {
        if (m_limit && (unsigned long long)m_target->getSize() + n > m_limit) {
            log.LogError("The received data exceeds the size limit.");
            return false;
        }
        return OutputDataBuffer::_writeBytes(data, n, io, log);
    }

private:
    DataBuffer *m_target;
    unsigned int m_limit;
};

// Counts what passes to the next output and, when given the engine's counters, keeps them
// current while the data arrives: bytes received, percent of the expected size and the rate
// in bytes per second since the receive began.
class CountingOutput : public _vmOutput {
public:
    explicit CountingOutput(_vmOutput &next) : m_next(next), m_count(0) {}
    bool _writeBytes(const char *data, unsigned n, _vmIoParams &io, LogBase &log) override
    {
        if (!m_next._writeBytes(data, n, io, log))
            return false;
        m_count += n;
        if (m_received)
            *m_received = m_count;
        if (m_percent && m_expected > 0)
            *m_percent = m_count >= m_expected ? 100u : (unsigned)((m_count * 100) / m_expected);
        if (m_rate) {
            unsigned ms = Psdk::getTickCount() - m_start;
            if (ms)
                *m_rate = (unsigned)((m_count * 1000) / ms > 0xFFFFFFFFLL ? 0xFFFFFFFFLL : (m_count * 1000) / ms);
        }
        return true;
    }
    bool _finishOutput(_vmIoParams &io, LogBase &log) override { return m_next.finishOutput(io, log); }
    void attachMeters(std::atomic<long long> *received, std::atomic<unsigned> *percent, std::atomic<unsigned> *rate,
                      long long expected)
    {
        m_received = received;
        m_percent = percent;
        m_rate = rate;
        m_expected = expected;
        m_start = Psdk::getTickCount();
        if (m_percent)
            *m_percent = 0;
        if (m_rate)
            *m_rate = 0;
    }
    _vmOutput &m_next;
    long long m_count;
    std::atomic<long long> *m_received = nullptr;
    std::atomic<unsigned> *m_percent = nullptr;
    std::atomic<unsigned> *m_rate = nullptr;
    long long m_expected = 0;
    unsigned m_start = 0;
};

// Called by the socket after each piece of an upload: keeps the engine's upload counters
// current (bytes sent, percent of the total, rate) and passes on to the engine's own
// keep-alive check when one is given.
class UploadCounters : public _vmSendOnSocketCb {
public:
    UploadCounters(const long long &sent, const unsigned &percent, const unsigned &rate,
                   std::atomic<long long> &outSent, std::atomic<unsigned> &outPercent, std::atomic<unsigned> &outRate,
                   _vmSendOnSocketCb *next)
        : m_sent(sent), m_percent(percent), m_rate(rate), m_outSent(outSent), m_outPercent(outPercent),
          m_outRate(outRate), m_next(next)
    {
    }
    bool _sendOnSock_cb(SocketParams &params, LogBase &log) override
    {
        m_outSent = m_sent;
        m_outPercent = m_percent > 100u ? 100u : m_percent;
        m_outRate = m_rate;
        return m_next ? m_next->_sendOnSock_cb(params, log) : true;
    }

private:
    const long long &m_sent;
    const unsigned &m_percent;
    const unsigned &m_rate;
    std::atomic<long long> &m_outSent;
    std::atomic<unsigned> &m_outPercent;
    std::atomic<unsigned> &m_outRate;
    _vmSendOnSocketCb *m_next;
};

// The source of a MODE Z upload as the compressor reads it: the engine's counters follow the
// file bytes taken in (the compressed bytes on the wire are fewer), so the bytes sent, the
// percent done and the rate of a MODE Z upload read as those of a plain one.
class ZlibUploadMeter : public _vmDataSource {
public:
    ZlibUploadMeter(_vmDataSource &inner, long long total, std::atomic<long long> &sent,
                    std::atomic<unsigned> &percent, std::atomic<unsigned> &rate)
        : m_inner(inner), m_total(total), m_sent(sent), m_percent(percent), m_rate(rate), m_count(0),
          m_start(Psdk::getTickCount())
    {
        m_sent = 0;
    }
    bool _readSource(char *buf, unsigned maxBytes, unsigned &numRead, bool &endOfData, _vmIoParams &io,
                     unsigned waitMs, LogBase &log) override
    {
        bool ok = m_inner._readSource(buf, maxBytes, numRead, endOfData, io, waitMs, log);
        if (ok)
            took(numRead);
        return ok;
    }
    bool _readSourceDb(DataBuffer &out, bool &endOfData, _vmIoParams &io, unsigned maxBytes, unsigned waitMs,
                       LogBase &log) override
    {
        unsigned before = out.getSize();
        bool ok = m_inner._readSourceDb(out, endOfData, io, maxBytes, waitMs, log);
        if (ok && out.getSize() > before)
            took(out.getSize() - before);
        return ok;
    }
    bool _endOfStream() override { return m_inner._endOfStream(); }
    long long _getCurIdx64() override { return m_inner._getCurIdx64(); }

private:
    void took(unsigned n)
    {
        m_count += n;
        m_sent = m_count;
        if (m_total > 0)
            m_percent = m_count >= m_total ? 100u : (unsigned)((m_count * 100) / m_total);
        unsigned ms = Psdk::getTickCount() - m_start;
        if (ms) {
            long long r = (m_count * 1000) / ms;
            m_rate = r > 0xFFFFFFFFLL ? 0xFFFFFFFFu : (unsigned)r;
        }
    }
    _vmDataSource &m_inner;
    long long m_total;
    std::atomic<long long> &m_sent;
    std::atomic<unsigned> &m_percent;
    std::atomic<unsigned> &m_rate;
    long long m_count;
    unsigned m_start;
};

void startDataMeter(Socket2 &data, bool receive, LogBase &log)
{
    data.put_EnablePerf(true);
    if (VelmoraSocket *vs = data.getUnderlyingVelmoraSocket2()) {
        vs->resetPerformanceMon(receive, log);
        vs->beginPerformanceChunk(receive, log);
    }
}

// The last rate event with the final count; the meters then stop so that the TLS close or the
// shutdown raises no event of the other direction.
void stopDataMeter(Socket2 &data, bool receive, ProgressMonitor *pm, LogBase &log)
{
    if (VelmoraSocket *vs = data.getUnderlyingVelmoraSocket2())
        vs->forcePerfUpdate(receive, pm, log);
    data.put_EnablePerf(false);
}

} // namespace

unsigned ftpCloseTimeoutMs(unsigned idleTimeoutMs, bool afterTrouble)
{
    if (!afterTrouble)
        return idleTimeoutMs;
    return idleTimeoutMs >= 1 && idleTimeoutMs <= 3000 ? idleTimeoutMs : 3000;
}

bool _vmFtp2::readOnAfterExpected(Socket2 &data, _vmOutput &counted, long long expected, bool &outputFailed,
                                  SocketParams &sp, LogBase &log)
{
    CountingOutput &out = static_cast<CountingOutput &>(counted);
    for (;;) {
        if (out.m_count >= expected)
            return true;
        long long before = out.m_count;
        long long more = 0;
        unsigned int rate = 0;
        sp.initFlags();
        log.pushNullLogging(true);
        data.receiveToOutput(out, kFtpReadChunk, m_receiveTimeoutMs, nullptr, sp, outputFailed, rate, more, log);
        log.popNullLogging();
        m_asyncBytesReceived64 = out.m_count;
        if (outputFailed)
            log.LogError("Data write to output failed.");
        if (outputFailed || sp.m_timedOut || sp.m_aborted || sp.m_fatalError) {
            if (m_dir.m_style != kFtpStyleOpenVms)
                log.LogError("Failed to read data socket. (2)");
            if (sp.m_aborted)
                log.LogError("aborted by app callback.");
            return false;
        }
        // The server's close ends the data: whatever arrived is what the final count sees.
        if (sp.m_closed || out.m_count == before)
            return true;
        log.LogInfo("Did not receive the full amount, reading more...");
        log.LogDataInt64("receivedSoFar", out.m_count);
        log.LogDataInt64("expectedNumBytes", expected);
    }
}

bool _vmFtp2::sendNoopNoReply(LogBase &log)
{
    if (!m_controlSocket)
        return false;
    StringBuffer noop("NOOP\r\n");
    SocketParams sp2(nullptr);
    if (!m_controlSocket->s2_SendSmallString(noop, m_sendBufferSize, m_idleTimeoutMs, log, sp2))
        return false;
    ++m_noopsPending;
    m_lastNoopTick = Psdk::getTickCount();
    return true;
}

bool _vmFtp2::runTransferIo(const char *cmd, const char *arg, int direction, _clsTls &settings, TransferIo &io,
                            SocketParams &sp, LogBase &log)
{
    m_xferFirstCode = 0;
    m_xferFinalCode = 0;
    m_xferReply.clear();
    m_dataRefused = false;
    m_partialTransfer = false;
    m_noopsPending = 0;
    bool isRetr = StringBuffer(cmd).equals("RETR");
    if (!checkConnected(log))
        return false;
    if (!ensureCorrectMode(sp, log))
        return false;
    bool protect = false;
    if (!checkSendPbszProtp(false, protect, sp, log))
        return false;
    RefCountedObjectOwner owner;
    bool refused521 = false;
    if (!setupDataConnection(false, settings, owner, refused521, sp, log)) {
        log.LogError("Failed to setup data connection.");
        if (!sp.m_aborted)
            readRepliesAfterFailedDataConn(false, sp, log);
        return false;
    }
    // The restart offset of this transfer (REST right before the command).
    long long restartOffset = 0;
    bool restartSent = false;
    if (io.restartAt > 0) {
        StringBuffer off;
        off.appendInt64(io.restartAt);
        if (!restart(off.getString(), sp, log))
            return false;
        restartOffset = io.restartAt;
        restartSent = true;
    }
    StringBuffer path(arg ? arg : "");
    path.trimTrailingCRLFs();
    if (arg && path.getSize() == 0) {
        log.LogError("Filename name is empty or NULL");
        return false;
    }
    int code = 0;
    StringBuffer reply;
    if (!sendCommandUtf8(cmd, arg ? path.getString() : nullptr, false, sp, log))
        return false;
    bool have1xx = false;
    if (m_passive) {
        if (!readCommandResponse(false, code, reply, sp, log))
            return false;
        m_xferFirstCode = code;
        m_xferReply.setString(reply);
        m_lastDownloadStatusCode = code;
        m_lastDownloadStatusReply.setString(reply);
        if (code >= 200) {
            m_dataRefused = code >= 400;
            if (code < 300 && io.emptyOk)
                return true;
            log.LogError(code < 300 ? "The server ended the transfer without the data." : "The server refused the transfer command.");
            log.LogDataSb("reply", reply);
            return false;
        }
        have1xx = true;
    }
    FtpDataConnWait wait;
    if (!completeDataConnection(false, direction, settings, owner, protect, true, wait, sp, log)) {
        if (wait.gotFinal) {
            io.finalWhileAccepting = true;
            m_xferFirstCode = wait.code;
            m_xferReply.setString(wait.reply);
            log.LogDataSb("reply", wait.reply);
            m_dataRefused = wait.code >= 400;
            return false;
        }
        if (!sp.m_aborted)
            readRepliesAfterFailedDataConn(false, sp, log);
        return false;
    }
    Socket2 *data = (Socket2 *)owner.m_obj;
    if (!m_passive) {
        if (wait.gotFinal && wait.code >= 200) {
            m_xferFirstCode = wait.code;
            m_xferReply.setString(wait.reply);
            if (wait.code < 300 && io.emptyOk)
                return true;
            log.LogDataSb("reply", wait.reply);
            return false;
        }
        have1xx = wait.got1xx;
        m_xferFirstCode = wait.code;
        reply.setString(wait.reply);
        if (!have1xx) {
            if (!readCommandResponse(false, code, reply, sp, log))
                return false;
            m_xferFirstCode = code;
            m_xferReply.setString(reply);
            if (code >= 200) {
                m_dataRefused = code >= 400;
                if (code < 300 && io.emptyOk)
                    return true;
                log.LogError("The server refused the transfer command.");
                log.LogDataSb("reply", reply);
                return false;
            }
            have1xx = true;
        }
        m_lastDownloadStatusCode = m_xferFirstCode;
        m_lastDownloadStatusReply.setString(reply);
    }

    // The size the server announced (downloads). expected is the byte count the data must
    // reach; progressTotal, the total of the percent events, is the same size or, when the
    // server announced none, the application's ProgressMonSize64. That setting is a total for
    // the progress only: a wrong value must neither cut the data short nor fail the download.
    bool zeroLength = false, readToEnd = !isRetr;
    long long expected = 0, progressTotal = 0, meterTotal = 0;
    if (isRetr && direction == 2) {
        FtpRetrSize rs;
        ftpParseRetrReply(reply, m_ignoreRetrSize, m_modeZActive, m_dir.m_style == kFtpStyleOpenVms, m_greeting,
                          m_systReply, rs);
        zeroLength = rs.zeroLength;
        readToEnd = rs.readToEnd;
        long long size = rs.size;
        // Servers that announce "(0 bytes)" for every file: the announcement is ignored and
        // the sizes the application or a SIZE gave are used instead.
        bool ignoreZero = m_systReply.containsSubstringNoCase("UNIX Cway") ||
                          (m_progressMonSize64 && rs.size == 0 && rs.patternFound &&
                           m_systReply.containsSubstringNoCase("UNKNOWN"));
        if (ignoreZero) {
            if (log.m_verboseLogging)
                log.LogInfo("Ignoring the 0 bytes of the intermediate reply.");
            zeroLength = false;
        }
        if ((!rs.patternFound || ignoreZero) && !readToEnd) {
            if (m_progressMonSize64 > 0) {
                if (log.m_verboseLogging)
                    log.LogDataInt64("expectedSize64_5", m_progressMonSize64);
                progressTotal = m_progressMonSize64;
            } else if (m_knownRemoteSize >= 0) {
                if (log.m_verboseLogging)
                    log.LogDataInt64("expectedSize64_6", m_knownRemoteSize);
                size = m_knownRemoteSize;
                zeroLength = size == 0;
            } else if (log.m_verboseLogging && !zeroLength) {
                LogContextExitor nctx(log, "NoPercentCompleteEventsPossible");
                log.LogInfo("The remote file size is not known.");
                log.LogInfo("If percent progress monitoring events are needed,");
                log.LogInfo("set the AutoGetSizeForProgress property = true");
                log.LogInfo("or explicitly set the ProgressMonSize property");
            }
        }
        if (log.m_verboseLogging && zeroLength) {
            log.LogInfo("This file is known to be 0 bytes in length.");
            log.LogDataSb("ftpServerGreeting", m_greeting);
            log.LogDataSb("ftpServerSyst", m_systReply);
        }
        if (size > 0)
            progressTotal = size;
        long long remaining = progressTotal;
        if (remaining > 0 && restartSent && restartOffset && !m_serverIsProFtpd)
            remaining = remaining > restartOffset ? remaining - restartOffset : 0;
        if (size > 0)
            expected = remaining;
        if (log.m_verboseLogging)
            log.LogDataInt64("expectedNumBytes", expected);
        // The whole file's size becomes the monitor's total; with a restart offset the part
        // already held locally counts as done, so that the percent reflects the whole file.
        ProgressMonitor *pm = sp.getPm();
        if (io.resetProgress && pm && progressTotal > 0) {
            pm->m_resumeOffset64 = restartSent ? restartOffset : 0;
            pm->progressReset(progressTotal, log);
        }
        meterTotal = remaining;
        if (io.memBuf && expected > 0) {
            unsigned long long want = (unsigned long long)expected + 128;
            if (want > kFtpMaxPregrow)
                want = kFtpMaxPregrow;
            io.memBuf->ensureBuffer(io.memBuf->getSize() + (unsigned)want);
        }
    }

    if (protect) {
        if (!convertDataConnToSsl(false, direction, settings, *data, sp, log)) {
            m_dataRefused = true;
            data->sockCloseNoLogging(true, false, 100, sp.getPm());
            int fc = 0;
            StringBuffer fr;
            unsigned saved = m_idleTimeoutMs;
            if (m_idleTimeoutMs == 0 || m_idleTimeoutMs > 3000)
                m_idleTimeoutMs = 3000;
            if (readCommandResponse(false, fc, fr, sp, log)) {
                m_xferFinalCode = fc;
                m_xferReply.setString(fr);
                log.LogDataSb("serverReply", fr);
            }
            m_idleTimeoutMs = saved;
            return false;
        }
    }
    // The settings' bandwidth limits hold on the data connection however it was made
    // (accepted in active mode too); a large upload follows the process's bulk-send choice.
    if (direction == 2 && settings.get_BandwidthThrottleDown()) {
        if (log.m_verboseLogging)
            log.LogDataLong("BandwidthThrottleDown", (long)settings.get_BandwidthThrottleDown());
        data->setMaxRecvBandwidth(settings.get_BandwidthThrottleDown());
    }
    if (direction == 1) {
        if (settings.get_BandwidthThrottleUp())
            data->setMaxSendBandwidth(settings.get_BandwidthThrottleUp());
        if (io.totalSize > 65536)
            data->setBulkSendBehavior(VmSettings::m_defaultBulkSendBehavior, false);
    }
    if (io.onPreliminary && *io.onPreliminary && !(*io.onPreliminary)()) {
        data->sockCloseNoLogging(true, false, 100, sp.getPm());
        readRepliesAfterFailedDataConn(false, sp, log);
        return false;
    }

    // The data connection's meters run while the data moves (after any TLS handshake, before
    // the close) and raise the rate events of the progress monitor as the bytes go.
    startDataMeter(*data, direction == 2, log);
    bool ok = true;
    bool inflateFailed = false;
    m_lastNoopTick = Psdk::getTickCount();
    if (direction == 2) {
        OutputPipeCrlf crlf;
        _vmOutput *target = io.sink;
        if (!m_binaryMode && m_crlfMode && isRetr) {
            crlf.setMode((int)m_crlfMode);
            crlf.setNextOutput(io.sink);
            target = &crlf;
        }
        CountingOutput counted(*target);
        if (isRetr)
            counted.attachMeters(&m_asyncBytesReceived64, &m_asyncPercentDone, &m_downloadTransferRate, meterTotal);
        bool outputFailed = false;
        unsigned int rate = 0;
        long long total = 0;
        sp.initFlags();
        if (zeroLength) {
            // Nothing to read: the server closes the empty data connection.
        } else if (m_modeZActive) {
            if (!VelmoraDeflate::inflateFromSource(true, *data, counted, false, sp, m_receiveTimeoutMs, log)) {
                log.LogError("The MODE Z data did not inflate.");
                inflateFailed = true;
            }
        } else if (m_largeFileMeasures) {
            // Reads of up to 4 MiB with a NOOP on the control connection between them when a
            // minute has passed; ends at the server's close, and also on a timeout, an abort
            // or an error, so that a stalled but open connection cannot hold the call.
            for (;;) {
                long long got = 0;
                sp.initFlags();
                data->receiveToOutput_N(counted, kFtpReadChunk, 4194304, m_receiveTimeoutMs, nullptr, sp, outputFailed, rate,
                                        got, log);
                total += got;
                if (outputFailed || sp.m_timedOut || sp.m_aborted || sp.m_fatalError || sp.m_closed)
                    break;
                if (!data->isSock2Connected(true, log))
                    break;
                if (got == 0 && !data->pollDataAvailable(sp, log))
                    continue;
                unsigned now = Psdk::getTickCount();
                if (now - m_lastNoopTick >= m_noopIntervalMs && !sendNoopNoReply(log))
                    break;
            }
        } else if (!m_binaryMode || readToEnd || expected < 1) {
            data->receiveToOutput(counted, kFtpReadChunk, m_receiveTimeoutMs, nullptr, sp, outputFailed, rate, total,
                                  log);
        } else {
            data->receiveToOutput_N(counted, kFtpReadChunk, expected, m_receiveTimeoutMs, nullptr, sp, outputFailed, rate,
                                    total, log);
            // Reading on: a server may send more than it announced (the final count decides),
            // and a read that ended short of the size without the connection closing reads
            // on for as long as more arrives.
            if (!outputFailed && !sp.m_timedOut && !sp.m_aborted && !sp.m_fatalError && !sp.m_closed)
                (void)readOnAfterExpected(*data, counted, expected, outputFailed, sp, log);
        }
        if (!outputFailed && target == &crlf)
            crlf.finishOutput(sp, log);
        m_asyncBytesReceived64 = counted.m_count;
        // An abort from the application's callback may show only as a refused write to the
        // output (the output consumes the progress); it is an abort all the same.
        if (outputFailed && sp.getPm() && sp.getPm()->get_Aborted(log)) {
            outputFailed = false;
            sp.m_aborted = true;
        }
        if (sp.m_timedOut) {
            log.LogError("Timeout while receiving data to output.");
            log.LogDataLong("readTimeoutMs", (long)m_receiveTimeoutMs);
            ok = false;
        }
        if (sp.m_aborted) {
            log.LogError("Data read aborted by application");
            ok = false;
        }
        if (outputFailed) {
            log.LogError("Failed to send received data to output.");
            ok = false;
        }
        if (sp.m_fatalError) {
            log.LogError("Data read fatal error.");
            ok = false;
        }
        if (ok && isRetr && m_binaryMode && !readToEnd && expected > 0 && counted.m_count < expected &&
            m_dir.m_style != kFtpStyleOpenVms) {
            log.LogError("Downloaded byte count less than expected byte count.");
            log.LogDataInt64("downloadedByteCount", counted.m_count);
            log.LogDataInt64("expectedByteCount", expected);
            ok = false;
        }
        if (!ok || inflateFailed)
            m_partialTransfer = true;
        stopDataMeter(*data, true, sp.getPm(), log);
        data->sockCloseNoLogging(false, true, ftpCloseTimeoutMs(m_idleTimeoutMs, sp.m_aborted), sp.getPm());
    } else {
        sp.initFlags();
        if (m_modeZActive) {
            unsigned int r = 0;
            long long ignored = 0;
            m_asyncPercentDone = 0;
            m_uploadTransferRate = 0;
            ZlibUploadMeter meter(*io.source, io.totalSize, m_asyncBytesSent64, m_asyncPercentDone,
                                  m_uploadTransferRate);
            ok = data->SendZlibOnSocketFromSource(meter, m_sendBufferSize, m_idleTimeoutMs, log, sp, nullptr, r,
                                                  ignored);
        } else {
            unsigned int rate = 0, percent = 0;
            long long sent = 0;
            m_asyncPercentDone = 0;
            m_uploadTransferRate = 0;
            UploadCounters counters(sent, percent, rate, m_asyncBytesSent64, m_asyncPercentDone, m_uploadTransferRate,
                                    m_largeFileMeasures ? this : nullptr);
            ok = data->SendOnSocketFromSource(*io.source, m_sendBufferSize, m_idleTimeoutMs, log, sp, nullptr, false,
                                              rate, sent, io.totalSize, percent, nullptr, &counters);
            m_asyncBytesSent64 = sent;
            m_uploadTransferRate = rate;
        }
        if (!ok) {
            if (sp.m_socketError == 1) {
                log.LogError("Peer reset connection.");
                io.peerReset = true;
            }
            log.LogError("Failed to upload data.");
            if (m_keepSessionLog)
                m_sessionLog.append("Failed to send data, closing data connection.\r\n");
        }
        ProgressMonitor *pm = sp.getPm();
        stopDataMeter(*data, false, pm, log);
        if (pm && pm->get_Aborted(log) && !sp.m_aborted)
            log.LogError("The FTP upload was aborted in an event callback.");
        if (pm)
            pm->progressInfo("PutFile", "Closing data connection.");
        {
            LogContextExitor cctx(log, "closingDataConnection", log.m_verboseLogging);
            data->sockClose(false, true, m_idleTimeoutMs, log, sp.getPm(), false);
        }
        if (pm)
            pm->progressInfo("PutFile", "Reading final reply.");
    }
    if (owner.m_obj) {
        owner.m_obj->decRefCount();
        owner.m_obj = nullptr;
    }
    unsigned saved = m_idleTimeoutMs;
    if (!ok)
        m_idleTimeoutMs = ftpCloseTimeoutMs(m_idleTimeoutMs, true);
    if (direction == 2 && sp.m_aborted)
        log.LogInfo("Note: The final response from the FTP server may indicate success, but this download was "
                    "aborted and likely did not actually receive the entire file.");
    // After an abort the final reply is still read (without the aborted monitor), so that
    // the control connection stays in step for the next command.
    bool aborted = sp.m_aborted || (sp.getPm() && sp.getPm()->get_Aborted(log));
    SocketParams quietSp(nullptr);
    bool gotFinal = readCommandResponse(false, code, reply, aborted ? quietSp : sp, log);
    m_idleTimeoutMs = saved;
    if (!gotFinal) {
        log.LogError("No final status reply.");
        return false;
    }
    m_xferFinalCode = code;
    m_xferReply.setString(reply);
    if (direction == 2 && isRetr) {
        m_lastDownloadStatusCode = code;
        m_lastDownloadStatusReply.setString(reply);
    }
    for (unsigned i = 0; i < m_noopsPending; ++i) {
        int nc = 0;
        StringBuffer nr;
        if (!readCommandResponse(true, nc, nr, sp, log)) {
            log.LogError("Failed to get the replies to the keep-alive NOOPs.");
            return false;
        }
    }
    m_noopsPending = 0;
    if (inflateFailed)
        return false;
    if (code < 200 || code > 299) {
        log.LogError("The final reply to the transfer is not a success.");
        log.LogDataSb("reply", reply);
        return false;
    }
    return ok;
}

bool _vmFtp2::downloadToDb(const char *remotePath, _clsTls &settings, DataBuffer &out, SocketParams &sp,
                           LogBase &log)
{
    LogContextExitor ctx(log, "downloadToDb");
    // An empty buffer is received into directly (the caller may have sized it); a failed
    // download leaves it empty again.
    DataBuffer got;
    bool direct = out.getSize() == 0;
    DataBuffer &dst = direct ? out : got;
    OutputDataBuffer sink(&dst);
    TransferIo io;
    io.sink = &sink;
    io.memBuf = &dst;
    io.restartAt = takeRestart();
    io.resetProgress = true;
    if (!retrWithRetry(remotePath, settings, io, sp, log)) {
        if (direct)
            out.clear();
        return false;
    }
    return direct || out.append(got);
}

// One RETR, and once more after a 425 "Address already in use" (a data port the server
// could not reuse yet), which may pass a moment later.
bool _vmFtp2::retrWithRetry(const char *remotePath, _clsTls &settings, TransferIo &io, SocketParams &sp,
                            LogBase &log)
{
    long long restartAt = io.restartAt;
    if (runTransferIo("RETR", remotePath, 2, settings, io, sp, log))
        return true;
    if (m_xferFirstCode != 425 || !m_xferReply.containsSubstringNoCase("Address already in use") || sp.m_aborted)
        return false;
    Psdk::sleepMs(50);
    log.LogInfo("Retrying one time because problem may be temporary.");
    io.restartAt = restartAt;
    return runTransferIo("RETR", remotePath, 2, settings, io, sp, log);
}

long long _vmFtp2::takeRestart()
{
    long long at = 0;
    if (m_restartNext) {
        m_restartNext = false;
        at = m_restartPosition;
    }
    return at;
}

bool _vmFtp2::uploadFromDb(const char *remotePath, bool append, _clsTls &settings, const DataBuffer &data,
                           SocketParams &sp, LogBase &log)
{
    LogContextExitor ctx(log, "uploadFromDb");
    _vmMemoryDataSource src;
    src.initializeMemSource((const char *)data.getData2(), data.getSize());
    return uploadFromSource(remotePath, append, settings, src, (long long)data.getSize(), sp, log);
}

bool _vmFtp2::uploadFromLocalFile(const char *remotePath, const char *localPath, _clsTls &settings, SocketParams &sp,
                                  LogBase &log)
{
    return uploadFromLocalFile(remotePath, localPath, settings, false, sp, log);
}

bool _vmFtp2::uploadFromLocalFile(const char *remotePath, const char *localPath, _clsTls &settings, bool quiet,
                                  SocketParams &sp, LogBase &log)
{
    LogContextExitor ctx(log, "uploadFromLocalFile", !quiet || log.m_verboseLogging);
    _vmFileDataSource src;
    if (!src.openDataSourceFileUtf8(localPath, log))
        return false;
    long long size = src.getFileSize64(&log);
    if (!quiet)
        log.LogDataInt64("localFileSize", size);
    bool ok = uploadFromSource(remotePath, false, settings, src, size, quiet, sp, log);
    if (!ok)
        log.LogError("Failed.");
    return ok;
}

// The offset at which a resumed upload continues: the remote size from SIZE, or from the
// listing when SIZE fails (so that an existing file is never appended whole once more).
bool _vmFtp2::setupResumeUpload(const char *remotePath, _vmDataSource &src, _clsTls &settings, SocketParams &sp,
                                LogBase &log)
{
    LogContextExitor ctx(log, "setupResumeUpload", log.m_verboseLogging);
    long long remoteSize = -1;
    StringBuffer sizeText;
    if (sizeCmd(remotePath, false, sizeText, sp, log) && sizeText.getSize()) {
        remoteSize = sizeText.int64Value();
    } else {
        // No SIZE: the listing of the file's directory tells whether the file exists.
        StringBuffer dirPart, name(remotePath ? remotePath : "");
        const char *slash = name.findLastChar('/');
        if (slash) {
            dirPart.appendN(name.getString(), (unsigned)(slash - name.getString()));
            StringBuffer n(slash + 1);
            name.setString(n);
        }
        StringBuffer text;
        bool listed = false;
        StringBuffer arg;
        if (dirPart.getSize())
            arg.setString(dirPart);
        bool rejected = false;
        listed = fetchDirListing2(m_hasMlsd ? "MLSD" : (m_preferNlst ? "NLST" : "LIST"),
                                  arg.getSize() ? arg.getString() : nullptr, settings, true, rejected, text, false, sp,
                                  log);
        if (!listed && rejected)
            listed = fetchDirListing2("LIST", arg.getSize() ? arg.getString() : nullptr, settings, true, rejected,
                                      text, false, sp, log);
        if (!listed) {
            log.LogError("Neither SIZE nor a listing gives the remote file's size; not resuming.");
            return false;
        }
        int i = m_dir.dirHashLookup(name.getString());
        if (i < 0) {
            remoteSize = 0;
        } else {
            vmFileInfo *fi = m_dir.entry(i);
            if (!fi || fi->m_isDirectory) {
                log.LogError("The remote path is a directory.");
                return false;
            }
            remoteSize = fi->m_size;
        }
        m_dirCacheFresh = false;
    }
    if (remoteSize <= 0) {
        if (src.endOfStream()) {
            log.LogError("Already at end-of-file");
            return false;
        }
        m_restartPosition = 0;
        return true;
    }
    if (!src.discard64(remoteSize, sp, log)) {
        log.LogError("Failed to discard 1st N bytes.");
        log.LogDataInt64("discardSize", remoteSize);
        return false;
    }
    if (src.endOfStream()) {
        log.LogError("Already at end-of-file");
        return false;
    }
    m_restartPosition = remoteSize;
    return true;
}

bool _vmFtp2::uploadFromSource(const char *remotePath, bool append, _clsTls &settings, _vmDataSource &src,
                               long long totalSize, SocketParams &sp, LogBase &log)
{
    return uploadFromSource(remotePath, append, settings, src, totalSize, false, sp, log);
}

bool _vmFtp2::uploadFromSource(const char *remotePath, bool append, _clsTls &settings, _vmDataSource &src,
                               long long totalSize, bool quiet, SocketParams &sp, LogBase &log)
{
    LogContextExitor ctx(log, "uploadFromDataSource", !quiet || log.m_verboseLogging);
    m_uploadRefused = false;
    if (!isConnected(false, false, sp, log)) {
        log.LogError(kNotConnectedMsg);
        return false;
    }
    bool crc = m_autoXcrc && m_hasXcrc;
    if (crc) {
        log.LogInfo("XCRC enabled for this upload.");
        src.m_computeCrc = true;
    }
    if (m_restartNext) {
        m_restartNext = false;
        if (!setupResumeUpload(remotePath, src, settings, sp, log))
            return false;
        append = true;
    }
    if (m_allocateSize && !allo(false, sp, log)) {
        log.LogError("ALLO command failed");
        return false;
    }
    TransferIo io;
    io.source = &src;
    io.totalSize = totalSize;
    io.emptyOk = totalSize == 0;
    bool ok = runTransferIo(append ? "APPE" : "STOR", remotePath, 1, settings, io, sp, log);
    if (!ok && quiet && io.finalWhileAccepting && !m_passive && !sp.m_aborted && m_xferFirstCode >= 400 &&
        isConnected(false, false, sp, log)) {
        Psdk::sleepMs(20);
        log.LogInfo("Trying the upload once more.");
        io.finalWhileAccepting = false;
        ok = runTransferIo(append ? "APPE" : "STOR", remotePath, 1, settings, io, sp, log);
    }
    if (!ok) {
        // A TLS refusal of the data connection is a refusal, never a success; the final code
        // tells a tree operation what the server said.
        m_uploadRefused = m_dataRefused || m_xferFirstCode >= 400 || m_xferFinalCode >= 400;
        return false;
    }
    if (crc && !sp.m_aborted) {
        char local[16];
        snprintf(local, sizeof local, "%08X", src.getFinalCrc());
        log.LogData("localFileCrc", local);
        StringBuffer remote;
        if (!xcrc(remotePath, remote, sp, log)) {
            log.LogError("XCRC failed");
            return false;
        }
        if (StringBuffer::hexValueUint32(remote.getString()) != src.getFinalCrc()) {
            log.LogError("Local and remote CRCs do not match.");
            return false;
        }
    }
    return true;
}

bool _vmFtp2::fetchListing(const char *cmd, const char *arg, _clsTls &settings, DataBuffer &out, SocketParams &sp,
                           LogBase &log)
{
    LogContextExitor ctx(log, "fetchListing");
    DataBuffer got;
    CappedOutput sink(&got, kFtpMaxListing);
    TransferIo io;
    io.sink = &sink;
    if (!runTransferIo(cmd, arg, 2, settings, io, sp, log))
        return false;
    out.append(got);
    return true;
}

bool _vmFtp2::downloadToFile(const char *remotePath, const char *localPath, _clsTls &settings, SocketParams &sp,
                             LogBase &log)
{
    FileDownload opts;
    opts.resetProgress = true;
    return downloadToFile2(remotePath, localPath, settings, opts, sp, log);
}

// Opens (and truncates) the local file only once the server has agreed to send it, so that
// a refused RETR leaves an existing local copy as it was. A resumed download appends to the
// local file from its current size.
bool _vmFtp2::downloadToFile2(const char *remotePath, const char *localPath, _clsTls &settings, FileDownload &opts,
                              SocketParams &sp, LogBase &log)
{
    bool show = !opts.quiet || log.m_verboseLogging;
    LogContextExitor ctx(log, "downloadToFile", show);
    opts.bytesReceived = 0;
    opts.skipped = false;
    m_lastDownloadStatusReply.clear();
    m_lastDownloadStatusCode = 0;
    if (!checkConnected(log))
        return false;
    if (!localPath || !*localPath) {
        log.LogError("No local file path.");
        return false;
    }
    if (show)
        log.LogData("localFilePath", localPath);

    // Replace, or append on resume.
    bool append = false;
    if (!FileSys::fileExistsUtf8(localPath, nullptr)) {
        m_restartNext = false;
        m_restartPosition = 0;
    } else if (m_restartNext) {
        if (show)
            log.LogInfo("Resuming transfer to local file");
        bool sizeOk = false;
        long long size = FileSys::fileSizeUtf8_64(localPath, nullptr, sizeOk);
        if (!sizeOk || size < 0) {
            log.LogError("Failed to get files size for restart position.");
            m_restartNext = false;
            m_restartPosition = 0;
        } else {
            m_restartPosition = size;
            if (show) {
                log.LogDataInt64("RestartSize32", size);
                log.LogInfo("Opening local file for append...");
            }
            append = size > 0;
            if (!append)
                m_restartNext = false;
        }
    } else if (show) {
        log.LogInfo("Replacing existing local file");
    }
    if (opts.createDirs) {
        StringBuffer dir;
        if (!DirAutoCreate::ensureFileUtf8(localPath, dir, log)) {
            log.LogError("Failed to create the local directories.");
            return false;
        }
    }

    OutputFile *file = nullptr;
    struct Closer {
        OutputFile *&f;
        ~Closer() { delete f; }
    } closer{file};
    class LazySink : public _vmOutput {
    public:
        explicit LazySink(OutputFile *&f) : m_f(f) {}
        bool _writeBytes(const char *data, unsigned n, _vmIoParams &io, LogBase &log) override
        {
            if (!m_f || !m_f->_writeBytes(data, n, io, log))
                return false;
            m_written += n;
            return true;
        }
        OutputFile *&m_f;
        long long m_written = 0;
    } sink(file);
    std::function<bool()> open = [&]() {
        if (file)
            return true;
        int errorClass = 0;
        if (append) {
            file = OutputFile::openForAppendUtf8(localPath, log);
        } else if (opts.sharedOpen) {
            bool ok = false;
            file = new OutputFile(localPath, 4, ok, errorClass, log);
            if (!ok) {
                delete file;
                file = nullptr;
            }
        } else {
            file = OutputFile::openForWriteUtf8(localPath, false, errorClass, log);
        }
        if (!file) {
            log.LogError("Failed to open the local file for writing.");
            log.LogData("localPath", localPath);
            if (errorClass == 1 && opts.quiet)
                opts.skipped = true;
        }
        return file != nullptr;
    };
    long long restartAt = takeRestart();
    bool ok = false;
    for (int attempt = 0; attempt < 6; ++attempt) {
        TransferIo io;
        io.sink = &sink;
        io.onPreliminary = &open;
        io.restartAt = restartAt;
        io.resetProgress = opts.resetProgress;
        if (file && !append) {
            // An earlier attempt that got as far as the data starts the file again.
            file->resetOutput(log);
            sink.m_written = 0;
        }
        unsigned t0 = Psdk::getTickCount();
        ok = runTransferIo("RETR", remotePath, 2, settings, io, sp, log);
        if (show)
            log.LogDataLong("downloadToOutput", (long)(Psdk::getTickCount() - t0));
        if (ok || opts.skipped || sp.m_aborted || m_xferFirstCode != 425 ||
            !m_xferReply.containsSubstringNoCase("Address already in use") || attempt == 5)
            break;
        bool aborted = false;
        for (unsigned waited = 0; waited < m_retryWaitMs && !aborted; waited += 50) {
            Psdk::sleepMs(50);
            ProgressMonitor *pm = sp.getPm();
            aborted = pm && pm->abortCheck(log);
        }
        if (aborted)
            break;
        log.LogInfo("Retrying because problem may be temporary.");
    }
    opts.bytesReceived = sink.m_written;

    if (ok) {
        delete file;
        file = nullptr;
        if (m_hasMdtm && !opts.quiet) {
            VelmoraSysTime st;
            if (getMdtmTime(remotePath, st, sp, log)) {
                VelmoraFileTime ft;
                st.toFileTime_gmt(ft);
                XString lp;
                lp.appendUtf8(localPath);
                if (!FileSys::setFileTimeGmt(lp, ft, &log))
                    log.LogError("Unable to set file date/time");
            }
        } else if (!m_hasMdtm && show) {
            log.LogInfo("MDTM is not supported by this FTP server.");
            log.LogInfo("Cannot maintain the last-modified date/time automatically.");
        }
        return true;
    }
    // A failed download removes the file it wrote with deleteOnFailure; without it only an
    // empty file goes (a partial one stays for a later resume). A file never opened (the
    // server refused RETR) is left as it was.
    if (file) {
        long long size = file->ftell64();
        delete file;
        file = nullptr;
        if (opts.deleteOnFailure || size == 0)
            FileSys::deleteFileUtf8(localPath, nullptr);
    }
    return false;
}

bool _vmFtp2::appendFromLocalFile(const char *remotePath, const char *localPath, _clsTls &settings, SocketParams &sp,
                                  LogBase &log)
{
    LogContextExitor ctx(log, "appendFromLocalFile");
    _vmFileDataSource src;
    if (!src.openDataSourceFileUtf8(localPath, log))
        return false;
    long long size = src.getFileSize64(&log);
    log.LogDataInt64("localFileSize2", size);
    return uploadFromSource(remotePath, true, settings, src, size, sp, log);
}

} // namespace velmora
