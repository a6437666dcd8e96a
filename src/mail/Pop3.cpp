// Pop3: settings, the command and reply primitives, the session log, connecting (greeting,
// CAPA, STLS), QUIT and closing.
#include "mail/Pop3.h"

#include <cstring>
#include <new>

#include "foundation/HashMap.h"
#include "foundation/LogBase.h"
#include "foundation/ProgressMonitor.h"
#include "net/Socket2.h"
#include "net/SocketParams.h"
#include "net/TimeoutReason.h"
#include "system/ReadUntilMatch.h"
#include "tls/TlsSettings.h"

namespace velmora {

// =============================================================================================
// Life and settings

Pop3::Pop3()
    : m_stls(false), m_useApop(false), m_port(110), m_spa(false), m_ssl(false), m_readTimeoutMs(30000),
      m_sendProgressUnits(0), m_recvProgressUnits(0), m_sessionId(0), m_inTransaction(false),
      m_settingsChanged(false), m_uidlMap(nullptr), m_statCount(0), m_statSize(0), m_lastResponseOk(false),
      m_uidlNotSupported(false), m_haveUidls(false), m_haveSizes(false), m_haveStat(false)
{
    // Both holders of secrets are marked secure before any value can reach them.
    m_secureKey.setSecure(true);
    m_oauth2AccessToken.setSecureX(true);
}

// Frees the owned UIDL map and wipes the stored password and its key. The socket is discarded
// without a QUIT, so if a session is still open, messages marked with DELE stay on the server,
// because POP3 removes them only on QUIT.
Pop3::~Pop3()
{
    delete m_uidlMap;
    m_uidlMap = nullptr;
    m_uidls.removeAllSbs();
    m_conn.discardSock2();
    m_password.secureClear();
    m_secureKey.secureClear();
}

// A null host counts as empty, and the text is trimmed before the compare. Host names ignore case,
// so going from "Mail.example" to "mail.example" keeps the old spelling and does not flag a
// change.
void Pop3::setHostname(const char *host)
{
    StringBuffer h;
    h.append(host ? host : "");
    h.trim2();
    if (!h.equalsIgnoreCase(m_hostname)) {
        m_hostname.setString(h);
        // The flag stays up until openPopConnection clears it, so it tells that the settings
        // differ from those the last connection was opened with.
        m_settingsChanged = true;
    }
}

void Pop3::setUsername(const char *user)
{
    // A null name is taken as empty, and trimming comes before the compare so that added blanks do
    // not count as a change.
    StringBuffer u;
    u.append(user ? user : "");
    u.trim2();
    if (!u.equalsIgnoreCase(m_username)) {
        m_username.setString(u);
        m_settingsChanged = true;
    }
}

// The password is held under m_secureKey and not as plain text. getPop3Password needs the same key
// to give it back.
bool Pop3::setPop3Password(XString &password, LogBase &log)
{
    return m_password.setSecString(m_secureKey, password.getUtf8(), log);
}

bool Pop3::getPop3Password(XString &out, LogBase &log)
{
    // The output is marked secure and wiped first, so the clear text only ever lands in a buffer
    // already treated as secret.
    out.setSecureX(true);
    out.secureClear();
    return m_password.getSecStringX(m_secureKey, out, log);
}

// The path is passed to the connection even when it is empty. The return value tells only whether
// anything was left after trimming, not whether the file can be opened.
bool Pop3::setPop3LogFilePath(XString &path)
{
    m_logFilePath.copyFromX(path);
    m_logFilePath.trim2();
    m_conn.setSessionLogFilename(m_logFilePath);
    return !m_logFilePath.isEmpty();
}

void Pop3::setSoSndBuf(int n, LogBase &log)
{
    // Zero means no size was asked for. Without a socket the call does nothing and the size is not
    // remembered here, so it has to be given again once a connection exists.
    if (n != 0 && !m_conn.isNullSocketPtr())
        m_conn.setSoSndBuf((unsigned)n, log);
}

void Pop3::setSoRcvBuf(int n, LogBase &log)
{
    if (n != 0 && !m_conn.isNullSocketPtr())
        m_conn.setSoRcvBuf((unsigned)n, log);
}

bool Pop3::isConnected2(LogBase &log)
{
    // The null test comes first so that the connection is asked about its state only when a socket
    // exists.
    return !m_conn.isNullSocketPtr() && m_conn.isSock2Connected(true, log);
}

// Returns the earlier setting so that calls can nest. When openPopConnection has turned the
// percentage off and calls closePopConnection, the inner call saves true and puts true back, and
// only the outer restore brings back the original value.
bool Pop3::turnOffPercentComplete(ProgressMonitor *pm)
{
    if (!pm)
        return false;
    bool saved = pm->m_suppressPercentDone;
    pm->m_suppressPercentDone = true;
    return saved;
}

// Takes the value returned by turnOffPercentComplete. Each way out of a method must pass through
// here, or the application would see no percentage for the rest of its task.
void Pop3::restorePercentComplete(bool saved, ProgressMonitor *pm)
{
    if (pm)
        pm->m_suppressPercentDone = saved;
}

bool Pop3::getRemoteServerCertVerified()
{
    // The socket may be null, and then the certificate counts as not verified.
    Socket2 *s = m_conn.getSock2_careful();
    return s && s->getRemoteServerCertVerified();
}

Certificate *Pop3::getRemoteServerCert(SystemCerts *repo, LogBase &log)
{
    Socket2 *s = m_conn.getSock2_careful();
    return s ? s->getRemoteServerCerts(repo, &log) : nullptr;
}

// Accepts "+OK" with the two letters in either case. The tests run left to right and stop at the
// first mismatch, so a short text such as "+" ends at its zero byte and nothing beyond it is read.
bool Pop3::beginsOk(const char *s)
{
    return s && (s[0] == '+') && (s[1] == 'O' || s[1] == 'o') && (s[2] == 'K' || s[2] == 'k');
}

// =============================================================================================
// Commands and replies

bool Pop3::sendCommand(StringBuffer &cmd, LogBase &log, SocketParams &sp, const char *displayText)
{
    // Besides failing, haveConnection clears the session state, so no message numbers of a lost
    // session survive.
    if (!haveConnection(log))
        return false;
    // The text for logs and progress events is built apart from the bytes sent. An explicit
    // display text wins, a PASS command is masked, and anything else is shown as it is. A command
    // with another kind of secret therefore needs a display text.
    StringBuffer shown;
    if (displayText)
        shown.append(displayText);
    else if (cmd.beginsWith("PASS "))
        shown.append("PASS ****");
    else {
        shown.append(cmd);
        shown.trim2();
    }
    // The bytes go out exactly as given, so the caller must have put the closing CRLF into cmd.
    if (!m_conn.s2_sendFewBytes((const unsigned char *)cmd.getString(), cmd.getSize(), m_readTimeoutMs, log, sp)) {
        log.LogError("Failed to send command");
        log.LogDataSb("command", shown);
        sp.logSocketResults("pop3_sendCommand", log);
        TimeoutReason::logIfTimedOut(sp, log, TimeoutReason::effectiveReadWaitMs(m_readTimeoutMs), "the POP3 server to take the command", "ReadTimeout");
        // A send that finds the connection gone leaves the session: the next call reconnects.
        if (m_conn.isNullSocketPtr() || !m_conn.isSock2Connected(true, log))
            dropConnection(log);
        return false;
    }
    ProgressMonitor *pm = sp.getPm();
    // consumeProgress returns true when the application wants to stop.
    if (pm && m_sendProgressUnits != 0 && pm->consumeProgress(m_sendProgressUnits, log)) {
        log.LogError("POP3 command aborted by application");
        return false;
    }
    m_sessionLog.append("> ");
    // A masked or replaced text has no line end of its own and gets one here. The command itself
    // already ends in CRLF.
    if (displayText || cmd.beginsWith("PASS ")) {
        m_sessionLog.append(shown);
        m_sessionLog.append("\r\n");
    } else {
        m_sessionLog.append(cmd);
    }
    // Trimming after each append keeps the session log from growing without limit on a long
    // session.
    dropOldestLines(m_sessionLog);
    log.LogDataSb("PopCmdSent", shown);
    if (pm)
        pm->progressInfo("PopCmdSent", shown.getString());
    return true;
}

// Sends a command that holds a secret without letting it reach the socket's log file. File logging
// is off only for the send and then returns to its earlier setting, and the placeholder is written
// in place of the real bytes. The caller's cmd is wiped whether or not the send worked, so it
// cannot be sent again.
bool Pop3::sendSecret(StringBuffer &cmd, const char *displayText, const char *placeholder, SocketParams &sp,
                      LogBase &log)
{
    bool fileLogging = m_conn.get_LogToFile();
    m_conn.put_LogToFile(false);
    // If displayText is null, sendCommand masks only commands that begin with "PASS ", so other
    // secrets must come with a text to show.
    bool ok = sendCommand(cmd, log, sp, displayText);
    m_conn.put_LogToFile(fileLogging);
    if (fileLogging) {
        m_conn.outputSendingDelim();
        m_conn.logSocketData((const unsigned char *)placeholder, (unsigned)strlen(placeholder));
    }
    cmd.secureClear();
    return ok;
}

// Reads up to the next CRLF, at most cap bytes. On failure line stays empty, because the bytes
// received are copied only at the end.
bool Pop3::readLine(StringBuffer &line, unsigned cap, const char *what, SocketParams &sp, LogBase &log)
{
    line.clear();
    DataBuffer db;
    bool ended = false;
    // The flags are cleared so that the tests after the read describe this read and not an earlier
    // one.
    sp.initFlags();
    bool ok = ReadUntilMatchSrc::rumReceiveUntilMatchDb2(m_conn, "\r\n", 2, nullptr, 0, db, 4096, m_readTimeoutMs, 2,
                                                         ended, cap, sp, log);
    if (!ok) {
        // With no timeout, abort or close to explain the failure, the remaining cause is that cap
        // was reached without a CRLF.
        if (!sp.m_timedOut && !sp.m_aborted && !sp.m_closed)
            log.LogError("POP3 reply line too long.");
        sp.logSocketResults(what, log);
        TimeoutReason::logIfTimedOut(sp, log, TimeoutReason::effectiveReadWaitMs(m_readTimeoutMs), "the POP3 server's reply", "ReadTimeout");
        return false;
    }
    line.append(db);
    return true;
}

// Tells whether the data ends in the terminator line and not merely in a dot and CRLF. ".\r\n"
// alone passes with n == 3. "Bye.\r\n" fails, as the dot does not start its line. "Bye\r\n.\r\n"
// passes. Four bytes cannot pass, having no room for a whole CRLF before the dot.
bool Pop3::endsMultiLine(const unsigned char *d, unsigned n)
{
    if (!d || n < 3 || d[n - 3] != '.' || d[n - 2] != '\r' || d[n - 1] != '\n')
        return false;
    return n == 3 || (n >= 5 && d[n - 5] == '\r' && d[n - 4] == '\n');
}

// Collects a reply in pieces until the terminator line, which stays at the end of out. On failure
// out still holds what came in, so the caller can log it, and the caller must also deal with the
// connection, whose position in the reply is then unknown.
bool Pop3::readToTerminator(DataBuffer &out, unsigned long long cap, const char *what, SocketParams &sp,
                            LogBase &log)
{
    out.clear();
    sp.initFlags();
    // Every read stops after the next ".\r\n"; the reply has ended when that is the terminator
    // line: the data is ".\r\n" alone or ends with "\r\n.\r\n".
    for (;;) {
        // The subtraction is guarded, since the values are unsigned and would wrap if out were
        // larger than cap.
        unsigned long long left = cap > out.getSize() ? cap - out.getSize() : 0;
        // One byte more than is left may be read, so that a reply over the limit shows itself in
        // the size check below. With cap 100 and 40 bytes held, the piece may have 61 bytes. The
        // clamp keeps the sum within 32 bits.
        unsigned pieceCap = left > 0xFFFFFFF0ull ? 0xFFFFFFF0u : (unsigned)left + 1;
        DataBuffer piece;
        bool ended = false;
        bool ok = ReadUntilMatchSrc::rumReceiveUntilMatchDb2(m_conn, ".\r\n", 3, nullptr, 0, piece, 65536,
                                                             m_readTimeoutMs, 2, ended, pieceCap, sp, log);
        if (!ok) {
            if (!sp.m_timedOut && !sp.m_aborted && !sp.m_closed)
                log.LogError("POP3 reply exceeds its size limit.");
            sp.logSocketResults(what, log);
            TimeoutReason::logIfTimedOut(sp, log, TimeoutReason::effectiveReadWaitMs(m_readTimeoutMs), "the POP3 server's reply", "ReadTimeout");
            // The unfinished piece is kept for the caller's log even though the read failed.
            if (!out.append(piece.getData2(), piece.getSize()))
                log.LogError("Out of memory.");
            return false;
        }
        if (!out.append(piece.getData2(), piece.getSize())) {
            log.LogError("Out of memory.");
            return false;
        }
        if ((unsigned long long)out.getSize() > cap) {
            log.LogError("POP3 reply exceeds its size limit.");
            return false;
        }
        // The test looks at all the data and not at the last piece, because the terminator can be
        // split over two reads. "one.\r\n" is not the end, but after the next piece ".\r\n" the
        // whole ends in "\r\n.\r\n" and the loop stops.
        if (endsMultiLine(out.getData2(), out.getSize()))
            return true;
    }
}

bool Pop3::haveConnection(LogBase &log)
{
    if (!m_conn.isNullSocketPtr())
        return true;
    log.LogError("no connection.");
    // Sizes, flags and the UIDL map belong to a session, so they must go once the connection is
    // found missing.
    resetSessionState();
    return false;
}

// Reads the first line of a longer reply. On failure the connection is dropped, since a late reply
// could otherwise be taken as the answer to the next command.
bool Pop3::readStatusLine(StringBuffer &line, const char *what, SocketParams &sp, LogBase &log)
{
    if (readLine(line, kMaxStatusLine, what, sp, log))
        return true;
    log.LogError("Failed to receive 1st line of response from POP3 server");
    dropConnection(log);
    return false;
}

// Runs a command without moving the application's percentage. The earlier setting is put back on
// success and on failure alike.
bool Pop3::quietCommand(const char *command, StringBuffer &reply, bool multiLine, SocketParams &sp, LogBase &log)
{
    ProgressMonitor *pm = sp.getPm();
    bool saved = turnOffPercentComplete(pm);
    StringBuffer cmd(command);
    bool ok = multiLine ? cmdMultiLineResponse(cmd, log, sp, reply) : cmdOneLineResponse(cmd, log, sp, reply);
    restorePercentComplete(saved, pm);
    return ok;
}

// Returns false only when the application aborts. Without a monitor or with zero units there is
// nothing to count, and it returns true.
bool Pop3::consumeRecvUnits(SocketParams &sp, LogBase &log)
{
    ProgressMonitor *pm = sp.getPm();
    if (pm && m_recvProgressUnits != 0 && pm->consumeProgress(m_recvProgressUnits, log)) {
        log.LogError("POP3 command aborted by application");
        return false;
    }
    return true;
}

void Pop3::logReply(const StringBuffer &reply, SocketParams &sp, LogBase &log)
{
    StringBuffer shown;
    // A reply of 501 bytes is shown as its first 500 and "...", so a long listing does not flood
    // the log.
    if (reply.getSize() > 500) {
        shown.appendN(reply.getString(), 500);
        shown.append("...\r\n");
    } else {
        shown.append(reply);
    }
    ProgressMonitor *pm = sp.getPm();
    if (pm)
        pm->progressInfo("PopCmdResp", shown.getString());
    shown.trim2();
    log.LogDataSb("PopCmdResp", shown);
}

// Reads a reply of one line and judges its status. With checkStatus false any line received counts
// as good. continuationOk also admits "+ ", with which a server asks for the next step of an
// authentication exchange. A failed read drops the connection, while a negative answer leaves it
// open for further commands.
bool Pop3::getOneLineResponse(StringBuffer &reply, LogBase &log, SocketParams &sp, bool checkStatus,
                              bool continuationOk)
{
    reply.clear();
    // Set to false first and raised only on success, so each early return leaves it false.
    m_lastResponseOk = false;
    if (!haveConnection(log))
        return false;
    if (!readLine(reply, kMaxStatusLine, "pop3_getResponseN2", sp, log)) {
        log.LogError("Failed to received remainder of POP3 multi-line response.");
        log.LogData("matchStr", "\\r\\n");
        appendReceived(reply);
        dropConnection(log);
        return false;
    }
    // The line has been read completely at this point, so after an abort the connection is kept
    // and is still in step with the server.
    if (!consumeRecvUnits(sp, log)) {
        appendReceived(reply);
        return false;
    }
    appendReceived(reply);
    logReply(reply, sp, log);
    if (!checkStatus) {
        m_lastResponseOk = true;
        return true;
    }
    if (beginsOk(reply.getString()) || (continuationOk && reply.beginsWith("+ "))) {
        m_lastResponseOk = true;
        return true;
    }
    // "* OK" is how an IMAP server greets, which usually means that the port or host is wrong.
    if (reply.beginsWithIgnoreCase("* OK"))
        log.LogError("This seems to be an IMAP server, and not a POP3 server...");
    else
        log.LogError("POP3 response indicates failure.");
    return false;
}

bool Pop3::getMultiLineResponse(StringBuffer &reply, LogBase &log, SocketParams &sp, unsigned cap)
{
    reply.clear();
    m_lastResponseOk = false;
    if (!haveConnection(log))
        return false;
    // The status line first: "-ERR" ends the reply at once (RFC 1939 section 3).
    if (!readStatusLine(reply, "pop3_getResponse1", sp, log)) {
        appendReceived(reply);
        return false;
    }
    logReply(reply, sp, log);
    if (!beginsOk(reply.getString())) {
        log.LogError("Non-success POP3 response status line.");
        appendReceived(reply);
        return false;
    }
    // Raised after a good status line, but taken back below if the rest of the reply does not
    // arrive or the application aborts.
    m_lastResponseOk = true;
    DataBuffer rest;
    if (!readToTerminator(rest, cap, "pop3_getResponseN", sp, log)) {
        log.LogError("Failed to received remainder of POP3 multi-line response.");
        log.LogData("matchStr", "\\r\\n.\\r\\n");
        // The partial data goes into the reply so that the session log shows how far the server
        // got.
        reply.append(rest);
        appendReceived(reply);
        m_lastResponseOk = false;
        dropConnection(log);
        return false;
    }
    reply.append(rest);
    if (!consumeRecvUnits(sp, log)) {
        appendReceived(reply);
        m_lastResponseOk = false;
        return false;
    }
    appendReceived(reply);
    if (reply.getSize() > 500)
        logReply(reply, sp, log);
    return true;
}

// Sends and then reads one line that must begin with "+OK". No display text is passed, so secrets
// belong in sendSecret instead.
bool Pop3::cmdOneLineResponse(StringBuffer &cmd, LogBase &log, SocketParams &sp, StringBuffer &reply)
{
    reply.clear();
    if (!sendCommand(cmd, log, sp, nullptr))
        return false;
    return getOneLineResponse(reply, log, sp, true);
}

// The counterpart for commands whose good reply runs to a terminator line, such as CAPA. A
// negative status line ends it without waiting for more.
bool Pop3::cmdMultiLineResponse(StringBuffer &cmd, LogBase &log, SocketParams &sp, StringBuffer &reply)
{
    reply.clear();
    if (!sendCommand(cmd, log, sp, nullptr))
        return false;
    return getMultiLineResponse(reply, log, sp);
}

// Limits a download by the size the server listed. Twice the size leaves room for doubled dots and
// changed line ends, and 65536 covers small messages: a listed size of 1000 allows 67536 bytes.
// With no known size the fixed limit applies. The arithmetic is 64-bit because doubling a large
// int could overflow.
unsigned long long Pop3::transferCap(int msgNum) const
{
    int size = lookupSize(msgNum);
    if (size <= 0)
        return kMaxUnknownTransfer;
    return 2ull * (unsigned long long)size + 65536ull;
}

// Reads the answer to a message download, with the status line and the body kept apart. Only the
// status line goes to the session log. The body still has the terminator line at its end and any
// doubled dots as sent. On failure it is empty, so a partial message cannot pass for a whole one.
bool Pop3::getRetrResponse(int msgNum, StringBuffer &statusLine, DataBuffer &body, LogBase &log, SocketParams &sp)
{
    statusLine.clear();
    body.clear();
    m_lastResponseOk = false;
    if (!haveConnection(log))
        return false;
    if (!readStatusLine(statusLine, "pop3_getRetrResponse1", sp, log))
        return false;
    appendReceived(statusLine);
    logReply(statusLine, sp, log);
    if (!beginsOk(statusLine.getString())) {
        log.LogError("Non-success POP3 response status line");
        return false;
    }
    m_lastResponseOk = true;
    // A timeout, a lost connection or a transfer beyond its cap fails the download: a quoted
    // line ending in ">." may end anywhere in a message, so nothing short of the terminator
    // line counts as the end.
    if (!readToTerminator(body, transferCap(msgNum), "pop3_getRetrResponse2", sp, log)) {
        log.LogError("Receive until matching . failed");
        body.clear();
        m_lastResponseOk = false;
        dropConnection(log);
        return false;
    }
    // An abort at this point discards the message but not the connection, since the reply has been
    // read to its end.
    if (!consumeRecvUnits(sp, log)) {
        body.clear();
        return false;
    }
    return true;
}

bool Pop3::cmdRetrResponse(int msgNum, StringBuffer &cmd, LogBase &log, SocketParams &sp, StringBuffer &statusLine,
                           DataBuffer &body)
{
    if (!sendCommand(cmd, log, sp, nullptr)) {
        log.LogError("Failed to send command to POP3 server");
        StringBuffer c;
        c.append(cmd);
        c.trim2();
        log.LogDataSb("command", c);
        return false;
    }
    // An abort noticed here is only logged. The command has already gone out, and reading its
    // reply keeps that reply from being taken for the answer to the next command.
    ProgressMonitor *pm = sp.getPm();
    if (pm && pm->get_Aborted(log))
        log.LogInfo("Application aborted POP3 operation.");
    return getRetrResponse(msgNum, statusLine, body, log, sp);
}

// =============================================================================================
// Connecting and closing

void Pop3::resetSessionState()
{
    // POP3 message numbers are valid for one session only, so all that is stored by number must be
    // cleared: after a reconnect the same number may mean another message.
    m_sizes.clear();
    m_msgFlags.clear();
    m_markedForDelete.clear();
    delete m_uidlMap;
    m_uidlMap = nullptr;
    m_statCount = 0;
    m_statSize = 0;
    m_inTransaction = false;
    clearHaveFlags();
}

// Ends the connection after a failure, without a QUIT. The session state is reset even when there
// is no socket, so it can be called at any point.
void Pop3::dropConnection(LogBase &log)
{
    if (!m_conn.isNullSocketPtr())
        m_conn.sockClose(true, false, 0, log, nullptr, true);
    resetSessionState();
}

// Closes the connection without sending QUIT, which is popQuit's part. It returns true in each
// case, so the result does not tell whether a connection existed.
bool Pop3::closePopConnection(ProgressMonitor *pm, LogBase &log)
{
    LogContextExitor ctx(log, "closePopConnection");
    if (m_conn.isNullSocketPtr()) {
        log.LogInfo("No POP3 socket connection exists.");
        return true;
    }
    bool saved = turnOffPercentComplete(pm);
    log.LogInfo("Closing the non-SSH tunneled POP3 connection.");
    m_conn.sockClose(true, true, m_readTimeoutMs, log, pm, false);
    restorePercentComplete(saved, pm);
    resetSessionState();
    return true;
}

bool Pop3::closePopSocket()
{
    // This variant has no log to write to, so messages from the check and the close go to a null
    // log.
    LogNull log;
    if (!isConnected2(log))
        return true;
    m_conn.sockClose(true, true, m_readTimeoutMs, log, nullptr, false);
    resetSessionState();
    return true;
}

// Gives the capability lines without the status line. From "+OK\r\nSTLS\r\n.\r\n" the output is
// "STLS\r\n.\r\n", with the terminator still there. On failure out is empty.
bool Pop3::getCapabilities(StringBuffer &out, SocketParams &sp, LogBase &log)
{
    out.clear();
    StringBuffer reply;
    if (!quietCommand("CAPA\r\n", reply, true, sp, log))
        return false;
    const char *s = reply.getString();
    const char *nl = strstr(s, "\r\n");
    out.append(nl ? nl + 2 : "");
    return true;
}

// Upgrades the open connection to TLS. The order is fixed: send STLS, read "+OK", make sure
// nothing else is buffered, then start the handshake. After a false result the connection may be
// half converted, so the caller has to drop it, as openPopConnection does.
bool Pop3::popStls(_clsTls &settings, SocketParams &sp, LogBase &log)
{
    ProgressMonitor *pm = sp.getPm();
    bool saved = turnOffPercentComplete(pm);
    StringBuffer cmd("STLS\r\n"), reply;
    bool ok = sendCommand(cmd, log, sp, nullptr);
    if (ok && !getOneLineResponse(reply, log, sp, true)) {
        ok = false;
        if (reply.getSize() == 0)
            log.LogError("Failed to get STLS response");
        else {
            log.LogError("Did not receive OK response to STLS command");
            log.LogDataSb("response", reply);
        }
    }
    // Lines that came with the "+OK" were sent before the handshake: they must not be read as
    // if they had come under TLS (RFC 2595 section 4).
    if (ok) {
        // A missing socket is treated like leftover data, as there is nothing left to convert.
        Socket2 *s = m_conn.getSock2_careful();
        if (!s || s->getRumAlreadyBufferedSize() != 0) {
            log.LogError("The server sent data after its STLS reply, before the TLS handshake.");
            dropConnection(log);
            ok = false;
        }
    }
    if (ok) {
        ok = m_conn.convertToTls(m_hostname, settings, m_readTimeoutMs, sp, log);
        if (!ok)
            TimeoutReason::logIfTimedOut(sp, log, TimeoutReason::effectiveReadWaitMs(m_readTimeoutMs), "the TLS handshake", "ReadTimeout");
    }
    restorePercentComplete(saved, pm);
    return ok;
}

// Opens a fresh connection and reads the greeting, then upgrades with STLS if that is set. It does
// not log in. The percentage is off during connecting and greeting, so each early return there
// restores it first.
bool Pop3::openPopConnection(_clsTls &settings, SocketParams &sp, LogBase &log)
{
    LogContextExitor ctx(log, "pop3OpenConnection");
    ProgressMonitor *pm = sp.getPm();
    bool saved = turnOffPercentComplete(pm);
    // An earlier connection is closed first without a QUIT, so deletions marked in it are not
    // carried out by the server.
    closePopConnection(pm, log);
    m_greeting.clear();
    // Whether UIDL is supported was learned from the previous server and must be learned anew.
    m_uidlNotSupported = false;
    m_settingsChanged = false;
    settings.tlsReuseKey(m_tlsKey);
    if (m_hostname.getSize() == 0) {
        log.LogError("No POP3 hostname specified for connect.");
        restorePercentComplete(saved, pm);
        return false;
    }
    log.LogInfo("Connecting to POP3 server");
    log.LogDataSb("hostname", m_hostname);
    log.LogDataLong("port", (long)m_port);
    log.LogDataBool("tls", m_ssl);
    log.LogDataLong("connectTimeoutMs", (long)settings.get_ConnectTimeoutMs());
    log.LogDataBool("isInSshTunnel", m_conn.isSsh());
    if (!m_conn.socket2Connect(m_hostname, (int)m_port, m_ssl, settings, m_readTimeoutMs, sp, log)) {
        // A connect timeout is reported first. Only if it was not that, and TLS starts with the
        // connection, can the read timeout during the handshake be the cause.
        if (!TimeoutReason::logIfConnectTimedOut(sp, settings, "ConnectTimeout", log) && m_ssl)
            TimeoutReason::logIfTimedOut(sp, log, TimeoutReason::effectiveReadWaitMs(m_readTimeoutMs), "the TLS handshake", "ReadTimeout");
        // A refused channel leaves the SSH tunnel for the next connect.
        if (!m_conn.isSsh())
            m_conn.discardSock2();
        restorePercentComplete(saved, pm);
        return false;
    }
    log.LogInfo("Connected to POP3 server");
    m_conn.SetTcpNoDelay(true, log);
    m_conn.SetKeepAlive(true, log);
    if (log.m_verboseLogging)
        m_conn.logSocketOptions(log);
    // The session log covers one connection, so it starts over here and not when the old
    // connection closes. The old log can be read until then.
    m_sessionLog.clear();
    m_sessionLog.append("**** Connected to ");
    m_sessionLog.append(m_hostname);
    m_sessionLog.append(":");
    m_sessionLog.append(m_port);
    m_sessionLog.append("\r\n");

    StringBuffer greeting;
    if (!getOneLineResponse(greeting, log, sp, true)) {
        restorePercentComplete(saved, pm);
        return false;
    }
    // The greeting is trimmed of its line end before it is kept.
    greeting.trim2();
    m_greeting.setString(greeting);
    log.LogDataSb("greeting", m_greeting);
    m_inTransaction = false;
    clearHaveFlags();
    // The percentage can come back here because the CAPA and STLS steps below turn it off for
    // themselves.
    restorePercentComplete(saved, pm);
    log.LogInfo(m_ssl ? "The connection is TLS." : "The connection is plain TCP.");

    if (m_stls) {
        log.LogInfo("Fetching POP3 capabilities...");
        StringBuffer caps;
        // The capabilities are only logged. A server that rejects CAPA may still know STLS, so the
        // upgrade is tried anyway, and only a lost connection stops here.
        if (getCapabilities(caps, sp, log)) {
            caps.trim2();
            log.LogDataSb("Pop3Capabilities", caps);
        } else if (!isConnected2(log)) {
            dropConnection(log);
            return false;
        }
        log.LogInfo("Converting to TLS secure connection...");
        // If the upgrade fails the connection is dropped and not continued in plain text, since a
        // later login would send its credentials unprotected.
        if (!popStls(settings, sp, log)) {
            dropConnection(log);
            return false;
        }
    }
    return true;
}

// Ends the session in the regular way. QUIT is what makes a POP3 server remove the messages marked
// for deletion, so the result tells whether the server confirmed it. The connection is closed in
// either case.
bool Pop3::popQuit(SocketParams &sp, LogBase &log)
{
    ProgressMonitor *pm = sp.getPm();
    bool saved = turnOffPercentComplete(pm);
    StringBuffer cmd("QUIT\r\n"), reply;
    // The null test avoids logging a missing connection as an error when there is nothing to quit.
    bool ok = !m_conn.isNullSocketPtr() && cmdOneLineResponse(cmd, log, sp, reply);
    restorePercentComplete(saved, pm);
    m_inTransaction = false;
    log.LogInfo("Closing POP3 connection.  If an SSH tunnel exists, it remains open.");
    closePopConnection(pm, log);
    return ok;
}

// =============================================================================================
// SSH tunnels

bool Pop3::useSshTunnel(SshTransport *transport, LogBase &log)
{
    // Without a transport there is no tunnel to use. The call succeeds and the present connection
    // is left alone.
    if (!transport)
        return true;
    // The old connection and its session state must go before the transport is taken on, as they
    // belong to another route to the server.
    dropConnection(log);
    m_conn.discardSock2();
    return m_conn.useSshTunnel(transport);
}

// Opens an SSH tunnel for later POP3 connections. It does not connect to the POP3 server, which
// openPopConnection does afterwards through the same m_conn. A tunnel that fails to open is
// discarded, so no half-open one is left for the next connect.
bool Pop3::sshTunnel(XString &sshHost, int sshPort, _clsTcp &settings, LogBase &log, SocketParams &sp)
{
    LogContextExitor ctx(log, "sshTunnel");
    dropConnection(log);
    bool ok = m_conn.sshTunnel(sshHost, sshPort, settings, log, sp);
    if (!ok)
        m_conn.discardSock2();
    return ok;
}

bool Pop3::sshCloseTunnel(SocketParams &sp, LogBase &log)
{
    if (m_conn.isNullSocketPtr()) {
        if (log.m_verboseLogging)
            log.LogInfo("No POP3 socket connection exists (no SSH tunnel to be closed).");
        return true;
    }
    // The POP3 connection runs inside the tunnel, so it is closed first and the tunnel after it.
    closePopConnection(sp.getPm(), log);
    m_conn.sshCloseTunnel(sp, log);
    resetSessionState();
    return true;
}

} // namespace velmora
