// The CMS signer's time-stamp client: the signature-time-stamp unsigned attribute of a
// SignerInfo (RFC 3161 Appendix A, RFC 5126 section 6.1.1) from the time-stamp authority at
// the TsaUrl of the CAdES options.
//
// The query (TimeStampReq, SHA-256 of the signature value, a nonce, certReq) goes out as one
// "application/timestamp-query" POST through the installed CmsTimestampTransport (the HTTP
// object's binary request, see CmsTimestampTransport.h). The reply
// counts only when the authority answered with a status below 400, granted the request, and
// its token verifies: signed by a certificate for time-stamping, over the imprint and nonce
// sent. A user name and password in the URL are the authority's login for that call alone;
// they are set on the HTTP object before the request and cleared after it.
#pragma once

#include "foundation/DataBuffer.h"

namespace velmora {

class LogBase;
class SystemCerts;
class _clsCades;

class CmsTimestamp {
public:
    // Appends to unsignedAttrs the [1] IMPLICIT SET with the one attribute whose value is the
    // token over sigValue. False, with the reason logged, when no token could be had.
    static bool signatureTimestampAttr(_clsCades &cades, const DataBuffer &sigValue, SystemCerts &repo,
                                       DataBuffer &unsignedAttrs, LogBase &log);
};

} // namespace velmora
