// ClsSFtp's tree synchronisation: SyncTreeUpload walks a local tree and uploads what its mode
// selects below a remote base directory; SyncTreeDownload walks a remote tree and downloads
// what its mode selects below a local base directory (or, in mode 99, deletes remote files
// that have no local counterpart).
#include "sftp/ClsSFtp.h"

#include "foundation/LogBase.h"
#include "foundation/VelmoraCritSec.h"
#include "net/SocketParams.h"
#include "sftp/ClsSFtpFrame.h"

namespace velmora {

void ClsSFtp::get_SyncDirectives(XString &out)
{
    CritSecExitor cs(this);
    out.copyFromX(m_syncDirectives);
}

void ClsSFtp::put_SyncDirectives(XString &v)
{
    CritSecExitor cs(this);
    m_syncDirectives.copyFromX(v);
}

void ClsSFtp::get_SyncedFiles(XString &out)
{
    CritSecExitor cs(this);
    out.setFromSbUtf8(m_syncedFiles);
    out.trim2();
}

void ClsSFtp::put_SyncedFiles(XString &v)
{
    CritSecExitor cs(this);
    m_syncedFiles.setString(v.getUtf8());
}

void ClsSFtp::get_SyncMustMatch(XString &out)
{
    CritSecExitor cs(this);
    out.copyFromX(m_syncSpec.m_mustMatch);
}

void ClsSFtp::put_SyncMustMatch(XString &v)
{
    CritSecExitor cs(this);
    m_syncSpec.m_mustMatch.copyFromX(v);
}

void ClsSFtp::get_SyncMustNotMatch(XString &out)
{
    CritSecExitor cs(this);
    out.copyFromX(m_syncSpec.m_mustNotMatch);
}

void ClsSFtp::put_SyncMustNotMatch(XString &v)
{
    CritSecExitor cs(this);
    m_syncSpec.m_mustNotMatch.copyFromX(v);
}

void ClsSFtp::get_SyncMustMatchDir(XString &out)
{
    CritSecExitor cs(this);
    out.copyFromX(m_syncSpec.m_mustMatchDir);
}

void ClsSFtp::put_SyncMustMatchDir(XString &v)
{
    CritSecExitor cs(this);
    m_syncSpec.m_mustMatchDir.copyFromX(v);
}

void ClsSFtp::get_SyncMustNotMatchDir(XString &out)
{
    CritSecExitor cs(this);
    out.copyFromX(m_syncSpec.m_mustNotMatchDir);
}

void ClsSFtp::put_SyncMustNotMatchDir(XString &v)
{
    CritSecExitor cs(this);
    m_syncSpec.m_mustNotMatchDir.copyFromX(v);
}

bool ClsSFtp::syncTreeUpload(XString &, XString &, int, bool, ProgressEvent *, LogBase &log)
{
    log.LogError("Not implemented.");
    return false;
}

bool ClsSFtp::syncTreeDownload(XString &, XString &, int, bool, ProgressEvent *, LogBase &log)
{
    log.LogError("Not implemented.");
    return false;
}

bool ClsSFtp::SyncTreeUpload(XString &localBaseDir, XString &remoteBaseDir, int mode, bool recurse,
                             ProgressEvent *ev)
{
    ClsSFtpFrame f(*this, "SyncTreeUpload", ev);
    m_xferByteCount = 0;
    m_syncedFiles.clear();
    if (!checkChannel(f.log) || !checkInitialized(f.log))
        return false;
    const bool ok = syncTreeUpload(localBaseDir, remoteBaseDir, mode, recurse, ev, f.log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsSFtp::SyncTreeDownload(XString &remoteBaseDir, XString &localBaseDir, int mode, bool recurse,
                               ProgressEvent *ev)
{
    ClsSFtpFrame f(*this, "SyncTreeDownload", ev);
    m_xferByteCount = 0;
    m_syncedFiles.clear();
    if (!checkChannel(f.log) || !checkInitialized(f.log))
        return false;
    const bool ok = syncTreeDownload(remoteBaseDir, localBaseDir, mode, recurse, ev, f.log);
    logSuccessFailure(ok);
    return ok;
}

} // namespace velmora
