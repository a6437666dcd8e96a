#pragma once
// The declarations below are checked against the table of members of tools/vmftp2/gen_vmftp2.py,
// which generates their definitions: a member added or changed goes into the table and here.

#include "../api/VmMultiByteBase.h"
#include "../system/WinTime.h"

class VmBinData;
class VmByteData;
class VmCert;
class VmDateTime;
class VmFtp2Progress;
class VmSecureString;
class VmStream;
class VmString;
class VmStringBuilder;
class VmTask;

/**
 * The FTP and FTPS client (explicit AUTH TLS or implicit TLS), with directory listings and tree transfers.
 *
 * @code
 * #include <cstdio>
 * #include <velmora/ftp/VmFtp2.h>
 *
 * VmFtp2 ftp;
 * ftp.put_Hostname("ftp.example.com");
 * ftp.put_Username("alice");
 * ftp.put_Password("secret");
 * ftp.put_AuthTls(true);                 // explicit TLS on port 21 (Ssl + Port 990: implicit)
 * if (!ftp.Connect()) {
 *     std::printf("%d %s\n", ftp.get_ConnectFailReason(), ftp.lastErrorText());
 *     return 1;
 * }
 * ftp.ChangeRemoteDir("upload");
 * if (!ftp.PutFile("/tmp/report.pdf", "report.pdf"))
 *     std::printf("%s\n", ftp.lastErrorText());
 * ftp.GetFile("notes.txt", "/tmp/notes.txt");
 * ftp.Disconnect();
 * @endcode
 *
 * A char handle of the VmMultiByteBase pattern: text by the Utf8 flag, a VmFtp2Progress callback object,
 * and an Async twin for every long-running method (a VmTask the caller owns and runs).
 *
 * LastMethodSuccess: a bool method sets it to its result (also the ones with text, byte,
 * object or time out arguments); GetDirCount sets it true for a count of 0 or more; the
 * methods returning a new VmDateTime or VmCert set it true exactly when they return one;
 * SetOldestDate, SetOldestDateStr, SetSslCertRequirement, ClearDirCache, ClearSessionLog and
 * SleepMs set it true; GetSize64 and GetSizeByName64 set it false; GetSize, GetSizeByName,
 * DeleteMatching, MGetFiles, MPutFiles, DetermineProxyMethod, GetIsDirectory,
 * GetIsSymbolicLink, the properties, the Async twins, LoadTaskCaller and the callback
 * accessors leave it alone.
 *
 * A handle without a valid FTP object answers false, -1 or null, leaves LastMethodSuccess
 * alone and does nothing. The lower-case forms answer text from the handle's ring of ten
 * result strings (valid until the tenth following such call); a method's form answers null
 * when the method fails. SYSTEMTIME values are local time, FILETIME values UTC.
 *
 * The object's own background transfers (AsyncGetFileStart and the like) are not offered
 * here; the byte counters they and every transfer update are.
 *
 * Security of the control channel (the login and the commands) and of the data connections (file
 * contents and listings):
 * - plain FTP (default: Ssl, AuthTls and AuthSsl false): everything, the password included, goes in clear;
 * - implicit TLS: Ssl true, usually with Port 990; TLS starts as soon as the TCP connection is made;
 * - explicit TLS: AuthTls (AUTH TLS) or AuthSsl (AUTH SSL) true, usually on Port 21; the connection
 *   starts in clear and is turned to TLS before the login (followed by PBSZ 0 and PROT P);
 * - the data connections follow DataProtection ("control", the default: protected exactly when the
 *   control channel is; "private": always protected; "clear": never);
 * - AutoFix (default true) corrects the combination from the port before connecting (see get_AutoFix).
 * ClearControlChannel (CCC) turns a secured control channel back to clear text after the login;
 * ConvertToTls secures a connection already made.
 *
 * Data connections are passive by default (Passive true: PASV, or EPSV with UseEpsv); active mode
 * (Passive false) sends PORT, or EPRT for IPv6, and waits for the server to connect back. Transfers are
 * binary (TYPE I) unless SetTypeAscii was called. Timeouts: ConnectTimeout and ReadTimeout are whole
 * seconds; IdleTimeoutMs, HeartbeatMs and SleepMs are milliseconds. The inherited dispose() closes the
 * control connection at once, without QUIT.
 */
class VmFtp2 : public VmClassWithCallbacks {
public:
    /// Creates the handle and its implementation object (an FTP object with the defaults given for each property).
    VmFtp2();
    /// Releases the handle's reference; the object is destroyed unless a task still holds it. A background transfer
    /// of the object that is still running is asked to stop (it ends on its own thread).
    ~VmFtp2() override;
    /// A new handle on the heap, which the caller deletes; null when memory runs out.
    static VmFtp2 *createNew();
    /// Adopts impl (a velmora::ClsFtp2 whose reference the handle takes over); null or the object already held
    /// changes nothing. For the library's own use (task results, objects returned by other handles).
    void inject(void *impl);

    ///@{
    /// The callback object that receives progress events, abort checks, the begin/end events of each file and the
    /// questions before each directory entered or file deleted (not owned: the application keeps it alive while
    /// attached; null: none). Events arrive on the calling thread, or on the pool thread for a task.
    VmFtp2Progress *get_EventCallbackObject() const;
    void put_EventCallbackObject(VmFtp2Progress *progress);
    ///@}
    /// Makes the FTP object that ran the task (an Async twin of any VmFtp2) this handle's object, so its properties
    /// and listing can be read here; false for a task of another component (the handle keeps its object).
    bool LoadTaskCaller(VmTask &task);
    /// Suspends the calling thread for ms milliseconds. Sets LastMethodSuccess true.
    void SleepMs(int ms);

    // ---- Properties ----
    ///@{
    /// The FTP server's host name or IP address. Default empty. On setting, 7-bit text is trimmed, lower-cased,
    /// stripped of every "/" and of a leading "ftp:" (so "ftp://Host/" becomes "host"); setting clears
    /// ConnectVerified and LoginVerified. With ProxyMethod not 0 this is the server the FTP proxy is asked to reach.
    void get_Hostname(VmString &out);
    const char *hostname();
    void put_Hostname(const char *v);
    ///@}
    ///@{
    /// The login user name. Default "anonymous". Empty: Connect logs in with no command at all. The value "site-auth"
    /// (any case) makes the login the single command SITE AUTH instead of USER/PASS. Setting clears LoginVerified.
    void get_Username(VmString &out);
    const char *username();
    void put_Username(const char *v);
    ///@}
    ///@{
    /// The login password (held encrypted; reading gives it back in plain text). Default "qelt" (for anonymous
    /// login). Warning: without TLS (Ssl, AuthTls or AuthSsl) it is sent in clear. A one-time-password challenge
    /// (otp-md4, otp-md5, otp-sha1 "required for skey") is answered with the computed response instead. Setting
    /// clears LoginVerified.
    void get_Password(VmString &out);
    const char *password();
    void put_Password(const char *v);
    ///@}
    ///@{
    /// The account sent with ACCT when the server asks for one after PASS (reply 332). Default empty. Setting clears
    /// LoginVerified.
    void get_Account(VmString &out);
    const char *account();
    void put_Account(const char *v);
    ///@}
    ///@{
    /// The server's port (or, with ProxyMethod not 0, ignored in favour of ProxyPort for the connection itself).
    /// Default 21; 990 is the usual port of implicit TLS. A value of 0 or less is ignored.
    int get_Port();
    void put_Port(int v);
    ///@}
    ///@{
    /// True: implicit TLS, the control connection is TLS from its first byte (usually Port 990), and so are the data
    /// connections unless DataProtection is "clear". Default false. AutoFix turns it on for port 990 and off for
    /// port 21.
    bool get_Ssl();
    void put_Ssl(bool v);
    ///@}
    ///@{
    /// True: explicit TLS with AUTH TLS (RFC 4217): connect in clear, send AUTH TLS, run the TLS handshake, then PBSZ
    /// 0 and PROT P, all before the login. A refused AUTH fails Connect (ConnectFailReason 201). Default false.
    /// Ignored when Ssl is true; AuthTls wins when both AuthTls and AuthSsl are set.
    bool get_AuthTls();
    void put_AuthTls(bool v);
    ///@}
    ///@{
    /// True: explicit TLS as AuthTls, but with the command AUTH SSL (for old servers). Default false. Ignored when
    /// Ssl or AuthTls is true.
    bool get_AuthSsl();
    void put_AuthSsl(bool v);
    ///@}
    ///@{
    /// Protection of the data connections (PBSZ/PROT before each transfer or listing): "control" (default) protected
    /// exactly when the control channel is TLS (PROT P), clear otherwise; "private": always PROT P, and a transfer
    /// fails when the server refuses it; "clear": PROT C, file data in clear even over a TLS control channel. With
    /// "control" a server that refuses PROT P gets PROT C and the data goes in clear (logged as a warning). The value
    /// is trimmed and lower-cased; any other word leaves the setting unchanged.
    void get_DataProtection(VmString &out);
    const char *dataProtection();
    void put_DataProtection(const char *v);
    ///@}
    ///@{
    /// True (default): before connecting, the TLS settings are corrected from the port, and the properties keep the
    /// corrected values. Port 990: Ssl on, AuthTls and AuthSsl off. Port 21 with Ssl on: Ssl off and, when neither
    /// AuthTls nor AuthSsl is set, AuthTls on (so the login still goes over TLS). Other ports: nothing. False uses
    /// the settings as given.
    bool get_AutoFix();
    void put_AutoFix(bool v);
    ///@}
    ///@{
    /// True (default): Connect sends FEAT after the login and records the features (MDTM, SIZE, MLSD, UTF8, MODE Z,
    /// XCRC, EPSV...). A failed FEAT is logged and does not fail the connect. Turned off by Connect for a server
    /// whose SYST reply holds "MVS z/OS".
    bool get_AutoFeat();
    void put_AutoFeat(bool v);
    ///@}
    ///@{
    /// True (default): Connect sends SYST after the login (the reply helps read the listings). A failed SYST is
    /// logged and does not fail the connect.
    bool get_AutoSyst();
    void put_AutoSyst(bool v);
    ///@}
    ///@{
    /// True (default): when the FEAT reply announces UTF8, Connect sends OPTS UTF8 ON, and on success CommandCharset
    /// becomes "utf-8". A refusal does not fail the connect.
    bool get_AutoOptsUtf8();
    void put_AutoOptsUtf8(bool v);
    ///@}
    ///@{
    /// Charset of the path names in commands (CWD, RETR, STOR...). Default "ansi" (the system code page). Trimmed and
    /// lower-cased on setting, "utf8" stored as "utf-8". Connect changes it: the FEAT reply sets "utf-8" or "ansi",
    /// and a successful OPTS UTF8 ON sets "utf-8".
    void get_CommandCharset(VmString &out);
    const char *commandCharset();
    void put_CommandCharset(const char *v);
    ///@}
    ///@{
    /// Line endings written by ASCII-mode downloads to files (SetTypeAscii): 0 (default) as received; 1 every line
    /// end becomes CR LF; 2 becomes LF; 3 becomes CR. Any other value stores 0. Binary transfers are never changed.
    int get_CrlfMode();
    void put_CrlfMode(int v);
    ///@}
    ///@{
    /// Milliseconds (not seconds) to wait for the server's greeting and each reply on the control connection, and for
    /// the server to connect back in active mode; 0 waits up to 6 hours. Default 60000. Read by Connect and every
    /// command. Connect waits for the greeting once: a server that accepts and sends nothing fails the connect after
    /// this time (ConnectFailReason 200, "Timed out waiting for the server's greeting." in LastErrorText).
    int get_IdleTimeoutMs();
    void put_IdleTimeoutMs(int v);
    ///@}
    ///@{
    /// Seconds (whole seconds, not milliseconds) that a transfer or listing may wait for the next data on the data
    /// connection; an idle limit, not a limit on the whole transfer. Default 60. Kept in milliseconds: reading gives
    /// the value divided by 1000; a negative value stores 0.
    int get_ReadTimeout();
    void put_ReadTimeout(int v);
    ///@}
    ///@{
    /// True: every command and reply is recorded in SessionLog (the password masked). Default false.
    bool get_KeepSessionLog();
    void put_KeepSessionLog(bool v);
    ///@}
    ///@{
    /// The commands and replies recorded while KeepSessionLog is true (cleared at each connect and by
    /// ClearSessionLog). It keeps at most the last 1 MiB (1048576 bytes): past that the oldest lines
    /// are dropped (a cut leaves about 896 KiB, starting at a whole line).
    void get_SessionLog(VmString &out);
    const char *sessionLog();
    ///@}
    ///@{
    /// The greeting the server sent when the last connection was made (empty before).
    void get_Greeting(VmString &out);
    const char *greeting();
    ///@}
    ///@{
    /// The last reply the server sent on the control connection, with its code.
    void get_LastReply(VmString &out);
    const char *lastReply();
    ///@}
    /// True while the control connection is up (as far as the socket knows: no command is sent; CheckConnection is
    /// the same). A connection found dead is released.
    bool get_IsConnected();
    /// True when the last connect received a 2xx greeting; cleared by setting Hostname.
    bool get_ConnectVerified();
    /// True when the last login succeeded; cleared by setting Hostname, Username, Password or Account.
    bool get_LoginVerified();
    /// True when the server's FEAT reply listed MODE Z (compressed transfers, see SetModeZ).
    bool get_HasModeZ();
    ///@{
    /// Seconds (whole seconds, not milliseconds) to wait for the TCP connection to the server or proxy to open, the
    /// DNS lookup included. Default 30. Data connections use it as well.
    int get_ConnectTimeout();
    void put_ConnectTimeout(int v);
    ///@}
    /// Why the last Connect or ConnectOnly failed: 0 none, 1 empty host name, 2 DNS lookup failed, 3 DNS timeout, 4
    /// aborted by the application, 5 internal error, 6 connect timeout (ConnectTimeout), 7 connection rejected
    /// (nothing listening, or a firewall), 9 no socket could be made because no descriptor is left (the process's
    /// limit, RLIMIT_NOFILE, or the system's table is full), 50 the HTTP proxy asked for authentication; 200 the
    /// server's greeting was not a 2xx reply; 201 AUTH TLS or AUTH SSL failed (refused, or its TLS handshake failed); 301 the login (or the
    /// proxy login) was refused. TLS: 100 internal error, 101 sending the ClientHello failed, 102 an unexpected
    /// handshake message, 103 reading the ServerHello failed, 104 the server sent no certificate, 105 and 107 no
    /// protocol version both sides accept (SslProtocol), 106 the server certificate failed validation
    /// (RequireSslCertVerify), 108 SetSslCertRequirement not met, 109 reading a handshake message failed, 110 to 115
    /// sending a client handshake message failed, 116 the server's Finished did not verify, 121 the server refused
    /// the client certificate, 126 no TlsPinSet key matched, 127 key derivation failed. Set to 0 at the start of each
    /// connect.
    int get_ConnectFailReason();
    ///@{
    /// The local IP address to bind the control and data connections to (for a machine with several interfaces).
    /// Default empty: any.
    void get_ClientIpAddress(VmString &out);
    const char *clientIpAddress();
    void put_ClientIpAddress(const char *v);
    ///@}
    ///@{
    /// True: when a host name resolves to both, connect over IPv6 first. The default comes from the process-wide
    /// VmSettings value at the handle's creation (false unless changed).
    bool get_PreferIpv6();
    void put_PreferIpv6(bool v);
    ///@}
    ///@{
    /// Socket receive buffer size in bytes (SO_RCVBUF) for new connections; 0 leaves the system's default. Default
    /// from the process-wide VmSettings value at the handle's creation (4194304 unless changed).
    int get_SoRcvBuf();
    void put_SoRcvBuf(int v);
    ///@}
    ///@{
    /// Socket send buffer size in bytes (SO_SNDBUF) for new connections; 0 leaves the system's default. Default from
    /// the process-wide VmSettings value at the handle's creation (262144 unless changed).
    int get_SoSndBuf();
    void put_SoSndBuf(int v);
    ///@}
    ///@{
    /// Download limit in bytes per second (not bits, not kilobytes) on each data connection; 0 (default) means no
    /// limit.
    int get_BandwidthThrottleDown();
    void put_BandwidthThrottleDown(int v);
    ///@}
    ///@{
    /// Upload limit in bytes per second (not bits, not kilobytes) on each data connection; 0 (default) means no
    /// limit.
    int get_BandwidthThrottleUp();
    void put_BandwidthThrottleUp(int v);
    ///@}
    ///@{
    /// The FTP proxy login method; 0 (default): no FTP proxy. 1 to 9: connect to ProxyHostname:ProxyPort (implicit
    /// TLS when Ssl is set; no AUTH is sent on this path) and log in as follows, where user, password, host are
    /// Username, Password, Hostname, :port is a colon and Port (only when Port is not 21), and puser, ppass are
    /// ProxyUsername, ProxyPassword: 1 `USER puser`, `PASS ppass`, `SITE host`, `USER user`, `PASS password`; 2 `USER
    /// user@host:port`, `PASS password`; 3 `USER puser`, `PASS ppass`, `USER user@host:port`, `PASS password`; 4
    /// `USER user@host:port puser`, `PASS password`, `ACCT ppass`; 5 `USER puser`, `PASS ppass`, `OPEN host`, `USER
    /// user`, `PASS password`; 6 `USER puser@host`, `USER user`, `PASS password`; 7 `USER puser`, `PASS ppass`, `SITE
    /// host:port` (port always sent), `USER user`, `PASS password`; 8 `USER user@puser@host:port`, `PASS
    /// password@ppass`; 9 `USER puser`, `PASS ppass`, `USER user`, `PASS password`. Account is not sent by any
    /// method. A negative value is ignored. DetermineProxyMethod finds a working value. SOCKS and HTTP proxies are
    /// separate settings (SocksVersion, HttpProxyHostname).
    int get_ProxyMethod();
    void put_ProxyMethod(int v);
    ///@}
    ///@{
    /// The FTP proxy's host (used when ProxyMethod is not 0). Default empty. On setting, lower-cased and stripped of
    /// every "http://", "https://" and "/".
    void get_ProxyHostname(VmString &out);
    const char *proxyHostname();
    void put_ProxyHostname(const char *v);
    ///@}
    ///@{
    /// The FTP proxy's port. Default 21.
    int get_ProxyPort();
    void put_ProxyPort(int v);
    ///@}
    ///@{
    /// The user name at the FTP proxy (puser of ProxyMethod). Default empty.
    void get_ProxyUsername(VmString &out);
    const char *proxyUsername();
    void put_ProxyUsername(const char *v);
    ///@}
    ///@{
    /// The password at the FTP proxy (ppass of ProxyMethod), held encrypted. Default empty. Warning: sent in clear
    /// unless Ssl is set.
    void get_ProxyPassword(VmString &out);
    const char *proxyPassword();
    void put_ProxyPassword(const char *v);
    ///@}
    ///@{
    /// The host name or IP address of the SOCKS proxy (used when SocksVersion is 4 or 5) for the control and data
    /// connections. Default empty.
    void get_SocksHostname(VmString &out);
    const char *socksHostname();
    void put_SocksHostname(const char *v);
    ///@}
    ///@{
    /// Port of the SOCKS proxy (SocksHostname). Default 1080.
    int get_SocksPort();
    void put_SocksPort(int v);
    ///@}
    ///@{
    /// The SOCKS user name (SOCKS4 user id, SOCKS5 login). Default empty.
    void get_SocksUsername(VmString &out);
    const char *socksUsername();
    void put_SocksUsername(const char *v);
    ///@}
    ///@{
    /// The SOCKS5 password (RFC 1929, sent in clear to the proxy). Default empty.
    void get_SocksPassword(VmString &out);
    const char *socksPassword();
    void put_SocksPassword(const char *v);
    ///@}
    ///@{
    /// SOCKS proxy version: 0 (default) no SOCKS proxy, 4 SOCKS4, 5 SOCKS5 (RFC 1928, with SocksUsername and
    /// SocksPassword per RFC 1929). Any other value means no SOCKS proxy.
    int get_SocksVersion();
    void put_SocksVersion(int v);
    ///@}
    ///@{
    /// The HTTP proxy through which the control and data connections are tunnelled (CONNECT). Default empty: none.
    /// Lower-cased and stripped of "http://", "https://" and "/" on setting. With an HTTP proxy every listing and
    /// transfer sets Passive true (active mode cannot work through it), and the change stays.
    void get_HttpProxyHostname(VmString &out);
    const char *httpProxyHostname();
    void put_HttpProxyHostname(const char *v);
    ///@}
    ///@{
    /// Port of the HTTP proxy (HttpProxyHostname). Default 80.
    int get_HttpProxyPort();
    void put_HttpProxyPort(int v);
    ///@}
    ///@{
    /// The user name for the HTTP proxy's login. Default empty.
    void get_HttpProxyUsername(VmString &out);
    const char *httpProxyUsername();
    void put_HttpProxyUsername(const char *v);
    ///@}
    ///@{
    /// The password of HttpProxyUsername. Default empty. Warning: with the "Basic" method it is sent base64-encoded,
    /// that is in clear.
    void get_HttpProxyPassword(VmString &out);
    const char *httpProxyPassword();
    void put_HttpProxyPassword(const char *v);
    ///@}
    ///@{
    /// How to log in at the HTTP proxy: "Basic", "Digest", "NTLM" or "Negotiate" (with HttpProxyUsername). Default
    /// empty: no login at the proxy.
    void get_HttpProxyAuthMethod(VmString &out);
    const char *httpProxyAuthMethod();
    void put_HttpProxyAuthMethod(const char *v);
    ///@}
    ///@{
    /// The Windows domain of an NTLM proxy login (not the proxy's host: that is HttpProxyHostname). Default empty.
    void get_HttpProxyDomain(VmString &out);
    const char *httpProxyDomain();
    void put_HttpProxyDomain(const char *v);
    ///@}
    /// True when there is a control connection and its TLS server certificate was verified.
    bool get_SslServerCertVerified();
    ///@{
    /// True (default): a TLS server's certificate must chain to a trusted root, be within its dates and name the
    /// host, else the connection fails with ConnectFailReason 106. The trusted roots are process-wide
    /// (VmTrustedRoots). False skips that check (for tests only); TlsPinSet and SetSslCertRequirement still apply.
    bool get_RequireSslCertVerify();
    void put_RequireSslCertVerify(bool v);
    ///@}
    ///@{
    /// The TLS cipher suites offered, as a comma-separated list. Empty (default): the usual suites without RC4, DES
    /// and 3DES; "all": every suite; "best-practices": no legacy cipher and RSA keys of 1024 bits or more. Otherwise
    /// each word adds suites: a suite name beginning "TLS_", "AES", "AES128", "AES256", "3DES", "RC4", "GCM";
    /// "rsa1024", "rsa2048" set the smallest RSA server key accepted (default 1024).
    void get_SslAllowedCiphers(VmString &out);
    const char *sslAllowedCiphers();
    void put_SslAllowedCiphers(const char *v);
    ///@}
    ///@{
    /// The TLS versions a connection may use: "DEFAULT" (TLS 1.2 and 1.3), "TLS 1.0 or higher", "TLS 1.1 or higher",
    /// "TLS 1.2 or higher", exactly "SSL 3.0", "TLS 1.0", "TLS 1.1" or "TLS 1.2", "TLS 1.0 or lower", "TLS 1.1 or
    /// lower". Unknown text stores "DEFAULT". Applies to the control and the data connections (see also SetOption).
    void get_SslProtocol(VmString &out);
    const char *sslProtocol();
    void put_SslProtocol(const char *v);
    ///@}
    ///@{
    /// Public-key pins of the TLS server: "hashAlg, encoding, pin1, pin2, ..." (such as "sha256, base64, ..."): the
    /// hash of the server certificate's SubjectPublicKeyInfo must be one of the pins, else the connection fails
    /// (ConnectFailReason 126). Empty (default): no pinning.
    void get_TlsPinSet(VmString &out);
    const char *tlsPinSet();
    void put_TlsPinSet(const char *v);
    ///@}
    ///@{
    /// The cipher suite that the last TLS handshake chose (empty until one completes).
    void get_TlsCipherSuite(VmString &out);
    const char *tlsCipherSuite();
    ///@}
    ///@{
    /// The TLS version that the last TLS handshake chose, such as "TLS 1.3" (empty until one completes).
    void get_TlsVersion(VmString &out);
    const char *tlsVersion();
    ///@}
    ///@{
    /// True (default): passive data connections, the client connects to the address the server names in its PASV (or
    /// EPSV) reply. False: active mode, the client listens and announces its address with PORT (EPRT for IPv6), and
    /// the server connects back (often blocked by firewalls and NAT). Set true by every listing and transfer when an
    /// HTTP proxy is configured.
    bool get_Passive();
    void put_Passive(bool v);
    ///@}
    ///@{
    /// True (default): passive data connections go to the control connection's address and the address in the PASV
    /// reply is ignored (it is often a private address behind NAT). False: the PASV address is used, unless it is not
    /// routable while the control address is; the first data connection of a session still tries the control address
    /// first (within at most 5 seconds) and turns this property on when that works.
    bool get_PassiveUseHostAddr();
    void put_PassiveUseHostAddr(bool v);
    ///@}
    ///@{
    /// True: passive mode sends EPSV (RFC 2428) instead of PASV. Default false. Setting it marks the value as the
    /// application's own choice, which AutoSetUseEpsv then leaves alone.
    bool get_UseEpsv();
    void put_UseEpsv(bool v);
    ///@}
    ///@{
    /// True: a FEAT reply that lists EPSV turns UseEpsv on, unless the application set UseEpsv itself or a
    /// ProxyMethod is used. Default false.
    bool get_AutoSetUseEpsv();
    void put_AutoSetUseEpsv(bool v);
    ///@}
    ///@{
    /// The first local port for active-mode data connections; 0 (default): any free port chosen by the system. With
    /// ActivePortRangeEnd 0 or equal to it, exactly this port is used.
    int get_ActivePortRangeStart();
    void put_ActivePortRangeStart(int v);
    ///@}
    ///@{
    /// The last local port (inclusive) for active-mode data connections, with ActivePortRangeStart. Default 0.
    int get_ActivePortRangeEnd();
    void put_ActivePortRangeEnd(int v);
    ///@}
    ///@{
    /// The IP address announced in PORT/EPRT in active mode, in place of the control connection's local address (for
    /// a client behind NAT). Default empty. "control" announces the control connection's peer address. With the
    /// prefix "bind-" ("bind-192.0.2.7") the listening socket is also bound to that address.
    void get_ForcePortIpAddress(VmString &out);
    const char *forcePortIpAddress();
    void put_ForcePortIpAddress(const char *v);
    ///@}
    ///@{
    /// When not 0, ALLO with this number of bytes is sent before each upload (for servers that reserve space); a
    /// refused ALLO fails the upload. Default 0. Held in 32 bits.
    unsigned long get_AllocateSize();
    void put_AllocateSize(unsigned long v);
    ///@}
    ///@{
    /// True: the next transfer resumes: a download into a local file appends from the local file's size (REST), an
    /// upload appends from the remote file's size (SIZE, then APPE). Cleared when that transfer starts. Default
    /// false.
    bool get_RestartNext();
    void put_RestartNext(bool v);
    ///@}
    ///@{
    /// True: NOOPs are sent on the control connection during long transfers, so that firewalls and servers do not
    /// drop the idle control connection. Default false.
    bool get_LargeFileMeasures();
    void put_LargeFileMeasures(bool v);
    ///@}
    ///@{
    /// True: when the server's FEAT reply announced XCRC, each upload is checked afterwards with XCRC (the file's
    /// CRC-32), and a mismatch fails it. Default false.
    bool get_AutoXcrc();
    void put_AutoXcrc(bool v);
    ///@}
    ///@{
    /// True: before a download the remote size is looked up (SIZE, or the listing) so that PercentDone has a total
    /// even when the server's 150 reply names no size. Default false. Tree uploads with a progress object also
    /// measure the local tree first.
    bool get_AutoGetSizeForProgress();
    void put_AutoGetSizeForProgress(bool v);
    ///@}
    ///@{
    /// 32-bit view of ProgressMonSize64: -1 when that value does not fit a signed 32-bit integer; setting stores the
    /// value in ProgressMonSize64.
    int get_ProgressMonSize();
    void put_ProgressMonSize(int v);
    ///@}
    ///@{
    /// The total, in bytes, of a download's PercentDone events when the server's reply to RETR announces no size; 0
    /// (the default) sets none. A size the server announces wins over it. Only the percents follow it: the download
    /// still reads the data to its end, so a wrong value neither cuts the file short nor fails the call (too large,
    /// the events stop short of 100 until the finished download reports 100). Read by every download; kept for the
    /// later ones. AutoGetSizeForProgress writes the size it finds here.
    long long get_ProgressMonSize64();
    void put_ProgressMonSize64(long long v);
    ///@}
    /// True when the last download ended before all the data arrived (the local file holds a part).
    bool get_PartialTransfer();
    /// Bytes per second of the current or last download.
    int get_DownloadTransferRate();
    /// Bytes per second of the current or last upload.
    int get_UploadTransferRate();
    ///@{
    /// The pattern of the listing that the index queries (GetDirCount, GetFilename...) read: "*" (default) the whole
    /// current remote directory, or a pattern such as "*.txt" (sent as the LIST argument; MLSD is then not used).
    /// Trimmed on setting; a new value makes the cached listing stale. The tree operations set it to "*" while they
    /// run.
    void get_ListPattern(VmString &out);
    const char *listPattern();
    void put_ListPattern(const char *v);
    ///@}
    ///@{
    /// Charset of the listing text (file names in listings). Default "ansi"; "utf-8" for most modern servers. Stored
    /// as given; Connect's FEAT handling may change it.
    void get_DirListingCharset(VmString &out);
    const char *dirListingCharset();
    void put_DirListingCharset(const char *v);
    ///@}
    ///@{
    /// True: listings use NLST (names only: no sizes, times or types) instead of LIST. Default false. MLSD still wins
    /// when AllowMlsd is true and the server has it.
    bool get_PreferNlst();
    void put_PreferNlst(bool v);
    ///@}
    ///@{
    /// True (default): listings of a whole directory use MLSD (exact sizes and UTC times) when the server announced
    /// it. The library turns it off when an MLSD is refused and LIST works instead.
    bool get_AllowMlsd();
    void put_AllowMlsd(bool v);
    ///@}
    /// The number of entries in the current remote directory's listing (fetched when the cache is stale, with both
    /// timeouts lowered to at most 5000 ms); -1 when not connected.
    int get_NumFilesAndDirs();
    ///@{
    /// File filter of the tree operations (PutTree, DownloadTree, the Sync... methods, DirTreeXml, MPutFiles):
    /// patterns separated by ";", "*" the only wildcard, compared without case with the bare file name; when not
    /// empty, only matching files are handled. Default empty.
    void get_SyncMustMatch(VmString &out);
    const char *syncMustMatch();
    void put_SyncMustMatch(const char *v);
    ///@}
    ///@{
    /// Directory filter of the tree operations, as SyncMustMatch on subdirectory names: when not empty, only matching
    /// subdirectories are entered. Default empty.
    void get_SyncMustMatchDir(VmString &out);
    const char *syncMustMatchDir();
    void put_SyncMustMatchDir(const char *v);
    ///@}
    ///@{
    /// Files whose names match one of these ";"-separated patterns are left out of the tree operations. Default
    /// empty.
    void get_SyncMustNotMatch(VmString &out);
    const char *syncMustNotMatch();
    void put_SyncMustNotMatch(const char *v);
    ///@}
    ///@{
    /// Subdirectories whose names match one of these ";"-separated patterns are not entered by the tree operations.
    /// Default empty.
    void get_SyncMustNotMatchDir(VmString &out);
    const char *syncMustNotMatchDir();
    void put_SyncMustNotMatchDir(const char *v);
    ///@}
    ///@{
    /// True (default): the download tree operations create every remote subdirectory locally, empty ones included.
    /// False: a local directory is made only when a file is downloaded into it.
    bool get_SyncCreateAllLocalDirs();
    void put_SyncCreateAllLocalDirs(bool v);
    ///@}
    ///@{
    /// The files the last tree operation transferred or deleted, one path per CR LF line (relative to the local
    /// root). Cleared by PutTree, SyncRemoteTree, SyncRemoteTree2, SyncLocalTree, SyncLocalDir and SyncDeleteRemote;
    /// DownloadTree adds to it. Reading trims surrounding white space. Writable by the application.
    void get_SyncedFiles(VmString &out);
    const char *syncedFiles();
    void put_SyncedFiles(const char *v);
    ///@}
    ///@{
    /// The local paths a SyncRemoteTree2 preview (bPreviewOnly true) would upload, one per CR LF line; emptied by
    /// every tree upload run.
    void get_SyncPreview(VmString &out);
    const char *syncPreview();
    ///@}
    /// Bytes received by the current or last download of any kind: the low 32 bits of the count.
    unsigned long get_AsyncBytesReceived();
    /// Bytes sent by the current or last upload of any kind: the low 32 bits of the count.
    unsigned long get_AsyncBytesSent();
    /// Bytes received by the current or last download of any kind (can be polled from another thread while it runs).
    long long get_AsyncBytesReceived64();
    /// Bytes sent by the current or last upload of any kind (can be polled from another thread while it runs).
    long long get_AsyncBytesSent64();
    ///@{
    /// AsyncBytesReceived64 as decimal text.
    void get_AsyncBytesReceivedStr(VmString &out);
    const char *asyncBytesReceivedStr();
    ///@}
    ///@{
    /// AsyncBytesSent64 as decimal text.
    void get_AsyncBytesSentStr(VmString &out);
    const char *asyncBytesSentStr();
    ///@}
    ///@{
    /// Set true (from another thread or a callback) to stop the method that is running; it fails at its next progress
    /// check. Each method clears it when it starts. Default false.
    bool get_AbortCurrent();
    void put_AbortCurrent(bool v);
    ///@}
    ///@{
    /// Milliseconds between AbortCheck events of VmFtp2Progress while a method waits or transfers; 0 (default) sends
    /// none.
    int get_HeartbeatMs();
    void put_HeartbeatMs(int v);
    ///@}
    ///@{
    /// The scale of the percent-done events: PercentDone counts up to this value. 10 to 100000; a value of 9 or less
    /// stores 100, above 100000 stores 100000. Default 100.
    int get_PercentDoneScale();
    void put_PercentDoneScale(int v);
    ///@}
    ///@{
    /// Keywords for rare needs, searched without case: "PersistDataListenSocket" (read at each connect: keep the
    /// active-mode listening socket between transfers; "NoPersistDataListenSocket" stops that), "OpenNonExclusive"
    /// (downloads open local files without exclusive access). Default empty.
    void get_UncommonOptions(VmString &out);
    const char *uncommonOptions();
    void put_UncommonOptions(const char *v);
    ///@}

    // ---- Methods ----
    /// Connects and logs in: runs AutoFix, connects to Hostname:Port (or to the FTP proxy, ProxyMethod), secures the
    /// channel (Ssl, AuthTls, AuthSsl), logs in (Username, Password, Account, or the proxy method), then sends SYST
    /// (AutoSyst), FEAT (AutoFeat) and OPTS UTF8 ON (AutoOptsUtf8). A server that closes the connection before its
    /// greeting is tried once more after 500 ms; one that stays silent is not: the connect fails after one wait of
    /// IdleTimeoutMs. False: the reason in ConnectFailReason and LastErrorText; a refused login closes the connection
    /// (ConnectFailReason 301).
    bool Connect();
    /// As Connect without the login (and without SYST, FEAT and OPTS): connects and secures the control channel.
    /// Follow with LoginAfterConnectOnly.
    bool ConnectOnly();
    /// Logs in on the connection made by ConnectOnly, then sends SYST, FEAT and OPTS as Connect does.
    bool LoginAfterConnectOnly();
    /// Sends QUIT and closes the control connection. True also without a connection (false only while a background
    /// transfer runs).
    bool Disconnect();
    /// Secures a connection already made: AUTH TLS (AUTH SSL when AuthTls is false), the TLS handshake, PBSZ 0 and
    /// PROT P. False when not connected or refused.
    bool ConvertToTls();
    /// Sends CCC and turns the secured control channel back to clear text (the login has already gone protected;
    /// later commands go in clear, for firewalls that read them). Data connections keep following DataProtection.
    bool ClearControlChannel();
    /// Same as IsConnected: true while the control connection is up; no command is sent.
    bool CheckConnection();
    /// The control connection's TLS server certificate as a new VmCert, which the caller deletes; null when there is
    /// no TLS connection.
    VmCert * GetSslServerCert();
    /// Sets an option keyword (any case): "Microsoft-TLS-1.2-Workaround": when the greeting holds "Microsoft" and
    /// SslProtocol is "DEFAULT", "TLS 1.0 or higher" or "TLS 1.1 or higher", data connections negotiate "TLS 1.0 or
    /// lower"; "No-Microsoft-TLS-1.2-Workaround" (the default) turns that off. True for one of these keywords, false
    /// for any other text (nothing changes).
    bool SetOption(const char *option);
    ///@{
    /// Sets Password from a secure string (the text never passes through a plain string). Always true.
    bool SetPassword(VmSecureString &password);
    bool SetSecurePassword(VmSecureString &password);
    ///@}
    /// Installs a client certificate (it must hold its private key) for TLS servers that ask for one. False leaves no
    /// client certificate.
    bool SetSslClientCert(VmCert &cert);
    /// As SetSslClientCert, from PEM: pemPath is a PEM file (or PEM text) holding the certificate and its key;
    /// pemPassword decrypts an encrypted key (empty when none).
    bool SetSslClientCertPem(const char *pemPath, const char *pemPassword);
    /// As SetSslClientCert, from a PKCS#12 (.pfx/.p12) file and its password.
    bool SetSslClientCertPfx(const char *pfxPath, const char *pfxPassword);
    /// Requires the TLS server certificate to match, else the connection fails (ConnectFailReason 108): reqName
    /// "SubjectDN", "SubjectCN", "IssuerDN", "IssuerCN" or "SAN" (any of its names), reqValue a pattern where "*"
    /// matches any run of characters. An empty name or value removes the requirement.
    void SetSslCertRequirement(const char *reqName, const char *reqValue);
    ///@{
    /// Finds by trial how the server can be reached: with Hostname, Username and Password set, connects, logs in,
    /// lists the directory and disconnects for each of these in turn: AUTH TLS passive and active, implicit TLS on
    /// port 990 passive and active, AUTH SSL passive and active, AUTH TLS and AUTH SSL active with CCC, then (only
    /// when those fail) implicit TLS on port 21 and without EPSV; the plain (non-secure) trials on port 21 run only
    /// when no TLS trial worked, since they send the password in clear. The report is XML: `<FtpSettingsReport>` with
    /// one `<result port=".." mode="passive|active" connectType="nonsecure|auth tls|auth ssl|implicit ssl" ...>` line
    /// per trial holding "Success", "Failed" or "NotRun". Port, Passive, Ssl, AuthTls, AuthSsl, PassiveUseHostAddr,
    /// the timeouts, AutoFix, KeepSessionLog and SessionLog are put back afterwards. True when the trials ran,
    /// whatever their outcome.
    bool DetermineSettings(VmString &outXmlReport);
    const char *determineSettings();
    ///@}
    /// Finds the FTP proxy login method (see ProxyMethod) that works: with ProxyHostname, ProxyPort, ProxyUsername,
    /// ProxyPassword, Hostname, Username and Password set, tries methods 3, 1, 2, 4, 5, 6, 7, 8 in that order (9 is
    /// not tried). Returns the method that logged in (ProxyMethod then holds it), 0 when none did (ProxyMethod is
    /// left at 8), -1 when the proxy cannot be reached, on abort or while a background transfer runs. Leaves no
    /// connection open.
    int DetermineProxyMethod();
    /// Changes the remote current directory (CWD); a relative path is relative to the current one. Makes the cached
    /// listing stale.
    bool ChangeRemoteDir(const char *remoteDirPath);
    /// Creates a remote directory (MKD). False when the server refuses, also when it exists already.
    bool CreateRemoteDir(const char *remoteDirPath);
    /// Removes a remote directory (RMD); most servers refuse a directory that is not empty.
    bool RemoveRemoteDir(const char *remoteDirPath);
    /// Deletes a remote file (DELE).
    bool DeleteRemoteFile(const char *remoteFilePath);
    /// Renames or moves a remote file or directory (RNFR, RNTO).
    bool RenameRemoteFile(const char *existingRemoteFilePath, const char *newRemoteFilePath);
    ///@{
    /// The remote current directory (PWD); false (empty text) on failure.
    bool GetCurrentRemoteDir(VmString &outStr);
    const char *getCurrentRemoteDir();
    const char *currentRemoteDir();
    ///@}
    /// Sends NOOP (keeps the connection alive, checks that it answers).
    bool Noop();
    /// Sends a raw command line as given (trailing CR LF removed); true for a 2xx reply. The reply is in LastReply.
    bool Quote(const char *cmd);
    /// Sends SITE with the given parameters (a server-specific command); true for a 2xx reply.
    bool Site(const char *siteCommand);
    ///@{
    /// Sends a raw command line (trailing CR LF removed) and gives the server's reply text; true for a 2xx reply (the
    /// reply is given also on failure). The pseudo command "NextDownloadStartLoc N" sends nothing: the next download
    /// starts at byte N (answer "OK").
    bool SendCommand(const char *cmd, VmString &outReply);
    const char *sendCommand(const char *cmd);
    ///@}
    ///@{
    /// Sends STAT and gives the reply text (filled also when the command fails).
    bool Stat(VmString &outStr);
    const char *vm_stat();
    ///@}
    ///@{
    /// Sends SYST and gives the reply text, such as "215 UNIX Type: L8" (filled also on failure).
    bool Syst(VmString &outStr);
    const char *syst();
    ///@}
    ///@{
    /// Sends FEAT and gives the reply text listing the server's features (filled also on failure).
    bool Feat(VmString &outStr);
    const char *feat();
    ///@}
    /// Switches transfers to ASCII mode (TYPE A): the server converts line endings; see CrlfMode for downloads. Stays
    /// in force for later transfers. Listings are always fetched in binary.
    bool SetTypeAscii();
    /// Switches transfers to binary mode (TYPE I, the default): bytes are transferred unchanged.
    bool SetTypeBinary();
    /// Sends MODE Z: later transfers and listings are deflate-compressed on the wire (when HasModeZ). Stays in force
    /// for the connection.
    bool SetModeZ();
    /// Sets a remote file's last-modified time (dt in local time) with MFMT, MDTM or SITE UTIME, as the server
    /// supports.
    bool SetRemoteFileDateTime(velmora::SYSTEMTIME &dt, const char *remoteFilename);
    /// As SetRemoteFileDateTime, from an RFC 822 date text; false for text that does not parse.
    bool SetRemoteFileDateTimeStr(const char *dateTimeStr, const char *remoteFilename);
    /// As SetRemoteFileDateTime, from a VmDateTime.
    bool SetRemoteFileDt(VmDateTime &dt, const char *remoteFilename);
    /// Sets the oldest date of the tree operations (local time): the sync uploads skip local files older than it
    /// (mode 5 still uploads one whose size differs), the sync downloads skip remote files older than it or without a
    /// time (modes 5 and 6 still download one whose size differs). Stays set until another date is set.
    void SetOldestDate(velmora::SYSTEMTIME &oldestDateTime);
    /// As SetOldestDate, from an RFC 822 date text; text that does not parse leaves the earlier date.
    void SetOldestDateStr(const char *oldestDateTimeStr);
    /// Marks the cached listing stale, so the next listing query fetches it again.
    void ClearDirCache();
    /// Empties SessionLog.
    void ClearSessionLog();
    /// Downloads a remote file into a local file (created or replaced; with RestartNext, appended from its size).
    /// Raises BeginDownloadFile (true skips: the call fails) and EndDownloadFile. A failed download leaves the part
    /// received (PartialTransfer).
    bool GetFile(const char *remoteFilePath, const char *localFilePath);
    /// Uploads a local file to the remote path (STOR: an existing remote file is replaced). Raises BeginUploadFile
    /// (true skips: the call fails) and EndUploadFile. With RestartNext, resumes from the remote size.
    bool PutFile(const char *localFilePath, const char *remoteFilePath);
    /// Uploads a local file and appends it to the remote file (APPE; created when missing).
    bool AppendFile(const char *localFilePath, const char *remoteFilePath);
    /// Uploads a large local file in pieces of chunkSize bytes: the first with STOR, each next one appended with APPE
    /// on a new data connection (for servers or firewalls that drop long transfers). Every piece holds exactly
    /// chunkSize bytes except the last, which holds the rest: a 64 MiB file with a chunkSize of 16 MiB goes as one
    /// STOR and three APPE. One piece is held in memory at a time (chunkSize bytes). With RestartNext, resumes after
    /// the remote file's current size. False for a chunkSize of 0 or less.
    bool LargeFileUpload(const char *localPath, const char *remotePath, int chunkSize);
    /// Downloads a remote file into memory (outData receives its bytes). A file that cannot be held in memory
    /// (4 GiB and more) fails at once when the server tells its size (SIZE with AutoGetSizeForProgress, or the
    /// reply to RETR), before its data is read, else when it reaches that limit; a failed call leaves outData empty.
    bool GetRemoteFileBinaryData(const char *remoteFilename, VmByteData &outData);
    ///@{
    /// Downloads a remote file and gives its bytes as text in the system code page ("ansi"); see GetRemoteFileTextC
    /// for another charset.
    bool GetRemoteFileTextData(const char *remoteFilename, VmString &outStr);
    const char *getRemoteFileTextData(const char *remoteFilename);
    const char *remoteFileTextData(const char *remoteFilename);
    ///@}
    ///@{
    /// Downloads a remote file and gives its bytes as text in the given charset ("utf-8", "iso-8859-1", "utf-16"...).
    bool GetRemoteFileTextC(const char *remoteFilename, const char *charset, VmString &outStr);
    const char *getRemoteFileTextC(const char *remoteFilename, const char *charset);
    const char *remoteFileTextC(const char *remoteFilename, const char *charset);
    ///@}
    /// Uploads bytes from memory as the remote file (replacing an existing one).
    bool PutFileFromBinaryData(const char *remoteFilename, VmByteData &content);
    /// Uploads text, converted to the given charset ("utf-8"...), as the remote file (no BOM).
    bool PutFileFromTextData(const char *remoteFilename, const char *textData, const char *charset);
    /// Appends bytes from memory to the remote file (APPE; created when missing).
    bool AppendFileFromBinaryData(const char *remoteFilename, VmByteData &content);
    /// Appends text, converted to the given charset, to the remote file (APPE).
    bool AppendFileFromTextData(const char *remoteFilename, const char *textData, const char *charset);
    /// Downloads a remote file into binData (replacing its content).
    bool GetFileBd(const char *remotePath, VmBinData &binData);
    /// Uploads the bytes of binData as the remote file (replacing an existing one).
    bool PutFileBd(VmBinData &binData, const char *remoteFilePath);
    /// Downloads a remote file and appends its text, read in the given charset, to sb.
    bool GetFileSb(const char *remoteFilePath, const char *charset, VmStringBuilder &sb);
    /// Uploads the text of sb, converted to the given charset (with a byte-order mark when includeBom), as the remote
    /// file.
    bool PutFileSb(VmStringBuilder &sb, const char *charset, bool includeBom, const char *remoteFilePath);
    /// Downloads a remote file and writes its bytes to toStream.
    bool GetFileToStream(const char *remoteFilePath, VmStream &toStream);
    ///@{
    /// The raw listing text of the current remote directory for pattern ("*" the whole directory), as the server sent
    /// it (MLSD, LIST or NLST lines), converted from DirListingCharset. Also refreshes the cached listing.
    bool GetTextDirListing(const char *pattern, VmString &outStrRawListing);
    const char *getTextDirListing(const char *pattern);
    const char *textDirListing(const char *pattern);
    ///@}
    ///@{
    /// The listing for pattern as XML: `<remoteDir>` holding, per file, `<file><name>..</name><size>..</size>`
    /// `<lastModTime full="YYYYMMDD-hhmmss" y=".." m=".." d=".." hh=".." mm=".." ss=".." /></file>`, and per
    /// directory `<dir lastModTime=".." y=".." ...>name</dir>` (local times; "." and ".." left out). An entry of
    /// unknown type is probed with CWD.
    bool GetXmlDirListing(const char *pattern, VmString &outXmlListing);
    const char *getXmlDirListing(const char *pattern);
    const char *xmlDirListing(const char *pattern);
    ///@}
    ///@{
    /// The NLST listing (names only) for remoteDirPattern as XML: `<nlst>` with one `<e>name</e>` per line.
    bool NlstXml(const char *remoteDirPattern, VmString &outStr);
    const char *nlstXml(const char *remoteDirPattern);
    ///@}
    /// The number of entries (files and directories) in the listing of the current remote directory for ListPattern,
    /// fetched when the cached one is stale; -1 when it cannot be fetched. Index 0 to GetDirCount() - 1 for the
    /// queries below.
    int GetDirCount();
    ///@{
    /// The name of listing entry index (0-based); false for an index outside the listing.
    bool GetFilename(int index, VmString &outStr);
    const char *getFilename(int index);
    const char *filename(int index);
    ///@}
    ///@{
    /// The owner of listing entry index (empty when the listing style gives none).
    bool GetOwner(int index, VmString &outStr);
    const char *getOwner(int index);
    const char *owner(int index);
    ///@}
    ///@{
    /// The group of listing entry index (empty when the listing style gives none).
    bool GetGroup(int index, VmString &outStr);
    const char *getGroup(int index);
    const char *group(int index);
    ///@}
    ///@{
    /// The permission text of listing entry index as the server gave it, such as "-rw-r--r--" (unix), "RWCEAFMS"
    /// (netware), the Perm fact of MLSD; read it with GetPermType.
    bool GetPermissions(int index, VmString &outStr);
    const char *getPermissions(int index);
    const char *permissions(int index);
    ///@}
    ///@{
    /// The notation of GetPermissions for entry index: "unix", "netware", "openvms", "mlsd" or "batchStatusFlags"
    /// (the ten status letters of Connect:Enterprise style listings); empty when the listing gives no permissions.
    bool GetPermType(int index, VmString &outStr);
    const char *getPermType(int index);
    const char *permType(int index);
    ///@}
    /// True when listing entry index is a directory; an entry whose type the listing does not tell (NLST) is probed
    /// once with CWD. False also for a bad index.
    bool GetIsDirectory(int index);
    /// True when listing entry index is a symbolic link (unix listings only).
    bool GetIsSymbolicLink(int index);
    /// The size in bytes of listing entry index; -1 for a bad index, a failed listing, or a size above 2 GB (use
    /// GetSize64).
    int GetSize(int index);
    /// The size in bytes of listing entry index; -1 for a bad index or a failed listing.
    long long GetSize64(int index);
    ///@{
    /// The size of listing entry index as decimal text.
    bool GetSizeStr(int index, VmString &outStr);
    const char *getSizeStr(int index);
    const char *sizeStr(int index);
    ///@}
    /// The size in bytes of the named remote file: from the cached listing when it holds the name, else by SIZE when
    /// the server has it, else from a fresh listing (ListPattern is then left at "*"); -1 when not found or above 2
    /// GB.
    int GetSizeByName(const char *filename);
    /// As GetSizeByName, as a 64-bit size; -1 when not found.
    long long GetSizeByName64(const char *filename);
    ///@{
    /// As GetSizeByName, as decimal text; false when no size can be found.
    bool GetSizeStrByName(const char *filename, VmString &outStr);
    const char *getSizeStrByName(const char *filename);
    const char *sizeStrByName(const char *filename);
    ///@}
    /// The creation time of listing entry index, in local time (most servers list only the last-modified time, which
    /// is then given).
    bool GetCreateTime(int index, velmora::SYSTEMTIME &outSysTime);
    /// As GetCreateTime, for the entry of that name in the listing.
    bool GetCreateTimeByName(const char *filename, velmora::SYSTEMTIME &outSysTime);
    /// As GetCreateTime, in UTC as a FILETIME (written also on failure).
    bool GetCreateFTime(int index, velmora::FILETIME &outFileTime);
    ///@{
    /// As GetCreateTime, as RFC 822 text.
    bool GetCreateTimeStr(int index, VmString &outStr);
    const char *getCreateTimeStr(int index);
    const char *createTimeStr(int index);
    ///@}
    ///@{
    /// As GetCreateTimeByName, as RFC 822 text.
    bool GetCreateTimeByNameStr(const char *filename, VmString &outStr);
    const char *getCreateTimeByNameStr(const char *filename);
    const char *createTimeByNameStr(const char *filename);
    ///@}
    /// As GetCreateTime, as a new VmDateTime, which the caller deletes; null on failure.
    VmDateTime * GetCreateDt(int index);
    /// As GetCreateTimeByName, as a new VmDateTime, which the caller deletes; null on failure.
    VmDateTime * GetCreateDtByName(const char *filename);
    /// The last-modified time of listing entry index, in local time. LIST gives it to the minute (or only the day for
    /// older files); MLSD to the second.
    bool GetLastModifiedTime(int index, velmora::SYSTEMTIME &outSysTime);
    /// The last-modified time of the named remote file in local time: by MDTM when the server has it (exact), else
    /// from the listing.
    bool GetLastModifiedTimeByName(const char *filename, velmora::SYSTEMTIME &outSysTime);
    /// As GetLastModifiedTime, in UTC as a FILETIME (written also on failure).
    bool GetLastModifiedFTime(int index, velmora::FILETIME &outFileTime);
    ///@{
    /// As GetLastModifiedTime, as RFC 822 text.
    bool GetLastModifiedTimeStr(int index, VmString &outStr);
    const char *getLastModifiedTimeStr(int index);
    const char *lastModifiedTimeStr(int index);
    ///@}
    ///@{
    /// As GetLastModifiedTimeByName, as RFC 822 text.
    bool GetLastModifiedTimeByNameStr(const char *filename, VmString &outStr);
    const char *getLastModifiedTimeByNameStr(const char *filename);
    const char *lastModifiedTimeByNameStr(const char *filename);
    ///@}
    /// As GetLastModifiedTime, as a new VmDateTime, which the caller deletes; null on failure.
    VmDateTime * GetLastModDt(int index);
    /// As GetLastModifiedTimeByName, as a new VmDateTime, which the caller deletes; null on failure.
    VmDateTime * GetLastModDtByName(const char *filename);
    /// Uploads the whole local tree below localDir into the remote current directory (remote directories created as
    /// needed, existing files replaced); nothing is deleted. Filters: SyncMustMatch... Files uploaded are listed in
    /// SyncedFiles; a file the server refuses with 550 is passed over.
    bool PutTree(const char *localDir);
    /// Downloads the whole remote tree below the current remote directory into localRoot (created when missing; local
    /// files replaced); nothing is deleted on either side. Adds the files to SyncedFiles.
    bool DownloadTree(const char *localRoot);
    /// Warning: deletes every file and every subdirectory below the remote current directory (the directory itself
    /// stays); the Sync filters do not apply. VerifyDeleteFile and VerifyDeleteDir of the progress object may keep
    /// items.
    bool DeleteTree();
    /// Warning: deletes every file of the remote current directory that matches remotePattern (such as "*.tmp";
    /// directories are not touched, no progress question is asked). Returns the number deleted, -1 on failure.
    int DeleteMatching(const char *remotePattern);
    /// Downloads the files of the remote current directory that match remotePattern into localDir (which must exist;
    /// characters not allowed in local names become "_"). Returns the number downloaded, -1 when one failed, 0 while
    /// a background transfer runs.
    int MGetFiles(const char *remotePattern, const char *localDir);
    /// Uploads the local files matching pattern (a path ending in a wildcard name such as "/data/*.csv", or a
    /// directory) into the remote current directory. Returns the number uploaded (files refused with 550 are passed
    /// over), -1 on failure, 0 while a background transfer runs.
    int MPutFiles(const char *pattern);
    ///@{
    /// Downloads the remote tree below the current remote directory into localRoot (created when missing) by mode;
    /// SyncLocalDir does only the current directory, SyncLocalTree descends. Modes: 0 download every file; 1 only
    /// files missing locally; 2 missing files and files newer on the server; 3 only files that exist locally and are
    /// newer on the server; 4 download nothing (list only); 5 missing files and files whose size differs; 6 missing,
    /// different size, or newer on the server; 99 warning: deletes on the server every remote file that has no local
    /// counterpart (nothing is downloaded; see SyncDeleteRemote), and fails when localRoot does not exist rather than
    /// create it empty. Any other value downloads every file. Modes 0 to 6
    /// never delete anything on either side; local files are overwritten. Newer means a remote time at least one
    /// second later. Files transferred or deleted are listed in SyncedFiles; filters SyncMustMatch...; SetOldestDate
    /// applies.
    bool SyncLocalTree(const char *localRoot, int mode);
    bool SyncLocalDir(const char *localRoot, int mode);
    ///@}
    ///@{
    /// Uploads the local tree below localRoot into the remote current directory by mode (note: these numbers differ
    /// from SyncLocalTree's): 0 upload every file; 1 only files missing on the server; 2 missing files and files
    /// newer locally; 3 only files that exist on the server and are newer locally; 4 missing files and files whose
    /// size differs; 5 missing, newer, or different size. Any other value uploads every file. No mode deletes
    /// anything on the server; existing remote files are replaced. Newer: the local time is at least one second later
    /// than the listed remote time (compared at the precision the listing gives). SyncRemoteTree2: bDescend false
    /// does only the top directory; bPreviewOnly true uploads nothing and lists in SyncPreview what would be
    /// uploaded. Uploads are listed in SyncedFiles; a file refused by the server is passed over.
    bool SyncRemoteTree(const char *localRoot, int mode);
    bool SyncRemoteTree2(const char *localDirPath, int mode, bool bDescend, bool bPreviewOnly);
    ///@}
    /// Warning: deletes on the server, in the whole tree below the remote current directory, every file that has no
    /// counterpart at the same path below localRoot (which must exist: false otherwise, nothing deleted). Directories
    /// are not removed. VerifyDeleteFile of the progress object may keep files; deleted files are listed in
    /// SyncedFiles.
    bool SyncDeleteRemote(const char *localRoot);
    ///@{
    /// The remote tree below the current remote directory as XML: `<dirTree>` with `<file sz="size" dt="RFC 822 local
    /// time">name</file>` and `<dir name="..">` elements holding their own entries; the Sync filters apply. Nothing
    /// is downloaded.
    bool DirTreeXml(VmString &outStrXml);
    const char *dirTreeXml();
    ///@}
    ///@{
    /// Writes an upload plan of the local tree below localDir into the remote current directory, without uploading:
    /// CR LF lines "c,remote dir" (change to it), "p,local path,remote name" (upload; commas escaped as "\,"),
    /// "d,remote dir" (create). Replay it with PutPlan.
    bool CreatePlan(const char *localDir, VmString &outStr);
    const char *createPlan(const char *localDir);
    ///@}
    /// Carries out a plan made by CreatePlan. When alreadyDoneFilename is not empty, each line carried out is
    /// appended to that file and lines found there are passed over, so a second call after a failure resumes where
    /// the first stopped. Files refused with 550 are passed over.
    bool PutPlan(const char *plan, const char *alreadyDoneFilename);

    // ---- Async twins (the arguments of the method, minus its text, byte or object result) ----
    ///@{
    /// Each XAsync twin of method X takes X's arguments less its text, byte or object result and answers a new VmTask
    /// (the caller deletes it), or null when this handle is not valid. Nothing runs until the task is run
    /// (VmTask::Run); X then runs on a worker thread, with its progress events there. The task keeps this FTP object
    /// and its object arguments alive until it is deleted; a VmByteData argument's bytes move into the task (the
    /// caller's buffer is empty afterwards). The result, once the task is done: bool methods VmTask::GetResultBool;
    /// DetermineProxyMethod, GetDirCount, GetSize, GetSizeByName, DeleteMatching, MGetFiles and MPutFiles
    /// GetResultInt; GetRemoteFileBinaryData GetResultBytes; the text methods GetResultString; GetCreateDt,
    /// GetCreateDtByName, GetLastModDt and GetLastModDtByName VmDateTime::LoadTaskResult. Other properties of the run
    /// (listing, LastReply...) are read through LoadTaskCaller. The Async call leaves LastMethodSuccess alone.
    VmTask *ConnectAsync();
    VmTask *ConnectOnlyAsync();
    VmTask *LoginAfterConnectOnlyAsync();
    VmTask *DisconnectAsync();
    VmTask *ConvertToTlsAsync();
    VmTask *ClearControlChannelAsync();
    VmTask *CheckConnectionAsync();
    VmTask *DetermineSettingsAsync();
    VmTask *DetermineProxyMethodAsync();
    VmTask *ChangeRemoteDirAsync(const char *remoteDirPath);
    VmTask *CreateRemoteDirAsync(const char *remoteDirPath);
    VmTask *RemoveRemoteDirAsync(const char *remoteDirPath);
    VmTask *DeleteRemoteFileAsync(const char *remoteFilePath);
    VmTask *RenameRemoteFileAsync(const char *existingRemoteFilePath, const char *newRemoteFilePath);
    VmTask *GetCurrentRemoteDirAsync();
    VmTask *NoopAsync();
    VmTask *QuoteAsync(const char *cmd);
    VmTask *SiteAsync(const char *siteCommand);
    VmTask *SendCommandAsync(const char *cmd);
    VmTask *StatAsync();
    VmTask *SystAsync();
    VmTask *FeatAsync();
    VmTask *SetTypeAsciiAsync();
    VmTask *SetTypeBinaryAsync();
    VmTask *SetModeZAsync();
    VmTask *SetRemoteFileDateTimeStrAsync(const char *dateTimeStr, const char *remoteFilename);
    VmTask *SetRemoteFileDtAsync(VmDateTime &dt, const char *remoteFilename);
    VmTask *GetFileAsync(const char *remoteFilePath, const char *localFilePath);
    VmTask *PutFileAsync(const char *localFilePath, const char *remoteFilePath);
    VmTask *AppendFileAsync(const char *localFilePath, const char *remoteFilePath);
    VmTask *LargeFileUploadAsync(const char *localPath, const char *remotePath, int chunkSize);
    VmTask *GetRemoteFileBinaryDataAsync(const char *remoteFilename);
    VmTask *GetRemoteFileTextDataAsync(const char *remoteFilename);
    VmTask *GetRemoteFileTextCAsync(const char *remoteFilename, const char *charset);
    VmTask *PutFileFromBinaryDataAsync(const char *remoteFilename, VmByteData &content);
    VmTask *PutFileFromTextDataAsync(const char *remoteFilename, const char *textData, const char *charset);
    VmTask *AppendFileFromBinaryDataAsync(const char *remoteFilename, VmByteData &content);
    VmTask *AppendFileFromTextDataAsync(const char *remoteFilename, const char *textData, const char *charset);
    VmTask *GetFileBdAsync(const char *remotePath, VmBinData &binData);
    VmTask *PutFileBdAsync(VmBinData &binData, const char *remoteFilePath);
    VmTask *GetFileSbAsync(const char *remoteFilePath, const char *charset, VmStringBuilder &sb);
    VmTask *PutFileSbAsync(VmStringBuilder &sb, const char *charset, bool includeBom, const char *remoteFilePath);
    VmTask *GetFileToStreamAsync(const char *remoteFilePath, VmStream &toStream);
    VmTask *GetTextDirListingAsync(const char *pattern);
    VmTask *GetXmlDirListingAsync(const char *pattern);
    VmTask *NlstXmlAsync(const char *remoteDirPattern);
    VmTask *GetDirCountAsync();
    VmTask *GetFilenameAsync(int index);
    VmTask *GetOwnerAsync(int index);
    VmTask *GetGroupAsync(int index);
    VmTask *GetPermissionsAsync(int index);
    VmTask *GetPermTypeAsync(int index);
    VmTask *GetIsDirectoryAsync(int index);
    VmTask *GetIsSymbolicLinkAsync(int index);
    VmTask *GetSizeAsync(int index);
    VmTask *GetSizeStrAsync(int index);
    VmTask *GetSizeByNameAsync(const char *filename);
    VmTask *GetSizeStrByNameAsync(const char *filename);
    VmTask *GetCreateTimeStrAsync(int index);
    VmTask *GetCreateTimeByNameStrAsync(const char *filename);
    VmTask *GetCreateDtAsync(int index);
    VmTask *GetCreateDtByNameAsync(const char *filename);
    VmTask *GetLastModifiedTimeStrAsync(int index);
    VmTask *GetLastModifiedTimeByNameStrAsync(const char *filename);
    VmTask *GetLastModDtAsync(int index);
    VmTask *GetLastModDtByNameAsync(const char *filename);
    VmTask *PutTreeAsync(const char *localDir);
    VmTask *DownloadTreeAsync(const char *localRoot);
    VmTask *DeleteTreeAsync();
    VmTask *DeleteMatchingAsync(const char *remotePattern);
    VmTask *MGetFilesAsync(const char *remotePattern, const char *localDir);
    VmTask *MPutFilesAsync(const char *pattern);
    VmTask *SyncLocalTreeAsync(const char *localRoot, int mode);
    VmTask *SyncLocalDirAsync(const char *localRoot, int mode);
    VmTask *SyncRemoteTreeAsync(const char *localRoot, int mode);
    VmTask *SyncRemoteTree2Async(const char *localDirPath, int mode, bool bDescend, bool bPreviewOnly);
    VmTask *SyncDeleteRemoteAsync(const char *localRoot);
    VmTask *DirTreeXmlAsync();
    VmTask *CreatePlanAsync(const char *localDir);
    VmTask *PutPlanAsync(const char *plan, const char *alreadyDoneFilename);
    ///@}

private:
    ///@{
    /// A handle without an object; assignment changes nothing (handles are not copied).
    VmFtp2(const VmFtp2 &) = delete;
    VmFtp2 &operator=(const VmFtp2 &) = delete;
    ///@}
};
