// SmtpSend: one mail transaction's job for SmtpConnImpl::sendSmtpEmail: the reverse path, the
// recipients, the message (whole, in memory) and the outcome: accepted and refused recipients
// (collected across transactions), the counts of this transaction and the reconnect flag (the
// server closed the transaction with 421, or the connection broke during the envelope).
#pragma once

#include "foundation/DataBuffer.h"
#include "foundation/ExtPtrArray.h"
#include "foundation/StringBuffer.h"
#include "foundation/VelmoraObject.h"

namespace velmora {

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
    bool m_verifyOnly = false;
    bool m_pipeliningAllowed = true;
    unsigned m_progressAmount = 0;

    ExtPtrArraySb m_refused;
    ExtPtrArraySb m_accepted;
    int m_numAccepted = 0;
    int m_numRcptSent = 0;
    bool m_reconnect = false;

    void addRecipient(const char *addr) { m_recipients.appendString(addr); }
};

} // namespace velmora
