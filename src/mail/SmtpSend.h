// SmtpSend: one mail transaction's job for SmtpConnImpl::sendSmtpEmail: the reverse path, the
// recipients, the message (whole, in memory, or written straight to the connection by a
// SmtpDataWriter during DATA) and the outcome: accepted and refused recipients
// (collected across transactions), the counts of this transaction and the reconnect flag (the
// server closed the transaction with 421, or the connection broke during the envelope).
#pragma once

#include "foundation/DataBuffer.h"
#include "foundation/ExtPtrArray.h"
#include "foundation/StringBuffer.h"
#include "foundation/VelmoraObject.h"

namespace velmora {

class LogBase;
class SocketParams;
class _vmOutput;

// A message that is written to the connection during DATA instead of being held in memory.
// The connection's output makes line endings CRLF and doubles a "." at the start of a line.
class SmtpDataWriter {
public:
    virtual ~SmtpDataWriter() {}
    // Whether the message holds bytes above 127 (asked before MAIL, for BODY=8BITMIME).
    virtual bool smtpDataIs8bit(LogBase &log) = 0;
    virtual bool writeSmtpData(_vmOutput &out, SocketParams &sp, LogBase &log) = 0;
};

class SmtpSend : public VelmoraObject {
public:
    SmtpSend()
    {
        m_recipients.setOwnsObjects(true);
        m_refused.setOwnsObjects(true);
        m_accepted.setOwnsObjects(true);
    }
    ~SmtpSend() override {}

    StringBuffer m_reversePath;
    ExtPtrArraySb m_recipients;
    DataBuffer m_data;
    SmtpDataWriter *m_writer = nullptr; // not owned; when set, m_data is not used
    bool m_verifyOnly = false;
    bool m_pipeliningAllowed = true;
    // The progress total of the send (0: none set) and the amount counted before the
    // transaction starts (a retry counts again from there).
    unsigned m_progressAmount = 0;
    unsigned m_progressStart = 0;

    ExtPtrArraySb m_refused;
    ExtPtrArraySb m_accepted;
    int m_numAccepted = 0;
    int m_numRcptSent = 0;
    bool m_reconnect = false;

    void addRecipient(const char *addr) { m_recipients.appendString(addr); }
    // Before the transaction is run once more on a new connection: the outcome of the failed
    // attempt is forgotten (its recipients are filed again).
    void resetForRetry()
    {
        m_refused.removeAllObjects();
        m_accepted.removeAllObjects();
        m_numAccepted = 0;
        m_numRcptSent = 0;
        m_reconnect = false;
    }
};

} // namespace velmora
