// Transfers over a Socket2: the read-ahead buffer shared by the readers (a table of cases
// with a peer thread that writes in separate packets), a zlib stream decoded by Debian's
// python3, listening on port 0 and accepting within a limit, a fake SOCKS5 proxy that checks
// the bytes of a domain-name request, and the session log of the logged holder.
#include <gtest/gtest.h>

#include <stdio.h>
#include <sys/stat.h>

#include <string>
#include <thread>
#include <vector>

#include "NetTestUtil.h"
#include "foundation/Logger.h"
#include "foundation/StringBuffer.h"
#include "foundation/XString.h"
#include "net/LoggedSocket2.h"
#include "net/Socket2.h"
#include "net/SocketParams.h"
#include "net/TcpSettings.h"
#include "system/MemDataSource.h"
#include "system/OutputDataBuffer.h"
#include "system/ReadUntilMatch.h"
#include "common/TestSkip.h"

using namespace velmora;
using namespace nettest;

namespace {

struct Listener {
    Tcp tcp;
    Socket2 *sock = nullptr;
    int port = 0;
    Listener()
    {
        XString a;
        a.setFromUtf8("127.0.0.1");
        tcp.t.put_ClientIpAddress(a);
        sock = Socket2::createNewSocket2(0);
        sock->incRefCount();
        SocketParams params(nullptr);
        LogNull log;
        if (!sock->bindAndListen(tcp.t, port, 5, params, log))
            port = 0;
    }
    ~Listener() { sock->decRefCount(); }
};

int rawConnect(int port)
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    struct sockaddr_in sa;
    memset(&sa, 0, sizeof sa);
    sa.sin_family = AF_INET;
    sa.sin_port = htons((unsigned short)port);
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, (struct sockaddr *)&sa, sizeof sa) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

void writeAll(int fd, const std::string &s)
{
    size_t done = 0;
    while (done < s.size()) {
        ssize_t n = write(fd, s.data() + done, s.size() - done);
        if (n <= 0)
            return;
        done += (size_t)n;
    }
}

std::string str(const DataBuffer &d)
{
    return std::string((const char *)d.getData2(), d.getSize());
}

struct Op {
    char kind;          // M read until match, N count read, S data-source read of capacity n
    const char *match;
    unsigned int n;
    const char *expect;
};

struct RaCase {
    const char *name;
    std::vector<std::string> packets;
    std::vector<Op> ops;
};

} // namespace

TEST(Socket2ReadAhead, ReadersShareTheReadAheadBuffer)
{
    const std::vector<RaCase> cases = {
        {"match split across packets", {"HEAD\r", "\n\r", "\nBODY"},
         {{'M', "\r\n\r\n", 0, "HEAD\r\n\r\n"}, {'N', nullptr, 4, "BODY"}}},
        {"data-source read after a match", {"LINE\r\nrest-of-data"},
         {{'M', "\r\n", 0, "LINE\r\n"}, {'S', nullptr, 100, "rest-of-data"}}},
        {"surplus carried across calls", {"a\nbb\nccc\n"},
         {{'M', "\n", 0, "a\n"}, {'M', "\n", 0, "bb\n"}, {'M', "\n", 0, "ccc\n"}}},
        {"count read then match then source", {"12345678\r\nX"},
         {{'N', nullptr, 3, "123"}, {'M', "\r\n", 0, "45678\r\n"}, {'S', nullptr, 1, "X"}}},
        {"small source reads keep the rest", {"abcdefghij"},
         {{'S', nullptr, 4, "abcd"}, {'S', nullptr, 4, "efgh"}, {'S', nullptr, 4, "ij"}}},
        {"match over many packets", {"x", "y", "z", "\r", "\n", "tail"},
         {{'M', "\r\n", 0, "xyz\r\n"}, {'N', nullptr, 4, "tail"}}},
    };
    Listener l;
    ASSERT_NE(0, l.port);
    for (const RaCase &c : cases) {
        SCOPED_TRACE(c.name);
        int fd = rawConnect(l.port);
        ASSERT_GE(fd, 0);
        SocketParams params(nullptr);
        _vmLogger log;
        Socket2 *s = l.sock->acceptNextConnectionHB(false, l.tcp.t, true, 5000, params, log);
        ASSERT_NE(nullptr, s);
        std::thread writer([&c, fd]() {
            for (const std::string &p : c.packets) {
                writeAll(fd, p);
                usleep(30000);
            }
        });
        for (const Op &op : c.ops) {
            DataBuffer out;
            if (op.kind == 'M') {
                EXPECT_TRUE(s->receiveUntilMatchDb(op.match, nullptr, out, 5000, params, log));
            } else if (op.kind == 'N') {
                EXPECT_TRUE(ReadUntilMatchSrc::rumReceiveN(*s, op.n, out, 4096, 5000, params, log));
            } else {
                char buf[128];
                unsigned int got = 0;
                bool end = false;
                EXPECT_TRUE(s->readSource(buf, op.n, got, end, params, 5000, log));
                out.append(buf, got);
            }
            EXPECT_EQ(std::string(op.expect), str(out)) << op.kind;
        }
        writer.join();
        close(fd);
        s->decRefCount();
    }
}

TEST(Socket2Listen, AcceptWithinALimitOnPortZero)
{
    Listener l;
    ASSERT_GT(l.port, 0);
    EXPECT_TRUE(l.sock->isListening());
    SocketParams params(nullptr);
    _vmLogger log;
    // Nobody connects: the wait ends with no connection.
    unsigned long long t0 = nowMs();
    EXPECT_EQ(nullptr, l.sock->acceptNextConnectionHB(false, l.tcp.t, true, 50, params, log));
    EXPECT_LT(nowMs() - t0, 5000u);
    StringBuffer text;
    log.getText(text);
    EXPECT_TRUE(text.containsSubstring("seems very small.")) << text.getString();

    int fd = rawConnect(l.port);
    ASSERT_GE(fd, 0);
    Socket2 *s = l.sock->acceptNextConnectionHB(false, l.tcp.t, true, 5000, params, log);
    ASSERT_NE(nullptr, s);
    EXPECT_EQ(30000u, s->get_IdleTimeoutMs());
    EXPECT_EQ(1, s->getRefCount());
    StringBuffer msg;
    msg.append("accepted\n");
    EXPECT_TRUE(s->s2_SendSmallString(msg, 0, 3000, log, params));
    char buf[32] = {0};
    ssize_t n = read(fd, buf, sizeof buf - 1);
    EXPECT_EQ(std::string("accepted\n"), std::string(buf, n > 0 ? (size_t)n : 0));
    close(fd);
    s->decRefCount();
    // A TLS server accept is behind the TLS seam.
    fd = rawConnect(l.port);
    EXPECT_EQ(nullptr, l.sock->acceptNextConnectionHB(true, l.tcp.t, true, 3000, params, log));
    close(fd);
}

TEST(Socket2Zlib, PythonDecodesTheZlibStream)
{
    if (access("/usr/bin/python3", X_OK) != 0)
        VM_SKIP(package) << "/usr/bin/python3 is missing";
    char dir[] = "/tmp/velmora-zlibtest-XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(dir));
    std::string script = std::string(dir) + "/peer.py";
    std::string outPath = std::string(dir) + "/decoded.bin";
    FILE *f = fopen(script.c_str(), "w");
    ASSERT_NE(nullptr, f);
    fputs("import socket, sys, zlib\n"
          "s = socket.socket(); s.bind(('127.0.0.1', 0)); s.listen(1)\n"
          "print(s.getsockname()[1], flush=True)\n"
          "s.settimeout(20); c, _ = s.accept(); c.settimeout(20)\n"
          "data = b''\n"
          "while True:\n"
          "    b = c.recv(65536)\n"
          "    if not b: break\n"
          "    data += b\n"
          "out = zlib.decompress(data)\n"
          "open(sys.argv[1], 'wb').write(out)\n"
          "c.sendall(b'ok %d\\n' % len(out)); c.close()\n",
          f);
    fclose(f);
    std::string cmd = "/usr/bin/python3 " + script + " " + outPath;
    FILE *peer = popen(cmd.c_str(), "r");
    ASSERT_NE(nullptr, peer);
    int port = 0;
    ASSERT_EQ(1, fscanf(peer, "%d", &port));

    std::string original;
    for (int i = 0; i < 20000; ++i)
        original += "line " + std::to_string(i * 7919 % 10007) + " of the zlib stream\n";
    Tcp tcp;
    Socket2 *s = Socket2::createNewSocket2(0);
    s->incRefCount();
    SocketParams params(nullptr);
    _vmLogger log;
    StringBuffer host;
    host.append("127.0.0.1");
    ASSERT_TRUE(s->socket2Connect(host, port, false, tcp.t, 10000, params, log));
    _vmMemoryDataSource src;
    src.initializeMemSource(original.data(), (unsigned int)original.size());
    unsigned int u = 0;
    long long ll = 0;
    EXPECT_TRUE(s->SendZlibOnSocketFromSource(src, 0, 10000, log, params, nullptr, u, ll));
    EXPECT_TRUE(s->getUnderlyingVelmoraSocket2()->sendFinOnly(log));
    DataBuffer reply;
    EXPECT_TRUE(s->receiveUntilMatchDb("\n", nullptr, reply, 20000, params, log));
    EXPECT_EQ("ok " + std::to_string(original.size()) + "\n", str(reply));
    s->decRefCount();
    pclose(peer);
    EXPECT_TRUE(readWholeFile(outPath) == original);
    unlink(outPath.c_str());
    unlink(script.c_str());
    rmdir(dir);
}

TEST(Socket2Socks, DomainNameRequestBytes)
{
    int lfd = socket(AF_INET, SOCK_STREAM, 0);
    struct sockaddr_in sa;
    memset(&sa, 0, sizeof sa);
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(0, bind(lfd, (struct sockaddr *)&sa, sizeof sa));
    socklen_t len = sizeof sa;
    getsockname(lfd, (struct sockaddr *)&sa, &len);
    listen(lfd, 1);
    int port = ntohs(sa.sin_port);
    std::string request;
    std::thread fake([lfd, &request]() {
        int c = accept(lfd, nullptr, nullptr);
        if (c < 0)
            return;
        unsigned char buf[512];
        auto readN = [c](unsigned char *p, size_t n) {
            size_t got = 0;
            while (got < n) {
                ssize_t r = read(c, p + got, n - got);
                if (r <= 0)
                    return false;
                got += (size_t)r;
            }
            return true;
        };
        if (readN(buf, 3) && buf[0] == 5) {
            writeAll(c, std::string("\x05\x00", 2));
            if (readN(buf, 5)) {
                size_t nameLen = buf[4];
                if (readN(buf + 5, nameLen + 2)) {
                    request.assign((const char *)buf, 7 + nameLen);
                    writeAll(c, std::string("\x05\x00\x00\x03\x0bproxy.local\x1f\x90", 18));
                }
            }
        }
        usleep(200000);
        close(c);
    });
    Tcp tcp;
    XString x;
    tcp.t.put_SocksVersion(5);
    x.setFromUtf8("127.0.0.1");
    tcp.t.put_SocksHostname(x);
    tcp.t.put_SocksPort(port);
    Socket2 *s = Socket2::createNewSocket2(0);
    s->incRefCount();
    SocketParams params(nullptr);
    _vmLogger log;
    log.m_verboseLogging = true;
    StringBuffer host;
    host.append("echo.example.test");
    EXPECT_TRUE(s->socket2Connect(host, 8443, false, tcp.t, 5000, params, log));
    fake.join();
    close(lfd);
    std::string expect("\x05\x01\x00\x03\x11" "echo.example.test" "\x20\xfb", 24);
    EXPECT_EQ(expect, request);
    StringBuffer text;
    log.getText(text);
    EXPECT_TRUE(text.containsSubstring("domainName: [proxy.local]")) << text.getString();
    EXPECT_TRUE(text.containsSubstring("responsePort: 8080")) << text.getString();
    s->decRefCount();
}

TEST(LoggedSocket2Log, MarkersAndMaskedSecrets)
{
    if (!haveTool("socat"))
        VM_SKIP(package) << "socat is not installed";
    int port = freePort();
    Peer echo({"socat", "TCP-LISTEN:" + std::to_string(port) + ",bind=127.0.0.1,reuseaddr,fork", "EXEC:cat"});
    ASSERT_TRUE(waitForTcp(port));
    char dir[] = "/tmp/velmora-sesslog-XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(dir));
    std::string path = std::string(dir) + "/session.log";
    Tcp tcp;
    SocketParams params(nullptr);
    _vmLogger log;
    {
        LoggedSocket2 ls;
        XString p;
        p.setFromUtf8(path.c_str());
        ls.setSessionLogFilename(p);
        EXPECT_TRUE(ls.s2_sendFewBytes((const unsigned char *)"", 0, 1000, log, params));
        StringBuffer host;
        host.append("127.0.0.1");
        ASSERT_TRUE(ls.socket2Connect(host, port, false, tcp.t, 5000, params, log));
        StringBuffer req;
        req.append("USER me\r\nAuthorization: Basic c2VjcmV0\r\nCookie: id=42\r\n\r\n");
        EXPECT_TRUE(ls.sendString(req, 0, 5000, tcp.t, log, params));
        DataBuffer hdr;
        EXPECT_TRUE(ls.readUntilMatch("\r\n\r\n", nullptr, hdr, 5000, params, log));
        EXPECT_EQ(std::string(req.getString()), str(hdr));
        EXPECT_TRUE(ls.s2_sendFewBytes((const unsigned char *)"PING\r\n", 6, 5000, log, params));
        EXPECT_TRUE(ls.s2_sendFewBytes((const unsigned char *)"PONG\r\n", 6, 5000, log, params));
        StringBuffer match, line;
        match.append("\r\n");
        EXPECT_TRUE(ls.receiveUntilMatchSb(match, line, 5000, params, log));
        EXPECT_STREQ("PING\r\n", line.getString());
        DataBuffer rest;
        EXPECT_TRUE(ls.readNToDb(6, rest, 5000, params, log));
        EXPECT_EQ("PONG\r\n", str(rest));
        EXPECT_TRUE(ls.readNToDb(0, rest, 5000, params, log));
        // A file goes to the peer without a record of its own; the echo comes back recorded.
        std::string filePath = std::string(dir) + "/upload.txt";
        FILE *up = fopen(filePath.c_str(), "wb");
        ASSERT_NE(nullptr, up);
        fputs("skip:FILE\n", up);
        fclose(up);
        XString fp;
        fp.setFromUtf8(filePath.c_str());
        EXPECT_TRUE(ls.sendFile(fp, 5, 0, 0, 5000, false, tcp.t, log, params));
        rest.clear();
        EXPECT_TRUE(ls.readNToDb(5, rest, 5000, params, log));
        EXPECT_EQ("FILE\n", str(rest));
        unlink(filePath.c_str());
        EXPECT_TRUE(ls.isConnectedAndWriteable(params, log));
        ls.sockClose(true, false, 1000, log, nullptr, false);
        EXPECT_TRUE(ls.isNullSocketPtr());
        EXPECT_FALSE(ls.s2_sendFewBytes((const unsigned char *)"x", 1, 1000, log, params));
        XString none;
        none.setFromUtf8("/nonexistent-velmora-file");
        EXPECT_FALSE(ls.sendFile(none, 0, 0, 0, 1000, false, tcp.t, log, params));
        StringBuffer text;
        log.getText(text);
        EXPECT_TRUE(text.containsSubstring("no socket connection.")) << text.getString();
    }
    struct stat st;
    ASSERT_EQ(0, stat(path.c_str(), &st));
    EXPECT_EQ(0600u, (unsigned int)(st.st_mode & 0777));
    std::string content = readWholeFile(path);
    const std::string masked = "USER me\r\nAuthorization: ****\r\nCookie: ****\r\n\r\n";
    EXPECT_EQ("\r\n---- Sending ----\r\n" + masked + "\r\n---- Received ----\r\n" + masked +
                  "\r\n---- Sending ----\r\nPING\r\nPONG\r\n\r\n---- Received ----\r\nPING\r\nPONG\r\nFILE\n",
              content);
    EXPECT_EQ(std::string::npos, content.find("c2VjcmV0"));
    unlink(path.c_str());
    rmdir(dir);
}

TEST(Socket2Source, SendOnSocketFromSourceReachesTheAcceptedPeer)
{
    Listener l;
    ASSERT_NE(0, l.port);
    Tcp tcp;
    Socket2 *c = Socket2::createNewSocket2(0);
    c->incRefCount();
    SocketParams params(nullptr);
    _vmLogger log;
    StringBuffer host;
    host.append("127.0.0.1");
    ASSERT_TRUE(c->socket2Connect(host, l.port, false, tcp.t, 5000, params, log));
    Socket2 *s = l.sock->acceptNextConnectionHB(false, l.tcp.t, true, 5000, params, log);
    ASSERT_NE(nullptr, s);
    std::string data;
    for (int i = 0; i < 12000; ++i)
        data += std::to_string(i) + ",";
    _vmMemoryDataSource src;
    src.initializeMemSource(data.data(), (unsigned int)data.size());
    unsigned int rate = 0, percent = 0;
    long long total = 0;
    DataBuffer last;
    // A chunk size of 100 is raised to 4000-byte pieces.
    EXPECT_TRUE(c->SendOnSocketFromSource(src, 100, 5000, log, params, nullptr, false, rate, total,
                                          (long long)data.size(), percent, &last, nullptr));
    EXPECT_EQ((long long)data.size(), total);
    EXPECT_EQ(100u, percent);
    EXPECT_EQ(data.substr(data.size() - 16), str(last));
    // The receiver takes a head by match, then the rest as a counted stream to an output.
    DataBuffer head;
    EXPECT_TRUE(s->receiveUntilMatchDb(",", nullptr, head, 5000, params, log));
    EXPECT_EQ("0,", str(head));
    DataBuffer rest;
    OutputDataBuffer sink(&rest);
    bool outFailed = false;
    unsigned int bps = 0;
    long long got = 0;
    s->receiveToOutput_N(sink, 65536, (long long)data.size() - 2, 5000, nullptr, params, outFailed, bps, got, log);
    EXPECT_FALSE(outFailed);
    EXPECT_EQ((long long)data.size() - 2, got);
    EXPECT_TRUE(str(rest) == data.substr(2));
    s->decRefCount();
    c->decRefCount();
}
