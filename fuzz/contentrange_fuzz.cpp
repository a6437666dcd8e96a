// libFuzzer target of the Content-Range reader of the download exchange: the input is the
// field's value in a 206 response header. The answer is -1 or a position whose digits
// start the value (after "bytes" and blanks) and are followed by '-'.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "foundation/LogBase.h"
#include "foundation/StringBuffer.h"
#include "http/HttpConnection.h"
#include "http/HttpResponseHeader.h"

using namespace velmora;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 4096 || memchr(data, 0, size))
        return 0;
    StringBuffer header("HTTP/1.1 206 Partial Content\r\nContent-Range: ");
    header.appendN((const char *)data, (unsigned)size);
    header.append("\r\nContent-Length: 0\r\n\r\n");
    LogNull log;
    HttpResult result;
    if (!result.m_responseHeader.setRhFromStr(header.getString(), log))
        return 0;
    long long start = HttpConnection::contentRangeStart(result);
    if (start < -1)
        abort();
    return 0;
}
