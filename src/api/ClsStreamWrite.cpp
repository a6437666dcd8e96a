// The stream object's writing side: the write operations, the route of every write
// (appWriteBytes) and the write to the sink (cls_writeBytes).
#include "api/ClsStream.h"

#include "api/ClsBinData.h"
#include "api/ClsStringBuilder.h"
#include "encoding/ClsEncode.h"
#include "foundation/LogBase.h"
#include "foundation/ProgressMonitor.h"
#include "foundation/VelmoraCritSec.h"
#include "system/IoParams.h"
#include "system/OutputFile.h"
#include "system/Psdk.h"

namespace velmora {

namespace {

// The frame of one write operation: the write log cleared, a context named after the
// operation, the version line, a progress monitor (total 0) and I/O parameters around it.
class StreamWriteFrame {
public:
    StreamWriteFrame(_vmLogger &log, const char *name, ProgressEvent *pev, int heartbeatMs, int scale)
        : m_log(log), m_pmp(pev, (unsigned)heartbeatMs, (unsigned)scale, 0), m_io(m_pmp.getPm())
    {
        m_log.ClearLog();
        m_log.EnterContext(name, true);
        ClsBase::logVelmoraVersion(m_log);
    }
    ~StreamWriteFrame() { m_log.LeaveContext(); }
    _vmIoParams &io() { return m_io; }

private:
    _vmLogger &m_log;
    ProgressMonitorPtr m_pmp;
    _vmIoParams m_io;
};

} // namespace

bool ClsStream::appWriteBytes(const unsigned char *data, unsigned n, _vmIoParams &io, LogBase &log)
{
    if (!isRunning() && (!isOutputDriven() || hasSink()))
        return cls_writeBytes(data, n, io, log);

    // Into the source buffer, where this stream's own reads (or RunStream) find the bytes.
    m_writeFailReason = 0;
    if (m_isWriteClosed) {
        m_writeFailReason = 3;
        log.LogError("Stream has already ended.");
        return false;
    }
    _vmStreamBuf *b = m_sourceHolder.lockStreamBuf();
    if (!b) {
        CritSecExitor cs(this);
        b = m_sourceHolder.lockStreamBuf();
        if (!b)
            b = m_sourceHolder.newStreamBuf(log);
    }
    if (!b) {
        m_writeFailReason = 5;
        log.LogError("Fatal internal error.");
        return false;
    }
    bool ok = b->depositData(data, n, io, log);
    m_sourceHolder.releaseStreamBuf(b);
    if (ok)
        m_numReceived += n;
    return ok;
}

bool ClsStream::cls_writeBytes(const unsigned char *data, unsigned n, _vmIoParams &io, LogBase &log)
{
    m_writeFailReason = 0;
    const unsigned chunk = chunkSize();
    if (m_sinkClosed) {
        m_writeFailReason = 3;
        log.LogError("Stream already closed.");
        return false;
    }

    bool ok;
    if (m_haveSinkFile || m_sinkWriter) {
        if (!m_sinkWriter) {
            XString path;
            {
                CritSecExitor cs(this);
                path.copyFromX(m_sinkFile);
            }
            OutputFile *f = m_sinkFileAppend ? OutputFile::openForAppendUtf8(path.getUtf8(), log)
                                             : OutputFile::createFileUtf8(path.getUtf8(), log);
            if (!f) {
                m_writeFailReason = 4;
                return false;
            }
            m_sinkWriter = f;
        }
        ok = m_sinkWriter->writeBytes(reinterpret_cast<const char *>(data), n, io, log);
        if (ok) {
            countWrite(n);
            return true;
        }
    } else if (m_haveSinkIo) {
        if (n == 0)
            return true;
        _vmStreamIo *ep = grabSinkIo();
        ok = ep != nullptr;
        const unsigned timeoutMs = m_writeTimeoutMs;
        for (unsigned off = 0; ep && off < n;) {
            unsigned len = n - off < chunk ? n - off : chunk;
            if (!ep->sio_writeBytes(data + off, len, timeoutMs, io, log)) {
                ok = false;
                break;
            }
            countWrite(len);
            off += len;
        }
        if (ep)
            ep->decRefCount();
        if (ok)
            return true;
    } else {
        // Buffer sink: wait up to about 5 seconds for one to come into being.
        _vmStreamBuf *b = m_sinkHolder.lockStreamBuf();
        ProgressMonitor *pm = io.getPm();
        for (int i = 0; !b && i < 2500; ++i) {
            Psdk::sleepMs(2);
            if (pm && pm->abortCheck(log))
                break;
            b = m_sinkHolder.lockStreamBuf();
        }
        if (!b) {
            m_writeFailReason = 4;
            log.LogError("No stream sink.");
            return false;
        }
        ok = b->depositData(data, n, io, log);
        m_sinkHolder.releaseStreamBuf(b);
        if (!ok) {
            m_writeFailReason = 5;
            return false;
        }
        countWrite(n);
        return true;
    }

    if (io.iop_timedOut())
        m_writeFailReason = 1;
    else if (io.iop_wasAborted(log))
        m_writeFailReason = 2;
    else
        m_writeFailReason = 4;
    return false;
}

// ---------------------------------------------------------------- write operations

bool ClsStream::WriteBytes(DataBuffer &data, ProgressEvent *pev)
{
    if (!checkObjectValidity())
        return false;
    bool ok;
    {
        StreamWriteFrame f(m_writeLog, "WriteBytes", pev, get_HeartbeatMs(), get_PercentDoneScale());
        ok = appWriteBytes(data.getData2(), data.getSize(), f.io(), m_writeLog);
        logSuccessFailure2(ok, m_writeLog);
    }
    return returnFromWrite(ok);
}

bool ClsStream::WriteByte(int value, ProgressEvent *pev)
{
    if (!checkObjectValidity())
        return false;
    bool ok;
    {
        StreamWriteFrame f(m_writeLog, "WriteByte", pev, get_HeartbeatMs(), get_PercentDoneScale());
        unsigned char b = (unsigned char)(value & 0xFF);
        ok = appWriteBytes(&b, 1, f.io(), m_writeLog);
        logSuccessFailure2(ok, m_writeLog);
    }
    return returnFromWrite(ok);
}

bool ClsStream::writeText(XString &text, _vmIoParams &io, LogBase &log)
{
    DataBuffer bytes;
    int cp = m_stringCodePage;
    bool conv;
    if (m_stringBom)
        conv = text.getConvertedWithPreamble_cp(cp, bytes);
    else if (cp == 65001)
        conv = bytes.append(text.getUtf8(), text.getSizeUtf8());
    else
        conv = text.getConverted_cp(cp, bytes);
    if (!conv) {
        log.LogError("Failed to convert to StringCharset");
        XString name;
        get_StringCharset(name);
        log.LogDataX("StringCharset", name);
        return false;
    }
    return appWriteBytes(bytes.getData2(), bytes.getSize(), io, log);
}

bool ClsStream::WriteString(XString &text, ProgressEvent *pev)
{
    if (!checkObjectValidity())
        return false;
    bool ok;
    {
        StreamWriteFrame f(m_writeLog, "WriteString", pev, get_HeartbeatMs(), get_PercentDoneScale());
        ok = writeText(text, f.io(), m_writeLog);
        logSuccessFailure2(ok, m_writeLog);
    }
    return returnFromWrite(ok);
}

bool ClsStream::WriteBd(ClsBinData &bd, ProgressEvent *pev)
{
    if (!checkObjectValidity())
        return false;
    bool ok;
    {
        StreamWriteFrame f(m_writeLog, "WriteBd", pev, get_HeartbeatMs(), get_PercentDoneScale());
        // A copy taken under the data object's lock alone: the write may wait on a full
        // buffer, and the data object stays usable meanwhile.
        DataBuffer copy;
        {
            CritSecExitor cs(&bd);
            copy.setSecure(bd.bytes().getSecure());
            ok = copy.append(bd.bytes());
        }
        if (ok)
            ok = appWriteBytes(copy.getData2(), copy.getSize(), f.io(), m_writeLog);
        logSuccessFailure2(ok, m_writeLog);
    }
    return returnFromWrite(ok);
}

bool ClsStream::WriteSb(ClsStringBuilder &sb, ProgressEvent *pev)
{
    if (!checkObjectValidity())
        return false;
    bool ok;
    {
        LogContextExitor ctx(*this, "WriteSb");
        XString text;
        ok = sb.copyText(text);
        if (ok) {
            StreamWriteFrame f(m_writeLog, "WriteSb", pev, get_HeartbeatMs(), get_PercentDoneScale());
            ok = writeText(text, f.io(), m_writeLog);
            logSuccessFailure2(ok, m_writeLog);
        }
    }
    return returnFromWrite(ok);
}

bool ClsStream::WriteBytesENC(XString &text, XString &encoding, ProgressEvent *pev)
{
    if (!checkObjectValidity())
        return false;
    bool ok;
    {
        StreamWriteFrame f(m_writeLog, "WriteBytesENC", pev, get_HeartbeatMs(), get_PercentDoneScale());
        _clsEncode enc;
        DataBuffer bytes;
        if (!selectEncoding(enc, encoding, m_writeLog)) {
            ok = false;
        } else if (!enc.decodeBinary(text, bytes, false, m_writeLog)) {
            m_writeLog.LogError("Decoding failed.");
            m_writeLog.LogDataX("encoding", encoding);
            ok = false;
        } else {
            ok = appWriteBytes(bytes.getData2(), bytes.getSize(), f.io(), m_writeLog);
            logSuccessFailure2(ok, m_writeLog);
        }
    }
    return returnFromWrite(ok);
}

bool ClsStream::WriteClose()
{
    if (!checkObjectValidity())
        return false;
    {
        m_writeLog.ClearLog();
        LogContextExitor ctx(m_writeLog, "WriteClose");
        logVelmoraVersion(m_writeLog);
        if (isRunning()) {
            _vmStreamBuf *b = m_sourceHolder.lockStreamBuf();
            if (b) {
                b->setEndOfStream(m_writeLog);
                m_sourceHolder.releaseStreamBuf(b);
            }
        } else {
            cls_closeSink(m_writeLog);
        }
        m_isWriteClosed = true;
    }
    return returnFromWrite(true);
}

} // namespace velmora
