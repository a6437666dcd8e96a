// SmtpConnImpl: settings, replies, commands, connecting (greeting, EHLO/HELO, STARTTLS),
// reuse and closing.
#include "mail/SmtpConnImpl.h"

#include <cstdlib>
#include <cstring>

#include "api/VmSettings.h"
#include "foundation/LogBase.h"
#include "foundation/SessionLogBound.h"
#include "foundation/ProgressMonitor.h"
#include "foundation/StringHelpers.h"
#include "net/Socket2.h"
#include "net/SocketParams.h"
#include "net/TimeoutReason.h"
#include "net/VelmoraSocket.h"
#include "ssh/SshTransport.h"
#include "system/Psdk.h"
#include "system/ReadUntilMatch.h"
#include "tls/SChannelVelmora.h"
#include "tls/TlsSettings.h"

namespace velmora {

// =============================================================================================
// Reply list

void SmtpReplyList::add(SmtpResponse *r)
{
    // The list takes ownership of r. It is deleted later by clear(), or here when a newer reply
    // displaces it, so callers must not delete a reply they have added.
    if (!r)
        return;
    if (m_n < kMax) {
        m_items[m_n++] = r;
        return;
    }
    // Keep the first reply (examined for "STARTTLS") and the latest ones.
    delete m_items[kMax - 1];
    // The count stays at kMax, so once the list is full each further reply replaces the last slot,
    // and slots 0 to kMax - 2 keep the earliest replies.
    m_items[kMax - 1] = r;
}

void SmtpReplyList::clear()
{
    for (unsigned i = 0; i < m_n; ++i)
        delete m_items[i];
    m_n = 0;
}

// =============================================================================================
// Life and settings

SmtpConnImpl::SmtpConnImpl()
    : m_smtpSsl(false), m_startTls(false), m_startTlsIfPossible(true), m_port(25), m_autoSmtpRset(false),
      m_allOrNone(false), m_readTimeoutMs(30000), m_sendBufferSize(32767), m_lastSmtpStatus(0), m_dsnOffered(false),
      m_capPipelining(false), m_capStartTls(false), m_cap8BitMime(false), m_capSmtpUtf8(false),
      m_authCramMd5(false), m_authAnonymous(false), m_authPlain(false), m_authLogin(false), m_authDigestMd5(false),
      m_authGssapi(false), m_authKerberosV4(false), m_authNtlm(false), m_authMsn(false), m_authXoauth2(false),
      m_authenticated(false), m_connectedPort(25), m_lastUseTick(0), m_conn(nullptr), m_usedHelo(false)
{
    // "Success" also stands for "no reason recorded yet": updateFinalError and smtpConnect compare
    // against this exact text, so changing it here means changing it there.
    m_failReason.setFromUtf8("Success");
    m_host.setFromUtf8("localhost");
    // The stored password is encrypted and decrypted with m_key, so the key must stay the same for
    // as long as a password is held.
    m_key.setSecure(true);
}

// Says QUIT only if the connection still answers as open, with a null log and no progress monitor,
// because no caller is left to report to. The secrets are wiped whether or not there was a
// connection.
SmtpConnImpl::~SmtpConnImpl()
{
    if (m_conn) {
        LogNull log;
        SocketParams sp(nullptr);
        if (isConnected2(log)) {
            // Caps the wait for the QUIT reply so that destruction cannot hang for the full read
            // timeout: 30000 becomes 5000, 2000 stays, and 0 also becomes 5000.
            if (m_readTimeoutMs == 0 || m_readTimeoutMs > 5000)
                m_readTimeoutMs = 5000;
            smtpQuit(sp, log);
        }
        // smtpQuit may already have closed and released the socket when its reply failed;
        // releaseConnection accepts a null m_conn, so the second call does no harm.
        releaseConnection();
    }
    m_password.secureClear();
    m_authPassword.secureClear();
    m_key.secureClear();
}

// Gives up this object's own reference and nulls the pointer, which the other methods test to
// learn whether there is a connection. It says nothing to the server; closeSmtpConnection does the
// closing first.
void SmtpConnImpl::releaseConnection()
{
    if (m_conn) {
        m_conn->decRefCount();
        m_conn = nullptr;
    }
}

bool SmtpConnImpl::getSmtpPasswordX(XString &out, LogBase &log)
{
    // The output is marked secure before the clear text is written into it, not after.
    out.setSecureX(true);
    out.clear();
    return m_password.getSecStringX(m_key, out, log);
}

bool SmtpConnImpl::setSmtpPasswordX(XString &password, LogBase &log)
{
    return m_password.setSecString(m_key, password.getUtf8(), log);
}

void SmtpConnImpl::setDsnParams(XString &notify, XString &envid, XString &ret)
{
    m_dsnNotify.copyFromX(notify);
    m_dsnNotify.trim2();
    m_dsnEnvid.copyFromX(envid);
    m_dsnEnvid.trim2();
    m_dsnRet.copyFromX(ret);
    m_dsnRet.trim2();
}

// Keeps a specific reason such as "Timeout" when one was set on the way. Only a failure that still
// reads "Success" is turned into the general "Failed".
void SmtpConnImpl::updateFinalError(bool success)
{
    if (success)
        initSuccess();
    else if (m_failReason.equalsUtf8("Success"))
        m_failReason.setFromUtf8("Failed");
}

// Either character alone counts, not just the CRLF pair. A null string holds no line break.
bool SmtpConnImpl::hasLineBreak(const char *s)
{
    return s && (strchr(s, '\r') || strchr(s, '\n'));
}

// Builds a host name usable in EHLO by dropping non-ASCII bytes, underscores, spaces and control
// characters: "MY_PC 1" becomes "MYPC1". If nothing is left, "localhost" is used, so the result is
// not empty.
void SmtpConnImpl::localHeloName(StringBuffer &out)
{
    out.clear();
    StringBuffer name;
    Psdk::getComputerName(name);
    for (const char *p = name.getString(); *p; ++p) {
        unsigned char c = (unsigned char)*p;
        if (c > 127 || c == '_' || c <= ' ')
            continue;
        out.appendChar((char)c);
    }
    if (out.getSize() == 0)
        out.append("localhost");
}

// recordEhloCapabilities only turns flags on, so they must be cleared here before a new session,
// or an earlier server's offers would carry over.
void SmtpConnImpl::clearCapabilities()
{
    m_capPipelining = m_capStartTls = m_cap8BitMime = m_capSmtpUtf8 = false;
    m_authCramMd5 = m_authAnonymous = m_authPlain = m_authLogin = m_authDigestMd5 = false;
    m_authGssapi = m_authKerberosV4 = m_authNtlm = m_authMsn = m_authXoauth2 = false;
    m_dsnOffered = false;
}

bool SmtpConnImpl::isConnected2(LogBase &log)
{
    return m_conn && m_conn->isSock2Connected(true, log);
}

bool SmtpConnImpl::isSshTunnel() const
{
    return m_conn && m_conn->isSsh();
}

bool SmtpConnImpl::isTlsConnection() const
{
    return m_conn && m_conn->isTls();
}

bool SmtpConnImpl::getRemoteServerCertVerified()
{
    return m_conn && m_conn->getRemoteServerCertVerified();
}

// Returns null when there is no connection.
Certificate *SmtpConnImpl::getRemoteServerCert(SystemCerts *repo, LogBase &log)
{
    return m_conn ? m_conn->getRemoteServerCerts(repo, &log) : nullptr;
}

// Acts on the current socket only and stores nothing. A size of 0 leaves the socket's buffer as it
// is.
void SmtpConnImpl::setSoSndBuf(unsigned size, LogBase &log)
{
    if (m_conn && size)
        m_conn->setSoSndBuf(size, log);
}

void SmtpConnImpl::setSoRcvBuf(unsigned size, LogBase &log)
{
    if (m_conn && size)
        m_conn->setSoRcvBuf(size, log);
}

// =============================================================================================
// Commands and replies

void SmtpConnImpl::appendSessionLogCommand(const char *command, bool credentials)
{
    // A command that carries credentials is replaced whole by a placeholder, so callers must pass
    // credentials as true for such lines or they end up readable in the session log.
    if (credentials) {
        m_sessionLog.append("{PasswordOrCredentials}\n");
    } else {
        StringBuffer c;
        c.append(command);
        // Line ends are written as visible text, so a command takes one line in the log:
        // "NOOP\r\n" is shown as "NOOP<CRLF>".
        c.replaceAllOccurances("\r\n", "<CRLF>");
        m_sessionLog.append(c);
        m_sessionLog.append("\n");
    }
    dropOldestLines(m_sessionLog);
}

// Logs the size of the message in place of its text. The terminator shown depends on the data: if
// it already ends in CRLF only ".<CRLF>" follows, otherwise a CRLF comes before the dot.
void SmtpConnImpl::appendSessionLogData(unsigned long long numBytes, bool endsWithCrlf)
{
    m_sessionLog.append("{");
    m_sessionLog.appendInt64((long long)numBytes);
    m_sessionLog.append(" bytes}\n");
    m_sessionLog.append(endsWithCrlf ? ".<CRLF>\n" : "<CRLF>.<CRLF>\n");
    dropOldestLines(m_sessionLog);
}

// An abort is tested first, so it wins when both flags are set. Anything that is neither an abort
// nor a timeout is reported as a lost connection.
void SmtpConnImpl::failFromSocket(SocketParams &sp)
{
    if (sp.m_aborted)
        setSmtpError("Aborted");
    else if (sp.m_timedOut)
        setSmtpError("Timeout");
    else
        setSmtpError("ConnectionLost");
}

// The command must already end in its CRLF, since nothing is added here. An abort closes the
// connection; after any other send failure m_conn is left as it is and the caller decides.
bool SmtpConnImpl::sendCmdToSmtp(const char *command, bool credentials, SocketParams &sp, LogBase &log)
{
    if (!m_conn) {
        log.LogError("no connection.");
        return false;
    }
    // Logged before the send, so the session log shows the command even when sending it fails.
    appendSessionLogCommand(command, credentials);
    StringBuffer shown;
    if (credentials)
        shown.append("{PasswordOrCredentials}");
    else {
        shown.append(command);
        shown.replaceAllOccurances("\r\n", "<CRLF>");
    }
    bool ok = m_conn->s2_sendFewBytes((const unsigned char *)command, (unsigned)strlen(command), m_readTimeoutMs, log,
                                      sp);
    ProgressMonitor *pm = sp.getPm();
    // Tested even when the send succeeded, since the application may have asked to stop meanwhile.
    // The flag is set as well, so that callers looking at sp see the abort.
    if (sp.m_aborted || (pm && pm->get_Aborted(log))) {
        sp.m_aborted = true;
        log.LogError("Aborted by application callback.");
        setSmtpError("Aborted");
        closeSmtpConnection(sp, log);
        return false;
    }
    if (ok) {
        if (pm)
            pm->progressInfo("SmtpCmdSent", shown.getString());
        shown.trim2();
        log.LogDataSb("SmtpCmdSent", shown);
        return true;
    }
    if (pm)
        pm->progressInfo("SmtpCmdSendFailed", shown.getString());
    shown.trim2();
    log.LogDataSb("SmtpCmdSendFailed", shown);
    TimeoutReason::logIfTimedOut(sp, log, TimeoutReason::effectiveReadWaitMs(m_readTimeoutMs), "the SMTP server to take the command", "ReadTimeout");
    // Aborts have returned above, so only these two outcomes remain.
    setSmtpError(sp.m_timedOut ? "Timeout" : "ConnectionLost");
    return false;
}

// Reads one whole reply, which may span several lines, and hands it to the caller, who owns it.
// Null means no usable reply. A reply with an error status such as 550 is still returned, so
// callers must check m_status. When reading or parsing fails, the fail reason is set and the
// connection is closed, because the position in the stream is no longer known.
SmtpResponse *SmtpConnImpl::readSmtpResponse(const char *command, SocketParams &sp, LogBase &log)
{
    // Clears what earlier operations left in the flags, so that after a failure they describe this
    // read. readGreeting relies on that.
    sp.initFlags();
    if (!m_conn) {
        log.LogError("no connection.");
        return nullptr;
    }
    SmtpResponse *r = new (std::nothrow) SmtpResponse();
    if (!r)
        return nullptr;
    r->m_command.append(command ? command : "");
    r->m_command.trim2();
    ProgressMonitor *pm = sp.getPm();
    for (;;) {
        DataBuffer line;
        bool ended = false;
        bool ok = ReadUntilMatchSrc::rumReceiveUntilMatchDb2(*m_conn, "\r\n", 2, nullptr, 0, line, 65536,
                                                             m_readTimeoutMs, 2, ended, kMaxReplyLine, sp, log);
        if (!ok) {
            // The read also fails when a line passes the size limit. Then neither a timeout nor an
            // abort need be flagged, so the size is tested separately, here for the log and below
            // for the fail reason.
            if (line.getSize() > kMaxReplyLine) {
                log.LogError("SMTP reply line too long.");
            } else if (sp.m_timedOut) {
                log.LogDataLong("idleTimeoutMs", m_readTimeoutMs);
                TimeoutReason::logIfTimedOut(sp, log, TimeoutReason::effectiveReadWaitMs(m_readTimeoutMs), "the SMTP server's reply", "ReadTimeout");
            }
            if (line.getSize() > kMaxReplyLine)
                setSmtpError("ConnectionLost");
            else
                failFromSocket(sp);
            delete r;
            closeSmtpConnection(sp, log);
            return nullptr;
        }
        StringBuffer text;
        text.append(line);
        m_sessionLog.append(text);
        dropOldestLines(m_sessionLog);
        if (pm)
            pm->progressInfo("SmtpCmdResp", text.getString());
        StringBuffer trimmed;
        trimmed.append(text);
        trimmed.trim2();
        log.LogDataSb("SmtpCmdResp", trimmed);
        // An empty line does not overwrite the last response recorded in the log data.
        if (trimmed.getSize())
            log.updateLastJsonData("smtp.lastResponse", trimmed.getString());
        if (text.containsSubstring("501 Syntax error - line too long")) {
            log.LogInfo("Try sending this email using the quoted-printable or base64 transfer encoding.");
            log.LogInfo("Do this by:  emailObject.AddHeaderField(\"Content-Transfer-Encoding\", \"quoted-printable\")");
        }
        // Lines are kept with their CRLFs, which recordEhloCapabilities needs to split the reply
        // again.
        r->m_lines.append(text);
        r->m_lastLine.setString(text);
        r->m_numLines++;
        const char *s = text.getString();
        unsigned n = text.getSize();
        // Without this limit a server sending "250-" lines endlessly would hold the loop and grow
        // the reply forever. The check comes before the line is classified, so a final line over
        // the limit is refused too.
        if (r->m_numLines > kMaxReplyLines) {
            log.LogError("SMTP reply has too many lines.");
            setSmtpError("ConnectionLost");
            delete r;
            closeSmtpConnection(sp, log);
            return nullptr;
        }
        int status = 0;
        int kind = replyLineKind(s, n, status);
        // For example "250-PIPELINING" loops for another line, while "250 OK" ends the reply with
        // status 250.
        if (kind == kReplyContinues)
            continue;
        if (kind == kReplyFinal) {
            if (log.m_verboseLogging)
                log.LogDataLong("smtpStatusCode", status);
            r->m_status = status;
            // Set only by a final line, so after a failed read it still holds the status of the
            // last complete reply.
            m_lastSmtpStatus = status;
            log.updateLastJsonInt("smtp.lastStatus", status);
            if (status == 554 && r->lastLineContains("SendAsDeniedException.Mapi")) {
                LogContextExitor hint(log, "hint");
                log.LogError("The server refused to send on behalf of the From address.");
                log.LogError("The account used to log in must be allowed to send as that address,");
                log.LogError("or the From address must be the account's own address.");
                log.LogError("Check the mailbox's send-as permissions on the server.");
            } else if (status == 535 && r->lastLineContains("support.google.com/mail/?p=BadCredentials")) {
                LogContextExitor hint(log, "hint");
                log.LogError("The account must allow password logins (an app password), or OAuth2 must be used.");
            }
            return r;
        }
        // Not a reply line, or one without a status: nothing after it can be trusted to
        // belong to a reply.
        log.LogError("Unrecognized response from SMTP server");
        log.LogDataSb("responseLine", trimmed);
        setSmtpError("ConnectionLost");
        delete r;
        closeSmtpConnection(sp, log);
        return nullptr;
    }
}

// Sorts a line by its fourth character: '-' means more lines follow; a space, CR, LF or terminator
// ends the reply. So "250\r\n" is final with 250, while "25 OK" and "2500 x" are bad.
int SmtpConnImpl::replyLineKind(const char *s, unsigned n, int &status)
{
    status = 0;
    // With three characters or fewer there is no fourth one to look at, so a bare "250" without
    // its line end is bad.
    if (!s || n <= 3)
        return kReplyBad;
    // Decided before the digits are looked at, so a continuation line leaves status at 0 and the
    // number is taken from the final line.
    if (s[3] == '-')
        return kReplyContinues;
    if (s[3] != ' ' && s[3] != '\r' && s[3] != '\n' && s[3] != 0)
        return kReplyBad;
    for (int i = 0; i < 3; ++i)
        if (s[i] < '0' || s[i] > '9')
            return kReplyBad;
    status = (s[0] - '0') * 100 + (s[1] - '0') * 10 + (s[2] - '0');
    // "000 x" gives 0 and is refused, so a reply returned by readSmtpResponse has a status above
    // 0. That leaves 0 free for ehloCommand to mean "no reply".
    return status > 0 ? kReplyFinal : kReplyBad;
}

// Any 2xx status passes, and so does the expected one, which matters for codes outside that range:
// with expected 354, both 250 and 354 succeed.
bool SmtpConnImpl::smtpSendGet2(SmtpReplyList &replies, const char *command, int expected, SocketParams &sp,
                                LogBase &log)
{
    if (!sendCmdToSmtp(command, false, sp, log))
        return false;
    SmtpResponse *r = readSmtpResponse(command, sp, log);
    if (!r)
        return false;
    int st = r->m_status;
    // The reply is added before it is judged, so after a refusal the caller can still find the
    // server's answer in the list. The status was copied out first because the list now owns r.
    replies.add(r);
    return (st >= 200 && st <= 299) || st == expected;
}

// The receiving half only: the command must have been sent already, and here it just labels the
// reply. A status of -1 on return means no reply came, while a false result with a positive status
// means the server refused.
bool SmtpConnImpl::expectCommandResponseString(SmtpReplyList &replies, const char *command, int expected,
                                               StringBuffer &text, int &status, SocketParams &sp, LogBase &log)
{
    text.clear();
    status = -1;
    SmtpResponse *r = readSmtpResponse(command, sp, log);
    if (!r)
        return false;
    r->getFullResponse(text);
    text.trim2();
    status = r->m_status;
    replies.add(r);
    return (status >= 200 && status <= 299) || status == expected;
}

// A successful QUIT leaves m_conn in place, so the caller still has to close or release it.
bool SmtpConnImpl::smtpQuit(SocketParams &sp, LogBase &log)
{
    LogContextExitor ctx(log, "smtpQuit");
    SmtpReplyList replies;
    int saved = m_lastSmtpStatus;
    bool ok = smtpSendGet2(replies, "QUIT\r\n", 221, sp, log);
    (void)saved;
    return ok;
}

bool SmtpConnImpl::smtpRset(SocketParams &sp, LogBase &log)
{
    LogContextExitor ctx(log, "smtpRset");
    log.LogInfo("Sending RSET command.");
    XString savedReason;
    // RSET is often sent to tidy up after a refused message. The reason and status are saved and
    // put back so that RSET's own outcome does not hide why the message failed.
    savedReason.copyFromX(m_failReason);
    int savedStatus = m_lastSmtpStatus;
    SmtpReplyList replies;
    bool ok = smtpSendGet2(replies, "RSET\r\n", 250, sp, log);
    m_failReason.copyFromX(savedReason);
    m_lastSmtpStatus = savedStatus;
    // If RSET is refused, the state of the server's mail transaction is unknown, so the connection
    // is dropped and not reused.
    if (!ok)
        closeSmtpConnection(sp, log);
    return ok;
}

// Unlike smtpRset, this leaves m_lastSmtpStatus showing the NOOP reply. Any answer other than 2xx
// closes the connection.
bool SmtpConnImpl::smtpNoop(SocketParams &sp, LogBase &log)
{
    LogContextExitor ctx(log, "smtpNoop");
    SmtpReplyList replies;
    bool ok = smtpSendGet2(replies, "NOOP\r\n", 250, sp, log);
    if (!ok)
        closeSmtpConnection(sp, log);
    return ok;
}

// Returns true once any reply has arrived, even a 5xx one, so the caller must read the reply text
// to learn whether the command was accepted.
bool SmtpConnImpl::smtpRawCommand(XString &command, const char *charset, bool base64, XString &reply,
                                  SocketParams &sp, LogBase &log)
{
    LogContextExitor ctx(log, "smtpRawCommand");
    reply.clear();
    XString cmd;
    cmd.copyFromX(command);
    // One trailing CRLF is taken off, because the line end is added again below and would
    // otherwise be caught by the check for line breaks. A command of just CRLF becomes empty and
    // is refused.
    if (cmd.endsWithUtf8("\r\n", false))
        cmd.shortenNumUtf8Bytes(2);
    DataBuffer bytes;
    // A null or empty charset means utf-8. The checks below work on the converted bytes, since
    // those are what gets sent.
    cmd.getConverted(charset && *charset ? charset : "utf-8", bytes);
    if (bytes.getSize() == 0) {
        log.LogError("Zero-length command!");
        return false;
    }
    // One command line: a CR or LF inside would send the rest as commands of their own. The
    // base64 form carries any bytes inside its one line.
    if (!base64 && (bytes.containsChar('\r') || bytes.containsChar('\n'))) {
        log.LogError("The command holds CR or LF inside it: it is not sent (one command line only).");
        return false;
    }
    StringBuffer line;
    if (base64)
        line.appendBase64(bytes.getData2(), bytes.getSize());
    else
        line.append(bytes);
    line.append("\r\n");
    if (!sendCmdToSmtp(line.getString(), false, sp, log))
        return false;
    SmtpResponse *r = readSmtpResponse(line.getString(), sp, log);
    if (!r)
        return false;
    StringBuffer all;
    r->getFullResponse(all);
    reply.setFromSbUtf8(all);
    delete r;
    return true;
}

// May be called repeatedly: with no connection it returns true at once. It does not touch
// m_failReason, so a reason set before the call survives it.
bool SmtpConnImpl::closeSmtpConnection(SocketParams &sp, LogBase &log)
{
    if (!m_conn)
        return true;
    // The login and server identity are forgotten together with the connection, so
    // connectionIsReady does not take a later session for one already logged in.
    m_authenticated = false;
    m_connectedPort = 25;
    m_connectedHost.clear();
    m_authUser.clear();
    m_authPassword.secureClear();
    m_authToken.secureClear();
    m_authDomain.clear();
    m_conn->sockClose(true, false, 60, log, sp.getPm(), false);
    // Over an SSH tunnel only the channel closed: the tunnel stays for the next session.
    if (!m_conn->isSsh())
        releaseConnection();
    return true;
}

void SmtpConnImpl::closeSmtpConnection2()
{
    SocketParams sp(nullptr);
    LogNull log;
    closeSmtpConnection(sp, log);
}

bool SmtpConnImpl::sshTunnel(XString &host, int port, _clsTcp &settings, SocketParams &sp, LogBase &log)
{
    LogContextExitor ctx(log, "sshTunnel");
    closeSmtpConnection(sp, log);
    m_conn = Socket2::createNewSocket2(0);
    if (!m_conn)
        return false;
    m_conn->incRefCount();
    bool ok = m_conn->sshTunnel(host, port, settings, log, sp);
    if (!ok)
        releaseConnection();
    return ok;
}

bool SmtpConnImpl::useSshTunnel(SshTransport *transport, LogBase &log)
{
    // A null transport is refused before anything is closed, so the current connection survives
    // that call.
    if (!transport)
        return false;
    SocketParams sp(nullptr);
    closeSmtpConnection(sp, log);
    // closeSmtpConnection keeps a socket that runs over SSH, so an old tunnel must be released
    // explicitly before m_conn is overwritten.
    releaseConnection();
    m_conn = Socket2::createNewSocket2(0);
    if (!m_conn)
        return false;
    m_conn->incRefCount();
    // The transport is shared with its other holder, so the new socket needs a reference of its
    // own. It is taken only once the socket exists, leaving the count unchanged if creation fails.
    transport->incRefCount();
    m_conn->takeSshTunnel(transport, Socket2::kNoChannel);
    return true;
}

SshTransport *SmtpConnImpl::getSshTransport()
{
    return Socket2::sharedSshTunnel(m_conn);
}

// Needs the tunnel's socket to exist already; without one it returns false.
bool SmtpConnImpl::sshAuthenticatePw(XString &login, XString &password, SocketParams &sp, LogBase &log)
{
    return m_conn && m_conn->sshAuthenticatePw(login, password, log, sp);
}

bool SmtpConnImpl::sshAuthenticatePk(XString &login, _vmPublicKey &key, SocketParams &sp, LogBase &log)
{
    return m_conn && m_conn->sshAuthenticatePk(login, nullptr, key, log, sp);
}

bool SmtpConnImpl::sshCloseTunnel(SocketParams &sp, LogBase &log)
{
    if (!m_conn) {
        if (log.m_verboseLogging)
            log.LogInfo("No SMTP socket connection exists (no SSH tunnel to be closed).");
        return true;
    }
    closeSmtpConnection(sp, log);
    // closeSmtpConnection has already released an ordinary socket, so one that is still here runs
    // over an SSH tunnel, and now the tunnel is closed as well.
    if (m_conn) {
        m_conn->sshCloseTunnel(sp, log);
        releaseConnection();
    }
    return true;
}

// =============================================================================================
// Connecting

bool SmtpConnImpl::smtpSocketConnect(_clsTls &tls, SocketParams &sp, LogBase &log)
{
    // An ordinary socket is replaced, while an SSH one is kept so that the new session runs
    // through the same tunnel. closeSmtpConnection is not used here because it would wipe the host
    // and port that smtpConnect recorded just before this call.
    if (m_conn && !m_conn->isSsh()) {
        m_conn->sockClose(true, false, 60, log, sp.getPm(), false);
        releaseConnection();
    }
    if (!m_conn) {
        m_conn = Socket2::createNewSocket2(0);
        if (!m_conn)
            return false;
        m_conn->incRefCount();
    }
    // Must come before the connect: with m_smtpSsl the TLS handshake is part of it, and the trust
    // source would arrive too late.
    if (m_trustSource && m_conn->getTlsChannel())
        m_conn->getTlsChannel()->setTrustSource(m_trustSource);
    m_conn->put_IdleTimeoutMs(m_readTimeoutMs);
    StringBuffer host;
    host.append(m_host.getUtf8());
    host.trim2();
    bool ok = m_conn->socket2Connect(host, m_port, m_smtpSsl, tls, m_readTimeoutMs, sp, log);
    if (!ok) {
        setSmtpError("ConnectFailed");
        // The implicit TLS handshake waits ReadTimeout (a TCP connect that timed out, under
        // ConnectTimeout, has logged its own reason).
        if (sp.m_timedOut && m_smtpSsl && sp.m_connectFailReason != 6)
            log.LogError("Timed out in the TLS handshake with the SMTP server (ReadTimeout).");
        // The connect timeout gets the first chance to explain the failure. The handshake
        // explanation is tried only if that logged nothing and TLS was to start at once, so one
        // timeout does not get two causes.
        if (!TimeoutReason::logIfConnectTimedOut(sp, tls, "ConnectTimeout", log) && m_smtpSsl)
            TimeoutReason::logIfTimedOut(sp, log, TimeoutReason::effectiveReadWaitMs(m_readTimeoutMs), "the TLS handshake", "ReadTimeout");
        log.LogError("Failed to connect to SMTP server..");
        // A failed connect does not cost the SSH tunnel, which remains for another attempt.
        if (!m_conn->isSsh())
            releaseConnection();
        return false;
    }
    // Commands are short and each waits for its reply, so they should go out at once and not be
    // held back to be joined with later data.
    m_conn->setTcpNoDelay(true, log);
    m_conn->SetKeepAlive(true, log);
    return true;
}

bool SmtpConnImpl::readGreeting(SocketParams &sp, LogBase &log)
{
    LogContextExitor ctx(log, "smtpGreeting");
    // Nothing is sent first, since in SMTP the server speaks first; "greeting" is just the label
    // stored with the reply.
    SmtpResponse *r = readSmtpResponse("greeting", sp, log);
    if (!r) {
        // Say which way the greeting failed (the flags are this read's): the caller's retry
        // line follows.
        if (sp.m_timedOut)
            log.LogError("Timed out waiting for the SMTP server's greeting (ReadTimeout).");
        else if (sp.m_closed && !sp.m_aborted)
            log.LogError("The SMTP server closed the connection before its greeting.");
        return false;
    }
    int st = r->m_status;
    delete r;
    // A server may answer and still turn the client away, for example with 554, so the arrival of
    // a reply is not enough.
    if (st < 200 || st > 299) {
        log.LogError("Failed SMTP greeting response code.");
        return false;
    }
    return true;
}

// Decides whether the open connection can serve the next message: same server, same login, still
// alive and, if configured, reset. False is not an error; smtpConnect then makes a new connection.
bool SmtpConnImpl::connectionIsReady(SocketParams &sp, LogBase &log)
{
    XString host;
    host.copyFromX(m_host);
    host.trim2();
    // smtpConnect stores the connected host trimmed and in lower case, so the configured one gets
    // the same treatment before comparing: " Mail.Example " matches "mail.example".
    host.toLowerCase();
    XString pw, authPw;
    pw.setSecureX(true);
    authPw.setSecureX(true);
    m_password.getSecStringX(m_key, pw, log);
    m_authPassword.getSecStringX(m_key, authPw, log);
    XString user;
    user.copyFromX(m_username);
    user.trim2();
    // Any change of host, port, user, password, token or login domain rules out reuse; otherwise
    // mail could go out under the previous account. Changing the port from 25 to 587 is enough to
    // force a new connection.
    bool same = m_connectedHost.equalsX(host) && m_connectedPort == m_port && m_authUser.equalsX(user) &&
                authPw.equalsX(pw) && m_authToken.equalsX(m_oauth2AccessToken) && m_authDomain.equalsX(m_loginDomain);
    if (!same) {
        if (m_conn) {
            log.LogInfo("Need new SMTP connection");
            closeSmtpConnection(sp, log);
        }
        return false;
    }
    if (!isConnected2(log)) {
        log.LogInfo("No connection, need new SMTP connection.");
        return false;
    }
    // RSET drops whatever sender and recipients an earlier message left on the server. It also
    // shows that the connection really works, since a reply is needed to go on.
    if (m_autoSmtpRset) {
        LogContextExitor ctx(log, "autoReset");
        SmtpReplyList replies;
        if (!sendCmdToSmtp("RSET\r\n", false, sp, log))
            return false;
        SmtpResponse *r = readSmtpResponse("RSET", sp, log);
        if (!r)
            return false;
        int st = r->m_status;
        delete r;
        if (st < 200 || st > 299) {
            log.LogError("Non-success RSET response.");
            closeSmtpConnection(sp, log);
            return false;
        }
    }
    log.LogInfo("Using existing/open SMTP connection to send email.");
    return true;
}

// Splits the EHLO reply into lines and sets a flag for each known keyword, ignoring case. Unknown
// keywords are skipped, and a null text counts as empty.
void SmtpConnImpl::recordEhloCapabilities(const char *lines, LogBase &log)
{
    const char *p = lines ? lines : "";
    while (*p) {
        const char *e = strstr(p, "\r\n");
        unsigned len = e ? (unsigned)(e - p) : (unsigned)strlen(p);
        StringBuffer line;
        line.appendN(p, len);
        // Steps over the line and its CRLF; the last line may lack one, and then the step ends
        // exactly at the terminator.
        p += len + (e ? 2 : 0);
        line.trim2();
        if (line.getSize() < 3) {
            log.LogError("SMTP response is too short.");
            log.LogDataSb("smtpResponseLine", line);
            continue;
        }
        // The keyword starts after the three digits and the separator: "250-STARTTLS" gives
        // "STARTTLS". A line of three or four characters has no keyword.
        const char *kw = line.getSize() > 4 ? line.getString() + 4 : "";
        // AUTH with no mechanism after it offers no way to log in, so the method becomes NONE, but
        // only if the application chose none itself.
        if (vmStrICmp(kw, "AUTH") == 0 && m_methodInUse.isEmpty())
            m_methodInUse.setFromUtf8("NONE");
        if (vmStrNICmp(kw, "PIPELINING", 10) == 0)
            m_capPipelining = true;
        else if (vmStrNICmp(kw, "STARTTLS", 8) == 0)
            m_capStartTls = true;
        else if (vmStrNICmp(kw, "DSN", 3) == 0)
            m_dsnOffered = true;
        else if (vmStrNICmp(kw, "8BITMIME", 8) == 0)
            m_cap8BitMime = true;
        else if (vmStrNICmp(kw, "SMTPUTF8", 8) == 0)
            m_capSmtpUtf8 = true;
        else if (vmStrNICmp(kw, "AUTH ", 5) == 0 || vmStrNICmp(kw, "AUTH=", 5) == 0) {
            // Padding with spaces lets whole words be matched at either end. "AUTH LOGIN PLAIN"
            // becomes " LOGIN PLAIN ", which contains both " LOGIN " and " PLAIN ", while a longer
            // name such as XLOGIN does not count as LOGIN.
            StringBuffer mechs;
            mechs.append(" ");
            mechs.append(kw + 5);
            mechs.append(" ");
            mechs.toUpperCase();
            mechs.replaceAllOccurances("\t", " ");
            struct {
                const char *name;
                bool *flag;
            } table[] = {{" LOGIN ", &m_authLogin},       {" NTLM ", &m_authNtlm},
                         {" MSN ", &m_authMsn},           {" GSSAPI ", &m_authGssapi},
                         {" ANONYMOUS ", &m_authAnonymous}, {" PLAIN ", &m_authPlain},
                         {" CRAM-MD5 ", &m_authCramMd5},  {" DIGEST-MD5 ", &m_authDigestMd5},
                         {" XOAUTH2 ", &m_authXoauth2},   {" KERBEROS_V4 ", &m_authKerberosV4}};
            for (auto &t : table)
                if (mechs.containsSubstring(t.name))
                    *t.flag = true;
            // Catches LOGIN when no space follows it: in "AUTH=LOGIN,PLAIN" the search for " LOGIN
            // " above finds nothing.
            if (vmStrNICmp(kw, "AUTH=LOGIN", 10) == 0)
                m_authLogin = true;
        }
    }
}

// Returns the reply's status, 0 when the command could not be sent or no reply came, and -1 when
// the host name was refused before sending. Callers must tell these apart before comparing with
// 2xx.
int SmtpConnImpl::ehloCommand(bool helo, bool record, SocketParams &sp, LogBase &log)
{
    LogContextExitor ctx(log, helo ? "heloCommand" : "ehloCommand");
    StringBuffer name;
    if (!m_heloHostname.isEmpty())
        name.append(m_heloHostname.getUtf8());
    else
        localHeloName(name);
    // A line break in the name would end the EHLO line early and make the rest a command of its
    // own.
    if (hasLineBreak(name.getString())) {
        log.LogError("The EHLO host name holds CR or LF.");
        setSmtpError("GreetingError");
        return -1;
    }
    StringBuffer cmd;
    cmd.append(helo ? "HELO " : "EHLO ");
    cmd.append(name);
    cmd.append("\r\n");
    if (!sendCmdToSmtp(cmd.getString(), false, sp, log))
        return 0;
    SmtpResponse *r = readSmtpResponse(cmd.getString(), sp, log);
    if (!r)
        return 0;
    int st = r->m_status;
    if (st < 200 || st > 299) {
        log.LogError("Non-success EHLO response.");
        setSmtpError("GreetingError");
        delete r;
        return st;
    }
    // Capabilities are taken from an EHLO reply only, because a HELO reply does not list them.
    if (record && !helo)
        recordEhloCapabilities(r->m_lines.getString(), log);
    delete r;
    return st;
}

// On failure, refused tells the caller what is left: true means the server answered STARTTLS with
// a non-2xx status and the plain session is still open; false means something else went wrong.
// After success the caller must send EHLO again.
bool SmtpConnImpl::doStartTls(_clsTls &tls, bool ehloDone, bool &refused, SocketParams &sp, LogBase &log)
{
    LogContextExitor ctx(log, "startTLS");
    refused = false;
    if (!ehloDone) {
        // STARTTLS needs an EHLO before it. Its capabilities are not recorded, since they would be
        // cleared after the handshake anyway.
        int st = ehloCommand(false, false, sp, log);
        if (st < 200 || st > 299) {
            closeSmtpConnection(sp, log);
            setSmtpError("GreetingError");
            return false;
        }
    }
    if (!sendCmdToSmtp("STARTTLS\r\n", false, sp, log))
        return false;
    SmtpResponse *r = readSmtpResponse("STARTTLS", sp, log);
    if (!r)
        return false;
    int st = r->m_status;
    delete r;
    if (st < 200 || st > 299) {
        log.LogError("Non-success STARTTLS response.");
        refused = true;
        return false;
    }
    // Bytes that came with the 220 were sent before the handshake: they must not be read as
    // if they had come under TLS (RFC 3207 section 6).
    if (m_conn->getRumAlreadyBufferedSize() != 0) {
        log.LogError("The server sent data after its STARTTLS reply, before the TLS handshake.");
        setSmtpError("StartTlsFailed");
        closeSmtpConnection(sp, log);
        return false;
    }
    StringBuffer host;
    host.append(m_host.getUtf8());
    host.trim2();
    if (!m_conn->convertToTls(host, tls, m_readTimeoutMs, sp, log)) {
        setSmtpError("StartTlsFailed");
        log.LogError("Failed to establish TLS connection.");
        TimeoutReason::logIfTimedOut(sp, log, TimeoutReason::effectiveReadWaitMs(m_readTimeoutMs), "the TLS handshake", "ReadTimeout");
        closeSmtpConnection(sp, log);
        return false;
    }
    log.LogInfo("TLS connection established.");
    // Capabilities learnt before the handshake are forgotten; the EHLO after it sets them.
    clearCapabilities();
    return true;
}

bool SmtpConnImpl::autoStartTls(_clsTls &tls, SocketParams &sp, LogBase &log)
{
    LogContextExitor ctx(log, "autoStartTls");
    // m_startTls doubles as a guard against upgrading twice. It is put back to false on failure
    // but stays true after success, so later connects made by smtpConnect require STARTTLS from
    // the start.
    if (m_startTls)
        return false;
    m_startTls = true;
    bool refused = false;
    if (!doStartTls(tls, false, refused, sp, log)) {
        // A refusal leaves the plain session open, so it is closed here to keep the login from
        // going on without TLS.
        if (refused)
            closeSmtpConnection(sp, log);
        m_startTls = false;
        setSmtpError("StartTlsFailed");
        return false;
    }
    // Starts again from the configured method, because the EHLO before TLS may have set it to
    // NONE.
    m_methodInUse.copyFromX(m_authMethod);
    m_methodInUse.trim2();
    int st = ehloCommand(false, true, sp, log);
    if (st != 0 && (st < 200 || st > 299)) {
        st = ehloCommand(true, false, sp, log);
        if (st < 200 || st > 299) {
            m_startTls = false;
            return false;
        }
    }
    return true;
}

// True means the login may go ahead: the connection already runs over TLS or SSH, the server does
// not offer STARTTLS, or the upgrade just succeeded.
bool SmtpConnImpl::ensureTlsBeforeCredentials(_clsTls &tls, SocketParams &sp, LogBase &log)
{
    if (!m_conn || m_conn->isTls() || m_conn->isSsh() || !m_capStartTls)
        return true;
    log.LogInfo("The server offers STARTTLS: upgrading before any credential is sent.");
    if (m_startTls) {
        // Explicit TLS was configured and still the connection is plain: refuse.
        setSmtpError("StartTlsFailed");
        return false;
    }
    if (!autoStartTls(tls, sp, log)) {
        setSmtpError("StartTlsFailed");
        return false;
    }
    return true;
}

bool SmtpConnImpl::smtpConnect(_clsTls &tls, SocketParams &sp, LogBase &log)
{
    LogContextExitor ctx(log, "smtpConnect");
    sp.initFlags();
    // Cleared so that a failure before any reply does not show the status of an earlier session.
    m_lastSmtpStatus = 0;
    XString host;
    host.copyFromX(m_host);
    host.trim2();
    if (host.isEmpty()) {
        setSmtpError("NoSmtpHostname");
        log.LogError("Application did not provide an SMTP hostname.");
        return false;
    }
    log.LogDataX("smtpHostname", m_host);
    log.LogDataLong("smtpPort", m_port);

    // A kept TLS connection serves only under the TLS settings it was made under (a send after
    // turning verification on must be verified).
    StringBuffer tlsKey;
    tls.tlsReuseKey(tlsKey);
    if (m_conn && m_conn->isTls() && !m_connectedTlsKey.equals(tlsKey)) {
        log.LogInfo("The TLS settings changed since the connection was made: connecting again.");
        closeSmtpConnection(sp, log);
    }
    if (connectionIsReady(sp, log)) {
        unsigned now = Psdk::getTickCount();
        // Reuse is allowed up to 59999 ms after the last use: with a last tick of 10000, 69999
        // still reuses and 70000 reconnects. The first test covers a tick counter that wrapped
        // round, when the stored value is larger than the current one.
        if (m_lastUseTick >= now || now - m_lastUseTick <= 59999) {
            m_lastUseTick = now;
            if (m_conn)
                m_conn->logConnectionType(log);
            return true;
        }
        log.LogInfo("Reconnecting because the connection has been idle for too long.");
        m_lastUseTick = now;
    }

    // Must be reset before connecting: smtpConnectAndAuthenticate skips the login when this is
    // true, and a new session has not logged in.
    m_authenticated = false;
    m_sessionLog.clear();
    clearCapabilities();
    host.toLowerCase();
    m_connectedHost.copyFromX(host);
    m_connectedPort = m_port;
    m_connectedTlsKey.setString(tlsKey);
    m_lastUseTick = Psdk::getTickCount();

    bool connected = smtpSocketConnect(tls, sp, log);
    if (!connected)
        return false;
    // A missing or refused greeting gets one more try on a new connect, since it may be a passing
    // condition. An abort by the application is not retried.
    if (!readGreeting(sp, log)) {
        if (sp.m_aborted) {
            setSmtpError("Aborted");
            return false;
        }
        log.LogError("Failed to get initial SMTP response..");
        log.LogInfo("Will re-try one time...");
        if (!smtpSocketConnect(tls, sp, log))
            return false;
        if (!readGreeting(sp, log)) {
            log.LogError("Failed to get initial SMTP response again.");
            return false;
        }
    }
    // Here STARTTLS was asked for, so any failure ends the connect. With m_smtpSsl the connection
    // is already under TLS and the step is skipped.
    if (m_startTls && !m_smtpSsl) {
        bool refused = false;
        if (!doStartTls(tls, false, refused, sp, log)) {
            if (refused)
                closeSmtpConnection(sp, log);
            // A more exact reason set by doStartTls, such as "Timeout", is kept; a plain refusal
            // is reported as "StartTlsFailed".
            if (m_failReason.equalsUtf8("Success") || refused)
                setSmtpError("StartTlsFailed");
            return false;
        }
    }
    m_methodInUse.copyFromX(m_authMethod);
    m_methodInUse.trim2();
    m_usedHelo = false;
    int st = ehloCommand(false, true, sp, log);
    // No reply at all: the connection is gone (a reply over the limits closes it), or the name
    // was refused.
    if (st < 0 || (st == 0 && !isConnected2(log)))
        return false;
    if (st != 0 && (st < 200 || st > 299)) {
        // Servers without EHLO answer it with an error such as 502, so the older HELO is tried. It
        // brings no capabilities, so STARTTLS is not attempted below.
        st = ehloCommand(true, false, sp, log);
        if (st < 200 || st > 299)
            return false;
        m_usedHelo = true;
    }
    // The optional upgrade: STARTTLS was not demanded, but the server offers it and the settings
    // allow it. An SSH tunnel already encrypts the way to its far end, so it is left alone.
    if (m_conn && !m_conn->isTls() && !m_conn->isSsh() && m_capStartTls && m_startTlsIfPossible) {
        log.LogInfo("This SMTP server supports STARTTLS.  Automatically doing STARTTLS...");
        bool refused = false;
        if (!doStartTls(tls, true, refused, sp, log)) {
            if (!refused)
                return false;
            // Refused: the session stays plain for now, and credentials wait for TLS
            // (ensureTlsBeforeCredentials); the capabilities stay as listed.
            m_capStartTls = true;
        }
        // Repeated because doStartTls cleared the capabilities after the handshake, and what the
        // server offers under TLS may differ, often in its AUTH list.
        st = ehloCommand(m_usedHelo, !m_usedHelo, sp, log);
        // Set again after a refusal even if this EHLO reply no longer lists STARTTLS, so that
        // ensureTlsBeforeCredentials still demands TLS before a login.
        if (refused)
            m_capStartTls = true;
        if (st != 0 && (st < 200 || st > 299) && !m_usedHelo) {
            st = ehloCommand(true, false, sp, log);
            if (st < 200 || st > 299)
                return false;
        }
    }
    if (m_conn)
        m_conn->setBulkSendBehavior(VmSettings::m_defaultBulkSendBehavior, true);
    return true;
}

// Connects first, because smtpConnect clears m_authenticated for a new connection. If it is still
// true afterwards, the session was reused and its login stands.
bool SmtpConnImpl::smtpConnectAndAuthenticate(bool skipAuth, _clsTls &tls, SocketParams &sp, LogBase &log)
{
    if (!smtpConnect(tls, sp, log))
        return false;
    if (skipAuth || m_authMethod.equalsIgnoreCaseUtf8("NONE") || m_authenticated)
        return true;
    bool ok = smtpAuthenticate(tls, sp, log);
    log.updateLastJsonBool("smtpAuth.success", ok);
    return ok;
}

} // namespace velmora
