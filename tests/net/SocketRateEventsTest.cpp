// The socket object's throughput meters name their direction: while it only receives, the
// rate events it raises are receive-rate events ("RcvByteCount", "RcvBytesPerSec"), and while
// it only sends, send-rate events. The meter fires at most every 400 ms, so the peer spreads
// its bytes over about a second.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "api/VmBaseProgress.h"
#include "api/VmByteData.h"
#include "common/LoopbackPort.h"
#include "net/VmSocket.h"

namespace {

class InfoNames : public VmBaseProgress {
public:
    void ProgressInfo(const char *name, const char *) override
    {
        std::lock_guard<std::mutex> g(m_lock);
        m_names.insert(name ? name : "");
    }
    bool saw(const char *name)
    {
        std::lock_guard<std::mutex> g(m_lock);
        return m_names.count(name) != 0;
    }

private:
    std::mutex m_lock;
    std::set<std::string> m_names;
};

// A loopback listener that accepts once and runs fn on the connection.
struct OneShotServer {
    int listenFd = -1;
    int port = 0;
    std::thread t;
    template <class Fn> explicit OneShotServer(Fn fn)
    {
        listenFd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t n = sizeof a;
        if (bind(listenFd, (sockaddr *)&a, sizeof a) != 0 || listen(listenFd, 1) != 0 ||
            getsockname(listenFd, (sockaddr *)&a, &n) != 0)
            return;
        port = ntohs(a.sin_port);
        t = std::thread([this, fn] {
            int c = accept(listenFd, nullptr, nullptr);
            if (c >= 0) {
                fn(c);
                close(c);
            }
        });
    }
    ~OneShotServer()
    {
        if (t.joinable())
            t.join();
        if (listenFd >= 0)
            close(listenFd);
    }
};

const int kChunk = 64 * 1024;
const int kChunks = 5;

} // namespace

TEST(SocketRateEvents, ReceivingRaisesReceiveRateEvents)
{
    OneShotServer server([](int c) {
        std::string chunk(kChunk, 'r');
        for (int i = 0; i < kChunks; ++i) {
            if (send(c, chunk.data(), chunk.size(), MSG_NOSIGNAL) != (ssize_t)chunk.size())
                return;
            usleep(250000);
        }
    });
    ASSERT_NE(0, server.port);
    InfoNames names;
    VmSocket s;
    s.put_EventCallbackObject(&names);
    ASSERT_TRUE(s.Connect("127.0.0.1", server.port, false, 5000)) << s.lastErrorText();
    VmByteData got;
    ASSERT_TRUE(s.ReceiveBytesN(kChunk * kChunks, got)) << s.lastErrorText();
    EXPECT_EQ((unsigned)(kChunk * kChunks), got.getSize());
    s.Close(100);
    EXPECT_TRUE(names.saw("RcvByteCount"));
    EXPECT_FALSE(names.saw("SendByteCount"));
}

TEST(SocketRateEvents, SendingRaisesSendRateEvents)
{
    OneShotServer server([](int c) {
        char buf[4096];
        while (recv(c, buf, sizeof buf, 0) > 0) {
        }
    });
    ASSERT_NE(0, server.port);
    InfoNames names;
    VmSocket s;
    s.put_EventCallbackObject(&names);
    ASSERT_TRUE(s.Connect("127.0.0.1", server.port, false, 5000)) << s.lastErrorText();
    std::string chunk(kChunk, 's');
    VmByteData data;
    data.append2(chunk.data(), (unsigned int)chunk.size());
    for (int i = 0; i < kChunks; ++i) {
        ASSERT_TRUE(s.SendBytes(data)) << s.lastErrorText();
        usleep(250000);
    }
    s.Close(100);
    EXPECT_TRUE(names.saw("SendByteCount"));
    EXPECT_FALSE(names.saw("RcvByteCount"));
}
