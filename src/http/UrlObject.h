// UrlObject: one parsed URL (scheme, host, port, login, password, path, query, fragment).
// loadUrlUtf8 reads the http, https, ws and wss forms through the HTTP URL splitter
// (VelmoraUrl::crackHttpUrl); ws and wss take the ports and rules of http and https.
#pragma once

#include "foundation/StringBuffer.h"

namespace velmora {

class LogBase;

class UrlObject {
public:
    UrlObject();
    // False for a malformed URL (empty host, bad port); the fields are then empty.
    bool loadUrlUtf8(const char *url, LogBase &log);
    void clear();

    StringBuffer m_scheme;    // lower case, without "://"
    StringBuffer m_host;      // without IPv6 brackets
    int m_port;
    StringBuffer m_login;
    StringBuffer m_password;
    StringBuffer m_path;      // "/" when the URL has none
    StringBuffer m_query;     // without the '?'
    StringBuffer m_fragment;
    bool m_ssl;
};

} // namespace velmora
