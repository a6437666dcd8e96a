// ClsEmail: replies, forwards and the two delivery reports (DSN, MDN). The current e-mail is
// never changed: replies and forwards are converted copies, reports new e-mails that hold it.
#include <cstring>

#include "email/ClsEmail.h"
#include "email/ClsEmailCall.h"
#include "email/Email2.h"
#include "foundation/DataBuffer.h"
#include "foundation/StringBuffer.h"
#include "mime/MimeMessage2.h"
#include "xml/ClsXml.h"

namespace velmora {

namespace {

// The lines "tag: content" of the root's child elements (a path ending in ".xml" that holds
// no "<" is read as a file); empty when the document does not parse.
void fieldLines(XString &fields, StringBuffer &out, LogBase &log)
{
    ClsXml *xml = ClsXml::createNewCls();
    if (!xml)
        return;
    StringBuffer text(fields.getUtf8());
    // A path must also be under 100 bytes: "dsn.xml", 7 bytes long, is opened as a file, while a
    // text of 100 bytes or more with the same ending goes to loadXml. A "<" rules out a path,
    // since XML text has to hold one.
    bool isPath = !text.containsChar('<') && text.getSize() < 100 && text.endsWith(".xml");
    LogNull quiet;
    bool loaded = isPath ? xml->loadXmlFile(text.getString(), true, quiet) : xml->loadXml(text, true, quiet);
    if (loaded) {
        int n = xml->get_NumChildren();
        for (int i = 0; i < n; ++i) {
            ClsXml *child = xml->getChild(i);
            if (!child)
                continue;
            StringBuffer tag, content;
            child->get_Tag(tag);
            child->get_Content(content);
            // The lines are plain text and not XML, so entity references in the content become
            // characters before it is written. A child tagged Action with the content failed gives
            // "Action: failed" and a CRLF.
            content.decodeXMLSpecial();
            out.append(tag);
            out.append(": ");
            out.append(content);
            out.append("\r\n");
            child->deleteSelf();
        }
    }
    (void)log;
    xml->deleteSelf();
}

} // namespace

ClsEmail *ClsEmail::CreateReply()
{
    VM_EMAIL_CALL("CreateReply");
    if (!verifyEmailObject(false, log))
        return nullptr;
    // With false, cloneOnto copies each body instead of borrowing it, and clone_v3 gives the copy
    // a common of its own, so the conversion below does not reach the current e-mail.
    Email2 *copy = m_email->clone_v3(false, log);
    if (!copy)
        return nullptr;
    copy->convertToReply(log);
    // Only the reply sheds its attachments; CreateForward has no such step and keeps them.
    copy->dropAttachments(log);
    return createNewClsEm(copy);
}

ClsEmail *ClsEmail::CreateForward()
{
    VM_EMAIL_CALL("CreateForward");
    if (!verifyEmailObject(false, log))
        return nullptr;
    Email2 *copy = m_email->clone_v3(false, log);
    if (!copy)
        return nullptr;
    copy->convertToForward(log);
    ClsEmail *e = createNewClsEm(copy);
    if (e)
        log.LogInfo("Success.");
    return e;
}

// Builds the parts in the order multipart/report prescribes: the explanation for people, the
// fields for programs, then the returned message or its header. The tree is written to text and
// loaded into a new ClsEmail, so the MimeMessage2 objects serve only as scaffolding and are gone
// when the call ends.
ClsEmail *ClsEmail::createReport(const char *reportType, const char *partType, XString &explanation, XString &fields,
                                 bool headerOnly, LogBase &log)
{
    if (!verifyEmailObject(false, log))
        return nullptr;
    MimeMessage2 *root = MimeMessage2::createNewObject();
    MimeMessage2 *human = MimeMessage2::createNewObject();
    MimeMessage2 *status = MimeMessage2::createNewObject();
    MimeMessage2 *original = MimeMessage2::createNewObject();
    bool ok = root && human && status && original;
    if (ok) {
        ok = root->newMultipartReport(reportType, log) && human->setBodyFromPlainText(explanation.getUtf8(), log);
        StringBuffer lines;
        fieldLines(fields, lines, log);
        status->setContentType(partType, true, log);
        status->setMimeBodyString(lines.getString());
        StringBuffer mime;
        m_email->getMimeSb3(mime, nullptr, log);
        if (headerOnly) {
            const char *s = mime.getString();
            // The header ends at the first blank line, which n leaves out: "A: 1", CRLF, "B: 2"
            // and then the blank line give 10 bytes. Without a blank line the whole text counts as
            // header. s points into mime, so mime must not change before the bytes are handed
            // over.
            const char *end = strstr(s, "\r\n\r\n");
            unsigned n = end ? (unsigned)(end - s) : mime.getSize();
            original->setContentType("text/rfc822-headers", true, log);
            original->setMimeBodyBinary2((const unsigned char *)s, n);
        } else {
            original->newMessageRfc822(mime.getString(), mime.getSize(), log);
        }
    }
    if (ok) {
        root->addPart(human);
        root->addPart(status);
        root->addPart(original);
        // The parts belong to root from here on. Nulling the pointers turns the three deletes
        // below into no-ops; when ok is false they free whatever was created.
        human = status = original = nullptr;
    }
    delete human;
    delete status;
    delete original;
    ClsEmail *e = nullptr;
    if (ok) {
        DataBuffer text;
        ok = root->getMimeTextDb(text, false, log);
        e = ok ? createNewCls() : nullptr;
        if (e && !e->loadMimeBytes(text, true, false, false, false, log)) {
            e->deleteSelf();
            e = nullptr;
        }
    }
    delete root;
    logSuccessFailure(e != nullptr);
    return e;
}

ClsEmail *ClsEmail::CreateDsn(XString &explanation, XString &xmlStatusFields, bool headerOnly)
{
    VM_EMAIL_CALL("CreateDsn");
    return createReport("delivery-status", "message/delivery-status", explanation, xmlStatusFields, headerOnly, log);
}

ClsEmail *ClsEmail::CreateMdn(XString &explanation, XString &xmlMdnFields, bool headerOnly)
{
    VM_EMAIL_CALL("CreateMdn");
    return createReport("disposition-notification", "message/disposition-notification", explanation, xmlMdnFields,
                        headerOnly, log);
}

bool ClsEmail::IsMultipartReport()
{
    VM_EMAIL_LOCK();
    return m_email && m_email->isMultipartReport();
}

} // namespace velmora
