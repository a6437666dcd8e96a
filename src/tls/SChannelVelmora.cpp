// The TLS channel: starting TLS (implicit, on an open socket, inside an SSH channel), the
// common start and end of a client connection, the data path, renegotiation, shutdown and
// close, and the way back to plain TCP.
#include "tls/SChannelVelmora.h"

#include <new>

#include "foundation/LogBase.h"
#include "foundation/PerformanceMon.h"
#include "foundation/ProgressMonitor.h"
#include "net/Socket2.h"
#include "net/SocketParams.h"
#include "net/VelmoraSocket.h"
#include "pki/Certificate.h"
#include "pki/ClsCertChain.h"
#include "pki/SystemCerts.h"
#include "pki/VelmoraX509.h"
#include "system/DataOutput.h"
#include "system/Psdk.h"
#include "tls/TlsCertValidator.h"
#include "tls/TlsCertificates.h"
#include "tls/TlsEndpoint.h"
#include "tls/TlsProtocol.h"
#include "tls/TlsSessionInfo.h"
#include "tls/TlsSettings.h"

namespace velmora {

namespace {

// Passed to terminateEndpoint wherever this class ends a connection: in the destructor, in
// scCloseSocket and in closeQuietly when there is no raw socket.
const unsigned int kCloseLingerMs = 300;

// True when word occurs anywhere in the uncommon options text, in upper or lower case. It is a
// substring test, so a longer option that contains word matches too.
bool optionSet(LogBase &log, const char *word)
{
    return log.m_uncommonOptions.containsSubstringNoCase(word);
}

} // namespace

// Both allocations are nothrow and a constructor cannot report failure, so m_endpoint or
// m_protocol may be null afterwards. checkObjectValidity finds this, and the methods that start a
// connection call it before they use either pointer.
SChannelVelmora::SChannelVelmora()
    : m_serverChain(nullptr), m_endpoint(new (std::nothrow) TlsEndpoint()),
      m_protocol(new (std::nothrow) TlsProtocol()), m_serverCertVerified(false), m_serverCert(nullptr),
      m_trust(nullptr), m_closeNotifySent(false), m_settingsCopy(nullptr)
{
}

SChannelVelmora::~SChannelVelmora()
{
    releaseServerCert();
    if (m_serverChain) {
        m_serverChain->decRefCount();
        m_serverChain = nullptr;
    }
    // The connection is ended while the endpoint still exists, with a null log and no progress
    // monitor. scCloseSocket is not used here because it needs m_protocol, which may be null if
    // its allocation failed.
    if (m_endpoint) {
        LogNull nullLog;
        m_endpoint->terminateEndpoint(kCloseLingerMs, nullptr, nullLog, false);
    }
    delete m_protocol;
    delete m_endpoint;
    // Drops the count this object holds. The count that keepSettingsCopy takes for the engine is a
    // separate one.
    if (m_settingsCopy)
        m_settingsCopy->decRefCount();
    m_objMagic = 0;
}

// Covers the allocations that can fail without notice: the endpoint, the engine and the engine's
// read and write parameters. The client starts call it again after the connect or the handshake,
// before they go on to use these pointers.
bool SChannelVelmora::checkObjectValidity()
{
    return isValidObject() && m_endpoint && m_protocol && m_protocol->m_readParams && m_protocol->m_writeParams;
}

// Reports an event to the progress monitor of params; without a monitor nothing happens.
void SChannelVelmora::progress(SocketParams &params, const char *name, const char *value)
{
    if (ProgressMonitor *pm = params.getPm())
        pm->progressInfo(name, value);
}

void SChannelVelmora::releaseServerCert()
{
    if (m_serverCert) {
        m_serverCert->decRefCount();
        m_serverCert = nullptr;
    }
}

// The pointer is stored here and in the engine without taking a count, so the trust source has to
// live as long as either may use it. With null, commonEnd falls back to TlsDefaultTrust.
void SChannelVelmora::setTrustSource(TlsTrustSource *trust)
{
    m_trust = trust;
    if (m_protocol)
        m_protocol->m_trust = trust;
}

// After a handshake the engine still points at the caller's settings object. This swaps in a copy
// owned by the channel, so that later engine work such as a renegotiation does not depend on the
// caller's object. The swap is done under the engine lock, and the handshake callers make it
// before they look at the handshake's result, so a failed handshake is covered too.
void SChannelVelmora::keepSettingsCopy(_clsTls &settings)
{
    TlsProtocol::EngineLock lock(*m_protocol);
    // Nothing to swap when the engine refers to some other settings object, or when the caller
    // passed the copy itself, which would otherwise be copied onto itself.
    if (m_protocol->m_handshakeSettings != &settings || &settings == m_settingsCopy)
        return;
    if (!m_settingsCopy) {
        // The copy is made once and filled again after later handshakes. If memory runs out, the
        // engine simply keeps the caller's object and its count on it.
        m_settingsCopy = new (std::nothrow) _clsTls();
        if (!m_settingsCopy)
            return;
    }
    m_settingsCopy->copyFromTlsOptions(settings);
    m_settingsCopy->copyTcpOptions(settings);
    m_settingsCopy->m_sniHostname.copyFromX(settings.m_sniHostname);
    m_settingsCopy->m_certReqName.copyFromX(settings.m_certReqName);
    m_settingsCopy->m_certReqValue.copyFromX(settings.m_certReqValue);
    // The engine gets a count of its own on the copy and gives up the one it held on settings.
    // m_settingsCopy keeps its separate count until the destructor.
    m_settingsCopy->incRefCount();
    settings.decRefCount();
    m_protocol->m_handshakeSettings = m_settingsCopy;
}

// ---------------- Common start and end ----------------

void SChannelVelmora::commonStart(SocketParams &params, LogBase &log)
{
    // Puts the channel back to its unconnected state: certificate, verified flag, connection and
    // engine state all go. Each start method must call this before it attaches a new socket or
    // tunnel, because the close in it would end the new connection as well.
    releaseServerCert();
    m_serverCertVerified = false;
    scCloseSocket(log, false);
    params.initFlags();
}

// Runs after a client handshake: keeps the server's certificate, sets the verified flag and
// applies the two checks that can refuse the server. The number in which only goes into the error
// texts and tells the callers apart: 1 for convertToTls, 2 for the SSH tunnel, 3 for
// connectImplicitSsl. On false the connection is not closed here.
bool SChannelVelmora::commonEnd(int which, _clsTls &settings, LogBase &log)
{
    releaseServerCert();
    TlsCertificates *certs = m_protocol->m_serverCerts;
    // The server's own certificate is the first in the list. With no list or an empty one leaf is
    // null and m_serverCert stays null.
    VelmoraX509 *leaf = certs && certs->getNumCertificates() > 0 ? certs->getCertificate(0, log) : nullptr;
    if (leaf) {
        DataBuffer der;
        // The certificate is built anew from its DER bytes, so m_serverCert does not refer to the
        // engine's own certificate object.
        leaf->getCertDer(der);
        m_serverCert = Certificate::createFromDer2(der.getData2(), der.getSize(), nullptr, nullptr, log);
        if (m_serverCert)
            m_serverCert->incRefCount();
    }

    // The verified flag: the chain to a trusted root and the host name, checked here whether
    // or not the settings require it (the engine refused the server already when they do).
    TlsCertValidator::Result res;
    // Stays false when the engine holds no certificate list, which fails the connection below if
    // verification is required.
    bool verified = false;
    if (certs) {
        LogNull quiet;
        // When verification is not required, a failed check does not end the connection, so its
        // messages go to a null log rather than show up as errors of a successful connect.
        LogBase &checkLog = settings.get_RequireSslCertVerify() ? log : quiet;
        TlsDefaultTrust systemTrust;
        // A source set with setTrustSource wins. The default lives on the stack, which is enough
        // because it is used only within this block.
        TlsTrustSource &trust = m_trust ? *m_trust : systemTrust;
        verified = TlsCertValidator::validateServerCerts(certs, m_protocol->m_certHostName.getString(), trust,
                                                         nullptr, res, checkLog);
    }
    m_serverCertVerified = verified;
    // The result of the check is kept in every case but is fatal only when the settings require
    // it: a server with an untrusted root passes with the setting off, and m_serverCertVerified is
    // then false.
    if (!verified && settings.get_RequireSslCertVerify()) {
        StringBuffer msg;
        msg.append("Server certificate verification failed. (");
        msg.append(which);
        msg.append(")");
        log.LogError(msg.getString());
        return false;
    }
    XString reqName, reqValue;
    reqName.copyFromX(settings.m_certReqName);
    reqValue.copyFromX(settings.m_certReqValue);
    TlsCertValidator::Result reqRes;
    // The caller's requirement (a certificate field name and its expected value) is tested
    // separately from the chain, so it can refuse a server even when RequireSslCertVerify is off.
    if (!TlsCertValidator::checkRequirement(certs, reqName, reqValue, reqRes, log)) {
        StringBuffer msg;
        msg.append("Server certificate did not have the user-specified requirement. (");
        msg.append(which);
        msg.append(")");
        log.LogError(msg.getString());
        return false;
    }
    return true;
}

// ---------------- Starting TLS ----------------

bool SChannelVelmora::pmConnect(StringBuffer const &host, int port, _clsTcp &settings, SocketParams &params,
                                LogBase &log)
{
    // getSocketRef counts a use of the socket, and every non-null result needs one
    // releaseSocketRef. That is why the result of the connect is stored and returned only after
    // the release.
    VelmoraSocket *sock = m_endpoint->getSocketRef();
    if (!sock) {
        log.LogError("No socket connection.");
        return false;
    }
    StringBuffer h;
    h.append(host);
    bool ok = sock->connectSocket(h, port, settings, params, log);
    m_endpoint->releaseSocketRef();
    return ok;
}

// TCP connect, client handshake and certificate checks, in that order. A false result may come
// from any of the three, so the socket can already be connected when this fails.
bool SChannelVelmora::connectImplicitSsl(StringBuffer const &host, int port, _clsTls &settings, unsigned int idleMs,
                                         SocketParams &params, LogBase &log)
{
    if (!checkObjectValidity())
        return false;
    LogContextExitor ctx(log, "connectImplicitSsl");
    commonStart(params, log);
    if (!pmConnect(host, port, settings, params, log)) {
        if (log.m_verboseLogging)
            log.LogError("pmConnect failed.");
        return false;
    }
    if (!checkObjectValidity())
        return false;
    progress(params, "SslHandshake", "Starting");
    const bool shook = m_protocol->clientHandshake(false, host.getString(), *m_endpoint, settings, idleMs, params, log);
    // Before the test of shook, so that the engine lets go of the caller's settings after a failed
    // handshake as well.
    keepSettingsCopy(settings);
    if (!shook) {
        log.LogError("Client handshake failed. (3)");
        return false;
    }
    if (!checkObjectValidity())
        return false;
    progress(params, "SslHandshake", "Finished");
    if (!commonEnd(3, settings, log))
        return false;
    if (log.m_verboseLogging)
        log.LogInfo("SSL/TLS Channel Established.");
    return true;
}

// Starts TLS on a connection that is already open, and takes the connection over from sock. The
// role follows from how the socket came about: an accepted connection does the server handshake
// with m_serverChain, any other the client handshake with host as the server name.
bool SChannelVelmora::convertToTls(StringBuffer const &host, _clsTls &settings, VelmoraSocket &sock,
                                   unsigned int idleMs, SocketParams &params, LogBase &log)
{
    if (!checkObjectValidity())
        return false;
    LogContextExitor ctx(log, "convertToTls", log.m_verboseLogging);
    params.initFlags();
    // Asked before TakeSocket, while sock still holds the connection.
    const bool serverRole = sock.isAcceptedConnection();
    // Tested before commonStart and TakeSocket, so a refusal for lack of a certificate leaves both
    // this channel's connection and sock untouched.
    if (serverRole && !m_serverChain) {
        log.LogError("No server certificate has been specified.");
        params.m_connectFailReason = 104;
        return false;
    }
    commonStart(params, log);
    VelmoraSocket *mine = m_endpoint->getSocketRef();
    if (!mine) {
        log.LogError("No socket connection.");
        return false;
    }
    // Has to follow commonStart, which closes whatever socket the endpoint holds.
    mine->TakeSocket(sock);
    m_endpoint->releaseSocketRef();
    progress(params, "SslHandshake", "Starting");
    if (serverRole) {
        const bool shook =
            m_protocol->serverHandshake(false, false, settings, *m_endpoint, idleMs, params, m_serverChain, log);
        keepSettingsCopy(settings);
        if (!shook) {
            log.LogError("Server handshake failed. (1)");
            log.LogDataBool("connectionClosed", params.m_closed);
            progress(params, "TlsHandshake", "Failed");
            return false;
        }
        progress(params, "TlsHandshake", "Finished");
        // The server role ends here: commonEnd examines a server's certificate and has no part in
        // it.
        return true;
    }
    // With neither word in the options the engine's flag keeps its value; with both, EnableTls13
    // wins because it is tested first.
    if (optionSet(log, "EnableTls13"))
        m_protocol->m_tls13Allowed = true;
    else if (optionSet(log, "DisableTls13"))
        m_protocol->m_tls13Allowed = false;
    const bool shook = m_protocol->clientHandshake(false, host.getString(), *m_endpoint, settings, idleMs, params, log);
    keepSettingsCopy(settings);
    if (!shook) {
        log.LogError("Client handshake failed. (1)");
        log.LogDataBool("connectionClosed", params.m_closed);
        return false;
    }
    progress(params, "SslHandshake", "Finished");
    // In a resumed session the server sends no certificate, so commonEnd is skipped. m_serverCert
    // is then null and m_serverCertVerified false, as commonStart left them.
    if (m_protocol->sessionWasReused()) {
        if (log.m_verboseSsl)
            log.LogInfo("No server certificate to check because this session was re-used.");
    } else if (!commonEnd(1, settings, log)) {
        return false;
    }
    if (log.m_verboseLogging)
        log.LogInfo("Secure Channel Established.");
    return true;
}

// As connectImplicitSsl, but the connection already exists as the SSH channel in inner, so there
// is no TCP connect; host serves only for the handshake.
bool SChannelVelmora::establishChannelThroughSsh(StringBuffer const &host, _clsTls &settings, Socket2 *inner,
                                                 unsigned int idleMs, SocketParams &params, LogBase &log)
{
    if (!checkObjectValidity())
        return false;
    params.initFlags();
    commonStart(params, log);
    // After commonStart, whose close acts on the endpoint and would otherwise meet the new tunnel.
    m_endpoint->setSshTunnel(inner);
    progress(params, "SslHandshake", "Starting");
    if (!checkObjectValidity())
        return false;
    const bool shook = m_protocol->clientHandshake(false, host.getString(), *m_endpoint, settings, idleMs, params, log);
    keepSettingsCopy(settings);
    if (!shook) {
        log.LogError("Client handshake failed. (2)");
        return false;
    }
    if (!checkObjectValidity())
        return false;
    progress(params, "SslHandshake", "Finished");
    if (!commonEnd(2, settings, log))
        return false;
    log.LogInfo("Secure Channel through SSH Established.");
    return true;
}

// ---------------- Server role ----------------

bool SChannelVelmora::InitializeServer(SharedCertChain *chain, LogBase &log)
{
    LogContextExitor ctx(log, "initializeServer");
    // The new chain is counted before the old one is released. If both are the same object, the
    // other order could free it in between. A null chain clears the server certificate, and the
    // result is then false.
    if (chain)
        chain->incRefCount();
    if (m_serverChain)
        m_serverChain->decRefCount();
    m_serverChain = chain;
    // The key type is taken from the chain's private key at the handshake.
    m_protocol->setServerCertKeyType(0);
    scCloseSocket(log, false);
    return chain != nullptr;
}

// Waits for the next connection on listener, then does the server handshake on it. This channel
// receives the connection, while listenerChannel supplies the certificate chain. The two may be
// the same object, so everything taken over from the listener's channel is guarded by a comparison
// with this.
bool SChannelVelmora::scAcceptConnection(_clsTls &settings, VelmoraSocket &listener, SChannelVelmora &listenerChannel,
                                         unsigned int idleMs, SocketParams &params, LogBase &log)
{
    if (!checkObjectValidity())
        return false;
    LogContextExitor ctx(log, "scAcceptConnection");
    params.initFlags();
    if (!listenerChannel.m_serverChain) {
        log.LogError("No server certificate has been specified.");
        return false;
    }
    commonStart(params, log);
    // The listener's acceptable CA names and trust source serve every accepted connection.
    if (&listenerChannel != this) {
        // Names set on this channel itself take precedence; the listener's are copied only when
        // there are none. The trust source below follows the same rule.
        if (m_protocol->getNumAcceptedCAs() == 0) {
            const int n = listenerChannel.m_protocol->getNumAcceptedCAs();
            for (int i = 0; i < n; ++i) {
                StringBuffer name;
                if (listenerChannel.m_protocol->getAcceptedCA(i, name))
                    m_protocol->addAcceptedCA(name.getString());
            }
        }
        if (!m_trust && listenerChannel.m_trust)
            setTrustSource(listenerChannel.m_trust);
        // The connections of one listener share its session cache.
        m_protocol->setServerSessions(listenerChannel.m_protocol->getServerSessions(true));
    }
    VelmoraSocket *mine = m_endpoint->getSocketRef();
    if (!mine) {
        log.LogError("No socket connection.");
        return false;
    }
    // The use of the socket is released before the result is looked at, so the count is balanced
    // whether or not a connection arrived.
    const bool accepted = listener.acceptNextConnection(*mine, false, idleMs, params, log);
    m_endpoint->releaseSocketRef();
    if (!accepted)
        return false;
    progress(params, "SslHandshake", "Starting");
    // The chain presented is the listener channel's, even if this channel has one of its own.
    const bool shook = m_protocol->serverHandshake(false, false, settings, *m_endpoint, idleMs, params,
                                                   listenerChannel.m_serverChain, log);
    keepSettingsCopy(settings);
    if (!shook) {
        log.LogError("Server handshake failed.");
        progress(params, "TlsHandshake", "Failed");
        return false;
    }
    progress(params, "TlsHandshake", "Finished");
    // The accepted connection keeps the chain it presented (its own certificate is asked for
    // through it later).
    if (&listenerChannel != this && !m_serverChain) {
        // With a count of its own the chain stays valid when the listener's channel is given
        // another chain or is destroyed.
        m_serverChain = listenerChannel.m_serverChain;
        m_serverChain->incRefCount();
    }
    return true;
}

// The first certificate of the chain, or null without a chain or with an empty one. The pointer
// belongs to the chain and must not be released by the caller.
Certificate *SChannelVelmora::getMySslServerCert(LogBase &log)
{
    return m_serverChain && m_serverChain->get_NumCerts() > 0 ? m_serverChain->getCert_doNotDelete(0, log) : nullptr;
}

// Like the other plain forwards to the engine below, this uses m_protocol without a test, so the
// object must have passed checkObjectValidity.
int SChannelVelmora::getServerCertKeyType() const { return m_protocol->getServerCertKeyType(); }

void SChannelVelmora::setServerCertKeyType(int keyType) { m_protocol->setServerCertKeyType(keyType); }

bool SChannelVelmora::listenOnPort(_clsTcp &settings, int &port, int backlog, SocketParams &params, LogBase &log)
{
    VelmoraSocket *sock = m_endpoint->getSocketRef();
    if (!sock) {
        log.LogError("No socket connection.");
        return false;
    }
    const bool ok = sock->listenOnPort(settings, port, backlog, params, log);
    m_endpoint->releaseSocketRef();
    return ok;
}

void SChannelVelmora::addAcceptedCA(const char *dn) { m_protocol->addAcceptedCA(dn); }

int SChannelVelmora::getNumAcceptedCAs() { return m_protocol->getNumAcceptedCAs(); }

bool SChannelVelmora::getAcceptedCA(int index, StringBuffer &out) { return m_protocol->getAcceptedCA(index, out); }

int SChannelVelmora::get_NumReceivedClientCerts() { return m_protocol->get_NumReceivedClientCerts(); }

VelmoraX509 *SChannelVelmora::getReceivedClientCert(int index, LogBase &log)
{
    return m_protocol->getReceivedClientCert(index, log);
}

void SChannelVelmora::closeSocketKeepAcceptableCaDNs(LogBase &log)
{
    // The close clears the engine's connection state; the server state (chain, key type,
    // acceptable CA names) is not part of it.
    scCloseSocket(log, false);
}

// ---------------- Data ----------------

bool SChannelVelmora::scSendBytes(const unsigned char *data, unsigned int count, unsigned int idleMs,
                                  unsigned int &sent, LogBase &log, SocketParams &params)
{
    // The count is all or nothing: sent is count on success and 0 on failure, even if some records
    // had already gone out. Null or empty data succeeds without sending anything.
    sent = 0;
    if (!data || count == 0)
        return true;
    if (!m_protocol->sendApplicationData(data, count, *m_endpoint, idleMs, params, log))
        return false;
    sent = count;
    return true;
}

bool SChannelVelmora::scReceiveBytes(DataBuffer &out, unsigned int idleMs, bool returnAfterRenegotiation,
                                     bool &renegotiated, SocketParams &params, LogBase &log, bool &closeNotify)
{
    LogContextExitor ctx(log, "scReceiveBytes", log.m_verboseSsl);
    renegotiated = false;
    closeNotify = false;
    bool ok = m_protocol->receiveApplicationData(*m_endpoint, out, idleMs, returnAfterRenegotiation, renegotiated,
                                                 params, log);
    // Read after the call and whatever ok is, so that a caller who gets false can tell the peer's
    // orderly end from a broken connection.
    closeNotify = m_protocol->m_closeNotifyReceived;
    return ok;
}

void SChannelVelmora::scReceiveToOutput(_vmOutput &out, long long maxBytes, unsigned int idleMs,
                                        PerformanceMon *meter, bool &outputFailed, unsigned int &bytesPerSec,
                                        long long &total, SocketParams &params, LogBase &log)
{
    // Reads until maxBytes have come (0 or less means no limit), the receive fails, the peer sends
    // close_notify, the application aborts or the output fails. There is no return value:
    // outputFailed reports the output side, and the other endings show in params and the engine's
    // state. total is added to, not reset, so it can run on over several calls.
    if (log.m_verboseLogging)
        log.LogInfo("s2_ReadMax2Output...");
    outputFailed = false;
    bytesPerSec = 0;
    unsigned int startTick = Psdk::getTickCount();
    ProgressMonitor *pm = params.getPm();
    const bool metered = meter && pm;
    if (metered)
        meter->beginPerformanceChunk(log);
    long long thisCall = 0;
    long long sinceTick = 0;
    DataBuffer scratch;
    // The records' plaintext goes to the output in pieces of up to kOutputBatch bytes: records
    // whose start has already arrived are gathered first (one file write per four 16 KiB
    // records, not one each); before any wait for the peer, and at every end, what is held
    // is written.
    const unsigned int kOutputBatch = 64 * 1024;
    auto flush = [&]() {
        // An empty buffer counts as written, so flush can be called at any point.
        if (scratch.getSize() == 0)
            return true;
        const bool written = out.writeDb(scratch, params, log);
        // Cleared even when the write failed, so the same bytes are not written a second time.
        scratch.clear();
        if (!written) {
            log.LogError("Failed to write to SSL/TLS output.");
            outputFailed = true;
        }
        return written;
    };
    for (;;) {
        bool reneg = false;
        const unsigned int before = scratch.getSize();
        // The engine appends to scratch, which may still hold earlier records, so the new bytes
        // are the growth in size. A call may also succeed with no new data, for example after a
        // renegotiation; the byte counts and the rate are then skipped.
        const bool ok = m_protocol->receiveApplicationData(*m_endpoint, scratch, idleMs, true, reneg, params, log);
        const unsigned int n = scratch.getSize() - before;
        if (n) {
            total += n;
            thisCall += n;
            sinceTick += n;
            if (metered)
                meter->updatePerformance32(n, pm, log);
            unsigned int now = Psdk::getTickCount();
            // Average rate since startTick: 500000 bytes in 250 ms give 500000 * 1000 / 250 =
            // 2000000 bytes per second. Equal ticks leave the rate as it was, which avoids a
            // division by zero.
            if (now > startTick) {
                bytesPerSec = (unsigned int)(sinceTick * 1000 / (long long)(now - startTick));
            } else if (now < startTick) {
                // The tick count has wrapped around. The measurement starts again from here, while
                // total and thisCall go on unchanged.
                startTick = now;
                sinceTick = 0;
            }
            // Tested only after a whole receive, so the limit can be exceeded: with maxBytes =
            // 20000 and 16384 bytes per receive, the loop ends at 32768, and all of it is written.
            if (maxBytes > 0 && thisCall >= maxBytes)
                break;
        }
        // Comes after the counting, so that bytes delivered together with the end of the
        // connection are included; the flush after the loop writes them.
        if (!ok || m_protocol->m_closeNotifyReceived)
            break;
        if (params.spAbortCheck(log)) {
            params.m_aborted = true;
            log.LogError("SSL/TLS read aborted by application callback.");
            break;
        }
        // True when the next receive has something to start from: decrypted bytes not yet handed
        // out, or at least a record header already read from the socket. Otherwise it would wait
        // for the peer, so the held bytes are written first.
        const bool nextHere = m_protocol->m_pendingOffset < m_protocol->m_pendingAppData.getSize() ||
                              m_endpoint->leftoverSize() >= TlsEndpoint::kRecordHeaderLen;
        if ((scratch.getSize() >= kOutputBatch || !nextHere) && !flush())
            break;
    }
    // After a failed write nothing more is offered to the output; every other way out of the loop
    // may leave bytes in scratch.
    if (!outputFailed)
        flush();
    if (metered)
        meter->endPerformanceChunk(pm, log);
}

bool SChannelVelmora::pollDataAvailable(SocketParams &params, LogBase &log)
{
    // Records already decrypted wait in the engine.
    if (m_protocol->m_pendingOffset < m_protocol->m_pendingAppData.getSize())
        return true;
    return m_endpoint->pollDataAvailable(params, log);
}

bool SChannelVelmora::waitForDataHB(unsigned int waitMs, SocketParams &params, LogBase &log)
{
    // Decrypted bytes held by the engine no longer show on the socket. Without this test the wait
    // could run its full time although data is ready.
    if (m_protocol->m_pendingOffset < m_protocol->m_pendingAppData.getSize())
        return true;
    return m_endpoint->waitForDataHB(waitMs, params, log);
}

// ---------------- Renegotiation and facts ----------------

bool SChannelVelmora::isRenegotiateInProgress()
{
    // Tests m_protocol itself, so it also answers on an object whose engine could not be
    // allocated.
    return m_protocol && m_protocol->m_renegotiating;
}

bool SChannelVelmora::tlsRenegotiate(_clsTls &settings, unsigned int idleMs, LogBase &log, SocketParams &params)
{
    LogContextExitor ctx(log, "tlsRenegotiate");
    // Renegotiation runs inside an existing connection, so a completed first handshake is
    // required.
    if (!m_protocol->m_handshakeComplete) {
        log.LogError("No TLS connection to renegotiate.");
        return false;
    }
    // An accepted connection renegotiates as the server (HelloRequest first).
    if (m_protocol->m_isServer)
        return m_protocol->serverRenegotiate(*m_endpoint, idleMs, params, log);
    // The session is not offered again: a renegotiation is a full handshake.
    params.m_resumeTlsSession = false;
    const bool ok = m_protocol->clientHandshake(true, "*", *m_endpoint, settings, idleMs, params, log);
    keepSettingsCopy(settings);
    return ok;
}

bool SChannelVelmora::getSslSessionInfo(TlsSessionInfo &info) { return m_protocol->getSslSessionInfo(info); }

const char *SChannelVelmora::negotiatedVersion() { return m_protocol->getNegotiatedTlsVersionDescrip(); }

bool SChannelVelmora::sessionWasReused() { return m_protocol->sessionWasReused(); }

// Returns the server certificate kept by commonEnd, and with a repo and a log also adds every
// certificate the server sent to repo. The pointer is returned without a count for the caller and
// may become invalid when releaseServerCert runs: at the next start, in takeBackRawSocket or in
// the destructor.
Certificate *SChannelVelmora::getRemoteServerCerts(SystemCerts *repo, LogBase *log)
{
    if (repo && log) {
        if (TlsCertificates *certs = m_protocol->m_serverCerts) {
            for (int i = 0; i < certs->getNumCertificates(); ++i) {
                VelmoraX509 *x = certs->getCertificate(i, *log);
                if (!x)
                    continue;
                DataBuffer der;
                x->getCertDer(der);
                repo->addCertDer(der, *log);
            }
        }
    }
    return m_serverCert;
}

// ---------------- Closing ----------------

bool SChannelVelmora::sendCloseNotify(unsigned int idleMs, SocketParams &params, LogBase &log)
{
    bool ok = m_protocol->sendCloseNotify(*m_endpoint, idleMs, params, log);
    // Remembered for scCloseSocket, which then closes without waiting for the peer. A failed send
    // leaves the flag as it was.
    if (ok)
        m_closeNotifySent = true;
    return ok;
}

bool SChannelVelmora::readCloseNotify(unsigned int idleMs, SocketParams &params, LogBase &log, bool bounded)
{
    // The peer's close_notify may have been read along with earlier data; another read would wait
    // for one that has already come.
    if (m_protocol->m_closeNotifyReceived)
        return true;
    return m_protocol->readCloseNotify(*m_endpoint, idleMs, params, log, bounded);
}

// Ends TLS in a fixed order: our close_notify, then with forceClose the FIN, then the peer's
// close_notify, then the close. Without forceClose the socket stays open, so that
// takeBackRawSocket can go on with it in clear text. The result tells whether the peer's
// close_notify came; it is true when there is no socket or when sendCloseNotifyFlag is false.
bool SChannelVelmora::shutdownChannel(bool forceClose, bool sendCloseNotifyFlag, unsigned int waitMs, LogBase &log,
                                      ProgressMonitor *pm)
{
    LogContextExitor ctx(log, "shutdownChannel");
    if (m_endpoint->isInvalidSocket())
        return true;
    SocketParams params(pm);
    bool result = true;
    if (sendCloseNotifyFlag) {
        if (log.m_verboseLogging)
            log.LogInfo("sending close notify...");
        // The send's own idle limit is never unbounded either (0 would be).
        if (!sendCloseNotify(waitMs ? waitMs : 3000, params, log))
            log.LogError("Failed to send SSL/TLS close notify.");
        // The FIN ends only our sending direction, so the peer's close_notify can still be read.
        // It must follow our own close_notify, since nothing can be sent after it.
        if (forceClose)
            m_endpoint->sendFinOnly(log);
        if (log.m_verboseLogging)
            log.LogInfo("reading SSL/TLS close notify...");
        // Many peers close without a close_notify, so errors of this read reach the caller's log
        // only with m_verboseSsl.
        LogNull nullLog;
        LogBase &readLog = log.m_verboseSsl ? log : nullLog;
        // A close waits for the peer's close_notify at most waitMs in all (0: no wait).
        result = readCloseNotify(waitMs, params, readLog, true);
        if (!result && log.m_verboseLogging)
            log.LogInfo("Did not receive SSL/TLS close notify (this is common and not an error).");
    }
    if (forceClose) {
        if (log.m_verboseLogging)
            log.LogInfo("(bForceClose) socket shutdown..");
        // drain is false: with our close_notify sent this takes the quick way through
        // closeQuietly, else terminateEndpoint with its linger time.
        scCloseSocket(log, false);
    }
    return result;
}

void SChannelVelmora::closeQuietly(LogBase &log)
{
    // Without a raw socket reference there is nothing to close directly, and the endpoint ends the
    // connection in its own way. Only the path that got a reference releases one.
    VelmoraSocket *sock = m_endpoint->getMSockRef();
    if (!sock) {
        m_endpoint->terminateEndpoint(kCloseLingerMs, nullptr, log, false);
        return;
    }
    sock->closeWithoutWaiting(log);
    m_endpoint->releaseSocketRef();
}

void SChannelVelmora::scCloseSocket(LogBase &log, bool drain)
{
    // After our close_notify nothing more is said on this connection: no wait for the FIN.
    if (m_closeNotifySent && !drain)
        closeQuietly(log);
    else
        m_endpoint->terminateEndpoint(kCloseLingerMs, nullptr, log, drain);
    // Both belong to the connection just closed. A flag left set would make the next connection
    // close quietly without having sent a close_notify, and old engine state would mix with the
    // next handshake.
    m_closeNotifySent = false;
    m_protocol->tlsClearAll();
}

// Hands the open connection to dst for plain TCP and appends to leftover what was read but not yet
// delivered. The order matters, as the caller reads leftover before the socket: first the
// decrypted bytes, which arrived earlier, then the raw bytes behind the last record. It sends no
// close_notify itself.
bool SChannelVelmora::takeBackRawSocket(VelmoraSocket &dst, DataBuffer &leftover, LogBase &log)
{
    VelmoraSocket *sock = m_endpoint->getMSockRef();
    if (!sock) {
        log.LogError("No socket connection.");
        return false;
    }
    // Bytes before m_pendingOffset were already handed out: with 100 bytes pending and an offset
    // of 40, the last 60 are appended.
    if (m_protocol->m_pendingOffset < m_protocol->m_pendingAppData.getSize())
        leftover.append(m_protocol->m_pendingAppData.getData2() + m_protocol->m_pendingOffset,
                        m_protocol->m_pendingAppData.getSize() - m_protocol->m_pendingOffset);
    // Bytes the record layer read past the peer's last record belong to the clear text.
    m_endpoint->takeAllLeftover(leftover);
    // A connection that dst still has is ended first, because TakeSocket puts the new one in its
    // place.
    if (dst.getSocketHandle() >= 0) {
        LogNull nullLog;
        dst.terminateConnection(false, 10, nullptr, nullLog);
    }
    // The connection now lives on in dst, so the TLS state is cleared step by step below;
    // scCloseSocket, which also closes the endpoint, is not called.
    dst.TakeSocket(*sock);
    m_endpoint->releaseSocketRef();
    releaseServerCert();
    m_serverCertVerified = false;
    m_closeNotifySent = false;
    m_protocol->tlsClearAll();
    return true;
}

// ---------------- SSH tunnel ----------------

bool SChannelVelmora::isSsh() { return m_endpoint->isInsideSshTunnel(); }

// Two methods share this name: this one takes the tunnel out of the endpoint and returns it, the
// one with a parameter puts a tunnel in.
Socket2 *SChannelVelmora::takeSshTunnel() { return m_endpoint->takeSshTunnel(); }

void SChannelVelmora::takeSshTunnel(Socket2 *tunnel) { m_endpoint->setSshTunnel(tunnel); }

SshTransport *SChannelVelmora::getEndpointSshTunnel() { return m_endpoint->getSshTunnel(); }

int SChannelVelmora::getSshChannelNum() { return m_endpoint->getSshChannelNum(); }

void SChannelVelmora::setSshChannelNum(int n) { m_endpoint->setSshChannelNum(n); }

// ---------------- Pass-through ----------------

namespace {

// One counted use of the endpoint's raw socket for a scope.
class SocketRefScope {
public:
    // Takes the reference on construction and gives it back at the end of the scope, so the early
    // returns below need no release of their own. get() is null when the endpoint has no socket,
    // and then nothing is released.
    explicit SocketRefScope(TlsEndpoint &ep) : m_ep(ep), m_sock(ep.getSocketRef()) {}
    ~SocketRefScope()
    {
        if (m_sock)
            m_ep.releaseSocketRef();
    }
    VelmoraSocket *get() const { return m_sock; }

private:
    TlsEndpoint &m_ep;
    VelmoraSocket *m_sock;
};

} // namespace

// Runs expr with s as the raw socket, or logs an error when there is none. It declares ref in the
// body of the calling function, so it can stand there only once, and it relies on a parameter
// named log. The reference is held until that function returns.
#define VM_WITH_SOCKET_LOG(expr)                                                                                       \
    SocketRefScope ref(*m_endpoint);                                                                                   \
    if (VelmoraSocket *s = ref.get()) {                                                                                \
        expr;                                                                                                          \
    } else {                                                                                                           \
        log.LogError("No socket connection.");                                                                         \
    }

void SChannelVelmora::setSoRcvBuf(unsigned int n, LogBase &log) { VM_WITH_SOCKET_LOG(s->setSoRcvBuf(n, log)) }

void SChannelVelmora::setSoSndBuf(unsigned int n, LogBase &log) { VM_WITH_SOCKET_LOG(s->setSoSndBuf(n, log)) }

void SChannelVelmora::setNoDelay(bool on, LogBase &log) { VM_WITH_SOCKET_LOG(s->setNoDelay(on, log)) }

void SChannelVelmora::logSocketOptions(LogBase &log) { VM_WITH_SOCKET_LOG(s->logSocketOptions(log)) }

void SChannelVelmora::beginPerformanceChunk(bool receive, LogBase &log)
{
    VM_WITH_SOCKET_LOG(s->beginPerformanceChunk(receive, log))
}

void SChannelVelmora::endPerformanceChunk(bool receive, ProgressMonitor *pm, LogBase &log)
{
    VM_WITH_SOCKET_LOG(s->endPerformanceChunk(receive, pm, log))
}

void SChannelVelmora::resetPerformanceMon(bool receive, LogBase &log)
{
    VM_WITH_SOCKET_LOG(s->resetPerformanceMon(receive, log))
}

void SChannelVelmora::forcePerfUpdate(bool receive, ProgressMonitor *pm, LogBase &log)
{
    // Without a monitor there is nobody to report to. Returning before the macro also keeps a
    // missing socket from being logged as an error in that case.
    if (!pm)
        return;
    VM_WITH_SOCKET_LOG(s->forcePerfUpdate(receive, pm, log))
}

#undef VM_WITH_SOCKET_LOG

// This setter and the three after it have no log parameter: without a socket they do nothing, and
// the value is not remembered for a later one.
void SChannelVelmora::put_schanSndBufSize(unsigned int n)
{
    SocketRefScope ref(*m_endpoint);
    LogNull nullLog;
    if (VelmoraSocket *s = ref.get())
        s->put_sockSndBufSize(n, nullLog);
}

void SChannelVelmora::put_schanRcvBufSize(unsigned int n)
{
    SocketRefScope ref(*m_endpoint);
    LogNull nullLog;
    if (VelmoraSocket *s = ref.get())
        s->put_sockRcvBufSize(n, nullLog);
}

void SChannelVelmora::setBulkSendBehavior(bool enable, bool slowStart)
{
    SocketRefScope ref(*m_endpoint);
    if (VelmoraSocket *s = ref.get())
        s->setBulkSendBehavior(enable, slowStart);
}

void SChannelVelmora::put_SoReuseAddr(bool on)
{
    SocketRefScope ref(*m_endpoint);
    if (VelmoraSocket *s = ref.get())
        s->put_SoReuseAddr(on);
}

// False without a socket, so a caller that waits on the set can tell that nothing was added for
// this channel.
bool SChannelVelmora::addToFdSet(VelmoraFdSet &set, int objectId)
{
    SocketRefScope ref(*m_endpoint);
    VelmoraSocket *s = ref.get();
    return s && s->addToFdSet(set, objectId);
}

bool SChannelVelmora::isFdSet(VelmoraFdSet &set)
{
    SocketRefScope ref(*m_endpoint);
    VelmoraSocket *s = ref.get();
    return s && s->isFdSet(set);
}

long long SChannelVelmora::getSocketHandle64()
{
    SocketRefScope ref(*m_endpoint);
    VelmoraSocket *s = ref.get();
    // -1 stands for no socket, as 0 is a valid descriptor on POSIX.
    return s ? s->getSocketHandle64() : -1;
}

void SChannelVelmora::get_LastConnectedIpAddress(StringBuffer &out)
{
    // Cleared first, so that without a socket the result is empty rather than the caller's old
    // text.
    out.clear();
    SocketRefScope ref(*m_endpoint);
    if (VelmoraSocket *s = ref.get())
        s->getRemoteAddressText(out);
}

// From here on the calls go to the endpoint itself rather than to the raw socket, so no reference
// is taken in this class.
bool SChannelVelmora::SetKeepAlive(bool on, LogBase &log) { return m_endpoint->SetKeepAlive(on, log); }

bool SChannelVelmora::scIsConnected(LogBase &log) { return m_endpoint->tlsIsConnected(log); }

bool SChannelVelmora::isInvalidSocket() { return m_endpoint->isInvalidSocket(); }

bool SChannelVelmora::GetSockName2(StringBuffer &address, int &port, LogBase &log)
{
    return m_endpoint->GetSockName2(address, port, log);
}

bool SChannelVelmora::GetPeerName(StringBuffer &address, int &port) { return m_endpoint->GetPeerName(address, port); }

VelmoraSocket *SChannelVelmora::getUnderlyingVelmoraSocket2() { return m_endpoint->getUnderlyingVelmoraSocket2(); }

bool SChannelVelmora::assertSocketExists(LogBase &log) { return m_endpoint->assertSocketExists(log); }

bool SChannelVelmora::get_EnablePerf() { return m_endpoint->get_EnablePerf(); }

void SChannelVelmora::put_EnablePerf(bool on) { m_endpoint->put_EnablePerf(on); }

void SChannelVelmora::setMaxRecvBandwidth(int bytesPerSec) { m_endpoint->setMaxRecvBandwidth(bytesPerSec); }

void SChannelVelmora::setMaxSendBandwidth(int bytesPerSec) { m_endpoint->setMaxSendBandwidth(bytesPerSec); }

} // namespace velmora
