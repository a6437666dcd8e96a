// Reads and writes on handles opened with OpenFile: at the handle's next read or write
// offset or at a given one, as bytes or as text in a named charset, with the per-handle
// end-of-file and last-read state, and AccumulateBytes.
//
// Where these go beyond the plain reading of their description: the text writes fail on a
// charset name that is not known (the text reads already do), instead of writing bytes in
// some other encoding.
#include "sftp/ClsSFtp.h"

#include <climits>
#include <cstdlib>
#include <cstring>

#include "encoding/CharsetNaming.h"
#include "foundation/LogBase.h"
#include "net/SocketParams.h"
#include "sftp/ClsSFtpFrame.h"
#include "sftp/SftpMemIo.h"
#include "sftp/SFtpFileAttr.h"

namespace velmora {

long long ClsSFtp::parseOffsetText(XString &text)
{
    const char *s = text.getUtf8();
    char *end = nullptr;
    const long long v = strtoll(s, &end, 10);
    return end && end != s && v > 0 ? v : 0;
}

bool ClsSFtp::refuseNegativeOffset(const char *method)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, method);
    m_log.LogError("Invalid offset.");
    return false;
}

bool ClsSFtp::rangeFitsFileOffsets(long long offset, unsigned long long count, LogBase &log)
{
    // offset + count must not pass LLONG_MAX: checked before any sum is formed.
    if (offset >= 0 && (unsigned long long)(LLONG_MAX - offset) >= count)
        return true;
    log.LogError("The offset and byte count pass the largest file offset (2^63 - 1).");
    log.LogDataInt64("offset", offset);
    log.LogDataInt64("numBytes", (long long)count);
    return false;
}

bool ClsSFtp::readFileBytesToDb(XString &handle, long long offset, unsigned int count, DataBuffer &out,
                                SocketParams &sp, LogBase &log)
{
    LogContextExitor ctx(log, "readFileBytesToDb");
    if (log.m_verboseLogging)
        log.LogDataX("handle", handle);
    const unsigned int before = out.getSize();
    SftpLastRead *rec = handleRecord(handle);
    if (!rec) {
        log.LogError("Invalid handle.");
        return false;
    }
    if (rec->m_eofReached) {
        log.LogInfo("Already at end-of-file.");
        rec->m_lastReadCount = 0;
        rec->m_lastFailed = false;
        return true;
    }
    if (offset < 0)
        offset = rec->m_nextReadOffset;
    if (!rangeFitsFileOffsets(offset, count, log))
        return false;
    log.LogDataInt64("nextReadIdx", offset);
    log.LogDataUint32("numBytes", count);
    DataBuffer h;
    h.appendEncoded(handle.getUtf8(), "hex");
    SftpMemSink sink(out);
    bool sawEof = false;
    if (ProgressMonitor *pm = sp.getPm())
        pm->progressReset(count, log);
    const bool ok = downloadRange(h, offset, count, kReadUpTo, sink, sawEof, sp, log);
    const unsigned int received = out.getSize() - before;
    // The record may be gone when the failure dropped the connection.
    rec = handleRecord(handle);
    if (rec) {
        rec->m_lastReadCount = received;
        rec->m_lastFailed = !ok;
        rec->m_eofReached = sawEof;
        rec->m_nextReadOffset += received;
        log.LogDataInt64("newNextReadIdx", rec->m_nextReadOffset);
    }
    log.LogDataUint32("numBytesReceived", received);
    checkUserAbortedAndDisconnect(sp, log);
    return ok;
}

bool ClsSFtp::writeFileBytes(XString &handle, long long offset, const DataBuffer &data, SocketParams &sp,
                             LogBase &log)
{
    LogContextExitor ctx(log, "writeFileBytes");
    SftpLastRead *rec = handleRecord(handle);
    if (offset < 0) {
        if (!rec) {
            log.LogError("Invalid handle.");
            return false;
        }
        offset = rec->m_nextWriteOffset;
        if (offset == 0) {
            // The first sequential write on a handle appends to what the file holds.
            bool owned = false;
            SFtpFileAttr *a = fetchAttributes(true, handle, true, true, true, owned, sp, log);
            if (a) {
                if (a->m_hasSize)
                    offset = a->m_size;
                if (owned)
                    delete a;
            }
        }
        log.LogDataInt64("currentRemoteFilePosition", offset);
    }
    if (!rangeFitsFileOffsets(offset, data.getSize(), log))
        return false;
    if (log.m_verboseLogging) {
        log.LogDataX("handle", handle);
        log.LogDataUint32("numBytes", data.getSize());
    }
    DataBuffer h;
    h.appendEncoded(handle.getUtf8(), "hex");
    SftpMemSource src(data);
    long long written = 0;
    beforeUpload(data.getSize(), 0, sp, log);
    const bool ok = uploadRange(h, offset, src, written, sp, log);
    rec = handleRecord(handle);
    if (rec) {
        rec->m_lastFailed = !ok;
        rec->m_nextWriteOffset = offset + written;
    }
    ClearCache();
    checkUserAbortedAndDisconnect(sp, log);
    return ok;
}

// ---------------------------------------------------------------- public reads

bool ClsSFtp::readFileCall(const char *name, XString &handle, long long offset, unsigned int count, DataBuffer &out,
                           ProgressEvent *ev)
{
    ClsSFtpFrame f(*this, name, ev);
    m_xferByteCount = 0;
    out.clear();
    if (!checkChannel(f.log) || !checkInitialized(f.log))
        return false;
    const bool ok = readFileBytesToDb(handle, offset, count, out, f.sp, f.log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsSFtp::ReadFileBytes(XString &handle, unsigned int count, DataBuffer &out, ProgressEvent *ev)
{
    return readFileCall("ReadFileBytes", handle, -1, count, out, ev);
}

bool ClsSFtp::ReadFileBytes32(XString &handle, unsigned int offset, unsigned int count, DataBuffer &out,
                              ProgressEvent *ev)
{
    return readFileCall("ReadFileBytes32", handle, (long long)offset, count, out, ev);
}

bool ClsSFtp::ReadFileBytes64(XString &handle, long long offset, unsigned int count, DataBuffer &out,
                              ProgressEvent *ev)
{
    if (offset < 0)
        return refuseNegativeOffset("ReadFileBytes64");
    return readFileCall("ReadFileBytes64", handle, offset, count, out, ev);
}

bool ClsSFtp::ReadFileBytes64s(XString &handle, XString &offset, unsigned int count, DataBuffer &out,
                               ProgressEvent *ev)
{
    return readFileCall("ReadFileBytes64s", handle, parseOffsetText(offset), count, out, ev);
}

bool ClsSFtp::readTextCall(const char *name, XString &handle, long long offset, unsigned int count,
                           XString &charset, XString &out, ProgressEvent *ev)
{
    ClsSFtpFrame f(*this, name, ev);
    m_xferByteCount = 0;
    out.clear();
    if (!checkChannel(f.log) || !checkInitialized(f.log))
        return false;
    if (!CharsetNaming::CharsetValid_p(charset.getUtf8())) {
        f.log.LogError("Unknown charset.");
        f.log.LogDataX("charset", charset);
        logSuccessFailure(false);
        return false;
    }
    DataBuffer bytes;
    bool ok = readFileBytesToDb(handle, offset, count, bytes, f.sp, f.log);
    if (ok && !out.appendFromEncodingDb(bytes, charset.getUtf8())) {
        f.log.LogError("Failed to decode the bytes from the charset.");
        ok = false;
    }
    logSuccessFailure(ok);
    return ok;
}

bool ClsSFtp::ReadFileText(XString &handle, unsigned int count, XString &charset, XString &out, ProgressEvent *ev)
{
    return readTextCall("ReadFileText", handle, -1, count, charset, out, ev);
}

bool ClsSFtp::ReadFileText64(XString &handle, long long offset, unsigned int count, XString &charset, XString &out,
                             ProgressEvent *ev)
{
    // As ReadFileBytes64: a negative offset is refused (the handle's position is not used).
    if (offset < 0)
        return refuseNegativeOffset("ReadFileText64");
    return readTextCall("ReadFileText64", handle, offset, count, charset, out, ev);
}

int ClsSFtp::AccumulateBytes(XString &handle, unsigned int count, ProgressEvent *ev)
{
    ClsSFtpFrame f(*this, "AccumulateBytes", ev);
    if (!checkChannel(f.log) || !checkInitialized(f.log))
        return -1;
    const unsigned int before = m_accumulateBuffer.getSize();
    const bool ok = readFileBytesToDb(handle, -1, count, m_accumulateBuffer, f.sp, f.log);
    logSuccessFailure(ok);
    return ok ? (int)(m_accumulateBuffer.getSize() - before) : -1;
}

// ---------------------------------------------------------------- public writes

bool ClsSFtp::writeFileCall(const char *name, XString &handle, long long offset, const DataBuffer &data,
                            ProgressEvent *ev)
{
    ClsSFtpFrame f(*this, name, ev);
    m_xferByteCount = 0;
    if (!checkChannel(f.log) || !checkInitialized(f.log))
        return false;
    const bool ok = writeFileBytes(handle, offset, data, f.sp, f.log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsSFtp::WriteFileBytes(XString &handle, DataBuffer &data, ProgressEvent *ev)
{
    return writeFileCall("WriteFileBytes", handle, -1, data, ev);
}

bool ClsSFtp::WriteFileBytes32(XString &handle, unsigned int offset, DataBuffer &data, ProgressEvent *ev)
{
    return writeFileCall("WriteFileBytes32", handle, (long long)offset, data, ev);
}

bool ClsSFtp::WriteFileBytes64(XString &handle, long long offset, DataBuffer &data, ProgressEvent *ev)
{
    return writeFileCall("WriteFileBytes64", handle, offset < 0 ? 0 : offset, data, ev);
}

bool ClsSFtp::WriteFileBytes64s(XString &handle, XString &offset, DataBuffer &data, ProgressEvent *ev)
{
    return writeFileCall("WriteFileBytes64s", handle, parseOffsetText(offset), data, ev);
}

bool ClsSFtp::writeTextCall(const char *name, XString &handle, long long offset, XString &charset, XString &text,
                            ProgressEvent *ev)
{
    ClsSFtpFrame f(*this, name, ev);
    m_xferByteCount = 0;
    if (!checkChannel(f.log) || !checkInitialized(f.log))
        return false;
    DataBuffer bytes;
    if (!CharsetNaming::CharsetValid_p(charset.getUtf8()) || !text.getConverted(charset.getUtf8(), bytes)) {
        f.log.LogError("Unknown charset, or the text cannot be converted to it.");
        f.log.LogDataX("charset", charset);
        logSuccessFailure(false);
        return false;
    }
    const bool ok = writeFileBytes(handle, offset, bytes, f.sp, f.log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsSFtp::WriteFileText(XString &handle, XString &charset, XString &text, ProgressEvent *ev)
{
    return writeTextCall("WriteFileText", handle, -1, charset, text, ev);
}

bool ClsSFtp::WriteFileText64(XString &handle, long long offset, XString &charset, XString &text, ProgressEvent *ev)
{
    return writeTextCall("WriteFileText64", handle, offset < 0 ? 0 : offset, charset, text, ev);
}

// ---------------------------------------------------------------- queries

bool ClsSFtp::Eof(XString &handle)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "Eof");
    m_log.LogDataX("handle", handle);
    SftpLastRead *rec = handleRecord(handle);
    if (!rec) {
        m_log.LogError("Handle is invalid.");
        return true;
    }
    return rec->m_eofReached;
}

bool ClsSFtp::LastReadFailed(XString &handle)
{
    CritSecExitor cs(this);
    SftpLastRead *rec = handleRecord(handle);
    return rec ? rec->m_lastFailed : true;
}

int ClsSFtp::LastReadNumBytes(XString &handle)
{
    CritSecExitor cs(this);
    SftpLastRead *rec = handleRecord(handle);
    return rec ? (int)rec->m_lastReadCount : 0;
}

void ClsSFtp::ClearAccumulateBuffer()
{
    CritSecExitor cs(this);
    m_accumulateBuffer.clear();
}

void ClsSFtp::get_AccumulateBuffer(DataBuffer &out)
{
    CritSecExitor cs(this);
    out.clear();
    out.append(m_accumulateBuffer);
}

} // namespace velmora
