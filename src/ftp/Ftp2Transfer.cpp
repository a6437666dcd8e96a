// Downloads, uploads and the data of listings around the transfer frame (FtpTransferRun.cpp):
// memory and file downloads with their retries, uploads from memory, files and sources with
// resume, the keep-alive NOOP of long transfers and the XCRC check of an upload.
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

} // namespace

unsigned ftpCloseTimeoutMs(unsigned idleTimeoutMs, bool afterTrouble)
{
    if (!afterTrouble)
        return idleTimeoutMs;
    return idleTimeoutMs >= 1 && idleTimeoutMs <= 3000 ? idleTimeoutMs : 3000;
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

bool _vmFtp2::sizeFitsInMemory(long long size, unsigned long long held, LogBase &log)
{
    if (size <= 0 || (unsigned long long)size + held <= OutputDataBuffer::maxDataSize())
        return true;
    log.LogError("The remote file is too large to download into memory.");
    log.LogDataInt64("remoteFileSize", size);
    log.LogDataInt64("memoryLimit", (long long)OutputDataBuffer::maxDataSize());
    return false;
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
        // Nothing of a failed download stays, and its memory is freed at once.
        if (direct)
            out.clearWithDeallocate();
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
// The local file of downloadToFile2: opened only when the server's 1xx reply has come (so a
// refused RETR leaves an existing file as it was), for append on resume, shared or exclusive.
class FtpLazyFileSink : public _vmOutput {
public:
    FtpLazyFileSink(const char *localPath, bool append, _vmFtp2::FileDownload &opts)
        : m_localPath(localPath), m_append(append), m_opts(opts)
    {
    }
    ~FtpLazyFileSink() override { delete m_file; }
    bool _writeBytes(const char *data, unsigned n, _vmIoParams &io, LogBase &log) override
    {
        if (!m_file || !m_file->_writeBytes(data, n, io, log))
            return false;
        m_written += n;
        return true;
    }
    bool open(LogBase &log)
    {
        if (m_file)
            return true;
        int errorClass = 0;
        if (m_append) {
            m_file = OutputFile::openForAppendUtf8(m_localPath, log);
        } else if (m_opts.sharedOpen) {
            bool ok = false;
            m_file = new OutputFile(m_localPath, 4, ok, errorClass, log);
            if (!ok) {
                delete m_file;
                m_file = nullptr;
            }
        } else {
            m_file = OutputFile::openForWriteUtf8(m_localPath, false, errorClass, log);
        }
        if (!m_file) {
            log.LogError("Failed to open the local file for writing.");
            log.LogData("localPath", m_localPath);
            if (errorClass == 1 && m_opts.quiet)
                m_opts.skipped = true;
        }
        return m_file != nullptr;
    }
    // An earlier attempt that got as far as the data starts the file again.
    void restartIfWritten(LogBase &log)
    {
        if (m_file && !m_append) {
            m_file->resetOutput(log);
            m_written = 0;
        }
    }
    // The file closed; false when none was opened. size is its length before closing.
    bool close(long long &size)
    {
        size = m_file ? m_file->ftell64() : 0;
        bool had = m_file != nullptr;
        delete m_file;
        m_file = nullptr;
        return had;
    }
    long long written() const { return m_written; }

private:
    const char *m_localPath;
    bool m_append;
    _vmFtp2::FileDownload &m_opts;
    OutputFile *m_file = nullptr;
    long long m_written = 0;
};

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
    bool append = chooseLocalAppend(localPath, show, log);
    if (opts.createDirs) {
        StringBuffer dir;
        if (!DirAutoCreate::ensureFileUtf8(localPath, dir, log)) {
            log.LogError("Failed to create the local directories.");
            return false;
        }
    }
    FtpLazyFileSink sink(localPath, append, opts);
    bool ok = retrToFileAttempts(remotePath, settings, sink, opts, show, sp, log);
    opts.bytesReceived = sink.written();
    long long size = 0;
    if (ok) {
        sink.close(size);
        setLocalTimeFromMdtm(remotePath, localPath, opts, show, sp, log);
        return true;
    }
    // A failed download removes the file it wrote with deleteOnFailure; without it only an
    // empty file goes (a partial one stays for a later resume). A file never opened (the
    // server refused RETR) is left as it was.
    if (sink.close(size) && (opts.deleteOnFailure || size == 0))
        FileSys::deleteFileUtf8(localPath, nullptr);
    return false;
}

bool _vmFtp2::chooseLocalAppend(const char *localPath, bool show, LogBase &log)
{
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
    return append;
}

bool _vmFtp2::retrToFileAttempts(const char *remotePath, _clsTls &settings, FtpLazyFileSink &sink,
                                 FileDownload &opts, bool show, SocketParams &sp, LogBase &log)
{
    std::function<bool()> open = [&]() { return sink.open(log); };
    long long restartAt = takeRestart();
    bool ok = false;
    for (int attempt = 0; attempt < 6; ++attempt) {
        TransferIo io;
        io.sink = &sink;
        io.onPreliminary = &open;
        io.restartAt = restartAt;
        io.resetProgress = opts.resetProgress;
        sink.restartIfWritten(log);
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
    return ok;
}

void _vmFtp2::setLocalTimeFromMdtm(const char *remotePath, const char *localPath, const FileDownload &opts,
                                   bool show, SocketParams &sp, LogBase &log)
{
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
