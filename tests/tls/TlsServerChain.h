// A server certificate chain for the TLS server tests, fuzz checks and benchmark: the leaf
// from PEM text with its private key (PEM), then any further certificates (PEM).
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "foundation/ExtPtrArray.h"
#include "foundation/LogBase.h"
#include "foundation/XString.h"
#include "pki/Certificate.h"
#include "pki/ClsCertChain.h"

namespace vmfuzz {

inline velmora::SharedCertChain *chainFromPem(const std::string &certPem, const std::string &keyPem,
                                              const std::vector<std::string> &morePems = {})
{
    using namespace velmora;
    LogNull log;
    Certificate *cert = Certificate::createFromPemCertificate(certPem.c_str(), (unsigned)certPem.size(), nullptr, log);
    if (!cert)
        return nullptr;
    XString key;
    key.appendUtf8(keyPem.c_str());
    if (!cert->setPrivateKeyPem(key, log)) {
        cert->incRefCount();   // a new certificate has no reference yet
        cert->decRefCount();
        return nullptr;
    }
    ExtPtrArray holders;
    holders.appendObject(CertificateHolder::createFromCert(cert, log));
    for (const std::string &pem : morePems)
        if (Certificate *c = Certificate::createFromPemCertificate(pem.c_str(), (unsigned)pem.size(), nullptr, log))
            holders.appendObject(CertificateHolder::createFromCert(c, log));
    ClsCertChain *chain = ClsCertChain::createNewCls();
    chain->injectChain(holders, log);
    return SharedCertChain::createWithRefcount1(chain, log);
}

} // namespace vmfuzz
