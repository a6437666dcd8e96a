// TreeNode's writer of the XML text format.
//
// createXML appends a node and its subtree to a StringBuffer; at the root of a document it
// first writes the declaration, the style-sheet instructions, the document type declaration
// and the other processing instructions of the TreeInfo. Bytes are written as stored (UTF-8
// in practice): no charset conversion, no byte-order mark.
//
// The declaration always names a version (1.0 when the document has none), so the text is
// well-formed XML.
//
// Layout without compact: each element starts on a line of its own, indented by four spaces
// per level (at most 200 spaces: level 50 and deeper share that indentation); an element's
// content follows its start tag on the same line; a leaf's end tag follows its content; every
// line ends with CRLF. With compact: the declaration line still ends with CRLF (and so does
// each style-sheet line), everything else is written without indentation or line ends.
//
// Content is written in its stored form. CDATA content is written as one CDATA section; a
// "]]>" inside it is split over two sections ("]]" ends the first, ">" starts the second), so
// the text reads back unchanged. Attribute values are escaped (AttributeSet::appendAttrValue).
//
// The subtree is walked with an explicit stack, never by recursion, so any depth can be
// written.
#include <cstdlib>
#include <cstring>

#include "xml/TreeNode.h"

namespace velmora {

namespace {

const unsigned kMaxIndentLevel = 50;

void writeIndent(StringBuffer &out, int depth)
{
    unsigned d = (unsigned)depth;
    if (d > kMaxIndentLevel)
        d = kMaxIndentLevel;
    out.appendCharN(' ', 4 * d);
}

// One open element of the walk: the node, the next child to write, its depth.
struct XmlEmitFrame {
    TreeNode *node;
    int next;
    int depth;
};

class XmlEmitStack {
public:
    XmlEmitStack() : m_items(nullptr), m_count(0), m_capacity(0) {}
    ~XmlEmitStack() { free(m_items); }
    bool push(TreeNode *n, int depth)
    {
        if (m_count == m_capacity) {
            size_t cap = m_capacity ? m_capacity * 2 : 64;
            void *p = realloc(m_items, cap * sizeof(XmlEmitFrame));
            if (!p)
                return false;
            m_items = static_cast<XmlEmitFrame *>(p);
            m_capacity = cap;
        }
        m_items[m_count].node = n;
        m_items[m_count].next = 0;
        m_items[m_count].depth = depth;
        ++m_count;
        return true;
    }
    bool isEmpty() const { return m_count == 0; }
    XmlEmitFrame &top() { return m_items[m_count - 1]; }
    void pop() { --m_count; }

private:
    XmlEmitFrame *m_items;
    size_t m_count;
    size_t m_capacity;

    XmlEmitStack(const XmlEmitStack &) = delete;
    XmlEmitStack &operator=(const XmlEmitStack &) = delete;
};

// The XML declaration, with "standalone" moved to the end of the pseudo-attributes. A
// declaration must name the version first: without a "version" pseudo-attribute, version 1.0
// is written (the document is not changed).
void writeDeclaration(TreeInfo &doc, StringBuffer &out)
{
    AttributeSet &prolog = doc.prologAttrs();
    StringBuffer standalone;
    if (prolog.getAttributeValue("standalone", standalone)) {
        prolog.removeAttribute("standalone");
        prolog.addAttribute2("standalone", 10, standalone.getString(), standalone.getSize());
    }
    out.appendN("<?xml", 5);
    if (!prolog.hasAttribute("version"))
        out.appendN(" version=\"1.0\"", 14);
    prolog.appendXml(out);
    out.appendN("?>\r\n", 4);
}

} // namespace

bool TreeNode::openTag(bool compact, StringBuffer &out, int depth) const
{
    if (!checkTreeNodeValidity())
        return false;
    if (depth > 0 && !compact)
        writeIndent(out, depth);
    const char *tag = getTag();
    out.appendChar('<');
    if (*tag)
        out.append(tag);
    else
        out.appendN("nothing", 7);
    if (m_attrs)
        m_attrs->appendXml(out);
    if ((m_content && m_content->getSize() > 0) || getNumChildren() > 0) {
        out.appendChar('>');
        return false;
    }
    if (compact)
        out.appendChar2('/', '>');
    else
        out.appendN("/>\r\n", 4);
    return true;
}

void TreeNode::closeTag(bool compact, StringBuffer &out, int depth) const
{
    if (!checkTreeNodeValidity())
        return;
    if (depth > 0 && !compact)
        writeIndent(out, depth);
    const char *tag = getTag();
    out.appendChar2('<', '/');
    if (*tag)
        out.append(tag);
    else
        out.appendN("nothing", 7);
    out.appendChar('>');
    if (!compact)
        out.appendChar2('\r', '\n');
}

bool TreeNode::outputContent(StringBuffer &out) const
{
    if (!checkTreeNodeValidity() || !m_content || m_content->getSize() == 0)
        return false;
    if (!m_cdata)
        return out.append(*m_content);
    const char *p = m_content->getString();
    unsigned n = m_content->getSize();
    bool ok = out.appendN("<![CDATA[", 9);
    // "]]>" cannot stand inside a section: end the section after "]]" and open a new one
    // for the ">" (the reader joins adjacent sections again).
    unsigned run = 0;
    for (unsigned i = 0; i + 2 < n; ++i) {
        if (p[i] == ']' && p[i + 1] == ']' && p[i + 2] == '>') {
            ok &= out.appendN(p + run, i + 2 - run);
            ok &= out.appendN("]]><![CDATA[", 12);
            run = i + 2;
            i += 1;
        }
    }
    ok &= out.appendN(p + run, n - run);
    ok &= out.appendN("]]>", 3);
    return ok;
}

bool TreeNode::createXML(bool compact, StringBuffer &out, int childIndex, int depth, bool omitDeclaration)
{
    if (!checkTreeNodeValidity() || !hasValidDoc())
        return false;
    TreeInfo *doc = m_doc;
    if (doc->getRootNode() == this) {
        if (!omitDeclaration)
            writeDeclaration(*doc, out);
        doc->appendStyleInfoToString(out);
        if (doc->doctypeText().getSize() > 0) {
            out.append(doc->doctypeText());
            if (!compact)
                out.appendChar2('\r', '\n');
        }
        if (doc->piText().getSize() > 0) {
            out.append(doc->piText());
            if (!compact)
                out.appendChar2('\r', '\n');
        }
    } else if (childIndex == 0 && !compact) {
        out.appendChar2('\r', '\n');
    }
    if (openTag(compact, out, depth))
        return true;
    outputContent(out);
    if (!m_children) {
        closeTag(compact, out, 0);
        return true;
    }
    XmlEmitStack stack;
    if (!stack.push(this, depth))
        return false;
    while (!stack.isEmpty()) {
        XmlEmitFrame &f = stack.top();
        if (f.next < f.node->getNumChildren()) {
            int i = f.next++;
            int d = f.depth + 1;
            TreeNode *c = f.node->getChild(i);
            if (!c)
                continue;
            if (i == 0 && !compact)
                out.appendChar2('\r', '\n');
            if (c->openTag(compact, out, d))
                continue;
            c->outputContent(out);
            if (c->m_children) {
                if (!stack.push(c, d))
                    return false;  // out of memory: the text stays incomplete
            } else {
                c->closeTag(compact, out, 0);
            }
        } else {
            f.node->closeTag(compact, out, f.depth);
            stack.pop();
        }
    }
    return true;
}

} // namespace velmora
