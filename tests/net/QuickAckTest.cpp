// The prompt-acknowledgement switch of the raw socket (TCP_QUICKACK): after a few request and
// reply exchanges the kernel delays its ACKs (hoping to send them with the next request), and
// setQuickAck takes that back until this side sends again; a socket without a handle is left
// alone.
#include "NetTestUtil.h"

#include <netinet/tcp.h>
#include <poll.h>

#include "foundation/LogBase.h"
#include "net/SocketParams.h"
#include "net/TcpSettings.h"
#include "net/VelmoraSocket.h"
#include "common/TestSkip.h"

using namespace velmora;
using namespace nettest;

namespace {

// Waits for and reads what the peer sent (the test's messages are small and arrive whole).
bool readSome(int fd)
{
    struct pollfd p = {fd, POLLIN, 0};
    if (poll(&p, 1, 5000) != 1)
        return false;
    char buf[64];
    return recv(fd, buf, sizeof buf, 0) > 0;
}

bool writeSome(int fd) { return send(fd, "0123456789", 10, MSG_NOSIGNAL) == 10; }

int quickAckState(int fd)
{
    int v = -1;
    socklen_t len = sizeof v;
    if (getsockopt(fd, IPPROTO_TCP, TCP_QUICKACK, &v, &len) != 0)
        return -1;
    return v;
}

} // namespace

TEST(QuickAck, PromptAcksAfterRequestReplyExchanges)
{
    const int port = freePort();
    const int listener = loopbackListener(port);
    ASSERT_GE(listener, 0);
    Tcp tcp;
    tcp.t.put_ConnectTimeoutMs(5000);
    SocketParams params(nullptr);
    LogNull log;
    VelmoraSocket s;
    StringBuffer host;
    host.append("127.0.0.1");
    ASSERT_TRUE(s.connectSocket(host, port, tcp.t, params, log));
    const int server = accept(listener, nullptr, nullptr);
    ASSERT_GE(server, 0);
    const int fd = s.getSocketHandle();
    s.setNoDelay(true, log);

    // The pattern of an SSH login: the server answers, the client sends its next request at once.
    for (int i = 0; i < 6; ++i) {
        ASSERT_TRUE(writeSome(server));
        ASSERT_TRUE(readSome(fd));
        ASSERT_TRUE(writeSome(fd));
        ASSERT_TRUE(readSome(server));
    }
    if (quickAckState(fd) != 0) {
        vmtest::leaveOut(vmtest::SkipKind::machine, "quick ACK after delayed ACKs",
                         "this kernel did not switch the connection to delayed ACKs; nothing to take back");
    } else {
        s.setQuickAck();
        EXPECT_EQ(1, quickAckState(fd));
        // Data still flows both ways afterwards.
        ASSERT_TRUE(writeSome(server));
        EXPECT_TRUE(readSome(fd));
        ASSERT_TRUE(writeSome(fd));
        EXPECT_TRUE(readSome(server));
    }
    close(server);
    close(listener);
}

TEST(QuickAck, SocketWithoutHandleIsLeftAlone)
{
    VelmoraSocket s;
    ASSERT_TRUE(s.isInvalidSocket());
    s.setQuickAck();
    EXPECT_TRUE(s.isInvalidSocket());
}
