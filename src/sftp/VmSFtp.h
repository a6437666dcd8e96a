#pragma once
// The declarations below are checked against the table of members of tools/vmsftp/gen_vmsftp.py,
// which generates their definitions: a member added or changed goes into the table and here.

#include "../api/VmMultiByteBase.h"
#include "../system/WinTime.h"

class VmBinData;
class VmByteData;
class VmDateTime;
class VmJsonObject;
class VmSecureString;
class VmSFtpDir;
class VmSFtpProgress;
class VmSsh;
class VmSshKey;
class VmString;
class VmStringBuilder;
class VmTask;

/**
 * VmSFtp: the public handle of the SFTP client. Connect, authenticate,
 * InitializeSftp, then transfer files, work on remote paths and handles, list directories and
 * synchronise trees:
 * @code
 * #include <cstdio>
 * #include <velmora/sftp/VmSFtp.h>
 *
 * VmSFtp sftp;
 * sftp.put_KnownHostsFile("/home/me/.ssh/known_hosts");
 * sftp.put_RefuseUnknownHosts(true);
 * if (!sftp.Connect("sftp.example.com", 22) || !sftp.AuthenticatePw("me", "secret") ||
 *     !sftp.InitializeSftp()) {
 *     std::printf("%s\n", sftp.lastErrorText());
 *     return 1;
 * }
 * bool ok = sftp.DownloadFileByName("reports/today.csv", "/tmp/today.csv") &&
 *           sftp.UploadFileByName("incoming/data.bin", "/tmp/data.bin");
 * if (!ok)
 *     std::printf("%s\n", sftp.lastErrorText());
 * sftp.Disconnect();
 * @endcode
 *
 * A char handle of the VmMultiByteBase pattern: text by the Utf8 flag, a VmSFtpProgress
 * callback object (its UploadRate and DownloadRate receive the transfer rates), and an Async
 * twin for each long-running method (a VmTask the caller owns and runs; nothing happens until
 * the task is run, and the task keeps this object and its object arguments alive; a
 * VmByteData argument's bytes move into the task).
 *
 * Remote paths are relative to the login (home) directory unless they start with '/'. A
 * handle (from OpenFile or OpenDir) is the hexadecimal text of the server's handle bytes.
 *
 * An aborted call drops the SSH connection: when a transfer or any other call is stopped by
 * VmTask::Cancel, AbortCurrent or a callback's abort answer, the SFTP channel cannot be left
 * in a known state, so the connection is closed and IsConnected answers false afterwards
 * (unlike VmFtp2, VmSsh and VmMailMan, which stay connected). Connect, authenticate and
 * InitializeSftp again before the next call.
 *
 * LastMethodSuccess: a bool method sets it to its result (also the ones with a text, byte or
 * time output); the methods returning a new VmDateTime or VmSFtpDir set it true exactly when
 * they return one; Disconnect, ClearSessionLog, ClearCache and ClearAccumulateBuffer set it
 * true; GetFileSize64 sets it false (-1 is its failure value); FileExists, GetFileSize32,
 * GetFilePermissions, AccumulateBytes, ReadFileBd, Eof, LastReadFailed, LastReadNumBytes, the
 * properties, the Async twins, LoadTaskCaller and the callback accessors leave it alone.
 *
 * A handle without a valid SFTP object answers false, -1 or null, leaves LastMethodSuccess
 * alone and does nothing; its lower-case property forms answer an empty text. The lower-case
 * forms answer text from the handle's ring of ten result strings (valid until the tenth
 * following such call); a method's form answers null when the method fails. SYSTEMTIME
 * values are local time, in and out, whatever UtcMode says.
 */
class VmSFtp : public VmClassWithCallbacks {
public:
    /// Creates the handle and its implementation object.
    VmSFtp();
    ///@{
    /// A handle without an object (every call answers as on an invalid handle); assignment
    /// changes nothing.
    VmSFtp(const VmSFtp &);
    VmSFtp &operator=(const VmSFtp &) { return *this; }
    ///@}
    /// Releases the handle's reference; the object is destroyed unless a task still holds it.
    ~VmSFtp() override;
    /// A new handle on the heap, which the caller deletes; null when memory runs out.
    static VmSFtp *createNew();
    /// Adopts impl (a velmora::ClsSFtp whose reference the handle takes over); null or the
    /// object already held changes nothing.
    void inject(void *impl);
    /// Drops the connection at once and resets the connection state; the handle stays usable.
    void dispose();

    ///@{
    /// The callback object that receives progress events, abort checks, percent done and the upload and download
    /// rates (not owned: the application keeps it alive while attached; null: none). Events arrive on the calling
    /// thread, or on the pool thread for a task (an Async twin reports to the object set when it was called).
    VmSFtpProgress *get_EventCallbackObject() const;
    void put_EventCallbackObject(VmSFtpProgress *progress);
    ///@}
    /// Makes the SFTP object that ran the task this handle's object; false for a task of
    /// another component (the handle keeps its object).
    bool LoadTaskCaller(VmTask &task);
    /// The facts of the last call as a new JSON object the caller deletes, or null.
    VmJsonObject *LastJsonData();

    // ---- Properties ----
    ///@{
    /// Set true (from another thread or a callback) to make the method now running on this object stop at its next
    /// check and fail; each method clears it when it starts. Default false.
    bool get_AbortCurrent();
    void put_AbortCurrent(bool v);
    ///@}
    /// Why the last authentication failed: 0 no failure; 1 not connected, or sending/reading the authentication
    /// messages failed (connection lost); 2 the key object holds no usable private key (empty, public only, or a
    /// type SSH cannot use); 3 no usable method (the server offers neither password nor keyboard-interactive, or
    /// does not take public keys or this key); 4 protocol error (an unexpected reply); 5 the server rejected the
    /// login, password or key; 6 already authenticated on this connection; 7 the server asks for a password change
    /// (see PasswordChangeRequested).
    int get_AuthFailReason();
    ///@{
    /// Most bytes per second to receive (downloads); 0 (the default) sets no limit. Applied at once to a live
    /// connection and at each connect.
    int get_BandwidthThrottleDown();
    void put_BandwidthThrottleDown(int v);
    ///@}
    ///@{
    /// Most bytes per second to send (uploads); 0 (the default) sets no limit. Applied at once to a live connection
    /// and at each connect.
    int get_BandwidthThrottleUp();
    void put_BandwidthThrottleUp(int v);
    ///@}
    ///@{
    /// The SSH identification string this client sends, used at the next connect. Default
    /// "SSH-2.0-PuTTY_Release_0.70": unless it is set, servers see and log this client as PuTTY
    /// 0.70 (OpenSSH's sshd with LogLevel DEBUG: "remote software version PuTTY_Release_0.70").
    /// A value of your own should have the form of RFC 4253, "SSH-2.0-softwareversion" and an
    /// optional space and comments, the software version printable ASCII without spaces or "-".
    void get_ClientIdentifier(VmString &out);
    const char *clientIdentifier();
    void put_ClientIdentifier(const char *v);
    ///@}
    ///@{
    /// Local IP address to bind the connection to; empty (the default) lets the system choose. Stored trimmed,
    /// without "http://", "https://" or '/'.
    void get_ClientIpAddress(VmString &out);
    const char *clientIpAddress();
    void put_ClientIpAddress(const char *v);
    ///@}
    ///@{
    /// Milliseconds to wait for the TCP connection to the server (or proxy) to be made; 0 waits without limit (in
    /// practice 6 hours). Default 30000. Stored as given (a negative value is not corrected).
    int get_ConnectTimeoutMs();
    void put_ConnectTimeoutMs(int v);
    ///@}
    /// The reason code of the SSH DISCONNECT message the server sent, 0 when none was received (reset at every
    /// connect). Codes: 1 host not allowed to connect, 2 protocol error, 3 key exchange failed, 4 reserved, 5 MAC
    /// error, 6 compression error, 7 service not available, 8 protocol version not supported, 9 host key not
    /// verifiable, 10 connection lost, 11 by application, 12 too many connections, 13 authentication cancelled by
    /// user, 14 no more authentication methods available, 15 illegal user name.
    int get_DisconnectCode();
    ///@{
    /// The description text of the server's SSH DISCONNECT message (see DisconnectCode); empty when none was
    /// received. Reset at every connect.
    void get_DisconnectReason(VmString &out);
    const char *disconnectReason();
    ///@}
    ///@{
    /// True: the attributes fetched by path (sizes, times, owner, permissions) are kept for the last 20 paths and
    /// later queries of the same path are answered without asking the server. Changes made through this object drop
    /// the paths they touch; changes by others are not seen. Queries by handle are never cached. Default false.
    bool get_EnableCache();
    void put_EnableCache(bool v);
    ///@}
    ///@{
    /// Asks for SSH compression (zlib) at the next connect; after a connect it holds what the connection really
    /// uses (turned off when the server refuses it). Default false. After every connect form (Connect and
    /// ConnectThroughSsh) it reads true exactly when zlib, or zlib@openssh.com (which starts after the login), was
    /// negotiated in either direction with the server reached; a server that offers only "none" leaves it false,
    /// so the next connect asks for none unless it is set again.
    bool get_EnableCompression();
    void put_EnableCompression(bool v);
    ///@}
    ///@{
    /// Charset of the file names on the wire (for servers that do not use UTF-8); empty (the default) means UTF-8.
    /// InitializeSftp sets it from the server's "filename-charset" extension when announced.
    void get_FilenameCharset(VmString &out);
    const char *filenameCharset();
    void put_FilenameCharset(const char *v);
    ///@}
    ///@{
    /// The one cipher to insist on at the next connect (an SSH cipher name such as "aes256-ctr" or
    /// "chacha20-poly1305@openssh.com"); empty (the default) negotiates the usual list.
    void get_ForceCipher(VmString &out);
    const char *forceCipher();
    void put_ForceCipher(const char *v);
    ///@}
    ///@{
    /// True (the default): InitializeSftp offers SFTP protocol version 3 only, which every server speaks; false
    /// offers version 6 and takes the lower of the two versions (some servers, e.g. VShell, mod_sftp and Maverick,
    /// get version 3 anyway).
    bool get_ForceV3();
    void put_ForceV3(bool v);
    ///@}
    ///@{
    /// Milliseconds between AbortCheck events during a long call; 0 (the default) sends none.
    int get_HeartbeatMs();
    void put_HeartbeatMs(int v);
    ///@}
    ///@{
    /// The host-key algorithm to prefer: reads "RSA" (the default) or "DSS"; a value containing "RSA" (any case)
    /// selects RSA, anything else DSS. Applied at once to a live connection.
    void get_HostKeyAlg(VmString &out);
    const char *hostKeyAlg();
    void put_HostKeyAlg(const char *v);
    ///@}
    ///@{
    /// The MD5 fingerprint of the server's host key while connected (empty otherwise), as the key type, its size in
    /// bits and the 16 hash bytes in lower-case hex with colons, e.g. "ssh-rsa 2048 1f:2e:...:9a". Compare it with
    /// the fingerprint you expect after Connect, before authenticating.
    void get_HostKeyFingerprint(VmString &out);
    const char *hostKeyFingerprint();
    ///@}
    ///@{
    /// How to authenticate to the HTTP proxy: "Basic" (the user name and password go base64 encoded, i.e. in clear,
    /// to the proxy) or "NTLM"; empty (the default) sends no credentials and falls back to Basic when the proxy
    /// asks for it.
    void get_HttpProxyAuthMethod(VmString &out);
    const char *httpProxyAuthMethod();
    void put_HttpProxyAuthMethod(const char *v);
    ///@}
    ///@{
    /// Windows domain for NTLM authentication to the HTTP proxy; default empty.
    void get_HttpProxyDomain(VmString &out);
    const char *httpProxyDomain();
    void put_HttpProxyDomain(const char *v);
    ///@}
    ///@{
    /// Host name or IP address of an HTTP proxy to connect through (by CONNECT); empty (the default) uses none.
    /// Stored lower-cased, without "http://", "https://" or '/'. A SOCKS proxy (SocksVersion 4 or 5) takes
    /// precedence.
    void get_HttpProxyHostname(VmString &out);
    const char *httpProxyHostname();
    void put_HttpProxyHostname(const char *v);
    ///@}
    ///@{
    /// Password for the HTTP proxy; default empty.
    void get_HttpProxyPassword(VmString &out);
    const char *httpProxyPassword();
    void put_HttpProxyPassword(const char *v);
    ///@}
    ///@{
    /// Port of the HTTP proxy. Default 80.
    int get_HttpProxyPort();
    void put_HttpProxyPort(int v);
    ///@}
    ///@{
    /// User name for the HTTP proxy; default empty.
    void get_HttpProxyUsername(VmString &out);
    const char *httpProxyUsername();
    void put_HttpProxyUsername(const char *v);
    ///@}
    ///@{
    /// Milliseconds to wait for data from the server in every read and send (not the whole operation); 0 waits
    /// without limit (in practice 6 hours). Default 30000; a negative value is stored as 0. Applied at once to a
    /// live connection.
    int get_IdleTimeoutMs();
    void put_IdleTimeoutMs(int v);
    ///@}
    ///@{
    /// True: ReadDir keeps the "." and ".." entries of a listing; false (the default) leaves them out.
    bool get_IncludeDotDirs();
    void put_IncludeDotDirs(bool v);
    ///@}
    /// Why InitializeSftp could not open its SSH channel: the reason code of the server's CHANNEL_OPEN_FAILURE, 0
    /// when none. Codes: 1 administratively prohibited, 2 connect failed, 3 unknown channel type, 4 resource
    /// shortage. Reset at every connect and InitializeSftp.
    int get_InitializeFailCode();
    ///@{
    /// The description text that came with InitializeFailCode; empty when none.
    void get_InitializeFailReason(VmString &out);
    const char *initializeFailReason();
    ///@}
    /// True when a connection to the SSH server exists and is still open (nothing is sent to check).
    /// False after an aborted call (Cancel, AbortCurrent, a callback's abort), which drops the
    /// connection.
    bool get_IsConnected();
    ///@{
    /// True: the SSH and SFTP messages exchanged are recorded in SessionLog. Default false. Applied at once to a
    /// live connection.
    bool get_KeepSessionLog();
    void put_KeepSessionLog(bool v);
    ///@}
    ///@{
    /// Path of an OpenSSH known_hosts file to check the server's host key against at Connect; empty (the default)
    /// checks nothing. A host key marked "@revoked", or a host listed with other keys only (the key changed), fails
    /// the connect; a host not listed fails only with RefuseUnknownHosts. The file is only read, never written; an
    /// unreadable file counts as no entry.
    void get_KnownHostsFile(VmString &out);
    const char *knownHostsFile();
    void put_KnownHostsFile(const char *v);
    ///@}
    ///@{
    /// Largest SSH packet, in bytes, that the server may send on the SFTP channel (announced when the channel
    /// opens). Default 32768; values below 256 are stored as 256; ignored once InitializeSftp has succeeded.
    int get_MaxPacketSize();
    void put_MaxPacketSize(int v);
    ///@}
    /// True when the server asked for a password change during the last password authentication (AuthFailReason 7).
    bool get_PasswordChangeRequested();
    ///@{
    /// The value PercentDone reports at completion: 100 (the default) gives percent; values up to 100000 give a
    /// finer scale; values of 9 or less are stored as 100.
    int get_PercentDoneScale();
    void put_PercentDoneScale(int v);
    ///@}
    ///@{
    /// True: when the host name has IPv6 and IPv4 addresses, IPv6 is tried first. Default false (the process-wide
    /// setting).
    bool get_PreferIpv6();
    void put_PreferIpv6(bool v);
    ///@}
    ///@{
    /// True: a downloaded file gets the remote file's last-modified time, and an uploaded file the local file's
    /// times. Default false.
    bool get_PreserveDate();
    void put_PreserveDate(bool v);
    ///@}
    /// The SFTP protocol version agreed by InitializeSftp (3 to 6); 0 before.
    int get_ProtocolVersion();
    ///@{
    /// Patterns a name must match to be kept by ReadDir: ";"-separated, case-insensitive, "*" as wildcard (e.g.
    /// "*.csv;*.txt"); empty (the default) keeps every name.
    void get_ReadDirMustMatch(VmString &out);
    const char *readDirMustMatch();
    void put_ReadDirMustMatch(const char *v);
    ///@}
    ///@{
    /// Patterns whose matching names ReadDir leaves out (same form as ReadDirMustMatch); default empty.
    void get_ReadDirMustNotMatch(VmString &out);
    const char *readDirMustNotMatch();
    void put_ReadDirMustNotMatch(const char *v);
    ///@}
    ///@{
    /// True: Connect fails when the server is not listed in KnownHostsFile (or no file is set or readable). False
    /// (the default) accepts an unlisted host (a listed host with another key still fails).
    bool get_RefuseUnknownHosts();
    void put_RefuseUnknownHosts(bool v);
    ///@}
    ///@{
    /// The server's SSH identification string (e.g. "SSH-2.0-OpenSSH_9.2p1"), set by a successful Connect or
    /// ConnectThroughSsh to the server actually reached (through a jump host: the second server's; the
    /// server-specific workarounds of the transfers read it); cleared when a connect starts, so empty after a
    /// failed one.
    void get_ServerIdentifier(VmString &out);
    const char *serverIdentifier();
    ///@}
    ///@{
    /// The SSH and SFTP messages recorded while KeepSessionLog is true, of the current connection or else of the
    /// last one. It keeps at most the last 1 MiB (1048576 bytes): past that the oldest lines
    /// are dropped (a cut leaves about 896 KiB, starting at a whole line).
    void get_SessionLog(VmString &out);
    const char *sessionLog();
    ///@}
    ///@{
    /// Host name or IP address of the SOCKS proxy (used when SocksVersion is 4 or 5); default empty.
    void get_SocksHostname(VmString &out);
    const char *socksHostname();
    void put_SocksHostname(const char *v);
    ///@}
    ///@{
    /// Password for the SOCKS5 proxy (kept in memory that is wiped when freed); default empty.
    void get_SocksPassword(VmString &out);
    const char *socksPassword();
    void put_SocksPassword(const char *v);
    ///@}
    ///@{
    /// Port of the SOCKS proxy. Default 1080.
    int get_SocksPort();
    void put_SocksPort(int v);
    ///@}
    ///@{
    /// User name for the SOCKS proxy; default empty.
    void get_SocksUsername(VmString &out);
    const char *socksUsername();
    void put_SocksUsername(const char *v);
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
    void put_SoRcvBuf(int v);
    ///@}
    ///@{
    /// Socket send buffer size in bytes; 0 leaves the system default. Default 262144 (the process-wide setting).
    /// Applied at once to a live connection.
    int get_SoSndBuf();
    void put_SoSndBuf(int v);
    ///@}
    ///@{
    /// SyncTreeDownload: true (the default) creates the local counterpart of every remote directory visited, also
    /// of those that receive no file; false creates a local directory only when a file is downloaded into it.
    bool get_SyncCreateAllLocalDirs();
    void put_SyncCreateAllLocalDirs(bool v);
    ///@}
    ///@{
    /// Keywords (case-insensitive, any separator) for the transfers: "NoUploadPreSend" sends one upload WRITE at a
    /// time instead of keeping up to 12 in flight; "UploadIgnoreLocalOpenFailures" makes SyncTreeUpload pass over a
    /// local file it cannot open instead of failing. Default empty.
    void get_SyncDirectives(VmString &out);
    const char *syncDirectives();
    void put_SyncDirectives(const char *v);
    ///@}
    ///@{
    /// After SyncTreeUpload or SyncTreeDownload: one line per file uploaded, downloaded or deleted and per
    /// directory created, each a path relative to the remote base directory (CR LF line ends, created local
    /// directories end with '/'). Cleared when a sync starts.
    void get_SyncedFiles(VmString &out);
    const char *syncedFiles();
    void put_SyncedFiles(const char *v);
    ///@}
    ///@{
    /// Sync file filter: ";"-separated, case-insensitive patterns with "*" (e.g. "*.xml;*.txt"); when set, only
    /// files whose names match one are transferred. Default empty (every file).
    void get_SyncMustMatch(VmString &out);
    const char *syncMustMatch();
    void put_SyncMustMatch(const char *v);
    ///@}
    ///@{
    /// Sync directory filter: when set, only directories whose names match one of these patterns are entered (same
    /// form as SyncMustMatch). Default empty.
    void get_SyncMustMatchDir(VmString &out);
    const char *syncMustMatchDir();
    void put_SyncMustMatchDir(const char *v);
    ///@}
    ///@{
    /// Sync file filter: files whose names match one of these patterns are passed over (same form as
    /// SyncMustMatch). Default empty.
    void get_SyncMustNotMatch(VmString &out);
    const char *syncMustNotMatch();
    void put_SyncMustNotMatch(const char *v);
    ///@}
    ///@{
    /// Sync directory filter: directories whose names match one of these patterns are not entered (same form as
    /// SyncMustMatch). Default empty.
    void get_SyncMustNotMatchDir(VmString &out);
    const char *syncMustNotMatchDir();
    void put_SyncMustNotMatchDir(const char *v);
    ///@}
    ///@{
    /// Stored setting for TCP_NODELAY (default false); setting it true turns it on for a live connection. Note that
    /// every direct connection to the server gets TCP_NODELAY when it is made, whatever this says.
    bool get_TcpNoDelay();
    void put_TcpNoDelay(bool v);
    ///@}
    ///@{
    /// Keywords for rare needs, e.g. "KEX_DH_GEX_REQUEST_OLD" (the old group-exchange request at connect),
    /// "IgnoreRemoteFileSize" (downloads read to the end without trusting the size), "NoSyncDownloadEmptyFiles"
    /// (SyncTreeDownload passes over empty remote files). Default empty.
    void get_UncommonOptions(VmString &out);
    const char *uncommonOptions();
    void put_UncommonOptions(const char *v);
    ///@}
    ///@{
    /// Bytes per upload WRITE request, when the server's channel window allows it (smaller windows get smaller
    /// writes). Default 32000; values 1 to 999999 are taken, others ignored. Up to 12 WRITEs are kept in flight
    /// whatever the size; when the window runs low the next one waits for the server's window adjustment (or for
    /// the replies down to two), so a larger size is not needed for small windows.
    int get_UploadChunkSize();
    void put_UploadChunkSize(int v);
    ///@}
    ///@{
    /// True: the time getters (Get...Dt, Get...TimeStr) give UTC; false (the default) local time. The SYSTEMTIME
    /// getters of this handle always give local time.
    bool get_UtcMode();
    void put_UtcMode(bool v);
    ///@}
    /// Bytes moved by the last transfer or read/write method, as 32 bits (4294967295 when larger).
    unsigned long get_XferByteCount();
    /// Bytes moved by the last transfer or read/write method.
    long long get_XferByteCount64();

    // ---- Methods ----
    /// Connects to the SSH server at domainName ("sftp://" is stripped) and port (0 means 22): TCP (through the
    /// SOCKS or HTTP proxy if set), key exchange, host-key check (KnownHostsFile, RefuseUnknownHosts). A previous
    /// connection of this object is dropped first. Reads ConnectTimeoutMs, IdleTimeoutMs, ClientIdentifier,
    /// ForceCipher, HostKeyAlg, EnableCompression and the socket settings; sets ServerIdentifier,
    /// HostKeyFingerprint, EnableCompression (what was negotiated) and HostKeyAlg. Retries up to 4 times for two known
    /// server faults. Next: an Authenticate method, then InitializeSftp. False: see LastErrorText and DisconnectCode.
    bool Connect(const char *domainName, int port);
    /// Connects to the SSH server hostname:port through a direct-tcpip channel of sshConn, an already connected
    /// and authenticated VmSsh (its connection stays in use by both objects; the tunnel keeps its own reference
    /// on it). Then authenticate and InitializeSftp as after Connect. Reads the same settings as Connect (the socket
    /// settings aside: the bytes travel on sshConn's TCP connection, which keeps sshConn's own) and sets the same
    /// properties (ServerIdentifier, HostKeyFingerprint, EnableCompression, HostKeyAlg), all for the
    /// server reached through the tunnel, not for sshConn's server. False when sshConn is not connected, or at
    /// once when it is not logged in yet.
    bool ConnectThroughSsh(VmSsh &sshConn, const char *hostname, int port);
    /// Authenticates with a login and password (the "password" method, or "keyboard-interactive" when the server
    /// offers only that). True when accepted; false sets AuthFailReason (and PasswordChangeRequested).
    bool AuthenticatePw(const char *login, const char *password);
    /// Authenticates with a login and the private key in privateKey ("publickey" method: RSA, DSA, ECDSA or
    /// Ed25519). False sets AuthFailReason (2: the key object holds no private key).
    bool AuthenticatePk(const char *username, VmSshKey &privateKey);
    /// Authenticates with both a private key and a password, for servers that require both (public key first, then
    /// the password). False sets AuthFailReason.
    bool AuthenticatePwPk(const char *username, const char *password, VmSshKey &privateKey);
    /// AuthenticatePw with login and password taken from secure strings (held encrypted, wiped after use).
    bool AuthenticateSecPw(VmSecureString &login, VmSecureString &password);
    /// AuthenticatePwPk with login and password taken from secure strings.
    bool AuthenticateSecPwPk(VmSecureString &login, VmSecureString &password, VmSshKey &privateKey);
    /// Opens the SSH "session" channel, starts the "sftp" subsystem and agrees the protocol version (see ForceV3;
    /// sets ProtocolVersion and, from the server's extensions, FilenameCharset). Needed once after authentication
    /// before any file operation. False: see InitializeFailCode and InitializeFailReason.
    bool InitializeSftp();
    /// Sends an SSH IGNORE message (a keep-alive that the server discards); false when not connected or the send
    /// fails.
    bool SendIgnore();
    /// Closes the connection at once (the session log is kept for SessionLog); the object can connect again. Open
    /// handles become invalid.
    void Disconnect();
    /// Empties SessionLog.
    void ClearSessionLog();
    ///@{
    /// Opens (or creates) a remote file and gives its handle (hex text) for the read, write and attribute methods;
    /// close it with CloseHandle. access: "readOnly", "writeOnly" or "readWrite" (anything else is read-write).
    /// createDisposition, one of: "createNew" (create; fail when it exists), "createTruncate" (create, or empty an
    /// existing file), "openExisting" (fail when it does not exist), "openOrCreate" (open, create when missing),
    /// "truncateExisting" (empty an existing file; fail when missing); an empty or unknown disposition opens an
    /// existing file under version 3 but acts as createNew under versions 5 and 6. Optional words added to the
    /// disposition: "appendData" (writes go to the end), and for protocol versions 5 and 6 only "appendDataAtomic",
    /// "textMode", "blockRead", "blockWrite", "blockDelete", "blockAdvisory", "noFollow", "deleteOnClose",
    /// "accessAuditAlarmInfo", "accessBackup", "backupStream", "overrideOwner". Arguments given in swapped order
    /// are detected and swapped back. Warning: "createTruncate" and "truncateExisting" destroy the existing
    /// content. The lower-case form answers the handle, or null.
    bool OpenFile(const char *remotePath, const char *access, const char *createDisposition, VmString &outStr);
    const char *openFile(const char *remotePath, const char *access, const char *createDisposition);
    ///@}
    ///@{
    /// Opens a remote directory for ReadDir and gives its handle (hex text); close it with CloseHandle. The
    /// lower-case form answers the handle, or null.
    bool OpenDir(const char *path, VmString &outStr);
    const char *openDir(const char *path);
    ///@}
    /// Closes a handle from OpenFile or OpenDir and forgets its read state.
    bool CloseHandle(const char *handle);
    /// Deletes the remote file. Warning: the file is gone; there is no undo.
    bool RemoveFile(const char *filename);
    /// Deletes the remote directory, which must be empty (servers refuse a non-empty one).
    bool RemoveDir(const char *path);
    /// Creates the remote directory (its parent must exist).
    bool CreateDir(const char *path);
    /// Renames or moves a remote file or directory from oldPath to newPath. What happens when newPath exists is the
    /// server's choice (version 3 servers usually refuse; others may replace it).
    bool RenameFileOrDir(const char *oldPath, const char *newPath);
    /// Creates newPath as a hard link to the existing file oldPath (needs the server's "hardlink@openssh.com"
    /// extension).
    bool HardLink(const char *oldPath, const char *newPath);
    /// Creates a symbolic link: oldPath is the target the link points to, newPath the link to create (the order
    /// OpenSSH servers read).
    bool SymLink(const char *oldPath, const char *newPath);
    ///@{
    /// The target of the symbolic link at path. The lower-case form answers it, or null.
    bool ReadLink(const char *path, VmString &outStr);
    const char *readLink(const char *path);
    ///@}
    ///@{
    /// The server's absolute, canonical form of originalPath ("." gives the home directory); composePath (may be
    /// empty) is joined to it by version 6 servers only. The lower-case form answers it, or null.
    bool RealPath(const char *originalPath, const char *composePath, VmString &outStr);
    const char *realPath(const char *originalPath, const char *composePath);
    ///@}
    /// Asks the server to flush the open file's data to disk (needs the "fsync@openssh.com" extension).
    bool Fsync(const char *handle);
    /// Whether remotePath exists, as its type: -1 error (not connected, time-out, lost connection); 0 does not
    /// exist (or the server refused to tell); 1 regular file; 2 directory; 3 symbolic link (with followLinks
    /// false); 4 special; 5 unknown; 6 socket; 7 character device; 8 block device; 9 FIFO. A version 3 server that
    /// sends no permissions gives 0 for an existing file.
    int FileExists(const char *remotePath, bool followLinks);
    /// The file's size in bytes; -1 on failure or when it does not fit in 31 bits (use GetFileSize64). pathOrHandle
    /// is a remote path, or a handle from OpenFile when bIsHandle is true; bFollowLinks: for a path that is a
    /// symbolic link, true asks about its target, false about the link itself.
    int GetFileSize32(const char *pathOrHandle, bool bFollowLinks, bool bIsHandle);
    /// The file's size in bytes; -1 on failure (no such file, or the server sent no size). Leaves LastMethodSuccess
    /// false in every case. pathOrHandle is a remote path, or a handle from OpenFile when bIsHandle is true;
    /// bFollowLinks: for a path that is a symbolic link, true asks about its target, false about the link itself.
    long long GetFileSize64(const char *pathOrHandle, bool bFollowLinks, bool bIsHandle);
    ///@{
    /// The file's size in bytes as decimal text ("-1" on failure). pathOrHandle is a remote path, or a handle from
    /// OpenFile when bIsHandle is true; bFollowLinks: for a path that is a symbolic link, true asks about its
    /// target, false about the link itself.
    bool GetFileSizeStr(const char *pathOrHandle, bool bFollowLinks, bool bIsHandle, VmString &outStr);
    const char *getFileSizeStr(const char *pathOrHandle, bool bFollowLinks, bool bIsHandle);
    const char *fileSizeStr(const char *pathOrHandle, bool bFollowLinks, bool bIsHandle);
    ///@}
    /// The file's permission bits (POSIX mode, e.g. 0644 octal is 420, with the file-type bits); -1 when the
    /// attributes cannot be fetched, 0 when not connected or not initialized. pathOrHandle is a remote path, or a
    /// handle from OpenFile when bIsHandle is true; bFollowLinks: for a path that is a symbolic link, true asks
    /// about its target, false about the link itself.
    int GetFilePermissions(const char *pathOrHandle, bool bFollowLinks, bool bIsHandle);
    ///@{
    /// The file's owner: the name for protocol version 4 and up, the numeric uid as text for version 3.
    /// pathOrHandle is a remote path, or a handle from OpenFile when bIsHandle is true; bFollowLinks: for a path
    /// that is a symbolic link, true asks about its target, false about the link itself.
    bool GetFileOwner(const char *pathOrHandle, bool bFollowLinks, bool bIsHandle, VmString &outStr);
    const char *getFileOwner(const char *pathOrHandle, bool bFollowLinks, bool bIsHandle);
    const char *fileOwner(const char *pathOrHandle, bool bFollowLinks, bool bIsHandle);
    ///@}
    ///@{
    /// The file's group: the name for protocol version 4 and up, the numeric gid as text for version 3.
    /// pathOrHandle is a remote path, or a handle from OpenFile when bIsHandle is true; bFollowLinks: for a path
    /// that is a symbolic link, true asks about its target, false about the link itself.
    bool GetFileGroup(const char *pathOrHandle, bool bFollowLinks, bool bIsHandle, VmString &outStr);
    const char *getFileGroup(const char *pathOrHandle, bool bFollowLinks, bool bIsHandle);
    const char *fileGroup(const char *pathOrHandle, bool bFollowLinks, bool bIsHandle);
    ///@}
    ///@{
    /// The file's creation time as RFC 822 text (UTC with UtcMode, else local time); fails on version 3 servers,
    /// which carry no creation time. pathOrHandle is a remote path, or a handle from OpenFile when bIsHandle is
    /// true; bFollowLinks: for a path that is a symbolic link, true asks about its target, false about the link
    /// itself.
    bool GetFileCreateTimeStr(const char *pathOrHandle, bool bFollowLinks, bool bIsHandle, VmString &outStr);
    const char *getFileCreateTimeStr(const char *pathOrHandle, bool bFollowLinks, bool bIsHandle);
    const char *fileCreateTimeStr(const char *pathOrHandle, bool bFollowLinks, bool bIsHandle);
    ///@}
    ///@{
    /// The file's last-access time as RFC 822 text (UTC with UtcMode, else local time). pathOrHandle is a remote
    /// path, or a handle from OpenFile when bIsHandle is true; bFollowLinks: for a path that is a symbolic link,
    /// true asks about its target, false about the link itself.
    bool GetFileLastAccessStr(const char *pathOrHandle, bool bFollowLinks, bool bIsHandle, VmString &outStr);
    const char *getFileLastAccessStr(const char *pathOrHandle, bool bFollowLinks, bool bIsHandle);
    const char *fileLastAccessStr(const char *pathOrHandle, bool bFollowLinks, bool bIsHandle);
    ///@}
    ///@{
    /// The file's last-modified time as RFC 822 text (UTC with UtcMode, else local time). pathOrHandle is a remote
    /// path, or a handle from OpenFile when bIsHandle is true; bFollowLinks: for a path that is a symbolic link,
    /// true asks about its target, false about the link itself.
    bool GetFileLastModifiedStr(const char *pathOrHandle, bool bFollowLinks, bool bIsHandle, VmString &outStr);
    const char *getFileLastModifiedStr(const char *pathOrHandle, bool bFollowLinks, bool bIsHandle);
    const char *fileLastModifiedStr(const char *pathOrHandle, bool bFollowLinks, bool bIsHandle);
    ///@}
    /// The file's creation time as a new VmDateTime the caller deletes (version 4 and up only). Null, with
    /// LastMethodSuccess false and the reason in LastErrorText, when the time cannot be read (no such file, no
    /// session, version 3, which carries no create time) or memory runs out. pathOrHandle is a remote path, or a
    /// handle from OpenFile when bIsHandle is true; bFollowLinks: for a path that is a symbolic link, true asks about
    /// its target, false about the link itself.
    VmDateTime * GetFileCreateDt(const char *pathOrHandle, bool bFollowLinks, bool bIsHandle);
    /// The file's last-access time as a new VmDateTime the caller deletes. Null, with LastMethodSuccess false and the
    /// reason in LastErrorText, when the time cannot be read (no such file, no session, a reply without the time) or
    /// memory runs out. pathOrHandle is a remote path, or a handle from OpenFile when bIsHandle is true;
    /// bFollowLinks: for a path that is a symbolic link, true asks about its target, false about the link itself.
    VmDateTime * GetFileLastAccessDt(const char *pathOrHandle, bool bFollowLinks, bool bIsHandle);
    /// The file's last-modified time as a new VmDateTime the caller deletes. Null, with LastMethodSuccess false and
    /// the reason in LastErrorText, when the time cannot be read (no such file, no session, a reply without the
    /// time) or memory runs out. pathOrHandle is a remote path, or a handle from OpenFile when bIsHandle is true;
    /// bFollowLinks: for a path that is a symbolic link, true asks about its target, false about the link itself.
    VmDateTime * GetFileLastModifiedDt(const char *pathOrHandle, bool bFollowLinks, bool bIsHandle);
    /// The file's creation time in local time (version 4 and up only). pathOrHandle is a remote path, or a handle
    /// from OpenFile when bIsHandle is true; bFollowLinks: for a path that is a symbolic link, true asks about its
    /// target, false about the link itself.
    bool GetFileCreateTime(const char *pathOrHandle, bool bFollowLinks, bool bIsHandle, velmora::SYSTEMTIME &outSysTime);
    /// The file's last-access time in local time. pathOrHandle is a remote path, or a handle from OpenFile when
    /// bIsHandle is true; bFollowLinks: for a path that is a symbolic link, true asks about its target, false about
    /// the link itself.
    bool GetFileLastAccess(const char *pathOrHandle, bool bFollowLinks, bool bIsHandle, velmora::SYSTEMTIME &outSysTime);
    /// The file's last-modified time in local time. pathOrHandle is a remote path, or a handle from OpenFile when
    /// bIsHandle is true; bFollowLinks: for a path that is a symbolic link, true asks about its target, false about
    /// the link itself.
    bool GetFileLastModified(const char *pathOrHandle, bool bFollowLinks, bool bIsHandle, velmora::SYSTEMTIME &outSysTime);
    /// Sets the remote file's creation time (a local time; version 4 and up). pathOrHandle is a remote path, or a
    /// handle from OpenFile/OpenDir when bIsHandle is true.
    bool SetCreateTime(const char *pathOrHandle, bool bIsHandle, velmora::SYSTEMTIME &createDateTime);
    /// Sets the remote file's last-access time (a local time). pathOrHandle is a remote path, or a handle from
    /// OpenFile/OpenDir when bIsHandle is true.
    bool SetLastAccessTime(const char *pathOrHandle, bool bIsHandle, velmora::SYSTEMTIME &createDateTime);
    /// Sets the remote file's last-modified time (a local time). pathOrHandle is a remote path, or a handle from
    /// OpenFile/OpenDir when bIsHandle is true.
    bool SetLastModifiedTime(const char *pathOrHandle, bool bIsHandle, velmora::SYSTEMTIME &createDateTime);
    /// Sets the remote file's creation time from RFC 822 text (e.g. "Tue, 15 Nov 1994 08:12:31 GMT"); false without
    /// a request when the text does not parse. pathOrHandle is a remote path, or a handle from OpenFile/OpenDir
    /// when bIsHandle is true.
    bool SetCreateTimeStr(const char *pathOrHandle, bool bIsHandle, const char *dateTimeStr);
    /// Sets the remote file's last-access time from RFC 822 text. pathOrHandle is a remote path, or a handle from
    /// OpenFile/OpenDir when bIsHandle is true.
    bool SetLastAccessTimeStr(const char *pathOrHandle, bool bIsHandle, const char *dateTimeStr);
    /// Sets the remote file's last-modified time from RFC 822 text. pathOrHandle is a remote path, or a handle from
    /// OpenFile/OpenDir when bIsHandle is true.
    bool SetLastModifiedTimeStr(const char *pathOrHandle, bool bIsHandle, const char *dateTimeStr);
    /// Sets the remote file's creation time from a VmDateTime. pathOrHandle is a remote path, or a handle from
    /// OpenFile/OpenDir when bIsHandle is true.
    bool SetCreateDt(const char *pathOrHandle, bool bIsHandle, VmDateTime &dt);
    /// Sets the remote file's last-access time from a VmDateTime. pathOrHandle is a remote path, or a handle from
    /// OpenFile/OpenDir when bIsHandle is true.
    bool SetLastAccessDt(const char *pathOrHandle, bool bIsHandle, VmDateTime &dt);
    /// Sets the remote file's last-modified time from a VmDateTime. pathOrHandle is a remote path, or a handle from
    /// OpenFile/OpenDir when bIsHandle is true.
    bool SetLastModifiedDt(const char *pathOrHandle, bool bIsHandle, VmDateTime &dt);
    /// Sets the remote file's owner and group: names for protocol version 4 and up, numeric uid and gid as decimal
    /// text for version 3 (names fail there). pathOrHandle is a remote path, or a handle from OpenFile/OpenDir when
    /// bIsHandle is true.
    bool SetOwnerAndGroup(const char *pathOrHandle, bool bIsHandle, const char *owner, const char *group);
    /// Sets the remote file's permission bits (POSIX mode, e.g. 0644 octal = 420). pathOrHandle is a remote path,
    /// or a handle from OpenFile/OpenDir when bIsHandle is true.
    bool SetPermissions(const char *pathOrHandle, bool bIsHandle, int permissions);
    /// Gives the remote file (a path, or a handle when isHandle is true) the times of the local file localFilename.
    bool CopyFileAttr(const char *localFilename, const char *remoteFilename, bool isHandle);
    /// Empties the attribute cache (see EnableCache).
    void ClearCache();
    ///@{
    /// Adds two signed 64-bit decimal numbers given as text (text that is not a number counts as 0) and gives the
    /// sum as text; needs no connection. The lower-case form answers the sum.
    bool Add64(const char *n1, const char *n2, VmString &outStr);
    const char *add64(const char *n1, const char *n2);
    ///@}
    /// Downloads the remote file to localFilePath, replacing a local file of that name (warning: its content is
    /// overwritten). Reads PreserveDate; sets XferByteCount; DownloadRate and PercentDone report progress.
    /// Like every transfer of this class, an abort (Cancel, AbortCurrent, a callback's abort) also drops the
    /// connection: IsConnected is false afterwards.
    bool DownloadFileByName(const char *remoteFilePath, const char *localFilePath);
    /// Continues a download: appends to localFilePath the remote bytes beyond its current size (a missing local
    /// file is downloaded whole).
    bool ResumeDownloadFileByName(const char *remoteFilePath, const char *localFilePath);
    /// Downloads through a handle from OpenFile (read access) to the local file toFilename, which is replaced.
    bool DownloadFile(const char *handle, const char *toFilename);
    /// Downloads the remote file into sb (appended), decoding its bytes from charset (e.g. "utf-8",
    /// "windows-1252"); false for an unknown charset.
    bool DownloadSb(const char *remoteFilePath, const char *charset, VmStringBuilder &sb);
    /// Downloads the remote file into binData (appended). A file that cannot be held in memory (4 GiB and more)
    /// fails at once on the size the server tells, before any read, else when it reaches that limit; binData is
    /// left as it was when the download fails.
    bool DownloadBd(const char *remoteFilePath, VmBinData &binData);
    /// Uploads localFilePath to remoteFilePath, creating the remote file or replacing its content (warning: an
    /// existing remote file is overwritten). Reads PreserveDate, UploadChunkSize, SyncDirectives; sets
    /// XferByteCount; UploadRate and PercentDone report progress.
    /// An abort drops the connection, as for DownloadFileByName.
    bool UploadFileByName(const char *remoteFilePath, const char *localFilePath);
    /// Continues an upload: sends the local bytes beyond the remote file's current size (true at once when the
    /// remote file is as large already); a missing remote file is uploaded whole.
    bool ResumeUploadFileByName(const char *remoteFilePath, const char *localFilePath);
    /// Uploads the local file fromFilename through a handle from OpenFile (write access).
    bool UploadFile(const char *handle, const char *fromFilename);
    /// Uploads the text of sb as remoteFilePath, encoded in charset, with the charset's byte-order mark when
    /// includeBom is true; replaces an existing remote file.
    bool UploadSb(VmStringBuilder &sb, const char *remoteFilePath, const char *charset, bool includeBom);
    /// Uploads the bytes of binData as remoteFilePath; replaces an existing remote file.
    bool UploadBd(VmBinData &binData, const char *remoteFilePath);
    /// Reads up to numBytes bytes at the handle's read position (which then moves on); fewer at the end of the
    /// file, and none (true) once Eof is true. See Eof, LastReadNumBytes.
    bool ReadFileBytes(const char *handle, int numBytes, VmByteData &outBytes);
    /// Reads up to numBytes bytes at the byte offset (the handle's read position moves by the bytes read).
    bool ReadFileBytes32(const char *handle, int offset, int numBytes, VmByteData &outBytes);
    /// Reads up to numBytes bytes at the 64-bit byte offset; false for a negative offset, and false when the offset
    /// plus numBytes passes the largest file offset (2^63 - 1), as for every read and write on a handle.
    bool ReadFileBytes64(const char *handle, long long offset, int numBytes, VmByteData &outBytes);
    /// Reads up to numBytes bytes at the offset given as decimal text (negative or not a number: 0).
    bool ReadFileBytes64s(const char *handle, const char *offset, int numBytes, VmByteData &outBytes);
    ///@{
    /// Reads up to numBytes bytes at the handle's read position and decodes them from charset (false for an unknown
    /// charset). The lower-case form answers the text, or null.
    bool ReadFileText(const char *handle, int numBytes, const char *charset, VmString &outStr);
    const char *readFileText(const char *handle, int numBytes, const char *charset);
    ///@}
    ///@{
    /// ReadFileText at the byte offset.
    bool ReadFileText32(const char *handle, int offset, int numBytes, const char *charset, VmString &outStr);
    const char *readFileText32(const char *handle, int offset, int numBytes, const char *charset);
    ///@}
    ///@{
    /// ReadFileText at the 64-bit byte offset; false for a negative offset, as ReadFileBytes64.
    bool ReadFileText64(const char *handle, long long offset, int numBytes, const char *charset, VmString &outStr);
    const char *readFileText64(const char *handle, long long offset, int numBytes, const char *charset);
    ///@}
    ///@{
    /// ReadFileText at the offset given as decimal text.
    bool ReadFileText64s(const char *handle, const char *offset, int numBytes, const char *charset, VmString &outStr);
    const char *readFileText64s(const char *handle, const char *offset, int numBytes, const char *charset);
    ///@}
    /// Reads up to maxBytes bytes at the handle's read position, appended to binData. Leaves LastMethodSuccess
    /// alone.
    bool ReadFileBd(const char *handle, int maxBytes, VmBinData &binData);
    /// Writes the bytes at the handle's write position; the first such write on a handle starts at the end of the
    /// file's current content (appends), later ones follow on.
    bool WriteFileBytes(const char *handle, VmByteData &byteData);
    /// Writes the bytes at the byte offset (overwriting what is there).
    bool WriteFileBytes32(const char *handle, int offset, VmByteData &data);
    /// Writes the bytes at the 64-bit byte offset (a negative offset counts as 0; false when the offset plus the
    /// byte count passes 2^63 - 1).
    bool WriteFileBytes64(const char *handle, long long offset64, VmByteData &data);
    /// Writes the bytes at the offset given as decimal text (negative or not a number: 0).
    bool WriteFileBytes64s(const char *handle, const char *offset64, VmByteData &data);
    /// Writes the text encoded in charset at the handle's write position (as WriteFileBytes); false for an unknown
    /// charset.
    bool WriteFileText(const char *handle, const char *charset, const char *textData);
    /// WriteFileText at the byte offset.
    bool WriteFileText32(const char *handle, int offset32, const char *charset, const char *textData);
    /// WriteFileText at the 64-bit byte offset (a negative offset counts as 0; false when the offset plus the
    /// text's byte count passes 2^63 - 1).
    bool WriteFileText64(const char *handle, long long offset64, const char *charset, const char *textData);
    /// WriteFileText at the offset given as decimal text.
    bool WriteFileText64s(const char *handle, const char *offset64, const char *charset, const char *textData);
    /// Writes the bytes of binData at the handle's write position (as WriteFileBytes).
    bool WriteFileBd(const char *handle, VmBinData &binData);
    /// Reads up to maxBytes bytes at the handle's read position into the object's accumulate buffer (appended);
    /// answers the number of bytes read, -1 on failure. Note: this handle offers no getter for that buffer.
    int AccumulateBytes(const char *handle, int maxBytes);
    /// Empties the accumulate buffer that AccumulateBytes fills.
    void ClearAccumulateBuffer();
    /// True once a read on the handle has reached the end of the file; also true for an unknown handle.
    bool Eof(const char *handle);
    /// True when the last read on the handle failed; also true for an unknown handle.
    bool LastReadFailed(const char *handle);
    /// The number of bytes the last read on the handle gave; 0 for an unknown handle.
    int LastReadNumBytes(const char *handle);
    /// Reads the whole listing of a directory handle from OpenDir into a new VmSFtpDir the caller deletes (null on
    /// failure). Reads IncludeDotDirs, ReadDirMustMatch and ReadDirMustNotMatch.
    VmSFtpDir * ReadDir(const char *handle);
    /// Uploads the local tree localBaseDir into the existing remote directory remoteBaseDir (bRecurse: also the
    /// subdirectories, created remotely as needed); each uploaded file gets the local last-modified time. mode: 0
    /// upload every file (warning: overwrites every remote file of the same name); 1 only files missing remotely; 2
    /// missing files and files whose local copy is newer; 3 only newer files that exist remotely; 4 missing files
    /// and files whose sizes differ; 5 missing, newer, or of another size (any other mode acts as 1). Remote files
    /// are never deleted. Filters: SyncMustMatch, SyncMustNotMatch, SyncMustMatchDir, SyncMustNotMatchDir; sets
    /// SyncedFiles. A file whose upload fails is removed remotely and the run stops.
    bool SyncTreeUpload(const char *localBaseDir, const char *remoteBaseDir, int mode, bool bRecurse);
    /// Downloads the remote tree remoteRoot into localRoot (created if missing; bRecurse: also the subdirectories).
    /// mode: 0 download every file (warning: overwrites every local file of the same name); 1 only files missing
    /// locally; 2 missing files and files whose remote copy is newer; 3 only newer files that exist locally; 5
    /// missing files and files whose sizes differ; 6 missing, of another size, or newer; 99 DESTRUCTIVE: downloads
    /// nothing but DELETES every remote file that has no local file of the same name (localRoot must exist). Any
    /// other mode (4 too) fails. Symbolic links are passed over. Filters: SyncMustMatch, SyncMustNotMatch,
    /// SyncMustMatchDir, SyncMustNotMatchDir; reads SyncCreateAllLocalDirs; sets SyncedFiles. A file whose download
    /// fails is removed locally and the run stops.
    bool SyncTreeDownload(const char *remoteRoot, const char *localRoot, int mode, bool bRecurse);

    // ---- Async twins (the arguments of the method, minus its text or byte output) ----
    /// Async twin of Connect(): a new VmTask the caller deletes (null on an invalid handle); the method runs when
    /// the task is run; result: GetResultBool.
    VmTask *ConnectAsync(const char *domainName, int port);
    /// Async twin of ConnectThroughSsh(): a new VmTask the caller deletes (null on an invalid handle); the method
    /// runs when the task is run; result: GetResultBool.
    VmTask *ConnectThroughSshAsync(VmSsh &sshConn, const char *hostname, int port);
    /// Async twin of AuthenticatePw(): a new VmTask the caller deletes (null on an invalid handle); the method runs
    /// when the task is run; result: GetResultBool.
    VmTask *AuthenticatePwAsync(const char *login, const char *password);
    /// Async twin of AuthenticatePk(): a new VmTask the caller deletes (null on an invalid handle); the method runs
    /// when the task is run; result: GetResultBool.
    VmTask *AuthenticatePkAsync(const char *username, VmSshKey &privateKey);
    /// Async twin of AuthenticatePwPk(): a new VmTask the caller deletes (null on an invalid handle); the method
    /// runs when the task is run; result: GetResultBool.
    VmTask *AuthenticatePwPkAsync(const char *username, const char *password, VmSshKey &privateKey);
    /// Async twin of AuthenticateSecPw(): a new VmTask the caller deletes (null on an invalid handle); the method
    /// runs when the task is run; result: GetResultBool.
    VmTask *AuthenticateSecPwAsync(VmSecureString &login, VmSecureString &password);
    /// Async twin of AuthenticateSecPwPk(): a new VmTask the caller deletes (null on an invalid handle); the method
    /// runs when the task is run; result: GetResultBool.
    VmTask *AuthenticateSecPwPkAsync(VmSecureString &login, VmSecureString &password, VmSshKey &privateKey);
    /// Async twin of InitializeSftp(): a new VmTask the caller deletes (null on an invalid handle); the method runs
    /// when the task is run; result: GetResultBool.
    VmTask *InitializeSftpAsync();
    /// Async twin of SendIgnore(): a new VmTask the caller deletes (null on an invalid handle); the method runs
    /// when the task is run; result: GetResultBool.
    VmTask *SendIgnoreAsync();
    /// Async twin of OpenFile(): a new VmTask the caller deletes (null on an invalid handle); the method runs when
    /// the task is run; result: GetResultString.
    VmTask *OpenFileAsync(const char *remotePath, const char *access, const char *createDisposition);
    /// Async twin of OpenDir(): a new VmTask the caller deletes (null on an invalid handle); the method runs when
    /// the task is run; result: GetResultString.
    VmTask *OpenDirAsync(const char *path);
    /// Async twin of CloseHandle(): a new VmTask the caller deletes (null on an invalid handle); the method runs
    /// when the task is run; result: GetResultBool.
    VmTask *CloseHandleAsync(const char *handle);
    /// Async twin of RemoveFile(): a new VmTask the caller deletes (null on an invalid handle); the method runs
    /// when the task is run; result: GetResultBool.
    VmTask *RemoveFileAsync(const char *filename);
    /// Async twin of RemoveDir(): a new VmTask the caller deletes (null on an invalid handle); the method runs when
    /// the task is run; result: GetResultBool.
    VmTask *RemoveDirAsync(const char *path);
    /// Async twin of CreateDir(): a new VmTask the caller deletes (null on an invalid handle); the method runs when
    /// the task is run; result: GetResultBool.
    VmTask *CreateDirAsync(const char *path);
    /// Async twin of RenameFileOrDir(): a new VmTask the caller deletes (null on an invalid handle); the method
    /// runs when the task is run; result: GetResultBool.
    VmTask *RenameFileOrDirAsync(const char *oldPath, const char *newPath);
    /// Async twin of HardLink(): a new VmTask the caller deletes (null on an invalid handle); the method runs when
    /// the task is run; result: GetResultBool.
    VmTask *HardLinkAsync(const char *oldPath, const char *newPath);
    /// Async twin of SymLink(): a new VmTask the caller deletes (null on an invalid handle); the method runs when
    /// the task is run; result: GetResultBool.
    VmTask *SymLinkAsync(const char *oldPath, const char *newPath);
    /// Async twin of ReadLink(): a new VmTask the caller deletes (null on an invalid handle); the method runs when
    /// the task is run; result: GetResultString.
    VmTask *ReadLinkAsync(const char *path);
    /// Async twin of RealPath(): a new VmTask the caller deletes (null on an invalid handle); the method runs when
    /// the task is run; result: GetResultString.
    VmTask *RealPathAsync(const char *originalPath, const char *composePath);
    /// Async twin of Fsync(): a new VmTask the caller deletes (null on an invalid handle); the method runs when the
    /// task is run; result: GetResultBool.
    VmTask *FsyncAsync(const char *handle);
    /// Async twin of FileExists(): a new VmTask the caller deletes (null on an invalid handle); the method runs
    /// when the task is run; result: GetResultInt.
    VmTask *FileExistsAsync(const char *remotePath, bool followLinks);
    /// Async twin of GetFilePermissions(): a new VmTask the caller deletes (null on an invalid handle); the method
    /// runs when the task is run; result: GetResultInt.
    VmTask *GetFilePermissionsAsync(const char *pathOrHandle, bool bFollowLinks, bool bIsHandle);
    /// Async twin of GetFileOwner(): a new VmTask the caller deletes (null on an invalid handle); the method runs
    /// when the task is run; result: GetResultString.
    VmTask *GetFileOwnerAsync(const char *pathOrHandle, bool bFollowLinks, bool bIsHandle);
    /// Async twin of GetFileGroup(): a new VmTask the caller deletes (null on an invalid handle); the method runs
    /// when the task is run; result: GetResultString.
    VmTask *GetFileGroupAsync(const char *pathOrHandle, bool bFollowLinks, bool bIsHandle);
    /// Async twin of GetFileCreateTimeStr(): a new VmTask the caller deletes (null on an invalid handle); the
    /// method runs when the task is run; result: GetResultString.
    VmTask *GetFileCreateTimeStrAsync(const char *pathOrHandle, bool bFollowLinks, bool bIsHandle);
    /// Async twin of GetFileLastAccessStr(): a new VmTask the caller deletes (null on an invalid handle); the
    /// method runs when the task is run; result: GetResultString.
    VmTask *GetFileLastAccessStrAsync(const char *pathOrHandle, bool bFollowLinks, bool bIsHandle);
    /// Async twin of GetFileLastModifiedStr(): a new VmTask the caller deletes (null on an invalid handle); the
    /// method runs when the task is run; result: GetResultString.
    VmTask *GetFileLastModifiedStrAsync(const char *pathOrHandle, bool bFollowLinks, bool bIsHandle);
    /// Async twin of GetFileCreateDt(): a new VmTask the caller deletes (null on an invalid handle); the method
    /// runs when the task is run; result: the new object: VmDateTime::LoadTaskResult.
    VmTask *GetFileCreateDtAsync(const char *pathOrHandle, bool bFollowLinks, bool bIsHandle);
    /// Async twin of GetFileLastAccessDt(): a new VmTask the caller deletes (null on an invalid handle); the method
    /// runs when the task is run; result: the new object: VmDateTime::LoadTaskResult.
    VmTask *GetFileLastAccessDtAsync(const char *pathOrHandle, bool bFollowLinks, bool bIsHandle);
    /// Async twin of GetFileLastModifiedDt(): a new VmTask the caller deletes (null on an invalid handle); the
    /// method runs when the task is run; result: the new object: VmDateTime::LoadTaskResult.
    VmTask *GetFileLastModifiedDtAsync(const char *pathOrHandle, bool bFollowLinks, bool bIsHandle);
    /// Async twin of SetCreateTimeStr(): a new VmTask the caller deletes (null on an invalid handle); the method
    /// runs when the task is run; result: GetResultBool.
    VmTask *SetCreateTimeStrAsync(const char *pathOrHandle, bool bIsHandle, const char *dateTimeStr);
    /// Async twin of SetLastAccessTimeStr(): a new VmTask the caller deletes (null on an invalid handle); the
    /// method runs when the task is run; result: GetResultBool.
    VmTask *SetLastAccessTimeStrAsync(const char *pathOrHandle, bool bIsHandle, const char *dateTimeStr);
    /// Async twin of SetLastModifiedTimeStr(): a new VmTask the caller deletes (null on an invalid handle); the
    /// method runs when the task is run; result: GetResultBool.
    VmTask *SetLastModifiedTimeStrAsync(const char *pathOrHandle, bool bIsHandle, const char *dateTimeStr);
    /// Async twin of SetCreateDt(): a new VmTask the caller deletes (null on an invalid handle); the method runs
    /// when the task is run; result: GetResultBool.
    VmTask *SetCreateDtAsync(const char *pathOrHandle, bool bIsHandle, VmDateTime &dt);
    /// Async twin of SetLastAccessDt(): a new VmTask the caller deletes (null on an invalid handle); the method
    /// runs when the task is run; result: GetResultBool.
    VmTask *SetLastAccessDtAsync(const char *pathOrHandle, bool bIsHandle, VmDateTime &dt);
    /// Async twin of SetLastModifiedDt(): a new VmTask the caller deletes (null on an invalid handle); the method
    /// runs when the task is run; result: GetResultBool.
    VmTask *SetLastModifiedDtAsync(const char *pathOrHandle, bool bIsHandle, VmDateTime &dt);
    /// Async twin of SetOwnerAndGroup(): a new VmTask the caller deletes (null on an invalid handle); the method
    /// runs when the task is run; result: GetResultBool.
    VmTask *SetOwnerAndGroupAsync(const char *pathOrHandle, bool bIsHandle, const char *owner, const char *group);
    /// Async twin of SetPermissions(): a new VmTask the caller deletes (null on an invalid handle); the method runs
    /// when the task is run; result: GetResultBool.
    VmTask *SetPermissionsAsync(const char *pathOrHandle, bool bIsHandle, int permissions);
    /// Async twin of CopyFileAttr(): a new VmTask the caller deletes (null on an invalid handle); the method runs
    /// when the task is run; result: GetResultBool.
    VmTask *CopyFileAttrAsync(const char *localFilename, const char *remoteFilename, bool isHandle);
    /// Async twin of DownloadFileByName(): a new VmTask the caller deletes (null on an invalid handle); the method
    /// runs when the task is run; result: GetResultBool.
    VmTask *DownloadFileByNameAsync(const char *remoteFilePath, const char *localFilePath);
    /// Async twin of ResumeDownloadFileByName(): a new VmTask the caller deletes (null on an invalid handle); the
    /// method runs when the task is run; result: GetResultBool.
    VmTask *ResumeDownloadFileByNameAsync(const char *remoteFilePath, const char *localFilePath);
    /// Async twin of DownloadFile(): a new VmTask the caller deletes (null on an invalid handle); the method runs
    /// when the task is run; result: GetResultBool.
    VmTask *DownloadFileAsync(const char *handle, const char *toFilename);
    /// Async twin of DownloadSb(): a new VmTask the caller deletes (null on an invalid handle); the method runs
    /// when the task is run; result: GetResultBool.
    VmTask *DownloadSbAsync(const char *remoteFilePath, const char *charset, VmStringBuilder &sb);
    /// Async twin of DownloadBd(): a new VmTask the caller deletes (null on an invalid handle); the method runs
    /// when the task is run; result: GetResultBool.
    VmTask *DownloadBdAsync(const char *remoteFilePath, VmBinData &binData);
    /// Async twin of UploadFileByName(): a new VmTask the caller deletes (null on an invalid handle); the method
    /// runs when the task is run; result: GetResultBool.
    VmTask *UploadFileByNameAsync(const char *remoteFilePath, const char *localFilePath);
    /// Async twin of ResumeUploadFileByName(): a new VmTask the caller deletes (null on an invalid handle); the
    /// method runs when the task is run; result: GetResultBool.
    VmTask *ResumeUploadFileByNameAsync(const char *remoteFilePath, const char *localFilePath);
    /// Async twin of UploadFile(): a new VmTask the caller deletes (null on an invalid handle); the method runs
    /// when the task is run; result: GetResultBool.
    VmTask *UploadFileAsync(const char *handle, const char *fromFilename);
    /// Async twin of UploadSb(): a new VmTask the caller deletes (null on an invalid handle); the method runs when
    /// the task is run; result: GetResultBool.
    VmTask *UploadSbAsync(VmStringBuilder &sb, const char *remoteFilePath, const char *charset, bool includeBom);
    /// Async twin of UploadBd(): a new VmTask the caller deletes (null on an invalid handle); the method runs when
    /// the task is run; result: GetResultBool.
    VmTask *UploadBdAsync(VmBinData &binData, const char *remoteFilePath);
    /// Async twin of ReadFileBytes(): a new VmTask the caller deletes (null on an invalid handle); the method runs
    /// when the task is run; result: GetResultBytes.
    VmTask *ReadFileBytesAsync(const char *handle, int numBytes);
    /// Async twin of ReadFileText(): a new VmTask the caller deletes (null on an invalid handle); the method runs
    /// when the task is run; result: GetResultString.
    VmTask *ReadFileTextAsync(const char *handle, int numBytes, const char *charset);
    /// Async twin of ReadFileBd(): a new VmTask the caller deletes (null on an invalid handle); the method runs
    /// when the task is run; result: GetResultBool.
    VmTask *ReadFileBdAsync(const char *handle, int maxBytes, VmBinData &binData);
    /// Async twin of WriteFileBytes(): a new VmTask the caller deletes (null on an invalid handle); the method runs
    /// when the task is run; result: GetResultBool.
    VmTask *WriteFileBytesAsync(const char *handle, VmByteData &byteData);
    /// Async twin of WriteFileText(): a new VmTask the caller deletes (null on an invalid handle); the method runs
    /// when the task is run; result: GetResultBool.
    VmTask *WriteFileTextAsync(const char *handle, const char *charset, const char *textData);
    /// Async twin of WriteFileBd(): a new VmTask the caller deletes (null on an invalid handle); the method runs
    /// when the task is run; result: GetResultBool.
    VmTask *WriteFileBdAsync(const char *handle, VmBinData &binData);
    /// Async twin of AccumulateBytes(): a new VmTask the caller deletes (null on an invalid handle); the method
    /// runs when the task is run; result: GetResultInt.
    VmTask *AccumulateBytesAsync(const char *handle, int maxBytes);
    /// Async twin of ReadDir(): a new VmTask the caller deletes (null on an invalid handle); the method runs when
    /// the task is run; result: the new object: VmSFtpDir::LoadTaskResult.
    VmTask *ReadDirAsync(const char *handle);
    /// Async twin of SyncTreeUpload(): a new VmTask the caller deletes (null on an invalid handle); the method runs
    /// when the task is run; result: GetResultBool.
    VmTask *SyncTreeUploadAsync(const char *localBaseDir, const char *remoteBaseDir, int mode, bool bRecurse);
    /// Async twin of SyncTreeDownload(): a new VmTask the caller deletes (null on an invalid handle); the method
    /// runs when the task is run; result: GetResultBool.
    VmTask *SyncTreeDownloadAsync(const char *remoteRoot, const char *localRoot, int mode, bool bRecurse);
};
