// Pop3 login: USER/PASS and APOP (RFC 1939), NTLM through AUTH NTLM, XOAUTH2 in one step and
// in two (RFC 5034 framing), the choice between them, and ensureTransactionState with its
// retry over STLS when the server asks for TLS.
#include <cstring>

#include "crypto/Md5.h"
#include "encoding/ContentCoding.h"
#include "foundation/LogBase.h"
#include "foundation/ProgressMonitor.h"
#include "http/ClsNtlm.h"
#include "mail/Pop3.h"
#include "net/Socket2.h"
#include "net/SocketParams.h"
#include "tls/TlsSettings.h"

namespace velmora {

namespace {

// These texts go to sendSecret beside the real bytes and hold nothing of them. The password text
// also serves APOP and the one-step XOAUTH2 command, so a log reader can't tell the method from it
// alone.
const char kPasswordPlaceholder[] = "\r\n(sending password...)\r\n";
const char kXoauth2Placeholder[] = "\r\n(sending XOAUTH2 base64...)\r\n";
const char kNtlmPlaceholder[] = "\r\n(sending NTLM message...)\r\n";

} // namespace

// Finds the first "<...>" in the greeting and accepts it only when it holds an "@". "+OK ready
// <12@h>" gives "<12@h>", while "+OK <a> <12@h>" gives false, because only the first pair of
// brackets is looked at. On false, stamp is empty.
bool Pop3::apopTimestamp(const StringBuffer &greeting, StringBuffer &stamp)
{
    stamp.clear();
    const char *s = greeting.getString();
    const char *lt = strchr(s, '<');
    const char *gt = lt ? strchr(lt, '>') : nullptr;
    if (!lt || !gt)
        return false;
    // The brackets belong to the stamp and are hashed with it, hence the + 1: for "<12@h>" gt - lt
    // is 5 and 6 characters are copied.
    stamp.appendN(lt, (unsigned)(gt - lt + 1));
    if (!stamp.containsSubstring("@")) {
        stamp.clear();
        return false;
    }
    return true;
}

// The digest is MD5 over the stamp, brackets included, followed at once by the password with no
// separator. The 16 bytes become 32 lowercase hex digits, the form the APOP command carries.
void Pop3::apopDigest(const StringBuffer &stamp, const char *password, StringBuffer &hexOut)
{
    hexOut.clear();
    DataBuffer input;
    // Set before the password is appended, so the buffer has the setting from the first secret
    // byte on.
    input.setSecure(true);
    input.append(stamp.getString(), stamp.getSize());
    input.append(password, (unsigned)strlen(password));
    unsigned char digest[16];
    _vmMd5 md5;
    md5.digestData(input, digest);
    _vmMd5::toLowercaseHex(digest, 16, hexOut);
    memset(digest, 0, sizeof digest);
    input.secureClear();
}

// Builds the SASL text and encodes it: user "u" and token "T" give "user=u", a 0x01 byte,
// "auth=Bearer T" and two 0x01 bytes, 22 bytes in all and 32 base64 characters. Both XOAUTH2
// logins share it and differ only in when they send the result.
void Pop3::xoauth2InitialResponse(const char *user, const char *token, StringBuffer &b64Out)
{
    b64Out.clear();
    StringBuffer raw;
    raw.setSecureBuf(true);
    raw.append("user=");
    raw.append(user);
    // The control byte is appended apart from "auth=" on purpose: in one literal, "\x01auth="
    // would be read as the single byte 0x1A followed by "uth=", since "a" is a hex digit.
    raw.appendChar('\x01');
    raw.append("auth=");
    // A token that already carries the prefix is used as it is, so the scheme name is not doubled.
    if (strncmp(token, "Bearer ", 7) != 0)
        raw.append("Bearer ");
    raw.append(token);
    raw.append("\x01\x01");
    // The encoding must stay on one line, because a line break inside it would end the command
    // early.
    ContentCoding::encodeBase64_noCrLf(raw.getString(), raw.getSize(), b64Out);
    raw.secureClear();
}

// Logs in with APOP when it is both asked for and offered, otherwise with USER and PASS. A refusal
// before anything is sent leaves lastReply empty, so ensureTransactionState finds no "requires
// SSL" in it and does not retry.
bool Pop3::pop_login(StringBuffer &lastReply, SocketParams &sp, LogBase &log)
{
    lastReply.clear();
    XString pw;
    pw.setSecureX(true);
    getPop3Password(pw, log);
    if (m_username.getSize() == 0 || pw.isEmpty()) {
        log.LogError("Cannot login - username and/or password missing");
        log.LogDataSb("username", m_username);
        return false;
    }
    // USER, PASS and APOP carry the name and the password as they are: a CR or LF would end the
    // command there and make the rest a command of its own.
    if (strpbrk(m_username.getString(), "\r\n") || strpbrk(pw.getUtf8(), "\r\n")) {
        log.LogError("The POP3 username or password contains a CR or LF character: the login is refused and "
                     "nothing is sent.");
        return false;
    }
    StringBuffer stamp;
    bool apopOffered = apopTimestamp(m_greeting, stamp);
    // An offer alone changes nothing: without m_useApop the login still goes through USER and
    // PASS.
    if (apopOffered)
        log.LogInfo("APOP is supported.");
    if (m_useApop && !apopOffered) {
        // Someone between client and server can strip the timestamp from a plain greeting, and
        // the fallback would then send the password in clear: only TLS makes that safe.
        Socket2 *s = m_conn.getSock2_careful();
        if (!s || !s->isTls()) {
            log.LogError("APOP was asked for, but the greeting holds no APOP timestamp and the connection is not "
                         "TLS: the password is not sent in clear with USER/PASS.");
            log.LogDataSb("greeting", m_greeting);
            return false;
        }
        log.LogInfo("The greeting holds no APOP timestamp; USER/PASS over TLS is used.");
    }
    // Once this branch is taken, its result is final. A rejected APOP does not fall back to
    // USER/PASS, which would send the password itself.
    if (apopOffered && m_useApop) {
        log.LogInfo("Using APOP authentication.");
        StringBuffer hex, cmd, shown;
        cmd.setSecureBuf(true);
        apopDigest(stamp, pw.getUtf8(), hex);
        cmd.append("APOP ");
        cmd.append(m_username);
        cmd.append(" ");
        cmd.append(hex);
        cmd.append("\r\n");
        // The digest now lives in cmd, which was marked secure before it was filled, so the extra
        // copy is wiped.
        hex.secureClear();
        // A second copy of the command with **** for the digest, for the log and for sendSecret.
        // The real command must not reach LogDataSb.
        shown.append("APOP ");
        shown.append(m_username);
        shown.append(" ****");
        log.LogDataSb("APOP", shown);
        if (!sendSecret(cmd, shown.getString(), kPasswordPlaceholder, sp, log))
            return false;
        return getOneLineResponse(lastReply, log, sp, true);
    }

    StringBuffer user;
    user.append("USER ");
    user.append(m_username);
    user.append("\r\n");
    if (!sendCommand(user, log, sp, nullptr)) {
        log.LogError("Failed to send USER command");
        return false;
    }
    // A server that rejects the name ends the login here, before the password is sent.
    if (!getOneLineResponse(lastReply, log, sp, true)) {
        if (lastReply.getSize())
            log.LogDataSb("USER_response", lastReply);
        return false;
    }
    StringBuffer pass;
    pass.setSecureBuf(true);
    pass.append("PASS ");
    pass.append(pw.getUtf8());
    pass.append("\r\n");
    if (!sendSecret(pass, nullptr, kPasswordPlaceholder, sp, log)) {
        log.LogError("Failed to send PASS command");
        return false;
    }
    // Only "+OK" logs in: an empty continuation is no answer to PASS.
    if (!getOneLineResponse(lastReply, log, sp, true)) {
        if (lastReply.getSize())
            log.LogDataSb("PASS_response", lastReply);
        return false;
    }
    return true;
}

// Runs the three NTLM messages over AUTH NTLM: the client's Type1, the server's challenge (Type2)
// and the client's Type3. Each step needs the reply to the one before, so the order is fixed and a
// failure at one step ends the login.
bool Pop3::spaLoginUsingVelmora(StringBuffer &lastReply, SocketParams &sp, LogBase &log)
{
    LogContextExitor ctx(log, "spaLoginUsingVelmora");
    lastReply.clear();
    StringBuffer cmd("AUTH NTLM\r\n");
    if (!sendCommand(cmd, log, sp, nullptr)) {
        log.LogError("Failed to send AUTH NTLM command.");
        return false;
    }
    // The last argument lets a "+" continuation count as success here. The final step below leaves
    // it out, so a continuation there is no login.
    if (!getOneLineResponse(lastReply, log, sp, true, true)) {
        log.LogError("Failed to get AUTH NTLM response");
        return false;
    }
    log.LogDataSb("AuthNtlmResponse", lastReply);

    XString user, pw, domain;
    pw.setSecureX(true);
    user.appendUtf8(m_username.getString());
    getPop3Password(pw, log);
    StringBuffer computer;
    ClsNtlm *ntlm = ClsNtlm::createForLogin(user, pw, domain, &computer);
    // Wiped before the null check, so that the failing path clears this copy of the password too.
    pw.secureClear();
    if (!ntlm)
        return false;
    // The owner holds the NTLM object from here on, which is why the early returns below have no
    // release of their own.
    RefCountedObjectOwner owner;
    owner.m_obj = ntlm;

    XString t1;
    if (!ntlm->genType1(t1, log))
        return false;
    StringBuffer line;
    line.append(t1.getUtf8());
    line.append("\r\n");
    if (!sendSecret(line, "****", kNtlmPlaceholder, sp, log)) {
        log.LogError("Failed to send NTLM Type1 message.");
        return false;
    }
    // The reply is taken without the "+OK" demand, since a challenge begins with "+ ". The check
    // for that prefix follows here.
    if (!getOneLineResponse(lastReply, log, sp, false)) {
        log.LogError("Failed to get NTLM Type1 response");
        return false;
    }
    if (!lastReply.beginsWith("+ ")) {
        log.LogError("Bad NTLM Type1 response");
        return false;
    }
    StringBuffer challenge;
    // Skipping two characters is valid only because the reply was just found to begin with "+ ".
    // "+ TlRM" leaves "TlRM", and trim2 takes off the line end.
    challenge.append(lastReply.getString() + 2);
    challenge.trim2();
    log.LogDataSb("NtlmChallenge", challenge);
    XString t2, t3;
    t2.appendUtf8(challenge.getString());
    // A bare "+ " passes the prefix check but leaves an empty challenge, which is refused before
    // genType3 sees it. Both cases log the same text as the prefix check.
    if (challenge.getSize() == 0 || !ntlm->genType3(t2, t3, log)) {
        log.LogError("Bad NTLM Type1 response");
        return false;
    }
    // The buffer that held Type1 is reused, so it must be emptied first or both messages would go
    // out together.
    line.clear();
    line.append(t3.getUtf8());
    line.append("\r\n");
    t3.secureClear();
    if (!sendSecret(line, "****", kNtlmPlaceholder, sp, log)) {
        log.LogError("Failed to send NTLM Type3 message.");
        return false;
    }
    // The last step: only "+OK" logs in.
    if (!getOneLineResponse(lastReply, log, sp, true)) {
        log.LogError("Failed to get NTLM Type3 response");
        return false;
    }
    log.LogInfo("NTLM authentication succeeded.");
    return true;
}

namespace {

// A "+ " challenge after the token is the server's error report (RFC 7628 section 3.2.2): the
// client answers with an empty line and the server then sends its final "-ERR".
bool finishXoauth2(Pop3 &pop, StringBuffer &lastReply, SocketParams &sp, LogBase &log)
{
    // A final "-ERR" needs no further exchange and stays in lastReply for the caller. The second
    // form is a continuation without text, compared with its line end because replies keep it.
    if (!lastReply.beginsWith("+ ") && !lastReply.equals("+\r\n"))
        return false;
    StringBuffer empty("\r\n");
    if (!pop.sendCommand(empty, log, sp, nullptr))
        return false;
    // The result is ignored, since the login has failed in any case. The call is made for
    // lastReply, which then holds the server's final words instead of the encoded error report,
    // and to leave no reply unread. The function returns false on every path.
    pop.getOneLineResponse(lastReply, log, sp, true);
    return false;
}

} // namespace

// One-step form: the token travels on the AUTH line itself, so a single "+OK" completes the login.
// Name and token are both required, and without them nothing is sent.
bool Pop3::pop_xoauth2(StringBuffer &lastReply, SocketParams &sp, LogBase &log)
{
    LogContextExitor ctx(log, "pop_xoauth2");
    lastReply.clear();
    if (m_username.getSize() == 0 || m_oauth2AccessToken.isEmpty()) {
        log.LogError("Cannot login - username and/or oauth2 access token missing");
        log.LogDataSb("username", m_username);
        return false;
    }
    StringBuffer b64, cmd;
    cmd.setSecureBuf(true);
    xoauth2InitialResponse(m_username.getString(), m_oauth2AccessToken.getUtf8(), b64);
    cmd.append("AUTH XOAUTH2 ");
    cmd.append(b64);
    cmd.append("\r\n");
    // cmd holds the encoded token now. Base64 is no protection, so this copy is wiped like the
    // token itself.
    b64.secureClear();
    if (!sendSecret(cmd, "AUTH XOAUTH2 ****", kPasswordPlaceholder, sp, log)) {
        log.LogError("Failed to send AUTH XOAUTH2 command");
        return false;
    }
    if (getOneLineResponse(lastReply, log, sp, true))
        return true;
    // The return value is not needed, since a failed login stays failed. lastReply may change in
    // the call, so it is logged only afterwards.
    finishXoauth2(*this, lastReply, sp, log);
    if (lastReply.getSize())
        log.LogDataSb("AUTH_XOAUTH2_response", lastReply);
    return false;
}

// Two-step form: the bare AUTH line goes first and the token follows only after the server's
// continuation. A server that rejects the mechanism therefore never receives the token.
bool Pop3::pop_office365_xoauth2(StringBuffer &lastReply, SocketParams &sp, LogBase &log)
{
    LogContextExitor ctx(log, "pop_office365_xoauth2");
    lastReply.clear();
    if (m_username.getSize() == 0 || m_oauth2AccessToken.isEmpty()) {
        log.LogError("Cannot login - username and/or oauth2 access token missing");
        log.LogDataSb("username", m_username);
        return false;
    }
    StringBuffer cmd("AUTH XOAUTH2\r\n");
    if (!sendCommand(cmd, log, sp, nullptr)) {
        log.LogError("Failed to send AUTH XOAUTH2 command");
        return false;
    }
    // The first step expects the server's continuation.
    if (!getOneLineResponse(lastReply, log, sp, true, true)) {
        if (lastReply.getSize())
            log.LogDataSb("AUTH_XOAUTH2_response", lastReply);
        return false;
    }
    log.LogDataSb("auth_xoauth2_response_1", lastReply);
    StringBuffer b64;
    b64.setSecureBuf(true);
    xoauth2InitialResponse(m_username.getString(), m_oauth2AccessToken.getUtf8(), b64);
    // The token line is an answer to the continuation and no command, so it is just the base64
    // text and a line end.
    b64.append("\r\n");
    if (!sendSecret(b64, "<base64 string in XOAUTH2 format>", kXoauth2Placeholder, sp, log)) {
        log.LogError("Failed to send XOAUTH2 token");
        return false;
    }
    if (getOneLineResponse(lastReply, log, sp, true)) {
        log.LogDataSb("auth_xoauth2_response_2", lastReply);
        return true;
    }
    finishXoauth2(*this, lastReply, sp, log);
    if (lastReply.getSize())
        log.LogDataSb("AUTH_XOAUTH2_response", lastReply);
    return false;
}

// Picks one login method and runs it without trying another after a failure. m_spa wins over a
// token, a token needs a user name as well, and everything else goes to pop_login, which also
// reports a missing name.
bool Pop3::pop_authenticate(StringBuffer &lastReply, SocketParams &sp, LogBase &log)
{
    lastReply.clear();
    // Cleared before the attempt, so a failed login can't leave the object looking logged in from
    // an earlier session.
    m_inTransaction = false;
    LogContextExitor ctx(log, "Pop3Authenticate");
    log.LogDataSb("username", m_username);
    log.LogDataBool("popSPA", m_spa);
    ProgressMonitor *pm = sp.getPm();
    bool saved = turnOffPercentComplete(pm);
    bool ok;
    if (m_spa) {
        ok = spaLoginUsingVelmora(lastReply, sp, log);
    } else if (m_oauth2AccessToken.isEmpty() || m_username.getSize() == 0) {
        ok = pop_login(lastReply, sp, log);
        // This only adds hints to the log; the result and lastReply stay as they are.
        if (!ok && m_hostname.equalsIgnoreCase("pop.gmail.com")) {
            log.LogInfo("Check to see if captcha is unlocked on your GMail account.");
            log.LogInfo("An application password or OAuth2 may be needed for this account.");
        }
    } else {
        log.LogDataSb("greeting", m_greeting);
        // The greeting chooses the framing: servers that name themselves Exchange get the bare
        // AUTH line first, the others get the token on the same line.
        if (m_greeting.containsSubstring("Microsoft Exchange") || m_greeting.containsSubstring("Exchange POP"))
            ok = pop_office365_xoauth2(lastReply, sp, log);
        else
            ok = pop_xoauth2(lastReply, sp, log);
    }
    restorePercentComplete(saved, pm);
    // Runs after success and failure alike, and before m_inTransaction is set again.
    clearHaveFlags();
    if (ok) {
        log.LogInfo("POP3 authentication success");
        m_inTransaction = true;
        // Each successful login gets a new number, so a value remembered from an earlier session
        // no longer matches.
        m_sessionId += 1;
        return true;
    }
    if (lastReply.containsSubstringNoCase("requires SSL"))
        log.LogError("POP3 authentication requires SSL/TLS");
    else
        log.LogError("POP3 authentication failed");
    return false;
}

// Returns at once when the present session still fits. Otherwise it connects and logs in, and
// makes one more attempt over STLS if the server's reply says "requires SSL". True means that a
// logged-in session stands.
bool Pop3::ensureTransactionState(_clsTls &settings, SocketParams &sp, LogBase &log)
{
    // A TLS session serves only under the TLS settings it was made under (a call after turning
    // verification on must be verified).
    if (m_inTransaction && !m_settingsChanged && (m_ssl || m_stls)) {
        StringBuffer tlsKey;
        settings.tlsReuseKey(tlsKey);
        if (!tlsKey.equals(m_tlsKey)) {
            log.LogInfo("The TLS settings changed since the POP3 connection was made: connecting again.");
            // Setting the flag, instead of connecting here, sends a changed TLS setup down the
            // same path as other changed settings, including the QUIT for pending deletions.
            m_settingsChanged = true;
        }
    }
    // Logged in on a live connection with the same host and user: nothing to do.
    if (m_inTransaction && !m_settingsChanged && isConnected2(log))
        return true;
    ProgressMonitor *pm = sp.getPm();
    // A POP3 server carries out deletions only on QUIT (RFC 1939 section 6). Dropping the old
    // connection without it would lose the marks, so a live session that has some is ended
    // properly first.
    if (m_inTransaction && m_settingsChanged && hasMarkedForDelete() && isConnected2(log)) {
        bool saved = turnOffPercentComplete(pm);
        popQuit(sp, log);
        restorePercentComplete(saved, pm);
        if (pm && pm->get_Aborted(log)) {
            log.LogError("Application aborted POP3 operation.");
            return false;
        }
    }
    bool saved = turnOffPercentComplete(pm);
    bool ok = openPopConnection(settings, sp, log);
    // The setting is restored before the result is looked at, here and after each step below, so
    // that no return leaves percent reporting off.
    restorePercentComplete(saved, pm);
    if (pm && pm->get_Aborted(log)) {
        log.LogError("Application aborted POP3 operation.");
        return false;
    }
    if (!ok) {
        log.LogError("Failed to connect to POP3 server.");
        return false;
    }
    StringBuffer lastReply;
    saved = turnOffPercentComplete(pm);
    ok = pop_authenticate(lastReply, sp, log);
    restorePercentComplete(saved, pm);
    if (pm && pm->get_Aborted(log)) {
        log.LogError("Application aborted POP3 operation.");
        return false;
    }
    if (ok)
        return true;
    // With STLS already on, a second attempt would repeat the same steps, so the retry runs at
    // most once per call. Another reason for the refusal, such as a wrong password, does not start
    // it.
    if (m_stls || !lastReply.containsSubstringNoCase("requires SSL")) {
        log.LogError("Authentication failed.");
        return false;
    }
    log.LogInfo("Will retry with POP3 STLS...");
    // Must be set before openPopConnection, which has to make the new connection with STLS. It
    // stays on after a successful retry, so later connections begin that way. The failing paths
    // below turn it off again.
    m_stls = true;
    saved = turnOffPercentComplete(pm);
    ok = openPopConnection(settings, sp, log);
    restorePercentComplete(saved, pm);
    if (!ok || (pm && pm->get_Aborted(log))) {
        log.LogError(ok ? "Application aborted POP3 operation." : "Failed to connect to POP3 server.");
        m_stls = false;
        return false;
    }
    saved = turnOffPercentComplete(pm);
    ok = pop_authenticate(lastReply, sp, log);
    restorePercentComplete(saved, pm);
    if (!ok || (pm && pm->get_Aborted(log))) {
        log.LogError(ok ? "Application aborted POP3 operation." : "Authentication failed.");
        m_stls = false;
        return false;
    }
    return true;
}

} // namespace velmora
