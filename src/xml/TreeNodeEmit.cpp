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
// the text reads back unchanged. Attribute values are escaped as AttributeSet::appendAttrValue
// does.
//
// The subtree is walked with an explicit stack, never by recursion, so any depth can be
// written. The text is assembled in a byte buffer written through a raw window and handed to
// the caller's string at the end (moved, not copied, when the string was empty).
#include <cstdlib>
#include <cstring>

#include "foundation/DataBuffer.h"
#include "xml/TreeNode.h"

namespace velmora {

namespace {

const unsigned kMaxIndentLevel = 50;

// Appends bytes to a DataBuffer through a window of its free capacity.
class XmlTextSink {
public:
    XmlTextSink() : m_cur(nullptr), m_end(nullptr), m_failed(false) {}

    bool failed() const { return m_failed; }

    void put(const char *p, unsigned n)
    {
        if (n == 0 || !room(n))
            return;
        memcpy(m_cur, p, n);
        m_cur += n;
    }
    void put(char c)
    {
        if (!room(1))
            return;
        *m_cur++ = (unsigned char)c;
    }
    void put2(char a, char b)
    {
        if (!room(2))
            return;
        m_cur[0] = (unsigned char)a;
        m_cur[1] = (unsigned char)b;
        m_cur += 2;
    }
    void putStr(const char *s) { put(s, (unsigned)strlen(s)); }
    void spaces(unsigned n)
    {
        if (n == 0 || !room(n))
            return;
        memset(m_cur, ' ', n);
        m_cur += n;
    }
    // Moves the text into out (appended; moved without copying when out is empty).
    bool finish(StringBuffer &out)
    {
        commit();
        if (m_failed)
            return false;
        if (m_db.getSize() == 0)
            return true;
        if (out.getSize() == 0)
            return out.takeFromDb(m_db);
        return out.append(m_db);
    }

private:
    bool room(unsigned n)
    {
        if ((size_t)(m_end - m_cur) >= n)
            return true;
        return grow(n);
    }
    void commit()
    {
        if (m_cur)
            m_db.addToSize((unsigned)(m_cur - (m_db.getData2() + m_db.getSize())));
        m_cur = m_end = nullptr;
    }
    bool grow(unsigned n)
    {
        if (m_failed)
            return false;
        commit();
        unsigned want = n < 65536 ? 65536 : n;
        unsigned char *p = m_db.getAppendPtr(want);
        if (!p) {
            m_failed = true;
            return false;
        }
        m_cur = p;
        // Keep one byte free for the terminator the string needs when it takes the block.
        m_end = m_db.getData2() + m_db.getBufSize() - 1;
        return (size_t)(m_end - m_cur) >= n;
    }

    DataBuffer m_db;
    unsigned char *m_cur;
    unsigned char *m_end;
    bool m_failed;
};

// Bytes that attribute values escape.
struct AttrEscapeTable {
    const char *esc[256];
    unsigned char len[256];
    AttrEscapeTable()
    {
        for (int i = 0; i < 256; ++i) {
            esc[i] = nullptr;
            len[i] = 0;
        }
        set('\t', "&#x9;");
        set('\n', "&#xA;");
        set('\r', "&#xD;");
        set('"', "&quot;");
        set('&', "&amp;");
        set('\'', "&apos;");
        set('<', "&lt;");
        set('>', "&gt;");
    }
    void set(unsigned char c, const char *e)
    {
        esc[c] = e;
        len[c] = (unsigned char)strlen(e);
    }
};
const AttrEscapeTable g_attrEscapes;

void writeAttrValue(XmlTextSink &sink, const char *p, unsigned n)
{
    const char *end = p + n, *run = p;
    for (; p < end; ++p) {
        unsigned char c = (unsigned char)*p;
        if (!g_attrEscapes.len[c]) {
            if (c == 0)
                break;  // a value ends at a NUL
            continue;
        }
        sink.put(run, (unsigned)(p - run));
        sink.put(g_attrEscapes.esc[c], g_attrEscapes.len[c]);
        run = p + 1;
    }
    sink.put(run, (unsigned)(p - run));
}

void writeAttributes(XmlTextSink &sink, const AttributeSet *set)
{
    int k = set->getSize();
    if (k == 0)
        return;
    const unsigned *len = set->rawLengths();
    const char *text = set->rawText();
    unsigned off = 0;
    for (int i = 0; i < k; ++i) {
        unsigned nl = len[2 * i], vl = len[2 * i + 1];
        sink.put(' ');
        sink.put(text + off, nl);
        sink.put2('=', '"');
        writeAttrValue(sink, text + off + nl, vl);
        sink.put('"');
        off += nl + vl;
    }
}

void writeIndent(XmlTextSink &sink, int depth)
{
    unsigned d = (unsigned)depth;
    if (d > kMaxIndentLevel)
        d = kMaxIndentLevel;
    sink.spaces(4 * d);
}

void writeTagName(XmlTextSink &sink, const char *tag)
{
    if (*tag)
        sink.putStr(tag);
    else
        sink.put("nothing", 7);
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
void writeDeclaration(TreeInfo &doc, XmlTextSink &sink)
{
    AttributeSet &prolog = doc.prologAttrs();
    StringBuffer standalone;
    if (prolog.getAttributeValue("standalone", standalone)) {
        prolog.removeAttribute("standalone");
        prolog.addAttribute2("standalone", 10, standalone.getString(), standalone.getSize());
    }
    sink.put("<?xml", 5);
    if (!prolog.hasAttribute("version"))
        sink.put(" version=\"1.0\"", 14);
    writeAttributes(sink, &prolog);
    sink.put("?>\r\n", 4);
}

} // namespace

// The writer's element pieces over a sink (friends of TreeNode through XmlWriter).
class XmlWriter {
public:
    // Start tag; true when it was an empty-element tag (the element is complete).
    static bool open(const TreeNode *n, XmlTextSink &sink, bool compact, int depth)
    {
        if (depth > 0 && !compact)
            writeIndent(sink, depth);
        sink.put('<');
        writeTagName(sink, n->getTag());
        if (n->m_attrs)
            writeAttributes(sink, n->m_attrs);
        if (n->contentLen() > 0 || n->m_children) {
            sink.put('>');
            return false;
        }
        if (compact)
            sink.put2('/', '>');
        else
            sink.put("/>\r\n", 4);
        return true;
    }

    static void close(const TreeNode *n, XmlTextSink &sink, bool compact, int depth)
    {
        if (depth > 0 && !compact)
            writeIndent(sink, depth);
        sink.put2('<', '/');
        writeTagName(sink, n->getTag());
        sink.put('>');
        if (!compact)
            sink.put2('\r', '\n');
    }

    static bool content(const TreeNode *n, XmlTextSink &sink)
    {
        unsigned len = n->contentLen();
        if (len == 0)
            return false;
        const char *p = n->contentPtr();
        if (!n->m_cdata) {
            sink.put(p, len);
            return true;
        }
        sink.put("<![CDATA[", 9);
        // "]]>" cannot stand inside a section: end the section after "]]" and open a new one
        // for the ">" (the reader joins adjacent sections again).
        unsigned run = 0;
        for (unsigned i = 0; i + 2 < len; ++i) {
            if (p[i] == ']' && p[i + 1] == ']' && p[i + 2] == '>') {
                sink.put(p + run, i + 2 - run);
                sink.put("]]><![CDATA[", 12);
                run = i + 2;
                i += 1;
            }
        }
        sink.put(p + run, len - run);
        sink.put("]]>", 3);
        return true;
    }

    static bool subtree(TreeNode *top, XmlTextSink &sink, bool compact, int childIndex, int depth,
                        bool omitDeclaration)
    {
        TreeInfo *doc = top->m_doc;
        if (doc->getRootNode() == top) {
            if (!omitDeclaration)
                writeDeclaration(*doc, sink);
            const ExtPtrArraySb &sheets = doc->styleSheets();
            for (int i = 0; i < sheets.getSize(); ++i) {
                StringBuffer *sb = sheets.sbAt(i);
                if (!sb)
                    continue;
                sink.put(sb->getString(), sb->getSize());
                sink.put2('\r', '\n');
            }
            if (doc->doctypeText().getSize() > 0) {
                sink.put(doc->doctypeText().getString(), doc->doctypeText().getSize());
                if (!compact)
                    sink.put2('\r', '\n');
            }
            if (doc->piText().getSize() > 0) {
                sink.put(doc->piText().getString(), doc->piText().getSize());
                if (!compact)
                    sink.put2('\r', '\n');
            }
        } else if (childIndex == 0 && !compact) {
            sink.put2('\r', '\n');
        }
        if (open(top, sink, compact, depth))
            return true;
        content(top, sink);
        if (!top->m_children) {
            close(top, sink, compact, 0);
            return true;
        }
        XmlEmitStack stack;
        if (!stack.push(top, depth))
            return false;
        while (!stack.isEmpty()) {
            XmlEmitFrame &f = stack.top();
            TreeChildList *list = f.node->m_children;
            if (list && f.next < list->getSize()) {
                int i = f.next++;
                int d = f.depth + 1;
                TreeNode *c = static_cast<TreeNode *>(list->elementAt(i));
                if (!c || !c->checkTreeNodeValidity())
                    continue;
                if (i == 0 && !compact)
                    sink.put2('\r', '\n');
                if (open(c, sink, compact, d))
                    continue;
                content(c, sink);
                if (c->m_children) {
                    if (!stack.push(c, d))
                        return false;  // out of memory: the text stays incomplete
                } else {
                    close(c, sink, compact, 0);
                }
            } else {
                close(f.node, sink, compact, f.depth);
                stack.pop();
            }
            if (sink.failed())
                return false;
        }
        return true;
    }
};

bool TreeNode::openTag(bool compact, StringBuffer &out, int depth) const
{
    if (!checkTreeNodeValidity())
        return false;
    XmlTextSink sink;
    bool empty = XmlWriter::open(this, sink, compact, depth);
    sink.finish(out);
    return empty;
}

void TreeNode::closeTag(bool compact, StringBuffer &out, int depth) const
{
    if (!checkTreeNodeValidity())
        return;
    XmlTextSink sink;
    XmlWriter::close(this, sink, compact, depth);
    sink.finish(out);
}

bool TreeNode::outputContent(StringBuffer &out) const
{
    if (!checkTreeNodeValidity())
        return false;
    XmlTextSink sink;
    bool wrote = XmlWriter::content(this, sink);
    sink.finish(out);
    return wrote;
}

bool TreeNode::createXML(bool compact, StringBuffer &out, int childIndex, int depth, bool omitDeclaration)
{
    if (!checkTreeNodeValidity() || !hasValidDoc())
        return false;
    XmlTextSink sink;
    bool ok = XmlWriter::subtree(this, sink, compact, childIndex, depth, omitDeclaration);
    return sink.finish(out) && ok;
}

} // namespace velmora
