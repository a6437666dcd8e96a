#include "http/VelmoraSSPI.h"

#include <new>

#include "foundation/LogBase.h"
#include "http/MsSspi.h"

namespace velmora {

bool PackageExchange3::exchangePackage3(DataBuffer &, DataBuffer &, void *, SocketParams &, LogBase &)
{
    return false;
}

bool PackageExchange3::sendFinal3(DataBuffer &, void *, SocketParams &, LogBase &)
{
    return false;
}

VelmoraSSPI::VelmoraSSPI() : m_sspi(nullptr), m_exchange(nullptr) {}

VelmoraSSPI::~VelmoraSSPI()
{
    delete m_sspi;
}

bool VelmoraSSPI::checkCreate()
{
    if (!m_sspi)
        m_sspi = new (std::nothrow) MsSspi();
    return m_sspi != nullptr;
}

int VelmoraSSPI::getPackageIndexByName2(const char *name, LogBase &)
{
    return checkCreate() ? m_sspi->getPackageIndexByName(name) : -1;
}

int VelmoraSSPI::getNumPackages(LogBase &)
{
    return checkCreate() ? m_sspi->getNumPackages() : 0;
}

void VelmoraSSPI::getPackageName(StringBuffer &out, int index, LogBase &)
{
    if (checkCreate())
        m_sspi->getPackageName(out, index);
}

void VelmoraSSPI::getPackageComment(StringBuffer &out, int index, LogBase &)
{
    if (checkCreate())
        m_sspi->getPackageComment(out, index);
}

void VelmoraSSPI::logPackages(LogBase &log)
{
    if (checkCreate())
        m_sspi->logPackages(log);
}

bool VelmoraSSPI::sspiBegin(const char *packageName, XString &domain, XString &user, XString &password,
                            const char *service, DataBuffer &outToken, LogBase &log)
{
    LogContextExitor ctx(log, "sspiBegin");
    outToken.clear();
    if (!checkCreate()) {
        log.LogError("No MsSspi object.");
        return false;
    }
    int index = m_sspi->getPackageIndexByName(packageName);
    if (index < 0) {
        log.LogError("Failed to get SSPI package index by name");
        log.LogData("packageName", packageName ? packageName : "");
        return false;
    }
    m_sspi->m_selectedPackage = index;
    if (!m_sspi->setTargetName(service, log))
        return false;
    if (!m_sspi->acquireAlternateCredentials(index, domain, user, password, log.m_verboseLogging, log)) {
        log.LogError("VelmoraSSPI.sspiBegin: cannot acquire alternate credentials");
        return false;
    }
    bool finished = false, authenticated = false;
    DataBuffer none;
    return m_sspi->prepareOutboundPackage(index, none, outToken, finished, authenticated, log);
}

bool VelmoraSSPI::sspiNext(const DataBuffer &received, DataBuffer &outToken, bool &finished, bool &authenticated,
                           LogBase &log)
{
    LogContextExitor ctx(log, "sspiNext");
    outToken.clear();
    finished = true;
    authenticated = false;
    if (!checkCreate()) {
        log.LogError("No MsSspi object.");
        return false;
    }
    if (m_sspi->m_selectedPackage < 0) {
        log.LogError("No SSPI package is selected.");
        return false;
    }
    return m_sspi->prepareOutboundPackage(m_sspi->m_selectedPackage, received, outToken, finished, authenticated,
                                          log);
}

bool VelmoraSSPI::sspiAuthenticate(int packageIndex, XString &domain, XString &user, XString &password,
                                   const char *service, void *context, SocketParams &sp, LogBase &log)
{
    if (!checkCreate()) {
        log.LogError("No MsSspi object.");
        return false;
    }
    if (!m_exchange) {
        log.LogError("VelmoraSSPI.authenticate: no package exchange object");
        return false;
    }
    if (!m_sspi->setTargetName(service, log) ||
        !m_sspi->acquireAlternateCredentials(packageIndex, domain, user, password, log.m_verboseLogging, log)) {
        log.LogError("VelmoraSSPI.authenticate: cannot acquire alternate credentials");
        return false;
    }
    bool finished = false, authenticated = false;
    DataBuffer token, received;
    if (!m_sspi->prepareOutboundPackage(packageIndex, received, token, finished, authenticated, log)) {
        log.LogError("VelmoraSSPI.authenticate: failed to prepare 1st outbound package");
        return false;
    }
    // The first token always goes out and one answer is read before the exchange can end.
    for (int round = 0; round < 16; ++round) {
        received.clear();
        if (!m_exchange->exchangePackage3(received, token, context, sp, log)) {
            log.LogError("VelmoraSSPI.authenticate: exchange failed");
            return false;
        }
        if (!m_sspi->prepareOutboundPackage(packageIndex, received, token, finished, authenticated, log)) {
            log.LogError("VelmoraSSPI.authenticate: failed to prepare next package");
            return false;
        }
        if (finished)
            return m_exchange->sendFinal3(token, context, sp, log);
    }
    log.LogError("VelmoraSSPI.authenticate: too many rounds");
    return false;
}

} // namespace velmora
