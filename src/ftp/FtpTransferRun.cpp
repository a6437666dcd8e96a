// The transfer frame of the engine as named steps (FtpTransferRun.h): type, protection, data
// connection, the command and its preliminary reply (RFC 959 section 5.4: 125 or 150 before the
// data, 226 or 250 after it), TLS on the data connection, the data itself (plain, with
// rewritten line endings in ASCII, or as one zlib stream under MODE Z, RFC 1950), the final
// reply and the replies to the keep-alive NOOPs of long transfers.
#include "ftp/FtpTransferRun.h"

#include "api/VmSettings.h"
#include "compress/Deflate.h"
#include "foundation/LogBase.h"
#include "foundation/ProgressMonitor.h"
#include "ftp/FtpReplyParse.h"
#include "net/SocketParams.h"
#include "net/TimeoutReason.h"
#include "net/VelmoraSocket.h"
#include "system/OutputPipeCrlf.h"
#include "system/Psdk.h"
#include "tls/TlsSettings.h"

namespace velmora {

// Counts what passes to the next output and, when given the engine's counters, keeps them
// current while the data arrives: bytes received, percent of the expected size and the rate
// in bytes per second since the receive began.
class FtpCountingOutput : public _vmOutput {
public:
    explicit FtpCountingOutput(_vmOutput &next) : m_next(next), m_count(0) {}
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


namespace {

// The piece size of data-connection reads: large pieces keep a fast loopback or LAN transfer
// from spending its time in per-read overhead.
const unsigned int kFtpReadChunk = 65536;

// A memory download grows its buffer in advance by at most this much on the server's word.
const unsigned int kFtpMaxPregrow = 64u * 1024u * 1024u;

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

bool _vmFtp2::readOnAfterExpected(Socket2 &data, _vmOutput &counted, long long expected, bool &outputFailed,
                                  SocketParams &sp, LogBase &log)
{
    FtpCountingOutput &out = static_cast<FtpCountingOutput &>(counted);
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

bool _vmFtp2::runTransferIo(const char *cmd, const char *arg, int direction, _clsTls &settings, TransferIo &io,
                            SocketParams &sp, LogBase &log)
{
    FtpTransferRun run(*this, cmd, arg, direction, settings, io, sp, log);
    return run.run();
}

FtpTransferRun::FtpTransferRun(_vmFtp2 &ftp, const char *cmd, const char *arg, int direction, _clsTls &settings,
                               _vmFtp2::TransferIo &io, SocketParams &sp, LogBase &log)
    : m_ftp(ftp), m_cmd(cmd), m_arg(arg), m_direction(direction), m_settings(settings), m_io(io), m_sp(sp),
      m_log(log), m_isRetr(StringBuffer(cmd).equals("RETR")), m_readToEnd(!m_isRetr)
{
}

bool FtpTransferRun::run()
{
    for (Step (FtpTransferRun::*step)() :
         {&FtpTransferRun::begin, &FtpTransferRun::openData, &FtpTransferRun::sendCommand,
          &FtpTransferRun::completeData}) {
        Step s = (this->*step)();
        if (s != kGo)
            return s == kDone;
    }
    m_data = (Socket2 *)m_owner.m_obj;
    if (m_isRetr && m_direction == 2)
        sizeFromReply();
    if (!m_ok) {
        closeRefusedData();
    } else {
        Step s = prepareData();
        if (s != kGo)
            return s == kDone;
        if (m_direction == 2)
            receive();
        else
            send();
    }
    if (m_owner.m_obj) {
        m_owner.m_obj->decRefCount();
        m_owner.m_obj = nullptr;
    }
    m_data = nullptr;
    return finalReply();
}

FtpTransferRun::Step FtpTransferRun::begin()
{
    m_ftp.m_xferFirstCode = 0;
    m_ftp.m_xferFinalCode = 0;
    m_ftp.m_xferReply.clear();
    m_ftp.m_dataRefused = false;
    m_ftp.m_partialTransfer = false;
    m_ftp.m_noopsPending = 0;
    if (!m_ftp.checkConnected(m_log))
        return kFail;
    if (!m_ftp.ensureCorrectMode(m_sp, m_log))
        return kFail;
    if (!m_ftp.checkSendPbszProtp(false, m_protect, m_sp, m_log))
        return kFail;
    return kGo;
}

FtpTransferRun::Step FtpTransferRun::openData()
{
    bool refused521 = false;
    if (!m_ftp.setupDataConnection(false, m_settings, m_owner, refused521, m_sp, m_log)) {
        m_log.LogError("Failed to setup data connection.");
        if (!m_sp.m_aborted)
            m_ftp.readRepliesAfterFailedDataConn(false, m_sp, m_log);
        return kFail;
    }
    return kGo;
}

FtpTransferRun::Step FtpTransferRun::sendCommand()
{
    if (m_io.restartAt > 0) {
        StringBuffer off;
        off.appendInt64(m_io.restartAt);
        if (!m_ftp.restart(off.getString(), m_sp, m_log))
            return kFail;
        m_restartOffset = m_io.restartAt;
        m_restartSent = true;
    }
    StringBuffer path(m_arg ? m_arg : "");
    path.trimTrailingCRLFs();
    if (m_arg && path.getSize() == 0) {
        m_log.LogError("Filename name is empty or NULL");
        return kFail;
    }
    if (!m_ftp.sendCommandUtf8(m_cmd, m_arg ? path.getString() : nullptr, false, m_sp, m_log))
        return kFail;
    if (!m_ftp.m_passive)
        return kGo;
    if (!m_ftp.readCommandResponse(false, m_code, m_reply, m_sp, m_log))
        return kFail;
    m_ftp.m_xferFirstCode = m_code;
    m_ftp.m_xferReply.setString(m_reply);
    m_ftp.m_lastDownloadStatusCode = m_code;
    m_ftp.m_lastDownloadStatusReply.setString(m_reply);
    return firstReplyVerdict(true);
}

FtpTransferRun::Step FtpTransferRun::firstReplyVerdict(bool sayEnded)
{
    if (m_code >= 200) {
        m_ftp.m_dataRefused = m_code >= 400;
        if (m_code < 300 && m_io.emptyOk)
            return kDone;
        m_log.LogError(sayEnded && m_code < 300 ? "The server ended the transfer without the data."
                                                : "The server refused the transfer command.");
        m_log.LogDataSb("reply", m_reply);
        return kFail;
    }
    m_have1xx = true;
    return kGo;
}

FtpTransferRun::Step FtpTransferRun::completeData()
{
    if (!m_ftp.completeDataConnection(false, m_direction, m_settings, m_owner, m_protect, true, m_wait, m_sp,
                                      m_log)) {
        if (m_wait.gotFinal) {
            m_io.finalWhileAccepting = true;
            m_ftp.m_xferFirstCode = m_wait.code;
            m_ftp.m_xferReply.setString(m_wait.reply);
            m_log.LogDataSb("reply", m_wait.reply);
            m_ftp.m_dataRefused = m_wait.code >= 400;
            return kFail;
        }
        if (!m_sp.m_aborted)
            m_ftp.readRepliesAfterFailedDataConn(false, m_sp, m_log);
        return kFail;
    }
    if (m_ftp.m_passive)
        return kGo;
    if (m_wait.gotFinal && m_wait.code >= 200) {
        m_ftp.m_xferFirstCode = m_wait.code;
        m_ftp.m_xferReply.setString(m_wait.reply);
        if (m_wait.code < 300 && m_io.emptyOk)
            return kDone;
        m_log.LogDataSb("reply", m_wait.reply);
        return kFail;
    }
    m_have1xx = m_wait.got1xx;
    m_ftp.m_xferFirstCode = m_wait.code;
    m_reply.setString(m_wait.reply);
    if (!m_have1xx) {
        if (!m_ftp.readCommandResponse(false, m_code, m_reply, m_sp, m_log))
            return kFail;
        m_ftp.m_xferFirstCode = m_code;
        m_ftp.m_xferReply.setString(m_reply);
        Step s = firstReplyVerdict(false);
        if (s != kGo)
            return s;
    }
    m_ftp.m_lastDownloadStatusCode = m_ftp.m_xferFirstCode;
    m_ftp.m_lastDownloadStatusReply.setString(m_reply);
    return kGo;
}

// The application's ProgressMonSize64 is a total for the progress only: a wrong value must
// neither cut the data short nor fail the download.
void FtpTransferRun::sizeFromReply()
{
    LogBase &log = m_log;
    FtpRetrSize rs;
    ftpParseRetrReply(m_reply, m_ftp.m_ignoreRetrSize, m_ftp.m_modeZActive, m_ftp.m_dir.m_style == kFtpStyleOpenVms,
                      m_ftp.m_greeting, m_ftp.m_systReply, rs);
    m_zeroLength = rs.zeroLength;
    m_readToEnd = rs.readToEnd;
    long long size = rs.size;
    // Servers that announce "(0 bytes)" for every file: the announcement is ignored and
    // the sizes the application or a SIZE gave are used instead.
    bool ignoreZero = m_ftp.m_systReply.containsSubstringNoCase("UNIX Cway") ||
                      (m_ftp.m_progressMonSize64 && rs.size == 0 && rs.patternFound &&
                       m_ftp.m_systReply.containsSubstringNoCase("UNKNOWN"));
    if (ignoreZero) {
        if (log.m_verboseLogging)
            log.LogInfo("Ignoring the 0 bytes of the intermediate reply.");
        m_zeroLength = false;
    }
    if ((!rs.patternFound || ignoreZero) && !m_readToEnd) {
        if (m_ftp.m_progressMonSize64 > 0) {
            if (log.m_verboseLogging)
                log.LogDataInt64("expectedSize64_5", m_ftp.m_progressMonSize64);
            m_progressTotal = m_ftp.m_progressMonSize64;
        } else if (m_ftp.m_knownRemoteSize >= 0) {
            if (log.m_verboseLogging)
                log.LogDataInt64("expectedSize64_6", m_ftp.m_knownRemoteSize);
            size = m_ftp.m_knownRemoteSize;
            m_zeroLength = size == 0;
        } else if (log.m_verboseLogging && !m_zeroLength) {
            LogContextExitor nctx(log, "NoPercentCompleteEventsPossible");
            log.LogInfo("The remote file size is not known.");
            log.LogInfo("If percent progress monitoring events are needed,");
            log.LogInfo("set the AutoGetSizeForProgress property = true");
            log.LogInfo("or explicitly set the ProgressMonSize property");
        }
    }
    if (log.m_verboseLogging && m_zeroLength) {
        log.LogInfo("This file is known to be 0 bytes in length.");
        log.LogDataSb("ftpServerGreeting", m_ftp.m_greeting);
        log.LogDataSb("ftpServerSyst", m_ftp.m_systReply);
    }
    if (size > 0)
        m_progressTotal = size;
    long long remaining = m_progressTotal;
    if (remaining > 0 && m_restartSent && m_restartOffset && !m_ftp.m_serverIsProFtpd)
        remaining = remaining > m_restartOffset ? remaining - m_restartOffset : 0;
    if (size > 0)
        m_expected = remaining;
    if (log.m_verboseLogging)
        log.LogDataInt64("expectedNumBytes", m_expected);
    // The whole file's size becomes the monitor's total; with a restart offset the part
    // already held locally counts as done, so that the percent reflects the whole file.
    ProgressMonitor *pm = m_sp.getPm();
    if (m_io.resetProgress && pm && m_progressTotal > 0) {
        pm->m_resumeOffset64 = m_restartSent ? m_restartOffset : 0;
        pm->progressReset(m_progressTotal, log);
    }
    m_meterTotal = remaining;
    // A size the memory buffer cannot hold fails the download before its data is read.
    if (m_io.memBuf && !_vmFtp2::sizeFitsInMemory(m_expected, m_io.memBuf->getSize(), log)) {
        m_ok = false;
        return;
    }
    if (m_io.memBuf && m_expected > 0) {
        unsigned long long want = (unsigned long long)m_expected + 128;
        if (want > kFtpMaxPregrow)
            want = kFtpMaxPregrow;
        m_io.memBuf->ensureBuffer(m_io.memBuf->getSize() + (unsigned)want);
    }
}

void FtpTransferRun::closeRefusedData()
{
    // No byte is read. A protected data connection has its TLS handshake first: vsftpd ends
    // the whole session when the client closes one before it.
    if (m_protect)
        m_ftp.convertDataConnToSsl(false, m_direction, m_settings, *m_data, m_sp, m_log);
    m_data->sockCloseNoLogging(false, true, ftpCloseTimeoutMs(m_ftp.m_idleTimeoutMs, true), m_sp.getPm());
}

FtpTransferRun::Step FtpTransferRun::prepareData()
{
    Socket2 *data = m_data;
    if (m_protect && !m_ftp.convertDataConnToSsl(false, m_direction, m_settings, *data, m_sp, m_log)) {
        m_ftp.m_dataRefused = true;
        data->sockCloseNoLogging(true, false, 100, m_sp.getPm());
        int fc = 0;
        StringBuffer fr;
        unsigned saved = m_ftp.m_idleTimeoutMs;
        if (m_ftp.m_idleTimeoutMs == 0 || m_ftp.m_idleTimeoutMs > 3000)
            m_ftp.m_idleTimeoutMs = 3000;
        if (m_ftp.readCommandResponse(false, fc, fr, m_sp, m_log)) {
            m_ftp.m_xferFinalCode = fc;
            m_ftp.m_xferReply.setString(fr);
            m_log.LogDataSb("serverReply", fr);
        }
        m_ftp.m_idleTimeoutMs = saved;
        return kFail;
    }
    // The settings' bandwidth limits hold on the data connection however it was made
    // (accepted in active mode too); a large upload follows the process's bulk-send choice.
    if (m_direction == 2 && m_settings.get_BandwidthThrottleDown()) {
        if (m_log.m_verboseLogging)
            m_log.LogDataLong("BandwidthThrottleDown", (long)m_settings.get_BandwidthThrottleDown());
        data->setMaxRecvBandwidth(m_settings.get_BandwidthThrottleDown());
    }
    if (m_direction == 1) {
        if (m_settings.get_BandwidthThrottleUp())
            data->setMaxSendBandwidth(m_settings.get_BandwidthThrottleUp());
        if (m_io.totalSize > 65536)
            data->setBulkSendBehavior(VmSettings::m_defaultBulkSendBehavior, false);
    }
    if (m_io.onPreliminary && *m_io.onPreliminary && !(*m_io.onPreliminary)()) {
        data->sockCloseNoLogging(true, false, 100, m_sp.getPm());
        m_ftp.readRepliesAfterFailedDataConn(false, m_sp, m_log);
        return kFail;
    }
    // The data connection's meters run while the data moves (after any TLS handshake, before
    // the close) and raise the rate events of the progress monitor as the bytes go.
    startDataMeter(*data, m_direction == 2, m_log);
    m_ftp.m_lastNoopTick = Psdk::getTickCount();
    return kGo;
}

void FtpTransferRun::receive()
{
    OutputPipeCrlf crlf;
    _vmOutput *target = m_io.sink;
    if (!m_ftp.m_binaryMode && m_ftp.m_crlfMode && m_isRetr) {
        crlf.setMode((int)m_ftp.m_crlfMode);
        crlf.setNextOutput(m_io.sink);
        target = &crlf;
    }
    FtpCountingOutput counted(*target);
    if (m_isRetr)
        counted.attachMeters(&m_ftp.m_asyncBytesReceived64, &m_ftp.m_asyncPercentDone, &m_ftp.m_downloadTransferRate,
                             m_meterTotal);
    bool outputFailed = false;
    readData(counted, outputFailed);
    if (!outputFailed && target == &crlf)
        crlf.finishOutput(m_sp, m_log);
    m_ftp.m_asyncBytesReceived64 = counted.m_count;
    judgeReceived(counted, outputFailed);
    stopDataMeter(*m_data, true, m_sp.getPm(), m_log);
    m_data->sockCloseNoLogging(false, true, ftpCloseTimeoutMs(m_ftp.m_idleTimeoutMs, m_sp.m_aborted), m_sp.getPm());
}

void FtpTransferRun::readData(FtpCountingOutput &counted, bool &outputFailed)
{
    Socket2 *data = m_data;
    unsigned int rate = 0;
    long long total = 0;
    m_sp.initFlags();
    if (m_zeroLength) {
        // Nothing to read: the server closes the empty data connection.
    } else if (m_ftp.m_modeZActive) {
        if (!VelmoraDeflate::inflateFromSource(true, *data, counted, false, m_sp, m_ftp.m_receiveTimeoutMs, m_log)) {
            m_log.LogError("The MODE Z data did not inflate.");
            m_inflateFailed = true;
        }
    } else if (m_ftp.m_largeFileMeasures) {
        readLargeFile(counted, outputFailed);
    } else if (!m_ftp.m_binaryMode || m_readToEnd || m_expected < 1) {
        data->receiveToOutput(counted, kFtpReadChunk, m_ftp.m_receiveTimeoutMs, nullptr, m_sp, outputFailed, rate,
                              total, m_log);
    } else {
        data->receiveToOutput_N(counted, kFtpReadChunk, m_expected, m_ftp.m_receiveTimeoutMs, nullptr, m_sp,
                                outputFailed, rate, total, m_log);
        // Reading on: a server may send more than it announced (the final count decides),
        // and a read that ended short of the size without the connection closing reads
        // on for as long as more arrives.
        if (!outputFailed && !m_sp.m_timedOut && !m_sp.m_aborted && !m_sp.m_fatalError && !m_sp.m_closed)
            (void)m_ftp.readOnAfterExpected(*data, counted, m_expected, outputFailed, m_sp, m_log);
    }
}

// Reads of up to 4 MiB with a NOOP on the control connection between them when a minute has
// passed; ends at the server's close, and also on a timeout, an abort or an error, so that a
// stalled but open connection cannot hold the call.
void FtpTransferRun::readLargeFile(FtpCountingOutput &counted, bool &outputFailed)
{
    Socket2 *data = m_data;
    unsigned int rate = 0;
    for (;;) {
        long long got = 0;
        m_sp.initFlags();
        data->receiveToOutput_N(counted, kFtpReadChunk, 4194304, m_ftp.m_receiveTimeoutMs, nullptr, m_sp,
                                outputFailed, rate, got, m_log);
        if (outputFailed || m_sp.m_timedOut || m_sp.m_aborted || m_sp.m_fatalError || m_sp.m_closed)
            break;
        if (!data->isSock2Connected(true, m_log))
            break;
        if (got == 0 && !data->pollDataAvailable(m_sp, m_log))
            continue;
        unsigned now = Psdk::getTickCount();
        if (now - m_ftp.m_lastNoopTick >= m_ftp.m_noopIntervalMs && !m_ftp.sendNoopNoReply(m_log))
            break;
    }
}

void FtpTransferRun::judgeReceived(const FtpCountingOutput &counted, bool outputFailed)
{
    LogBase &log = m_log;
    // An abort from the application's callback may show only as a refused write to the
    // output (the output consumes the progress); it is an abort all the same.
    if (outputFailed && m_sp.getPm() && m_sp.getPm()->get_Aborted(log)) {
        outputFailed = false;
        m_sp.m_aborted = true;
    }
    if (m_sp.m_timedOut) {
        log.LogError("Timeout while receiving data to output.");
        log.LogDataLong("readTimeoutMs", (long)m_ftp.m_receiveTimeoutMs);
        TimeoutReason::logIfTimedOut(m_sp, log, TimeoutReason::effectiveReadWaitMs(m_ftp.m_receiveTimeoutMs),
                                     "data on the data connection", "ReadTimeout");
        m_ok = false;
    }
    if (m_sp.m_aborted) {
        log.LogError("Data read aborted by application");
        m_ok = false;
    }
    if (outputFailed) {
        log.LogError("Failed to send received data to output.");
        m_ok = false;
    }
    if (m_sp.m_fatalError) {
        log.LogError("Data read fatal error.");
        m_ok = false;
    }
    if (m_ok && m_isRetr && m_ftp.m_binaryMode && !m_readToEnd && m_expected > 0 && counted.m_count < m_expected &&
        m_ftp.m_dir.m_style != kFtpStyleOpenVms) {
        log.LogError("Downloaded byte count less than expected byte count.");
        log.LogDataInt64("downloadedByteCount", counted.m_count);
        log.LogDataInt64("expectedByteCount", m_expected);
        m_ok = false;
    }
    if (!m_ok || m_inflateFailed)
        m_ftp.m_partialTransfer = true;
}

void FtpTransferRun::send()
{
    LogBase &log = m_log;
    Socket2 *data = m_data;
    m_sp.initFlags();
    if (m_ftp.m_modeZActive) {
        unsigned int r = 0;
        long long ignored = 0;
        m_ftp.m_asyncPercentDone = 0;
        m_ftp.m_uploadTransferRate = 0;
        ZlibUploadMeter meter(*m_io.source, m_io.totalSize, m_ftp.m_asyncBytesSent64, m_ftp.m_asyncPercentDone,
                              m_ftp.m_uploadTransferRate);
        m_ok = data->SendZlibOnSocketFromSource(meter, m_ftp.m_sendBufferSize, m_ftp.m_idleTimeoutMs, log, m_sp,
                                                nullptr, r, ignored);
    } else {
        unsigned int rate = 0, percent = 0;
        long long sent = 0;
        m_ftp.m_asyncPercentDone = 0;
        m_ftp.m_uploadTransferRate = 0;
        UploadCounters counters(sent, percent, rate, m_ftp.m_asyncBytesSent64, m_ftp.m_asyncPercentDone,
                                m_ftp.m_uploadTransferRate, m_ftp.m_largeFileMeasures ? &m_ftp : nullptr);
        m_ok = data->SendOnSocketFromSource(*m_io.source, m_ftp.m_sendBufferSize, m_ftp.m_idleTimeoutMs, log, m_sp,
                                            nullptr, false, rate, sent, m_io.totalSize, percent, nullptr, &counters);
        m_ftp.m_asyncBytesSent64 = sent;
        m_ftp.m_uploadTransferRate = rate;
    }
    if (!m_ok) {
        if (m_sp.m_socketError == 1) {
            log.LogError("Peer reset connection.");
            m_io.peerReset = true;
        }
        log.LogError("Failed to upload data.");
        if (m_ftp.m_keepSessionLog)
            m_ftp.m_sessionLog.append("Failed to send data, closing data connection.\r\n");
    }
    ProgressMonitor *pm = m_sp.getPm();
    stopDataMeter(*data, false, pm, log);
    if (pm && pm->get_Aborted(log) && !m_sp.m_aborted)
        log.LogError("The FTP upload was aborted in an event callback.");
    if (pm)
        pm->progressInfo("PutFile", "Closing data connection.");
    {
        LogContextExitor cctx(log, "closingDataConnection", log.m_verboseLogging);
        data->sockClose(false, true, m_ftp.m_idleTimeoutMs, log, m_sp.getPm(), false);
    }
    if (pm)
        pm->progressInfo("PutFile", "Reading final reply.");
}

bool FtpTransferRun::finalReply()
{
    LogBase &log = m_log;
    unsigned saved = m_ftp.m_idleTimeoutMs;
    if (!m_ok)
        m_ftp.m_idleTimeoutMs = ftpCloseTimeoutMs(m_ftp.m_idleTimeoutMs, true);
    if (m_direction == 2 && m_sp.m_aborted)
        log.LogInfo("Note: The final response from the FTP server may indicate success, but this download was "
                    "aborted and likely did not actually receive the entire file.");
    // After an abort the final reply is still read (without the aborted monitor), so that
    // the control connection stays in step for the next command.
    bool aborted = m_sp.m_aborted || (m_sp.getPm() && m_sp.getPm()->get_Aborted(log));
    SocketParams quietSp(nullptr);
    bool gotFinal = m_ftp.readCommandResponse(false, m_code, m_reply, aborted ? quietSp : m_sp, log);
    m_ftp.m_idleTimeoutMs = saved;
    if (!gotFinal) {
        log.LogError("No final status reply.");
        return false;
    }
    m_ftp.m_xferFinalCode = m_code;
    m_ftp.m_xferReply.setString(m_reply);
    if (m_direction == 2 && m_isRetr) {
        m_ftp.m_lastDownloadStatusCode = m_code;
        m_ftp.m_lastDownloadStatusReply.setString(m_reply);
    }
    for (unsigned i = 0; i < m_ftp.m_noopsPending; ++i) {
        int nc = 0;
        StringBuffer nr;
        if (!m_ftp.readCommandResponse(true, nc, nr, m_sp, log)) {
            log.LogError("Failed to get the replies to the keep-alive NOOPs.");
            return false;
        }
    }
    m_ftp.m_noopsPending = 0;
    if (m_inflateFailed)
        return false;
    if (m_code < 200 || m_code > 299) {
        log.LogError("The final reply to the transfer is not a success.");
        log.LogDataSb("reply", m_reply);
        return false;
    }
    return m_ok;
}

} // namespace velmora
