// The properties the CMS fuzz targets check, shared with the seed-replay test. Each check
// returns false when a property is violated (the fuzz target then aborts); refusing the input
// is never a violation.
//
// PKCS#7 loader: no crash for the input loaded as it is (and as a bare SignedData or
// EnvelopedData); a loaded SignedData's checks (detached over no bytes, opaque) run without
// crash, and a check that passes had at least one SignerInfo and a certificate for every one
// of them; the signer accessors answer for every index; an EnvelopedData never opens without
// keys; with the fixed recipient key below it may open, and then names that recipient and
// gives no more bytes than were encrypted.
// TimeStampResp reader: no crash; the result is -1, -2 or a status; a granted status comes
// only with the token's DER in the output.
#pragma once

#include <cstddef>
#include <cstdint>

#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/StringBuffer.h"
#include "pki/Certificate.h"
#include "pki/SystemCerts.h"
#include "pkcs/Cades.h"
#include "pkcs/Pkcs7.h"
#include "pkcs/TimeStamp.h"
#include "system/MemDataSource.h"

namespace cmsfuzz {

using velmora::DataBuffer;
using velmora::LogNull;

// The recipient of the enveloped seeds: a throw-away RSA-1024 test key and its self-signed
// certificate (PKCS#8 and X.509 DER, base64), so that the fuzzer reaches the decryption.
const char *const kRecipientKey =
    "MIICXAIBAAKBgQC43uMBJpnF6SkzmqTuxBkA+rnH47+bBkGD2pdKAp+NTBd6MmlRyJ/UhZZIJfb/MnhlHl911NLEl0Hf2ycx"
    "VUraMSfT3LH8KnPP7zE3oqlGlJV5rO/NPzXSNuCrg6TOTJAUSO7hJp5gvcu7ySPWnSdg86SYFoWroVVhY6jnPg0m0wIDAQAB"
    "AoGAdUKi2BsE1Hy07o97aBsoBPADoN87rHgGXDztUztgun32MkMBfKd1gZaOIQs7pNj9dp4STKoGWj3awcO/E1KXW8ML+bJS"
    "jb26i5Ai//DJRs89k05fw604121bRacUOLoPoYglCFpsW4x0ZkIQAJ6cCLeplvupVX0BN0GDCMuB71kCQQDwksbtP7nouxVL"
    "X1ulTnCFLKyzQ/XP9wyy0iJINi5lH6G5cy1Ggw1UQ/P9eGE+DmRb5MN5IsMFWbFmlDCXYjA3AkEAxLmzcf3FiMtZsh9R1ShK"
    "TCdgUoMtVR4wfiiqjzfqDliWCNHDgkW+zEslca5cbqTE0ufGvQB3Ef/DQpCTgfcYRQJAdEIKPib4ub6HOOh5SnaQq9r+Dpe+"
    "F+VEzrn79Texzg6uQgemDphQfbNlGs3s+GdOGpZ/3G9vHYvNzku4+79omwJAKsZeGEkfrHDa3folZv3NueVN8mMHdlyMGsJo"
    "4586y0fDx8Mkiaz0oaMtTxykiIJXMayn7+yr90Pvhwe8qyO5KQJBALgIX73QHUXeteqX23jmxt8eEwq/urd3kmScXbBI6iez"
    "8zw+dyugfBKr0Y8kDPUECYvjuHocIPLAfPtLuctIm48=";
const char *const kRecipientCert =
    "MIICEDCCAXmgAwIBAgIUAf3g3rvPbv3phmRfgBtRRvPRTxkwDQYJKoZIhvcNAQELBQAwGTEXMBUGA1UEAwwORnV6eiBSZWNp"
    "cGllbnQwIBcNMjYxMjE5MTIwNjQxWhgPMjEyNjExMjUxMjA2NDFaMBkxFzAVBgNVBAMMDkZ1enogUmVjaXBpZW50MIGfMA0G"
    "CSqGSIb3DQEBAQUAA4GNADCBiQKBgQC43uMBJpnF6SkzmqTuxBkA+rnH47+bBkGD2pdKAp+NTBd6MmlRyJ/UhZZIJfb/Mnhl"
    "Hl911NLEl0Hf2ycxVUraMSfT3LH8KnPP7zE3oqlGlJV5rO/NPzXSNuCrg6TOTJAUSO7hJp5gvcu7ySPWnSdg86SYFoWroVVh"
    "Y6jnPg0m0wIDAQABo1MwUTAfBgNVHSMEGDAWgBSIaclGwuUKZ8N22KNqxxr87Dm9VzAPBgNVHRMBAf8EBTADAQH/MB0GA1Ud"
    "DgQWBBSIaclGwuUKZ8N22KNqxxr87Dm9VzANBgkqhkiG9w0BAQsFAAOBgQAYe8JWsSqLRWP/ZtiXU63yg3Xe7EGSzzHwEuRh"
    "ulDZVMnnzpvkWkbdQqxWbmneOeuBIvWixKguPKG9m9Hh/f5dKQij0w8CPLuT2zhm7KY2GDOS89UTxdCIfWqi343zaACRkA5I"
    "qttFmADfWkn4FKbjlepK2M9j2CA2di9ha4e4pQ==";

// A repository holding that certificate with its key, built once.
inline velmora::SystemCerts &keyedRepo(DataBuffer &certDer)
{
    static velmora::SystemCerts *repo = nullptr;
    static DataBuffer cert;
    if (!repo) {
        LogNull log;
        repo = velmora::SystemCerts::createNewRcObject();
        repo->incRefCount();
        DataBuffer key;
        key.appendEncoded(kRecipientKey, "base64");
        cert.appendEncoded(kRecipientCert, "base64");
        velmora::Certificate *c =
            velmora::Certificate::createFromDer2(cert.getData2(), cert.getSize(), nullptr, nullptr, log);
        if (c) {
            c->incRefCount();
            c->setPrivateKeyDer2(key, log);
            repo->addCertificate(c, log);
            c->decRefCount();
        }
    }
    certDer.clear();
    certDer.append(cert);
    return *repo;
}

inline bool checkKeyedOpen(velmora::Pkcs7 &p7, size_t inputSize)
{
    LogNull log;
    DataBuffer expectCert, out, certDer;
    velmora::SystemCerts &repo = keyedRepo(expectCert);
    bool capi = false;
    if (!p7.unEnvelopeEncrypted(repo, out, certDer, capi, log))
        return out.getSize() == 0 && certDer.getSize() == 0 && !capi;
    return !capi && certDer.equals(expectCert) && out.getSize() < inputSize;
}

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
        if (!checkKeyedOpen(p7, size))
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
