// MIME entity: tree, tests, header access and content fields (see MimeMessage2.h).
#include "mime/MimeMessage2.h"
#include "mime/Rfc2231Params.h"

#include <string.h>

#include <new>

#include "encoding/ContentCoding.h"

namespace velmora {

// Keeps one MIME entity's header and the fields read from it in step, and manages the entity's
// sub-part tree. The header object is the source for disposition, file name, transfer encoding and
// content id: their setters write the field first and then read it back through cacheDisposition
// or the same trimming steps as cacheAll. Content-Type runs the other way, since its setters
// change the parsed record or the charset and refreshContentTypeHeader then rewrites the field.
// Sub-parts belong to their parent's list until extractPart hands one out.
MimeMessage2::MimeMessage2()
    : m_useMmMessage(false), m_deferContentTypeRefresh(false), m_binarySafeState(0), m_wasReally1252(false),
      m_mimeMagic(kMimeMagic)
{
    // The list deletes its elements, so a part that was added must not also be deleted by the
    // caller.
    m_mimeParts.m_ownsObjects = true;
}

MimeMessage2::~MimeMessage2()
{
    m_mimeParts.removeAllObjects();
    m_mimeMagic = 0;
}

MimeMessage2 *MimeMessage2::createNewObject()
{
    return new (std::nothrow) MimeMessage2();
}

// The charset is not reset here, so newMultipart, which clears first, still passes the earlier
// charset to the Content-Type builder.
void MimeMessage2::clear()
{
    if (!isValidMime())
        return;
    m_mimeHeader.clear();
    m_mimeContentType.clear();
    m_disposition.clear();
    m_filename.clear();
    m_encoding.clear();
    m_contentId.clear();
    m_mimeBody.clear();
    m_signedData.clear();
    m_unwrapFailed = false;
    m_mimeParts.removeAllObjects();
}

MimeMessage2 *MimeMessage2::getPart(int i) const
{
    MimeMessage2 *p = (MimeMessage2 *)m_mimeParts.elementAt(i);
    return p && p->isValidMime() ? p : nullptr;
}

// The null test has to come before part->isValidMime(). After a successful call this entity owns
// the part; when one of the tests refuses it, ownership stays with the caller.
bool MimeMessage2::addPart(MimeMessage2 *part)
{
    return isValidMime() && part && part != this && part->isValidMime() && m_mimeParts.appendObject(part);
}

bool MimeMessage2::addPartInFront(MimeMessage2 *part)
{
    return isValidMime() && part && part != this && part->isValidMime() && m_mimeParts.insertAt(0, part);
}

// Takes the part out of the list without destroying it, so the caller must dispose of it. An index
// out of range gives null.
MimeMessage2 *MimeMessage2::extractPart(int i)
{
    if (!isValidMime() || i < 0 || i >= m_mimeParts.getSize())
        return nullptr;
    return (MimeMessage2 *)m_mimeParts.removeAt(i);
}

void MimeMessage2::removePart(int i)
{
    deleteObject(extractPart(i));
}

bool MimeMessage2::replacePart(int i, MimeMessage2 *part)
{
    if (!isValidMime() || !part || i < 0 || i >= m_mimeParts.getSize())
        return false;
    return m_mimeParts.setAt(i, part);
}

void MimeMessage2::removeSubparts()
{
    if (isValidMime())
        m_mimeParts.removeAllObjects();
}

// Searches in pre-order: this entity first, then each child's whole subtree before the next
// sibling. It recurses once per nesting level and stops at the first match.
MimeMessage2 *MimeMessage2::findByVelmoraObjectId(long long id)
{
    if (!isValidMime())
        return nullptr;
    if (getObjectId() == id)
        return this;
    for (int i = 0; i < getNumParts(); ++i) {
        MimeMessage2 *p = getPart(i);
        MimeMessage2 *f = p ? p->findByVelmoraObjectId(id) : nullptr;
        if (f)
            return f;
    }
    return nullptr;
}

bool MimeMessage2::isMultipart() const
{
    return m_mimeContentType.m_mediaType.beginsWithIgnoreCase("multipart");
}

// OpenPGP signatures share the multipart/signed type and are told apart only by the protocol
// parameter. An entity with no protocol at all still counts as signed here.
bool MimeMessage2::isMultipartSigned() const
{
    return m_mimeContentType.m_mediaType.equalsIgnoreCase("multipart/signed") &&
           !m_mimeContentType.m_protocol.equalsIgnoreCase("application/pgp-signature");
}

bool MimeMessage2::isSignaturePart() const
{
    return m_mimeContentType.m_mediaType.equalsIgnoreCase("application/x-pkcs7-signature") ||
           m_mimeContentType.m_mediaType.equalsIgnoreCase("application/pkcs7-signature");
}

// The value is appended to out, which is not cleared first; when the field is missing, out is left
// untouched.
bool MimeMessage2::getHeaderFieldUtf8(const char *name, StringBuffer &out) const
{
    StringBuffer v;
    if (!m_mimeHeader.getMimeFieldUtf8(name, v))
        return false;
    // Encoded words start with "=?", so values without that mark skip the decoder.
    if (v.containsSubstring("=?")) {
        LogNull quiet;
        ContentCoding::QB_DecodeToUtf8(v, quiet);
    }
    return out.append(v);
}

bool MimeMessage2::getMimeHeader(StringBuffer &out, LogBase &log)
{
    return isValidMime() && m_mimeHeader.getMimeHeader(out, nullptr, m_mimeCharset.getCodePage(), false, log);
}

bool MimeMessage2::addReplaceHeaderFieldUtf8(const char *name, const char *value, LogBase &log)
{
    if (!isValidMime() || !name)
        return false;
    StringBuffer n(name), v(value);
    n.trim2();
    v.trim2();
    if (v.getSize())
        m_mimeHeader.replaceMimeFieldUtf8(n.getString(), v.getString(), log);
    else
        m_mimeHeader.removeMimeField(n.getString(), true);
    // Only these four fields feed the cached content members; a change to Subject, for example,
    // needs no new parse.
    if (n.equalsIgnoreCase("Content-Type") || n.equalsIgnoreCase("Content-Disposition") ||
        n.equalsIgnoreCase("Content-ID") || n.equalsIgnoreCase("Content-Transfer-Encoding"))
        cacheAll(log);
    return true;
}

const char *MimeMessage2::getCharset() const
{
    if (m_mimeContentType.m_mediaType.beginsWithIgnoreCase("text/") ||
        m_mimeContentType.m_mediaType.beginsWithIgnoreCase("message/"))
        return m_mimeCharset.getName();
    return "";
}

// ---------------- Content members ----------------

void MimeMessage2::cacheDisposition(LogBase &log)
{
    m_disposition.clear();
    m_filename.clear();
    StringBuffer v;
    if (!m_mimeHeader.getMimeFieldUtf8("Content-Disposition", v))
        return;
    ParamString ps;
    ps.setString(v.getString(), true);
    StringBuffer t(ps.getString());
    t.removeCharOccurances(' ');
    t.removeCharOccurances('\t');
    const char *p = t.getString();
    const char *semi = strchr(p, ';');
    m_disposition.appendN(p, semi ? (unsigned)(semi - p) : t.getSize());
    m_disposition.toLowerCase();
    if (!semi)
        return;
    p = semi + 1;
    Rfc2231Params extended;
    while (*p) {
        const char *end = strchr(p, ';');
        if (!end)
            end = p + strlen(p);
        StringBuffer piece;
        piece.appendN(p, (unsigned)(end - p));
        // Steps over the ';' when there is one; otherwise p rests on the terminating NUL, which
        // ends the loop.
        p = *end ? end + 1 : end;
        StringBuffer name, value;
        piece.splitAttrValue(name, value, false);
        // Blank removal and splitting work on the text ParamString returned, so a value still in
        // its "<[[" form is given back to it for expansion.
        if (value.beginsWith("<[["))
            ps.expand(value, false);
        // A plain filename wins at once, even over extended pieces already collected.
        if (name.equalsIgnoreCase("filename")) {
            m_filename.setString(value);
            return;
        }
        // Matches filename*, filename*0, filename*1* and the like; the pieces are gathered over
        // the whole loop and joined only after it.
        if (name.beginsWithIgnoreCase("filename*"))
            extended.offer(name, value);
    }
    extended.decodedByName("filename", m_filename, log);
}

void MimeMessage2::cacheAll(LogBase &log)
{
    StringBuffer v;
    m_mimeHeader.getMimeFieldUtf8("Content-Type", v);
    // Must be read before the load below, which is handed m_mimeCharset and may change it.
    const bool bomUnstated = m_mimeCharset.getBomChoice() == _vmCharset::kBomUnstated;
    bool quiet = true;
    m_mimeContentType.loadFromMimeHeaderValue(v.getString(), m_mimeCharset, log, &quiet);
    m_ctCharsetMemo.record(v, m_mimeCharset, quiet, bomUnstated);

    m_contentId.clear();
    v.clear();
    if (m_mimeHeader.getMimeFieldUtf8("Content-ID", v)) {
        v.trim2();
        v.chopAtFirstChar(';');
        m_contentId.setString(v);
    }
    cacheDisposition(log);
    m_encoding.clear();
    v.clear();
    if (m_mimeHeader.getMimeFieldUtf8("Content-Transfer-Encoding", v)) {
        v.chopAtFirstChar(';');
        v.trim2();
        m_encoding.setString(v);
    }
}

void MimeMessage2::refreshContentTypeHeader(LogBase &log)
{
    // While the flag is set, several members can be changed without a rebuild each time; the
    // header keeps its old value until a later refresh.
    if (m_deferContentTypeRefresh)
        return;
    StringBuffer v;
    m_mimeContentType.buildMimeHeaderValue(v, m_mimeCharset, false, false, log);
    if (v.getSize())
        m_mimeHeader.replaceMimeFieldUtf8("Content-Type", v.getString(), log);
    else
        m_mimeHeader.removeMimeField("Content-Type", true);
}

bool MimeMessage2::setContentType(const char *type, bool rebuild, LogBase &log)
{
    if (!isValidMime() || !type)
        return false;
    // An unchanged type returns before parameters are dropped or the header is rebuilt.
    if (m_mimeContentType.m_mediaType.equalsIgnoreCase(type))
        return true;
    StringBuffer t(type);
    t.trim2();
    t.toLowerCase();
    m_mimeContentType.m_mediaType.setString(t);
    // These types have no use for signature or S/MIME parameters, so going from multipart/signed
    // to text/plain drops protocol, micalg and smime-type. Types not listed keep them, and the
    // boundary is kept in either case.
    if (t.beginsWith("image/") || t.beginsWith("text/") || t.equals("application/octet-stream") ||
        t.equals("multipart/mixed") || t.equals("multipart/alternative") || t.equals("multipart/related") ||
        t.equals("message/rfc822")) {
        m_mimeContentType.m_protocol.clear();
        m_mimeContentType.m_micalg.clear();
        m_mimeContentType.m_smimeType.clear();
    }
    if (rebuild)
        refreshContentTypeHeader(log);
    return true;
}

bool MimeMessage2::setCharset(const char *name, LogBase &log)
{
    if (!isValidMime())
        return false;
    int before = m_mimeCharset.getCodePage();
    if (!name || !*name) {
        m_mimeCharset.clear();
    } else {
        // The name is resolved in a temporary, so an unknown name returns false with the present
        // charset intact.
        _vmCharset cs;
        if (!cs.setByName(name))
            return false;
        m_mimeCharset.copy(cs);
    }
    if (m_mimeCharset.getCodePage() != before)
        refreshContentTypeHeader(log);
    return true;
}

bool MimeMessage2::setBoundary(const char *boundary, LogBase &log)
{
    if (!isValidMime())
        return false;
    StringBuffer b(boundary);
    b.trim2();
    if (b.equalsIgnoreCase(m_mimeContentType.m_boundary.getString()))
        return true;
    m_mimeContentType.m_boundary.setString(b);
    refreshContentTypeHeader(log);
    return true;
}

bool MimeMessage2::setContentEncoding(const char *encoding, LogBase &log)
{
    if (!isValidMime())
        return false;
    StringBuffer e(encoding);
    e.trim2();
    if (e.getSize())
        m_mimeHeader.replaceMimeFieldUtf8("Content-Transfer-Encoding", e.getString(), log);
    else
        m_mimeHeader.removeMimeField("Content-Transfer-Encoding", true);
    // Reads the value back with the steps cacheAll uses, so the member matches what a full reload
    // would give: "base64; x" becomes "base64".
    m_encoding.clear();
    StringBuffer v;
    if (m_mimeHeader.getMimeFieldUtf8("Content-Transfer-Encoding", v)) {
        v.chopAtFirstChar(';');
        v.trim2();
        m_encoding.setString(v);
    }
    return true;
}

// Builds the whole field anew, so parameters other than the file name do not survive. With both
// arguments empty the field is removed.
bool MimeMessage2::setContentDisposition(const char *disposition, const char *fileName, LogBase &log)
{
    if (!isValidMime())
        return false;
    StringBuffer d(disposition), f(fileName);
    d.trim2();
    f.trim2();
    if (!d.getSize() && !f.getSize()) {
        m_mimeHeader.removeMimeField("Content-Disposition", true);
        m_disposition.clear();
        m_filename.clear();
        return true;
    }
    StringBuffer v(d);
    if (f.getSize()) {
        v.append("; filename=\"");
        for (unsigned i = 0; i < f.getSize(); ++i) {
            char c = f.getString()[i];
            // Quotes and backslashes are escaped inside the quoted string: a"b is written as
            // filename="a\"b".
            if (c == '"' || c == '\\')
                v.appendChar('\\');
            v.appendChar(c);
        }
        v.appendChar('"');
    }
    m_mimeHeader.replaceMimeFieldUtf8("Content-Disposition", v.getString(), log);
    cacheDisposition(log);
    return true;
}

bool MimeMessage2::setFilenameUtf8(const char *fileName, LogBase &log)
{
    StringBuffer d(m_disposition);
    // A file name needs a disposition to hang on, so "attachment" is supplied when none is set. An
    // empty name keeps the present disposition and drops only the file name.
    if (!d.getSize() && fileName && *fileName)
        d.setString("attachment");
    return setContentDisposition(d.getString(), fileName, log);
}

bool MimeMessage2::newMultipart(const char *type, LogBase &log)
{
    if (!isValidMime())
        return false;
    // Old content goes before the boundary is generated, so a false return from that step leaves
    // the entity emptied, with only its media type set.
    clear();
    m_mimeContentType.m_mediaType.setString(type);
    StringBuffer b;
    if (!BoundaryGen::generateBoundary(b))
        return false;
    m_mimeContentType.m_boundary.setString(b);
    refreshContentTypeHeader(log);
    return true;
}

} // namespace velmora
