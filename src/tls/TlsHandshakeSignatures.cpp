// TlsHandshakeSignatures: ServerKeyExchange and TLS 1.3 CertificateVerify signatures, and the
// DHE group size.
#include "tls/TlsHandshakeSignatures.h"

#include <cstring>

#include "crypto/Hash.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "pubkey/Dsa.h"
#include "pubkey/DsaKey.h"
#include "pubkey/EccKey.h"
#include "pubkey/PublicKey.h"
#include "pubkey/Rsa2.h"
#include "pubkey/RsaKey.h"
#include "tls/TlsKeyExchangeMessages.h"
#include "tls/TlsSettings.h"

namespace velmora {

namespace {

// rsa_pss_rsae and ECDSA first, SHA-256 before the larger hashes, SHA-1 last; then the TLS 1.3
// schemes that also serve TLS 1.2 (Ed25519).
const uint16_t kOffered[] = {
    0x0403, 0x0804, 0x0401, 0x0503, 0x0805, 0x0501, 0x0603, 0x0806, 0x0601, 0x0807, 0x0203, 0x0201,
};

enum { kSigRsa = 1, kSigDsa = 2, kSigEcdsa = 3, kSigEd25519 = 7 };

bool hashJoined(const DataBuffer &a, const DataBuffer &b, const DataBuffer &c, int hashId, DataBuffer &out)
{
    const unsigned char *pieces[3] = {a.getData2(), b.getData2(), c.getData2()};
    unsigned lens[3] = {a.getSize(), b.getSize(), c.getSize()};
    unsigned char digest[64];
    if (!_vmHash::doHashPieces(pieces, lens, 3, hashId, digest))
        return false;
    return out.append(digest, _vmHash::hashLen(hashId));
}

} // namespace

const uint16_t *TlsHandshakeSignatures::offeredSchemes(int &count)
{
    count = (int)(sizeof(kOffered) / sizeof(kOffered[0]));
    return kOffered;
}

bool TlsHandshakeSignatures::isOffered(unsigned scheme, const uint16_t *offered, int count)
{
    if (!offered)
        offered = offeredSchemes(count);
    for (int i = 0; i < count; ++i)
        if (offered[i] == scheme)
            return true;
    return false;
}

int TlsHandshakeSignatures::hashIdOfTlsByte(unsigned hashByte)
{
    switch (hashByte) {
    case 2: return HashAlg::kSha1;
    case 4: return HashAlg::kSha256;
    case 5: return HashAlg::kSha384;
    case 6: return HashAlg::kSha512;
    default: return 0;  // 0 none, 1 MD5, 3 SHA-224 and anything unknown
    }
}

bool TlsHandshakeSignatures::composeVerifyData(int minor, int hashId, const DataBuffer &clientRandom,
                                               const DataBuffer &serverRandom, const DataBuffer &params,
                                               DataBuffer &out, LogBase &log)
{
    LogContextExitor ctx(log, "composeVerifyData");
    out.clear();
    if (clientRandom.getSize() != 32 || serverRandom.getSize() != 32) {
        log.LogError("No client hello or server hello randoms.");
        return false;
    }
    if (minor < 3)
        return hashJoined(clientRandom, serverRandom, params, HashAlg::kMd5, out) &&
               hashJoined(clientRandom, serverRandom, params, HashAlg::kSha1, out);
    if (hashId != HashAlg::kSha1 && hashId != HashAlg::kSha256 && hashId != HashAlg::kSha384 &&
        hashId != HashAlg::kSha512) {
        log.LogDataLong("hashAlg", hashId);
        log.LogError("Unsupported server key exchange hash algorithm");
        return false;
    }
    return hashJoined(clientRandom, serverRandom, params, hashId, out);
}

bool TlsHandshakeSignatures::loadServerKey(const DataBuffer &spki, _vmPublicKey &key, int &alert, LogBase &log)
{
    if (spki.getSize() == 0 || !key.loadAnyDer(spki, log)) {
        log.LogError("Invalid public key DER.");
        alert = kAlertInternalError;
        return false;
    }
    return true;
}

bool TlsHandshakeSignatures::verifyServerKeyExchange(int minor, const DataBuffer &clientRandom,
                                                     const DataBuffer &serverRandom, const TlsServerKeyExchange &ske,
                                                     const DataBuffer &serverSpki, const uint16_t *offered,
                                                     int numOffered, _clsTls *settings, int &alert, LogBase &log)
{
    LogContextExitor ctx(log, "verifyServerKeyExchange");
    alert = 0;
    _vmPublicKey key;
    if (!loadServerKey(serverSpki, key, alert, log))
        return false;

    // The signature algorithm and hash.
    int sigKind = 0, hashId = 0;
    bool pss = false;
    if (minor >= 3) {
        unsigned scheme = ((unsigned)ske.m_hashAlg << 8) | ske.m_sigAlg;
        log.LogDataLong("signatureScheme", (long)scheme);
        if (!isOffered(scheme, offered, numOffered)) {
            log.LogError("The server signed with a signature scheme the client did not offer.");
            alert = kAlertIllegalParameter;
            return false;
        }
        if (ske.m_hashAlg == 8 && ske.m_sigAlg >= 4 && ske.m_sigAlg <= 6) {
            // rsa_pss_rsae_sha256/384/512.
            sigKind = kSigRsa;
            pss = true;
            hashId = ske.m_sigAlg == 4 ? HashAlg::kSha256 : ske.m_sigAlg == 5 ? HashAlg::kSha384 : HashAlg::kSha512;
        } else if (ske.m_hashAlg == 8 && ske.m_sigAlg == 7) {
            sigKind = kSigEd25519;
        } else {
            hashId = hashIdOfTlsByte(ske.m_hashAlg);
            sigKind = ske.m_sigAlg;
            if (hashId == 0) {
                log.LogDataLong("hashAlg", ske.m_hashAlg);
                log.LogError("Unsupported server key exchange hash algorithm");
                alert = kAlertIllegalParameter;
                return false;
            }
            if (sigKind < kSigRsa || sigKind > kSigEcdsa) {
                log.LogDataLong("sigAlg", ske.m_sigAlg);
                log.LogError("Unsupported kex signature algorithm.");
                alert = kAlertIllegalParameter;
                return false;
            }
        }
    } else {
        sigKind = key.isRsa() ? kSigRsa : key.isEcc() ? kSigEcdsa : key.isDsa() ? kSigDsa : 0;
    }
    bool keyMatches = (sigKind == kSigRsa && key.isRsa()) || (sigKind == kSigEcdsa && key.isEcc()) ||
                      (sigKind == kSigDsa && key.isDsa()) || (sigKind == kSigEd25519 && key.isEd25519());
    if (!keyMatches) {
        log.LogError("The signature algorithm does not match the server certificate's key.");
        alert = kAlertIllegalParameter;
        return false;
    }

    // The signed data's hash: MD5 || SHA-1 for RSA before TLS 1.2, SHA-1 for DSA and ECDSA there.
    // Ed25519 signs the data itself.
    DataBuffer digest;
    bool composed;
    if (sigKind == kSigEd25519)
        composed = digest.append(clientRandom) && digest.append(serverRandom) && digest.append(ske.m_signedParams);
    else if (minor >= 3)
        composed = composeVerifyData(minor, hashId, clientRandom, serverRandom, ske.m_signedParams, digest, log);
    else if (sigKind == kSigRsa)
        composed = composeVerifyData(minor, 0, clientRandom, serverRandom, ske.m_signedParams, digest, log);
    else
        composed = composeVerifyData(3, HashAlg::kSha1, clientRandom, serverRandom, ske.m_signedParams, digest, log);
    if (!composed) {
        alert = kAlertInternalError;
        return false;
    }

    const unsigned char *sig = ske.m_signature.getData2();
    unsigned sigLen = ske.m_signature.getSize();
    bool ran = false, valid = false;
    if (sigKind == kSigRsa) {
        rsa_key &rsa = *key.getRsaKey_careful();
        if (settings && !settings->verifyRsaKeySize(rsa.get_ModulusBitLen(), log)) {
            alert = kAlertInsufficientSecurity;
            return false;
        }
        if (minor < 3)
            ran = Rsa2::verifySslSig(sig, sigLen, digest.getData2(), digest.getSize(), valid, rsa, log);
        else
            ran = Rsa2::verifyHash(sig, sigLen, digest.getData2(), digest.getSize(), hashId, pss ? 3 : 1, hashId,
                                   valid, rsa, 0, log);
    } else if (sigKind == kSigDsa) {
        ran = _vmDsa::verify_hash(sig, sigLen, digest.getData2(), digest.getSize(), *key.getDsaKey_careful(), valid,
                                  log);
    } else if (sigKind == kSigEd25519) {
        DataBuffer sigCopy;
        sigCopy.append(ske.m_signature);
        ran = key.verifyTls13Signature(1, HashAlg::kSha256, digest, sigCopy, valid, log);
    } else {
        ran = key.getEccKey_careful()->eccVerifyHash(sig, sigLen, digest.getData2(), digest.getSize(), valid, log);
    }
    if (!ran) {
        log.LogError("Failed to verify server key exchange signature with server certificate's public key.");
        alert = kAlertDecryptError;
        return false;
    }
    if (!valid) {
        log.LogError("Server key exchange signature was not valid.");
        alert = kAlertDecryptError;
        return false;
    }
    if (log.m_verboseSsl)
        log.LogInfo("ServerKeyExchange signature is valid.");
    return true;
}

bool TlsHandshakeSignatures::checkDhePrime(const TlsServerKeyExchange &ske, int &alert, LogBase &log)
{
    alert = 0;
    if (ske.m_isEcdhe)
        return true;
    const unsigned char *p = ske.m_dhP.getData2();
    unsigned n = ske.m_dhP.getSize();
    while (n && *p == 0) {
        ++p;
        --n;
    }
    int bits = 0;
    if (n) {
        bits = (int)(n - 1) * 8;
        for (unsigned char top = p[0]; top; top >>= 1)
            ++bits;
    }
    if (bits < kMinDhePrimeBits) {
        log.LogError("The server's DHE prime is too small.");
        log.LogDataLong("dhePrimeBits", bits);
        log.LogDataLong("minimumBits", kMinDhePrimeBits);
        alert = kAlertInsufficientSecurity;
        return false;
    }
    return true;
}

bool TlsHandshakeSignatures::verifyTls13CertificateVerify(const char *contextText, const DataBuffer &transcriptHash,
                                                          unsigned scheme, const DataBuffer &signature,
                                                          const DataBuffer &serverSpki, const uint16_t *offered,
                                                          int numOffered, int &alert, LogBase &log)
{
    LogContextExitor ctx(log, "tls13ProcessCertificateVerify");
    alert = 0;
    if (transcriptHash.getSize() == 0) {
        log.LogError("No handshake data for CertificateVerify hash.");
        alert = kAlertInternalError;
        return false;
    }
    if (!isOffered(scheme, offered, numOffered)) {
        log.LogError("The server signed with a signature scheme the client did not offer.");
        log.LogDataLong("scheme", (long)scheme);
        alert = kAlertIllegalParameter;
        return false;
    }
    _vmPublicKey key;
    if (!loadServerKey(serverSpki, key, alert, log))
        return false;
    DataBuffer content, sig;
    for (int i = 0; i < 64; ++i)
        content.appendChar(0x20);
    content.append(contextText, (unsigned)strlen(contextText));
    content.appendChar(0);
    content.append(transcriptHash);
    sig.append(signature);
    bool valid = false;
    bool ran = key.verifyTls13Scheme(scheme, content, sig, valid, log);
    if (!ran || !valid) {
        log.LogError("The CertificateVerify signature was invalid.");
        alert = kAlertDecryptError;
        return false;
    }
    if (log.m_verboseSsl)
        log.LogInfo("CertificateVerify signature is valid.");
    return true;
}

} // namespace velmora
