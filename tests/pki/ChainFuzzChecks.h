// The properties the chain fuzz targets check, shared with the replay test.
//
//  - checkLoadX5C: JSON text that loads into a JSON object loads into a chain with one member
//    per element of its "x5c" array (any text element, certificate or not; a load that stops
//    at an element without text keeps fewer); the member count,
//    expired count, root step, signature walk, trusted-root questions, logs and JSON facts all
//    terminate on it.
//  - checkChainBuild: a peer chain (certificates as 2-byte big-endian lengths and DER bytes,
//    the first the one to build from, the others added to a repository) builds with and
//    without verification; a build appends at most 32 certificates, and the chain object
//    built from it answers its questions.
#pragma once

#include <cstddef>
#include <cstdint>

#include "foundation/DataBuffer.h"
#include "foundation/ExtPtrArray.h"
#include "foundation/LogBase.h"
#include "foundation/Logger.h"
#include "foundation/XString.h"
#include "json/ClsJsonObject.h"
#include "pki/Certificate.h"
#include "pki/ClsCertChain.h"
#include "pki/SystemCerts.h"

namespace vmfuzz {

inline bool checkLoadX5C(const uint8_t *data, size_t size)
{
    using namespace velmora;
    ClsJsonObject *json = ClsJsonObject::createNewCls();
    if (!json)
        return true;
    XString text;
    text.appendUtf8N(reinterpret_cast<const char *>(data), (unsigned)size);
    bool ok = true;
    if (json->Load(text)) {
        XString path;
        path.setFromUtf8("x5c");
        int n = json->SizeOfArray(path);
        ClsCertChain *chain = ClsCertChain::createNewCls();
        if (chain) {
            LogNull log;
            bool loaded = chain->loadX5C(*json, log);
            int want = n < 0 ? 0 : n;
            ok = loaded ? chain->get_NumCerts() == want : chain->get_NumCerts() < want;
            int expired = chain->get_NumExpiredCerts();
            ok = ok && expired >= 0 && expired <= chain->get_NumCerts();
            chain->get_ReachesRoot();
            chain->verifyCertSignatures(log);
            chain->isRootTrusted(log);
            _vmLogger facts;
            chain->ljdCertChain("fuzz", facts);
            chain->logCertChain(facts);
            DataBuffer der;
            for (int i = 0; i < chain->get_NumCerts(); ++i)
                chain->getCertBinary(i, der, log);
            chain->deleteSelf();
        }
    }
    json->deleteSelf();
    return ok;
}

inline bool checkChainBuild(const uint8_t *data, size_t size)
{
    using namespace velmora;
    LogNull log;
    SystemCerts *sc = SystemCerts::createNewRcObject();
    if (!sc)
        return true;
    sc->incRefCount();
    Certificate *start = nullptr;
    size_t at = 0;
    while (at + 2 <= size) {
        size_t n = ((size_t)data[at] << 8) | data[at + 1];
        at += 2;
        if (n > size - at)
            n = size - at;
        Certificate *c = Certificate::createFromDer2(data + at, (unsigned)n, nullptr, nullptr, log);
        at += n;
        if (!c)
            continue;
        c->incRefCount();
        if (!start)
            start = c;
        else {
            sc->addCertificate(c, log);
            c->decRefCount();
        }
    }
    bool ok = true;
    if (start) {
        for (int skip = 0; skip < 2; ++skip) {
            ExtPtrArray chain;
            chain.setOwnsObjects(true);
            bool reached = false;
            sc->buildCertChain(*start, true, skip == 1, chain, reached, log);
            ok = ok && chain.getSize() <= SystemCerts::kMaxChainLength;
        }
        ClsCertChain *chain = ClsCertChain::constructCertChain(start, *sc, false, true, log);
        if (chain) {
            ok = ok && chain->get_NumCerts() >= 1 && chain->get_NumCerts() <= SystemCerts::kMaxChainLength;
            chain->get_ReachesRoot();
            chain->get_NumExpiredCerts();
            chain->verifyCertSignatures(log);
            chain->deleteSelf();
        }
        start->decRefCount();
    }
    sc->decRefCount();
    return ok;
}

} // namespace vmfuzz
