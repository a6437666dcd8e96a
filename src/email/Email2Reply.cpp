// E-mail model: turning a copy of an e-mail into a reply or a forward (see Email2.h). The
// private and trace fields go, the subject gets its prefix, a quoted block of the original
// sender, date, recipients and subject goes in front of the plain-text and HTML bodies, and
// the recipients are set for the answer.
//
// The HTML block carries the sender's and the recipients' display names and the subject,
// which the original sender chose: they are HTML-escaped, so that a name cannot add markup to
// the reply. A reply goes to the Reply-To addresses when the e-mail names any (RFC 5322
// section 3.6.2), else to the sender.
#include "email/Email2.h"

#include <string.h>

#include "encoding/ContentCoding.h"
#include "system/DateParser.h"

namespace velmora {

namespace {

void htmlEscape(const StringBuffer &in, StringBuffer &out)
{
    out.clear();
    const char *s = in.getString();
    for (unsigned i = 0; i < in.getSize(); ++i) {
        switch (s[i]) {
        case '&': out.append("&amp;"); break;
        case '<': out.append("&lt;"); break;
        case '>': out.append("&gt;"); break;
        case '"': out.append("&quot;"); break;
        case '\'': out.append("&#39;"); break;
        default: out.appendChar(s[i]); break;
        }
    }
}

// The recipient list as decoded header text with its folds as "<br>" (escaped first for the
// HTML block).
void listForBlock(const StringBuffer &headerText, bool html, StringBuffer &out)
{
    StringBuffer t;
    if (html)
        htmlEscape(headerText, t);
    else
        t.setString(headerText);
    t.replaceAllOccurances("\r\n", "<br>");
    out.setString(t);
}

bool startsLikeHtml(const DataBuffer &body)
{
    unsigned n = body.getSize() < 2000 ? body.getSize() : 2000;
    StringBuffer head;
    head.appendN((const char *)body.getData2(), n);
    return head.containsSubstring("<html") || head.containsSubstring("<HTML") || head.containsSubstring("<BODY") ||
           head.containsSubstring("<body");
}

// The effective body of a leaf is empty for application, image, video and audio parts.
bool hasTextualBody(const Email2 &leaf)
{
    const StringBuffer &mt = leaf.m_contentType.m_mediaType;
    return !(mt.beginsWith("application") || mt.beginsWith("image") || mt.beginsWith("video") ||
             mt.beginsWith("audio"));
}

void prependTo(Email2 &node, const StringBuffer &block)
{
    node.m_body.prepend(block.getString(), block.getSize());
}

} // namespace

void Email2::convertToReplyOrForward(bool reply, LogBase &log)
{
    removeHdrsForwRepl(log);
    if (!hasPlainTextBody() && !hasHtmlBody()) {
        log.LogInfo("This email has no plain-text or HTML body...");
        DataBuffer empty;
        StringBuffer type("text/plain");
        addAlternativeBody(empty, true, type, nullptr, log);
    }
    StringBuffer subject;
    getSubjectUtf8(subject);
    StringBuffer newSubject(reply ? "RE: " : "FW: ");
    newSubject.append(subject);
    setHeaderField("Subject", newSubject.getString(), log);

    // The quoted block's values, before the recipients change.
    StringBuffer from, date, to, cc;
    getFromFullUtf8(from, log);
    m_header.getMimeFieldUtf8("Date", date);
    getAllRecipients(kTo, to, log);
    getAllRecipients(kCc, cc, log);
    ContentCoding::QB_DecodeToUtf8(to, log);
    ContentCoding::QB_DecodeToUtf8(cc, log);

    Email2 *textCand = this;
    if (isMultipartAlternative()) {
        Email2 *plain = getAlternativeByContentType("text/plain");
        if (plain)
            textCand = plain;
    }
    Email2 *alt = findMultipartEnclosure(kAlternative, 0);
    Email2 *htmlCand = (alt ? alt : this)->getAlternativeByContentType("text/html");

    bool done = false;
    bool textLeaf = false;
    Email2 *textPart = const_cast<Email2 *>(textCand->effectiveBodyPart(&textLeaf));
    if (!textPart || textPart->m_body.getSize() == 0 || (textLeaf && !hasTextualBody(*textPart)))
        done = true;
    if (!done) {
        if (startsLikeHtml(textPart->m_body)) {
            if (!htmlCand)
                htmlCand = textPart;
        } else if (textPart != htmlCand) {
            log.LogInfo("Prepending to plain-text body");
            StringBuffer block, line;
            block.append("-----Original Message-----\r\nFrom: ");
            block.append(from);
            block.append("\r\nSent: ");
            block.append(date);
            block.append("\r\n");
            if (to.getSize()) {
                listForBlock(to, false, line);
                block.append("To: ");
                block.append(line);
                block.append("\r\n");
            }
            if (cc.getSize()) {
                listForBlock(cc, false, line);
                block.append("CC: ");
                block.append(line);
                block.append("\r\n");
            }
            block.append("Subject: ");
            block.append(subject);
            block.append("\r\n\r\n");
            prependTo(*textPart, block);
        }
        if (htmlCand) {
            log.LogInfo("Prepending to HTML body");
            bool htmlLeaf = false;
            Email2 *htmlPart = const_cast<Email2 *>(htmlCand->effectiveBodyPart(&htmlLeaf));
            if (!htmlPart || htmlPart->m_body.getSize() == 0 || (htmlLeaf && !hasTextualBody(*htmlPart))) {
                done = true;
            } else {
                StringBuffer block, esc;
                block.append("<p>-----Original Message-----<br>From: ");
                htmlEscape(from, esc);
                block.append(esc);
                block.append("<br>Sent: ");
                htmlEscape(date, esc);
                block.append(esc);
                block.append("<br>");
                if (to.getSize()) {
                    listForBlock(to, true, esc);
                    block.append("To: ");
                    block.append(esc);
                    block.append("<br>");
                }
                if (cc.getSize()) {
                    listForBlock(cc, true, esc);
                    block.append("CC: ");
                    block.append(esc);
                    block.append("<br>");
                }
                block.append("Subject: ");
                htmlEscape(subject, esc);
                block.append(esc);
                block.append("<p>");
                prependTo(*htmlPart, block);
            }
        }
    }
    if (done)
        return;

    // Recipients.
    if (reply) {
        ExtPtrArray replyTo;
        replyTo.setOwnsObjects(true);
        StringBuffer rt;
        if (m_header.getMimeFieldUtf8("Reply-To", rt) && rt.getSize())
            _vmEmailAddress::parseAndLoadList(rt.getString(), replyTo, 0, log);
        StringBuffer fromName, fromAddr;
        getFromNameUtf8(fromName);
        getFromAddrUtf8(fromAddr);
        clearRecipients(kTo, log);
        bool added = false;
        for (int i = 0; i < replyTo.getSize(); ++i) {
            _vmEmailAddress *a = static_cast<_vmEmailAddress *>(replyTo.elementAt(i));
            if (a && !a->m_addr.isEmpty()) {
                StringBuffer name(a->m_name.getUtf8());
                if (name.containsSubstring("=?"))
                    ContentCoding::QB_DecodeToUtf8(name, log);
                added = addRecipient(kTo, name.getString(), a->m_addr.getUtf8(), log) || added;
            }
        }
        if (!added)
            addRecipient(kTo, fromName.getString(), fromAddr.getString(), log);
        clearRecipients(kBcc, log);
        clearRecipients(kCc, log);
    } else {
        clearRecipients(kTo, log);
        clearRecipients(kBcc, log);
        clearRecipients(kCc, log);
    }
    for (const char *f : {"status", "received", "return-path", "From", "Reply-To"})
        m_header.removeMimeField(f, true);
    m_fromAddr.clearEmailAddress();

    m_header.replaceMimeFieldUtf8("MIME-Version", "1.0", log);
    StringBuffer now;
    _vmDateParser::generateCurrentDateRFC822(now);
    setDate(now.getString(), log);
    generateMessageID(log);
    m_header.replaceMimeFieldUtf8("X-Priority", "3 (Normal)", log);
}

void Email2::convertToReply(LogBase &log)
{
    if (!isValidEmail())
        return;
    LogContextExitor ctx(log, "convertToReply");
    convertToReplyOrForward(true, log);
}

void Email2::convertToForward(LogBase &log)
{
    if (!isValidEmail())
        return;
    LogContextExitor ctx(log, "convertToForward");
    convertToReplyOrForward(false, log);
}

} // namespace velmora
