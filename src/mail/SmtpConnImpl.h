// SmtpConnImpl: the SMTP client of the mail manager (RFC 5321): connecting in plain text, with
// implicit TLS or STARTTLS (RFC 3207), through the proxies of the connection settings or an
// SSH tunnel; the greeting, EHLO with HELO fallback and its capability list; authentication
// (RFC 4954: XOAUTH2, LOGIN, PLAIN, CRAM-MD5, NTLM; SmtpAuth.cpp); one mail transaction per
// message with MAIL, RCPT and DATA, pipelined when offered (RFC 2920), with DSN parameters
// (RFC 3461), 8BITMIME (RFC 6152) and SMTPUTF8 (RFC 6531) (SmtpTransaction.cpp).
//
// Command engine (one connection):
//
//     no connection --smtpConnect--> connected (greeting, EHLO, TLS as configured)
//     connected --smtpAuthenticate--> authenticated --sendSmtpEmail--> idle (reused < 60 s)
//     any failed send or read, refused NOOP/RSET, refused end of data, abort --> closed
//
// Safety rules of this client:
//   - no credential is ever sent on a plain connection whose server listed STARTTLS: the
//     client upgrades first and fails with "StartTlsFailed" when it cannot;
//   - reply bytes that arrived together with the 220 to STARTTLS are refused ("StartTlsFailed",
//     connection closed), so that nothing read before the handshake passes as protected;
//   - a reply line is at most kMaxReplyLine bytes and a reply at most kMaxReplyLines lines;
//     beyond that, or on a line that is no reply line, the connection is closed;
//   - the reverse path, recipients, EHLO name and DSN values are refused when they hold CR, LF
//     or NUL, before anything is sent;
//   - credentials (and the NTLM Type 3) go out with the credentials switch: the session log
//     shows "{PasswordOrCredentials}".
//
// Outcomes: the bool result and SmtpFailReason (m_failReason), LastSmtpStatus, the session log
// and the "smtp." / "smtpAuth." keys of LastJsonData. No lock: the owner serialises calls.
#pragma once

#include <cstdint>

#include "foundation/DataBuffer.h"
#include "foundation/SecureData.h"
#include "foundation/StringBuffer.h"
#include "foundation/XString.h"
#include "http/VelmoraSSPI.h"

namespace velmora {

class LogBase;
class Socket2;
class SocketParams;
class SshTransport;
class _vmPublicKey;
class _clsTls;
class _clsTcp;
class SmtpSend;
class SmtpDataWriter;
class TlsTrustSource;
class Certificate;
class SystemCerts;

// One reply: its status (0 until complete) and its lines, each with its line ending.
class SmtpResponse {
public:
    int m_status = 0;
    StringBuffer m_command;
    StringBuffer m_lines; // all lines as received
    unsigned m_numLines = 0;
    StringBuffer m_lastLine;

    void getFullResponse(StringBuffer &out) const { out.append(m_lines); }
    bool lastLineContains(const char *text) const { return m_lastLine.containsSubstringNoCase(text); }
    void clear()
    {
        m_lines.clear();
        m_lastLine.clear();
        m_numLines = 0;
        m_status = 0;
    }
};

// The replies of one operation; the first is what authentication examines for "STARTTLS".
class SmtpReplyList {
public:
    ~SmtpReplyList() { clear(); }
    void add(SmtpResponse *r);
    unsigned size() const { return m_n; }
    SmtpResponse *first() const { return m_n ? m_items[0] : nullptr; }
    void clear();

private:
    static const unsigned kMax = 64;
    SmtpResponse *m_items[kMax] = {nullptr};
    unsigned m_n = 0;
};

// CRAM-MD5 (RFC 2195): generateData gives "user hex(HMAC-MD5(password, challenge))", with the
// RFC 2104 key rule (a password longer than 64 bytes is hashed first, not cut).
class _vmCramMD5 {
public:
    virtual ~_vmCramMD5() {}
    static void generateData(XString &user, XString &password, const DataBuffer &challenge, StringBuffer &out);
};

class SmtpConnImpl : public PackageExchange3 {
public:
    static const unsigned kMaxReplyLine = 65536;
    static const unsigned kMaxReplyLines = 1000;

    SmtpConnImpl();
    ~SmtpConnImpl() override;

    // ---------------- Settings ----------------
    XString m_failReason;          // SmtpFailReason
    XString m_logMailSentFilename; // LogMailSentFilename
    bool m_smtpSsl;                // SmtpSsl
    bool m_startTls;               // StartTLS
    bool m_startTlsIfPossible;     // StartTLSifPossible
    XString m_host;                // SmtpHost
    int m_port;                    // SmtpPort
    bool m_autoSmtpRset;           // AutoSmtpRset
    XString m_username;            // SmtpUsername
    XString m_oauth2AccessToken;   // OAuth2AccessToken
    XString m_loginDomain;         // SmtpLoginDomain
    bool m_allOrNone;              // AllOrNone
    XString m_authMethod;          // SmtpAuthMethod
    XString m_heloHostname;        // HeloHostname
    unsigned m_readTimeoutMs;      // ReadTimeout
    unsigned m_sendBufferSize;     // SendBufferSize
    int m_lastSmtpStatus;          // LastSmtpStatus
    bool m_dsnOffered;             // IsSmtpDsnCapable
    XString m_dsnEnvid, m_dsnNotify, m_dsnRet;

    bool getSmtpPasswordX(XString &out, LogBase &log);
    bool setSmtpPasswordX(XString &password, LogBase &log);
    void setDsnParams(XString &notify, XString &envid, XString &ret);
    void initSuccess() { m_failReason.setFromUtf8("Success"); }
    void setSmtpError(const char *reason) { m_failReason.setFromUtf8(reason); }
    void updateFinalError(bool success);

    // ---------------- Session ----------------
    bool smtpConnect(_clsTls &tls, SocketParams &sp, LogBase &log);
    bool smtpConnectAndAuthenticate(bool skipAuth, _clsTls &tls, SocketParams &sp, LogBase &log);
    SmtpResponse *readSmtpResponse(const char *command, SocketParams &sp, LogBase &log);
    bool sendCmdToSmtp(const char *command, bool credentials, SocketParams &sp, LogBase &log);
    bool smtpSendGet2(SmtpReplyList &replies, const char *command, int expected, SocketParams &sp, LogBase &log);
    bool expectCommandResponseString(SmtpReplyList &replies, const char *command, int expected, StringBuffer &text,
                                     int &status, SocketParams &sp, LogBase &log);
    bool smtpQuit(SocketParams &sp, LogBase &log);
    bool smtpRset(SocketParams &sp, LogBase &log);
    bool smtpNoop(SocketParams &sp, LogBase &log);
    bool smtpRawCommand(XString &command, const char *charset, bool base64, XString &reply, SocketParams &sp,
                        LogBase &log);
    bool closeSmtpConnection(SocketParams &sp, LogBase &log);
    void closeSmtpConnection2();
    bool isConnected2(LogBase &log);
    bool isSshTunnel() const;
    void getSessionLog(StringBuffer &out) const { out.append(m_sessionLog); }
    void clearSessionLog() { m_sessionLog.clear(); }
    // Makes the connection an SSH tunnel; later connects open channels through it and
    // closing the SMTP session ends only the channel.
    bool sshTunnel(XString &host, int port, _clsTcp &settings, SocketParams &sp, LogBase &log);
    // A new connection on transport (a reference of its own is added), no channel yet.
    bool useSshTunnel(SshTransport *transport, LogBase &log);
    // The tunnel's transport with one reference added for the caller, or null.
    SshTransport *getSshTransport();
    bool sshAuthenticatePw(XString &login, XString &password, SocketParams &sp, LogBase &log);
    bool sshAuthenticatePk(XString &login, _vmPublicKey &key, SocketParams &sp, LogBase &log);
    // Ends the SMTP session and the tunnel under it.
    bool sshCloseTunnel(SocketParams &sp, LogBase &log);
    bool getRemoteServerCertVerified();
    // The server's TLS leaf (no reference added; with repo every certificate it sent is added).
    Certificate *getRemoteServerCert(SystemCerts *repo, LogBase &log);
    // Non-zero sizes go to the open connection's socket options.
    void setSoSndBuf(unsigned size, LogBase &log);
    void setSoRcvBuf(unsigned size, LogBase &log);
    // The trust anchors of the TLS channels this object makes (null: the process default).
    void setTrustSource(TlsTrustSource *trust) { m_trustSource = trust; }
    bool isTlsConnection() const;

    // Capability flags of the current connection's server.
    bool m_capPipelining, m_capStartTls, m_cap8BitMime, m_capSmtpUtf8;
    bool m_authCramMd5, m_authAnonymous, m_authPlain, m_authLogin, m_authDigestMd5, m_authGssapi, m_authKerberosV4,
        m_authNtlm, m_authMsn, m_authXoauth2;
    bool m_authenticated;

    // ---------------- Authentication (SmtpAuth.cpp) ----------------
    bool smtpAuthenticate(_clsTls &tls, SocketParams &sp, LogBase &log);
    bool smtpAuthenticate(_clsTls &tls, SmtpReplyList &replies, SocketParams &sp, LogBase &log);
    void chooseAuthMethod(LogBase &log);
    bool auth_login(SmtpReplyList &replies, XString &user, XString &password, SocketParams &sp, LogBase &log);
    bool auth_plain(SmtpReplyList &replies, XString &user, XString &password, SocketParams &sp, LogBase &log);
    bool auth_cram_md5(SmtpReplyList &replies, XString &user, XString &password, SocketParams &sp, LogBase &log);
    bool auth_xoauth2(SmtpReplyList &replies, XString &user, XString &token, SocketParams &sp, LogBase &log);
    bool auth_ntlm(SmtpReplyList &replies, XString &domain, XString &user, XString &password, bool &noPackage,
                   SocketParams &sp, LogBase &log);
    bool smtpNtlm(SmtpReplyList &replies, XString &domain, XString &user, XString &password, SocketParams &sp,
                  LogBase &log);
    bool exchangePackage3(DataBuffer &received, DataBuffer &toSend, void *context, SocketParams &sp,
                          LogBase &log) override;
    bool sendFinal3(DataBuffer &toSend, void *context, SocketParams &sp, LogBase &log) override;
    // Plain before STARTTLS with the server offering it: upgrade now (no credential in clear).
    bool ensureTlsBeforeCredentials(_clsTls &tls, SocketParams &sp, LogBase &log);

    // ---------------- Transaction (SmtpTransaction.cpp) ----------------
    bool sendSmtpEmail(SmtpSend &job, SocketParams &sp, LogBase &log);
    // Reads one RCPT reply and files the recipient (index into the job's list) as accepted or
    // refused; false when no reply came or the application aborted.
    bool readRcptTo(int index, const char *command, SmtpSend &job, SocketParams &sp, LogBase &log);
    // The message data in SendBufferSize pieces, then the end-of-data line; TCP no-delay off
    // above 10000 bytes.
    bool sendDataToSmtp(const unsigned char *data, unsigned size, const char *terminator, SocketParams &sp,
                        LogBase &log);
    // The message of a writer, streamed to the connection (CRLF, dots doubled), then the
    // end-of-data line and its reply.
    bool streamDataToSmtp(SmtpDataWriter &writer, SocketParams &sp, LogBase &log);
    // The reply to the end-of-data line: true for 2xx; otherwise the reason is set and the
    // connection closed.
    bool readEndOfDataReply(SocketParams &sp, LogBase &log);
    // A failed or aborted write of the message data: reason, log, connection closed.
    void dataSendFailed(SocketParams &sp, LogBase &log);

    // One reply line: continues (fourth byte '-'), final (three digits, then space, CR, LF or
    // NUL, status above 0; status set) or bad (anything else, status 0 included).
    enum { kReplyBad = -1, kReplyContinues = 0, kReplyFinal = 1 };
    static int replyLineKind(const char *s, unsigned n, int &status);
    // Sets the capability flags from the lines of a 2xx EHLO reply (RFC 5321 section 4.1.1.1).
    void recordEhloCapabilities(const char *lines, LogBase &log);

    // Local computer name for EHLO: bytes above 127 and '_' removed, "localhost" when empty.
    static void localHeloName(StringBuffer &out);
    // True when s holds CR, LF or NUL.
    static bool hasLineBreak(const char *s);

private:
    friend class SmtpTransaction;
    bool smtpSocketConnect(_clsTls &tls, SocketParams &sp, LogBase &log);
    bool readGreeting(SocketParams &sp, LogBase &log);
    bool connectionIsReady(SocketParams &sp, LogBase &log);
    int ehloCommand(bool helo, bool record, SocketParams &sp, LogBase &log);
    bool doStartTls(_clsTls &tls, bool ehloDone, bool &refused, SocketParams &sp, LogBase &log);
    bool autoStartTls(_clsTls &tls, SocketParams &sp, LogBase &log);
    void clearCapabilities();
    void appendSessionLogCommand(const char *command, bool credentials);
    // The session log's record of DATA's content: its size and the terminator sent after it.
    void appendSessionLogData(unsigned long long numBytes, bool endsWithCrlf);
    void failFromSocket(SocketParams &sp);
    void releaseConnection();

    DataBuffer m_key;
    vmSecureString m_password;
    vmSecureString m_authPassword;
    XString m_authUser, m_authToken, m_authDomain;
    XString m_connectedHost;
    int m_connectedPort;
    StringBuffer m_connectedTlsKey;  // the TLS settings the connection was made under (_clsTls::tlsReuseKey)
    XString m_methodInUse;
    unsigned m_lastUseTick;
    StringBuffer m_sessionLog;
    Socket2 *m_conn;
    bool m_usedHelo;
    TlsTrustSource *m_trustSource = nullptr;

    SmtpConnImpl(const SmtpConnImpl &) = delete;
    SmtpConnImpl &operator=(const SmtpConnImpl &) = delete;
};

} // namespace velmora
