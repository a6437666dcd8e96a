// Socket sets: a full set of 512, handles above 1023 (poll has no fd_set limit), the ids of
// the ready handles, and the single-socket waits on such handles.
#include "NetTestUtil.h"

#include <sys/resource.h>

#include "foundation/LogBase.h"
#include "net/SocketParams.h"
#include "net/VelmoraFdSet.h"
#include "net/VelmoraSocket.h"
#include "common/TestSkip.h"

using namespace velmora;

namespace {

// n socket pairs; the read ends are moved to descriptors from minFd on when minFd > 0.
struct Pairs {
    // Construction stops at the first failed socketpair, so fewer than n pairs may exist; callers
    // check the vector sizes before indexing.
    Pairs(int n, int minFd)
    {
        for (int i = 0; i < n; ++i) {
            int sv[2];
            if (socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0)
                break;
            if (minFd > 0) {
                // F_DUPFD gives the lowest free descriptor at or above minFd. Closing the original
                // frees its low number for the next pair, so only the write ends pile up in the
                // low range: with n = 512 and minFd = 1100 they stay well below the read ends.
                int moved = fcntl(sv[0], F_DUPFD, minFd);
                close(sv[0]);
                sv[0] = moved;
            }
            readEnds.push_back(sv[0]);
            writeEnds.push_back(sv[1]);
        }
    }
    // The struct owns both ends of every pair, so tests must not close these descriptors
    // themselves.
    ~Pairs()
    {
        for (int fd : readEnds)
            close(fd);
        for (int fd : writeEnds)
            close(fd);
    }
    std::vector<int> readEnds, writeEnds;
};

// Each handle gets the id 1000 plus its index, so an id that comes back tells which pair it
// belongs to. The function is void because the ASSERT macros return from it; a failure here does
// not by itself stop the calling test.
void checkReadyIds(Pairs &pairs)
{
    ASSERT_EQ(512u, pairs.readEnds.size());
    VelmoraFdSet set;
    for (int i = 0; i < 512; ++i)
        ASSERT_TRUE(set.fd_Set(pairs.readEnds[i], 1000 + i));
    EXPECT_EQ(512, set.getFdCount());
    // A handle already held adds no id; a 513th distinct one is silently not added.
    EXPECT_TRUE(set.fd_Set(pairs.readEnds[7], 99));
    int extra[2];
    ASSERT_EQ(0, socketpair(AF_UNIX, SOCK_STREAM, 0, extra));
    EXPECT_TRUE(set.fd_Set(extra[0], 5000));
    // The return value does not show that the 513th handle was left out; only the unchanged count
    // does.
    EXPECT_EQ(512, set.getFdCount());
    EXPECT_FALSE(set.fd_Set(-1, 1));

    // Index 511 is the last slot of the full set, so the scan has to reach its very end.
    const int ready[] = {3, 100, 511};
    for (int i : ready)
        ASSERT_EQ(1, write(pairs.writeEnds[i], "x", 1));
    LogNull log;
    int numReady = -1;
    ASSERT_TRUE(set.fdSetSelect(100, 2000, true, false, log, numReady, nullptr));
    ASSERT_EQ(3, numReady);
    // The select reduces the set to the ready handles, kept in the order they were added. For k =
    // 1 the loop expects the handle of pair 100 with id 1100.
    ASSERT_EQ(3, set.getFdCount());
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(pairs.readEnds[ready[k]], set.getNthSocket(k));
        EXPECT_EQ(1000 + ready[k], set.getNthObjectId(k));
    }
    EXPECT_EQ(-1, set.getNthObjectId(3));
    EXPECT_EQ(-1, set.getNthSocket(3));
    EXPECT_TRUE(set.isSet(pairs.readEnds[100]));
    // Pair 101 was in the set before the select but had nothing to read, so it was dropped.
    EXPECT_FALSE(set.isSet(pairs.readEnds[101]));
    close(extra[0]);
    close(extra[1]);
}

} // namespace

TEST(FdSet, FullSetGivesTheRightIds)
{
    struct rlimit rl;
    getrlimit(RLIMIT_NOFILE, &rl);
    // 512 pairs take 1024 descriptors, plus the extra pair and whatever the process already has
    // open.
    if (rl.rlim_cur < 1200) {
        rl.rlim_cur = rl.rlim_max < 4096 ? rl.rlim_max : 4096;
        setrlimit(RLIMIT_NOFILE, &rl);
    }
    Pairs pairs(512, 0);
    checkReadyIds(pairs);
}

TEST(FdSet, HandlesAbove1024)
{
    struct rlimit rl;
    getrlimit(RLIMIT_NOFILE, &rl);
    if (rl.rlim_cur < 4096) {
        // The limit must lie above every descriptor used, and the test asks for one from 2000 on,
        // so a hard limit under 2200 cannot serve.
        if (rl.rlim_max < 2200)
            VM_SKIP(peer) << "RLIMIT_NOFILE cannot be raised above 2200";
        rl.rlim_cur = rl.rlim_max < 4096 ? rl.rlim_max : 4096;
        ASSERT_EQ(0, setrlimit(RLIMIT_NOFILE, &rl));
    }
    Pairs pairs(512, 1100);
    ASSERT_EQ(512u, pairs.readEnds.size());
    EXPECT_GE(pairs.readEnds[0], 1100);
    checkReadyIds(pairs);

    // The single-socket waits on a high handle.
    int sv[2];
    ASSERT_EQ(0, socketpair(AF_UNIX, SOCK_STREAM, 0, sv));
    int high = fcntl(sv[0], F_DUPFD, 2000);
    close(sv[0]);
    ASSERT_GE(high, 2000);
    fcntl(high, F_SETFL, fcntl(high, F_GETFL) | O_NONBLOCK);
    {
        VelmoraSocket s(high, AF_UNIX);
        SocketParams p(nullptr);
        LogNull log;
        // Nothing has been written yet, so a single poll fails, and m_timedOut marks that as a
        // timeout.
        EXPECT_FALSE(s.waitReadableMsHB(VelmoraSocket::kPollOnce, p, log));
        EXPECT_TRUE(p.m_timedOut);
        ASSERT_EQ(1, write(sv[1], "y", 1));
        EXPECT_TRUE(s.waitReadableMsHB(1000, p, log));
        EXPECT_TRUE(s.waitWriteableMsHB(1000, false, false, p, log));
        unsigned char c = 0;
        unsigned int n = 1;
        EXPECT_TRUE(s.sockRecv_nb(&c, n, false, 1000, p, log));
        EXPECT_EQ('y', c);
        s.terminateConnection(true, 0, nullptr, log);
    }
    close(sv[1]);
}

TEST(FdSet, SlicedSelectTimesOutEmpty)
{
    int sv[2];
    ASSERT_EQ(0, socketpair(AF_UNIX, SOCK_STREAM, 0, sv));
    VelmoraFdSet set;
    ASSERT_TRUE(set.fd_Set(sv[0], 1));
    LogNull log;
    int numReady = -1;
    // Running out of time counts as success with zero ready handles: the call returns true and
    // leaves the set empty.
    EXPECT_TRUE(set.fdSetSelect(60, 250, true, false, log, numReady, nullptr));
    EXPECT_EQ(0, numReady);
    EXPECT_EQ(0, set.getFdCount());
    VelmoraFdSet empty;
    // With no handles at all the select returns false, unlike the timeout above.
    EXPECT_FALSE(empty.fdSetSelectSimpleWin32(10, true, log, numReady));
    close(sv[0]);
    close(sv[1]);
}
