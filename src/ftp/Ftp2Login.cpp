// FTP login: USER, PASS and ACCT (RFC 959 section 4.1.1), one-time passwords (RFC 2289), the
// connection to an FTP proxy and the nine proxy login methods that name the real server.
#include "ftp/Ftp2.h"

#include "crypto/OneTimePassword.h"
#include "foundation/LogBase.h"
#include "ftp/FtpReplyParse.h"
#include "net/SocketParams.h"
#include "tls/TlsSettings.h"

namespace velmora {

namespace {

// ":port" when the port is not 21.
void appendPortSuffix(StringBuffer &sb, unsigned port)
{
    if (port != 21) {
        sb.appendChar(':');
        sb.append(port);
    }
}

} // namespace

bool _vmFtp2::afterSuccessfulLogin(SocketParams &sp, LogBase &log)
{
    log.LogInfo("FTP authentication successful.");
    if (m_skipTypeAfterLogin) {
        log.LogInfo("Skipping mode selection, authentication is successful.");
        m_serverTypeIsImage = true;
        return true;
    }
    return setTransferMode(m_binaryMode, true, true, sp, log);
}

bool _vmFtp2::loggedIn(SocketParams &sp, LogBase &log)
{
    m_loginVerified = true;
    return afterSuccessfulLogin(sp, log);
}

bool _vmFtp2::Login(SocketParams &sp, LogBase &log)
{
    LogContextExitor ctx(log, "Login");
    m_loginVerified = false;
    StringBuffer user;
    user.append(m_username.getUtf8());
    if (!m_username.is7bit() && !m_commandCharset.equalsIgnoreCase("utf-8")) {
        StringBuffer probe;
        if (!toSbEncoding(user.getString(), probe, log)) {
            log.LogInfo("Auto-setting command charset to utf-8 because username cannot be converted to the command "
                        "charset.");
            m_commandCharset.setString("utf-8");
        }
    }
    int code = 0;
    StringBuffer reply;
    if (!sendCommandUtf8("USER", user.getString(), false, sp, log))
        return false;
    if (!readCommandResponse(false, code, reply, sp, log))
        return false;
    if (code >= 200 && code <= 299)
        return loggedIn(sp, log);
    if (code < 300 || code > 399)
        return false;

    StringBuffer alg, seed;
    int count = 0;
    bool otp = ftpParseOtpChallenge(reply, alg, count, seed);
    if (otp) {
        log.LogDataSb("OtpAlgorithm", alg);
        log.LogDataLong("OtpCount", count);
        log.LogDataSb("OtpSeed", seed);
    }
    XString pw;
    pw.setSecureX(true);
    get_FtpPassword(pw);
    StringBuffer arg;
    arg.setSecureBuf(true);
    if (otp) {
        log.LogInfo("Using OTP...");
        const char *hash = alg.equals("otp-sha1") ? "sha1" : (alg.equals("otp-md4") ? "md4" : "md5");
        OneTimePassword::calculateOtp(pw.getAnsi(), seed.getString(), count, hash, arg);
        arg.trim2();
    } else {
        arg.append(pw.getUtf8());
    }
    pw.secureClear();
    bool sent = sendCommandUtf8("PASS", arg.getString(), false, sp, log);
    arg.secureClear();
    if (!sent)
        return false;
    if (!readCommandResponse(false, code, reply, sp, log))
        return false;
    if (code >= 200 && code <= 299)
        return loggedIn(sp, log);
    if (code < 300 || code > 399)
        return false;
    StringBuffer acct;
    acct.setSecureBuf(true);
    acct.append(m_account.getUtf8());
    sent = sendCommandUtf8("ACCT", acct.getString(), false, sp, log);
    acct.secureClear();
    if (!sent || !readCommandResponse(false, code, reply, sp, log))
        return false;
    if (code >= 200 && code <= 299)
        return loggedIn(sp, log);
    return false;
}

bool _vmFtp2::sendUserPassUtf8(const char *user, const char *password, const char *account, SocketParams &sp,
                               LogBase &log)
{
    LogContextExitor ctx(log, "sendUserPass");
    m_lastReply.clear();
    // USER, then PASS while the server asks (3xx), then ACCT; a 2xx ends the dialogue.
    const char *const cmds[3] = {"USER", "PASS", "ACCT"};
    const char *const args[3] = {user, password, account};
    for (int i = 0; i < 3; ++i) {
        int code = 0;
        StringBuffer reply;
        if (!sendCommandUtf8(cmds[i], args[i], false, sp, log) || !readCommandResponse(false, code, reply, sp, log))
            return false;
        if (code >= 200 && code <= 299)
            return true;
        if (code < 300 || code > 399)
            return false;
    }
    return false;
}

bool _vmFtp2::ftpProxyConnect(_clsTls &settings, const char *proxyHost, int proxyPort, SocketParams &sp,
                              LogBase &log)
{
    LogContextExitor ctx(log, "ProxyConnect");
    sp.initFlags();
    m_connectVerified = false;
    m_greetingEnd = kFtpGreetingNone;
    m_connectFailReason = 0;
    m_lastStatusCode = 0;
    m_controlIsExplicitTls = false;
    m_pbszSent = false;
    if (m_controlSocket) {
        m_controlSocket->sockCloseNoLogging(false, true, 100, sp.getPm());
        releaseControl();
    }
    m_controlSocket = newConnection(21, log);
    if (!m_controlSocket)
        return false;
    m_controlSocket->put_IdleTimeoutMs(m_idleTimeoutMs);
    m_dataConnCount = 0;
    m_sessionLog.clear();
    m_controlTlsSession.clearSessionInfo();
    m_indirectControl = false;

    StringBuffer host(proxyHost ? proxyHost : "");
    host.trim2();
    log.LogDataSb("proxyHostname", host);
    log.LogDataLong("port", proxyPort);
    if (m_ssl)
        log.LogInfo("Connecting via SSL/TLS");
    log.LogDataLong("connectTimeoutMs", settings.get_ConnectTimeoutMs());
    log.LogDataLong("idleTimeoutMs", (long)m_idleTimeoutMs);
    if (!m_controlSocket->socket2Connect(host, proxyPort, m_ssl, settings, m_idleTimeoutMs, sp, log)) {
        m_connectFailReason = sp.m_connectFailReason;
        log.LogDataLong("ConnectFailReason", (long)sp.m_connectFailReason);
        releaseControl();
        return false;
    }
    if (m_ssl)
        m_controlSocket->getSslSessionInfo(m_controlTlsSession);
    m_controlSocket->setTcpNoDelay(true, log);
    m_controlSocket->SetKeepAlive(true, log);
    int code = 0;
    StringBuffer reply;
    bool ok = readCommandResponse(false, code, reply, sp, log);
    noteGreetingEnd(ok, reply, sp, log);
    if (!ok || code < 200 || code > 299) {
        sp.m_connectFailReason = 200;
        m_connectFailReason = 200;
        if (m_controlSocket) {
            m_controlSocket->sockCloseNoLogging(false, true, 100, sp.getPm());
            releaseControl();
        }
        return false;
    }
    m_connectVerified = true;
    // With AUTH TLS or AUTH SSL asked for, the credentials of every proxy method must not
    // travel in clear: the proxy's control connection is secured first.
    if (!m_ssl && (m_useAuthTls || m_useAuthSsl)) {
        log.LogInfo("converting to secure connection...");
        if (!authTls(settings, sp, log)) {
            log.LogError("The FTP proxy did not accept AUTH; credentials are not sent in clear.");
            sp.m_connectFailReason = 201;
            m_connectFailReason = 201;
            m_connectVerified = false;
            if (m_controlSocket) {
                m_controlSocket->sockCloseNoLogging(false, true, 100, sp.getPm());
                releaseControl();
            }
            return false;
        }
        log.LogInfo("successfully converted to secure connection...");
    }
    return true;
}

bool _vmFtp2::LoginProxy(int method, const char *proxyUser, const char *proxyPassword, SocketParams &sp,
                         LogBase &log)
{
    m_loginVerified = false;
    if (method < 1 || method > 9) {
        log.LogError("Invalid FTP proxy method.");
        log.LogDataLong("proxyMethod", method);
        return false;
    }
    StringBuffer ctxName("LoginProxy");
    ctxName.append(method);
    LogContextExitor ctx(log, ctxName.getString());

    StringBuffer U, PU;
    U.append(m_username.getUtf8());
    PU.append(proxyUser ? proxyUser : "");
    XString wx;
    wx.setSecureX(true);
    get_FtpPassword(wx);
    StringBuffer W, PW;
    W.setSecureBuf(true);
    PW.setSecureBuf(true);
    W.append(wx.getUtf8());
    wx.secureClear();
    PW.append(proxyPassword ? proxyPassword : "");
    const StringBuffer &H = m_hostname;

    int code = 0;
    StringBuffer reply;
    bool ok = false;
    switch (method) {
    case 1:
        ok = sendUserPassUtf8(PU.getString(), PW.getString(), nullptr, sp, log) && site(H.getString(), sp, log) &&
             sendUserPassUtf8(U.getString(), W.getString(), nullptr, sp, log);
        break;
    case 2: {
        StringBuffer u(U);
        u.appendChar('@');
        u.append(H);
        appendPortSuffix(u, m_port);
        ok = sendUserPassUtf8(u.getString(), W.getString(), nullptr, sp, log);
        break;
    }
    case 3: {
        StringBuffer u(U);
        u.trim2();
        u.appendChar('@');
        u.append(H);
        appendPortSuffix(u, m_port);
        u.trim2();
        ok = sendUserPassUtf8(PU.getString(), PW.getString(), nullptr, sp, log) &&
             sendUserPassUtf8(u.getString(), W.getString(), nullptr, sp, log);
        break;
    }
    case 4: {
        StringBuffer u(U);
        u.trim2();
        u.appendChar('@');
        u.append(H);
        u.trim2();
        appendPortSuffix(u, m_port);
        u.appendChar(' ');
        u.append(PU);
        u.trim2();
        ok = sendUserPassUtf8(u.getString(), W.getString(), PW.getString(), sp, log);
        break;
    }
    case 5:
        ok = sendUserPassUtf8(PU.getString(), PW.getString(), nullptr, sp, log) &&
             simpleCommandUtf8("OPEN", H.getString(), false, 200, 399, code, reply, sp, log) &&
             sendUserPassUtf8(U.getString(), W.getString(), nullptr, sp, log);
        break;
    case 6: {
        StringBuffer u(PU);
        u.trim2();
        u.appendChar('@');
        u.append(H);
        u.trim2();
        ok = sendUserPassUtf8(u.getString(), nullptr, nullptr, sp, log) &&
             sendUserPassUtf8(U.getString(), W.getString(), nullptr, sp, log);
        break;
    }
    case 7: {
        StringBuffer s(H);
        s.appendChar(':');
        s.append(m_port);
        ok = sendUserPassUtf8(PU.getString(), PW.getString(), nullptr, sp, log) && site(s.getString(), sp, log) &&
             sendUserPassUtf8(U.getString(), W.getString(), nullptr, sp, log);
        break;
    }
    case 8: {
        StringBuffer u(U);
        u.appendChar('@');
        u.append(PU);
        u.appendChar('@');
        u.append(H);
        appendPortSuffix(u, m_port);
        StringBuffer pw;
        pw.setSecureBuf(true);
        pw.append(W);
        pw.appendChar('@');
        pw.append(PW);
        ok = sendUserPassUtf8(u.getString(), pw.getString(), nullptr, sp, log);
        pw.secureClear();
        break;
    }
    default:
        ok = sendUserPassUtf8(PU.getString(), PW.getString(), nullptr, sp, log) &&
             sendUserPassUtf8(U.getString(), W.getString(), nullptr, sp, log);
        break;
    }
    W.secureClear();
    PW.secureClear();
    if (!ok)
        return false;
    return loggedIn(sp, log);
}

} // namespace velmora
