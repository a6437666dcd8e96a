// The raw socket's data path: chunked sends with throttling and pacing, receives with idle
// limits, fixed-count, line and stream readers, and the three ways a connection ends.
#include "net/VelmoraSocket.h"

#include "foundation/LogBase.h"
#include "foundation/ProgressMonitor.h"
#include "net/SocketErrors.h"
#include "net/SocketParams.h"
#include "net/VelmoraFdSet.h"
#include "system/DataOutput.h"
#include "system/Psdk.h"

#include <errno.h>
#include <new>
#include <sys/socket.h>
#include <unistd.h>

namespace velmora {

namespace {

// Marks one busy flag for the span of a call.
class BusyFlag {
public:
    // The constructor sets the flag without looking at its old value, so a caller has to test the
    // flag first and build this object only once it goes ahead. A refused call that built one
    // would clear the real owner's flag in the destructor.
    explicit BusyFlag(std::atomic<bool> &f) : m_flag(f) { m_flag.store(true); }
    ~BusyFlag() { m_flag.store(false); }

private:
    std::atomic<bool> &m_flag;
};

// Used when the caller passes a chunk size of 0, and also the ceiling when sockSend is told to cap
// chunks.
const unsigned int kDefaultChunk = 16800;
const unsigned int kMinChunk = 1024;
// Upper bound on one recv call in sockRecv_nb; a larger request returns at most this much and the
// caller has to loop for the rest.
const unsigned int kMaxRecv = 1048576;
// Bytes asked of the download throttle before the size of a receive is known; sockRecv_nb corrects
// the charge afterwards.
const unsigned int kThrottleGrant = 4096;

} // namespace

// ---------------- Sending ----------------

bool VelmoraSocket::sockSend(const unsigned char *data, unsigned int count, unsigned int chunkSize, bool capChunks,
                             bool pollOnly, unsigned int idleMs, unsigned int &sent, LogBase &log, SocketParams &params)
{
    // The flags in params describe this call alone, so they are cleared before the first return.
    // The return value only says whether all bytes went out; the flags tell abort, timeout,
    // would-block and fatal error apart.
    params.initFlags();
    sent = 0;
    if (m_handle < 0) {
        log.LogError("No socket exists for sending.");
        return false;
    }
    // Sending and receiving have separate busy flags, so one thread may send while another
    // receives, but a second sender is refused rather than queued, since its bytes would mix with
    // the first one's.
    if (m_sending.load()) {
        log.LogError("Another thread is already sending on this socket.");
        return false;
    }
    if (m_closing.load()) {
        log.LogError("Another thread is closing this socket.");
        return false;
    }
    // Set only after the checks above, so that a refused call leaves the flag of the thread that
    // is really sending alone. Each return below clears it through the destructor.
    BusyFlag busy(m_sending);
    // An idle time of 0 means no limit for a normal send. A poll-only send keeps 0, as it returns
    // on the first would-block and does not reach the wait.
    unsigned int idle = idleMs ? idleMs : (pollOnly ? 0 : kNoLimitWrite);
    unsigned int chunk = chunkSize == 0 ? kDefaultChunk : chunkSize;
    // Small requests are raised: a chunk size of 100 becomes 1024. Large ones are cut to the
    // default only if capChunks is set, so 50000 becomes 16800 with it and stays 50000 without.
    if (chunk < kMinChunk)
        chunk = kMinChunk;
    if (chunk > kDefaultChunk && capChunks)
        chunk = kDefaultChunk;
    ProgressMonitor *pm = params.m_pm;

    while (sent < count) {
        // The last round takes what is left: with count 20000 and chunk 16800, the first round
        // offers 16800 bytes and, if all are accepted, the second offers 3200.
        unsigned int n = count - sent < chunk ? count - sent : chunk;
        if (pm && pm->abortCheck(log)) {
            params.m_aborted = true;
            log.LogError("Socket SendBytes2 aborted by application. (1a)");
            return false;
        }
        // A true result from waitForGo means the application aborted during the wait, not that
        // sending may go on.
        if (m_sendThrottle.waitForGo(n, pm, log)) {
            params.m_aborted = true;
            log.LogError("Aborted by application while upload throttling (1b)");
            return false;
        }
        // Checked again in each round because the throttle wait and the writability wait give
        // another thread time to begin closing.
        if (m_closing.load()) {
            log.LogError("Another thread is closing this socket.");
            return false;
        }
        // Data the peer sends while we send (an early HTTP response) goes to the receiver.
        if (params.m_dataReceiver && params.m_receiveWhileSending == 1 && params.m_connKind == 1) {
            // The probe and the receive below get their own SocketParams, because sockRecv_nb
            // resets the flags it is given and would otherwise overwrite the outcome of the send
            // in params.
            SocketParams probe(pm);
            if (pollDataAvailable(probe, log)) {
                unsigned char *buf = new (std::nothrow) unsigned char[n];
                if (!buf) {
                    log.LogError("Unable to allocate memory for reading the socket.");
                    log.LogDataUint32("bufSize", n);
                    return false;
                }
                unsigned int got = n;
                SocketParams rp(pm);
                bool ok = sockRecv_nb(buf, got, false, idle, rp, log);
                // A timeout is harmless here: the poll saw data but the receive got none, so got
                // is 0, the receiver is skipped and sending goes on. Other failures end the send.
                if (!ok && !rp.m_timedOut) {
                    delete[] buf;
                    log.LogError("Failed to receive TCP data while sending.");
                    return false;
                }
                bool abort = false;
                if (got)
                    params.m_dataReceiver->handleReceivedData(buf, got, abort, params, log);
                delete[] buf;
                if (abort) {
                    log.LogError("Aborting the TLS send..");
                    return false;
                }
            }
        }
        // Pacing of bulk sends.
        if (m_bulk.m_enabled) {
            unsigned int now = Psdk::getTickCount();
            // A byte count of 0 marks the start of a bulk run, so the clock starts with the first
            // chunk and not when bulk mode was switched on.
            if (m_bulk.m_bytesSent == 0)
                m_bulk.m_startTick = now;
            // The first 65536 bytes go out unpaced. After that, either the slow-start branch or
            // the rate limit applies, but not both in one round.
            if (m_bulk.m_bytesSent > 65536) {
                if (m_bulk.m_bytesSent <= 262144 && m_bulk.m_wouldBlockCount == 0 && m_bulk.m_slowStart) {
                    // A missing start tick, or one later than now because the tick counter
                    // wrapped, gives no usable elapsed time, so pacing is turned off for the rest
                    // of the run.
                    if (m_bulk.m_startTick == 0 || m_bulk.m_startTick > now) {
                        m_bulk.m_enabled = false;
                    } else {
                        // Wait for the tick to move on, so that the division below has a nonzero
                        // elapsed time.
                        while (Psdk::getTickCount() == m_bulk.m_startTick)
                            Psdk::sleepMs(1);
                        unsigned int el = Psdk::getTickCount() - m_bulk.m_startTick;
                        // The limit is 2048 bytes per millisecond on average since the start. With
                        // 131072 bytes sent in 40 ms the average is 3276, so this round sleeps 1
                        // ms; after 80 ms it is 1638 and the chunk goes out at once.
                        if (el && m_bulk.m_bytesSent / el > 2048)
                            Psdk::sleepMs(1);
                    }
                } else if (m_bulk.m_throttle.getMaxBytesPerSec() != 0) {
                    if (m_bulk.m_rateTick == 0 || now < m_bulk.m_rateTick)
                        m_bulk.m_rateTick = now;
                    // About every five seconds the limit grows by 1/59, so that a rate lowered
                    // after a would-block creeps up again: 10485760 becomes 10663484. The first
                    // pass only records the tick, so growth does not start at once.
                    if (now - m_bulk.m_rateTick > 4999) {
                        m_bulk.m_rateTick = now;
                        long long lim = m_bulk.m_throttle.getMaxBytesPerSec() * 60 / 59;
                        if (lim < 10485760)
                            lim = 10485760;
                        m_bulk.m_throttle.setMaxBytesPerSec(lim > 0x7FFFFFFF ? 0x7FFFFFFF : (int)lim);
                    }
                    if (m_bulk.m_throttle.waitForGo(n, pm, log)) {
                        params.m_aborted = true;
                        log.LogError("Aborted by application while upload throttling (1c)");
                        return false;
                    }
                }
            }
        }

        // MSG_NOSIGNAL makes a send to a closed peer fail with an error code handled below,
        // instead of raising SIGPIPE, which by default ends the process.
        ssize_t rc = ::send(m_handle, data + sent, n, MSG_NOSIGNAL);
        if (rc > 0) {
            if (m_perfOn)
                m_sendMeter.updatePerformance32((unsigned int)rc, pm, log);
            // The kernel may take fewer than n bytes. Only the accepted count is added, and the
            // next round continues from data + sent, so no byte is skipped or repeated.
            sent += (unsigned int)rc;
            if (pm && pm->consumeProgress(rc, log)) {
                params.m_aborted = true;
                log.LogError("Socket send aborted by application");
                return false;
            }
            if (m_bulk.m_enabled)
                m_bulk.m_bytesSent += rc;
            continue;
        }
        // Nothing was accepted but no error was given; the short sleep keeps the retry from
        // spinning.
        if (rc == 0) {
            Psdk::sleepMs(1);
            continue;
        }
        int code = SocketErrors::lastError();
        // On a non-blocking socket, would-block only means that the send buffer is full. Other
        // codes are treated as the end of the connection: the flag is set and the handle closed,
        // so the caller cannot go on with it.
        if (code != VMSOCK_EWOULDBLOCK) {
            log.LogError("Error sending on socket (1)");
            reportSocketError2(code, &params, log);
            log.LogDataUint32("send_size", n);
            params.m_fatalError = true;
            closeHandle();
            return false;
        }
        // The caller can tell this from a real failure by m_sendWouldBlock, and sent holds how far
        // the call got, so it can resume from there.
        if (pollOnly) {
            params.m_sendWouldBlock = true;
            return false;
        }
        if (m_bulk.m_enabled) {
            ++m_bulk.m_wouldBlockCount;
            if (m_bulk.m_bytesSent > 65535) {
                unsigned int now = Psdk::getTickCount();
                if (m_bulk.m_startTick == 0 || m_bulk.m_startTick > now) {
                    m_bulk.m_enabled = false;
                } else if (m_bulk.m_startTick < now) {
                    // Average bytes per millisecond since the run started; the branch condition
                    // guarantees a divisor above 0.
                    long long rate = m_bulk.m_bytesSent / (long long)(now - m_bulk.m_startTick);
                    if (rate > 128) {
                        m_bulk.m_rateTick = now;
                        // Multiplying by 972 rather than 1000 turns bytes per millisecond into
                        // about 97% of the measured rate per second. With 20000000 bytes in 1000
                        // ms, rate is 20000 and the limit 19440000. Slower results are raised to
                        // the floor of 10485760.
                        long long lim = rate * 972;
                        if (lim < 10485760)
                            lim = 10485760;
                        m_bulk.m_throttle.setMaxBytesPerSec(lim > 0x7FFFFFFF ? 0x7FFFFFFF : (int)lim);
                    }
                }
            }
        }
        // The idle limit covers each single wait, not the whole send, so a slow transfer that
        // keeps making progress can last much longer than idle.
        if (!waitWriteableMsHB(idle, false, false, params, log)) {
            if (params.m_aborted) {
                log.LogError("Socket send aborted by application");
            } else if (params.m_timedOut) {
                log.LogDataUint32("idleTimeoutMs_wf", idle);
                log.LogError("Socket send idle timeout");
            } else {
                log.LogError("Socket send failed.");
            }
            return false;
        }
    }
    return true;
}

bool VelmoraSocket::tcpSendBytes(DataBuffer &data, unsigned int chunkSize, bool capChunks, bool pollOnly,
                                 unsigned int idleMs, unsigned int &sent, LogBase &log, SocketParams &params)
{
    params.initFlags();
    sent = 0;
    // Empty data returns false here, with sent at 0 and the flags cleared, whereas tcpSendString
    // passes an empty string on to sockSend, whose loop then has nothing to do.
    if (data.getSize() == 0)
        return false;
    return sockSend(data.getData2(), data.getSize(), chunkSize, capChunks, pollOnly, idleMs, sent, log, params);
}

bool VelmoraSocket::tcpSendString(StringBuffer &text, unsigned int chunkSize, bool pollOnly, unsigned int idleMs,
                                  LogBase &log, SocketParams &params)
{
    unsigned int sent = 0;
    // Chunks are capped on this path. The count of sent bytes stays local, so after a failure the
    // caller cannot tell how much of the text went out.
    return sockSend((const unsigned char *)text.getString(), text.getSize(), chunkSize, true, pollOnly, idleMs, sent,
                    log, params);
}

void VelmoraSocket::setBulkSendBehavior(bool enable, bool slowStart)
{
    // Nothing changes when the enabled state is already as asked, so a new slowStart value takes
    // effect only together with a switch on or off.
    if (enable == m_bulk.m_enabled)
        return;
    // Setting the count to 0 also makes sockSend take a fresh start tick at the next chunk, so the
    // average rate does not include time before this run.
    if (enable)
        m_bulk.m_bytesSent = 0;
    m_bulk.m_enabled = enable;
    m_bulk.m_slowStart = slowStart;
}

// ---------------- Receiving ----------------

bool VelmoraSocket::sockRecv_nb(unsigned char *buffer, unsigned int &count, bool pollOnly, unsigned int idleMs,
                                SocketParams &params, LogBase &log)
{
    // kPollOnce is a marker, not a duration. With pollOnly set, the loop returns on the first
    // would-block, so the idle value is not used for waiting.
    if (idleMs == kPollOnce) {
        idleMs = 1;
        pollOnly = true;
    }
    if (!buffer)
        return false;
    params.initFlags();
    if (m_handle < 0) {
        log.LogError("This socket is not connected");
        params.m_fatalError = true;
        m_connected = false;
        m_listening = false;
        return false;
    }
    if (m_receiving.load()) {
        log.LogError("Another thread is already receiving on this socket.");
        return false;
    }
    if (m_closing.load()) {
        log.LogError("Another thread is closing this socket.");
        return false;
    }
    BusyFlag busy(m_receiving);
    // count is the room in the buffer on entry and the number of bytes received on success. One
    // successful call may deliver less than asked; sockRecvN_nb loops when an exact number is
    // needed.
    unsigned int want = count;
    count = 0;
    if (want == 0)
        return true;
    unsigned int idle = idleMs ? idleMs : kNoLimitRead;
    // The size of the receive is not known yet, so a fixed grant is charged up front and corrected
    // after recv. As in sockSend, true means aborted.
    if (m_recvThrottle.waitForGo(kThrottleGrant, params.m_pm, log)) {
        params.m_aborted = true;
        log.LogError("Aborted by application while download throttling (2)");
        return false;
    }
    // The throttle wait can take time, so the closing flag and the handle are checked again before
    // recv uses the handle.
    if (m_closing.load()) {
        log.LogError("Another thread is closing this socket.");
        return false;
    }
    if (m_handle < 0) {
        log.LogError("The socket is already closed.  Cannot recv.");
        return false;
    }
    if (want > kMaxRecv)
        want = kMaxRecv;
    // Allows one wait per call: if recv still finds nothing after the wait reported the socket
    // readable, the call ends as a timeout instead of waiting again.
    bool waited = false;
    for (;;) {
        ssize_t rc = ::recv(m_handle, buffer, want, 0);
        if (rc > 0) {
            count = (unsigned int)rc;
            // Replaces the fixed grant with the real size: 10000 received bytes add 5904 to the
            // charge, while 100 bytes give 3996 back.
            m_recvThrottle.adjustLastBucket((int)rc - (int)kThrottleGrant);
            if (m_perfOn)
                m_recvMeter.updatePerformance32((unsigned int)rc, params.m_pm, log);
            // The form without abort is used because the bytes are already off the socket; failing
            // now would lose them. An abort is picked up by a later check.
            if (params.m_pm)
                params.m_pm->consumeProgressNoAbort(rc, log);
            return true;
        }
        // A recv of 0 means the peer has sent its FIN, since a request for 0 bytes has already
        // returned above. Our side is closed at once, and m_closed lets callers tell this from an
        // error.
        if (rc == 0) {
            if (log.m_verboseLogging)
                log.LogDataUint32("maxToReceive", want);
            log.LogError("Connection closed by peer.");
            passiveClose(log);
            params.m_closed = true;
            return false;
        }
        int code = SocketErrors::lastError();
        if (code != VMSOCK_EWOULDBLOCK) {
            log.LogLastErrorOS();
            log.LogDataUint32("maxToReceive", want);
            log.LogError("Failed to receive data on the TCP socket");
            reportSocketError2(code, &params, log);
            params.m_fatalError = true;
            m_connected = false;
            return false;
        }
        if (pollOnly || waited) {
            params.m_timedOut = true;
            return false;
        }
        if (params.spAbortCheck(log)) {
            params.m_aborted = true;
            log.LogError("Socket recv aborted by application");
            return false;
        }
        // Aborts and unexpected failures are logged here, but a timeout is left to the caller,
        // which sees it in m_timedOut.
        if (!waitReadableBatch(idle, params, log)) {
            if (params.m_aborted)
                log.LogError("Socket recv aborted by application");
            else if (!params.m_timedOut)
                log.LogError("Socket recv failed.");
            return false;
        }
        waited = true;
    }
}

bool VelmoraSocket::sockRecvN_nb(unsigned char *buffer, unsigned int &count, bool pollOnly, unsigned int idleMs,
                                 SocketParams &params, LogBase &log)
{
    unsigned int want = count;
    unsigned int got = 0;
    count = 0;
    // Each round asks only for the missing part and writes behind what has arrived. The idle limit
    // starts afresh with each receive, so it bounds silence and not the total time. A request for
    // 0 bytes succeeds without touching the socket.
    while (got < want) {
        unsigned int n = want - got;
        bool ok = sockRecv_nb(buffer + got, n, pollOnly, idleMs, params, log);
        got += n;
        count = got;
        if (!ok)
            return false;
    }
    return true;
}

bool VelmoraSocket::sockRecvN_buf(unsigned char *buffer, unsigned int count, unsigned int idleMs, SocketParams &params,
                                  LogBase &log, unsigned int &received)
{
    // sockRecvN_nb uses one variable for both the request and the result; this wrapper keeps them
    // apart so that the caller's count stays unchanged.
    received = count;
    return sockRecvN_nb(buffer, received, false, idleMs, params, log);
}

bool VelmoraSocket::ReadNToOutput(unsigned int count, _vmOutput &output, unsigned int idleMs, SocketParams &params,
                                  LogBase &log)
{
    params.initFlags();
    if (m_closing.load()) {
        log.LogError("Another thread is closing this socket.");
        return false;
    }
    if (count == 0)
        return true;
    DataBuffer buf;
    if (!buf.ensureBuffer(32768)) {
        log.LogError("Out of memory for socket reading to output");
        return false;
    }
    unsigned int remaining = count;
    for (;;) {
        if (params.spAbortCheck(log)) {
            log.LogError("Application aborted socket receive in AbortCheck callback.");
            params.m_aborted = true;
            return false;
        }
        // The buffer is 32768 bytes, so larger requests go through it in pieces: 70000 bytes are
        // read and written as 32768, 32768 and 4464.
        unsigned int n = remaining < 32768 ? remaining : 32768;
        bool ok = sockRecvN_nb(buf.getData2(), n, false, idleMs, params, log);
        if (n == 0)
            return ok;
        if (!output.writeUBytes(buf.getData2(), n, params, log))
            return false;
        remaining -= n;
        if (!ok || remaining == 0)
            return ok;
    }
}

bool VelmoraSocket::ReadNToOutput64(long long count, _vmOutput &output, unsigned int idleMs, SocketParams &params,
                                    LogBase &log)
{
    // Anything that fits in 32 bits goes through in one call, and a negative count is taken as 0,
    // which succeeds without reading.
    if (count <= 0xFFFFFFFFLL)
        return ReadNToOutput((unsigned int)(count < 0 ? 0 : count), output, idleMs, params, log);
    while (count > 0) {
        // Larger counts are split so that each piece fits the 32-bit parameter: 5000000000 bytes
        // take 250 calls of 20000000. Bytes from earlier pieces are already in the output if a
        // later one fails.
        unsigned int piece = count > 20000000 ? 20000000 : (unsigned int)count;
        if (!ReadNToOutput(piece, output, idleMs, params, log))
            return false;
        count -= piece;
    }
    return true;
}

// Receives until maxTotal is reached, or with maxTotal 0 or below until a receive ends the loop.
// There is no return value: the caller reads the flags in params and outputFailed, which is set
// only when writing to the output fails.
void VelmoraSocket::sockReceiveToOutput(_vmOutput &output, long long maxTotal, unsigned int chunkSize, bool meter,
                                        bool &outputFailed, unsigned int &bytesPerSec, long long &received,
                                        unsigned int idleMs, SocketParams &params, LogBase &log)
{
    params.initFlags();
    outputFailed = false;
    if (m_closing.load()) {
        log.LogError("Another thread is closing this socket.");
        params.m_fatalError = true;
        return;
    }
    if (chunkSize == 0)
        chunkSize = 32768;
    if (!m_recvChunk.ensureBuffer(chunkSize)) {
        params.m_fatalError = true;
        return;
    }
    bytesPerSec = 0;
    ProgressMonitor *pm = params.m_pm;
    bool useMeter = meter && pm;
    if (useMeter)
        m_recvMeter.beginPerformanceChunk(log);
    unsigned int windowStart = Psdk::getTickCount();
    long long windowBytes = 0;
    for (;;) {
        unsigned int n = chunkSize;
        // received is added to and not reset, so a caller's starting value counts towards the
        // limit. With maxTotal 100000 and received at 90000, this round asks for 10000 bytes and
        // leaves any following data on the socket.
        if (maxTotal > 0 && maxTotal - received < (long long)n)
            n = (unsigned int)(maxTotal - received);
        bool ok = sockRecv_nb(m_recvChunk.getData2(), n, false, idleMs, params, log);
        // The flags that sockRecv_nb left in params give the reason for stopping. A size of 0
        // comes from a total that was already reached on entry.
        if (!ok || n == 0)
            break;
        received += n;
        windowBytes += n;
        if (useMeter)
            m_recvMeter.updatePerformance32(n, pm, log);
        if (!output.writeUBytes(m_recvChunk.getData2(), n, params, log)) {
            if (useMeter)
                m_recvMeter.endPerformanceChunk(pm, log);
            outputFailed = true;
            return;
        }
        unsigned int now = Psdk::getTickCount();
        // If the tick counter wraps, the measurement starts again from here, as the difference
        // would otherwise be meaningless.
        if (now < windowStart) {
            windowStart = now;
            windowBytes = 0;
        } else if (now > windowStart) {
            // An average since the window began, not the latest speed: 65536 bytes in 250 ms give
            // 262144 bytes per second. It is skipped while the tick has not moved, which avoids
            // dividing by zero.
            bytesPerSec = (unsigned int)(windowBytes * 1000 / (long long)(now - windowStart));
        }
        if (params.spAbortCheck(log)) {
            params.m_aborted = true;
            log.LogError("socket read aborted by application callback");
            break;
        }
        if (maxTotal > 0 && received >= maxTotal)
            break;
    }
    if (useMeter)
        m_recvMeter.endPerformanceChunk(pm, log);
}

// Bytes are appended to what the buffer already holds, and the terminator is kept as well. After a
// failure, the bytes read so far remain in it.
bool VelmoraSocket::readBytesUntil(DataBuffer &buffer, int mode, unsigned char byte, unsigned int idleMs, LogBase &log,
                                   SocketParams &params)
{
    if (m_closing.load()) {
        log.LogError("Another thread is closing this socket.");
        return false;
    }
    // Bytes since the last LF (mode 0, CRs not counted) or since the last CR or LF (mode 1).
    unsigned int counter = 0;
    for (;;) {
        if (params.m_pm && params.m_pm->abortCheck(log))
            return false;
        unsigned char c = 0;
        // Reading one byte per call is slow but leaves everything behind the terminator on the
        // socket for the next reader, so no pushback buffer is needed.
        unsigned int n = 1;
        if (!sockRecv_nb(&c, n, false, idleMs, params, log))
            return false;
        if (n == 0)
            continue;
        buffer.append(&c, 1);
        if (mode == 2) {
            if (c == byte)
                return true;
        } else if (c == '\n') {
            // In mode 0, "AB\r\n\r\n" ends at the second LF: the first finds counter 2 and resets
            // it, and the CR between them does not count. In mode 1, the CR in "AB\r\n" resets the
            // counter, so the first LF ends the line, while the bare LF in "AB\n" does not.
            if (counter == 0)
                return true;
            counter = 0;
        } else if (c == '\r') {
            if (mode == 1)
                counter = 0;
        } else {
            ++counter;
        }
    }
}

bool VelmoraSocket::ReadToDoubleCRLF(DataBuffer &buffer, unsigned int idleMs, LogBase &log, SocketParams &params)
{
    return readBytesUntil(buffer, 0, 0, idleMs, log, params);
}

bool VelmoraSocket::ReadToNextCRLF(DataBuffer &buffer, unsigned int idleMs, LogBase &log, SocketParams &params)
{
    return readBytesUntil(buffer, 1, 0, idleMs, log, params);
}

bool VelmoraSocket::ReadUntilByte(DataBuffer &buffer, unsigned char byte, unsigned int idleMs, LogBase &log,
                                  SocketParams &params)
{
    return readBytesUntil(buffer, 2, byte, idleMs, log, params);
}

// ---------------- Closing ----------------

bool VelmoraSocket::sendFinOnly(LogBase &log)
{
    LogContextExitor ctx(log, "sendFinOnly");
    if (m_handle < 0)
        return true;
    if (m_finSent) {
        log.LogError("Already sent FIN.");
        return true;
    }
    // No pause first: shutdown(SHUT_WR) queues the FIN behind every byte already sent (POSIX
    // sockets never discard unsent data on a half-close), so waiting would only add a
    // millisecond to every connection that ends this way.
    int rc = ::shutdown(m_handle, SHUT_WR);
    m_finSent = true;
    if (rc == 0)
        return true;
    // If another thread is already closing the socket, the failed shutdown is left for it to deal
    // with, so that the handle is not closed from two places.
    if (!m_closing.load()) {
        BusyFlag busy(m_closing);
        log.LogError("error on socket shutdown(SD_SEND).");
        reportSocketError(nullptr, log);
        closeHandle();
    }
    return false;
}

// Reads and discards what the peer still sends until its own FIN arrives. It calls recv directly
// because terminateConnection has set m_closing by then, and sockRecv_nb would refuse. The handle
// must be non-blocking, or recv could outlast the limit.
bool VelmoraSocket::receiveAfterFin(unsigned int maxWaitMs, ProgressMonitor *, LogBase &log)
{
    if (m_handle < 0)
        return false;
    // Values outside 1 to 30000, including 0, mean 30000 ms; there is no way to ask for an
    // unlimited wait.
    unsigned int limit = (maxWaitMs >= 1 && maxWaitMs <= 30000) ? maxWaitMs : 30000;
    unsigned int start = Psdk::getTickCount();
    unsigned int waited = 0;
    unsigned char buf[32];
    for (;;) {
        ssize_t rc = ::recv(m_handle, buf, sizeof buf, 0);
        if (rc == 0) {
            if (log.m_verboseLogging)
                log.LogInfo("TCP connection cleanly closed by peer.");
            return true;
        }
        if (rc < 0 && SocketErrors::lastError() != VMSOCK_EWOULDBLOCK)
            return false;
        unsigned int now = Psdk::getTickCount();
        if (now < start) {
            start = now;  // the tick went backwards: count again from here
            waited = 0;
        } else {
            waited = now - start;
        }
        // Checked after data too, so a peer that keeps sending cannot hold the close open past the
        // limit. It also keeps limit - waited above 0 for the poll below.
        if (waited >= limit)
            return false;
        if (rc < 0) {
            // Nothing to read yet: wait for readability (the peer's data or its FIN) within
            // what is left of the limit, instead of spinning on recv.
            vmFdSet set;
            set.Fd_Set(m_handle, log);
            if (set.pollSet(true, false, (int)(limit - waited)) < 0)
                return false;
        }
    }
}

bool VelmoraSocket::terminateConnection(bool immediate, unsigned int maxWaitMs, ProgressMonitor *pm, LogBase &log)
{
    LogContextExitor ctx(log, "terminateConnection");
    if (m_handle < 0)
        return true;
    if (m_closing.load())
        return true;
    // From here on, the checks of m_closing in the send and receive methods turn other callers
    // away, and a second close returns true without waiting for this one.
    BusyFlag busy(m_closing);
    bool clean = true;
    if (!immediate) {
        Psdk::sleepMs(1);
        // A listening socket has no peer to send a FIN to. If the FIN already went out through
        // sendFinOnly, neither the shutdown nor the wait for the peer is repeated.
        if (!m_listening && !m_finSent) {
            if (::shutdown(m_handle, SHUT_WR) != 0) {
                log.LogError("error on socket shutdown.");
                reportSocketError(nullptr, log);
                closeHandle();
                return false;
            }
            m_finSent = true;
            clean = receiveAfterFin(maxWaitMs, pm, log);
        }
    }
    // Remembered for the log message at the end, because the member is cleared before that.
    bool wasListening = m_listening;
    int rc = ::close(m_handle);
    m_handle = -1;
    noteHandleChange();
    m_connected = false;
    m_listening = false;
    if (rc != 0) {
        log.LogError("error on closesocket.");
        reportSocketError(nullptr, log);
        return false;
    }
    if (log.m_verboseLogging)
        log.LogInfo(wasListening ? "Closed listen socket."
                                 : (clean ? "Cleanly terminated TCP connection." : "Terminated TCP connection."));
    // False can also mean that the peer's FIN did not arrive in time; the socket is closed all the
    // same.
    return clean;
}

bool VelmoraSocket::closeWithoutWaiting(LogBase &log)
{
    if (m_handle < 0)
        return true;
    if (m_closing.load())
        return true;
    BusyFlag busy(m_closing);
    // The result of shutdown does not stop anything here, as the close below follows in either
    // case.
    if (!m_listening && !m_finSent) {
        if (::shutdown(m_handle, SHUT_WR) == 0)
            m_finSent = true;
    }
    // Discard what is already queued (the socket is non-blocking): at most a few records.
    unsigned char buf[4096];
    // Closing a TCP socket with unread data can make the system send a reset, which may cost the
    // peer data it has not read yet. The loop is limited to 64 reads of 4096 bytes, 262144 in all,
    // so a peer that keeps sending cannot delay the close.
    for (int i = 0; i < 64; ++i) {
        ssize_t rc = ::recv(m_handle, buf, sizeof buf, MSG_DONTWAIT);
        if (rc <= 0)
            break;
    }
    int rc = ::close(m_handle);
    m_handle = -1;
    noteHandleChange();
    m_connected = false;
    m_listening = false;
    m_accepted = false;
    if (rc != 0) {
        log.LogError("error on closesocket.");
        return false;
    }
    return true;
}

// Used when recv has returned 0, so the peer has finished first and there is nothing to wait for:
// both directions are shut down at once, without the receiveAfterFin step.
bool VelmoraSocket::passiveClose(LogBase &log)
{
    if (m_handle < 0)
        return true;
    if (m_closing.load())
        return true;
    BusyFlag busy(m_closing);
    LogContextExitor ctx(log, "passiveClose");
    Psdk::sleepMs(1);
    // ENOTCONN is expected when the connection is already gone, and the normal close below still
    // has to run. Other errors take the closeHandle path and return false, with details logged
    // only in verbose mode.
    if (::shutdown(m_handle, SHUT_RDWR) != 0 && errno != ENOTCONN) {
        if (log.m_verboseLogging) {
            log.LogError("error on socket shutdown.");
            reportSocketError(nullptr, log);
        }
        closeHandle();
        return false;
    }
    int rc = ::close(m_handle);
    m_handle = -1;
    noteHandleChange();
    m_connected = false;
    m_listening = false;
    if (rc != 0) {
        log.LogError("error on closesocket.");
        reportSocketError(nullptr, log);
        if (log.m_verboseLogging)
            log.LogInfo("Passive socket closing finished.");
        return false;
    }
    if (log.m_verboseLogging)
        log.LogInfo("Passive socket closing complete.");
    return true;
}

// The abrupt way out: no shutdown, no waiting and no logging. m_finSent is cleared so that the
// next connection on this object can send its own FIN.
void VelmoraSocket::ensureSocketClosed()
{
    if (m_handle < 0 || m_closing.load())
        return;
    BusyFlag busy(m_closing);
    ::close(m_handle);
    m_finSent = false;
    m_handle = -1;
    noteHandleChange();
    m_connected = false;
    m_listening = false;
}

bool VelmoraSocket::sockIsConnected(LogBase &log)
{
    if (m_handle < 0) {
        m_connected = false;
        return false;
    }
    if (!m_connected || m_closing.load())
        return false;
    // A transfer in progress on another thread is taken as proof of a connection; peeking is left
    // out so as not to interfere with it.
    if (m_sending.load() || m_receiving.load())
        return true;
    unsigned char c;
    // MSG_PEEK leaves the byte for the next real receive, and MSG_DONTWAIT makes the call return
    // at once when nothing is queued.
    ssize_t rc = ::recv(m_handle, &c, 1, MSG_PEEK | MSG_DONTWAIT);
    if (rc > 0)
        return true;
    // The query has a side effect: on finding the peer's FIN it closes the socket, so the handle
    // may be gone after a false result.
    if (rc == 0) {
        passiveClose(log);
        return false;
    }
    int code = SocketErrors::lastError();
    if (code == VMSOCK_EWOULDBLOCK)
        return true;
    LogContextExitor ctx(log, "isConnected_recv_peek");
    reportSocketError2(code, nullptr, log);
    return false;
}

bool VelmoraSocket::TakeSocket(VelmoraSocket &other)
{
    if (m_handle >= 0) {
        LogNull nullLog;
        // An old connection on this object is ended first, waiting at most 10 ms for the peer,
        // because its handle is about to be overwritten and could not be closed later.
        terminateConnection(false, 10, nullptr, nullLog);
    }
    m_perfOn = other.m_perfOn;
    m_family = other.m_family;
    m_handle = other.m_handle;
    noteHandleChange();
    m_connected = other.m_connected;
    m_remoteAddr.clear();
    m_remoteAddr.append(other.m_remoteAddr);
    m_sndBufSize = other.m_sndBufSize;
    m_rcvBufSize = other.m_rcvBufSize;
    m_finSent = other.m_finSent;
    m_accepted = other.m_accepted;
    // Ownership moves with the handle. Without this, both objects would hold the same descriptor,
    // and closing one would cut off the other or hit a descriptor number the system had reused.
    other.m_handle = -1;
    noteHandleChange();
    other.m_accepted = false;
    other.m_connected = false;
    other.m_finSent = false;
    LogNull nullLog;
    // Messages from these two steps go to a null log and their outcome is not passed on; the
    // method returns true either way.
    checkSetRcvBufSize(nullLog);
    checkSetSndBufSize(nullLog);
    return true;
}

// ---------------- Meters ----------------

void VelmoraSocket::resetPerformanceMon(bool receive, LogBase &log)
{
    (receive ? m_recvMeter : m_sendMeter).resetPerformanceMon(log);
}

void VelmoraSocket::beginPerformanceChunk(bool receive, LogBase &log)
{
    (receive ? m_recvMeter : m_sendMeter).beginPerformanceChunk(log);
}

void VelmoraSocket::endPerformanceChunk(bool receive, ProgressMonitor *pm, LogBase &log)
{
    (receive ? m_recvMeter : m_sendMeter).endPerformanceChunk(pm, log);
}

void VelmoraSocket::forcePerfUpdate(bool receive, ProgressMonitor *pm, LogBase &log)
{
    // Does nothing unless metering is on and there is a monitor to report to, unlike the other
    // meter methods here, which pass straight through.
    if (m_perfOn && pm)
        (receive ? m_recvMeter : m_sendMeter).forcePerfUpdate(pm, log);
}

} // namespace velmora
