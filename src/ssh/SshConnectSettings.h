// SshConnectSettings and SshConnectOutcome: what one connect hands to a new SshTransport, and
// what the transport reports back about the server it reached.
//
// The SSH and SFTP objects fill one SshConnectSettings the same way on every connect path
// (directly, through a proxy, through another SSH object's connection) and give it to the
// transport in one call (SshTransport::applyConnectSettings before the set-up,
// applySocketSettings after it), so that no setting can be forgotten on one path. After the
// attempt, successful or not, the transport fills one SshConnectOutcome
// (SshTransport::getConnectOutcome), from which the object sets everything a connect sets:
// ServerIdentifier, the host-key fingerprints, EnableCompression, HostKeyAlg.
#pragma once

#include "foundation/StringBuffer.h"
#include "foundation/XString.h"

namespace velmora {

struct SshConnectSettings {
    // The server to reach (the host without any "sftp://" prefix, UTF-8) and its port.
    StringBuffer host;
    int port = 22;
    // The identification line sent, without CR LF.
    StringBuffer clientVersion;
    // When not empty, the exact cipher list offered (comma-separated).
    StringBuffer forceCipher;
    // RSA host-key algorithms first in the offer.
    bool preferRsaHostKey = false;
    // Offer zlib and delayed zlib besides "none".
    bool allowCompression = false;
    // The old-style group-exchange request (UncommonOptions "KEX_DH_GEX_REQUEST_OLD").
    bool useOldGexRequest = false;
    bool keepSessionLog = false;
    // Milliseconds; 0 waits without limit.
    unsigned int idleTimeoutMs = 30000;
    unsigned int readTimeoutMs = 30000;
    // The names the owner's handle gives the connect limit and the two waits above, for the
    // time-out lines (null: not a property of the owner).
    const char *connectTimeoutName = nullptr;
    const char *idleTimeoutName = nullptr;
    const char *readTimeoutName = nullptr;
    // OpenSSH-format known_hosts file (empty: every host unknown), read once per set-up.
    XString knownHostsPath;
    bool refuseUnknownHost = false;
    // Socket settings applied once the connection is set up (0: left as the system has them;
    // TCP_NODELAY is switched on when true, never off). Not applied through another SSH
    // server: the TCP socket is then the outer connection's, with its owner's settings.
    bool tcpNoDelay = false;
    unsigned int soRcvBuf = 0;
    unsigned int soSndBuf = 0;
    // Bytes per second, 0: no limit (set before the set-up).
    int maxRecvBandwidth = 0;
    int maxSendBandwidth = 0;
};

struct SshConnectOutcome {
    // The server's identification line (empty when none was read).
    StringBuffer serverVersion;
    // The host key the server presented ("ssh-ed25519 256 12:ab:..." and "SHA256:..."), empty
    // when it presented none.
    StringBuffer fingerprint;
    StringBuffer fingerprintSha256;
    // The negotiated algorithms (meaningful after a successful set-up).
    StringBuffer kexAlg;
    StringBuffer hostKeyAlg;
    StringBuffer cipherOut, cipherIn;
    StringBuffer macOut, macIn;
    // Compression codes per direction: 0 none, 1 zlib, 2 delayed zlib (starts after the login).
    int compressionOut = 0;
    int compressionIn = 0;
    // The settings as the set-up left them (a server quirk or a retry may change them).
    bool allowCompression = false;
    bool preferRsaHostKey = false;
    // The server closed the connection while the client waited for its key-exchange reply.
    bool lostConnectionDuringKex = false;

    // Compression was negotiated in either direction.
    bool compressionNegotiated() const { return compressionOut != 0 || compressionIn != 0; }
};

} // namespace velmora
