// E-mail model: construction, tree access, role tests and searches (see Email2.h).
#include "email/Email2.h"

#include <string.h>

#include <new>

#include "encoding/ContentCoding.h"
#include "foundation/StringPair.h"
#include "system/DateParser.h"

namespace velmora {

// ---------------------------------------------------------------------------------------------
// _vmEmailCommon

_vmEmailCommon::_vmEmailCommon()
    : m_idOnServer(-1), m_sendSigned(false), m_sendEncrypted(false), m_overwriteExisting(true),
      m_allSigsValid(false), m_allDecrypted(false), m_numSigned(0), m_numEncrypted(0)
{
}

_vmEmailCommon::~_vmEmailCommon()
{
    m_certs.clear();
}

_vmEmailCommon *_vmEmailCommon::createNewObject()
{
    return new (std::nothrow) _vmEmailCommon();
}

// Copies the state that a whole tree shares, and clone_v3 relies on it being complete: a field
// added to the class but not here would be back at its default in every reply, forward or other
// clone.
void _vmEmailCommon::copyFrom(const _vmEmailCommon &other)
{
    if (&other == this)
        return;
    m_charset.copy(other.m_charset);
    m_preferredCharset.setString(other.m_preferredCharset);
    m_idOnServer = other.m_idOnServer;
    m_sendSigned = other.m_sendSigned;
    m_sendEncrypted = other.m_sendEncrypted;
    m_overwriteExisting = other.m_overwriteExisting;
    m_allSigsValid = other.m_allSigsValid;
    m_allDecrypted = other.m_allDecrypted;
    m_numSigned = other.m_numSigned;
    m_numEncrypted = other.m_numEncrypted;
    m_certs.copyFrom(other.m_certs);
}

// ---------------------------------------------------------------------------------------------
// Construction

void Email2::initBare(_vmEmailCommon &common)
{
    m_magic = kEmailMagic;
    m_common = &common;
    common.incRefCount();
    m_attachCodePage = 0;
    m_subParts.setOwnsObjects(true);
    m_toAddrs.setOwnsObjects(true);
    m_ccAddrs.setOwnsObjects(true);
    m_bccAddrs.setOwnsObjects(true);
    m_header.m_control.m_emailHeader = true;
    m_date.getCurrentGmt();
}

// Adds the header fields of a fresh, empty text message. Nodes that get their header by other
// means, such as clones and multiparts, are built without this step, so they do not start with a
// new Message-ID or a second set of defaults.
void Email2::initComplete(const char *dateField, LogBase &log)
{
    m_header.replaceMimeFieldUtf8("MIME-Version", "1.0", log);
    setDate(dateField, log);
    generateMessageID(log);
    setContentTypeUtf8("text/plain", nullptr, nullptr, nullptr, 0, nullptr, nullptr, nullptr, log);
    setContentEncodingNonRecursive("7bit", log);
    m_header.replaceMimeFieldUtf8("X-Priority", "3 (Normal)", log);
}

// Takes the time, its header text and the format-flowed switch together. createNewDefault builds
// from these values, so e-mails made from one moment agree in all three even if the clock or the
// switch has changed since.
void _vmNewEmailMoment::capture()
{
    m_created.getCurrentGmt();
    _vmDateParser::generateCurrentDateRFC822(m_dateField);
    m_noFlowed = _vmContentType::noFormatFlowed();
}

Email2::Email2()
{
    _vmEmailCommon *c = _vmEmailCommon::createNewObject();
    if (!c) {
        // Without a common the node is left marked as invalid, with nothing shared attached. The
        // members that test isValidEmail or m_common then return early, and the destructor skips
        // the reference count.
        m_magic = 0;
        m_common = nullptr;
        m_attachCodePage = 0;
        return;
    }
    initBare(*c);
    // initBare took the only reference this node keeps.
    LogNull log;
    StringBuffer now;
    _vmDateParser::generateCurrentDateRFC822(now);
    initComplete(now.getString(), log);
}

Email2::Email2(_vmEmailCommon &common)
{
    initBare(common);
    LogNull log;
    StringBuffer now;
    _vmDateParser::generateCurrentDateRFC822(now);
    initComplete(now.getString(), log);
}

// The unnamed int only selects this overload. It builds a bare node with no default header fields,
// for callers that fill in the header themselves.
Email2::Email2(_vmEmailCommon &common, int)
{
    initBare(common);
}

Email2::~Email2()
{
    // Parts and addresses go first, while this node still holds its common. Clearing m_magic then
    // marks the memory as no longer a live node, and the reference is given back last, since it
    // may be the one that frees the common.
    m_subParts.removeAllObjects();
    m_toAddrs.removeAllObjects();
    m_ccAddrs.removeAllObjects();
    m_bccAddrs.removeAllObjects();
    m_magic = 0;
    if (m_common) {
        m_common->decRefCount();
        m_common = nullptr;
    }
}

Email2 *Email2::createNewObject(_vmEmailCommon &common)
{
    return new (std::nothrow) Email2(common);
}

Email2 *Email2::createNewObject0(_vmEmailCommon &common)
{
    return new (std::nothrow) Email2(common, 0);
}

Email2 *Email2::createNewDefault(_vmEmailCommon &common, const _vmNewEmailMoment &moment)
{
    // Everything that reads the switch (the content type's own default included) reads it as
    // it stood at the moment.
    _vmContentType::FlowedSettingScope flowed(moment.m_noFlowed);
    Email2 *e = new (std::nothrow) Email2(common, 0);
    if (!e)
        return nullptr;
    // initBare has set m_date to the present time, so the captured one has to be copied over it.
    e->m_date.copyFrom(moment.m_created);
    LogNull log;
    e->initComplete(moment.m_dateField.getString(), log);
    return e;
}

Email2 *Email2::createNewObject00()
{
    _vmEmailCommon *c = _vmEmailCommon::createNewObject();
    if (!c)
        return nullptr;
    // This temporary reference covers the time until the node takes its own. If the node cannot be
    // allocated, the decRefCount below drops the last reference and the common does not leak;
    // otherwise the node's reference remains.
    c->incRefCount();
    Email2 *e = new (std::nothrow) Email2(*c, 0);
    c->decRefCount();
    return e;
}

Email2 *Email2::createEmptyMultipart(_vmEmailCommon &common, const char *type, LogBase &log)
{
    Email2 *e = createNewObject0(common);
    if (!e)
        return nullptr;
    StringBuffer boundary;
    // A multipart needs a boundary before it can be written, so one is generated with the node and
    // stored in its content type.
    BoundaryGen::generateBoundary(boundary);
    e->setContentTypeUtf8(type, nullptr, nullptr, nullptr, 0, boundary.getString(), nullptr, nullptr, log);
    return e;
}

// ---------------------------------------------------------------------------------------------
// Tree access

int Email2::getNumParts() const
{
    return isValidEmail() ? m_subParts.getSize() : 0;
}

// Null for an index without an element and for an element that fails isValidEmail. Such an element
// still counts in getNumParts, so loops over the parts have to test each result.
Email2 *Email2::getPart(int i) const
{
    if (!isValidEmail())
        return nullptr;
    Email2 *p = static_cast<Email2 *>(m_subParts.elementAt(i));
    return (p && p->isValidEmail()) ? p : nullptr;
}

void Email2::insertSubPartAtIndex(Email2 *part, int i)
{
    if (!isValidEmail() || !part)
        return;
    // An index outside the list appends. With three parts, -1 and 3 both add at the end, while 1
    // puts the new part in front of the former second one. The list owns the part afterwards; when
    // the test above fails, it stays with the caller.
    if (i < 0 || i >= m_subParts.getSize())
        m_subParts.appendPtr(part);
    else
        m_subParts.insertAt(i, part);
}

Email2 *Email2::extractSubpartByIndex(int i)
{
    if (!isValidEmail())
        return nullptr;
    return static_cast<Email2 *>(m_subParts.removeAt(i));
}

void Email2::removeAllSubparts()
{
    if (isValidEmail())
        m_subParts.removeAllObjects();
}

void Email2::setBodyDb(const DataBuffer &data)
{
    if (!isValidEmail())
        return;
    m_body.clear();
    m_body.append(data);
}

// ---------------------------------------------------------------------------------------------
// Roles

bool Email2::equalsContentType(const char *type) const
{
    if (!isValidEmail() || !type)
        return false;
    const StringBuffer &mt = m_contentType.m_mediaType;
    // First letter and length before the whole text.
    size_t n = strlen(type);
    if (mt.getSize() != n)
        return false;
    // Setting bit 0x20 folds the case of ASCII letters: "T" is 0x54 and becomes 0x74, the same as
    // "t". A few other characters also fall together, which does no harm, as the full comparison
    // still follows. n is tested first because an empty type has no first letter.
    if (n && ((mt.getString()[0] | 0x20) != (type[0] | 0x20)))
        return false;
    return mt.equalsIgnoreCase(type);
}

bool Email2::isMultipart() const
{
    return isValidEmail() && m_contentType.m_mediaType.beginsWithIgnoreCase("multipart");
}

bool Email2::isMultipartMixed() const
{
    return equalsContentType("multipart/mixed") || equalsContentType("multipart/x-mixed-replace");
}

// Wider than isMultipartMixed: these further containers also count as mixed when the question is
// whether their parts are attachments.
bool Email2::isMultipartMixedForAttachmentPurposes() const
{
    return isMultipartMixed() || equalsContentType("multipart/encrypted") || equalsContentType("multipart/*") ||
           equalsContentType("multipart/voice-message");
}

bool Email2::isReportPart() const
{
    // The attached message is excluded before the prefix test, because message/rfc822 starts with
    // "message/" as well. What remains are parts like those createReport writes:
    // message/delivery-status, message/disposition-notification and text/rfc822-headers.
    if (!isValidEmail() || isAttachedMessage())
        return false;
    const StringBuffer &mt = m_contentType.m_mediaType;
    return mt.beginsWithIgnoreCase("message/") || mt.beginsWithIgnoreCase("text/rfc822-headers");
}

bool Email2::isStrictAttachment(LogBase *log) const
{
    if (!isValidEmail() || isMultipart() || isAttachedMessage())
        return false;
    if (m_contentType.m_mediaType.beginsWith("application/")) {
        const StringBuffer &name = m_contentType.m_ctName;
        // For application types the name decides before the disposition is looked at. A name such
        // as "get?a=1&b=2" holds both characters and gives false, even when the disposition says
        // attachment; a name with only one of them passes.
        if (name.containsChar('?') && name.containsChar('&')) {
            if (log)
                log->DbgLogInfo("Not strict attachment because of special chars in name attribute.");
            return false;
        }
        return true;
    }
    if (m_disposition.equalsIgnoreCase("attachment"))
        return true;
    if (log)
        log->DbgLogInfo("Not strict attachment because 'attachment' keyword not found in disposition.");
    return false;
}

bool Email2::isNotAlternativeBody() const
{
    if (!isValidEmail() || isMultipart())
        return false;
    StringBuffer lowerFile;
    lowerFile.setString(m_filename);
    lowerFile.toLowerCase();
    // For an attached message this is the whole test: only an MHT file marked as an attachment
    // counts, and the name and encoding rules below do not apply.
    if (isAttachedMessage())
        return m_disposition.equalsIgnoreCase("attachment") && lowerFile.endsWith(".mht");
    if (m_disposition.equalsIgnoreCase("attachment"))
        return true;
    if (m_contentType.m_ctName.getSize() && m_encoding.equalsIgnoreCase("base64"))
        return true;
    if (m_contentType.m_ctName.endsWithIgnoreCase(".pem"))
        return true;
    return m_contentType.m_mediaType.equals("application/edifact") ||
           m_contentType.m_mediaType.equals("application/smil");
}

// The first rule that fits decides, so the order of the branches matters. The multipart, message
// and signature types are settled before the disposition is considered: a message/rfc822 part
// marked as attachment is still no attachment unless its file name ends in ".mht". underMixed
// tells whether the part lies in a mixed container.
bool Email2::isEmailAttachment(bool underMixed, LogBase &log) const
{
    if (!isValidEmail())
        return false;
    const StringBuffer &mt = m_contentType.m_mediaType;
    const StringBuffer &name = m_contentType.m_ctName;
    bool attach = m_disposition.equalsIgnoreCase("attachment");
    bool inl = m_disposition.equalsIgnoreCase("inline");
    StringBuffer lowerFile;
    lowerFile.setString(m_filename);
    lowerFile.toLowerCase();

    bool answer = false;
    const char *why = nullptr;
    if (mt.beginsWith("multipart/")) {
        why = "No (multipart enclosure)";
    } else if (mt.equals("message/rfc822") && attach && lowerFile.endsWith(".mht")) {
        answer = true;
        why = "Yes (MHT)";
    } else if (mt.equals("message/rfc822")) {
        why = "No (message/rfc822)";
    } else if (mt.containsSubstring("pkcs7-signature") && attach) {
        answer = true;
        why = "Yes (pkcs7-signature AND disposition=attachment)";
    } else if (mt.containsSubstring("pkcs7-signature")) {
        why = "No (pkcs7-signature)";
    } else if (attach) {
        answer = true;
        why = "Yes (disposition=attachment)";
    } else if (mt.beginsWith("application/")) {
        // Reached without an attachment disposition, so an application type counts even when it is
        // marked inline or has no disposition at all.
        answer = true;
        why = "Yes (content-type=application)";
    } else if (inl && m_filename.getSize()) {
        answer = true;
        why = "Yes, inline AND has filename";
    } else if (inl && underMixed &&
               (mt.beginsWith("image/") || mt.beginsWith("application/") || mt.beginsWith("audio/") ||
                mt.beginsWith("video/"))) {
        // An inline picture without a file name counts only in a mixed container. Elsewhere, for
        // example among the parts of a multipart/related, it falls through to the branches below
        // and is normally content that the body shows.
        answer = true;
        why = "Yes, under multipart-mixed AND image/application/audio/video";
    } else if (inl && mt.beginsWith("image/") && mt.containsSubstring("-tiff")) {
        answer = true;
        why = "Yes, image/*-tiff";
    } else if (inl) {
        why = "No, inline AND no filename";
    } else {
        // Here the disposition is neither attachment nor inline, so weaker signs decide. The first
        // one needs a text/plain part in a mixed container with a Content-Class such as
        // "urn:content-classes:message".
        StringBuffer cls;
        if (underMixed && mt.equals("text/plain") && m_header.getMimeFieldUtf8("Content-Class", cls) &&
            cls.matches("*content-classes:message*", true)) {
            answer = true;
            why = "Yes, because of Content-Class header.";
        } else if (name.getSize() && m_encoding.equalsIgnoreCase("base64")) {
            answer = true;
            why = "Yes, has name attribute and base64 encoding.";
        } else if (name.endsWithIgnoreCase(".pem") || name.endsWithIgnoreCase(".pmi") ||
                   name.endsWithIgnoreCase(".gtr")) {
            answer = true;
            why = "Yes, special name file suffixes: pem, pmi, gtr";
        } else {
            why = "No, attachment is not indicated.";
        }
    }
    if (log.m_verboseLogging) {
        LogContextExitor ctx(log, "attachmentReason");
        if (mt.getSize())
            log.LogData("contentType", mt.getString());
        if (m_disposition.getSize())
            log.LogData("disposition", m_disposition.getString());
        if (m_filename.getSize())
            log.LogData("filename", m_filename.getString());
        if (name.getSize())
            log.LogData("name", name.getString());
        // Each branch above sets why, so it is not null here.
        log.LogInfo(why);
    }
    return answer;
}

bool Email2::isOfKind(int kind) const
{
    switch (kind) {
    case kMixed: return isMultipartMixed();
    case kAlternative: return isMultipartAlternative();
    case kRelated: return isMultipartRelated();
    case kDigest: return isMultipartDigest();
    case kReport: return isMultipartReport();
    default: return false;
    }
}

Email2 *Email2::findMultipartEnclosure(int kind, int depth)
{
    _vmParentEmailPtr where;
    return findMultipartEnclosureV2(kind, depth, where);
}

// Looks for the nearest container of the given kind and records in where how it was reached. If
// this node itself matches, only the depth is written, since its parent is not known here; for a
// part, its parent and index are written too.
Email2 *Email2::findMultipartEnclosureV2(int kind, int depth, _vmParentEmailPtr &where)
{
    if (!isValidEmail())
        return nullptr;
    if (isOfKind(kind)) {
        where.m_depth = depth;
        return this;
    }
    // Limits the search: starting from depth 0, nodes down to depth 4 are tested, the last of them
    // as parts of a node at depth 3.
    if (depth >= 4)
        return nullptr;
    int n = m_subParts.getSize();
    // All direct parts are tested before any of them is entered. A match at index 3 thus wins over
    // one nested inside the part at index 0.
    for (int i = 0; i < n; ++i) {
        Email2 *p = getPart(i);
        if (p && p->isOfKind(kind)) {
            where.m_parent = this;
            where.m_index = i;
            where.m_depth = depth + 1;
            return p;
        }
    }
    for (int i = 0; i < n; ++i) {
        Email2 *p = getPart(i);
        if (p && p->getNumParts() > 0) {
            Email2 *hit = p->findMultipartEnclosureV2(kind, depth + 1, where);
            if (hit)
                return hit;
        }
    }
    return nullptr;
}

// Searches in document order: this node, then each part with everything below it before the next
// part. The first match is returned, and it still belongs to the tree.
Email2 *Email2::findContentType(const char *type)
{
    if (!isValidEmail())
        return nullptr;
    if (equalsContentType(type))
        return this;
    int n = m_subParts.getSize();
    for (int i = 0; i < n; ++i) {
        Email2 *p = getPart(i);
        Email2 *hit = p ? p->findContentType(type) : nullptr;
        if (hit)
            return hit;
    }
    return nullptr;
}

// ---------------------------------------------------------------------------------------------
// Shared state

int Email2::get_charset_codepage() const
{
    return (isValidEmail() && m_common) ? m_common->m_charset.getCodePage() : 0;
}

const char *Email2::get_charset_name() const
{
    return (isValidEmail() && m_common) ? m_common->m_charset.getName() : "";
}

void Email2::use_codepage(int cp)
{
    // Zero is what get_charset_codepage returns when there is nothing to report, so it is ignored
    // here and does not overwrite the charset. The charset lies in the common, so a change through
    // one node holds for the whole tree.
    if (isValidEmail() && m_common && cp != 0)
        m_common->m_charset.setByCodePage(cp);
}

void Email2::setSendSigned(bool b)
{
    // The switch lies in the common, so it applies to the whole tree whichever node it is set on.
    if (isValidEmail() && m_common)
        m_common->m_sendSigned = b;
}

void Email2::setSendEncrypted(bool b)
{
    if (isValidEmail() && m_common)
        m_common->m_sendEncrypted = b;
}

bool Email2::getReceivedSigned() const
{
    if (!isValidEmail() || !m_common)
        return false;
    const StringBuffer &mt = m_contentType.m_mediaType;
    // The count covers signatures already recorded by accumulateSecurityInfo; the media type
    // covers a node that still carries its signature type with nothing recorded.
    return m_common->m_numSigned > 0 || mt.containsSubstringNoCase("pkcs7-signature") ||
           mt.equals("application/pkcs7");
}

bool Email2::getReceivedEncrypted() const
{
    if (!isValidEmail() || !m_common)
        return false;
    return m_common->m_numEncrypted > 0 || m_contentType.m_mediaType.containsSubstringNoCase("pkcs7-mime");
}

void Email2::accumulateSecurityInfo(bool secured, bool sigsValid, bool decrypted, int nSigned, int nEncrypted)
{
    if (!isValidEmail() || !m_common || !secured)
        return;
    _vmEmailCommon &c = *m_common;
    // The first result sets the flag and later ones can only lower it. One valid signature gives
    // true with a count of 1, a second, invalid one gives false, and a third, valid one leaves it
    // false. The counts are raised after both tests, because zero is what marks the first result.
    if (c.m_numSigned == 0)
        c.m_allSigsValid = sigsValid;
    else if (!sigsValid)
        c.m_allSigsValid = false;
    if (c.m_numEncrypted == 0)
        c.m_allDecrypted = decrypted;
    else if (!decrypted)
        c.m_allDecrypted = false;
    c.m_numSigned += nSigned;
    c.m_numEncrypted += nEncrypted;
}

// ---------------------------------------------------------------------------------------------
// Cloning and sizes

Email2 *Email2::cloneOnto(_vmEmailCommon &common, bool shareLargeBodies, LogBase &log)
{
    Email2 *e = createNewObject0(common);
    if (!e)
        return nullptr;
    const StringBuffer &mt = m_contentType.m_mediaType;
    // For images and PDFs the copy is handed a pointer to this node's bytes instead of appending
    // them. Pass true only where the source tree outlives the copy with its bodies unchanged.
    if (shareLargeBodies && (mt.beginsWith("image/") || mt.beginsWith("application/pdf")) && m_body.getSize())
        e->m_body.borrowData(m_body.getData2(), m_body.getSize());
    else
        e->m_body.append(m_body);
    e->m_header.copyMimeHeaderFrom(m_header);
    e->m_disposition.setString(m_disposition);
    e->m_encoding.setString(m_encoding);
    e->m_contentId.setString(m_contentId);
    e->m_filename.setString(m_filename);
    e->m_contentType.copyFrom(m_contentType);
    e->m_attachCodePage = m_attachCodePage;
    e->m_fromAddr.copyEmailAddress(m_fromAddr);
    for (int kind = kTo; kind <= kBcc; ++kind) {
        const ExtPtrArray *src = recipList(kind);
        for (int i = 0; i < src->getSize(); ++i) {
            _vmEmailAddress *a = static_cast<_vmEmailAddress *>(src->elementAt(i));
            _vmEmailAddress *b = a ? _vmEmailAddress::createNewObject() : nullptr;
            // Empty slots in the source list are skipped, so the copied list holds addresses only
            // and may be shorter.
            if (!b)
                continue;
            b->copyEmailAddress(*a);
            e->recipList(kind)->appendPtr(b);
        }
    }
    e->m_date.copyFrom(m_date);
    for (int i = 0; i < m_subParts.getSize(); ++i) {
        Email2 *p = getPart(i);
        Email2 *q = p ? p->cloneOnto(common, shareLargeBodies, log) : nullptr;
        if (q)
            e->m_subParts.appendPtr(q);
    }
    return e;
}

Email2 *Email2::clone_v3(bool shareLargeBodies, LogBase &log)
{
    if (!isValidEmail())
        return nullptr;
    LogContextExitor ctx(log, "clone_v3", log.m_verboseLogging);
    _vmEmailCommon *c = _vmEmailCommon::createNewObject();
    if (!c)
        return nullptr;
    // Held until the root of the copy has its own reference, so that the decRefCount below frees
    // the common only if no node was created. The copy gets a separate common so that changing its
    // charset or send switches leaves the source alone.
    c->incRefCount();
    if (m_common)
        c->copyFrom(*m_common);
    Email2 *e = cloneOnto(*c, shareLargeBodies, log);
    c->decRefCount();
    return e;
}

unsigned Email2::getEmailSize()
{
    if (!isValidEmail())
        return 0;
    StringBuffer v;
    // A header-only e-mail does not hold its full content, so the size is read from the VMZ-Size
    // field instead of being computed from the parts at hand.
    if (m_header.getMimeFieldUtf8("VMZ-HeaderOnly", v) && v.getSize()) {
        v.clear();
        m_header.getMimeFieldUtf8("VMZ-Size", v);
        return v.uintValue();
    }
    unsigned size = m_header.getMimeHeaderSize() + 4;
    size += m_encoding.equalsIgnoreCase("base64") ? ContentCoding::computeBase64Size(m_body.getSize(), 76)
                                                  : m_body.getSize();
    unsigned blen = m_contentType.m_boundary.getSize();
    int n = m_subParts.getSize();
    for (int i = 0; i < n; ++i) {
        Email2 *p = getPart(i);
        // With a boundary of 20 characters each part costs 24 bytes on top of its own size, and
        // the end adds 26 once: two parts add 2 * 24 + 26 = 74. A node without parts adds nothing
        // here.
        if (p)
            size += blen + 4 + p->getEmailSize();
    }
    if (n > 0)
        size += blen + 6;
    return size;
}

unsigned Email2::getSendCost()
{
    if (!isValidEmail() || !m_common)
        return 0;
    unsigned cost = m_body.getSize() + m_header.getSendCost();
    for (int i = 0; i < m_subParts.getSize(); ++i) {
        Email2 *p = getPart(i);
        if (p)
            cost += p->getSendCost();
    }
    if (m_common->m_sendSigned)
        cost += 2000;
    // Dividing by 0.8 in whole numbers, after the signing surcharge: a single node of 8000 bytes
    // with both switches on goes to 10000 and then to 12500.
    if (m_common->m_sendEncrypted)
        cost = cost * 100 / 80;
    return cost;
}

Email2 *Email2::cloneAndReplace_v3(bool shareLargeBodies, ExtPtrArray &pairs, LogBase &log)
{
    LogContextExitor ctx(log, "cloneAndReplace", log.m_verboseLogging);
    Email2 *e = clone_v3(shareLargeBodies, log);
    if (e)
        e->replaceStrings(pairs, log);
    return e;
}

// Applies the pairs in order to the body, header and addresses, then does the same in each part. A
// later pair sees the result of an earlier one: with A to B and then B to C, an A ends up as C.
void Email2::replaceStrings(ExtPtrArray &pairs, LogBase &log)
{
    if (!isValidEmail() || pairs.getSize() == 0)
        return;
    LogContextExitor ctx(log, "replaceStrings", log.m_verboseLogging);
    for (int p = 0; p < pairs.getSize(); ++p) {
        StringPair *sp = static_cast<StringPair *>(pairs.elementAt(p));
        // An empty key has nothing to search for, so the pair is skipped.
        if (!sp || !*sp->getKey())
            continue;
        // Only text bodies are searched; replacing bytes in an image or archive would damage it.
        // The body is written back only when something was replaced.
        if (m_contentType.m_mediaType.beginsWithIgnoreCase("text")) {
            StringBuffer body;
            body.appendN((const char *)m_body.getData2(), m_body.getSize());
            if (body.replaceAllOccurances(sp->getKey(), sp->getValue())) {
                m_body.clear();
                m_body.append(body.getString(), body.getSize());
            }
        }
        m_header.replacePattern(sp->getKey(), sp->getValue(), log);
        m_fromAddr.replaceString(sp->getKey(), sp->getValue());
        for (int kind = kTo; kind <= kBcc; ++kind) {
            ExtPtrArray *list = recipList(kind);
            for (int i = 0; i < list->getSize(); ++i) {
                _vmEmailAddress *a = static_cast<_vmEmailAddress *>(list->elementAt(i));
                if (a)
                    a->replaceString(sp->getKey(), sp->getValue());
            }
        }
    }
    for (int i = 0; i < m_subParts.getSize(); ++i) {
        Email2 *c = getPart(i);
        if (c)
            c->replaceStrings(pairs, log);
    }
}

} // namespace velmora
