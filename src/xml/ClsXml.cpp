// ClsXml: life, node check, locks, properties, whole-object operations and child trees.
#include "xml/ClsXml.h"

#include <cstring>
#include <functional>
#include <new>

#include "foundation/StringBuffer.h"
#include "foundation/XString.h"

namespace velmora {

// =============================================================================================
// Locks

void XmlDocLock::lockPair(VelmoraCritSec *a, VelmoraCritSec *b)
{
    if (a == b)
        b = nullptr;
    if (!a) {
        a = b;
        b = nullptr;
    }
    if (a && b && std::less<VelmoraCritSec *>()(b, a)) {
        VelmoraCritSec *t = a;
        a = b;
        b = t;
    }
    if (a && a->enterCriticalSection())
        m_first = a;
    if (b && b->enterCriticalSection())
        m_second = b;
}

void XmlDocLock::unlockAll()
{
    if (m_second)
        m_second->leaveCriticalSection();
    if (m_first)
        m_first->leaveCriticalSection();
    m_first = m_second = nullptr;
}

XmlDocLock::XmlDocLock(TreeNode *node) : m_first(nullptr), m_second(nullptr)
{
    // The node's document may change (another handle moving the subtree) while this thread
    // waits: TreeInfo finds the lock under the pointer lock and re-checks it once held.
    m_first = TreeInfo::enterDocumentOf(node);
}

XmlDocLock::XmlDocLock(TreeNode *a, TreeNode *b) : m_first(nullptr), m_second(nullptr)
{
    TreeInfo *x = nullptr, *y = nullptr;
    TreeInfo::enterDocumentsOf(a, b, x, y);
    m_first = x;
    m_second = y;
}

XmlDocLock::XmlDocLock(VelmoraCritSec *a, VelmoraCritSec *b) : m_first(nullptr), m_second(nullptr)
{
    lockPair(a, b);
}

XmlDocLock::~XmlDocLock()
{
    unlockAll();
}

ClsXmlApiFrame::ClsXmlApiFrame(ClsXml &obj, const char *name) : m_lock(obj), m_log(obj.mlog())
{
    m_log.ClearLog();
    m_log.EnterContext(name, true);
    ClsBase::logVelmoraVersion(m_log);
}

ClsXmlApiFrame::~ClsXmlApiFrame()
{
    m_log.LeaveContext();
}

// =============================================================================================
// Life

ClsXml::ClsXml()
    : m_xmlMagic(kXmlMagic), m_sortCaseInsensitive(false), m_tree(nullptr), m_i(0), m_j(0), m_k(0),
      m_emitXmlDecl(true)
{
    setClsObjType(kClsXml);
    standOnNewDocument("unnamed");
}

ClsXml::ClsXml(int)
    : m_xmlMagic(kXmlMagic), m_sortCaseInsensitive(false), m_tree(nullptr), m_i(0), m_j(0), m_k(0),
      m_emitXmlDecl(true)
{
    setClsObjType(kClsXml);
}

ClsXml::ClsXml(const ClsXml &other)
    : ClsBase(), m_xmlMagic(kXmlMagic), m_sortCaseInsensitive(false), m_tree(nullptr), m_i(0), m_j(0),
      m_k(0), m_emitXmlDecl(true)
{
    setClsObjType(kClsXml);
    ClsXml &src = const_cast<ClsXml &>(other);
    bool taken = false;
    if (src.checkXmlValidity()) {
        CritSecExitor cs(src);
        TreeNode *n = src.m_tree;
        if (n && n->checkTreeNodeValidity()) {
            XmlDocLock dl(n);
            n->incTreeRefCount();
            m_tree = n;
            taken = true;
        }
    }
    if (!taken)
        standOnNewDocument("unnamed");
}

ClsXml::~ClsXml()
{
    if (m_xmlMagic == kXmlMagic) {
        CritSecExitor cs(this);
        removeTree();
        m_xmlMagic = 0;
    }
}

ClsXml *ClsXml::createNewCls()
{
    ClsXml *x = new (std::nothrow) ClsXml();
    if (!x)
        return nullptr;
    if (!x->m_tree) {
        x->deleteSelf();
        return nullptr;
    }
    return x;
}

bool ClsXml::standOnNewDocument(const char *tag)
{
    TreeNode *r = TreeNode::createRoot(tag);
    if (!r)
        return false;
    r->incTreeRefCount();
    m_tree = r;
    return true;
}

ClsXml *ClsXml::createFromTn(TreeNode *node)
{
    ClsXml *x = new (std::nothrow) ClsXml(0);
    if (!x)
        return nullptr;
    x->m_emitXmlDecl = m_emitXmlDecl;
    x->m_sortCaseInsensitive = m_sortCaseInsensitive;
    if (node && node->checkTreeNodeValidity()) {
        XmlDocLock dl(node);
        node->incTreeRefCount();
        x->m_tree = node;
    } else if (!x->standOnNewDocument("unnamed")) {
        x->deleteSelf();
        return nullptr;
    }
    return x;
}

bool ClsXml::takeXml(ClsXml &other)
{
    if (&other == this || !other.checkXmlValidity())
        return false;
    XmlDocLock objs(this, &other);
    if (!assert_m_tree() || !other.assert_m_tree())
        return false;
    removeTree();
    m_tree = other.m_tree;
    other.m_tree = nullptr;
    m_emitXmlDecl = other.m_emitXmlDecl;
    m_sortCaseInsensitive = other.m_sortCaseInsensitive;
    return true;
}

void ClsXml::removeTree()
{
    TreeNode *n = m_tree;
    m_tree = nullptr;
    if (!n || !n->checkTreeNodeValidity())
        return;
    TreeInfo *doc = nullptr;
    int remaining = 1;
    {
        XmlDocLock dl(n);
        doc = n->getTreeInfo();
        if (!doc || !doc->checkTreeInfoValidity())
            return;
        n->decTreeRefCount();
        remaining = doc->getRefCount();
    }
    if (remaining <= 0)
        TreeInfo::releaseDocument(doc);
}

bool ClsXml::assert_m_tree(LogBase &log)
{
    if (!m_tree) {
        log.LogError("m_tree is null.");
        return false;
    }
    if (!m_tree->checkTreeNodeValidity()) {
        log.LogError("m_tree is invalid.");
        m_tree = nullptr;
        standOnNewDocument("rroot");
        return false;
    }
    return true;
}

bool ClsXml::assert_m_tree()
{
    if (!m_tree)
        return false;
    if (!m_tree->checkTreeNodeValidity()) {
        m_tree = nullptr;
        standOnNewDocument("rRoot");
        return false;
    }
    return true;
}

bool ClsXml::moveTo(TreeNode *target)
{
    if (!target || !target->checkTreeNodeValidity())
        return false;
    if (target == m_tree)
        return true;
    TreeNode *old = m_tree;
    m_tree = target;
    target->incTreeRefCount();
    if (old)
        old->decTreeRefCount();
    return true;
}

// =============================================================================================
// Whole-object operations

bool ClsXml::_toString(XString &out)
{
    out.clear();
    CritSecExitor cs(this);
    LogNull nolog;
    StringBuffer sb;
    bool compact = false;
    if (!assert_m_tree())
        return false;
    {
        XmlDocLock dl(m_tree);
        compact = m_tree->getEmitCompact();
    }
    if (!getXml(compact, sb, nolog))
        return false;
    return out.setFromSbUtf8(sb);
}

ClsXml *ClsXml::GetSelf()
{
    ClsXmlApiFrame frame(*this, "GetSelf");
    if (!assert_m_tree(m_log))
        return nullptr;
    XmlDocLock dl(m_tree);
    return createFromTn(m_tree);
}

bool ClsXml::Clear()
{
    ClsXmlApiFrame frame(*this, "Clear");
    bool ok = assert_m_tree(m_log);
    removeTree();
    standOnNewDocument("unnamed");
    return ok;
}

void ClsXml::Copy(ClsXml &other)
{
    if (!other.checkXmlValidity())
        return;
    XmlDocLock objs(this, &other);
    ClsXmlApiFrame frame(*this, "Copy");
    if (!assert_m_tree(m_log) || !other.assert_m_tree() || other.m_tree == m_tree)
        return;
    XmlDocLock docs(m_tree, other.m_tree);
    TreeNode *src = other.m_tree;
    StringBuffer tag(src->getTag());
    m_tree->setTnTag(tag.getString());
    m_tree->cloneContent(*src);
    m_tree->removeAllAttributes();
    m_tree->copyAttributes(*src);
}

bool ClsXml::SwapNode(ClsXml &other)
{
    if (&other == this || !other.checkXmlValidity())
        return false;
    XmlDocLock objs(this, &other);
    ClsXmlApiFrame frame(*this, "SwapNode");
    if (!assert_m_tree(m_log) || !other.assert_m_tree())
        return false;
    XmlDocLock docs(m_tree, other.m_tree);
    return m_tree->swapNode(*other.m_tree);
}

bool ClsXml::SwapTree(ClsXml &other)
{
    if (&other == this || !other.checkXmlValidity())
        return false;
    XmlDocLock objs(this, &other);
    ClsXmlApiFrame frame(*this, "SwapTree");
    if (!assert_m_tree(m_log) || !other.assert_m_tree())
        return false;
    TreeNode *a = m_tree, *b = other.m_tree;
    XmlDocLock docs(a, b);
    if (a == b || a->isPredecessor(b) || b->isPredecessor(a))
        return false;
    return a->swapTree(*b);
}

// =============================================================================================
// Properties

void ClsXml::put_EmitXmlDecl(bool b)
{
    CritSecExitor cs(this);
    m_emitXmlDecl = b;
}

bool ClsXml::get_EmitBom()
{
    CritSecExitor cs(this);
    if (!assert_m_tree())
        return false;
    XmlDocLock dl(m_tree);
    return m_tree->getEmitBom();
}

void ClsXml::put_EmitBom(bool b)
{
    CritSecExitor cs(this);
    if (!assert_m_tree())
        return;
    XmlDocLock dl(m_tree);
    m_tree->setEmitBom(b);
}

bool ClsXml::get_EmitCompact()
{
    CritSecExitor cs(this);
    if (!assert_m_tree())
        return false;
    XmlDocLock dl(m_tree);
    return m_tree->getEmitCompact();
}

void ClsXml::put_EmitCompact(bool b)
{
    CritSecExitor cs(this);
    if (!assert_m_tree())
        return;
    XmlDocLock dl(m_tree);
    m_tree->setEmitCompact(b);
}

bool ClsXml::get_Encoding(XString &out)
{
    out.clear();
    CritSecExitor cs(this);
    if (!assert_m_tree())
        return false;
    XmlDocLock dl(m_tree);
    StringBuffer enc;
    bool found = false;
    m_tree->getDocEncoding(enc, found);
    if (!found || enc.getSize() == 0)
        enc.setString("utf-8");
    return out.setFromSbUtf8(enc);
}

namespace {

// The cleaning of the declaration's pseudo-attribute values: trimmed, and spaces, line ends,
// '<', '>' and '/' removed (so a value can never break out of the declaration).
void cleanDeclValue(StringBuffer &v)
{
    v.trim2();
    StringBuffer out;
    const char *p = v.getString();
    for (unsigned i = 0; i < v.getSize(); ++i) {
        char c = p[i];
        if (c == ' ' || c == '\n' || c == '\r' || c == '>' || c == '<' || c == '/')
            continue;
        out.appendChar(c);
    }
    v.setString(out);
}

} // namespace

void ClsXml::put_EncodingUtf8(const char *enc)
{
    CritSecExitor cs(this);
    if (!assert_m_tree())
        return;
    StringBuffer v(enc ? enc : "");
    cleanDeclValue(v);
    XmlDocLock dl(m_tree);
    m_tree->setDocEncoding(v.getString());
}

void ClsXml::put_Encoding(XString &enc)
{
    put_EncodingUtf8(enc.getUtf8());
}

bool ClsXml::get_Standalone()
{
    CritSecExitor cs(this);
    if (!assert_m_tree())
        return false;
    XmlDocLock dl(m_tree);
    StringBuffer v;
    bool found = false;
    m_tree->getDocStandalone(v, found);
    return found && v.equalsIgnoreCase("yes");
}

void ClsXml::put_Standalone(bool b)
{
    CritSecExitor cs(this);
    if (!assert_m_tree())
        return;
    StringBuffer v(b ? "yes" : "no");
    cleanDeclValue(v);
    XmlDocLock dl(m_tree);
    m_tree->setDocStandalone(v.getString());
}

bool ClsXml::get_DocType(XString &out)
{
    out.clear();
    CritSecExitor cs(this);
    if (!assert_m_tree())
        return false;
    XmlDocLock dl(m_tree);
    TreeInfo *d = m_tree->getTreeInfo();
    if (!d || !d->checkTreeInfoValidity())
        return false;
    return out.setFromSbUtf8(d->doctypeText());
}

void ClsXml::put_DocType(XString &text)
{
    CritSecExitor cs(this);
    if (!assert_m_tree())
        return;
    XmlDocLock dl(m_tree);
    TreeInfo *d = m_tree->getTreeInfo();
    if (d && d->checkTreeInfoValidity())
        d->doctypeText().setString(text.getUtf8());
}

int ClsXml::get_TreeId()
{
    CritSecExitor cs(this);
    if (!assert_m_tree())
        return 0;
    XmlDocLock dl(m_tree);
    return m_tree->getTreeId();
}

bool ClsXml::get_Cdata()
{
    CritSecExitor cs(this);
    if (!assert_m_tree())
        return false;
    XmlDocLock dl(m_tree);
    return m_tree->getCdata();
}

void ClsXml::put_Cdata(bool b)
{
    CritSecExitor cs(this);
    if (!assert_m_tree())
        return;
    XmlDocLock dl(m_tree);
    m_tree->setCdata(b);
}

const char *ClsXml::get_Tag()
{
    CritSecExitor cs(this);
    if (!assert_m_tree())
        return "";
    XmlDocLock dl(m_tree);
    return m_tree->getTag();
}

bool ClsXml::get_Tag(StringBuffer &out)
{
    out.clear();
    CritSecExitor cs(this);
    if (!assert_m_tree())
        return false;
    XmlDocLock dl(m_tree);
    return out.append(m_tree->getTag());
}

bool ClsXml::get_Tag(XString &out)
{
    StringBuffer sb;
    out.clear();
    if (!get_Tag(sb))
        return false;
    return out.setFromSbUtf8(sb);
}

void ClsXml::put_TagUtf8(const char *tag)
{
    CritSecExitor cs(this);
    if (!assert_m_tree())
        return;
    XmlDocLock dl(m_tree);
    m_tree->setTnTag(tag ? tag : "");
}

void ClsXml::put_Tag(XString &tag)
{
    put_TagUtf8(tag.getUtf8());
}

bool ClsXml::get_TagNsPrefix(XString &out)
{
    out.clear();
    StringBuffer tag;
    if (!get_Tag(tag))
        return false;
    const char *c = strchr(tag.getString(), ':');
    if (!c)
        return true;
    return out.setFromUtf8N(tag.getString(), (int)(c - tag.getString()));
}

void ClsXml::put_TagNsPrefix(XString &prefix)
{
    CritSecExitor cs(this);
    if (!assert_m_tree())
        return;
    XmlDocLock dl(m_tree);
    const char *tag = m_tree->getTag();
    const char *c = strchr(tag, ':');
    StringBuffer nt(prefix.getUtf8());
    if (nt.getSize())
        nt.appendChar(':');
    nt.append(c ? c + 1 : tag);
    m_tree->setTnTag(nt.getString());
}

bool ClsXml::get_TagUnprefixed(XString &out)
{
    out.clear();
    StringBuffer tag;
    if (!get_Tag(tag))
        return false;
    const char *c = strchr(tag.getString(), ':');
    return out.setFromUtf8(c ? c + 1 : tag.getString());
}

void ClsXml::put_TagUnprefixed(XString &name)
{
    CritSecExitor cs(this);
    if (!assert_m_tree())
        return;
    XmlDocLock dl(m_tree);
    const char *tag = m_tree->getTag();
    const char *c = strchr(tag, ':');
    StringBuffer nt;
    if (c)
        nt.appendN(tag, (unsigned)(c - tag + 1));
    nt.append(name.getUtf8());
    m_tree->setTnTag(nt.getString());
}

bool ClsXml::get_TagPath(XString &out)
{
    out.clear();
    CritSecExitor cs(this);
    if (!assert_m_tree())
        return false;
    XmlDocLock dl(m_tree);
    StringBuffer path;
    for (TreeNode *n = m_tree; n && n->getParent(); n = n->getParent()) {
        TreeNode *parent = n->getParent();
        StringBuffer step(n->getTag());
        if (parent->numChildrenHavingTag(n->getTag()) >= 2) {
            int earlier = 0;
            for (TreeNode *s = n->getPrevSibling(); s; s = s->getPrevSibling())
                if (s->tagEquals(n->getTag()))
                    ++earlier;
            step.appendChar('[');
            step.append(earlier);
            step.appendChar(']');
        }
        if (path.getSize())
            step.appendChar('|');
        path.prepend(step.getString());
    }
    return out.setFromSbUtf8(path);
}

int ClsXml::get_NumChildren()
{
    CritSecExitor cs(this);
    if (!assert_m_tree())
        return 0;
    XmlDocLock dl(m_tree);
    return m_tree->getNumChildren();
}

int ClsXml::get_NumAttributes()
{
    CritSecExitor cs(this);
    if (!assert_m_tree())
        return 0;
    XmlDocLock dl(m_tree);
    return m_tree->getNumAttributes();
}

bool ClsXml::get_Content(StringBuffer &out)
{
    out.clear();
    return getContentSb(out);
}

bool ClsXml::get_Content(XString &out)
{
    out.clear();
    StringBuffer sb;
    if (!getContentSb(sb))
        return false;
    return out.setFromSbUtf8(sb);
}

bool ClsXml::getContentSb(StringBuffer &out)
{
    CritSecExitor cs(this);
    if (!assert_m_tree())
        return false;
    XmlDocLock dl(m_tree);
    return m_tree->copyDecodeContent(out);
}

const char *ClsXml::getContentPtr_careful()
{
    CritSecExitor cs(this);
    if (!assert_m_tree())
        return "";
    XmlDocLock dl(m_tree);
    return m_tree->getContentPtr();
}

int ClsXml::getContentSize()
{
    CritSecExitor cs(this);
    if (!assert_m_tree())
        return 0;
    XmlDocLock dl(m_tree);
    return (int)m_tree->getContentSize();
}

void ClsXml::put_ContentUtf8(const char *text)
{
    CritSecExitor cs(this);
    if (!assert_m_tree())
        return;
    XmlDocLock dl(m_tree);
    m_tree->setTnContentUtf8(text);
}

void ClsXml::put_Content(XString &text)
{
    put_ContentUtf8(text.getUtf8());
}

int ClsXml::get_ContentInt()
{
    CritSecExitor cs(this);
    if (!assert_m_tree())
        return 0;
    XmlDocLock dl(m_tree);
    return m_tree->getContentIntValue();
}

void ClsXml::put_ContentInt(int v)
{
    StringBuffer sb;
    sb.append(v);
    put_ContentUtf8(sb.getString());
}

bool ClsXml::get_IsBase64()
{
    CritSecExitor cs(this);
    if (!assert_m_tree())
        return false;
    XmlDocLock dl(m_tree);
    return m_tree->hasContent() && m_tree->contentIsBase64();
}

bool ClsXml::getTagNamespace(StringBuffer &out)
{
    out.clear();
    StringBuffer tag;
    if (!get_Tag(tag))
        return false;
    const char *c = strchr(tag.getString(), ':');
    if (!c)
        return true;
    return out.appendN(tag.getString(), (unsigned)(c - tag.getString() + 1));
}

void ClsXml::put_SortCaseInsensitive(bool b)
{
    XmlDocLock dl(m_tree);
    m_sortCaseInsensitive = b;
}

// =============================================================================================
// Children

ClsXml *ClsXml::newChild(const char *tag, const char *content, LogBase *log)
{
    CritSecExitor cs(this);
    LogNull nolog;
    LogBase &lg = log ? *log : static_cast<LogBase &>(nolog);
    if (!assert_m_tree())
        return nullptr;
    XmlDocLock dl(m_tree);
    TreeNode *n = appendAtTagPath(tag, content, lg);
    if (!n)
        return nullptr;
    return createFromTn(n);
}

bool ClsXml::appendNewChild2(const char *tag, const char *content)
{
    CritSecExitor cs(this);
    if (!assert_m_tree())
        return false;
    XmlDocLock dl(m_tree);
    return appendAtTagPath(tag, content, m_log) != nullptr;
}

bool ClsXml::addChildTree(int index, ClsXml &other, LogBase &log)
{
    if (&other == this || !other.checkXmlValidity())
        return false;
    XmlDocLock objs(this, &other);
    if (!assert_m_tree() || !other.assert_m_tree())
        return false;
    TreeNode *me = m_tree, *moving = other.m_tree;
    {
        // A node cannot move below itself: refuse this node and its ancestors.
        XmlDocLock docs(me, moving);
        if (moving == me || moving->isPredecessor(me)) {
            log.LogError("Cannot add a tree as a child of itself or of its own descendant.");
            return false;
        }
    }
    // Detached into a document of its own. Everything about the moving node (its parent, its
    // document, that document's count) is read under the source document's lock, which
    // handles of other threads hold while they change that document. The old document is
    // freed when no handle is left in it (never ours: this object stands in it outside the
    // moving subtree); once its lock is left, a handle of another thread may release it, so
    // whether it is unused is decided under the lock.
    TreeInfo *unused = nullptr;
    bool detached = true;
    {
        XmlDocLock dl(moving);
        if (moving->getParent())
            detached = detachSubtree(moving, unused);
    }
    if (unused)
        TreeInfo::releaseDocument(unused);
    if (!detached) {
        log.LogError("Failed to detach the subtree from its document.");
        return false;
    }
    TreeInfo *emptied = nullptr;
    bool ok = false;
    {
        XmlDocLock docs(me, moving);
        TreeInfo *src = moving->getTreeInfo();
        if (!src || !src->checkTreeInfoValidity() || src == me->getTreeInfo() || src->getRootNode() != moving) {
            log.LogError("The subtree to add is not the root of a document of its own.");
            return false;
        }
        int k = me->getNumChildren();
        ok = (index < 0 || index >= k) ? me->appendChildTree(src) : me->insertChildTree(index, src);
        if (ok)
            emptied = src;
    }
    if (emptied)
        TreeInfo::releaseDocument(emptied);
    if (!ok)
        log.LogError("Failed to insert the subtree.");
    return ok;
}

} // namespace velmora
