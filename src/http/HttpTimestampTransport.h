// The HTTP client's side of the CMS signer's time-stamp client: the query POST of
// CmsTimestampTransport through a fresh HTTP object's binary request. installOnce puts it in
// place; the HTTP object's and the mail manager's constructors call it, so a process that
// uses the HTTP subsystem has it from then on.
#pragma once

#include "pkcs/CmsTimestampTransport.h"

namespace velmora {

class HttpTimestampTransport : public CmsTimestampTransport {
public:
    bool postQuery(XString &tsaUrl, DataBuffer &query, DataBuffer &reply, int &httpStatus, LogBase &log) override;

    static void installOnce();
};

} // namespace velmora
