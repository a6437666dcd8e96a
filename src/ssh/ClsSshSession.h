// ClsSshSession: the part of an SSH connection that the SSH object (ClsSsh) and the SFTP
// object (ClsSFtp) share. It holds the connection (an SshTransport, one reference held) and
// the settings copied into each new one, and does, once for both objects: connecting
// (directly, through the proxies of _clsTcp, or through another object's connection) with
// the host-key preference and compression retries, password and public-key authentication,
// the host-key properties, dropping a lost or closed connection and the session log.
//
// Every connect path (directly, through a proxy, through another object's connection, and
// the SFTP object's) fills one SshConnectSettings (fillConnectSettings) and hands it to the
// new transport in one call; what the transport reached comes back as one SshConnectOutcome
// (takeConnectOutcome): ServerIdentifier, the fingerprints, EnableCompression and HostKeyAlg
// then describe the server actually reached, also through a jump host.
//
// What differs between the two objects goes through the hooks below: the SSH object keeps
// a channel pool beside the transport and logs in its own contexts; the SFTP object owns one
// channel and logs the SFTP version with every call.
//
// Host keys: KnownHostsFile (an OpenSSH known_hosts file, empty by default) and
// RefuseUnknownHosts (false by default) go to the transport, which decides during the key
// exchange. HostKeyFingerprint ("ssh-ed25519 256 12:ab:...", as ssh-keygen -l -E md5) and
// HostKeyFingerprintSha256 ("SHA256:...") describe the key of the current connection; after a
// Connect that failed they describe the key the server presented in it (a refused host key
// among others), so that the application can show the user what it refused; empty when the
// server presented none. A connection ended by a key re-exchange refused for another host key
// goes on naming the key accepted at connect.
//
// Locks: every member that touches the transport takes the object's lock, except
// transportConnected (IsConnected of the SSH object takes none).
#pragma once

#include "foundation/StringBuffer.h"
#include "foundation/XString.h"
#include "net/TcpSettings.h"

namespace velmora {

class ClsSecureString;
class ClsSshKey;
class ProgressEvent;
class SocketParams;
class SshReadParams;
class SshTransport;
struct SshConnectOutcome;
struct SshConnectSettings;
struct SshSessionFrame;

class ClsSshSession : public _clsTcp {
public:
    ClsSshSession();
    ~ClsSshSession() override;

    // Stored as in _clsTcp and applied at once to a live connection (TcpNoDelay: only true is
    // applied, a live connection is never switched back).
    void put_SoRcvBuf(int n) override;
    void put_SoSndBuf(int n) override;
    void put_TcpNoDelay(bool b) override;

    // ---- properties ----
    int get_AuthFailReason() const { return m_authFailReason; }
    void get_ClientIdentifier(XString &out);
    void put_ClientIdentifier(XString &v);
    int get_DisconnectCode() const { return (int)m_disconnectCode; }
    void get_DisconnectReason(XString &out);
    bool get_EnableCompression() const { return m_enableCompression; }
    void put_EnableCompression(bool b) { m_enableCompression = b; }
    void get_ForceCipher(XString &out);
    void put_ForceCipher(XString &v);
    // "RSA" or "DSS"; a value containing "RSA" in any case selects RSA, any other DSS. Also
    // set on a live transport.
    void get_HostKeyAlg(XString &out);
    void put_HostKeyAlg(XString &v);
    void get_HostKeyFingerprint(XString &out);
    void get_HostKeyFingerprintSha256(XString &out);
    int get_IdleTimeoutMs() const { return (int)m_idleTimeoutMs; }
    // Negative values are stored as 0; also set on a live transport.
    void put_IdleTimeoutMs(int ms);
    bool get_KeepSessionLog() const { return m_keepSessionLog; }
    void put_KeepSessionLog(bool b);
    void get_KnownHostsFile(XString &out);
    void put_KnownHostsFile(XString &v);
    bool get_PasswordChangeRequested() const { return m_passwordChangeRequested; }
    bool get_RefuseUnknownHosts() const { return m_refuseUnknownHosts; }
    void put_RefuseUnknownHosts(bool b) { m_refuseUnknownHosts = b; }
    void get_ServerIdentifier(XString &out);
    // The live transport's session log; without one, the copy kept from the last connection.
    void get_SessionLog(XString &out);
    void get_UserAuthBanner(XString &out);
    void put_UserAuthBanner(XString &v);

    // A transport exists and reports itself connected (no lock, nothing logged).
    bool transportConnected();

    // ---- authentication ----
    bool AuthenticatePw(XString &login, XString &password, ProgressEvent *ev);
    bool AuthenticateSecPw(ClsSecureString &login, ClsSecureString &password, ProgressEvent *ev);
    bool AuthenticatePk(XString &login, ClsSshKey &key, ProgressEvent *ev);
    bool AuthenticatePwPk(XString &login, XString &password, ClsSshKey &key, ProgressEvent *ev);
    bool AuthenticateSecPwPk(ClsSecureString &login, ClsSecureString &password, ClsSshKey &key, ProgressEvent *ev);

    // The current transport (no reference added), or null.
    SshTransport *getSshTransport() { return m_transport; }
    // Copies the live transport's session log into the kept copy.
    void saveSessionLog();

protected:
    friend struct SshSessionFrame;

    // The handle's name of the wait for each network step, for the time-out lines.
    static constexpr const char *kIdleTimeoutName = "IdleTimeoutMs";

    // What the two objects log differently, as plain values; set by the derived constructor.
    struct Dialect {
        // A log context around each connect attempt, or null.
        const char *attemptContext = nullptr;
        // A log context around the password login, or null.
        const char *passwordContext = nullptr;
        // A transport whose connection died right after the first IGNORE is released (else
        // it stays until the next attempt releases it).
        bool dropLostAfterIgnore = false;
    };
    Dialect m_dialect;

    // ---- hooks of the derived objects ----
    // The lines every method frame logs after its prologue ("SshVersion", ...).
    virtual void logFrameLines(LogBase &log);
    // Start of a connect attempt, before any transport is released: log the target, give
    // host the name to connect to (hostIn without its scheme), reset the object's own state.
    virtual void beginConnectAttempt(XString &hostIn, XString &host, int port, bool viaTunnel, LogBase &log) = 0;
    // A new transport was made (before it connects).
    virtual void transportCreated(SshTransport &) {}
    // The settings only this object adds to a connect's settings (after the shared ones).
    virtual void addConnectSettings(SshConnectSettings &s, LogBase &log) = 0;
    // The read parameters of opening the direct-tcpip channel of a tunnelled connection.
    virtual void tunnelReadParams(SshReadParams &rp) = 0;
    // The SSH set-up succeeded (server quirks).
    virtual void connectionSetUp(SshTransport &, LogBase &) {}
    // The transport was released (or there was none to release).
    virtual void transportReleased() {}
    // The connection check of authentication: true when there is a connection to use, else
    // false with the reasons logged.
    virtual bool checkSessionConnected(LogBase &log) = 0;
    // Before the checks of a login (password only) or after the already-authenticated check
    // (with a key): the login's log line.
    virtual void logLogin(XString &, bool /*withKey*/, LogBase &) {}
    // Right before the authentication exchange.
    virtual void beforeAuthExchange(LogBase &) {}

    // ---- connecting ----
    // The attempts of one connect: one, and once more with the RSA host key preferred after
    // a server that closed the connection during the key exchange (DSS preferred, direct
    // connection), or once more without compression after a connection lost right after the
    // first IGNORE. tunnel: the object whose connection carries this one, or null.
    bool connectWithRetries(ClsSshSession *tunnel, XString &host, int port, SocketParams &sp, LogBase &log);
    bool connectAttempt(ClsSshSession *tunnel, XString &hostIn, int port, bool &kexHint, bool &ignoreHint,
                        SocketParams &sp, LogBase &log);
    // One connect as the object runs it (by default connectWithRetries; the SFTP object
    // wraps it in its own log context).
    virtual bool connectSession(ClsSshSession *tunnel, XString &host, int port, SocketParams &sp, LogBase &log);
    // ConnectThroughSsh's common part: the other object's lock is held while its transport
    // is taken, and a tunnel through an object that is not connected fails.
    bool connectThrough(ClsSshSession &other, XString &host, int port, SocketParams &sp, LogBase &log);

    // ---- dropping the connection ----
    // Releases the transport (one reference), clears m_authenticated and calls
    // transportReleased.
    void releaseTransport();
    // The session log saved, the socket closed at once (no SSH_MSG_DISCONNECT), the
    // transport released.
    void closeConnection(LogBase &log);
    // The session log saved and the transport released (a connection already lost).
    void dropLostConnection();
    // The transport's last DISCONNECT code and reason into the properties.
    void copyDisconnectInfo();
    // After a failed authentication step: a closed or broken connection is dropped with
    // "Socket connection lost.".
    void checkLostDuringAuth(SocketParams &sp, LogBase &log);

    // ---- authentication ----
    bool passwordLogin(XString &login, XString &password, SocketParams &sp, LogBase &log);
    // Public key, with the password too when one is given.
    bool keyLogin(XString &login, XString *password, ClsSshKey &key, SocketParams &sp, LogBase &log);

    SshTransport *m_transport;
    int m_authFailReason;
    bool m_authenticated;
    bool m_keepSessionLog;
    bool m_passwordChangeRequested;
    bool m_enableCompression;
    bool m_preferRsaHostKey;
    bool m_refuseUnknownHosts;
    unsigned int m_idleTimeoutMs;
    unsigned int m_disconnectCode;
    StringBuffer m_disconnectReason;
    StringBuffer m_savedSessionLog;
    XString m_userAuthBanner;
    XString m_serverIdentifier;
    XString m_clientIdentifier;
    XString m_forceCipher;
    XString m_knownHostsFile;
    // The host-key fingerprints of the last connect attempt when it failed (see above).
    StringBuffer m_failedHostKeyMd5;
    StringBuffer m_failedHostKeySha256;

private:
    // The checks before a login exchange (connection: AuthFailReason 1; already
    // authenticated: 6); the banner is cleared.
    bool readyForLogin(LogBase &log);
    // After the exchange: the banner taken, m_authenticated set, or a lost connection dropped.
    bool finishLogin(bool ok, SocketParams &sp, LogBase &log);
    // The settings of one connect to host:port, the same for every path (direct, through a
    // proxy, through another object's connection).
    void fillConnectSettings(XString &host, int port, SshConnectSettings &s, LogBase &log);
    // What a connect sets, from what the transport reached: after a set-up that succeeded,
    // ServerIdentifier, EnableCompression (whether compression was negotiated) and the
    // host-key preference; after a failed one, the fingerprints of the presented key.
    void takeConnectOutcome(const SshConnectOutcome &o, bool setUp);

    ClsSshSession(const ClsSshSession &) = delete;
    ClsSshSession &operator=(const ClsSshSession &) = delete;
};

} // namespace velmora
