// E-mail model: the certificate slots of the shared state, small tree and content-field
// accessors, the extension table, body getters in other charsets and in quoted-printable,
// replacing a node's body, and the structure log (see Email2.h).
#include "email/Email2.h"

#include <string.h>

#include "encoding/ContentCoding.h"
#include "encoding/EncodingConvert.h"
#include "foundation/StringHelpers.h"

namespace velmora {

// ---------------------------------------------------------------------------------------------
// Certificate slots (DER bytes until the certificate objects reach this layer)

_vmEmailCertSlots::_vmEmailCertSlots() : m_hasSigningCert(false)
{
    m_signedBy.setOwnsObjects(true);
    m_encryptedBy.setOwnsObjects(true);
    m_encryptCerts.setOwnsObjects(true);
}

_vmEmailCertSlots::~_vmEmailCertSlots()
{
    clear();
}

bool _vmEmailCertSlots::nth(const ExtPtrArray &list, int i, DataBuffer &der)
{
    const DataBuffer *d = static_cast<const DataBuffer *>(list.elementAt(i));
    if (!d)
        return false;
    der.clear();
    return der.append(*d);
}

bool _vmEmailCertSlots::addCopy(ExtPtrArray &list, const DataBuffer &der)
{
    if (der.getSize() == 0)
        return false;
    DataBuffer *d = DataBuffer::createNewObject();
    if (!d)
        return false;
    if (!d->append(der) || !list.appendPtr(d)) {
        delete d;
        return false;
    }
    return true;
}

void _vmEmailCertSlots::copyList(const ExtPtrArray &from, ExtPtrArray &to)
{
    to.removeAllObjects();
    for (int i = 0; i < from.getSize(); ++i) {
        const DataBuffer *d = static_cast<const DataBuffer *>(from.elementAt(i));
        if (d)
            addCopy(to, *d);
    }
}

bool _vmEmailCertSlots::setSigningCert(const DataBuffer &der)
{
    if (der.getSize() == 0)
        return false;
    if (&der == &m_signingCert)
        return true;
    m_signingCert.clear();
    m_hasSigningCert = m_signingCert.append(der);
    return m_hasSigningCert;
}

bool _vmEmailCertSlots::getSigningCert(DataBuffer &der) const
{
    if (!m_hasSigningCert)
        return false;
    der.clear();
    return der.append(m_signingCert);
}

void _vmEmailCertSlots::clear()
{
    m_signedBy.removeAllObjects();
    m_encryptedBy.removeAllObjects();
    m_encryptCerts.removeAllObjects();
    m_signingCert.clear();
    m_hasSigningCert = false;
}

void _vmEmailCertSlots::copyFrom(const _vmEmailCertSlots &other)
{
    if (&other == this)
        return;
    copyList(other.m_signedBy, m_signedBy);
    copyList(other.m_encryptedBy, m_encryptedBy);
    copyList(other.m_encryptCerts, m_encryptCerts);
    m_signingCert.clear();
    m_hasSigningCert = other.m_hasSigningCert && m_signingCert.append(other.m_signingCert);
}

// Through any node: the shared state's slots, "none" without shared state.

int Email2::getNumSignedBy() const
{
    return (isValidEmail() && m_common) ? m_common->m_certs.numSignedBy() : 0;
}

int Email2::getNumEncryptedBy() const
{
    return (isValidEmail() && m_common) ? m_common->m_certs.numEncryptedBy() : 0;
}

bool Email2::getSignedBy(int i, DataBuffer &der) const
{
    return isValidEmail() && m_common && m_common->m_certs.getSignedBy(i, der);
}

bool Email2::getEncryptedBy(int i, DataBuffer &der) const
{
    return isValidEmail() && m_common && m_common->m_certs.getEncryptedBy(i, der);
}

bool Email2::addSignedBy(const DataBuffer &der)
{
    return isValidEmail() && m_common && m_common->m_certs.addSignedBy(der);
}

bool Email2::addEncryptedBy(const DataBuffer &der)
{
    return isValidEmail() && m_common && m_common->m_certs.addEncryptedBy(der);
}

bool Email2::setSigningCert(const DataBuffer &der)
{
    return isValidEmail() && m_common && m_common->m_certs.setSigningCert(der);
}

bool Email2::getSigningCert(DataBuffer &der) const
{
    return isValidEmail() && m_common && m_common->m_certs.getSigningCert(der);
}

bool Email2::addEncryptCert(const DataBuffer &der)
{
    return isValidEmail() && m_common && m_common->m_certs.addEncryptCert(der);
}

bool Email2::setEncryptCert(const DataBuffer &der)
{
    if (!isValidEmail() || !m_common)
        return false;
    m_common->m_certs.clearEncryptCerts();
    return m_common->m_certs.addEncryptCert(der);
}

void Email2::clearEncryptCerts()
{
    if (isValidEmail() && m_common)
        m_common->m_certs.clearEncryptCerts();
}

bool Email2::getEncryptCert(DataBuffer &der) const
{
    return isValidEmail() && m_common && m_common->m_certs.getEncryptCert(der);
}

// ---------------------------------------------------------------------------------------------
// Tree

bool Email2::replacePartAt(int i, Email2 *part)
{
    if (!isValidEmail() || !part || i < 0 || i >= m_subParts.getSize())
        return false;
    m_subParts.removeAt(i);
    return m_subParts.insertAt(i, part);
}

void Email2::swapChildren(Email2 &other)
{
    if (!isValidEmail() || !other.isValidEmail() || &other == this)
        return;
    ExtPtrArray mine;
    mine.transferPtrs(m_subParts);
    m_subParts.transferPtrs(other.m_subParts);
    other.m_subParts.transferPtrs(mine);
}

void Email2::swapContentType(Email2 &other)
{
    if (!isValidEmail() || !other.isValidEmail() || &other == this)
        return;
    _vmContentType mine;
    mine.copyFrom(m_contentType);
    m_contentType.copyFrom(other.m_contentType);
    other.m_contentType.copyFrom(mine);
}

Email2 *Email2::findMultipartEnclosure(int kind, int depth, LogBase &log)
{
    Email2 *found = findMultipartEnclosure(kind, depth);
    if (log.m_verboseLogging) {
        LogContextExitor ctx(log, "findMultipartEnclosure");
        log.LogDataLong("enclosureKind", kind);
        if (found)
            log.LogData("enclosureFound", found->m_contentType.m_mediaType.getString());
        else
            log.LogInfo("No such multipart enclosure found.");
    }
    return found;
}

// ---------------------------------------------------------------------------------------------
// Content fields

namespace {

// value trimmed (and lower-cased when asked) into one setting of the content-type record.
void setTrimmed(StringBuffer &setting, const char *value, bool lower)
{
    StringBuffer v;
    v.setString(value ? value : "");
    if (lower)
        v.toLowerCase();
    v.trim();
    setting.setString(v);
}

} // namespace

void Email2::setContentSubtype(const char *typeParam, LogBase &log)
{
    if (!isValidEmail())
        return;
    setTrimmed(m_contentType.m_typeParam, typeParam, true);
    refreshContentTypeHeader(log);
}

void Email2::setMicalg(const char *micalg, LogBase &log)
{
    if (!isValidEmail())
        return;
    setTrimmed(m_contentType.m_micalg, micalg, false);
    refreshContentTypeHeader(log);
}

void Email2::setContentDisposition1(const char *disposition, LogBase &log)
{
    if (!isValidEmail())
        return;
    StringBuffer filename;
    filename.setString(m_filename);
    setContentDispositionUtf8(disposition, filename.getString(), log);
}

void Email2::setFilenameUtf8(const char *filename, LogBase &log)
{
    if (!isValidEmail())
        return;
    StringBuffer disposition;
    disposition.setString(m_disposition);
    setContentDispositionUtf8(disposition.getString(), filename, log);
}

// The type table holds (media type, extension) pairs and ends with an empty type.
void Email2::getTypeFromExtension(const char *ext, StringBuffer &out)
{
    if (!ext || !*ext)
        return;
    for (int i = 0;; i += 2) {
        const char *type = vmMimeContentType(i);
        const char *e = vmMimeContentType(i + 1);
        if (!type || !*type || !e)
            return;
        if (e[0] == ext[0] && vmStrICmp(e + 1, ext + 1) == 0) {
            out.append(type);
            return;
        }
    }
}

bool Email2::getExtensionFromType(const char *type, StringBuffer &out)
{
    if (!type || !*type)
        return false;
    for (int i = 0;; i += 2) {
        const char *t = vmMimeContentType(i);
        const char *e = vmMimeContentType(i + 1);
        if (!t || !*t || !e)
            return false;
        if (vmStrICmp(t, type) == 0)
            return out.append(e);
    }
}

// ---------------------------------------------------------------------------------------------
// Bodies

namespace {

// UTF-8 text into codePage in place (nothing for 0 or below and 65001); a failed conversion
// leaves the UTF-8.
bool utf8ToCodePage(DataBuffer &text, int codePage)
{
    if (codePage <= 0 || codePage == 65001 || text.getSize() == 0)
        return true;
    EncodingConvert conv;
    DataBuffer out;
    LogNull quiet;
    if (!conv.EncConvert(65001, codePage, text.getData2(), text.getSize(), out, quiet))
        return false;
    text.takeData(out);
    return true;
}

} // namespace

bool Email2::getEffectiveBodyMb(Email2 *top, int codePage, DataBuffer &out) const
{
    (void)top;
    out.clear();
    if (!isValidEmail() || !getEffectiveBodyData(out))
        return false;
    return utf8ToCodePage(out, codePage);
}

bool Email2::getAlternativeBodyData(Email2 *top, int i, DataBuffer &out)
{
    if (!isValidEmail())
        return false;
    ExtPtrArray list;
    enumerateAlternatives(top ? top : this, list);
    Email2 *alt = static_cast<Email2 *>(list.elementAt(i));
    if (!alt || !alt->isValidEmail())
        return false;
    return alt->getEffectiveBodyData(out);
}

bool Email2::getAlternativeBodyMb(Email2 *top, int i, DataBuffer &out, int codePage)
{
    DataBuffer utf8;
    if (!getAlternativeBodyData(top, i, utf8) || !utf8ToCodePage(utf8, codePage))
        return false;
    return out.append(utf8);
}

// The body of that type found as the quoted-printable getters look for it: by type in a
// multipart/alternative, through the first sub-part of another multipart, or the node itself.
bool Email2::bodyQp(Email2 *email, const char *type, StringBuffer &out, LogBase &log)
{
    (void)log;
    Email2 *n = email;
    for (int guard = 0; n && n->isValidEmail() && guard < 64; ++guard) {
        Email2 *hit = nullptr;
        if (n->isMultipartAlternative())
            hit = n->getAlternativeByContentType(type);
        else if (!n->isMultipart())
            hit = n->equalsContentType(type) ? n : nullptr;
        else {
            n = n->getPart(0);
            continue;
        }
        if (!hit)
            return false;
        DataBuffer body;
        hit->getEffectiveBodyData(body);
        ContentCoding coder;
        return coder.encodeQuotedPrintable(body.getData2(), body.getSize(), out);
    }
    return false;
}

bool Email2::getHtmlBodyQP(Email2 *email, StringBuffer &out, StringBuffer &unused, LogBase &log)
{
    (void)unused;
    return bodyQp(email, "text/html", out, log);
}

bool Email2::getPlainTextBodyQP(Email2 *email, StringBuffer &out, StringBuffer &unused, LogBase &log)
{
    (void)unused;
    return bodyQp(email, "text/plain", out, log);
}

bool Email2::replaceEmailBody(Email2 *node, DataBuffer &body, bool isText, int codePage, const char *type,
                              LogBase &log)
{
    if (!node || !node->isValidEmail())
        return false;
    LogContextExitor ctx(log, "replaceBody", log.m_verboseLogging);
    StringBuffer t;
    t.setString(type ? type : "");
    t.toLowerCase();
    t.trim();
    if (t.getSize())
        node->m_contentType.m_mediaType.setString(t);
    if (!isText)
        node->setContentEncodingNonRecursive("base64", log);
    else if (codePage != 0)
        node->setEncodingViaCodePage(codePage, log);
    node->m_contentType.m_formatFlowed = t.equals("text/plain") && !_vmContentType::noFormatFlowed();
    node->refreshContentTypeHeader(log);
    node->m_body.takeData(body);
    return true;
}

// ---------------------------------------------------------------------------------------------
// Diagnostics

void Email2::logEmailStructure(StringBuffer &scratch, LogBase &log)
{
    if (!isValidEmail())
        return;
    scratch.setString(m_contentType.m_mediaType.getSize() ? m_contentType.m_mediaType.getString() : "none");
    scratch.replaceAllOccurances("/", "_");
    LogContextExitor ctx(log, scratch.getString());
    StringBuffer v;
    if (m_header.getMimeFieldUtf8("From", v) && v.getSize())
        log.LogData("From", v.getString());
    v.clear();
    if (getSubjectUtf8(v) && v.getSize())
        log.LogData("Subject", v.getString());
    if (m_encoding.getSize())
        log.LogData("ContentTransferEncoding", m_encoding.getString());
    if (m_filename.getSize())
        log.LogData("Filename", m_filename.getString());
    if (m_contentType.m_ctName.getSize())
        log.LogData("Name", m_contentType.m_ctName.getString());
    log.LogDataLong("bodySize", (long)m_body.getSize());
    for (int i = 0; i < getNumParts(); ++i) {
        Email2 *p = getPart(i);
        if (p)
            p->logEmailStructure(scratch, log);
    }
}

} // namespace velmora
