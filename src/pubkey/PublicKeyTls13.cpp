// _vmPublicKey: the TLS 1.3 CertificateVerify check. Only the schemes TLS 1.3 allows for
// CertificateVerify are accepted (RSA-PSS, ECDSA with the curve its hash is bound to,
// Ed25519); PKCS#1 v1.5 and SHA-1 signatures are refused, as a TLS 1.3 peer must.
#include "crypto/Hash.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "pubkey/Curve25519.h"
#include "pubkey/EccKey.h"
#include "pubkey/Ed25519Key.h"
#include "pubkey/PublicKey.h"
#include "pubkey/Rsa2.h"
#include "pubkey/RsaKey.h"

namespace velmora {

// The curve TLS 1.3 binds to each ECDSA hash.
static const char *tls13CurveOfHash(int hashAlg)
{
    // Hash ids 7, 2 and 3 stand for SHA-256, SHA-384 and SHA-512, as the scheme table in
    // verifyTls13Scheme pairs them. verifyTls13Signature turns away other ids before it calls
    // this, so the null result does not reach its curve comparison.
    switch (hashAlg) {
    case 7: return "1.2.840.10045.3.1.7";  // secp256r1
    case 2: return "1.3.132.0.34";         // secp384r1
    case 3: return "1.3.132.0.35";         // secp521r1
    default: return nullptr;
    }
}

// The return value and valid answer different questions. An Ed25519 key with a bad signature gives
// true with valid false, since the check itself ran, while the RSA branch returns valid itself.
// Callers have to look at valid and not at the return value alone.
bool _vmPublicKey::verifyTls13Signature(int sigKind, int hashAlg, DataBuffer &content, DataBuffer &signature,
                                        bool &valid, LogBase &log)
{
    LogContextExitor ctx(log, "verifyTls13Signature");
    valid = false;
    if (hashAlg != 7 && hashAlg != 2 && hashAlg != 3) {
        log.LogError("Signature hash not allowed in TLS 1.3 CertificateVerify.");
        log.LogDataLong("hashAlg", hashAlg);
        return false;
    }
    if (m_ed25519Key) {
        // Kind 1 with hash 7 is the pair verifyTls13Scheme passes for ed25519. The key length is
        // tested here because verifyDetached takes the key as a bare pointer.
        if (sigKind != 1 || hashAlg != 7 || m_ed25519Key->isX25519() || m_ed25519Key->publicKey.getSize() != 32) {
            log.LogError("Signature scheme does not match the Ed25519 key.");
            return false;
        }
        // The 64-byte test comes first because verifyDetached is given no signature length.
        // Content goes in unhashed, as Ed25519 does its own hashing, which is why this branch
        // stands before doHash.
        valid = signature.getSize() == 64 &&
                _vmSignEd25519::verifyDetached(signature.getData2(), content.getData2(), content.getSize(),
                                               m_ed25519Key->publicKey.getData2());
        return true;
    }
    DataBuffer hash;
    if (!_vmHash::doHash(content.getData2(), content.getSize(), hashAlg, hash)) {
        log.LogError("Failed to hash the signed content.");
        return false;
    }
    if (m_rsaKey) {
        if (sigKind != 3) {
            log.LogError("PKCS#1 v1.5 signatures are not allowed in TLS 1.3 CertificateVerify.");
            return false;
        }
        // The hash id is passed twice because TLS 1.3 uses one hash for both the PSS digest and
        // its mask generation.
        valid = Rsa2::verifyRsaPss(signature.getData2(), signature.getSize(), hash.getData2(), hash.getSize(), hashAlg,
                                   hashAlg, *m_rsaKey, log);
        return valid;
    }
    if (m_eccKey) {
        StringBuffer curveOid;
        m_eccKey->getCurveOid(curveOid);
        // A P-256 key with hash 2 fails here: the table gives secp384r1 for that hash, not the
        // key's curve.
        if (sigKind != 1 || !curveOid.equals(tls13CurveOfHash(hashAlg))) {
            log.LogError("ECDSA signature scheme does not name the key's curve.");
            log.LogData("curveOid", curveOid.getString());
            return false;
        }
        return m_eccKey->eccVerifyDerHash(signature.getData2(), signature.getSize(), hash.getData2(), hash.getSize(),
                                          valid, log);
    }
    log.LogError("Need to support non-RSA/EC keys...");
    return false;
}

bool _vmPublicKey::verifyTls13Scheme(unsigned scheme, DataBuffer &content, DataBuffer &signature, bool &valid,
                                     LogBase &log)
{
    valid = false;
    int kind = 0, hash = 0;
    switch (scheme) {
    case 0x0403: kind = 1; hash = 7; break;  // ecdsa_secp256r1_sha256
    case 0x0503: kind = 1; hash = 2; break;  // ecdsa_secp384r1_sha384
    case 0x0603: kind = 1; hash = 3; break;  // ecdsa_secp521r1_sha512
    case 0x0804: case 0x0809: kind = 3; hash = 7; break;  // rsa_pss_rsae_sha256, rsa_pss_pss_sha256
    case 0x0805: case 0x080a: kind = 3; hash = 2; break;
    case 0x0806: case 0x080b: kind = 3; hash = 3; break;
    // This is the same pair as for 0x0403, so kind and hash cannot tell the two schemes apart; the
    // key test after the switch does.
    case 0x0807: kind = 1; hash = 7; break;  // ed25519
    default:
        log.LogError("Signature scheme not allowed in TLS 1.3 CertificateVerify.");
        log.LogDataUint32("scheme", scheme);
        return false;
    }
    // The scheme names the key kind too: ECDSA schemes need an EC key, ed25519 an Ed25519 key.
    if ((scheme == 0x0807) != (m_ed25519Key != nullptr) || ((scheme & 0xff) == 3) != (m_eccKey != nullptr)) {
        // For example, 0x0403 has low byte 3 and so demands an EC key, while 0x0804 demands that
        // neither an EC nor an Ed25519 key is held.
        log.LogError("Signature scheme does not match the key.");
        return false;
    }
    return verifyTls13Signature(kind, hash, content, signature, valid, log);
}

} // namespace velmora
