// ProxyNtlmLogin: the NTLM messages of one CONNECT login to an HTTP proxy
// (HttpProxyClient::proxyConnectNtlm). They are made by the HTTP client's NTLM engine
// (ClsNtlm), which stands above the socket layer: create() is defined beside it
// (http/ClsNtlm.cpp) and bound when the library is linked, so no start-up step is needed.
#pragma once

namespace velmora {

class LogBase;
class XString;

class ProxyNtlmLogin {
public:
    virtual ~ProxyNtlmLogin() {}

    // The Type 1 (negotiate) message, base64.
    virtual bool genType1(XString &out, LogBase &log) = 0;
    // The Type 3 (authenticate) message, base64, answering the proxy's Type 2 (base64).
    virtual bool genType3(XString &type2, XString &out, LogBase &log) = 0;

    // A login for user, password and domain with the process-wide NTLM version and the
    // computer name as workstation; null when memory runs out. The caller deletes it.
    static ProxyNtlmLogin *create(XString &user, XString &password, XString &domain);
};

} // namespace velmora
