// Property of the trusted-roots PEM fuzz target (fuzz/trustedrootspem_fuzz.cpp), shared with
// the replay test: PEM text (any bytes) is scanned without a crash; no more roots are
// collected than the text has begin markers; every collected root parses again as a
// certificate; scanning the same text a second time collects nothing new.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "foundation/LogBase.h"
#include "foundation/StringBuffer.h"
#include "pkcs/ClsTrustedRoots.h"
#include "pki/Certificate.h"

namespace rootsfuzz {

using namespace velmora;

inline bool checkTrustedRootsPem(const uint8_t *data, size_t size)
{
    StringBuffer pem;
    pem.appendN(reinterpret_cast<const char *>(data), static_cast<unsigned>(size));
    int markers = 0;
    for (const char *p = pem.getString(); (p = strstr(p, "-----BEGIN CERTIFICATE-----")) != nullptr; ++p)
        ++markers;
    ClsTrustedRoots *roots = ClsTrustedRoots::createNewCls();
    if (!roots)
        return true;
    LogNull log;
    roots->addCaCertsPemText(pem, nullptr, log);
    int n = roots->get_NumCerts();
    bool ok = n <= markers;
    for (int i = 0; i < n && ok; ++i) {
        std::unique_ptr<CertificateHolder> h(roots->getCertificate(i, log));
        ok = h && h->getCertPtr(log);
    }
    roots->addCaCertsPemText(pem, nullptr, log);
    ok = ok && roots->get_NumCerts() == n;
    roots->deleteSelf();
    return ok;
}

} // namespace rootsfuzz
