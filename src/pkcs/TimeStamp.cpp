// RFC 3161 time-stamp requests and replies.
#include "pkcs/TimeStamp.h"

#include "foundation/LogBase.h"

namespace velmora {

bool TimeStamp::createRequest(XString &, XString &, XString &, bool, bool, DataBuffer &out, DataBuffer *,
                              LogBase &log)
{
    out.clear();
    log.LogError("not yet");
    return false;
}

bool TimeStamp::parseRequest(const DataBuffer &, TimeStampExpect &, LogBase &) { return false; }

int TimeStamp::verifyReply(DataBuffer &, ClsCert *, SystemCertsHolder &, const TimeStampExpect &, DataBuffer &out,
                           LogBase &log)
{
    out.clear();
    log.LogError("not yet");
    return -1;
}

const char *TimeStamp::statusMeaning(int status)
{
    switch (status) {
    case 0: return "granted";
    case 1: return "grantedWithMods";
    case 2: return "rejection";
    case 3: return "waiting";
    case 4: return "revocationWarning";
    case 5: return "revocationNotification";
    default: return "unknown";
    }
}

} // namespace velmora
