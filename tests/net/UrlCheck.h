// The check of the URL fuzz target, shared with the test that replays its seeds: any text
// parses or fails without a fault, and what parses has a host, a port from 1 to 65535, a path
// and a scheme of its four.
#pragma once

#include <stddef.h>

#include <string>

#include "foundation/LogBase.h"
#include "net/UrlObject.h"

namespace vmfuzz {

inline bool checkUrl(const unsigned char *data, size_t size)
{
    std::string text((const char *)data, size > 8192 ? 8192 : size);
    velmora::LogNull log;
    velmora::UrlObject u;
    if (!u.loadUrlUtf8(text.c_str(), log))
        return u.m_host.getSize() == 0;
    const std::string scheme = u.m_scheme.getString();
    return u.m_host.getSize() != 0 && u.m_port >= 1 && u.m_port <= 65535 && u.m_path.getSize() != 0 &&
           (scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss");
}

} // namespace vmfuzz
