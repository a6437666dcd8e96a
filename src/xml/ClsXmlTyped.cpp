// ClsXml: the children of a node as the named fields of a record. Typed values are read and
// written by path (the path language, resolved with a discarding log) or by tag (the first
// child matching it), and strings, bytes, integers and booleans are stored as child elements
// in a text form that survives XML:
//   string   quoted-printable (RFC 2045) of its bytes       serializeSb / unserializeSb
//   bytes    base64 without line breaks                       serializeDb / unserializeDb
//   integer  decimal text                                     serializeInt / unserializeInt
//   boolean  "true"/"false" (serializeBool; unserializeBool accepts only "true"),
//            "1"/"0" (updateChildContentBool; getChildBoolValue reads both forms)
// All operations take the object's lock, check the node silently and take the document's lock.
#include <cstring>

#include "encoding/ContentCoding.h"
#include "foundation/DataBuffer.h"
#include "foundation/StringBuffer.h"
#include "foundation/XString.h"
#include "xml/ClsXml.h"

namespace velmora {

// ---- Writing ------------------------------------------------------------------------------

bool ClsXml::updateChildContent(const char *path, const char *content)
{
    CritSecExitor cs(this);
    if (!assert_m_tree() || !path)
        return false;
    XmlDocLock dl(m_tree);
    LogNull nolog;
    StringBuffer fin;
    TreeNode *n = navigatePath(path, false, true, fin, nolog);
    if (!n || !n->checkTreeNodeValidity())
        return false;
    return n->setTnContentUtf8(content);
}

bool ClsXml::updateChildContentInt(const char *path, int value)
{
    StringBuffer v;
    v.append(value);
    return updateChildContent(path, v.getString());
}

bool ClsXml::updateChildContentBool(const char *path, bool value)
{
    return updateChildContent(path, value ? "1" : "0");
}

void ClsXml::UpdateChildContent(XString &path, XString &content)
{
    ClsXmlApiFrame frame(*this, "UpdateChildContent");
    if (!assert_m_tree(m_log))
        return;
    updateChildContent(path.getUtf8(), content.getUtf8());
}

void ClsXml::UpdateChildContentInt(XString &path, int value)
{
    ClsXmlApiFrame frame(*this, "UpdateChildContentInt");
    if (!assert_m_tree(m_log))
        return;
    updateChildContentInt(path.getUtf8(), value);
}

bool ClsXml::serializeSb(const char *tag, const StringBuffer &value)
{
    StringBuffer qp;
    const unsigned char *p = reinterpret_cast<const unsigned char *>(value.getString());
    if (!DataBuffer::encodeDB2("qp", p, value.getSize(), qp))
        return false;
    return appendNewChild2(tag, qp.getString());
}

bool ClsXml::serializeDb(const char *tag, DataBuffer &value)
{
    StringBuffer b64;
    if (!value.encodeDB("base64", b64))
        return false;
    return appendNewChild2(tag, b64.getString());
}

bool ClsXml::serializeInt(const char *tag, int value)
{
    StringBuffer v;
    v.append(value);
    return appendNewChild2(tag, v.getString());
}

void ClsXml::serializeBool(const char *tag, bool value)
{
    appendNewChild2(tag, value ? "true" : "false");
}

// ---- Reading ------------------------------------------------------------------------------

int ClsXml::getChildContentI(const char *tag)
{
    CritSecExitor cs(this);
    if (!assert_m_tree() || !tag)
        return 0;
    XmlDocLock dl(m_tree);
    TreeNode *c = m_tree->getChild(tag, nullptr);
    return (c && c->checkTreeNodeValidity()) ? c->getContentIntValue() : 0;
}

int ClsXml::getChildIntValue(const char *path)
{
    CritSecExitor cs(this);
    if (!assert_m_tree())
        return -1;
    XmlDocLock dl(m_tree);
    TreeNode *n = nodeAtPathNoCreate(path);
    return n ? n->getContentIntValue() : 0;
}

int ClsXml::GetChildIntValue(XString &path)
{
    ClsXmlApiFrame frame(*this, "GetChildIntValue");
    if (!assert_m_tree(m_log))
        return 0;
    return getChildIntValue(path.getUtf8());
}

bool ClsXml::getChildBoolValue(const char *path)
{
    CritSecExitor cs(this);
    if (!assert_m_tree())
        return false;
    XmlDocLock dl(m_tree);
    TreeNode *n = nodeAtPathNoCreate(path);
    if (!n)
        return false;
    StringBuffer v;
    n->copyDecodeContent(v);
    if (v.equalsIgnoreCase("true"))
        return true;
    if (v.equalsIgnoreCase("false"))
        return false;
    return v.intValue() != 0;
}

bool ClsXml::GetChildBoolValue(XString &path)
{
    ClsXmlApiFrame frame(*this, "GetChildBoolValue");
    if (!assert_m_tree(m_log))
        return false;
    return getChildBoolValue(path.getUtf8());
}

bool ClsXml::unserializeSb(const char *path, StringBuffer &out)
{
    out.clear();
    StringBuffer text;
    if (!getChildContentUtf8(path, text, false))
        return false;
    // An empty string was written as empty content: it reads back as the empty string.
    if (text.getSize() == 0)
        return true;
    ContentCoding cc;
    DataBuffer bytes;
    if (!cc.decodeQuotedPrintable(text.getString(), text.getSize(), bytes))
        return false;
    return out.append(bytes);
}

bool ClsXml::unserializeDb(const char *path, DataBuffer &out)
{
    out.clear();
    StringBuffer text;
    if (!getChildContentUtf8(path, text, false))
        return false;
    if (text.getSize() == 0)
        return true;
    LogNull nolog;
    if (!ContentCoding::isBase64(text.getString(), text.getSize(), nolog))
        return false;
    return ContentCoding::decodeBase64ToDb(text.getString(), text.getSize(), out);
}

bool ClsXml::unserializeInt(const char *tag, int &out)
{
    out = getChildContentI(tag);
    return true;
}

bool ClsXml::unserializeBool(const char *path, bool &out)
{
    CritSecExitor cs(this);
    if (!assert_m_tree())
        return false;
    XmlDocLock dl(m_tree);
    TreeNode *n = nodeAtPathNoCreate(path);
    if (!n)
        return false;
    StringBuffer v;
    n->copyDecodeContent(v);
    out = v.equals("true");
    return true;
}

bool ClsXml::transferChildContentUtf8_sc(const char *tag, StringBuffer &out)
{
    out.clear();
    CritSecExitor cs(this);
    if (!assert_m_tree() || !tag)
        return false;
    XmlDocLock dl(m_tree);
    TreeNode *c = m_tree->getChild(tag, nullptr);
    if (!c || !c->checkTreeNodeValidity())
        return false;
    return c->transferTnContent_sc(out);
}

} // namespace velmora
