// ClsSocket: the receives (available bytes, fixed and maximum counts, until a byte, until a
// match, text, integers and counts, polling), the read-ahead rules they share, and the object
// as a read-until-match source.
#include "net/ClsSocket.h"

#include "api/ClsBinData.h"
#include "api/ClsStringBuilder.h"
#include "encoding/CharsetNaming.h"
#include "encoding/ClsEncode.h"
#include "foundation/DataBufferView.h"
#include "foundation/LogBase.h"
#include "foundation/ProgressMonitor.h"
#include "net/Socket2.h"
#include "net/SocketParams.h"
#include "system/FileSys.h"

#include <string.h>

namespace velmora {

namespace {

// Opens the receive frame on the object's state; false for a refusal (logged, code set).
struct ReceiveFrame {
    // The flag goes up here and comes down in the destructor, so each early return of a receive
    // resets it. Open the frame after anotherReader has let the call through: the destructor
    // clears the flag unconditionally, and a frame opened while another receive is running would
    // clear that receive's flag when it closes.
    ReceiveFrame(bool &flag) : m_flag(flag) { m_flag = true; }
    ~ReceiveFrame() { m_flag = false; }
    // Held by reference, so the frame must not outlive the object whose flag it guards. The
    // receives keep it as a local variable for that reason.
    bool &m_flag;
};

} // namespace

// Appends at least one byte to out or returns false. A successful receiveBytes2a may add nothing,
// for example when a record holds no application data, so the loop goes on until out has grown.
// Success is judged by growth, so out may already hold bytes from earlier reads.
bool ClsSocket::readSome(Socket2 &s, DataBuffer &out, SocketParams &params, LogBase &log, unsigned int readSize)
{
    const unsigned int before = out.getSize();
    // A readSize of 0, which callers get by leaving the argument out, stands for the configured
    // packet size.
    if (readSize == 0)
        readSize = (unsigned int)m_receivePacketSize;
    BusyScope busy(*this);
    for (int tries = 0; out.getSize() == before; ++tries) {
        // The idle limit applies to each read, not to the whole call, so reads that bring no data
        // can stretch the total wait beyond m_maxReadIdleMs.
        if (!s.receiveBytes2a(out, readSize, (unsigned int)m_maxReadIdleMs, params, log))
            return false;
        // A poll-once read that brings nothing ends the wait.
        if (out.getSize() == before && (unsigned int)m_maxReadIdleMs == kNoWait) {
            // The read itself succeeded, so no flag explains the false result. Marking a timeout
            // gives the caller's setReceiveFailReason something to report.
            params.m_timedOut = true;
            return false;
        }
    }
    return true;
}

// Appends the bytes to out, read in m_stringCharset. UTF-8 and ANSI go through direct appends and
// return their result; any other name goes through the general converter, and there a failed
// conversion is at most logged and the method still returns true. The receives in this file ignore
// the result, because the bytes have already left the connection by then.
bool ClsSocket::bytesToText(const DataBuffer &bytes, XString &out, bool withMessages, LogBase &log)
{
    if (m_stringCharset.equalsIgnoreCaseUtf8("utf-8"))
        return out.appendUtf8N((const char *)bytes.getData2(), bytes.getSize());
    if (m_stringCharset.equalsIgnoreCaseUtf8("ansi"))
        return out.appendAnsiN((const char *)bytes.getData2(), bytes.getSize());
    bool ok = out.appendFromEncodingDb(bytes, m_stringCharset.getUtf8());
    if (!ok && withMessages) {
        log.LogError("Did not receive text in the expected character encoding.");
        log.LogDataX("charEncoding", m_stringCharset);
    }
    return true;
}

// ---------------- Available bytes ----------------

bool ClsSocket::clsSockReceiveBytes(DataBuffer &out, ProgressMonitor *pm, LogBase &log)
{
    // The order matters: the check for another reader comes before the frame is opened, and the
    // connection check comes before m_sock2 is dereferenced. Despite its name,
    // noConnectionForReceiving returns true when the receive may go on.
    if (anotherReader(log))
        return false;
    ReceiveFrame frame(m_inReceive);
    if (backgroundRefusesTransfer(false, log) || !noConnectionForReceiving(log))
        return false;
    Socket2 &s = *m_sock2;
    // Bytes left over from an earlier receive are handed out first and without touching the
    // network. This keeps the stream in order, and the call doesn't wait for new data while some
    // is already here.
    if (s.getRumAlreadyBufferedSize()) {
        const unsigned int before = out.getSize();
        s.takeRumBuffered(out);
        sessionLog("ReceiveBytes0", out, before);
        return true;
    }
    SocketParams params(pm);
    const unsigned int before = out.getSize();
    bool ok;
    {
        BusyScope busy(*this);
        // One read and no loop: success with nothing added to out is possible here, and
        // receiveAvailable deals with it.
        ok = s.receiveBytes2a(out, (unsigned int)m_receivePacketSize, (unsigned int)m_maxReadIdleMs, params, log);
    }
    if (ok) {
        sessionLog("ReceiveBytes", out, before);
        return true;
    }
    params.logSocketResults("socketErr", log);
    setReceiveFailReason(params, log);
    // Fills in a general failure code when setReceiveFailReason found nothing more specific. It
    // relies on the public method having set the reason to 0 at its start.
    if (m_receiveFailReason == 0)
        m_receiveFailReason = 3;
    return false;
}

// Runs clsSockReceiveBytes at most twice. Emptiness is measured against the size at entry, not
// against zero, because ReceiveBd passes a buffer that may already hold data. If the second run
// also adds nothing, the result is success with no bytes.
bool ClsSocket::receiveAvailable(DataBuffer &out, ProgressEvent *ev, LogBase &log)
{
    ProgressMonitorPtr pmp(ev, (unsigned)m_heartbeatMs.load(), (unsigned)m_percentDoneScale.load(), 0);
    const unsigned int before = out.getSize();
    bool ok = clsSockReceiveBytes(out, pmp.getPm(), log);
    // One read may bring a record without application data: the second run decides.
    if (ok && out.getSize() == before)
        ok = clsSockReceiveBytes(out, pmp.getPm(), log);
    return ok;
}

bool ClsSocket::ReceiveBytes(DataBuffer &out, ProgressEvent *ev)
{
    SelectedMember sel(*this);
    // With a selected member the whole call is passed on before this object takes its lock or
    // resets its result state, so the outcome is recorded on the member. The other Receive methods
    // and PollDataAvailable start the same way.
    if (sel)
        return sel->ReceiveBytes(out, ev);
    CritSecExitor cs(*this);
    m_lastMethodFailed = false;
    // The reason must start at 0, since the shared code below sets its general code 3 only if it
    // still finds 0. A stale value would otherwise be reported for this call.
    m_receiveFailReason = 0;
    LogContextExitor ctx(*this, "ReceiveBytes");
    out.clear();
    return finishTransfer(receiveAvailable(out, ev, m_log), false);
}

bool ClsSocket::ReceiveBd(ClsBinData &data, ProgressEvent *ev)
{
    SelectedMember sel(*this);
    if (sel)
        return sel->ReceiveBd(data, ev);
    CritSecExitor cs(*this);
    m_lastMethodFailed = false;
    m_receiveFailReason = 0;
    LogContextExitor ctx(*this, "ReceiveBd");
    // The received bytes are added after whatever data already holds; unlike ReceiveBytes, nothing
    // is cleared first.
    return finishTransfer(receiveAvailable(data.bytes(), ev, m_log), false);
}

bool ClsSocket::ReceiveBytesToFile(XString &path, ProgressEvent *ev)
{
    SelectedMember sel(*this);
    if (sel)
        return sel->ReceiveBytesToFile(path, ev);
    CritSecExitor cs(*this);
    m_lastMethodFailed = false;
    m_receiveFailReason = 0;
    LogContextExitor ctx(*this, "ReceiveBytesToFile");
    DataBuffer bytes;
    bool ok = receiveAvailable(bytes, ev, m_log);
    // A receive that succeeds without bytes leaves the file alone. Otherwise the bytes are
    // appended to it. If the write fails, the bytes have already been taken from the connection
    // and are not put back, so a repeated call continues with later data.
    if (ok && bytes.getSize() &&
        !FileSys::appendFileX(path, (const char *)bytes.getData2(), bytes.getSize(), &m_log)) {
        m_receiveFailReason = 3;
        ok = false;
    }
    return finishTransfer(ok, false);
}

bool ClsSocket::ReceiveBytesENC(XString &encoding, XString &out, ProgressEvent *ev)
{
    SelectedMember sel(*this);
    if (sel)
        return sel->ReceiveBytesENC(encoding, out, ev);
    CritSecExitor cs(*this);
    m_lastMethodFailed = false;
    m_receiveFailReason = 0;
    LogContextExitor ctx(*this, "ReceiveBytesENC");
    out.clear();
    DataBuffer bytes;
    bool ok = receiveAvailable(bytes, ev, m_log);
    if (ok) {
        _clsEncode enc;
        enc.put_EncodingMode(encoding);
        // The bytes are gone from the connection by now. A failed encoding therefore fails the
        // call without making the data available to the next receive.
        ok = enc.encodeBinary(bytes, out, false, m_log);
    }
    return finishTransfer(ok, false);
}

// ---------------- Fixed count ----------------

namespace {

// Largest read of a fixed-count receive that still wants more than a packet.
const unsigned int kBulkReadSize = 1048576;

} // namespace

// A fixed-count receive that still wants more than ReceivePacketSize bytes reads straight into
// the output with reads of up to what it still wants (at most kBulkReadSize), so a large count
// does not cost one system call per packet; it never asks for more than it wants, so bytes past
// the count stay in the socket. With the session log on, every read keeps the packet size: the
// log holds one entry per network read, and their sizes stay what they always were.
unsigned int ClsSocket::fixedCountReadSize(unsigned int remaining) const
{
    unsigned int packet = (unsigned int)m_receivePacketSize;
    if (packet == 0)
        packet = 4096;  // the connection's own default for a read size of 0
    // With no more than a packet wanted, the read still asks for a whole packet, so it may bring
    // more than the count. receiveN puts that surplus back. A packet size at or above the bulk
    // limit is used as it is, since bulk reads would not be larger.
    if (m_keepSessionLog || remaining <= packet || packet >= kBulkReadSize)
        return packet;
    // With a packet size of 4096 and 3000000 bytes wanted, the first read asks for 1048576. If it
    // is filled, 1951424 remain and the next asks for 1048576 again; the 902848 then left are
    // asked for exactly.
    return remaining < kBulkReadSize ? remaining : kBulkReadSize;
}

// Appends exactly n bytes to out on success. Read-ahead is used first, then the network until the
// count is met, and what a read brings beyond it goes back to the connection. For n = 10 with 4
// bytes buffered, 6 remain; a read that brings 9 leaves 6 in out and returns 3 to the buffer. On
// failure, the bytes gathered so far stay in out.
bool ClsSocket::receiveN(Socket2 &s, unsigned int n, DataBuffer &out, SocketParams &params, LogBase &log)
{
    // ReceiveBytesN and its siblings already hold this lock when they get here, so it has to be
    // one that the same thread can take again.
    CritSecExitor cs(*this);
    // Room for the full count is reserved before anything is taken from the connection, so running
    // out of memory here loses no data.
    if (!out.ensureBuffer(out.getSize() + n + 1024)) {
        log.LogError("Out of memory for receive buffer..");
        log.LogDataUint32("numBytesRequested", n);
        m_receiveFailReason = 3;
        return false;
    }
    unsigned int remaining = n;
    const unsigned int buffered = s.getRumAlreadyBufferedSize();
    // More is waiting than wanted: exactly n bytes leave the buffer view and the rest stays there
    // for the next receive. A buffer of exactly n bytes takes the branch below, which empties it.
    if (buffered > n) {
        DataBufferView *v = s.rumGetBuffer();
        const unsigned int before = out.getSize();
        v->takeNBytes(n, out);
        sessionLog("ReceiveN1", out, before);
        // These bytes involve no network read in this call, so their progress is reported here.
        if (ProgressMonitor *pm = params.getPm())
            pm->consumeProgressNoAbort(n, log);
        return true;
    }
    if (buffered) {
        const unsigned int before = out.getSize();
        s.takeRumBuffered(out);
        sessionLog("ReceiveN0", out, before);
        // Cannot drop below zero, because a buffer larger than n was dealt with above.
        remaining -= buffered;
        if (remaining == 0) {
            log.LogInfo("Data already buffered and ready.");
            if (ProgressMonitor *pm = params.getPm())
                pm->consumeProgressNoAbort(buffered, log);
            return true;
        }
    }
    while (remaining) {
        const unsigned int before = out.getSize();
        // The read size is worked out again on every pass from what is still missing, so the last
        // reads shrink towards the packet size.
        if (!readSome(s, out, params, log, fixedCountReadSize(remaining))) {
            log.LogError("Failed status...");
            params.logSocketResults("receiveN", log);
            setReceiveFailReason(params, log);
            return false;
        }
        const unsigned int got = out.getSize() - before;
        if (got == remaining) {
            sessionLog("ReceiveN2", out, before);
            return true;
        }
        // The surplus is handed to the connection before out is shortened, while those bytes are
        // still part of out. The session log entry follows the shortening, so it covers just the
        // bytes this call delivers.
        if (got > remaining) {
            // The surplus waits for the next receive.
            s.addRumBuffered(out.getData2() + before + remaining, got - remaining);
            out.shorten(got - remaining);
            sessionLog("ReceiveN2", out, before);
            return true;
        }
        sessionLog("ReceiveN3", out, before);
        remaining -= got;
    }
    return true;
}

bool ClsSocket::clsSockReceiveBytesN(unsigned int n, DataBuffer &out, bool, ProgressMonitor *pm, LogBase &log)
{
    LogContextExitor ctx(log, "receiveBytesN", log.m_verboseLogging);
    if (anotherReader(log))
        return false;
    ReceiveFrame frame(m_inReceive);
    // A count of 0 succeeds before the connection is looked at, so it works without one. It is
    // still refused while another receive is running.
    if (n == 0) {
        log.LogInfo("The application requested 0 bytes.");
        return true;
    }
    if (log.m_verboseLogging)
        log.LogDataUint32("NumBytesToReceive", n);
    if (backgroundRefusesTransfer(false, log) || !noConnectionForReceiving(log))
        return false;
    if (log.m_verboseLogging)
        log.LogDataUint32("BufferedInSize", m_sock2->getRumAlreadyBufferedSize());
    SocketParams params(pm);
    bool ok = receiveN(*m_sock2, n, out, params, log);
    if (!ok && m_receiveFailReason == 0)
        m_receiveFailReason = 3;
    return ok;
}

bool ClsSocket::ReceiveBytesN(unsigned int n, DataBuffer &out, ProgressEvent *ev)
{
    SelectedMember sel(*this);
    if (sel)
        return sel->ReceiveBytesN(n, out, ev);
    CritSecExitor cs(*this);
    m_lastMethodFailed = false;
    m_receiveFailReason = 0;
    LogContextExitor ctx(*this, "ReceiveBytesN");
    // The count is known in advance, so n goes to the progress monitor as the expected amount; the
    // open-ended receives pass 0.
    ProgressMonitorPtr pmp(ev, (unsigned)m_heartbeatMs.load(), (unsigned)m_percentDoneScale.load(), n);
    // Adds to out without clearing it, so repeated calls gather their data in one buffer.
    bool ok = clsSockReceiveBytesN(n, out, false, pmp.getPm(), m_log);
    return finishTransfer(ok, false);
}

bool ClsSocket::ReceiveBdN(unsigned int n, ClsBinData &data, ProgressEvent *ev)
{
    SelectedMember sel(*this);
    if (sel)
        return sel->ReceiveBdN(n, data, ev);
    CritSecExitor cs(*this);
    m_lastMethodFailed = false;
    m_receiveFailReason = 0;
    LogContextExitor ctx(*this, "ReceiveBdN");
    ProgressMonitorPtr pmp(ev, (unsigned)m_heartbeatMs.load(), (unsigned)m_percentDoneScale.load(), n);
    bool ok = clsSockReceiveBytesN(n, data.bytes(), false, pmp.getPm(), m_log);
    return finishTransfer(ok, false);
}

bool ClsSocket::ReceiveNBytesENC(unsigned int n, XString &encoding, XString &out, ProgressEvent *ev)
{
    SelectedMember sel(*this);
    if (sel)
        return sel->ReceiveNBytesENC(n, encoding, out, ev);
    CritSecExitor cs(*this);
    m_lastMethodFailed = false;
    m_receiveFailReason = 0;
    LogContextExitor ctx(*this, "ReceiveNBytesENC");
    out.clear();
    ProgressMonitorPtr pmp(ev, (unsigned)m_heartbeatMs.load(), (unsigned)m_percentDoneScale.load(), n);
    DataBuffer bytes;
    // With n = 0 this succeeds without reading, and the encoder then gets an empty buffer.
    bool ok = clsSockReceiveBytesN(n, bytes, false, pmp.getPm(), m_log);
    if (ok) {
        _clsEncode enc;
        enc.put_EncodingMode(encoding);
        ok = enc.encodeBinary(bytes, out, false, m_log);
    }
    return finishTransfer(ok, false);
}

// ---------------- Integers ----------------

bool ClsSocket::receiveInt(bool isUnsigned, bool bigEndian, unsigned int size, ProgressEvent *ev, LogBase &log)
{
    LogContextExitor ctx(log, "receiveInt");
    m_receiveFailReason = 0;
    ProgressMonitorPtr pmp(ev, (unsigned)m_heartbeatMs.load(), (unsigned)m_percentDoneScale.load(), 0);
    DataBuffer bytes;
    if (!clsSockReceiveBytesN(size, bytes, true, pmp.getPm(), log)) {
        log.LogError("Failed to receive bytes.");
        return false;
    }
    if (bytes.getSize() != size) {
        log.LogDataUint32("receiveCount", bytes.getSize());
        return false;
    }
    const unsigned char *p = bytes.getData2();
    unsigned int v = 0;
    // The most significant byte is shifted in first, so the index runs forwards for big-endian and
    // backwards for little-endian. The bytes 01 02 give 0x0102 = 258 in the first case and 0x0201
    // = 513 in the second.
    for (unsigned int i = 0; i < size; ++i)
        v = (v << 8) | p[bigEndian ? i : size - 1 - i];
    // Narrowing to the signed type of the same width before widening to int extends the sign: the
    // byte FF becomes 255 unsigned or -1 signed, and the 16-bit value FFFE becomes 65534 or -2.
    // Four bytes fill the int already, so isUnsigned makes no difference there.
    if (size == 1)
        m_receivedInt = isUnsigned ? (int)v : (int)(signed char)v;
    else if (size == 2)
        m_receivedInt = isUnsigned ? (int)v : (int)(short)(unsigned short)v;
    else
        m_receivedInt = (int)v;
    return true;
}

bool ClsSocket::ReceiveByte(bool isUnsigned, ProgressEvent *ev)
{
    SelectedMember sel(*this);
    if (sel)
        return sel->ReceiveByte(isUnsigned, ev);
    CritSecExitor cs(*this);
    m_lastMethodFailed = false;
    LogContextExitor ctx(*this, "ReceiveByte");
    return finishTransfer(receiveInt(isUnsigned, true, 1, ev, m_log), false);
}

bool ClsSocket::ReceiveInt16(bool bigEndian, bool isUnsigned, ProgressEvent *ev)
{
    SelectedMember sel(*this);
    if (sel)
        return sel->ReceiveInt16(bigEndian, isUnsigned, ev);
    CritSecExitor cs(*this);
    m_lastMethodFailed = false;
    LogContextExitor ctx(*this, "ReceiveInt16");
    return finishTransfer(receiveInt(isUnsigned, bigEndian, 2, ev, m_log), false);
}

bool ClsSocket::ReceiveInt32(bool bigEndian, ProgressEvent *ev)
{
    SelectedMember sel(*this);
    if (sel)
        return sel->ReceiveInt32(bigEndian, ev);
    CritSecExitor cs(*this);
    m_lastMethodFailed = false;
    LogContextExitor ctx(*this, "ReceiveInt32");
    // The true for isUnsigned has no effect at this size, because receiveInt looks at it for one
    // and two bytes only.
    return finishTransfer(receiveInt(true, bigEndian, 4, ev, m_log), false);
}

// Returns the four-byte count, or -1 on failure. Since -1 is the failure value, callers need no
// separate flag to tell the two apart.
int ClsSocket::ReceiveCount(ProgressEvent *ev)
{
    SelectedMember sel(*this);
    if (sel)
        return sel->ReceiveCount(ev);
    CritSecExitor cs(*this);
    m_lastMethodFailed = false;
    m_receiveFailReason = 0;
    LogContextExitor ctx(*this, "ReceiveCount");
    ProgressMonitorPtr pmp(ev, (unsigned)m_heartbeatMs.load(), (unsigned)m_percentDoneScale.load(), 0);
    DataBuffer bytes;
    bool ok = clsSockReceiveBytesN(4, bytes, true, pmp.getPm(), m_log);
    if (!ok)
        m_log.LogError("Failed to receive 4 bytes for count");
    else if (bytes.getSize() != 4) {
        m_log.LogDataUint32("receiveCount", bytes.getSize());
        ok = false;
    }
    if (m_log.m_verboseLogging)
        m_log.LogDataBool("BigEndian", m_bigEndian);
    unsigned int v = 0;
    if (ok) {
        // BigEndian true (the default) reads the least significant byte first, as SendCount
        // writes it.
        const unsigned char *p = bytes.getData2();
        // Each byte goes to bits 8 * i, so i = 0 picks the least significant one. The bytes 05 00
        // 00 00 give 5 when m_bigEndian is true and 0x05000000 = 83886080 when it is false.
        for (int i = 0; i < 4; ++i)
            v |= (unsigned int)p[m_bigEndian ? i : 3 - i] << (8 * i);
        // All bits set would come out as -1 and look like a failure, so it is treated as one.
        if (v == 0xFFFFFFFFu)
            ok = false;
    }
    finishTransfer(ok, false);
    return ok ? (int)v : -1;
}

// ---------------- Until a byte ----------------

bool ClsSocket::receiveUntilByte(Socket2 &s, unsigned char byte, DataBuffer &out, SocketParams &params, LogBase &log)
{
    CritSecExitor cs(*this);
    unsigned int gathered = 0;
    DataBufferView *v = s.rumGetBuffer();
    if (v && v->getViewSize()) {
        const unsigned char *p = v->getViewData();
        const void *hit = memchr(p, byte, v->getViewSize());
        const unsigned int before = out.getSize();
        if (hit) {
            // The +1 turns the position of the hit into a count that includes the delimiter. With
            // "ab", a line feed and "cd" buffered and the line feed wanted, n is 3 and "cd" stays
            // in the view.
            unsigned int n = (unsigned int)((const unsigned char *)hit - p) + 1;
            v->takeNBytes(n, out);
            sessionLog("ReceiveUntilByte1", out, before);
            return true;
        }
        // The size is noted before the bytes move to out. It counts towards MaxToReceive just like
        // bytes read from the network.
        gathered = v->getViewSize();
        s.takeRumBuffered(out);
        sessionLog("ReceiveUntilByte0", out, before);
    }
    for (;;) {
        // The limit covers what this call gathered, not what out held before, and a setting of 0
        // or less means no limit. It is tested between reads, so the last read may go past it and
        // still succeed if it contains the delimiter.
        if (m_maxToReceive > 0 && gathered >= (unsigned int)m_maxToReceive) {
            log.LogError("Received MaxToReceive bytes without the delimiter.");
            log.LogDataLong("MaxToReceive", m_maxToReceive);
            m_receiveFailReason = 3;
            return false;
        }
        const unsigned int before = out.getSize();
        // An error flag ends the receive even if the read itself returned true.
        if (!readSome(s, out, params, log) || params.hasAnyError()) {
            setReceiveFailReason(params, log);
            return false;
        }
        const unsigned int got = out.getSize() - before;
        // The pointer is fetched again after each read, since growing the buffer may move its
        // data. Searching the new bytes alone is enough: a single byte cannot be split across two
        // reads, and the earlier ones were already searched.
        const unsigned char *p = out.getData2() + before;
        const void *hit = memchr(p, byte, got);
        if (hit) {
            unsigned int n = (unsigned int)((const unsigned char *)hit - p) + 1;
            if (n < got) {
                // p points into out, so the surplus must be passed on before out is shortened.
                s.addRumBuffered(p + n, got - n);
                out.shorten(got - n);
            }
            sessionLog("ReceiveUntilByte3", out, before);
            return true;
        }
        sessionLog("ReceiveUntilByte2", out, before);
        gathered += got;
    }
}

bool ClsSocket::receiveUntilByteX(int byte, DataBuffer &out, bool backgroundCheck, ProgressEvent *ev, LogBase &log)
{
    if (anotherReader(log))
        return false;
    ReceiveFrame frame(m_inReceive);
    // ReceiveStringUntilByte passes false for backgroundCheck and so skips the background test;
    // the connection test applies to all callers.
    if ((backgroundCheck && backgroundRefusesTransfer(false, log)) || !noConnectionForReceiving(log))
        return false;
    // Values outside the byte range are clamped instead of wrapped: -5 searches for 0 and 300
    // searches for 255.
    unsigned char b = (unsigned char)(byte < 0 ? 0 : (byte > 255 ? 255 : byte));
    ProgressMonitorPtr pmp(ev, (unsigned)m_heartbeatMs.load(), (unsigned)m_percentDoneScale.load(), 0);
    SocketParams params(pmp.getPm());
    return receiveUntilByte(*m_sock2, b, out, params, log);
}

bool ClsSocket::ReceiveUntilByte(int byte, DataBuffer &out, ProgressEvent *ev)
{
    SelectedMember sel(*this);
    if (sel)
        return sel->ReceiveUntilByte(byte, out, ev);
    CritSecExitor cs(*this);
    m_lastMethodFailed = false;
    m_receiveFailReason = 0;
    LogContextExitor ctx(*this, "ReceiveUntilByte");
    return finishTransfer(receiveUntilByteX(byte, out, true, ev, m_log), false);
}

bool ClsSocket::ReceiveUntilByteBd(int byte, ClsBinData &data, ProgressEvent *ev)
{
    SelectedMember sel(*this);
    if (sel)
        return sel->ReceiveUntilByteBd(byte, data, ev);
    CritSecExitor cs(*this);
    m_lastMethodFailed = false;
    m_receiveFailReason = 0;
    LogContextExitor ctx(*this, "ReceiveUntilByteBd");
    return finishTransfer(receiveUntilByteX(byte, data.bytes(), true, ev, m_log), false);
}

bool ClsSocket::ReceiveStringUntilByte(int byte, XString &out, ProgressEvent *ev)
{
    SelectedMember sel(*this);
    if (sel)
        return sel->ReceiveStringUntilByte(byte, out, ev);
    CritSecExitor cs(*this);
    m_lastMethodFailed = false;
    m_receiveFailReason = 0;
    LogContextExitor ctx(*this, "ReceiveStringUntilByte");
    DataBuffer bytes;
    bool ok = receiveUntilByteX(byte, bytes, false, ev, m_log);
    if (ok) {
        // A successful receive ends with the delimiter, which is removed here so that it does not
        // appear in the text.
        if (bytes.getSize())
            bytes.shorten(1);
        bytesToText(bytes, out, false, m_log);
    }
    return finishTransfer(ok, false);
}

// ---------------- Strings ----------------

bool ClsSocket::receiveStringX(XString &out, ProgressEvent *ev, LogBase &log)
{
    if (anotherReader(log))
        return false;
    ReceiveFrame frame(m_inReceive);
    if (backgroundRefusesTransfer(false, log) || !noConnectionForReceiving(log))
        return false;
    if (log.m_verboseLogging)
        log.LogDataX("stringCharset", m_stringCharset);
    ProgressMonitorPtr pmp(ev, (unsigned)m_heartbeatMs.load(), (unsigned)m_percentDoneScale.load(), 0);
    SocketParams params(pmp.getPm());
    DataBuffer bytes;
    if (m_sock2->getRumAlreadyBufferedSize()) {
        m_sock2->takeRumBuffered(bytes);
        // The buffer is new in this call, so the log entry starts at offset 0.
        sessionLog("ReceiveString0", bytes, 0);
    } else if (readSome(*m_sock2, bytes, params, log)) {
        sessionLog("ReceiveString1", bytes, 0);
    } else {
        setReceiveFailReason(params, log);
        checkDeleteDisconnected(params, log);
        return false;
    }
    if (bytes.getSize() == 0)
        log.LogError("Received 0 bytes for string.");
    bytesToText(bytes, out, true, log);
    return true;
}

bool ClsSocket::ReceiveString(XString &out, ProgressEvent *ev)
{
    SelectedMember sel(*this);
    if (sel)
        return sel->ReceiveString(out, ev);
    CritSecExitor cs(*this);
    m_lastMethodFailed = false;
    m_receiveFailReason = 0;
    LogContextExitor ctx(*this, "ReceiveString");
    out.clear();
    return finishTransfer(receiveStringX(out, ev, m_log), false);
}

bool ClsSocket::ReceiveSb(ClsStringBuilder &sb, ProgressEvent *ev)
{
    SelectedMember sel(*this);
    if (sel)
        return sel->ReceiveSb(sb, ev);
    CritSecExitor cs(*this);
    m_lastMethodFailed = false;
    m_receiveFailReason = 0;
    LogContextExitor ctx(*this, "ReceiveSb");
    // The text is received into a temporary, so sb is left unchanged when the receive fails and is
    // extended when it succeeds.
    XString text;
    bool ok = receiveStringX(text, ev, m_log);
    if (ok)
        sb.appendText(text);
    return finishTransfer(ok, false);
}

// Delivers between one and max bytes and does not wait until max is reached. A network read uses
// the packet size, not max, so it can bring too much: with max = 10 and 25 bytes read, 10 stay in
// out and 15 go back for the next receive.
bool ClsSocket::receiveMaxN(Socket2 &s, unsigned int max, DataBuffer &out, SocketParams &params, LogBase &log)
{
    CritSecExitor cs(*this);
    const unsigned int buffered = s.getRumAlreadyBufferedSize();
    const unsigned int before = out.getSize();
    // Exactly max bytes are taken and the remainder stays in the view, so nothing beyond the limit
    // is lost.
    if (buffered > max) {
        s.rumGetBuffer()->takeNBytes(max, out);
        sessionLog("ReceiveMaxN1", out, before);
        return true;
    }
    if (buffered) {
        // Fewer (or exactly) the maximum waiting: hand them out now rather than read the network,
        // where a failed read would lose them.
        s.takeRumBuffered(out);
        sessionLog("ReceiveMaxN0", out, before);
        return true;
    }
    if (!readSome(s, out, params, log)) {
        setReceiveFailReason(params, log);
        return false;
    }
    const unsigned int got = out.getSize() - before;
    if (got > max) {
        s.addRumBuffered(out.getData2() + before + max, got - max);
        out.shorten(got - max);
    }
    sessionLog("ReceiveMaxN2", out, before);
    return true;
}

bool ClsSocket::ReceiveStringMaxN(int maxBytes, XString &out, ProgressEvent *ev)
{
    SelectedMember sel(*this);
    if (sel)
        return sel->ReceiveStringMaxN(maxBytes, out, ev);
    CritSecExitor cs(*this);
    m_lastMethodFailed = false;
    m_receiveFailReason = 0;
    LogContextExitor ctx(*this, "ReceiveStringMaxN");
    out.clear();
    m_log.LogDataLong("maxBytes", maxBytes);
    // This must come before the cast to unsigned below, where a negative limit would turn into a
    // huge one. The limit counts bytes, not characters.
    if (maxBytes <= 0) {
        m_log.LogError("maxBytes is 0");
        m_receiveFailReason = 4;
        return finishTransfer(false, false);
    }
    if (anotherReader(m_log))
        return false;
    ReceiveFrame frame(m_inReceive);
    if (backgroundRefusesTransfer(false, m_log) || !noConnectionForReceiving(m_log))
        return false;
    ProgressMonitorPtr pmp(ev, (unsigned)m_heartbeatMs.load(), (unsigned)m_percentDoneScale.load(), 0);
    SocketParams params(pmp.getPm());
    DataBuffer bytes;
    bool ok = receiveMaxN(*m_sock2, (unsigned int)maxBytes, bytes, params, m_log);
    if (ok)
        bytesToText(bytes, out, false, m_log);
    return finishTransfer(ok, false);
}

// ---------------- Until a match ----------------

bool ClsSocket::receiveUntilMatchX(XString &match, XString &out, ProgressMonitor *pm, LogBase &log)
{
    CritSecExitor cs(*this);
    LogContextExitor ctx(log, "receiveUntilMatchX", log.m_verboseLogging);
    if (match.isEmpty()) {
        log.LogError("Match string is zero length.");
        m_receiveFailReason = 4;
        return false;
    }
    _vmCharset charset;
    charset.setByName(m_stringCharset.getUtf8());
    DataBuffer matchBytes;
    match.getConverted(charset, matchBytes);
    // A match that is not empty as text can still yield no bytes in the target charset. There
    // would be nothing to search for, so it is refused with the same code 4 as an empty match.
    if (matchBytes.getSize() == 0) {
        log.LogDataX("charset", m_stringCharset);
        log.LogDataX("matchString", match);
        log.LogError("Match string is zero length after converting to charset.");
        m_receiveFailReason = 4;
        return false;
    }
    SocketParams params(pm);
    DataBuffer bytes;
    bool ended = false;
    // MaxToReceive, when set, bounds what may gather without the match.
    const unsigned int cap = m_maxToReceive > 0 ? (unsigned int)m_maxToReceive : 0;
    // This object is passed as the source, so the data is fetched through the rum methods at the
    // end of the file. The params object comes back to rumReceiveBytes as its io argument, which
    // is how the flags set there are available to the failure handling below.
    bool ok = ReadUntilMatchSrc::rumReceiveUntilMatchDb2(
        *this, (const char *)matchBytes.getData2(), matchBytes.getSize(), nullptr, 0, bytes,
        (unsigned int)m_receivePacketSize, (unsigned int)m_maxReadIdleMs, 2, ended, cap, params, log);
    if (!ok) {
        setReceiveFailReason(params, log);
        params.logSocketResults("receiveUntilMatchDb", log);
        checkDeleteDisconnected(params, log);
        log.LogError("Failed to receive to a match string.");
        return false;
    }
    if (log.m_verboseLogging)
        log.LogDataUint32("numBytesReceived", bytes.getSize());
    bytesToText(bytes, out, false, log);
    return true;
}

bool ClsSocket::ReceiveUntilMatch(XString &match, XString &out, ProgressEvent *ev)
{
    SelectedMember sel(*this);
    if (sel)
        return sel->ReceiveUntilMatch(match, out, ev);
    CritSecExitor cs(*this);
    m_lastMethodFailed = false;
    m_receiveFailReason = 0;
    LogContextExitor ctx(*this, "ReceiveUntilMatch");
    if (anotherReader(m_log))
        return false;
    ReceiveFrame frame(m_inReceive);
    out.clear();
    // A missing connection is not tested at this point; the rum methods check m_sock2 themselves.
    if (backgroundRefusesTransfer(false, m_log))
        return false;
    ProgressMonitorPtr pmp(ev, (unsigned)m_heartbeatMs.load(), (unsigned)m_percentDoneScale.load(), 0);
    return finishTransfer(receiveUntilMatchX(match, out, pmp.getPm(), m_log), false);
}

bool ClsSocket::ReceiveToCRLF(XString &out, ProgressEvent *ev)
{
    SelectedMember sel(*this);
    if (sel)
        return sel->ReceiveToCRLF(out, ev);
    CritSecExitor cs(*this);
    m_lastMethodFailed = false;
    m_receiveFailReason = 0;
    LogContextExitor ctx(*this, "ReceiveToCRLF");
    if (anotherReader(m_log))
        return false;
    ReceiveFrame frame(m_inReceive);
    out.clear();
    if (backgroundRefusesTransfer(false, m_log))
        return false;
    // Unlike ReceiveUntilMatch, the connection is checked up front here, so a missing one is
    // reported before any search starts.
    if (!noConnectionForReceiving(m_log)) {
        m_log.LogError("Not connected for receiving...");
        return false;
    }
    ProgressMonitorPtr pmp(ev, (unsigned)m_heartbeatMs.load(), (unsigned)m_percentDoneScale.load(), 0);
    XString crlf;
    crlf.appendUtf8("\r\n");
    return finishTransfer(receiveUntilMatchX(crlf, out, pmp.getPm(), m_log), false);
}

// ---------------- Polling ----------------

bool ClsSocket::PollDataAvailable(ProgressEvent *)
{
    SelectedMember sel(*this);
    if (sel)
        return sel->PollDataAvailable(nullptr);
    CritSecExitor cs(*this);
    LogContextExitor ctx(*this, "PollDataAvailable");
    if (!m_sock2)
        return false;
    Socket2 &s = *m_sock2;
    if (s.getRumAlreadyBufferedSize()) {
        if (m_log.m_verboseLogging)
            m_log.LogDataUint32("numBytesAlreadyBuffered", s.getRumAlreadyBufferedSize());
        return true;
    }
    m_log.LogInfo("Checking to see if data is available on the socket...");
    BusyScope busy(*this);
    SocketParams params(nullptr);
    if (!s.pollDataAvailable(params, m_log)) {
        // A plain timeout is the normal answer of a poll without data and is not logged; other
        // errors are.
        if (params.hasNonTimeoutError())
            params.logSocketResults("pollSocketForReading", m_log);
        return false;
    }
    DataBuffer work;
    if (!s.receiveBytes2a(work, (unsigned int)m_receivePacketSize, (unsigned int)m_maxReadIdleMs, params, m_log) ||
        work.getSize() == 0)
        return false;
    // Without this step, the bytes read for the check would be lost to the application.
    s.addRumBuffered(work.getData2(), work.getSize());
    return true;
}

// ---------------- Read-until-match source ----------------

DataBufferView *ClsSocket::rumGetBuffer()
{
    if (m_magic != kValidMarker || !m_sock2)
        return nullptr;
    return m_sock2->rumGetBuffer();
}

bool ClsSocket::rumIsConnected(LogBase &log)
{
    if (m_magic != kValidMarker || !m_sock2)
        return false;
    BusyScope busy(*this);
    return m_sock2->isSock2Connected(true, log);
}

// Reads for the matcher until at least one byte has been added, and reports through io why it
// could not. The matcher and this method share one SocketParams object, so the flags describe the
// latest read.
bool ClsSocket::rumReceiveBytes(DataBuffer &out, unsigned maxBytes, unsigned waitMs, bool &endOfData, _vmIoParams &io,
                                LogBase &log)
{
    endOfData = false;
    // Guards the static_cast below, which would be undefined for another kind of io object.
    if (!io.isSocketParams())
        return false;
    SocketParams &params = static_cast<SocketParams &>(io);
    // Clears what an earlier read left behind. It has to precede the checks below, because they
    // set flags of their own that must survive until the caller looks at them.
    params.initFlags();
    if (m_magic != kValidMarker) {
        params.m_fatalError = true;
        return false;
    }
    if (!m_sock2) {
        log.LogError("No connection for receiving more data.");
        params.m_closed = true;
        return false;
    }
    Socket2 &s = *m_sock2;
    unsigned int wait = waitMs;
    // A wait of 0 means look once: without data the call returns at once. If data is reported, the
    // read gets 30 seconds, so that it can finish what has begun to arrive.
    if (waitMs == 0) {
        if (!s.pollDataAvailable(params, log))
            return false;
        wait = 30000;
    }
    BusyScope busy(*this);
    const unsigned int before = out.getSize();
    // As in readSome, a read may succeed without bytes, and each pass waits afresh.
    while (out.getSize() == before) {
        if (!s.receiveBytes2a(out, maxBytes, wait, params, log))
            return false;
    }
    sessionLog("ReceiveUntilMatch", out, before);
    // Bytes can arrive together with an error flag. They are still delivered as a success, and
    // endOfData tells the caller not to expect more.
    endOfData = params.hasAnyError();
    return true;
}

} // namespace velmora
