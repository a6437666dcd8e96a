// ClsMailMan: the prepared copy of an e-mail that is sent (a fresh Message-ID written back to
// the application's e-mail, the "VMX-" control fields turned into real fields or dropped,
// mail-merge patterns replaced, S/MIME signing and encryption with the mail manager's
// certificates) and its MIME text.
#include "api/ClsBinData.h"
#include "api/ClsStringBuilder.h"
#include "crypto/HashAlgorithms.h"
#include "email/Email2.h"
#include "foundation/LogBase.h"
#include "foundation/VelmoraCritSec.h"
#include "mail/ClsMailMan.h"
#include "pki/SystemCerts.h"
#include "system/Psdk.h"

namespace velmora {

Email2 *ClsMailMan::createEmailForSending(ClsEmail &email, LogBase &log)
{
    if (!email.checkObjectValidity())
        return nullptr;
    LogContextExitor ctx(log, "createEmailForSending");
    Email2 *tree = email.get_email2_careful();
    if (!tree) {
        log.LogError("Internal email is null");
        return nullptr;
    }
    if (m_autoGenMessageId) {
        log.LogInfo("Auto-generating Message-ID");
        tree->generateMessageID(log);
    } else {
        log.LogInfo("Not auto-generating Message-ID");
    }
    Email2 *copy = nullptr;
    if (email.hasReplaceStrings()) {
        copy = email.cloneWithReplacements(false, log);
        if (!copy) {
            log.LogError("Failed to clone with replacements.");
            return nullptr;
        }
    } else {
        copy = tree->clone_v3(false, log);
        if (!copy)
            return nullptr;
    }
    StringBuffer v;
    if (copy->getHeaderFieldUtf8("VMX-ReturnReceipt", v) && v.equals("YES")) {
        StringBuffer dnt;
        copy->getHeaderFieldUtf8("Disposition-Notification-To", dnt);
        if (dnt.getSize() == 0) {
            StringBuffer from;
            copy->getFromAddrUtf8(from);
            dnt.append("<");
            dnt.append(from);
            dnt.append(">");
            copy->setHeaderField("Disposition-Notification-To", dnt.getString(), log);
        }
        copy->removeHeaderField("VMX-ReturnReceipt", log);
    }
    v.clear();
    if (copy->hasHeaderField("VMX-FileDistList")) {
        copy->getHeaderFieldUtf8("VMX-FileDistList", v);
        log.LogError("Error: Found VMX-FileDistList header that should not be present at this point in the email "
                     "sending process.");
        log.LogDataSb("distListFilePath", v);
        copy->removeHeaderField("VMX-FileDistList", log);
    }
    copy->removeHeaderField("VMX-Bounce-Address", log);
    copy->removeHeaderField("Return-Path", log);
    v.clear();
    if (copy->getHeaderFieldUtf8("VMX-Bcc", v) && v.getSize() > 0) {
        copy->setHeaderField("Bcc", v.getString(), log);
        copy->removeHeaderField("VMX-Bcc", log);
    }
    if (tree->getSendSigned() || tree->getSendEncrypted()) {
        log.LogDataLong("sendSigned", tree->getSendSigned() ? 1 : 0);
        log.LogDataLong("sendEncrypted", tree->getSendEncrypted() ? 1 : 0);
        SystemCerts *mine = getSystemCertsPtr();
        SystemCerts *theirs = email.getSystemCertsPtr();
        if (mine && theirs && mine != theirs)
            mine->mergeSysCerts(*theirs, log);
        Email2 *secured = createSecureEmail(email, *copy, log);
        delete copy;
        return secured;
    }
    return copy;
}

Email2 *ClsMailMan::createSecureEmail(ClsEmail &emailObj, Email2 &email, LogBase &log)
{
    LogContextExitor ctx(log, "createSecureEmail");
    bool sign = email.getSendSigned(), encrypt = email.getSendEncrypted();
    SystemCerts *certs = getSystemCertsPtr();
    bool pss = emailObj.getSigningPss();
    if (!sign && !encrypt) {
        log.LogError("Internal error: called createSecureEmail without needing security");
        return nullptr;
    }
    if (encrypt && !sign) {
        log.LogInfo("Creating encrypted email");
    } else if (sign && encrypt) {
        log.LogInfo("Creating signed and encrypted email");
    }
    Email2 *signedEmail = nullptr;
    if (sign) {
        StringBuffer digest;
        CryptDefs::hashAlg_intToStr(emailObj.getSigningHashAlgId(), digest);
        log.LogDataSb("digestAlgorithm", digest);
        email.setMicalg(digest.getString(), log);
        if (m_opaqueSigning) {
            log.LogInfo("Creating opaque signed email");
            signedEmail = email.createSignedData(m_embedCertChain, m_includeRootCert, pss, *this,
                                                 m_p7mSigFilename.getUtf8(), certs, log);
        } else {
            log.LogInfo("Creating multipart signed email");
            signedEmail = email.createMultipartSigned(m_embedCertChain, m_includeRootCert, pss, *this,
                                                      m_p7sSigFilename.getUtf8(), certs, log);
            if (signedEmail && encrypt)
                signedEmail->copyRecipients(email, log);
        }
        if (!signedEmail || !encrypt)
            return signedEmail;
        log.LogInfo("Email successfully signed.");
    }
    Email2 *source = signedEmail ? signedEmail : &email;
    Email2 *out = source->createPkcs7Mime(emailObj.getPkcs7CryptAlgId(), emailObj.get_Pkcs7KeyLength(),
                                          emailObj.getOaepHashId(), emailObj.getOaepMgfHashId(),
                                          !emailObj.get_OaepPadding(), m_p7mEncryptFilename.getUtf8(), certs, log);
    delete signedEmail;
    return out;
}

Email2 *ClsMailMan::renderToMime_pt1(ClsEmail &email, LogBase &log)
{
    LogContextExitor ctx(log, "renderToMime_pt1");
    Email2 *e = createEmailForSending(email, log);
    if (!e) {
        log.LogError("Failed to prepare email");
        return nullptr;
    }
    if (e->hasHeaderField("DKIM-Signature") || e->hasHeaderField("DomainKey-Signature")) {
        log.LogError("Warning: DKIM/DomainKey signatures will become invalid when email is sent by calling SendEmail.");
        log.LogError("DKIM signed email MUST be sent using the SendMimeBytes or SendMime methods.");
    }
    e->removeHeaderField("return-path", log);
    return e;
}

bool ClsMailMan::renderToMime(ClsEmail &email, StringBuffer &out, LogBase &log)
{
    if (!email.checkObjectValidity())
        return false;
    LogContextExitor ctx(log, "renderToMime");
    out.clear();
    unsigned start = Psdk::getTickCount();
    Email2 *e = renderToMime_pt1(email, log);
    if (!e)
        return false;
    unsigned estimate = e->getEmailSize() + 2048;
    out.expectNumBytes(estimate);
    log.LogDataLong("szMimeEstimate", (long)estimate);
    bool ok = e->assembleMimeBody2(out, false, "VMX-", log, 0, false, false);
    delete e;
    log.LogElapsedMs("renderToMime", start);
    return ok;
}

// The MIME bytes as text: UTF-8 when the first 50000 bytes are 7-bit, otherwise as the
// e-mail's charset says (the ANSI code page when it names none).
static void mimeAsText(ClsEmail &email, const StringBuffer &mime, XString &out)
{
    XString charset;
    email.get_Charset(charset);
    charset.trim2();
    if (mime.is7bit(50000) || charset.equalsIgnoreCaseUtf8("utf-8"))
        out.setFromSbUtf8(mime);
    else if (charset.isEmpty())
        out.setFromAnsi(mime.getString());
    else
        out.appendFromEncoding(mime.getString(), charset.getUtf8());
}

bool ClsMailMan::RenderToMime(ClsEmail &email, XString &mimeText)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "RenderToMime");
    mimeText.clear();
    if (!checkClsArg(email, m_log))
        return false;
    CritSecExitor csEmail(&email);
    StringBuffer mime;
    bool ok = renderToMime(email, mime, m_log);
    if (ok) {
        // The message as text: UTF-8 when it is 7-bit or its charset says so, otherwise its
        // charset (the ANSI code page when it names none).
        mimeAsText(email, mime, mimeText);
    }
    logSuccessFailure(ok);
    return ok;
}

// The frame of the byte-form renderers: the e-mail checked and locked, rendered, and with
// VerboseLogging a short MIME logged quoted-printable.
bool ClsMailMan::renderForBytes(ClsEmail &email, StringBuffer &mime)
{
    if (!checkClsArg(email, m_log))
        return false;
    CritSecExitor csEmail(&email);
    bool ok = renderToMime(email, mime, m_log);
    if (ok && get_VerboseLogging() && mime.getSize() <= 4999)
        m_log.LogDataQP_sb("mimeQP", mime);
    return ok;
}

bool ClsMailMan::RenderToMimeBytes(ClsEmail &email, DataBuffer &mimeBytes)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "RenderToMimeBytes");
    mimeBytes.clear();
    StringBuffer mime;
    bool ok = renderForBytes(email, mime);
    if (ok)
        mimeBytes.takeString(mime);
    logSuccessFailure(ok);
    return ok;
}

bool ClsMailMan::RenderToMimeBd(ClsEmail &email, ClsBinData &bd)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "RenderToMimeBd");
    if (!checkClsArg(bd, m_log))
        return false;
    StringBuffer mime;
    bool ok = renderForBytes(email, mime);
    if (ok) {
        CritSecExitor csBd(&bd);
        bd.bytes().append(mime.getString(), mime.getSize());
    }
    logSuccessFailure(ok);
    return ok;
}

bool ClsMailMan::RenderToMimeSb(ClsEmail &email, ClsStringBuilder &sb)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "RenderToMimeSb");
    if (!checkClsArg(email, m_log) || !checkClsArg(sb, m_log))
        return false;
    CritSecExitor csEmail(&email);
    StringBuffer mime;
    bool ok = renderToMime(email, mime, m_log);
    if (ok) {
        XString text;
        mimeAsText(email, mime, text);
        sb.appendText(text);
    }
    logSuccessFailure(ok);
    return ok;
}

} // namespace velmora
