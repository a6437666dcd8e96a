// MIME header: lookups, editing and the writers (see MimeHeader.h). Parsing is in
// MimeHeaderParse.cpp.
#include "mime/MimeHeader.h"

#include <string.h>

#include <new>

#include "mime/ContentType.h"
#include "mime/EmailAddress.h"
#include "xml/ClsXml.h"

namespace velmora {

MimeHeader::MimeHeader() : m_detectedCodePage(0), m_allowHeaderFolding(true), m_headerMagic(kHeaderMagic)
{
    m_fields.m_ownsObjects = true;
}

MimeHeader::~MimeHeader()
{
    m_fields.removeAllObjects();
    m_headerMagic = 0;
}

MimeHeader *MimeHeader::createNewObject()
{
    return new (std::nothrow) MimeHeader();
}

// ---------------- Lookup ----------------

MimeField *MimeHeader::getMimeField(int index) const
{
    MimeField *f = (MimeField *)m_fields.elementAt(index);
    return f && f->isValidField() ? f : nullptr;
}

bool MimeHeader::getFieldNameUtf8(int index, StringBuffer &out) const
{
    MimeField *f = getMimeField(index);
    return f && out.append(f->m_mfName);
}

bool MimeHeader::getFieldValueUtf8(int index, StringBuffer &out) const
{
    MimeField *f = getMimeField(index);
    return f && out.append(f->m_value);
}

MimeField *MimeHeader::getMimeFieldByName(const char *name) const
{
    if (!isValidHeader() || !name || !*name)
        return nullptr;
    const size_t len = strlen(name);
    for (int i = 0; i < m_fields.getSize(); ++i) {
        MimeField *f = getMimeField(i);
        if (f && f->nameEquals(name, len))
            return f;
    }
    return nullptr;
}

bool MimeHeader::getMimeFieldUtf8(const char *name, StringBuffer &out) const
{
    MimeField *f = getMimeFieldByName(name);
    return f && out.append(f->m_value);
}

bool MimeHeader::getMimeFieldUtf8_2(const char *name, unsigned nameLen, StringBuffer &out) const
{
    if (!name || !nameLen)
        return false;
    StringBuffer n;
    n.appendN(name, nameLen);
    return getMimeFieldUtf8(n.getString(), out);
}

MimeField *MimeHeader::getMimeFieldStartingWith(const char *name, const char *prefix, StringBuffer &out) const
{
    if (!name || !*name)
        return nullptr;
    for (int i = 0; i < m_fields.getSize(); ++i) {
        MimeField *f = getMimeField(i);
        if (f && f->nameEquals(name) && f->m_value.beginsWith(prefix ? prefix : "")) {
            out.append(f->m_value);
            return f;
        }
    }
    return nullptr;
}

bool MimeHeader::hasFieldWithValueIgnoreCaseUtf8(const char *name, const char *value) const
{
    if (!name || !*name)
        return false;
    for (int i = 0; i < m_fields.getSize(); ++i) {
        MimeField *f = getMimeField(i);
        if (f && f->nameEquals(name) && f->m_value.equalsIgnoreCase(value))
            return true;
    }
    return false;
}

bool MimeHeader::hasHeaderMatchingUtf8(const char *name, const char *pattern, bool caseInsensitive) const
{
    if (!name || !*name || !pattern)
        return false;
    for (int i = 0; i < m_fields.getSize(); ++i) {
        MimeField *f = getMimeField(i);
        if (f && f->nameEquals(name) && f->m_value.matches(pattern, !caseInsensitive))
            return true;
    }
    return false;
}

bool MimeHeader::getSubFieldUtf8(const char *name, const char *attribute, StringBuffer &out) const
{
    out.clear();
    MimeField *f = getMimeFieldByName(name);
    if (!f || !attribute || !*attribute || !f->m_value.containsSubstringNoCase(attribute))
        return false;
    ExtPtrArraySb pieces;
    pieces.m_ownsObjects = true;
    f->m_value.split(pieces, ';', true, true);
    for (int i = 0; i < pieces.getSize(); ++i) {
        StringBuffer *p = pieces.sbAt(i);
        if (!p || !p->containsChar('='))
            continue;
        StringBuffer an, av;
        p->splitAttrValue(an, av, true);
        if (an.equalsIgnoreCase(attribute)) {
            av.trim2();
            return out.append(av);
        }
    }
    return false;
}

unsigned MimeHeader::getMimeHeaderSize() const
{
    unsigned n = 0;
    for (int i = 0; i < m_fields.getSize(); ++i) {
        MimeField *f = getMimeField(i);
        if (f)
            n += f->getMimeFieldSize();
    }
    return n;
}

// ---------------- Editing ----------------

void MimeHeader::removeAt(int index)
{
    VelmoraObject::deleteObject(m_fields.removeAt(index));
}

bool MimeHeader::replaceMimeFieldUtf8_a(const char *name, const char *value, bool atFront, bool allowEmpty,
                                        LogBase &log)
{
    if (!isValidHeader() || !name || !*name)
        return false;
    bool remove = !value;
    if (value && !allowEmpty) {
        StringBuffer t(value);
        t.trim2();
        remove = t.getSize() == 0;
    }
    if (remove) {
        removeMimeField(name, true);
        return true;
    }
    MimeField *first = getFirstAndRemoveDuplicates(name);
    if (first)
        return first->setMfContents(name, value, m_control, log);
    return addMimeField(name, value, atFront, log);
}

bool MimeHeader::replaceMimeFieldUtf8(const char *name, const char *value, LogBase &log)
{
    return replaceMimeFieldUtf8_a(name, value, false, false, log);
}

bool MimeHeader::replaceMimeField(const MimeField &field, LogBase &log)
{
    return field.isValidField() &&
           replaceMimeFieldUtf8(field.m_mfName.getString(), field.m_value.getString(), log);
}

bool MimeHeader::addMimeField(const char *name, const char *value, bool atFront, LogBase &log)
{
    if (!isValidHeader() || !value)
        return false;
    MimeField *f = MimeField::createNewObject();
    if (!f)
        return false;
    if (!f->setMfContents(name, value, m_control, log) || !(atFront ? m_fields.insertAt(0, f) : m_fields.appendObject(f))) {
        VelmoraObject::deleteObject(f);
        return false;
    }
    return true;
}

bool MimeHeader::addMimeFieldAllowEmpty(const char *name, const char *value, LogBase &log)
{
    return addMimeField(name, value ? value : "", false, log);
}

bool MimeHeader::appendMimeField(MimeField *field)
{
    return isValidHeader() && field && field->isValidField() && m_fields.appendObject(field);
}

bool MimeHeader::prependMimeField(MimeField *field)
{
    return isValidHeader() && field && field->isValidField() && m_fields.insertAt(0, field);
}

MimeField *MimeHeader::getFirstAndRemoveDuplicates(const char *name)
{
    MimeField *first = nullptr;
    if (!name || !*name)
        return nullptr;
    for (int i = 0; i < m_fields.getSize();) {
        MimeField *f = getMimeField(i);
        if (f && f->nameEquals(name)) {
            if (first) {
                removeAt(i);
                continue;
            }
            first = f;
        }
        ++i;
    }
    return first;
}

template <typename Pred>
void MimeHeader::removeWhere(Pred pred, bool firstOnly)
{
    for (int i = 0; i < m_fields.getSize();) {
        MimeField *f = getMimeField(i);
        if (f && pred(*f)) {
            removeAt(i);
            if (firstOnly)
                return;
            continue;
        }
        ++i;
    }
}

void MimeHeader::removeMimeField(const char *name, bool all)
{
    if (name && *name)
        removeWhere([name](MimeField &f) { return f.nameEquals(name); }, !all);
}

void MimeHeader::removeMimeFieldAtIndex(int index)
{
    if (index >= 0 && index < m_fields.getSize())
        removeAt(index);
}

void MimeHeader::removeHeadersBeginningWith(const char *prefix)
{
    if (prefix && *prefix)
        removeWhere([prefix](MimeField &f) { return f.m_mfName.beginsWithIgnoreCase(prefix); }, false);
}

void MimeHeader::removeHeaderFieldsAfterSig()
{
    removeWhere(
        [](MimeField &f) {
            return !f.nameEquals("Content-Type") && !f.nameEquals("Content-Disposition") &&
                   !f.nameEquals("Content-Transfer-Encoding");
        },
        false);
}

void MimeHeader::removeEmpty()
{
    removeWhere(
        [](MimeField &f) {
            StringBuffer v(f.m_value);
            v.trim2();
            return v.getSize() == 0;
        },
        false);
}

void MimeHeader::moveToBottom(const char *name)
{
    if (!name || !*name)
        return;
    for (int i = 0; i < m_fields.getSize(); ++i) {
        MimeField *f = getMimeField(i);
        if (f && f->nameEquals(name)) {
            m_fields.movePtr(i, -1);
            return;
        }
    }
}

void MimeHeader::collapseMultiple(const char *name, LogBase &log)
{
    (void)log;
    MimeField *first = nullptr;
    int count = 0;
    StringBuffer joined;
    for (int i = 0; i < m_fields.getSize(); ++i) {
        MimeField *f = getMimeField(i);
        if (f && f->nameEquals(name)) {
            if (count++)
                joined.appendChar(',');
            else
                first = f;
            joined.append(f->m_value);
        }
    }
    if (count < 2)
        return;
    first->m_value.takeSb(joined);
    getFirstAndRemoveDuplicates(name);
}

void MimeHeader::replacePattern(const char *pattern, const char *replacement, LogBase &log)
{
    if (!pattern || !*pattern)
        return;
    for (int i = 0; i < m_fields.getSize(); ++i) {
        MimeField *f = getMimeField(i);
        if (f && f->m_value.replaceAllOccurances(pattern, replacement ? replacement : "") && log.m_verboseLogging) {
            StringBuffer msg("updated ");
            msg.append(f->m_mfName);
            msg.append(" to [");
            msg.append(f->m_value);
            msg.append("]");
            log.LogInfo(msg.getString());
        }
    }
}

void MimeHeader::setAllowEncoding(bool flag)
{
    for (int i = 0; i < m_fields.getSize(); ++i) {
        MimeField *f = getMimeField(i);
        if (f)
            f->m_allowEncoding = flag;
    }
}

void MimeHeader::addFrom(const MimeHeader &other, LogBase &log)
{
    if (&other == this)
        return;
    for (int i = 0; i < other.getNumFields(); ++i) {
        MimeField *f = other.getMimeField(i);
        if (f)
            replaceMimeFieldUtf8(f->m_mfName.getString(), f->m_value.getString(), log);
    }
}

bool MimeHeader::copyMimeHeaderFrom(const MimeHeader &other)
{
    if (&other == this)
        return true;
    clear();
    for (int i = 0; i < other.getNumFields(); ++i) {
        MimeField *f = other.getMimeField(i);
        if (!f)
            continue;
        MimeField *c = f->cloneMimeField();
        if (!c || !m_fields.appendObject(c)) {
            VelmoraObject::deleteObject(c);
            return false;
        }
    }
    return true;
}

bool MimeHeader::cloneMimeHeader(const MimeHeader &other)
{
    if (&other == this)
        return true;
    bool ok = copyMimeHeaderFrom(other);
    m_detectedCodePage = other.m_detectedCodePage;
    m_allowHeaderFolding = other.m_allowHeaderFolding;
    m_control.m_httpHeader = other.m_control.m_httpHeader;
    m_control.m_emailHeader = other.m_control.m_emailHeader;
    return ok;
}

bool MimeHeader::copyMimeHeaderFrom2(const MimeHeader &other)
{
    static const char *const kSkip[] = {"Content-Type", "Content-Transfer-Encoding", "Received",
                                        "Message-ID",   "Content-Disposition",       "Content-ID"};
    if (&other == this)
        return true;
    for (int i = 0; i < other.getNumFields(); ++i) {
        MimeField *f = other.getMimeField(i);
        if (!f)
            continue;
        bool skip = hasField(f->m_mfName.getString());
        for (const char *s : kSkip)
            skip = skip || f->nameEquals(s);
        if (skip)
            continue;
        MimeField *c = f->cloneMimeField();
        if (!c || !m_fields.appendObject(c)) {
            VelmoraObject::deleteObject(c);
            return false;
        }
    }
    return true;
}

bool MimeHeader::appendMf_noDupContentType(MimeField *field, LogBase &log)
{
    if (!field || !field->isValidField())
        return false;
    if (!field->nameEquals("Content-Type"))
        return m_fields.appendObject(field);
    MimeField *existing = getMimeFieldByName("Content-Type");
    bool ok = true;
    if (existing) {
        ok = existing->m_value.setString(field->m_value);
        VelmoraObject::deleteObject(field);
    } else {
        existing = field;
        ok = m_fields.appendObject(field);
        if (!ok)
            VelmoraObject::deleteObject(field);
    }
    if (ok && m_control.m_contentType && m_control.m_charset &&
        !(m_control.m_charsetMemo && m_control.m_charsetMemo->recall(existing->m_value, *m_control.m_charset)))
        m_control.m_contentType->loadFromMimeHeaderValue(existing->m_value.getString(), *m_control.m_charset, log);
    return ok;
}

bool MimeHeader::getAddBoundary(StringBuffer &out, LogBase &log)
{
    out.clear();
    if (getSubFieldUtf8("Content-Type", "boundary", out) && out.getSize())
        return true;
    MimeField *ct = getMimeFieldByName("Content-Type");
    if (!ct || !ct->m_value.beginsWithIgnoreCase("multipart"))
        return false;
    if (!BoundaryGen::generateBoundary(out))
        return false;
    StringBuffer v(ct->m_value);
    v.append("; boundary=");
    v.append(out);
    return ct->setMfContents(ct->m_mfName.getString(), v.getString(), m_control, log);
}

void MimeHeader::clear()
{
    m_fields.removeAllObjects();
    m_detectedCodePage = 0;
}

// ---------------- Writing ----------------

int MimeHeader::outputCodePage(int codePage) const
{
    if (codePage == 0)
        codePage = m_detectedCodePage;
    if (codePage == 0 || codePage == 65000)
        codePage = 65001;
    return codePage;
}

bool MimeHeader::getMimeHeader(StringBuffer &out, const char *excludedPrefix, int codePage, bool contentFieldsOnly,
                               LogBase &log)
{
    if (!isValidHeader())
        return false;
    int cp = outputCodePage(codePage);
    StringBuffer line;
    for (int i = 0; i < m_fields.getSize(); ++i) {
        MimeField *f = getMimeField(i);
        if (!f)
            continue;
        if (excludedPrefix && *excludedPrefix && f->m_mfName.beginsWithIgnoreCase(excludedPrefix))
            continue;
        if (contentFieldsOnly && !f->nameEquals("Content-Type") && !f->nameEquals("Content-Transfer-Encoding") &&
            !f->nameEquals("Content-Disposition"))
            continue;
        if (!f->emitMfEncoded(line, cp, m_control, log) || !out.append(line) || !out.append("\r\n"))
            return false;
    }
    while (out.lastChar() == '\n')
        out.shorten(2);
    return true;
}

bool MimeHeader::emitFieldLine(MimeField &field, StringBuffer &out, int codePage, LogBase &log)
{
    if (!m_allowHeaderFolding)
        field.m_allowFolding = false;
    StringBuffer line;
    if (!field.emitMfEncoded(line, codePage, m_control, log))
        return false;
    if (log.m_verboseLogging)
        log.LogDataSb("headerField", line);
    return out.append(line) && out.append("\r\n");
}

bool MimeHeader::emitSpecificMimeHeader(const char *name, StringBuffer &out, int codePage, LogBase &log)
{
    MimeField *f = getMimeFieldByName(name);
    return f && emitFieldLine(*f, out, outputCodePage(codePage), log);
}

bool MimeHeader::emitRemaining(StringBuffer &out, int codePage, const char *const *excluded, size_t n,
                               const char *ctx, LogBase &log)
{
    (void)ctx;
    for (int i = 0; i < m_fields.getSize(); ++i) {
        MimeField *f = getMimeField(i);
        if (!f)
            continue;
        bool skip = false;
        for (size_t k = 0; k < n && !skip; ++k)
            skip = excluded[k] && f->nameEquals(excluded[k]);
        if (!skip && !emitFieldLine(*f, out, codePage, log))
            return false;
    }
    return true;
}

bool MimeHeader::getHttpQuickRequestHdr(StringBuffer &out, const char *verb, int codePage, bool allowGzip,
                                        bool keepContentType, const char *cookieText, LogBase &log)
{
    if (!isValidHeader())
        return false;
    LogContextExitor ctx(log, "getMimeHeaderHttp1", log.m_verboseLogging);
    int cp = outputCodePage(codePage);
    emitSpecificMimeHeader("User-Agent", out, cp, log);
    emitSpecificMimeHeader("Accept", out, cp, log);
    emitSpecificMimeHeader("Accept-Language", out, cp, log);
    if (!emitSpecificMimeHeader("Accept-Encoding", out, cp, log))
        out.append(allowGzip ? "Accept-Encoding: gzip\r\n" : "Accept-Encoding: \r\n");
    emitSpecificMimeHeader("Referer", out, cp, log);
    if (cookieText)
        out.append(cookieText);
    emitSpecificMimeHeader("Connection", out, cp, log);
    emitSpecificMimeHeader("Upgrade-Insecure-Requests", out, cp, log);
    emitSpecificMimeHeader("DNT", out, cp, log);
    const char *excluded[] = {"User-Agent", "Accept", "Accept-Language", "Accept-Encoding", "Referer", "Connection",
                              "Upgrade-Insecure-Requests", "DNT", "Content-Length", "Transfer-Encoding", "Expect",
                              keepContentType ? nullptr : "Content-Type"};
    if (!emitRemaining(out, cp, excluded, sizeof excluded / sizeof excluded[0], "getMimeHeaderHttp1", log))
        return false;
    if (verb && strcmp(verb, "PUT") == 0)
        out.append("Content-Length: 0\r\n");
    return true;
}

bool MimeHeader::getMimeHeaderHttp2(StringBuffer &out, int codePage, bool skipContentType, bool skipContentLength,
                                    bool skipExpect, bool skipTransferEncoding, bool skipContentEncoding,
                                    bool skipContentTransferEncoding, LogBase &log)
{
    if (!isValidHeader())
        return false;
    LogContextExitor ctx(log, "getMimeHeaderHttp2", log.m_verboseLogging);
    int cp = outputCodePage(codePage);
    static const char *const kFirst[] = {"User-Agent", "Accept",  "Accept-Language", "Accept-Encoding",
                                         "Connection", "Upgrade-Insecure-Requests", "DNT"};
    for (const char *n : kFirst)
        emitSpecificMimeHeader(n, out, cp, log);
    const char *excluded[] = {"User-Agent", "Accept", "Accept-Language", "Accept-Encoding", "Connection",
                              "Upgrade-Insecure-Requests", "DNT",
                              skipContentType ? "Content-Type" : nullptr,
                              skipContentLength ? "Content-Length" : nullptr,
                              skipExpect ? "Expect" : nullptr,
                              skipTransferEncoding ? "Transfer-Encoding" : nullptr,
                              skipContentEncoding ? "Content-Encoding" : nullptr,
                              skipContentTransferEncoding ? "Content-Transfer-Encoding" : nullptr};
    for (int i = 0; i < m_fields.getSize(); ++i) {
        MimeField *f = getMimeField(i);
        if (!f)
            continue;
        bool skip = f->nameEquals("Content-Disposition") && f->m_value.getSize() == 0;
        for (const char *e : excluded)
            skip = skip || (e && f->nameEquals(e));
        if (!skip && !emitFieldLine(*f, out, cp, log))
            return false;
    }
    return true;
}

bool MimeHeader::getMimeHeaderHttp3(StringBuffer &out, int codePage, const char *text3, const char *text1,
                                    const char *text2, bool expect, LogBase &log)
{
    if (!isValidHeader())
        return false;
    LogContextExitor ctx(log, "getMimeHeaderHttp2", log.m_verboseLogging);
    int cp = outputCodePage(codePage);
    static const char *const kFirst[] = {"User-Agent", "Accept", "Accept-Language", "Accept-Encoding", "Referer"};
    for (const char *n : kFirst)
        emitSpecificMimeHeader(n, out, cp, log);
    for (const char *t : {text1, text2, text3})
        if (t && *t)
            out.append(t);
    static const char *const kSecond[] = {"Cookie", "DNT", "Connection", "Upgrade-Insecure-Requests"};
    for (const char *n : kSecond)
        emitSpecificMimeHeader(n, out, cp, log);
    if (expect)
        out.append("Expect: 100-continue\r\n");
    const char *excluded[] = {"User-Agent", "Accept", "Accept-Language", "Accept-Encoding", "Referer",
                              "Cookie", "DNT", "Connection", "Upgrade-Insecure-Requests", "Content-Type",
                              "Content-Length", "Transfer-Encoding", expect ? "Expect" : nullptr};
    return emitRemaining(out, cp, excluded, sizeof excluded / sizeof excluded[0], "getMimeHeaderHttp2", log);
}

bool MimeHeader::mimeHeaderToXml(ClsXml &xml, int codePage, ExtPtrArray *bccAddresses, LogBase &log)
{
    if (!isValidHeader())
        return false;
    ClsXml *hdr = xml.newChild("header", "", &log);
    if (!hdr)
        return false;
    int cp = codePage ? codePage : m_detectedCodePage;
    if (cp == 0 || cp == 65000)
        cp = 65001;
    bool ok = true;
    for (int i = 0; i < m_fields.getSize(); ++i) {
        MimeField *f = getMimeField(i);
        if (f)
            ok = f->mimeFieldToXml(*hdr, cp, m_control, log) && ok;
    }
    if (bccAddresses && bccAddresses->getSize()) {
        ClsXml *bcc = hdr->newChild("bcc", "", &log);
        if (bcc) {
            for (int i = 0; i < bccAddresses->getSize(); ++i) {
                _vmEmailAddress *a = (_vmEmailAddress *)bccAddresses->elementAt(i);
                if (a && a->isValidAddr())
                    a->toAddrXml(*bcc, log);
            }
            bcc->deleteSelf();
        }
    }
    hdr->deleteSelf();
    return ok;
}

void MimeHeader::logMimeHeader(LogBase &log) const
{
    LogContextExitor ctx(log, "mimeHeader");
    for (int i = 0; i < m_fields.getSize(); ++i) {
        MimeField *f = getMimeField(i);
        if (f)
            log.LogDataSb(f->m_mfName.getString(), f->m_value);
    }
}

} // namespace velmora
