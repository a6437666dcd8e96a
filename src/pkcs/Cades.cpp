// The CMS/CAdES signing options.
#include "pkcs/Cades.h"

#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "json/ClsJsonObject.h"

namespace velmora {

namespace {

// Loads the JSON text into a new object; null when it is empty or no JSON object.
ClsJsonObject *parseOptions(const XString &text, LogBase &log)
{
    XString copy;
    copy.copyFromX(text);
    if (copy.isEmpty())
        return nullptr;
    ClsJsonObject *json = ClsJsonObject::createNewCls();
    if (!json)
        return nullptr;
    DataBuffer bytes;
    bytes.append(copy.getUtf8(), (unsigned)copy.getSizeUtf8());
    LogNull quiet;
    if (!json->loadJson(bytes, quiet)) {
        log.LogInfo("The CMS option text is not JSON; it is ignored.");
        json->deleteSelf();
        return nullptr;
    }
    return json;
}

bool memberOn(ClsJsonObject &json, const char *name)
{
    LogNull quiet;
    if (!json.hasMember(name, quiet))
        return false;
    return json.intOf(name, quiet) != 0 || json.boolOf(name, quiet);
}

} // namespace

const char *_clsCades::defaultSigningAttributes()
{
    return "{\"contentType\":1,\"signingTime\":1,\"messageDigest\":1}";
}

_clsCades::_clsCades() : m_cadesEnabled(false)
{
    m_signingAttributes.setFromUtf8(defaultSigningAttributes());
}

_clsCades::~_clsCades() {}

void _clsCades::copyCadesSettings(const _clsCades &other)
{
    m_signingAttributes.copyFromX(other.m_signingAttributes);
    m_cmsOptions.copyFromX(other.m_cmsOptions);
    m_cadesEnabled = other.m_cadesEnabled;
    m_cadesSigPolicyId.copyFromX(other.m_cadesSigPolicyId);
    m_cadesSigPolicyHash.copyFromX(other.m_cadesSigPolicyHash);
    m_cadesSigPolicyUri.copyFromX(other.m_cadesSigPolicyUri);
    m_tsaUrl.copyFromX(other.m_tsaUrl);
}

bool _clsCades::signedAttrOn(const char *name, LogBase &log) const
{
    ClsJsonObject *json = parseOptions(m_signingAttributes, log);
    if (!json) {
        StringBuffer n(name);
        return n.equals("contentType") || n.equals("signingTime") || n.equals("messageDigest");
    }
    bool on = memberOn(*json, name);
    json->deleteSelf();
    return on;
}

bool _clsCades::cmsOptionOn(const char *name, LogBase &log) const
{
    ClsJsonObject *json = parseOptions(m_cmsOptions, log);
    if (!json)
        return false;
    bool on = memberOn(*json, name);
    json->deleteSelf();
    return on;
}

} // namespace velmora
