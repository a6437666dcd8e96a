// How the CMS signer's time-stamp client reaches a time-stamp authority. The signer stands
// below the HTTP client in the subsystem stack, so the way out is declared here and the HTTP
// client implements it (HttpTimestampTransport): builtIn() is defined in the HTTP layer and
// bound when the library is linked, so the signer needs no start-up step and no include of
// the layer above it. install() puts another transport in front of it (a test's, or an
// application's own); installing null goes back to the built-in one.
#pragma once

namespace velmora {

class DataBuffer;
class LogBase;
class XString;

class CmsTimestampTransport {
public:
    virtual ~CmsTimestampTransport() {}

    // POSTs query as "application/timestamp-query" to tsaUrl; user information in the URL is
    // the authority's login for this call alone. reply receives the body and httpStatus the
    // response status (0 when there was none, -1 when the URL does not parse and nothing was
    // sent). False when the authority did not answer with a status below 400, the reasons
    // logged.
    virtual bool postQuery(XString &tsaUrl, DataBuffer &query, DataBuffer &reply, int &httpStatus,
                           LogBase &log) = 0;

    // The transport in use: the installed one, else builtIn(). install keeps the pointer (not
    // owned; it must live until the process ends); installing again replaces it.
    static CmsTimestampTransport *installed();
    static void install(CmsTimestampTransport *transport);
    // The HTTP client's transport (defined in http/HttpTimestampTransport.cpp); null only when
    // memory ran out at its first use.
    static CmsTimestampTransport *builtIn();
};

} // namespace velmora
