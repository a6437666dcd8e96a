// A loopback relay between our client and a real server that rewrites the server's first
// flight: one field of the ServerHello, the renegotiation_info extension dropped, an
// application-data record slipped in after the ServerHello, or (TLS 1.3) the first
// HelloRetryRequest sent again in place of the ServerHello. What the client sends passes
// unchanged; the first alert it sends in the clear is kept so a test can tell which alert the
// client raised.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>
#include <vector>

#include "TlsProtocolTestUtil.h"

namespace tlstest {

struct RewritingRelay {
    // kRepeatHelloRetry (TLS 1.3): the server's first ServerHello record (a HelloRetryRequest)
    // passes and takes the place of the second one as well.
    enum Change {
        kSuite,
        kVersion,
        kCompression,
        kDowngradeMark,
        kDropRenegotiationInfo,
        kInjectAppData,
        kRepeatHelloRetry
    };

    RewritingRelay(int serverPort, Change change) : m_serverPort(serverPort), m_change(change)
    {
        m_listen = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t n = sizeof(a);
        if (bind(m_listen, (sockaddr *)&a, sizeof(a)) == 0 && listen(m_listen, 1) == 0 &&
            getsockname(m_listen, (sockaddr *)&a, &n) == 0)
            port = ntohs(a.sin_port);
        m_thread = std::thread([this] { run(); });
    }
    ~RewritingRelay()
    {
        m_stop = true;
        m_thread.join();
        close(m_listen);
    }

    int port = 0;
    // Read by the test while the relay runs on its own thread.
    std::atomic<int> clientAlert{-1};   // description of the first alert the client sent, -1 none
    std::atomic<bool> rewrote{false};   // the change was made

private:
    void run()
    {
        pollfd lp{m_listen, POLLIN, 0};
        int c = -1;
        for (int i = 0; i < 100 && !m_stop && c < 0; ++i)
            if (poll(&lp, 1, 100) == 1)
                c = accept(m_listen, nullptr, nullptr);
        if (c < 0)
            return;
        const int s = connectWithRetry(m_serverPort);
        Bytes fromServer, fromClient;
        bool firstFlight = true;
        unsigned char buf[65536];
        for (int idle = 0; s >= 0 && !m_stop && idle < 100;) {
            pollfd p[2] = {{c, POLLIN, 0}, {s, POLLIN, 0}};
            if (poll(p, 2, 100) <= 0) {
                ++idle;
                continue;
            }
            idle = 0;
            if (p[0].revents) {
                ssize_t k = recv(c, buf, sizeof(buf), 0);
                if (k <= 0)
                    break;
                fromClient.insert(fromClient.end(), buf, buf + k);
                noteClientAlert(fromClient);
                sendAll(s, buf, (size_t)k);
            }
            if (p[1].revents) {
                ssize_t k = recv(s, buf, sizeof(buf), 0);
                if (k <= 0)
                    break;
                fromServer.insert(fromServer.end(), buf, buf + k);
                forwardRecords(fromServer, c, firstFlight);
            }
        }
        close(c);
        if (s >= 0)
            close(s);
    }

    static void sendAll(int fd, const unsigned char *d, size_t n)
    {
        while (n > 0) {
            ssize_t k = send(fd, d, n, MSG_NOSIGNAL);
            if (k <= 0)
                return;
            d += k;
            n -= (size_t)k;
        }
    }

    // Complete records at the front of pending, removed from it.
    static bool takeRecord(Bytes &pending, Bytes &rec)
    {
        if (pending.size() < 5)
            return false;
        const size_t len = ((size_t)pending[3] << 8) | pending[4];
        if (pending.size() < 5 + len)
            return false;
        rec.assign(pending.begin(), pending.begin() + 5 + len);
        pending.erase(pending.begin(), pending.begin() + 5 + len);
        return true;
    }

    void noteClientAlert(Bytes &pending)
    {
        Bytes rec;
        while (clientAlert < 0 && takeRecord(pending, rec))
            if (rec[0] == 21 && rec.size() == 7)
                clientAlert = rec[6];
    }

    void forwardRecords(Bytes &pending, int c, bool &firstFlight)
    {
        Bytes rec;
        while (takeRecord(pending, rec)) {
            const bool serverHello = rec[0] == 22 && rec.size() > 5 + 4 + 38 && rec[5] == 2;
            if (m_change == kRepeatHelloRetry) {
                if (serverHello && m_firstHello.empty())
                    m_firstHello = rec;
                else if (serverHello && !rewrote) {
                    rec = m_firstHello;
                    rewrote = true;
                }
                sendAll(c, rec.data(), rec.size());
                continue;
            }
            const bool hello = firstFlight && serverHello;
            if (hello) {
                firstFlight = false;
                rewriteHello(rec);
            }
            sendAll(c, rec.data(), rec.size());
            if (hello && m_change == kInjectAppData) {
                const Bytes app = record(23, rec[2], Bytes{'p', 'w', 'n', '\n'});
                // Marked before it is sent: the client may fail on it before this thread runs on.
                rewrote = true;
                sendAll(c, app.data(), app.size());
            }
        }
    }

    // rec: a handshake record that starts with the ServerHello.
    void rewriteHello(Bytes &rec)
    {
        const size_t body = 9, random = body + 2;
        const size_t sid = random + 32;
        const size_t suite = sid + 1 + rec[sid];
        const size_t comp = suite + 2, exts = comp + 1;
        if (exts > rec.size())
            return;
        switch (m_change) {
        case kSuite:   // NULL-MD5, which no client of ours offers
            rec[suite] = 0x00;
            rec[suite + 1] = 0x01;
            break;
        case kVersion:   // SSL 3.0, below what the client accepts by default
            rec[body] = 3;
            rec[body + 1] = 0;
            break;
        case kCompression:
            rec[comp] = 1;
            break;
        case kDowngradeMark: {   // RFC 8446 4.1.3: a server able to do TLS 1.2 answering TLS 1.1 or below
            const unsigned char mark[8] = {'D', 'O', 'W', 'N', 'G', 'R', 'D', 0};
            std::copy(mark, mark + 8, rec.begin() + random + 24);
            break;
        }
        case kDropRenegotiationInfo: {
            if (exts + 2 > rec.size())
                return;
            const size_t extLen = ((size_t)rec[exts] << 8) | rec[exts + 1];
            for (size_t at = exts + 2; at + 4 <= exts + 2 + extLen && at + 4 <= rec.size();) {
                const unsigned type = ((unsigned)rec[at] << 8) | rec[at + 1];
                const size_t n = 4 + (((size_t)rec[at + 2] << 8) | rec[at + 3]);
                if (type != 0xFF01) {
                    at += n;
                    continue;
                }
                rec.erase(rec.begin() + at, rec.begin() + at + n);
                setLength(rec, exts, 2, extLen - n);
                const size_t msgLen = ((size_t)rec[6] << 16) | ((size_t)rec[7] << 8) | rec[8];
                setLength(rec, 6, 3, msgLen - n);
                setLength(rec, 3, 2, rec.size() - 5);
                rewrote = true;
                return;
            }
            return;
        }
        case kInjectAppData:
        case kRepeatHelloRetry: return;
        }
        rewrote = true;
    }

    static void setLength(Bytes &rec, size_t at, int width, size_t value)
    {
        for (int i = width - 1; i >= 0; --i, value >>= 8)
            rec[at + (size_t)i] = (unsigned char)value;
    }

    int m_serverPort;
    Change m_change;
    Bytes m_firstHello;   // kRepeatHelloRetry: the first ServerHello record
    int m_listen = -1;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

} // namespace tlstest
