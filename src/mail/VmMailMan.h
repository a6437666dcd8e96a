#pragma once

#include "../api/VmMultiByteBase.h"

class VmBinData;
class VmByteData;
class VmCert;
class VmEmail;
class VmEmailBundle;
class VmJsonObject;
class VmMailManProgress;
class VmPrivateKey;
class VmSecureString;
class VmSocket;
class VmSsh;
class VmSshKey;
class VmString;
class VmStringArray;
class VmStringBuilder;
class VmTask;
class VmXmlCertVault;

/// The mail manager: sends e-mail over SMTP and reads it over POP3.
///
/// @code
/// #include <cstdio>
/// #include <velmora/email/VmEmail.h>
/// #include <velmora/mail/VmMailMan.h>
///
/// VmMailMan mm;
/// mm.put_SmtpHost("smtp.example.com");
/// mm.put_SmtpPort(587);
/// mm.put_StartTLS(true);                  // STARTTLS required (SmtpSsl for port 465)
/// mm.put_SmtpUsername("alice@example.com");
/// mm.put_SmtpPassword("secret");
/// VmEmail email;
/// email.put_Subject("Hello");
/// email.put_Body("Hi Bob");
/// email.put_From("Alice <alice@example.com>");
/// email.AddTo("Bob", "bob@example.com");
/// if (!mm.SendEmail(email))
///     std::printf("%s: %s\n", mm.smtpFailReason(), mm.lastErrorText());
/// mm.CloseSmtpConnection();
/// @endcode
///
/// A char handle: text is UTF-8 or ANSI by the Utf8 flag. It sends e-mail over SMTP (kept-open
/// session, S/MIME, DSN, the queue hand-off), downloads and deletes e-mail over POP3 (kept-open session, bulk downloads
/// with MaxCount, SizeLimit and Filter), loads e-mail from mbox, EML, MIME and XML, and looks
/// up MX hosts. Its progress object is a VmMailManProgress, whose EmailReceived fires once for
/// every e-mail a POP3 fetch receives (on the thread of the fetch: a pool thread for an Async
/// call). Every member that talks to a server has an Async twin that returns a new VmTask.
///
/// LastMethodSuccess: the bool members set it to their result, except the plain yes/no
/// members IsSmtpDsnCapable, Pop3EndSessionNoQuit, VerifyPopConnection, VerifyPopLogin,
/// VerifySmtpConnection and VerifySmtpLogin, and the counts CheckMail, GetMailboxCount and
/// GetSizeByUidl, which leave it alone; GetMailboxSize sets it false. A member returning a new
/// handle sets it true when the handle is returned; a bulk download that stopped at a failed
/// message still returns what it gathered, with LastMethodSuccess false and the failed message
/// named in LastErrorText. The three members returning nothing set it true.
///
/// SSH: SshOpenTunnel then SshAuthenticatePw or SshAuthenticatePk (or UseSsh with a connected
/// VmSsh, or UseSshTunnel with a VmSocket holding a tunnel) make SMTP and POP3 run as channels
/// of that SSH connection; SshCloseTunnel ends it (true also without one).
///
/// Timeouts: ConnectTimeout and ReadTimeout are whole seconds and serve both SMTP and POP3;
/// HeartbeatMs is milliseconds. TLS: SMTP uses SmtpSsl (implicit), StartTLS (required) or StartTLSifPossible;
/// POP3 uses PopSsl (implicit) or Pop3Stls; AutoFix corrects mismatched ports. The trusted CA roots
/// are process-wide (VmTrustedRoots); everything else here belongs to this handle alone.
class VmMailMan : public VmClassWithCallbacks {
public:
    /// Creates the handle and its mail manager object.
    VmMailMan();
    /// Releases the mail manager (an open SMTP connection gets QUIT; a task still using the object
    /// keeps it alive until the task is deleted).
    ~VmMailMan() override;
    /// A new handle the caller deletes, or null when memory runs out.
    static VmMailMan *createNew();
    /// Adopts impl (a velmora::ClsMailMan whose reference the handle takes over).
    void inject(void *impl);
    /// Closes the SMTP and the POP3 connection without QUIT (POP3 messages marked for deletion stay
    /// on the server) and empties the recipient lists.
    void dispose();

    ///@{
    /// The progress object that receives this handle's events (null: none); EmailReceived fires once
    /// per e-mail a POP3 download receives. The handle keeps a weak reference: the application may
    /// destroy the object while it is set (later events are dropped).
    VmMailManProgress *get_EventCallbackObject() const;
    void put_EventCallbackObject(VmMailManProgress *progress);
    ///@}

    /// The facts of the last call as JSON (a new handle the caller deletes), or null; SMTP facts under
    /// "smtp." and "smtpAuth." keys.
    VmJsonObject *LastJsonData();
    /// Uses the mail manager that made the task (a reference is taken on it); false for a task of
    /// another class.
    bool LoadTaskCaller(VmTask &task);

    // ---------------- Properties ----------------
    ///@{
    /// Set true (from another thread or a callback) to stop the method that is running; it fails at its
    /// next progress check. Every method clears it when it starts. Default false.
    bool get_AbortCurrent();
    void put_AbortCurrent(bool b);
    ///@}
    ///@{
    /// True: a send fails, and nothing is sent, when the server refuses any recipient (the transaction is
    /// reset before DATA). False (default): the message goes to the recipients accepted; the refused ones
    /// are in GetBadEmailAddrs and SmtpFailReason is "SomeBadRecipients".
    bool get_AllOrNone();
    void put_AllOrNone(bool b);
    ///@}
    ///@{
    /// True (default): before connecting, port and TLS settings that do not fit together are corrected,
    /// and the properties keep the corrected values. SMTP: port 110 or 143 becomes 25; on 25 SmtpSsl is
    /// turned off and StartTLS on instead; 465 forces SmtpSsl on and StartTLS off; 587 for office365.com,
    /// outlook.com, gmail.com, yahoo.com forces StartTLS; gmail.com on 25 gets StartTLS. POP3: 25 and 143
    /// become 110, 993 becomes 995; on 110 PopSsl is turned off and Pop3Stls on instead; 995 forces PopSsl;
    /// both PopSsl and Pop3Stls set: PopSsl on 995, else Pop3Stls. False: the settings are used as given.
    bool get_AutoFix();
    void put_AutoFix(bool b);
    ///@}
    ///@{
    /// True (default): every e-mail sent gets a new Message-ID (written back into the caller's e-mail
    /// too). False keeps the e-mail's own.
    bool get_AutoGenMessageId();
    void put_AutoGenMessageId(bool b);
    ///@}
    ///@{
    /// True: an RSET is sent before a kept SMTP connection is used for the next send. Default false.
    bool get_AutoSmtpRset();
    void put_AutoSmtpRset(bool b);
    ///@}
    ///@{
    /// True (default): signed and encrypted (S/MIME) e-mails fetched by POP3 or loaded from .eml and
    /// queue files are verified and decrypted, and come back unwrapped (the certificates for decryption:
    /// SetDecryptCert, AddPfxSourceFile...). False leaves the S/MIME layers in place.
    bool get_AutoUnwrapSecurity();
    void put_AutoUnwrapSecurity(bool b);
    ///@}
    ///@{
    /// True (default): signing embeds the signer's certificate chain in the signature.
    bool get_EmbedCertChain();
    void put_EmbedCertChain(bool b);
    ///@}
    ///@{
    /// True (default): the Delete... methods and TransferMail/TransferMultipleMime end the POP3 session
    /// with QUIT, which is when the server really removes the messages. False only marks them (DELE): they
    /// go at the next Pop3EndSession, and stay on the server after Pop3EndSessionNoQuit, dispose or a
    /// lost connection.
    bool get_ImmediateDelete();
    void put_ImmediateDelete(bool b);
    ///@}
    ///@{
    /// True (default): with EmbedCertChain, the chain in a signature includes the root certificate.
    bool get_IncludeRootCert();
    void put_IncludeRootCert(bool b);
    ///@}
    /// True when the POP3 side holds a live connection (a session may still need a login).
    bool get_IsPop3Connected();
    /// True when the SMTP side holds a live connection.
    bool get_IsSmtpConnected();
    ///@{
    /// True: signed e-mails are sent as opaque signed data (application/pkcs7-mime, readable only by
    /// S/MIME clients); false (default): multipart/signed with a detached signature.
    bool get_OpaqueSigning();
    void put_OpaqueSigning(bool b);
    ///@}
    ///@{
    /// True: the POP3 login uses NTLM (AUTH NTLM) with PopUsername and PopPassword instead of USER/PASS
    /// or APOP. Default false.
    bool get_Pop3SPA();
    void put_Pop3SPA(bool b);
    ///@}
    /// True when the POP3 server's TLS certificate was verified (see RequireSslCertVerify).
    bool get_Pop3SslServerCertVerified();
    ///@{
    /// True: after the POP3 greeting the connection is upgraded with STLS (explicit TLS) before the
    /// login; failure to upgrade fails the call. Default false; set it (or PopSsl) whenever the server
    /// supports TLS: without either, USER/PASS sends the password in clear. A login answered "requires
    /// SSL" is retried once over STLS.
    bool get_Pop3Stls();
    void put_Pop3Stls(bool b);
    ///@}
    ///@{
    /// True: the POP3 connection is TLS from the first byte (implicit TLS, usually port 995). Default
    /// false. See Pop3Stls for explicit TLS on port 110.
    bool get_PopSsl();
    void put_PopSsl(bool b);
    ///@}
    ///@{
    /// True: when a host name resolves to both, connect over IPv6 first. The default comes from the
    /// process-wide VmSettings value at the handle's creation (false unless changed).
    bool get_PreferIpv6();
    void put_PreferIpv6(bool b);
    ///@}
    ///@{
    /// True (default): a TLS server's certificate (SMTP or POP3) must chain to a trusted root, be within
    /// its dates and name the host, else the connection fails (ConnectFailReason 106). The trusted roots
    /// are process-wide: the system CA bundle (VmTrustedRoots::put_TrustSystemCaRoots) and the roots
    /// activated with VmTrustedRoots::Activate; to trust a private CA, add it there. False skips the
    /// check (for tests only). A kept SMTP or POP3 TLS connection serves the next call only while the
    /// TLS settings it was made under (this one, SslProtocol, SslAllowedCiphers, TlsPinSet, the client
    /// certificate...) are those in force; after a change the next call connects (and verifies) again.
    bool get_RequireSslCertVerify();
    void put_RequireSslCertVerify(bool b);
    ///@}
    ///@{
    /// True: e-mails made by the Load... methods get the current date. Default false.
    bool get_ResetDateOnLoad();
    void put_ResetDateOnLoad(bool b);
    ///@}
    ///@{
    /// True (default): SendToDistributionList and SendMimeToList send one message per recipient (each
    /// sees only his own address); false sends batches of up to 100 recipients as Bcc.
    bool get_SendIndividual();
    void put_SendIndividual(bool b);
    ///@}
    ///@{
    /// True (default): MAIL, RCPT and DATA go out together when the server offers PIPELINING (RFC 2920).
    /// False sends them one at a time.
    bool get_SmtpPipelining();
    void put_SmtpPipelining(bool b);
    ///@}
    ///@{
    /// True: the SMTP connection is TLS from the first byte (implicit TLS, port 465). Default false. For
    /// port 587 or 25 use StartTLS instead (AutoFix corrects the usual mismatches).
    bool get_SmtpSsl();
    void put_SmtpSsl(bool b);
    ///@}
    /// True when the SMTP server's TLS certificate was verified (see RequireSslCertVerify).
    bool get_SmtpSslServerCertVerified();
    ///@{
    /// True: STARTTLS (explicit TLS, RFC 3207) is required right after the greeting; when it fails the
    /// connection fails with SmtpFailReason "StartTlsFailed", nothing is sent in clear. Default false.
    /// TLS modes: SmtpSsl (implicit TLS), StartTLS (required upgrade), StartTLSifPossible (upgrade when
    /// offered), none of them (plain text). Setting SmtpSsl and StartTLS both: implicit TLS on port 465,
    /// StartTLS elsewhere.
    bool get_StartTLS();
    void put_StartTLS(bool b);
    ///@}
    ///@{
    /// True (default): on a plain connection whose server lists STARTTLS, the upgrade is made after
    /// EHLO. Whatever this says, no credential is sent on a plain connection whose server lists STARTTLS:
    /// the upgrade is made first, and the call fails ("StartTlsFailed") when it cannot. Against a server
    /// that does not list STARTTLS, with neither SmtpSsl nor StartTLS, LOGIN and PLAIN send the password
    /// readable (base64) on the wire.
    bool get_StartTLSifPossible();
    void put_StartTLSifPossible(bool b);
    ///@}
    ///@{
    /// True: the POP3 login uses APOP (an MD5 digest of the greeting's time stamp and the password).
    /// Default false. When the greeting has no APOP time stamp, the login goes on with USER/PASS only on
    /// a TLS connection (PopSsl or Pop3Stls); on plain TCP it fails instead, so that a greeting stripped
    /// in transit cannot make the password go out in clear. APOP is no replacement for TLS.
    bool get_UseApop();
    void put_UseApop(bool b);
    ///@}
    /// Why the last connection attempt failed: 0 none, 1 empty host name, 2 DNS lookup failed, 3 DNS
    /// timeout, 4 aborted by the application, 5 internal error, 6 connect timeout (ConnectTimeout),
    /// 7 connection rejected (nothing listening, or a firewall), 8 a malformed URL as the host, 9 no socket
    /// could be made because no descriptor is left (the process's limit, RLIMIT_NOFILE, or the system's
    /// table is full), 50 the HTTP proxy asked for authentication. TLS: 100 internal error, 101 sending the ClientHello failed,
    /// 102 an unexpected handshake message, 103 reading the ServerHello failed, 104 no server certificate,
    /// 105 and 107 no protocol version both sides accept (SslProtocol), 106 the server certificate failed
    /// validation (untrusted, expired, wrong host name: RequireSslCertVerify), 108 an application
    /// certificate requirement was not met, 109 reading a handshake message failed, 110 to 115 sending the
    /// client's Certificate, key exchange, CertificateVerify, ChangeCipherSpec or Finished failed, 116 the
    /// server's Finished did not verify, 121 the server refused the client certificate, 126 no TlsPinSet
    /// key matched, 127 key derivation failed.
    int get_ConnectFailReason();
    ///@{
    /// Seconds (whole seconds, not milliseconds) to wait for a TCP connection to the SMTP, POP3, proxy
    /// or SSH server to open; 0 waits without a practical limit. Default 30. Read when a connection is
    /// opened (kept connections are reused without it).
    int get_ConnectTimeout();
    void put_ConnectTimeout(int n);
    ///@}
    ///@{
    /// Milliseconds between AbortCheck events of the progress object while a method waits; 0 (default)
    /// sends none.
    int get_HeartbeatMs();
    void put_HeartbeatMs(int n);
    ///@}
    ///@{
    /// Port of the HTTP proxy (HttpProxyHostname). Default 80.
    int get_HttpProxyPort();
    void put_HttpProxyPort(int n);
    ///@}
    /// The status code of the last SMTP reply (such as 250, 354, 535, 550); 0 before any.
    int get_LastSmtpStatus();
    ///@{
    /// POP3 server port. Default 110; set 995 for PopSsl (with AutoFix, PopSsl on port 110 becomes
    /// Pop3Stls). 0 is ignored.
    int get_MailPort();
    void put_MailPort(int n);
    ///@}
    ///@{
    /// Most e-mails one bulk POP3 call downloads; 0 (default) means all. GetAllHeaders takes the first
    /// MaxCount messages, CopyMail and TransferMail the last (newest) MaxCount.
    int get_MaxCount();
    void put_MaxCount(int n);
    ///@}
    ///@{
    /// The scale of the percent-done events: PercentDone counts up to this value. 10 to 100000; a value
    /// of 9 or less stores 100, above 100000 stores 100000. Default 100.
    int get_PercentDoneScale();
    void put_PercentDoneScale(int n);
    ///@}
    /// A number that grows by one at every successful POP3 login (0 before the first): a change tells
    /// that a new session began (message numbers and deletion marks of the old one are gone).
    int get_Pop3SessionId();
    ///@{
    /// Seconds (whole seconds, not milliseconds) that an SMTP or POP3 call may wait for each piece of the
    /// server's reply or for each piece to go out; an idle limit, not a limit on the whole call. The
    /// default is 30 seconds. Applies to both sides; a negative value stores 0 (no practical limit).
    /// An SMTP connect whose greeting fails (none within ReadTimeout, or a refusing reply code) connects
    /// once more and waits for the greeting again, so a server that accepts the connection and stays
    /// silent costs twice ReadTimeout (60 seconds with the defaults) before the call fails. With SmtpSsl
    /// (TLS from the first byte) a silent server stalls the TLS handshake instead: one ReadTimeout,
    /// no second connection.
    int get_ReadTimeout();
    void put_ReadTimeout(int n);
    ///@}
    ///@{
    /// Bytes written to the SMTP connection at a time while a message is sent. Default 32767; 0 or
    /// less stores 65535, other values are clamped to 300..3000000.
    int get_SendBufferSize();
    void put_SendBufferSize(int n);
    ///@}
    ///@{
    /// Bytes: when not 0, CopyMail and TransferMail skip (neither download nor delete) messages larger
    /// than this. Default 0 (no limit).
    int get_SizeLimit();
    void put_SizeLimit(int n);
    ///@}
    ///@{
    /// SMTP server port. Default 25; usually 587 with StartTLS, 465 with SmtpSsl. 0 is ignored.
    int get_SmtpPort();
    void put_SmtpPort(int n);
    ///@}
    ///@{
    /// Port of the SOCKS proxy (SocksHostname). Default 1080.
    int get_SocksPort();
    void put_SocksPort(int n);
    ///@}
    ///@{
    /// SOCKS proxy version: 0 (default) no SOCKS proxy, 4 SOCKS4, 5 SOCKS5 (RFC 1928, with SocksUsername
    /// and SocksPassword per RFC 1929). Any other value stores 0.
    int get_SocksVersion();
    void put_SocksVersion(int n);
    ///@}
    ///@{
    /// Socket receive buffer size in bytes (SO_RCVBUF); 0 leaves the system's default. Also applied to
    /// the open SMTP and POP3 connections. Default from the process-wide VmSettings value at the handle's
    /// creation (4194304 unless changed).
    int get_SoRcvBuf();
    void put_SoRcvBuf(int n);
    ///@}
    ///@{
    /// Socket send buffer size in bytes (SO_SNDBUF); 0 leaves the system's default. Also applied to the
    /// open SMTP and POP3 connections. Default from the process-wide VmSettings value at the handle's
    /// creation (262144 unless changed).
    int get_SoSndBuf();
    void put_SoSndBuf(int n);
    ///@}
    ///@{
    /// Local IP address to bind outgoing connections to (empty, the default: the system chooses).
    void get_ClientIpAddress(VmString &out);
    const char *clientIpAddress();
    void put_ClientIpAddress(const char *text);
    ///@}
    ///@{
    /// The DSN envelope id (ENVID, RFC 3461) sent with MAIL FROM when the server offers DSN. Default
    /// empty (none).
    void get_DsnEnvid(VmString &out);
    const char *dsnEnvid();
    void put_DsnEnvid(const char *text);
    ///@}
    ///@{
    /// The DSN NOTIFY value sent with every RCPT TO when the server offers DSN: "NEVER", or a
    /// comma-separated list of "SUCCESS", "FAILURE", "DELAY". Default empty (none).
    void get_DsnNotify(VmString &out);
    const char *dsnNotify();
    void put_DsnNotify(const char *text);
    ///@}
    ///@{
    /// The DSN RET value of MAIL FROM when the server offers DSN: "FULL" (return the whole message) or
    /// "HDRS" (only its header). Default empty (none).
    void get_DsnRet(VmString &out);
    const char *dsnRet();
    void put_DsnRet(const char *text);
    ///@}
    ///@{
    /// A filter expression over the e-mail's fields; when not empty, GetAllHeaders, GetHeaders, CopyMail,
    /// TransferMail and the LoadXml.../LoadMbx loaders keep only the e-mails for which it holds. Default
    /// empty.
    void get_Filter(VmString &out);
    const char *filter();
    void put_Filter(const char *text);
    ///@}
    ///@{
    /// The name sent in EHLO/HELO. Empty (default): the computer's name (ASCII letters kept),
    /// "localhost" when it has none. Must not hold CR or LF.
    void get_HeloHostname(VmString &out);
    const char *heloHostname();
    void put_HeloHostname(const char *text);
    ///@}
    ///@{
    /// How to authenticate to the HTTP proxy: "basic", "ntlm", "digest" or "negotiate"; empty (default)
    /// answers the proxy's challenge. The mail manager uses an HTTP proxy only as a CONNECT tunnel.
    void get_HttpProxyAuthMethod(VmString &out);
    const char *httpProxyAuthMethod();
    void put_HttpProxyAuthMethod(const char *text);
    ///@}
    ///@{
    /// The Windows domain of an NTLM proxy login (not the proxy's host: that is HttpProxyHostname).
    /// Default empty.
    void get_HttpProxyDomain(VmString &out);
    const char *httpProxyDomain();
    void put_HttpProxyDomain(const char *text);
    ///@}
    ///@{
    /// The host name or IP address of the HTTP proxy that SMTP and POP3 tunnel through (CONNECT). Empty
    /// (default): no HTTP proxy.
    void get_HttpProxyHostname(VmString &out);
    const char *httpProxyHostname();
    void put_HttpProxyHostname(const char *text);
    ///@}
    ///@{
    /// The password of HttpProxyUsername. Default empty.
    void get_HttpProxyPassword(VmString &out);
    const char *httpProxyPassword();
    void put_HttpProxyPassword(const char *text);
    ///@}
    ///@{
    /// The user name for the HTTP proxy. Default empty.
    void get_HttpProxyUsername(VmString &out);
    const char *httpProxyUsername();
    void put_HttpProxyUsername(const char *text);
    ///@}
    ///@{
    /// The path of the last queue file written by SendQ, SendQ2, SendMimeQ or SendMimeBytesQ.
    void get_LastSendQFilename(VmString &out);
    const char *lastSendQFilename();
    ///@}
    ///@{
    /// When not empty, a file to which the POP3 connection appends all it receives (the raw e-mails).
    /// Default empty.
    void get_LogMailReceivedFilename(VmString &out);
    const char *logMailReceivedFilename();
    void put_LogMailReceivedFilename(const char *text);
    ///@}
    ///@{
    /// When not empty, a file to which every message sent over SMTP is appended. Default empty.
    void get_LogMailSentFilename(VmString &out);
    const char *logMailSentFilename();
    void put_LogMailSentFilename(const char *text);
    ///@}
    ///@{
    /// The POP3 server's host name. Stored trimmed and lower-cased, without "http://" or "https://". A
    /// change makes the next call log in anew. Default empty.
    void get_MailHost(VmString &out);
    const char *mailHost();
    void put_MailHost(const char *text);
    ///@}
    ///@{
    /// An OAuth 2 access token: when set, SMTP logs in with XOAUTH2 (SmtpUsername and the token) and
    /// POP3 with AUTH XOAUTH2 (PopUsername and the token) instead of the passwords. Default empty.
    void get_OAuth2AccessToken(VmString &out);
    const char *oAuth2AccessToken();
    void put_OAuth2AccessToken(const char *text);
    ///@}
    ///@{
    /// The file name of the enveloped-data part of an encrypted e-mail. Default "smime.p7m".
    void get_P7mEncryptAttachFilename(VmString &out);
    const char *p7mEncryptAttachFilename();
    void put_P7mEncryptAttachFilename(const char *text);
    ///@}
    ///@{
    /// The file name of the signed-data part of an opaque-signed e-mail. Default "smime.p7m".
    void get_P7mSigAttachFilename(VmString &out);
    const char *p7mSigAttachFilename();
    void put_P7mSigAttachFilename(const char *text);
    ///@}
    ///@{
    /// The file name of the detached signature of a multipart/signed e-mail. Default "smime.p7s".
    void get_P7sSigAttachFilename(VmString &out);
    const char *p7sSigAttachFilename();
    void put_P7sSigAttachFilename(const char *text);
    ///@}
    ///@{
    /// The POP3 commands and replies of this handle (the password written as "****"), until
    /// ClearPop3SessionLog. It keeps at most the last 1 MiB (1048576 bytes): past that the oldest
    /// lines are dropped (a cut leaves about 896 KiB, starting at a whole line).
    void get_Pop3SessionLog(VmString &out);
    const char *pop3SessionLog();
    ///@}
    ///@{
    /// The POP3 password; stored trimmed and encrypted in memory. SetPassword("pop3", ...) takes it from a
    /// VmSecureString. Default empty.
    void get_PopPassword(VmString &out);
    const char *popPassword();
    void put_PopPassword(const char *text);
    ///@}
    ///@{
    /// PopPassword as base64 of its UTF-8 bytes; setting it decodes the base64 and stores the result as
    /// the password.
    void get_PopPasswordBase64(VmString &out);
    const char *popPasswordBase64();
    void put_PopPasswordBase64(const char *text);
    ///@}
    ///@{
    /// The POP3 user name. A change makes the next call log in anew. Default empty.
    void get_PopUsername(VmString &out);
    const char *popUsername();
    void put_PopUsername(const char *text);
    ///@}
    ///@{
    /// Forces the SMTP login method: "LOGIN", "PLAIN", "CRAM-MD5", "NTLM", "XOAUTH2" (or "OAUTH2"),
    /// or "NONE" (no login at all). Stored trimmed and upper-cased; a list with spaces keeps the first of
    /// LOGIN, PLAIN, NTLM it names (else empty). Empty (default): chosen from the methods the server
    /// lists: XOAUTH2 when OAuth2AccessToken is set, else LOGIN, NTLM, CRAM-MD5, PLAIN in that order
    /// (LOGIN when it lists none). Without SmtpUsername, or without SmtpPassword and token, no login is
    /// tried at all.
    void get_SmtpAuthMethod(VmString &out);
    const char *smtpAuthMethod();
    void put_SmtpAuthMethod(const char *text);
    ///@}
    ///@{
    /// Why the last SMTP call failed, one word: "Success"; "Failed" (no more specific reason);
    /// "NoSmtpHostname" (SmtpHost empty); "ConnectFailed" (no connection: see ConnectFailReason);
    /// "GreetingError" (no or a bad greeting or EHLO/HELO); "StartTlsFailed" (STARTTLS refused or failed,
    /// or credentials would have gone out in clear); "NoCredentials" (the forced method needs a user name
    /// and password or token); "AuthFailure" (the server refused the login); "NoFrom" (no sender);
    /// "FromFailure" (MAIL FROM refused); "NoRecipients" (none given); "NoValidRecipients" (every RCPT
    /// refused); "SomeBadRecipients" (some refused; see GetBadEmailAddrs); "DataFailure" (DATA or the end
    /// of data refused); "RenderFailed" (the e-mail could not be made into MIME, S/MIME included);
    /// "Timeout" (ReadTimeout); "ConnectionLost"; "Aborted" (by the application); "InternalFailure".
    /// The POP3 session methods set it to "Success" or "Failed" as well.
    void get_SmtpFailReason(VmString &out);
    const char *smtpFailReason();
    ///@}
    ///@{
    /// The SMTP server's host name or IP address. Stored lower-cased, without "http://", "https://" and
    /// '/'. Default "localhost".
    void get_SmtpHost(VmString &out);
    const char *smtpHost();
    void put_SmtpHost(const char *text);
    ///@}
    ///@{
    /// The Windows domain of an NTLM SMTP login. Default empty.
    void get_SmtpLoginDomain(VmString &out);
    const char *smtpLoginDomain();
    void put_SmtpLoginDomain(const char *text);
    ///@}
    ///@{
    /// The SMTP password, held encrypted in memory. SetPassword("smtp", ...) takes it from a
    /// VmSecureString. Default empty.
    void get_SmtpPassword(VmString &out);
    const char *smtpPassword();
    void put_SmtpPassword(const char *text);
    ///@}
    ///@{
    /// The SMTP commands and replies of the current connection (credentials written as
    /// "{PasswordOrCredentials}"), until ClearSmtpSessionLog or a new connection. It keeps at
    /// most the last 1 MiB (1048576 bytes): on a connection kept for many sends the oldest
    /// lines are dropped (a cut leaves about 896 KiB, starting at a whole line), so the latest
    /// exchange is always there whole.
    void get_SmtpSessionLog(VmString &out);
    const char *smtpSessionLog();
    ///@}
    ///@{
    /// The SMTP login name. Default empty (no login).
    void get_SmtpUsername(VmString &out);
    const char *smtpUsername();
    void put_SmtpUsername(const char *text);
    ///@}
    ///@{
    /// The host name or IP address of the SOCKS proxy (used when SocksVersion is 4 or 5). Default empty.
    void get_SocksHostname(VmString &out);
    const char *socksHostname();
    void put_SocksHostname(const char *text);
    ///@}
    ///@{
    /// The SOCKS5 password (RFC 1929, sent in clear to the proxy). Default empty.
    void get_SocksPassword(VmString &out);
    const char *socksPassword();
    void put_SocksPassword(const char *text);
    ///@}
    ///@{
    /// The SOCKS user name (SOCKS4 user id, SOCKS5 login). Default empty.
    void get_SocksUsername(VmString &out);
    const char *socksUsername();
    void put_SocksUsername(const char *text);
    ///@}
    ///@{
    /// The TLS cipher suites offered, as a comma-separated list. Empty (default): the usual suites
    /// without RC4, DES and 3DES; "all": every suite; "best-practices": no legacy cipher and RSA keys of
    /// 1024 bits or more. Otherwise each word adds suites: a suite name beginning "TLS_", "AES",
    /// "AES128", "AES256", "3DES", "RC4", "GCM"; "rsa1024", "rsa2048" set the smallest RSA server key
    /// accepted (default 1024).
    void get_SslAllowedCiphers(VmString &out);
    const char *sslAllowedCiphers();
    void put_SslAllowedCiphers(const char *text);
    ///@}
    ///@{
    /// The TLS versions a connection may use: "DEFAULT" (TLS 1.2 and 1.3), "TLS 1.0 or higher",
    /// "TLS 1.1 or higher", "TLS 1.2 or higher", exactly "SSL 3.0", "TLS 1.0", "TLS 1.1" or "TLS 1.2",
    /// "TLS 1.0 or lower", "TLS 1.1 or lower". TLS 1.0 and 1.1 are used only when named. Unknown text
    /// stores "DEFAULT".
    void get_SslProtocol(VmString &out);
    const char *sslProtocol();
    void put_SslProtocol(const char *text);
    ///@}
    ///@{
    /// The cipher suite that the last TLS handshake chose (empty until one completes).
    void get_TlsCipherSuite(VmString &out);
    const char *tlsCipherSuite();
    ///@}
    ///@{
    /// Public-key pins of the TLS server: "hashAlg, encoding, pin1, pin2, ..." (such as "sha256,
    /// base64, ..."): the hash of the server certificate's SubjectPublicKeyInfo must be one of the pins,
    /// else the connection fails (ConnectFailReason 126). Empty (default): no pinning.
    void get_TlsPinSet(VmString &out);
    const char *tlsPinSet();
    void put_TlsPinSet(const char *text);
    ///@}
    ///@{
    /// The TLS version that the last TLS handshake chose, such as "TLS 1.3" (empty until one completes).
    void get_TlsVersion(VmString &out);
    const char *tlsVersion();
    ///@}
    ///@{
    /// Keywords for rare needs: "SendQ" (SendEmail hands the e-mail to the mail-queue service like SendQ
    /// instead of sending it), "TlsNoClientRootCert", "DisableTls13", "TLS_NO_GCM", "TLS_NO_DHE",
    /// "TLS_NO_ECDHE"; "SingleThreaded" and "MultiThreaded" switch the locks of the whole process.
    /// Default empty.
    void get_UncommonOptions(VmString &out);
    const char *uncommonOptions();
    void put_UncommonOptions(const char *text);
    ///@}

    // ---------------- Methods ----------------
    /// Adds the certificates and private keys of PFX (PKCS#12) bytes to this handle's certificate store,
    /// for S/MIME signing and decryption. False for wrong data or password.
    bool AddPfxSourceData(VmByteData &pfx, const char *password);
    /// As AddPfxSourceData, from a PFX file.
    bool AddPfxSourceFile(const char *path, const char *password);
    /// The number of messages in the POP3 mailbox (one STAT per session), logging in when needed; -1 on
    /// failure. Leaves LastMethodSuccess alone. Async twin: CheckMailAsync (GetResultInt).
    int CheckMail();
    /// Empties the list of refused recipients (GetBadEmailAddrs).
    void ClearBadEmailAddresses();
    /// Empties Pop3SessionLog.
    void ClearPop3SessionLog();
    /// Empties SmtpSessionLog.
    void ClearSmtpSessionLog();
    /// Ends the SMTP connection with QUIT. True also without a connection. Async twin:
    /// CloseSmtpConnectionAsync.
    bool CloseSmtpConnection();
    /// Downloads the e-mails of the POP3 mailbox (MaxCount, SizeLimit and Filter apply) without deleting
    /// them; a new bundle the caller deletes, or null. Async twin: CopyMailAsync.
    VmEmailBundle *CopyMail();
    /// Deletes, by their X-UIDL fields, the messages of the bundle's e-mails (see ImmediateDelete for
    /// when the server removes them). Async twin: DeleteBundleAsync.
    bool DeleteBundle(VmEmailBundle &bundle);
    /// Deletes message number msgNum (1-based, of the current session, which must already be open:
    /// Pop3BeginSession). Warning: numbers change between sessions; prefer DeleteByUidl. Async twin:
    /// DeleteByMsgnumAsync.
    bool DeleteByMsgnum(int msgNum);
    /// Deletes the message with that UIDL (QUIT follows when ImmediateDelete is on); false when the UIDL is
    /// not in the mailbox. Async twin: DeleteByUidlAsync.
    bool DeleteByUidl(const char *uidl);
    /// Deletes the message the e-mail was downloaded from (by its X-UIDL field); true when it is already
    /// gone. Async twin: DeleteEmailAsync.
    bool DeleteEmail(VmEmail &email);
    /// Deletes the messages with those UIDLs. Async twin: DeleteMultipleAsync.
    bool DeleteMultiple(VmStringArray &uidls);
    /// Downloads message number msgNum (1-based) of the open session (Pop3BeginSession first) as a new
    /// e-mail the caller deletes, or null. Async twin: FetchByMsgnumAsync.
    VmEmail *FetchByMsgnum(int msgNum);
    /// Downloads the message with that UIDL as a new e-mail the caller deletes (S/MIME unwrapped by
    /// AutoUnwrapSecurity), or null. Async twin: FetchEmailAsync.
    VmEmail *FetchEmail(const char *uidl);
    /// Downloads the MIME bytes of the message with that UIDL. Async twin: FetchMimeAsync
    /// (GetResultBytes).
    bool FetchMime(const char *uidl, VmByteData &mime);
    /// As FetchMime, into bd. Async twin: FetchMimeBdAsync.
    bool FetchMimeBd(const char *uidl, VmBinData &bd);
    /// Downloads the MIME bytes of message number msgNum (1-based) of the open session. Async twin:
    /// FetchMimeByMsgnumAsync (GetResultBytes).
    bool FetchMimeByMsgnum(int msgNum, VmByteData &mime);
    /// Downloads the messages with those UIDLs as a new bundle the caller deletes (Filter does not apply);
    /// a download that stops at a failed message returns what it gathered, with LastMethodSuccess false.
    /// Async twin: FetchMultipleAsync.
    VmEmailBundle *FetchMultiple(VmStringArray &uidls);
    /// Downloads the headers and the first numBodyLines body lines (POP3 TOP; at least one: 0 or less sends
    /// TOP n 1) of the messages with those UIDLs as a new bundle the caller deletes. Async twin:
    /// FetchMultipleHeadersAsync.
    VmEmailBundle *FetchMultipleHeaders(VmStringArray &uidls, int numBodyLines);
    /// Downloads the MIME text of the messages with those UIDLs as a new string array the caller deletes.
    /// Async twin: FetchMultipleMimeAsync.
    VmStringArray *FetchMultipleMime(VmStringArray &uidls);
    /// Downloads the header and the first numBodyLines body lines (POP3 TOP; at least one: 0 or less sends
    /// TOP n 1) of message number msgNum (1-based) as a new e-mail the caller deletes. Async twin:
    /// FetchSingleHeaderAsync.
    VmEmail *FetchSingleHeader(int numBodyLines, int msgNum);
    /// As FetchSingleHeader, by UIDL (the first numBodyLines body lines, at least one). Async twin:
    /// FetchSingleHeaderByUidlAsync.
    VmEmail *FetchSingleHeaderByUidl(int numBodyLines, const char *uidl);
    /// Downloads the headers and the first numBodyLines body lines (POP3 TOP; at least one: 0 or less sends
    /// TOP n 1) of every message (the first MaxCount; Filter applies) as a new bundle the caller deletes.
    /// Async twin: GetAllHeadersAsync.
    VmEmailBundle *GetAllHeaders(int numBodyLines);
    /// The recipients the last send found refused, as a new string array the caller deletes.
    VmStringArray *GetBadEmailAddrs();
    /// Downloads the full e-mail of a header-only e-mail (from GetAllHeaders...) as a new e-mail the caller
    /// deletes. Async twin: GetFullEmailAsync.
    VmEmail *GetFullEmail(VmEmail &email);
    /// As GetAllHeaders (the first numBodyLines body lines, at least one) for the messages fromIndex to
    /// toIndex (0-based, both included; clamped to the mailbox). Async twin: GetHeadersAsync.
    VmEmailBundle *GetHeaders(int numBodyLines, int fromIndex, int toIndex);
    /// As CheckMail: the number of messages, -1 on failure. Leaves LastMethodSuccess alone. Async twin:
    /// GetMailboxCountAsync (GetResultInt).
    int GetMailboxCount();
    ///@{
    /// An XML report of the mailbox: count, size and each message's number, UIDL and size. Async twin:
    /// GetMailboxInfoXmlAsync (GetResultString).
    bool GetMailboxInfoXml(VmString &xml);
    const char *getMailboxInfoXml();
    const char *mailboxInfoXml();
    ///@}
    /// The total size of the POP3 mailbox in bytes (STAT); 0 on failure. Sets LastMethodSuccess false.
    /// Async twin: GetMailboxSizeAsync (GetResultInt).
    unsigned long GetMailboxSize();
    /// The TLS certificate of the POP3 server (a new handle the caller deletes); null without a TLS
    /// connection.
    VmCert *GetPop3SslServerCert();
    /// The recipients the last send was accepted for, as a new string array the caller deletes.
    VmStringArray *GetSentToEmailAddrs();
    /// The size in bytes of the message with that UIDL; 0 when it is not found. Leaves LastMethodSuccess
    /// alone. Async twin: GetSizeByUidlAsync (GetResultInt).
    int GetSizeByUidl(const char *uidl);
    /// The TLS certificate of the SMTP server (a new handle the caller deletes); null without a TLS
    /// connection.
    VmCert *GetSmtpSslServerCert();
    /// The UIDLs of every message as a new string array the caller deletes; null on failure or when the
    /// server has no UIDL command. Async twin: GetUidlsAsync.
    VmStringArray *GetUidls();
    /// Connects (when needed) and tells whether the SMTP server offers DSN (RFC 3461). Leaves
    /// LastMethodSuccess alone. Async twin: IsSmtpDsnCapableAsync.
    bool IsSmtpDsnCapable();
    /// Loads an .eml file as a new e-mail the caller deletes (S/MIME unwrapped by AutoUnwrapSecurity).
    VmEmail *LoadEml(const char *path);
    /// Loads an mbox file as a new bundle the caller deletes (Filter applies).
    VmEmailBundle *LoadMbx(const char *path);
    /// Loads MIME text as a new e-mail the caller deletes.
    VmEmail *LoadMime(const char *mimeText);
    /// Loads a mail-queue file (as SendQ writes it) as a new e-mail the caller deletes.
    VmEmail *LoadQueuedEmail(const char *path);
    /// Loads an e-mail saved as XML (file) as a new e-mail the caller deletes.
    VmEmail *LoadXmlEmail(const char *path);
    /// Loads an e-mail saved as XML (text) as a new e-mail the caller deletes.
    VmEmail *LoadXmlEmailString(const char *xmlText);
    /// Loads a bundle saved as XML (file) as a new bundle the caller deletes (Filter applies).
    VmEmailBundle *LoadXmlFile(const char *path);
    /// Loads a bundle saved as XML (text) as a new bundle the caller deletes (Filter applies).
    VmEmailBundle *LoadXmlString(const char *xmlText);
    ///@{
    /// The preferred mail exchanger (lowest MX preference) of the address's domain, by DNS.
    bool MxLookup(const char *emailAddress, VmString &hostname);
    const char *mxLookup(const char *emailAddress);
    ///@}
    /// Every mail exchanger of the address's domain in preference order, as a new string array the caller
    /// deletes.
    VmStringArray *MxLookupAll(const char *emailAddress);
    /// Connects to the SMTP server and logs in (as SmtpConnect, then SmtpAuthenticate); the connection
    /// stays open for the sends. A failed greeting is tried once more on a new connection, so a silent
    /// server costs twice ReadTimeout. Async twin: OpenSmtpConnectionAsync.
    bool OpenSmtpConnection();
    /// Logs in on the connection Pop3Connect opened (no AutoFix, no connect). Async twin:
    /// Pop3AuthenticateAsync.
    bool Pop3Authenticate();
    /// Connects to the POP3 server and logs in, or keeps the session that is open for the same host and
    /// user. Async twin: Pop3BeginSessionAsync.
    bool Pop3BeginSession();
    /// Connects to the POP3 server (greeting, STLS as configured) without logging in. Async twin:
    /// Pop3ConnectAsync.
    bool Pop3Connect();
    /// Ends the POP3 session with QUIT, which commits the marked deletions; true when no session is open.
    /// Async twin: Pop3EndSessionAsync.
    bool Pop3EndSession();
    /// Closes the POP3 connection without QUIT: messages marked for deletion stay on the server (an SSH
    /// tunnel stays open). Always true; leaves LastMethodSuccess alone. Async twin:
    /// Pop3EndSessionNoQuitAsync.
    bool Pop3EndSessionNoQuit();
    /// Sends NOOP (keeps the session alive). Async twin: Pop3NoopAsync.
    bool Pop3Noop();
    /// Sends RSET: the deletion marks of the session are cleared. Async twin: Pop3ResetAsync.
    bool Pop3Reset();
    ///@{
    /// Sends one POP3 command line (in charset) and answers the server's reply. Async twin:
    /// Pop3SendRawCommandAsync (GetResultString).
    bool Pop3SendRawCommand(const char *command, const char *charset, VmString &response);
    const char *pop3SendRawCommand(const char *command, const char *charset);
    ///@}
    /// Sends a plain-text e-mail in one call through smtpHost (used for this call only; SmtpHost is
    /// put back); toAddrs is a comma-separated list. Async twin: QuickSendAsync.
    bool QuickSend(const char *fromAddr, const char *toAddrs, const char *subject, const char *body,
                   const char *smtpHost);
    ///@{
    /// The e-mail as the MIME text SendEmail would send (new Message-ID, S/MIME signing and encryption
    /// applied); sends nothing.
    bool RenderToMime(VmEmail &email, VmString &mimeText);
    const char *renderToMime(VmEmail &email);
    ///@}
    /// As RenderToMime, into bd.
    bool RenderToMimeBd(VmEmail &email, VmBinData &bd);
    /// As RenderToMime, as bytes.
    bool RenderToMimeBytes(VmEmail &email, VmByteData &mimeBytes);
    /// As RenderToMime, into sb.
    bool RenderToMimeSb(VmEmail &email, VmStringBuilder &sb);
    /// Sends every e-mail of the bundle over one connection; false when any failed. Async twin:
    /// SendBundleAsync.
    bool SendBundle(VmEmailBundle &bundle);
    /// Sends the e-mail to its To, Cc and Bcc recipients: connects and logs in when needed, or reuses the
    /// open connection (kept up to 60 seconds idle), which stays open afterwards. A new connection
    /// whose greeting fails is tried once more, so a silent server costs twice ReadTimeout. SmtpFailReason,
    /// LastSmtpStatus, GetBadEmailAddrs and GetSentToEmailAddrs tell the outcome. The other Send...
    /// methods connect the same way. Async twin: SendEmailAsync.
    bool SendEmail(VmEmail &email);
    /// Sends MIME text as it stands from fromAddr to recipients (a comma-separated list; the header's own
    /// To and Cc are not read). Async twin: SendMimeAsync.
    bool SendMime(const char *fromAddr, const char *recipients, const char *mimeText);
    /// As SendMime with the MIME bytes of mimeData. Async twin: SendMimeBdAsync.
    bool SendMimeBd(const char *fromAddr, const char *recipients, VmBinData &mimeData);
    /// As SendMime with MIME bytes. Async twin: SendMimeBytesAsync.
    bool SendMimeBytes(const char *fromAddr, const char *recipients, VmByteData &mimeBytes);
    /// As SendMimeBytes, handed to the mail-queue service (a file in its queue directory) instead of
    /// sent; LastSendQFilename names the file.
    bool SendMimeBytesQ(const char *fromAddr, const char *recipients, VmByteData &mimeBytes);
    /// As SendMime, handed to the mail-queue service instead of sent.
    bool SendMimeQ(const char *fromAddr, const char *recipients, const char *mimeText);
    /// Sends MIME text to every address of a file with one address per line (SendIndividual applies).
    /// Async twin: SendMimeToListAsync.
    bool SendMimeToList(const char *fromAddr, const char *distListFilename, const char *mimeText);
    /// Hands the e-mail to the separate mail-queue service: writes it, with this handle's SMTP settings
    /// (the passwords encrypted), as a file into the service's queue directory; nothing is sent here.
    /// LastSendQFilename names the file.
    bool SendQ(VmEmail &email);
    /// As SendQ, into queueDirOrPath (a directory, or the file to write).
    bool SendQ2(VmEmail &email, const char *queueDirOrPath);
    /// Sends the e-mail to each address of recipients (SendIndividual applies). Async twin:
    /// SendToDistributionListAsync.
    bool SendToDistributionList(VmEmail &email, VmStringArray &recipients);
    /// Adds the certificate (with its private key, where it has one) to the certificates used to decrypt
    /// S/MIME e-mails.
    bool SetDecryptCert(VmCert &cert);
    /// As SetDecryptCert with the private key given apart; false when the key does not fit.
    bool SetDecryptCert2(VmCert &cert, VmPrivateKey &key);
    /// Sets a password from a secure string: the POP3 password when protocol contains "pop" (any case),
    /// otherwise the SMTP password.
    bool SetPassword(const char *protocol, VmSecureString &password);
    /// Installs a client certificate (it must hold its private key) for TLS servers that ask for one.
    /// False leaves no client certificate.
    bool SetSslClientCert(VmCert &cert);
    /// As SetSslClientCert from PEM text or a PEM file; password decrypts an encrypted key.
    bool SetSslClientCertPem(const char *pemDataOrPath, const char *password);
    /// As SetSslClientCert from a PFX (PKCS#12) file and its password.
    bool SetSslClientCertPfx(const char *pfxPath, const char *password);
    /// Logs in on the open SMTP connection (SmtpAuthMethod, SmtpUsername, SmtpPassword or
    /// OAuth2AccessToken). Async twin: SmtpAuthenticateAsync.
    bool SmtpAuthenticate();
    /// Connects to the SMTP server (greeting, EHLO, TLS as configured) without logging in. When the
    /// greeting fails (none within ReadTimeout, or a refusing reply) it connects once more and waits
    /// again: a server that accepts and stays silent costs twice ReadTimeout (60 seconds with the
    /// defaults; once with SmtpSsl, whose TLS handshake fails first). Async twin: SmtpConnectAsync.
    bool SmtpConnect();
    /// Sends NOOP on the open SMTP connection. Async twin: SmtpNoopAsync.
    bool SmtpNoop();
    /// Sends RSET on the open SMTP connection. Async twin: SmtpResetAsync.
    bool SmtpReset();
    ///@{
    /// Sends one SMTP command line (in charset; encodeBase64 sends it base64-encoded) on the open
    /// connection and answers the reply. One CRLF at the end is dropped; a command that holds CR or
    /// LF anywhere else (sent as it stands, not base64) is refused: false, and it is not sent.
    /// Async twin: SmtpSendRawCommandAsync (GetResultString).
    bool SmtpSendRawCommand(const char *command, const char *charset, bool encodeBase64, VmString &response);
    const char *smtpSendRawCommand(const char *command, const char *charset, bool encodeBase64);
    ///@}
    /// Authenticates the SSH tunnel with a private key. Async twin: SshAuthenticatePkAsync.
    bool SshAuthenticatePk(const char *sshLogin, VmSshKey &privateKey);
    /// Authenticates the SSH tunnel with a password; false without a tunnel. Async twin:
    /// SshAuthenticatePwAsync.
    bool SshAuthenticatePw(const char *sshLogin, const char *sshPassword);
    /// Ends the SSH tunnel of both sides; true also without one. Async twin: SshCloseTunnelAsync.
    bool SshCloseTunnel();
    /// Opens an SSH connection to sshHostname:sshPort (then SshAuthenticatePw or SshAuthenticatePk);
    /// from then on SMTP and POP3 connect as channels through it. Async twin: SshOpenTunnelAsync.
    bool SshOpenTunnel(const char *sshHostname, int sshPort);
    /// As CopyMail, and deletes each e-mail returned from the server (QUIT at the end when ImmediateDelete
    /// is on). Warning: the messages are gone from the server. Async twin: TransferMailAsync.
    VmEmailBundle *TransferMail();
    /// As FetchMultipleMime, and deletes each message fetched from the server. Async twin:
    /// TransferMultipleMimeAsync.
    VmStringArray *TransferMultipleMime(VmStringArray &uidls);
    /// Adds the certificates and keys of the vault to those used for S/MIME.
    bool UseCertVault(VmXmlCertVault &vault);
    /// Runs SMTP and POP3 through the SSH connection of a connected and authenticated VmSsh.
    bool UseSsh(VmSsh &ssh);
    /// Runs SMTP and POP3 through the SSH tunnel of a VmSocket.
    bool UseSshTunnel(VmSocket &tunnel);
    /// Tells whether a connection to the POP3 server can be made (no login). Leaves LastMethodSuccess
    /// alone. Async twin: VerifyPopConnectionAsync.
    bool VerifyPopConnection();
    /// Tells whether a POP3 login succeeds (a session already open is closed first, without QUIT).
    /// Leaves LastMethodSuccess alone. Async twin: VerifyPopLoginAsync.
    bool VerifyPopLogin();
    /// Asks the SMTP server (MAIL FROM and RCPT, no DATA) whether it accepts the e-mail's recipients; the
    /// refused ones go to badAddrs. Async twin: VerifyRecipsAsync.
    bool VerifyRecips(VmEmail &email, VmStringArray &badAddrs);
    /// Tells whether a connection to the SMTP server can be made (no login); connects as SmtpConnect
    /// does (a failed greeting is tried once more). Leaves LastMethodSuccess alone. Async twin:
    /// VerifySmtpConnectionAsync.
    bool VerifySmtpConnection();
    /// Tells whether the SMTP login succeeds; connects as SmtpConnect does (a failed greeting is tried
    /// once more). Leaves LastMethodSuccess alone. Async twin: VerifySmtpLoginAsync.
    bool VerifySmtpLogin();

    // ---------------- Async twins ----------------
    ///@{
    /// Each XAsync twin of method X takes X's parameters less its output and answers a new VmTask
    /// (the caller deletes it), or null when this handle or a handle argument is not valid.
    /// Nothing runs until the task is run (VmTask::Run); the task keeps this object and its object
    /// arguments alive until it is deleted, and X runs on a worker thread (EmailReceived events
    /// too). A VmByteData argument's bytes move into the task. The result, once the task is done:
    /// bool methods VmTask::GetResultBool; CheckMail, GetMailboxCount, GetMailboxSize and
    /// GetSizeByUidl GetResultInt; FetchMime and FetchMimeByMsgnum GetResultBytes; the text methods
    /// (GetMailboxInfoXml, Pop3SendRawCommand, SmtpSendRawCommand) GetResultString; methods
    /// answering a VmEmail, VmEmailBundle or VmStringArray: LoadTaskResult of a new handle of that
    /// class. The Async call leaves LastMethodSuccess alone.
    VmTask *CheckMailAsync();
    VmTask *CloseSmtpConnectionAsync();
    VmTask *CopyMailAsync();
    VmTask *DeleteBundleAsync(VmEmailBundle &bundle);
    VmTask *DeleteByMsgnumAsync(int msgNum);
    VmTask *DeleteByUidlAsync(const char *uidl);
    VmTask *DeleteEmailAsync(VmEmail &email);
    VmTask *DeleteMultipleAsync(VmStringArray &uidls);
    VmTask *FetchByMsgnumAsync(int msgNum);
    VmTask *FetchEmailAsync(const char *uidl);
    VmTask *FetchMimeAsync(const char *uidl);
    VmTask *FetchMimeBdAsync(const char *uidl, VmBinData &bd);
    VmTask *FetchMimeByMsgnumAsync(int msgNum);
    VmTask *FetchMultipleAsync(VmStringArray &uidls);
    VmTask *FetchMultipleHeadersAsync(VmStringArray &uidls, int numBodyLines);
    VmTask *FetchMultipleMimeAsync(VmStringArray &uidls);
    VmTask *FetchSingleHeaderAsync(int numBodyLines, int msgNum);
    VmTask *FetchSingleHeaderByUidlAsync(int numBodyLines, const char *uidl);
    VmTask *GetAllHeadersAsync(int numBodyLines);
    VmTask *GetFullEmailAsync(VmEmail &email);
    VmTask *GetHeadersAsync(int numBodyLines, int fromIndex, int toIndex);
    VmTask *GetMailboxCountAsync();
    VmTask *GetMailboxInfoXmlAsync();
    VmTask *GetMailboxSizeAsync();
    VmTask *GetSizeByUidlAsync(const char *uidl);
    VmTask *GetUidlsAsync();
    VmTask *IsSmtpDsnCapableAsync();
    VmTask *OpenSmtpConnectionAsync();
    VmTask *Pop3AuthenticateAsync();
    VmTask *Pop3BeginSessionAsync();
    VmTask *Pop3ConnectAsync();
    VmTask *Pop3EndSessionAsync();
    VmTask *Pop3EndSessionNoQuitAsync();
    VmTask *Pop3NoopAsync();
    VmTask *Pop3ResetAsync();
    VmTask *Pop3SendRawCommandAsync(const char *command, const char *charset);
    VmTask *QuickSendAsync(const char *fromAddr, const char *toAddrs, const char *subject, const char *body,
                           const char *smtpHost);
    VmTask *SendBundleAsync(VmEmailBundle &bundle);
    VmTask *SendEmailAsync(VmEmail &email);
    VmTask *SendMimeAsync(const char *fromAddr, const char *recipients, const char *mimeText);
    VmTask *SendMimeBdAsync(const char *fromAddr, const char *recipients, VmBinData &mimeData);
    VmTask *SendMimeBytesAsync(const char *fromAddr, const char *recipients, VmByteData &mimeBytes);
    VmTask *SendMimeToListAsync(const char *fromAddr, const char *distListFilename, const char *mimeText);
    VmTask *SendToDistributionListAsync(VmEmail &email, VmStringArray &recipients);
    VmTask *SmtpAuthenticateAsync();
    VmTask *SmtpConnectAsync();
    VmTask *SmtpNoopAsync();
    VmTask *SmtpResetAsync();
    VmTask *SmtpSendRawCommandAsync(const char *command, const char *charset, bool encodeBase64);
    VmTask *SshAuthenticatePkAsync(const char *sshLogin, VmSshKey &privateKey);
    VmTask *SshAuthenticatePwAsync(const char *sshLogin, const char *sshPassword);
    VmTask *SshCloseTunnelAsync();
    VmTask *SshOpenTunnelAsync(const char *sshHostname, int sshPort);
    VmTask *TransferMailAsync();
    VmTask *TransferMultipleMimeAsync(VmStringArray &uidls);
    VmTask *VerifyPopConnectionAsync();
    VmTask *VerifyPopLoginAsync();
    VmTask *VerifyRecipsAsync(VmEmail &email, VmStringArray &badAddrs);
    VmTask *VerifySmtpConnectionAsync();
    VmTask *VerifySmtpLoginAsync();
    ///@}

private:
    VmMailMan(const VmMailMan &) = delete;
    VmMailMan &operator=(const VmMailMan &) = delete;
};
