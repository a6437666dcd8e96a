// MIME entity: searches of the tree, the S/MIME and 8-bit tests, header helpers and building
// an entity from separate pieces (see MimeMessage2.h).
#include "mime/MimeMessage2.h"

#include <string.h>

#include "encoding/ContentCoding.h"
#include "mime/EmailAddress.h"

namespace velmora {

namespace {

// Compares the whole media type, whereas the child test in getHtmlBodyObject accepts any type that
// contains the name.
bool isHtml(const MimeMessage2 &m)
{
    return m.m_mimeContentType.m_mediaType.equalsIgnoreCase("text/html");
}

// The first sub-part of a multipart/alternative entity that is an HTML body.
MimeMessage2 *htmlOfAlternative(const MimeMessage2 &alt)
{
    // Only direct children count: a multipart child that wraps the HTML is passed over, and so is
    // an HTML part marked as an attachment.
    for (int i = 0; i < alt.getNumParts(); ++i) {
        MimeMessage2 *p = alt.getPart(i);
        if (p && !p->isMultipart() && !p->isAttachment() && isHtml(*p))
            return p;
    }
    return nullptr;
}

// Every S/MIME test below starts here, so a multipart/signed entity is never signed data in this
// sense; containsSignedParts checks for it separately.
bool isPkcs7Mime(const MimeMessage2 &m)
{
    return m.m_mimeContentType.m_mediaType.equalsIgnoreCase("application/pkcs7-mime") ||
           m.m_mimeContentType.m_mediaType.equalsIgnoreCase("application/x-pkcs7-mime");
}

// GroupWise marks signed data only by the third byte of the body.
bool groupWiseSigned(const MimeMessage2 &m)
{
    // The size test must come first because the third byte is read by index; a shorter body counts
    // as unsigned.
    if (m.getMimeBodyDb().getSize() < 3 || m.getMimeBodyDb().getData2()[2] != '2')
        return false;
    StringBuffer mailer;
    m.m_mimeHeader.getMimeFieldUtf8("X-Mailer", mailer);
    return mailer.containsSubstring("GroupWise");
}

} // namespace

// Depth-first and in document order, testing each child before its descendants. The entity itself
// is not tested, so a root of this type yields only a nested match or null.
MimeMessage2 *MimeMessage2::findMultipartRelated()
{
    for (int i = 0; i < getNumParts(); ++i) {
        MimeMessage2 *p = getPart(i);
        if (!p)
            continue;
        if (p->m_mimeContentType.m_mediaType.equals("multipart/related"))
            return p;
        if (MimeMessage2 *f = p->findMultipartRelated())
            return f;
    }
    return nullptr;
}

// Like findMultipartRelated, this skips the entity it is called on, but it descends only into
// multipart children and can report the holder of the match.
MimeMessage2 *MimeMessage2::findContentType(MimeMessage2 **parent, const char *type)
{
    if (!type)
        return nullptr;
    for (int i = 0; i < getNumParts(); ++i) {
        MimeMessage2 *p = getPart(i);
        if (!p)
            continue;
        if (p->m_mimeContentType.m_mediaType.equalsIgnoreCase(type)) {
            // The recursion hands the same pointer down, so this is the direct holder of the
            // match, not the entity where the search began. When nothing matches, *parent keeps
            // its old value.
            if (parent)
                *parent = this;
            return p;
        }
        if (p->isMultipart())
            if (MimeMessage2 *f = p->findContentType(parent, type))
                return f;
    }
    return nullptr;
}

// Looks for HTML in a fixed order: the entity's own alternatives, the entity itself if it has no
// parts, its direct children, then the first multipart child.
MimeMessage2 *MimeMessage2::getHtmlBodyObject()
{
    if (!isValidMime())
        return nullptr;
    if (isMultipartAlternative())
        return htmlOfAlternative(*this);
    if (!getNumParts())
        return isHtml(*this) ? this : nullptr;
    for (int i = 0; i < getNumParts(); ++i) {
        MimeMessage2 *p = getPart(i);
        if (!p)
            continue;
        // The first alternative child decides the search: its result is returned even when it is
        // null, and later siblings are not looked at.
        if (p->isMultipartAlternative())
            return p->getHtmlBodyObject();
        if (p->m_mimeContentType.m_mediaType.containsSubstringNoCase("text/html"))
            return p;
    }
    // A second pass lets direct HTML win over nested HTML. For mixed[related[html], html] the
    // first pass has already returned the second child.
    for (int i = 0; i < getNumParts(); ++i) {
        MimeMessage2 *p = getPart(i);
        if (p && p->isMultipart())
            return p->getHtmlBodyObject();
    }
    return isHtml(*this) ? this : nullptr;
}

// Follows first children down to an alternative or a leaf and ignores siblings, so mixed[plain,
// html] gives false here although getHtmlBodyObject finds the HTML. The body is appended to
// whatever out already holds.
bool MimeMessage2::getHtmlBody(DataBuffer &out)
{
    MimeMessage2 *m = this;
    while (m && !m->isMultipartAlternative() && m->getNumParts() > 0)
        m = m->getPart(0);
    if (!m)
        return false;
    MimeMessage2 *h = m->isMultipartAlternative() ? htmlOfAlternative(*m) : (isHtml(*m) ? m : nullptr);
    return h && out.append(h->m_mimeBody);
}

// In an appledouble entity the Macintosh header part comes first and the file data second, hence
// index 1.
MimeMessage2 *MimeMessage2::getAppleDoubleAttachment()
{
    if (!m_mimeContentType.m_mediaType.equalsIgnoreCase("multipart/appledouble"))
        return nullptr;
    return extractPart(1);
}

bool MimeMessage2::takeMimeMessage(MimeMessage2 &other, LogBase &)
{
    // Taking from itself is refused, since clear() would wipe the source before anything was
    // copied.
    if (!isValidMime() || !other.isValidMime() || &other == this)
        return false;
    clear();
    m_mimeContentType.copyFrom(other.m_mimeContentType);
    m_disposition.setString(other.m_disposition);
    m_filename.setString(other.m_filename);
    m_encoding.setString(other.m_encoding);
    m_contentId.setString(other.m_contentId);
    bool ok = m_mimeHeader.copyMimeHeaderFrom(other.m_mimeHeader) && m_mimeBody.append(other.m_mimeBody);
    // Header fields and body are copied, but the sub-parts are moved. The transfer is evaluated
    // before ok, so it runs even when the header or body copy failed.
    return m_mimeParts.transferPtrs(other.m_mimeParts) && ok;
}

// Copies by writing the entity out as MIME text and parsing that again. A parse that fails, or
// that hits a limit, deletes the new object; otherwise it passes to the caller.
MimeMessage2 *MimeMessage2::cloneMimeMessage(LogBase &log)
{
    DataBuffer text;
    if (!getMimeTextDb(text, false, log))
        return nullptr;
    MimeMessage2 *m = createNewObject();
    if (m && !m->loadMimeCompleteDb(text, log)) {
        deleteObject(m);
        return nullptr;
    }
    return m;
}

bool MimeMessage2::isSignedData() const
{
    if (!isPkcs7Mime(*this))
        return false;
    return m_mimeContentType.m_smimeType.equalsIgnoreCase("signed-data") ||
           m_mimeContentType.m_protocol.containsSubstringNoCase("signature") || groupWiseSigned(*this);
}

// Enveloped is the default for a pkcs7 type: with no smime-type parameter and no GroupWise mark,
// the entity counts as enveloped.
bool MimeMessage2::isEnvelopedData() const
{
    return isPkcs7Mime(*this) && !m_mimeContentType.m_smimeType.equalsIgnoreCase("signed-data") &&
           !groupWiseSigned(*this);
}

// For pkcs7 types this is the exact opposite of isSignedData: a protocol containing "signature"
// makes the entity signed and not encrypted, while isEnvelopedData alone may still say true.
bool MimeMessage2::isSmimeEncrypted() const
{
    return isEnvelopedData() && !m_mimeContentType.m_protocol.containsSubstringNoCase("signature");
}

bool MimeMessage2::containsSignedParts() const
{
    if (isMultipartSigned() || isSignedData())
        return true;
    for (int i = 0; i < getNumParts(); ++i)
        if (MimeMessage2 *p = getPart(i))
            if (p->containsSignedParts())
                return true;
    return false;
}

bool MimeMessage2::containsEncryptedParts() const
{
    if (isSmimeEncrypted())
        return true;
    for (int i = 0; i < getNumParts(); ++i)
        if (MimeMessage2 *p = getPart(i))
            if (p->containsEncryptedParts())
                return true;
    return false;
}

// Tests this entity before its parts and reports the charset of the first match; charset is left
// untouched when the result is false.
bool MimeMessage2::find8bitInfo(StringBuffer &charset) const
{
    const StringBuffer &t = m_mimeContentType.m_mediaType;
    bool text = t.beginsWithIgnoreCase("text/") || t.equalsIgnoreCase("application/xml") ||
                t.equalsIgnoreCase("application/json");
    if (text && (m_encoding.equalsIgnoreCase("8bit") || m_encoding.equalsIgnoreCase("binary")) &&
        m_mimeCharset.getCodePage() && !m_mimeBody.is7bit(5000)) {
        charset.setString(m_mimeCharset.getName());
        return true;
    }
    for (int i = 0; i < getNumParts(); ++i)
        if (MimeMessage2 *p = getPart(i))
            if (p->find8bitInfo(charset))
                return true;
    return false;
}

bool MimeMessage2::needsCData(const char *text)
{
    // Text that already holds both CDATA markers is not to be wrapped again, so it gives false, as
    // null does.
    if (!text || (strstr(text, "<![CDATA[") && strstr(text, "]]>")))
        return false;
    return strpbrk(text, "\n\t&><") != nullptr;
}

bool MimeMessage2::getHeaderFieldUtf8_2(const char *name, bool decode, StringBuffer &out) const
{
    if (decode)
        return getHeaderFieldUtf8(name, out);
    return m_mimeHeader.getMimeFieldUtf8(name, out);
}

bool MimeMessage2::getHeaderFieldValue(int i, bool decode, StringBuffer &out) const
{
    StringBuffer v;
    if (!m_mimeHeader.getFieldValueUtf8(i, v))
        return false;
    // "=?" opens an encoded word, so values without it skip the decoder. The decoder's messages go
    // to a null log and its result is not checked.
    if (decode && v.containsSubstring("=?")) {
        LogNull quiet;
        ContentCoding::QB_DecodeToUtf8(v, quiet);
    }
    return out.append(v);
}

void MimeMessage2::removeHeaderField(const char *name, bool all, LogBase &log)
{
    m_mimeHeader.removeMimeField(name, all);
    StringBuffer n(name);
    // These headers are mirrored in fields such as m_mimeContentType and m_encoding, which would
    // keep the removed values without a fresh cacheAll.
    if (n.equalsIgnoreCase("Content-Type") || n.equalsIgnoreCase("Content-Disposition") ||
        n.equalsIgnoreCase("Content-ID") || n.equalsIgnoreCase("Content-Transfer-Encoding"))
        cacheAll(log);
}

bool MimeMessage2::getEmailAddresses(const char *fieldName, ExtPtrArray &list, LogBase &log) const
{
    StringBuffer raw;
    if (!m_mimeHeader.getMimeFieldUtf8(fieldName, raw))
        return false;
    // The caller's list may already hold addresses; only those added by this call are decoded.
    // Decoding after the split keeps a comma inside an encoded name from dividing an address.
    int before = list.getSize();
    bool ok = _vmEmailAddress::parseAndLoadList(raw.getString(), list, 0, log);
    for (int i = before; i < list.getSize(); ++i) {
        _vmEmailAddress *a = (_vmEmailAddress *)list.elementAt(i);
        if (a && a->m_name.containsSubstringUtf8("=?"))
            ContentCoding::QB_DecodeToUtf8(a->m_name.getUtf8Sb_rw(), log);
    }
    return ok;
}

bool MimeMessage2::loadMime(const char *headerText, const unsigned char *body, unsigned bodyLen,
                            ExtPtrArray &subParts, bool bodyIsUtf8, LogBase &log)
{
    if (!isValidMime())
        return false;
    clear();
    m_mimeHeader.loadMimeHeaderText(headerText, nullptr, 0, nullptr, log);
    // The cached type, charset and encoding steer everything below, so they must be read from the
    // new header first.
    cacheAll(log);
    const StringBuffer &type = m_mimeContentType.m_mediaType;
    if ((type.containsSubstring("image/") || type.containsSubstring("audio/") || type.containsSubstring("video/") ||
         type.containsSubstring("application/")) &&
        m_mimeCharset.getCodePage()) {
        m_mimeCharset.clear();
        refreshContentTypeHeader(log);
    }
    bool isText = type.containsSubstring("text/") || type.containsSubstring("application/xml");
    if (!body)
        bodyLen = 0;
    if (bodyIsUtf8) {
        _vmCharset cs;
        // Code page 1200 is UTF-16, and "=00" is a zero byte in quoted-printable. Only a body
        // showing that sign is taken as UTF-16; any other is taken as UTF-8 (65001).
        bool u16 = m_mimeCharset.getCodePage() == 1200 && bodyLen &&
                   DataBuffer::findBytes2(body, bodyLen, (const unsigned char *)"=00", 3) != nullptr;
        cs.setByCodePage(u16 ? 1200 : 65001);
        setMimeBodyByEncoding(m_encoding.getString(), body, bodyLen, cs, isText, true, log);
    } else {
        setMimeBodyByEncoding(m_encoding.getString(), body, bodyLen, m_mimeCharset, isText, false, log);
    }
    for (int i = 0; i < subParts.getSize(); ++i) {
        MimeMessage2 *p = (MimeMessage2 *)subParts.elementAt(i);
        // The entity takes over the caller's parts. One that cannot be appended is deleted here,
        // because the list that held it is emptied next.
        if (p && p->isValidMime() && !m_mimeParts.appendObject(p))
            deleteObject(p);
    }
    subParts.removeAll();
    return true;
}

} // namespace velmora
