// The offset forms of the text reads and writes on open handles, the reads and writes of
// binary-data objects, and the transfer directives.
#include "sftp/ClsSFtp.h"

#include "api/ClsBinData.h"
#include "foundation/LogBase.h"
#include "foundation/VelmoraCritSec.h"
#include "net/SocketParams.h"
#include "sftp/ClsSFtpFrame.h"

namespace velmora {

bool ClsSFtp::ReadFileText32(XString &handle, unsigned int offset, unsigned int count, XString &charset,
                             XString &out, ProgressEvent *ev)
{
    return readTextCall("ReadFileText32", handle, (long long)offset, count, charset, out, ev);
}

bool ClsSFtp::ReadFileText64s(XString &handle, XString &offset, unsigned int count, XString &charset, XString &out,
                              ProgressEvent *ev)
{
    return readTextCall("ReadFileText64s", handle, parseOffsetText(offset), count, charset, out, ev);
}

bool ClsSFtp::WriteFileText32(XString &handle, unsigned int offset, XString &charset, XString &text,
                              ProgressEvent *ev)
{
    return writeTextCall("WriteFileText32", handle, (long long)offset, charset, text, ev);
}

bool ClsSFtp::WriteFileText64s(XString &handle, XString &offset, XString &charset, XString &text, ProgressEvent *ev)
{
    return writeTextCall("WriteFileText64s", handle, parseOffsetText(offset), charset, text, ev);
}

bool ClsSFtp::ReadFileBd(XString &handle, unsigned int count, ClsBinData &bd, ProgressEvent *ev)
{
    ClsSFtpFrame f(*this, "ReadFileBd", ev);
    m_xferByteCount = 0;
    if (!checkChannel(f.log) || !checkInitialized(f.log))
        return false;
    const bool ok = readFileBytesToDb(handle, -1, count, bd.bytes(), f.sp, f.log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsSFtp::WriteFileBd(XString &handle, ClsBinData &bd, ProgressEvent *ev)
{
    return writeFileCall("WriteFileBd", handle, -1, bd.bytes(), ev);
}

// get_SyncDirectives and put_SyncDirectives: ClsSFtpSync.cpp.

} // namespace velmora
