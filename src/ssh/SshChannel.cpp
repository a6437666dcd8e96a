// The SSH channel model: channels, snapshots, the transport's channel table and the SSH
// object's pool over it.
#include "ssh/SshChannel.h"

#include <new>

#include "foundation/LogBase.h"
#include "ssh/SshTransport.h"

namespace velmora {

std::atomic<unsigned int> SshChannel::s_nextClientChannelNum(100);

unsigned int SshChannel::nextClientChannelNum() { return s_nextClientChannelNum.fetch_add(1); }

SshChannel::SshChannel()
    : m_checkoutCount(0), m_deletePending(false), m_magic(kMagic), m_markedForRelease(false), m_channelKind(0),
      m_clientChannelNum(0), m_clientInitialWindowSize(2097152), m_clientMaxPacketSize(32768), m_serverChannelNum(0),
      m_serverInitialWindowSize(0), m_serverMaxPacketSize(0), m_clientWinSize(2097152), m_serverWinSize(0),
      m_receivedEof(false), m_receivedClose(false), m_sentEof(false), m_sentClose(false), m_disconnected(false),
      m_receivedExitStatus(false), m_receivedExitSignal(false), m_exitStatus(0), m_coreDumped(false), m_x11Port(0),
      m_directTcpPort(0)
{}

SshChannel::~SshChannel()
{
    m_magic = 0;
    m_clientChannelNum = m_serverChannelNum = 0xFFFFFFFF;
    m_clientInitialWindowSize = m_clientMaxPacketSize = m_serverInitialWindowSize = m_serverMaxPacketSize = 0;
    m_clientWinSize = m_serverWinSize = 0;
    m_dataPickup.clearWithDeallocate();
    m_exDataPickup.clearWithDeallocate();
}

SshChannel *SshChannel::createNewObject() { return new (std::nothrow) SshChannel(); }

void SshChannel::logSshChannelInfo(LogBase &log)
{
    LogContextExitor ctx(log, "sshChannelInfo");
    log.LogDataUint32("clientChannelNum", m_clientChannelNum);
    log.LogDataUint32("serverChannelNum", m_serverChannelNum);
    log.LogDataSb("channelType", m_channelType);
    log.LogDataUint32("clientWinSize", m_clientWinSize);
    log.LogDataUint32("serverWinSize", m_serverWinSize);
    log.LogDataUint32("dataPickupSize", m_dataPickup.getSize());
    log.LogDataUint32("exDataPickupSize", m_exDataPickup.getSize());
    log.LogDataBool("receivedEof", m_receivedEof);
    log.LogDataBool("receivedClose", m_receivedClose);
    log.LogDataBool("sentClose", m_sentClose);
    log.LogDataBool("disconnected", m_disconnected);
    log.LogDataBool("receivedExitStatus", m_receivedExitStatus);
    log.LogDataBool("receivedExitSignal", m_receivedExitSignal);
    if (m_receivedExitStatus)
        log.LogDataUint32("m_exitStatus", m_exitStatus);
}

SshChannelInfo::SshChannelInfo()
    : m_clientChannelNum(0), m_clientMaxPacketSize(32768), m_serverChannelNum(0), m_serverMaxPacketSize(0),
      m_serverInitialWindowSize(0), m_clientWinSize(2097152), m_serverWinSize(0), m_receivedEof(false),
      m_receivedClose(false), m_sentEof(false), m_sentClose(false), m_disconnected(false), m_receivedExitStatus(false),
      m_receivedExitSignal(false)
{}

void SshChannelInfo::loadChannelInfo(const SshChannel &ch)
{
    m_clientChannelNum = ch.m_clientChannelNum;
    m_clientMaxPacketSize = ch.m_clientMaxPacketSize;
    m_serverChannelNum = ch.m_serverChannelNum;
    m_serverMaxPacketSize = ch.m_serverMaxPacketSize;
    m_serverInitialWindowSize = ch.m_serverInitialWindowSize;
    m_clientWinSize = ch.m_clientWinSize;
    m_serverWinSize = ch.m_serverWinSize;
    m_receivedEof = ch.m_receivedEof;
    m_receivedClose = ch.m_receivedClose;
    m_sentEof = ch.m_sentEof;
    m_sentClose = ch.m_sentClose;
    m_disconnected = ch.m_disconnected;
    m_receivedExitStatus = ch.m_receivedExitStatus;
    m_receivedExitSignal = ch.m_receivedExitSignal;
}

// ---------------------------------------------------------------- ChannelPool

static SshChannel *channelAt(const ExtPtrArray &arr, int i) { return static_cast<SshChannel *>(arr.elementAt(i)); }

ChannelPool::ChannelPool() {}

ChannelPool::~ChannelPool() { disposeAll(); }

SshChannel *ChannelPool::findIn(ExtPtrArray &arr, unsigned int num)
{
    for (int i = arr.getSize() - 1; i >= 0; --i) {
        SshChannel *ch = channelAt(arr, i);
        if (ch && ch->m_clientChannelNum == num)
            return ch;
    }
    return nullptr;
}

// A found channel is handed out only while its magic is intact.
static SshChannel *checkOut(SshChannel *ch)
{
    if (!ch || !ch->assertValid())
        return nullptr;
    ++ch->m_checkoutCount;
    return ch;
}

void ChannelPool::insertNewChannel(SshChannel *ch)
{
    if (!ch)
        return;
    CritSecExitor cs(m_cs);
    m_openChannels.appendPtr(ch);
}

SshChannel *ChannelPool::findAny(unsigned int num)
{
    SshChannel *ch = findIn(m_openChannels, num);
    return ch ? ch : findIn(m_closedChannels, num);
}

SshChannel *ChannelPool::chkoutChannel(unsigned int num)
{
    if (num == 0xFFFFFFFF)
        return nullptr;
    CritSecExitor cs(m_cs);
    return checkOut(findAny(num));
}

SshChannel *ChannelPool::chkoutOpenChannel2(unsigned int num)
{
    if (num == 0xFFFFFFFF)
        return nullptr;
    CritSecExitor cs(m_cs);
    return checkOut(findIn(m_openChannels, num));
}

SshChannel *ChannelPool::chkoutCurrentChannel(unsigned int num)
{
    if (num == 0xFFFFFFFF)
        return nullptr;
    CritSecExitor cs(m_cs);
    SshChannel *ch = findAny(num);
    if (!ch || ch->m_disconnected)
        return nullptr;
    return checkOut(ch);
}

SshChannel *ChannelPool::chkoutNthOpenChannel(int index)
{
    CritSecExitor cs(m_cs);
    if (index < 0 || index >= m_openChannels.getSize())
        return nullptr;
    return checkOut(channelAt(m_openChannels, index));
}

void ChannelPool::returnSshChannel(SshChannel *ch)
{
    if (!ch)
        return;
    CritSecExitor cs(m_cs);
    if (ch->m_checkoutCount)
        --ch->m_checkoutCount;
}

bool ChannelPool::channelExists(unsigned int num, LogBase &)
{
    if (num == 0xFFFFFFFF)
        return false;
    CritSecExitor cs(m_cs);
    return findAny(num) != nullptr;
}

int ChannelPool::numOpenChannels()
{
    CritSecExitor cs(m_cs);
    return m_openChannels.getSize();
}

bool ChannelPool::getOpenChannelInfo2(unsigned int num, SshChannelInfo &info)
{
    if (num == 0xFFFFFFFF)
        return false;
    CritSecExitor cs(m_cs);
    SshChannel *ch = checkOut(findIn(m_openChannels, num));
    if (!ch)
        return false;
    info.loadChannelInfo(*ch);
    --ch->m_checkoutCount;
    return true;
}

// Walks from the last element to the first:
//   1. delete-pending and not checked out: removed and deleted, whatever its number;
//   2. delete-pending and checked out: left (a match still counts as found);
//   3. otherwise, a match: checked out -> delete-pending; not checked out -> deleted.
bool ChannelPool::deleteChannel(ExtPtrArray &arr, unsigned int num)
{
    bool found = false;
    for (int i = arr.getSize() - 1; i >= 0; --i) {
        SshChannel *ch = channelAt(arr, i);
        if (!ch)
            continue;
        if (ch->m_deletePending) {
            if (ch->m_checkoutCount == 0) {
                arr.removeAt(i);
                delete ch;
            } else if (ch->m_clientChannelNum == num) {
                found = true;
            }
            continue;
        }
        if (ch->m_clientChannelNum != num)
            continue;
        found = true;
        if (ch->m_checkoutCount) {
            ch->m_deletePending = true;
        } else {
            arr.removeAt(i);
            delete ch;
        }
    }
    return found;
}

bool ChannelPool::releaseChannel(unsigned int num)
{
    if (num == 0xFFFFFFFF)
        return false;
    CritSecExitor cs(m_cs);
    bool found = false;
    for (int i = 0; i < m_openChannels.getSize(); ++i) {
        SshChannel *ch = channelAt(m_openChannels, i);
        if (ch && ch->m_clientChannelNum == num) {
            ch->m_markedForRelease = true;
            found = true;
        }
    }
    if (deleteChannel(m_closedChannels, num))
        found = true;
    return found;
}

// A closed channel whose received data has not been taken stays until a reader takes it (or
// the application releases the channel): deleting it would lose that data. So does one whose
// end has not been reported to its owner yet.
static bool keepForReader(const SshChannel &ch)
{
    return !ch.m_markedForRelease &&
           (ch.m_keepUntilReported || ch.m_dataPickup.getSize() != 0 || ch.m_exDataPickup.getSize() != 0);
}

void ChannelPool::checkMoveClosed(LogBase &)
{
    CritSecExitor cs(m_cs);
    for (int i = m_openChannels.getSize() - 1; i >= 0; --i) {
        SshChannel *ch = channelAt(m_openChannels, i);
        if (!ch) {
            m_openChannels.removeAt(i);
            continue;
        }
        if (!ch->m_receivedClose)
            continue;
        m_openChannels.removeAt(i);
        if (ch->m_checkoutCount || keepForReader(*ch) || (!ch->m_markedForRelease && !ch->m_sentClose))
            m_closedChannels.appendPtr(ch);
        else
            delete ch;
    }
    for (int i = m_closedChannels.getSize() - 1; i >= 0; --i) {
        SshChannel *ch = channelAt(m_closedChannels, i);
        if (!ch) {
            m_closedChannels.removeAt(i);
            continue;
        }
        if (!(ch->m_receivedClose && ch->m_sentClose) || keepForReader(*ch))
            continue;
        if (ch->m_checkoutCount == 0) {
            m_closedChannels.removeAt(i);
            delete ch;
        } else {
            ch->m_deletePending = true;
        }
    }
}

static bool inSet(ExtIntArray &nums, unsigned int n)
{
    for (int i = 0; i < nums.getSize(); ++i)
        if ((unsigned int)nums.elementAt(i) == n)
            return true;
    return false;
}

bool ChannelPool::findClosedInSet(ExtIntArray &nums, unsigned int &numOut)
{
    CritSecExitor cs(m_cs);
    for (ExtPtrArray *arr : {&m_closedChannels, &m_openChannels}) {
        for (int i = 0; i < arr->getSize(); ++i) {
            SshChannel *ch = channelAt(*arr, i);
            if (ch && ch->m_receivedClose && inSet(nums, ch->m_clientChannelNum)) {
                numOut = ch->m_clientChannelNum;
                return true;
            }
        }
    }
    return false;
}

void ChannelPool::moveAllToDisconnected(ExtPtrArray &dest)
{
    CritSecExitor cs(m_cs);
    for (ExtPtrArray *arr : {&m_openChannels, &m_closedChannels}) {
        for (int i = arr->getSize() - 1; i >= 0; --i) {
            SshChannel *ch = channelAt(*arr, i);
            if (!ch)
                continue;
            ch->m_disconnected = true;
            dest.appendPtr(ch);
        }
        arr->removeAll();
    }
}

void ChannelPool::disposeAll()
{
    CritSecExitor cs(m_cs);
    for (ExtPtrArray *arr : {&m_openChannels, &m_closedChannels}) {
        for (int i = 0; i < arr->getSize(); ++i)
            delete channelAt(*arr, i);
        arr->removeAll();
    }
}

void ChannelPool::logChannels(LogBase &log)
{
    CritSecExitor cs(m_cs);
    const char *names[] = {"openChannels", "closedChannels"};
    ExtPtrArray *arrs[] = {&m_openChannels, &m_closedChannels};
    for (int a = 0; a < 2; ++a) {
        LogContextExitor ctx(log, names[a]);
        log.LogDataLong("numChannels", arrs[a]->getSize());
        for (int i = 0; i < arrs[a]->getSize(); ++i) {
            SshChannel *ch = channelAt(*arrs[a], i);
            if (!ch)
                continue;
            StringBuffer sb;
            sb.append(ch->m_clientChannelNum);
            sb.append(", eof=");
            sb.append(ch->m_receivedEof ? "true" : "false");
            sb.append(", closed=");
            sb.append(ch->m_receivedClose ? "true" : "false");
            sb.append(", sentClose=");
            sb.append(ch->m_sentClose ? "true" : "false");
            sb.append(", discon=");
            sb.append(ch->m_disconnected ? "true" : "false");
            sb.append(", markedForRelease=");
            sb.append(ch->m_markedForRelease ? "true" : "false");
            log.LogDataSb("SshChannel", sb);
        }
    }
}

// ---------------------------------------------------------------- ChannelPool2

ChannelPool2::ChannelPool2() : m_transportPool(nullptr), m_transportRef(nullptr) {}

ChannelPool2::~ChannelPool2() { disposeAll(); }

void ChannelPool2::initWithSshTranport(SshTransport *t)
{
    if (!t)
        return;
    CritSecExitor cs(m_cs);
    t->incRefCount();
    if (m_transportRef)
        m_transportRef->decRefCount();
    m_transportRef = t;
    m_transportPool = &t->m_channelPool;
}

SshChannel *ChannelPool2::chkoutChannel(unsigned int num)
{
    if (num == 0xFFFFFFFF)
        return nullptr;
    CritSecExitor cs(m_cs);
    if (m_transportPool) {
        SshChannel *ch = m_transportPool->chkoutChannel(num);
        if (ch)
            return ch;
    }
    for (int i = 0; i < m_disconnectedChannels.getSize(); ++i) {
        SshChannel *ch = channelAt(m_disconnectedChannels, i);
        if (ch && ch->m_clientChannelNum == num && ch->assertValid()) {
            ch->m_disconnected = true;
            ++ch->m_checkoutCount;
            return ch;
        }
    }
    return nullptr;
}

SshChannel *ChannelPool2::chkoutOpenChannel2(unsigned int num)
{
    CritSecExitor cs(m_cs);
    return m_transportPool ? m_transportPool->chkoutOpenChannel2(num) : nullptr;
}

SshChannel *ChannelPool2::chkoutCurrentChannel(unsigned int num)
{
    CritSecExitor cs(m_cs);
    return m_transportPool ? m_transportPool->chkoutCurrentChannel(num) : nullptr;
}

SshChannel *ChannelPool2::chkoutNthOpenChannel(int index)
{
    CritSecExitor cs(m_cs);
    return m_transportPool ? m_transportPool->chkoutNthOpenChannel(index) : nullptr;
}

int ChannelPool2::numOpenChannels()
{
    CritSecExitor cs(m_cs);
    return m_transportPool ? m_transportPool->numOpenChannels() : 0;
}

bool ChannelPool2::getOpenChannelInfo2(unsigned int num, SshChannelInfo &info)
{
    CritSecExitor cs(m_cs);
    return m_transportPool && m_transportPool->getOpenChannelInfo2(num, info);
}

void ChannelPool2::checkMoveClosed(LogBase &log)
{
    CritSecExitor cs(m_cs);
    if (m_transportPool)
        m_transportPool->checkMoveClosed(log);
}

void ChannelPool2::returnSshChannel(SshChannel *ch)
{
    if (!ch)
        return;
    CritSecExitor cs(m_cs);
    if (m_transportPool) {
        m_transportPool->returnSshChannel(ch);
        return;
    }
    if (ch->m_checkoutCount)
        --ch->m_checkoutCount;
}

bool ChannelPool2::isChannelOpen(unsigned int num, LogBase &)
{
    CritSecExitor cs(m_cs);
    if (!m_transportPool)
        return false;
    SshChannel *ch = m_transportPool->chkoutOpenChannel2(num);
    if (!ch)
        return false;
    const bool open = !ch->m_receivedClose && !ch->m_sentClose && !ch->m_disconnected;
    m_transportPool->returnSshChannel(ch);
    return open;
}

bool ChannelPool2::channelExists(unsigned int num, LogBase &log)
{
    if (num == 0xFFFFFFFF)
        return false;
    CritSecExitor cs(m_cs);
    for (int i = 0; i < m_disconnectedChannels.getSize(); ++i) {
        SshChannel *ch = channelAt(m_disconnectedChannels, i);
        if (ch && ch->m_clientChannelNum == num)
            return true;
    }
    return m_transportPool && m_transportPool->channelExists(num, log);
}

bool ChannelPool2::findClosedOrDisonnectedInSet(ExtIntArray &nums, unsigned int &numOut)
{
    CritSecExitor cs(m_cs);
    if (m_transportPool && m_transportPool->findClosedInSet(nums, numOut))
        return true;
    for (int i = 0; i < m_disconnectedChannels.getSize(); ++i) {
        SshChannel *ch = channelAt(m_disconnectedChannels, i);
        if (ch && inSet(nums, ch->m_clientChannelNum)) {
            numOut = ch->m_clientChannelNum;
            return true;
        }
    }
    return false;
}

// A channel of an earlier connection is dropped whether or not a transport is there now:
// nothing is sent for it, and a handle that reconnects many times must be able to free them.
bool ChannelPool2::releaseChannel(unsigned int num)
{
    if (num == 0xFFFFFFFF)
        return false;
    CritSecExitor cs(m_cs);
    if (m_transportPool && m_transportPool->releaseChannel(num))
        return true;
    return ChannelPool::deleteChannel(m_disconnectedChannels, num);
}

void ChannelPool2::moveAllToDisconnected()
{
    CritSecExitor cs(m_cs);
    if (!m_transportPool)
        return;
    const int kept = m_disconnectedChannels.getSize();
    m_transportPool->moveAllToDisconnected(m_disconnectedChannels);
    // A channel its owner already released holds nothing anyone will read: it goes now
    // instead of waiting in the disconnected list for a ChannelRelease that came before.
    for (int i = m_disconnectedChannels.getSize() - 1; i >= kept; --i) {
        SshChannel *ch = channelAt(m_disconnectedChannels, i);
        if (ch && ch->m_markedForRelease && ch->m_checkoutCount == 0) {
            m_disconnectedChannels.removeAt(i);
            delete ch;
        }
    }
    m_transportPool = nullptr;
    if (m_transportRef)
        m_transportRef->decRefCount();
    m_transportRef = nullptr;
}

void ChannelPool2::disposeAll()
{
    CritSecExitor cs(m_cs);
    if (m_transportPool)
        m_transportPool->disposeAll();
    m_transportPool = nullptr;
    for (int i = 0; i < m_disconnectedChannels.getSize(); ++i)
        delete channelAt(m_disconnectedChannels, i);
    m_disconnectedChannels.removeAll();
    if (m_transportRef)
        m_transportRef->decRefCount();
    m_transportRef = nullptr;
}

} // namespace velmora
