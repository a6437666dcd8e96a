// E-mail model: attachments, related items, attached messages, reports and digests (see
// Email2.h).
#include "email/Email2.h"

#include <string.h>

#include <functional>

#include "system/FileSys.h"

namespace velmora {

// ---------------------------------------------------------------------------------------------
// The attachment walk

bool Email2::attachmentIterate2(bool underMixed, ExtPtrArray &list, int target, LogBase &log)
{
    if (!isValidEmail())
        return false;
    bool extract = target >= 0;
    if (isEmailAttachment(underMixed, log) && !isMultipart()) {
        if (!extract)
            list.appendPtr(this);
        return false;
    }
    enum { kNone, kMixedLike, kRel, kAlt, kFax, kSigned } kind = kNone;
    if (isMultipartMixedForAttachmentPurposes())
        kind = kMixedLike;
    else if (isMultipartRelated())
        kind = kRel;
    else if (isMultipartAlternative())
        kind = kAlt;
    else if (isMultipartFax())
        kind = kFax;
    else if (m_contentType.m_mediaType.equals("multipart/signed"))
        kind = kSigned;
    if (kind == kNone)
        return false;

    bool altMet = false;
    bool relMet = false;
    // take(c): in extract mode the target-th entry is removed from this node.
    auto take = [&](int i, Email2 *c) {
        if (extract && list.getSize() == target) {
            extractSubpartByIndex(i);
            list.appendPtr(c);
            return true;
        }
        list.appendPtr(c);
        return false;
    };
    auto walk = [&](Email2 *c, bool u) {
        c->attachmentIterate2(u, list, target, log);
        return extract && list.getSize() > target;
    };
    for (int i = 0; i < m_subParts.getSize(); ++i) {
        Email2 *c = getPart(i);
        if (!c)
            continue;
        if (kind == kMixedLike && (altMet || relMet) && !c->isMultipart() && !c->isAttachedMessage()) {
            if (log.m_verboseLogging)
                log.LogInfo("Yes (follows multipart/mixed)");
            if (take(i, c))
                return true;
            continue;
        }
        if (c->isMultipartAlternative())
            altMet = true;
        if (c->isMultipartRelated())
            relMet = true;
        if (kind == kMixedLike) {
            if (c->isEmailAttachment(true, log)) {
                if (take(i, c))
                    return true;
            } else if (c->isMultipartRelated() || c->isMultipartFax() || c->isMultipartMixedForAttachmentPurposes() ||
                       c->isMultipartAlternative()) {
                if (walk(c, true))
                    return true;
            }
        } else if (kind == kRel || kind == kFax) {
            if (c->isStrictAttachment(&log)) {
                if (log.m_verboseLogging)
                    log.LogInfo("Yes (multipart related/fax AND strict attachment)");
                if (take(i, c))
                    return true;
            }
        } else if (!c->isMultipart() && c->isEmailAttachment(false, log)) {
            // Taken here rather than by the walk below, so that extract mode can remove it.
            if (take(i, c))
                return true;
        } else {
            if (walk(c, false))
                return true;
        }
    }
    return extract && list.getSize() > target;
}

int Email2::getNumAttachments(LogBase &log)
{
    ExtPtrArray list;
    attachmentIterate2(false, list, -1, log);
    return list.getSize();
}

Email2 *Email2::getAttachment(int i, LogBase &log)
{
    ExtPtrArray list;
    attachmentIterate2(false, list, -1, log);
    return static_cast<Email2 *>(list.elementAt(i));
}

Email2 *Email2::extractAttachment(int i, LogBase &log)
{
    if (i < 0)
        return nullptr;
    ExtPtrArray list;
    if (!attachmentIterate2(false, list, i, log))
        return nullptr;
    return static_cast<Email2 *>(list.elementAt(i));
}

bool Email2::dropSingleAttachment(int i, LogBase &log)
{
    LogContextExitor ctx(log, "dropSingleAttachment");
    Email2 *e = extractAttachment(i, log);
    if (!e) {
        log.LogError("Internal error in iterating attachments.");
        return false;
    }
    delete e;
    return true;
}

void Email2::dropAttachments(LogBase &log)
{
    if (!isValidEmail())
        return;
    bool mixed = isMultipartMixedForAttachmentPurposes();
    bool related = !mixed && isMultipartRelated();
    for (int i = m_subParts.getSize() - 1; i >= 0; --i) {
        Email2 *c = static_cast<Email2 *>(m_subParts.elementAt(i));
        if (!c || !c->isValidEmail())
            return;
        if ((mixed && c->isEmailAttachment(true, log)) || (related && c->isStrictAttachment(nullptr)))
            delete extractSubpartByIndex(i);
    }
    for (int i = 0; i < m_subParts.getSize(); ++i) {
        Email2 *c = getPart(i);
        if (c && (c->isMultipartRelated() || c->isMultipartMixed()))
            c->dropAttachments(log);
    }
}

// ---------------------------------------------------------------------------------------------
// Adding attachments

// A complete empty part without the fields that belong to a whole e-mail.
Email2 *Email2::createPartBase(_vmEmailCommon &common, LogBase &log)
{
    Email2 *e = createNewObject(common);
    if (!e)
        return nullptr;
    static const char *const kDrop[] = {"Date", "X-Mailer", "X-Priority", "MIME-Version", "Message-ID"};
    for (const char *name : kDrop)
        e->m_header.removeMimeField(name, true);
    (void)log;
    return e;
}

bool Email2::addAttachment(Email2 *part, StringBuffer &outType, LogBase &log)
{
    outType.clear();
    if (!isValidEmail() || !part)
        return false;
    if (!isMultipartMixed())
        convertToMultipartX("multipart/mixed", log);
    m_subParts.appendPtr(part);
    outType.setString(part->m_contentType.m_mediaType);
    return true;
}

namespace {

void mediaTypeFor(const char *contentType, const char *name, StringBuffer &out)
{
    out.setString(contentType ? contentType : "");
    if (out.getSize() == 0 && name) {
        const char *dot = strrchr(name, '.');
        if (dot) {
            StringBuffer ext;
            ext.setString(dot + 1);
            ext.toLowerCase();
            vmTypeFromExtension(ext.getString(), out);
        }
    }
    out.trim();
    if (out.getSize() == 0)
        out.setString("application/octet-stream");
}

} // namespace

Email2 *Email2::createAttachmentFromDataUtf8(_vmEmailCommon &common, const char *name, const char *contentType,
                                             const unsigned char *bytes, unsigned length, LogBase &log)
{
    if (!name || !*name)
        name = "attach.dat";
    Email2 *e = createPartBase(common, log);
    if (!e)
        return nullptr;
    StringBuffer type;
    mediaTypeFor(contentType, name, type);
    e->setContentTypeUtf8(type.getString(), name, nullptr, nullptr, 0, nullptr, nullptr, nullptr, log);
    e->setContentEncodingNonRecursive(type.beginsWithIgnoreCase("text") ? "quoted-printable" : "base64", log);
    e->setContentDispositionUtf8("attachment", name, log);
    if (!e->m_body.append(bytes, length)) {
        delete e;
        return nullptr;
    }
    return e;
}

bool Email2::addDataAttachmentUtf8(const char *name, const char *contentType, int codePage, const DataBuffer &data,
                                   StringBuffer &outType, LogBase &log)
{
    if (!isValidEmail() || !m_common)
        return false;
    Email2 *e = createAttachmentFromDataUtf8(*m_common, name, contentType, data.getData2(), data.getSize(), log);
    if (!e)
        return false;
    if (codePage != 0) {
        e->m_attachCodePage = codePage;
        e->refreshContentTypeHeader(log);
    }
    return addAttachment(e, outType, log);
}

Email2 *Email2::createRfc822AttachedMessage(_vmEmailCommon &common, const DataBuffer &mime, LogBase &log)
{
    Email2 *e = createPartBase(common, log);
    if (!e)
        return nullptr;
    e->m_header.removeMimeField("Content-transfer-encoding", true);
    e->m_encoding.clear();
    e->setContentTypeUtf8("message/rfc822", nullptr, nullptr, nullptr, 0, nullptr, nullptr, nullptr, log);
    e->m_body.append(mime);
    return e;
}

bool Email2::attachMessage(const DataBuffer &mime, LogBase &log)
{
    if (!isValidEmail() || !m_common)
        return false;
    Email2 *e = createRfc822AttachedMessage(*m_common, mime, log);
    StringBuffer type;
    return e && addAttachment(e, type, log);
}

// ---------------------------------------------------------------------------------------------
// Attached messages, reports, digests

// A node that is itself of the role counts 1; a multipart/mixed or multipart/report node
// counts its direct sub-parts of the role; any other node sums its sub-parts' counts.
int Email2::countRole(bool (Email2::*role)() const) const
{
    if (!isValidEmail())
        return 0;
    if ((this->*role)())
        return 1;
    int n = 0;
    bool direct = isMultipartMixed() || isMultipartReport();
    for (int i = 0; i < m_subParts.getSize(); ++i) {
        Email2 *c = getPart(i);
        if (!c)
            continue;
        if (direct)
            n += (c->*role)() ? 1 : 0;
        else
            n += c->countRole(role);
    }
    return n;
}

int Email2::getNumAttachedMessages(LogBase &)
{
    return countRole(&Email2::isAttachedMessage);
}

int Email2::getNumReports() const
{
    return countRole(&Email2::isReportPart);
}

bool Email2::getReport(int i, StringBuffer &out) const
{
    out.clear();
    if (!isValidEmail())
        return false;
    if (isReportPart()) {
        if (i != 0)
            return false;
        return out.append(m_body);
    }
    if (isMultipartMixed() || isMultipartReport()) {
        int k = 0;
        for (int j = 0; j < m_subParts.getSize(); ++j) {
            Email2 *c = getPart(j);
            if (c && c->isReportPart() && k++ == i)
                return out.append(c->m_body);
        }
        return false;
    }
    for (int j = 0; j < m_subParts.getSize(); ++j) {
        Email2 *c = getPart(j);
        if (c && c->getReport(i, out))
            return true;
    }
    return false;
}

int Email2::getNumDigests() const
{
    if (!isMultipartDigest())
        return 0;
    int n = 0;
    for (int i = 0; i < m_subParts.getSize(); ++i) {
        Email2 *c = getPart(i);
        n += (c && c->isAttachedMessage()) ? 1 : 0;
    }
    return n;
}

// ---------------------------------------------------------------------------------------------
// Related items

Email2 *Email2::createRelatedFromDataUtf8(_vmEmailCommon &common, const char *name, const char *contentType,
                                          const DataBuffer &data, LogBase &log)
{
    if (!name || !*name)
        return nullptr;
    Email2 *e = createPartBase(common, log);
    if (!e)
        return nullptr;
    if (!e->generateContentId(log))
        log.LogError("Failed to generate Content-ID for related item (2)");
    StringBuffer type;
    mediaTypeFor(contentType, name, type);
    e->setContentTypeUtf8(type.getString(), name, nullptr, nullptr, 0, nullptr, nullptr, nullptr, log);
    e->m_body.append(data);
    e->setContentEncodingNonRecursive(type.beginsWithIgnoreCase("text") ? "quoted-printable" : "base64", log);
    return e;
}

Email2 *Email2::createRelatedFromDataNoCid(_vmEmailCommon &common, const char *name, const DataBuffer &data,
                                           LogBase &log)
{
    if (!name || !*name)
        return nullptr;
    Email2 *e = createPartBase(common, log);
    if (!e)
        return nullptr;
    StringBuffer type;
    mediaTypeFor(nullptr, name, type);
    e->setContentTypeUtf8(type.getString(), name, nullptr, nullptr, 0, nullptr, nullptr, nullptr, log);
    e->setContentDispositionUtf8("inline", name, log);
    e->setHeaderField_a("Content-Location", name, false, log);
    e->m_body.append(data);
    e->setContentEncodingNonRecursive(type.beginsWithIgnoreCase("text") ? "quoted-printable" : "base64", log);
    return e;
}

void Email2::addRelatedContent(Email2 *item, LogBase &log)
{
    if (!isValidEmail() || !item)
        return;
    Email2 *rel = findMultipartEnclosure(kRelated, 0, log);
    if (rel) {
        rel->m_subParts.appendPtr(item);
        return;
    }
    Email2 *alt = findMultipartEnclosure(kAlternative, 0, log);
    if (alt && m_common) {
        Email2 *r = createEmptyMultipart(*m_common, "multipart/related", log);
        if (!r) {
            delete item;
            return;
        }
        for (int i = 0; i < alt->getNumParts(); ++i) {
            Email2 *c = alt->getPart(i);
            if (c && c->equalsContentType("text/html")) {
                r->m_subParts.appendPtr(alt->extractSubpartByIndex(i));
                break;
            }
        }
        alt->m_subParts.appendPtr(r);
        r->m_subParts.appendPtr(item);
        return;
    }
    if (!isMultipartMixed()) {
        convertToMultipartX("multipart/related", log);
        m_subParts.appendPtr(item);
        return;
    }
    if (!m_common) {
        delete item;
        return;
    }
    Email2 *r = createEmptyMultipart(*m_common, "multipart/related", log);
    if (!r) {
        delete item;
        return;
    }
    for (int i = 0; i < m_subParts.getSize();) {
        Email2 *c = getPart(i);
        if (c && !c->isMultipart() && !c->isEmailAttachment(true, log))
            r->m_subParts.appendPtr(extractSubpartByIndex(i));
        else
            ++i;
    }
    r->m_subParts.appendPtr(item);
    m_subParts.insertAt(0, r);
}

// The first related enclosure, and 1 when its first part is the HTML body (which is not an
// item), else 0.
void Email2::relatedEnclosure(Email2 *&enclosure, int &offset)
{
    enclosure = isMultipartRelated() ? this : findMultipartEnclosure(kRelated, 0);
    offset = 0;
    if (enclosure) {
        Email2 *first = enclosure->getPart(0);
        if (first && first->m_contentType.m_mediaType.equals("text/html"))
            offset = 1;
    }
}

int Email2::getNumRelatedItems()
{
    Email2 *enc;
    int offset;
    relatedEnclosure(enc, offset);
    return enc ? enc->getNumParts() - offset : 0;
}

Email2 *Email2::getRelatedItem(int i)
{
    Email2 *enc;
    int offset;
    relatedEnclosure(enc, offset);
    if (!enc || i < 0)
        return nullptr;
    return enc->getPart(i + offset);
}

// Deletes exactly the item getRelatedItem(i) gives: the index skips the HTML body only when
// the enclosure starts with one.
bool Email2::dropRelatedItem(int i)
{
    Email2 *enc;
    int offset;
    relatedEnclosure(enc, offset);
    if (!enc || i < 0 || !enc->getPart(i + offset))
        return false;
    delete enc->extractSubpartByIndex(i + offset);
    return true;
}

void Email2::dropRelatedItems()
{
    Email2 *enc;
    int offset;
    relatedEnclosure(enc, offset);
    if (!enc)
        return;
    while (enc->getNumParts() > 1)
        delete enc->extractSubpartByIndex(enc->getNumParts() - 1);
}

// ---------------------------------------------------------------------------------------------
// Parts made from files

namespace {

// The last path segment ("/" first, then "\\"), or the whole path.
const char *lastSegment(const char *path)
{
    const char *slash = strrchr(path, '/');
    if (slash)
        return slash + 1;
    const char *back = strrchr(path, '\\');
    return back ? back + 1 : path;
}

} // namespace

Email2 *Email2::createAttachmentFromFileX(_vmEmailCommon &common, const char *path, const char *contentType,
                                          LogBase &log)
{
    LogContextExitor ctx(log, "createEmailAttachmentFromFile");
    if (!path || !*path || !FileSys::fileExistsUtf8(path, nullptr)) {
        log.LogError("file does not exist");
        return nullptr;
    }
    Email2 *e = createPartBase(common, log);
    if (!e)
        return nullptr;
    StringBuffer type;
    mediaTypeFor(contentType, path, type);
    const char *name = lastSegment(path);
    e->setContentTypeUtf8(type.getString(), name, nullptr, nullptr, 0, nullptr, nullptr, nullptr, log);
    e->setContentEncodingNonRecursive(type.beginsWithIgnoreCase("text") ? "quoted-printable" : "base64", log);
    e->setContentDispositionUtf8("attachment", name, log);
    LogContextExitor load(log, "loadIntoAttachmentBody");
    if (!e->m_body.loadFileUtf8(path, &log)) {
        delete e;
        log.LogError("Failed to load file.");
        return nullptr;
    }
    return e;
}

bool Email2::addFileAttachmentX(const char *path, const char *contentType, StringBuffer &outType, LogBase &log)
{
    outType.clear();
    if (!isValidEmail())
        return false;
    LogContextExitor ctx(log, "addFileAttachmentX");
    if (!m_common) {
        log.LogError("No internal pointer...");
        return false;
    }
    Email2 *e = createAttachmentFromFileX(*m_common, path, contentType, log);
    if (!e) {
        log.LogError("Failed to create attachment from file.");
        return false;
    }
    return addAttachment(e, outType, log);
}

namespace {

bool relatedFileExists(const char *path, LogBase &log)
{
    if (FileSys::fileExistsUtf8(path, nullptr))
        return true;
    log.LogData("filename", path);
    log.LogError("File does not exist, or cannot open file.");
    return false;
}

// The part with the file as its body, or null (the part deleted) when the file cannot be read.
Email2 *loadedOrNull(Email2 *e, const char *path, const char *context, LogBase &log)
{
    LogContextExitor load(log, context);
    if (e->m_body.loadFileUtf8(path, &log))
        return e;
    delete e;
    return nullptr;
}

} // namespace

Email2 *Email2::createRelatedFromFileUtf8(_vmEmailCommon &common, const char *path, const char *contentType,
                                          LogBase &log)
{
    if (!path || !*path)
        return nullptr;
    if (!relatedFileExists(path, log))
        return nullptr;
    Email2 *e = createPartBase(common, log);
    if (!e)
        return nullptr;
    if (!e->generateContentId(log))
        log.LogError("Failed to generate Content-ID for related item (1)");
    StringBuffer type;
    mediaTypeFor(contentType, path, type);
    e->setContentEncodingNonRecursive(type.beginsWithIgnoreCase("text") ? "quoted-printable" : "base64", log);
    e->setContentTypeUtf8(type.getString(), lastSegment(path), nullptr, nullptr, 0, nullptr, nullptr, nullptr, log);
    return loadedOrNull(e, path, "loadIntoRelatedBody", log);
}

Email2 *Email2::createRelatedFromFileNoCid(_vmEmailCommon &common, const char *path, const char *name,
                                           LogBase &log)
{
    if (!path || !*path || !name || !*name)
        return nullptr;
    if (!relatedFileExists(path, log))
        return nullptr;
    Email2 *e = createPartBase(common, log);
    if (!e)
        return nullptr;
    StringBuffer type;
    mediaTypeFor(nullptr, path, type);
    e->setContentEncodingNonRecursive(type.beginsWithIgnoreCase("text") ? "quoted-printable" : "base64", log);
    e->setContentTypeUtf8(type.getString(), name, nullptr, nullptr, 0, nullptr, nullptr, nullptr, log);
    e->setContentDispositionUtf8("inline", name, log);
    e->setHeaderField_a("Content-Location", name, false, log);
    return loadedOrNull(e, path, "loadIntoRelatedBody2", log);
}

void Email2::dropAttachmentsForTempMht(const char *html, LogBase &log)
{
    if (!isValidEmail())
        return;
    const char *text = html ? html : "";
    for (int i = m_subParts.getSize() - 1; i >= 0; --i) {
        Email2 *c = getPart(i);
        if (!c || !c->isStrictAttachment(&log))
            continue;
        StringBuffer cid;
        c->m_header.getMimeFieldUtf8("Content-ID", cid);
        cid.removeCharOccurances('<');
        cid.removeCharOccurances('>');
        if (cid.getSize() && strstr(text, cid.getString())) {
            log.LogInfo("Not removing attachment because Content-ID is found in HTML body.");
            log.LogData("contentId", cid.getString());
            continue;
        }
        {
            LogContextExitor ctx(log, "removingStrictAttachment");
            static const char *const kFields[][2] = {{"contentType", "Content-Type"},
                                                     {"contentDisposition", "Content-Disposition"},
                                                     {"contentId", "Content-ID"},
                                                     {"contentLocation", "Content-Location"}};
            for (const auto &f : kFields) {
                StringBuffer v;
                c->m_header.getMimeFieldUtf8(f[1], v);
                log.LogData(f[0], v.getString());
            }
        }
        delete extractSubpartByIndex(i);
    }
    for (int i = 0; i < getNumParts(); ++i) {
        Email2 *c = getPart(i);
        if (c && (c->isMultipartRelated() || c->isMultipartMixed()))
            c->dropAttachmentsForTempMht(html, log);
    }
}

// ---------------------------------------------------------------------------------------------
// Moving attachments the HTML refers to into the related enclosure

bool Email2::fixRelated(LogBase &log)
{
    if (!isValidEmail())
        return false;
    LogContextExitor ctx(log, "fixRelated");
    Email2 *html = findHtmlPart();
    if (!html)
        return true;
    ExtPtrArray list;
    attachmentIterate2(false, list, -1, log);
    for (int k = list.getSize() - 1; k >= 0; --k) {
        Email2 *a = static_cast<Email2 *>(list.elementAt(k));
        if (!a)
            return false;
        StringBuffer cid;
        if (!a->m_header.getMimeFieldUtf8("Content-ID", cid))
            continue;
        cid.trim();
        if (cid.beginsWith("<"))
            cid.removeChunk(0, 1);
        if (cid.endsWith(">"))
            cid.shorten(1);
        if (cid.getSize() == 0 ||
            !html->m_body.findBytes((const unsigned char *)cid.getString(), (int)cid.getSize()))
            continue;
        Email2 *taken = extractAttachment(k, log);
        if (taken)
            addRelatedContent(taken, log);
    }
    Email2 *only = getNumParts() == 1 ? getPart(0) : nullptr;
    if (isMultipartMixed() && only && only->isMultipartAlternative()) {
        m_subParts.removeAt(0);
        m_subParts.transferPtrs(only->m_subParts);
        delete only;
        StringBuffer boundary;
        boundary.setString(m_contentType.m_boundary);
        setContentTypeUtf8("multipart/alternative", nullptr, nullptr, nullptr, 0, boundary.getString(), nullptr,
                           nullptr, log);
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// Attached messages by index

bool Email2::getAttachedMessageAttr(int i, int &counter, const char *field, const char *attr, StringBuffer &out)
{
    out.clear();
    if (!isValidEmail() || !field || !attr)
        return false;
    Email2 *target = nullptr;
    std::function<bool(Email2 *)> visit = [&](Email2 *n) -> bool {
        if (n->isAttachedMessage()) {
            if (counter == i) {
                target = n;
                return true;
            }
            ++counter;
            return false;
        }
        bool direct = n->isMultipartMixed() || n->isMultipartReport();
        for (int j = 0; j < n->getNumParts(); ++j) {
            Email2 *c = n->getPart(j);
            if (!c)
                continue;
            if (direct && !c->isAttachedMessage())
                continue;
            if (visit(c))
                return true;
            if (!direct && counter > i)
                return false;
        }
        return false;
    };
    if (!visit(this) || !target)
        return false;
    StringBuffer f;
    f.setString(field);
    StringBuffer a;
    a.setString(attr);
    if (f.equalsIgnoreCase("Content-Disposition") && a.equalsIgnoreCase("filename"))
        out.setString(target->m_filename);
    else
        target->m_header.getSubFieldUtf8(field, attr, out);
    return out.getSize() > 0;
}

bool Email2::removeAttachedMessage(int i)
{
    if (!isValidEmail() || isAttachedMessage())
        return false;
    if (isMultipartMixed() || isMultipartReport()) {
        int k = 0;
        for (int j = 0; j < m_subParts.getSize(); ++j) {
            Email2 *c = static_cast<Email2 *>(m_subParts.elementAt(j));
            if (!c || !c->isValidEmail())
                return false;
            if (c->isAttachedMessage() && k++ == i) {
                delete extractSubpartByIndex(j);
                return true;
            }
        }
        return false;
    }
    for (int j = 0; j < m_subParts.getSize(); ++j) {
        Email2 *c = getPart(j);
        if (c && c->removeAttachedMessage(i))
            return true;
    }
    return false;
}

void Email2::removeAttachedMessages()
{
    while (removeAttachedMessage(0)) {
    }
}

} // namespace velmora
