// ClsMailMan: the hand-off to the mail-queue service, a separate program that sends the files
// it finds in its queue directory. A queue file is a control header (one "x-..." field per
// line, the envelope and the SMTP settings, secret values encrypted, "x-PORTAVEL-Version"
// last) directly followed by the e-mail's MIME.
//
// Where this goes beyond the plain reading of the file's description:
//   - the key text of the encrypted values is a setting (QueueKeyText) with the service's
//     traditional default, and queue files are written with mode 0600;
//   - the control header in the log shows the encrypted values as "****";
//   - a sender, bounce address or recipient list holding CR or LF is refused, so no text can
//     add control lines;
//   - LoadQueuedEmail gives the e-mail without any control field;
//   - sending a queue file (SendMimeBytes with an empty envelope) uses the file's settings for
//     that one send, on a connection of its own; this object's settings stay as they were.
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "api/ClsBase.h"
#include "system/Psdk.h"
#include "crypto/EasyAes.h"
#include "email/Email2.h"
#include "mime/EmailAddress.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/VelmoraCritSec.h"
#include "mail/ClsMailMan.h"
#include "mail/SmtpSend.h"
#include "net/SocketParams.h"
#include "system/Registry.h"
#include "system/VelmoraSysTime.h"

namespace velmora {

namespace {

const char *kVersionField = "x-PORTAVEL-Version";
const char *kQueueRegPath = "Software/Velmora Software, Inc./Portavel";

// The fields of the control header, in file order; secret ones are encrypted.
struct QueueField {
    const char *name;
    bool encrypted;
};
const QueueField kQueueFields[] = {
    {"x-sendMime", false},        {"x-from", false},           {"x-bounceAddr", false},
    {"x-recipients", false},      {"x-smtpPort", true},        {"x-smtpHost", true},
    {"x-smtpUsername", true},     {"x-smtpPassword", true},    {"x-smtpDomain", true},
    {"x-smtpAuthMethod", true},   {"x-sendIndividual", false}, {"x-startTls", false},
    {"x-ssl", false},             {"x-autoGenMsgId", false},   {"x-clientIpAddr", false},
    {"x-heloHostname", false},    {"x-dsnNotify", false},      {"x-dsnEnvid", false},
    {"x-dsnRet", false},          {"x-socksVersion", false},   {"x-socksPort", false},
    {"x-socksUsername", false},   {"x-socksPassword", true},   {"x-socksHostname", false},
    {"x-httpProxyPort", false},   {"x-httpProxyAuthMethod", false}, {"x-httpProxyUsername", false},
    {"x-httpProxyHostname", false}, {"x-httpProxyPassword", true}, {"x-PORTAVEL-Version", false},
};

// Value lookup in the parsed control header (first match, any case); "" when absent.
const char *fieldValue(const ExtPtrArraySb &names, const ExtPtrArraySb &values, const char *name)
{
    for (int i = 0; i < names.getSize(); ++i)
        if (names.sbAt(i)->equalsIgnoreCase(name))
            return values.sbAt(i)->getString();
    return "";
}

// The encrypted SMTP settings of a queue file, decrypted (the password wiped at the end).
struct QueueSmtpValues {
    StringBuffer host, port, user, pw, domain, method;
    ~QueueSmtpValues() { pw.secureClear(); }
};

void readSmtpValues(ClsMailMan &mm, const ExtPtrArraySb &names, const ExtPtrArraySb &values, QueueSmtpValues &q,
                    LogBase &log)
{
    mm.decryptQueueValue(fieldValue(names, values, "x-smtpHost"), q.host, log);
    mm.decryptQueueValue(fieldValue(names, values, "x-smtpPort"), q.port, log);
    mm.decryptQueueValue(fieldValue(names, values, "x-smtpUsername"), q.user, log);
    mm.decryptQueueValue(fieldValue(names, values, "x-smtpPassword"), q.pw, log);
    mm.decryptQueueValue(fieldValue(names, values, "x-smtpDomain"), q.domain, log);
    mm.decryptQueueValue(fieldValue(names, values, "x-smtpAuthMethod"), q.method, log);
}

const char *yesNo(bool b) { return b ? "yes" : "no"; }

bool writeFile0600(const char *path, const StringBuffer &header, const DataBuffer &mime)
{
    int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    bool ok = fchmod(fd, 0600) == 0;
    const unsigned char *parts[2] = {(const unsigned char *)header.getString(), mime.getData2()};
    size_t sizes[2] = {header.getSize(), mime.getSize()};
    for (int k = 0; k < 2 && ok; ++k) {
        size_t done = 0;
        while (done < sizes[k]) {
            ssize_t n = write(fd, parts[k] + done, sizes[k] - done);
            if (n <= 0) {
                ok = false;
                break;
            }
            done += (size_t)n;
        }
    }
    if (close(fd) != 0)
        ok = false;
    return ok;
}

} // namespace

// ---------------- Encrypted values ----------------

void ClsMailMan::encryptQueueValue(const char *value, StringBuffer &out, LogBase &log)
{
    out.clear();
    size_t n = strlen(value);
    if (n == 0)
        return;
    // PKCS#7 to a whole number of blocks, then the cipher pads once more.
    DataBuffer padded;
    padded.append(value, (unsigned)n);
    unsigned char pad = (unsigned char)(16 - n % 16);
    for (unsigned i = 0; i < pad; ++i)
        padded.appendChar(pad);
    DataBuffer none, enc;
    if (!EasyAes::encryptData(128, m_queueKeyText.getString(), none, padded.getData2(), padded.getSize(), enc, log))
        return;
    enc.encodeDB("base64", out);
}

bool ClsMailMan::decryptQueueValue(const char *value, StringBuffer &out, LogBase &log)
{
    out.clear();
    if (!*value)
        return true;
    DataBuffer enc, dec, none;
    if (!enc.appendEncoded(value, "base64") || enc.getSize() == 0)
        return false;
    if (!EasyAes::decryptData(128, m_queueKeyText.getString(), none, enc.getData2(), enc.getSize(), dec, log))
        return false;
    unsigned size = dec.getSize();
    if (size > 0) {
        unsigned char pad = dec.byteAt(size - 1);
        bool valid = pad >= 1 && pad <= 16 && pad <= size;
        for (unsigned i = 0; valid && i < pad; ++i)
            valid = dec.byteAt(size - 1 - i) == pad;
        if (valid)
            size -= pad;
    }
    out.appendN((const char *)dec.getData2(), size);
    return true;
}

// ---------------- Writing ----------------

bool ClsMailMan::findQueueDir(StringBuffer &out, LogBase &log)
{
    out.setString(m_queueDir);
    if (out.getSize() == 0)
        VM_Registry::getLocalMachineValue(kQueueRegPath, "QueueDir", out, nullptr);
    out.trim2();
    if (out.getSize() == 0) {
        log.LogError("Velmora portaveL may not be installed on this computer, or your application may need "
                     "administrative privileges to access the registry.");
        return false;
    }
    log.LogDataSb("QueueDir", out);
    return true;
}

bool ClsMailMan::sendMimeBytesQ(const char *from, const char *bounceAddr, const char *recipients,
                                const char *dirOrPath, const DataBuffer &mime, LogBase &log)
{
    LogContextExitor ctx(log, "sendMimeBytesQ");
    autoFixSmtpSettings(log);
    log.LogData("smtp_from", from);
    log.LogData("smtp_recipients", recipients);
    log.LogDataX("SmtpHost", m_smtp.m_host);
    log.LogDataLong("SmtpPort", m_smtp.m_port);
    log.LogDataBool("SmtpSsl", m_smtp.m_smtpSsl);
    log.LogDataBool("StartTLS", m_smtp.m_startTls);
    log.LogDataBool("StartTLSifPossible", m_smtp.m_startTlsIfPossible);
    m_lastSendQFilename.clear();
    applyTlsConflictRule(log);
    // The envelope becomes header lines: a line break in it would add fields of its own.
    if (SmtpConnImpl::hasLineBreak(from) || SmtpConnImpl::hasLineBreak(bounceAddr) ||
        SmtpConnImpl::hasLineBreak(recipients)) {
        log.LogError("The sender, bounce address or recipients hold a line break: refused.");
        return false;
    }
    StringBuffer target;
    if (dirOrPath && *dirOrPath)
        target.setString(dirOrPath);
    else if (!findQueueDir(target, log))
        return false;

    // The values, in the order of the file.
    XString password;
    password.setSecureX(true);
    m_smtp.getSmtpPasswordX(password, log);
    bool socks = get_SocksVersion() != 0;
    XString proxyHost;
    get_HttpProxyHostname(proxyHost);
    bool proxy = !proxyHost.isEmpty();
    StringBuffer header, logged;
    for (const QueueField &f : kQueueFields) {
        StringBuffer v;
        XString x;
        const char *n = f.name;
        if (!strcmp(n, "x-sendMime")) v.setString("yes");
        else if (!strcmp(n, "x-from")) v.setString(from);
        else if (!strcmp(n, "x-bounceAddr")) v.setString(bounceAddr);
        else if (!strcmp(n, "x-recipients")) v.setString(recipients);
        else if (!strcmp(n, "x-smtpPort")) v.append(m_smtp.m_port);
        else if (!strcmp(n, "x-smtpHost")) v.setString(m_smtp.m_host.getUtf8());
        else if (!strcmp(n, "x-smtpUsername")) v.setString(m_smtp.m_username.getUtf8());
        else if (!strcmp(n, "x-smtpPassword")) v.setString(password.getUtf8());
        else if (!strcmp(n, "x-smtpDomain")) v.setString(m_smtp.m_loginDomain.getUtf8());
        else if (!strcmp(n, "x-smtpAuthMethod")) v.setString(m_smtp.m_authMethod.getUtf8());
        else if (!strcmp(n, "x-sendIndividual")) v.setString(yesNo(m_sendIndividual));
        else if (!strcmp(n, "x-startTls")) v.setString(yesNo(m_smtp.m_startTls));
        else if (!strcmp(n, "x-ssl")) v.setString(yesNo(m_smtp.m_smtpSsl));
        else if (!strcmp(n, "x-autoGenMsgId")) v.setString(yesNo(m_autoGenMessageId));
        else if (!strcmp(n, "x-clientIpAddr")) { get_ClientIpAddress(x); v.setString(x.getUtf8()); }
        else if (!strcmp(n, "x-heloHostname")) v.setString(m_smtp.m_heloHostname.getUtf8());
        else if (!strcmp(n, "x-dsnNotify")) v.setString(m_dsnNotify);
        else if (!strcmp(n, "x-dsnEnvid")) v.setString(m_dsnEnvid);
        else if (!strcmp(n, "x-dsnRet")) v.setString(m_dsnRet);
        else if (!strcmp(n, "x-socksVersion")) { if (socks) v.append(get_SocksVersion()); }
        else if (!strcmp(n, "x-socksPort")) { if (socks) v.append(get_SocksPort()); }
        else if (!strcmp(n, "x-socksUsername")) { if (socks) { get_SocksUsername(x); v.setString(x.getUtf8()); } }
        else if (!strcmp(n, "x-socksPassword")) { if (socks) { get_SocksPassword(x); v.setString(x.getUtf8()); } }
        else if (!strcmp(n, "x-socksHostname")) { if (socks) { get_SocksHostname(x); v.setString(x.getUtf8()); } }
        else if (!strcmp(n, "x-httpProxyPort")) { if (proxy) v.append(get_HttpProxyPort()); }
        else if (!strcmp(n, "x-httpProxyAuthMethod")) { if (proxy) { get_HttpProxyAuthMethod(x); v.setString(x.getUtf8()); } }
        else if (!strcmp(n, "x-httpProxyUsername")) { if (proxy) { get_HttpProxyUsername(x); v.setString(x.getUtf8()); } }
        else if (!strcmp(n, "x-httpProxyHostname")) { if (proxy) v.setString(proxyHost.getUtf8()); }
        else if (!strcmp(n, "x-httpProxyPassword")) { if (proxy) { get_HttpProxyPassword(x); v.setString(x.getUtf8()); } }
        else if (!strcmp(n, "x-PORTAVEL-Version")) v.setString(ClsBase::kVersion);
        // Settings read from the object may hold line breaks too: never as lines of their own.
        v.removeCharOccurances('\r');
        v.removeCharOccurances('\n');
        v.trim2();
        if (f.encrypted && v.getSize() > 0) {
            StringBuffer enc;
            encryptQueueValue(v.getString(), enc, log);
            v.secureClear();
            v.setString(enc);
        }
        if (v.getSize() == 0)
            continue;
        header.append(f.name);
        header.append(": ");
        header.append(v);
        header.append("\r\n");
        logged.append(f.name);
        logged.append(": ");
        logged.append(f.encrypted ? "****" : v.getString());
        logged.append("\r\n");
    }
    log.LogDataSb("PortavelHeaders", logged);

    // "\" is taken for "/"; a target that is an existing directory or ends with "/" gets a
    // generated file name.
    target.replaceAllOccurances("\\", "/");
    target.trim2();
    struct stat st;
    bool isDir = stat(target.getString(), &st) == 0 && S_ISDIR(st.st_mode);
    if (target.endsWith("/") || isDir) {
        if (!target.endsWith("/"))
            target.append("/");
        VelmoraSysTime now;
        now.getCurrentLocal();
        StringBuffer name;
        Email2::genEmailFilename2(now, name);
        target.append(name);
    }
    m_lastSendQFilename.setString(target);
    log.LogDataSb("SendQFilename", target);
    if (!writeFile0600(target.getString(), header, mime)) {
        log.LogError("Failed to write EML file.");
        return false;
    }
    log.LogInfo("Successfully wrote .eml to queue directory");
    return true;
}

bool ClsMailMan::sendQ(ClsEmail &email, const char *queueDir, LogBase &log)
{
    LogContextExitor ctx(log, "sendQ");
    bool two = queueDir != nullptr;
    Email2 *prepared = createEmailForSending(email, log);
    if (!prepared) {
        log.LogError(two ? "Failed to prepare email for sending. (1)" : "Failed to prepare email for SendQ");
        return false;
    }
    StringBuffer mime;
    bool ok = prepared->assembleMimeBody2(mime, false, nullptr, log, 0, false, false);
    StringBuffer from, bounce, recipients;
    prepared->getFromAddrUtf8(from);
    XString b;
    email.get_BounceAddress(b);
    bounce.setString(b.isEmpty() ? from.getString() : b.getUtf8());
    ExtPtrArraySb all;
    all.setOwnsObjects(true);
    prepared->getAllRecipientAddressesA(all, nullptr, log);
    for (int i = 0; i < all.getSize(); ++i) {
        if (i)
            recipients.append(", ");
        recipients.append(*all.sbAt(i));
    }
    recipients.trim2();
    delete prepared;
    if (two) {
        log.LogDataSb("fromAddress", from);
        log.LogDataSb("bounceAddress", bounce);
        log.LogDataSb("sbRecipients", recipients);
    }
    if (!ok)
        return false;
    if (recipients.getSize() == 0) {
        log.LogError(two ? "The email has no TO, CC, or BCC recipients.." : "The email has no TO, CC, or BCC recipients.");
        return false;
    }
    DataBuffer bytes;
    bytes.takeString(mime);
    return sendMimeBytesQ(from.getString(), bounce.getString(), recipients.getString(), queueDir, bytes, log);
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

bool ClsMailMan::SendMimeQ(XString &from, XString &recipients, XString &mimeText)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "SendMimeQ");
    DataBuffer bytes;
    bytes.append(mimeText.getUtf8(), mimeText.getSizeUtf8());
    bool ok = sendMimeBytesQ(from.getUtf8(), from.getUtf8(), recipients.getUtf8(), nullptr, bytes, m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsMailMan::SendMimeBytesQ(XString &from, XString &recipients, DataBuffer &mimeBytes)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "SendMimeBytesQ");
    bool ok = sendMimeBytesQ(from.getUtf8(), from.getUtf8(), recipients.getUtf8(), nullptr, mimeBytes, m_log);
    logSuccessFailure(ok);
    return ok;
}

// ---------------- Reading ----------------

bool ClsMailMan::readQueueControlHeader(const DataBuffer &fileData, ExtPtrArraySb &names, ExtPtrArraySb &values,
                                        unsigned &bodyOffset, LogBase &log)
{
    (void)log;
    bodyOffset = 0;
    const unsigned char *d = fileData.getData2();
    unsigned n = fileData.getSize();
    const unsigned char *v = DataBuffer::findBytes2(d, n, (const unsigned char *)kVersionField, 18);
    if (!v)
        return false;
    const unsigned char *lf = (const unsigned char *)memchr(v, '\n', n - (unsigned)(v - d));
    if (!lf)
        return false;
    unsigned end = (unsigned)(lf - d) + 1;
    if (n - end < 20)
        return false;
    // One "name: value" field per line; lines that are no field are skipped.
    unsigned pos = 0;
    while (pos < end) {
        const unsigned char *nl = (const unsigned char *)memchr(d + pos, '\n', end - pos);
        unsigned lineEnd = nl ? (unsigned)(nl - d) : end;
        StringBuffer line;
        line.appendN((const char *)d + pos, lineEnd - pos);
        line.removeCharOccurances('\r');
        pos = lineEnd + 1;
        int colon = line.indexOf(":");
        if (colon <= 0)
            continue;
        StringBuffer name, value;
        name.appendN(line.getString(), (unsigned)colon);
        name.trim2();
        value.append(line.getString() + colon + 1);
        value.trim2();
        names.appendString(name.getString());
        values.appendString(value.getString());
    }
    if (names.getSize() == 0)
        return false;
    bodyOffset = end;
    return true;
}

ClsEmail *ClsMailMan::loadQueuedEmail(const DataBuffer &fileData, LogBase &log)
{
    ExtPtrArraySb names, values;
    names.setOwnsObjects(true);
    values.setOwnsObjects(true);
    unsigned bodyOffset = 0;
    if (!readQueueControlHeader(fileData, names, values, bodyOffset, log)) {
        log.LogError("The file has no mail-queue control header.");
        return nullptr;
    }
    ClsEmail *email = ClsEmail::createNewCls();
    if (!email)
        return nullptr;
    // The e-mail is the MIME after the control header: no control field comes with it.
    DataBuffer mime;
    mime.append(fileData.getData2() + bodyOffset, fileData.getSize() - bodyOffset);
    if (!email->setFromMimeBytes(mime, nullptr, true, m_autoUnwrapSecurity, getSystemCertsPtr(), log)) {
        log.LogError("Failed to load EML file to create email object.");
        email->decRefCount();
        return nullptr;
    }
    QueueSmtpValues q;
    readSmtpValues(*this, names, values, q, log);
    StringBuffer &host = q.host, &port = q.port, &user = q.user, &pw = q.pw, &domain = q.domain, &method = q.method;
    log.LogDataSb("SmtpHost", host);
    log.LogDataSb("SmtpPort", port);
    log.LogDataSb("SmtpLogin", user);
    log.LogDataSb("SmtpDomain", domain);
    if (!strcmp(fieldValue(names, values, "x-startTls"), "yes"))
        m_smtp.m_startTls = true;
    if (!strcmp(fieldValue(names, values, "x-ssl"), "yes"))
        m_smtp.m_smtpSsl = true;
    if (!strcmp(fieldValue(names, values, "x-autoGenMsgId"), "no"))
        m_autoGenMessageId = false;
    XString x;
    const char *bounce = fieldValue(names, values, "x-bounceAddr");
    if (*bounce && !SmtpConnImpl::hasLineBreak(bounce)) {
        x.setFromUtf8(bounce);
        email->put_BounceAddress(x);
    }
    x.setFromSbUtf8(host);
    put_SmtpHost(x);
    int p = atoi(port.getString());
    if (p != 0)
        m_smtp.m_port = p;
    x.setFromSbUtf8(method);
    put_SmtpAuthMethod(x);
    m_smtp.m_username.setFromSbUtf8(user);
    x.setSecureX(true);
    x.setFromSbUtf8(pw);
    m_smtp.setSmtpPasswordX(x, log);
    pw.secureClear();
    x.clear();
    m_smtp.m_loginDomain.setFromSbUtf8(domain);

    // The Bcc recipients, which the MIME does not carry, come back from the envelope.
    ExtPtrArray addrs;
    addrs.setOwnsObjects(true);
    _vmEmailAddress::parseAndLoadList(fieldValue(names, values, "x-recipients"), addrs, 0, log);
    for (int i = 0; i < addrs.getSize(); ++i) {
        _vmEmailAddress *a = static_cast<_vmEmailAddress *>(addrs.elementAt(i));
        if (!a || a->m_addr.isEmpty() || email->hasRecipient(a->m_addr.getUtf8()))
            continue;
        if (log.m_verboseLogging)
            log.LogDataX("restoreBcc", a->m_addr);
        email->AddBcc(a->m_name, a->m_addr);
    }
    return email;
}

ClsEmail *ClsMailMan::LoadQueuedEmail(XString &path)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "LoadQueuedEmail");
    DataBuffer data;
    ClsEmail *email = nullptr;
    if (!data.loadFileUtf8(path.getUtf8(), &m_log)) {
        m_log.LogError("Failed to load EML file to create email object.");
        m_log.LogDataX("filename", path);
    } else {
        email = loadQueuedEmail(data, m_log);
    }
    logSuccessFailure(email != nullptr);
    return email;
}

bool ClsMailMan::portavel_send(const DataBuffer &fileBytes, SocketParams &sp, LogBase &log)
{
    LogContextExitor ctx(log, "portavel_send");
    m_smtp.setSmtpError("Failed");
    ExtPtrArraySb names, values;
    names.setOwnsObjects(true);
    values.setOwnsObjects(true);
    unsigned bodyOffset = 0;
    if (!readQueueControlHeader(fileBytes, names, values, bodyOffset, log))
        return false;
    StringBuffer from(fieldValue(names, values, "x-from")), recipients(fieldValue(names, values, "x-recipients")),
        bounce(fieldValue(names, values, "x-bounceAddr"));
    if (bounce.getSize() == 0)
        bounce.setString(from);
    log.LogDataSb("sbFrom", from);
    log.LogDataSb("sbRecipients", recipients);
    log.LogDataSb("sbBounceAddr", bounce);
    QueueSmtpValues q;
    readSmtpValues(*this, names, values, q, log);
    StringBuffer &host = q.host, &port = q.port, &user = q.user, &pw = q.pw, &domain = q.domain, &method = q.method;
    log.LogDataSb("sbHost", host);
    log.LogDataSb("sbPort", port);
    log.LogDataSb("sbLogin", user);

    // The file's settings serve this send only, on an SMTP client of its own.
    SmtpConnImpl *smtp = new (std::nothrow) SmtpConnImpl();
    if (!smtp)
        return false;
    smtp->m_host.setFromSbUtf8(host);
    smtp->m_port = atoi(port.getString());
    smtp->m_startTls = !strcmp(fieldValue(names, values, "x-startTls"), "yes");
    smtp->m_smtpSsl = !strcmp(fieldValue(names, values, "x-ssl"), "yes");
    smtp->m_startTlsIfPossible = m_smtp.m_startTlsIfPossible;
    smtp->m_readTimeoutMs = m_smtp.m_readTimeoutMs;
    smtp->m_heloHostname.setFromUtf8(fieldValue(names, values, "x-heloHostname"));
    smtp->m_username.setFromSbUtf8(user);
    smtp->m_loginDomain.setFromSbUtf8(domain);
    smtp->m_authMethod.setFromSbUtf8(method);
    XString x;
    x.setSecureX(true);
    x.setFromSbUtf8(pw);
    smtp->setSmtpPasswordX(x, log);
    pw.secureClear();
    x.clear();
    XString notify, envid, ret;
    notify.setFromUtf8(fieldValue(names, values, "x-dsnNotify"));
    envid.setFromUtf8(fieldValue(names, values, "x-dsnEnvid"));
    ret.setFromUtf8(fieldValue(names, values, "x-dsnRet"));
    smtp->setDsnParams(notify, envid, ret);
    if (*fieldValue(names, values, "x-socksVersion") || *fieldValue(names, values, "x-httpProxyHostname"))
        log.LogInfo("The proxy settings of the queue file are not used: the mail manager's own apply.");

    m_badAddrs.removeAllObjects();
    m_goodAddrs.removeAllObjects();
    SmtpSend job;
    job.m_pipeliningAllowed = m_smtpPipelining;
    job.m_reversePath.setString(from);
    if (bounce.getSize() > 0 && !bounce.equalsIgnoreCase(from))
        job.m_reversePath.setString(bounce);
    log.LogDataSb("mail_from", job.m_reversePath);
    log.LogDataSb("rcpt_recipients", recipients);
    parseRecipients(recipients.getString(), job.m_recipients, log);
    bool ok = false;
    if (job.m_recipients.getSize() == 0) {
        smtp->setSmtpError("NoRecipients");
        log.LogError("No valid SMTP recipients");
    } else {
        job.m_data.append(fileBytes.getData2() + bodyOffset, fileBytes.getSize() - bodyOffset);
        ok = smtp->smtpConnectAndAuthenticate(false, *this, sp, log) && smtp->sendSmtpEmail(job, sp, log);
        if (!ok && job.m_reconnect) {
            log.LogInfo("Reconnecting to the SMTP server and retrying...");
            Psdk::sleepMs(500);
            smtp->closeSmtpConnection2();
            job.resetForRetry();
            ok = smtp->smtpConnectAndAuthenticate(false, *this, sp, log) && smtp->sendSmtpEmail(job, sp, log);
        }
    }
    updateGoodBadAddrs(job);
    smtp->updateFinalError(ok);
    // The outcome of the send is this object's outcome.
    m_smtp.m_failReason.copyFromX(smtp->m_failReason);
    m_smtp.m_lastSmtpStatus = smtp->m_lastSmtpStatus;
    delete smtp;
    logSuccessFailure2(ok, log);
    return ok;
}

} // namespace velmora
