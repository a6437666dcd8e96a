// SmtpConnImpl: one mail transaction (RFC 5321 section 3.3): MAIL with its parameters
// (DSN RET/ENVID, BODY=8BITMIME, SMTPUTF8), one RCPT per recipient (NOTIFY), DATA, the data
// with its line endings made CRLF (section 2.3.8) and its dots doubled (section 4.5.2), and the
// end of data. Pipelined (RFC 2920) when the server offers it: the envelope goes out in one
// send and the replies are read afterwards; with AllOrNone, DATA waits for the RCPT replies.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "encoding/Punycode.h"
#include "foundation/LogBase.h"
#include "foundation/ProgressMonitor.h"
#include "mail/SmtpConnImpl.h"
#include "mail/SmtpSend.h"
#include "net/Socket2.h"
#include "net/SocketParams.h"
#include "net/TimeoutReason.h"
#include "system/DataOutput.h"

namespace velmora {

namespace {

bool isAscii(const char *s)
{
    for (; *s; ++s)
        if ((unsigned char)*s > 127)
            return false;
    return true;
}

bool has8bit(const DataBuffer &d)
{
    const unsigned char *p = d.getData2();
    unsigned n = d.getSize(), i = 0;
    // Eight bytes at a time: any high bit in the word.
    for (; i + 8 <= n; i += 8) {
        uint64_t w;
        memcpy(&w, p + i, 8);
        if (w & 0x8080808080808080ULL)
            return true;
    }
    for (; i < n; ++i)
        if (p[i] > 127)
            return true;
    return false;
}

// The address for RCPT: unchanged when ASCII or when the server takes UTF-8; else the domain's
// non-ASCII labels as "xn--" Punycode (an IDN). False when the local part is not ASCII and the
// server does not take UTF-8 (the recipient cannot be written).
bool rcptAddress(const char *addr, bool smtpUtf8, StringBuffer &out, LogBase &log)
{
    out.clear();
    if (isAscii(addr) || smtpUtf8) {
        out.append(addr);
        return true;
    }
    const char *at = strrchr(addr, '@');
    if (!at || strchr(addr, '@') != at)
        return false;
    StringBuffer local;
    local.appendN(addr, (unsigned)(at - addr));
    if (!isAscii(local.getString()))
        return false;
    out.append(local);
    out.appendChar('@');
    const char *p = at + 1;
    bool firstLabel = true;
    while (true) {
        const char *dot = strchr(p, '.');
        StringBuffer label;
        label.appendN(p, dot ? (unsigned)(dot - p) : (unsigned)strlen(p));
        if (!firstLabel)
            out.appendChar('.');
        firstLabel = false;
        if (isAscii(label.getString())) {
            out.append(label);
        } else {
            XString in, puny;
            in.setFromSbUtf8(label);
            if (!_vmPunyCode::punyEncode(in, puny, log))
                return false;
            out.append("xn--");
            out.append(puny.getUtf8());
        }
        if (!dot)
            break;
        p = dot + 1;
    }
    return true;
}

// True when the data needs no change on the wire: every CR starts a CRLF, every LF ends one,
// and no line begins with '.' (two memchr passes, no copy).
bool wireReady(const DataBuffer &in)
{
    const unsigned char *p = in.getData2();
    unsigned n = in.getSize();
    if (n == 0)
        return true;
    if (p[0] == '.')
        return false;
    for (const unsigned char *q = p; (q = (const unsigned char *)memchr(q, '\n', n - (q - p))) != nullptr; ++q) {
        if (q == p || q[-1] != '\r')
            return false;
        if (q + 1 < p + n && q[1] == '.')
            return false;
    }
    for (const unsigned char *q = p; (q = (const unsigned char *)memchr(q, '\r', n - (q - p))) != nullptr; ++q) {
        if (q + 1 >= p + n || q[1] != '\n')
            return false;
    }
    return true;
}

// The message with bare CR and bare LF made CRLF and every line's leading '.' doubled.
bool prepareData(const DataBuffer &in, DataBuffer &out)
{
    out.clear();
    unsigned n = in.getSize();
    if (!out.ensureBuffer(n + n / 64 + 1000))
        return false;
    const unsigned char *p = in.getData2();
    bool lineStart = true;
    unsigned i = 0;
    while (i < n) {
        // Copy a run without CR, LF or a line-leading dot in one step.
        unsigned j = i;
        if (lineStart && p[j] == '.') {
            out.appendChar('.');
            out.appendChar('.');
            ++i;
            lineStart = false;
            continue;
        }
        while (j < n && p[j] != '\r' && p[j] != '\n')
            ++j;
        if (j > i && !out.append(p + i, j - i))
            return false;
        if (j >= n)
            break;
        if (p[j] == '\r' && j + 1 < n && p[j + 1] == '\n')
            i = j + 2;
        else
            i = j + 1;
        if (!out.appendChar2('\r', '\n'))
            return false;
        lineStart = true;
    }
    return true;
}

void logMimeToFile(const char *path, const DataBuffer &data)
{
    // The file holds whole messages: readable by the owner only.
    int fd = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    auto put = [fd](const void *p, size_t n) {
        const char *c = (const char *)p;
        while (n > 0) {
            ssize_t k = write(fd, c, n);
            if (k <= 0)
                return;
            c += k;
            n -= (size_t)k;
        }
    };
    put("--BEGIN SENT VELMORA EMAIL--\n", 29);
    put(data.getData2(), data.getSize());
    put("\n--END SENT VELMORA EMAIL--\n", 28);
    close(fd);
}

} // namespace

bool SmtpConnImpl::readRcptTo(int index, const char *command, SmtpSend &job, SocketParams &sp, LogBase &log)
{
    LogContextExitor ctx(log, "readRcptTo");
    SmtpResponse *rr = readSmtpResponse(command, sp, log);
    if (!rr) {
        log.LogError("Failed to read RCPT TO response.");
        job.m_reconnect = !sp.m_aborted;
        return false;
    }
    int st = rr->m_status;
    delete rr;
    const char *addr = job.m_recipients.strAt(index);
    if (sp.getPm() && sp.getPm()->consumeProgress(80, log)) {
        log.LogError("Aborted by application callback after receiving RCPT TO response.");
        setSmtpError("Aborted");
        closeSmtpConnection(sp, log);
        return false;
    }
    if (st >= 200 && st <= 299) {
        job.m_numAccepted++;
        log.LogData("recipient", addr);
        job.m_accepted.appendString(addr);
    } else {
        if (st == 421)
            job.m_reconnect = true;
        log.LogData("bad_address", addr);
        job.m_refused.appendString(addr);
    }
    return true;
}

bool SmtpConnImpl::sendDataToSmtp(const unsigned char *data, unsigned size, const char *terminator,
                                  SocketParams &sp, LogBase &log)
{
    if (!m_conn) {
        log.LogError("no connection.");
        return false;
    }
    const unsigned chunk = m_sendBufferSize ? m_sendBufferSize : 32767;
    const unsigned termLen = (unsigned)strlen(terminator);
    bool sent;
    DataBuffer one;
    if (size <= 10000 && one.ensureBuffer(size + termLen)) {
        // A small message leaves in one write together with its end-of-data line.
        one.append(data, size);
        one.append(terminator, termLen);
        sent = m_conn->s2_sendManyBytes(one.getData2(), one.getSize(), chunk, m_readTimeoutMs, log, sp);
    } else {
        m_conn->setTcpNoDelay(false, log);
        sent = m_conn->s2_sendManyBytes(data, size, chunk, m_readTimeoutMs, log, sp);
        if (m_conn)
            m_conn->setTcpNoDelay(true, log);
        if (sent && m_conn)
            sent = m_conn->s2_sendFewBytes((const unsigned char *)terminator, termLen, m_readTimeoutMs, log, sp);
    }
    ProgressMonitor *pm = sp.getPm();
    if (pm)
        pm->progressInfo(sent ? "SmtpDataSent" : "SmtpDataSendFailed", "...");
    if (!sent) {
        dataSendFailed(sp, log);
        return false;
    }
    return true;
}

namespace {

// The connection as an output for a message written during DATA: line endings made CRLF, a
// "." at the start of a line doubled (RFC 5321 section 4.5.2), sent in SendBufferSize pieces.
// The end-of-data line goes out with the last piece; a message of more than one piece is sent
// with Nagle's algorithm on (TCP_NODELAY off) until its end.
class SmtpStreamOutput : public _vmOutput {
public:
    SmtpStreamOutput(Socket2 &conn, unsigned chunk, unsigned timeoutMs, SocketParams &sp)
        : m_conn(conn), m_chunk(chunk ? chunk : 32767), m_timeoutMs(timeoutMs), m_sp(sp)
    {
        m_buf.reserve(m_chunk + 8);
    }
    bool _writeBytes(const char *data, unsigned n, _vmIoParams &, LogBase &log) override
    {
        for (unsigned i = 0; i < n; ++i) {
            // A run of bytes that needs no change (no CR or LF, not a "." that begins a line)
            // is copied as it is.
            if (!m_prevCr && !(m_lineStart && data[i] == '.')) {
                const unsigned room = m_buf.size() < m_chunk ? m_chunk - (unsigned)m_buf.size() : 1;
                unsigned j = i;
                while (j < n && j - i < room && data[j] != '\r' && data[j] != '\n')
                    ++j;
                if (j > i) {
                    m_buf.append(data + i, j - i);
                    m_total += j - i;
                    m_last[0] = j - i >= 2 ? data[j - 2] : m_last[1];
                    m_last[1] = data[j - 1];
                    m_lineStart = false;
                    if (m_buf.size() >= m_chunk && !flushPiece(log))
                        return false;
                    i = j - 1;
                    continue;
                }
            }
            char c = data[i];
            if (m_prevCr && c != '\n') {
                put('\n');
                m_lineStart = true;
            }
            if (c == '\n' && !m_prevCr)
                put('\r');
            if (m_lineStart && c == '.')
                put('.');
            put(c);
            m_prevCr = c == '\r';
            m_lineStart = c == '\n';
            if (m_buf.size() >= m_chunk && !flushPiece(log))
                return false;
        }
        return true;
    }
    // A CR at the very end gets its LF.
    void endLine()
    {
        if (m_prevCr) {
            put('\n');
            m_prevCr = false;
        }
    }
    // Sends what is left together with the end-of-data line (not counted in total()).
    bool finishWith(const char *terminator, LogBase &log)
    {
        m_buf.append(terminator);
        return flush(log);
    }
    bool endsWithCrlf() const { return m_last[0] == '\r' && m_last[1] == '\n'; }
    unsigned long long total() const { return m_total; }
    bool bulk() const { return m_bulk; }

private:
    // A full piece goes out before the end: the message is sent with Nagle's algorithm on.
    bool flushPiece(LogBase &log)
    {
        if (!m_bulk) {
            m_bulk = true;
            m_conn.setTcpNoDelay(false, log);
        }
        return flush(log);
    }
    void put(char c)
    {
        m_buf.push_back(c);
        m_last[0] = m_last[1];
        m_last[1] = c;
        ++m_total;
    }
    bool flush(LogBase &log)
    {
        if (m_buf.empty())
            return true;
        bool ok = m_conn.s2_sendManyBytes((const unsigned char *)m_buf.data(), (unsigned)m_buf.size(), m_chunk,
                                          m_timeoutMs, log, m_sp);
        m_buf.clear();
        return ok;
    }

    Socket2 &m_conn;
    unsigned m_chunk, m_timeoutMs;
    SocketParams &m_sp;
    std::string m_buf;
    bool m_prevCr = false, m_lineStart = true, m_bulk = false;
    char m_last[2] = {0, 0};
    unsigned long long m_total = 0;
};

} // namespace

bool SmtpConnImpl::streamDataToSmtp(SmtpDataWriter &writer, SocketParams &sp, LogBase &log)
{
    if (!m_conn) {
        log.LogError("no connection.");
        return false;
    }
    SmtpStreamOutput out(*m_conn, m_sendBufferSize, m_readTimeoutMs, sp);
    bool sent = writer.writeSmtpData(out, sp, log);
    out.endLine();
    if (sent && out.total() == 0) {
        if (out.bulk() && m_conn)
            m_conn->setTcpNoDelay(true, log);
        log.LogError("No MIME to send for this email?");
        setSmtpError("Failed");
        closeSmtpConnection(sp, log);
        return false;
    }
    const char *terminator = out.endsWithCrlf() ? ".\r\n" : "\r\n.\r\n";
    if (sent)
        sent = out.finishWith(terminator, log);
    if (out.bulk() && m_conn)
        m_conn->setTcpNoDelay(true, log);
    appendSessionLogData(out.total(), out.endsWithCrlf());
    if (!sent) {
        dataSendFailed(sp, log);
        return false;
    }
    log.LogDataInt64("numBytesSent", (long long)out.total());
    return readEndOfDataReply(sp, log);
}

void SmtpConnImpl::dataSendFailed(SocketParams &sp, LogBase &log)
{
    if (sp.m_aborted) {
        log.LogError("Aborted by application callback while sending MIME data.");
        setSmtpError("Aborted");
    } else {
        log.LogError("Failed when sending MIME body");
        TimeoutReason::logIfTimedOut(sp, log, TimeoutReason::effectiveReadWaitMs(m_readTimeoutMs), "the SMTP server to take the message data",
                                     "ReadTimeout");
        failFromSocket(sp);
    }
    sp.logSocketResults("sendDataToSmtp", log);
    closeSmtpConnection(sp, log);
}

bool SmtpConnImpl::readEndOfDataReply(SocketParams &sp, LogBase &log)
{
    SmtpResponse *r = readSmtpResponse(".", sp, log);
    if (!r) {
        if (sp.m_aborted) {
            log.LogError("Aborted by application callback at DATA terminator.");
            log.LogError("The end of data was sent but its reply was not read: delivery is unknown.");
            setSmtpError("Aborted");
        } else {
            log.LogError("SMTP failed when receiving the DATA terminator response.");
            sp.logSocketResults("smtpRcvFinalResponse", log);
        }
        closeSmtpConnection(sp, log);
        return false;
    }
    int st = r->m_status;
    delete r;
    if (st >= 200 && st <= 299)
        return true;
    log.LogError("Non-success DATA terminator response.");
    setSmtpError("DataFailure");
    closeSmtpConnection(sp, log);
    return false;
}

bool SmtpConnImpl::sendSmtpEmail(SmtpSend &job, SocketParams &sp, LogBase &log)
{
    LogContextExitor ctx(log, "sendSmtpEmail");
    sp.initFlags();
    m_lastSmtpStatus = 0;
    job.m_numAccepted = 0;
    job.m_numRcptSent = 0;
    job.m_reconnect = false;
    int numRcpt = job.m_recipients.getSize();
    if (numRcpt == 0) {
        setSmtpError("NoValidRecipients");
        log.LogError("No SMTP recipients.");
        log.LogError("You have not added any TO, CC, or BCC recipients.  Make sure to call email.AddTo, AddCC, or "
                     "AddBcc at least once.");
        log.LogError("There is no point in trying to send an email if there are no recipients.");
        return false;
    }
    if (!m_conn) {
        log.LogError("no connection.");
        setSmtpError("ConnectionLost");
        return false;
    }

    // ---- Checks before anything is sent: no value may add a command ----
    StringBuffer from;
    from.append(job.m_reversePath);
    from.trim2();
    log.LogDataSb("mailFrom", from);
    if (hasLineBreak(from.getString()) || hasLineBreak(m_dsnRet.getUtf8()) || hasLineBreak(m_dsnEnvid.getUtf8()) ||
        hasLineBreak(m_dsnNotify.getUtf8())) {
        setSmtpError("NoFrom");
        log.LogError("The reverse path or a DSN value holds CR or LF.");
        return false;
    }
    if (from.getSize() == 0) {
        setSmtpError("NoFrom");
        log.LogError("Warning: No From Address");
    }
    bool utf8Needed = !isAscii(from.getString());
    if (utf8Needed && !m_capSmtpUtf8) {
        setSmtpError("FromFailure");
        log.LogError("The reverse path is not ASCII and the server does not offer SMTPUTF8.");
        return false;
    }
    // The RCPT commands, with the recipients that cannot be sent refused here.
    ExtPtrArraySb commands;
    commands.setOwnsObjects(true);
    int sendable[1024];
    int numSendable = 0;
    for (int i = 0; i < numRcpt; ++i) {
        const char *addr = job.m_recipients.strAt(i);
        StringBuffer a(addr ? addr : "");
        a.trim2();
        StringBuffer wire;
        if (hasLineBreak(a.getString())) {
            log.LogError("A recipient holds CR or LF: not sent.");
            job.m_refused.appendString(a.getString());
            continue;
        }
        if (!rcptAddress(a.getString(), m_capSmtpUtf8, wire, log)) {
            log.LogError("A recipient is not ASCII and the server does not offer SMTPUTF8: not sent.");
            log.LogDataSb("bad_address", a);
            job.m_refused.appendString(a.getString());
            continue;
        }
        if (numSendable >= 1024) {
            log.LogError("Too many recipients for one transaction.");
            job.m_refused.appendString(a.getString());
            continue;
        }
        if (!isAscii(wire.getString()))
            utf8Needed = true;
        StringBuffer *cmd = StringBuffer::createNewSB();
        if (!cmd)
            return false;
        cmd->append("RCPT TO:<");
        cmd->append(wire);
        if (cmd->lastChar() == ';')
            cmd->shorten(1);
        cmd->append(">");
        if (m_dsnOffered && !m_dsnNotify.isEmpty()) {
            cmd->append(" NOTIFY=");
            cmd->append(m_dsnNotify.getUtf8());
        }
        cmd->append("\r\n");
        commands.appendSb(cmd);
        sendable[numSendable++] = i;
    }
    if (numSendable == 0) {
        setSmtpError("NoValidRecipients");
        log.LogError("No valid recipients");
        return false;
    }
    StringBuffer mail;
    mail.append("MAIL FROM:<");
    mail.append(from);
    mail.append(">");
    if (m_cap8BitMime && (job.m_writer ? job.m_writer->smtpDataIs8bit(log) : has8bit(job.m_data)))
        mail.append(" BODY=8BITMIME");
    if (utf8Needed && m_capSmtpUtf8)
        mail.append(" SMTPUTF8");
    if (m_dsnOffered) {
        if (!m_dsnRet.isEmpty()) {
            mail.append(" RET=");
            mail.append(m_dsnRet.getUtf8());
        }
        if (!m_dsnEnvid.isEmpty()) {
            mail.append(" ENVID=");
            mail.append(m_dsnEnvid.getUtf8());
        }
    }
    mail.append("\r\n");

    // ---- Envelope ----
    bool pipelining = m_capPipelining && job.m_pipeliningAllowed;
    bool dataWithEnvelope = pipelining && !job.m_verifyOnly && !m_allOrNone;
    bool envelopeOk = false;
    {
        SmtpReplyList replies;
        StringBuffer batch;
        batch.append(mail);
        int sentCount = 1;
        if (pipelining) {
            for (int k = 0; k < numSendable; ++k)
                batch.append(*commands.sbAt(k));
            sentCount += numSendable;
            if (dataWithEnvelope)
                batch.append("DATA\r\n");
        }
        // One send for the pipelined envelope (RFC 2920 section 3.1); the session log shows
        // each command.
        if (!sendCmdToSmtp(batch.getString(), false, sp, log)) {
            if (!sp.m_aborted && !sp.m_timedOut)
                job.m_reconnect = true;
            closeSmtpConnection(sp, log);
            return false;
        }
        (void)sentCount;
        SmtpResponse *r = readSmtpResponse(mail.getString(), sp, log);
        if (!r) {
            job.m_reconnect = !sp.m_aborted;
            return false;
        }
        int mailStatus = r->m_status;
        delete r;
        bool mailOk = mailStatus >= 200 && mailStatus <= 299;
        if (!mailOk) {
            if (mailStatus == 421)
                job.m_reconnect = true;
            setSmtpError("FromFailure");
        }
        // RCPT: sent now (one at a time) or already (pipelined); each reply read in order.
        for (int k = 0; k < numSendable; ++k) {
            if (!mailOk && !pipelining)
                break;
            const char *cmd = commands.sbAt(k)->getString();
            if (!pipelining && !sendCmdToSmtp(cmd, false, sp, log)) {
                log.LogError("Failed to send RCPT TO command.");
                job.m_reconnect = !sp.m_aborted && !sp.m_timedOut;
                return false;
            }
            job.m_numRcptSent++;
            if (!readRcptTo(sendable[k], cmd, job, sp, log))
                return false;
        }
        int dataStatus = 0;
        if (dataWithEnvelope) {
            SmtpResponse *dr = readSmtpResponse("DATA", sp, log);
            if (!dr)
                return false;
            dataStatus = dr->m_status;
            delete dr;
        }
        if (!mailOk) {
            if (dataStatus == 354) {
                // The server would take data although MAIL failed: end the session instead.
                closeSmtpConnection(sp, log);
                return false;
            }
            smtpRset(sp, log);
            return false;
        }
        if (job.m_verifyOnly) {
            smtpRset(sp, log);
            return true;
        }
        if (job.m_numAccepted == 0) {
            if (dataStatus == 354) {
                closeSmtpConnection(sp, log);
                setSmtpError("NoValidRecipients");
                return false;
            }
            smtpRset(sp, log);
            log.LogError("No valid recipients");
            setSmtpError(dataWithEnvelope ? "DataFailure" : "NoValidRecipients");
            return false;
        }
        if (m_allOrNone && job.m_refused.getSize() > 0) {
            smtpRset(sp, log);
            setSmtpError("SomeBadRecipients");
            log.LogError("A recipient was refused and AllOrNone is set: the message is not sent.");
            return false;
        }
        if (!dataWithEnvelope) {
            if (!sendCmdToSmtp("DATA\r\n", false, sp, log))
                return false;
            SmtpResponse *dr = readSmtpResponse("DATA", sp, log);
            if (!dr)
                return false;
            dataStatus = dr->m_status;
            delete dr;
        }
        if (dataStatus != 354) {
            if (dataStatus == 421)
                job.m_reconnect = true;
            log.LogError("Non-success DATA response.");
            setSmtpError("DataFailure");
            smtpRset(sp, log);
            return false;
        }
        envelopeOk = true;
    }
    if (!envelopeOk)
        return false;

    // ---- Message data and end of data ----
    if (job.m_writer)
        return streamDataToSmtp(*job.m_writer, sp, log);
    // Data that is already in wire form goes out as it is; other data is copied once with its
    // line endings made CRLF and its dots doubled.
    DataBuffer converted;
    const DataBuffer *wire = &job.m_data;
    if (!wireReady(job.m_data)) {
        if (!prepareData(job.m_data, converted)) {
            setSmtpError("Failed");
            closeSmtpConnection(sp, log);
            return false;
        }
        wire = &converted;
    }
    if (!m_logMailSentFilename.isEmpty())
        logMimeToFile(m_logMailSentFilename.getUtf8(), *wire);
    unsigned dataSize = wire->getSize();
    log.LogDataLong("mimeDataSize", dataSize);
    if (dataSize == 0) {
        // DATA was accepted: the session cannot go on without data, so it ends here.
        log.LogError("No MIME to send for this email?");
        setSmtpError("Failed");
        closeSmtpConnection(sp, log);
        return false;
    }
    bool endsWithCrlf = dataSize >= 2 && wire->byteAt(dataSize - 2) == '\r' && wire->byteAt(dataSize - 1) == '\n';
    // After data that ends with CRLF only ".\r\n" remains: no empty line is added.
    const char *terminator = endsWithCrlf ? ".\r\n" : "\r\n.\r\n";
    appendSessionLogData(dataSize, endsWithCrlf);
    if (!sendDataToSmtp(wire->getData2(), dataSize, terminator, sp, log))
        return false;
    log.LogDataLong("numBytesSent", dataSize);
    return readEndOfDataReply(sp, log);
}

} // namespace velmora
