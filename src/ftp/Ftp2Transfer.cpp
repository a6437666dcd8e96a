// Downloads, uploads and the data of listings: the transfer type, the data protection, the
// data connection, the command and its preliminary reply (RFC 959 section 5.4: 125 or 150
// before the data, 226 or 250 after it), TLS on the data connection, the data itself (plain,
// with rewritten line endings in ASCII, or as one zlib stream under MODE Z, RFC 1950), the
// final reply, the keep-alive NOOPs of long transfers and the XCRC check of an upload.
#include "ftp/Ftp2.h"

#include "compress/Deflate.h"
#include "foundation/LogBase.h"
#include "foundation/ProgressMonitor.h"
#include "foundation/RefCountedObject.h"
#include "ftp/FtpReplyParse.h"
#include "net/SocketParams.h"
#include "system/FileDataSource.h"
#include "system/MemDataSource.h"
#include "system/OutputDataBuffer.h"
#include "system/OutputFile.h"
#include "system/OutputPipeCrlf.h"
#include "system/Psdk.h"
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

// Counts what passes to the next output.
class CountingOutput : public _vmOutput {
public:
    explicit CountingOutput(_vmOutput &next) : m_next(next), m_count(0) {}
    bool _writeBytes(const char *data, unsigned n, _vmIoParams &io, LogBase &log) override
    {
        if (!m_next._writeBytes(data, n, io, log))
            return false;
        m_count += n;
        return true;
    }
    bool _finishOutput(_vmIoParams &io, LogBase &log) override { return m_next.finishOutput(io, log); }
    _vmOutput &m_next;
    long long m_count;
};

} // namespace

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

    // The size the server announced (downloads).
    bool zeroLength = false, readToEnd = !isRetr;
    long long expected = 0;
    if (isRetr && direction == 2) {
        FtpRetrSize rs;
        ftpParseRetrReply(reply, m_ignoreRetrSize, m_modeZActive, m_dir.m_style == kFtpStyleOpenVms, m_greeting,
                          m_systReply, rs);
        zeroLength = rs.zeroLength;
        readToEnd = rs.readToEnd;
        long long size = rs.size;
        if (!rs.patternFound && m_knownRemoteSize >= 0 && !readToEnd) {
            size = m_knownRemoteSize;
            zeroLength = size == 0;
        }
        if (size > 0) {
            expected = size;
            if (restartSent && restartOffset && !m_serverIsProFtpd)
                expected = size > restartOffset ? size - restartOffset : 0;
        }
        if (log.m_verboseLogging)
            log.LogDataInt64("expectedNumBytes", expected);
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
    if (io.onPreliminary && *io.onPreliminary && !(*io.onPreliminary)()) {
        data->sockCloseNoLogging(true, false, 100, sp.getPm());
        readRepliesAfterFailedDataConn(false, sp, log);
        return false;
    }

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
            // Reading on: a server may send more than it announced; the final count decides.
            if (!outputFailed && !sp.m_timedOut && !sp.m_aborted && !sp.m_fatalError && !sp.m_closed) {
                long long more = 0;
                data->receiveToOutput(counted, kFtpReadChunk, m_receiveTimeoutMs, nullptr, sp, outputFailed, rate, more,
                                      log);
            }
        }
        if (!outputFailed && target == &crlf)
            crlf.finishOutput(sp, log);
        m_asyncBytesReceived64 = counted.m_count;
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
        data->sockCloseNoLogging(false, true, 1000, sp.getPm());
    } else {
        sp.initFlags();
        if (m_modeZActive) {
            unsigned int r = 0;
            long long sent = 0;
            ok = data->SendZlibOnSocketFromSource(*io.source, m_sendBufferSize, m_idleTimeoutMs, log, sp, nullptr, r,
                                                  sent);
            m_asyncBytesSent64 = sent;
        } else {
            unsigned int rate = 0, percent = 0;
            long long sent = 0;
            ok = data->SendOnSocketFromSource(*io.source, m_sendBufferSize, m_idleTimeoutMs, log, sp, nullptr, false,
                                              rate, sent, io.totalSize, percent, nullptr,
                                              m_largeFileMeasures ? this : nullptr);
            m_asyncBytesSent64 = sent;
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
        data->sockClose(false, true, m_idleTimeoutMs, log, sp.getPm(), false);
    }
    if (owner.m_obj) {
        owner.m_obj->decRefCount();
        owner.m_obj = nullptr;
    }
    unsigned saved = m_idleTimeoutMs;
    if (!ok && (m_idleTimeoutMs == 0 || m_idleTimeoutMs > 3000))
        m_idleTimeoutMs = 3000;
    bool gotFinal = readCommandResponse(false, code, reply, sp, log);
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
    if (!runTransferIo("RETR", remotePath, 2, settings, io, sp, log)) {
        if (direct)
            out.clear();
        return false;
    }
    return direct || out.append(got);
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
    LogContextExitor ctx(log, "uploadFromLocalFile");
    _vmFileDataSource src;
    if (!src.openDataSourceFileUtf8(localPath, log))
        return false;
    long long size = src.getFileSize64(&log);
    log.LogDataInt64("localFileSize", size);
    return uploadFromSource(remotePath, false, settings, src, size, sp, log);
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
    LogContextExitor ctx(log, "uploadFromDataSource");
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

// Opens (and truncates) the local file only once the server has agreed to send it, so that
// a refused RETR leaves an existing local copy as it was.
bool _vmFtp2::downloadToFile(const char *remotePath, const char *localPath, _clsTls &settings, SocketParams &sp,
                             LogBase &log)
{
    LogContextExitor ctx(log, "downloadToFile");
    if (!localPath || !*localPath) {
        log.LogError("No local file path.");
        return false;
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
            return m_f && m_f->_writeBytes(data, n, io, log);
        }
        OutputFile *&m_f;
    } sink(file);
    std::function<bool()> open = [&]() {
        int errorClass = 0;
        file = OutputFile::openForWriteUtf8(localPath, false, errorClass, log);
        if (!file) {
            log.LogError("Failed to open the local file for writing.");
            log.LogData("localPath", localPath);
        }
        return file != nullptr;
    };
    TransferIo io;
    io.sink = &sink;
    io.onPreliminary = &open;
    io.restartAt = takeRestart();
    return runTransferIo("RETR", remotePath, 2, settings, io, sp, log);
}

} // namespace velmora
