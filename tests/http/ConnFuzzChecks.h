// Properties checked by the fuzz targets of the HTTP response reader and of the body-to-UTF-8
// conversion (fuzz/httpresponse_fuzz.cpp, fuzz/respbodyutf8_fuzz.cpp). Each returns false when
// a property fails (the target then aborts).
//
// Response input: byte 0 holds flags (bit 0 discard, bit 1 a MaxResponseSize of 64), the rest
// is what the server sent, given to the reader as bytes already received (no socket).
// Body input: the text up to the first LF is the Content-Type value, the rest the body.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/StringBuffer.h"
#include "http/HttpConnection.h"
#include "http/HttpControl.h"
#include "http/HttpResponseHeader.h"
#include "system/OutputDataBuffer.h"

namespace vmfuzz {

inline bool checkHttpResponse(const uint8_t *data, size_t size)
{
    using namespace velmora;
    if (size < 1)
        return true;
    bool discard = (data[0] & 1) != 0;
    unsigned long long maxSize = (data[0] & 2) ? 64 : 0;
    LogNull log;
    HttpControl ctl;
    ctl.m_maxResponseSize = maxSize;
    HttpConnection conn;
    DataBuffer pre;
    pre.append(data + 1, (unsigned)(size - 1));
    SocketParams sp(nullptr);
    DataBuffer hdr;
    if (!conn.readResponseHeader(ctl, &pre, hdr, sp, log))
        return hdr.getSize() == 0;
    if (hdr.getSize() > HttpConnection::kMaxHeaderSize)
        return false;
    HttpResult result;
    if (!result.m_responseHeader.setRhFromDb(hdr, log))
        return true;
    DataBuffer body;
    OutputDataBuffer out(&body);
    bool ok = conn.readResponseBody(ctl, result, &pre, out, discard, sp, log);
    if (ok && discard && body.getSize() != 0)
        return false;
    if (ok && maxSize && body.getSize() > maxSize)
        return false;
    if (ok && !discard && result.m_responseHeader.hasContentLength()) {
        StringBuffer te;
        bool chunked = result.m_responseHeader.getHeaderFieldUtf8("transfer-encoding", te);
        int s = result.m_responseHeader.getStatusCode();
        bool bodiless = (s >= 100 && s < 200) || s == 204 || s == 304;
        if (!chunked && !bodiless && (long long)body.getSize() != result.m_responseHeader.getContentLength())
            return false;
    }
    if (ok && !discard) {
        ok = conn.checkUngzipResponse(ctl, body, result, nullptr, log);
        if (ok && maxSize && body.getSize() > maxSize)
            return false;
    }
    return true;
}

inline bool checkBodyUtf8(const uint8_t *data, size_t size)
{
    using namespace velmora;
    size_t nl = 0;
    while (nl < size && data[nl] != '\n')
        ++nl;
    StringBuffer ct;
    ct.appendN((const char *)data, (unsigned)nl);
    for (unsigned i = 0; i < ct.getSize(); ++i)
        if (ct.getString()[i] == '\r' || ct.getString()[i] == '\0')
            return true;
    std::string hdr = "HTTP/1.1 200 OK\r\nContent-Type: ";
    hdr.append(ct.getString(), ct.getSize());
    hdr += "\r\n\r\n";
    LogNull log;
    HttpResult result;
    if (!result.m_responseHeader.setRhFromStr(hdr.c_str(), log))
        return true;
    DataBuffer body;
    if (nl < size)
        body.append(data + nl + 1, (unsigned)(size - nl - 1));
    bool empty = body.getSize() == 0;
    StringBuffer out;
    if (!HttpConnection::cvRespBodyToUf8_careful(body, result, out, log))
        return false;
    if (body.getSize() != 0)
        return false;
    if (empty != (out.getSize() == 0) && empty)
        return false;
    // No zero byte survives.
    for (unsigned i = 0; i < out.getSize(); ++i)
        if (out.getString()[i] == '\0')
            return false;
    return true;
}

} // namespace vmfuzz
