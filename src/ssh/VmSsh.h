#pragma once

#include "../api/VmMultiByteBase.h"

class VmBaseProgress;
class VmByteData;
class VmJsonObject;
class VmSecureString;
class VmSshKey;
class VmString;
class VmStringArray;
class VmTask;

/**
 * VmSsh: the public handle of the SSH client, char text (UTF-8 or ANSI by
 * the Utf8 flag). Connect (directly, through a SOCKS or HTTP proxy, or ConnectThroughSsh
 * through another VmSsh's connection), authenticate (password, public key, both, or
 * keyboard-interactive prompts as XML), open channels, send requests and data, read, poll,
 * wait for a pattern, run quick commands, re-key and disconnect. The progress object is a
 * VmBaseProgress (AbortCheck answers true to abort a running call).
 * @code
 * #include <cstdio>
 * #include <velmora/api/VmString.h>
 * #include <velmora/ssh/VmSsh.h>
 *
 * VmSsh ssh;
 * ssh.put_KnownHostsFile("/home/me/.ssh/known_hosts");
 * ssh.put_RefuseUnknownHosts(true);
 * VmString out;
 * if (!ssh.Connect("server.example.com", 22) || !ssh.AuthenticatePw("me", "secret") ||
 *     !ssh.QuickCommand("uname -a", "utf-8", out)) {
 *     std::printf("%s\n", ssh.lastErrorText());
 *     return 1;
 * }
 * std::printf("%s", out.getString());
 * ssh.Disconnect();
 * @endcode
 *
 * Reading: the read methods (ChannelRead, ChannelReadAndPoll, ChannelReceive...) only add
 * what arrives to the channel's buffers; the GetReceived... methods take it out without any
 * network traffic. With StderrToStdout true (the default) stderr data lands in the stdout
 * buffer. A channel's data stays readable after the connection is lost.
 *
 * Channel methods that return an int give the channel number or byte count, -1 for a
 * failure and -2 for a timeout or a poll that received nothing (WaitForChannelMessage: -1
 * timeout, -2 error).
 *
 * Channels need a login: before an authentication succeeded (password, key or
 * keyboard-interactive), OpenSessionChannel, OpenDirectTcpIpChannel, OpenCustomChannel,
 * QuickCommand and the other methods that open a channel fail at once, before anything is
 * sent, with "The SSH session is not authenticated yet" in LastErrorText; the connection
 * stays usable for the login. A VmSsh given to ConnectThroughSsh must be logged in likewise.
 *
 * Host keys: KnownHostsFile names an OpenSSH known_hosts file (empty: every host unknown);
 * a host listed there with other keys, or a revoked key, always fails Connect before any
 * credential is sent; an unknown host connects unless RefuseUnknownHosts is set.
 * HostKeyFingerprint ("ssh-ed25519 256 12:ab:...", the MD5 of ssh-keygen -l -E md5) and
 * HostKeyFingerprintSha256 ("SHA256:...", as ssh-keygen -l -E sha256) describe the key of
 * the current connection.
 *
 * LastMethodSuccess: the authentication methods, Connect, ConnectThroughSsh, the keyboard
 * methods, GetAuthMethods, the Get... methods with an output, the receive-to and until
 * reads, the sends, QuickCommand, ReKey, SendIgnore and the requests with a reply set it to
 * their result; Disconnect, ChannelRelease and ClearTtyModes set it true; the int methods,
 * the channel queries, CheckConnection, SetTtyMode, LoadTaskCaller, SendReqWindowChange,
 * SendReqX11Forwarding and SendReqXonXoff leave it as the object leaves it.
 *
 * Each method with a ...Async twin runs it as a task (VmTask) with the same arguments less
 * the output argument; a task's result is the bool, int or string of the method.
 */
class VmSsh : public VmClassWithCallbacks {
public:
    /// Creates the handle and its implementation object.
    VmSsh();
    ///@{
    /// A handle without an object; assignment changes nothing.
    VmSsh(const VmSsh &);
    VmSsh &operator=(const VmSsh &) { return *this; }
    ///@}
    /// Releases the handle's reference; the object is destroyed unless a task still holds it.
    ~VmSsh() override;
    /// A new handle on the heap, which the caller deletes; null when memory runs out.
    static VmSsh *createNew();
    /// Installs impl (a velmora::ClsSsh whose reference the handle takes over). For the library's own use (task
    /// results, objects returned by other handles).
    void inject(void *impl);
    /// Releases the connection and every channel; the object can connect again.
    void dispose();

    ///@{
    /// The callback object that receives progress events, abort checks and percent done (a VmBaseProgress; not
    /// owned: the application keeps it alive while attached; null: none). Events arrive on the calling thread, or
    /// on the pool thread for a task (an Async twin reports to the object set when it was called).
    VmBaseProgress *get_EventCallbackObject() const;
    void put_EventCallbackObject(VmBaseProgress *progress);
    ///@}

    // ---- properties ----
    ///@{
    /// Set true (from another thread or a callback) to make the method now running on this object stop at its next
    /// check and fail; each method clears it when it starts. Default false.
    bool get_AbortCurrent();
    void put_AbortCurrent(bool b);
    ///@}
    /// Why the last authentication failed: 0 no failure; 1 not connected, or sending/reading the authentication
    /// messages failed (connection lost); 2 the key object holds no usable private key (empty, public only, or a
    /// type SSH cannot use); 3 no usable method (the server offers neither password nor keyboard-interactive, or
    /// does not take public keys or this key); 4 protocol error (an unexpected reply); 5 the server rejected the
    /// login, password or key; 6 already authenticated on this connection; 7 the server asks for a password change
    /// (see PasswordChangeRequested). GetAuthMethods sets 1 when not connected.
    int get_AuthFailReason();
    ///@{
    /// True: ChannelSendString and SendReqExec translate caret notation before sending: ^@ is NUL, ^A to ^Z are the
    /// bytes 1 to 26 (^M is CR, ^C is Ctrl-C), ^[ through ^_ are 27 to 31, ^? is DEL (upper-case letters only;
    /// any other ^ is sent as it is). Default false.
    bool get_CaretControl();
    void put_CaretControl(bool b);
    ///@}
    /// Why the server refused the last channel open (OpenSessionChannel, OpenDirectTcpIpChannel, OpenCustomChannel,
    /// QuickCommand...): 0 none; 1 administratively prohibited; 2 connect failed (for a direct-tcpip channel: the
    /// server could not reach the target); 3 unknown channel type; 4 resource shortage. Cleared at connect.
    int get_ChannelOpenFailCode();
    ///@{
    /// The description text the server sent with ChannelOpenFailCode; cleared at connect.
    void get_ChannelOpenFailReason(VmString &out);
    const char *channelOpenFailReason();
    ///@}
    ///@{
    /// The SSH identification string this client sends, used at the next connect. Default
    /// "SSH-2.0-PuTTY_Release_0.70": unless it is set, servers see and log this client as PuTTY
    /// 0.70 (OpenSSH's sshd with LogLevel DEBUG: "remote software version PuTTY_Release_0.70").
    /// A value of your own should have the form of RFC 4253, "SSH-2.0-softwareversion" and an
    /// optional space and comments, the software version printable ASCII without spaces or "-".
    void get_ClientIdentifier(VmString &out);
    const char *clientIdentifier();
    void put_ClientIdentifier(const char *text);
    ///@}
    ///@{
    /// Local IP address to bind the connection to; empty (the default) lets the system choose. Stored trimmed,
    /// without "http://", "https://" or '/'.
    void get_ClientIpAddress(VmString &out);
    const char *clientIpAddress();
    void put_ClientIpAddress(const char *text);
    ///@}
    ///@{
    /// Local port to bind the connection to; 0 (the default) lets the system choose.
    int get_ClientPort();
    void put_ClientPort(int port);
    ///@}
    ///@{
    /// Milliseconds to wait for the TCP connection to the server (or proxy) to be made; 0 waits without limit (in
    /// practice 6 hours). Default 30000. Stored as given (a negative value is not corrected).
    int get_ConnectTimeoutMs();
    void put_ConnectTimeoutMs(int ms);
    ///@}
    /// The reason code of the SSH DISCONNECT message the server sent, 0 when none was received (reset at every
    /// connect; also set when the connection is lost during authentication, GetAuthMethods or ReKey). Codes: 1 host
    /// not allowed to connect, 2 protocol error, 3 key exchange failed, 4 reserved, 5 MAC error, 6 compression
    /// error, 7 service not available, 8 protocol version not supported, 9 host key not verifiable, 10 connection
    /// lost, 11 by application, 12 too many connections, 13 authentication cancelled by user, 14 no more
    /// authentication methods available, 15 illegal user name.
    int get_DisconnectCode();
    ///@{
    /// The description text of the server's SSH DISCONNECT message (see DisconnectCode); empty when none was
    /// received. Reset at every connect.
    void get_DisconnectReason(VmString &out);
    const char *disconnectReason();
    ///@}
    ///@{
    /// Asks for SSH compression (zlib) at the next connect; after a connect it holds what the connection really
    /// uses (turned off when the server refuses it). Default false. After every connect form (Connect and
    /// ConnectThroughSsh) it reads true exactly when zlib, or zlib@openssh.com (which starts after the login), was
    /// negotiated in either direction with the server reached; a server that offers only "none" leaves it false,
    /// so the next connect asks for none unless it is set again.
    bool get_EnableCompression();
    void put_EnableCompression(bool b);
    ///@}
    ///@{
    /// The one cipher to insist on at the next connect (an SSH cipher name such as "aes256-ctr" or
    /// "chacha20-poly1305@openssh.com"); empty (the default) negotiates the usual list.
    void get_ForceCipher(VmString &out);
    const char *forceCipher();
    void put_ForceCipher(const char *text);
    ///@}
    ///@{
    /// Milliseconds between AbortCheck events during a long call; 0 (the default) sends none.
    int get_HeartbeatMs();
    void put_HeartbeatMs(int ms);
    ///@}
    ///@{
    /// Which of two orders of host-key algorithms Connect offers the server (a preference, not the algorithm
    /// negotiated), read as "RSA" (the default) or "DSS": a value containing "RSA" (any case) stores "RSA", any other
    /// value (also "ssh-ed25519") stores "DSS". "RSA" offers rsa-sha2-512, rsa-sha2-256 and ssh-rsa first, then
    /// ssh-ed25519, ecdsa-sha2-nistp256/384/521 and ssh-dss; "DSS" offers ssh-ed25519 and the ECDSA names first, then
    /// the RSA names, and ssh-dss last. Key types that KnownHostsFile lists for the host are offered before either
    /// order. The first offered algorithm that the server has a key for is used: against an OpenSSH server with RSA and
    /// Ed25519 keys, "RSA" gets rsa-sha2-512 and "DSS" ssh-ed25519; a server with only an Ed25519 key gets ssh-ed25519
    /// either way. It keeps its value whatever key the server presents (it reads "RSA" after an ssh-ed25519 host key).
    /// The key used is named at the start of HostKeyFingerprint ("ssh-ed25519 256 ...") and as "hostKeyAlg" in
    /// LastJsonData after Connect ("ssh-rsa" for every RSA signature); Connect's LastErrorText names the exact
    /// algorithm ("ChosenHostKeyAlgorithm: rsa-sha2-512"). Connect changes it to "RSA" only for servers whose
    /// identification contains "FlowSsh", "XFB.Gateway" or "RemotelyAnywhere", and when it tries again after the server
    /// closed the connection during the key exchange. Set on a live connection, it applies to the next ReKey, which
    /// fails ("The server presented a different host key in a key re-exchange") when the server then picks another key
    /// type.
    void get_HostKeyAlg(VmString &out);
    const char *hostKeyAlg();
    void put_HostKeyAlg(const char *text);
    ///@}
    ///@{
    /// The MD5 fingerprint of the server's host key while connected (empty otherwise): the key type, its size in
    /// bits and the 16 hash bytes in lower-case hex with colons, e.g. "ssh-ed25519 256 12:ab:..." (as ssh-keygen -l
    /// -E md5 shows it). Compare it with the fingerprint you expect after Connect, before authenticating. A connection
    /// ended because a key re-exchange presented another host key (see ReKey) goes on naming the accepted key.
    void get_HostKeyFingerprint(VmString &out);
    const char *hostKeyFingerprint();
    ///@}
    ///@{
    /// The SHA-256 fingerprint of the server's host key while connected (empty otherwise): "SHA256:" and the
    /// unpadded base64 of the hash, as ssh-keygen -l shows it; after a refused key re-exchange, as HostKeyFingerprint.
    void get_HostKeyFingerprintSha256(VmString &out);
    const char *hostKeyFingerprintSha256();
    ///@}
    ///@{
    /// How to authenticate to the HTTP proxy: "Basic" (the user name and password go base64 encoded, i.e. in clear,
    /// to the proxy) or "NTLM"; empty (the default) sends no credentials and falls back to Basic when the proxy
    /// asks for it.
    void get_HttpProxyAuthMethod(VmString &out);
    const char *httpProxyAuthMethod();
    void put_HttpProxyAuthMethod(const char *text);
    ///@}
    ///@{
    /// Windows domain for NTLM authentication to the HTTP proxy; default empty.
    void get_HttpProxyDomain(VmString &out);
    const char *httpProxyDomain();
    void put_HttpProxyDomain(const char *text);
    ///@}
    ///@{
    /// Host name or IP address of an HTTP proxy to connect through (by CONNECT); empty (the default) uses none.
    /// Stored lower-cased, without "http://", "https://" or '/'. A SOCKS proxy (SocksVersion 4 or 5) takes
    /// precedence.
    void get_HttpProxyHostname(VmString &out);
    const char *httpProxyHostname();
    void put_HttpProxyHostname(const char *text);
    ///@}
    ///@{
    /// Password for the HTTP proxy; default empty.
    void get_HttpProxyPassword(VmString &out);
    const char *httpProxyPassword();
    void put_HttpProxyPassword(const char *text);
    ///@}
    ///@{
    /// Port of the HTTP proxy. Default 80.
    int get_HttpProxyPort();
    void put_HttpProxyPort(int port);
    ///@}
    ///@{
    /// User name for the HTTP proxy; default empty.
    void get_HttpProxyUsername(VmString &out);
    const char *httpProxyUsername();
    void put_HttpProxyUsername(const char *text);
    ///@}
    ///@{
    /// Milliseconds to wait for the server during Connect and authentication, and for the first data of
    /// ChannelReadAndPoll; 0 waits without limit (in practice 6 hours). Default 30000; a negative value is stored
    /// as 0. Applied at once to a live connection.
    int get_IdleTimeoutMs();
    void put_IdleTimeoutMs(int ms);
    ///@}
    /// True when a connection to the SSH server exists and is still open (nothing is sent to check).
    bool get_IsConnected();
    ///@{
    /// True: the SSH messages exchanged are recorded in SessionLog. Default false. Applied at once to a live
    /// connection.
    bool get_KeepSessionLog();
    void put_KeepSessionLog(bool b);
    ///@}
    ///@{
    /// Path of an OpenSSH known_hosts file to check the server's host key against at Connect, before any credential
    /// is sent; empty (the default) checks nothing (every host is unknown). A host key marked "@revoked", or a host
    /// listed with other keys only (the key changed), always fails the connect; a host not listed fails only with
    /// RefuseUnknownHosts. Entries may be plain or hashed ("|1|..."), "[host]:port" for other ports. The file is
    /// only read, never written; an unreadable file counts as no entry.
    void get_KnownHostsFile(VmString &out);
    const char *knownHostsFile();
    void put_KnownHostsFile(const char *path);
    ///@}
    ///@{
    /// Largest packet, in bytes, the server may send on channels opened afterwards. Default 8192; 0 or a negative
    /// value sets 8192.
    int get_MaxPacketSize();
    void put_MaxPacketSize(int n);
    ///@}
    /// The number of open channels of the current connection; 0 when not connected.
    int get_NumOpenChannels();
    /// True when the server asked for a password change during the last password authentication (AuthFailReason 7).
    bool get_PasswordChangeRequested();
    ///@{
    /// True: when the host name has IPv6 and IPv4 addresses, IPv6 is tried first. Default false (the process-wide
    /// setting).
    bool get_PreferIpv6();
    void put_PreferIpv6(bool b);
    ///@}
    ///@{
    /// Milliseconds a channel read, request or send waits for the server (ChannelRead, the ChannelReceive...
    /// methods, the SendReq... replies; the whole read of ChannelReadAndPoll and ChannelReceiveUntilMatch is
    /// limited by it too); 0 (the default) waits without limit (in practice 6 hours). A negative value is stored
    /// as 0. Applied at once to a live connection.
    int get_ReadTimeoutMs();
    void put_ReadTimeoutMs(int ms);
    ///@}
    ///@{
    /// True: Connect fails when the server is not listed in KnownHostsFile (or no file is set or readable). False
    /// (the default) accepts an unlisted host (a listed host with another key still fails).
    bool get_RefuseUnknownHosts();
    void put_RefuseUnknownHosts(bool b);
    ///@}
    ///@{
    /// Charset in which SendReqExec and QuickCommand send the command line (e.g. "utf-8"). Default "ANSI" (the
    /// process's ANSI code page).
    void get_ReqExecCharset(VmString &out);
    const char *reqExecCharset();
    void put_ReqExecCharset(const char *text);
    ///@}
    ///@{
    /// The server's SSH identification string (e.g. "SSH-2.0-OpenSSH_9.2p1"), set by a successful Connect or
    /// ConnectThroughSsh to the server actually reached (through a jump host: the second server's); cleared when a
    /// connect starts, so empty after a failed one.
    void get_ServerIdentifier(VmString &out);
    const char *serverIdentifier();
    ///@}
    ///@{
    /// The SSH messages recorded while KeepSessionLog is true, of the current connection or else of the last one.
    /// It keeps at most the last 1 MiB (1048576 bytes): past that the oldest lines are dropped (a cut leaves about
    /// 896 KiB, starting at a whole line).
    void get_SessionLog(VmString &out);
    const char *sessionLog();
    ///@}
    ///@{
    /// Host name or IP address of the SOCKS proxy (used when SocksVersion is 4 or 5); default empty.
    void get_SocksHostname(VmString &out);
    const char *socksHostname();
    void put_SocksHostname(const char *text);
    ///@}
    ///@{
    /// Password for the SOCKS5 proxy (kept in memory that is wiped when freed); default empty.
    void get_SocksPassword(VmString &out);
    const char *socksPassword();
    void put_SocksPassword(const char *text);
    ///@}
    ///@{
    /// Port of the SOCKS proxy. Default 1080.
    int get_SocksPort();
    void put_SocksPort(int port);
    ///@}
    ///@{
    /// User name for the SOCKS proxy; default empty.
    void get_SocksUsername(VmString &out);
    const char *socksUsername();
    void put_SocksUsername(const char *text);
    ///@}
    ///@{
    /// SOCKS proxy version: 4 or 5 connects through the SOCKS proxy; 0 (the default, and any other value written)
    /// uses none.
    int get_SocksVersion();
    void put_SocksVersion(int v);
    ///@}
    ///@{
    /// Socket receive buffer size in bytes; 0 leaves the system default. Default 4194304 (the process-wide
    /// setting). Applied at once to a live connection.
    int get_SoRcvBuf();
    void put_SoRcvBuf(int n);
    ///@}
    ///@{
    /// Socket send buffer size in bytes; 0 leaves the system default. Default 262144 (the process-wide setting).
    /// Applied at once to a live connection.
    int get_SoSndBuf();
    void put_SoSndBuf(int n);
    ///@}
    ///@{
    /// True (the default): data the server sends on a channel's stderr stream goes into the same buffer as stdout,
    /// interleaved (GetReceivedText and friends give both; GetReceivedStderr gives nothing). False keeps stderr
    /// apart, for GetReceivedStderr and GetReceivedStderrText.
    bool get_StderrToStdout();
    void put_StderrToStdout(bool b);
    ///@}
    ///@{
    /// True (the default): GetReceivedText and GetReceivedTextS remove terminal colour escape sequences (ESC [ ...
    /// m, up to 15 bytes) and the terminal-size probe from the received text first (the data is changed in the
    /// buffer). False leaves the bytes alone. PeekReceivedText never strips.
    bool get_StripColorCodes();
    void put_StripColorCodes(bool b);
    ///@}
    ///@{
    /// TCP_NODELAY for the connection. Default true (unlike other objects); setting it true turns it on for a live
    /// connection, false is only stored. Every direct connection gets TCP_NODELAY when it is made.
    bool get_TcpNoDelay();
    void put_TcpNoDelay(bool b);
    ///@}
    ///@{
    /// Keywords for rare needs, e.g. "KEX_DH_GEX_REQUEST_OLD" (the old group-exchange request at connect),
    /// "KeyboardInteractiveFollowup" (AuthenticatePw tries keyboard-interactive after a refused password). Default
    /// empty.
    void get_UncommonOptions(VmString &out);
    const char *uncommonOptions();
    void put_UncommonOptions(const char *text);
    ///@}
    ///@{
    /// The banner text the server sent during the last authentication (often a legal notice); cleared when
    /// AuthenticatePw, AuthenticatePk or StartKeyboardAuth starts.
    void get_UserAuthBanner(VmString &out);
    const char *userAuthBanner();
    void put_UserAuthBanner(const char *text);
    ///@}

    // ---- connection and authentication ----
    /// Connects to the SSH server at hostname and port (0 means 22): TCP (through the SOCKS or HTTP proxy if set),
    /// key exchange, host-key check (KnownHostsFile, RefuseUnknownHosts); no authentication yet. A previous
    /// connection of this object is dropped first and its channels are kept aside (their data stays readable).
    /// Reads ConnectTimeoutMs, IdleTimeoutMs, ClientIdentifier, ForceCipher, HostKeyAlg (the order of host-key
    /// algorithms offered), EnableCompression and the socket settings; sets ServerIdentifier, the host-key
    /// fingerprints (HostKeyFingerprint begins with the type of the key the server presented) and EnableCompression
    /// (what was negotiated). LastJsonData then names the negotiated algorithms ("keyExchangeAlg", "hostKeyAlg", the
    /// ciphers, MACs and compression of each direction). HostKeyAlg does not become the negotiated algorithm:
    /// Connect sets it to "RSA" only for the servers and the retry that HostKeyAlg's page names. False: see
    /// LastErrorText and DisconnectCode.
    bool Connect(const char *hostname, int port);
    /// Connects to the SSH server hostname:port through a direct-tcpip channel of ssh, another connected and
    /// authenticated VmSsh, which keeps serving both; then authenticate as after Connect. Reads the same settings
    /// as Connect (the socket settings aside: the bytes travel on ssh's TCP connection, which keeps ssh's own)
    /// and sets the same properties (ServerIdentifier, the host-key fingerprints, EnableCompression; HostKeyAlg only
    /// for the servers that HostKeyAlg's page names, with no retry), all for the server reached through the tunnel,
    /// not for ssh's server.
    bool ConnectThroughSsh(VmSsh &ssh, const char *hostname, int port);
    /// Closes the connection at once (without a DISCONNECT message); the channels stay readable until released; the
    /// object can connect again.
    void Disconnect();
    /// True when the connection is still open (as IsConnected; nothing is sent).
    bool CheckConnection();
    /// Authenticates with a login and the private key in privateKey ("publickey" method: RSA, DSA, ECDSA or
    /// Ed25519). False sets AuthFailReason (2: the key object holds no private key).
    bool AuthenticatePk(const char *username, VmSshKey &privateKey);
    /// Authenticates with a login and password (the "password" method, or "keyboard-interactive" when the server
    /// offers only that). True when accepted; false sets AuthFailReason (and PasswordChangeRequested). Sets
    /// UserAuthBanner.
    bool AuthenticatePw(const char *login, const char *password);
    /// Authenticates with both a private key and a password, for servers that require both (public key first, then
    /// the password). False sets AuthFailReason.
    bool AuthenticatePwPk(const char *username, const char *password, VmSshKey &privateKey);
    /// AuthenticatePw with login and password taken from secure strings (held encrypted, wiped after use).
    bool AuthenticateSecPw(VmSecureString &login, VmSecureString &password);
    /// AuthenticatePwPk with login and password taken from secure strings.
    bool AuthenticateSecPwPk(VmSecureString &username, VmSecureString &password, VmSshKey &privateKey);
    ///@{
    /// The comma-separated list of authentication methods the server offers (e.g. "publickey,password"). Warning:
    /// the connection is closed afterwards (the server allows no second try on it), so Connect again before
    /// authenticating. The lower-case forms answer the list, or null.
    bool GetAuthMethods(VmString &out);
    const char *getAuthMethods();
    const char *authMethods();
    ///@}
    ///@{
    /// Starts keyboard-interactive authentication for login and gives the server's first question as XML: an
    /// `<infoRequest>` element (attribute numPrompts) holding `<name>`, `<instruction>` and `<prompt1>`,
    /// `<prompt2>`..., each with echo="0" (hidden input, e.g. a password) or echo="1"; or `<success>` when no
    /// question is needed, or `<error>` with the reason. Answer with ContinueKeyboardAuth. The lower-case form
    /// answers the XML, or null.
    bool StartKeyboardAuth(const char *login, VmString &xmlOut);
    const char *startKeyboardAuth(const char *login);
    ///@}
    ///@{
    /// Sends the answers to the last question: one answer as plain text, or several as XML, a `<response>` element
    /// holding `<response1>`, `<response2>`... in prompt order. Gives the next `<infoRequest>`, `<success>` when
    /// authenticated, or `<error>` with the reason. The lower-case form answers the XML, or null.
    bool ContinueKeyboardAuth(const char *response, VmString &xmlOut);
    const char *continueKeyboardAuth(const char *response);
    ///@}
    /// Starts a new key exchange on the connection (fresh session keys); the channels stay open. A server that
    /// presents another host key than the one accepted at Connect is refused ("The server presented a different host
    /// key in a key re-exchange."), in this exchange or in one the server starts: the connection is ended
    /// (IsConnected false), as OpenSSH ends it, and HostKeyFingerprint and HostKeyFingerprintSha256 keep naming the
    /// accepted key.
    bool ReKey();
    /// Sends an SSH IGNORE message (a keep-alive the server discards); false when not connected or the send fails.
    bool SendIgnore();
    /// The facts of the last call (e.g. "authFailReason", "hostKeyAlg") as a new VmJsonObject the caller deletes;
    /// null on an invalid handle.
    VmJsonObject *LastJsonData();
    /// Makes the SSH object that ran the task this handle's object (e.g. to use the connection that ConnectAsync
    /// made); false for a task of another component (the handle keeps its object).
    bool LoadTaskCaller(VmTask &task);

    // ---- channels ----
    /// Opens a "session" channel (for SendReqPty, SendReqShell, SendReqExec, SendReqSubsystem) and answers its
    /// channel number, or -1 (see ChannelOpenFailCode). Reads MaxPacketSize, ReadTimeoutMs.
    int OpenSessionChannel();
    /// Opens a "direct-tcpip" channel: the server connects to targetHostname:targetPort and the channel carries
    /// that TCP stream (port forwarding). Answers the channel number, or -1 (see ChannelOpenFailCode).
    int OpenDirectTcpIpChannel(const char *targetHostname, int targetPort);
    /// Opens a channel of the type name channelType (for server extensions); answers its number, or -1.
    int OpenCustomChannel(const char *channelType);
    /// Asks for a pseudo-terminal on a session channel: termType (e.g. "xterm", "vt100", "dumb"), the size in
    /// characters and rows and in pixels (0 when unknown), with the terminal modes set by SetTtyMode. Send it
    /// before SendReqShell when the remote program needs a terminal.
    bool SendReqPty(int channelNum, const char *termType, int widthInChars, int heightInChars, int widthInPixels,
                    int heightInPixels);
    /// Starts the user's login shell on a session channel; then send input with ChannelSendString and read the
    /// output.
    bool SendReqShell(int channelNum);
    /// Runs commandLine on a session channel (one command per channel), sent in ReqExecCharset (with CaretControl
    /// translation); read its output with ChannelReceiveToClose and GetReceivedText.
    bool SendReqExec(int channelNum, const char *commandLine);
    /// Starts a subsystem (e.g. "sftp", "netconf") on a session channel.
    bool SendReqSubsystem(int channelNum, const char *subsystemName);
    /// Sets an environment variable for the shell or command started later on the channel (servers often accept
    /// only some names, e.g. OpenSSH's AcceptEnv).
    bool SendReqSetEnv(int channelNum, const char *name, const char *value);
    /// Asks for X11 forwarding on a session channel: singleConnection (forward one connection only), the X
    /// authentication protocol (e.g. "MIT-MAGIC-COOKIE-1") and cookie (hex), the X screen number.
    bool SendReqX11Forwarding(int channelNum, bool singleConnection, const char *authProt, const char *authCookie,
                              int screenNum);
    /// Tells the server the terminal's new size in characters and rows and in pixels (after SendReqPty). Leaves
    /// LastMethodSuccess alone.
    bool SendReqWindowChange(int channelNum, int widthInChars, int heightInRows, int pixWidth, int pixHeight);
    /// Sends a signal to the remote process: a name without "SIG" ("TERM", "KILL", "INT", "HUP"...); a name
    /// starting with upper-case "SIG" has it removed. Many servers ignore signals.
    bool SendReqSignal(int channelNum, const char *signalName);
    /// Sends nothing and answers false (flow-control requests are not sent by this client).
    bool SendReqXonXoff(int channelNum, bool clientCanDo);
    /// Sends the bytes on the channel (to the remote program's stdin).
    bool ChannelSendData(int channelNum, VmByteData &byteData);
    /// Sends the text on the channel, encoded in charset (e.g. "utf-8"; with CaretControl translation). To a Cisco
    /// server CR LF is sent as bare LF. Add "\n" (or "\r\n") yourself to end a command line.
    bool ChannelSendString(int channelNum, const char *textData, const char *charset);
    /// Sends EOF on the channel (the end of the remote program's stdin); the channel stays open for reading.
    bool ChannelSendEof(int channelNum);
    /// Sends CLOSE on the channel; the server answers with its own CLOSE. Data already received stays readable.
    bool ChannelSendClose(int channelNum);
    /// The channel number of the index-th open channel (from 0 to NumOpenChannels - 1); -1 when there is none or
    /// not connected.
    int GetChannelNumber(int index);
    ///@{
    /// The type name ("session", "direct-tcpip"...) of the index-th open channel. The lower-case forms answer it,
    /// or null.
    bool GetChannelType(int index, VmString &out);
    const char *getChannelType(int index);
    const char *channelType(int index);
    ///@}
    /// True while the channel is open: confirmed by the server, no CLOSE sent or received, the connection not lost.
    bool ChannelIsOpen(int channelNum);
    /// Forgets the channel: an open one is dropped once it is closed, a closed one (or one of an earlier
    /// connection) at once, with any data not yet taken. Sends nothing. It works connected or not: after
    /// Disconnect it drops a channel of the connection that ended (those stay readable until released), and a
    /// channel released before Disconnect goes when the connection ends.
    void ChannelRelease(int channelNum);
    /// Sets a terminal mode sent with every later SendReqPty (and QuickShell): a mode name of RFC 4254 (case
    /// ignored), e.g. "ECHO" 0 (no echo), "ICANON", "VINTR" 3, "VERASE" 127, "TTY_OP_ISPEED" 38400; setting a name
    /// again replaces its value. A new object holds one mode, "VERASE" 127 (the erase key is DEL, ^?), which this
    /// call can change and ClearTtyModes removes. False for an unknown name. Leaves LastMethodSuccess alone.
    bool SetTtyMode(const char *ttyName, int ttyValue);
    /// Removes every terminal mode set with SetTtyMode, the default one too.
    void ClearTtyModes();

    // ---- receiving ----
    /// Reads once from the channel (waits up to ReadTimeoutMs, 0: up to 6 hours, for data) and answers the number
    /// of bytes now buffered for it (stdout plus stderr; 0 is possible), -1 on failure, -2 on a time-out. Take the
    /// data with GetReceivedText or GetReceivedData.
    int ChannelRead(int channelNum);
    /// Reads until no more data comes for pollTimeoutMs milliseconds (the first data is awaited up to
    /// IdleTimeoutMs; the whole call is limited by ReadTimeoutMs when not 0), or until EOF or CLOSE. Answers the
    /// number of bytes buffered, -1 on failure, -2 when nothing was received.
    int ChannelReadAndPoll(int channelNum, int pollTimeoutMs);
    /// ChannelReadAndPoll that also returns as soon as maxNumBytes bytes are buffered (0: no maximum).
    int ChannelReadAndPoll2(int channelNum, int pollTimeoutMs, int maxNumBytes);
    /// One read that waits at most pollTimeoutMs milliseconds (0: a short poll); answers the bytes buffered, -1 on
    /// failure, -2 when nothing came.
    int ChannelPoll(int channelNum, int pollTimeoutMs);
    /// Waits at most pollTimeoutMs milliseconds for a message on any channel; answers that channel's number, -1 on
    /// a time-out, -2 on an error or when not connected.
    int WaitForChannelMessage(int pollTimeoutMs);
    /// Reads until the server closes the channel (waits up to ReadTimeoutMs in total when not 0, else without
    /// limit); the data stays buffered for GetReceivedText and friends.
    bool ChannelReceiveToClose(int channelNum);
    /// Reads until matchPattern appears in the received data (not removed; take it with GetReceivedText): the
    /// pattern is converted to charset (empty: ANSI) and matched as bytes; a pattern with "*" is a wildcard pattern
    /// over the whole buffer ("*" any run; caseSensitive false compares ignoring case for wildcard patterns only).
    /// False on time-out (ReadTimeoutMs), when the channel sends no more data, or at once when it has already
    /// received EOF or CLOSE.
    bool ChannelReceiveUntilMatch(int channelNum, const char *matchPattern, const char *charset, bool caseSensitive);
    /// ChannelReceiveUntilMatch with several patterns: true when any one appears. When one pattern holds "*", all
    /// are matched as wildcard patterns (a pattern without "*" then has to match the whole buffer). False for an
    /// empty array.
    bool ChannelReceiveUntilMatchN(int channelNum, VmStringArray &matchPatterns, const char *charset,
                                   bool caseSensitive);
    /// Takes all the stdout data received on the channel (removed from its buffer).
    bool GetReceivedData(int channelNum, VmByteData &outBytes);
    /// Takes at most maxNumBytes bytes of the channel's received stdout data (removed from the buffer).
    bool GetReceivedDataN(int channelNum, int maxNumBytes, VmByteData &outBytes);
    /// The number of bytes of stdout data buffered for the channel (nothing is read from the network); -1 for an
    /// unknown channel, and for a count that does not fit a signed 32-bit int (2 GiB and more; GetReceivedDataN
    /// takes the data in parts).
    int GetReceivedNumBytes(int channelNum);
    ///@{
    /// Takes all the stdout data received on the channel as text decoded from charset (e.g. "utf-8", "ansi"); the
    /// buffer is emptied. With StripColorCodes the colour codes are removed first. The lower-case forms answer the
    /// text, or null.
    bool GetReceivedText(int channelNum, const char *charset, VmString &out);
    const char *getReceivedText(int channelNum, const char *charset);
    const char *receivedText(int channelNum, const char *charset);
    ///@}
    ///@{
    /// Takes the received text up to and including the first occurrence of substr (decoded from charset); the rest
    /// stays buffered. When substr is not there the result is empty and the call still succeeds. The lower-case
    /// forms answer the text, or null.
    bool GetReceivedTextS(int channelNum, const char *substr, const char *charset, VmString &out);
    const char *getReceivedTextS(int channelNum, const char *substr, const char *charset);
    const char *receivedTextS(int channelNum, const char *substr, const char *charset);
    ///@}
    ///@{
    /// The stdout data received on the channel as text decoded from charset, left in the buffer. The lower-case
    /// form answers it, or null.
    bool PeekReceivedText(int channelNum, const char *charset, VmString &out);
    const char *peekReceivedText(int channelNum, const char *charset);
    ///@}
    /// Takes the stderr data received on the channel (only with StderrToStdout false; else it is in the stdout
    /// data). True also for an unknown channel (then empty).
    bool GetReceivedStderr(int channelNum, VmByteData &outBytes);
    ///@{
    /// Takes the stderr data received on the channel as text decoded from charset (only with StderrToStdout false).
    /// The lower-case forms answer the text, or null.
    bool GetReceivedStderrText(int channelNum, const char *charset, VmString &out);
    const char *getReceivedStderrText(int channelNum, const char *charset);
    const char *receivedStderrText(int channelNum, const char *charset);
    ///@}
    /// True when the server has closed the channel (from the data read so far).
    bool ChannelReceivedClose(int channelNum);
    /// True when the server has sent EOF on the channel (it sends no more data).
    bool ChannelReceivedEof(int channelNum);
    /// True when the remote command's exit status has arrived on the channel.
    bool ChannelReceivedExitStatus(int channelNum);
    /// The remote command's exit status (0 usually means success); also 0 when none has arrived yet or the channel
    /// is unknown, so ask ChannelReceivedExitStatus first.
    int GetChannelExitStatus(int channelNum);

    // ---- quick commands ----
    ///@{
    /// Runs command on a new session channel and gives its whole output (stdout, and stderr with StderrToStdout)
    /// decoded from charset, after the command ended. Once the whole output is taken the channel holds nothing to
    /// read and is released here, so a handle can run any number of quick commands and reconnects without keeping
    /// a record per command; only with StderrToStdout false and stderr data left is it kept (read that stderr,
    /// then ChannelRelease it). The lower-case form answers the output, or null.
    ///
    /// It answers neither the command's exit status nor the channel's number (LastErrorText logs the number as
    /// "channel"). For the exit status run the command on a channel of your own: OpenSessionChannel,
    /// SendReqExec(channel, command), ChannelReceiveToClose(channel), GetReceivedText, then
    /// ChannelReceivedExitStatus(channel) and GetChannelExitStatus(channel) (the ssh example does so); or start
    /// it with QuickCmdSend, which answers the channel number, and ask the same two on that channel once
    /// QuickCmdCheck answers it.
    bool QuickCommand(const char *command, const char *charset, VmString &out);
    const char *quickCommand(const char *command, const char *charset);
    ///@}
    /// Starts command on a new session channel without waiting and answers the channel number (-1 on failure);
    /// QuickCmdCheck tells when it has finished.
    int QuickCmdSend(const char *command);
    /// Answers the channel number of a command started by QuickCmdSend that has finished (its output can then be
    /// taken with GetReceivedText), waiting up to pollTimeoutMs milliseconds for one (0: no wait); -1 when none has
    /// finished yet, -2 when no started command is pending or on an error.
    int QuickCmdCheck(int pollTimeoutMs);
    /// Opens a session channel with a "dumb" 80x24 pseudo-terminal (with the SetTtyMode modes) and a shell; answers
    /// the channel number, or -1.
    int QuickShell();

    // ---- Async twins ----
    /// Async twin of AuthenticatePk(): a new VmTask the caller deletes (null on an invalid handle); the method runs
    /// when the task is run; result: GetResultBool.
    VmTask *AuthenticatePkAsync(const char *username, VmSshKey &privateKey);
    /// Async twin of AuthenticatePw(): a new VmTask the caller deletes (null on an invalid handle); the method runs
    /// when the task is run; result: GetResultBool.
    VmTask *AuthenticatePwAsync(const char *login, const char *password);
    /// Async twin of AuthenticatePwPk(): a new VmTask the caller deletes (null on an invalid handle); the method
    /// runs when the task is run; result: GetResultBool.
    VmTask *AuthenticatePwPkAsync(const char *username, const char *password, VmSshKey &privateKey);
    /// Async twin of AuthenticateSecPw(): a new VmTask the caller deletes (null on an invalid handle); the method
    /// runs when the task is run; result: GetResultBool.
    VmTask *AuthenticateSecPwAsync(VmSecureString &login, VmSecureString &password);
    /// Async twin of AuthenticateSecPwPk(): a new VmTask the caller deletes (null on an invalid handle); the method
    /// runs when the task is run; result: GetResultBool.
    VmTask *AuthenticateSecPwPkAsync(VmSecureString &username, VmSecureString &password, VmSshKey &privateKey);
    /// Async twin of ChannelPoll(): a new VmTask the caller deletes (null on an invalid handle); the method runs
    /// when the task is run; result: GetResultInt.
    VmTask *ChannelPollAsync(int channelNum, int pollTimeoutMs);
    /// Async twin of ChannelRead(): a new VmTask the caller deletes (null on an invalid handle); the method runs
    /// when the task is run; result: GetResultInt.
    VmTask *ChannelReadAsync(int channelNum);
    /// Async twin of ChannelReadAndPoll(): a new VmTask the caller deletes (null on an invalid handle); the method
    /// runs when the task is run; result: GetResultInt.
    VmTask *ChannelReadAndPollAsync(int channelNum, int pollTimeoutMs);
    /// Async twin of ChannelReadAndPoll2(): a new VmTask the caller deletes (null on an invalid handle); the method
    /// runs when the task is run; result: GetResultInt.
    VmTask *ChannelReadAndPoll2Async(int channelNum, int pollTimeoutMs, int maxNumBytes);
    /// Async twin of ChannelReceiveToClose(): a new VmTask the caller deletes (null on an invalid handle); the
    /// method runs when the task is run; result: GetResultBool.
    VmTask *ChannelReceiveToCloseAsync(int channelNum);
    /// Async twin of ChannelReceiveUntilMatch(): a new VmTask the caller deletes (null on an invalid handle); the
    /// method runs when the task is run; result: GetResultBool.
    VmTask *ChannelReceiveUntilMatchAsync(int channelNum, const char *matchPattern, const char *charset,
                                          bool caseSensitive);
    /// Async twin of ChannelReceiveUntilMatchN(): a new VmTask the caller deletes (null on an invalid handle); the
    /// method runs when the task is run; result: GetResultBool.
    VmTask *ChannelReceiveUntilMatchNAsync(int channelNum, VmStringArray &matchPatterns, const char *charset,
                                           bool caseSensitive);
    /// Async twin of ChannelSendClose(): a new VmTask the caller deletes (null on an invalid handle); the method
    /// runs when the task is run; result: GetResultBool.
    VmTask *ChannelSendCloseAsync(int channelNum);
    /// Async twin of ChannelSendData(): a new VmTask the caller deletes (null on an invalid handle); the method
    /// runs when the task is run; result: GetResultBool.
    VmTask *ChannelSendDataAsync(int channelNum, VmByteData &byteData);
    /// Async twin of ChannelSendEof(): a new VmTask the caller deletes (null on an invalid handle); the method runs
    /// when the task is run; result: GetResultBool.
    VmTask *ChannelSendEofAsync(int channelNum);
    /// Async twin of ChannelSendString(): a new VmTask the caller deletes (null on an invalid handle); the method
    /// runs when the task is run; result: GetResultBool.
    VmTask *ChannelSendStringAsync(int channelNum, const char *textData, const char *charset);
    /// Async twin of Connect(): a new VmTask the caller deletes (null on an invalid handle); the method runs when
    /// the task is run; result: GetResultBool.
    VmTask *ConnectAsync(const char *hostname, int port);
    /// Async twin of ConnectThroughSsh(): a new VmTask the caller deletes (null on an invalid handle); the method
    /// runs when the task is run; result: GetResultBool.
    VmTask *ConnectThroughSshAsync(VmSsh &ssh, const char *hostname, int port);
    /// Async twin of ContinueKeyboardAuth(): a new VmTask the caller deletes (null on an invalid handle); the
    /// method runs when the task is run; result: GetResultString.
    VmTask *ContinueKeyboardAuthAsync(const char *response);
    /// Async twin of GetAuthMethods(): a new VmTask the caller deletes (null on an invalid handle); the method runs
    /// when the task is run; result: GetResultString.
    VmTask *GetAuthMethodsAsync();
    /// Async twin of OpenCustomChannel(): a new VmTask the caller deletes (null on an invalid handle); the method
    /// runs when the task is run; result: GetResultInt.
    VmTask *OpenCustomChannelAsync(const char *channelType);
    /// Async twin of OpenDirectTcpIpChannel(): a new VmTask the caller deletes (null on an invalid handle); the
    /// method runs when the task is run; result: GetResultInt.
    VmTask *OpenDirectTcpIpChannelAsync(const char *targetHostname, int targetPort);
    /// Async twin of OpenSessionChannel(): a new VmTask the caller deletes (null on an invalid handle); the method
    /// runs when the task is run; result: GetResultInt.
    VmTask *OpenSessionChannelAsync();
    /// Async twin of QuickCmdCheck(): a new VmTask the caller deletes (null on an invalid handle); the method runs
    /// when the task is run; result: GetResultInt.
    VmTask *QuickCmdCheckAsync(int pollTimeoutMs);
    /// Async twin of QuickCmdSend(): a new VmTask the caller deletes (null on an invalid handle); the method runs
    /// when the task is run; result: GetResultInt.
    VmTask *QuickCmdSendAsync(const char *command);
    /// Async twin of QuickCommand(): a new VmTask the caller deletes (null on an invalid handle); the method runs
    /// when the task is run; result: GetResultString.
    VmTask *QuickCommandAsync(const char *command, const char *charset);
    /// Async twin of QuickShell(): a new VmTask the caller deletes (null on an invalid handle); the method runs
    /// when the task is run; result: GetResultInt.
    VmTask *QuickShellAsync();
    /// Async twin of ReKey(): a new VmTask the caller deletes (null on an invalid handle); the method runs when the
    /// task is run; result: GetResultBool.
    VmTask *ReKeyAsync();
    /// Async twin of SendIgnore(): a new VmTask the caller deletes (null on an invalid handle); the method runs
    /// when the task is run; result: GetResultBool.
    VmTask *SendIgnoreAsync();
    /// Async twin of SendReqExec(): a new VmTask the caller deletes (null on an invalid handle); the method runs
    /// when the task is run; result: GetResultBool.
    VmTask *SendReqExecAsync(int channelNum, const char *commandLine);
    /// Async twin of SendReqPty(): a new VmTask the caller deletes (null on an invalid handle); the method runs
    /// when the task is run; result: GetResultBool.
    VmTask *SendReqPtyAsync(int channelNum, const char *termType, int widthInChars, int heightInChars,
                            int widthInPixels, int heightInPixels);
    /// Async twin of SendReqSetEnv(): a new VmTask the caller deletes (null on an invalid handle); the method runs
    /// when the task is run; result: GetResultBool.
    VmTask *SendReqSetEnvAsync(int channelNum, const char *name, const char *value);
    /// Async twin of SendReqShell(): a new VmTask the caller deletes (null on an invalid handle); the method runs
    /// when the task is run; result: GetResultBool.
    VmTask *SendReqShellAsync(int channelNum);
    /// Async twin of SendReqSignal(): a new VmTask the caller deletes (null on an invalid handle); the method runs
    /// when the task is run; result: GetResultBool.
    VmTask *SendReqSignalAsync(int channelNum, const char *signalName);
    /// Async twin of SendReqSubsystem(): a new VmTask the caller deletes (null on an invalid handle); the method
    /// runs when the task is run; result: GetResultBool.
    VmTask *SendReqSubsystemAsync(int channelNum, const char *subsystemName);
    /// Async twin of SendReqWindowChange(): a new VmTask the caller deletes (null on an invalid handle); the method
    /// runs when the task is run; result: GetResultBool.
    VmTask *SendReqWindowChangeAsync(int channelNum, int widthInChars, int heightInRows, int pixWidth,
                                     int pixHeight);
    /// Async twin of SendReqX11Forwarding(): a new VmTask the caller deletes (null on an invalid handle); the
    /// method runs when the task is run; result: GetResultBool.
    VmTask *SendReqX11ForwardingAsync(int channelNum, bool singleConnection, const char *authProt,
                                      const char *authCookie, int screenNum);
    /// Async twin of SendReqXonXoff(): a new VmTask the caller deletes (null on an invalid handle); the method runs
    /// when the task is run; result: GetResultBool.
    VmTask *SendReqXonXoffAsync(int channelNum, bool clientCanDo);
    /// Async twin of StartKeyboardAuth(): a new VmTask the caller deletes (null on an invalid handle); the method
    /// runs when the task is run; result: GetResultString.
    VmTask *StartKeyboardAuthAsync(const char *login);
    /// Async twin of WaitForChannelMessage(): a new VmTask the caller deletes (null on an invalid handle); the
    /// method runs when the task is run; result: GetResultInt.
    VmTask *WaitForChannelMessageAsync(int pollTimeoutMs);
};
