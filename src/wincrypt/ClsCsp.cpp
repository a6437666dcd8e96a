#include "wincrypt/ClsCsp.h"

#include <new>

#include "foundation/LogBase.h"
#include "foundation/VelmoraCritSec.h"

namespace velmora {

ClsCsp::ClsCsp() {}

ClsCsp::~ClsCsp() {}

ClsCsp *ClsCsp::createNewCls() { return new (std::nothrow) ClsCsp(); }

void ClsCsp::put_ProviderName(XString &name)
{
    CritSecExitor cs(this);
    m_providerName.clear();
    m_providerName.appendUtf8(name.getUtf8());
    m_providerName.getUtf8Sb().trim2();
}

void ClsCsp::get_ProviderName(XString &out)
{
    CritSecExitor cs(this);
    out.clear();
    out.appendUtf8(m_providerName.getUtf8());
}

bool ClsCsp::loadSmartcardCert(ClsCert &, LogBase &log)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(log, "loadSmartcardCert");
    log.LogData("providerName", m_providerName.getUtf8());
    log.LogError("CryptoAPI is not available on this platform.");
    log.LogError("Unable to get the key provider certificate.");
    return false;
}

} // namespace velmora
