// The checks of the authentication fuzz targets, shared with their seed replay in the test
// program: the NTLM decoders (a selector byte, then a message) and the Digest challenge reader.
// Each returns false only when a decoder breaks its own contract.
#pragma once

#include <cstddef>
#include <cstring>

#include "foundation/LogBase.h"
#include "foundation/StringBuffer.h"
#include "http/ClsNtlm.h"
#include "http/HttpDigestMd5.h"

namespace vmfuzz {

inline bool checkNtlmMessage(const unsigned char *data, size_t size)
{
    using namespace velmora;
    if (size == 0 || size > 70000)
        return true;
    ClsNtlm *n = ClsNtlm::createNewCls();
    if (!n)
        return true;
    DataBuffer msg;
    msg.append(data + 1, (unsigned)(size - 1));
    LogNull log;
    bool ok = true;
    switch (data[0] % 4) {
    case 0: {
        ClsNtlm::Type1Info i;
        n->decodeType1Bytes(msg, i, log);
        break;
    }
    case 1: {
        ClsNtlm::Type2Info i;
        if (n->decodeType2Bytes(msg, i, log))
            ok = i.targetInfo.getSize() <= msg.getSize() + 48;
        break;
    }
    case 2: {
        ClsNtlm::Type3Info i;
        if (n->decodeType3Bytes(msg, i, log))
            ok = i.lmResponse.getSize() <= msg.getSize() && i.ntResponse.getSize() <= msg.getSize();
        break;
    }
    default: {
        // A whole answer to the bytes as a Type 2, and its inspection.
        StringBuffer b64;
        msg.encodeDB("base64", b64);
        XString t2, t3, xml;
        t2.setFromSbUtf8(b64);
        XString pw("pw"), user("u");
        n->put_Password(pw);
        n->put_UserName(user);
        n->put_NtlmVersion(data[0] & 4 ? 2 : 1);
        if (n->GenType3(t2, t3))
            ok = !t3.isEmpty();
        n->ParseType2(t2, xml);
        break;
    }
    }
    n->deleteSelf();
    return ok;
}

inline bool checkDigestChallenge(const unsigned char *data, size_t size)
{
    using namespace velmora;
    if (size > 70000)
        return true;
    StringBuffer text;
    text.appendN((const char *)data, (unsigned)size);
    StringBuffer out;
    LogNull log;
    bool ok = HttpDigestMd5::calculateResponseHdr("user", "pw", "GET", "/", text.getString(), out, log);
    if (!ok)
        return out.getSize() == 0;
    // A produced header never holds CR or LF and always begins with the scheme.
    return out.beginsWith("Digest username=") && !strchr(out.getString(), '\r') && !strchr(out.getString(), '\n');
}

} // namespace vmfuzz
