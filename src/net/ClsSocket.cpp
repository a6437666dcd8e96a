// ClsSocket: construction, cloning, taking another object's connection, holding the
// connection, and the properties.
#include "net/ClsSocket.h"

#include <atomic>
#include <new>

#include "foundation/DataBuffer.h"
#include "foundation/ExtPtrArray.h"
#include "foundation/Int32Size.h"
#include "foundation/LogBase.h"
#include "foundation/ProgressMonitor.h"
#include "net/VelmoraFdSet.h"
#include "net/Socket2.h"
#include "net/SocketParams.h"
#include "net/VelmoraSocket.h"
#include "system/Psdk.h"
#include "tls/SChannelVelmora.h"

namespace velmora {

namespace {

// Process-wide: sockets are created on many threads at once and the ids must stay unique
// (socket sets find members by them).
std::atomic<int> g_nextObjectId{1};

// Seconds on the monotonic clock, counted from 1 so that 0 can mark timing never started. A
// move of the wall clock (by hand, NTP, a virtual machine's resume) leaves elapsed times alone.
unsigned int timingSeconds() { return (unsigned int)(Psdk::monotonicMs() / 1000ULL) + 1u; }

} // namespace

// Each constructor reaches the one increment in initDefaults and the destructor holds the one
// decrement, so the count stays balanced. It is atomic because objects are made and freed on many
// threads with no common lock.
std::atomic<long long> ClsSocket::m_numLiveObjects(0);

// Shared start of all three constructors. The raw pointers and plain numbers of this class have no
// initializers in the header, so this has to run before anything else in a constructor body. A new
// field of that sort belongs here too, or it starts with whatever the memory held.
void ClsSocket::initDefaults()
{
    ++m_numLiveObjects;
    m_magic = kValidMarker;
    m_busyCount = 0;
    m_sock2 = nullptr;
    m_sshRefuseUnknownHosts = false;
    m_bigEndian = true;
    m_soReuseAddr = true;
    m_keepAlive = true;
    // Relaxed order is enough: the ids only have to differ, and the atomic add alone ensures that.
    // A clone draws its own id here even though it shares the connection of its source.
    m_objectId = g_nextObjectId.fetch_add(1, std::memory_order_relaxed);
    m_receivedInt = 0;
    m_ssl = false;
    m_lastMethodFailed = false;
    m_sslServerReady = false;
    m_inDnsLookup = m_inReceive = m_inSend = m_inAccept = m_inConnect = m_inClose = false;
    m_timingStart = 0;
    m_maxReadIdleMs = 0;
    m_maxSendIdleMs = 0;
    m_stringCharset.setFromUtf8("ansi");
    m_sendPacketSize = 65535;
    m_receivePacketSize = 4096;
    m_keepSessionLog = false;
    m_sessionLogEncoding.setFromUtf8("esc");
    m_maxToReceive = 0;
    m_listenPort = 0;
    m_listenBacklog = 0;
    m_acceptFailReason = 0;
    m_receiveFailReason = 0;
    m_sendFailReason = 0;
    m_debugDnsDelayMs = 0;
    m_debugConnectDelayMs = 0;
    m_trust = nullptr;
    m_methodBusy = false;
    m_acceptableCaDns = nullptr;
    m_setMembers = nullptr;
    m_setHandles = nullptr;
    m_isSet = false;
    m_readFdSet = nullptr;
    m_writeFdSet = nullptr;
    m_selectorIndex = m_selectorReadIndex = m_selectorWriteIndex = -1;
    m_asyncDnsMaxWaitMs = 30000;
    m_asyncConnectPort = 0;
    m_asyncConnectTls = false;
    m_asyncConnectMaxWaitMs = 30000;
    m_asyncAcceptMaxWaitMs = 30000;
    m_asyncAcceptedSock2 = nullptr;
    // An allocation that fails leaves null here instead of throwing, and the same holds for
    // m_asyncReceivedBytes. Code that uses either buffer has to test it first, as takeSocket does.
    m_asyncSendBytes = new (std::nothrow) DataBuffer();
    m_asyncReceiveKind = 0;
    m_asyncReceiveCount = 0;
    m_asyncReceivedBytes = new (std::nothrow) DataBuffer();
    setClsObjType(kClsSocketType);
}

// The monitor is made once with the slot and freed with it, so successive runs of the same kind of
// operation use the same one.
ClsSocket::BgOp::BgOp() : inProgress(false), success(false)
{
    pm = ProgressMonitor::createNewObject(nullptr, 100, 100, 0);
}

ClsSocket::BgOp::~BgOp() { VelmoraObject::deleteObject(pm); }

ClsSocket::ClsSocket()
{
    initDefaults();
    put_HttpProxyForHttp(false);
}

// The bases are built empty and the TLS settings follow through copyFromTlsOptions. The set, the
// background operations, the user data, the session log's contents and the fail reasons are not
// copied: a clone starts without them. No lock is taken on src here, so the caller must hold it.
ClsSocket::ClsSocket(const ClsSocket &src) : _clsTls(), ReadUntilMatchSrc()
{
    initDefaults();
    ClsSocket &s = const_cast<ClsSocket &>(src);
    if (s.m_sock2) {
        // Source and clone each own one reference, so either can release the connection while the
        // other goes on using it. With one holder before, the count goes from 1 to 2.
        s.m_sock2->incRefCount();
        m_sock2 = s.m_sock2;
        // Wherever m_sock2 gets or loses a connection after initDefaults, noteHandleChange
        // follows. New code that assigns m_sock2 has to keep the pair together.
        VelmoraSocket::noteHandleChange();
    }
    m_maxReadIdleMs = s.m_maxReadIdleMs;
    m_maxSendIdleMs = s.m_maxSendIdleMs;
    put_HeartbeatMs(s.get_HeartbeatMs());
    m_debugDnsDelayMs = s.m_debugDnsDelayMs;
    m_debugConnectDelayMs = s.m_debugConnectDelayMs;
    m_listenPort = s.m_listenPort;
    m_listenBacklog = s.m_listenBacklog;
    m_sendPacketSize = s.m_sendPacketSize;
    m_receivePacketSize = s.m_receivePacketSize;
    m_ssl = s.m_ssl;
    m_sslServerReady = s.m_sslServerReady;
    m_keepSessionLog = s.m_keepSessionLog;
    m_maxToReceive = s.m_maxToReceive;
    // The buffer settings are copied as fields on purpose. Going through put_SoSndBuf would also
    // set the size on the connection, which at this point is already the one shared with the
    // source.
    m_soSndBuf = s.m_soSndBuf;
    m_sndBufSystemDefault = s.m_sndBufSystemDefault;
    m_soRcvBuf = s.m_soRcvBuf;
    m_rcvBufSystemDefault = s.m_rcvBufSystemDefault;
    m_tcpNoDelay = s.m_tcpNoDelay;
    m_soReuseAddr = s.m_soReuseAddr;
    m_keepAlive = s.m_keepAlive;
    m_sshKnownHostsFile.copyFromX(s.m_sshKnownHostsFile);
    m_sshRefuseUnknownHosts = s.m_sshRefuseUnknownHosts;
    m_bigEndian = s.m_bigEndian;
    m_timingStart = s.m_timingStart;
    copyFromTlsOptions(s);
    m_stringCharset.copyFromX(s.m_stringCharset);
    m_sessionLogEncoding.copyFromX(s.m_sessionLogEncoding);
    m_trust = s.m_trust;
}

// No incRefCount here: the reference the caller held becomes this object's, and releaseConnection
// drops it later. The caller must not release it as well.
ClsSocket::ClsSocket(Socket2 *conn)
{
    initDefaults();
    m_sock2 = conn;
    VelmoraSocket::noteHandleChange();
    m_sessionLogEncoding.clear();
}

// The call carries no direction, so both codes are set and the application finds 12 whichever of
// the two it reads.
void ClsSocket::refuseNestedCall()
{
    ClsBase::refuseNestedCall();
    m_sendFailReason = 12;
    m_receiveFailReason = 12;
}

// Reached through the last release only: a running background operation holds a reference,
// so no thread uses the object any more.
ClsSocket::~ClsSocket()
{
    --m_numLiveObjects;
    // The marker goes before the parts are torn down, so from here on the object no longer carries
    // kValidMarker.
    m_magic = 0;
    // As a local of the destructor body, the guard lets go of the lock at the closing brace,
    // before the members and then the base classes are destroyed.
    CritSecExitor cs(*this);
    releaseConnection();
    if (m_asyncAcceptedSock2) {
        m_asyncAcceptedSock2->decRefCount();
        m_asyncAcceptedSock2 = nullptr;
    }
    if (m_setMembers) {
        // Taking the last slot each time leaves the indexes of the remaining members unchanged.
        // The loop ends only because removeMemberAt shortens the array on each pass.
        while (m_setMembers->getSize() > 0)
            removeMemberAt(m_setMembers->getSize() - 1);
        delete m_setMembers;
        m_setMembers = nullptr;
    }
    forgetSetHandles();
    VelmoraObject::deleteObject(m_readFdSet);
    VelmoraObject::deleteObject(m_writeFdSet);
    if (m_acceptableCaDns) {
        m_acceptableCaDns->removeAllSbs();
        delete m_acceptableCaDns;
    }
    delete m_asyncSendBytes;
    delete m_asyncReceivedBytes;
}

ClsSocket *ClsSocket::createNewCls() { return new (std::nothrow) ClsSocket(); }

// ---------------- Holding the connection ----------------

void ClsSocket::releaseConnection()
{
    // Drops only this object's share: a clone, or a caller of getSocket2, keeps the connection
    // alive. Clearing the pointer makes a second call harmless. The callers here hold the object's
    // lock.
    if (m_sock2) {
        m_sock2->decRefCount();
        m_sock2 = nullptr;
        VelmoraSocket::noteHandleChange();
    }
}

// Gives a fresh connection the settings stored on this object. It runs before the connection is
// put into m_sock2, so no other method meets it half configured.
void ClsSocket::configureNew(Socket2 *s, LogBase &log)
{
    s->SetObjectId(m_objectId);
    // A size is set only when the application chose one; otherwise the system's own default stays
    // in force. The receive buffer follows the same rule.
    if (!m_sndBufSystemDefault)
        s->setSoSndBuf(m_soSndBuf, log);
    if (!m_rcvBufSystemDefault)
        s->setSoRcvBuf(m_soRcvBuf, log);
    s->put_IdleTimeoutMs((unsigned int)m_maxReadIdleMs);
    if (m_trust)
        s->getTlsChannel()->setTrustSource(m_trust);
}

// Makes sure a connection object exists without opening anything on the network. An existing one
// is kept as it is, so repeated calls cost nothing; false means that none could be created.
bool ClsSocket::checkCreate(LogBase &log)
{
    CritSecExitor cs(*this);
    if (m_sock2)
        return true;
    Socket2 *s = Socket2::createNewSocket2(0);
    if (!s)
        return false;
    // This is the reference that m_sock2 stands for and that releaseConnection gives back.
    s->incRefCount();
    configureNew(s, log);
    m_sock2 = s;
    VelmoraSocket::noteHandleChange();
    return true;
}

// Readies the object for a new connect or listen. It ends in one of three ways: refused while in
// use, the SSH tunnel kept with its current channel closed, or the old connection dropped and a
// new one created.
bool ClsSocket::checkRecreate(bool keepSshTunnel, ProgressMonitor *pm, LogBase &log)
{
    CritSecExitor cs(*this);
    // BusyScope raises the count while a method works on the connection. Replacing m_sock2 during
    // that time could free it under that method. A refusal leaves the connection and the listen
    // port as they were.
    if (m_sock2 && m_busyCount > 0) {
        log.LogError("Cannot recreate socket because it is in use.");
        return false;
    }
    if (m_sock2 && keepSshTunnel && m_sock2->isSsh()) {
        // The tunnel stays for the next channel; only the current channel closes.
        m_sock2->sockClose(false, true, (unsigned int)m_maxReadIdleMs, log, pm, false);
        m_listenPort = 0;
        m_listenBacklog = 0;
        return true;
    }
    releaseConnection();
    m_listenPort = 0;
    m_listenBacklog = 0;
    // checkCreate takes the lock that is already held here, so this relies on the lock being
    // re-entrant for its own thread. TakeConnection calling takeSocket relies on the same.
    return checkCreate(log);
}

// The reference is added under the lock, so no other thread can release the connection between
// reading the pointer and raising the count. The caller has to call decRefCount on a result that
// is not null.
Socket2 *ClsSocket::getSocket2(LogBase &)
{
    CritSecExitor cs(*this);
    if (m_sock2)
        m_sock2->incRefCount();
    return m_sock2;
}

// Takes no lock, so other threads can go on using the object during the sleep.
void ClsSocket::SleepMs(int ms) { Psdk::sleepMs(ms); }

// ---------------- Cloning and taking ----------------

ClsSocket *ClsSocket::CloneSocket()
{
    // The copy constructor reads the fields without locking, so this lock is what keeps them
    // steady during the copy. The result is null when memory runs out.
    CritSecExitor cs(*this);
    LogContextExitor ctx(*this, "CloneSocket");
    return new (std::nothrow) ClsSocket(*this);
}

// The application's entry: it adds the log context and the closing result line, and takeSocket
// does the work.
bool ClsSocket::TakeConnection(ClsSocket &other)
{
    CritSecExitor cs(*this);
    LogContextExitor ctx(*this, "TakeConnection");
    bool ok = takeSocket(other, m_log);
    logSuccessFailure(ok);
    return ok;
}

// Moves the connection and most of the state from other to this object. Every refusal comes before
// the first change, so a failed call leaves both objects as they were. New checks belong above the
// point where the connection moves.
bool ClsSocket::takeSocket(ClsSocket &other, LogBase &log)
{
    CritSecExitor cs(*this);
    if (!other.m_sock2) {
        log.LogError("No socket exists for taking.");
        return false;
    }
    if (m_inDnsLookup || m_inReceive || m_inSend || m_inAccept || m_inConnect || m_inClose) {
        log.LogError("Error: synchronous method in progress in caller.");
        return false;
    }
    if (other.m_inDnsLookup || other.m_inReceive || other.m_inSend || other.m_inAccept || other.m_inConnect ||
        other.m_inClose) {
        log.LogError("Error: synchronous method in progress in callee.");
        return false;
    }
    // A background lookup uses the connection as well, so it refuses the taking too.
    if (backgroundInProgress(log) || m_bgDns.inProgress) {
        log.LogError("Error: asynchronous method in progress in caller.");
        return false;
    }
    if (other.backgroundInProgress(log) || other.m_bgDns.inProgress) {
        log.LogError("Error: asynchronous method in progress in callee.");
        return false;
    }
    // The two are equal when one object is a clone of the other. Releasing and then adopting the
    // same connection could free it in between, so that case takes the other branch.
    if (other.m_sock2 != m_sock2) {
        if (m_sock2 && m_busyCount > 0) {
            log.LogError("Cannot delete socket because it is in use.");
            return false;
        }
        releaseConnection();
        // The pointer moves together with its reference and no count changes. Clearing
        // other.m_sock2 below completes the move; without it both objects would later release the
        // same reference. In the shared case a count of 2 drops to 1, which this object holds.
        m_sock2 = other.m_sock2;
        VelmoraSocket::noteHandleChange();
    } else {
        // The same connection: this object already holds a reference; drop other's.
        other.m_sock2->decRefCount();
    }
    other.m_sock2 = nullptr;
    VelmoraSocket::noteHandleChange();
    m_userData.copyFromX(other.m_userData);
    m_timingStart = other.m_timingStart;
    // These are plain field writes, as in the clone: the put methods would also apply the values
    // to the connection just taken.
    m_soSndBuf = other.m_soSndBuf;
    m_sndBufSystemDefault = other.m_sndBufSystemDefault;
    m_soRcvBuf = other.m_soRcvBuf;
    m_rcvBufSystemDefault = other.m_rcvBufSystemDefault;
    m_bigEndian = other.m_bigEndian;
    m_tcpNoDelay = other.m_tcpNoDelay;
    put_VerboseLogging(other.get_VerboseLogging());
    copyFromTlsOptions(other);
    m_ssl = other.m_ssl;
    m_lastMethodFailed = other.m_lastMethodFailed;
    m_sslServerReady = other.m_sslServerReady;
    m_maxReadIdleMs = other.m_maxReadIdleMs;
    m_maxSendIdleMs = other.m_maxSendIdleMs;
    put_HeartbeatMs(other.get_HeartbeatMs());
    m_stringCharset.copyFromX(other.m_stringCharset);
    m_sendPacketSize = other.m_sendPacketSize;
    m_receivePacketSize = other.m_receivePacketSize;
    m_keepSessionLog = other.m_keepSessionLog;
    m_sessionLogEncoding.copyFromX(other.m_sessionLogEncoding);
    m_maxToReceive = other.m_maxToReceive;
    m_connectFailReason = other.m_connectFailReason;
    m_receiveFailReason = other.m_receiveFailReason;
    m_sendFailReason = other.m_sendFailReason;
    m_listenPort = other.m_listenPort;
    m_listenBacklog = other.m_listenBacklog;
    // The listening socket, if there was one, has moved, so other must stop reporting its port.
    other.m_listenPort = 0;
    other.m_listenBacklog = 0;
    // The background operations' parameters and results come along (none runs on either
    // object here); the connection a background accept left and the background bytes move.
    m_asyncDnsHost.copyFromX(other.m_asyncDnsHost);
    m_asyncDnsResult.copyFromX(other.m_asyncDnsResult);
    m_asyncDnsMaxWaitMs = other.m_asyncDnsMaxWaitMs;
    m_asyncConnectHost.copyFromX(other.m_asyncConnectHost);
    m_asyncConnectPort = other.m_asyncConnectPort;
    m_asyncConnectTls = other.m_asyncConnectTls;
    m_asyncConnectMaxWaitMs = other.m_asyncConnectMaxWaitMs;
    m_asyncAcceptMaxWaitMs = other.m_asyncAcceptMaxWaitMs;
    m_asyncReceiveKind = other.m_asyncReceiveKind;
    m_asyncReceiveCount = other.m_asyncReceiveCount;
    m_asyncMatchString.copyFromX(other.m_asyncMatchString);
    m_asyncReceivedString.copyFromX(other.m_asyncReceivedString);
    // Both arrays list the operations in the same order, so index i names the same kind on both
    // sides. Only the success flag is carried over; the logs and monitors stay with their objects.
    // A sixth operation would need an entry in both arrays and a higher loop limit.
    BgOp *mine[] = {&m_bgDns, &m_bgConnect, &m_bgAccept, &m_bgSend, &m_bgReceive};
    BgOp *theirs[] = {&other.m_bgDns, &other.m_bgConnect, &other.m_bgAccept, &other.m_bgSend, &other.m_bgReceive};
    for (int i = 0; i < 5; ++i)
        mine[i]->success = theirs[i]->success.load();
    // An accepted connection nobody has collected moves with its reference, after this object's
    // own earlier one is released. When other has none, this object keeps what it had.
    if (other.m_asyncAcceptedSock2) {
        if (m_asyncAcceptedSock2)
            m_asyncAcceptedSock2->decRefCount();
        m_asyncAcceptedSock2 = other.m_asyncAcceptedSock2;
        other.m_asyncAcceptedSock2 = nullptr;
    }
    // Either buffer may be null after a failed allocation. The bytes are copied and then cleared
    // at the source, so each object keeps and later frees its own buffer.
    if (m_asyncSendBytes && other.m_asyncSendBytes) {
        m_asyncSendBytes->clear();
        m_asyncSendBytes->append(*other.m_asyncSendBytes);
        other.m_asyncSendBytes->clear();
    }
    if (m_asyncReceivedBytes && other.m_asyncReceivedBytes) {
        m_asyncReceivedBytes->clear();
        m_asyncReceivedBytes->append(*other.m_asyncReceivedBytes);
        other.m_asyncReceivedBytes->clear();
    }
    return true;
}

// The background operations' state and the connection a background accept left stay.
void ClsSocket::Dispose()
{
    // The object stays usable afterwards: checkCreate can give it a new connection. For the same
    // reason the member array is emptied but not deleted, unlike in the destructor.
    CritSecExitor cs(*this);
    releaseConnection();
    if (m_setMembers) {
        while (m_setMembers->getSize() > 0)
            removeMemberAt(m_setMembers->getSize() - 1);
    }
    VelmoraObject::deleteObject(m_readFdSet);
    VelmoraObject::deleteObject(m_writeFdSet);
    // The object lives on, so the pointers must be cleared, or the destructor would delete the fd
    // sets a second time.
    m_readFdSet = nullptr;
    m_writeFdSet = nullptr;
    m_listenPort = 0;
    m_listenBacklog = 0;
    m_selectorIndex = m_selectorReadIndex = m_selectorWriteIndex = -1;
}

// ---------------- Properties ----------------

bool ClsSocket::get_IsConnected()
{
    // The pattern of the properties that follow the selection: the member is looked up before this
    // object's lock is taken, and the same property is then called on it. sel holds a reference
    // until the method returns, so the member cannot be freed during the call. Without a selected
    // member the code below serves this object itself.
    SelectedMember sel(*this);
    if (sel)
        return sel->get_IsConnected();
    CritSecExitor cs(*this);
    if (!m_sock2)
        return false;
    // While the count is raised, checkRecreate and takeSocket refuse to replace the connection
    // being tested.
    BusyScope busy(*this);
    // Messages from the test are discarded, so polling this property does not fill the object's
    // log.
    LogNull nullLog;
    return m_sock2->isSock2Connected(true, nullLog);
}

void ClsSocket::get_RemoteIpAddress(XString &out)
{
    SelectedMember sel(*this);
    if (sel) {
        sel->get_RemoteIpAddress(out);
        return;
    }
    CritSecExitor cs(*this);
    // Cleared first, so the result is empty both without a connection and when the peer's name
    // cannot be read.
    out.clear();
    if (!m_sock2)
        return;
    StringBuffer address;
    int port = 0;
    if (m_sock2->GetPeerName(address, port))
        out.appendUtf8(address.getString());
}

int ClsSocket::get_RemotePort()
{
    SelectedMember sel(*this);
    if (sel)
        return sel->get_RemotePort();
    CritSecExitor cs(*this);
    if (!m_sock2)
        return 0;
    StringBuffer address;
    int port = 0;
    // A failed lookup gives 0, whatever it may have left in port.
    return m_sock2->GetPeerName(address, port) ? port : 0;
}

void ClsSocket::get_LocalIpAddress(XString &out)
{
    SelectedMember sel(*this);
    if (sel) {
        sel->get_LocalIpAddress(out);
        return;
    }
    CritSecExitor cs(*this);
    // GetSockName2 needs a log to write to, so the local getters open a context where the remote
    // ones do not.
    LogContextExitor ctx(*this, "LocalIpAddress");
    out.clear();
    if (!m_sock2)
        return;
    StringBuffer address;
    int port = 0;
    if (m_sock2->GetSockName2(address, port, m_log))
        out.appendUtf8(address.getString());
}

int ClsSocket::get_LocalPort()
{
    SelectedMember sel(*this);
    if (sel)
        return sel->get_LocalPort();
    CritSecExitor cs(*this);
    LogContextExitor ctx(*this, "LocalPort");
    if (!m_sock2)
        return 0;
    StringBuffer address;
    int port = 0;
    return m_sock2->GetSockName2(address, port, m_log) ? port : 0;
}

void ClsSocket::get_UserData(XString &out)
{
    SelectedMember sel(*this);
    if (sel) {
        sel->get_UserData(out);
        return;
    }
    CritSecExitor cs(*this);
    out.copyFromX(m_userData);
}

void ClsSocket::put_UserData(XString &s)
{
    SelectedMember sel(*this);
    if (sel) {
        sel->put_UserData(s);
        return;
    }
    CritSecExitor cs(*this);
    m_userData.copyFromX(s);
}

void ClsSocket::put_KeepAlive(bool b)
{
    SelectedMember sel(*this);
    if (sel) {
        sel->put_KeepAlive(b);
        return;
    }
    CritSecExitor cs(*this);
    LogContextExitor ctx(*this, "KeepAlive");
    m_keepAlive = b;
    if (m_sock2)
        m_sock2->SetKeepAlive(b, m_log);
}

void ClsSocket::put_TcpNoDelay(bool b)
{
    SelectedMember sel(*this);
    if (sel) {
        sel->put_TcpNoDelay(b);
        return;
    }
    CritSecExitor cs(*this);
    LogContextExitor ctx(*this, "TcpNoDelay");
    // The class name in front is essential: an unqualified call would reach this override again
    // and never end.
    _clsTls::put_TcpNoDelay(b);
    if (m_sock2)
        m_sock2->setTcpNoDelay(b, m_log);
}

void ClsSocket::put_SoSndBuf(int n)
{
    CritSecExitor cs(*this);
    LogContextExitor ctx(*this, "SoSndBuf");
    _clsTls::put_SoSndBuf(n);
    // Passes the stored field and not n, so the connection gets the value the base setter kept.
    if (m_sock2)
        m_sock2->setSoSndBuf(m_soSndBuf, m_log);
}

void ClsSocket::put_SoRcvBuf(int n)
{
    CritSecExitor cs(*this);
    LogContextExitor ctx(*this, "SoRcvBuf");
    _clsTls::put_SoRcvBuf(n);
    if (m_sock2)
        m_sock2->setSoRcvBuf(m_soRcvBuf, m_log);
}

// The number is kept in the settings and also handed to the live connection, so a change takes
// effect without reconnecting.
void ClsSocket::put_BandwidthThrottleUp(int n)
{
    SelectedMember sel(*this);
    if (sel) {
        sel->put_BandwidthThrottleUp(n);
        return;
    }
    CritSecExitor cs(*this);
    _clsTls::put_BandwidthThrottleUp(n);
    if (m_sock2)
        m_sock2->setMaxSendBandwidth(n);
}

void ClsSocket::put_BandwidthThrottleDown(int n)
{
    SelectedMember sel(*this);
    if (sel) {
        sel->put_BandwidthThrottleDown(n);
        return;
    }
    CritSecExitor cs(*this);
    _clsTls::put_BandwidthThrottleDown(n);
    if (m_sock2)
        m_sock2->setMaxRecvBandwidth(n);
}

void ClsSocket::put_MaxReadIdleMs(int ms)
{
    SelectedMember sel(*this);
    if (sel) {
        sel->put_MaxReadIdleMs(ms);
        return;
    }
    CritSecExitor cs(*this);
    // Stored even without a connection: configureNew hands the value to the next one that is
    // created.
    m_maxReadIdleMs = ms;
    if (m_sock2) {
        BusyScope busy(*this);
        m_sock2->put_IdleTimeoutMs((unsigned int)ms);
    }
}

void ClsSocket::get_StringCharset(XString &out)
{
    SelectedMember sel(*this);
    if (sel) {
        sel->get_StringCharset(out);
        return;
    }
    CritSecExitor cs(*this);
    out.copyFromX(m_stringCharset);
}

void ClsSocket::put_StringCharset(XString &s)
{
    SelectedMember sel(*this);
    if (sel) {
        sel->put_StringCharset(s);
        return;
    }
    CritSecExitor cs(*this);
    m_stringCharset.copyFromX(s);
}

int ClsSocket::get_ReceivedCount()
{
    SelectedMember sel(*this);
    if (sel)
        return sel->get_ReceivedCount();
    CritSecExitor cs(*this);
    return m_sock2 ? int32OrMinusOne(m_sock2->getReceivedCount()) : 0;
}

void ClsSocket::put_ReceivedCount(int n)
{
    SelectedMember sel(*this);
    if (sel) {
        sel->put_ReceivedCount(n);
        return;
    }
    CritSecExitor cs(*this);
    // A negative count is taken as 0, so -5 resets the counter. Without a connection the value is
    // dropped.
    if (m_sock2)
        m_sock2->setReceivedCount(n < 0 ? 0 : n);
}

void ClsSocket::get_SessionLogEncoding(XString &out)
{
    SelectedMember sel(*this);
    if (sel) {
        sel->get_SessionLogEncoding(out);
        return;
    }
    CritSecExitor cs(*this);
    out.copyFromX(m_sessionLogEncoding);
}

void ClsSocket::put_SessionLogEncoding(XString &s)
{
    SelectedMember sel(*this);
    if (sel) {
        sel->put_SessionLogEncoding(s);
        return;
    }
    CritSecExitor cs(*this);
    m_sessionLogEncoding.copyFromX(s);
}

// On a set with a selected member the member's timing starts too, then this object's.
void ClsSocket::StartTiming()
{
    {
        // The inner braces end the member's reference before this object's own timing starts.
        SelectedMember sel(*this);
        if (sel)
            sel->StartTiming();
    }
    m_timingStart = timingSeconds();
}

int ClsSocket::get_ElapsedSeconds()
{
    SelectedMember sel(*this);
    if (sel)
        return sel->get_ElapsedSeconds();
    // Without this test the subtraction would return the whole clock reading for a timing that
    // never began.
    if (m_timingStart == 0)
        return 0;
    // Both ends are whole seconds, so the result counts second boundaries crossed. A start at
    // 5,900 ms is kept as 6 and a reading at 7,100 ms is 8, which gives 2 although 1.2 seconds
    // passed.
    return (int)(timingSeconds() - m_timingStart);
}

int ClsSocket::get_SendBytesPerSec()
{
    CritSecExitor cs(*this);
    if (!m_sock2)
        return 0;
    long long r = m_sock2->getUnderlyingVelmoraSocket2()->bytesPerSec(false);
    // A rate that does not fit an int is reported as 0, not cut to the largest value:
    // 3,000,000,000 bytes per second gives 0. A plain cast could have produced a negative number.
    return (r < 0 || r > 0x7FFFFFFF) ? 0 : (int)r;
}

int ClsSocket::get_RcvBytesPerSec()
{
    CritSecExitor cs(*this);
    if (!m_sock2)
        return 0;
    // The argument picks the direction: true reads the receiving rate, false in
    // get_SendBytesPerSec the sending one. The range rule is the same.
    long long r = m_sock2->getUnderlyingVelmoraSocket2()->bytesPerSec(true);
    return (r < 0 || r > 0x7FFFFFFF) ? 0 : (int)r;
}

} // namespace velmora
