// ClsXml: questions about the handle's node and its children that change nothing: the tag,
// the content, the attributes, children by tag, path, content or position, and the content
// of the whole subtree. Every operation takes the object's lock, checks the node and takes
// the document's lock; a failed check gives false, 0, -1 (TagIndex), "" or an empty output.
//
// Content is compared in its stored form (TreeNode::contentEquals/contentMatches encode the
// text's '&', '<' and '>' first unless the node is CDATA) and handed out decoded.
#include <cstring>

#include "foundation/DataBuffer.h"
#include "foundation/ExtPtrArray.h"
#include "foundation/StringBuffer.h"
#include "foundation/XString.h"
#include "xml/ClsXml.h"

namespace velmora {

namespace {

void trimmedCopy(const char *s, StringBuffer &out)
{
    out.setString(s ? s : "");
    out.trim2();
}

bool sound(const TreeNode *n)
{
    return n && n->checkTreeNodeValidity();
}

} // namespace

// ---- Tag of this node ---------------------------------------------------------------------

bool ClsXml::tagEquals(const char *text)
{
    CritSecExitor cs(this);
    if (!assert_m_tree())
        return false;
    XmlDocLock dl(m_tree);
    return m_tree->tagEquals(text ? text : "");
}

bool ClsXml::TagEquals(XString &text)
{
    ClsXmlApiFrame frame(*this, "TagEquals");
    if (!assert_m_tree(m_log))
        return false;
    return tagEquals(text.getUtf8());
}

bool ClsXml::tagEqualsIgnoreCase(const char *text)
{
    CritSecExitor cs(this);
    if (!assert_m_tree())
        return false;
    XmlDocLock dl(m_tree);
    StringBuffer tag(m_tree->getTag());
    return tag.equalsIgnoreCase(text ? text : "");
}

bool ClsXml::tagMatches(const char *name, bool ignoreCase)
{
    CritSecExitor cs(this);
    if (!assert_m_tree() || !name)
        return false;
    XmlDocLock dl(m_tree);
    return m_tree->tagMatches(name, ignoreCase);
}

bool ClsXml::TagUnpEquals(XString &text)
{
    XString unp;
    if (!get_TagUnprefixed(unp))
        return false;
    return unp.equalsX(text);
}

bool ClsXml::TagNsEquals(XString &text)
{
    XString ns;
    if (!get_TagNsPrefix(ns))
        return false;
    return ns.equalsX(text);
}

// ---- Content of this node -----------------------------------------------------------------

bool ClsXml::contentEquals(const char *text)
{
    CritSecExitor cs(this);
    if (!assert_m_tree())
        return false;
    XmlDocLock dl(m_tree);
    return m_tree->contentEquals(text ? text : "", true);
}

bool ClsXml::ContentMatches(XString &pattern, bool caseSensitive)
{
    ClsXmlApiFrame frame(*this, "ContentMatches");
    if (!assert_m_tree(m_log))
        return false;
    XmlDocLock dl(m_tree);
    return m_tree->contentMatches(pattern.getUtf8(), caseSensitive);
}

// ---- Attributes of this node --------------------------------------------------------------

bool ClsXml::HasAttribute(XString &name)
{
    ClsXmlApiFrame frame(*this, "HasAttribute");
    if (!assert_m_tree(m_log))
        return false;
    XmlDocLock dl(m_tree);
    return m_tree->hasAttribute(name.getUtf8());
}

bool ClsXml::hasAttrWithValue(const char *name, const char *value)
{
    CritSecExitor cs(this);
    if (!assert_m_tree() || !name || !*name)
        return false;
    XmlDocLock dl(m_tree);
    return m_tree->hasAttributeWithValue(name, value ? value : "");
}

bool ClsXml::HasAttrWithValue(XString &name, XString &value)
{
    ClsXmlApiFrame frame(*this, "HasAttrWithValue");
    if (!assert_m_tree(m_log))
        return false;
    return hasAttrWithValue(name.getUtf8(), value.getUtf8());
}

bool ClsXml::getAttributeName(int i, StringBuffer &out)
{
    out.clear();
    CritSecExitor cs(this);
    if (!assert_m_tree())
        return false;
    XmlDocLock dl(m_tree);
    if (i >= 0 && i < m_tree->getNumAttributes())
        m_tree->getAttributeName(i, out);
    return true;
}

bool ClsXml::GetAttributeName(int i, XString &out)
{
    out.clear();
    ClsXmlApiFrame frame(*this, "GetAttributeName");
    if (!assert_m_tree(m_log))
        return false;
    StringBuffer sb;
    if (!getAttributeName(i, sb))
        return false;
    return out.setFromSbUtf8(sb);
}

bool ClsXml::getAttributeValue(int i, StringBuffer &out)
{
    out.clear();
    CritSecExitor cs(this);
    if (!assert_m_tree())
        return false;
    XmlDocLock dl(m_tree);
    if (i < 0 || i >= m_tree->getNumAttributes())
        return false;
    return m_tree->getAttributeValue(i, out);
}

bool ClsXml::GetAttributeValue(int i, XString &out)
{
    out.clear();
    ClsXmlApiFrame frame(*this, "GetAttributeValue");
    if (!assert_m_tree(m_log))
        return false;
    StringBuffer sb;
    if (!getAttributeValue(i, sb))
        return false;
    return out.setFromSbUtf8(sb);
}

int ClsXml::GetAttributeValueInt(int i)
{
    ClsXmlApiFrame frame(*this, "GetAttributeValueInt");
    if (!assert_m_tree(m_log))
        return 0;
    StringBuffer sb;
    if (!getAttributeValue(i, sb))
        return 0;
    return sb.intValue();
}

bool ClsXml::getAttrValue(const char *name, StringBuffer &out)
{
    out.clear();
    CritSecExitor cs(this);
    if (!assert_m_tree() || !name)
        return false;
    StringBuffer nm;
    trimmedCopy(name, nm);
    XmlDocLock dl(m_tree);
    if (!m_tree->hasAttribute(nm.getString()))
        return false;
    return m_tree->getAttributeValue(nm.getString(), out);
}

bool ClsXml::GetAttrValue(XString &name, XString &out)
{
    out.clear();
    ClsXmlApiFrame frame(*this, "GetAttrValue");
    if (!assert_m_tree(m_log))
        return false;
    StringBuffer sb;
    if (!getAttrValue(name.getUtf8(), sb))
        return false;
    return out.setFromSbUtf8(sb);
}

int ClsXml::getAttrValueInt(const char *name)
{
    StringBuffer sb;
    if (!getAttrValue(name, sb))
        return 0;
    return sb.intValue();
}

int ClsXml::GetAttrValueInt(XString &name)
{
    ClsXmlApiFrame frame(*this, "GetAttrValueInt");
    if (!assert_m_tree(m_log))
        return 0;
    return getAttrValueInt(name.getUtf8());
}

// ---- Children by tag, path or content -----------------------------------------------------

bool ClsXml::hasChildWithTag(const char *tag)
{
    CritSecExitor cs(this);
    if (!assert_m_tree() || !tag)
        return false;
    XmlDocLock dl(m_tree);
    return m_tree->hasChildWithTag(tag);
}

bool ClsXml::HasChildWithTag(XString &path)
{
    ClsXmlApiFrame frame(*this, "HasChildWithTag");
    if (!assert_m_tree(m_log))
        return false;
    XmlDocLock dl(m_tree);
    LogNull nolog;
    StringBuffer p, last;
    trimmedCopy(path.getUtf8(), p);
    if (p.lastChar() == ']')
        return sound(getAtTagPath(p, nolog));
    TreeNode *at = dereferenceTagPath(m_tree, p, last, nolog);
    if (!sound(at))
        return false;
    return at->hasChildWithTag(last.getString());
}

int ClsXml::numChildrenHavingTagUtf8(const char *path, LogBase &log)
{
    (void)log;
    CritSecExitor cs(this);
    if (!assert_m_tree() || !path)
        return 0;
    XmlDocLock dl(m_tree);
    LogNull nolog;
    StringBuffer p, last;
    trimmedCopy(path, p);
    TreeNode *at = dereferenceTagPath(m_tree, p, last, nolog);
    if (!sound(at))
        return 0;
    if (last.getSize() == 0)
        return 1;
    return at->numChildrenHavingTag(last.getString());
}

int ClsXml::NumChildrenHavingTag(XString &path)
{
    ClsXmlApiFrame frame(*this, "NumChildrenHavingTag");
    if (!assert_m_tree(m_log))
        return 0;
    return numChildrenHavingTagUtf8(path.getUtf8(), m_log);
}

bool ClsXml::HasChildWithContent(XString &content)
{
    ClsXmlApiFrame frame(*this, "HasChildWithContent");
    if (!assert_m_tree(m_log))
        return false;
    XmlDocLock dl(m_tree);
    return m_tree->hasChildWithContent(content.getUtf8());
}

bool ClsXml::HasChildWithTagAndContent(XString &path, XString &content)
{
    ClsXmlApiFrame frame(*this, "HasChildWithTagAndContent");
    if (!assert_m_tree(m_log))
        return false;
    XmlDocLock dl(m_tree);
    LogNull nolog;
    StringBuffer p, last;
    trimmedCopy(path.getUtf8(), p);
    if (p.lastChar() == ']') {
        TreeNode *n = getAtTagPath(p, nolog);
        return sound(n) && n->contentEquals(content.getUtf8(), true);
    }
    TreeNode *at = dereferenceTagPath(m_tree, p, last, nolog);
    if (!sound(at))
        return false;
    return at->hasChildWithTagAndContent(last.getString(), content.getUtf8());
}

bool ClsXml::childContentEquals(const char *tag, const char *content)
{
    CritSecExitor cs(this);
    if (!assert_m_tree() || !tag)
        return false;
    StringBuffer t;
    trimmedCopy(tag, t);
    XmlDocLock dl(m_tree);
    TreeNode *c = m_tree->getChild(t.getString(), nullptr);
    return sound(c) && c->contentEquals(content ? content : "", true);
}

bool ClsXml::ChildContentMatches(XString &path, XString &pattern, bool caseSensitive)
{
    ClsXmlApiFrame frame(*this, "ChildContentMatches");
    if (!assert_m_tree(m_log))
        return false;
    XmlDocLock dl(m_tree);
    TreeNode *n = nodeAtTrimmedPath(path.getUtf8());
    return sound(n) && n->contentMatches(pattern.getUtf8(), caseSensitive);
}

int ClsXml::TagIndex(XString &path)
{
    ClsXmlApiFrame frame(*this, "TagIndex");
    if (!assert_m_tree(m_log))
        return -1;
    XmlDocLock dl(m_tree);
    TreeNode *n = nodeAtTrimmedPath(path.getUtf8());
    if (!sound(n))
        return -1;
    return n->getMyIndex();
}

// ---- Children by position -----------------------------------------------------------------

TreeNode *ClsXml::childAt(int i)
{
    if (i < 0 || !sound(m_tree))
        return nullptr;
    TreeNode *c = m_tree->getChild(i);
    return sound(c) ? c : nullptr;
}

const char *ClsXml::getChildTagPtr(int i)
{
    CritSecExitor cs(this);
    if (!assert_m_tree())
        return "";
    XmlDocLock dl(m_tree);
    TreeNode *c = childAt(i);
    return c ? c->getTag() : "";
}

bool ClsXml::GetChildTag(int i, XString &out)
{
    out.clear();
    ClsXmlApiFrame frame(*this, "GetChildTag");
    if (!assert_m_tree(m_log))
        return false;
    XmlDocLock dl(m_tree);
    TreeNode *c = childAt(i);
    return c && out.setFromUtf8(c->getTag());
}

bool ClsXml::GetChildTagByIndex(int i, XString &out)
{
    out.clear();
    ClsXmlApiFrame frame(*this, "GetChildTagByIndex");
    if (!assert_m_tree(m_log))
        return false;
    XmlDocLock dl(m_tree);
    TreeNode *c = childAt(i);
    return c && out.setFromUtf8(c->getTag());
}

bool ClsXml::getChildContentByIndex(int i, StringBuffer &out)
{
    CritSecExitor cs(this);
    if (!assert_m_tree())
        return false;
    XmlDocLock dl(m_tree);
    TreeNode *c = childAt(i);
    return c && c->copyDecodeContent(out);
}

bool ClsXml::GetChildContent(int i, XString &out)
{
    out.clear();
    ClsXmlApiFrame frame(*this, "GetChildContent");
    if (!assert_m_tree(m_log))
        return false;
    StringBuffer sb;
    return getChildContentByIndex(i, sb) && out.setFromSbUtf8(sb);
}

bool ClsXml::GetChildContentByIndex(int i, XString &out)
{
    out.clear();
    ClsXmlApiFrame frame(*this, "GetChildContentByIndex");
    if (!assert_m_tree(m_log))
        return false;
    StringBuffer sb;
    return getChildContentByIndex(i, sb) && out.setFromSbUtf8(sb);
}

const char *ClsXml::getChildContentPtr_careful(int i)
{
    CritSecExitor cs(this);
    if (!assert_m_tree())
        return "";
    XmlDocLock dl(m_tree);
    TreeNode *c = childAt(i);
    return c ? c->getContentPtr() : "";
}

bool ClsXml::GetChildAttributeByIndex(int child, int attr, StringBuffer &out)
{
    out.clear();
    ClsXmlApiFrame frame(*this, "GetChildAttributeByIndex");
    if (!assert_m_tree(m_log))
        return false;
    XmlDocLock dl(m_tree);
    TreeNode *c = childAt(child);
    if (!c || attr < 0 || attr >= c->getNumAttributes())
        return false;
    return c->getAttributeValue(attr, out);
}

// ---- Children's attributes and content by tag or path -------------------------------------

bool ClsXml::getChildAttrValue(const char *tag, const char *attr, StringBuffer &out)
{
    out.clear();
    CritSecExitor cs(this);
    if (!assert_m_tree() || !tag || !attr)
        return false;
    XmlDocLock dl(m_tree);
    TreeNode *c = m_tree->getChild(tag, nullptr);
    if (!sound(c) || !c->hasAttribute(attr))
        return false;
    return c->getAttributeValue(attr, out);
}

bool ClsXml::getChildAttributeValue(const char *tag, int i, StringBuffer &out)
{
    out.clear();
    CritSecExitor cs(this);
    if (!assert_m_tree() || !tag)
        return false;
    XmlDocLock dl(m_tree);
    TreeNode *c = m_tree->getChild(tag, nullptr);
    if (!sound(c) || i < 0 || i >= c->getNumAttributes())
        return false;
    return c->getAttributeValue(i, out);
}

TreeNode *ClsXml::nodeAtPathNoCreate(const char *path)
{
    if (!path)
        return nullptr;
    LogNull nolog;
    StringBuffer fin;
    TreeNode *n = navigatePath(path, false, false, fin, nolog);
    return sound(n) ? n : nullptr;
}

bool ClsXml::GetChildAttrValue(XString &path, XString &attr, XString &out)
{
    out.clear();
    ClsXmlApiFrame frame(*this, "GetChildAttrValue");
    if (!assert_m_tree())
        return false;
    XmlDocLock dl(m_tree);
    TreeNode *n = nodeAtPathNoCreate(path.getUtf8());
    const char *name = attr.getUtf8();
    if (!n || !n->hasAttribute(name))
        return false;
    StringBuffer v;
    return n->getAttributeValue(name, v) && out.setFromSbUtf8(v);
}

bool ClsXml::getChildContentUtf8(const char *path, StringBuffer &out, bool append)
{
    if (!append)
        out.clear();
    CritSecExitor cs(this);
    if (!assert_m_tree())
        return false;
    XmlDocLock dl(m_tree);
    TreeNode *n = nodeAtPathNoCreate(path);
    return n && n->copyDecodeContent(out);
}

bool ClsXml::GetChildContent(XString &path, XString &out)
{
    out.clear();
    ClsXmlApiFrame frame(*this, "GetChildContent");
    if (!assert_m_tree(m_log))
        return false;
    StringBuffer sb;
    return getChildContentUtf8(path.getUtf8(), sb, false) && out.setFromSbUtf8(sb);
}

bool ClsXml::GetChildContentSb(XString &path, XString &builderText)
{
    ClsXmlApiFrame frame(*this, "GetChildContentSb");
    if (!assert_m_tree(m_log))
        return false;
    StringBuffer sb;
    return getChildContentUtf8(path.getUtf8(), sb, true) && builderText.appendSbUtf8(sb);
}

bool ClsXml::TagContent(XString &tag, XString &out)
{
    out.clear();
    ClsXmlApiFrame frame(*this, "TagContent");
    if (!assert_m_tree(m_log))
        return false;
    XmlDocLock dl(m_tree);
    TreeNode *n = m_tree->searchForTag(nullptr, tag.getUtf8());
    if (!sound(n))
        return false;
    StringBuffer sb;
    return n->copyDecodeContent(sb) && out.setFromSbUtf8(sb);
}

// ---- Content of the whole subtree ---------------------------------------------------------

bool ClsXml::GetAllContent(StringBuffer &out, char separator)
{
    ClsXmlApiFrame frame(*this, "GetAllContent");
    if (!assert_m_tree(m_log))
        return false;
    XmlDocLock dl(m_tree);
    // The tree walk drops the last separator; every element's text is followed by one here.
    bool ok = m_tree->getAllContent(out, separator);
    return out.appendChar(separator) && ok;
}

bool ClsXml::accumulateTagContent(const char *tag, const char *skipTags, StringBuffer &out)
{
    CritSecExitor cs(this);
    if (!assert_m_tree())
        return false;
    XmlDocLock dl(m_tree);
    bool ok = m_tree->accumulateTagContent(tag ? tag : "", out, skipTags);
    out.trim2();
    out.trimInsideSpaces();
    return ok;
}

bool ClsXml::AccumulateTagContent(XString &tag, XString &skipTags, XString &out)
{
    out.clear();
    ClsXmlApiFrame frame(*this, "AccumulateTagContent");
    if (!assert_m_tree(m_log))
        return false;
    StringBuffer sb;
    const char *skip = skipTags.isEmpty() ? nullptr : skipTags.getUtf8();
    if (!accumulateTagContent(tag.getUtf8(), skip, sb))
        return false;
    return out.setFromSbUtf8(sb);
}

bool ClsXml::accumulateContent(StringBuffer &out, const char *skipTags)
{
    return accumulateTagContent("*", skipTags, out);
}

bool ClsXml::accumulateBase64Content(DataBuffer &out, ExtPtrArray *parts)
{
    CritSecExitor cs(this);
    if (!assert_m_tree())
        return false;
    XmlDocLock dl(m_tree);
    return m_tree->accumulateBase64Content(out, parts);
}

} // namespace velmora
