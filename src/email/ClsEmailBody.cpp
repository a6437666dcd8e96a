// ClsEmail: body readers and setters, alternatives, inline images and HTML unpacking.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cstring>

#include "api/ClsBinData.h"
#include "crypto/Random.h"
#include "email/ClsEmail.h"
#include "email/ClsEmailCall.h"
#include "email/Email2.h"
#include "email/EmailHtmlUnpack.h"
#include "encoding/CharsetNaming.h"
#include "encoding/EncodingConvert.h"
#include "encoding/HtmlHelp.h"
#include "foundation/DataBuffer.h"
#include "foundation/StringBuffer.h"
#include "system/FileSys.h"

namespace velmora {

namespace {

// A body as text: NUL bytes become blanks, and with crlf every line end becomes CR LF.
void bodyText(const Email2 *part, bool crlf, StringBuffer &out)
{
    // A null part gives an empty text, so callers may pass on the result of a lookup as it is.
    DataBuffer db;
    if (part)
        part->getEffectiveBodyData(db);
    StringBuffer sb;
    sb.appendN((const char *)db.getData2(), db.getSize());
    // Callers hand the text on as a C string, which would end at the first NUL; blanks keep what
    // follows it.
    sb.replaceNullsWithSpaces();
    if (crlf)
        sb.toCRLF();
    // The text is added to out and does not replace it; textFinder relies on this to join several
    // parts.
    out.append(sb);
}

// Compares the media type without regard to case. A null part is simply no match, so callers need
// no test of their own.
bool typeIs(const Email2 *e, const char *type) { return e && e->m_contentType.m_mediaType.equalsIgnoreCase(type); }

// Also accepts a part with no media type at all, whatever type is asked for. In MIME a missing
// Content-Type means text/plain.
bool typeEmptyOr(const Email2 *e, const char *type)
{
    return e && (e->m_contentType.m_mediaType.getSize() == 0 || typeIs(e, type));
}

// The leaves of the tree, breadth first, that match the type and the two filters.
void matchingLeaves(Email2 *top, const char *type, bool inlineOnly, bool excludeAttachments, ExtPtrArray &out)
{
    // A message without sub-parts is judged by its type alone; neither inlineOnly nor
    // excludeAttachments is applied to it.
    if (top->getNumParts() == 0) {
        if (typeIs(top, type))
            out.appendPtr(top);
        return;
    }
    ExtPtrArray queue;
    queue.appendPtr(top);
    // The queue grows during the walk, so the bound is read again each round. Parts come out level
    // by level, and this order defines the index that GetNthBinaryPartOfType takes.
    for (int q = 0; q < queue.getSize(); ++q) {
        Email2 *e = static_cast<Email2 *>(queue.elementAt(q));
        // Containers only pass on their children and are never matches themselves.
        if (e->getNumParts() > 0) {
            for (int i = 0; i < e->getNumParts(); ++i)
                if (Email2 *c = e->getPart(i))
                    queue.appendPtr(c);
            continue;
        }
        if (!typeIs(e, type))
            continue;
        // inlineOnly takes precedence: it demands the disposition "inline", which already rules
        // out attachments, so excludeAttachments is then not consulted.
        if (inlineOnly) {
            if (e->m_disposition.equalsIgnoreCase("inline"))
                out.appendPtr(e);
        } else if (!excludeAttachments || !e->m_disposition.equalsIgnoreCase("attachment")) {
            // A part without a disposition passes here, since only an explicit "attachment" is
            // filtered out.
            out.appendPtr(e);
        }
    }
}

// Deletes the plain files of dir whose names begin with prefix (not empty: the caller's
// clean-up must never reach the other files of the directory).
void deletePrefixed(const StringBuffer &dir, const StringBuffer &prefix, LogBase &log)
{
    if (prefix.getSize() == 0)
        return;
    DIR *d = opendir(dir.getString());
    if (!d)
        return;
    while (struct dirent *e = readdir(d)) {
        // The comparison is case-sensitive and covers just the prefix, so the prefix "m1_" selects
        // "m1_Email.html" but not "M1_Email.html".
        if (strncmp(e->d_name, prefix.getString(), prefix.getSize()) != 0)
            continue;
        struct stat st;
        // The name is looked up relative to the open directory, and links are not followed. A
        // symbolic link is therefore no regular file here and stays, as do directories and names
        // whose status cannot be read.
        if (fstatat(dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode))
            continue;
        StringBuffer full(dir);
        // Adds the slash only when dir lacks one, so both spellings of the directory give the same
        // path.
        if (!full.endsWith("/"))
            full.appendChar('/');
        full.append(e->d_name);
        log.LogData("deleteFile", full.getString());
        FileSys::deleteFileUtf8(full.getString(), &log);
    }
    closedir(d);
}

// The text from `from` up to the next `stop` into out (at most maxLen bytes when maxLen is
// above 0); the stop's position, or null with the matching reason logged.
const char *spanTo(const char *from, char stop, int maxLen, StringBuffer &out, const char *missing, const char *tooLong,
                   LogBase &log)
{
    // ConvertInlineImages chains these calls to cut a data URL apart, starting each one just
    // behind the stop that the last one returned.
    const char *end = strchr(from, stop);
    if (!end) {
        log.LogError(missing);
        return nullptr;
    }
    // The stop itself is not counted, so with maxLen 50 a span of 50 bytes passes and one of 51
    // fails. With maxLen 0 tooLong is not used and may be null.
    if (maxLen > 0 && end - from > maxLen) {
        log.LogError(tooLong);
        return nullptr;
    }
    out.appendN(from, (unsigned)(end - from));
    return end;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Finders

bool ClsEmail::textFinder(const char *type, StringBuffer &out, LogBase &log)
{
    // Searches in a fixed order and stops at the first hit: the first part of a report, the
    // message itself, the first part of a multipart/mixed, the alternatives, and last a report
    // nested in a multipart/mixed. Text is added to out only on success.
    if (!m_email) {
        log.LogError("This is an empty email object.");
        return false;
    }
    Email2 *top = m_email;
    // The first part of a multipart/report is the readable explanation, so it is taken whatever
    // type was asked for. A report without parts goes on to the later steps.
    if (top->isMultipartReport()) {
        log.LogInfo("This is a multipart/report email.");
        if (Email2 *first = top->getPart(0)) {
            bodyText(first, true, out);
            log.LogInfo("Found text body (1)");
            return true;
        }
        log.LogInfo("No sub-part found.");
    } else if (!top->isMultipartAlternative()) {
        log.LogDataSb("contentType", top->m_contentType.m_mediaType);
        // A message with no media type counts as a match, so a mail without a Content-Type header
        // still yields its text. A multipart/alternative skips this step, because its texts are
        // found among the alternatives.
        if (typeEmptyOr(top, type)) {
            bodyText(top, true, out);
            log.LogInfo("Found text body (2)");
            return true;
        }
    }
    Email2 *first = top->getPart(0);
    if (top->isMultipartMixed() && first) {
        log.LogDataSb("contentType2", first->m_contentType.m_mediaType);
        if (typeEmptyOr(first, type)) {
            // Line ends are left alone while the pieces are gathered and converted once after the
            // loop, for the joined text.
            StringBuffer text;
            bodyText(first, false, text);
            // Text split over several parts is put together: with "Hi", a PDF and then "Bye" as
            // parts, the result is "Hi\r\nBye". This is done only when the first part is declared
            // as text/plain, and parts that are attachments are left out.
            if (typeIs(first, "text/plain")) {
                LogNull quiet;
                for (int i = 1; i < top->getNumParts(); ++i) {
                    Email2 *p = top->getPart(i);
                    // typeIs rejects a null part, so it must stand before the call through p.
                    if (typeIs(p, type) && !p->isEmailAttachment(true, quiet)) {
                        text.append("\r\n");
                        bodyText(p, false, text);
                    }
                }
            }
            text.toCRLF();
            out.append(text);
            log.LogInfo("Found text body (3)");
            return true;
        }
    }
    // The first alternative of the type wins, even if its text is empty.
    for (int i = 0; i < top->getNumAlternatives(); ++i) {
        Email2 *alt = top->getAlternative(i);
        if (typeIs(alt, type)) {
            log.LogDataLong("altBodyIndex", i);
            bodyText(alt, true, out);
            log.LogInfo("Found text body (4)");
            return true;
        }
    }
    // Covers a report wrapped in a multipart/mixed, as happens when something is added around it;
    // again its first part is used without a look at the type.
    if (top->isMultipartMixed() && first && first->isMultipartReport()) {
        log.LogInfo("This is a multipart/report email..");
        if (Email2 *inner = first->getPart(0)) {
            bodyText(inner, true, out);
            log.LogInfo("Found text body (5)");
            return true;
        }
    }
    log.LogError("Did not find alternative based on content-type");
    log.LogData("ContentType", type);
    return false;
}

// Finds the HTML text and adds it to out with CR LF line ends. On failure out is left as it was,
// which lets get_Body go on to plain text.
bool ClsEmail::htmlFinder(StringBuffer &out, LogBase &log)
{
    if (!m_email)
        return false;
    // The message itself is the HTML, so there is no part to look for.
    if (!m_email->isMultipartAlternative() && typeIs(m_email, "text/html")) {
        log.LogInfo("This is an HTML-only email.  It is not multipart/alternative.");
        bodyText(m_email, true, out);
        return true;
    }
    Email2 *html = m_email->findHtmlPart();
    if (!html) {
        log.LogInfo("No HTML alternative.");
        return false;
    }
    DataBuffer db;
    // An HTML part whose data cannot be fetched is a failure and is not reported as an empty body.
    if (!html->getEffectiveBodyData(db)) {
        log.LogError("Failed to get HTML alternative body data");
        return false;
    }
    if (log.m_verboseLogging)
        log.LogDataLong("HtmlSize", (long)db.getSize());
    StringBuffer sb;
    sb.appendN((const char *)db.getData2(), db.getSize());
    sb.toCRLF();
    out.append(sb);
    return true;
}

// ---------------------------------------------------------------------------------------------
// Reading bodies

void ClsEmail::get_Body(XString &out)
{
    VM_EMAIL_CALL("Body");
    out.clear();
    if (!verifyEmailObject(false, log))
        return;
    StringBuffer sb;
    // The order of preference is HTML, then non-empty plain text, then the raw bytes of the
    // top-level body. Each step starts from an empty buffer.
    if (!htmlFinder(sb, log)) {
        sb.clear();
        // Empty plain text counts as not found here, so the raw body still gets its chance.
        if (!textFinder("text/plain", sb, log) || sb.getSize() == 0) {
            sb.clear();
            StringBuffer raw;
            raw.appendN((const char *)m_email->m_body.getData2(), m_email->m_body.getSize());
            // The result is passed on as a C string below, so NULs in the raw bytes would cut it
            // short.
            raw.replaceNullsWithSpaces();
            sb.append(raw);
        }
    }
    out.appendUtf8(sb.getString());
}

bool ClsEmail::GetPlainTextBody(XString &out)
{
    VM_EMAIL_CALL("GetPlainTextBody");
    StringBuffer sb;
    // An empty text body is a success. On failure out keeps its old content, because it is cleared
    // only afterwards.
    if (!textFinder("text/plain", sb, log))
        return false;
    out.clear();
    return out.appendUtf8(sb.getString());
}

bool ClsEmail::GetAlternativeBodyByContentType(XString &type, XString &out)
{
    VM_EMAIL_CALL("GetAlternativeBodyByContentType");
    StringBuffer sb;
    // Unlike GetPlainTextBody, an alternative that is found but empty counts as a failure.
    if (!textFinder(type.getUtf8(), sb, log) || sb.getSize() == 0)
        return false;
    out.clear();
    return out.appendUtf8(sb.getString());
}

bool ClsEmail::GetHtmlBody(XString &out)
{
    VM_EMAIL_CALL("GetHtmlBody");
    StringBuffer sb;
    if (!htmlFinder(sb, log))
        return false;
    out.clear();
    return out.appendUtf8(sb.getString());
}

bool ClsEmail::HasPlainTextBody()
{
    VM_EMAIL_CALL("HasPlainTextBody");
    bool has = false;
    if (m_email) {
        // Any first part makes a report count as having a text body, in step with textFinder,
        // which takes that part without testing its type.
        if (m_email->isMultipartReport()) {
            log.LogInfo("This is a multipart/report email.");
            has = m_email->getPart(0) != nullptr;
        } else if (!m_email->isMultipartAlternative() && typeEmptyOr(m_email, "text/plain")) {
            // Reached by a message that is text/plain itself or has no media type.
            has = true;
        } else {
            has = m_email->findPlainTextPart() != nullptr;
        }
    }
    log.LogDataLong("hasPlainTextBody", has ? 1 : 0);
    return has;
}

bool ClsEmail::HasHtmlBody()
{
    VM_EMAIL_CALL("HasHtmlBody");
    bool has = m_email && m_email->hasHtmlBody();
    log.LogDataLong("hasHtmlBody", has ? 1 : 0);
    return has;
}

// The same test as HasHtmlBody, but without VM_EMAIL_CALL and the log entry.
bool ClsEmail::hasHtmlBody() { return m_email && m_email->hasHtmlBody(); }

bool ClsEmail::LoadBodyFromFile(XString &path, bool isHtml, XString &charset)
{
    VM_EMAIL_CALL("LoadBodyFromFile");
    DataBuffer bytes;
    // setMbTextBody uses m_email without a test, so its presence is checked here, before the file
    // is even read.
    if (!m_email || !bytes.loadFileUtf8(path.getUtf8(), &log))
        return false;
    return setMbTextBody(charset.getUtf8(), bytes, isHtml ? "text/html" : "text/plain", log);
}

int ClsEmail::get_NumAlternatives()
{
    VM_EMAIL_LOCK();
    return m_email ? m_email->getNumAlternatives() : 0;
}

bool ClsEmail::GetAlternativeBody(int index, XString &out)
{
    VM_EMAIL_CALL("GetAlternativeBody");
    out.clear();
    if (!verifyEmailObject(false, log))
        return false;
    Email2 *alt = m_email->getAlternative(index);
    // The index is not checked beforehand; a null from getAlternative is what marks a bad one.
    if (!alt)
        return false;
    StringBuffer sb;
    bodyText(alt, true, sb);
    return out.appendUtf8(sb.getString());
}

bool ClsEmail::GetAlternativeBodyBd(int index, ClsBinData &bd)
{
    VM_EMAIL_CALL("GetAlternativeBodyBd");
    if (!verifyEmailObject(false, log))
        return false;
    return m_email->getAlternativeBodyData(m_email, index, bd.bytes());
}

bool ClsEmail::GetAlternativeContentType(int index, XString &out)
{
    VM_EMAIL_CALL("GetAlternativeContentType");
    out.clear();
    if (!verifyEmailObject(false, log))
        return false;
    Email2 *alt = m_email->getAlternative(index);
    if (!alt)
        return false;
    return out.appendUtf8(alt->m_contentType.m_mediaType.getString());
}

// Delivers the plain text as bytes in the requested charset. It looks in the same places as
// HasPlainTextBody: the first part of a report, the message itself, then a text/plain part. Line
// ends are left as they are stored.
bool ClsEmail::GetMbPlainTextBody(XString &charset, DataBuffer &out)
{
    VM_EMAIL_CALL("GetMbPlainTextBody");
    out.clear();
    if (!m_email)
        return false;
    StringBuffer sb;
    if (m_email->isMultipartReport() && m_email->getPart(0)) {
        bodyText(m_email->getPart(0), false, sb);
    } else if (!m_email->isMultipartAlternative() && (log.LogDataSb("content-type", m_email->m_contentType.m_mediaType),
                                                      typeEmptyOr(m_email, "text/plain"))) {
        bodyText(m_email, false, sb);
    } else if (Email2 *plain = m_email->findPlainTextPart()) {
        bodyText(plain, false, sb);
    } else {
        log.LogError("No plain-text body found. (2)");
        return false;
    }
    _vmCharset cs;
    // The text is already UTF-8, so for that charset it is copied without conversion. An unknown
    // name gets the same UTF-8 bytes.
    if (!cs.setByName(charset.getUtf8()) || cs.getCodePage() == 0 || cs.getCodePage() == 65001) {
        out.append(sb.getString(), sb.getSize());
        return true;
    }
    EncodingConvert conv;
    conv.EncConvert(65001, cs.getCodePage(), (const unsigned char *)sb.getString(), sb.getSize(), out, log);
    return true;
}

bool ClsEmail::GetMbHtmlBody(XString &charset, DataBuffer &out)
{
    VM_EMAIL_CALL("GetMbHtmlBody");
    out.clear();
    StringBuffer cs;
    // The name is trimmed and lower-cased because it is compared with "utf-8" exactly further down
    // and is also written into the HTML.
    cs.append(charset.getUtf8());
    cs.trim2();
    cs.toLowerCase();
    if (!verifyEmailObject(false, log))
        return false;
    StringBuffer html;
    if (!m_email->isMultipartAlternative() && typeIs(m_email, "text/html")) {
        bodyText(m_email, false, html);
    } else if (Email2 *h = m_email->findHtmlPart()) {
        bodyText(h, false, html);
    } else {
        logSuccessFailure(false);
        return false;
    }
    StringBuffer declared;
    _vmHtmlHelp::getCharset(html, declared, nullptr);
    // The meta tag has to agree with the bytes that are returned. It is changed while the HTML is
    // still UTF-8, before the conversion. HTML that already declares the charset, in whatever
    // case, is left untouched.
    if (!declared.equalsIgnoreCase(cs.getString())) {
        // The old declaration goes first, so the document does not end up with two that contradict
        // each other.
        _vmHtmlHelp::removeCharsetMetaTag(html, log);
        _vmHtmlHelp::addCharsetMetaTag(html, cs.getString(), log);
    }
    _vmCharset c;
    if (!cs.equals("utf-8") && c.setByName(cs.getString()) && c.getCodePage() != 0) {
        EncodingConvert conv;
        conv.EncConvert(65001, c.getCodePage(), (const unsigned char *)html.getString(), html.getSize(), out, log);
    } else {
        out.append(html.getString(), html.getSize());
    }
    return true;
}

// Counts the parts that GetNthTextPartOfType and GetNthBinaryPartOfType can reach with the same
// type and filters; their index runs from 0 to one less than this count.
int ClsEmail::GetNumPartsOfType(XString &type, bool inlineOnly, bool excludeAttachments)
{
    VM_EMAIL_LOCK();
    if (!m_email)
        return 0;
    ExtPtrArray hits;
    matchingLeaves(m_email, type.getUtf8(), inlineOnly, excludeAttachments, hits);
    return hits.getSize();
}

// Takes the bytes from GetNthBinaryPartOfType and reads them as UTF-8, with no charset conversion
// here. That call also does the VM_EMAIL_CALL work, and out is cleared only after it succeeds.
bool ClsEmail::GetNthTextPartOfType(int index, XString &type, bool inlineOnly, bool excludeAttachments, XString &out)
{
    DataBuffer db;
    if (!GetNthBinaryPartOfType(index, type, inlineOnly, excludeAttachments, db))
        return false;
    out.clear();
    return out.appendUtf8N((const char *)db.getData2(), db.getSize());
}

bool ClsEmail::GetNthBinaryPartOfType(int index, XString &type, bool inlineOnly, bool excludeAttachments,
                                      DataBuffer &out)
{
    VM_EMAIL_CALL("GetNthBinaryPartOfType");
    if (!verifyEmailObject(false, log))
        return false;
    ExtPtrArray hits;
    // The tree is walked anew on each call, so an index stays meaningful only while the message
    // and the filters are unchanged.
    matchingLeaves(m_email, type.getUtf8(), inlineOnly, excludeAttachments, hits);
    Email2 *e = static_cast<Email2 *>(hits.elementAt(index));
    if (!e)
        return false;
    out.clear();
    // Returns the leaf's own stored body, not an effective body as the text readers use.
    return out.append(e->m_body);
}

// ---------------------------------------------------------------------------------------------
// Setting bodies

bool ClsEmail::setMbTextBody(const char *charset, DataBuffer &bytes, const char *type, LogBase &log)
{
    // The shared way to set a text body: bring the bytes to UTF-8, let the message choose a
    // charset for them, then store them under the given type. m_email must not be null, which the
    // callers check first.
    LogContextExitor ctx(log, "setMbTextBody");
    log.LogData("incomingCharset", charset);
    DataBuffer utf8;
    // A shortcut for the exact spelling only. "UTF-8" takes the longer way through the charset
    // lookup and ends in the same plain copy, as its code page is 65001.
    if (strcmp(charset, "utf-8") != 0) {
        _vmCharset cs;
        int cp = cs.setByName(charset) ? cs.getCodePage() : 0;
        if (cp != 0 && cp != 65001) {
            EncodingConvert conv;
            conv.EncConvert(cp, 65001, bytes.getData2(), bytes.getSize(), utf8, log);
            // Only a conversion that yields nothing from more than 4 bytes is a failure. A partial
            // result is kept, and shorter input may turn into an empty body.
            if (utf8.getSize() == 0 && bytes.getSize() > 4) {
                log.LogError("Failed to convert to internal utf-8 representation.");
                return false;
            }
        } else {
            // An unknown charset name lands here too, and its bytes are taken to be UTF-8 already.
            utf8.append(bytes);
        }
    } else {
        utf8.append(bytes);
    }
    // Done before setBody, so the message has its charset settled from the new text when the body
    // is stored.
    m_email->chooseCharsetIfNecessary(utf8, log);
    StringBuffer t(type);
    return m_email->setBody(utf8, true, t, nullptr, log);
}

// Makes room for HTML beside an existing plain text. In a multipart/mixed of text/plain and a PDF,
// setting HTML directly could take the place of the text; with an alternative enclosure both can
// stand side by side. Callers must have checked m_email.
void ClsEmail::prepareForHtml(LogBase &log)
{
    if (!m_email->hasPlainTextBody() || !m_email->isMultipartMixed())
        return;
    // A message that already has the enclosure is left alone, so repeated calls do not nest a
    // second one.
    if (m_email->findMultipartEnclosure(Email2::kAlternative, 0))
        return;
    Email2 *first = m_email->getPart(0);
    // Only a leading text/plain part is treated as the body; typeIs also copes with a null first
    // part.
    if (typeIs(first, "text/plain"))
        m_email->addAlternativeEnclosure(log);
}

void ClsEmail::put_Body(XString &text)
{
    VM_EMAIL_CALL("Body");
    if (!verifyEmailObject(false, log))
        return;
    StringBuffer type;
    type.append(m_email->m_contentType.m_mediaType);
    // The current type is kept if it is some kind of text. Anything else, such as a multipart type
    // or none, falls back to text/plain.
    if (!type.beginsWithIgnoreCase("text/"))
        type.setString("text/plain");
    // Text that contains an <html> or <body> tag is stored as HTML even if the message was plain
    // text before.
    if (!type.equalsIgnoreCase("text/html") &&
        (text.containsSubstringNoCaseUtf8("<html>") || text.containsSubstringNoCaseUtf8("<body>")))
        type.setString("text/html");
    // The micalg parameter of the content type is noted before the body is set and put back
    // afterwards, so that a change of the content type does not lose it.
    StringBuffer micalg;
    micalg.append(m_email->m_contentType.m_micalg);
    DataBuffer db;
    db.append(text.getUtf8(), text.getSizeUtf8());
    setMbTextBody("utf-8", db, type.getString(), log);
    if (micalg.getSize())
        m_email->setMicalg(micalg.getString(), log);
}

// Reads the body and sets it again with the text added at the very end. Where get_Body delivers
// HTML, the addition therefore comes after the closing tags. Each of the two calls does its own
// VM_EMAIL_CALL.
void ClsEmail::AppendToBody(XString &text)
{
    XString body;
    get_Body(body);
    body.appendX(text);
    put_Body(body);
}

void ClsEmail::SetTextBody(XString &text, XString &contentType)
{
    VM_EMAIL_CALL("SetTextBody");
    if (!verifyEmailObject(false, log))
        return;
    log.LogDataX("contentType", contentType);
    StringBuffer type;
    type.append(contentType.getUtf8());
    type.trim2();
    // A blank type is replaced before the parameters are cut off.
    if (type.getSize() == 0) {
        log.LogInfo("Using default text/plain content-type.");
        type.setString("text/plain");
    }
    // Only the bare type is kept: "text/html ; charset=iso-8859-1" is cut to "text/html " and
    // trimmed again to "text/html". The charset must go, because the bytes passed on below are
    // UTF-8.
    type.chopAtFirstChar(';');
    type.trim2();
    // Other spellings such as "Text/HTML" are brought to the lower-case form.
    if (type.equalsIgnoreCase("text/html"))
        type.setString("text/html");
    DataBuffer db;
    db.append(text.getUtf8(), text.getSizeUtf8());
    setMbTextBody("utf-8", db, type.getString(), log);
}

void ClsEmail::SetHtmlBody(XString &html)
{
    VM_EMAIL_CALL("SetHtmlBody");
    if (!verifyEmailObject(false, log))
        return;
    // Must run before the body is set, while the plain text is still the first part and can be
    // enclosed.
    prepareForHtml(log);
    DataBuffer db;
    db.append(html.getUtf8(), html.getSizeUtf8());
    setMbTextBody("utf-8", db, "text/html", log);
}

bool ClsEmail::SetMbPlainTextBody(XString &charset, DataBuffer &bytes)
{
    VM_EMAIL_CALL("SetMbPlainTextBody");
    if (!verifyEmailObject(false, log))
        return false;
    // setMbTextBody takes a buffer it may change, so it gets a copy and the caller's bytes stay
    // untouched.
    DataBuffer copy;
    copy.append(bytes);
    return setMbTextBody(charset.getUtf8(), copy, "text/plain", log);
}

bool ClsEmail::SetMbHtmlBody(XString &charset, DataBuffer &bytes)
{
    VM_EMAIL_CALL("SetMbHtmlBody");
    if (!verifyEmailObject(false, log))
        return false;
    DataBuffer copy;
    copy.append(bytes);
    return setMbTextBody(charset.getUtf8(), copy, "text/html", log);
}

bool ClsEmail::SetBinaryBody(DataBuffer &bytes, XString &contentType, XString &disposition, XString &filename)
{
    VM_EMAIL_CALL("SetBinaryBody");
    if (!verifyEmailObject(false, log))
        return false;
    DataBuffer copy;
    copy.append(bytes);
    StringBuffer type(contentType.getUtf8());
    Email2 *part = nullptr;
    // setBody reports through `part` which part received the data; the disposition belongs to that
    // part and not necessarily to the top of the message.
    if (!m_email->setBody(copy, false, type, &part, log))
        return false;
    // The filename is written only together with a disposition, so with an empty disposition it
    // has no effect.
    if (part && !disposition.isEmpty())
        part->setContentDispositionUtf8(disposition.getUtf8(), filename.getUtf8(), log);
    return true;
}

// Turns the message into a single EDIFACT document: sub-parts and old body are dropped, and the
// text is stored in the requested charset as base64 with the disposition "attachment".
void ClsEmail::SetEdifactBody(XString &message, XString &name, XString &filename, XString &charset)
{
    VM_EMAIL_CALL("SetEdifactBody");
    if (!m_email) {
        log.LogError("No internal email object.");
        return;
    }
    _vmCharset cs;
    // For an unknown charset cp is 0: the text is then stored as UTF-8, and 0 is passed on as the
    // code page of the content type.
    int cp = cs.setByName(charset.getUtf8()) ? cs.getCodePage() : 0;
    DataBuffer bytes;
    if (cp != 0 && cp != 65001) {
        EncodingConvert conv;
        conv.EncConvert(65001, cp, (const unsigned char *)message.getUtf8(), message.getSizeUtf8(), bytes, log);
    } else {
        bytes.append(message.getUtf8(), message.getSizeUtf8());
    }
    // The sub-parts go first, since the body set below belongs to the top part, which must be a
    // leaf to be sent as one document.
    m_email->removeAllSubparts();
    m_email->m_body.clear();
    m_email->m_body.append(bytes);
    m_email->setContentEncodingNonRecursive("base64", log);
    m_email->setContentTypeUtf8("application/EDIFACT", name.getUtf8(), nullptr, nullptr, cp, nullptr, nullptr, nullptr,
                                log);
    m_email->setContentDispositionUtf8("attachment", filename.getUtf8(), log);
}

bool ClsEmail::AddPlainTextAlternativeBody(XString &text)
{
    VM_EMAIL_CALL("AddPlainTextAlternativeBody");
    if (!verifyEmailObject(false, log))
        return false;
    DataBuffer db;
    db.append(text.getUtf8(), text.getSizeUtf8());
    StringBuffer type("text/plain");
    return m_email->addAlternativeBody(db, true, type, nullptr, log);
}

bool ClsEmail::AddHtmlAlternativeBody(XString &html)
{
    VM_EMAIL_CALL("AddHtmlAlternativeBody");
    if (!verifyEmailObject(false, log))
        return false;
    // As in SetHtmlBody, a leading plain text is enclosed first, so that the HTML is added as its
    // alternative.
    prepareForHtml(log);
    DataBuffer db;
    db.append(html.getUtf8(), html.getSizeUtf8());
    StringBuffer type("text/html");
    return m_email->addAlternativeBody(db, true, type, nullptr, log);
}

bool ClsEmail::AddiCalendarAlternativeBody(XString &text, XString &method)
{
    VM_EMAIL_CALL("AddiCalendarAlternativeBody");
    // m_common is needed as well, because the calendar part is created from it and not by the
    // message.
    if (!verifyEmailObject(false, log) || !m_common)
        return false;
    DataBuffer db;
    db.append(text.getUtf8(), text.getSizeUtf8());
    // The charset has to be chosen before the part is built, because get_charset_codepage is read
    // for it in the next statement.
    m_email->chooseCharsetIfNecessary(db, log);
    Email2 *cal =
        Email2::createCalendarAlternativeUtf8(*m_common, db, method.getUtf8(), m_email->get_charset_codepage(), log);
    if (!cal)
        return false;
    return m_email->addReplaceAlternative(cal, "text/calendar", log);
}

void ClsEmail::RemovePlainTextAlternative()
{
    VM_EMAIL_CALL("RemovePlainTextAlternative");
    if (m_email)
        m_email->removeAlternative("text/plain", log);
}

void ClsEmail::RemoveHtmlAlternative()
{
    VM_EMAIL_CALL("RemoveHtmlAlternative");
    if (m_email)
        m_email->removeAlternative("text/html", log);
}

// ---------------------------------------------------------------------------------------------
// Inline images

bool ClsEmail::ConvertInlineImages()
{
    // Moves images embedded as data URLs into related parts and points the HTML at them by "cid:".
    // The work is done on a copy of the HTML, which is written back once at the end.
    VM_EMAIL_CALL("ConvertInlineImages");
    StringBuffer html;
    if (!htmlFinder(html, log)) {
        log.LogError("No HTML body found.");
        return false;
    }
    bool ok = true;
    int moved = 0;
    const char *kStart = "src=\"data:image";
    // Each round searches from the start again. The URL just handled has been replaced by then, so
    // the first hit is the next image, and the loop ends when none is left.
    for (;;) {
        const char *s = html.getString();
        const char *hit = strstr(s, kStart);
        if (!hit)
            break;
        // Skips the five characters of src=" so that data points at the URL itself. From
        // src="data:image/png;base64,AAAA" the steps below get the type "image/png", the encoding
        // "base64" and the data "AAAA".
        const char *data = hit + 5; // at "data:"
        StringBuffer type, enc, encoded;
        const char *colon = strchr(data, ':');
        // A missing or too distant stop gives null, and the later steps then pass the null along,
        // so one test of quote covers all three.
        const char *semi = spanTo(colon + 1, ';', 50, type, "Did not find semicolon terminating the image content-type",
                                  "Invalid image content-type (too large)", log);
        const char *comma =
            semi ? spanTo(semi + 1, ',', 50, enc, "Did not find comma terminating the image encoding name",
                          "Invalid image encoding name (too large)", log)
                 : nullptr;
        const char *quote = comma ? spanTo(comma + 1, '"', 0, encoded,
                                           "Did not find end quote terminating the image data", nullptr, log)
                                  : nullptr;
        if (!quote) {
            ok = false;
            break;
        }
        // "image/jpg" becomes "image/jpeg", the registered name, and so the file extension below
        // becomes "jpeg".
        type.replaceFirstOccurance("jpg", "jpeg", false);
        DataBuffer bytes;
        bytes.appendEncoded(encoded.getString(), enc.getString());
        DataBuffer rnd;
        // Six random bytes give twelve hex digits, which keeps the names of several images apart,
        // in the pattern image_<12 digits>.png.
        VelmoraRand::randomBytes(6, rnd);
        StringBuffer name("image_");
        name.appendHexDataNoWS(rnd.getData2(), rnd.getSize(), false);
        name.appendChar('.');
        const char *slash = strchr(type.getString(), '/');
        // The extension is the subtype of the image. "data:image;" has no slash and gets "jpeg".
        name.append(slash ? slash + 1 : "jpeg");
        XString xname, cid;
        xname.appendUtf8(name.getString());
        if (!addRelatedDataX(xname, bytes, cid, log)) {
            ok = false;
            break;
        }
        StringBuffer url;
        // Copied out before the replacement, because data and quote point into the buffer of html,
        // which replaceAllOccurances changes.
        url.appendN(data, (unsigned)(quote - data));
        StringBuffer ref("cid:");
        ref.append(cid.getUtf8());
        // All occurrences are replaced at once, so an image used twice is attached only once. If
        // none were replaced, the same hit would be found forever, so this must end the loop.
        if (html.replaceAllOccurances(url.getString(), ref.getString()) == 0) {
            log.LogError("Failed to replace image data with CID.");
            ok = false;
            break;
        }
        ++moved;
    }
    // Also done after a failure: images moved before it are already related parts, and the HTML
    // has to refer to them. The result is still false in that case.
    if (moved > 0) {
        prepareForHtml(log);
        DataBuffer db;
        db.append(html.getString(), html.getSize());
        setMbTextBody("utf-8", db, "text/html", log);
    }
    log.LogDataLong("numImagesMoved", moved);
    return ok;
}

// ---------------------------------------------------------------------------------------------
// HTML unpacking

bool ClsEmail::unpackThroughMht(EmailHtmlUnpack &unpacker, DataBuffer *htmlOut, LogBase &log)
{
    // Unpacking does not work on the part tree: the message is first written out as MIME text, and
    // the unpacker reads that. With a null htmlOut no HTML is handed back to the caller.
    StringBuffer mime;
    if (!getMimeSb3(mime, nullptr, log))
        return false;
    return EmailHtmlUnpack::unpack(unpacker, mime, htmlOut, log);
}

bool ClsEmail::UnpackHtml(XString &unpackDir, XString &htmlFilename, XString &partsDir)
{
    VM_EMAIL_CALL("UnpackHtml");
    log.LogDataX("unpackDir", unpackDir);
    log.LogDataX("htmlFilename", htmlFilename);
    log.LogDataX("partsDir", partsDir);
    if (!m_email || !m_email->hasHtmlBody()) {
        log.LogError("This email does not have an HTML body!");
        return false;
    }
    EmailHtmlUnpack unpacker;
    unpacker.m_relPartPaths = m_unpackUseRelPaths;
    unpacker.m_relPartUrls = m_unpackUseRelPaths;
    // The same partsDir serves as the directory on disk and as the path written into the HTML, so
    // the links fit the place where the parts are stored.
    unpacker.m_partsSubdir.copyFromX(partsDir);
    unpacker.m_partsUrlPath.copyFromX(partsDir);
    unpacker.m_htmlFilename.copyFromX(htmlFilename);
    unpacker.m_unpackDir.copyFromX(unpackDir);
    bool ok = unpackThroughMht(unpacker, nullptr, log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsEmail::aspUnpackCore(XString &prefix, XString &saveDir, XString &urlPath, bool cleanFiles, bool asp2,
                             DataBuffer &out, LogBase &log)
{
    // Serves both AspUnpack and AspUnpack2. For an HTML message the flag asp2 decides whether the
    // HTML goes to out or into a file; for a plain-text message out gets a <pre> block in both
    // cases.
    out.clear();
    if (!verifyEmailObject(false, log))
        return false;
    log.LogDataX("prefix", prefix);
    log.LogDataX("saveDir", saveDir);
    log.LogDataX("urlPath", urlPath);
    log.LogDataBool("cleanFiles", cleanFiles);
    // The arguments are trimmed in local copies; AspUnpack has to trim them again to arrive at the
    // same path.
    StringBuffer pre(prefix.getUtf8()), dir(saveDir.getUtf8());
    pre.trim2();
    dir.trim2();
    if (dir.getSize() == 0) {
        log.LogError("No save directory");
        return false;
    }
    if (cleanFiles && pre.getSize() == 0) {
        // Without a prefix the clean-up pattern would match every file of the directory.
        log.LogError("cleanFiles requires a non-empty prefix.");
        return false;
    }
    if (cleanFiles) {
        // The pattern is built for the log only; the deletion goes by directory and prefix.
        StringBuffer pattern(dir);
        if (!pattern.endsWith("/"))
            pattern.appendChar('/');
        pattern.append(pre);
        pattern.append("*.*");
        log.LogDataSb("deletePattern", pattern);
        // Runs before the unpacking, as the new files carry the same prefix and would be deleted
        // too.
        deletePrefixed(dir, pre, log);
    }
    if (m_email->hasHtmlBody()) {
        EmailHtmlUnpack unpacker;
        // With asp2 the page is returned without its HTML header and no file is written; otherwise
        // the complete page goes to disk.
        unpacker.m_writeHtmlFile = !asp2;
        unpacker.m_keepHtmlHeader = !asp2;
        unpacker.m_relPartPaths = m_unpackUseRelPaths;
        unpacker.m_relPartUrls = false;
        // "." puts the images and other parts straight into the save directory, while urlPath is
        // what the HTML uses to refer to them.
        unpacker.m_partsSubdir.appendUtf8(".");
        unpacker.m_partsUrlPath.copyFromX(urlPath);
        unpacker.m_filenamePrefix.appendUtf8(pre.getString());
        // The prefix "m1_" gives "m1_Email.html". Because the name starts with the prefix, a later
        // call with cleanFiles finds the page again.
        unpacker.m_htmlFilename.appendUtf8(pre.getString());
        unpacker.m_htmlFilename.appendUtf8("Email.html");
        unpacker.m_unpackDir.appendUtf8(dir.getString());
        if (!unpackThroughMht(unpacker, asp2 ? &out : nullptr, log)) {
            log.LogError("Unpack failed.");
            return false;
        }
        return true;
    }
    StringBuffer text;
    if (!textFinder("text/plain", text, log)) {
        // Without a text body the raw bytes of the top-level body are shown instead.
        text.clear();
        text.appendN((const char *)m_email->m_body.getData2(), m_email->m_body.getSize());
    }
    // Escaped before the tags are added, so markup characters in the mail appear as text while the
    // <pre> tags stay real. <pre> keeps the line breaks visible.
    text.encodeXMLSpecial();
    out.append("<pre>", 5);
    out.append(text.getString(), text.getSize());
    out.append("</pre>", 6);
    return true;
}

bool ClsEmail::AspUnpack2(XString &prefix, XString &saveDir, XString &urlPath, bool cleanFiles, DataBuffer &out)
{
    VM_EMAIL_CALL("AspUnpack2");
    return aspUnpackCore(prefix, saveDir, urlPath, cleanFiles, true, out, log);
}

bool ClsEmail::AspUnpack(XString &prefix, XString &saveDir, XString &urlPath, bool cleanFiles)
{
    VM_EMAIL_CALL("AspUnpack");
    DataBuffer pre;
    if (!aspUnpackCore(prefix, saveDir, urlPath, cleanFiles, false, pre, log))
        return false;
    // The core call succeeds only with an email present, so m_email can be used here without a
    // test.
    if (m_email->hasHtmlBody())
        return true;  // the unpacker wrote the HTML file
    // A plain-text e-mail: its text in a small HTML page.
    StringBuffer dir(saveDir.getUtf8()), name(prefix.getUtf8());
    dir.trim2();
    name.trim2();
    // Builds the same path that the HTML branch uses, directory plus prefix plus "Email.html", so
    // the caller finds the page in one place for both kinds of mail.
    StringBuffer path(dir);
    if (!path.endsWith("/"))
        path.appendChar('/');
    path.append(name);
    path.append("Email.html");
    // The page declares utf-8 so that a browser reads the text in the encoding that textFinder's
    // result is treated as elsewhere here.
    StringBuffer doc("<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\" />"
                     "</head><body>");
    doc.appendN((const char *)pre.getData2(), pre.getSize());
    doc.append("</body></html>");
    return FileSys::writeFileUtf8(path.getString(), doc.getString(), doc.getSize(), &log);
}

} // namespace velmora
