// The time-stamp members of the connection settings: the HTTP client asks a time-stamp
// authority through them. The encoding and checking live with the CMS code.
#include "net/TcpSettings.h"

#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "pkcs/TimeStamp.h"

namespace velmora {

bool _clsTcp::createTimestampRequest(XString &hashAlg, XString &hashVal64, XString &policyOid, bool addNonce,
                                     bool reqTsaCert, DataBuffer &out, LogBase &log)
{
    return TimeStamp::createRequest(hashAlg, hashVal64, policyOid, addNonce, reqTsaCert, out, nullptr, log);
}

int _clsTcp::verifyTimestampReply(DataBuffer &reply, DataBuffer &request, ClsCert *tsaCert, SystemCertsHolder &certs,
                                  DataBuffer &out, LogBase &log)
{
    TimeStampExpect expect;
    if (!TimeStamp::parseRequest(request, expect, log)) {
        log.LogError("The time-stamp request to compare the reply with is missing or invalid.");
        return -1;
    }
    return TimeStamp::verifyReply(reply, tsaCert, certs, expect, out, log);
}

} // namespace velmora
