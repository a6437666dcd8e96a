// The SSH channel model (RFC 4254 section 5): one channel (SshChannel), a snapshot of it
// (SshChannelInfo), the channel table of one transport (ChannelPool), the SSH object's pool
// over it with the channels of dropped connections (ChannelPool2), and the guard that returns
// a borrowed channel (SshChannelReturn).
//
// Nobody keeps a channel pointer across calls: callers look a channel up by number, check it
// out (the pool counts borrowers), use it and return it. A pool deletes a channel only when
// nobody has it checked out; a channel finished while checked out is marked delete-pending
// and deleted by the next deletion pass after it is returned. A channel whose validity magic
// is gone is never handed out: the lookup fails instead.
//
// Locks: each pool has its own; ChannelPool2's lock is taken before the transport pool's.
// The transport's own lock comes before its pool's lock. Channel flags, windows and buffers
// change only under the transport's lock.
#pragma once

#include <atomic>

#include "foundation/DataBuffer.h"
#include "foundation/ExtIntArray.h"
#include "foundation/ExtPtrArray.h"
#include "foundation/StringBuffer.h"
#include "foundation/VelmoraCritSec.h"
#include "foundation/VelmoraObject.h"

namespace velmora {

class LogBase;
class SshReadParams;
class SshTransport;

class SshChannel : public NonRefCountedObj {
public:
    static const unsigned int kMagic = 0xA611CBBC;

    SshChannel();
    ~SshChannel() override;
    static SshChannel *createNewObject();

    bool assertValid() const { return m_magic == kMagic; }
    bool noMoreDataComing() const
    {
        return m_receivedEof || m_receivedClose || m_receivedExitSignal || m_receivedExitStatus || m_disconnected;
    }
    void logSshChannelInfo(LogBase &log);

    unsigned int m_checkoutCount;
    bool m_deletePending;
    unsigned int m_magic;
    bool m_markedForRelease;
    // A read that waits for more of this channel's data (until a pattern, CLOSE or EOF) is
    // running: the receive window keeps opening however much is unread, since holding it
    // would stop the very data the reader waits for.
    bool m_readerWaiting = false;
    // A quick command's channel whose completion has not been reported yet: kept when closed.
    bool m_keepUntilReported = false;
    // 1 the SFTP client's session channel, 2 a channel of the SSH object, 4 a tunnel channel.
    int m_channelKind;
    StringBuffer m_channelType;
    unsigned int m_clientChannelNum;
    unsigned int m_clientInitialWindowSize;
    unsigned int m_clientMaxPacketSize;
    unsigned int m_serverChannelNum;
    unsigned int m_serverInitialWindowSize;
    unsigned int m_serverMaxPacketSize;
    unsigned int m_clientWinSize;
    unsigned int m_serverWinSize;
    DataBuffer m_dataPickup;
    DataBuffer m_exDataPickup;
    bool m_receivedEof, m_receivedClose, m_sentEof, m_sentClose, m_disconnected;
    bool m_receivedExitStatus, m_receivedExitSignal;
    unsigned int m_exitStatus;
    StringBuffer m_signalName;
    bool m_coreDumped;
    StringBuffer m_errorMessage;
    StringBuffer m_x11Address;
    unsigned int m_x11Port;
    StringBuffer m_directTcpHost;
    unsigned int m_directTcpPort;

    // The next client channel number of the process (starts at 100); one atomic step per
    // channel so that two transports never get the same number.
    static unsigned int nextClientChannelNum();

private:
    static std::atomic<unsigned int> s_nextClientChannelNum;
};

class SshChannelInfo {
public:
    SshChannelInfo();
    virtual ~SshChannelInfo() {}
    void loadChannelInfo(const SshChannel &ch);

    unsigned int m_clientChannelNum, m_clientMaxPacketSize, m_serverChannelNum, m_serverMaxPacketSize;
    unsigned int m_serverInitialWindowSize, m_clientWinSize, m_serverWinSize;
    bool m_receivedEof, m_receivedClose, m_sentEof, m_sentClose, m_disconnected, m_receivedExitStatus,
        m_receivedExitSignal;
};

// Optional handler of channel messages during a read (none is attached in this library).
class SshChannelMessageHandler {
public:
    virtual ~SshChannelMessageHandler() {}
    virtual void handleChannelMessage(SshReadParams &, SshChannel &, LogBase &) {}
};

class ChannelPool : public VelmoraObject {
public:
    ChannelPool();
    ~ChannelPool() override;

    void insertNewChannel(SshChannel *ch);
    SshChannel *chkoutChannel(unsigned int num);
    SshChannel *chkoutOpenChannel2(unsigned int num);
    SshChannel *chkoutCurrentChannel(unsigned int num);
    SshChannel *chkoutNthOpenChannel(int index);
    void returnSshChannel(SshChannel *ch);
    bool channelExists(unsigned int num, LogBase &log);
    int numOpenChannels();
    bool getOpenChannelInfo2(unsigned int num, SshChannelInfo &info);
    bool releaseChannel(unsigned int num);
    void checkMoveClosed(LogBase &log);
    bool findClosedInSet(ExtIntArray &nums, unsigned int &numOut);
    // Marks every channel disconnected and hands them all to dest (which takes them over).
    void moveAllToDisconnected(ExtPtrArray &dest);
    void disposeAll();
    void logChannels(LogBase &log);

    // The deletion rule over one array (see the .cpp); true when num was found.
    static bool deleteChannel(ExtPtrArray &arr, unsigned int num);

    VelmoraCritSec m_cs;
    ExtPtrArray m_openChannels;
    ExtPtrArray m_closedChannels;

private:
    static SshChannel *findIn(ExtPtrArray &arr, unsigned int num);
    // The channel of that number, open ones first (under the lock).
    SshChannel *findAny(unsigned int num);
};

class ChannelPool2 : public VelmoraObject {
public:
    ChannelPool2();
    ~ChannelPool2() override;

    void initWithSshTranport(SshTransport *t);
    SshChannel *chkoutChannel(unsigned int num);
    SshChannel *chkoutOpenChannel2(unsigned int num);
    SshChannel *chkoutCurrentChannel(unsigned int num);
    SshChannel *chkoutNthOpenChannel(int index);
    int numOpenChannels();
    bool getOpenChannelInfo2(unsigned int num, SshChannelInfo &info);
    void checkMoveClosed(LogBase &log);
    void returnSshChannel(SshChannel *ch);
    bool isChannelOpen(unsigned int num, LogBase &log);
    bool channelExists(unsigned int num, LogBase &log);
    bool findClosedOrDisonnectedInSet(ExtIntArray &nums, unsigned int &numOut);
    bool releaseChannel(unsigned int num);
    void moveAllToDisconnected();
    void disposeAll();

    VelmoraCritSec m_cs;
    ChannelPool *m_transportPool;
    SshTransport *m_transportRef;
    ExtPtrArray m_disconnectedChannels;
};

// Returns a borrowed channel to its pool when the scope ends.
class SshChannelReturn {
public:
    SshChannelReturn() : m_pool(nullptr), m_pool2(nullptr), m_channel(nullptr) {}
    SshChannelReturn(ChannelPool *pool, SshChannel *ch) : m_pool(pool), m_pool2(nullptr), m_channel(ch) {}
    SshChannelReturn(ChannelPool2 *pool, SshChannel *ch) : m_pool(nullptr), m_pool2(pool), m_channel(ch) {}
    ~SshChannelReturn()
    {
        if (m_channel && m_pool)
            m_pool->returnSshChannel(m_channel);
        if (m_channel && m_pool2)
            m_pool2->returnSshChannel(m_channel);
    }
    ChannelPool *m_pool;
    ChannelPool2 *m_pool2;
    SshChannel *m_channel;

private:
    SshChannelReturn(const SshChannelReturn &) = delete;
    SshChannelReturn &operator=(const SshChannelReturn &) = delete;
};

} // namespace velmora
