// SshTransport: creation, settings, string properties, the TCP connection, the identification
// exchange (RFC 4253 section 4.2), the set-up with its retries, the session log, disconnecting.
#include "ssh/SshTransport.h"

#include <new>
#include <stdio.h>
#include <string.h>

#include "crypto/SymCipher.h"
#include "foundation/LogBase.h"
#include "foundation/SessionLogBound.h"
#include "foundation/StringHelpers.h"
#include "net/HttpProxyClient.h"
#include "net/SocketParams.h"
#include "net/SocksClient.h"
#include "net/TcpSettings.h"
#include "net/TimeoutReason.h"
#include "net/VelmoraSocket.h"
#include "pubkey/SshMessage.h"
#include "system/Psdk.h"

namespace velmora {

// A start tick of 0 means that the clock hasn't started; the first read sets it. An idle limit of
// 0 makes reads poll, so a caller that wants to wait has to set one, for example with
// setDefaultSshReadParamsTimeouts. Channel 0xFFFFFFFF means none.
SshReadParams::SshReadParams()
    : m_startTick(0), m_stderrToStdout(true), m_idleTimeoutMs(0), m_totalTimeoutMs_wf(60000), m_idleTimeoutName(nullptr),
      m_totalTimeoutName(nullptr), m_channelNum(0xFFFFFFFF),
      m_bLogDetail(false), m_receivedEof(false), m_receivedClose(false), m_channelGone(false),
      m_receivedDisconnect(false), m_receivedExitStatus(false), m_receivedExitSignal(false), m_msgType(0),
      m_lastChannelNum(0), m_numMessagesRead(0), m_dataOut(nullptr), m_stderrOut(nullptr), m_protocolError(false)
{}

// The object comes back with one reference already counted, which belongs to the caller. Null
// means that memory ran out.
SshTransport *SshTransport::createNewSshTransport()
{
    SshTransport *t = new (std::nothrow) SshTransport();
    if (t)
        t->incRefCount();
    return t;
}

// The packet fields start with the values that resetPacketState restores for each new connection:
// no ciphers or MACs, sequence numbers 0, block size 4. A field added to the packet state belongs
// in both places.
SshTransport::SshTransport()
    : m_port(22), m_idleTimeoutMs(30000), m_readTimeoutMs(30000), m_connectTimeoutName(nullptr),
      m_idleTimeoutName(nullptr), m_readTimeoutName(nullptr), m_keepSessionLog(false), m_preferRsaHostKey(false),
      m_useOldGexRequest(false), m_allowCompression(false), m_ignoreIntervalMs(0), m_refuseUnknownHost(false),
      m_allowCtrFirst(true), m_fsecureHmacBug(false), m_disconnectReasonCode(0), m_lostConnectionDuringKex(false),
      m_hostKeySigFailed(false), m_rekeyHostKeyRefused(false), m_hostKeyKnown(0), m_keyAlg(1), m_lastNegotiateReason(0), m_kexHashAlg(1),
      m_hostKeyAlg(1), m_chosenCryptCS(0), m_chosenCryptSC(0), m_chosenMacCS(0), m_chosenMacSC(0), m_chosenCompCS(0),
      m_chosenCompSC(0), m_isRekey(false), m_serverInitiatedKex(true), m_awaitingGexGroup(false), m_rekexNumBits(0),
      m_rekex_pbits(0), m_rekexReplyType(0), m_gexMin(0), m_gexN(0), m_gexMax(0), m_gexOldForm(false),
      m_prngReady(false), m_strictKex(false), m_skipGuessedPacket(false), m_kexInProgress(false),
      m_gotFirstNewKeys(false), m_numKex(0), m_rekeyPacketLimit(kRekeyPackets), m_rekeyByteLimit(kRekeyBytes),
      m_outPacketsSinceKex(0), m_inPacketsSinceKex(0), m_outBytesSinceKex(0), m_inBytesSinceKex(0), m_outSeqNum(0),
      m_inSeqNum(0), m_lastSendTick(Psdk::getTickCount()), m_inBlockSize(4), m_cryptOut(0), m_cryptIn(0), m_macOut(0),
      m_macIn(0), m_compOut(0), m_compIn(0), m_macLenOut(0), m_macLenIn(0), m_delayedCompression(false),
      m_outCrypt(nullptr), m_inCrypt(nullptr), m_outHmacHash(1), m_inHmacHash(1), m_compressorMustStart(true),
      m_decompressorMustStart(true), m_storedBlocksLeft(0), m_tunnel(nullptr), m_tunnelChannel(0xFFFFFFFF),
      m_tunnelInPos(0), m_memIn(nullptr), m_memOut(nullptr), m_memInPos(0), m_serverRole(false)
{
    m_clientVersion.append("SSH-2.0-PuTTY_Release_0.70");
    memset(m_x25519Priv, 0, 32);
    memset(m_x25519Pub, 0, 32);
    memset(m_x25519ServerPub, 0, 32);
    memset(m_x25519Secret, 0, 32);
    // These buffers receive keys, the shared secret or packet contents. They are marked here,
    // before the first use, so nothing is put into them unmarked.
    DataBuffer *secrets[] = {&m_keyIvCS,   &m_keyIvSC,  &m_keyEncCS,         &m_keyEncSC, &m_keyMacCS, &m_keyMacSC,
                             &m_outMacKey, &m_inMacKey, &m_ecdhSharedSecret, &m_pkt,      &m_pktPlain, &m_zScratch};
    for (DataBuffer *d : secrets)
        d->m_secure = true;
}

SshTransport::~SshTransport()
{
    m_keyIvCS.secureClear();
    m_keyIvSC.secureClear();
    m_keyEncCS.secureClear();
    m_keyEncSC.secureClear();
    m_keyMacCS.secureClear();
    m_keyMacSC.secureClear();
    m_outMacKey.secureClear();
    m_inMacKey.secureClear();
    memset(m_x25519Priv, 0, 32);
    memset(m_x25519Secret, 0, 32);
    delete m_outCrypt;
    delete m_inCrypt;
    m_outCrypt = m_inCrypt = nullptr;
    // A destructor has no caller's log to write to, so closing the tunnel logs to nowhere.
    LogNull nolog;
    tunnelClose(nolog);
}

// Copies the settings for the next connect. Three of them can change during set-up:
// readServerVersion may turn on m_preferRsaHostKey, setupWithRetries may turn on
// m_allowCompression, and the form of the group exchange request may be switched there or in
// applyServerQuirks. A reader of these fields afterwards sees the changed values.
void SshTransport::applyConnectSettings(const SshConnectSettings &s)
{
    CritSecExitor cs(this);
    m_hostname.setString(s.host);
    m_port = s.port;
    m_clientVersion.setString(s.clientVersion);
    m_forceCipher.setString(s.forceCipher);
    m_preferRsaHostKey = s.preferRsaHostKey;
    m_allowCompression = s.allowCompression;
    m_useOldGexRequest = s.useOldGexRequest;
    m_keepSessionLog = s.keepSessionLog;
    m_idleTimeoutMs = s.idleTimeoutMs;
    m_readTimeoutMs = s.readTimeoutMs;
    m_connectTimeoutName = s.connectTimeoutName;
    m_idleTimeoutName = s.idleTimeoutName;
    m_readTimeoutName = s.readTimeoutName;
    m_knownHostsPath.copyFromX(s.knownHostsPath);
    m_refuseUnknownHost = s.refuseUnknownHost;
    // A limit of 0 means not set and leaves the endpoint's present limit as it is.
    if (s.maxRecvBandwidth)
        m_endpoint.setMaxRecvBandwidth(s.maxRecvBandwidth);
    if (s.maxSendBandwidth)
        m_endpoint.setMaxSendBandwidth(s.maxSendBandwidth);
}

// Needs an open connection. Tunnels and memory pipes are left out, since they have no TCP socket
// of their own to adjust. Options that are off or 0 are not applied, which keeps what the socket
// already has.
void SshTransport::applySocketSettings(const SshConnectSettings &s, LogBase &log)
{
    CritSecExitor cs(this);
    if (m_tunnel || m_memIn || m_memOut)
        return;
    if (s.tcpNoDelay)
        setNoDelay(true, log);
    if (VelmoraSocket *sock = getUnderlyingVelmoraSocket2()) {
        if (s.soRcvBuf)
            sock->setSoRcvBuf(s.soRcvBuf, log);
        if (s.soSndBuf)
            sock->setSoSndBuf(s.soSndBuf, log);
    }
}

void SshTransport::getConnectOutcome(SshConnectOutcome &out)
{
    CritSecExitor cs(this);
    out.serverVersion.setString(m_serverVersion);
    out.fingerprint.setString(m_fingerprint);
    out.fingerprintSha256.setString(m_fingerprintSha256);
    out.kexAlg.setString(m_keyAlgName);
    out.hostKeyAlg.setString(hostKeyName(m_hostKeyAlg));
    // An id of 0 means that no cipher has been chosen yet, and is reported as an empty name.
    out.cipherOut.setString(m_chosenCryptCS ? cipherName(m_chosenCryptCS) : "");
    out.cipherIn.setString(m_chosenCryptSC ? cipherName(m_chosenCryptSC) : "");
    out.macOut.setString(macName(m_chosenMacCS));
    out.macIn.setString(macName(m_chosenMacSC));
    out.compressionOut = m_chosenCompCS;
    out.compressionIn = m_chosenCompSC;
    // These are the values after set-up, which may differ from the ones asked for, as retries and
    // server preferences change them.
    out.allowCompression = m_allowCompression;
    out.preferRsaHostKey = m_preferRsaHostKey;
    out.lostConnectionDuringKex = m_lostConnectionDuringKex;
}

void SshTransport::setHostnameUtf8(const char *host)
{
    CritSecExitor cs(this);
    m_hostname.clear();
    m_hostname.append(host ? host : "");
}

// Replaces the network with two buffers. They are not copied or freed here, so they must outlive
// their use. Reading starts at the beginning of in. With an in but no out, rawSend drops what is
// sent and reports success.
void SshTransport::useMemoryPipe(DataBuffer *in, DataBuffer *out)
{
    CritSecExitor cs(this);
    m_memIn = in;
    m_memOut = out;
    m_memInPos = 0;
}

// ---------------------------------------------------------------- string properties

namespace {
enum PropId {
    kPropNone,
    kPropServerVersion,
    kPropFingerprint,
    kPropHostname,
    kPropForceCipher,
    kPropClientVersion,
    kPropAuthBanner,
    kPropDisconnectReason
};

// Names are compared after trimming and lower-casing. Three properties match on part of the name:
// " HostKeyFingerprint " becomes "hostkeyfingerprint" and gives kPropFingerprint. The tests run in
// order, so a new name that contains one of these parts must be tested before them. A null name
// gives kPropNone.
PropId propId(const char *name)
{
    StringBuffer n;
    n.append(name ? name : "");
    n.trim2();
    n.toLowerCase();
    if (n.equals("serverversion"))
        return kPropServerVersion;
    if (n.containsSubstring("fingerprint"))
        return kPropFingerprint;
    if (n.equals("hostname"))
        return kPropHostname;
    if (n.equals("forcecipher"))
        return kPropForceCipher;
    if (n.equals("clientversion"))
        return kPropClientVersion;
    if (n.containsSubstring("authbanner"))
        return kPropAuthBanner;
    if (n.containsSubstring("disconnectreason"))
        return kPropDisconnectReason;
    return kPropNone;
}
} // namespace

// A null value empties the property. An unknown name changes nothing and gives false.
bool SshTransport::setStringPropUtf8(const char *name, const char *value)
{
    CritSecExitor cs(this);
    const char *v = value ? value : "";
    StringBuffer *target = nullptr;
    switch (propId(name)) {
    case kPropServerVersion: target = &m_serverVersion; break;
    case kPropFingerprint: target = &m_fingerprint; break;
    case kPropHostname: target = &m_hostname; break;
    case kPropForceCipher: target = &m_forceCipher; break;
    case kPropClientVersion: target = &m_clientVersion; break;
    // The banner is an XString, unlike the others, so it can't go through the common target
    // pointer.
    case kPropAuthBanner: return m_authBanner.setFromUtf8(v);
    case kPropDisconnectReason: target = &m_disconnectReason; break;
    default: return false;
    }
    target->clear();
    return target->append(v);
}

bool SshTransport::getStringPropUtf8(const char *name, StringBuffer &out)
{
    CritSecExitor cs(this);
    // Cleared before the lookup, so an unknown name gives false and an empty text rather than the
    // previous contents.
    out.clear();
    switch (propId(name)) {
    case kPropServerVersion: return out.append(m_serverVersion);
    case kPropFingerprint: return out.append(m_fingerprint);
    case kPropHostname: return out.append(m_hostname);
    case kPropForceCipher: return out.append(m_forceCipher);
    case kPropClientVersion: return out.append(m_clientVersion);
    case kPropAuthBanner: return out.append(m_authBanner.getUtf8());
    case kPropDisconnectReason: return out.append(m_disconnectReason);
    default: return false;
    }
}

bool SshTransport::stringPropContainsUtf8(const char *name, const char *pattern)
{
    // getStringPropUtf8 takes the same lock again below, so the lock has to allow repeated entry
    // by one thread. Many methods here rely on this.
    CritSecExitor cs(this);
    const PropId id = propId(name);
    if (id == kPropNone)
        return false;
    StringBuffer v;
    getStringPropUtf8(name, v);
    const char *p = pattern ? pattern : "";
    // The server version is compared without regard to case, the other properties exactly.
    return id == kPropServerVersion ? v.containsSubstringNoCase(p) : v.containsSubstring(p);
}

// ---------------------------------------------------------------- session log

void SshTransport::toSessionLog(const char *prefix, const char *text, const char *suffix)
{
    CritSecExitor cs(this);
    if (!m_keepSessionLog || !prefix || !text)
        return;
    // Runs of data messages are folded, or a large transfer would fill the log. The first one adds
    // "CHANNEL_DATA\r\n"; the second cuts the last 2 characters and adds "...\r\n"; the third
    // finds "CHANNEL_DATA...\r\n" at the end and adds nothing. The prefix isn't compared, so sent
    // and received data fold into the same line.
    const bool data = vmStrNICmp(text, "CHANNEL_DATA", 12) == 0;
    if (data && m_sessionLog.endsWith("CHANNEL_DATA...\r\n"))
        return;
    if (data && m_sessionLog.endsWith("CHANNEL_DATA\r\n")) {
        m_sessionLog.shorten(2);
        m_sessionLog.append("...\r\n");
        return;
    }
    m_sessionLog.append(prefix);
    m_sessionLog.append(text);
    if (suffix)
        m_sessionLog.append(suffix);
    // Trimmed after each new line, which keeps the log bounded on long connections.
    m_sessionLog.dropOldestLines(kSessionLogMaxBytes);
}

void SshTransport::toSessionLog(const char *prefix, int n, const char *suffix)
{
    char buf[16];
    // The longest int, -2147483648, takes 11 characters and the terminating zero, so 16 bytes
    // suffice.
    snprintf(buf, sizeof(buf), "%d", n);
    toSessionLog(prefix, buf, suffix);
}

// ---------------------------------------------------------------- wire lookups

unsigned int SshTransport::msgType(const DataBuffer &payload)
{
    // The type is the first byte, 0 to 255. An empty payload gives 999999, which no real type can
    // equal.
    return payload.getSize() ? payload.getData2()[0] : 999999;
}

// The result points either to a constant name or into buf, where an unknown number is written in
// digits. It must therefore not be used after buf is gone. Without a buffer, an unknown number
// gives an empty text.
const char *SshTransport::msgTypeName(int n, char *buf, unsigned int bufLen)
{
    static const struct {
        int n;
        const char *name;
    } kNames[] = {{1, "DISCONNECT"},
                  {2, "IGNORE"},
                  {3, "UNIMPLEMENTED"},
                  {4, "DEBUG"},
                  {5, "SERVICE_REQUEST"},
                  {6, "SERVICE_ACCEPT"},
                  {20, "KEXINIT"},
                  {21, "NEWKEYS"},
                  {30, "KEXDH_INIT"},
                  {31, "KEX_DH_GEX_GROUP/KEXDH_REPLY"},
                  {32, "KEX_DH_GEX_INIT"},
                  {33, "KEX_DH_GEX_REPLY"},
                  {50, "USERAUTH_REQUEST"},
                  {51, "USERAUTH_FAILURE"},
                  {52, "USERAUTH_SUCCESS"},
                  {53, "USERAUTH_BANNER"},
                  {60, "USERAUTH_PK_OK"},
                  {61, "USERAUTH_INFO_RESPONSE"},
                  {80, "GLOBAL_REQUEST"},
                  {81, "REQUEST_SUCCESS"},
                  {82, "REQUEST_FAILURE"},
                  {90, "CHANNEL_OPEN"},
                  {91, "CHANNEL_OPEN_CONFIRMATION"},
                  {92, "CHANNEL_OPEN_FAILURE"},
                  {93, "CHANNEL_WINDOW_ADJUST"},
                  {94, "CHANNEL_DATA"},
                  {95, "CHANNEL_EXTENDED_DATA"},
                  {96, "CHANNEL_EOF"},
                  {97, "CHANNEL_CLOSE"},
                  {98, "CHANNEL_REQUEST"},
                  {99, "CHANNEL_SUCCESS"},
                  {100, "CHANNEL_FAILURE"}};
    for (const auto &e : kNames)
        if (e.n == n)
            return e.name;
    if (!buf || bufLen == 0)
        return "";
    snprintf(buf, bufLen, "%d", n);
    return buf;
}

// Also hands back the list as received in text, for callers that need the raw form. An empty list
// is valid and succeeds before the split, so it adds no empty name to out.
bool SshTransport::parseNameList3(const DataBuffer &in, unsigned int &pos, ExtPtrArraySb &out, StringBuffer &text)
{
    if (!SshMessage::parseString(in, pos, text))
        return false;
    if (text.getSize() == 0)
        return true;
    return text.split(out, ',', false, false);
}

bool SshTransport::parseNameList(const DataBuffer &in, unsigned int &pos, ExtPtrArraySb &out)
{
    StringBuffer text;
    return parseNameList3(in, pos, out, text);
}

bool SshTransport::parseBignum(const DataBuffer &in, unsigned int &pos, VelmoraBignum &out, LogBase &log)
{
    DataBuffer b;
    // Marked before it is filled, as the number may be secret.
    b.m_secure = true;
    if (!SshMessage::parseBinaryString(in, pos, b, log))
        return false;
    // SSH sends signed numbers with the highest bit as the sign. 128 arrives as the bytes 00 80
    // and passes; a lone 80 would be negative and is refused.
    if (b.getSize() && (b.getData2()[0] & 0x80))
        return false; // negative: never valid here
    return out.bignum_from_bytes(b.getData2(), b.getSize());
}

// ---------------------------------------------------------------- TCP connection

void SshTransport::resetPacketState()
{
    // Runs before each new connection or tunnel channel carries its first byte. Everything tied to
    // the old byte stream has to go: old read-ahead bytes would be taken for the new server's
    // identification line, old ciphers would garble its first packets, and sequence numbers must
    // restart at 0 on both sides for the MACs to match.
    m_readAhead.clear();
    m_readAheadPos = 0;
    m_outSeqNum = m_inSeqNum = 0;
    m_cryptOut = m_cryptIn = m_macOut = m_macIn = m_compOut = m_compIn = 0;
    m_macLenOut = m_macLenIn = 0;
    m_inBlockSize = 4;
    delete m_outCrypt;
    delete m_inCrypt;
    m_outCrypt = m_inCrypt = nullptr;
    m_outChaCha.m_keyed = m_inChaCha.m_keyed = false;
    m_compressorMustStart = m_decompressorMustStart = true;
    m_storedBlocksLeft = 0;
    m_strictKex = false;
    m_kexInProgress = false;
    m_gotFirstNewKeys = false;
    m_numKex = 0;
    m_isRekey = false;
    // True is the resting value: sshReadMessage then treats a NEWKEYS as part of an exchange the
    // caller didn't ask for.
    m_serverInitiatedKex = true;
    m_outPacketsSinceKex = m_inPacketsSinceKex = 0;
    m_outBytesSinceKex = m_inBytesSinceKex = 0;
    m_deferredIn.clear();
    // The session id comes from the first key exchange of a connection and stays fixed during it,
    // so a new connection must start without one.
    m_sessionId.clear();
    m_firstHostKey.clear();
    m_userAuthDone = false;
}

// Gives the wait to name in time-out messages: 0 for a single poll, otherwise the wait that
// TimeoutReason derives from the setting.
unsigned int SshTransport::idleWaitMs() const
{
    if (m_idleTimeoutMs == TlsEndpoint::kPollOnce)
        return 0;
    return TimeoutReason::effectiveReadWaitMs(m_idleTimeoutMs);
}

// Opens the TCP connection directly or through a proxy. The SOCKS version is tested before the
// HTTP proxy, so SOCKS wins if both are set. The state of the previous connection is dropped
// first, even if the new one then fails.
bool SshTransport::initialTcpConnect(_clsTcp &tcp, SocketParams &sp, LogBase &log)
{
    LogContextExitor ctx(log, "sshConnect");
    sp.initFlags();
    m_lostConnectionDuringKex = false;
    m_isRekey = false;
    m_endpoint.initializeEndpoint();
    sp.m_usedProxy = false;
    sp.m_proxyTargetHost.clear();
    resetPacketState();

    // Must be paired with releaseSocketRef below, which is reached on success and on failure. A
    // return added in between would leave the reference held.
    VelmoraSocket *sock = m_endpoint.getSocketRef();
    if (!sock) {
        log.LogError("Failed to establish initial TCP/IP connection");
        return false;
    }
    bool ok;
    bool viaProxy = false;
    int reportedPort = m_port;
    if (tcp.get_SocksVersion() == 4) {
        StringBuffer addr;
        ok = SocksClient::socks4Connect(*sock, m_hostname, m_port, m_idleTimeoutMs, tcp, addr, sp, log);
        viaProxy = true;
    } else if (tcp.get_SocksVersion() == 5) {
        StringBuffer bound;
        int boundPort = 0;
        ok = SocksClient::socks5Connect(*sock, m_hostname, m_port, m_idleTimeoutMs, tcp, bound, boundPort, sp, log);
        // If the SOCKS5 reply names a port other than 0, that one is recorded as the target port
        // in sp; otherwise the requested port stays.
        if (ok && boundPort)
            reportedPort = boundPort;
        viaProxy = true;
    } else if (tcp.hasHttpProxy()) {
        ok = HttpProxyClient::httpProxyConnect(false, *sock, m_hostname, m_port, m_idleTimeoutMs, tcp, sp, log);
        viaProxy = true;
    } else {
        StringBuffer h;
        h.append(m_hostname);
        ok = sock->connectSocket(h, m_port, tcp, sp, log);
    }
    if (ok && viaProxy) {
        sp.m_usedProxy = true;
        sp.m_proxyTargetHost.append(m_hostname);
        sp.m_proxyTargetPort = (unsigned int)reportedPort;
    }
    // SSH sends many small packets and waits for the replies. Without this option the system may
    // hold a small packet back until earlier data is acknowledged.
    if (ok)
        sock->setNoDelay(true, log);
    m_endpoint.releaseSocketRef();
    if (!ok) {
        log.LogError("Failed to establish initial TCP/IP connection");
        log.LogDataSb("hostname", m_hostname);
        log.LogDataLong("port", m_port);
        // A direct connect waits the connect limit; a proxy's handshake waits m_idleTimeoutMs.
        if (!TimeoutReason::logIfConnectTimedOut(sp, tcp, m_connectTimeoutName, log) && viaProxy)
            TimeoutReason::logIfTimedOut(sp, log, idleWaitMs(), "the proxy's reply", m_idleTimeoutName);
        return false;
    }
    log.LogInfo("Established TCP/IP connection with SSH server");
    // The session log starts afresh with each TCP connection, so after a retry it shows the last
    // try.
    m_sessionLog.clear();
    toSessionLog("TRAN* ", "Established TCP/IP connection with SSH server", "\r\n");
    return true;
}

bool SshTransport::sshConnect(_clsTcp &tcp, SocketParams &sp, LogBase &log)
{
    CritSecExitor cs(this);
    m_lostConnectionDuringKex = false;
    return setupWithRetries(tcp, nullptr, sp, log);
}

// Same as sshConnect, but the bytes run over a channel of another SSH connection. rp governs the
// opening of that channel.
bool SshTransport::sshConnectTunnelled(_clsTcp &tcp, SshReadParams &rp, SocketParams &sp, LogBase &log)
{
    CritSecExitor cs(this);
    m_lostConnectionDuringKex = false;
    return setupWithRetries(tcp, &rp, sp, log);
}

// Gives a fresh byte stream, either a TCP connection or a tunnel channel, with the packet state
// reset. Each try of setupWithRetries begins with it.
bool SshTransport::openPipe(_clsTcp &tcp, SshReadParams *tunnelRp, SocketParams &sp, LogBase &log)
{
    if (!tunnelRp)
        return initialTcpConnect(tcp, sp, log);
    // A new channel of the outer connection (sshOpenChannel closes the one of an earlier try).
    sp.initFlags();
    resetPacketState();
    XString host;
    host.setFromSbUtf8(m_hostname);
    return sshOpenChannel(host, m_port, *tunnelRp, sp, log);
}

// Makes up to three tries: the first, one with compression allowed, and one with the other form of
// the group exchange request. A failed negotiation can't be resumed on the same stream, so each
// try opens a new one. sshSetupConnection rewrites both flags, so after the compression try,
// retryGex speaks for that try and not for the first.
bool SshTransport::setupWithRetries(_clsTcp &tcp, SshReadParams *tunnelRp, SocketParams &sp, LogBase &log)
{
    if (!openPipe(tcp, tunnelRp, sp, log))
        return false;
    bool retryGex = false, retryComp = false;
    if (sshSetupConnection(tcp, retryGex, retryComp, sp, log))
        return true;
    if (retryComp) {
        // A tunnel isn't closed here, because opening the next channel takes care of the old one.
        if (!tunnelRp)
            closeTcpConnection(sp, log);
        if (!openPipe(tcp, tunnelRp, sp, log))
            return false;
        m_allowCompression = true;
        if (sshSetupConnection(tcp, retryGex, retryComp, sp, log))
            return true;
    }
    if (retryGex) {
        if (!tunnelRp)
            closeTcpConnection(sp, log);
        if (!openPipe(tcp, tunnelRp, sp, log))
            return false;
        // Flipped rather than set, so the retry uses whichever form the failed try did not. The
        // new value stays for later exchanges.
        m_useOldGexRequest = !m_useOldGexRequest;
        return sshSetupConnection(tcp, retryGex, retryComp, sp, log);
    }
    return false;
}

bool SshTransport::isConnected(LogBase &log)
{
    CritSecExitor cs(this);
    // A memory pipe has no connection that could be lost, so it counts as connected.
    if (m_memIn || m_memOut)
        return true;
    if (m_tunnel)
        return tunnelConnected(log);
    return m_endpoint.tlsIsConnected(log);
}

// ---------------------------------------------------------------- pass-throughs

bool SshTransport::setKeepAlive(bool on, LogBase &log)
{
    CritSecExitor cs(this);
    return m_endpoint.SetKeepAlive(on, log);
}

void SshTransport::ackNextReplyPromptly()
{
    // Over another transport's channel this is the outermost transport's TCP socket, which
    // carries the packets; a socket without a handle (a memory pipe in tests) is left alone.
    if (VelmoraSocket *s = getUnderlyingVelmoraSocket2())
        s->setQuickAck();
}

void SshTransport::setMaxRecvBandwidth(int bytesPerSec)
{
    // Like the other calls of this group, this acts on the transport's own endpoint and doesn't
    // pass the setting on to a tunnel.
    CritSecExitor cs(this);
    m_endpoint.setMaxRecvBandwidth(bytesPerSec);
}

void SshTransport::setMaxSendBandwidth(int bytesPerSec)
{
    CritSecExitor cs(this);
    m_endpoint.setMaxSendBandwidth(bytesPerSec);
}

void SshTransport::setEnablePerf(bool on)
{
    CritSecExitor cs(this);
    m_endpoint.put_EnablePerf(on);
}

bool SshTransport::getPeerName(StringBuffer &address, int &port)
{
    CritSecExitor cs(this);
    return m_endpoint.GetPeerName(address, port);
}

bool SshTransport::getSockName2(StringBuffer &address, int &port, LogBase &log)
{
    CritSecExitor cs(this);
    return m_endpoint.GetSockName2(address, port, log);
}

bool SshTransport::isInvalidSocket()
{
    CritSecExitor cs(this);
    return m_endpoint.isInvalidSocket();
}

// Looks at bytes alone: the read-ahead and the endpoint. Unlike pollDataAvailable it ignores
// held-back messages and a tunnel, and sends nothing.
bool SshTransport::pollDataAvailable_2(SocketParams &sp, LogBase &log)
{
    CritSecExitor cs(this);
    if (readAheadWaiting())
        return true;
    return m_endpoint.pollDataAvailable(sp, log);
}

bool SshTransport::waitForDataHB(unsigned int ms, SocketParams &sp, LogBase &log)
{
    CritSecExitor cs(this);
    // Bytes in the read-ahead have already left the socket. Waiting on the socket first could use
    // up the whole time although data is at hand.
    if (readAheadWaiting())
        return true;
    return m_endpoint.waitForDataHB(ms, sp, log);
}

// ---------------------------------------------------------------- raw byte pipe

bool SshTransport::rawSend(const unsigned char *p, unsigned int n, SocketParams &sp, LogBase &log)
{
    // The order of the tests chooses the way out: memory buffer, then tunnel, then socket. With an
    // input buffer alone, the bytes are dropped and the send counts as done.
    if (m_memOut)
        return m_memOut->append(p, n);
    if (m_memIn)
        return true;
    if (m_tunnel)
        return tunnelSend(p, n, sp, log);
    unsigned int wait = m_idleTimeoutMs;
    // Short limits are meant for reading and would break off sends on a slow line: 500 becomes
    // 3000, while 0 and values from 3000 up stay as they are.
    if (wait >= 1 && wait < 3000)
        wait = 3000;
    unsigned int sent = 0;
    const bool ok = m_endpoint.tlsSendBytes2(p, n, 0x4000, false, wait, sent, log, sp);
    if (!ok) {
        log.LogDataUint32("packetSize", n);
        log.LogDataUint32("numBytesSent", sent);
        log.LogDataUint32("idleTimeoutMs", m_idleTimeoutMs);
        // A packet sent in part leaves the server waiting for the rest, so the log separates this
        // from a send that never began.
        log.LogError(sent ? "Failed to send entire SSH packet." : "SSH SendBytes failed.");
        toSessionLog("TRAN* ", "Failed to send.", "\r\n");
    }
    return ok;
}

bool SshTransport::rawRecv(unsigned int n, DataBuffer &out, bool poll, unsigned int timeoutMs, SocketParams &sp,
                           LogBase &log)
{
    // Appends exactly n bytes to out, or returns false. On failure out may still have gained some
    // bytes: here, when 3 are left and 8 are asked for, the 3 are appended and the end of the
    // buffer counts as a closed connection.
    if (m_memIn) {
        const unsigned int avail = m_memIn->getSize() - m_memInPos;
        if (avail < n) {
            out.append(m_memIn->getData2() + m_memInPos, avail);
            m_memInPos += avail;
            sp.m_closed = true;
            return false;
        }
        out.append(m_memIn->getData2() + m_memInPos, n);
        m_memInPos += n;
        return true;
    }
    if (m_tunnel)
        return tunnelRecv(n, out, poll, timeoutMs, sp, log);
    unsigned int received = 0;
    // May lower n and switch poll off, so the code below deals with just the missing part.
    if (takeReadAhead(n, out, poll))
        return true;
    if (poll) {
        // A poll reads nothing unless bytes are already waiting.
        if (m_endpoint.leftoverSize() == 0 && !m_endpoint.pollDataAvailable(sp, log)) {
            // Nothing waiting is reported as a time-out, which callers can tell from a broken
            // connection.
            sp.m_timedOut = true;
            return false;
        }
    }
    return recvWithReadAhead(n, out, timeoutMs, received, sp, log);
}

// Serves a read from bytes received earlier, and returns true when that covers all of it. With n =
// 16 and 10 bytes waiting, it copies 10, leaves n = 6 and clears poll. The caller then waits for
// the other 6, since a poll that gave up in the middle of a unit would lose the 10 already taken.
bool SshTransport::takeReadAhead(unsigned int &n, DataBuffer &out, bool &poll)
{
    if (!readAheadWaiting())
        return false;
    const unsigned int ahead = m_readAhead.getSize() - m_readAheadPos;
    const unsigned int take = ahead < n ? ahead : n;
    out.append(m_readAhead.getData2() + m_readAheadPos, take);
    m_readAheadPos += take;
    if (!readAheadWaiting()) {
        m_readAhead.clear();
        m_readAheadPos = 0;
    }
    n -= take;
    poll = false; // bytes were waiting
    return n == 0;
}

// One receive takes what the socket holds (up to kReadAhead bytes past the n asked for): the
// rest of a packet and the packets after it are then read without more system calls. The
// bytes land in the read-ahead (empty here) and the n asked for are copied out, so that
// each byte is copied once on its way to the packet reader.
bool SshTransport::recvWithReadAhead(unsigned int n, DataBuffer &out, unsigned int timeoutMs, unsigned int &received,
                                     SocketParams &sp, LogBase &log)
{
    // The read-ahead must be empty on entry, because it is cleared here; rawRecv makes sure of it
    // by calling takeReadAhead first. If 500 bytes arrive for n = 1, out gets 1 byte and the other
    // 499 wait from position 1. Bytes that came before a failure are handed over too.
    received = 0;
    m_readAhead.clear();
    m_readAheadPos = 0;
    const bool ok = m_endpoint.tlsRecvSome(n, n + kReadAhead, m_readAhead, timeoutMs, sp, log, received);
    const unsigned int got = m_readAhead.getSize();
    const unsigned int take = got < n ? got : n;
    out.append(m_readAhead.getData2(), take);
    m_readAheadPos = take;
    if (!readAheadWaiting()) {
        m_readAhead.clear();
        m_readAheadPos = 0;
    }
    return ok;
}

// Makes at least n bytes wait in the read-ahead without using them up, so the packet reader can
// work on them in place. False for a memory pipe or tunnel is no error; sp is left alone and the
// bytes have to be read through rawRecv.
bool SshTransport::fillReadAhead(unsigned int n, unsigned int timeoutMs, SocketParams &sp, LogBase &log)
{
    if (m_memIn || m_tunnel)
        return false;
    const unsigned int ahead = m_readAhead.getSize() - m_readAheadPos;
    if (ahead >= n)
        return true;
    // What was consumed is dropped once it outgrows one receive (or nothing waits), so the
    // bytes kept are moved only once per kReadAhead consumed.
    if (m_readAheadPos && (ahead == 0 || m_readAheadPos >= kReadAhead)) {
        m_readAhead.removeChunk(0, (int)m_readAheadPos);
        m_readAheadPos = 0;
    }
    unsigned int received = 0;
    // Just the shortfall is required: with 20 bytes waiting and n = 100, the receive must bring 80
    // and may bring up to kReadAhead more. They are appended after the 20.
    const unsigned int need = n - ahead;
    return m_endpoint.tlsRecvSome(need, need + kReadAhead, m_readAhead, timeoutMs, sp, log, received) &&
           m_readAhead.getSize() - m_readAheadPos >= n;
}

// Takes one byte at a time so that nothing after the newline is consumed; the server's first
// packet may follow directly. The read-ahead keeps this from costing a system call per byte. The
// newline stays in the line.
bool SshTransport::readLine(DataBuffer &line, SocketParams &sp, LogBase &log)
{
    line.clear();
    for (;;) {
        // Tested before each byte, so a line whose newline is byte number kMaxLineLen still
        // passes. The limit stops a server that sends data without a newline.
        if (line.getSize() >= kMaxLineLen) {
            log.LogError("Line from SSH server exceeds 8192 bytes.");
            sp.m_fatalError = true;
            return false;
        }
        if (!rawRecv(1, line, false, m_idleTimeoutMs, sp, log))
            return false;
        if (line.getData2()[line.getSize() - 1] == '\n')
            return true;
    }
}

// The protocol lets a server send other lines before its identification, so lines that don't begin
// with "SSH-" are logged and skipped. On success m_serverVersion holds the identification line
// without its line end.
bool SshTransport::readServerVersion(SocketParams &sp, LogBase &log)
{
    DataBuffer line;
    for (unsigned int n = 0;; ++n) {
        // n counts the lines already read. kMaxPreVersionLines other lines may come first, and the
        // identification line may be the one after them.
        if (n > kMaxPreVersionLines) {
            log.LogError("Too many lines before the SSH identification line.");
            log.LogDataUint32("maxLines", kMaxPreVersionLines);
            sp.m_fatalError = true;
            return false;
        }
        if (!readLine(line, sp, log)) {
            log.LogError("Failed to read initial server version string");
            TimeoutReason::logIfTimedOut(sp, log, idleWaitMs(), "the server's SSH identification line",
                                         m_idleTimeoutName);
            // What arrived of the unfinished line is logged as hex, at most 256 bytes, as it may
            // not be text at all.
            if (line.getSize()) {
                StringBuffer esc;
                DataBuffer::toHexString2(line.getData2(), line.getSize() > 256 ? 256 : line.getSize(), false, esc);
                log.LogDataSb("bytesReceived", esc);
            }
            if (!sp.m_fatalError)
                log.LogError("Hint: One possible cause for this error is if the SSH/SFTP server has banned (or "
                             "temporarily banned) your IP address.  Perhaps a login failed too many times in a brief "
                             "time period.");
            return false;
        }
        StringBuffer text;
        text.appendN((const char *)line.getData2(), line.getSize());
        // A greeting that begins with "220 " comes from an FTP or mail server. It is kept in
        // m_serverVersion, where sshNegotiateOnly finds it and logs the FTP hint.
        if (text.beginsWith("220 ")) {
            log.LogError("Not an SSH server.");
            m_serverVersion.clear();
            m_serverVersion.append(text);
            return false;
        }
        log.LogDataSb("initialDataFromSshServer", text);
        if (!text.beginsWith("SSH-"))
            continue;
        // Accepts both CR LF and a bare LF. The rest must stay unchanged, because both sides hash
        // this line without its line end during the key exchange.
        while (text.endsWith("\n") || text.endsWith("\r"))
            text.shorten(1);
        // The 2 stands for CR LF, which the limit includes: 253 characters give 255 and pass, 254
        // give 256 and fail.
        if (text.getSize() + 2 > kMaxVersionLineLen) {
            log.LogError("SSH identification line is longer than 255 bytes.");
            sp.m_fatalError = true;
            return false;
        }
        m_serverVersion.clear();
        m_serverVersion.append(text);
        if (text.containsSubstring("FlowSsh") || text.containsSubstring("XFB.Gateway") ||
            text.containsSubstring("RemotelyAnywhere")) {
            log.LogInfo("Preference automatically given to RSA host key algorithm for some servers...");
            m_preferRsaHostKey = true;
        }
        return true;
    }
}

// Adapts the settings to known servers by parts of their version text. It needs m_serverVersion
// and has to run before the key exchange starts, as its flags affect what follows.
void SshTransport::applyServerQuirks(LogBase &log)
{
    const StringBuffer &v = m_serverVersion;
    if (v.containsSubstring("F-SECURE") &&
        (v.containsSubstring("2.1.0") || v.containsSubstring("2.2.0") || v.containsSubstring("2.3.0") ||
         v.containsSubstring("2.0.") || v.containsSubstring("2.1 "))) {
        log.LogInfo("Server has SSH-2 HMAC bug.");
        m_fsecureHmacBug = true;
    }
    if (v.containsSubstring("SSH-2.0-OpenSSH_4.0") || v.containsSubstring("SSH-2.0-OpenSSH_4.1") ||
        v.containsSubstring("SSH-2.0-OpenSSH_4.2") || v.containsSubstring("SSH-2.0-OpenSSH_3."))
        m_allowCtrFirst = false;
    static const char *const kNewGex[] = {
        "OpenSSH_7",    "OpenSSH_6",    "OpenSSH_8",    "OpenSSH_9",         "OpenSSH_10",       "Erlang",
        "WS_FTP-SSH_8", "WS_FTP-SSH_9", "WS_FTP-SSH_1", "SSH-2.0-Cisco-1.2", "SSH-1.99-Cisco-1", "Devart-6.0"};
    // A match turns the old request form off even if the settings asked for it. Servers not listed
    // keep the setting.
    for (const char *s : kNewGex)
        if (v.containsSubstring(s))
            m_useOldGexRequest = false;
}

static void logFtpHint(const StringBuffer &line, LogBase &log)
{
    StringBuffer t;
    t.append(line);
    t.trim2();
    log.LogDataSb("received", t);
    log.LogError("You are trying to connect to an FTP server.");
    log.LogError("An FTP server expects to communicate using the FTP protocol.");
    log.LogError("However, this is trying to establish a connection to an SSH server using the SSH protocol.");
    log.LogError("(The SFTP protocol is the Secure File Transfer over SSH, whereas FTPS is the FTP protocol over "
                 "SSL/TLS)");
    log.LogError("You should instead use Velmora FTP2 to connect to an FTP server.");
}

// Goes through the plain-text start of the protocol: identification lines both ways, then both
// KEXINIT messages. The client sends its line without waiting for the server's. On success the
// algorithms are negotiated, and runFirstKeyExchange can follow.
bool SshTransport::sshNegotiateOnly(SocketParams &sp, LogBase &log)
{
    CritSecExitor cs(this);
    sp.initFlags();
    // A copy, so the CR LF added for sending doesn't get into m_clientVersion, which must stay the
    // bare line.
    StringBuffer ident;
    ident.append(m_clientVersion);
    log.LogDataSb("clientIdentifier", ident);
    log.LogInfo("Sending client identifier...");
    ident.append("\r\n");
    if (!rawSend((const unsigned char *)ident.getString(), ident.getSize(), sp, log)) {
        log.LogError("Failed to send initial protocol version string ");
        return false;
    }
    log.LogInfo("Done sending client identifier.");
    toSessionLog("TRAN> ", m_clientVersion.getString(), "\r\n");

    log.LogInfo("Reading server version...");
    if (!readServerVersion(sp, log)) {
        if (m_serverVersion.beginsWith("220 "))
            logFtpHint(m_serverVersion, log);
        return false;
    }
    log.updateLastJsonData("serverVersion", m_serverVersion.getString());
    // "SSH-1.99" is how a server says that it speaks both version 1 and version 2, so it is let
    // through while "SSH-1.5" is refused.
    if (m_serverVersion.beginsWith("SSH-1") && !m_serverVersion.beginsWith("SSH-1.99")) {
        log.LogError("The older SSH v1.* protocol is not supported.");
        log.LogError("Velmora only implements the SSH v2.0 (or greater) protocol.");
        return false;
    }
    applyServerQuirks(log);
    toSessionLog("TRAN< ", m_serverVersion.getString(), "\r\n");
    log.LogDataSb("serverVersion", m_serverVersion);

    // The known-hosts file is read once here: key types it lists for this host go first in
    // the host-key offer, and the same text decides on the presented key (checkKnownHosts).
    m_hostKeyPreferred.clear();
    m_hostKeyPreferredX.clear();
    m_knownHostsText.clear();
    m_knownHostsRead = false;
    if (!m_knownHostsPath.isEmpty()) {
        SshNameList types;
        DataBuffer none;
        m_knownHostsRead = m_knownHostsText.loadFromFile(m_knownHostsPath, nullptr);
        // No key has been presented yet, so the lookup gets an empty one and serves to collect the
        // listed types. If the file can't be read or the lookup gives 0, the preference list stays
        // empty.
        if (m_knownHostsRead &&
            lookupKnownHosts(m_knownHostsText, m_hostname.getString(), m_port, none, types, log) != 0)
            types.toDelimitedString(",", m_hostKeyPreferredX);
        m_hostKeyPreferred.append(m_hostKeyPreferredX.getUtf8());
    }
    if (!sendKexInit(sp, log))
        return false;

    DataBuffer payload;
    for (;;) {
        unsigned int t = 0;
        if (!readNextPayload(payload, "sshConnect1", t, sp, log)) {
            log.LogError("Failed to read 1st key exchange packet");
            return false;
        }
        if (t == 2 || t == 4) {
            // Strict key exchange allows nothing before KEXINIT; whether the server asked for
            // it is only known from its KEXINIT, so remember that something came first.
            if (log.m_verboseLogging)
                log.LogInfo(t == 2 ? "Received SSH2_MSG_IGNORE" : "Received SSH2_MSG_DEBUG");
            // The packet counter is borrowed as a marker until KEXINIT arrives. It is read and set
            // back to 0 right after the loop, before the rekey limits could count from it.
            m_inPacketsSinceKex = 0xFFFFFFFF;
            continue;
        }
        break;
    }
    const bool somethingBeforeKexInit = m_inPacketsSinceKex == 0xFFFFFFFF;
    m_inPacketsSinceKex = 0;
    int reason = 0;
    // The reason is kept for sshSetupConnection, which reads 1 as a request to try again with
    // compression.
    if (!parseKexInit(payload, reason, log)) {
        m_lastNegotiateReason = reason;
        return false;
    }
    m_lastNegotiateReason = 0;
    // m_strictKex gets its value from the KEXINIT just parsed, so the check can't come earlier. A
    // sequence number of 1 means that exactly one packet has been received. Any other number, or
    // an IGNORE or DEBUG before it, breaks the strict rules and ends the connection.
    if (m_strictKex && (somethingBeforeKexInit || m_inSeqNum != 1)) {
        log.LogError("strict KEX violation: KEXINIT was not the first packet");
        sp.m_fatalError = true;
        return false;
    }
    return true;
}

// Runs one try on an open stream and tells setupWithRetries what to change if it fails. A failed
// negotiation can ask for compression and a failed key exchange for the other group exchange form,
// so one try asks for at most one of them.
bool SshTransport::sshSetupConnection(_clsTcp &, bool &retryGex, bool &retryCompression, SocketParams &sp, LogBase &log)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(log, "sshSetupConnection");
    retryGex = retryCompression = false;
    if (!sshNegotiateOnly(sp, log)) {
        if (m_lastNegotiateReason == 1)
            retryCompression = true;
        return false;
    }
    return runFirstKeyExchange(retryGex, sp, log);
}

// ---------------------------------------------------------------- disconnecting

bool SshTransport::sendDisconnect(SocketParams &sp, LogBase &log)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(log, "sendDisconnect");
    DataBuffer msg;
    msg.appendChar(1);
    SshMessage::pack_uint32(11, msg);
    SshMessage::pack_string("disconnect by application", msg);
    SshMessage::pack_string("en", msg);
    if (!sendMessage("DISCONNECT", nullptr, msg, sp, log)) {
        log.LogError("Error sending disconnect");
        return false;
    }
    log.LogInfo("Sent disconnect");
    return true;
}

// With a tunnel just the tunnel is closed and the endpoint is left alone, since the packets don't
// run over it.
void SshTransport::closeTcpConnection(SocketParams &sp, LogBase &log)
{
    CritSecExitor cs(this);
    if (m_tunnel) {
        tunnelClose(log);
        return;
    }
    m_endpoint.terminateEndpoint(m_idleTimeoutMs, sp.m_pm, log, false);
}

// Differs from closeTcpConnection in its fixed limit of 500 ms in place of the idle limit, and in
// reporting to no progress monitor. A caller that wants to get away quickly is not held up by a
// long idle setting.
void SshTransport::forcefulClose(LogBase &log)
{
    CritSecExitor cs(this);
    if (m_tunnel) {
        tunnelClose(log);
        return;
    }
    m_endpoint.terminateEndpoint(500, nullptr, log, false);
}

} // namespace velmora
