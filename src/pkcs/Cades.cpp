// The CMS/CAdES signing options.
#include "pkcs/Cades.h"

#include <new>

#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "json/ClsJsonObject.h"

namespace velmora {

namespace {

// Loads the JSON text into a new object; null when it is empty or no JSON object.
ClsJsonObject *parseOptions(const XString &text, LogBase &log)
{
    // Works on a copy, so the caller's const text stays untouched. The caller must release the
    // returned object with deleteSelf.
    XString copy;
    copy.copyFromX(text);
    if (copy.isEmpty())
        return nullptr;
    ClsJsonObject *json = ClsJsonObject::createNewCls();
    if (!json)
        return nullptr;
    DataBuffer bytes;
    bytes.append(copy.getUtf8(), (unsigned)copy.getSizeUtf8());
    // Parser messages are swallowed; the one information line below stands in for them, since bad
    // option text is not an error.
    LogNull quiet;
    if (!json->loadJson(bytes, quiet)) {
        log.LogInfo("The CMS option text is not JSON; it is ignored.");
        json->deleteSelf();
        return nullptr;
    }
    return json;
}

// Accepts both spellings of "on": a nonzero number such as 1, or the boolean true. A member that
// is absent, 0 or false is off.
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

_clsCades::Texts::Texts() { signingAttributes.setFromUtf8(defaultSigningAttributes()); }

_clsCades::_clsCades() : m_texts(nullptr), m_cadesEnabled(false) {}

_clsCades::~_clsCades() { delete m_texts; }

// The result may refer to scratch, so scratch must outlive it and must arrive empty: for a field
// other than signingAttributes the default is the empty scratch itself.
const XString &_clsCades::textOf(TextField field, XString &scratch) const
{
    if (m_texts)
        return m_texts->*field;
    if (field == &Texts::signingAttributes)
        scratch.setFromUtf8(defaultSigningAttributes());
    return scratch;
}

void _clsCades::getText(TextField field, XString &out) const
{
    XString scratch;
    out.copyFromX(textOf(field, scratch));
}

void _clsCades::putText(TextField field, XString &v)
{
    if (!m_texts)
        m_texts = new (std::nothrow) Texts();
    if (m_texts)
        (m_texts->*field).copyFromX(v);
}

void _clsCades::copyCadesSettings(const _clsCades &other)
{
    if (&other == this)
        return;
    m_cadesEnabled = other.m_cadesEnabled;
    if (!other.m_texts) {
        // Every text of other is at its default.
        delete m_texts;
        // Dropping the block is what resets this object's texts, because textOf then answers with
        // the defaults.
        m_texts = nullptr;
        return;
    }
    if (!m_texts)
        m_texts = new (std::nothrow) Texts();
    // Without memory for the block the flag has been copied but the texts still read as defaults.
    if (!m_texts)
        return;
    m_texts->signingAttributes.copyFromX(other.m_texts->signingAttributes);
    m_texts->cmsOptions.copyFromX(other.m_texts->cmsOptions);
    m_texts->cadesSigPolicyId.copyFromX(other.m_texts->cadesSigPolicyId);
    m_texts->cadesSigPolicyHash.copyFromX(other.m_texts->cadesSigPolicyHash);
    m_texts->cadesSigPolicyUri.copyFromX(other.m_texts->cadesSigPolicyUri);
    m_texts->tsaUrl.copyFromX(other.m_texts->tsaUrl);
}

// An empty text counts as unparsable and turns on the three defaults, whereas "{}" parses and
// turns every attribute off.
bool _clsCades::signedAttrOn(const char *name, LogBase &log) const
{
    XString scratch;
    ClsJsonObject *json = parseOptions(textOf(&Texts::signingAttributes, scratch), log);
    if (!json) {
        StringBuffer n(name);
        return n.equals("contentType") || n.equals("signingTime") || n.equals("messageDigest");
    }
    bool on = memberOn(*json, name);
    json->deleteSelf();
    return on;
}

// Unlike signedAttrOn, there is no fallback set: with no usable JSON each option is off.
bool _clsCades::cmsOptionOn(const char *name, LogBase &log) const
{
    XString scratch;
    ClsJsonObject *json = parseOptions(textOf(&Texts::cmsOptions, scratch), log);
    if (!json)
        return false;
    bool on = memberOn(*json, name);
    json->deleteSelf();
    return on;
}

} // namespace velmora
