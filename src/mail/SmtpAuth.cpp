// SmtpConnImpl: authentication (RFC 4954) with XOAUTH2, LOGIN, NTLM (the library's own
// messages or the GSS security package), CRAM-MD5 (RFC 2195) and PLAIN (RFC 4616).
#include <cstring>

#include "crypto/Hmac.h"
#include "crypto/Md5.h"
#include "encoding/ContentCoding.h"
#include "foundation/LogBase.h"
#include "http/ClsNtlm.h"
#include "http/VelmoraSSPI.h"
#include "mail/SmtpConnImpl.h"
#include "net/Socket2.h"
#include "net/SocketParams.h"

namespace velmora {

namespace {

void base64Of(const unsigned char *p, unsigned n, StringBuffer &out)
{
    out.clear();
    ContentCoding::encodeBase64_noCrLf(p, n, out);
}

// The base64 token after the status and its separator ("334 <token>"), decoded.
void tokenAfterStatus(const StringBuffer &reply, DataBuffer &out)
{
    out.clear();
    StringBuffer t;
    t.append(reply);
    t.trim2();
    if (t.getSize() <= 4)
        return;
    out.appendEncoded(t.getString() + 4, "base64");
}

bool isSuccess(int st)
{
    return st >= 200 && st <= 299;
}

} // namespace

void _vmCramMD5::generateData(XString &user, XString &password, const DataBuffer &challenge, StringBuffer &out)
{
    out.clear();
    StringBuffer &pw = password.getUtf8Sb();
    unsigned char mac[16];
    // RFC 2104: a key longer than the block is hashed first (Hmac does it).
    Hmac::md5_hmac((const unsigned char *)pw.getString(), (int)pw.getSize(), challenge.getData2(),
                   (int)challenge.getSize(), mac);
    out.append(user.getUtf8());
    out.appendChar(' ');
    _vmMd5::toLowercaseHex(mac, 16, out);
    memset(mac, 0, sizeof(mac));
}

void SmtpConnImpl::chooseAuthMethod(LogBase &log)
{
    if (m_methodInUse.isEmpty())
        return;
    m_methodInUse.toUpperCase();
    log.LogDataX("smtpAuthMethod", m_methodInUse);
    bool *flags[] = {&m_authLogin, &m_authPlain,  &m_authCramMd5,   &m_authNtlm,       &m_authXoauth2,
                     &m_authMsn,   &m_authGssapi, &m_authDigestMd5, &m_authKerberosV4, &m_authAnonymous};
    bool *only = nullptr;
    const char *m = m_methodInUse.getUtf8();
    if (strcmp(m, "LOGIN") == 0)
        only = &m_authLogin;
    else if (strcmp(m, "PLAIN") == 0)
        only = &m_authPlain;
    else if (strcmp(m, "CRAM-MD5") == 0)
        only = &m_authCramMd5;
    else if (strcmp(m, "NTLM") == 0)
        only = &m_authNtlm;
    else if (strcmp(m, "OAUTH2") == 0 || strcmp(m, "XOAUTH2") == 0)
        only = &m_authXoauth2;
    else if (strcmp(m, "MSN") == 0)
        only = &m_authMsn;
    else if (strcmp(m, "NONE") != 0)
        return;
    for (bool *f : flags)
        *f = false;
    if (only)
        *only = true;
}

bool SmtpConnImpl::smtpAuthenticate(_clsTls &tls, SocketParams &sp, LogBase &log)
{
    LogContextExitor ctx(log, "smtpAuthenticate");
    if (m_conn && !isConnected2(log)) {
        log.LogError("Not connected.");
        return false;
    }
    if (m_authMethod.equalsIgnoreCaseUtf8("NONE")) {
        log.LogInfo("Not authenticating because SmtpAuthMethod is NONE");
        log.updateLastJsonData("smtpAuth.method", "none");
        return true;
    }
    sp.initFlags();
    m_lastSmtpStatus = 0;
    XString user, pw, domain;
    pw.setSecureX(true);
    user.copyFromX(m_username);
    user.trim2();
    getSmtpPasswordX(pw, log);
    pw.trim2();
    domain.copyFromX(m_loginDomain);
    domain.trim2();
    if (m_methodInUse.equalsIgnoreCaseUtf8("ntlm")) {
        if (user.isEmpty())
            user.setFromUtf8("default");
        if (pw.isEmpty())
            pw.setFromUtf8("default");
    }
    if (user.isEmpty())
        log.LogInfo("No SMTP login provided.");
    if (pw.isEmpty() && m_oauth2AccessToken.isEmpty())
        log.LogInfo("No SMTP password or OAuth2 access token provided.");
    if (user.isEmpty() || (pw.isEmpty() && m_oauth2AccessToken.isEmpty())) {
        m_methodInUse.setFromUtf8("NONE");
        log.LogInfo("Skipping SMTP authentication because no login/password provided.");
    }
    log.LogDataX("smtp_host", m_host);
    log.LogDataLong("smtp_port", m_port);
    if (!domain.isEmpty())
        log.LogDataX("domain", domain);
    if (user.isEmpty())
        log.LogData("smtp_user", "NULL");
    else
        log.LogDataX("smtp_user", user);
    if (!m_methodInUse.isEmpty())
        log.LogDataX("auth-method", m_methodInUse);
    if (user.equalsUtf8("default") && pw.equalsUtf8("default")) {
        log.LogInfo("Username/password is default/default, therefore using NTLM.");
        m_methodInUse.setFromUtf8("ntlm");
    }
    chooseAuthMethod(log);
    m_authUser.copyFromX(user);
    m_authPassword.setSecString(m_key, pw.getUtf8(), log);
    pw.secureClear();
    m_authToken.copyFromX(m_oauth2AccessToken);
    m_authDomain.copyFromX(m_loginDomain);

    SmtpReplyList replies;
    bool ok = smtpAuthenticate(tls, replies, sp, log);
    log.updateLastJsonBool("smtpAuth.success", ok);
    if (m_conn)
        m_conn->logConnectionType(log);
    m_authenticated = ok;
    return ok;
}

bool SmtpConnImpl::smtpAuthenticate(_clsTls &tls, SmtpReplyList &replies, SocketParams &sp, LogBase &log)
{
    LogContextExitor ctx(log, "smtpAuthenticate");
    if (m_authMethod.equalsIgnoreCaseUtf8("NONE")) {
        log.LogInfo("Not authenticating because SmtpAuthMethod is NONE");
        return true;
    }
    XString user, pw, domain, token;
    pw.setSecureX(true);
    user.copyFromX(m_authUser);
    m_authPassword.getSecStringX(m_key, pw, log);
    domain.copyFromX(m_authDomain);
    token.copyFromX(m_authToken);
    bool creds = !user.isEmpty() && !pw.isEmpty();
    bool anyFlag = m_authLogin || m_authPlain || m_authCramMd5 || m_authNtlm || m_authXoauth2 || m_authMsn ||
                   m_authGssapi || m_authDigestMd5 || m_authKerberosV4 || m_authAnonymous;
    if (creds && !anyFlag && !m_methodInUse.equalsIgnoreCaseUtf8("NONE")) {
        log.LogInfo("This SMTP server did not list authentication methods.");
        log.LogInfo("Defaulting to LOGIN authentication method.");
        m_authLogin = true;
    }
    enum { kNone, kXoauth2, kLogin, kNtlm, kMsn, kCram, kPlain, kDigest, kGssapi, kKrb4, kAnon } mech = kNone;
    if (!user.isEmpty() && !token.isEmpty() && (m_authLogin || m_authXoauth2))
        mech = kXoauth2;
    else if (m_authLogin && creds)
        mech = kLogin;
    else if (m_authNtlm && creds)
        mech = kNtlm;
    else if (m_authMsn && creds)
        mech = kMsn;
    else if (m_authCramMd5 && creds)
        mech = kCram;
    else if (m_authPlain && creds)
        mech = kPlain;
    else if (m_authDigestMd5 && creds)
        mech = kDigest;
    else if (m_authGssapi && creds)
        mech = kGssapi;
    else if (m_authKerberosV4 && creds)
        mech = kKrb4;
    else if (m_authAnonymous && creds)
        mech = kAnon;
    static const char *const names[] = {"NONE or already authenticated", "XOAUTH2", "LOGIN", "NTLM", "MSN",
                                        "CRAM_MD5", "PLAIN", "DIGEST-MD5", "GSSAPI", "Kerberos-V4", "anonymous"};
    log.LogData("login_method", names[mech]);
    switch (mech) {
    case kNone: return true;
    case kDigest: log.LogError("DIGEST-MD5 login method not supported"); return false;
    case kGssapi: log.LogError("GSSAPI login method not supported"); return false;
    case kKrb4: log.LogError("Kerberos v4 login method not supported"); return false;
    case kAnon: log.LogError("Anonymous login method not supported"); return false;
    case kMsn:
        log.LogError("MSN authentication is not supported on this platform.");
        return false;
    default: break;
    }
    // No credential leaves on a plain connection whose server offers STARTTLS.
    if (!ensureTlsBeforeCredentials(tls, sp, log))
        return false;
    if (mech == kNtlm) {
        bool noPackage = false;
        bool ok = auth_ntlm(replies, domain, user, pw, noPackage, sp, log);
        if (!ok)
            log.LogError("Failed to login using NTLM method");
        return ok;
    }
    for (int attempt = 0; attempt < 2; ++attempt) {
        bool ok = false;
        switch (mech) {
        case kXoauth2: ok = auth_xoauth2(replies, user, token, sp, log); break;
        case kLogin: ok = auth_login(replies, user, pw, sp, log); break;
        case kCram: ok = auth_cram_md5(replies, user, pw, sp, log); break;
        default: ok = auth_plain(replies, user, pw, sp, log); break;
        }
        if (ok)
            return true;
        SmtpResponse *first = replies.first();
        StringBuffer text;
        if (first)
            first->getFullResponse(text);
        if (attempt == 0 && text.containsSubstringNoCase("STARTTLS") && isConnected2(log) &&
            autoStartTls(tls, sp, log)) {
            replies.clear();
            continue;
        }
        break;
    }
    static const char *const fails[] = {"", "Failed to login using XOAUTH2 method", "Failed to login using LOGIN method",
                                        "", "", "Failed to login using CRAM-MD5 method",
                                        "Failed to login using PLAIN method"};
    log.LogError(fails[mech]);
    return false;
}

bool SmtpConnImpl::auth_login(SmtpReplyList &replies, XString &user, XString &password, SocketParams &sp,
                              LogBase &log)
{
    LogContextExitor ctx(log, "auth_login");
    log.updateLastJsonData("smtpAuth.user", user.getUtf8());
    log.updateLastJsonData("smtpAuth.method", "login");
    if (user.isEmpty() || password.isEmpty()) {
        setSmtpError("NoCredentials");
        log.LogError("Username and/or password is empty");
        return false;
    }
    if (!smtpSendGet2(replies, "AUTH LOGIN\r\n", 334, sp, log)) {
        log.LogError("AUTH LOGIN failed");
        return false;
    }
    StringBuffer u;
    u.append(user.getUtf8());
    u.removeCharOccurances('\r');
    u.removeCharOccurances('\n');
    StringBuffer line;
    base64Of((const unsigned char *)u.getString(), u.getSize(), line);
    line.append("\r\n");
    if (!sendCmdToSmtp(line.getString(), false, sp, log)) {
        log.LogError("Failed to send login name");
        return false;
    }
    StringBuffer text;
    int st = 0;
    expectCommandResponseString(replies, "AUTH LOGIN username", 334, text, st, sp, log);
    if (st != 334 && !isSuccess(st)) {
        setSmtpError("AuthFailure");
        log.LogError("SMTP authentication failed after sending username.");
        log.LogError("Check your username/password or your SMTP server's auth settings");
        return false;
    }
    StringBuffer p;
    p.setSecureBuf(true);
    p.append(password.getUtf8());
    p.removeCharOccurances('\r');
    p.removeCharOccurances('\n');
    line.setSecureBuf(true);
    base64Of((const unsigned char *)p.getString(), p.getSize(), line);
    p.secureClear();
    line.append("\r\n");
    bool sent = sendCmdToSmtp(line.getString(), true, sp, log);
    line.secureClear();
    if (!sent) {
        log.LogError("Failed to send login password");
        return false;
    }
    bool ok = expectCommandResponseString(replies, "AUTH LOGIN password", 235, text, st, sp, log) && isSuccess(st);
    log.updateLastJsonInt("smtpAuth.statusCode", st);
    if (!ok) {
        setSmtpError("AuthFailure");
        log.updateLastJsonData("smtpAuth.error", "AuthFailure");
        log.LogError("SMTP authentication failed after sending password.");
        log.LogError("Check your username/password or your SMTP server's auth settings");
    }
    return ok;
}

bool SmtpConnImpl::auth_plain(SmtpReplyList &replies, XString &user, XString &password, SocketParams &sp,
                              LogBase &log)
{
    LogContextExitor ctx(log, "auth_plain");
    log.updateLastJsonData("smtpAuth.user", user.getUtf8());
    log.updateLastJsonData("smtpAuth.method", "plain");
    if (user.isEmpty() || password.isEmpty()) {
        setSmtpError("NoCredentials");
        log.LogError("Username and/or password is empty");
        return false;
    }
    DataBuffer msg;
    msg.setSecure(true);
    msg.appendStr(user.getUtf8());
    msg.appendChar(0);
    msg.appendStr(user.getUtf8());
    msg.appendChar(0);
    msg.appendStr(password.getUtf8());
    StringBuffer line;
    line.setSecureBuf(true);
    line.append("AUTH PLAIN ");
    StringBuffer b64;
    b64.setSecureBuf(true);
    base64Of(msg.getData2(), msg.getSize(), b64);
    msg.secureClear();
    line.append(b64);
    b64.secureClear();
    line.append("\r\n");
    bool sent = sendCmdToSmtp(line.getString(), true, sp, log);
    line.secureClear();
    if (!sent) {
        log.LogError("Failed to send AUTH PLAIN to SMTP server.");
        return false;
    }
    StringBuffer text;
    int st = 0;
    bool ok = expectCommandResponseString(replies, "AUTH PLAIN", 235, text, st, sp, log) && isSuccess(st);
    log.updateLastJsonInt("smtpAuth.statusCode", st);
    if (!ok) {
        setSmtpError("AuthFailure");
        log.updateLastJsonData("smtpAuth.error", "AuthFailure");
    }
    return ok;
}

bool SmtpConnImpl::auth_cram_md5(SmtpReplyList &replies, XString &user, XString &password, SocketParams &sp,
                                 LogBase &log)
{
    LogContextExitor ctx(log, "auth_cram_md5");
    log.updateLastJsonData("smtpAuth.user", user.getUtf8());
    log.updateLastJsonData("smtpAuth.method", "cram-md5");
    if (user.isEmpty() || password.isEmpty()) {
        setSmtpError("NoCredentials");
        log.LogError("Username and/or password is empty");
        return false;
    }
    if (!sendCmdToSmtp("AUTH CRAM-MD5\r\n", false, sp, log))
        return false;
    StringBuffer text;
    int st = 0;
    if (!expectCommandResponseString(replies, "AUTH CRAM-MD5", 334, text, st, sp, log) || st != 334) {
        setSmtpError("AuthFailure");
        return false;
    }
    DataBuffer challenge;
    tokenAfterStatus(text, challenge);
    StringBuffer resp;
    resp.setSecureBuf(true);
    _vmCramMD5::generateData(user, password, challenge, resp);
    StringBuffer line;
    base64Of((const unsigned char *)resp.getString(), resp.getSize(), line);
    line.append("\r\n");
    if (!sendCmdToSmtp(line.getString(), true, sp, log)) {
        log.LogError("Failed to send CRAM-MD5 response");
        return false;
    }
    bool ok = expectCommandResponseString(replies, "AUTH CRAM-MD5", 235, text, st, sp, log) && isSuccess(st);
    log.updateLastJsonInt("smtpAuth.statusCode", st);
    if (!ok) {
        setSmtpError("AuthFailure");
        log.updateLastJsonData("smtpAuth.error", "AuthFailure");
    }
    return ok;
}

bool SmtpConnImpl::auth_xoauth2(SmtpReplyList &replies, XString &user, XString &token, SocketParams &sp,
                                LogBase &log)
{
    LogContextExitor ctx(log, "auth_xoauth2");
    if (user.isEmpty() || token.isEmpty()) {
        setSmtpError("NoCredentials");
        log.LogError("Username and/or access token is empty");
        return false;
    }
    log.updateLastJsonData("smtpAuth.user", user.getUtf8());
    log.updateLastJsonData("smtpAuth.method", "xoauth2");
    DataBuffer msg;
    msg.setSecure(true);
    msg.appendStr("user=");
    msg.appendStr(user.getUtf8());
    msg.appendChar(1);
    msg.appendStr("auth=");
    if (!token.beginsWithUtf8("Bearer ", false))
        msg.appendStr("Bearer ");
    msg.appendStr(token.getUtf8());
    msg.appendChar(1);
    msg.appendChar(1);
    StringBuffer line, b64;
    line.setSecureBuf(true);
    b64.setSecureBuf(true);
    base64Of(msg.getData2(), msg.getSize(), b64);
    line.append("AUTH XOAUTH2 ");
    line.append(b64);
    line.append("\r\n");
    bool sent = sendCmdToSmtp(line.getString(), true, sp, log);
    line.secureClear();
    if (!sent) {
        log.LogError("Failed to send AUTH XOAUTH2 to SMTP server.");
        return false;
    }
    StringBuffer text;
    int st = 0;
    bool ok = expectCommandResponseString(replies, "AUTH XOAUTH2", 235, text, st, sp, log) && isSuccess(st);
    if (st == 334) {
        // An error challenge (RFC 7628 section 3.2.3): answer it with an empty line and read
        // the final reply, so that the exchange ends before the next command.
        log.LogInfo("The server sent an error challenge; ending the exchange.");
        if (sendCmdToSmtp("\r\n", false, sp, log))
            expectCommandResponseString(replies, "AUTH XOAUTH2", 235, text, st, sp, log);
        ok = false;
    }
    log.updateLastJsonInt("smtpAuth.statusCode", st);
    if (!ok) {
        setSmtpError("AuthFailure");
        log.updateLastJsonData("smtpAuth.error", "AuthFailure");
    }
    return ok;
}

bool SmtpConnImpl::auth_ntlm(SmtpReplyList &replies, XString &domain, XString &user, XString &password,
                             bool &noPackage, SocketParams &sp, LogBase &log)
{
    LogContextExitor ctx(log, "auth_ntlm");
    noPackage = false;
    if (user.isEmpty() || password.isEmpty()) {
        setSmtpError("NoCredentials");
        return false;
    }
    XString u;
    u.copyFromX(user);
    u.trim2();
    bool package = u.isEmpty() || u.equalsIgnoreCaseUtf8("default");
    VelmoraSSPI sspi;
    int idx = -1;
    if (package) {
        log.LogInfo("Using Microsoft SSPI NTLM.");
        idx = sspi.getPackageIndexByName2("NTLM", log);
        if (idx < 0) {
            noPackage = true;
            log.LogError("NTLM with the current user's credentials is not supported on this platform.");
            return false;
        }
    }
    if (!smtpSendGet2(replies, "AUTH NTLM\r\n", 334, sp, log)) {
        log.LogError("AUTH NTLM failed");
        return false;
    }
    bool ok;
    if (package) {
        log.updateLastJsonData("smtpAuth.user", user.getUtf8());
        log.updateLastJsonData("smtpAuth.domain", domain.getUtf8());
        log.updateLastJsonData("smtpAuth.method", "ntlm");
        log.updateLastJsonData("smtpAuth.ntlmImpl", "microsoftSspi");
        sspi.setPackageExchange(this);
        StringBuffer service("smtp@");
        service.append(m_host.getUtf8());
        service.trim2();
        LogContextExitor sctx(log, "sspiAuthenticate");
        ok = sspi.sspiAuthenticate(idx, domain, user, password, service.getString(), nullptr, sp, log);
    } else {
        log.LogInfo("Using Velmora NTLM...");
        ok = smtpNtlm(replies, domain, user, password, sp, log);
    }
    if (!ok) {
        if (m_failReason.equalsUtf8("Success") || m_failReason.equalsUtf8("Failed"))
            setSmtpError("AuthFailure");
        log.LogError("NTLM authentication failed");
    }
    return ok;
}

bool SmtpConnImpl::smtpNtlm(SmtpReplyList &replies, XString &domain, XString &user, XString &password,
                            SocketParams &sp, LogBase &log)
{
    LogContextExitor ctx(log, "smtpNtlm");
    StringBuffer computer;
    ClsNtlm *ntlm = ClsNtlm::createForLogin(user, password, domain, &computer);
    if (!ntlm)
        return false;
    RefCountedObjectOwner owner;
    owner.m_obj = ntlm;
    if (computer.getSize())
        log.LogDataSb("computerName", computer);
    log.updateLastJsonData("smtpAuth.user", user.getUtf8());
    log.updateLastJsonData("smtpAuth.domain", domain.getUtf8());
    log.updateLastJsonData("smtpAuth.method", "ntlm");
    log.updateLastJsonData("smtpAuth.ntlmImpl", "velmora");
    log.updateLastJsonInt("smtpAuth.ntlmVersion", ntlm->get_NtlmVersion());
    log.updateLastJsonData("smtpAuth.computerName", computer.getString());

    XString t1;
    if (!ntlm->genType1(t1, log))
        return false;
    StringBuffer line;
    line.append(t1.getUtf8());
    line.append("\r\n");
    if (!sendCmdToSmtp(line.getString(), false, sp, log)) {
        log.LogError("Failed to send NTLM TYPE1 message to SMTP server.");
        return false;
    }
    StringBuffer text;
    int st = 0;
    if (!expectCommandResponseString(replies, "NTLM TYPE1", 334, text, st, sp, log) || st != 334) {
        log.LogError("Failed to get NTLM successful TYPE1 response from SMTP server.");
        setSmtpError("AuthFailure");
        return false;
    }
    XString challenge;
    challenge.appendUtf8(text.getSize() > 4 ? text.getString() + 4 : "");
    challenge.trim2();
    log.LogDataX("NtlmChallenge", challenge);
    XString t3;
    if (!ntlm->genType3(challenge, t3, log))
        return false;
    line.clear();
    line.append(t3.getUtf8());
    line.append("\r\n");
    // The Type 3 answer can be attacked offline: it goes out as a credential.
    if (!sendCmdToSmtp(line.getString(), true, sp, log)) {
        log.LogError("Failed to send NTLM TYPE3 message to SMTP server.");
        return false;
    }
    bool ok = expectCommandResponseString(replies, "NTLM TYPE3", 235, text, st, sp, log) && isSuccess(st);
    if (ok) {
        log.LogInfo("NTLM authentication succeeded.");
    } else {
        log.LogDataSb("response", text);
        log.LogError("Logon denied.  Check username, password, and domain");
        setSmtpError("AuthFailure");
    }
    return ok;
}

bool SmtpConnImpl::exchangePackage3(DataBuffer &received, DataBuffer &toSend, void *, SocketParams &sp,
                                    LogBase &log)
{
    received.clear();
    StringBuffer line;
    base64Of(toSend.getData2(), toSend.getSize(), line);
    line.append("\r\n");
    if (!sendCmdToSmtp(line.getString(), false, sp, log)) {
        log.LogError("exchangePackage: failed to send package on socket");
        return false;
    }
    SmtpReplyList replies;
    StringBuffer text;
    int st = 0;
    if (!expectCommandResponseString(replies, "NtlmExchangePackage", 334, text, st, sp, log)) {
        log.LogError("exchangePackage: failed to get success response");
        return false;
    }
    tokenAfterStatus(text, received);
    return true;
}

bool SmtpConnImpl::sendFinal3(DataBuffer &toSend, void *, SocketParams &sp, LogBase &log)
{
    StringBuffer line;
    base64Of(toSend.getData2(), toSend.getSize(), line);
    line.append("\r\n");
    // The last token answers the challenge: sent as a credential.
    if (!sendCmdToSmtp(line.getString(), true, sp, log)) {
        log.LogError("sendFinal: failed to send package on socket");
        return false;
    }
    SmtpReplyList replies;
    StringBuffer text;
    int st = 0;
    bool ok = expectCommandResponseString(replies, "NtlmSendFinal", 235, text, st, sp, log) && isSuccess(st);
    if (!ok) {
        log.LogDataSb("response", text);
        log.LogError("Logon denied.  Check username, password, and domain");
    }
    return ok;
}

} // namespace velmora
