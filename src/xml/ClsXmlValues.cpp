// The XML object's members that take the API's value objects: the string builder and the
// binary data object. Each copies the argument's text or bytes out under the argument's own
// lock, runs the XML member on the copy, and hands the result back the same way, so this
// object's lock and the argument's are never held together.
#include "api/ClsBinData.h"
#include "api/ClsStringBuilder.h"
#include "foundation/DataBuffer.h"
#include "foundation/StringBuffer.h"
#include "foundation/VelmoraCritSec.h"
#include "foundation/XString.h"
#include "xml/ClsXml.h"
#include "xml/TreeNode.h"

namespace velmora {

bool ClsXml::LoadSb(ClsStringBuilder &sb, bool autoTrim)
{
    XString text;
    if (!sb.copyText(text))
        return false;
    ClsXmlApiFrame frame(*this, "LoadSb");
    return loadXml(text.getUtf8Sb(), autoTrim, m_log);
}

bool ClsXml::LoadBd(ClsBinData &bd, bool autoTrim)
{
    DataBuffer bytes;
    {
        CritSecExitor cs(&bd);
        if (!bytes.append(bd.bytes()))
            return false;
    }
    ClsXmlApiFrame frame(*this, "LoadBd");
    return loadXmlBytes(bytes, autoTrim, m_log);
}

bool ClsXml::GetXmlSb(ClsStringBuilder &sb)
{
    XString text;
    {
        ClsXmlApiFrame frame(*this, "GetXmlSb");
        if (!assert_m_tree(m_log))
            return false;
        bool compact;
        {
            XmlDocLock dl(m_tree);
            compact = m_tree->getEmitCompact();
        }
        StringBuffer xml;
        if (!getXml(compact, xml, m_log) || !text.takeFromUtf8Sb(xml))
            return false;
    }
    return sb.appendText(text);
}

bool ClsXml::GetXmlBd(ClsBinData &bd)
{
    DataBuffer bytes;
    {
        ClsXmlApiFrame frame(*this, "GetXmlBd");
        if (!assert_m_tree(m_log) || !getXmlBytes(bytes, m_log))
            return false;
    }
    return bd.AppendBinary(bytes);
}

bool ClsXml::GetChildContentSb(XString &path, ClsStringBuilder &sb)
{
    XString text;
    if (!GetChildContentSb(path, text))
        return false;
    return sb.appendText(text);
}

bool ClsXml::NextInTraversal2(ClsStringBuilder &state)
{
    XString s;
    if (!state.copyText(s))
        return false;
    bool ok = NextInTraversal2(s);
    CritSecExitor cs(&state);
    state.text().copyFromX(s);
    return ok;
}

} // namespace velmora
