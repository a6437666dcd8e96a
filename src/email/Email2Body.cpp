// E-mail model: content fields, transfer encodings, alternatives, restructuring, the charset
// choice and body placement (see Email2.h).
#include "email/Email2.h"

#include <string.h>

#include <functional>

#include "encoding/EncodingConvert.h"
#include "encoding/HtmlHelp.h"
#include "encoding/UnicodeInfo.h"
#include "system/Psdk.h"
#include "system/VelmoraUuid.h"

namespace velmora {

namespace {

// Whether the UTF-8 text converts into the code page without loss.
bool convertsInto(const DataBuffer &utf8, int cp, LogBase &log)
{
    // UTF-8 and both UTF-16 byte orders can represent whatever valid UTF-8 text holds, so these
    // three code pages are answered without a trial conversion.
    if (cp == 65001 || cp == 1200 || cp == 1201)
        return true;
    EncodingConvert conv;
    DataBuffer out;
    // A text that does not fit is an ordinary answer here, not an error, so the trial runs against
    // a silent log and the caller's log stays clear of conversion messages.
    LogNull quiet;
    (void)log;
    bool ok = conv.EncConvert(65001, cp, utf8.getData2(), utf8.getSize(), out, quiet);
    // Both signals count: a conversion can hand back output and still have flagged an error on the
    // way, and that is treated as loss.
    return ok && !conv.hadError();
}

// The code page the text is written in when cp is chosen for it, 0 when it does not fit. The
// 28591 table also takes windows-1252's own characters, which an iso-8859-1 reader sees as
// control characters: text that uses them is windows-1252, so 1252 is answered for it.
int fittingCodePage(const DataBuffer &utf8, int cp, LogBase &log)
{
    // A code page of 0 means that no charset is known, and it is answered before a conversion is
    // tried. Callers can therefore pass the result of a charset lookup or detection straight in.
    if (cp == 0 || !convertsInto(utf8, cp, log))
        return 0;
    return EncodingConvert::latin1WrittenCodePage(cp, utf8.getData2(), utf8.getSize());
}

// Picks the transfer encoding by how many bytes of a typical text would need escaping. In the East
// Asian ranges nearly every character would turn into =XX groups, three characters for one byte,
// so base64 with its 4:3 growth is shorter. For example 932 and 54936 give base64, while 1252 and
// 65001 give quoted-printable, as does 0 for an unknown code page.
const char *encodingForCodePage(int cp)
{
    if (cp == 20127)
        return "7bit";
    if ((cp >= 932 && cp <= 950) || (cp >= 50220 && cp <= 54936))
        return "base64";
    return "quoted-printable";
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Content fields

bool Email2::setContentTypeUtf8(const char *type, const char *name, const char *protocol, const char *micalg,
                                int codePage, const char *boundary, const char *smimeType, const char *typeParam,
                                LogBase &log)
{
    // Rebuilds the whole content type from the arguments. Apart from the media type, what is
    // passed as null or empty ends up empty, so a caller that wants to keep a name or a boundary
    // has to pass it again.
    if (!isValidEmail())
        return false;
    // Copies first: an argument may point into this node's own fields.
    StringBuffer t, nm, pr, mi, bo, sm, tp;
    t.setString(type ? type : "");
    nm.setString(name ? name : "");
    pr.setString(protocol ? protocol : "");
    mi.setString(micalg ? micalg : "");
    bo.setString(boundary ? boundary : "");
    sm.setString(smimeType ? smimeType : "");
    tp.setString(typeParam ? typeParam : "");
    // An empty type means that the present media type is kept, or text/plain if there is none.
    // This has to be read before clear() below wipes the field.
    if (t.getSize() == 0)
        t.setString(m_contentType.m_mediaType.getSize() ? m_contentType.m_mediaType.getString() : "text/plain");
    m_contentType.clear();
    m_contentType.m_formatFlowed = !_vmContentType::noFormatFlowed();
    t.toLowerCase();
    t.trim();
    m_contentType.m_mediaType.setString(t);
    if (tp.getSize() && !t.containsSubstring("multipart")) {
        tp.toLowerCase();
        tp.trim();
        m_contentType.m_typeParam.setString(tp);
    }
    // The charset lives in m_common, not in this node, so setting it here affects the other nodes
    // that share m_common. Hence the restriction to text, message and multipart/signed types. A
    // code page of 0 leaves the charset as it is.
    if (codePage != 0 && m_common &&
        (t.beginsWith("text") || m_contentType.m_typeParam.beginsWith("text") ||
         t.containsSubstring("multipart/signed") || t.beginsWith("message")))
        m_common->m_charset.setByCodePage(codePage);
    nm.trim();
    pr.trim();
    mi.trim();
    sm.trim();
    bo.trim();
    m_contentType.m_ctName.setString(nm);
    m_contentType.m_protocol.setString(pr);
    m_contentType.m_micalg.setString(mi);
    m_contentType.m_smimeType.setString(sm);
    m_contentType.m_boundary.setString(bo);
    // Comes last because the header value is built from the fields assigned above.
    refreshContentTypeHeader(log);
    return true;
}

// Writes the Content-Type header again from m_contentType. Code that changes one of those fields
// directly, as replaceOrAddNonMultipart does with m_formatFlowed, has to call this afterwards or
// the header keeps the old value.
void Email2::refreshContentTypeHeader(LogBase &log)
{
    if (!isValidEmail())
        return;
    StringBuffer value;
    // A text attachment has a charset of its own: the header names m_attachCodePage and not the
    // e-mail charset, since the attached bytes do not follow the charset chosen for the bodies.
    // With a code page of 0, cs stays as constructed.
    if (m_contentType.m_mediaType.beginsWith("text/") && isStrictAttachment(nullptr)) {
        _vmCharset cs;
        if (m_attachCodePage != 0)
            cs.setByCodePage(m_attachCodePage);
        // This changes the stored field and not just the header value, so the attachment stays
        // unflowed for later readers of m_contentType too.
        m_contentType.m_formatFlowed = false;
        m_contentType.buildMimeHeaderValue(value, cs, false, false, log);
    } else {
        _vmCharset cs;
        if (m_common)
            cs.copy(m_common->m_charset);
        m_contentType.buildMimeHeaderValue(value, cs, true, true, log);
    }
    // If nothing could be built, the header that is already there stays in place.
    if (value.getSize())
        m_header.replaceMimeFieldUtf8("Content-Type", value.getString(), log);
}

void Email2::getContentType(StringBuffer &out) const
{
    out.clear();
    if (isValidEmail())
        out.setString(m_contentType.m_mediaType);
}

void Email2::setContentEncodingNonRecursive(const char *enc, LogBase &log)
{
    if (!isValidEmail())
        return;
    // Sets the label alone: m_body is not converted here, neither from the old encoding nor into
    // the new one. A null enc is stored as an empty string.
    m_encoding.setString(enc ? enc : "");
    m_encoding.trim();
    replaceField("Content-Transfer-Encoding", m_encoding.getString(), log);
}

void Email2::setEncodingViaCodePage(int codePage, LogBase &log)
{
    setContentEncodingNonRecursive(encodingForCodePage(codePage), log);
}

void Email2::safeguardBodies(LogBase &log)
{
    // Walks the tree and gives parts whose encoding may not survive a 7-bit transport a
    // quoted-printable or base64 label where the rules below ask for it. Parts that already have
    // one of these two encodings keep it, but their children are still visited.
    if (!isValidEmail())
        return;
    if (!m_encoding.equalsIgnoreCase("quoted-printable") && !m_encoding.equalsIgnoreCase("base64")) {
        int cp = get_charset_codepage();
        const StringBuffer &mt = m_contentType.m_mediaType;
        if (mt.equalsIgnoreCase("text/html")) {
            // For HTML the charset alone decides and the bytes are not looked at: unknown gives
            // quoted-printable, us-ascii changes nothing, and others go through
            // encodingForCodePage, so 1252 gives quoted-printable and 932 gives base64.
            if (cp == 0)
                setContentEncodingNonRecursive("quoted-printable", log);
            else if (cp != 20127)
                setEncodingViaCodePage(cp, log);
        } else if (mt.beginsWithIgnoreCase("text/") || mt.getSize() == 0) {
            // Other text, and a node without a media type, is relabelled if it is declared 8bit or
            // binary, or if its body holds 8-bit bytes. Pure 7-bit text without such a label is
            // left as it is.
            bool eightBit = m_encoding.equalsIgnoreCase("8bit") || m_encoding.equalsIgnoreCase("binary");
            if (eightBit || (!m_body.is7bit(0) && !mt.beginsWithIgnoreCase("multipart"))) {
                if (cp != 0)
                    setEncodingViaCodePage(cp, log);
                else
                    setContentEncodingNonRecursive("quoted-printable", log);
            }
        } else if (m_encoding.equalsIgnoreCase("binary")) {
            // For the remaining types the label "binary" is what triggers a change; a different
            // label outside the two handled above is left alone.
            setContentEncodingNonRecursive("base64", log);
        }
    }
    for (int i = 0; i < m_subParts.getSize(); ++i) {
        Email2 *p = getPart(i);
        if (p)
            p->safeguardBodies(log);
    }
}

void Email2::setContentDispositionUtf8(const char *disposition, const char *filename, LogBase &log)
{
    if (!isValidEmail())
        return;
    StringBuffer d, f;
    d.setString(disposition ? disposition : "");
    f.setString(filename ? filename : "");
    f.trim();
    m_disposition.setString(d);
    m_filename.setString(f);
    StringBuffer value;
    value.append(d);
    // Without a filename the value is the bare disposition. With "attachment" and "a.pdf" it
    // becomes: attachment; filename="a.pdf".
    if (f.getSize()) {
        value.append("; filename=\"");
        value.append(f);
        value.appendChar('"');
    }
    replaceField("Content-Disposition", value.getString(), log);
}

void Email2::setContentId(const char *id, LogBase &log)
{
    if (!isValidEmail())
        return;
    // The id is copied before m_contentId is written, so it may point into that field. It is
    // stored as given: angle brackets are not added here, so the caller supplies them, as
    // generateContentId does.
    StringBuffer v;
    v.setString(id ? id : "");
    m_contentId.setString(v);
    replaceField("Content-ID", v.getString(), log);
}

bool Email2::generateContentId(LogBase &log)
{
    // Builds an id of the form <CID-uuid@host> and stores it through setContentId. If no UUID can
    // be made, it returns false before the existing Content-ID is touched.
    if (!isValidEmail())
        return false;
    StringBuffer id;
    id.append("<CID-");
    if (!VelmoraUuid::appendUuid(id))
        return false;
    StringBuffer host;
    Psdk::getComputerName(host);
    host.toAlphaNumUsAscii();
    // A computer name may have nothing left after the reduction to ASCII letters and digits. The
    // fixed word then keeps the part after the @ from being empty.
    if (host.getSize() == 0)
        host.setString("unknown");
    id.appendChar('@');
    id.append(host);
    id.appendChar('>');
    setContentId(id.getString(), log);
    return true;
}

// ---------------------------------------------------------------------------------------------
// Bodies and alternatives

const Email2 *Email2::effectiveBodyPart(bool *reachedLeaf) const
{
    // Walks down from this node to the part whose body stands for the whole. reachedLeaf becomes
    // true when the walk ends at a node without children; it stays false when a child was picked
    // out of a non-multipart parent or when nothing was found.
    if (reachedLeaf)
        *reachedLeaf = false;
    const Email2 *n = this;
    // The bound of 64 levels ends the walk on extremely deep nesting; the result is then null, as
    // for a missing child.
    for (int guard = 0; n && n->isValidEmail() && guard < 64; ++guard) {
        if (n->isMultipart() && n->getNumParts() > 0) {
            Email2 *first = n->getPart(0);
            Email2 *second = n->getPart(1);
            // The first child is followed unless it does not qualify as a body and the second one
            // does. With an attachment first and a text second, the text is taken; if neither
            // qualifies, the walk stays with the first.
            n = (first && first->isNotAlternativeBody() && second && !second->isNotAlternativeBody()) ? second
                                                                                                     : first;
            continue;
        }
        if (n->getNumParts() == 0) {
            if (reachedLeaf)
                *reachedLeaf = true;
            return n;
        }
        // A node that has children without being a multipart: its first childless child that
        // qualifies as a body is the answer. If there is none, the walk goes on into the first
        // child.
        for (int i = 0; i < n->getNumParts(); ++i) {
            Email2 *c = n->getPart(i);
            if (c && c->getNumParts() == 0 && !c->isNotAlternativeBody())
                return c;
        }
        n = n->getPart(0);
    }
    return nullptr;
}

bool Email2::getEffectiveBodyData(DataBuffer &out) const
{
    // The data is appended, so the caller passes an empty buffer if it wants this body alone.
    // False means that no part was found or that the append failed.
    bool leaf = false;
    const Email2 *n = effectiveBodyPart(&leaf);
    if (!n)
        return false;
    const StringBuffer &mt = n->m_contentType.m_mediaType;
    // A leaf holding binary media has no text to show, so the result is an empty buffer and still
    // a success. The test depends on leaf: a child chosen from a non-multipart parent is returned
    // whatever its type.
    if (leaf && (mt.beginsWith("application") || mt.beginsWith("image") || mt.beginsWith("video") ||
                                  mt.beginsWith("audio"))) {
        out.clear();
        return true;
    }
    return out.append(n->m_body);
}

namespace {

// Keeps one entry per media type, compared without regard to case, and the first one found wins.
// The order in which enumerateAlternatives visits the tree therefore decides which text/plain or
// text/html part callers get. The node must not be null.
void addAlternative(ExtPtrArray &list, Email2 *node)
{
    for (int i = 0; i < list.getSize(); ++i) {
        Email2 *e = static_cast<Email2 *>(list.elementAt(i));
        if (e == node || (e && e->m_contentType.m_mediaType.equalsIgnoreCase(node->m_contentType.m_mediaType)))
            return;
    }
    list.appendPtr(node);
}

} // namespace

// Collects the body versions under this node into list, recursing with the same top. The list
// borrows the nodes: getAlternative returns an element after its list is gone. Containers are
// visited in a deliberate order, because addAlternative drops later parts of a type it already
// has.
void Email2::enumerateAlternatives(Email2 *top, ExtPtrArray &list)
{
    if (!isValidEmail())
        return;
    const StringBuffer &mt = m_contentType.m_mediaType;
    // A starting node with neither a media type nor a disposition counts as a plain body. The test
    // on top keeps untyped nodes deeper in the tree from being counted this way.
    if (this == top && mt.getSize() == 0 && m_disposition.getSize() == 0) {
        addAlternative(list, this);
        return;
    }
    int n = m_subParts.getSize();
    if (isMultipartMixed()) {
        // Structured children come first: related, then alternative, then nested mixed, whatever
        // their order in the message. Loose text children follow after the passes. In a mixed node
        // holding text/plain and then an alternative of plain and HTML, the inner plain part is
        // listed and the outer one is dropped as a duplicate.
        for (int pass = 0; pass < 3; ++pass) {
            for (int i = 0; i < n; ++i) {
                Email2 *c = getPart(i);
                if (c && ((pass == 0 && c->isMultipartRelated()) || (pass == 1 && c->isMultipartAlternative()) ||
                          (pass == 2 && c->isMultipartMixed())))
                    c->enumerateAlternatives(top, list);
            }
        }
        for (int i = 0; i < n; ++i) {
            Email2 *c = getPart(i);
            if (c && !c->isMultipartRelated() && !c->isMultipartAlternative() && !c->isMultipartMixed() &&
                !c->isNotAlternativeBody() && c->m_contentType.m_mediaType.beginsWith("text/"))
                addAlternative(list, c);
        }
        return;
    }
    if (mt.equalsIgnoreCase("multipart/signed")) {
        for (int i = 0; i < n; ++i) {
            Email2 *c = getPart(i);
            // The pkcs7 part is the signature. The first child of another type is the signed
            // content, and the search goes on in that one alone.
            if (c && !c->m_contentType.m_mediaType.containsSubstringNoCase("pkcs7")) {
                c->enumerateAlternatives(top, list);
                return;
            }
        }
        return;
    }
    if (n > 0 && (isMultipartAlternative() || isMultipartRelated())) {
        for (int i = 0; i < n; ++i) {
            Email2 *c = getPart(i);
            if (!c)
                continue;
            if (c->isMultipartAlternative() || c->isMultipartRelated())
                c->enumerateAlternatives(top, list);
            else if (c->isMultipart() || c->isNotAlternativeBody())
                continue;
            else if (c->m_contentType.m_mediaType.beginsWith("text/"))
                addAlternative(list, c);
        }
        // Mixed containers inside an alternative are searched after the direct children, so their
        // texts fill in types that were not found before and do not displace a direct version.
        if (isMultipartAlternative()) {
            for (int i = 0; i < n; ++i) {
                Email2 *c = getPart(i);
                if (c && c->isMultipartMixed())
                    c->enumerateAlternatives(top, list);
            }
        }
        return;
    }
    // Other nodes with children, such as an enclosed message, add nothing; past this point the
    // node is a leaf.
    if (n > 0)
        return;
    if (!isNotAlternativeBody() && mt.beginsWith("text/"))
        addAlternative(list, this);
}

int Email2::getNumAlternatives()
{
    // The list is built anew on each call, here and in getAlternative, so an index holds until the
    // tree is next restructured.
    ExtPtrArray list;
    enumerateAlternatives(this, list);
    return list.getSize();
}

Email2 *Email2::getAlternative(int i)
{
    ExtPtrArray list;
    enumerateAlternatives(this, list);
    return static_cast<Email2 *>(list.elementAt(i));
}

Email2 *Email2::getAlternativeByContentType(const char *type)
{
    ExtPtrArray list;
    enumerateAlternatives(this, list);
    for (int i = 0; i < list.getSize(); ++i) {
        Email2 *e = static_cast<Email2 *>(list.elementAt(i));
        if (e && e->equalsContentType(type))
            return e;
    }
    return nullptr;
}

namespace {

// Follows first children down to an alternative container or a single part. This is narrower than
// getAlternativeByContentType: in a mixed node with a plain part and then an HTML part, asking for
// text/html gives null, because the walk ends at the plain part.
Email2 *findBodyOfType(Email2 *n, const char *type)
{
    for (int guard = 0; n && n->isValidEmail() && guard < 64; ++guard) {
        if (n->isMultipartAlternative())
            return n->getAlternativeByContentType(type);
        if (!n->isMultipart())
            return n->equalsContentType(type) ? n : nullptr;
        n = n->getPart(0);
    }
    return nullptr;
}

} // namespace

Email2 *Email2::findHtmlPart()
{
    return findBodyOfType(this, "text/html");
}

Email2 *Email2::findPlainTextPart()
{
    return findBodyOfType(this, "text/plain");
}

bool Email2::getPlainTextBodyUtf8(StringBuffer &out)
{
    if (!isValidEmail())
        return false;
    DataBuffer db;
    // In a multipart/report the first part is the explanation meant for people; the later parts
    // are machine-readable. The result is appended to out, and a report without parts adds
    // nothing.
    if (isMultipartReport()) {
        Email2 *first = getPart(0);
        if (first)
            first->getEffectiveBodyData(db);
        return out.append(db);
    }
    // A node that is itself plain text answers for itself, without the search through the
    // alternatives. If neither way gives a part, the result is false and out is left as it was.
    Email2 *p = (!isMultipartAlternative() && equalsContentType("text/plain")) ? this
                                                                              : getAlternativeByContentType(
                                                                                    "text/plain");
    if (!p)
        return false;
    p->getEffectiveBodyData(db);
    return out.append(db);
}

bool Email2::getHtmlBodyUtf8(StringBuffer &out)
{
    if (!isValidEmail())
        return false;
    // Works as in getPlainTextBodyUtf8: the node itself if it is HTML, otherwise the text/html
    // entry among its alternatives.
    Email2 *p = (!isMultipartAlternative() && equalsContentType("text/html")) ? this
                                                                             : getAlternativeByContentType(
                                                                                   "text/html");
    if (!p)
        return false;
    DataBuffer db;
    p->getEffectiveBodyData(db);
    return out.append(db);
}

// ---------------------------------------------------------------------------------------------
// Restructuring

bool Email2::convertToMultipartX(const char *multipartType, LogBase &log)
{
    // Turns this node into a container and moves its former content into a new child. The node
    // object stays the same, so pointers to it and its place in the tree remain good, and header
    // fields not touched here stay at this level.
    if (!isValidEmail() || !m_common)
        return false;
    LogContextExitor ctx(log, "convertToMultipartX");
    Email2 *c = createNewObject0(*m_common);
    if (!c)
        return false;
    // The child has to receive the type and the encoding before this node's own are replaced
    // below.
    c->m_contentType.copyFrom(m_contentType);
    c->refreshContentTypeHeader(log);
    c->setContentEncodingNonRecursive(m_encoding.getString(), log);
    // The child now carries the old type, so this asks what the node used to be: a multipart hands
    // over its children, a single part its body.
    if (c->isMultipart())
        c->m_subParts.transferPtrs(m_subParts);
    else
        c->m_body.takeData(m_body);
    // An empty plain-text child is dropped, so a new e-mail without a body becomes an empty
    // container instead of gaining a blank part. The type tested is still the old one, since it
    // changes only further down.
    if (equalsContentType("text/plain") && c->m_body.getSize() == 0 && c->getNumParts() == 0)
        delete c;
    else
        m_subParts.appendPtr(c);
    StringBuffer boundary;
    BoundaryGen::generateBoundary(boundary);
    setContentTypeUtf8(multipartType, nullptr, nullptr, nullptr, 0, boundary.getString(), nullptr, nullptr, log);
    // The encoding described the content that has moved and now stands on the child.
    removeHeaderField("Content-Transfer-Encoding", log);
    return true;
}

bool Email2::addAlternativeEnclosure(LogBase &log)
{
    if (!isValidEmail() || !m_common)
        return false;
    LogContextExitor ctx(log, "addAlternativeEnclosure");
    // A mixed node stays the outer container and gets an empty alternative at index 0, which
    // shifts the former children up by one; addAlternativeBody relies on that shift. A node of
    // another type is wrapped instead.
    if (isMultipartMixed()) {
        Email2 *alt = createEmptyMultipart(*m_common, "multipart/alternative", log);
        if (!alt)
            return false;
        m_subParts.insertAt(0, alt);
        return true;
    }
    return convertToMultipartX("multipart/alternative", log);
}

// Builds a part that is not yet in the tree, so the caller owns it until it is inserted. The bytes
// are taken out of body, which should not be read afterwards.
Email2 *Email2::createNonMultipart(DataBuffer &body, bool isText, int codePage, const char *type, LogBase &log)
{
    if (!isValidEmail() || !m_common)
        return nullptr;
    Email2 *e = createNewObject0(*m_common);
    if (!e)
        return nullptr;
    e->setContentTypeUtf8(type, nullptr, nullptr, nullptr, 0, nullptr, nullptr, nullptr, log);
    if (isText) {
        // With a known code page the encoding follows from it; without one the bytes decide
        // between 7bit and quoted-printable. That check needs body intact, so it comes before
        // takeData.
        if (codePage != 0)
            e->setEncodingViaCodePage(codePage, log);
        else if (!body.is7bit(0))
            e->setContentEncodingNonRecursive("quoted-printable", log);
        else
            e->setContentEncodingNonRecursive("7bit", log);
    } else {
        e->setContentEncodingNonRecursive("base64", log);
    }
    e->m_body.takeData(body);
    return e;
}

// ---------------------------------------------------------------------------------------------
// Charset choice

bool Email2::chooseCharsetIfNecessary(const DataBuffer &utf8, LogBase &log)
{
    // Makes sure that the charset shared through m_common can hold this text, changing it if
    // needed. Falling back to utf-8 is a success too: false means that the node is invalid or has
    // no m_common.
    if (!isValidEmail() || !m_common)
        return false;
    _vmCharset &cs = m_common->m_charset;
    int c = cs.getCodePage();
    if (c == 1200 || c == 1201 || c == 65001)
        return true;
    bool sevenBit = utf8.is7bit(0);
    // Text with 8-bit bytes cannot stay us-ascii. The preferred charset is tried first and utf-8
    // is the fallback: "é" with iso-8859-1 preferred gives 28591, while a Cyrillic text with the
    // same preference gives 65001.
    if (c == 20127) {
        if (!sevenBit && m_common->m_preferredCharset.getSize()) {
            int p = fittingCodePage(utf8, CharsetNaming::GetCodePage_p(m_common->m_preferredCharset.getString()), log);
            if (p != 0) {
                cs.setByCodePage(p);
                return true;
            }
        }
        if (!sevenBit) {
            log.DbgLogInfo("Unable to convert text body to existing code page.  Choosing utf-8 for all text bodies...");
            cs.setByCodePage(65001);
        }
        return true;
    }
    if (c == 0) {
        // An empty text gives no hint, so the charset stays open for a later body to decide.
        if (utf8.getSize() == 0)
            return true;
        if (sevenBit) {
            if (log.m_verboseMime)
                log.LogInfo("Choosing us-ascii because body is 7bit");
            cs.setByCodePage(20127);
            return true;
        }
        LogContextExitor ctx(log, "chooseCharsetIfNecessary", log.m_verboseLogging);
        // With no charset set, candidates are tried in order: the one detected in the header, the
        // one suggested by the characters, iso-8859-1 or windows-1252, iso-8859-2, and then utf-8.
        // The first that holds the text without loss is taken.
        int detected = m_header.getDetectedCP();
        if (detected > 0) {
            int f = fittingCodePage(utf8, detected, log);
            if (f != 0) {
                log.DbgLogInfo("Setting charset to what was detected in the MIME header.");
                cs.setByCodePage(f);
                return true;
            }
        }
        log.DbgLogInfo("Charset detected in header not sufficient for this text body...");
        // Examine the characters (as UTF-16) for a charset that holds the text.
        EncodingConvert conv;
        DataBuffer u16;
        LogNull quiet;
        if (conv.EncConvert(65001, 1200, utf8.getData2(), utf8.getSize(), u16, quiet)) {
            UnicodeInfo info;
            // The length is passed in 16-bit units, so 10 bytes of UTF-16 are 5 units.
            info.ExamineUnicode(u16.getData2(), (int)(u16.getSize() / 2), &log);
            _vmCharset suggested;
            info.suggestCharset(suggested, m_common->m_preferredCharset.getString(), utf8, log);
            int s = fittingCodePage(utf8, suggested.getCodePage(), log);
            if (s != 0) {
                cs.setByCodePage(s);
                log.DbgLogData("examineUnicodeChosenCharset", cs.getName());
                return true;
            }
        }
        // The answer can be either of two code pages: 28591 for text such as "é", or 1252 when the
        // text has, say, a euro sign, which iso-8859-1 lacks.
        int latin1 = fittingCodePage(utf8, 28591, log);
        if (latin1 == 28591) {
            log.DbgLogInfo("Choosing iso-8859-1 because conversion was success.");
            cs.setByCodePage(28591);
        } else if (latin1 == 1252) {
            log.DbgLogInfo("Choosing windows-1252 because the text uses its characters beyond iso-8859-1.");
            cs.setByCodePage(1252);
        } else if (convertsInto(utf8, 28592, log)) {
            log.DbgLogInfo("Choosing iso-8859-2 because conversion was success.");
            cs.setByCodePage(28592);
        } else {
            log.DbgLogInfo("Choosing utf-8 as fallback for 8bit text.");
            cs.setByCodePage(65001);
        }
        return true;
    }
    // A charset is already set and is kept if the text fits. A result of 0 moves the e-mail to
    // utf-8.
    int f = fittingCodePage(utf8, c, log);
    if (f == 0) {
        log.DbgLogInfo("Unable to convert text body to existing code page.  Choosing utf-8 for all text bodies...");
        cs.setByCodePage(65001);
    } else if (f != c) {
        // An iso-8859-1 e-mail whose new text uses windows-1252's own characters: the whole
        // e-mail is windows-1252 from now on, and the address fields, which hold their names
        // as encoded words of the charset they were set in, are written again in it.
        log.DbgLogInfo("Text uses windows-1252 characters beyond iso-8859-1.  Choosing windows-1252 for all texts...");
        // The new charset has to be in place before the address fields are written again, because
        // they are encoded in the current one.
        cs.setByCodePage(f);
        reencodeAddressFields(log);
    }
    return true;
}

// Removes every meta tag that declares a charset, the http-equiv Content-Type form and the
// HTML5 <meta charset="..."> form alike (two disagreeing declarations would leave the reader
// to guess), then adds one naming charsetName.
void Email2::replaceHtmlCharsetMeta(StringBuffer &html, const char *charsetName, LogBase &log)
{
    _vmHtmlHelp::removeCharsetMetaTag(html, log);
    StringBuffer lower;
    lower.setString(html);
    // The lower-case copy is for searching, so that <META is found too. Offsets found in it are
    // applied to html, which requires both strings to have the same length.
    lower.toLowerCase();
    StringBuffer out;
    const char *s = html.getString();
    const char *ls = lower.getString();
    unsigned done = 0;
    const char *at = strstr(ls, "<meta");
    while (at) {
        const char *end = strchr(at, '>');
        // A meta tag that is not closed ends the search; the text from the last cut onwards is
        // copied unchanged below.
        if (!end)
            break;
        unsigned start = (unsigned)(at - ls), stop = (unsigned)(end + 1 - ls);
        StringBuffer tag, value;
        tag.appendN(s + start, stop - start);
        _vmHtmlHelp::getAttributeValue2(tag.getString(), "charset", value);
        // A tag with a charset attribute is cut out by copying the text before it and moving done
        // behind it. In <p><meta charset=x><b> start is 3 and stop is 19, so <p> and <b> remain.
        // For other meta tags done does not move, and they are copied along with the next piece.
        if (value.getSize()) {
            out.appendN(s + done, start - done);
            done = stop;
        }
        at = strstr(end, "<meta");
    }
    out.append(s + done);
    html.takeSb(out);
    // Added after the removal, or the loop above would have cut out the new tag as well.
    _vmHtmlHelp::addCharsetMetaTag(html, charsetName, log);
}

// Completes the HTML structure (html, head and body elements) and makes its charset meta tag
// name the e-mail charset.
bool Email2::prepHtmlBody(DataBuffer &html, LogBase &log)
{
    if (!isValidEmail() || !m_common)
        return false;
    LogContextExitor ctx(log, "prepHtmlBody", log.m_verboseLogging);
    // The work is done in a copy, and html is overwritten at the very end, so an early return
    // leaves the caller's bytes as they were passed.
    StringBuffer completed;
    completed.appendN((const char *)html.getData2(), html.getSize());
    bool changed = _vmHtmlHelp::ensureStructure(completed);
    StringBuffer declared;
    _vmHtmlHelp::getCharset(completed, declared, nullptr);
    if (log.m_verboseLogging)
        log.LogData("existingHtmlMetaCharset", declared.getString());
    // The charset has to be settled first, because the declared one is compared with it below.
    if (get_charset_codepage() == 0)
        chooseCharsetIfNecessary(html, log);
    int c = get_charset_codepage();
    if (log.m_verboseLogging)
        log.LogDataLong("emailCodePage", c);
    if (declared.getSize() == 0) {
        if (c == 20127)
            return true;
        // These charsets share their lower half with ASCII, so pure 7-bit HTML reads the same in
        // them and needs no declaration. With 932 a tag is added even to 7-bit HTML.
        bool latinOrUtf8 = (c >= 1250 && c <= 1257) || (c >= 28591 && c <= 28605) || c == 65001;
        if (html.is7bit(0) && latinOrUtf8)
            return true;
        _vmHtmlHelp::addCharsetMetaTag(completed, get_charset_name(), log);
    } else if (CharsetNaming::GetCodePage(declared) == c) {
        if (!changed)
            return true;
    } else {
        log.DbgLogInfo("Replacing HTML charset META tag with charset that agrees with actual character encoding.");
        replaceHtmlCharsetMeta(completed, get_charset_name(), log);
    }
    html.clear();
    html.append(completed.getString(), completed.getSize());
    return true;
}

// ---------------------------------------------------------------------------------------------
// Placing bodies

bool Email2::replaceOrAddNonMultipart(Email2 *enclosure, bool htmlFirst, DataBuffer &body, bool isText,
                                      const char *type, Email2 **out, LogBase &log)
{
    // Puts the body into enclosure, reusing the first direct child of the same type that is not an
    // attachment, or else adding a new part. Nested containers are not searched. On success, out
    // points to a part owned by the tree.
    if (out)
        *out = nullptr;
    if (!isValidEmail() || !enclosure || !enclosure->isValidEmail() || !type)
        return false;
    StringBuffer t;
    t.setString(type);
    bool isPlain = t.equalsIgnoreCase("text/plain");
    bool flowed = !_vmContentType::noFormatFlowed();
    int cp = get_charset_codepage();
    for (int i = 0; i < enclosure->getNumParts(); ++i) {
        Email2 *c = enclosure->getPart(i);
        if (c && c->equalsContentType(type) && !c->isStrictAttachment(nullptr)) {
            // Reusing the child keeps its position and the header fields that are not set below.
            c->m_body.takeData(body);
            if (isText) {
                if (cp != 0)
                    c->setEncodingViaCodePage(cp, log);
                if (isPlain) {
                    c->m_contentType.m_formatFlowed = flowed;
                    c->refreshContentTypeHeader(log);
                }
            } else {
                c->setContentEncodingNonRecursive("base64", log);
            }
            if (out)
                *out = c;
            return true;
        }
    }
    Email2 *e = createNonMultipart(body, isText, cp, type, log);
    if (!e)
        return false;
    if (isPlain) {
        e->m_contentType.m_formatFlowed = flowed;
        e->refreshContentTypeHeader(log);
    }
    // Plain text goes to the front because multipart/alternative lists its versions from the
    // simplest to the richest, and readers show the last one they can handle. HTML goes to the
    // front on request, for a related container, whose first part is by default the root document.
    bool front = isPlain || (htmlFirst && t.equalsIgnoreCase("text/html"));
    enclosure->insertSubPartAtIndex(e, front ? 0 : -1);
    if (out)
        *out = e;
    return true;
}

// Sets the body at the place the present structure calls for. It tries, in order, an existing HTML
// part, an alternative enclosure, a related one for HTML, and the children of a multipart; failing
// those, the node itself becomes the body. The bytes are moved into the chosen part, so the caller
// should not use them after success.
bool Email2::setBody(DataBuffer &bytes, bool isText, StringBuffer &contentType, Email2 **found, LogBase &log)
{
    if (!isValidEmail() || !m_common)
        return false;
    LogContextExitor ctx(log, "setBody");
    if (found)
        *found = nullptr;
    // Comes first because the transfer encoding and the HTML meta tag below both depend on the
    // chosen charset.
    if (isText)
        chooseCharsetIfNecessary(bytes, log);
    // A container type cannot label a single body. The call does not fail: a default type takes
    // its place, and the caller's string is changed along with it.
    if (contentType.beginsWithIgnoreCase("multipart/")) {
        log.LogError("Invalid body content type.");
        contentType.setString(isText ? "text/plain" : "application/octet-stream");
    }
    bool isHtml = contentType.equalsIgnoreCase("text/html");
    if (isText && isHtml) {
        Email2 *html = findHtmlPart();
        if (html) {
            prepHtmlBody(bytes, log);
            html->m_body.takeData(bytes);
            if (found)
                *found = html;
            return true;
        }
    }
    if (findMultipartEnclosure(kAlternative, 0, log))
        return addAlternativeBody(bytes, isText, contentType, found, log);
    if (isText && isHtml) {
        if (findMultipartEnclosure(kRelated, 0, log))
            return addAlternativeBody(bytes, true, contentType, found, log);
        prepHtmlBody(bytes, log);
    }
    if (isMultipart()) {
        Email2 *first = getPart(0);
        if (isHtml && equalsContentType("multipart/mixed") && first && first->equalsContentType("text/plain")) {
            // A leading plain text with content is kept, and the HTML joins it as an alternative
            // version.
            if (first->m_body.getSize())
                return addAlternativeBody(bytes, isText, contentType, found, log);
            first->m_body.takeData(bytes);
            if (found)
                *found = first;
            return true;
        }
        return replaceOrAddNonMultipart(this, false, bytes, isText, contentType.getString(), found, log);
    }
    // Not a multipart, so this node carries the body itself. The code page is passed as 0 because
    // the charset was chosen above and must not be changed here.
    setContentTypeUtf8(contentType.getString(), nullptr, nullptr, nullptr, 0, nullptr, nullptr, nullptr, log);
    int cp = get_charset_codepage();
    if (isText && cp != 0)
        setEncodingViaCodePage(cp, log);
    else if (!isText)
        setContentEncodingNonRecursive("base64", log);
    m_body.takeData(bytes);
    if (found)
        *found = this;
    return true;
}

bool Email2::addAlternativeBody(DataBuffer &bytes, bool isText, StringBuffer &contentType, Email2 **found,
                                LogBase &log)
{
    // Adds the body as one version among alternatives, creating the enclosure if needed. A version
    // of the same type already in the chosen enclosure is replaced, not doubled.
    if (!isValidEmail() || !m_common)
        return false;
    LogContextExitor ctx(log, "addAlternativeBody");
    if (found)
        *found = nullptr;
    if (contentType.beginsWithIgnoreCase("multipart/")) {
        log.LogError("Invalid body content type.");
        contentType.setString(isText ? "text/plain" : "application/octet-stream");
    }
    if (isText) {
        chooseCharsetIfNecessary(bytes, log);
        if (contentType.equalsIgnoreCase("text/html")) {
            prepHtmlBody(bytes, log);
            // HTML belongs beside the images it refers to by Content-ID, so an existing related
            // container takes precedence over the alternative one.
            Email2 *related = findMultipartEnclosure(kRelated, 0, log);
            if (related) {
                log.DbgLogInfo("Adding/replacing HTML body under pre-existing RELATED enclosure.");
                return replaceOrAddNonMultipart(related, true, bytes, isText, contentType.getString(), found, log);
            }
        }
    }
    Email2 *alt = findMultipartEnclosure(kAlternative, 0, log);
    if (!alt) {
        log.DbgLogInfo("Did not find an existing ALTERNATIVE enclosure, adding one..");
        // Has to be read before the enclosure is added: a node that was not mixed becomes the
        // alternative itself, and its index 1 then says nothing about a former leading body.
        bool wasMixed = isMultipartMixed();
        addAlternativeEnclosure(log);
        alt = findMultipartEnclosure(kAlternative, 0);
        // A leading plain-text body of a multipart/mixed joins the new enclosure.
        Email2 *plain = wasMixed ? getPart(1) : nullptr;
        // The new enclosure took index 0, so the former first part is now at 1. Mixed with plain
        // and PDF becomes mixed with alternative(plain) and PDF, and the HTML then added gives
        // alternative(plain, HTML). Without this step the plain text would stay outside as a
        // separate part.
        if (alt && plain && plain->m_contentType.m_mediaType.equals("text/plain") &&
            !plain->isNotAlternativeBody())
            alt->insertSubPartAtIndex(extractSubpartByIndex(1), 0);
        if (!alt) {
            log.LogError("Failed to find alternative enclosure after just adding it.");
            return false;
        }
    }
    return replaceOrAddNonMultipart(alt, false, bytes, isText, contentType.getString(), found, log);
}

// ---------------------------------------------------------------------------------------------
// Alternatives by type

Email2 *Email2::ensureAlternativeEnclosure(LogBase &log)
{
    // Returns the existing enclosure or creates one. Creating it may wrap this node's content into
    // a child, so pointers to the node still hold, but its body and children may have moved.
    Email2 *alt = findMultipartEnclosure(kAlternative, 0);
    if (alt)
        return alt;
    if (!addAlternativeEnclosure(log))
        return nullptr;
    return findMultipartEnclosure(kAlternative, 0);
}

bool Email2::removeAlternative(const char *type, LogBase &log)
{
    if (!isValidEmail() || !type)
        return false;
    LogContextExitor ctx(log, "removeAlternative");
    Email2 *alt = findMultipartEnclosure(kAlternative, 0);
    if (!alt) {
        log.DbgLogInfo("No alternative enclosure found.");
        return false;
    }
    for (int i = 0; i < alt->getNumParts(); ++i) {
        Email2 *c = alt->getPart(i);
        // A related container counts as the version its type parameter names: removing text/html
        // also removes a related part declared as text/html, together with the images inside it.
        if (c && (c->equalsContentType(type) ||
                  (c->isMultipartRelated() && c->m_contentType.m_typeParam.equalsIgnoreCase(type)))) {
            // Extraction detaches the child and passes ownership here, so it has to be deleted.
            // The loop ends at once, which removes one match per call and avoids going on with
            // shifted indexes.
            delete alt->extractSubpartByIndex(i);
            return true;
        }
    }
    return false;
}

bool Email2::addReplaceAlternative(Email2 *node, const char *type, LogBase &log)
{
    if (!isValidEmail() || !node)
        return false;
    Email2 *alt = ensureAlternativeEnclosure(log);
    if (!alt) {
        // The node was handed over for insertion; with no enclosure to take it, it is freed here,
        // so the caller must not use it after this failure.
        delete node;
        return false;
    }
    // Removal comes before insertion: if no older version existed, the search would otherwise find
    // the new node and delete it. The result is ignored because having nothing to replace is
    // normal.
    removeAlternative(type, log);
    alt->insertSubPartAtIndex(node, -1);
    return true;
}

bool Email2::getDeliveryStatusContent(StringBuffer &out, LogBase &log)
{
    // Cleared at the start, so that a failure does not leave an old report in out.
    out.clear();
    if (!isValidEmail())
        return false;
    // Three kinds of report are accepted, in this order: delivery status, read receipt and abuse
    // feedback. The first kind that is present is used, even if its body turns out to be empty.
    Email2 *p = findContentType("message/delivery-status");
    if (!p)
        p = findContentType("message/disposition-notification");
    if (!p)
        p = findContentType("message/feedback-report");
    if (!p) {
        log.LogError("No message/delivery-status MIME part found (3)");
        return false;
    }
    DataBuffer body;
    p->getEffectiveBodyData(body);
    if (body.getSize() == 0) {
        log.LogError("Delivery-status information is empty");
        return false;
    }
    return out.append(body);
}

// ---------------------------------------------------------------------------------------------
// More content-field helpers

namespace {

// Selects the parts that a recursive change applies to: text and EDIFACT types. Containers and
// binary attachments keep their own encoding.
bool takesRecursiveEncoding(const Email2 &e)
{
    const StringBuffer &mt = e.m_contentType.m_mediaType;
    return mt.beginsWithIgnoreCase("text/") || mt.containsSubstringNoCase("edifact");
}

} // namespace

void Email2::setContentEncodingRecursive(const char *enc, LogBase &log)
{
    if (!isValidEmail())
        return;
    // The field is set on this node whatever its type, because the walk below reads the value from
    // it. The header is written just for a type that takes the encoding.
    m_encoding.setString(enc ? enc : "");
    m_encoding.trim();
    if (takesRecursiveEncoding(*this))
        replaceField("Content-Transfer-Encoding", m_encoding.getString(), log);
    // A std::function lets the lambda call itself. It captures by reference, so it must not
    // outlive this call.
    std::function<void(Email2 *)> down = [&](Email2 *n) {
        for (int i = 0; i < n->getNumParts(); ++i) {
            Email2 *c = n->getPart(i);
            if (!c)
                continue;
            if (takesRecursiveEncoding(*c))
                c->setContentEncodingNonRecursive(m_encoding.getString(), log);
            // The descent goes on below parts that did not take the encoding, otherwise text
            // inside a nested multipart would be missed.
            down(c);
        }
    };
    down(this);
}

Email2 *Email2::createCalendarAlternativeUtf8(_vmEmailCommon &common, DataBuffer &body, const char *method,
                                              int codePage, LogBase &log)
{
    // Returns a part that is not yet in the tree and belongs to the caller, or null. A nonzero
    // codePage also changes the charset in the shared e-mail data, through setContentTypeUtf8.
    Email2 *e = createNewObject0(common);
    if (!e)
        return nullptr;
    e->m_body.takeData(body);
    e->setContentTypeUtf8("text/calendar", nullptr, nullptr, nullptr, codePage, nullptr, nullptr, nullptr, log);
    e->m_contentType.m_formatFlowed = !_vmContentType::noFormatFlowed();
    StringBuffer value;
    // Reads back the header that setContentTypeUtf8 has just written, so the method parameter is
    // added to it and the charset stays. With REQUEST, the value ends in: ; method="REQUEST".
    e->m_header.getMimeFieldUtf8("Content-Type", value);
    value.append("; method=\"");
    value.append(method ? method : "");
    value.appendChar('"');
    // The parameter is recorded in the parsed fields as well, so that they agree with the header
    // text.
    e->m_contentType.m_otherParams.addParam("method", method ? method : "", false);
    e->m_header.replaceMimeFieldUtf8("Content-Type", value.getString(), log);
    e->setContentEncodingNonRecursive("base64", log);
    return e;
}

void Email2::checkFixEmailTextBody(LogBase &log)
{
    if (!isValidEmail() || !m_contentType.m_mediaType.beginsWith("text/"))
        return;
    // A named attachment is a file and not body text, so its bytes are left as they are.
    if (m_disposition.equals("attachment") && m_filename.getSize())
        return;
    // FF FE is the UTF-16 little-endian byte-order mark. More than two bytes are required, so a
    // body that is just the mark is not converted.
    if (m_body.getSize() > 2 && m_body.byteAt(0) == 0xFF && m_body.byteAt(1) == 0xFE) {
        log.LogInfo("Converting text email body from utf16 to utf-8...");
        DataBuffer utf8;
        // If the conversion fails, m_body keeps its original bytes.
        if (m_body.cvUnicodeToUtf8_db(utf8)) {
            // The byte-order mark is no part of the text.
            if (utf8.getSize() >= 3 && utf8.byteAt(0) == 0xEF && utf8.byteAt(1) == 0xBB && utf8.byteAt(2) == 0xBF)
                utf8.removeChunk(0, 3);
            m_body.takeData(utf8);
        }
    } else if (get_charset_codepage() == 65001 && m_body.getSize()) {
        // NUL bytes become spaces (memchr finds them; most bodies have none).
        unsigned char *p = m_body.getDataAt2(0);
        // The end is fixed before the loop, because p becomes null once no NUL is left, and that
        // ends the loop. The bytes are overwritten in place, so the length stays the same: a, NUL,
        // b becomes "a b".
        unsigned char *end = p + m_body.getSize();
        while (p < end && (p = static_cast<unsigned char *>(memchr(p, 0, (size_t)(end - p)))) != nullptr)
            *p++ = ' ';
    }
}

void Email2::checkFixNotReallyHtml()
{
    // An attachment labelled text/html whose filename ends in .pdf is taken for a PDF. Just the
    // media type field changes here; the Content-Type header text is not rewritten by this method.
    if (isValidEmail() && m_contentType.m_mediaType.equals("text/html") && m_disposition.equals("attachment") &&
        m_filename.endsWithIgnoreCase(".pdf"))
        m_contentType.m_mediaType.setString("application/pdf");
}

} // namespace velmora
