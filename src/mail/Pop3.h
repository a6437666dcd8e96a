// Pop3: the POP3 client engine of the mail manager (RFC 1939 with CAPA and STLS, RFC 2449 and
// RFC 2595): connecting in plain text, with implicit TLS or STLS; the greeting and CAPA; logging
// in with USER/PASS, APOP, NTLM or XOAUTH2 (Pop3Login.cpp); the mailbox commands STAT, LIST,
// UIDL, RETR, TOP, DELE, RSET, NOOP and raw commands with their per-session caches, and the
// making of e-mail objects from downloads (Pop3Mailbox.cpp).
//
//     no connection --openPopConnection--> connected (AUTHORIZATION state)
//     connected --pop_authenticate--> logged in (TRANSACTION state)
//     logged in --popQuit--> no connection, deletions committed
//     any state --closePopConnection / lost connection--> no connection, deletions abandoned
//
// Safety rules of this engine:
//   - a lost connection always leaves the transaction state, so the next ensureTransactionState
//     reconnects instead of failing every command with "no connection.";
//   - "+ " (an empty SASL continuation) counts as success only where a continuation is the
//     expected answer: never as the answer to PASS, APOP or a final authentication step;
//   - bytes that arrived with the "+OK" to STLS are refused (connection closed), so that nothing
//     read before the handshake passes as protected;
//   - a status line is at most kMaxStatusLine bytes, a CAPA, LIST or UIDL reply at most
//     kMaxListReply, a RETR or TOP transfer at most twice its listed size plus 64 KiB (1 GiB
//     without a size); beyond a cap, or on a timeout within a reply, the command fails and the
//     connection closes;
//   - passwords, APOP digests, XOAUTH2 tokens and NTLM messages are logged as "****" and kept
//     out of the traffic file; a user name or password holding CR or LF is refused before any
//     command (it would end the command and start another), and APOP asked for without a
//     greeting timestamp fails unless the connection is TLS (a stripped timestamp must not
//     turn the digest into a plain PASS);
//   - the operations on many messages walk the message numbers that the server's LIST names
//     (at most kMaxMsgNum - 1, each listed number once), never a range taken from STAT alone,
//     and refuse to work when STAT and LIST disagree about the count.
//
// No lock and no thread: the owner serialises calls.
#pragma once

#include <cstdint>

#include "foundation/DataBuffer.h"
#include "foundation/ExtIntArray.h"
#include "foundation/ExtPtrArray.h"
#include "foundation/SecureData.h"
#include "foundation/SessionLogBound.h"
#include "foundation/StringBuffer.h"
#include "foundation/XString.h"
#include "net/LoggedSocket2.h"

namespace velmora {

class LogBase;
class ProgressMonitor;
class SocketParams;
class SystemCerts;
class Certificate;
class SshTransport;
class _vmPublicKey;
class ClsEmail;
class ClsEmailBundle;
class Email2;
class _clsTls;
class _clsTcp;
class _vmHashMap;
class TlsTrustSource;

class Pop3 {
public:
    static const unsigned kMaxStatusLine = 8192;
    static const unsigned kMaxListReply = 64u * 1024u * 1024u;
    static const unsigned kMaxUnknownTransfer = 1024u * 1024u * 1024u;
    // Message numbers at or beyond this are ignored in listings (the caches are indexed by
    // message number: a listing of huge numbers would make them huge).
    static const int kMaxMsgNum = 5000000;

    Pop3();
    virtual ~Pop3();

    // ---------------- Settings and state ----------------
    void setHostname(const char *host);
    void setUsername(const char *user);
    bool setPop3Password(XString &password, LogBase &log);
    bool getPop3Password(XString &out, LogBase &log);
    const char *getHostname() const { return m_hostname.getString(); }
    const char *getUsername() const { return m_username.getString(); }
    void get_SessionLog(XString &out) const { out.setFromSbUtf8(m_sessionLog); }
    void clearSessionLog() { m_sessionLog.clear(); }
    bool setPop3LogFilePath(XString &path);
    void getPop3LogFilePath(XString &out) const { out.copyFromX(m_logFilePath); }
    void setSoSndBuf(int n, LogBase &log);
    void setSoRcvBuf(int n, LogBase &log);
    int get_Pop3SessionId() const { return m_inTransaction ? m_sessionId : 0; }
    bool inTransactionState() const { return m_inTransaction; }
    bool isConnected2(LogBase &log);
    bool hasMarkedForDelete() const { return m_markedForDelete.getSize() > 0; }
    bool get_NeedsStats() const { return !m_haveStat; }
    bool get_NeedsSizes() const { return !m_haveSizes; }
    bool get_NeedsUidls() const { return !(m_haveUidls || m_uidlNotSupported); }
    static bool turnOffPercentComplete(ProgressMonitor *pm);
    static void restorePercentComplete(bool saved, ProgressMonitor *pm);
    bool getRemoteServerCertVerified();
    // The TLS server certificate of the connection (joined to repo), or null.
    Certificate *getRemoteServerCert(SystemCerts *repo, LogBase &log);
    bool isNullSocketPtr() const { return m_conn.isNullSocketPtr(); }
    void discardSock2() { m_conn.discardSock2(); }
    const StringBuffer &greeting() const { return m_greeting; }
    // The trust anchors of the TLS channels this engine makes (null: the process default).
    void setTrustSource(TlsTrustSource *trust) { m_conn.setTlsTrustSource(trust); }

    XString m_oauth2AccessToken;
    bool m_stls;
    bool m_useApop;
    unsigned m_port;
    bool m_spa;
    bool m_ssl;
    unsigned m_readTimeoutMs;
    unsigned m_sendProgressUnits;
    unsigned m_recvProgressUnits;

    // ---------------- Connection ----------------
    bool openPopConnection(_clsTls &settings, SocketParams &sp, LogBase &log);
    bool popQuit(SocketParams &sp, LogBase &log);
    bool closePopConnection(ProgressMonitor *pm, LogBase &log);
    bool closePopSocket();
    bool getCapabilities(StringBuffer &out, SocketParams &sp, LogBase &log);
    bool popStls(_clsTls &settings, SocketParams &sp, LogBase &log);

    // SSH tunnels need the SSH transport, which this build does not contain: both fail with
    // the connection layer's reason.
    // A new connection on transport (a reference of its own is added); null changes nothing.
    bool useSshTunnel(SshTransport *transport, LogBase &log);
    SshTransport *getSshTransport() { return m_conn.getSshTransport(); }
    bool isSshTunnel() const { return m_conn.isSsh(); }
    bool sshAuthenticatePw(XString &login, XString &password, SocketParams &sp, LogBase &log)
    {
        return m_conn.sshAuthenticatePw(login, password, log, sp);
    }
    bool sshAuthenticatePk(XString &login, _vmPublicKey &key, SocketParams &sp, LogBase &log)
    {
        return m_conn.sshAuthenticatePk(login, key, log, sp);
    }
    bool sshTunnel(XString &sshHost, int sshPort, _clsTcp &settings, LogBase &log, SocketParams &sp);
    bool sshCloseTunnel(SocketParams &sp, LogBase &log);

    // ---------------- Command primitives ----------------
    bool sendCommand(StringBuffer &cmd, LogBase &log, SocketParams &sp, const char *displayText);
    // One status line (capped at kMaxStatusLine). checkStatus: "+OK" (any case) succeeds;
    // continuationOk: a line beginning "+ " succeeds as well (an expected SASL continuation).
    bool getOneLineResponse(StringBuffer &reply, LogBase &log, SocketParams &sp, bool checkStatus,
                            bool continuationOk = false);
    // A status line, then, when it is "+OK", the lines up to the terminator (capped at cap).
    bool getMultiLineResponse(StringBuffer &reply, LogBase &log, SocketParams &sp, unsigned cap = kMaxListReply);
    bool cmdOneLineResponse(StringBuffer &cmd, LogBase &log, SocketParams &sp, StringBuffer &reply);
    bool cmdMultiLineResponse(StringBuffer &cmd, LogBase &log, SocketParams &sp, StringBuffer &reply);
    // RETR or TOP: the status line, then the transfer up to and including its terminator line.
    bool getRetrResponse(int msgNum, StringBuffer &statusLine, DataBuffer &body, LogBase &log, SocketParams &sp);
    bool cmdRetrResponse(int msgNum, StringBuffer &cmd, LogBase &log, SocketParams &sp, StringBuffer &statusLine,
                         DataBuffer &body);

    // ---------------- Login (Pop3Login.cpp) ----------------
    bool ensureTransactionState(_clsTls &settings, SocketParams &sp, LogBase &log);
    bool pop_authenticate(StringBuffer &lastReply, SocketParams &sp, LogBase &log);
    bool pop_login(StringBuffer &lastReply, SocketParams &sp, LogBase &log);
    bool spaLoginUsingVelmora(StringBuffer &lastReply, SocketParams &sp, LogBase &log);
    bool pop_xoauth2(StringBuffer &lastReply, SocketParams &sp, LogBase &log);
    bool pop_office365_xoauth2(StringBuffer &lastReply, SocketParams &sp, LogBase &log);
    // "APOP user <32 lower-case hex digits>" over timestamp + password (RFC 1939 section 7);
    // false when the greeting holds no bracketed timestamp with "@".
    static bool apopTimestamp(const StringBuffer &greeting, StringBuffer &stamp);
    static void apopDigest(const StringBuffer &stamp, const char *password, StringBuffer &hexOut);
    // base64("user=" U 0x01 "auth=Bearer " T 0x01 0x01), "Bearer " not doubled.
    static void xoauth2InitialResponse(const char *user, const char *token, StringBuffer &b64Out);

    // ---------------- Mailbox (Pop3Mailbox.cpp) ----------------
    bool popStat(int &count, unsigned &size, SocketParams &sp, LogBase &log);
    // "+OK count size": false unless both numbers are there and in range.
    static bool parseStatReply(const StringBuffer &reply, int &count, unsigned &size);
    // The rest of a multi-line reply (after its status line) is complete: ".\r\n" alone, or
    // ending with "\r\n.\r\n".
    static bool endsMultiLine(const unsigned char *d, unsigned n);
    int getMailboxCount(SocketParams &sp, LogBase &log);
    unsigned getMailboxSize(SocketParams &sp, LogBase &log);
    bool listAll(SocketParams &sp, LogBase &log);
    bool parseListAllResponse(const StringBuffer &reply, LogBase &log);
    bool listOne(int msgNum, SocketParams &sp, LogBase &log);
    int lookupSize(int msgNum) const;
    int lookupSizeWithPossibleRefetch(int msgNum, SocketParams &sp, LogBase &log);
    // The sum of (size + 300) over the listed messages from first to last that are not marked
    // for deletion, taking only those at most sizeLimit (every one when it is 0).
    long long sumSizesForProgress(int first, int last, int sizeLimit) const;
    // Whether a LIST of this session named the message.
    bool isListed(int msgNum) const { return msgNum > 0 && (m_msgFlags.elementAt(msgNum) & kFlagListed) != 0; }
    // The messages from first to last (ascending) that a LIST of this session named and that
    // are not marked for deletion. The walk is bounded by the listing, never by first or last.
    bool listedBetween(int first, int last, ExtIntArray &out) const;
    // The messages of the mailbox (ascending): those the server's LIST names, less those marked
    // for deletion. Sends LIST when the sizes are not held, and once more when a held listing
    // disagrees with statCount (a DELE sent as a raw command). False, with the reason logged,
    // when the LIST fails or when the server's STAT count and its LIST still disagree: the
    // bulk downloads then do nothing rather than trust either number.
    bool mailboxMessages(int statCount, ExtIntArray &out, SocketParams &sp, LogBase &log);
    // The message number of a UIDL in the map, or -1; a number that the held LIST does not
    // name is refused (-1, the reason logged): the server's listings disagree.
    int listedMsgNumOfUidl(const char *uidl, LogBase &log) const;
    bool getAllUidls(bool &notSupported, StringBuffer *collect, SocketParams &sp, LogBase &log);
    bool parseUidlResponse(const StringBuffer &reply, StringBuffer *collect, LogBase &log);
    bool uidlOne(int msgNum, SocketParams &sp, LogBase &log);
    bool lookupUidl(int msgNum, StringBuffer &out) const;
    bool hasUidlMap() const { return m_uidlMap != nullptr; }
    int lookupMsgNum(const char *uidl) const;
    int lookupMsgNumWithPossibleRefetchAll(const char *uidl, bool &refetched, SocketParams &sp, LogBase &log);
    bool markForDelete(int msgNum, SocketParams &sp, LogBase &log);
    bool markForDeleteByUidl(const char *uidl, bool &found, SocketParams &sp, LogBase &log);
    bool alreadyMarkedForDelete(int msgNum) const;
    bool rset(SocketParams &sp, LogBase &log);
    bool noop(SocketParams &sp, LogBase &log);
    bool sendRawCommand(XString &command, const char *charset, XString &reply, SocketParams &sp, LogBase &log);
    bool retrInner2(int msgNum, bool headerOnly, int numBodyLines, DataBuffer &out, SocketParams &sp, LogBase &log);
    bool retrInner(const char *uidl, bool headerOnly, int numBodyLines, bool &found, DataBuffer &out,
                   SocketParams &sp, LogBase &log);
    bool retr(const char *uidl, bool &found, DataBuffer &out, SocketParams &sp, LogBase &log)
    {
        return retrInner(uidl, false, 0, found, out, sp, log);
    }
    bool retrHeader(const char *uidl, int numBodyLines, bool &found, DataBuffer &out, SocketParams &sp,
                    LogBase &log)
    {
        return retrInner(uidl, true, numBodyLines, found, out, sp, log);
    }
    bool fetchSingleMime(int msgNum, DataBuffer &mime, SocketParams &sp, LogBase &log);
    ClsEmail *fetchSingleFull(int msgNum, bool autoUnwrap, SystemCerts &certs, SocketParams &sp, LogBase &log);
    ClsEmail *fetchSingleHeader(int numBodyLines, int msgNum, SocketParams &sp, LogBase &log);
    ClsEmailBundle *fetchHeaders(int numBodyLines, bool allHeaders, int first, int last, SocketParams &sp,
                                 LogBase &log);
    // A transfer (terminator line included or not) to the message's MIME: the terminator
    // removed and dot-stuffing undone, the first line included (RFC 1939 section 3).
    static void processRawPopMime(DataBuffer &data);
    ClsEmail *createEmailObject(DataBuffer &transfer, bool autoUnwrap, SystemCerts *certs, LogBase &log);
    ClsEmail *rawMimeToEmail(DataBuffer &transfer, bool headerOnly, int msgNum, bool autoUnwrap, SystemCerts *certs,
                             LogBase &log);
    void fireEmailReceived(ClsEmail &email, ProgressMonitor *pm, LogBase &log);

private:
    enum ReadFail { kReadOk, kReadFailed };
    // Reads up to and including the next CR LF, at most cap bytes.
    bool readLine(StringBuffer &line, unsigned cap, const char *what, SocketParams &sp, LogBase &log);
    // Reads the rest of a multi-line reply up to and including its terminator line: the data
    // ends when it is ".\r\n" alone or ends with "\r\n.\r\n". At most cap bytes.
    bool readToTerminator(DataBuffer &out, unsigned long long cap, const char *what, SocketParams &sp,
                          LogBase &log);
    bool consumeRecvUnits(SocketParams &sp, LogBase &log);
    // False (with "no connection.", the session reset) when no connection is held.
    bool haveConnection(LogBase &log);
    // The status line of a reply; a failed read closes the connection.
    bool readStatusLine(StringBuffer &line, const char *what, SocketParams &sp, LogBase &log);
    void appendReceived(const StringBuffer &text)
    {
        m_sessionLog.append("< ");
        m_sessionLog.append(text);
        dropOldestLines(m_sessionLog);
    }
    // A command with percent-done suppressed, its reply one line or multi-line.
    bool quietCommand(const char *command, StringBuffer &reply, bool multiLine, SocketParams &sp, LogBase &log);
    // A header-only e-mail from a TOP transfer, built against an empty certificate repository.
    ClsEmail *headerEmail(DataBuffer &transfer, int msgNum, LogBase &log);
    static Email2 *treeFromTransfer(DataBuffer &transfer, bool autoUnwrap, SystemCerts *certs, LogBase &log);
    void logReply(const StringBuffer &reply, SocketParams &sp, LogBase &log);
    // Sends a secret command: file logging off for it, the placeholder written instead.
    bool sendSecret(StringBuffer &cmd, const char *displayText, const char *placeholder, SocketParams &sp,
                    LogBase &log);
    // The connection is gone or can no longer be trusted: close it and reset the session.
    void dropConnection(LogBase &log);
    void resetSessionState();
    void clearHaveFlags() { m_haveUidls = m_haveSizes = m_haveStat = false; }
    static bool beginsOk(const char *s);
    bool multiLineRawCommand(const StringBuffer &cmd) const;
    unsigned long long transferCap(int msgNum) const;
    // Per-message flags (indexed by message number, 0 for a gap): listed by LIST, marked for
    // deletion by a successful DELE.
    static const int kFlagListed = 1;
    static const int kFlagMarked = 2;
    void setListed(int msgNum) { m_msgFlags.setAt(msgNum, m_msgFlags.elementAt(msgNum) | kFlagListed); }
    void setMarkFlag(int msgNum, bool on);

    DataBuffer m_secureKey;
    int m_sessionId;
    bool m_inTransaction;
    bool m_settingsChanged;
    StringBuffer m_tlsKey;  // the TLS settings the connection was made under (_clsTls::tlsReuseKey)
    _vmHashMap *m_uidlMap;
    ExtPtrArraySb m_uidls;
    ExtIntArray m_markedForDelete;
    ExtIntArray m_sizes;
    ExtIntArray m_msgFlags;
    int m_statCount;
    unsigned m_statSize;
    LoggedSocket2 m_conn;
    StringBuffer m_sessionLog;
    bool m_lastResponseOk;
    StringBuffer m_greeting;
    bool m_uidlNotSupported;
    bool m_haveUidls;
    bool m_haveSizes;
    bool m_haveStat;
    StringBuffer m_hostname;
    StringBuffer m_username;
    vmSecureString m_password;
    XString m_logFilePath;

    Pop3(const Pop3 &) = delete;
    Pop3 &operator=(const Pop3 &) = delete;
};

} // namespace velmora
