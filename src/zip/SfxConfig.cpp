#include "zip/SfxConfig.h"

#include <cstdlib>

#include "foundation/LogBase.h"
#include "xml/ClsXml.h"

namespace velmora {

SfxConfig::SfxConfig() : m_xml(nullptr) { makeDefault(); }

SfxConfig::~SfxConfig()
{
    if (m_xml)
        m_xml->deleteSelf();
}

void SfxConfig::makeDefault()
{
    m_xml = ClsXml::createNewCls();
    if (!m_xml)
        return;
    m_xml->put_TagUtf8("SfxConfig");
    m_xml->put_EncodingUtf8("utf-8");
    putBool("AutoTemp", false);
    putBool("DeleteAfterSetup", false);
    putBool("ShowFin", false);
    putBool("ShowMain", true);
    putBool("ShowProgress", true);
    putBool("WaitForSetup", true);
    putBool("Encryption", false);
    put_KeyLength(128);
}

void SfxConfig::setExeConfigParam(const char *name, const char *valueUtf8)
{
    if (m_xml && name && *name)
        m_xml->updateChildContent(name, valueUtf8 ? valueUtf8 : "");
}

void SfxConfig::SetExeConfigParam(XString &name, XString &value) { setExeConfigParam(name.getUtf8(), value.getUtf8()); }

bool SfxConfig::GetExeConfigParam(XString &name, XString &value) { return GetExeConfigParam2(name.getUtf8(), value); }

bool SfxConfig::GetExeConfigParam2(const char *name, XString &value)
{
    value.clear();
    if (!m_xml || !name || !*name)
        return false;
    StringBuffer sb;
    if (!m_xml->getChildContentUtf8(name, sb, false))
        return false;
    value.setFromUtf8(sb.getString());
    return true;
}

int SfxConfig::GetExeConfigParamInt(const char *name)
{
    XString v;
    GetExeConfigParam2(name, v);
    return atoi(v.getUtf8());
}

bool SfxConfig::getBool(const char *name)
{
    XString v;
    if (!GetExeConfigParam2(name, v))
        return false;
    StringBuffer sb;
    sb.append(v.getUtf8());
    sb.trim2();
    if (sb.equalsIgnoreCase("true"))
        return true;
    return atoi(sb.getString()) != 0;
}

void SfxConfig::put_KeyLength(int n)
{
    StringBuffer sb;
    sb.appendInt64(n);
    setExeConfigParam("KeyLength", sb.getString());
}

bool SfxConfig::HasPresetUnzipDir()
{
    XString dir;
    GetExeConfigParam2("UnzipDir", dir);
    return get_AutoTemp() || !dir.isEmpty();
}

void SfxConfig::get_XmlConfig2(StringBuffer &out)
{
    out.clear();
    LogNull quiet;
    if (m_xml)
        m_xml->getXml(false, out, quiet);
}

void SfxConfig::get_XmlConfig(XString &out)
{
    StringBuffer sb;
    get_XmlConfig2(sb);
    out.setFromUtf8(sb.getString());
}

bool SfxConfig::put_XmlConfig(XString &xml, LogBase &log)
{
    ClsXml *doc = ClsXml::createNewCls();
    if (!doc)
        return false;
    StringBuffer text;
    text.append(xml.getUtf8());
    if (!doc->loadXml(text, true, log)) {
        doc->deleteSelf();
        return false;
    }
    if (m_xml)
        m_xml->deleteSelf();
    m_xml = doc;
    return true;
}

} // namespace velmora
