// ClsEmail: related items, attached messages, digests, reports, the delivery-status readers
// and the zip conversions of the attachments.
#include <atomic>
#include <cstring>

#include "api/ClsBinData.h"
#include "api/ClsStringArray.h"
#include "email/ClsEmail.h"
#include "email/ClsEmailCall.h"
#include "email/Email2.h"
#include "email/EmailSavePath.h"
#include "encoding/CharsetNaming.h"
#include "encoding/EncodingConvert.h"
#include "foundation/DataBuffer.h"
#include "foundation/StringBuffer.h"
#include "mime/MimeHeader.h"
#include "system/FileSys.h"
#include "system/Psdk.h"
#include "zip/BasicZip.h"

namespace velmora {

namespace {

// Upper bound in bytes on what one UnzipAttachments call may inflate, shared by every ClsEmail in
// the process. The default 1 << 30 is 1,073,741,824 bytes, or 1 GiB. It is atomic so that one
// thread can change it while another reads it.
std::atomic<long long> g_unzipLimit(1LL << 30);
// Number put into the next repaired Content-ID. It starts at 1 and grows by one per repair across
// the process, so two repairs that see the same tick count still get different ids.
std::atomic<unsigned> g_cidRecovery(1);

// Rewrites text so that each line feed has a carriage return before it. Pairs that are already
// complete stay as they are, and so does a lone carriage return: "a\nb\r\n" becomes "a\r\nb\r\n".
void crlfRelated(StringBuffer &text)
{
    StringBuffer out;
    const char *s = text.getString();
    unsigned n = text.getSize();
    for (unsigned i = 0; i < n; ++i) {
        // The look-back reads the source, not the output, so a carriage return just inserted
        // cannot influence the test. The i == 0 case comes first because a leading line feed has
        // no previous character to read.
        if (s[i] == '\n' && (i == 0 || s[i - 1] != '\r'))
            out.appendChar('\r');
        out.appendChar(s[i]);
    }
    text.setString(out);
}

} // namespace

long long ClsEmail::getUnzipLimit() { return g_unzipLimit.load(); }
// Zero or a negative value restores the 1 GiB default; there is no way to switch the limit off.
void ClsEmail::setUnzipLimit(long long bytes) { g_unzipLimit.store(bytes > 0 ? bytes : (1LL << 30)); }

// ---------------------------------------------------------------------------------------------
// Related items

Email2 *ClsEmail::relatedAt(int index, LogBase &log)
{
    // A missing e-mail and a bad index look the same to callers: null, with the index logged. The
    // item returned is still part of the e-mail, so callers may change it but must not delete it.
    Email2 *r = m_email ? m_email->getRelatedItem(index) : nullptr;
    if (!r)
        log.LogDataLong("indexOutOfRange", index);
    return r;
}

// Shared worker behind AddRelatedData, AddRelatedBd and AddRelatedString. It uses m_email without
// testing it, so each caller has to pass verifyEmailObject first. On success outCid holds the
// Content-ID without angle brackets, the form that a "cid:" reference in HTML needs.
bool ClsEmail::addRelatedDataX(XString &filename, const DataBuffer &data, XString &outCid, LogBase &log)
{
    log.LogDataX("path", filename);
    log.LogDataLong("numBytes", (long)data.getSize());
    outCid.clear();
    Email2 *item =
        m_common ? Email2::createRelatedFromDataUtf8(*m_common, filename.getUtf8(), nullptr, data, log) : nullptr;
    if (!item) {
        log.LogError("Failed to add related content");
        return false;
    }
    StringBuffer cid(item->m_contentId);
    m_email->addRelatedContent(item, log);
    // "CID-@" means that nothing was generated between the prefix and the host part, so separate
    // items could end up with the same id. The item is already in the e-mail here, so its id is
    // replaced in place.
    if (cid.containsSubstring("CID-@")) {
        log.LogError("Invalid Content-ID generated!");
        log.LogDataSb("InvalidContentID", cid);
        unsigned tick = Psdk::getTickCount();
        StringBuffer repl("CID-");
        static const char kHex[] = "0123456789ABCDEF";
        // Writes the tick count as eight hex digits, lowest byte first. For tick 0x0001E240 the
        // bytes are 40, E2, 01, 00, so with the counter at 1 "CID-@host" turns into
        // "CID-40E20100-1@host".
        for (int i = 0; i < 4; ++i) {
            unsigned b = (tick >> (8 * i)) & 0xff;
            repl.appendChar(kHex[b >> 4]);
            repl.appendChar(kHex[b & 15]);
        }
        repl.appendChar('-');
        repl.append((int)g_cidRecovery.fetch_add(1));
        cid.replaceFirstOccurance("CID-", repl.getString(), false);
        log.LogDataSb("RecoveryContentID", cid);
        // The header gets the id while any angle brackets are still around it; they are stripped
        // afterwards, for the caller's copy alone. Swapping these steps would write a bare id into
        // the header.
        item->setContentId(cid.getString(), log);
    }
    cid.removeCharOccurances('<');
    cid.removeCharOccurances('>');
    log.LogDataSb("contentId", cid);
    return outCid.appendUtf8(cid.getString());
}

// Like addRelatedDataX, but the content comes from a file and the generated Content-ID is used as
// it is. The caller puts the returned id into the HTML as "cid:" plus the id.
bool ClsEmail::AddRelatedFile(XString &path, XString &outCid)
{
    VM_EMAIL_CALL("AddRelatedFile");
    outCid.clear();
    if (!verifyEmailObject(false, log) || !m_common)
        return false;
    Email2 *item = Email2::createRelatedFromFileUtf8(*m_common, path.getUtf8(), nullptr, log);
    if (!item) {
        log.LogError("Failed to add related file");
        return false;
    }
    StringBuffer cid(item->m_contentId);
    m_email->addRelatedContent(item, log);
    cid.removeCharOccurances('<');
    cid.removeCharOccurances('>');
    log.LogDataSb("ContentID", cid);
    return outCid.appendUtf8(cid.getString());
}

// Counterpart of AddRelatedFile for HTML that refers to the item by name instead of by Content-ID.
// There is no id to hand back, so the result just tells whether the item was created.
bool ClsEmail::AddRelatedFile2(XString &path, XString &nameInHtml)
{
    VM_EMAIL_CALL("AddRelatedFile2");
    if (!verifyEmailObject(false, log) || !m_common)
        return false;
    Email2 *item = Email2::createRelatedFromFileNoCid(*m_common, path.getUtf8(), nameInHtml.getUtf8(), log);
    if (!item) {
        log.LogError("Failed to add related file");
        return false;
    }
    m_email->addRelatedContent(item, log);
    return true;
}

bool ClsEmail::AddRelatedData(XString &filename, DataBuffer &data, XString &outCid)
{
    VM_EMAIL_CALL("AddRelatedData");
    return verifyEmailObject(false, log) && addRelatedDataX(filename, data, outCid, log);
}

bool ClsEmail::AddRelatedBd(XString &filename, ClsBinData &bd, XString &outCid)
{
    VM_EMAIL_CALL("AddRelatedBd");
    return verifyEmailObject(false, log) && addRelatedDataX(filename, bd.bytes(), outCid, log);
}

// With no return value, a failure to create the item shows up in the log alone; without an e-mail
// the call does nothing. AddRelatedBd2 does the same work and reports the outcome.
void ClsEmail::AddRelatedData2(DataBuffer &data, XString &nameInHtml)
{
    VM_EMAIL_CALL("AddRelatedData2");
    if (!m_email || !m_common)
        return;
    Email2 *item = Email2::createRelatedFromDataNoCid(*m_common, nameInHtml.getUtf8(), data, log);
    if (item)
        m_email->addRelatedContent(item, log);
    else
        log.LogError("Failed to add related content");
}

bool ClsEmail::AddRelatedBd2(ClsBinData &bd, XString &nameInHtml)
{
    VM_EMAIL_CALL("AddRelatedBd2");
    if (!m_email || !m_common)
        return false;
    Email2 *item = Email2::createRelatedFromDataNoCid(*m_common, nameInHtml.getUtf8(), bd.bytes(), log);
    if (!item) {
        log.LogError("Failed to add related content");
        return false;
    }
    m_email->addRelatedContent(item, log);
    return true;
}

// The text is first turned into bytes of the requested charset, and those bytes then take the same
// path as binary data. If that conversion fails, nothing is added and outCid stays empty.
bool ClsEmail::AddRelatedString(XString &nameInHtml, XString &text, XString &charset, XString &outCid)
{
    VM_EMAIL_CALL("AddRelatedString");
    outCid.clear();
    if (!verifyEmailObject(false, log))
        return false;
    DataBuffer db;
    int cp = 0;
    if (!charsetTextBytes(charset, text, db, cp, log))
        return false;
    XString name;
    name.appendUtf8(nameInHtml.getUtf8());
    name.trim2();
    return addRelatedDataX(name, db, outCid, log);
}

void ClsEmail::AddRelatedString2(XString &nameInHtml, XString &text, XString &charset)
{
    VM_EMAIL_CALL("AddRelatedString2");
    if (!m_email || !m_common)
        return;
    DataBuffer db;
    int cp = 0;
    if (!charsetTextBytes(charset, text, db, cp, log))
        return;
    // The name is trimmed because the HTML has to match it; a stray blank around it would break
    // the reference.
    StringBuffer name(nameInHtml.getUtf8());
    name.trim2();
    if (Email2 *item = Email2::createRelatedFromDataNoCid(*m_common, name.getString(), db, log))
        m_email->addRelatedContent(item, log);
}

// A missing e-mail and an index without a related item lead to the same log entry.
void ClsEmail::AddRelatedHeader(int index, XString &name, XString &value)
{
    VM_EMAIL_CALL("AddRelatedHeader");
    if (!m_email || !m_email->setRelatedHeader(index, name.getUtf8(), value.getUtf8(), log))
        log.LogError("Failed to find related sub-part.");
}

bool ClsEmail::GetRelatedFilename(int index, XString &out)
{
    VM_EMAIL_CALL("GetRelatedFilename");
    out.clear();
    Email2 *r = relatedAt(index, log);
    if (!r)
        return false;
    StringBuffer name;
    r->getFilenameUtf8(name, log);
    return out.appendUtf8(name.getString());
}

bool ClsEmail::GetRelatedContentType(int index, XString &out)
{
    VM_EMAIL_CALL("GetRelatedContentType");
    out.clear();
    Email2 *r = relatedAt(index, log);
    return r && out.appendUtf8(r->m_contentType.m_mediaType.getString());
}

bool ClsEmail::GetRelatedContentID(int index, XString &out)
{
    VM_EMAIL_CALL("GetRelatedContentID");
    out.clear();
    Email2 *r = relatedAt(index, log);
    if (!r)
        return false;
    StringBuffer id;
    // Reads the header field itself and drops the angle brackets, so the result has the same form
    // as the id returned when an item is added.
    r->getHeaderFieldUtf8("Content-ID", id);
    stripCidAngles(id);
    return out.appendUtf8(id.getString());
}

bool ClsEmail::GetRelatedContentLocation(int index, XString &out)
{
    VM_EMAIL_CALL("GetRelatedContentLocation");
    out.clear();
    Email2 *r = relatedAt(index, log);
    if (!r)
        return false;
    StringBuffer v;
    r->getHeaderFieldUtf8("Content-Location", v);
    v.trim2();
    return out.appendUtf8(v.getString());
}

bool ClsEmail::GetRelatedAttr(int index, XString &field, XString &attr, XString &out)
{
    VM_EMAIL_CALL("GetRelatedAttr");
    out.clear();
    Email2 *r = relatedAt(index, log);
    StringBuffer v;
    // An attribute that is present but empty counts as not found, so a true result comes with a
    // non-empty value from the header.
    if (!r || !r->m_header.getSubFieldUtf8(field.getUtf8(), attr.getUtf8(), v) || v.getSize() == 0)
        return false;
    return out.appendUtf8(v.getString());
}

bool ClsEmail::GetRelatedData(int index, DataBuffer &out)
{
    VM_EMAIL_CALL("GetRelatedData");
    Email2 *r = relatedAt(index, log);
    return r && out.append(r->m_body);
}

// Common body of GetRelatedString and GetRelatedStringCrLf; the crlf flag also selects the name
// under which the call is logged.
bool ClsEmail::relatedText(int index, XString &charset, bool crlf, XString &out)
{
    VM_EMAIL_CALL(crlf ? "GetRelatedStringCrLf" : "GetRelatedString");
    out.clear();
    Email2 *r = relatedAt(index, log);
    if (!r)
        return false;
    _vmCharset cs;
    // 65001 is the code page number of UTF-8. An empty or unknown charset name, or one that maps
    // to code page 0, falls back to it, and the body is then taken over byte for byte.
    // "windows-1252" gives 1252 and goes through the converter.
    int cp = (cs.setByName(charset.getUtf8()) && cs.getCodePage() != 0) ? cs.getCodePage() : 65001;
    DataBuffer utf8;
    if (cp == 65001) {
        utf8.append(r->m_body);
    } else {
        EncodingConvert conv;
        LogNull quiet;
        conv.EncConvert(cp, 65001, r->m_body.getData2(), r->m_body.getSize(), utf8, quiet);
    }
    StringBuffer text;
    text.appendN((const char *)utf8.getData2(), utf8.getSize());
    // The result is passed on as a C string, which ends at the first null byte, so the text is cut
    // there before line ends are touched. Line ends are handled after the conversion because in
    // UTF-8 a line feed is one byte, while in a UTF-16 body it takes two.
    text.chopAtFirstChar('\0');
    if (crlf)
        crlfRelated(text);
    return out.appendUtf8(text.getString());
}

bool ClsEmail::GetRelatedString(int index, XString &charset, XString &out)
{
    return relatedText(index, charset, false, out);
}

bool ClsEmail::GetRelatedStringCrLf(int index, XString &charset, XString &out)
{
    return relatedText(index, charset, true, out);
}

bool ClsEmail::SetRelatedFilename(int index, XString &filename)
{
    VM_EMAIL_CALL("SetRelatedFilename");
    Email2 *r = relatedAt(index, log);
    if (!r)
        return false;
    r->setFilenameUtf8(filename.getUtf8(), log);
    return true;
}

// Writes one related item into a directory under a name derived from the item. Name candidates are
// tried in order, and each one that comes from the message passes through cleanName before it
// becomes part of a path.
bool ClsEmail::SaveRelatedItem(int index, XString &dirArg)
{
    VM_EMAIL_CALL("SaveRelatedItem");
    Email2 *r = relatedAt(index, log);
    if (!r)
        return false;
    StringBuffer dir;
    bool inDir = false;
    // Fills dir and inDir, which belong together: both joinPath and makeUnique need the pair to
    // build the final path.
    if (!_vmEmailSavePath::prepareDir(dirArg, dir, inDir, log))
        return false;
    StringBuffer name(r->m_filename);
    StringBuffer cleaned(name);
    _vmEmailSavePath::cleanName(cleaned);
    if (!cleaned.equals(name))
        log.LogDataSb("modifiedFilename", cleaned);
    // Tested after cleaning, so a filename that cleanName reduces to nothing also moves on to the
    // next candidate: the name from the content type, then the Content-Location header.
    if (cleaned.getSize() == 0) {
        cleaned.setString(r->m_contentType.m_ctName);
        _vmEmailSavePath::cleanName(cleaned);
        log.LogDataSb("filename2_utf8", cleaned);
    }
    if (cleaned.getSize() == 0) {
        r->getHeaderFieldUtf8("content-location", cleaned);
        _vmEmailSavePath::cleanName(cleaned);
        log.LogDataSb("filename3_utf8", cleaned);
    }
    // Last resort, which cannot be empty: index 2 gives "relatedItem2". It consists of fixed
    // letters and a number, so it needs no cleaning.
    if (cleaned.getSize() == 0) {
        cleaned.setString("relatedItem");
        cleaned.append(index);
        log.LogDataSb("filename4_utf8", cleaned);
    }
    StringBuffer path;
    _vmEmailSavePath::joinPath(dir, inDir, cleaned, path);
    // Without the shared settings object, existing files are overwritten.
    bool overwrite = m_common ? m_common->m_overwriteExisting : true;
    if (FileSys::fileExistsUtf8(path.getString(), nullptr)) {
        // When overwriting is off, makeUnique receives path and the write below uses whatever path
        // holds afterwards. If no free name is found, the call fails and the existing file stays
        // untouched.
        if (overwrite) {
            FileSys::deleteFileUtf8(path.getString(), nullptr);
        } else if (!_vmEmailSavePath::makeUnique(*r, cleaned, dir, inDir, path,
                                                 "Failed to get temp filename for saving related item.", log)) {
            return false;
        }
    }
    bool ok = FileSys::writeFileUtf8(path.getString(), r->m_body, &log);
    logSuccessFailure(ok);
    return ok;
}

void ClsEmail::DropRelatedItem(int index)
{
    VM_EMAIL_CALL("DropRelatedItem");
    log.LogDataLong("index", index);
    if (m_email)
        m_email->dropRelatedItem(index);
}

void ClsEmail::DropRelatedItems()
{
    VM_EMAIL_CALL("DropRelatedItems");
    if (m_email)
        m_email->dropRelatedItems();
}

// ---------------------------------------------------------------------------------------------
// Attached messages, digests, reports

ClsEmail *ClsEmail::GetAttachedMessage(int index)
{
    // The message found is wrapped in a new ClsEmail for the caller. Null stands for an unusable
    // e-mail or for an index that matches no attached message; in the second case the log also
    // shows how many there are.
    VM_EMAIL_CALL("GetAttachedMessage");
    if (!verifyEmailObject(false, log))
        return nullptr;
    int counter = 0;
    Email2 *e = m_email->getAttachedMessage(index, counter, getSystemCertsPtr(), log);
    if (!e) {
        log.LogError("Attached message index out of range.");
        log.LogDataLong("index", index);
        log.LogDataLong("num_attached_msgs", m_email->getNumAttachedMessages(log));
        return nullptr;
    }
    return createNewClsEm(e);
}

// Reads the filename attribute of Content-Disposition. Unlike GetAttachedMessageAttr, it reports
// success when the attribute is found but empty.
bool ClsEmail::GetAttachedMessageFilename(int index, XString &out)
{
    VM_EMAIL_CALL("GetAttachedMessageFilename");
    out.clear();
    if (!m_email)
        return false;
    int counter = 0;
    StringBuffer v;
    if (!m_email->getAttachedMessageAttr(index, counter, "Content-Disposition", "filename", v))
        return false;
    return out.appendUtf8(v.getString());
}

bool ClsEmail::GetAttachedMessageAttr(int index, XString &field, XString &attr, XString &out)
{
    VM_EMAIL_CALL("GetAttachedMessageAttr");
    out.clear();
    if (!m_email)
        return false;
    int counter = 0;
    StringBuffer v;
    if (!m_email->getAttachedMessageAttr(index, counter, field.getUtf8(), attr.getUtf8(), v) || v.getSize() == 0)
        return false;
    return out.appendUtf8(v.getString());
}

void ClsEmail::RemoveAttachedMessage(int index)
{
    VM_EMAIL_CALL("RemoveAttachedMessage");
    if (m_email)
        m_email->removeAttachedMessage(index);
}

void ClsEmail::RemoveAttachedMessages()
{
    VM_EMAIL_CALL("RemoveAttachedMessages");
    if (m_email)
        m_email->removeAttachedMessages();
}

// Looks up the multipart/digest part first and then counts messages inside it, so index 0 is the
// first message of the digest and not of the whole e-mail. Indexes outside 0 to 10000 are refused
// before any search.
ClsEmail *ClsEmail::GetDigest(int index)
{
    VM_EMAIL_CALL("GetDigest");
    if (!m_email || index < 0 || index > 10000)
        return nullptr;
    Email2 *d = m_email->findMultipartEnclosure(Email2::kDigest, 0);
    if (!d)
        return nullptr;
    Email2 *e = d->getNthDigest(index, getSystemCertsPtr(), log);
    return e ? createNewClsEm(e) : nullptr;
}

bool ClsEmail::GetReport(int index, XString &out)
{
    VM_EMAIL_CALL("GetReport");
    out.clear();
    StringBuffer sb;
    if (!m_email || !m_email->getReport(index, sb))
        return false;
    return out.appendUtf8(sb.getString());
}

// The delivery-status part consists of header-style lines, so the ordinary MIME header parser can
// read single fields from it. False with an empty out covers a missing status part as well as a
// missing field.
bool ClsEmail::GetDeliveryStatusInfo(XString &field, XString &out)
{
    VM_EMAIL_CALL("GetDeliveryStatusInfo");
    out.clear();
    StringBuffer status;
    if (!m_email || !m_email->getDeliveryStatusContent(status, log))
        return false;
    StringBuffer v;
    if (!MimeParser::getHeaderField(status.getString(), field.getUtf8(), v))
        return false;
    v.trim2();
    return out.appendUtf8(v.getString());
}

// Returns a list even when there is no e-mail or no delivery-status part; it is then empty. Null
// means that the list itself could not be created, so callers still have to test for it.
ClsStringArray *ClsEmail::GetDsnFinalRecipients()
{
    VM_EMAIL_CALL("GetDsnFinalRecipients");
    ClsStringArray *sa = ClsStringArray::createNewCls();
    if (!sa || !m_email)
        return sa;
    StringBuffer status;
    if (!m_email->getDeliveryStatusContent(status, log))
        return sa;
    for (int i = 0;; ++i) {
        StringBuffer v;
        // A report can name several recipients, each with its own Final-Recipient field. The loop
        // asks for the field by position and ends at the first position that has none.
        if (!MimeParser::getNthHeaderField(i, status.getString(), "Final-Recipient", v))
            break;
        // "rfc822; user@example.com": the address follows the type.
        const char *semi = strchr(v.getString(), ';');
        // Without a semicolon the whole value is taken as the address. semi points into v, so v
        // has to stay unchanged until addr has been built.
        StringBuffer addr(semi ? semi + 1 : v.getString());
        addr.trim2();
        sa->appendUtf8(addr.getString());
    }
    return sa;
}

// ---------------------------------------------------------------------------------------------
// Zip conversions

bool ClsEmail::ZipAttachments(XString &zipName)
{
    VM_EMAIL_CALL("ZipAttachments");
    if (!verifyEmailObject(false, log))
        return false;
    int n = numAttachments(log);
    // Nothing to pack counts as success, and no empty archive is attached.
    if (n == 0)
        return true;
    log.LogDataX("ZipFilename", zipName);
    log.LogDataLong("NumAttachments", n);
    BasicZip *zip = BasicZip::createNewObject();
    if (!zip)
        return false;
    // A name that is blank after trimming becomes "attach.zip". The same name serves for the
    // archive and for the attachment that carries it.
    StringBuffer name(zipName.getUtf8());
    name.trim2();
    if (name.getSize() == 0)
        name.setString("attach.zip");
    XString xname;
    xname.appendUtf8(name.getString());
    bool ok = zip->newZip(xname, log);
    for (int i = 0; ok && i < n; ++i) {
        Email2 *a = attachmentAt(i, log);
        const DataBuffer *body = a ? a->getNonMultipartBody3() : nullptr;
        if (!body)
            continue;
        XString entry;
        entry.appendUtf8(a->m_filename.getString());
        if (zip->appendData(entry, body->getData2(), body->getSize(), log)) {
            log.LogDataX("zippingAttachment", entry);
        } else {
            // Leaving an attachment out would lose it once the others are removed.
            log.LogError("Failed to add file to Zip archive");
            log.LogDataX("failed_filename", entry);
            ok = false;
        }
    }
    DataBuffer bytes;
    // The archive is built in memory, and up to here the e-mail has not been changed, so a failure
    // leaves all attachments in place.
    if (ok && !zip->writeToMemory(bytes, nullptr, log)) {
        log.LogError("Failed to write Zip to memory");
        ok = false;
    }
    // Deleted before the result is tested, so success and failure share one cleanup. The bytes are
    // already in their own buffer.
    delete zip;
    if (!ok)
        return false;
    // The attachments go only once the archive that holds them all is attached.
    Email2 *zipPart = Email2::createAttachmentFromDataUtf8(*m_common, name.getString(), nullptr, bytes.getData2(),
                                                           bytes.getSize(), log);
    if (!zipPart) {
        log.LogError("Failed to set Zip as an attachment");
        return false;
    }
    StringBuffer type;
    // numAttachments and attachmentAt must see the current parts, so forgetAttachments is called
    // around each change to the list, both here and in the removal loop.
    forgetAttachments();
    if (!m_email->addAttachment(zipPart, type, log)) {
        log.LogError("Failed to set Zip as an attachment");
        return false;
    }
    forgetAttachments();
    // Runs from the last index down, so a removal does not shift the parts still to be visited.
    // The new archive is recognised by its pointer, not by its position or name: with three old
    // attachments and the archive at index 3, that one is skipped and 2, 1 and 0 are removed.
    for (int i = numAttachments(log) - 1; i >= 0; --i) {
        if (attachmentAt(i, log) == zipPart)
            continue;
        forgetAttachments();
        // extractAttachment detaches the part from the e-mail and leaves it to the caller, which
        // is why it is deleted here.
        delete m_email->extractAttachment(i, log);
    }
    forgetAttachments();
    return true;
}

bool ClsEmail::UnzipAttachments()
{
    VM_EMAIL_CALL("UnzipAttachments");
    if (!verifyEmailObject(false, log))
        return false;
    int n = numAttachments(log);
    if (n == 0)
        return true;
    // Everything is inflated first, so a zip bomb or a broken archive leaves the e-mail as it
    // was; the inflated total is bounded by the process-wide limit.
    long long limit = getUnzipLimit();
    // The total runs across all archives in the e-mail, not per archive. The limit is read once
    // before the loop, so a setUnzipLimit call from another thread takes effect with the next
    // UnzipAttachments call.
    long long total = 0;
    bool ok = true;
    ExtPtrArray newParts;
    // The array owns the new parts until the e-mail takes them over, so the early returns in the
    // loop release everything collected so far.
    newParts.m_ownsObjects = true;
    // One byte per attachment present at the start: 1 for a ".zip" to be removed.
    DataBuffer isZip;
    for (int i = 0; i < n; ++i) {
        Email2 *a = attachmentAt(i, log);
        StringBuffer fname;
        a->getFilenameUtf8(fname, log);
        fname.trim2();
        // Lower case makes the suffix test independent of case, so "Files.ZIP" is recognised as
        // well.
        fname.toLowerCase();
        bool zipName = fname.endsWith(".zip");
        // Appended before any of the continue statements, so that byte i stays in step with
        // attachment i; the removal loop depends on this.
        isZip.appendChar(zipName ? 1 : 0);
        const DataBuffer *body = a->getNonMultipartBody3();
        if (!zipName || !body || body->getSize() == 0)
            continue;
        BasicZip *zip = BasicZip::createNewObject();
        if (!zip)
            return false;
        if (!zip->openFromMemory(body->getData2(), body->getSize(), log)) {
            ok = false;
            delete zip;
            continue;
        }
        for (int k = 0; k < zip->get_NumEntries(); ++k) {
            if (zip->isDirectoryEntry(k))
                continue;
            XString entryName;
            zip->getEntryFilename(k, entryName);
            if (log.m_verboseLogging)
                log.LogDataX("zipEntryName", entryName);
            // The entry inflates into at most what is left of the bound, so a single entry
            // that inflates past it stops there instead of filling memory first.
            DataBuffer data;
            bool overLimit = false;
            // The cap shrinks as entries are inflated: with a limit of 1000 and 600 bytes already
            // produced, the next entry may yield 400. Crossing it ends the whole call with the
            // e-mail unchanged, while other inflate errors skip the entry and turn the final
            // result to false.
            if (!zip->inflateEntryToDbCapped(k, data, limit - total, overLimit, log)) {
                if (overLimit) {
                    log.LogError("The inflated size of the zip attachments exceeds the limit.");
                    log.LogDataInt64("limit", limit);
                    delete zip;
                    return false;
                }
                ok = false;
                continue;
            }
            total += data.getSize();
            // Empty entries, like directory entries, do not become attachments.
            if (data.getSize() == 0)
                continue;
            Email2 *part = Email2::createAttachmentFromDataUtf8(*m_common, entryName.getUtf8(), nullptr,
                                                                data.getData2(), data.getSize(), log);
            if (part)
                newParts.appendPtr(part);
        }
        delete zip;
    }
    // The original zip attachments go first, last index first, while the indexes still name
    // them; then the entries are appended.
    forgetAttachments();
    // With flags 1, 0, 1 this removes index 2 and then index 0. Going upwards, removing 0 first
    // would move the last zip to index 1, where its flag no longer matches.
    for (int i = n - 1; i >= 0; --i)
        if (isZip.byteAt(i))
            delete m_email->extractAttachment(i, log);
    // Attachments are held in a multipart/mixed message, so the e-mail gets that structure before
    // the first part is added.
    if (!m_email->isMultipartMixed())
        m_email->convertToMultipartX("multipart/mixed", log);
    for (int i = 0; i < newParts.getSize(); ++i) {
        StringBuffer type;
        m_email->addAttachment(static_cast<Email2 *>(newParts.elementAt(i)), type, log);
    }
    // The parts now belong to the e-mail. The array must let go of them before it goes out of
    // scope, or its ownership would have them deleted a second time.
    newParts.removeAll();
    forgetAttachments();
    return ok;
}

// Reads a local file into out and does not consult m_email. The buffer is cleared first, so a
// failed load does not leave the caller with old content.
bool ClsEmail::GetFileContent(XString &path, DataBuffer &out)
{
    VM_EMAIL_CALL("GetFileContent");
    out.clear();
    return out.loadFileUtf8(path.getUtf8(), &log);
}

} // namespace velmora
