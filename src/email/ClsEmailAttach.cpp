// ClsEmail: attachments, related items, attached messages, digests, reports and the zip
// conversions.
#include <atomic>
#include <cstring>

#include "api/ClsBinData.h"
#include "api/ClsStringArray.h"
#include "crypto/Random.h"
#include "email/ClsEmail.h"
#include "email/ClsEmailCall.h"
#include "email/Email2.h"
#include "encoding/CharsetNaming.h"
#include "encoding/EncodingConvert.h"
#include "encoding/Uuencode.h"
#include "foundation/DataBuffer.h"
#include "foundation/StringBuffer.h"
#include "system/FileSys.h"
#include "system/Psdk.h"
#include "system/VelmoraFileTime.h"
#include "zip/BasicZip.h"

namespace velmora {

namespace {

std::atomic<long long> g_unzipLimit(1LL << 30);
std::atomic<unsigned> g_cidRecovery(1);

// A file name made safe to write: "|" to "_", the characters Windows refuses dropped, TAB to
// a blank, directory parts and ".." removed, and ":" (other than a drive letter's) to "_".
void cleanFilename(StringBuffer &name, bool stripDirs)
{
    name.replaceCharUtf8('|', '_');
    name.removeCharOccurances('<');
    name.removeCharOccurances('>');
    name.removeCharOccurances('*');
    name.removeCharOccurances('?');
    name.removeCharOccurances('"');
    name.replaceCharUtf8('\t', ' ');
    if (stripDirs) {
        const char *s = name.getString();
        const char *a = strrchr(s, '/');
        const char *b = strrchr(s, '\\');
        const char *last = (a && b) ? (a > b ? a : b) : (a ? a : b);
        if (last) {
            StringBuffer tail(last + 1);
            name.setString(tail);
        }
    }
    const char *s = name.getString();
    const char *colon = strchr(s, ':');
    bool drive = colon && colon == s + 1 && ((s[0] >= 'a' && s[0] <= 'z') || (s[0] >= 'A' && s[0] <= 'Z'));
    if (colon && (!drive || stripDirs))
        name.replaceCharUtf8(':', '_');
    if (name.equals("..") || name.equals("."))
        name.clear();
}

// The name of a related item reduced to a plain file name: the item is written inside the
// save directory whatever directory parts or ".." the sender put into the name.
void cleanRelatedName(StringBuffer &name)
{
    name.replaceCharUtf8('\\', '/');
    cleanFilename(name, true);
}

bool sameContent(const char *path, const DataBuffer &data)
{
    DataBuffer disk;
    LogNull log;
    if (!disk.loadFileUtf8(path, &log))
        return false;
    return disk.getSize() == data.getSize() && disk.equals(data);
}

void crlfAttachment(StringBuffer &text)
{
    StringBuffer out;
    const char *s = text.getString();
    unsigned n = text.getSize();
    for (unsigned i = 0; i < n; ++i) {
        char c = s[i];
        if (c == '\n' && i > 0 && s[i - 1] != '\r')
            out.appendChar('\r');
        out.appendChar(c);
        if (c == '\r' && (i + 1 >= n || s[i + 1] != '\n'))
            out.appendChar('\n');
    }
    text.setString(out);
}

void crlfRelated(StringBuffer &text)
{
    StringBuffer out;
    const char *s = text.getString();
    unsigned n = text.getSize();
    for (unsigned i = 0; i < n; ++i) {
        if (s[i] == '\n' && (i == 0 || s[i - 1] != '\r'))
            out.appendChar('\r');
        out.appendChar(s[i]);
    }
    text.setString(out);
}

void stripAngles(StringBuffer &id)
{
    id.trim2();
    if (id.beginsWith("<"))
        id.removeChunk(0, 1);
    if (id.endsWith(">"))
        id.shorten(1);
}

} // namespace

long long ClsEmail::getUnzipLimit() { return g_unzipLimit.load(); }
void ClsEmail::setUnzipLimit(long long bytes) { g_unzipLimit.store(bytes > 0 ? bytes : (1LL << 30)); }

// ---------------------------------------------------------------------------------------------
// The attachment list

int ClsEmail::numAttachments(LogBase &log)
{
    if (!m_email)
        return 0;
    if (!m_attachCacheValid) {
        m_attachCache.removeAll();
        m_email->attachmentIterate2(false, m_attachCache, -1, log);
        m_attachCacheValid = true;
    }
    return m_attachCache.getSize();
}

Email2 *ClsEmail::attachmentAt(int index, LogBase &log)
{
    if (index < 0 || index >= numAttachments(log))
        return nullptr;
    return static_cast<Email2 *>(m_attachCache.elementAt(index));
}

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
    Email2 *d = m_email->findMultipartEnclosure(Email2::kDigest, 0);
    return d ? d->getNumDigests() : 0;
}

int ClsEmail::get_NumReports()
{
    VM_EMAIL_LOCK();
    return m_email ? m_email->getNumReports() : 0;
}

bool ClsEmail::get_OverwriteExisting()
{
    VM_EMAIL_LOCK();
    return m_common ? m_common->m_overwriteExisting : true;
}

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
    outContentType.clear();
    if (!verifyEmailObject(false, log))
        return false;
    StringBuffer type;
    if (!m_email->addFileAttachmentX(path.getUtf8(), nullptr, type, log)) {
        log.LogError("Failed to add file attachment");
        return false;
    }
    outContentType.appendUtf8(type.getString());
    return true;
}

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
    if (!m_email->addFileAttachmentX(path.getUtf8(), ct.getSize() ? ct.getString() : nullptr, type, log)) {
        log.LogError("Failed to add file attachment");
        return false;
    }
    return true;
}

bool ClsEmail::AddDataAttachment(XString &filename, DataBuffer &data)
{
    VM_EMAIL_CALL("AddDataAttachment");
    if (!verifyEmailObject(false, log))
        return false;
    StringBuffer name(filename.getUtf8()), type;
    name.trim2();
    return m_email->addDataAttachmentUtf8(name.getString(), nullptr, 0, data, type, log);
}

bool ClsEmail::AddDataAttachment2(XString &filename, DataBuffer &data, XString &contentType)
{
    VM_EMAIL_CALL("AddDataAttachment2");
    if (!verifyEmailObject(false, log))
        return false;
    StringBuffer type;
    return m_email->addDataAttachmentUtf8(filename.getUtf8(), contentType.getUtf8(), 0, data, type, log);
}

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
    db.append(text.getUtf8(), text.getSizeUtf8());
    StringBuffer type;
    return m_email->addDataAttachmentUtf8(filename.getUtf8(), nullptr, 65001, db, type, log);
}

bool ClsEmail::charsetTextBytes(XString &charset, XString &text, DataBuffer &out, int &codePage, LogBase &log)
{
    StringBuffer name(charset.getUtf8());
    name.trim2();
    bool forceBom = false, noBom = false;
    if (name.beginsWithIgnoreCase("no-bom-") || name.beginsWithIgnoreCase("no-bom:")) {
        noBom = true;
        name.removeChunk(0, 7);
    } else if (name.beginsWithIgnoreCase("bom-") || name.beginsWithIgnoreCase("bom:")) {
        forceBom = true;
        name.removeChunk(0, 4);
    }
    _vmCharset cs;
    bool known = cs.setByName(name.getString()) && cs.getCodePage() != 0;
    codePage = known ? cs.getCodePage() : 0;
    int cp = known ? codePage : 65001;
    bool bom = !noBom && (forceBom || cp == 65001 || cp == 1200 || cp == 1201);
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
    if (!charsetTextBytes(charset, text, db, cp, log))
        return false;
    StringBuffer name(filename.getUtf8()), type;
    name.trim2();
    return m_email->addDataAttachmentUtf8(name.getString(), nullptr, cp, db, type, log);
}

bool ClsEmail::GetImapAttachFilename(int index, XString &out)
{
    out.clear();
    StringBuffer name("vmx-imap-attach-nm-"), v;
    name.append(index + 1);
    {
        VM_EMAIL_LOCK();
        if (m_email && m_email->getHeaderFieldUtf8(name.getString(), v) && v.getSize())
            return out.appendUtf8(v.getString());
    }
    return GetAttachmentFilename(index, out);
}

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
    stripAngles(id);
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
    return v.getSize() > 0;
}

bool ClsEmail::GetAttachmentAttr(int index, XString &field, XString &attr, XString &out)
{
    VM_EMAIL_READ("GetAttachmentAttr");
    out.clear();
    if (!checkAttachIndex(index, log))
        return false;
    StringBuffer v;
    if (!attachmentAt(index, log)->m_header.getSubFieldUtf8(field.getUtf8(), attr.getUtf8(), v) ||
        v.getSize() == 0) {
        log.LogDataX("fieldName", field);
        log.LogDataX("attrName", attr);
        return false;
    }
    return out.appendUtf8(v.getString());
}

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
    if (!body)
        return false;
    const unsigned char *p = body->getData2();
    if (a->m_encoding.equalsIgnoreCase("uuencode") && body->getSize() > 6 && memcmp(p, "begin ", 6) == 0) {
        StringBuffer text;
        if (!text.appendN((const char *)p, body->getSize())) {
            log.LogError("UU decode memory allocation failed.");
            return false;
        }
        Uu uu;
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
    DataBuffer db;
    if (!getAttachmentBytes(index, db, log))
        return false;
    return bd.bytes().append(db);
}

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
        return (int)body->getSize();
    DataBuffer db;
    a->getEffectiveBodyData(db);
    return (int)db.getSize();
}

bool ClsEmail::attachmentText(int index, XString &charset, bool crlf, XString &out)
{
    VM_EMAIL_READ(crlf ? "GetAttachmentStringCrLf" : "GetAttachmentString");
    out.clear();
    log.LogDataX("charset", charset);
    _vmCharset cs;
    int cp = (cs.setByName(charset.getUtf8()) && cs.getCodePage() != 0) ? cs.getCodePage() : 0;
    if (cp == 0) {
        log.LogInfo("Unrecognized charset, assuming utf-8.");
        cp = 65001;
    }
    log.LogDataLong("codePage", cp);
    DataBuffer bytes;
    if (!getAttachmentBytes(index, bytes, log))
        return false;
    int from = 0;
    int detected = bytes.detectObviousCodePage();
    bool validUtf8 = bytes.isReallyUtf8(0);
    if (detected > 0) {
        log.LogDataLong("detectedCodePage", detected);
        if (detected != 65001)
            from = detected;
    } else if (cp == 1200 || cp == 1201) {
        bool hasNul = bytes.containsChar('\0');
        if (bytes.getSize() <= 32 || hasNul)
            from = cp;
        else
            log.LogInfo("text has no nulls, unlikely to be utf-16LE/BE");
    } else if (cp != 65001 && !validUtf8) {
        from = cp;
    }
    DataBuffer utf8;
    if (from) {
        EncodingConvert conv;
        if (!conv.EncConvert(from, 65001, bytes.getData2(), bytes.getSize(), utf8, log))
            log.LogInfo("charset conversion to utf-8 was not perfect.");
    } else if (validUtf8) {
        utf8.append(bytes);
    } else {
        log.LogInfo("Not valid utf-8.");
        static const int kTries[] = {1252, 1250, 1251, 1254, 1255, 1253, 932, 1200, 1201};
        bool done = false;
        for (int t : kTries) {
            EncodingConvert conv;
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
        log.LogDataLong("num_attachments", numAttachments(log));
        return false;
    }
    forgetAttachments();
    return m_email->dropSingleAttachment(index, log);
}

void ClsEmail::DropAttachments()
{
    VM_EMAIL_CALL("DropAttachments");
    if (m_email)
        m_email->dropAttachments(log);
}

void ClsEmail::RemoveAttachmentPaths()
{
    VM_EMAIL_CALL("RemoveAttachmentPaths");
    if (!m_email)
        return;
    ExtPtrArray queue;
    queue.appendPtr(m_email);
    for (int q = 0; q < queue.getSize(); ++q) {
        Email2 *e = static_cast<Email2 *>(queue.elementAt(q));
        for (int i = 0; i < e->getNumParts(); ++i)
            if (Email2 *c = e->getPart(i))
                queue.appendPtr(c);
        StringBuffer name(e->m_filename);
        if (name.getSize() == 0)
            name.append(e->m_contentType.m_ctName);
        if (name.getSize() == 0)
            continue;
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
    StringBuffer dir(dirArg.getUtf8());
    dir.trim2();
    log.LogDataSb("dir", dir);
    if (dir.getSize() && !DirAutoCreate::ensureDirUtf8(dir.getString(), log)) {
        log.LogError("Directory does not exist and cannot be created.");
        log.LogDataSb("directory", dir);
        return false;
    }
    bool inDir = dir.getSize() && !dir.equals(".") && !dir.equals("./");
    DataBuffer data;
    if (!getAttachmentBytes(index, data, log))
        return false;
    if (a->m_encoding.equalsIgnoreCase("uuencode") && data.getSize() != a->m_body.getSize())
        log.LogInfo("Was UU encoded...");
    StringBuffer name;
    a->getFilenameUtf8(name, log);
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
    cleanFilename(cleaned, true);
    if (cleaned.getSize() == 0)
        cleaned.setString("attachment.dat");
    if (!cleaned.equals(name)) {
        log.LogDataSb("modifiedFilenameUtf8", cleaned);
        a->setFilenameUtf8(cleaned.getString(), log);
    }
    bool overwrite = m_common ? m_common->m_overwriteExisting : true;
    log.LogDataBool("OverwriteExisting", overwrite);
    StringBuffer path;
    if (inDir) {
        path.append(dir);
        if (!path.endsWith("/"))
            path.appendChar('/');
        log.LogDataSb("combinedFilenameUtf8", path);
    }
    path.append(cleaned);
    if (FileSys::fileExistsUtf8(path.getString(), nullptr)) {
        if (overwrite) {
            FileSys::deleteFileUtf8(path.getString(), nullptr);
        } else if (sameContent(path.getString(), data)) {
            log.LogInfo("File contents are same as file on disk.");
            XString xp;
            xp.appendUtf8(path.getString());
            VelmoraFileTime now;
            now.getCurrentGmt();
            FileSys::setFileTimeGmt(xp, now, &log);
            return true;
        } else {
            StringBuffer unique;
            if (!FileSys::GetTempFilename3Utf8(cleaned.getString(), inDir ? dir.getString() : ".", unique, log)) {
                log.LogError("Failed to get temporary filename for saving attached file.");
                return false;
            }
            StringBuffer last(unique);
            last.stripDirectory();
            a->setFilenameUtf8(last.getString(), log);
            log.LogDataSb("uniqueFilenameUtf8", unique);
            path.setString(unique);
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
    if (n == 0) {
        log.LogInfo("No attachments to save.");
        return true;
    }
    if (n > 50000) {
        log.LogError("Invalid number of attachments");
        log.LogDataLong("NumAttach", n);
        return false;
    }
    bool ok = true;
    int saved = 0;
    for (int i = 0; i < n; ++i) {
        LogContextExitor ctx(log, "saveAttachedFile");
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

// ---------------------------------------------------------------------------------------------
// Related items

Email2 *ClsEmail::relatedAt(int index, LogBase &log)
{
    Email2 *r = m_email ? m_email->getRelatedItem(index) : nullptr;
    if (!r)
        log.LogDataLong("indexOutOfRange", index);
    return r;
}

bool ClsEmail::addRelatedDataX(XString &filename, const DataBuffer &data, XString &outCid, LogBase &log)
{
    log.LogDataX("path", filename);
    log.LogDataLong("numBytes", (long)data.getSize());
    outCid.clear();
    Email2 *item = m_common ? Email2::createRelatedFromDataUtf8(*m_common, filename.getUtf8(), nullptr, data, log)
                            : nullptr;
    if (!item) {
        log.LogError("Failed to add related content");
        return false;
    }
    StringBuffer cid(item->m_contentId);
    m_email->addRelatedContent(item, log);
    if (cid.containsSubstring("CID-@")) {
        log.LogError("Invalid Content-ID generated!");
        log.LogDataSb("InvalidContentID", cid);
        unsigned tick = Psdk::getTickCount();
        StringBuffer repl("CID-");
        static const char kHex[] = "0123456789ABCDEF";
        for (int i = 0; i < 4; ++i) {
            unsigned b = (tick >> (8 * i)) & 0xff;
            repl.appendChar(kHex[b >> 4]);
            repl.appendChar(kHex[b & 15]);
        }
        repl.appendChar('-');
        repl.append((int)g_cidRecovery.fetch_add(1));
        cid.replaceFirstOccurance("CID-", repl.getString(), false);
        log.LogDataSb("RecoveryContentID", cid);
        item->setContentId(cid.getString(), log);
    }
    cid.removeCharOccurances('<');
    cid.removeCharOccurances('>');
    log.LogDataSb("contentId", cid);
    return outCid.appendUtf8(cid.getString());
}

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
    StringBuffer name(nameInHtml.getUtf8());
    name.trim2();
    if (Email2 *item = Email2::createRelatedFromDataNoCid(*m_common, name.getString(), db, log))
        m_email->addRelatedContent(item, log);
}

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
    r->getHeaderFieldUtf8("Content-ID", id);
    stripAngles(id);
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

bool ClsEmail::relatedText(int index, XString &charset, bool crlf, XString &out)
{
    VM_EMAIL_CALL(crlf ? "GetRelatedStringCrLf" : "GetRelatedString");
    out.clear();
    Email2 *r = relatedAt(index, log);
    if (!r)
        return false;
    _vmCharset cs;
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

bool ClsEmail::SaveRelatedItem(int index, XString &dirArg)
{
    VM_EMAIL_CALL("SaveRelatedItem");
    Email2 *r = relatedAt(index, log);
    if (!r)
        return false;
    StringBuffer dir(dirArg.getUtf8());
    dir.trim2();
    log.LogDataSb("dir", dir);
    if (dir.getSize() && !DirAutoCreate::ensureDirUtf8(dir.getString(), log)) {
        log.LogError("Directory does not exist and cannot be created.");
        log.LogDataSb("directory", dir);
        return false;
    }
    bool inDir = dir.getSize() && !dir.equals(".") && !dir.equals("./");
    StringBuffer name(r->m_filename);
    StringBuffer cleaned(name);
    cleanRelatedName(cleaned);
    if (!cleaned.equals(name))
        log.LogDataSb("modifiedFilename", cleaned);
    if (cleaned.getSize() == 0) {
        cleaned.setString(r->m_contentType.m_ctName);
        cleanRelatedName(cleaned);
        log.LogDataSb("filename2_utf8", cleaned);
    }
    if (cleaned.getSize() == 0) {
        r->getHeaderFieldUtf8("content-location", cleaned);
        cleanRelatedName(cleaned);
        log.LogDataSb("filename3_utf8", cleaned);
    }
    if (cleaned.getSize() == 0) {
        cleaned.setString("relatedItem");
        cleaned.append(index);
        log.LogDataSb("filename4_utf8", cleaned);
    }
    StringBuffer path;
    if (inDir) {
        path.append(dir);
        if (!path.endsWith("/"))
            path.appendChar('/');
    }
    path.append(cleaned);
    bool overwrite = m_common ? m_common->m_overwriteExisting : true;
    if (FileSys::fileExistsUtf8(path.getString(), nullptr)) {
        if (overwrite) {
            FileSys::deleteFileUtf8(path.getString(), nullptr);
        } else {
            StringBuffer unique;
            if (!FileSys::GetTempFilename3Utf8(cleaned.getString(), inDir ? dir.getString() : ".", unique, log)) {
                log.LogError("Failed to get temp filename for saving related item.");
                return false;
            }
            StringBuffer last(unique);
            last.stripDirectory();
            r->setFilenameUtf8(last.getString(), log);
            path.setString(unique);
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
        if (!MimeParser::getNthHeaderField(i, status.getString(), "Final-Recipient", v))
            break;
        // "rfc822; user@example.com": the address follows the type.
        const char *semi = strchr(v.getString(), ';');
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
    if (n == 0)
        return true;
    log.LogDataX("ZipFilename", zipName);
    log.LogDataLong("NumAttachments", n);
    BasicZip *zip = BasicZip::createNewObject();
    if (!zip)
        return false;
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
    if (ok && !zip->writeToMemory(bytes, nullptr, log)) {
        log.LogError("Failed to write Zip to memory");
        ok = false;
    }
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
    m_email->dropAttachments(log);
    forgetAttachments();
    StringBuffer type;
    if (!m_email->addAttachment(zipPart, type, log)) {
        log.LogError("Failed to set Zip as an attachment");
        return false;
    }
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
    long long total = 0;
    bool ok = true;
    ExtPtrArray newParts;
    newParts.m_ownsObjects = true;
    ExtPtrArray zipIdx;
    for (int i = 0; i < n; ++i) {
        Email2 *a = attachmentAt(i, log);
        StringBuffer fname(a->m_filename);
        fname.trim2();
        fname.toLowerCase();
        if (!fname.endsWith(".zip"))
            continue;
        const DataBuffer *body = a->getNonMultipartBody3();
        if (!body || body->getSize() == 0)
            continue;
        zipIdx.appendPtr(a);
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
            DataBuffer data;
            if (!zip->inflateEntryToDb(k, data, nullptr, log)) {
                ok = false;
                continue;
            }
            total += data.getSize();
            if (total > limit) {
                log.LogError("The inflated size of the zip attachments exceeds the limit.");
                log.LogDataInt64("limit", limit);
                delete zip;
                return false;
            }
            if (data.getSize() == 0)
                continue;
            Email2 *part = Email2::createAttachmentFromDataUtf8(*m_common, entryName.getUtf8(), nullptr,
                                                                data.getData2(), data.getSize(), log);
            if (part)
                newParts.appendPtr(part);
        }
        delete zip;
    }
    if (!m_email->isMultipartMixed())
        m_email->convertToMultipartX("multipart/mixed", log);
    for (int i = 0; i < newParts.getSize(); ++i) {
        StringBuffer type;
        m_email->addAttachment(static_cast<Email2 *>(newParts.elementAt(i)), type, log);
    }
    newParts.removeAll();
    // Remove the original zip attachments (found again by identity, last first).
    forgetAttachments();
    for (int i = numAttachments(log) - 1; i >= 0; --i) {
        Email2 *a = attachmentAt(i, log);
        bool wasZip = false;
        for (int z = 0; z < zipIdx.getSize(); ++z)
            wasZip = wasZip || zipIdx.elementAt(z) == a;
        if (wasZip) {
            forgetAttachments();
            m_email->dropSingleAttachment(i, log);
        }
    }
    forgetAttachments();
    return ok;
}

bool ClsEmail::GetFileContent(XString &path, DataBuffer &out)
{
    VM_EMAIL_CALL("GetFileContent");
    out.clear();
    return out.loadFileUtf8(path.getUtf8(), &log);
}

} // namespace velmora
