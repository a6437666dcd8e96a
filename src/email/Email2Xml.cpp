// E-mail model: the XML form of an e-mail (see Email2.h). Every part is one "mime_message"
// element holding a "header" element (the fields, then the Bcc recipients, which are no
// header fields of an e-mail) and a "body" element (the sub-parts, then the body text in its
// transfer encoding). The MIME XML reader reads it back.
#include "email/Email2.h"

#include "encoding/ContentCoding.h"
#include "mime/MimeMessage2.h"
#include "xml/ClsXml.h"

namespace velmora {

bool Email2::getEmailXmlR(ClsXml &node, LogBase &log)
{
    if (!isValidEmail())
        return false;
    int cp = get_charset_codepage();
    if (cp == 0)
        cp = m_header.getDetectedCP();
    if (!m_header.mimeHeaderToXml(node, cp, m_bccAddrs.getSize() ? &m_bccAddrs : nullptr, log))
        return false;
    ClsXml *body = node.newChild("body", "", &log);
    if (!body)
        return false;
    bool ok = true;
    for (int i = 0; i < getNumParts() && ok; ++i) {
        Email2 *p = getPart(i);
        if (!p)
            continue;
        ClsXml *sub = body->newChild("subpart", "", &log);
        ClsXml *mm = sub ? sub->newChild("mime_message", "", &log) : nullptr;
        ok = mm && p->getEmailXmlR(*mm, log);
        if (mm)
            mm->deleteSelf();
        if (sub)
            sub->deleteSelf();
    }
    if (ok && m_body.getSize()) {
        bool encoded = m_encoding.equalsIgnoreCase("base64") || m_encoding.equalsIgnoreCase("quoted-printable");
        StringBuffer text;
        if (!encoded && !MimeMessage2::xmlCanHold(m_body)) {
            // Bytes that XML text cannot carry (NUL and other control bytes, invalid UTF-8)
            // would be lost or read back as base64 text: the body goes as base64 and says so,
            // and the reader decodes it again.
            ContentCoding cc;
            cc.encodeBase64(m_body.getData2(), m_body.getSize(), text);
            body->addAttribute("encoding", "base64");
        } else {
            getMimeBodyEncodedUtf8(text, log);
            body->put_Cdata(!encoded);
        }
        body->put_ContentUtf8(text.getString());
    }
    body->deleteSelf();
    return ok;
}

bool Email2::getEmailXml(bool emitXmlDecl, StringBuffer &out, LogBase &log)
{
    if (!isValidEmail())
        return false;
    LogContextExitor ctx(log, "getEmailXml", log.m_verboseLogging);
    ClsXml *x = ClsXml::createNewCls();
    if (!x)
        return false;
    x->put_TagUtf8("mime_message");
    safeguardBodies(log);
    bool ok = getEmailXmlR(*x, log);
    x->put_EmitXmlDecl(emitXmlDecl);
    ok = ok && x->getXml(false, out, log);
    x->deleteSelf();
    return ok;
}

Email2 *Email2::createFromXml(_vmEmailCommon &common, const StringBuffer &xml, SystemCerts *certs, LogBase &log)
{
    MimeMessage2 *mime = MimeMessage2::createMimeFromXml(xml, "mime_message", false, log);
    if (!mime) {
        log.LogError("The XML does not hold an e-mail (mime_message).");
        return nullptr;
    }
    Email2 *e = createFromMimeObject2(common, *mime, true, true, log, certs);
    VelmoraObject::deleteObject(mime);
    return e;
}

} // namespace velmora
