// A connection-like reader over one end of a socketpair, and the scripted peer that writes
// into the other end from a thread of its own. The reader behaves like the network
// connection: received bytes are appended to the caller's buffer, the result flags are
// recorded in PeerIoParams (the tests' stand-in for the socket parameters), a time-out logs
// "Timed out......" and sets the timed-out flag, and the peer's close sets end of stream.
//
// The peer writes its pieces in order; in synchronous mode it waits until the reader has
// received each piece before writing the next, so that every piece arrives as a receive of
// its own (terminators split at chosen boundaries really are split). Every wait is bounded.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cerrno>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "foundation/DataBuffer.h"
#include "foundation/DataBufferView.h"
#include "foundation/LogBase.h"
#include "system/IoParams.h"
#include "system/ReadUntilMatch.h"

namespace rumtest {

class PeerIoParams : public velmora::_vmIoParams {
public:
    PeerIoParams() { m_socketMarker = true; }
    bool eos = false, error = false, timedOut = false, aborted = false, disconnected = false;
    bool iop_endOfStream() override { return eos; }
    bool iop_hasAnyError() override { return error || timedOut || aborted || disconnected; }
    bool iop_wasAborted(velmora::LogBase &) override { return aborted; }
    bool iop_timedOut() override { return timedOut; }
    void iop_setDisconnected() override { disconnected = true; }
    void iop_setTimedOut() override { timedOut = true; }
};

class PairReader : public velmora::ReadUntilMatchSrc {
public:
    explicit PairReader(int fd) : m_fd(fd) {}
    ~PairReader() override
    {
        if (m_fd >= 0)
            close(m_fd);
    }
    velmora::DataBufferView *rumGetBuffer() override { return &m_pending; }
    bool rumIsConnected(velmora::LogBase &) override { return !m_closed; }
    bool rumReceiveBytes(velmora::DataBuffer &out, unsigned maxBytes, unsigned waitMs, bool &endOfData,
                         velmora::_vmIoParams &io, velmora::LogBase &log) override
    {
        ++receiveCalls;
        PeerIoParams *pio = static_cast<PeerIoParams *>(&io);
        endOfData = false;
        if (failNextReceive) {
            failNextReceive = false;
            pio->error = true;
            endOfData = true;
            return false;
        }
        if (maxBytes == 0)
            maxBytes = 4096;
        lastMaxBytes = maxBytes;
        struct pollfd pfd = {m_fd, POLLIN, 0};
        int r = poll(&pfd, 1, waitMs > 60000 ? 60000 : (int)waitMs);
        if (r == 0) {
            if (waitMs > 0)
                log.LogError("Timed out......");
            if (waitMs > 0)
                pio->iop_setTimedOut();
            endOfData = io.iop_hasAnyError();
            return false;
        }
        if (r < 0) {
            pio->error = true;
            endOfData = true;
            return false;
        }
        unsigned char *dst = out.getAppendPtr(maxBytes);
        if (!dst)
            return false;
        ssize_t n = recv(m_fd, dst, maxBytes, 0);
        if (n < 0) {
            pio->error = true;
            endOfData = true;
            return false;
        }
        if (n == 0) {
            m_closed = true;
            pio->eos = true;
            endOfData = true;
            return true;
        }
        out.addToSize((unsigned)n);
        received += (size_t)n;
        return true;
    }

    int m_fd;
    bool m_closed = false;
    velmora::DataBufferView m_pending;
    std::atomic<size_t> received{0};
    int receiveCalls = 0;
    unsigned lastMaxBytes = 0;
    bool failNextReceive = false;
};

class PeerFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        int sv[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
        reader = new PairReader(sv[0]);
        peerFd = sv[1];
    }
    void TearDown() override
    {
        abortPeer();
        if (peerFd >= 0)
            close(peerFd);
        delete reader;
    }
    // Writes the pieces from a thread (each after the previous one was received when sync),
    // then closes the peer's end when closeAfter.
    void play(std::vector<std::string> pieces, bool sync, bool closeAfter)
    {
        joinPeer();
        size_t base = reader->received.load();
        peer = std::thread([this, pieces, sync, closeAfter, base]() {
            size_t sent = base;
            for (const std::string &piece : pieces) {
                size_t off = 0;
                while (off < piece.size()) {
                    if (stopPeer.load())
                        return;
                    struct pollfd pfd = {peerFd, POLLOUT, 0};
                    if (poll(&pfd, 1, 50) <= 0)
                        continue;  // the reader is not reading: check for the stop request again
                    ssize_t w = send(peerFd, piece.data() + off, piece.size() - off, MSG_NOSIGNAL | MSG_DONTWAIT);
                    if (w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                        continue;
                    if (w <= 0)
                        return;
                    off += (size_t)w;
                }
                sent += piece.size();
                if (sync) {
                    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
                    while (reader->received.load() < sent && !stopPeer.load() &&
                           std::chrono::steady_clock::now() < until)
                        std::this_thread::sleep_for(std::chrono::microseconds(50));
                }
            }
            if (closeAfter) {
                shutdown(peerFd, SHUT_WR);
            }
        });
    }
    // Waits for the peer to finish its script.
    void joinPeer()
    {
        if (peer.joinable())
            peer.join();
    }
    // Stops the peer wherever it is (a reader that stopped reading) and waits for it.
    void abortPeer()
    {
        stopPeer = true;
        if (peer.joinable())
            peer.join();
        stopPeer = false;
    }
    std::string pending()
    {
        return std::string((const char *)reader->m_pending.getViewData(), reader->m_pending.getViewSize());
    }

    PairReader *reader = nullptr;
    int peerFd = -1;
    std::thread peer;
    std::atomic<bool> stopPeer{false};
};

inline std::string str(const velmora::DataBuffer &db)
{
    return std::string((const char *)db.getData2(), db.getSize());
}

} // namespace rumtest
