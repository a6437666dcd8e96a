// The properties the CMS fuzz targets check, shared with the seed-replay test. Each check
// returns false when a property is violated (the fuzz target then aborts); refusing the input
// is never a violation.
//
// PKCS#7 loader: no crash for the input loaded as it is (and as a bare SignedData or
// EnvelopedData); a loaded SignedData's checks (detached over no bytes, opaque) run without
// crash, and a check that passes had at least one SignerInfo and a certificate for every one
// of them; the signer accessors answer for every index; an EnvelopedData never opens without
// keys.
// TimeStampResp reader: no crash; the result is -1, -2 or a status; a granted status comes
// only with the token's DER in the output.
#pragma once

#include <cstddef>
#include <cstdint>

#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/StringBuffer.h"
#include "pki/SystemCerts.h"
#include "pkcs/Cades.h"
#include "pkcs/Pkcs7.h"
#include "pkcs/TimeStamp.h"
#include "system/MemDataSource.h"

namespace cmsfuzz {

using velmora::DataBuffer;
using velmora::LogNull;

inline bool checkOneLoad(const uint8_t *data, size_t size, int expected, velmora::SystemCerts &repo)
{
    LogNull log;
    DataBuffer in;
    in.append(data, (unsigned)size);
    velmora::Pkcs7 p7;
    bool capi = false;
    if (!p7.loadPkcs7Der(in, expected, capi, &repo, log))
        return p7.getContentType() == velmora::Pkcs7::kNone && !capi;
    if (capi)
        return false;
    for (int i = -1; i <= p7.numSignerCerts(); ++i) {
        velmora::StringBuffer t;
        p7.getSignerTime(i, t);
        p7.getSignerHashAlg(i);
        if ((p7.getSignerCert_DoNotDelete(i) != nullptr) != (i >= 0 && i < p7.numSignerCerts()))
            return false;
    }
    if (p7.numSignerCerts() > p7.numSignerInfos())
        return false;
    velmora::_clsCades cades;
    if (p7.isSignedData()) {
        velmora::_vmMemoryDataSource src;
        src.initializeMemSource("", 0);
        bool det = p7.verifyDetachedSignature(src, cades, repo, log);
        DataBuffer out;
        bool opq = p7.verifyOpaqueSignature(out, cades, repo, log);
        if ((det || opq) && (p7.numSignerInfos() == 0 || p7.numSignerCerts() != p7.numSignerInfos()))
            return false;
    }
    if (p7.isEnvelopedData()) {
        DataBuffer out, certDer;
        if (p7.unEnvelopeEncrypted(repo, out, certDer, capi, log) || out.getSize() || certDer.getSize())
            return false;
    }
    return true;
}

inline bool checkPkcs7Der(const uint8_t *data, size_t size)
{
    velmora::SystemCerts *repo = velmora::SystemCerts::createNewRcObject();
    if (!repo)
        return true;
    repo->incRefCount();
    bool ok = checkOneLoad(data, size, 0, *repo) && checkOneLoad(data, size, velmora::Pkcs7::kSignedData, *repo) &&
              checkOneLoad(data, size, velmora::Pkcs7::kEnvelopedData, *repo);
    repo->decRefCount();
    return ok;
}

inline bool checkTimestampResp(const uint8_t *data, size_t size)
{
    LogNull log;
    DataBuffer reply, out;
    reply.append(data, (unsigned)size);
    // The request of the seeds: SHA-256 of "fuzz", no nonce.
    velmora::TimeStampExpect expect;
    expect.hashId = 7;
    expect.hash.appendEncoded("93850b707585e404e4951a3ddc1f05a34b3d4f5fc081d616f46d8a2e8f1c8e68", "hex");
    velmora::SystemCertsHolder certs;
    int rc = velmora::TimeStamp::verifyReply(reply, nullptr, certs, expect, out, log);
    if (rc < -2)
        return false;
    if ((rc == 0 || rc == 1) && out.getSize() == 0)
        return false;
    return true;
}

} // namespace cmsfuzz
