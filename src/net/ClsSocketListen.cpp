// ClsSocket: listening on a port or a port range, accepting connections as new socket objects,
// and the TLS server side (the server certificate, the acceptable client-certificate issuers,
// the client certificates a handshake received).
#include "net/ClsSocket.h"

#include <new>

#include "asn1/DistinguishedName.h"
#include "foundation/ExtPtrArray.h"
#include "foundation/LogBase.h"
#include "foundation/ProgressMonitor.h"
#include "net/Socket2.h"
#include "net/SocketParams.h"
#include "net/VelmoraSocket.h"
#include "pkcs/ClsCert.h"
#include "pki/Certificate.h"
#include "pki/ClsCertChain.h"
#include "pki/VelmoraX509.h"
#include "tls/SChannelVelmora.h"

namespace velmora {

namespace {

// Raises a flag for a scope when it was down; answers whether this scope owns it.
class MethodBusyScope {
public:
    explicit MethodBusyScope(std::atomic<bool> &flag) : m_flag(flag)
    {
        bool expected = false;
        m_owned = m_flag.compare_exchange_strong(expected, true);
    }
    ~MethodBusyScope()
    {
        if (m_owned)
            m_flag = false;
    }
    bool owned() const { return m_owned; }

private:
    std::atomic<bool> &m_flag;
    bool m_owned;
};

} // namespace

// ---------------- Listening ----------------

bool ClsSocket::BindAndListen(int port, int backlog, ProgressEvent *ev)
{
    CritSecExitor cs(*this);
    LogContextExitor ctx(*this, "BindAndListen");
    return bindAndListen(port, backlog, ev, m_log);
}

bool ClsSocket::bindAndListen(int port, int backlog, ProgressEvent *ev, LogBase &log)
{
    CritSecExitor cs(*this);
    LogContextExitor ctx(log, "bindAndListen");
    m_lastMethodFailed = false;
    log.LogDataLong("port", port);
    log.LogDataLong("backlog", backlog);
    m_listenPort = 0;
    m_listenBacklog = 0;
    ProgressMonitorPtr pmp(ev, (unsigned)m_heartbeatMs.load(), (unsigned)m_percentDoneScale.load(), 0);
    // A prepared TLS server keeps the connection object that carries its certificate.
    if (!m_sslServerReady && !checkRecreate(false, pmp.getPm(), log)) {
        m_lastMethodFailed = true;
        return false;
    }
    if (!m_sock2) {
        log.LogError("No socket has yet been created.");
        m_lastMethodFailed = true;
        return false;
    }
    SocketParams params(pmp.getPm());
    bool ok;
    int bound = port;
    {
        BusyScope busy(*this);
        m_sock2->getUnderlyingVelmoraSocket2()->put_SoReuseAddr(m_soReuseAddr);
        m_sock2->SetKeepAlive(m_keepAlive, log);
        ok = m_sock2->bindAndListen(*this, bound, backlog, params, log);
    }
    log.LogDataLong("listenPort", ok ? bound : 0);
    logSuccessFailure2(ok, log);
    if (ok) {
        m_listenBacklog = backlog;
        m_listenPort = bound;
    } else {
        m_lastMethodFailed = true;
    }
    return ok;
}

int ClsSocket::BindAndListenPortRange(int firstPort, int lastPort, int backlog, ProgressEvent *ev)
{
    CritSecExitor cs(*this);
    LogContextExitor ctx(*this, "BindAndListenPortRange");
    return bindAndListenPortRange(firstPort, lastPort, backlog, ev, m_log);
}

int ClsSocket::bindAndListenPortRange(int firstPort, int lastPort, int backlog, ProgressEvent *ev, LogBase &log)
{
    CritSecExitor cs(*this);
    LogContextExitor ctx(log, "bindAndListenPortRange");
    m_lastMethodFailed = false;
    log.LogDataLong("startPort", firstPort);
    log.LogDataLong("endPort", lastPort);
    log.LogDataLong("backlog", backlog);
    m_listenPort = 0;
    m_listenBacklog = 0;
    ProgressMonitorPtr pmp(ev, (unsigned)m_heartbeatMs.load(), (unsigned)m_percentDoneScale.load(), 0);
    if (!m_sslServerReady && !checkRecreate(false, pmp.getPm(), log)) {
        log.LogError("checkRecreate failed.");
        m_lastMethodFailed = true;
        return -1;
    }
    int port = -1;
    if (!m_sock2) {
        log.LogError("No socket has yet been created.");
        log.LogError("Failed.");
        m_lastMethodFailed = true;
        log.LogDataLong("retval", port);
        return -1;
    }
    bool ok;
    {
        BusyScope busy(*this);
        VelmoraSocket *raw = m_sock2->getUnderlyingVelmoraSocket2();
        raw->put_SoReuseAddr(m_soReuseAddr);
        m_sock2->SetKeepAlive(m_keepAlive, log);
        int bound = 0;
        // Only a plain TCP connection object listens on a range.
        ok = m_sock2->getKind() == 1 && raw->NewSocketAndListenAtPortRange(*this, firstPort, lastPort, backlog,
                                                                            bound, log);
        if (ok) {
            raw->put_SoReuseAddr(m_soReuseAddr);
            port = bound;
        }
    }
    logSuccessFailure2(ok, log);
    if (ok) {
        m_listenBacklog = backlog;
        m_listenPort = port;
    } else {
        m_lastMethodFailed = true;
        port = -1;
    }
    log.LogDataLong("retval", port);
    return port;
}

// ---------------- Accepting ----------------

void ClsSocket::setAcceptFailReason(SocketParams &params)
{
    if (params.m_timedOut)
        m_acceptFailReason = 5;
    else if (params.m_aborted)
        m_acceptFailReason = 6;
    else if (params.m_socketError == 1)
        m_acceptFailReason = 7;
    else if (params.m_socketError == 2)
        m_acceptFailReason = 8;
    else if (params.m_fatalError)
        m_acceptFailReason = 9;
    else if (params.m_closed)
        m_acceptFailReason = 10;
    else
        m_acceptFailReason = params.m_connectFailReason;
}

ClsSocket *ClsSocket::adoptAccepted(Socket2 *conn, LogBase &log)
{
    ClsSocket *s = new (std::nothrow) ClsSocket(conn);
    if (!s)
        return nullptr;
    conn->SetObjectId(s->m_objectId);
    if (!m_sndBufSystemDefault)
        s->put_SoSndBuf((int)m_soSndBuf);
    if (!m_rcvBufSystemDefault)
        s->put_SoRcvBuf((int)m_soRcvBuf);
    s->_clsTls::put_TcpNoDelay(m_tcpNoDelay);
    s->put_PreferIpv6(get_PreferIpv6());
    s->copyFromTlsOptions(*this);
    s->m_ssl = conn->isTls();
    if (s->m_ssl) {
        // The accept's handshake left its version and suite in this listener's settings.
        s->m_tlsVersion.copyFromX(m_tlsVersion);
        s->m_tlsCipherSuite.copyFromX(m_tlsCipherSuite);
    }
    s->m_trust = m_trust;
    conn->put_EnablePerf(true);
    (void)log;
    return s;
}

ClsSocket *ClsSocket::AcceptNextConnection(int maxWaitMs, ProgressEvent *ev)
{
    SelectedMember sel(*this);
    if (sel)
        return sel->AcceptNextConnection(maxWaitMs, ev);
    MethodBusyScope methodBusy(m_methodBusy);
    if (!methodBusy.owned())
        return nullptr;
    CritSecExitor cs(*this);
    m_lastMethodFailed = false;
    m_inAccept = true;
    m_acceptFailReason = 0;
    ProgressMonitorPtr pmp(ev, (unsigned)m_heartbeatMs.load(), (unsigned)m_percentDoneScale.load(), 0);
    SocketParams params(pmp.getPm());
    LogContextExitor ctx(*this, "AcceptNextConnection");
    ClsSocket *result = nullptr;
    for (;;) {
        if (backgroundInProgress(m_log)) {
            m_acceptFailReason = 1;
            break;
        }
        m_log.LogDataLong("listenPort", m_listenPort);
        if (!m_sock2 || m_listenPort == 0) {
            m_log.LogError("Need to first Listen on a port");
            m_acceptFailReason = 20;
            break;
        }
        Socket2 *conn;
        {
            BusyScope busy(*this);
            m_sock2->put_IdleTimeoutMs((unsigned int)m_maxReadIdleMs);
            conn = m_sock2->acceptNextConnectionHB(m_ssl, *this, false, (unsigned int)maxWaitMs, params, m_log);
        }
        if (!conn)
            setAcceptFailReason(params);
        logSuccessFailure(conn != nullptr);
        if (!conn)
            break;
        conn->logSocketOptions(m_log);
        result = adoptAccepted(conn, m_log);
        if (!result) {
            m_acceptFailReason = 3;
            conn->decRefCount();
        }
        break;
    }
    m_inAccept = false;
    if (!result) {
        m_lastMethodFailed = true;
        if (m_acceptFailReason == 0)
            m_acceptFailReason = 3;
        return nullptr;
    }
    m_acceptFailReason = 0;
    return result;
}

// ---------------- The TLS server side ----------------

bool ClsSocket::InitSslServer(ClsCert &cert)
{
    CritSecExitor cs(*this);
    m_lastMethodFailed = false;
    LogContextExitor ctx(*this, "InitSslServer");
    bool ok = false;
    for (;;) {
        Certificate *c = cert.getCertificateDoNotDelete();
        if (!c) {
            m_log.LogError("No certificate.");
            m_log.LogError("Failed.");
            break;
        }
        int keyType = c->getCertKeyType(m_log);
        if (keyType == 0)
            keyType = 1;
        m_log.LogDataLong("certKeyType", keyType);
        {
            DataBuffer keyDer;
            keyDer.setSecure(true);
            m_log.LogDataBool("bHasPrivKeyInMemory", c->getPrivateKeyAsDER_noCryptoAPI(keyDer, m_log));
        }
        if (m_sock2) {
            LogNull nullLog;
            if (!m_sock2->isSock2Connected(true, nullLog))
                releaseConnection();
        }
        if (!m_sock2)
            m_log.LogInfo("Creating internal socket...");
        if (!checkCreate(m_log) || !m_sock2) {
            m_log.LogError("Failed.");
            break;
        }
        BusyScope busy(*this);
        LogNull nullLog;
        if (m_sock2->isSock2Connected(true, nullLog)) {
            m_log.LogInfo("Socket is already connected.");
        } else {
            m_log.LogInfo("Socket not yet connected.");
            m_sock2->getUnderlyingVelmoraSocket2()->put_SoReuseAddr(m_soReuseAddr);
            m_sock2->SetKeepAlive(m_keepAlive, m_log);
            m_ssl = true;
        }
        // The chain to present: the certificate with its key, then the issuers the
        // certificate object's repository knows.
        ClsCertChain *built = nullptr;
        if (SystemCerts *repo = cert.getSystemCertsPtr()) {
            LogNull quiet;
            built = ClsCertChain::constructCertChain(c, *repo, false, false, quiet);
        }
        if (!built) {
            ExtPtrArray holders;
            if (CertificateHolder *h = CertificateHolder::createFromCert(c, m_log))
                holders.appendObject(h);
            built = ClsCertChain::createNewCls();
            if (built && !built->injectChain(holders, m_log)) {
                built->decRefCount();
                built = nullptr;
            }
        }
        SharedCertChain *chain = built ? SharedCertChain::createWithRefcount1(built, m_log) : nullptr;
        if (!chain) {
            m_log.LogError("Unable to build server certificate chain.");
            break;
        }
        m_log.LogDataLong("serverCertChainLen", chain->get_NumCerts());
        SChannelVelmora *ch = m_sock2->getTlsChannel();
        ok = ch && ch->InitializeServer(chain, m_log);
        if (ok) {
            ch->setServerCertKeyType(keyType);
            if (m_trust)
                ch->setTrustSource(m_trust);
        }
        chain->decRefCount();
        if (ok)
            addAcceptableCAs(*m_sock2, m_log);
        break;
    }
    m_sslServerReady = ok;
    logSuccessFailure(ok);
    m_lastMethodFailed = !ok;
    return ok;
}

void ClsSocket::addAcceptableCAs(Socket2 &conn, LogBase &log)
{
    CritSecExitor cs(*this);
    if (!m_acceptableCaDns)
        return;
    SChannelVelmora *ch = conn.getTlsChannel();
    if (!ch)
        return;
    int n = m_acceptableCaDns->getSize();
    log.LogDataLong("numAcceptableCAs", n);
    for (int i = 0; i < n; ++i) {
        const char *dn = m_acceptableCaDns->strAt(i);
        if (!dn)
            continue;
        ch->addAcceptedCA(dn);
        log.LogData("acceptableCA_DN", dn);
    }
}

bool ClsSocket::AddSslAcceptableClientCaDn(XString &dnIn)
{
    MethodBusyScope methodBusy(m_methodBusy);
    if (!methodBusy.owned())
        return false;
    CritSecExitor cs(*this);
    LogContextExitor ctx(*this, "AddSslAcceptableClientCaDn");
    XString dn;
    dn.copyFromX(dnIn);
    dn.trim2();
    m_log.LogDataX("dn", dn);
    if (dn.isEmpty()) {
        m_log.LogError("Empty string passed in argument.");
        logSuccessFailure(false);
        return false;
    }
    {
        // A name that cannot go into a CertificateRequest would fail every later handshake.
        DataBuffer der;
        if (!DistinguishedName::stringToDer(dn.getUtf8(), der, m_log) || der.getSize() == 0) {
            m_log.LogError("The distinguished name cannot be encoded.");
            logSuccessFailure(false);
            return false;
        }
    }
    // Once InitSslServer has run, the listener's TLS channel holds the names every accepted
    // connection copies: the name goes there too, so that later accepts ask for it.
    SChannelVelmora *listener = nullptr;
    if (m_sslServerReady) {
        listener = m_sock2 ? m_sock2->getTlsChannel() : nullptr;
        if (!listener) {
            m_log.LogError("The TLS server is no longer initialized; call InitSslServer again.");
            logSuccessFailure(false);
            return false;
        }
    }
    if (!m_acceptableCaDns)
        m_acceptableCaDns = ExtPtrArraySb::createNewObject();
    bool ok = m_acceptableCaDns && m_acceptableCaDns->appendString(dn.getUtf8());
    if (ok && listener)
        listener->addAcceptedCA(dn.getUtf8());
    logSuccessFailure(ok);
    return ok;
}

bool ClsSocket::GetSslAcceptableClientCaDn(int index, XString &out)
{
    CritSecExitor cs(*this);
    LogContextExitor ctx(*this, "GetSslAcceptableClientCaDn");
    out.clear();
    if (!m_sock2) {
        m_log.LogError("Not connected.");
        return false;
    }
    BusyScope busy(*this);
    StringBuffer name;
    SChannelVelmora *ch = m_sock2->getTlsChannel();
    bool ok = ch && ch->getAcceptedCA(index, name);
    if (ok)
        out.appendUtf8(name.getString());
    logSuccessFailure(ok);
    return ok;
}

int ClsSocket::NumSslAcceptableClientCAs()
{
    CritSecExitor cs(*this);
    if (!m_sock2)
        return 0;
    BusyScope busy(*this);
    SChannelVelmora *ch = m_sock2->getTlsChannel();
    return ch ? ch->getNumAcceptedCAs() : 0;
}

int ClsSocket::NumReceivedClientCerts()
{
    CritSecExitor cs(*this);
    LogContextExitor ctx(*this, "NumReceivedClientCerts");
    if (!m_sock2) {
        m_log.LogError("No socket.");
        return 0;
    }
    if (!m_sock2->isValidRefCounted()) {
        m_sock2 = nullptr;
        VelmoraSocket::noteHandleChange();
        return 0;
    }
    BusyScope busy(*this);
    SChannelVelmora *ch = m_sock2->getTlsChannel();
    return (ch && m_sock2->isTls()) ? ch->get_NumReceivedClientCerts() : 0;
}

ClsCert *ClsSocket::GetReceivedClientCert(int index)
{
    CritSecExitor cs(*this);
    m_lastMethodFailed = false;
    LogContextExitor ctx(*this, "GetReceivedClientCert");
    ClsCert *result = nullptr;
    if (!m_sock2) {
        m_log.LogError("No socket.");
    } else {
        BusyScope busy(*this);
        SChannelVelmora *ch = m_sock2->getTlsChannel();
        VelmoraX509 *x = (ch && m_sock2->isTls()) ? ch->getReceivedClientCert(index, m_log) : nullptr;
        if (x) {
            if (Certificate *c = CertificateHolder::newCertFromX509_refcount1(x, m_log)) {
                result = ClsCert::createFromCert(c, m_log);
                c->decRefCount();
            }
        }
    }
    logSuccessFailure(result != nullptr);
    if (!result)
        m_lastMethodFailed = true;
    return result;
}

} // namespace velmora
