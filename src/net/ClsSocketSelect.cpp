// ClsSocket as a set of member socket objects: taking members, waiting until members can be
// read or written, and picking a ready member by its position (the selector indexes) so that
// the ordinary methods act on it.
//
// The set holds at most kMaxSetMembers members, as many as one fd set can wait on: a further
// TakeSocket fails with its reason, and a select that would find more distinct handles than
// an fd set holds fails rather than never reporting the ones left out.
//
// A select over hundreds of members would spend most of its time walking them (each member,
// its connection and its raw socket are separate objects). The set therefore keeps what one
// full walk found in flat arrays (SetHandles): the distinct handles with their object ids, and
// per member its connection and handle. The arrays are trusted while the process-wide handle
// count (VelmoraSocket::handleEpoch) and the number of members stay as they were, since every
// change of a handle, of a connection's layers or of a member's connection moves the count;
// membership changes drop the arrays. Bytes already waiting in a member's read-ahead buffer are
// checked through lock-free flags, and only while some connection of the process has such bytes.
#include "net/ClsSocket.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "foundation/ExtPtrArray.h"
#include "foundation/LogBase.h"
#include "foundation/ProgressMonitor.h"
#include "net/Socket2.h"
#include "net/VelmoraFdSet.h"
#include "net/VelmoraSocket.h"

namespace velmora {

namespace {

long long socketHandleOf(Socket2 *s)
{
    VelmoraSocket *raw = s ? s->getUnderlyingVelmoraSocket2() : nullptr;
    return raw ? raw->getSocketHandle64() : -1;
}

} // namespace

struct ClsSocket::SetHandles {
    unsigned int epoch = 0;
    int numMembers = 0;             // members of the set when the walk ran
    int count = 0;                  // members counted by that walk (shared handles included)
    std::vector<int> fds;           // distinct handles, first member's order
    std::vector<int> ids;           // the object id of the first member with each handle
    std::vector<Socket2 *> conns;   // per member, in set order: its connection
    std::vector<int> memberFds;     // ... its handle
    std::vector<int> memberIds;     // ... its object id
};

// The arrays when they still describe the members; the caller holds the lock.
ClsSocket::SetHandles *ClsSocket::currentSetHandles()
{
    SetHandles *c = m_setHandles;
    if (!c || !m_setMembers || c->numMembers != m_setMembers->getSize() || c->epoch != VelmoraSocket::handleEpoch())
        return nullptr;
    return c;
}

void ClsSocket::forgetSetHandles()
{
    delete m_setHandles;
    m_setHandles = nullptr;
}

bool ClsSocket::TakeSocket(ClsSocket &other)
{
    CritSecExitor cs(*this);
    LogContextExitor ctx(*this, "TakeSocket");
    bool ok = false;
    for (;;) {
        if (&other == this) {
            m_log.LogError("Cannot add a socket object to its own set.");
            break;
        }
        if (!m_setMembers) {
            m_setMembers = ExtPtrArrayRc::createNewObject();
            if (!m_setMembers)
                break;
        }
        if (m_setMembers->getSize() >= kMaxSetMembers) {
            m_log.LogError("The socket set is full.");
            m_log.LogDataLong("maxSocketsInSet", kMaxSetMembers);
            break;
        }
        ClsSocket *member = new (std::nothrow) ClsSocket();
        if (!member)
            break;
        if (!member->takeSocket(other, m_log)) {
            member->decRefCount();
            break;
        }
        if (member->m_sock2)
            member->m_sock2->SetObjectId(member->m_objectId);
        forgetSetHandles();
        if (!m_setMembers->appendRefCounted(member)) {
            member->decRefCount();
            break;
        }
        m_isSet = true;
        ok = true;
        break;
    }
    logSuccessFailure(ok);
    return ok;
}

int ClsSocket::get_NumSocketsInSet()
{
    CritSecExitor cs(*this);
    return m_setMembers ? m_setMembers->getSize() : 0;
}

int ClsSocket::get_SelectorIndex()
{
    CritSecExitor cs(*this);
    return m_selectorIndex;
}

void ClsSocket::put_SelectorIndex(int i)
{
    CritSecExitor cs(*this);
    m_selectorIndex = i;
    m_selectorReadIndex = m_selectorWriteIndex = -1;
}

int ClsSocket::get_SelectorReadIndex()
{
    CritSecExitor cs(*this);
    return m_selectorReadIndex;
}

void ClsSocket::put_SelectorReadIndex(int i)
{
    CritSecExitor cs(*this);
    m_selectorReadIndex = i;
    m_selectorIndex = m_selectorWriteIndex = -1;
}

int ClsSocket::get_SelectorWriteIndex()
{
    CritSecExitor cs(*this);
    return m_selectorWriteIndex;
}

void ClsSocket::put_SelectorWriteIndex(int i)
{
    CritSecExitor cs(*this);
    m_selectorWriteIndex = i;
    m_selectorIndex = m_selectorReadIndex = -1;
}

void ClsSocket::removeMemberAt(int i)
{
    if (!m_setMembers)
        return;
    forgetSetHandles();
    if (RefCountedObject *o = m_setMembers->removeRefCountedAt(i))
        o->decRefCount();
}

ClsSocket *ClsSocket::getSelectorSocket()
{
    CritSecExitor cs(*this);
    int n = m_setMembers ? m_setMembers->getSize() : 0;
    if (n == 0)
        return nullptr;
    ClsSocket *found = nullptr;
    if (m_selectorIndex >= 0) {
        if (m_selectorIndex < n)
            found = static_cast<ClsSocket *>(m_setMembers->elementAt(m_selectorIndex));
    } else {
        VelmoraFdSet *set = nullptr;
        int pos = -1;
        if (m_readFdSet && m_readFdSet->getFdCount() > 0 && m_selectorReadIndex >= 0) {
            set = m_readFdSet;
            pos = m_selectorReadIndex;
        } else if (m_writeFdSet && m_writeFdSet->getFdCount() > 0 && m_selectorWriteIndex >= 0) {
            set = m_writeFdSet;
            pos = m_selectorWriteIndex;
        }
        if (!set || pos >= set->getFdCount())
            return nullptr;
        found = findSocketWithFd(set->getNthSocket((unsigned int)pos));
        if (found) {
            found->decRefCount();
        } else {
            int id = set->getNthObjectId((unsigned int)pos);
            if (id >= 0) {
                found = findSocketWithObjectId(id);
                if (found)
                    found->decRefCount();
            }
        }
    }
    if (found)
        found->incRefCount();
    return found;
}

ClsSocket *ClsSocket::findSocketWithFd(long long handle)
{
    CritSecExitor cs(*this);
    int n = m_setMembers ? m_setMembers->getSize() : 0;
    if (SetHandles *c = currentSetHandles()) {
        // The first member with the handle, from the arrays; checked against the member.
        for (size_t k = 0; k < c->memberFds.size(); ++k) {
            if (c->memberFds[k] != handle)
                continue;
            ClsSocket *m = static_cast<ClsSocket *>(m_setMembers->elementAt((int)k));
            if (m && m->m_sock2 == c->conns[k]) {
                m->incRefCount();
                return m;
            }
            break;
        }
    }
    for (int i = 0; i < n; ++i) {
        ClsSocket *m = static_cast<ClsSocket *>(m_setMembers->elementAt(i));
        if (m && m->m_sock2 && socketHandleOf(m->m_sock2) == handle) {
            m->incRefCount();
            return m;
        }
    }
    return nullptr;
}

ClsSocket *ClsSocket::findSocketWithObjectId(int id)
{
    CritSecExitor cs(*this);
    int n = m_setMembers ? m_setMembers->getSize() : 0;
    for (int i = 0; i < n; ++i) {
        ClsSocket *m = static_cast<ClsSocket *>(m_setMembers->elementAt(i));
        if (m && m->m_objectId == id) {
            m->incRefCount();
            return m;
        }
    }
    return nullptr;
}

int ClsSocket::buildFdSet(VelmoraFdSet &fdSet) { return buildFdSetX(fdSet, false); }

// One walk over the members: each member's handle, and (for reading) whether bytes already
// wait in its read-ahead buffer. Members with bytes waiting make the set at once; otherwise
// the members without a socket are dropped and every handle goes into the set.
int ClsSocket::buildFdSetX(VelmoraFdSet &fdSet, bool preBuffered)
{
    fdSet.fd_Zero();
    CritSecExitor cs(*this);
    if (!m_setMembers)
        return 0;
    if (SetHandles *c = currentSetHandles())
        return fillFromSetHandles(*c, fdSet, preBuffered);
    // The count before the walk: a change while it runs leaves the arrays untrusted.
    const unsigned int epoch = VelmoraSocket::handleEpoch();
    const int n = m_setMembers->getSize();
    std::vector<std::pair<int, int>> handles;   // handle, object id
    std::vector<Socket2 *> conns;               // parallel to handles
    std::vector<int> gone;                      // positions of members without a socket
    handles.reserve((size_t)n);
    conns.reserve((size_t)n);
    int numBuffered = 0;
    for (int i = 0; i < n; ++i) {
        ClsSocket *m = static_cast<ClsSocket *>(m_setMembers->elementAt(i));
        Socket2 *conn = m ? m->m_sock2 : nullptr;
        long long h = conn ? socketHandleOf(conn) : -1;
        if (h < 0) {
            gone.push_back(i);
            continue;
        }
        if (preBuffered && conn->getRumAlreadyBufferedSize() > 0 && !fdSet.isSet(h) &&
            fdSet.fd_Set(h, m->m_objectId))
            ++numBuffered;
        handles.push_back(std::make_pair((int)h, m->m_objectId));
        conns.push_back(conn);
    }
    if (numBuffered > 0) {
        m_log.LogDataLong("numPreBuffered", numBuffered);
        return -2 - numBuffered;
    }
    for (size_t k = gone.size(); k-- > 0;)
        removeMemberAt(gone[k]);
    // Members sharing one socket appear once, under the first such member's id.
    std::vector<int> sorted;
    sorted.reserve(handles.size());
    for (const auto &p : handles)
        sorted.push_back(p.first);
    std::sort(sorted.begin(), sorted.end());
    const bool shared = std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end();
    const size_t distinct = (size_t)(std::unique(sorted.begin(), sorted.end()) - sorted.begin());
    // A full fd set would silently leave further handles out, and those members would never
    // be reported: the select fails instead.
    if (distinct > VelmoraFdSet::kMaxHandles) {
        m_log.LogError("More sockets in the set than one select can wait on.");
        m_log.LogDataLong("maxSocketsInSet", (long)VelmoraFdSet::kMaxHandles);
        return -1;
    }
    for (const auto &p : handles) {
        bool ok = shared ? fdSet.fd_Set(p.first, p.second) : fdSet.fd_SetDistinct(p.first, p.second);
        if (!ok)
            return -1;
    }
    keepSetHandles(epoch, handles, conns, fdSet);
    return (int)handles.size();
}

// Records what a full walk found (the members left after it dropped the dead ones, and the
// filled fd set) for the selects that follow.
void ClsSocket::keepSetHandles(unsigned int epoch, const std::vector<std::pair<int, int>> &handles,
                               const std::vector<Socket2 *> &conns, const VelmoraFdSet &fdSet)
{
    if (!m_setHandles)
        m_setHandles = new (std::nothrow) SetHandles();
    SetHandles *c = m_setHandles;
    if (!c)
        return;
    c->epoch = epoch;
    c->numMembers = m_setMembers->getSize();
    c->count = (int)handles.size();
    c->fds.clear();
    c->ids.clear();
    c->conns = conns;
    c->memberFds.clear();
    c->memberIds.clear();
    for (const auto &p : handles) {
        c->memberFds.push_back(p.first);
        c->memberIds.push_back(p.second);
    }
    const int numFds = fdSet.getFdCount();
    for (int i = 0; i < numFds; ++i) {
        c->fds.push_back((int)fdSet.getNthSocket((unsigned int)i));
        c->ids.push_back(fdSet.getNthObjectId((unsigned int)i));
    }
    // Every remaining member has a handle: otherwise the arrays would not match the set.
    if (c->numMembers != (int)conns.size())
        c->numMembers = -1;
}

// buildFdSetX from the arrays: the same fd set and count as a walk over unchanged members.
int ClsSocket::fillFromSetHandles(SetHandles &c, VelmoraFdSet &fdSet, bool preBuffered)
{
    if (preBuffered && Socket2::numReadAheadsHoldingBytes() > 0) {
        int numBuffered = 0;
        for (size_t k = 0; k < c.conns.size(); ++k) {
            const int h = c.memberFds[k];
            if (c.conns[k]->readAheadHasBytes() && !fdSet.isSet(h) && fdSet.fd_Set(h, c.memberIds[k]))
                ++numBuffered;
        }
        if (numBuffered > 0) {
            m_log.LogDataLong("numPreBuffered", numBuffered);
            return -2 - numBuffered;
        }
    }
    if (!fdSet.fd_SetAll(c.fds.data(), c.ids.data(), (unsigned int)c.fds.size()))
        return -1;
    return c.count;
}

int ClsSocket::selectX(bool forReading, int timeoutMs, ProgressEvent *ev)
{
    CritSecExitor cs(*this);
    LogContextExitor ctx(*this, forReading ? "SelectForReading" : "SelectForWriting");
    VelmoraFdSet *&fdSet = forReading ? m_readFdSet : m_writeFdSet;
    VelmoraObject::deleteObject(fdSet);
    fdSet = VelmoraFdSet::createNewObject();
    if (!fdSet)
        return -1;
    int n = buildFdSetX(*fdSet, forReading);
    // Members holding bytes already received are ready without waiting.
    if (n <= -2)
        return -2 - n;
    if (n < 0)
        return -1;
    if (n == 0) {
        m_log.LogError("No valid sockets in set for select.");
        return -1;
    }
    ProgressMonitorPtr pmp(ev, (unsigned)m_heartbeatMs.load(), (unsigned)m_percentDoneScale.load(), 0);
    int numReady = 0;
    unsigned int heartbeat = (unsigned int)m_heartbeatMs.load();
    bool ok = fdSet->fdSetSelect(heartbeat, (unsigned int)(timeoutMs < 0 ? 0 : timeoutMs), forReading, false, m_log,
                                 numReady, pmp.getPm());
    if (!ok)
        numReady = -1;
    m_log.LogDataLong("numReady", numReady);
    return numReady;
}

int ClsSocket::get_ReceivedInt()
{
    SelectedMember sel(*this);
    return sel ? sel->get_ReceivedInt() : m_receivedInt;
}

int ClsSocket::get_SendFailReason()
{
    SelectedMember sel(*this);
    return sel ? sel->get_SendFailReason() : m_sendFailReason;
}

int ClsSocket::get_ReceiveFailReason()
{
    SelectedMember sel(*this);
    return sel ? sel->get_ReceiveFailReason() : m_receiveFailReason;
}

int ClsSocket::SelectForReading(int timeoutMs, ProgressEvent *ev) { return selectX(true, timeoutMs, ev); }

int ClsSocket::SelectForWriting(int timeoutMs, ProgressEvent *ev) { return selectX(false, timeoutMs, ev); }

// ---------------- Properties that follow the selection ----------------

// A property of this object or, on a set with a selected member, of that member.
bool ClsSocket::get_LastMethodFailed()
{
    SelectedMember sel(*this);
    return sel ? sel->get_LastMethodFailed() : m_lastMethodFailed;
}

int ClsSocket::get_ObjectId()
{
    SelectedMember sel(*this);
    return sel ? sel->get_ObjectId() : m_objectId;
}

bool ClsSocket::get_KeepAlive()
{
    SelectedMember sel(*this);
    return sel ? sel->get_KeepAlive() : m_keepAlive;
}

bool ClsSocket::get_SoReuseAddr()
{
    SelectedMember sel(*this);
    return sel ? sel->get_SoReuseAddr() : m_soReuseAddr;
}

bool ClsSocket::get_Ssl()
{
    SelectedMember sel(*this);
    return sel ? sel->get_Ssl() : m_ssl;
}

int ClsSocket::get_AcceptFailReason()
{
    SelectedMember sel(*this);
    return sel ? sel->get_AcceptFailReason() : m_acceptFailReason;
}

int ClsSocket::get_MaxReadIdleMs()
{
    SelectedMember sel(*this);
    return sel ? sel->get_MaxReadIdleMs() : m_maxReadIdleMs;
}

int ClsSocket::get_MaxSendIdleMs()
{
    SelectedMember sel(*this);
    return sel ? sel->get_MaxSendIdleMs() : m_maxSendIdleMs;
}

int ClsSocket::get_SendPacketSize()
{
    SelectedMember sel(*this);
    return sel ? sel->get_SendPacketSize() : m_sendPacketSize;
}

int ClsSocket::get_ReceivePacketSize()
{
    SelectedMember sel(*this);
    return sel ? sel->get_ReceivePacketSize() : m_receivePacketSize;
}

bool ClsSocket::get_BigEndian()
{
    SelectedMember sel(*this);
    return sel ? sel->get_BigEndian() : m_bigEndian;
}

int ClsSocket::get_MaxToReceive()
{
    SelectedMember sel(*this);
    return sel ? sel->get_MaxToReceive() : m_maxToReceive;
}

bool ClsSocket::get_KeepSessionLog()
{
    SelectedMember sel(*this);
    return sel ? sel->get_KeepSessionLog() : m_keepSessionLog;
}

void ClsSocket::put_SoReuseAddr(bool v)
{
    SelectedMember sel(*this);
    if (sel)
        sel->put_SoReuseAddr(v);
    else
        m_soReuseAddr = v;
}

void ClsSocket::put_Ssl(bool v)
{
    SelectedMember sel(*this);
    if (sel)
        sel->put_Ssl(v);
    else
        m_ssl = v;
}

void ClsSocket::put_MaxSendIdleMs(int v)
{
    SelectedMember sel(*this);
    if (sel)
        sel->put_MaxSendIdleMs(v);
    else
        m_maxSendIdleMs = v;
}

void ClsSocket::put_SendPacketSize(int v)
{
    SelectedMember sel(*this);
    if (sel)
        sel->put_SendPacketSize(v);
    else
        m_sendPacketSize = v;
}

void ClsSocket::put_ReceivePacketSize(int v)
{
    SelectedMember sel(*this);
    if (sel)
        sel->put_ReceivePacketSize(v);
    else
        m_receivePacketSize = v;
}

void ClsSocket::put_BigEndian(bool v)
{
    SelectedMember sel(*this);
    if (sel)
        sel->put_BigEndian(v);
    else
        m_bigEndian = v;
}

void ClsSocket::put_MaxToReceive(int v)
{
    SelectedMember sel(*this);
    if (sel)
        sel->put_MaxToReceive(v);
    else
        m_maxToReceive = v;
}

void ClsSocket::put_ReceivedInt(int v)
{
    SelectedMember sel(*this);
    if (sel)
        sel->put_ReceivedInt(v);
    else
        m_receivedInt = v;
}

void ClsSocket::put_KeepSessionLog(bool v)
{
    SelectedMember sel(*this);
    if (sel)
        sel->put_KeepSessionLog(v);
    else
        m_keepSessionLog = v;
}

} // namespace velmora
