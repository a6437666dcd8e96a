// The HTTP client's side of the CMS signer's time-stamp client: the query POST of
// CmsTimestampTransport through a fresh HTTP object's binary request. It is the signer's
// built-in transport (CmsTimestampTransport::builtIn is defined beside it).
#pragma once

#include "pkcs/CmsTimestampTransport.h"

namespace velmora {

class HttpTimestampTransport : public CmsTimestampTransport {
public:
    bool postQuery(XString &tsaUrl, DataBuffer &query, DataBuffer &reply, int &httpStatus, LogBase &log) override;
};

} // namespace velmora
