// The transfer frame shared by downloads, uploads and listings: the transfer type, the data
// protection, the data connection, the command and its preliminary reply (RFC 959 section
// 5.4: 125 or 150 before the data, 226 or 250 after it), TLS on the data connection, the data
// itself and the final reply.
#include "ftp/Ftp2.h"

#include "foundation/LogBase.h"
#include "foundation/RefCountedObject.h"
#include "net/SocketParams.h"
#include "system/OutputDataBuffer.h"
#include "system/OutputFile.h"
#include "tls/TlsSettings.h"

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

bool _vmFtp2::runTransfer(const char *cmd, const char *arg, int direction, _clsTls &settings, _vmOutput *sink,
                          const DataBuffer *outData, bool emptyOk, const std::function<bool()> &onPreliminary,
                          SocketParams &sp, LogBase &log)
{
    m_xferFirstCode = 0;
    m_xferFinalCode = 0;
    m_xferReply.clear();
    m_dataRefused = false;
    m_partialTransfer = false;
    if (!checkConnected(log))
        return false;
    if (!ensureCorrectMode(sp, log))
        return false;
    bool protect = false;
    if (!checkSendPbszProtp(false, protect, sp, log))
        return false;
    RefCountedObjectOwner owner;
    bool refused521 = false;
    if (!setupDataConnection(false, settings, owner, refused521, sp, log))
        return false;

    int code = 0;
    StringBuffer reply;
    if (!sendCommandUtf8(cmd, arg, false, sp, log))
        return false;
    bool have1xx = false;
    if (m_passive) {
        if (!readCommandResponse(false, code, reply, sp, log))
            return false;
        m_xferFirstCode = code;
        m_xferReply.setString(reply);
        if (code >= 400 || (code >= 200 && code < 300 && !emptyOk)) {
            m_dataRefused = code >= 400;
            log.LogError("The server refused the transfer command.");
            log.LogDataSb("reply", reply);
            return false;
        }
        have1xx = code < 200;
        if (code >= 200) {
            // The server ended the transfer without waiting for the data connection.
            return true;
        }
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
        if (wait.gotFinal && wait.code >= 400) {
            log.LogDataSb("reply", wait.reply);
            return false;
        }
        have1xx = wait.got1xx;
        m_xferFirstCode = wait.code;
        if (!have1xx && !wait.gotFinal) {
            if (!readCommandResponse(false, code, reply, sp, log))
                return false;
            m_xferFirstCode = code;
            m_xferReply.setString(reply);
            if (code >= 400) {
                m_dataRefused = true;
                log.LogError("The server refused the transfer command.");
                log.LogDataSb("reply", reply);
                return false;
            }
            have1xx = code < 200;
        }
    }
    if (protect) {
        if (!convertDataConnToSsl(false, direction, settings, *data, sp, log)) {
            m_dataRefused = true;
            data->sockCloseNoLogging(true, false, 100, sp.getPm());
            readRepliesAfterFailedDataConn(false, sp, log);
            StringBuffer last;
            getLastReply(last);
            log.LogDataSb("serverReply", last);
            return false;
        }
    }

    if (onPreliminary && !onPreliminary()) {
        data->sockCloseNoLogging(true, false, 100, sp.getPm());
        readRepliesAfterFailedDataConn(false, sp, log);
        return false;
    }
    bool ok = true;
    if (direction == 2) {
        bool outputFailed = false;
        unsigned int rate = 0;
        long long total = 0;
        sp.initFlags();
        data->receiveToOutput(*sink, 65536, m_receiveTimeoutMs, nullptr, sp, outputFailed, rate, total, log);
        m_asyncBytesReceived64 = total;
        if (outputFailed || sp.m_timedOut || sp.m_aborted || sp.m_fatalError) {
            log.LogError("The data connection did not complete.");
            sp.logSocketResults("dataConnection", log);
            m_partialTransfer = true;
            ok = false;
        }
        data->sockCloseNoLogging(false, true, 1000, sp.getPm());
    } else {
        unsigned int sent = 0;
        if (outData && outData->getSize()) {
            sp.initFlags();
            ok = data->s2_SendBytes(*outData, m_sendBufferSize, false, m_idleTimeoutMs, sent, log, sp);
            m_asyncBytesSent64 = sent;
        }
        data->sockClose(false, true, m_idleTimeoutMs, log, sp.getPm(), false);
    }
    if (owner.m_obj) {
        owner.m_obj->decRefCount();
        owner.m_obj = nullptr;
    }
    if (!readCommandResponse(false, code, reply, sp, log))
        return false;
    m_xferFinalCode = code;
    m_xferReply.setString(reply);
    m_lastDownloadStatusCode = code;
    m_lastDownloadStatusReply.setString(reply);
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
    DataBuffer got;
    OutputDataBuffer sink(&got);
    if (!runTransfer("RETR", remotePath, 2, settings, &sink, nullptr, false, nullptr, sp, log))
        return false;
    out.append(got);
    return true;
}

bool _vmFtp2::uploadFromDb(const char *remotePath, bool append, _clsTls &settings, const DataBuffer &data,
                           SocketParams &sp, LogBase &log)
{
    LogContextExitor ctx(log, "uploadFromDb");
    if (m_allocateSize)
        allo(false, sp, log);
    // A 2xx reply before any data is a success only when there was nothing to send.
    return runTransfer(append ? "APPE" : "STOR", remotePath, 1, settings, nullptr, &data, data.getSize() == 0,
                       nullptr, sp, log);
}

bool _vmFtp2::fetchListing(const char *cmd, const char *arg, _clsTls &settings, DataBuffer &out, SocketParams &sp,
                           LogBase &log)
{
    LogContextExitor ctx(log, "fetchListing");
    DataBuffer got;
    CappedOutput sink(&got, kFtpMaxListing);
    if (!runTransfer(cmd, arg, 2, settings, &sink, nullptr, false, nullptr, sp, log))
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
    return runTransfer("RETR", remotePath, 2, settings, &sink, nullptr, false, open, sp, log);
}

} // namespace velmora
