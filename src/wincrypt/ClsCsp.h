// ClsCsp: names a CryptoAPI cryptographic service provider, whose key containers hold
// smart-card certificates on Windows. There are no providers on this platform: loading a
// certificate from one fails with the reason in the log.
#pragma once

#include "api/ClsBase.h"
#include "foundation/XString.h"

namespace velmora {

class ClsCert;
class LogBase;

class ClsCsp : public ClsBase {
public:
    static ClsCsp *createNewCls();
    ~ClsCsp() override;

    void put_ProviderName(XString &name);
    void get_ProviderName(XString &out);
    // False: "Unable to get the key provider certificate." (no provider key container).
    bool loadSmartcardCert(ClsCert &cert, LogBase &log);

private:
    ClsCsp();
    XString m_providerName;
};

} // namespace velmora
