// ClsMailMan: the hand-off to the mail-queue service, a separate program that sends the files
// it finds in its queue directory.
#include "email/Email2.h"
#include "foundation/LogBase.h"
#include "foundation/VelmoraCritSec.h"
#include "mail/ClsMailMan.h"

namespace velmora {

bool ClsMailMan::findQueueDir(StringBuffer &out, LogBase &log)
{
    out.setString(m_queueDir);
    out.trim2();
    if (out.getSize() == 0) {
        log.LogError("Velmora portaveL may not be installed on this computer, or your application may need "
                     "administrative privileges to access the registry.");
        return false;
    }
    log.LogDataSb("QueueDir", out);
    return true;
}

bool ClsMailMan::sendMimeBytesQ(XString &from, XString &recipients, DataBuffer &, const char *queueDir, LogBase &log)
{
    LogContextExitor ctx(log, "sendMimeBytesQ");
    log.LogDataX("smtp_from", from);
    log.LogDataX("smtp_recipients", recipients);
    m_lastSendQFilename.clear();
    StringBuffer dir;
    if (queueDir)
        dir.setString(queueDir);
    else if (!findQueueDir(dir, log))
        return false;
    log.LogError("Writing queue files is not part of this build.");
    return false;
}

bool ClsMailMan::sendQ(ClsEmail &email, const char *queueDir, LogBase &log)
{
    LogContextExitor ctx(log, "sendQ");
    Email2 *prepared = createEmailForSending(email, log);
    if (!prepared) {
        log.LogError("Failed to prepare email for SendQ");
        return false;
    }
    delete prepared;
    XString from, recips;
    DataBuffer none;
    return sendMimeBytesQ(from, recips, none, queueDir, log);
}

bool ClsMailMan::SendQ(ClsEmail &email)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "SendQ");
    if (!checkClsArg(email, m_log))
        return false;
    CritSecExitor csEmail(&email);
    bool ok = sendQ(email, nullptr, m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsMailMan::SendQ2(ClsEmail &email, XString &queueDir)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "SendQ2");
    if (!checkClsArg(email, m_log))
        return false;
    CritSecExitor csEmail(&email);
    bool ok = sendQ(email, queueDir.getUtf8(), m_log);
    logSuccessFailure(ok);
    return ok;
}

} // namespace velmora
