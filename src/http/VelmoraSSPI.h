// VelmoraSSPI: the facade every caller of the security-package exchange uses (the HTTP
// client's Negotiate, Kerberos and package-NTLM answers, the SMTP login), over MsSspi, which
// it creates on first use. PackageExchange3 is the transport callback of a whole exchange
// (sspiAuthenticate): the SMTP connection implements it.
//
// The tokens are addressed to a service the caller names ("HTTP@host", "smtp@host"):
// sspiBegin and sspiAuthenticate take it.
//
// Without a usable GSS library the facade has no packages: lookups give -1, the count 0, and
// sspiBegin, sspiNext and sspiAuthenticate log "No MsSspi object." (no object) or fail the
// package lookup.
#pragma once

#include "foundation/DataBuffer.h"
#include "foundation/StringBuffer.h"
#include "foundation/XString.h"

namespace velmora {

class LogBase;
class MsSspi;
class SocketParams;

class PackageExchange3 {
public:
    virtual ~PackageExchange3() {}
    // Sends toSend and puts the server's answer token into received; false when sending or
    // reading fails.
    virtual bool exchangePackage3(DataBuffer &received, DataBuffer &toSend, void *context, SocketParams &sp,
                                  LogBase &log);
    // Sends the last token; true when the server accepts the authentication.
    virtual bool sendFinal3(DataBuffer &toSend, void *context, SocketParams &sp, LogBase &log);
};

class VelmoraSSPI {
public:
    VelmoraSSPI();
    ~VelmoraSSPI();

    int getPackageIndexByName2(const char *name, LogBase &log);
    int getNumPackages(LogBase &log);
    void getPackageName(StringBuffer &out, int index, LogBase &log);
    void getPackageComment(StringBuffer &out, int index, LogBase &log);
    void setPackageExchange(PackageExchange3 *px) { m_exchange = px; }
    void logPackages(LogBase &log);

    // Selects the package, acquires credentials and produces the first token for service.
    bool sspiBegin(const char *packageName, XString &domain, XString &user, XString &password, const char *service,
                   DataBuffer &outToken, LogBase &log);
    // The next token from the server's token.
    bool sspiNext(const DataBuffer &received, DataBuffer &outToken, bool &finished, bool &authenticated,
                  LogBase &log);
    // A whole exchange through the PackageExchange3 callback.
    bool sspiAuthenticate(int packageIndex, XString &domain, XString &user, XString &password, const char *service,
                          void *context, SocketParams &sp, LogBase &log);

private:
    bool checkCreate();
    MsSspi *m_sspi;
    PackageExchange3 *m_exchange;

    VelmoraSSPI(const VelmoraSSPI &) = delete;
    VelmoraSSPI &operator=(const VelmoraSSPI &) = delete;
};

} // namespace velmora
