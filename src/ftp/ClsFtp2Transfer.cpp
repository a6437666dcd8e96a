// ClsFtp2: downloads into local files, memory, text, string builders, binary data and
// streams; uploads from local files, memory and text, appends, and the chunked upload of a
// large file. Around each engine transfer: argument checks, the size lookup for progress,
// the begin and end events with their skip answer, the byte counters and the charsets.
#include "ftp/ClsFtp2.h"

#include "api/ClsBinData.h"
#include "api/ClsStream.h"
#include "api/ClsStringBuilder.h"
#include "foundation/LogBase.h"
#include "foundation/Logger.h"
#include "foundation/ProgressEvent.h"
#include "foundation/ProgressMonitor.h"
#include "foundation/VelmoraCritSec.h"
#include "net/SocketParams.h"
#include "system/FileDataSource.h"
#include "system/FileSys.h"
#include "system/Psdk.h"

namespace velmora {

bool ClsFtp2::autoGetSizeForProgress(XString &remotePath, SocketParams &sp, long long &expected, LogBase &log)
{
    // -1 means "size unknown" and is what the caller sees on every path except a successful
    // lookup.
    expected = -1;
    // No lookup was wanted, which is not a failure: the result is true although expected stays at
    // -1.
    if (m_ftp.m_restartNext || !m_autoGetSizeForProgress)
        return true;
    LogContextExitor ctx(log, "autoGetSizeForProgress");
    if (log.m_verboseLogging)
        log.LogInfo("AutoGetSizeForProgress");
    // A negative size is a failed lookup. The callers ignore the false returned for it and look at
    // the errors in sp instead, so a server that merely cannot tell the size does not prevent the
    // download.
    long long size = getSize64ByName(remotePath, sp, log);
    if (size < 0) {
        log.LogInfo("Could not get size by name.");
        return false;
    }
    if (log.m_verboseLogging)
        log.LogDataInt64("remoteFileSize", size);
    // The size goes to the engine as well as to the caller, because the progress monitor was
    // created with a total of 0 before the size was known.
    m_ftp.m_progressMonSize64 = size;
    expected = size;
    m_ftp.m_knownRemoteSize = size;
    return true;
}

// Downloads straight into a local file. The order is busy check, begin event, size lookup,
// transfer, end event; the end event comes only after a successful transfer, so an application
// cannot count on one for every begin event.
bool ClsFtp2::GetFile(XString &remotePath, XString &localPath, ProgressEvent *ev)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "GetFile");
    if (!busyCheck(m_log))
        return false;
    m_log.LogDataSb("originalGreeting", m_ftp.m_greeting);
    m_log.LogDataX("remotePath", remotePath);
    m_log.LogDataX("localPath", localPath);
    forcePassiveForHttpProxy(m_log);
    logProgressState(ev, m_log);
    ProgressMonitorPtr pmp(ev, (unsigned)m_heartbeatMs.load(), (unsigned)m_percentDoneScale.load(), 0);
    bool skip = false;
    // The application is asked before anything is sent for this file, so a skip costs no traffic.
    // The call then returns false, like a failure.
    if (ev)
        ev->pevFtpBeginDownload(localPath.getUtf8(), skip);
    // Reset ahead of the skip test, so that a skipped call does not leave the figures of the
    // previous download behind.
    m_ftp.m_asyncPercentDone = 0;
    m_ftp.m_asyncBytesReceived64 = 0;
    if (skip) {
        m_log.LogError("Application chose to skip via the BeginDownload callback.");
        logSuccessFailure(false);
        return false;
    }
    SocketParams sp(pmp.getPm());
    long long expected = -1;
    autoGetSizeForProgress(remotePath, sp, expected, m_log);
    // Catches the lookup failures that concern the connection or an abort; going on to the
    // transfer would be pointless then.
    if (sp.hasAnyError()) {
        logSuccessFailure(false);
        return false;
    }
    // A new SocketParams on the same monitor, so the state left by the size lookup does not mix
    // with that of the transfer.
    SocketParams sp2(pmp.getPm());
    bool ok = m_ftp.downloadToFile(remotePath.getUtf8(), localPath.getUtf8(), *this, sp2, m_log);
    if (ok) {
        // Reports the bytes counted by the engine, not the size found by the lookup, which may be
        // unknown.
        if (ev)
            ev->pevFtpEndDownload(localPath.getUtf8(), m_ftp.m_asyncBytesReceived64);
        pmp.consumeRemaining(m_log);
        m_ftp.m_asyncPercentDone = 100;
    }
    logSuccessFailure(ok);
    return ok;
}

// The common body of the downloads into memory, text, builders and streams; the caller's
// context is open. Downloads into memory never resume.
bool ClsFtp2::downloadToOutput(const char *ctxName, XString &remotePath, DataBuffer &out, ProgressEvent *ev)
{
    (void)ctxName;
    // The engine is in use while a background transfer runs.
    if (!busyCheck(m_log))
        return false;
    // The callers hold the lock and write the result line, so the early returns below log a reason
    // at most. A new caller has to do both itself.
    LogContextExitor ctx(m_log, "downloadToOutput");
    m_log.LogDataSb("originalGreeting", m_ftp.m_greeting);
    logProgressState(ev, m_log);
    forcePassiveForHttpProxy(m_log);
    ProgressMonitorPtr pmp(ev, (unsigned)m_heartbeatMs.load(), (unsigned)m_percentDoneScale.load(), 0);
    SocketParams sp(pmp.getPm());
    long long expected = -1;
    autoGetSizeForProgress(remotePath, sp, expected, m_log);
    // As in GetFile, a failed size lookup alone does not stop the download; an error recorded in
    // sp does.
    if (sp.hasAnyError())
        return false;
    // Tested before the begin event and before any allocation, so a file too large for memory is
    // refused without the application being told that a download has begun.
    if (!_vmFtp2::sizeFitsInMemory(expected, out.getSize(), m_log))
        return false;
    bool skip = false;
    // The events carry the remote path here, because there is no local file to name; GetFile
    // passes the local path.
    if (ev)
        ev->pevFtpBeginDownload(remotePath.getUtf8(), skip);
    if (skip) {
        m_log.LogError("Application chose to skip via the BeginDownload callback.");
        return false;
    }
    m_ftp.m_asyncBytesReceived64 = 0;
    m_ftp.m_asyncPercentDone = 0;
    // Drops a pending restart request, since the output buffer does not hold the first part of the
    // file. It happens after the size lookup, which skips its work while the flag is set.
    m_ftp.m_restartNext = false;
    // A size found by the lookup sizes the buffer at once: the reserved address space costs
    // nothing until the data arrives, and the buffer is not copied as it grows.
    if (out.getSize() == 0 && expected > 0 && expected < 0xFFFFFF00LL)
        out.ensureBuffer((unsigned)expected + 128);
    // Separate from the SocketParams of the size lookup, as in GetFile.
    SocketParams sp2(pmp.getPm());
    if (!m_ftp.downloadToDb(remotePath.getUtf8(), *this, out, sp2, m_log))
        return false;
    pmp.consumeRemaining(m_log);
    m_ftp.m_asyncPercentDone = 100;
    if (ev)
        ev->pevFtpEndDownload(remotePath.getUtf8(), m_ftp.m_asyncBytesReceived64);
    return true;
}

// Downloads directly into the caller's buffer without a second copy. The buffer is emptied first,
// so old content is gone even when the call fails, and being empty it can be sized in advance by
// downloadToOutput.
bool ClsFtp2::GetRemoteFileBinaryData(XString &remotePath, DataBuffer &out, ProgressEvent *ev)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "GetRemoteFileBinaryData");
    out.clear();
    bool ok = downloadToOutput("GetRemoteFileBinaryData", remotePath, out, ev);
    logSuccessFailure(ok);
    return ok;
}

// Adds the file to the end of what bd already holds. The download goes to a temporary buffer
// first, so a failed transfer leaves bd as it was.
bool ClsFtp2::GetFileBd(XString &remotePath, ClsBinData &bd, ProgressEvent *ev)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "GetFileBd");
    DataBuffer got;
    bool ok = downloadToOutput("GetFileBd", remotePath, got, ev);
    if (ok)
        ok = bd.bytes().append(got);
    logSuccessFailure(ok);
    return ok;
}

bool ClsFtp2::GetRemoteFileTextData(XString &remotePath, XString &out, ProgressEvent *ev)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "GetRemoteFileTextData");
    out.clear();
    DataBuffer got;
    bool ok = downloadToOutput("GetRemoteFileTextData", remotePath, got, ev);
    if (ok) {
        // The bytes are taken as ANSI text; GetRemoteFileTextC is the variant with a charset of
        // the caller's choice.
        out.appendAnsiN((const char *)got.getData2(), got.getSize());
        // Bytes arrived but no text came out, so the conversion failed. An empty remote file has
        // no bytes and succeeds with empty text.
        if (got.getSize() && out.isEmpty())
            ok = false;
    }
    logSuccessFailure(ok);
    return ok;
}

// Downloaded bytes as text in a charset (code page 1200: UTF-16LE, an odd last byte dropped;
// otherwise NUL bytes become spaces first).
static bool bytesToText(XString &charset, DataBuffer &got, XString &out, LogBase &log)
{
    int cp = XString::charsetToCodePage(charset);
    if (cp == 1200) {
        DataBuffer u;
        // Clears the lowest bit to get whole 16-bit units: 7 bytes become 6.
        unsigned n = got.getSize() & ~1u;
        u.append(got.getData2(), n);
        // Two zero bytes make one UTF-16 terminator. It is needed because appendUtf16_le is given
        // a pointer and no length; without it the read would run past the end of the buffer.
        u.appendChar(0);
        u.appendChar(0);
        if (!out.appendUtf16_le(u.getData2())) {
            log.LogError("Out of memory appending Unicode.");
            return false;
        }
        return true;
    }
    unsigned char *p = got.getData2();
    // Works in the downloaded buffer itself and keeps its length. The caller must not expect the
    // original bytes in it afterwards.
    for (unsigned i = 0; i < got.getSize(); ++i)
        if (p[i] == 0)
            p[i] = ' ';
    if (!out.appendFromEncodingDb(got, charset.getUtf8())) {
        log.LogError("Failed to append/convert from charset.");
        log.LogError("May be out of memory if the downloaded file is large.");
        return false;
    }
    return true;
}

bool ClsFtp2::GetRemoteFileTextC(XString &remotePath, XString &charset, XString &out, ProgressEvent *ev)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "GetRemoteFileTextC");
    out.clear();
    DataBuffer got;
    bool ok = downloadToOutput("GetRemoteFileTextC", remotePath, got, ev) && bytesToText(charset, got, out, m_log);
    // The limit of 3 allows for a file that holds nothing but a byte order mark, which is 3 bytes
    // in UTF-8 and may rightly give empty text. From 4 bytes on, empty text counts as a failed
    // conversion.
    if (ok && got.getSize() > 3 && out.isEmpty())
        ok = false;
    logSuccessFailure(ok);
    return ok;
}

// Appends the converted text to the builder and keeps what it already holds. The conversion goes
// into a separate string first, so bytes that cannot be converted do not reach the builder.
bool ClsFtp2::GetFileSb(XString &remotePath, XString &charset, ClsStringBuilder &sb, ProgressEvent *ev)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "GetFileSb");
    DataBuffer got;
    bool ok = downloadToOutput("GetFileSb", remotePath, got, ev);
    if (ok) {
        XString text;
        if (!ClsBase::dbToXString(charset, got, text, m_log) || !sb.appendText(text)) {
            // Tells the reader of the log that the transfer itself worked and the fault lies in
            // the charset or the conversion.
            m_log.LogError("The file downloaded successfully, but..");
            m_log.LogError("Failed to convert downloaded file from specified charset.");
            m_log.LogDataX("charset", charset);
            ok = false;
        }
    }
    logSuccessFailure(ok);
    return ok;
}

// The file is held in memory completely before the first byte goes to the stream, so memory use
// follows the file size, and a failed download writes nothing to the stream.
bool ClsFtp2::GetFileToStream(XString &remotePath, ClsStream &stream, ProgressEvent *ev)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "GetFileToStream");
    // downloadToOutput tests this as well, but the test has to come before the stream is set up: a
    // refused call then leaves the stream untouched.
    if (!busyCheck(m_log)) {
        logSuccessFailure(false);
        return false;
    }
    if (!stream.setupForOutputDriven(false, m_log)) {
        logSuccessFailure(false);
        return false;
    }
    DataBuffer got;
    bool ok = downloadToOutput("GetFileToStream", remotePath, got, ev);
    if (ok) {
        OutputStream os(&stream);
        // No progress monitor here; the download has already reported its progress, and writing to
        // the stream would count the bytes a second time.
        SocketParams sp(nullptr);
        ok = os.writeDb(got, sp, m_log);
    }
    // Reached after a failed download or write too. Once the setup has succeeded, each path has to
    // finish the stream.
    stream.finalizeOutputDriven(m_log);
    logSuccessFailure(ok);
    return ok;
}

// ---- Uploads ----

// The timeouts an upload runs under, logged; the tick count at its start.
unsigned ClsFtp2::logTimeoutsAndStart()
{
    m_log.LogDataLong("idleTimeoutMs", (long)m_ftp.m_idleTimeoutMs);
    m_log.LogDataLong("receiveTimeoutMs", (long)m_ftp.m_receiveTimeoutMs);
    m_log.LogDataLong("connectTimeoutSeconds", (long)get_ConnectTimeout());
    // The callers keep this value and subtract it from a later tick count to log totalTime.
    return Psdk::getTickCount();
}

bool ClsFtp2::PutFile(XString &localPath, XString &remotePath, ProgressEvent *ev)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "PutFile");
    if (!busyCheck(m_log))
        return false;
    // Refused before the begin event, so the application hears nothing of a call with unusable
    // arguments. If both paths are empty, the message names the local one.
    if (localPath.isEmpty() || remotePath.isEmpty()) {
        m_log.LogError(localPath.isEmpty() ? "Local filename argument is an empty string!"
                                           : "Remote filename argument is an empty string!");
        logSuccessFailure(false);
        return false;
    }
    m_log.LogDataX("remoteFilename", remotePath);
    m_log.LogDataX("localFilename", localPath);
    logProgressState(ev, m_log);
    // The skip answer is taken before the local file is looked at or the server contacted, and
    // makes the call return false.
    bool skip = false;
    if (ev)
        ev->pevFtpBeginUpload(localPath.getUtf8(), skip);
    if (skip) {
        m_log.LogError("Application chose to skip via the BeginUpload callback.");
        logSuccessFailure(false);
        return false;
    }
    unsigned start = logTimeoutsAndStart();
    m_log.LogDataLong("soRcvBuf", (long)get_SoRcvBuf());
    m_log.LogDataLong("soSndBuf", (long)get_SoSndBuf());
    forcePassiveForHttpProxy(m_log);
    bool sizeOk = false;
    long long size = FileSys::fileSizeUtf8_64(localPath.getUtf8(), nullptr, sizeOk);
    // Not fatal: the size serves just the progress total and the end event here. With 0 as the
    // total the upload goes on, and opening the file decides whether it can be sent.
    if (!sizeOk) {
        m_log.LogError("Failed to get local file size.");
        m_log.LogDataX("localFilePath", localPath);
        m_log.LogInfo("Percent done event callbacks are disabled for this call.");
        size = 0;
    }
    ProgressMonitorPtr pmp(ev, (unsigned)m_heartbeatMs.load(), (unsigned)m_percentDoneScale.load(), size);
    SocketParams sp(pmp.getPm());
    m_ftp.m_asyncBytesSent64 = 0;
    bool ok = m_ftp.uploadFromLocalFile(remotePath.getUtf8(), localPath.getUtf8(), *this, sp, m_log);
    if (ok) {
        pmp.consumeRemaining(m_log);
        // Carries the size measured before the transfer, which is 0 if it could not be read.
        if (ev)
            ev->pevFtpEndUpload(localPath.getUtf8(), size);
    }
    m_log.LogDataLong("totalTime", (long)(Psdk::getTickCount() - start));
    logSuccessFailure(ok);
    return ok;
}

// Adds a local file to the end of a remote one. Unlike PutFile it opens the file itself, hands the
// engine a data source, and calls no begin or end event.
bool ClsFtp2::AppendFile(XString &localPathIn, XString &remotePathIn, ProgressEvent *ev)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "AppendFile");
    if (!busyCheck(m_log))
        return false;
    logProgressState(ev, m_log);
    forcePassiveForHttpProxy(m_log);
    // The trimming is done on copies, so the caller's strings keep their surrounding spaces.
    XString localPath, remotePath;
    localPath.copyFromX(localPathIn);
    localPath.trim2();
    remotePath.copyFromX(remotePathIn);
    remotePath.trim2();
    _vmFileDataSource src;
    if (!src.openDataSourceFileUtf8(localPath.getUtf8(), m_log))
        return false;
    long long size = src.getFileSize64(&m_log);
    // A negative size means unknown; it is replaced by 0, which turns off the percentage but not
    // the upload.
    if (size < 0) {
        m_log.LogError("Failed to get local file size.");
        m_log.LogDataX("localFilePath", localPath);
        m_log.LogInfo("Percent done event callbacks are disabled for this call.");
        size = 0;
    }
    ProgressMonitorPtr pmp(ev, (unsigned)m_heartbeatMs.load(), (unsigned)m_percentDoneScale.load(), size);
    SocketParams sp(pmp.getPm());
    m_ftp.m_asyncBytesSent64 = 0;
    // The second argument selects append; with false the remote file would be replaced.
    bool ok = m_ftp.uploadFromSource(remotePath.getUtf8(), true, *this, src, size, sp, m_log);
    if (ok)
        pmp.consumeRemaining(m_log);
    return ok;
}

// Text converted from UTF-8 to the charset; when that gives nothing for a non-empty text,
// the UTF-8 bytes are sent instead.
bool ClsFtp2::textToBytes(XString &text, XString &charset, DataBuffer &out, LogBase &log)
{
    log.LogDataX("charset", charset);
    out.clear();
    // Conversion errors are kept out of the log, because a conversion that yields nothing is
    // covered by the fallback below and is no error for the caller.
    LogNull quiet;
    ClsBase::xstringToDb(charset, text, out, quiet);
    // Takes effect only if the conversion produced no bytes at all; a partial result is sent as it
    // is. For example, "abc" in a charset that cannot be converted goes out as its 3 UTF-8 bytes.
    if (out.getSize() == 0 && !text.isEmpty())
        out.append(text.getUtf8Sb().getString(), text.getUtf8Sb().getSize());
    return true;
}

// The common end of the uploads from memory. It takes no lock, makes no busy check and writes no
// result line: the calling method has done the first two through FTP_UPLOAD_PROLOGUE and deals
// with the result itself.
bool ClsFtp2::uploadBytes(const char *ctxName, XString &remotePathIn, DataBuffer &data, bool append, ProgressEvent *ev)
{
    (void)ctxName;
    XString remotePath;
    remotePath.copyFromX(remotePathIn);
    remotePath.trim2();
    // The total is exact, since all the data is already in memory.
    ProgressMonitorPtr pmp(ev, (unsigned)m_heartbeatMs.load(), (unsigned)m_percentDoneScale.load(),
                           (long long)data.getSize());
    // The begin event, and with it the chance to skip, exists for replacing uploads alone; an
    // append goes ahead without asking. The end event below follows the same rule.
    if (!append && ev) {
        bool skip = false;
        ev->pevFtpBeginUpload(remotePath.getUtf8(), skip);
        if (skip) {
            m_log.LogError("Application chose to skip via the BeginUpload callback.");
            return false;
        }
    }
    SocketParams sp(pmp.getPm());
    m_ftp.m_asyncBytesSent64 = 0;
    if (!m_ftp.uploadFromDb(remotePath.getUtf8(), append, *this, data, sp, m_log))
        return false;
    pmp.consumeRemaining(m_log);
    if (!append && ev)
        ev->pevFtpEndUpload(remotePath.getUtf8(), (long long)data.getSize());
    return true;
}

// The start of the uploads from memory: context, progress-state log, passive mode, busy check.
#define FTP_UPLOAD_PROLOGUE(name)                                                                                    \
    CritSecExitor cs(this);                                                                                          \
    LogContextExitor ctx(*this, name);                                                                               \
    logProgressState(ev, m_log);                                                                                     \
    forcePassiveForHttpProxy(m_log);                                                                                 \
    if (!busyCheck(m_log))                                                                                           \
    return false

// Uses the caller's remotePath by name and returns from the calling method. It must follow
// FTP_UPLOAD_PROLOGUE, so that its message is logged under the lock and inside the method's
// context.
#define FTP_REMOTE_NOT_EMPTY()                                                                                       \
    if (remotePath.isEmpty()) {                                                                                      \
        m_log.LogError("Remote filename argument is an empty string!");                                              \
        logSuccessFailure(false);                                                                                    \
        return false;                                                                                                \
    }

bool ClsFtp2::PutFileFromBinaryData(XString &remotePath, DataBuffer &data, ProgressEvent *ev)
{
    // The macro declares the lock and the log context in this method's own scope, so both last
    // until the return; wrapping it in a block would release them early. Its last statement lacks
    // the semicolon, which this line supplies.
    FTP_UPLOAD_PROLOGUE("PutFileFromBinaryData");
    FTP_REMOTE_NOT_EMPTY();
    bool ok = uploadBytes("PutFileFromBinaryData", remotePath, data, false, ev);
    logSuccessFailure(ok);
    return ok;
}

bool ClsFtp2::PutFileBd(ClsBinData &bd, XString &remotePath, ProgressEvent *ev)
{
    FTP_UPLOAD_PROLOGUE("PutFileBd");
    FTP_REMOTE_NOT_EMPTY();
    // Passes the object's own buffer, not a copy, so bd must not change while the upload runs.
    bool ok = uploadBytes("PutFileBd", remotePath, bd.bytes(), false, ev);
    logSuccessFailure(ok);
    return ok;
}

bool ClsFtp2::PutFileFromTextData(XString &remotePath, XString &text, XString &charset, ProgressEvent *ev)
{
    FTP_UPLOAD_PROLOGUE("PutFileFromTextData");
    DataBuffer bytes;
    // A charset that cannot be converted is no error here, because textToBytes falls back to
    // UTF-8. PutFileSb treats the same case as a failure.
    textToBytes(text, charset, bytes, m_log);
    m_log.LogDataLong("IdleTimeoutMs", (long)m_ftp.m_idleTimeoutMs);
    m_log.LogDataLong("ReadTimeoutMs", (long)m_ftp.m_receiveTimeoutMs);
    bool ok = uploadBytes("PutFileFromTextData", remotePath, bytes, false, ev);
    logSuccessFailure(ok);
    return ok;
}

bool ClsFtp2::PutFileSb(ClsStringBuilder &sb, XString &charset, bool includeBom, XString &remotePath,
                        ProgressEvent *ev)
{
    FTP_UPLOAD_PROLOGUE("PutFileSb");
    FTP_REMOTE_NOT_EMPTY();
    int cp = XString::charsetToCodePage(charset);
    // An unknown charset is refused before the text is copied and before the begin event.
    if (cp <= 0) {
        m_log.LogDataX("invalidCharset", charset);
        logSuccessFailure(false);
        return false;
    }
    DataBuffer bytes;
    XString text;
    sb.copyText(text);
    // 65001 is the code page of UTF-8, the form the text already has, so without a byte order mark
    // its bytes can be used unconverted. With the mark, UTF-8 goes through the converter like the
    // other charsets.
    if (cp == 65001 && !includeBom) {
        bytes.append(text.getUtf8Sb().getString(), text.getUtf8Sb().getSize());
    } else if (!ClsBase::xstringToDb_cp(cp, includeBom, text, bytes, m_log)) {
        m_log.LogError("Failed to convert StringBuilder string to the specified charset.");
        m_log.LogDataX("charset", charset);
        logSuccessFailure(false);
        return false;
    }
    bool ok = uploadBytes("PutFileSb", remotePath, bytes, false, ev);
    logSuccessFailure(ok);
    return ok;
}

// The true passed to uploadBytes selects append, which also means that no begin or end event is
// sent.
bool ClsFtp2::AppendFileFromBinaryData(XString &remotePath, DataBuffer &data, ProgressEvent *ev)
{
    FTP_UPLOAD_PROLOGUE("AppendFileFromBinaryData");
    return uploadBytes("AppendFileFromBinaryData", remotePath, data, true, ev);
}

bool ClsFtp2::AppendFileFromTextData(XString &remotePath, XString &text, XString &charset, ProgressEvent *ev)
{
    FTP_UPLOAD_PROLOGUE("AppendFileFromTextData");
    DataBuffer bytes;
    // Has the same UTF-8 fallback as PutFileFromTextData.
    textToBytes(text, charset, bytes, m_log);
    return uploadBytes("AppendFileFromTextData", remotePath, bytes, true, ev);
}

// Sends a local file as a series of separate transfers: the first creates the remote file and each
// further one appends to it. Just one piece is in memory at a time, and after an interruption the
// pieces already sent stay on the server, so a later call can resume behind them.
bool ClsFtp2::LargeFileUpload(XString &localPath, XString &remotePath, int chunkSize, ProgressEvent *ev)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "LargeFileUpload");
    if (!busyCheck(m_log))
        return false;
    if (localPath.isEmpty() || remotePath.isEmpty()) {
        m_log.LogError(localPath.isEmpty() ? "Local path argument is an empty string!"
                                           : "Remote path argument is an empty string!");
        return false;
    }
    m_log.LogDataX("localPath", localPath);
    m_log.LogDataX("remotePath", remotePath);
    m_log.LogDataLong("chunkSize", chunkSize);
    // A piece of 0 bytes would never advance the loop, and a negative value would turn into a huge
    // unsigned buffer size.
    if (chunkSize <= 0) {
        m_log.LogError("Chunk size cannot be <= 0.");
        return false;
    }
    logProgressState(ev, m_log);
    if (ev) {
        bool skip = false;
        ev->pevFtpBeginUpload(localPath.getUtf8(), skip);
        if (skip) {
            m_log.LogError("Application chose to skip via the BeginUpload callback.");
            return false;
        }
    }
    unsigned start = logTimeoutsAndStart();
    forcePassiveForHttpProxy(m_log);
    bool sizeOk = false;
    long long size = FileSys::fileSizeUtf8_64(localPath.getUtf8(), nullptr, sizeOk);
    // Fatal here, unlike in PutFile, because the size decides when the loop below ends and whether
    // a resume position is valid.
    if (!sizeOk) {
        m_log.LogError("Failed to get local file size.");
        return false;
    }
    ProgressMonitorPtr pmp(ev, (unsigned)m_heartbeatMs.load(), (unsigned)m_percentDoneScale.load(), size);
    SocketParams sp(pmp.getPm());
    long long resumeAt = 0;
    if (m_ftp.m_restartNext) {
        // Cleared as soon as it is read, so the request holds for this call alone, even if the
        // resume fails.
        m_ftp.m_restartNext = false;
        StringBuffer remoteSize;
        // Resuming depends on the length of the remote file. Without it the call stops, since
        // guessing a position would leave a gap or repeat data.
        if (!m_ftp.sizeCmd(remotePath.getUtf8(), false, remoteSize, sp, m_log) || remoteSize.getSize() == 0) {
            m_log.LogError("Unable to resume upload.");
            return false;
        }
        resumeAt = remoteSize.int64Value();
        // A remote file longer than the local one cannot be its beginning. Equal lengths are
        // accepted: nothing is left to send and the loop is not entered. The contents are not
        // compared.
        if (resumeAt < 0 || resumeAt > size) {
            m_log.LogError("Unable to resume upload.");
            return false;
        }
    }
    DataBuffer buf;
    if (!buf.ensureBuffer((unsigned)chunkSize)) {
        m_log.LogError("Failed to allocate memory for the temporary buffer.");
        return false;
    }
    _vmFileDataSource src;
    if (!src.openDataSourceFileUtf8(localPath.getUtf8(), m_log)) {
        m_log.LogError("Unable to open the local file.");
        return false;
    }
    // Moves past the part the server already has. With a local file of 10,000,000 bytes, 4,000,000
    // on the server and pieces of 3,000,000, reading starts at 4,000,000 and two pieces follow.
    if (resumeAt > 0 && !src.setFilePointer64(resumeAt, &m_log)) {
        m_log.LogError("Failed to discard 1st N bytes.");
        m_log.LogDataInt64("discardSize", resumeAt);
        return false;
    }
    // Starting at 1 makes the first piece of a resumed upload an append. With 0 it would replace
    // the part that is already on the server.
    int chunkNum = resumeAt > 0 ? 1 : 0;
    m_ftp.m_asyncBytesSent64 = 0;
    bool ok = true;
    // Counts the bytes of this call only; the position in the file is resumeAt + sent.
    long long sent = 0;
    while (ok && resumeAt + sent < size) {
        // One piece of chunkSize bytes (fewer only at the end of the file): the file source
        // gives at most 64 KiB a read, so the piece is read through.
        buf.clear();
        bool end = false;
        // Local reads run without the progress monitor, so that only the bytes sent to the server
        // count as progress.
        SocketParams rsp(nullptr);
        // With chunkSize 200,000 this takes four reads: three of 65,536 bytes and one of 3,392.
        while (buf.getSize() < (unsigned)chunkSize && !end) {
            unsigned before = buf.getSize();
            // Asks for just what is missing, so a piece never grows beyond chunkSize.
            if (!src._readSourceDb(buf, end, rsp, (unsigned)chunkSize - before, m_ftp.m_idleTimeoutMs, m_log)) {
                m_log.LogError("Unable to read the local file.");
                ok = false;
                break;
            }
            // A read that adds nothing without reporting the end would otherwise repeat forever.
            if (buf.getSize() == before)
                break;
        }
        if (!ok || buf.getSize() == 0)
            break;
        SocketParams csp(pmp.getPm());
        // The second argument is the append flag: false for piece 0 and true from then on.
        ok = m_ftp.uploadFromDb(remotePath.getUtf8(), chunkNum != 0, *this, buf, csp, m_log);
        if (!ok)
            break;
        // Advanced only after the transfer succeeded, so the total logged at the end leaves out a
        // piece that failed.
        sent += buf.getSize();
        ++chunkNum;
        // An abort is also looked for between the pieces, and it turns the result into a failure
        // although the piece just sent remains on the server.
        if (pmp.abortCheck(m_log)) {
            m_log.LogError("Large file upload aborted by application.");
            ok = false;
        }
    }
    // Sets the counter to the sum over the completed pieces, without the part that was there
    // before a resume.
    m_ftp.m_asyncBytesSent64 = sent;
    src.closeFileDataSource();
    m_log.LogDataInt64("totalNumBytesSent", sent);
    if (ok)
        pmp.consumeRemaining(m_log);
    if (ev)
        ev->pevFtpEndUpload(localPath.getUtf8(), size);
    m_log.LogDataLong("totalTime", (long)(Psdk::getTickCount() - start));
    logSuccessFailure(ok);
    return ok;
}

} // namespace velmora
