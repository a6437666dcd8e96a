// The FTP control connection: connecting (directly, through SOCKS or an HTTP proxy, with
// implicit TLS or AUTH TLS/SSL of RFC 4217), commands and replies (RFC 959 section 4.2),
// FEAT (RFC 2389), data-channel protection (PBSZ/PROT, RFC 2228), CCC and closing.
#include "ftp/Ftp2.h"

#include "foundation/LogBase.h"
#include "foundation/SessionLogBound.h"
#include "foundation/ProgressMonitor.h"
#include "foundation/RefCountedObject.h"
#include "ftp/FtpReplyParse.h"
#include "net/SocketParams.h"
#include "net/TimeoutReason.h"
#include "net/VelmoraSocket.h"
#include "system/Psdk.h"
#include "tls/SChannelVelmora.h"
#include "tls/TlsSettings.h"

namespace velmora {

const char *const _vmFtp2::kNotConnectedText = "Not connected.";
const char *const _vmFtp2::kNotConnectedMsg =
    "Not connected to an FTP server.  The connection was previously lost, or it was never established.";

// A server starts in ASCII type (RFC 959), so m_serverTypeIsImage begins false while m_binaryMode
// begins true; the first ensureCorrectMode therefore sends TYPE I. Both charsets begin as "ansi"
// until setFeatures finds UTF8 in a FEAT reply.
_vmFtp2::_vmFtp2()
    : m_passive(true), m_modeZActive(false), m_binaryMode(true), m_serverTypeIsImage(false),
      m_ignoreRetrSize(false), m_skipTypeAfterLogin(false), m_ssl(false), m_port(21), m_serverIsProFtpd(false),
      m_restartPosition(0), m_indirectControl(false), m_useEpsv(false), m_useEpsvSetByApp(false),
      m_bindListenToPortIp(false), m_allocateSize(0), m_connectVerified(false), m_greetingEnd(kFtpGreetingNone), m_loginVerified(false),
      m_setTimeMethod(0), m_bsd44Syst(false), m_keepSessionLog(false), m_controlIsExplicitTls(false),
      m_persistDataListenSocket(false), m_controlSocket(nullptr), m_dataListenSocket(nullptr),
      m_idleTimeoutMs(60000), m_receiveTimeoutMs(60000), m_dataConnCount(0), m_lastNoopTick(0),
      m_noopsPending(0), m_largeFileMeasures(false), m_microsoftTls12Workaround(false), m_hasRestart(false),
      m_hasMdtm(false), m_hasMlst(false), m_hasMlsd(false), m_hasXcrc(false), m_hasModeZ(false),
      m_hasMfmt(false), m_hasSize(false), m_activePortRangeStart(0), m_activePortRangeEnd(0),
      m_partialTransfer(false), m_featUtf8(false), m_autoSetUseEpsv(false), m_passiveUseHostAddr(true),
      m_dirCacheFresh(false), m_useAuthTls(false), m_useAuthSsl(false), m_pbszSent(false),
      m_sendBufferSize(65536), m_asyncBytesSent64(0), m_asyncBytesReceived64(0), m_lastDownloadStatusCode(0),
      m_lastStatusCode(0), m_connectFailReason(0), m_trustSource(nullptr), m_xferFirstCode(0), m_xferFinalCode(0), m_preferNlst(false),
      m_crlfMode(0), m_restartNext(false), m_knownRemoteSize(-1), m_autoXcrc(false), m_noopIntervalMs(60000),
      m_uploadRefused(false), m_dataRefused(false), m_progressMonSize64(0), m_asyncPercentDone(0),
      m_downloadTransferRate(0), m_uploadTransferRate(0), m_retryWaitMs(5000)
{
    m_secretKey.setSecure(true);
    m_username.setFromUtf8("anonymous");
    LogNull nolog;
    // The password is stored and read back with the same m_secretKey, so changing the key would
    // make a stored password unreadable to get_FtpPassword.
    m_password.setSecString(m_secretKey, "qelt", nolog);
    m_listPattern.setString("*");
    m_dirListingCharset.append("ansi");
    m_commandCharset.append("ansi");
    m_dataProtection.append("control");
}

// Closes both sockets and gives up this object's reference to each instead of deleting them, since
// the objects are reference counted. No QUIT command is issued here; closeControlConnection does
// that.
_vmFtp2::~_vmFtp2()
{
    if (m_controlSocket) {
        m_controlSocket->sockCloseNoLogging(false, true, m_idleTimeoutMs, nullptr);
        m_controlSocket->decRefCount();
        m_controlSocket = nullptr;
    }
    if (m_dataListenSocket) {
        m_dataListenSocket->sockCloseNoLogging(true, false, 100, nullptr);
        m_dataListenSocket->decRefCount();
        m_dataListenSocket = nullptr;
    }
    m_password.secureClear();
}

// A new host makes both earlier results void, the connect and the login. The setters for user,
// password and account clear only the login result. An open connection is left open.
void _vmFtp2::put_Hostname(const char *host)
{
    m_hostname.setString(host ? host : "");
    m_hostname.trim2();
    m_connectVerified = false;
    m_loginVerified = false;
}

void _vmFtp2::put_UsernameUtf8(const char *user)
{
    m_username.setFromUtf8(user ? user : "");
    m_loginVerified = false;
}

void _vmFtp2::put_FtpPassword(const char *password)
{
    LogNull nolog;
    m_password.setSecString(m_secretKey, password ? password : "", nolog);
    m_loginVerified = false;
}

bool _vmFtp2::get_FtpPassword(XString &out)
{
    LogNull nolog;
    return m_password.getSecStringX(m_secretKey, out, nolog);
}

void _vmFtp2::put_AccountUtf8(const char *account)
{
    m_account.setFromUtf8(account ? account : "");
    m_loginVerified = false;
}

// A "bind-" prefix asks that the listening socket be bound to the address as well. The five
// characters of the prefix are cut off before the address is stored; without it the bind flag is
// turned off again.
void _vmFtp2::put_ForcePortIpAddress(const char *addr)
{
    StringBuffer v(addr ? addr : "");
    v.trim2();
    m_forcePortIpAddress.clear();
    if (v.beginsWith("bind-")) {
        m_forcePortIpAddress.append(v.getString() + 5);
        m_bindListenToPortIp = true;
    } else {
        m_forcePortIpAddress.append(v);
        m_bindListenToPortIp = false;
    }
}

void _vmFtp2::put_ListPatternUtf8(const char *pattern)
{
    m_listPattern.setString(pattern ? pattern : "");
    m_dirCacheFresh = false;
}

// Stores the value trimmed and in lower case, because checkSendPbszProtp compares exactly: "
// Private " becomes "private". Any other word, or null, returns false and keeps the previous
// setting.
bool _vmFtp2::put_DataProtection(const char *v)
{
    StringBuffer s(v ? v : "");
    s.trim2();
    s.toLowerCase();
    if (!s.equals("control") && !s.equals("clear") && !s.equals("private"))
        return false;
    m_dataProtection.setString(s);
    return true;
}

// Returns an object on which one reference is already held for the caller, who must give it back,
// as releaseControl does. Null means that none could be created.
Socket2 *_vmFtp2::newConnection(int tag, LogBase &log)
{
    Socket2 *s = Socket2::createNewSocket2(tag);
    if (!s) {
        log.LogError("Out of memory creating a connection object.");
        return nullptr;
    }
    s->incRefCount();
    if (m_trustSource && s->getTlsChannel())
        s->getTlsChannel()->setTrustSource(m_trustSource);
    return s;
}

// Drops the reference without closing anything, so callers close first where that is needed. Since
// failed reads and isConnected can end up here, m_controlSocket may be null after any command and
// has to be tested again.
void _vmFtp2::releaseControl()
{
    if (m_controlSocket) {
        m_controlSocket->decRefCount();
        m_controlSocket = nullptr;
    }
}

void _vmFtp2::fireInfo(SocketParams &sp, const char *name, const char *value)
{
    ProgressMonitor *pm = sp.getPm();
    if (pm)
        pm->progressInfo(name, value);
}

// True means that the application asked to abort, so the caller must stop. Without a progress
// monitor or with a heartbeat of 0 it returns false.
bool _vmFtp2::checkHeartbeat(SocketParams &sp, LogBase &log)
{
    ProgressMonitor *pm = sp.getPm();
    if (pm && pm->heartbeatMs() && pm->abortCheck(log)) {
        log.LogError("Aborted by heartbeat application callback");
        return true;
    }
    return false;
}

// Drops any old connection, resets the state that belongs to one session, connects, reads the
// greeting and, if asked for, switches to TLS with AUTH. Login is not part of it.
// m_connectVerified becomes true only after an accepted greeting, and m_connectFailReason tells a
// failed connect from a bad greeting (200) and a failed AUTH step (201).
bool _vmFtp2::ftpConnect(_clsTls &settings, SocketParams &sp, LogBase &log)
{
    LogContextExitor ctx(log, "ftpConnect");
    sp.initFlags();
    m_connectVerified = false;
    m_greetingEnd = kFtpGreetingNone;
    m_setTimeMethod = 0;
    m_pbszSent = false;
    m_connectFailReason = 0;
    m_lastStatusCode = 0;
    if (m_controlSocket) {
        log.pushNullLogging(true);
        m_controlSocket->forcefulClose2(log);
        log.popNullLogging();
        // A closed connection object is not reused: a fresh one starts without old state.
        releaseControl();
    }
    m_modeZActive = false;
    m_sessionLog.clear();
    m_dataConnCount = 0;
    m_controlIsExplicitTls = false;

    log.LogDataSb("Hostname", m_hostname);
    log.LogDataLong("Port", (long)m_port);
    if (m_ssl)
        log.LogInfo("Connecting via SSL/TLS");
    log.LogDataLong("IdleTimeoutMs", (long)m_idleTimeoutMs);

    // The second round exists for one case only: a server that answers the first connection with
    // 221. Every other outcome leaves the loop or the method in the first round.
    for (int attempt = 0; attempt < 2; ++attempt) {
        m_greeting.clear();
        m_controlTlsSession.clearSessionInfo();
        m_indirectControl = false;
        if (!m_controlSocket) {
            m_controlSocket = newConnection(19, log);
            if (!m_controlSocket)
                return false;
        }
        m_controlSocket->put_IdleTimeoutMs(m_idleTimeoutMs);
        if (!m_controlSocket->socket2Connect(m_hostname, (int)m_port, m_ssl, settings, m_idleTimeoutMs, sp, log)) {
            m_connectFailReason = sp.m_connectFailReason;
            log.LogDataLong("ConnectFailReason", (long)sp.m_connectFailReason);
            // The TCP connect waits ConnectTimeout; a proxy's handshake and an implicit TLS
            // handshake wait IdleTimeoutMs.
            if (!TimeoutReason::logIfConnectTimedOut(sp, settings, "ConnectTimeout", log))
                TimeoutReason::logIfTimedOut(sp, log, TimeoutReason::effectiveReadWaitMs(m_idleTimeoutMs),
                                             m_ssl ? "the TLS handshake or a proxy's reply" : "a proxy's reply",
                                             "IdleTimeoutMs");
            releaseControl();
            return false;
        }
        // A SOCKS4 request carries an IPv4 address, not a host name, so the destination is
        // resolved here. If that gives no address, the indirect flag is taken back and connecting
        // goes on.
        if (m_controlSocket->viaProxy() && settings.m_socksVersion == 4) {
            m_indirectControl = true;
            m_indirectDestIp.clear();
            StringBuffer dest;
            dest.append(sp.m_proxyTargetHost.getSize() ? sp.m_proxyTargetHost : m_hostname);
            VelmoraSocket resolver;
            XString addr;
            SocketParams sp2(sp.getPm());
            if (resolver.dnsLookup(dest, (unsigned)settings.get_ConnectTimeoutMs(), sp2, log, addr))
                m_indirectDestIp.append(addr.getUtf8());
            if (log.m_verboseLogging)
                log.LogDataSb("indirectDestIp", m_indirectDestIp);
            if (m_indirectDestIp.getSize() == 0) {
                log.LogError("Missing the indirect destination IP.");
                m_indirectControl = false;
            }
        }
        if (m_ssl)
            m_controlSocket->getSslSessionInfo(m_controlTlsSession);
        m_controlSocket->setTcpNoDelay(true, log);
        m_controlSocket->SetKeepAlive(true, log);
        m_controlSocket->logSocketOptions(log);

        int code = 0;
        StringBuffer reply;
        bool ok = readCommandResponse(false, code, reply, sp, log);
        m_greeting.append(reply);
        // Has to follow the read directly, while the flags in sp still describe how that read
        // ended.
        noteGreetingEnd(ok, reply, sp, log);
        if (ok && code == 221 && attempt == 0) {
            log.LogInfo("Retrying after 221 initial response...");
            if (m_controlSocket) {
                m_controlSocket->forcefulClose2(log);
                releaseControl();
            }
            Psdk::sleepMs(50);
            // The session log then shows only the connection that is kept, not the dropped first
            // one.
            m_sessionLog.clear();
            continue;
        }
        // A second 221 is a server that closes at once, not a greeting.
        if (!ok || code < 200 || code > 299 || code == 221) {
            sp.m_connectFailReason = 200;
            m_connectFailReason = 200;
            if (m_controlSocket) {
                m_controlSocket->sockCloseNoLogging(false, true, m_idleTimeoutMs, sp.getPm());
                releaseControl();
            }
            return false;
        }
        m_connectVerified = true;
        log.LogDataLong("initialStatus", code);
        log.LogDataSb("initialResponse", reply);
        break;
    }
    if (!m_connectVerified)
        return false;

    if (m_greeting.containsSubstringNoCase("SecurePortal2000") || m_greeting.containsSubstring(" TANDEM"))
        m_ignoreRetrSize = true;
    if (m_greeting.containsSubstringNoCase(" ProFTPD "))
        m_serverIsProFtpd = true;
    if (m_greeting.containsSubstringNoCase("GIS FTP Server (java -1")) {
        log.LogInfo("Skipping the TYPE I command that is normally sent after login.");
        m_skipTypeAfterLogin = true;
    }

    // Implicit TLS already covers the connection from its first byte, so AUTH is sent only on a
    // plain connection and only when one of the two AUTH options is set.
    if (m_ssl || (!m_useAuthTls && !m_useAuthSsl))
        return true;
    log.LogInfo("converting to secure connection...");
    if (!authTls(settings, sp, log)) {
        sp.m_connectFailReason = 201;
        m_connectFailReason = 201;
        return false;
    }
    log.LogInfo("successfully converted to secure connection...");
    return true;
}

// The order is fixed: AUTH in clear text, the TLS handshake on the same socket, then PBSZ and PROT
// under TLS. When both options are set, TLS is chosen over SSL. A false result can leave the
// socket open, so callers must not go on to log in.
bool _vmFtp2::authTls(_clsTls &settings, SocketParams &sp, LogBase &log)
{
    LogContextExitor ctx(log, "authTls");
    m_controlIsExplicitTls = false;
    int code = 0;
    StringBuffer reply;
    // 3xx replies are accepted as well as 2xx, since RFC 2228 also has 334 for an accepted
    // mechanism.
    if (!simpleCommandUtf8("AUTH", m_useAuthTls ? "TLS" : "SSL", false, 200, 399, code, reply, sp, log))
        return false;
    if (!m_controlSocket) {
        log.LogError(kNotConnectedText);
        return false;
    }
    // Bytes that came with the reply to AUTH would otherwise be read after the handshake as
    // if the server had sent them protected (RFC 4217 section 4: nothing follows the 234).
    if (m_controlSocket->getRumAlreadyBufferedSize() != 0) {
        log.LogError("Bytes followed the reply to AUTH before the TLS handshake; refusing them.");
        log.LogDataLong("numBufferedBytes", (long)m_controlSocket->getRumAlreadyBufferedSize());
        m_controlSocket->clearRumBuffer();
        return false;
    }
    m_controlTlsSession.clearSessionInfo();
    if (!m_controlSocket->convertToTls(m_hostname, settings, m_idleTimeoutMs, sp, log)) {
        log.LogError("Failed to convert channel to SSL/TLS");
        TimeoutReason::logIfTimedOut(sp, log, TimeoutReason::effectiveReadWaitMs(m_idleTimeoutMs), "the TLS handshake",
                                     "IdleTimeoutMs");
        return false;
    }
    m_controlSocket->getSslSessionInfo(m_controlTlsSession);
    // Set only after the handshake has succeeded, because checkSendPbszProtp takes it as proof
    // that the control connection is under TLS.
    m_controlIsExplicitTls = true;

    // The range 0 to 999 lets any status code pass, so only a failed exchange ends the method
    // here. PBSZ must come before PROT (RFC 2228), and its size is 0 for TLS, which has no
    // protection buffer of its own.
    if (!simpleCommandUtf8("PBSZ", "0", false, 0, 999, code, reply, sp, log))
        return false;
    m_pbszSent = true;
    bool ok = simpleCommandUtf8("PROT", "P", false, 0, 999, code, reply, sp, log);
    if (ok && reply.containsSubstringNoCase("Fallback"))
        log.LogInfo("Server chooses to fallback to unencrypted channel..");
    return ok;
}

// Decides whether data connections use TLS and tells the server. "control" follows the control
// connection, "clear" asks for PROT C when the control connection uses TLS, and "private" insists
// on PROT P. Over a plain control connection, "control" and "clear" return true at once with
// protectData false and send nothing. protectData is meaningful only when the result is true.
bool _vmFtp2::checkSendPbszProtp(bool quiet, bool &protectData, SocketParams &sp, LogBase &log)
{
    LogContextExitor ctx(log, "pbsz_protp", !quiet || log.m_verboseLogging);
    protectData = false;
    bool implicitTls = m_ssl;
    bool explicitTls = m_controlIsExplicitTls;
    if (log.m_verboseLogging) {
        log.LogDataSb("dataProtection", m_dataProtection);
        log.LogDataBool("control_is_implicit_tls", implicitTls);
        log.LogDataBool("control_is_explicit_tls", explicitTls);
    }
    bool controlTls = implicitTls || explicitTls;
    bool isPrivate = m_dataProtection.equals("private");
    if (m_dataProtection.equals("control") && !controlTls)
        return true;
    if (m_dataProtection.equals("clear")) {
        if (!controlTls)
            return true;
    } else {
        protectData = true;
    }
    // For these greetings no PBSZ or PROT is sent; protectData keeps the value chosen above.
    if (m_greeting.containsSubstring("Global eXchange Services Secure FTP") ||
        m_greeting.containsSubstring("RBCNG FTPS") || m_greeting.containsSubstring("EAS File Service"))
        return true;
    int code = 0;
    StringBuffer reply;
    if (protectData && !m_pbszSent) {
        if (!simpleCommandUtf8("PBSZ", "0", quiet, 0, 999, code, reply, sp, log))
            return false;
        m_pbszSent = true;
    }
    if (!simpleCommandUtf8("PROT", protectData ? "P" : "C", quiet, 0, 999, code, reply, sp, log))
        return false;
    // The wide range in the call above lets a refusal arrive here as a normal reply, so that the
    // other protection level can be tried.
    if (code >= 500 && code <= 599) {
        if (protectData && isPrivate) {
            // The application asked for protected data: clear text is not an answer.
            log.LogError("The server refused PROT P and DataProtection is \"private\".");
            return false;
        }
        // The switch works both ways: a refused P is followed by C, and a refused C by P. With
        // "private" this point is not reached after a refused P, so that setting is not lowered.
        bool before = protectData;
        protectData = !protectData;
        if (!protectData)
            log.LogInfo("Warning: the server refused PROT P; data connections will not be encrypted.");
        if (!simpleCommandUtf8("PROT", protectData ? "P" : "C", quiet, 0, 999, code, reply, sp, log)) {
            protectData = before;
            return false;
        }
    }
    // reply holds the answer to the last PROT sent, which is the second one if the first was
    // refused.
    if (reply.containsSubstringNoCase("Fallback")) {
        log.LogInfo("Server chooses to fallback to unencrypted channel.");
        if (isPrivate) {
            log.LogError("Clear-text data connections are refused because DataProtection is \"private\".");
            return false;
        }
        if (protectData)
            log.LogInfo("Warning: data connections will not be encrypted.");
        protectData = false;
    }
    return true;
}

// The reply to CCC still arrives under TLS, so it must be read in full before the socket is turned
// back to clear text. Any code outside 2xx leaves TLS in place.
bool _vmFtp2::clearControlChannel(SocketParams &sp, LogBase &log)
{
    LogContextExitor ctx(log, "clearControlChannel");
    int code = 0;
    StringBuffer reply;
    if (!simpleCommandUtf8("CCC", nullptr, false, 200, 299, code, reply, sp, log))
        return false;
    if (!m_controlSocket) {
        log.LogError(kNotConnectedText);
        return false;
    }
    return m_controlSocket->convertFromTls(m_idleTimeoutMs, sp, log);
}

// The feature flags change only on a 2xx reply; after a refused FEAT they keep their previous
// values.
bool _vmFtp2::feat(bool viaFtpProxy, StringBuffer &reply, SocketParams &sp, LogBase &log)
{
    LogContextExitor ctx(log, "feat");
    reply.clear();
    int code = 0;
    if (!simpleCommandUtf8("FEAT", nullptr, false, 200, 299, code, reply, sp, log))
        return false;
    setFeatures(viaFtpProxy, reply, log);
    return true;
}

// The feature flags and both charsets go back to their defaults first, so a feature missing from
// the new text is not carried over. Matching is by substring, and only UTF8 is matched without
// regard to case.
void _vmFtp2::setFeatures(bool viaFtpProxy, const StringBuffer &text, LogBase &log)
{
    (void)log;
    m_featReply.setString(text);
    m_dirListingCharset.setString("ansi");
    m_commandCharset.setString("ansi");
    m_hasSize = m_hasMdtm = m_hasMlst = m_hasMlsd = m_hasXcrc = m_hasModeZ = m_hasMfmt = m_hasRestart = false;
    if (text.containsSubstringNoCase("UTF8")) {
        m_dirListingCharset.setString("utf-8");
        m_commandCharset.setString("utf-8");
        m_featUtf8 = true;
    }
    // EPSV is switched on by itself only when that is allowed, the server lists it, no FTP proxy
    // is in between and the application has made no choice of its own.
    if (m_autoSetUseEpsv && text.containsSubstring("EPSV") && !viaFtpProxy && !m_useEpsvSetByApp)
        m_useEpsv = true;
    if (text.containsSubstring("MDTM"))
        m_hasMdtm = true;
    if (text.containsSubstring("MFMT"))
        m_hasMfmt = true;
    // In RFC 3659 the MLST feature line stands for MLSD too, so it sets both flags.
    if (text.containsSubstring("MLST"))
        m_hasMlst = m_hasMlsd = true;
    if (text.containsSubstring("MLSD"))
        m_hasMlsd = true;
    if (text.containsSubstring("XCRC"))
        m_hasXcrc = true;
    if (text.containsSubstring("MODE Z"))
        m_hasModeZ = true;
    if (text.containsSubstring("REST STREAM"))
        m_hasRestart = true;
    if (text.containsSubstring("SIZE"))
        m_hasSize = true;
}

// Does nothing without a socket. QUIT is a courtesy whose result is ignored; the socket is closed
// and released in any case, and the state of the session is reset.
void _vmFtp2::closeControlConnection(bool sendQuit, SocketParams &sp, LogBase &log)
{
    if (!m_controlSocket)
        return;
    if (sendQuit && m_controlSocket->isSock2Connected(true, log)) {
        LogContextExitor ctx(log, "Disconnect");
        unsigned saved = m_idleTimeoutMs;
        // Limits the wait for the reply to QUIT: 60000 and 0 both become 3000, while 500 stays
        // 500. The application's value is put back right after the command.
        if (m_idleTimeoutMs == 0 || m_idleTimeoutMs > 3000)
            m_idleTimeoutMs = 3000;
        int code = 0;
        StringBuffer reply;
        simpleCommandUtf8("QUIT", nullptr, false, 200, 299, code, reply, sp, log);
        m_idleTimeoutMs = saved;
    }
    // Tested again because the QUIT exchange may already have released the socket.
    if (m_controlSocket) {
        unsigned wait = (m_idleTimeoutMs >= 1 && m_idleTimeoutMs <= 2000) ? m_idleTimeoutMs : 2000;
        m_controlSocket->sockCloseNoLogging(false, true, wait, sp.getPm());
        releaseControl();
    }
    m_setTimeMethod = 0;
    m_pbszSent = false;
    m_controlIsExplicitTls = false;
}

// More than a query: a socket found closed is released, so m_controlSocket becomes null. With
// sendNoop the server must also answer a NOOP, except during a running transfer, where the NOOP
// reply would mix with the transfer's own replies. noop comes back here with sendNoop false, which
// ends the recursion.
bool _vmFtp2::isConnected(bool sendNoop, bool transferRunning, SocketParams &sp, LogBase &log)
{
    if (!m_controlSocket)
        return false;
    if (!m_controlSocket->isSock2Connected(true, log)) {
        releaseControl();
        return false;
    }
    if (sendNoop) {
        if (transferRunning) {
            log.LogInfo("Asynchronous operation in progress...");
            return true;
        }
        return noop(sp, log);
    }
    return true;
}

// Unlike isConnected, this leaves a dead socket in place and writes a longer explanation to the
// log.
bool _vmFtp2::checkConnected(LogBase &log)
{
    if (m_controlSocket && m_controlSocket->isSock2Connected(true, log))
        return true;
    log.LogError("Not currently connected to an FTP server.");
    log.LogError("There are two causes:");
    log.LogError("(1) The connection was never established.");
    log.LogError("Make sure the Connect (or ConnectOnly) method was called on this object instance and returned "
                 "success.");
    log.LogError("(2) The connection was originally made, but was lost in a Velmora method call prior to this "
                 "call.");
    log.LogError("Make sure the status return of each Velmora method call is checked for success/failure.");
    return false;
}

// Appends to out and does not clear it. Null appends nothing and succeeds. UTF-8 and 7-bit text
// are copied directly; other text is converted to the command charset, and false means that the
// conversion failed, with out unchanged.
bool _vmFtp2::toSbEncoding(const char *utf8, StringBuffer &out, LogBase &log)
{
    (void)log;
    if (!utf8)
        return true;
    if (m_commandCharset.equalsIgnoreCase("utf-8") || m_commandCharset.equalsIgnoreCase("utf8")) {
        out.append(utf8);
        return true;
    }
    XString x;
    x.setFromUtf8(utf8);
    if (x.is7bit()) {
        out.append(utf8);
        return true;
    }
    DataBuffer db;
    if (!x.getConverted(m_commandCharset.getString(), db))
        return false;
    out.appendN((const char *)db.getData2(), db.getSize());
    return true;
}

// Checks the connection and the text, clears leftover input from the control channel, builds the
// line, logs it, converts it and sends it with CR LF. It does not read the reply: a caller must
// follow with readCommandResponse or readUnformattedResponse, or else the next command finds the
// answer as unexpected input and discards it.
bool _vmFtp2::sendCommandUtf8(const char *cmd, const char *arg, bool quiet, SocketParams &sp, LogBase &log)
{
    LogContextExitor ctx(log, "sendCommand", !quiet || log.m_verboseLogging);
    if (!cmd) {
        log.LogError("Cannot send a null FTP command.");
        return false;
    }
    if (!isConnected(false, false, sp, log)) {
        log.LogError(kNotConnectedMsg);
        return false;
    }
    if (!m_controlSocket) {
        log.LogError(kNotConnectedText);
        return false;
    }
    StringBuffer command(cmd);
    bool isQuote = command.equals("QUOTE");
    StringBuffer argument(arg ? arg : "");
    // Only a QUOTE line loses its trailing line ends here; for other commands a line end at the
    // end of the argument makes the check below refuse it.
    if (isQuote)
        argument.trimTrailingCRLFs();
    // A CR or LF inside a name would end this command and begin another one (names come
    // from server listings too), so such a line is never sent.
    if (ftpHasLineBreak(command.getString(), command.getSize()) ||
        ftpHasLineBreak(argument.getString(), argument.getSize())) {
        log.LogError("The command or its argument holds a CR, LF or NUL byte; nothing was sent.");
        return false;
    }
    if (!prepControlChannel(quiet, sp, log)) {
        log.LogError("Failed to ensure that the FTP control channel is clear and ready.");
        return false;
    }
    StringBuffer line;
    if (isQuote) {
        line.append(argument);
        line.trim2();
    } else {
        line.append(command);
        if (argument.getSize()) {
            line.appendChar(' ');
            line.append(argument);
        }
    }
    // PASS and ACCT carry credentials, typed directly or through QUOTE. For them the log, the
    // session log and the progress event get only the command word and asterisks.
    bool secret = command.equalsIgnoreCase("PASS") || command.equalsIgnoreCase("ACCT") ||
                  (isQuote && (line.beginsWithIgnoreCase("PASS ") || line.beginsWithIgnoreCase("ACCT ")));
    StringBuffer shown;
    if (secret) {
        shown.append(isQuote ? (line.beginsWithIgnoreCase("PASS") ? "PASS" : "ACCT") : command.getString());
        shown.toUpperCase();
        if (!quiet || log.m_verboseLogging) {
            StringBuffer l(shown);
            l.append(" *");
            log.LogDataSb("sendingCommand", l);
        }
        if (m_keepSessionLog) {
            m_sessionLog.append(shown);
            m_sessionLog.append(" ****\r\n");
        }
    } else {
        if (!quiet || log.m_verboseLogging)
            log.LogDataSb("sendingCommand", line);
        if (m_keepSessionLog) {
            m_sessionLog.append(line);
            m_sessionLog.append("\r\n");
        }
    }
    if (m_keepSessionLog)
        m_sessionLog.dropOldestLines(kSessionLogMaxBytes);
    StringBuffer bytes;
    bytes.setSecureBuf(secret);
    line.setSecureBuf(secret);
    // The whole line is converted, not just the argument. Without an argument only the command
    // word is sent, so it goes out unconverted.
    if (arg) {
        if (!toSbEncoding(line.getString(), bytes, log)) {
            log.LogError("The command cannot be converted to the command charset.");
            log.LogDataSb("commandCharset", m_commandCharset);
            line.secureClear();
            return false;
        }
        if (!secret && log.m_verboseLogging && !bytes.equals(line))
            log.LogDataQP_sb("sendingCommandQP", bytes);
    } else {
        bytes.append(line);
    }
    bytes.append("\r\n");
    bool ok = m_controlSocket->s2_SendSmallString(bytes, m_sendBufferSize, m_idleTimeoutMs, log, sp);
    bytes.secureClear();
    if (!ok) {
        line.secureClear();
        log.LogError("Failed to send command on FTP control connection.");
        return false;
    }
    if (secret) {
        StringBuffer ev(shown);
        ev.append(" ****\r\n");
        fireInfo(sp, "FtpCmdSent", ev.getString());
    } else {
        line.append("\r\n");
        fireInfo(sp, "FtpCmdSent", line.getString());
    }
    line.secureClear();
    // From here on the server owes an answer. readCommandResponse clears the flag at a code of 200
    // or more, and readRepliesAfterFailedDataConn uses it to tell whether waiting makes sense.
    m_finalReplyDue = true;
    return true;
}

// Discards whatever arrived since the last reply, both bytes already buffered and bytes waiting on
// the socket. FTP replies carry no link to their command, so a late line left in place would be
// read as the answer to the next command.
bool _vmFtp2::prepControlChannel(bool quiet, SocketParams &sp, LogBase &log)
{
    LogContextExitor ctx(log, "prepControlChannel", !quiet || log.m_verboseLogging);
    if (!m_controlSocket) {
        log.LogError(kNotConnectedText);
        return false;
    }
    if (m_controlSocket->getRumAlreadyBufferedSize()) {
        DataBuffer b;
        m_controlSocket->takeRumBuffered(b);
        log.LogDataQP2("unexpectedBufferedResponse", b.getData2(), b.getSize());
    }
    sp.initFlags();
    int rounds = 0;
    while (m_controlSocket->pollDataAvailable(sp, log)) {
        if (sp.spAbortCheck(log)) {
            log.LogError("aborted by app.");
            return false;
        }
        // Data on the socket need not be a reply: a TLS 1.3 server's session tickets arrive as
        // records that hold no application data. What is waiting is read with a short wait, so
        // that such records do not hold the next command for a whole idle timeout.
        DataBuffer b;
        unsigned drainWaitMs = m_idleTimeoutMs < 300 ? m_idleTimeoutMs : 300;
        if (!m_controlSocket->receiveBytes2a(b, 2000, drainWaitMs, sp, log) || sp.hasAnyError())
            break;
        log.LogDataQP2("unexpectedResponse", b.getData2(), b.getSize());
        // A peer that never stops talking is not waited for without end.
        if (b.getSize() == 0 || ++rounds > 1000)
            break;
    }
    // A timeout only shows that nothing more was waiting, so it does not count as a failure; other
    // socket errors do.
    if (sp.hasNonTimeoutError()) {
        sp.logSocketResults("socketError", log);
        return false;
    }
    // Clears a timeout left by the draining, so that it is not blamed on the command that follows.
    sp.initFlags();
    return true;
}

// Reads one line including its LF, starting with bytes left over from earlier reads.
// m_controlSocket must not be null. On false, overCap tells a line beyond the limit from a
// timeout, closed socket or error, and line holds what had arrived. scanned keeps old bytes from
// being searched again.
bool _vmFtp2::readLineCapped(DataBuffer &line, bool &overCap, SocketParams &sp, LogBase &log)
{
    overCap = false;
    line.clear();
    m_controlSocket->takeRumBuffered(line);
    unsigned int start = Psdk::getTickCount();
    unsigned int scanned = 0;
    for (;;) {
        const unsigned char *d = line.getData2();
        for (unsigned i = scanned; i < line.getSize(); ++i) {
            if (d[i] == '\n') {
                unsigned keep = i + 1;
                // One read may bring several lines. For "220 Hi\r\n331" keep is 8, so the 3 bytes
                // "331" go back to the socket's buffer and are cut from line. They are copied
                // first because d points into line.
                if (keep < line.getSize())
                    m_controlSocket->addRumBuffered(d + keep, line.getSize() - keep);
                line.shorten(line.getSize() - keep);
                if (keep > kFtpMaxReplyLine) {
                    overCap = true;
                    return false;
                }
                return true;
            }
        }
        scanned = line.getSize();
        if (line.getSize() > kFtpMaxReplyLine) {
            overCap = true;
            return false;
        }
        unsigned before = line.getSize();
        if (!m_controlSocket->receiveBytes2a(line, 4096, m_idleTimeoutMs, sp, log))
            return false;
        if (sp.hasAnyError())
            return false;
        if (line.getSize() == before) {
            unsigned elapsed = Psdk::getTickCount() - start;
            // A read can succeed without adding data, so the time is checked here too. An idle
            // timeout of 0 means no limit, and the unsigned difference stays right when the tick
            // counter wraps.
            if (m_idleTimeoutMs && elapsed >= m_idleTimeoutMs) {
                sp.m_timedOut = true;
                return false;
            }
            if (!m_controlSocket->isSock2Connected(true, log)) {
                sp.m_closed = true;
                return false;
            }
        } else {
            // New data restarts the clock: the limit applies to silence, not to the whole line.
            start = Psdk::getTickCount();
        }
    }
}

// Reads and judges one line of a reply. code goes both ways: the first line sets it, and later
// lines are compared with it, so the caller must pass the same variable each time. done becomes
// true at the line that ends the reply; false means that the reply is unusable.
bool _vmFtp2::readNextResponseLine(bool quiet, bool firstLine, int &code, StringBuffer &line, bool &done,
                                   SocketParams &sp, LogBase &log)
{
    done = false;
    line.clear();
    if (firstLine)
        code = 0;
    if (!m_controlSocket) {
        log.LogError(kNotConnectedText);
        return false;
    }
    DataBuffer raw;
    bool overCap = false;
    if (!readLineCapped(raw, overCap, sp, log)) {
        if (overCap) {
            log.LogError("A reply line from the server is longer than 64 KiB; closing the connection.");
            // The rest of the overlong line is still on its way and would be taken for later
            // replies, so the connection cannot be used further.
            m_controlSocket->sockCloseNoLogging(true, false, 100, sp.getPm());
            releaseControl();
            return false;
        }
        log.LogError("Failed to read FTP control channel reply.");
        sp.logSocketResults("readFtpReply", log);
        TimeoutReason::logIfTimedOut(sp, log, TimeoutReason::effectiveReadWaitMs(m_idleTimeoutMs), "the server's reply",
                                     "IdleTimeoutMs");
        if (raw.getSize()) {
            DataBuffer shown;
            for (unsigned i = 0; i < raw.getSize(); ++i) {
                unsigned char c = raw.getData2()[i];
                shown.appendChar(c ? c : ' ');
            }
            log.LogDataQP2("receivedStrQP", shown.getData2(), shown.getSize());
            if (m_keepSessionLog) {
                StringBuffer s;
                s.append(shown);
                m_sessionLog.append(s);
            }
        }
        return false;
    }
    // NUL bytes would cut the text short; they are shown as spaces.
    for (unsigned i = 0; i < raw.getSize(); ++i) {
        unsigned char c = raw.getData2()[i];
        line.appendChar(c ? (char)c : ' ');
    }
    if (m_keepSessionLog) {
        m_sessionLog.append(line);
        m_sessionLog.dropOldestLines(kSessionLogMaxBytes);
    }
    if (!quiet || log.m_verboseLogging) {
        StringBuffer t(line);
        t.trimRight2();
        log.LogDataQP_sb("replyLineQP", t);
        if (line.containsSubstring("Illegal PORT command")) {
            log.LogInfo("Try using Passive mode instead.");
            log.LogInfo("See the notes on choosing FTP connection settings (passive or active mode).");
        }
    }
    int c = 0;
    int kind = ftpClassifyReplyLine(line.getString(), line.getSize(), firstLine, code, c);
    switch (kind) {
    case kFtpLineTooShort:
        log.LogError("Invalid 1st response line -- too short.");
        log.LogDataSb("responseLine", line);
        return false;
    case kFtpLineNoCode:
        log.LogError("Invalid 1st response line -- no status code.");
        log.LogDataSb("responseLine", line);
        return false;
    // A line inside a multi-line reply: it succeeds with done still false, so the caller goes on
    // reading.
    case kFtpLineText:
        return true;
    // The opening line of a multi-line reply, such as "220-Welcome". Its code is kept to compare
    // with the closing line, here "220 ".
    case kFtpLineFirstMulti:
        m_lastStatusCode = (unsigned)c;
        code = c;
        return true;
    case kFtpLineMismatch:
        log.LogError("Status code in final response line does not match the 1st response line.");
        return false;
    // The closing line, or a reply of one line. On a later line the code was set by the first one
    // and is left alone.
    default:
        if (firstLine) {
            m_lastStatusCode = (unsigned)c;
            code = c;
        }
        done = true;
        return true;
    }
}

// Collects lines until one ends the reply. reply gets the whole text with its codes, and
// m_lastReply the last line that is not blank. True means only that a full reply was read, even
// with a 5xx code; judging the code is left to the caller.
bool _vmFtp2::readCommandResponse(bool quiet, int &code, StringBuffer &reply, SocketParams &sp, LogBase &log)
{
    LogContextExitor ctx(log, "readCommandResponse", !quiet || log.m_verboseLogging);
    code = 0;
    reply.clear();
    bool firstLine = true;
    bool done = false;
    StringBuffer line;
    while (!done) {
        if (!readNextResponseLine(quiet, firstLine, code, line, done, sp, log))
            return false;
        reply.append(line);
        if (reply.getSize() > kFtpMaxReply) {
            log.LogError("A reply from the server is larger than 16 MiB; closing the connection.");
            if (m_controlSocket) {
                m_controlSocket->sockCloseNoLogging(true, false, 100, sp.getPm());
                releaseControl();
            }
            return false;
        }
        StringBuffer t(line);
        t.trim2();
        // Blank lines do not count as the first line, so the status code is still looked for in
        // the line after them.
        if (t.getSize()) {
            m_lastReply.setString(t);
            firstLine = false;
        }
    }
    // A 1xx reply is preliminary and another one follows, such as 226 after 150, so the flag stays
    // set in that case.
    if (code >= 200)
        m_finalReplyDue = false;
    fireInfo(sp, "FtpCmdResp", reply.getString());
    reply.trim2();
    m_lastReply.trim2();
    if (!quiet && log.m_verboseLogging) {
        log.LogDataSb("commandResponse", reply);
        log.LogDataLong("statusCode", code);
    }
    return true;
}

// Sorts a missing greeting into aborted, timed out, closed or other. The order counts: an abort
// comes before everything else, and a timeout counts only if the socket was not closed as well. A
// greeting that was read leaves kFtpGreetingNone, whatever its code.
void _vmFtp2::noteGreetingEnd(bool ok, const StringBuffer &reply, const SocketParams &sp, LogBase &log)
{
    m_greetingEnd = kFtpGreetingNone;
    if (ok && reply.getSize())
        return;
    if (sp.m_aborted) {
        m_greetingEnd = kFtpGreetingOther;
    } else if (sp.m_timedOut && !sp.m_closed) {
        m_greetingEnd = kFtpGreetingTimedOut;
        log.LogError("Timed out waiting for the server's greeting.");
        log.LogDataLong("idleTimeoutMs", (long)m_idleTimeoutMs);
    } else if (reply.getSize() == 0 && (sp.m_closed || sp.m_socketError != 0 || sp.m_tlsTruncated)) {
        m_greetingEnd = kFtpGreetingClosed;
        log.LogError("The server closed the connection before its greeting.");
    } else {
        m_greetingEnd = kFtpGreetingOther;
    }
}

// The full exchange behind nearly every command: finish a pending reply, send, read the answer,
// compare its code with lo and hi. On false, code and reply still hold what the server said, which
// setTransferMode uses to spot a 500. Both are empty or zero if no answer came.
bool _vmFtp2::simpleCommandUtf8(const char *cmd, const char *arg, bool quiet, int lo, int hi, int &code,
                                StringBuffer &reply, SocketParams &sp, LogBase &log)
{
    LogContextExitor ctx(log, "simpleCommand", !quiet || log.m_verboseLogging);
    code = 0;
    reply.clear();
    if (!checkLastStatusCode(quiet, sp, log))
        return false;
    if (!sendCommandUtf8(cmd, arg, quiet, sp, log))
        return false;
    StringBuffer c(cmd ? cmd : "");
    if (arg) {
        c.appendChar(' ');
        c.append(arg);
    }
    // The answer to this command is read as raw text without a status code, so 200 is put in its
    // place.
    if (c.containsSubstring("INFO FLASH")) {
        if (!readUnformattedResponse(reply, sp, log))
            return false;
        code = 200;
    } else if (!readCommandResponse(quiet, code, reply, sp, log)) {
        return false;
    }
    return code >= lo && code <= hi;
}

// A last code from 100 to 199 means that a final reply is still to come. It is read here so that
// the next command does not get it as its own answer. If the read fails or brings another 1xx, the
// result is false and the command is not sent.
bool _vmFtp2::checkLastStatusCode(bool quiet, SocketParams &sp, LogBase &log)
{
    if (m_lastStatusCode < 100 || m_lastStatusCode > 199)
        return true;
    LogContextExitor ctx(log, "lastWasIntermediate");
    unsigned saved = m_idleTimeoutMs;
    // An idle timeout of 60000 becomes 5000 and one of 3000 becomes 2000 for this read only.
    m_idleTimeoutMs = m_idleTimeoutMs < 5000 ? 2000 : 5000;
    int code = 0;
    StringBuffer reply;
    bool ok = readCommandResponse(quiet, code, reply, sp, log);
    m_idleTimeoutMs = saved;
    return ok && (m_lastStatusCode < 100 || m_lastStatusCode > 199);
}

// Brings the control connection back in step after a data connection failed. Replies of 1xx are
// skipped, and the first other one decides: 226 gives true, 425 gives false but keeps the
// connection.
bool _vmFtp2::readRepliesAfterFailedDataConn(bool quiet, SocketParams &sp, LogBase &log)
{
    LogContextExitor ctx(log, "readRepliesAfterFailedDataConn");
    // A data connection that failed on this side before the transfer command was sent (no
    // descriptor left, no listener) leaves no reply to wait for: the session stays as it was.
    if (!m_finalReplyDue) {
        log.LogInfo("No reply is due from the server; the control connection is kept.");
        return true;
    }
    for (int guard = 0; guard < 64; ++guard) {
        unsigned saved = m_idleTimeoutMs;
        if (m_idleTimeoutMs == 0 || m_idleTimeoutMs > 1000)
            m_idleTimeoutMs = 1000;
        int code = 0;
        StringBuffer reply;
        bool ok = readCommandResponse(quiet, code, reply, sp, log);
        m_idleTimeoutMs = saved;
        if (!ok) {
            // Without the expected reply, a late one could be taken for the answer to a later
            // command, so the connection is given up.
            if (m_controlSocket) {
                m_controlSocket->sockCloseNoLogging(false, true, 500, sp.getPm());
                releaseControl();
            }
            return false;
        }
        if (code >= 100 && code <= 199)
            continue;
        return code >= 200 && code <= 299;
    }
    return false;
}

// Takes what is buffered or else makes one read, and does not look for a line end or status code.
// It appends to out, so simpleCommandUtf8 empties its reply beforehand.
bool _vmFtp2::readUnformattedResponse(StringBuffer &out, SocketParams &sp, LogBase &log)
{
    LogContextExitor ctx(log, "readUnformattedResponse");
    if (!m_controlSocket) {
        log.LogError(kNotConnectedText);
        return false;
    }
    DataBuffer b;
    m_controlSocket->takeRumBuffered(b);
    if (b.getSize() == 0 && !m_controlSocket->receiveBytes2a(b, 2048, m_idleTimeoutMs, sp, log)) {
        log.LogError("Failed to read unformatted FTP control channel response.");
        sp.logSocketResults("readUnformattedResponse", log);
        return false;
    }
    // At most 2048 bytes are handed out; the rest goes back to the socket's buffer before b is
    // shortened.
    if (b.getSize() > 2048) {
        m_controlSocket->addRumBuffered(b.getData2() + 2048, b.getSize() - 2048);
        b.shorten(b.getSize() - 2048);
    }
    for (unsigned i = 0; i < b.getSize(); ++i) {
        unsigned char c = b.getData2()[i];
        out.appendChar(c ? (char)c : ' ');
    }
    if (m_keepSessionLog) {
        m_sessionLog.append(out);
        m_sessionLog.dropOldestLines(kSessionLogMaxBytes);
    }
    return true;
}

} // namespace velmora
