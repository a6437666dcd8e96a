// libFuzzer target of the URL operations: the lenient split, the checked split of a URL a
// connection is made for, and CombineUrl of the two halves of the input (base, then
// reference after the first NUL byte), normalising and the base domain. Every text parses or
// fails without a fault; a checked split gives a host and a port from 1 to 65535; a
// resolved http(s) base gives a result that begins with its scheme.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "foundation/LogBase.h"
#include "net/UrlObject.h"
#include "net/VelmoraUrl.h"

using namespace velmora;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 8192)
        return 0;
    std::string in((const char *)data, size);
    size_t nul = in.find('\0');
    std::string base = in.substr(0, nul);
    std::string ref = nul == std::string::npos ? std::string() : in.substr(nul + 1);
    ref = ref.substr(0, ref.find('\0'));
    LogNull log;

    UrlParts p;
    if (!VelmoraUrl::crackUrlParts(base.c_str(), p, nullptr))
        abort();
    UrlObject u;
    if (u.loadUrlUtf8(base.c_str(), log) && (u.m_host.getSize() == 0 || u.m_port < 1 || u.m_port > 65535))
        abort();
    StringBuffer host, login, pw, path, query, frag;
    int port = 80;
    bool ssl = false;
    if (VelmoraUrl::crackHttpUrl(base.c_str(), host, port, login, pw, path, query, frag, ssl, log) &&
        (host.getSize() == 0 || port < 1 || port > 65535 || path.getSize() == 0))
        abort();

    StringBuffer out;
    VelmoraUrl::CombineUrl(StringBuffer(base.c_str()), StringBuffer(ref.c_str()), out, log);
    StringBuffer trimmedRef(ref.c_str());
    trimmedRef.trim2();
    if (base.size() && trimmedRef.getSize() && !trimmedRef.beginsWithIgnoreCase("http:") &&
        !trimmedRef.beginsWithIgnoreCase("https:") && !out.beginsWith("http://") && !out.beginsWith("https://"))
        abort();
    StringBuffer norm, dom, oauth;
    VelmoraUrl::normalizeUrl(base.c_str(), norm, log);
    VelmoraUrl::BaseDomainFromUrl(base.c_str(), dom);
    VelmoraUrl::getOAuthBaseStringUri(base.c_str(), oauth);
    StringBuffer dots(ref.c_str());
    VelmoraUrl::removeUpDir(dots);
    return 0;
}
