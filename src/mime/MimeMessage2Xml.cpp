// The MIME XML form: an entity tree as "mime_message" elements with a "header" (one element
// per field) and a "body" (the encoded body text or the sub-parts), and back (see
// MimeMessage2.h).
#include "mime/MimeMessage2.h"

#include <string.h>

#include "encoding/ContentCoding.h"
#include "xml/ClsXml.h"
#include "xml/TreeNode.h"

namespace velmora {

namespace {

// Fields whose value is read from child elements holding "addr" and "name". Any other field is
// read as plain text with attributes as its parameters. The comparison ignores case, so "From" and
// "from" both match.
const char *const kAddressTags[] = {"from", "return-path", "VMX-Bounce-Address", "sender", "reply-to",
                                    "to",   "cc",          "bcc",                "x-rcpt-to"};

bool isAddressTag(const StringBuffer &tag)
{
    for (const char *t : kAddressTags)
        if (tag.equalsIgnoreCase(t))
            return true;
    return false;
}

// Text of an element, decoded; a "?8bit?" word is decoded to its raw bytes.
void elementText(const TreeNode &n, StringBuffer &out)
{
    out.clear();
    n.copyDecodeContent(out);
    // QB_Decode gets the complete text and its output replaces all of it, so the result may be
    // bytes in some other charset than the document's.
    if (out.containsSubstringNoCase("?8bit?")) {
        DataBuffer raw;
        ContentCoding::QB_Decode(out, raw);
        out.clear();
        out.append(raw);
    }
}

// A line break in element text stays only as a fold (followed by a space or TAB); any other
// becomes a space, so that a document cannot add header fields through a value.
void keepOnlyFolds(StringBuffer &s)
{
    StringBuffer r;
    const char *p = s.getString();
    unsigned n = s.getSize();
    for (unsigned i = 0; i < n; ++i) {
        char c = p[i];
        if (c == '\r' || c == '\n') {
            // A whole run of CR and LF counts as one break, and only the character after the run
            // decides. "a", CR LF CR LF, space, "b" keeps one CR LF before the space, while "a",
            // CR LF, "b" becomes "a b". A run at the end of the text becomes a space.
            unsigned j = i;
            while (j < n && (p[j] == '\r' || p[j] == '\n'))
                ++j;
            if (j < n && (p[j] == ' ' || p[j] == '\t')) {
                r.append("\r\n");
            } else {
                r.appendChar(' ');
            }
            // The loop's own increment moves on to j, so the space or TAB after a fold is still
            // copied by the next pass.
            i = j - 1;
            continue;
        }
        r.appendChar(c);
    }
    s.takeSb(r);
}

// Escapes quotes and backslashes so that a value cannot close the quoted string early: a"b is
// written as "a\"b".
void appendQuotedEscaped(StringBuffer &out, const StringBuffer &v)
{
    out.appendChar('"');
    for (unsigned i = 0; i < v.getSize(); ++i) {
        char c = v.getString()[i];
        if (c == '"' || c == '\\')
            out.appendChar('\\');
        out.appendChar(c);
    }
    out.appendChar('"');
}

// Looks at direct children only, compares case-sensitively and returns the first match or nullptr.
// The node still belongs to the tree.
TreeNode *childByTag(const TreeNode &n, const char *tag)
{
    for (int i = 0; i < n.getNumChildren(); ++i) {
        TreeNode *c = n.getChild(i);
        if (c && strcmp(c->getTag(), tag) == 0)
            return c;
    }
    return nullptr;
}

// Depth-first search that does not look inside a match. A "mime_message" nested in a "subpart"
// therefore arrives as a part of its outer message and not as an entry of its own.
void collectByTag(TreeNode &n, const char *tag, ExtPtrArray &out, bool useMm, LogBase &log)
{
    if (strcmp(n.getTag(), tag) == 0) {
        MimeMessage2 *m = MimeMessage2::createMimeFromTree(n, useMm, log);
        // An object the list did not accept has no other owner and is deleted here.
        if (m && !out.appendObject(m))
            VelmoraObject::deleteObject(m);
        return;
    }
    for (int i = 0; i < n.getNumChildren(); ++i)
        if (TreeNode *c = n.getChild(i))
            collectByTag(*c, tag, out, useMm, log);
}

} // namespace

// Whether XML text can carry the bytes: valid UTF-8 without control bytes other than TAB,
// CR and LF.
bool MimeMessage2::xmlCanHold(const DataBuffer &db)
{
    const unsigned char *p = db.getData2();
    unsigned n = db.getSize();
    for (unsigned i = 0; i < n; ++i)
        if (p[i] < 0x20 && p[i] != '\t' && p[i] != '\r' && p[i] != '\n')
            return false;
    // The loop above has already ruled out NUL. The size check then makes sure that the copy
    // tested for UTF-8 has the full length of the data.
    StringBuffer s;
    s.appendN((const char *)p, n);
    return s.getSize() == n && s.isValidUtf8();
}

// Appends the body to out in the form its transfer encoding asks for. A body containing NUL goes
// as base64 even when the header does not say so, except under quoted-printable, which can write
// NUL as =00.
bool MimeMessage2::getMimeBodyEncoded2aUtf8(DataBuffer &out, LogBase &)
{
    ContentCoding cc;
    StringBuffer s;
    if (m_encoding.equalsIgnoreCase("base64") ||
        (!m_encoding.equalsIgnoreCase("quoted-printable") && m_mimeBody.getSize() &&
         memchr(m_mimeBody.getData2(), 0, m_mimeBody.getSize()))) {
        cc.encodeBase64(m_mimeBody.getData2(), m_mimeBody.getSize(), s);
        return out.append(s);
    }
    if (m_encoding.equalsIgnoreCase("quoted-printable")) {
        cc.encodeQuotedPrintable(m_mimeBody.getData2(), m_mimeBody.getSize(), s);
        return out.append(s);
    }
    return out.append(m_mimeBody);
}

// Writes this entity into node: header fields first, then a "body" element with one "subpart" per
// part, each wrapping a "mime_message" filled by the same method. The first part that fails ends
// the loop and makes the whole result false.
bool MimeMessage2::getMimeXmlR(ClsXml &node, LogBase &log)
{
    if (!isValidMime())
        return false;
    // The entity's own charset wins; the code page detected in the header is used only when that
    // one is 0.
    int cp = m_mimeCharset.getCodePage() ? m_mimeCharset.getCodePage() : m_mimeHeader.getDetectedCP();
    if (!m_mimeHeader.mimeHeaderToXml(node, cp, nullptr, log))
        return false;
    ClsXml *body = node.newChild("body", "", &log);
    if (!body)
        return false;
    bool ok = true;
    for (int i = 0; i < getNumParts() && ok; ++i) {
        MimeMessage2 *p = getPart(i);
        if (!p)
            continue;
        ClsXml *sub = body->newChild("subpart", "", &log);
        ClsXml *mm = sub ? sub->newChild("mime_message", "", &log) : nullptr;
        ok = mm && p->getMimeXmlR(*mm, log);
        // Both handles are let go on failure too, because the loop tests ok only before the next
        // round.
        if (mm)
            mm->deleteSelf();
        if (sub)
            sub->deleteSelf();
    }
    if (ok && m_mimeBody.getSize()) {
        bool encoded = m_encoding.equalsIgnoreCase("base64") || m_encoding.equalsIgnoreCase("quoted-printable");
        StringBuffer text;
        if (!encoded && !xmlCanHold(m_mimeBody)) {
            // Bytes that XML text cannot hold (NUL, control bytes, invalid UTF-8) would be
            // lost: the body goes as base64 and says so, and the reader decodes it again.
            ContentCoding cc;
            cc.encodeBase64(m_mimeBody.getData2(), m_mimeBody.getSize(), text);
            body->addAttribute("encoding", "base64");
        } else {
            DataBuffer enc;
            getMimeBodyEncoded2aUtf8(enc, log);
            text.append(enc);
            // Only unencoded text goes into a CDATA section. Base64 and quoted-printable text is
            // written as ordinary content.
            body->put_Cdata(!encoded);
        }
        body->put_ContentUtf8(text.getString());
    }
    body->deleteSelf();
    return ok;
}

// Builds the tree under a temporary root and serialises it only if every entity could be written;
// otherwise getXml is not called.
bool MimeMessage2::getMimeXml(StringBuffer &out, LogBase &log)
{
    ClsXml *x = ClsXml::createNewCls();
    if (!x)
        return false;
    x->put_TagUtf8("mime_message");
    bool ok = getMimeXmlR(*x, log) && x->getXml(false, out, log);
    x->deleteSelf();
    return ok;
}

// Inverse of getMimeXmlR: turns the "header" children back into header text, collects the body
// text or the sub-parts, and lets loadMime build the entity from them. Both "header" and "body"
// must exist, even if empty, or the result is nullptr. The caller owns the returned object.
MimeMessage2 *MimeMessage2::createMimeFromTree(TreeNode &element, bool useMm, LogBase &log)
{
    TreeNode *header = childByTag(element, "header");
    TreeNode *body = childByTag(element, "body");
    if (!header || !body)
        return nullptr;
    StringBuffer htext;
    for (int i = 0; i < header->getNumChildren(); ++i) {
        TreeNode *f = header->getChild(i);
        if (!f)
            continue;
        StringBuffer tag(f->getTag());
        htext.append(tag);
        htext.append(": ");
        if (isAddressTag(tag)) {
            bool first = true;
            for (int k = 0; k < f->getNumChildren(); ++k) {
                TreeNode *a = f->getChild(k);
                TreeNode *addr = a ? childByTag(*a, "addr") : nullptr;
                TreeNode *name = a ? childByTag(*a, "name") : nullptr;
                // An entry needs both elements, though "name" may be empty, which gives just the
                // address in angle brackets. Skipped entries leave first unchanged, so no comma
                // appears before the first address written.
                if (!addr || !name)
                    continue;
                if (!first)
                    htext.append(",\n\t");
                first = false;
                StringBuffer n, ad;
                elementText(*name, n);
                n.trim2();
                elementText(*addr, ad);
                // Has to follow elementText, since decoding can itself produce line breaks.
                keepOnlyFolds(n);
                keepOnlyFolds(ad);
                if (n.getSize()) {
                    appendQuotedEscaped(htext, n);
                    htext.appendChar(' ');
                }
                htext.appendChar('<');
                htext.append(ad);
                htext.appendChar('>');
            }
        } else {
            StringBuffer v;
            elementText(*f, v);
            v.trimRight2();
            keepOnlyFolds(v);
            htext.append(v);
            // Attributes become parameters: the text text/plain with an attribute charset of utf-8
            // gives text/plain; charset="utf-8". Those with an empty name or value are dropped.
            for (int k = 0; k < f->getNumAttributes(); ++k) {
                StringBuffer an, av;
                f->getAttributeName(k, an);
                f->getAttributeValue(k, av);
                if (!an.getSize() || !av.getSize())
                    continue;
                // An XML attribute name cannot contain an asterisk, but extended MIME parameters
                // end in one: filename__ASTERISK__ turns back into filename*.
                an.replaceAllOccurances("__ASTERISK__", "*");
                keepOnlyFolds(av);
                htext.append("; ");
                htext.append(an);
                htext.appendChar('=');
                appendQuotedEscaped(htext, av);
            }
        }
        htext.appendChar('\n');
    }

    StringBuffer btext;
    ExtPtrArray subs;
    subs.m_ownsObjects = true;
    // Any child element makes this a container: only its "subpart" children are read then, and
    // text directly in the body is not.
    if (body->getNumChildren() == 0) {
        body->copyDecodeContent(btext);
        StringBuffer enc;
        // This attribute is what getMimeXmlR sets for bytes XML cannot hold. A body that is base64
        // by its own header field carries no attribute, so its text stays encoded here.
        if (body->getAttributeValue("encoding", enc) && enc.equalsIgnoreCase("base64")) {
            DataBuffer raw;
            ContentCoding::decodeBase64ToDb(btext.getString(), btext.getSize(), raw);
            btext.clear();
            btext.append(raw);
        }
    } else {
        for (int i = 0; i < body->getNumChildren(); ++i) {
            TreeNode *c = body->getChild(i);
            // Only the first child of a "subpart" is converted. Its tag is not compared, but
            // without "header" and "body" it yields no part.
            if (!c || strcmp(c->getTag(), "subpart") != 0 || !c->getChild(0))
                continue;
            MimeMessage2 *m = createMimeFromTree(*c->getChild(0), useMm, log);
            if (m && !subs.appendObject(m))
                deleteObject(m);
        }
    }
    if (!btext.getSize() && subs.getSize() && useMm)
        btext.setString("This is a multi-part message in MIME format.");
    MimeMessage2 *m = createNewObject();
    if (!m)
        return nullptr;
    m->loadMime(htext.getString(), (const unsigned char *)btext.getString(), btext.getSize(), subs, true, log);
    return m;
}

// The root itself may be the wanted element; otherwise the tree is searched for the tag. Returns
// nullptr if the XML does not parse, no element matches, or the match lacks its header or body.
MimeMessage2 *MimeMessage2::createMimeFromXml(const StringBuffer &xml, const char *tag, bool useMm, LogBase &log)
{
    if (!tag)
        tag = "mime_message";
    TreeNode *root = TreeNode::customParseString(xml, &log, false, false, false);
    if (!root)
        return nullptr;
    TreeNode *el = strcmp(root->getTag(), tag) == 0 ? root : root->searchForTag(nullptr, tag);
    MimeMessage2 *m = el ? createMimeFromTree(*el, useMm, log) : nullptr;
    // Frees the whole tree, so it must come after the message is built; createMimeFromTree works
    // on copies of the text.
    VelmoraObject::deleteObject(root->getTreeInfo());
    return m;
}

// True means that the XML was parsed, not that anything was found: with no matching element, out
// simply gains nothing.
bool MimeMessage2::createMultipleFromXml(const StringBuffer &xml, const char *tag, ExtPtrArray &out, bool useMm,
                                         LogBase &log)
{
    TreeNode *root = TreeNode::customParseString(xml, &log, false, false, false);
    if (!root)
        return false;
    collectByTag(*root, tag ? tag : "mime_message", out, useMm, log);
    VelmoraObject::deleteObject(root->getTreeInfo());
    return true;
}

} // namespace velmora
