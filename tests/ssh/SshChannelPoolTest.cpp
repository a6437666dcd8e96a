// The channel pools: checkout counting, the deletion rule, moving closed channels, the SSH
// object's pool keeping the channels of a dropped connection readable.
#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <vector>

#include "foundation/LogBase.h"
#include "ssh/SshChannel.h"
#include "ssh/SshTransport.h"

using namespace velmora;

namespace {
// Only the client number is set, as the pools look channels up by it. The tests hand each channel
// to a pool and never delete it themselves.
SshChannel *newChannel(unsigned int num)
{
    SshChannel *c = SshChannel::createNewObject();
    c->m_clientChannelNum = num;
    return c;
}
} // namespace

TEST(SshChannelPool, CheckoutAndReturn)
{
    ChannelPool pool;
    LogNull log;
    pool.insertNewChannel(newChannel(101));
    // Inserting null must be harmless, and the number 0xFFFFFFFF, used for "no channel", must
    // never match an entry.
    pool.insertNewChannel(nullptr);
    EXPECT_EQ(nullptr, pool.chkoutChannel(0xFFFFFFFF));
    EXPECT_FALSE(pool.channelExists(0xFFFFFFFF, log));
    SshChannel *c = pool.chkoutChannel(101);
    ASSERT_NE(nullptr, c);
    EXPECT_EQ(1u, c->m_checkoutCount);
    pool.returnSshChannel(c);
    // The surplus return checks that the unsigned count stops at 0. If it wrapped to 0xFFFFFFFF,
    // the channel would look checked out forever and could not be deleted.
    pool.returnSshChannel(c);
    EXPECT_EQ(0u, c->m_checkoutCount);
    SshChannelInfo info;
    EXPECT_TRUE(pool.getOpenChannelInfo2(101, info));
    EXPECT_EQ(101u, info.m_clientChannelNum);
    // Reading the info must leave no checkout behind, since the caller gets a filled structure and
    // has nothing to return.
    EXPECT_EQ(0u, c->m_checkoutCount);
}

TEST(SshChannelPool, ReleaseMarksOpenDeletesAfterClose)
{
    ChannelPool pool;
    LogNull log;
    pool.insertNewChannel(newChannel(5));
    // Releasing an open channel only marks it, because the server's CLOSE is still to come.
    // Deletion needs both the mark and m_receivedClose, and it happens in checkMoveClosed.
    EXPECT_TRUE(pool.releaseChannel(5));
    EXPECT_TRUE(pool.channelExists(5, log));
    SshChannel *c = pool.chkoutChannel(5);
    c->m_receivedClose = true;
    pool.returnSshChannel(c);
    pool.checkMoveClosed(log);
    EXPECT_FALSE(pool.channelExists(5, log));
}

TEST(SshChannelPool, ClosedWhileCheckedOutIsDeletedLater)
{
    ChannelPool pool;
    LogNull log;
    pool.insertNewChannel(newChannel(7));
    pool.insertNewChannel(newChannel(8));
    SshChannel *c = pool.chkoutChannel(7);
    c->m_receivedClose = true;
    pool.checkMoveClosed(log); // checked out: moves to the closed array
    EXPECT_EQ(1, pool.numOpenChannels());
    EXPECT_TRUE(pool.channelExists(7, log));
    EXPECT_TRUE(pool.releaseChannel(7)); // still checked out: delete pending
    // Reading through c is still valid because the checkout holds off the deletion; the release
    // only records that it is due.
    EXPECT_TRUE(c->m_deletePending);
    pool.returnSshChannel(c);
    // The next deletion pass, for any number, removes it.
    pool.releaseChannel(12345);
    EXPECT_FALSE(pool.channelExists(7, log));
    // A channel that received CLOSE but was neither released nor closed here stays findable.
    SshChannel *d = pool.chkoutChannel(8);
    d->m_receivedClose = true;
    // The four unread bytes show why a closed channel is kept: its data may arrive before the
    // CLOSE and be read after it.
    d->m_dataPickup.append("left", 4);
    pool.returnSshChannel(d);
    pool.checkMoveClosed(log);
    SshChannel *again = pool.chkoutChannel(8);
    ASSERT_NE(nullptr, again);
    EXPECT_EQ(4u, again->m_dataPickup.getSize());
    pool.returnSshChannel(again);
    ExtIntArray set;
    set.append(8);
    unsigned int found = 0;
    // The set lookup reports channel 8 as closed although the checkout above could still find it,
    // so a caller can learn of the close and then collect the remaining data.
    EXPECT_TRUE(pool.findClosedInSet(set, found));
    EXPECT_EQ(8u, found);
}

TEST(SshChannelPool, InvalidChannelIsNotHandedOut)
{
    ChannelPool pool;
    SshChannel *c = newChannel(9);
    pool.insertNewChannel(c);
    c->m_magic = 0; // as a corrupted or freed object would look
    EXPECT_EQ(nullptr, pool.chkoutChannel(9));
    EXPECT_EQ(nullptr, pool.chkoutNthOpenChannel(0));
    // The valid mark is put back before the pool goes out of scope, so that its cleanup meets a
    // proper channel object.
    c->m_magic = SshChannel::kMagic;
}

TEST(SshChannelPool, DisconnectedChannelsStayReadable)
{
    SshTransport *t = SshTransport::createNewSshTransport();
    ChannelPool2 pool2;
    LogNull log;
    pool2.initWithSshTranport(t);
    t->m_channelPool.insertNewChannel(newChannel(200));
    t->m_channelPool.insertNewChannel(newChannel(201));
    EXPECT_TRUE(pool2.isChannelOpen(200, log));
    // The move empties the transport's pool and keeps the channels in pool2, marked as
    // disconnected. From then on a checkout by number still works while isChannelOpen says no, so
    // finding a channel does not mean that it can be used for sending.
    pool2.moveAllToDisconnected();
    EXPECT_EQ(0, t->m_channelPool.numOpenChannels());
    SshChannel *c = pool2.chkoutChannel(200);
    ASSERT_NE(nullptr, c);
    EXPECT_TRUE(c->m_disconnected);
    EXPECT_FALSE(pool2.isChannelOpen(200, log));
    pool2.returnSshChannel(c);
    ExtIntArray set;
    set.append(201);
    unsigned int found = 0;
    EXPECT_TRUE(pool2.findClosedOrDisonnectedInSet(set, found));
    EXPECT_EQ(201u, found);
    // With no transport a release drops the disconnected channel (nothing is sent); the
    // other stays readable.
    EXPECT_TRUE(pool2.releaseChannel(200));
    EXPECT_EQ(nullptr, pool2.chkoutChannel(200));
    // The first release removed the channel at once, so a second one finds nothing and reports
    // false.
    EXPECT_FALSE(pool2.releaseChannel(200));
    SshChannel *other = pool2.chkoutChannel(201);
    EXPECT_NE(nullptr, other);
    pool2.returnSshChannel(other);
    t->decRefCount();
}

TEST(SshChannelPool, ChannelNumbersUniqueAcrossThreads)
{
    std::vector<unsigned int> nums[4];
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i)
        threads.emplace_back([&nums, i] {
            for (int k = 0; k < 1000; ++k)
                nums[i].push_back(SshChannel::nextClientChannelNum());
        });
    for (auto &th : threads)
        th.join();
    std::set<unsigned int> all;
    for (auto &v : nums)
        all.insert(v.begin(), v.end());
    // The set drops duplicates, so 4 x 1000 entries remain only if no number was given out twice.
    EXPECT_EQ(4000u, all.size());
    EXPECT_GE(*all.begin(), 100u);
}
