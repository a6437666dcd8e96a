// A logged-in sshd connection for the channel tests (password login of the test user), a
// loopback echo listener and a round trip of data through a channel.
#pragma once

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <thread>

#include "SshPeers.h"
#include "foundation/Logger.h"
#include "net/SocketParams.h"
#include "ssh/SshTransport.h"
#include "common/TestSkip.h"

namespace sshtest {

using namespace velmora;

inline const char *const kPw = "Secret123";

struct Login {
    nettest::Tcp tcp;
    SshTransport *t = SshTransport::createNewSshTransport();
    _vmLogger log;
    SocketParams sp{nullptr};
    bool ok = false;
    explicit Login(int port)
    {
        t->setHostnameUtf8("127.0.0.1");
        t->m_port = port;
        t->m_idleTimeoutMs = 15000;
        ok = t->sshConnect(tcp.t, sp, log);
        if (ok) {
            XString u, p;
            u.setFromUtf8("pxtest");
            p.setFromUtf8(kPw);
            int reason = 0;
            bool change = false;
            ok = t->sshAuthenticatePw(u, p, reason, sp, log, change);
        }
    }
    ~Login()
    {
        t->forcefulClose(log);
        t->decRefCount();
    }
    SshReadParams params()
    {
        SshReadParams rp;
        t->setDefaultSshReadParamsTimeouts(rp);
        return rp;
    }
    unsigned int open(const char *type, const char *host = "", int port = 0)
    {
        SshChannel *ch = SshChannel::createNewObject();
        ch->m_channelType.setString(type);
        ch->m_channelKind = 2;
        ch->m_clientInitialWindowSize = 2097152;
        ch->m_clientMaxPacketSize = 32768;
        ch->m_directTcpHost.setString(host);
        ch->m_directTcpPort = (unsigned)port;
        int msgType = 0;
        unsigned int num = 0xFFFFFFFF, code = 0;
        StringBuffer why;
        bool gone = false;
        SshReadParams rp = params();
        if (!t->openChannel(ch, msgType, num, code, why, rp, sp, log, gone))
            return 0xFFFFFFFF;
        return num;
    }
    unsigned int exec(const char *cmd)
    {
        const unsigned int num = open("session");
        SshChannelInfo info;
        if (num == 0xFFFFFFFF || !t->m_channelPool.getOpenChannelInfo2(num, info))
            return 0xFFFFFFFF;
        DataBuffer c;
        c.append(cmd, (unsigned)strlen(cmd));
        SshReadParams rp = params();
        bool gone = false;
        return t->sendReqExec(info, c, rp, sp, log, gone) ? num : 0xFFFFFFFF;
    }
    // Reads until the server's CLOSE: stdout (and stderr when asked) in arrival order.
    bool readAll(unsigned int num, std::string &out, std::string *err, bool merge = false)
    {
        DataBuffer o, e;
        for (int guard = 0; guard < 100000; ++guard) {
            SshReadParams rp = params();
            rp.m_stderrToStdout = merge;
            rp.m_dataOut = &o;
            rp.m_stderrOut = err ? &e : nullptr;
            if (!t->readChannelData2(num, false, rp, sp, log))
                return false;
            if (rp.m_channelGone || rp.m_receivedClose)
                break;
        }
        SshChannel *ch = t->m_channelPool.chkoutChannel(num);
        if (ch) {
            o.append(ch->m_dataPickup);
            e.append(ch->m_exDataPickup);
            ch->m_dataPickup.clear();
            ch->m_exDataPickup.clear();
            t->m_channelPool.returnSshChannel(ch);
        }
        out.assign((const char *)o.getData2(), o.getSize());
        if (err)
            err->assign((const char *)e.getData2(), e.getSize());
        return true;
    }
    SshChannelInfo info(unsigned int num)
    {
        SshChannelInfo i;
        t->m_channelPool.getOpenChannelInfo2(num, i);
        return i;
    }
    unsigned int exitStatus(unsigned int num, std::string *signal = nullptr)
    {
        unsigned int st = 0xFFFFFFFF;
        SshChannel *ch = t->m_channelPool.chkoutChannel(num);
        if (ch) {
            if (ch->m_receivedExitStatus)
                st = ch->m_exitStatus;
            if (signal && ch->m_receivedExitSignal)
                *signal = ch->m_signalName.getString();
            t->m_channelPool.returnSshChannel(ch);
        }
        return st;
    }
};

#define NEED_LOGIN(L)                                                                                                  \
    if (!sshtest::defaultSshd().ready)                                                                                 \
        VM_SKIP_FOR(sshtest::defaultSshd().why);                                                                    \
    sshtest::Login L(sshtest::defaultSshd().port);                                                                     \
    ASSERT_TRUE(L.ok) << sshtest::logText(L.log);

// A loopback echo listener (127.0.0.1 or ::1) for one connection.
struct EchoListener {
    int fd = -1, port = 0;
    std::thread th;
    explicit EchoListener(bool ipv6 = false)
    {
        fd = socket(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM, 0);
        sockaddr_storage ss{};
        socklen_t len;
        if (ipv6) {
            sockaddr_in6 *a = (sockaddr_in6 *)&ss;
            a->sin6_family = AF_INET6;
            a->sin6_addr = in6addr_loopback;
            len = sizeof *a;
        } else {
            sockaddr_in *a = (sockaddr_in *)&ss;
            a->sin_family = AF_INET;
            a->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            len = sizeof *a;
        }
        if (fd < 0 || bind(fd, (sockaddr *)&ss, len) != 0 || listen(fd, 2) != 0)
            return;
        getsockname(fd, (sockaddr *)&ss, &len);
        port = ntohs(ipv6 ? ((sockaddr_in6 *)&ss)->sin6_port : ((sockaddr_in *)&ss)->sin_port);
        th = std::thread([this] {
            const int s = accept(fd, nullptr, nullptr);
            if (s < 0)
                return;
            char buf[65536];
            for (;;) {
                const ssize_t n = read(s, buf, sizeof buf);
                if (n <= 0)
                    break;
                for (ssize_t done = 0; done < n;) {
                    const ssize_t w = write(s, buf + done, (size_t)(n - done));
                    if (w <= 0)
                        break;
                    done += w;
                }
            }
            close(s);
        });
    }
    ~EchoListener()
    {
        shutdown(fd, SHUT_RDWR);
        close(fd);
        if (th.joinable())
            th.join();
    }
};

// Sends total bytes through cat in pieces, draining what comes back, and checks it all.
inline void roundTrip(Login &c, unsigned int num, size_t total, bool session)
{
    std::string data(total, 0);
    for (size_t i = 0; i < total; ++i)
        data[i] = (char)(i * 131 + (i >> 13));
    DataBuffer back;
    const size_t chunk = 262144;
    for (size_t off = 0; off < total; off += chunk) {
        const unsigned int n = (unsigned)std::min(chunk, total - off);
        SshReadParams rp = c.params();
        ASSERT_TRUE(c.t->channelSendData2(num, (const unsigned char *)data.data() + off, n, 32768, rp, c.sp, c.log))
            << logText(c.log);
        for (;;) {
            SshReadParams r2 = c.params();
            r2.m_idleTimeoutMs = 0;
            r2.m_dataOut = &back;
            if (!c.t->readChannelData2(num, true, r2, c.sp, c.log)) {
                ASSERT_TRUE(c.sp.hasOnlyTimeout()) << logText(c.log);
                break;
            }
        }
    }
    ASSERT_TRUE(c.t->channelSendEof(num, c.sp, c.log));
    std::string rest;
    ASSERT_TRUE(c.readAll(num, rest, nullptr)) << logText(c.log);
    std::string got((const char *)back.getData2(), back.getSize());
    got += rest;
    ASSERT_EQ(total, got.size());
    EXPECT_TRUE(got == data);
    if (session) {
        EXPECT_EQ(0u, c.exitStatus(num));
    }
}

} // namespace sshtest
