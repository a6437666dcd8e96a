// ClsEmail: attachments: the attachment list, adding, reading (uudecoding, text with charset
// detection), changing and saving them.
#include <cstring>

#include "api/ClsBinData.h"
#include "email/ClsEmail.h"
#include "email/ClsEmailCall.h"
#include "email/Email2.h"
#include "email/EmailSavePath.h"
#include "encoding/CharsetNaming.h"
#include "encoding/EncodingConvert.h"
#include "encoding/Uuencode.h"
#include "foundation/DataBuffer.h"
#include "foundation/Int32Size.h"
#include "foundation/StringBuffer.h"
#include "system/FileSys.h"
#include "system/VelmoraFileTime.h"

namespace velmora {

namespace {

// True only when the file at path loads and holds exactly the bytes of data. A file that cannot be
// loaded counts as different, which sends saveAttachedFile on to pick a unique name.
bool sameContent(const char *path, const DataBuffer &data)
{
    DataBuffer disk;
    // A failed load is an ordinary answer here, so its messages go to a LogNull and not to the
    // caller's log.
    LogNull log;
    if (!disk.loadFileUtf8(path, &log))
        return false;
    // The size test comes first, so bytes are compared only when the lengths agree.
    return disk.getSize() == data.getSize() && disk.equals(data);
}

// Completes line ends in one pass: an LF after a character other than CR gets a CR before it, and
// a CR without an LF after it gets one. Pairs that are already whole stay as they are:
// "a\nb\r\nc\r" becomes "a\r\nb\r\nc\r\n".
void crlfAttachment(StringBuffer &text)
{
    StringBuffer out;
    const char *s = text.getString();
    unsigned n = text.getSize();
    for (unsigned i = 0; i < n; ++i) {
        char c = s[i];
        // The byte before is looked up in the source and not in out, so a CR added in this pass
        // has no effect on later decisions.
        if (c == '\n' && i > 0 && s[i - 1] != '\r')
            out.appendChar('\r');
        out.appendChar(c);
        // The end test stands first, so a CR as the last byte is completed without looking at a
        // byte beyond the text.
        if (c == '\r' && (i + 1 >= n || s[i + 1] != '\n'))
            out.appendChar('\n');
    }
    text.setString(out);
}

} // namespace

// Turns a Content-ID as written in a header into the bare id: " <a@b> " becomes "a@b". Each
// bracket is tested by itself, so an id with just one of them loses that one.
void ClsEmail::stripCidAngles(StringBuffer &id)
{
    // Trimming must come first, because the brackets are looked for only at the very ends.
    id.trim2();
    if (id.beginsWith("<"))
        id.removeChunk(0, 1);
    if (id.endsWith(">"))
        id.shorten(1);
}

// ---------------------------------------------------------------------------------------------
// The attachment list

int ClsEmail::numAttachments(LogBase &log)
{
    // Without an email the count is 0, and that also makes attachmentAt refuse each index.
    if (!m_email)
        return 0;
    // The list is built when first needed and reused while m_attachCacheValid holds. It contains
    // Email2 pointers into the message, so code that changes which parts are attachments must see
    // that it is built again.
    if (!m_attachCacheValid) {
        // Emptied before the walk so that no entries of an earlier list remain among the new ones.
        m_attachCache.removeAll();
        m_email->attachmentIterate2(false, m_attachCache, -1, log);
        m_attachCacheValid = true;
    }
    return m_attachCache.getSize();
}

// Gives the attachment at a zero-based index, or null for an index below 0 or past the end, and
// for an object without an email. The range test calls numAttachments, which also fills the list
// that elementAt then reads.
Email2 *ClsEmail::attachmentAt(int index, LogBase &log)
{
    if (index < 0 || index >= numAttachments(log))
        return nullptr;
    return static_cast<Email2 *>(m_attachCache.elementAt(index));
}

// The logging form of the range test. After it returns true, callers use attachmentAt with the
// same index without testing for null, so nothing between the two calls may change the list.
bool ClsEmail::checkAttachIndex(int index, LogBase &log)
{
    if (attachmentAt(index, log))
        return true;
    log.LogError("Attachment index out of range.");
    log.LogDataLong("attachmentIndex", index);
    if (m_email)
        log.LogDataLong("numAttachments", numAttachments(log));
    return false;
}

int ClsEmail::get_NumAttachments()
{
    VM_EMAIL_READ("NumAttachments");
    return numAttachments(log);
}

int ClsEmail::get_NumRelatedItems()
{
    VM_EMAIL_CALL("NumRelatedItems");
    int n = m_email ? m_email->getNumRelatedItems() : 0;
    log.LogDataLong("numRelatedItems", n);
    return n;
}

int ClsEmail::get_NumAttachedMessages()
{
    VM_EMAIL_CALL("NumAttachedMessages");
    return m_email ? m_email->getNumAttachedMessages(log) : 0;
}

int ClsEmail::get_NumDigests()
{
    VM_EMAIL_LOCK();
    if (!m_email)
        return 0;
    // Digests are counted inside a kDigest enclosure; a message that has none reports 0.
    Email2 *d = m_email->findMultipartEnclosure(Email2::kDigest, 0);
    return d ? d->getNumDigests() : 0;
}

int ClsEmail::get_NumReports()
{
    VM_EMAIL_LOCK();
    return m_email ? m_email->getNumReports() : 0;
}

// With no m_common the answer is true, the same default that saveAttachedFile uses.
bool ClsEmail::get_OverwriteExisting()
{
    VM_EMAIL_LOCK();
    return m_common ? m_common->m_overwriteExisting : true;
}

// With no m_common there is nowhere to keep the value: it is dropped and the getter goes on
// answering true.
void ClsEmail::put_OverwriteExisting(bool b)
{
    VM_EMAIL_LOCK();
    if (m_common)
        m_common->m_overwriteExisting = b;
}

// ---------------------------------------------------------------------------------------------
// Adding attachments

bool ClsEmail::AddFileAttachment(XString &path, XString &outContentType)
{
    VM_EMAIL_CALL("AddFileAttachment");
    // Cleared before the first possible failure, so the caller never reads the type left by an
    // earlier call.
    outContentType.clear();
    if (!verifyEmailObject(false, log))
        return false;
    StringBuffer type;
    // The null stands for "no content type given"; the type that was used comes back in `type` and
    // is handed to the caller below.
    if (!m_email->addFileAttachmentX(path.getUtf8(), nullptr, type, log)) {
        log.LogError("Failed to add file attachment");
        return false;
    }
    outContentType.appendUtf8(type.getString());
    return true;
}

// Like AddFileAttachment, but the caller names the content type. It is trimmed and lower-cased
// first, so " Text " becomes "text" and then "text/plain".
bool ClsEmail::AddFileAttachment2(XString &path, XString &contentType)
{
    VM_EMAIL_CALL("AddFileAttachment2");
    if (!verifyEmailObject(false, log))
        return false;
    StringBuffer ct(contentType.getUtf8());
    ct.trim2();
    ct.toLowerCase();
    if (ct.equals("text"))
        ct.setString("text/plain");
    StringBuffer type;
    // A blank type is passed as null, which makes the call the same as the one in
    // AddFileAttachment.
    if (!m_email->addFileAttachmentX(path.getUtf8(), ct.getSize() ? ct.getString() : nullptr, type, log)) {
        log.LogError("Failed to add file attachment");
        return false;
    }
    return true;
}

// Attaches bytes under a trimmed filename, with no content type (null) and code page 0, since the
// caller states neither.
bool ClsEmail::AddDataAttachment(XString &filename, DataBuffer &data)
{
    VM_EMAIL_CALL("AddDataAttachment");
    if (!verifyEmailObject(false, log))
        return false;
    StringBuffer name(filename.getUtf8()), type;
    name.trim2();
    return m_email->addDataAttachmentUtf8(name.getString(), nullptr, 0, data, type, log);
}

// The caller's content type is passed along, and the filename goes through as given, without the
// trimming that AddDataAttachment does.
bool ClsEmail::AddDataAttachment2(XString &filename, DataBuffer &data, XString &contentType)
{
    VM_EMAIL_CALL("AddDataAttachment2");
    if (!verifyEmailObject(false, log))
        return false;
    StringBuffer type;
    return m_email->addDataAttachmentUtf8(filename.getUtf8(), contentType.getUtf8(), 0, data, type, log);
}

// Hands over the bytes held by bd directly, with no copy made here; otherwise it follows
// AddDataAttachment with a content type added.
bool ClsEmail::AddAttachmentBd(XString &filename, ClsBinData &bd, XString &contentType)
{
    VM_EMAIL_CALL("AddAttachmentBd");
    if (!verifyEmailObject(false, log))
        return false;
    StringBuffer name(filename.getUtf8()), type;
    name.trim2();
    return m_email->addDataAttachmentUtf8(name.getString(), contentType.getUtf8(), 0, bd.bytes(), type, log);
}

bool ClsEmail::AddStringAttachment(XString &filename, XString &text)
{
    VM_EMAIL_CALL("AddStringAttachment");
    if (!verifyEmailObject(false, log))
        return false;
    DataBuffer db;
    // The length is given explicitly, so the attachment gets the whole UTF-8 text and no
    // terminating NUL.
    db.append(text.getUtf8(), text.getSizeUtf8());
    StringBuffer type;
    // 65001 is the code page of UTF-8, the form in which the text was just copied.
    return m_email->addDataAttachmentUtf8(filename.getUtf8(), nullptr, 65001, db, type, log);
}

// Converts text to the bytes of the named charset for AddStringAttachment2. The name may carry a
// prefix that decides on the byte order mark: "no-bom-utf-8" gives "utf-8" without a mark,
// "bom-utf-8" gives it with one. codePage receives the label for the attachment.
bool ClsEmail::charsetTextBytes(XString &charset, XString &text, DataBuffer &out, int &codePage, LogBase &log)
{
    StringBuffer name(charset.getUtf8());
    name.trim2();
    bool forceBom = false, noBom = false;
    // The "no-bom" forms are seven characters long and the "bom" forms four, which is what the
    // removeChunk calls cut off. Both accept '-' or ':' as the separator.
    if (name.beginsWithIgnoreCase("no-bom-") || name.beginsWithIgnoreCase("no-bom:")) {
        noBom = true;
        name.removeChunk(0, 7);
    } else if (name.beginsWithIgnoreCase("bom-") || name.beginsWithIgnoreCase("bom:")) {
        forceBom = true;
        name.removeChunk(0, 4);
    }
    _vmCharset cs;
    bool known = cs.setByName(name.getString()) && cs.getCodePage() != 0;
    // For an unknown charset name codePage stays 0, so no charset is claimed, while the bytes
    // themselves are produced as UTF-8 through cp.
    codePage = known ? cs.getCodePage() : 0;
    int cp = known ? codePage : 65001;
    // Without a prefix, a mark is written for UTF-8 (65001) and the two UTF-16 forms (1200 and
    // 1201). Other charsets get one only on request, and "no-bom" wins over both rules.
    bool bom = !noBom && (forceBom || cp == 65001 || cp == 1200 || cp == 1201);
    // Text for iso-8859-1 that uses windows-1252's own characters is windows-1252, and its
    // attachment is labelled so.
    if (EncodingConvert::latin1WrittenCodePage(cp, (const unsigned char *)text.getUtf8(), text.getSizeUtf8()) == 1252)
        codePage = cp = 1252;
    // The conversion works on a copy, so the caller's text stays as it was whatever the call does
    // with its argument.
    XString copy;
    copy.copyFromX(text);
    if (!ClsBase::xstringToDb_cp(cp, bom, copy, out, log)) {
        log.LogError("Character encoding conversion failed.");
        log.LogDataSb("Charset", name);
        log.LogDataLong("ConvertedToNumBytes", (long)out.getSize());
        return false;
    }
    return true;
}

bool ClsEmail::AddStringAttachment2(XString &filename, XString &text, XString &charset)
{
    VM_EMAIL_CALL("AddStringAttachment2");
    if (!verifyEmailObject(false, log))
        return false;
    DataBuffer db;
    int cp = 0;
    // The bytes and the code page must come from the same call, because a prefix, an unknown name
    // or the windows-1252 rule can make them differ from what the charset name alone suggests.
    if (!charsetTextBytes(charset, text, db, cp, log))
        return false;
    StringBuffer name(filename.getUtf8()), type;
    name.trim2();
    return m_email->addDataAttachmentUtf8(name.getString(), nullptr, cp, db, type, log);
}

// Prefers the name stored in a numbered header of the message and falls back to the attachment
// itself. The headers count from 1, so index 0 reads "vmx-imap-attach-nm-1".
bool ClsEmail::GetImapAttachFilename(int index, XString &out)
{
    out.clear();
    StringBuffer name("vmx-imap-attach-nm-"), v;
    name.append(index + 1);
    {
        // The braces end the scope of VM_EMAIL_LOCK before the fallback runs, because
        // GetAttachmentFilename does its own VM_EMAIL_READ.
        VM_EMAIL_LOCK();
        if (m_email && m_email->getHeaderFieldUtf8(name.getString(), v) && v.getSize())
            return out.appendUtf8(v.getString());
    }
    return GetAttachmentFilename(index, out);
}

// The size counterpart of GetImapAttachFilename, with the same numbering from 1. An empty or
// missing header leads to GetAttachmentSize, which answers -1 when there is no such attachment.
int ClsEmail::GetImapAttachSize(int index)
{
    StringBuffer name("vmx-imap-attach-sz-"), v;
    name.append(index + 1);
    {
        VM_EMAIL_LOCK();
        if (m_email && m_email->getHeaderFieldUtf8(name.getString(), v) && v.getSize())
            return v.intValue();
    }
    return GetAttachmentSize(index);
}

bool ClsEmail::AttachMessage(DataBuffer &mime)
{
    VM_EMAIL_CALL("AttachMessage");
    if (!verifyEmailObject(false, log))
        return false;
    return m_email->attachMessage(mime, log);
}

void ClsEmail::AddAttachmentHeader(int index, XString &name, XString &value)
{
    VM_EMAIL_CALL("AddAttachmentHeader");
    // The method returns nothing, so a missing email or a part that was not found shows up only in
    // the log.
    if (!m_email || !m_email->setAttachmentHeader(index, name.getUtf8(), value.getUtf8(), log))
        log.LogError("Failed to find attachment sub-part.");
}

// ---------------------------------------------------------------------------------------------
// Reading attachments

bool ClsEmail::GetAttachmentFilename(int index, XString &out)
{
    VM_EMAIL_READ("GetAttachmentFilename");
    out.clear();
    if (!checkAttachIndex(index, log))
        return false;
    Email2 *a = attachmentAt(index, log);
    StringBuffer name;
    a->getFilenameUtf8(name, log);
    out.appendUtf8(name.getString());
    // False means either a bad index or an attachment without a filename; out is empty in both
    // cases.
    return !out.isEmpty();
}

bool ClsEmail::GetAttachmentContentType(int index, XString &out)
{
    VM_EMAIL_READ("GetAttachmentContentType");
    out.clear();
    if (!checkAttachIndex(index, log))
        return false;
    return out.appendUtf8(attachmentAt(index, log)->m_contentType.m_mediaType.getString());
}

bool ClsEmail::GetAttachmentContentID(int index, XString &out)
{
    VM_EMAIL_READ("GetAttachmentContentID");
    out.clear();
    if (!checkAttachIndex(index, log))
        return false;
    StringBuffer id;
    attachmentAt(index, log)->getHeaderFieldUtf8("Content-ID", id);
    // Callers get the bare id without the angle brackets of the header, the form that follows
    // "cid:" in HTML.
    stripCidAngles(id);
    return out.appendUtf8(id.getString());
}

bool ClsEmail::GetAttachmentHeader(int index, XString &name, XString &out)
{
    VM_EMAIL_READ("GetAttachmentHeader");
    out.clear();
    if (!checkAttachIndex(index, log))
        return false;
    StringBuffer v;
    attachmentAt(index, log)->getHeaderFieldUtf8(name.getUtf8(), v);
    out.appendUtf8(v.getString());
    // A header that is present but empty is reported like a missing one.
    return v.getSize() > 0;
}

bool ClsEmail::GetAttachmentAttr(int index, XString &field, XString &attr, XString &out)
{
    VM_EMAIL_READ("GetAttachmentAttr");
    out.clear();
    if (!checkAttachIndex(index, log))
        return false;
    StringBuffer v;
    // Reads one parameter of a structured header, for example field "Content-Disposition" with
    // attr "filename". An empty value counts as not found, and both names are logged to show which
    // lookup failed.
    if (!attachmentAt(index, log)->m_header.getSubFieldUtf8(field.getUtf8(), attr.getUtf8(), v) || v.getSize() == 0) {
        log.LogDataX("fieldName", field);
        log.LogDataX("attrName", attr);
        return false;
    }
    return out.appendUtf8(v.getString());
}

// The common source of attachment bytes for GetAttachmentData, GetAttachmentBd, attachmentText and
// saveAttachedFile. It replaces the content of out, and undoes uuencoding on the way, so these
// callers see the decoded file.
bool ClsEmail::getAttachmentBytes(int index, DataBuffer &out, LogBase &log)
{
    out.clear();
    if (!m_email) {
        log.LogError("This is an empty email object.");
        return false;
    }
    log.LogDataLong("index", index);
    if (!checkAttachIndex(index, log))
        return false;
    Email2 *a = attachmentAt(index, log);
    const DataBuffer *body = a->getNonMultipartBody3();
    // A part that offers no body of its own, with no bytes to hand out, is a failure and not an
    // empty attachment.
    if (!body)
        return false;
    const unsigned char *p = body->getData2();
    // Decoding needs both the part's encoding label and the "begin " line that opens uuencoded
    // data. A labelled part that does not start that way is handed out unchanged. The size test
    // keeps memcmp within the body.
    if (a->m_encoding.equalsIgnoreCase("uuencode") && body->getSize() > 6 && memcmp(p, "begin ", 6) == 0) {
        StringBuffer text;
        if (!text.appendN((const char *)p, body->getSize())) {
            log.LogError("UU decode memory allocation failed.");
            return false;
        }
        Uu uu;
        // Decoded into a separate buffer, so a failure leaves out empty and not half filled.
        DataBuffer decoded;
        if (!uu.uu_decode(text, decoded, log)) {
            log.LogError("UU decoding of email body failed.");
            return false;
        }
        log.LogInfo("Successfully UU decoded email body.");
        out.append(decoded);
    } else {
        out.append(*body);
    }
    log.LogDataLong("numBytes", (long)out.getSize());
    return true;
}

bool ClsEmail::GetAttachmentData(int index, DataBuffer &out)
{
    VM_EMAIL_READ("GetAttachmentData");
    return getAttachmentBytes(index, out, log);
}

bool ClsEmail::GetAttachmentBd(int index, ClsBinData &bd)
{
    VM_EMAIL_READ("GetAttachmentBd");
    // Read into a local buffer first: bd is touched only after success, and the bytes are then
    // added behind whatever it already holds.
    DataBuffer db;
    if (!getAttachmentBytes(index, db, log))
        return false;
    return bd.bytes().append(db);
}

// Measures the stored body, without the uudecoding of getAttachmentBytes, so for a uuencoded part
// the number can differ from the length that GetAttachmentData delivers.
int ClsEmail::GetAttachmentSize(int index)
{
    VM_EMAIL_READ("GetAttachmentSize");
    Email2 *a = attachmentAt(index, log);
    if (!a)
        return -1;
    // An attachment is a leaf: its own body (the effective-body walk gives nothing for
    // application, image, audio and video parts, which would make every such size 0).
    const DataBuffer *body = a->getNonMultipartBody3();
    if (body && a->getNumParts() == 0)
        return int32OrMinusOne(body->getSize());
    // A part with sub-parts, or without a body of its own, is measured by its effective body.
    DataBuffer db;
    a->getEffectiveBodyData(db);
    return int32OrMinusOne(db.getSize());
}

bool ClsEmail::attachmentText(int index, XString &charset, bool crlf, XString &out)
{
    VM_EMAIL_READ(crlf ? "GetAttachmentStringCrLf" : "GetAttachmentString");
    out.clear();
    log.LogDataX("charset", charset);
    _vmCharset cs;
    // A name that is not recognised and one that maps to code page 0 are treated alike: both end
    // up as UTF-8.
    int cp = (cs.setByName(charset.getUtf8()) && cs.getCodePage() != 0) ? cs.getCodePage() : 0;
    if (cp == 0) {
        log.LogInfo("Unrecognized charset, assuming utf-8.");
        cp = 65001;
    }
    log.LogDataLong("codePage", cp);
    DataBuffer bytes;
    if (!getAttachmentBytes(index, bytes, log))
        return false;
    // `from` is the code page to convert from, and 0 means no conversion was chosen. The charset
    // argument is only a hint: an obvious encoding found in the bytes comes first, and text that
    // is already valid UTF-8 overrules a named single-byte charset.
    int from = 0;
    int detected = bytes.detectObviousCodePage();
    bool validUtf8 = bytes.isReallyUtf8(0);
    if (detected > 0) {
        log.LogDataLong("detectedCodePage", detected);
        if (detected != 65001)
            from = detected;
    } else if (cp == 1200 || cp == 1201) {
        // Western text in UTF-16 is full of zero bytes ("A" is 41 00 in little-endian order), so a
        // longer text without any is not believed to be UTF-16. Up to 32 bytes are too few to
        // judge, and there the caller's charset is accepted.
        bool hasNul = bytes.containsChar('\0');
        if (bytes.getSize() <= 32 || hasNul)
            from = cp;
        else
            log.LogInfo("text has no nulls, unlikely to be utf-16LE/BE");
    } else if (cp != 65001 && !validUtf8) {
        // With windows-1252 named, the single byte E9 is not valid UTF-8 and is converted to C3
        // A9. Had the bytes been C3 A9 already, this branch would be skipped and they would stay
        // as they are.
        from = cp;
    }
    DataBuffer utf8;
    if (from) {
        EncodingConvert conv;
        // An imperfect conversion is only logged; the text that came out is still returned.
        if (!conv.EncConvert(from, 65001, bytes.getData2(), bytes.getSize(), utf8, log))
            log.LogInfo("charset conversion to utf-8 was not perfect.");
    } else if (validUtf8) {
        utf8.append(bytes);
    } else {
        log.LogInfo("Not valid utf-8.");
        // The order decides the result, since the first code page that converts without failure
        // ends the search. If none does, the bytes are passed on unchanged.
        static const int kTries[] = {1252, 1250, 1251, 1254, 1255, 1253, 932, 1200, 1201};
        bool done = false;
        for (int t : kTries) {
            EncodingConvert conv;
            // A fresh buffer for each try, so output of a failed conversion cannot end up in the
            // result.
            DataBuffer tmp;
            LogNull quiet;
            if (conv.EncConvert(t, 65001, bytes.getData2(), bytes.getSize(), tmp, quiet)) {
                utf8.append(tmp);
                done = true;
                break;
            }
        }
        if (!done)
            utf8.append(bytes);
    }
    StringBuffer text;
    text.appendN((const char *)utf8.getData2(), utf8.getSize());
    if (crlf) {
        // Only the CR LF variant cuts the text at its first NUL; GetAttachmentString passes the
        // full length on, NULs included.
        crlfAttachment(text);
        text.chopAtFirstChar('\0');
    }
    return out.appendUtf8N(text.getString(), text.getSize());
}

bool ClsEmail::GetAttachmentString(int index, XString &charset, XString &out)
{
    return attachmentText(index, charset, false, out);
}

bool ClsEmail::GetAttachmentStringCrLf(int index, XString &charset, XString &out)
{
    return attachmentText(index, charset, true, out);
}

// ---------------------------------------------------------------------------------------------
// Changing attachments

bool ClsEmail::SetAttachmentCharset(int index, XString &charset)
{
    VM_EMAIL_CALL("SetAttachmentCharset");
    if (!verifyEmailObject(false, log) || !checkAttachIndex(index, log))
        return false;
    _vmCharset cs;
    // An unknown charset name stores code page 0 and the call still succeeds.
    attachmentAt(index, log)->m_attachCodePage = cs.setByName(charset.getUtf8()) ? cs.getCodePage() : 0;
    return true;
}

bool ClsEmail::SetAttachmentDisposition(int index, XString &disposition)
{
    VM_EMAIL_CALL("SetAttachmentDisposition");
    if (!checkAttachIndex(index, log))
        return false;
    attachmentAt(index, log)->setContentDisposition1(disposition.getUtf8(), log);
    return true;
}

bool ClsEmail::SetAttachmentFilename(int index, XString &filename)
{
    VM_EMAIL_CALL("SetAttachmentFilename");
    if (!checkAttachIndex(index, log))
        return false;
    attachmentAt(index, log)->setFilenameUtf8(filename.getUtf8(), log);
    return true;
}

bool ClsEmail::DropSingleAttachment(int index)
{
    VM_EMAIL_CALL("DropSingleAttachment");
    if (!m_email || !attachmentAt(index, log)) {
        log.LogError("No attachment at the given index.");
        log.LogDataLong("index", index);
        // Reports how many attachments there are, so that the log shows the valid range beside the
        // rejected index.
        log.LogDataLong("num_attachments", numAttachments(log));
        return false;
    }
    // The cached list holds pointers to the parts, so it is given up before one of them is
    // dropped. The index test above has to run earlier, as it would fill the list again.
    forgetAttachments();
    return m_email->dropSingleAttachment(index, log);
}

void ClsEmail::DropAttachments()
{
    VM_EMAIL_CALL("DropAttachments");
    if (m_email)
        m_email->dropAttachments(log);
}

// Cuts directories from the names of all parts of the tree, not just of those in the attachment
// list: "C:\docs\a.pdf" becomes "a.pdf".
void ClsEmail::RemoveAttachmentPaths()
{
    VM_EMAIL_CALL("RemoveAttachmentPaths");
    if (!m_email)
        return;
    ExtPtrArray queue;
    queue.appendPtr(m_email);
    // The queue grows while it is walked, so its size is read again each round; this reaches parts
    // at any depth without recursion.
    for (int q = 0; q < queue.getSize(); ++q) {
        Email2 *e = static_cast<Email2 *>(queue.elementAt(q));
        for (int i = 0; i < e->getNumParts(); ++i)
            if (Email2 *c = e->getPart(i))
                queue.appendPtr(c);
        // The part's filename is preferred, then the name parameter of its content type. A part
        // with neither is left alone and gets no invented name.
        StringBuffer name(e->m_filename);
        if (name.getSize() == 0)
            name.append(e->m_contentType.m_ctName);
        if (name.getSize() == 0)
            continue;
        // Backslashes are turned first so that Windows paths have the same separator as others
        // when the directory is stripped.
        name.replaceCharUtf8('\\', '/');
        name.stripDirectory();
        e->setFilenameUtf8(name.getString(), log);
    }
}

// ---------------------------------------------------------------------------------------------
// Saving

bool ClsEmail::saveAttachedFile(int index, XString &dirArg, LogBase &log)
{
    if (!m_email) {
        log.LogError("This is an empty email object.");
        return false;
    }
    log.LogDataLong("index", index);
    if (!checkAttachIndex(index, log))
        return false;
    Email2 *a = attachmentAt(index, log);
    StringBuffer dir;
    bool inDir = false;
    // Prepares the target directory and sets dir and inDir, which joinPath and makeUnique need
    // further down.
    if (!_vmEmailSavePath::prepareDir(dirArg, dir, inDir, log))
        return false;
    DataBuffer data;
    // The content is fetched before any file is touched, so an attachment that cannot be read or
    // decoded does not cost the user an existing file.
    if (!getAttachmentBytes(index, data, log))
        return false;
    if (a->m_encoding.equalsIgnoreCase("uuencode") && data.getSize() != a->m_body.getSize())
        log.LogInfo("Was UU encoded...");
    StringBuffer name;
    a->getFilenameUtf8(name, log);
    // A web address makes no usable filename. The content type's name parameter takes its place
    // or, without one, a name made of "attachment_", random characters and ".dat".
    if (name.beginsWithIgnoreCase("http://") || name.beginsWithIgnoreCase("https://")) {
        log.LogInfo("Filename is a URL, trying name attribute of content-type instead..");
        if (a->m_contentType.m_ctName.getSize()) {
            name.setString(a->m_contentType.m_ctName);
            log.LogInfo("Using name attribute of content-type.");
        } else {
            log.LogInfo("No name attribute exists, generating generic filename with some random letters.");
            name.setString("attachment_");
            FileSys::AppendRandomStr(name);
            name.append(".dat");
        }
    }
    log.LogDataSb("filenameUtf8", name);
    StringBuffer cleaned(name);
    _vmEmailSavePath::cleanName(cleaned);
    // Cleaning may leave nothing of a name; a fixed one then keeps the path from ending at the
    // directory.
    if (cleaned.getSize() == 0)
        cleaned.setString("attachment.dat");
    if (!cleaned.equals(name)) {
        log.LogDataSb("modifiedFilenameUtf8", cleaned);
        // Saving also changes the message: the attachment takes over the cleaned name, so later
        // calls report the name used for the file.
        a->setFilenameUtf8(cleaned.getString(), log);
    }
    bool overwrite = m_common ? m_common->m_overwriteExisting : true;
    log.LogDataBool("OverwriteExisting", overwrite);
    StringBuffer path;
    _vmEmailSavePath::joinPath(dir, inDir, cleaned, path);
    log.LogDataSb("combinedFilenameUtf8", path);
    if (FileSys::fileExistsUtf8(path.getString(), nullptr)) {
        if (overwrite) {
            // The old file is removed first; the write below then creates it anew.
            FileSys::deleteFileUtf8(path.getString(), nullptr);
        } else if (sameContent(path.getString(), data)) {
            // With overwriting off, an identical file already on disk counts as saved. Only its
            // time is set to now, and no second copy is made.
            log.LogInfo("File contents are same as file on disk.");
            XString xp;
            xp.appendUtf8(path.getString());
            VelmoraFileTime now;
            now.getCurrentGmt();
            FileSys::setFileTimeGmt(xp, now, &log);
            return true;
        } else {
            // Same name but other content, with overwriting off: makeUnique changes path, so the
            // existing file is kept and the write below goes elsewhere.
            if (!_vmEmailSavePath::makeUnique(*a, cleaned, dir, inDir, path,
                                              "Failed to get temporary filename for saving attached file.", log))
                return false;
            log.LogDataSb("uniqueFilenameUtf8", path);
        }
    }
    if (!FileSys::writeFileUtf8(path.getString(), data, &log)) {
        log.LogError("Failed to write file");
        return false;
    }
    log.LogDataSb("savedUtf8", path);
    return true;
}

bool ClsEmail::SaveAttachedFile(int index, XString &dir)
{
    VM_EMAIL_READ("SaveAttachedFile");
    bool ok = saveAttachedFile(index, dir, log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsEmail::SaveAllAttachments(XString &dir)
{
    VM_EMAIL_READ("SaveAllAttachments");
    int n = numAttachments(log);
    // Having nothing to save is a success, and it is answered before the directory is looked at.
    if (n == 0) {
        log.LogInfo("No attachments to save.");
        return true;
    }
    // A count above 50000 is refused as a whole, before the first file is written.
    if (n > 50000) {
        log.LogError("Invalid number of attachments");
        log.LogDataLong("NumAttach", n);
        return false;
    }
    bool ok = true;
    int saved = 0;
    for (int i = 0; i < n; ++i) {
        LogContextExitor ctx(log, "saveAttachedFile");
        // One failure does not stop the loop: the remaining attachments are still saved, but the
        // result is true only if each of them succeeded. numSaved in the log tells how far it got.
        if (saveAttachedFile(i, dir, log))
            ++saved;
        else
            ok = false;
    }
    log.LogDataLong("numAttachments", n);
    log.LogDataLong("numSaved", saved);
    logSuccessFailure(ok);
    return ok;
}

} // namespace velmora
