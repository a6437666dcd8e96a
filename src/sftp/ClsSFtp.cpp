// ClsSFtp: construction, this object's properties, its hooks into the shared connection part
// (ClsSshSession), connecting (directly, through proxies, or through an SSH object's
// connection) with the server-quirk retries, disconnecting and the state checks.
#include "sftp/ClsSFtp.h"

#include <new>

#include "sftp/ClsSFtpFrame.h"
#include "ssh/ClsSsh.h"
#include "ssh/SshConnectSettings.h"
#include "ssh/SshTransport.h"
#include "system/Psdk.h"

namespace velmora {

// Manages the life of an SFTP client's SSH connection, from construction through connecting to
// release. Connect and ConnectThroughSsh start a session through the base class, which calls back
// into the hooks near the end to clean up the host name, supply bandwidth limits and log details.
// m_transport, m_channelNum and m_initialized are the shared state: the check methods test them in
// that order of progress, and transportReleased resets the last two. Bytes in m_leftover belong to
// one connection, so they are cleared before a new one begins.
ClsSFtp::ClsSFtp()
    : m_nextRequestId(1), m_forceV3(true), m_utcMode(false), m_isCoZServer(false), m_wsFtpQuirk(false),
      m_includeDotDirs(false), m_initialized(false), m_preserveDate(false), m_uploadChunkSize(32000),
      m_protocolVersion(0), m_channelInitialWindow(2097152), m_maxChannelSendPacketSize(0), m_maxPacketSize(32768),
      m_initializeFailCode(0), m_channelNum(kNoChannel), m_xferByteCount(0), m_lastStatusCode(0)
{
    setClsObjType(kClsSFtp);
    m_dialect.dropLostAfterIgnore = true;
    m_extNames.setOwnsObjects(true);
    m_extData.setOwnsObjects(true);
    m_readPayloadScratch.ensureBuffer(64);
}

// The transport is released here rather than left to the base destructor because virtual hooks
// still resolve to ClsSFtp's overrides at this point; once this destructor has finished they no
// longer do.
ClsSFtp::~ClsSFtp()
{
    if (checkObjectValidity()) {
        CritSecExitor cs(this);
        releaseTransport();
        m_extNames.removeAllSbs();
        m_extData.removeAllSbs();
    }
}

// Returns null when memory cannot be had, so the caller must test the result.
ClsSFtp *ClsSFtp::createNewCls() { return new (std::nothrow) ClsSFtp(); }

void ClsSFtp::dotNetDispose()
{
    CritSecExitor cs(this);
    releaseTransport();
    m_extNames.removeAllSbs();
    m_extData.removeAllSbs();
    m_leftover.clear();
    m_attrCache.removeAllObjects();
    // The index refers to positions in the cache just emptied, so the two are reset together.
    m_attrCacheIdx = 0;
}

// ---------------------------------------------------------------- properties

void ClsSFtp::put_BandwidthThrottleUp(int n)
{
    CritSecExitor cs(this);
    _clsTcp::put_BandwidthThrottleUp(n);
    if (m_transport)
        m_transport->setMaxSendBandwidth(n);
}

void ClsSFtp::put_BandwidthThrottleDown(int n)
{
    CritSecExitor cs(this);
    _clsTcp::put_BandwidthThrottleDown(n);
    if (m_transport)
        m_transport->setMaxRecvBandwidth(n);
}

void ClsSFtp::get_FilenameCharset(XString &out)
{
    CritSecExitor cs(this);
    out.copyFromX(m_filenameCharset);
}

void ClsSFtp::put_FilenameCharset(XString &v)
{
    CritSecExitor cs(this);
    m_filenameCharset.copyFromX(v);
}

void ClsSFtp::get_InitializeFailReason(XString &out)
{
    CritSecExitor cs(this);
    out.setFromSbUtf8(m_initializeFailReason);
}

bool ClsSFtp::get_IsConnected()
{
    CritSecExitor cs(this);
    return transportConnected();
}

void ClsSFtp::put_MaxPacketSize(int n)
{
    // The size is frozen while an SFTP session is initialized; a call then is silently ignored.
    // transportReleased clears the flag and so makes the size settable again.
    if (m_initialized)
        return;
    // The comparison is made while n is still signed, so -1 gives 256 and not 4294967295.
    m_maxPacketSize = n < 256 ? 256u : (unsigned int)n;
}

void ClsSFtp::ClearSessionLog()
{
    CritSecExitor cs(this);
    // Session text can be in two places, the saved copy and the live transport's own log, and both
    // must be emptied.
    m_savedSessionLog.clear();
    if (m_transport)
        m_transport->m_sessionLog.clear();
}

void ClsSFtp::put_UploadChunkSize(int n)
{
    // A value out of range leaves the previous size in force; unlike put_MaxPacketSize, nothing is
    // clamped.
    if (n >= 1 && n <= 999999)
        m_uploadChunkSize = (unsigned int)n;
}

unsigned int ClsSFtp::get_XferByteCount() const
{
    // Saturates instead of wrapping: 5000000000 bytes reads as 4294967295, where a plain cast
    // would give 705032704. get_XferByteCount64 has the full count.
    return m_xferByteCount > 0xFFFFFFFFLL ? 0xFFFFFFFFu : (unsigned int)m_xferByteCount;
}

int ClsSFtp::get_NumExtensions()
{
    CritSecExitor cs(this);
    return m_extNames.getSize();
}

bool ClsSFtp::getExtensionName(int i, XString &out)
{
    CritSecExitor cs(this);
    out.clear();
    return m_extNames.getStringX(i, out);
}

bool ClsSFtp::getExtensionData(int i, XString &out)
{
    CritSecExitor cs(this);
    out.clear();
    return m_extData.getStringX(i, out);
}

bool ClsSFtp::hasExtension(const char *name)
{
    CritSecExitor cs(this);
    return m_extNames.containsString(name);
}

// ---------------------------------------------------------------- state

bool ClsSFtp::checkConnected(LogBase &log)
{
    if (m_transport)
        return true;
    log.LogError("Must first connect to the SSH server.");
    log.LogError("Call Connect (or ConnectThroughSsh), then authenticate and InitializeSftp.");
    return false;
}

bool ClsSFtp::haveOpenChannel()
{
    if (!m_transport || m_channelNum == kNoChannel)
        return false;
    SshChannelInfo info;
    // Holding a channel number is not enough: the pool is asked whether that channel is still
    // open. The details it fills in are not used.
    return m_transport->m_channelPool.getOpenChannelInfo2(m_channelNum, info);
}

bool ClsSFtp::checkChannel(LogBase &log)
{
    if (!checkConnected(log))
        return false;
    if (haveOpenChannel())
        return true;
    log.LogError("Must first have an open SFTP channel (by calling InitializeSftp).");
    return false;
}

bool ClsSFtp::checkInitialized(LogBase &log)
{
    if (m_initialized)
        return true;
    log.LogError("The InitializeSftp method must first be called successfully.");
    log.LogError("If InitializeSftp was called, make sure it returns a success status.");
    return false;
}

void ClsSFtp::sftp_disconnect(LogBase &log) { closeConnection(log); }

void ClsSFtp::Disconnect()
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "Disconnect");
    sftp_disconnect(m_log);
}

void ClsSFtp::checkUserAbortedAndDisconnect(SocketParams &sp, LogBase &log)
{
    // Does nothing unless the abort flag is set and a transport exists, so it can be called after
    // a transfer without testing either first.
    if (!m_transport || !sp.m_aborted)
        return;
    log.LogError("The upload was aborted by an application callback.");
    log.LogError("disconnecting..");
    log.LogError("The application must reconnect and re-authenticate after aborting.");
    sftp_disconnect(log);
}

// ---------------------------------------------------------------- connecting

bool ClsSFtp::Connect(XString &host, int port, ProgressEvent *ev)
{
    ClsSFtpFrame f(*this, "Connect", ev);
    // Reading takes leftover bytes before channel data, so bytes kept from an earlier connection
    // would be parsed as the start of the new server's first packet.
    m_leftover.clear();
    bool ok = false;
    // At most four attempts, with a 500 ms pause between them, so the pauses add up to no more
    // than 1.5 seconds.
    for (int attempt = 1; attempt <= 4; ++attempt) {
        ok = connectSession(nullptr, host, port, f.sp, f.log);
        if (ok || attempt == 4 || f.sp.m_aborted)
            break;
        StringBuffer err;
        f.log.getText(err);
        // The decision rests on the log text: the server's name and its particular signature error
        // must both appear. Rewording either message where it is logged would silently end these
        // retries, and the same error from another server is not retried.
        const bool retry = (err.containsSubstring("Mocana SSH") && err.containsSubstring("Invalid PKCS v1.5 PS separator")) ||
                           (err.containsSubstring("mod_sftp") && err.containsSubstring("Invalid r/s in DSA signature validation"));
        if (!retry)
            break;
        Psdk::sleepMs(500);
    }
    logSuccessFailure(ok);
    return ok;
}

bool ClsSFtp::ConnectThroughSsh(ClsSsh &ssh, XString &host, int port, ProgressEvent *ev)
{
    ClsSFtpFrame f(*this, "ConnectThroughSsh", ev);
    m_leftover.clear();
    // The server-quirk loop of Connect is not applied here.
    const bool ok = connectThrough(ssh, host, port, f.sp, f.log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsSFtp::connectSession(ClsSshSession *tunnel, XString &host, int port, SocketParams &sp, LogBase &log)
{
    LogContextExitor ctx(log, "Connect_SFtp");
    log.clearLastJsonData();
    // Port 0 stands for the standard SSH port, 22. A null tunnel, as Connect passes, means no SSH
    // object carries the connection.
    return connectWithRetries(tunnel, host, port == 0 ? 22 : port, sp, log);
}

// ---------------------------------------------------------------- hooks of the connection part

void ClsSFtp::logFrameLines(LogBase &log)
{
    ClsSshSession::logFrameLines(log);
    log.LogDataUint32("SftpVersion", m_protocolVersion);
}

void ClsSFtp::beginConnectAttempt(XString &hostIn, XString &host, int port, bool viaTunnel, LogBase &log)
{
    log.LogDataX("hostname", hostIn);
    log.LogDataLong("port", port);
    // Quirks found on one server must not carry over to the next, so each attempt starts with both
    // flags off.
    m_isCoZServer = m_wsFtpQuirk = false;
    if (viaTunnel && log.m_verboseLogging)
        log.LogInfo("Connecting through SSH...");
    // Port 21 only draws a warning; the attempt goes on, since an SSH server may listen on any
    // port.
    if (port == 21) {
        LogContextExitor w(log, "warning");
        log.LogError("SFTP is a subsystem of SSH and requires connecting to an SSH server.");
        log.LogError("Connecting to an FTP server is incorrect.");
        log.LogError("The FTP protocol is unrelated to SSH.");
    }
    host.copyFromX(hostIn);
    if (host.beginsWithUtf8("sftp://", true)) {
        XString rest;
        host.getSubstring(7, (int)host.getNumChars() - 7, rest);
        host.copyFromX(rest);
    }
    host.replaceFirstOccuranceUtf8("ftp://", "", false);
    m_initializeFailCode = 0;
    m_initializeFailReason.clear();
    m_leftover.clear();
}

void ClsSFtp::addConnectSettings(SshConnectSettings &s, LogBase &)
{
    s.maxRecvBandwidth = (int)m_bandwidthThrottleDown;
    s.maxSendBandwidth = (int)m_bandwidthThrottleUp;
}

// No channel and no SFTP session without a connection.
void ClsSFtp::transportReleased()
{
    // Clearing these two makes checkInitialized and haveOpenChannel fail until InitializeSftp has
    // run again on a new connection.
    m_initialized = false;
    m_channelNum = kNoChannel;
}

void ClsSFtp::logLogin(XString &login, bool withKey, LogBase &log)
{
    // A key login always records the login name; a password login records it only in verbose
    // logging.
    if (withKey || log.m_verboseLogging)
        log.LogDataX("login", login);
}

void ClsSFtp::beforeAuthExchange(LogBase &log) { log.LogDataUint32("idleTimeoutMs", m_idleTimeoutMs); }

bool ClsSFtp::SendIgnore(ProgressEvent *ev)
{
    ClsSFtpFrame f(*this, "SendIgnore", ev);
    bool ok = false;
    if (!checkConnected(f.log)) {
        m_authFailReason = 1;
    } else {
        // The SSH protocol has the receiver discard the contents of an ignore message, so an empty
        // one is enough to send traffic.
        DataBuffer empty;
        ok = m_transport->sendIgnoreMsg(empty, f.sp, f.log);
    }
    logSuccessFailure(ok);
    return ok;
}

} // namespace velmora
