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

// The values equal the signature bytes of the TLS 1.2 pairs, so checkSignature can assign the byte
// from the wire directly; 7 is the low byte of 0x0807. Kind 0 means none and matches no key.
enum { kSigRsa = 1, kSigDsa = 2, kSigEcdsa = 3, kSigEd25519 = 7 };

// Hashes a, b and c as one stream without joining them in memory. The digest is appended to out,
// so two calls in a row build MD5 followed by SHA-1. The 64-byte buffer fits the largest digest
// used here, SHA-512.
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

// Returns the static table in order of preference; the caller must not free it.
const uint16_t *TlsHandshakeSignatures::offeredSchemes(int &count)
{
    count = (int)(sizeof(kOffered) / sizeof(kOffered[0]));
    return kOffered;
}

bool TlsHandshakeSignatures::isOffered(unsigned scheme, const uint16_t *offered, int count)
{
    // A null list means our own table, and count is then replaced by that table's size. A non-null
    // list with count 0 is different: it matches nothing.
    if (!offered)
        offered = offeredSchemes(count);
    for (int i = 0; i < count; ++i)
        if (offered[i] == scheme)
            return true;
    return false;
}

// Maps the hash byte of a TLS 1.2 pair to the hash id used by the library. 0 means unsupported,
// and checkSignature refuses on it.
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

// Builds the digest a ServerKeyExchange signature covers: client random, server random, then the
// parameters. Below TLS 1.2 the result is MD5 followed by SHA-1, 16 + 20 = 36 bytes, and hashId is
// ignored. From TLS 1.2 on it is the one digest named by hashId.
bool TlsHandshakeSignatures::composeVerifyData(int minor, int hashId, const DataBuffer &clientRandom,
                                               const DataBuffer &serverRandom, const DataBuffer &params,
                                               DataBuffer &out, LogBase &log)
{
    LogContextExitor ctx(log, "composeVerifyData");
    // Needed because hashJoined appends: stale bytes would end up in front of the digest.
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

// Loads the peer's public key from DER; the client's key goes through here too, in
// verifyClientCertificateVerify. alert is written on failure alone, so callers set it to 0 first.
bool TlsHandshakeSignatures::loadServerKey(const DataBuffer &spki, _vmPublicKey &key, int &alert, LogBase &log)
{
    if (spki.getSize() == 0 || !key.loadAnyDer(spki, log)) {
        log.LogError("Invalid public key DER.");
        alert = kAlertInternalError;
        return false;
    }
    return true;
}

bool TlsHandshakeSignatures::checkSignature(int minor, unsigned char hashByte, unsigned char sigByte,
                                            _vmPublicKey &key, const DataBuffer &data, const DataBuffer *oldHash36,
                                            const DataBuffer &signature, const uint16_t *offered, int numOffered,
                                            _clsTls *settings, int &alert, LogBase &log)
{
    // The signature algorithm and hash.
    int sigKind = 0, hashId = 0;
    // Set for the rsa_pss_rsae schemes alone; it later selects the padding passed to
    // Rsa2::verifyHash.
    bool pss = false;
    if (minor >= 3) {
        // The two wire bytes form one number, so hash 4 with signature 1 gives 0x0401, the form
        // used in the offered lists.
        unsigned scheme = ((unsigned)hashByte << 8) | sigByte;
        log.LogDataLong("signatureScheme", (long)scheme);
        // Comes before the scheme is interpreted. The list may be the pairs from our own
        // certificate request, so passing it does not yet mean that the hash is one supported
        // here; that is tested below.
        if (!isOffered(scheme, offered, numOffered)) {
            log.LogError("The peer signed with a signature scheme that was not offered.");
            alert = kAlertIllegalParameter;
            return false;
        }
        // With a first byte of 8 the pair is no longer hash plus signature: the second byte alone
        // names the scheme. 0x0805, for example, is RSA-PSS with SHA-384.
        if (hashByte == 8 && sigByte >= 4 && sigByte <= 6) {
            // rsa_pss_rsae_sha256/384/512.
            sigKind = kSigRsa;
            pss = true;
            hashId = sigByte == 4 ? HashAlg::kSha256 : sigByte == 5 ? HashAlg::kSha384 : HashAlg::kSha512;
        } else if (hashByte == 8 && sigByte == 7) {
            // hashId stays 0, since Ed25519 is given the message itself and no separate digest.
            sigKind = kSigEd25519;
        } else {
            // The older pairs name hash and signature separately: 0x0503 gives SHA-384 and kind 3,
            // ECDSA.
            hashId = hashIdOfTlsByte(hashByte);
            sigKind = sigByte;
            if (hashId == 0) {
                log.LogDataLong("hashAlg", hashByte);
                log.LogError("Unsupported signature hash algorithm");
                alert = kAlertIllegalParameter;
                return false;
            }
            if (sigKind < kSigRsa || sigKind > kSigEcdsa) {
                log.LogDataLong("sigAlg", sigByte);
                log.LogError("Unsupported signature algorithm.");
                alert = kAlertIllegalParameter;
                return false;
            }
        }
    } else {
        // Before TLS 1.2 the message names no algorithm, so the key type decides. Any other key,
        // Ed25519 included, gets kind 0 and fails the match below.
        sigKind = key.isRsa() ? kSigRsa : key.isEcc() ? kSigEcdsa : key.isDsa() ? kSigDsa : 0;
    }
    // Ties the claimed algorithm to the type of the certificate's key. The branches below
    // dereference the RSA, DSA and ECC key pointers without a null test and depend on this check.
    bool keyMatches = (sigKind == kSigRsa && key.isRsa()) || (sigKind == kSigEcdsa && key.isEcc()) ||
                      (sigKind == kSigDsa && key.isDsa()) || (sigKind == kSigEd25519 && key.isEd25519());
    if (!keyMatches) {
        log.LogError("The signature algorithm does not match the certificate's key.");
        alert = kAlertIllegalParameter;
        return false;
    }

    // What is verified: the hash of the data by the scheme in TLS 1.2; before it MD5 || SHA-1
    // for RSA and the SHA-1 half for DSA and ECDSA. Ed25519 signs the data itself.
    DataBuffer digest;
    bool composed = true;
    if (sigKind == kSigEd25519) {
        composed = digest.append(data);
    } else if (minor >= 3) {
        composed = _vmHash::doHash(data.getData2(), data.getSize(), hashId, digest);
    } else {
        DataBuffer both;
        // A CertificateVerify caller passes the 36 bytes ready made, because the SSL 3.0 form
        // mixes in the master secret and cannot be computed from data alone. ServerKeyExchange
        // passes null and has the data hashed here.
        if (oldHash36)
            both.append(*oldHash36);
        else
            composed = _vmHash::doHash(data.getData2(), data.getSize(), HashAlg::kMd5, both) &&
                       _vmHash::doHash(data.getData2(), data.getSize(), HashAlg::kSha1, both);
        // Catches a failed hash as well as a precomputed value of the wrong size. It also guards
        // the split below: MD5 is bytes 0 to 15 and SHA-1 bytes 16 to 35, which is why DSA and
        // ECDSA start at offset 16 and take 20.
        if (both.getSize() != 36)
            composed = false;
        else if (sigKind == kSigRsa)
            digest.append(both);
        else
            digest.append(both.getData2() + 16, 20);
    }
    if (!composed) {
        log.LogError("Failed to hash the signed data.");
        alert = kAlertInternalError;
        return false;
    }

    const unsigned char *sig = signature.getData2();
    unsigned sigLen = signature.getSize();
    // ran says that the verification could be carried out, valid that the signature matched. Both
    // are needed; the log texts differ, but the peer gets decrypt_error either way.
    bool ran = false, valid = false;
    if (sigKind == kSigRsa) {
        rsa_key &rsa = *key.getRsaKey_careful();
        // The minimum size comes from the settings, so a null settings pointer, as passed for a
        // client's CertificateVerify, skips the test.
        if (settings && !settings->verifyRsaKeySize(rsa.get_ModulusBitLen(), log)) {
            alert = kAlertInsufficientSecurity;
            return false;
        }
        // Before TLS 1.2 an RSA signature covers the bare 36-byte MD5 and SHA-1 pair, which takes
        // its own routine. From 1.2 on the hash id goes along, and the padding argument is 3 for
        // PSS and 1 otherwise.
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
        sigCopy.append(signature);
        ran = key.verifyTls13Signature(1, HashAlg::kSha256, digest, sigCopy, valid, log);
    } else {
        ran = key.getEccKey_careful()->eccVerifyDerHash(sig, sigLen, digest.getData2(), digest.getSize(), valid, log);
    }
    if (!ran || !valid) {
        log.LogError(ran ? "The signature was not valid." : "Failed to verify the signature with the certificate's public key.");
        alert = kAlertDecryptError;
        return false;
    }
    return true;
}

// Proves that the key exchange parameters come from the holder of the certificate's key and belong
// to this handshake, since both randoms are signed with them. The size of a DHE prime is not
// looked at here; checkDhePrime does that.
bool TlsHandshakeSignatures::verifyServerKeyExchange(int minor, const DataBuffer &clientRandom,
                                                     const DataBuffer &serverRandom, const TlsServerKeyExchange &ske,
                                                     const DataBuffer &serverSpki, const uint16_t *offered,
                                                     int numOffered, _clsTls *settings, int &alert, LogBase &log)
{
    LogContextExitor ctx(log, "verifyServerKeyExchange");
    alert = 0;
    if (clientRandom.getSize() != 32 || serverRandom.getSize() != 32) {
        log.LogError("No client hello or server hello randoms.");
        alert = kAlertInternalError;
        return false;
    }
    _vmPublicKey key;
    if (!loadServerKey(serverSpki, key, alert, log))
        return false;
    // Left unhashed, because checkSignature picks the hash from the scheme or the version. The
    // order of the three parts is fixed by TLS, and any other order makes every signature fail.
    DataBuffer data;
    data.append(clientRandom);
    data.append(serverRandom);
    data.append(ske.m_signedParams);
    if (!checkSignature(minor, ske.m_hashAlg, ske.m_sigAlg, key, data, nullptr, ske.m_signature, offered, numOffered,
                        settings, alert, log)) {
        log.LogError("Server key exchange signature was not valid.");
        return false;
    }
    if (log.m_verboseSsl)
        log.LogInfo("ServerKeyExchange signature is valid.");
    return true;
}

// ---------------------------------------------------------------- CertificateVerify

bool TlsHandshakeSignatures::chooseSigAndHash(const TlsCertificateRequest &cr, bool ecdsaKey, bool forceSha1,
                                              unsigned char &hashByte, unsigned char &sigByte)
{
    static const unsigned char kPreferred[] = {4, 5, 6, 2};  // SHA-256, SHA-384, SHA-512, SHA-1
    // 3 is ECDSA and 1 is RSA in the TLS signature byte.
    const unsigned char wantSig = ecdsaKey ? 3 : 1;
    // Caps the count at the size of the arrays in the request, so the loop stays inside them
    // whatever the stored number says.
    int n = cr.m_numSigAndHash < TlsCertificateRequest::kMaxSigAndHash ? cr.m_numSigAndHash
                                                                       : TlsCertificateRequest::kMaxSigAndHash;
    // Our order decides, not the server's: a request listing 0x0201, 0x0501 and 0x0401 gives
    // 0x0401 for an RSA key. The outer loop has to run over the preferences for this to hold.
    for (unsigned char h : kPreferred) {
        // Leaves SHA-1 as the single candidate, so the choice fails if the server did not list it
        // with the wanted signature.
        if (forceSha1 && h != 2)
            continue;
        for (int i = 0; i < n; ++i)
            if (cr.m_hashAlgs[i] == h && cr.m_sigAlgs[i] == wantSig) {
                hashByte = h;
                sigByte = wantSig;
                return true;
            }
    }
    return false;
}

// Hashes the handshake for CertificateVerify. TLS 1.2 gives one digest by hashId; older versions
// ignore hashId and give 36 bytes, MD5 then SHA-1. masterSecret matters for SSL 3.0 alone.
bool TlsHandshakeSignatures::certVerifyHash(int minor, const DataBuffer &transcript, int hashId,
                                            const DataBuffer &masterSecret, DataBuffer &out, LogBase &log)
{
    LogContextExitor ctx(log, "calcCertVerify");
    out.clear();
    if (transcript.getSize() == 0) {
        log.LogError("No handshake data for CertificateVerify hash.");
        return false;
    }
    const unsigned char *t = transcript.getData2();
    unsigned tn = transcript.getSize();
    if (minor >= 3) {
        if (hashId != HashAlg::kSha1 && hashId != HashAlg::kSha256 && hashId != HashAlg::kSha384 &&
            hashId != HashAlg::kSha512) {
            log.LogError("Unsupported hash algorithm chosen");
            return false;
        }
        return _vmHash::doHash(t, tn, hashId, out);
    }
    if (minor >= 1)
        return _vmHash::doHash(t, tn, HashAlg::kMd5, out) && _vmHash::doHash(t, tn, HashAlg::kSha1, out);
    // SSL 3.0: hash(master || pad2 || hash(transcript || master || pad1)), MD5 then SHA-1.
    if (masterSecret.getSize() != 48) {
        log.LogError("No master secret for the SSL 3.0 CertificateVerify hash.");
        return false;
    }
    static const struct {
        int hash;
        // Number of pad bytes used with each hash: 48 for MD5 and 40 for SHA-1. The pad arrays
        // hold 48, and SHA-1 uses the first 40.
        unsigned pad;
    } kHalves[] = {{HashAlg::kMd5, 48}, {HashAlg::kSha1, 40}};
    for (const auto &half : kHalves) {
        // inner holds either digest: 16 bytes for MD5, 20 for SHA-1. hashLen below gives the part
        // that counts, so the unused tail is not hashed in the MD5 round.
        unsigned char pad1[48], pad2[48], inner[20];
        memset(pad1, 0x36, sizeof(pad1));
        memset(pad2, 0x5C, sizeof(pad2));
        const unsigned char *innerPieces[3] = {t, masterSecret.getData2(), pad1};
        const unsigned innerLens[3] = {tn, 48, half.pad};
        if (!_vmHash::doHashPieces(innerPieces, innerLens, 3, half.hash, inner))
            return false;
        unsigned char outer[20];
        const unsigned char *outerPieces[3] = {masterSecret.getData2(), pad2, inner};
        const unsigned outerLens[3] = {48, half.pad, _vmHash::hashLen(half.hash)};
        if (!_vmHash::doHashPieces(outerPieces, outerLens, 3, half.hash, outer))
            return false;
        // The MD5 round gives 16 bytes and the SHA-1 round 20, which makes the 36 that
        // checkSignature insists on.
        out.append(outer, _vmHash::hashLen(half.hash));
    }
    return true;
}

// Signs with an RSA private key; any other key type is refused. cr and forceSha1 count from TLS
// 1.2 on, where the pair has to be one the server listed. The hash and signature bytes in out are
// set after signing has succeeded.
bool TlsHandshakeSignatures::signClientCertificateVerify(int minor, const DataBuffer &transcript,
                                                         const DataBuffer &masterSecret, _vmPublicKey &privateKey,
                                                         const TlsCertificateRequest *cr, bool forceSha1,
                                                         TlsCertificateVerify &out, LogBase &log)
{
    LogContextExitor ctx(log, "sendCertificateVerify");
    rsa_key *rsa = privateKey.getRsaKey_careful();
    if (!rsa || !privateKey.isPrivateKey()) {
        log.LogError("Invalid RSA DER private key.");
        return false;
    }
    // Below TLS 1.2 no hash is negotiated, so hashByte stays 0 in the result; 1 stands for RSA.
    unsigned char hashByte = 0, sigByte = 1;
    int hashId = 0;
    if (minor >= 3) {
        if (!cr) {
            log.LogError("Cannot choose signature and hash algorithm; no server cert request message.");
            return false;
        }
        if (!chooseSigAndHash(*cr, false, forceSha1, hashByte, sigByte)) {
            log.LogError("Failed to choose signature and hash algorithm for client cert verify -- no supported "
                         "algorithms available.");
            return false;
        }
        hashId = hashIdOfTlsByte(hashByte);
    }
    DataBuffer hash;
    if (!certVerifyHash(minor, transcript, hashId, masterSecret, hash, log)) {
        log.LogError("Failed to calculate the cert verify hash.");
        return false;
    }
    out.m_signature.clear();
    // TLS 1.2 signs a single digest and passes along which hash made it. Older versions sign the
    // 36-byte pair through signSslSig, the counterpart of the verifySslSig call in checkSignature.
    bool signedOk = minor >= 3 ? Rsa2::padAndSignHash(hash.getData2(), hash.getSize(), 1, hashId, 0, *rsa, 1, true,
                                                      out.m_signature, log)
                               : Rsa2::signSslSig(hash.getData2(), hash.getSize(), *rsa, out.m_signature, log);
    if (!signedOk) {
        log.LogError("Failed to RSA sign.");
        return false;
    }
    out.m_hashAlg = hashByte;
    out.m_sigAlg = sigByte;
    if (log.m_verboseLogging)
        log.LogDataLong("signatureSize", (long)out.m_signature.getSize());
    return true;
}

// The server's check that the client holds the private key of its certificate. transcript has to
// end just before the CertificateVerify message, as the client signed it without that message.
bool TlsHandshakeSignatures::verifyClientCertificateVerify(int minor, const DataBuffer &transcript,
                                                           const DataBuffer &masterSecret,
                                                           const TlsCertificateVerify &cv, const DataBuffer &clientSpki,
                                                           const TlsCertificateRequest *requested, int &alert,
                                                           LogBase &log)
{
    LogContextExitor ctx(log, "svrProcessCertificateVerify");
    alert = 0;
    _vmPublicKey key;
    if (!loadServerKey(clientSpki, key, alert, log))
        return false;
    // In TLS 1.2 the pair must be one the server asked for (or, without a request, one of ours).
    uint16_t asked[TlsCertificateRequest::kMaxSigAndHash];
    int numAsked = 0;
    // Packs each requested pair as on the wire, so hash 6 with signature 1 becomes 0x0601. The
    // second loop condition keeps the writes inside asked.
    if (requested) {
        for (int i = 0; i < requested->m_numSigAndHash && i < TlsCertificateRequest::kMaxSigAndHash; ++i)
            asked[numAsked++] = (uint16_t)((requested->m_hashAlgs[i] << 8) | requested->m_sigAlgs[i]);
    }
    DataBuffer oldHash;
    // Computed here for the older versions because checkSignature has no access to the master
    // secret.
    if (minor < 3 && !certVerifyHash(minor, transcript, 0, masterSecret, oldHash, log)) {
        alert = kAlertInternalError;
        return false;
    }
    // TLS 1.2 does not pass through certVerifyHash, which has its own test for an empty
    // transcript, so the test is made here for that path.
    if (minor >= 3 && transcript.getSize() == 0) {
        log.LogError("No handshake data for CertificateVerify hash.");
        alert = kAlertInternalError;
        return false;
    }
    // Without a request the list is null and isOffered falls back to our table, ignoring numAsked.
    // With a request that listed no pairs the list is non-null and empty, so every TLS 1.2
    // signature is refused.
    if (!checkSignature(minor, cv.m_hashAlg, cv.m_sigAlg, key, transcript, minor < 3 ? &oldHash : nullptr,
                        cv.m_signature, requested ? asked : nullptr, numAsked, nullptr, alert, log)) {
        log.LogError("CertificateVerify signature is invalid.");
        return false;
    }
    if (log.m_verboseSsl)
        log.LogInfo("CertificateVerify signature is valid.");
    return true;
}

// Measures the real bit length of the server's DHE prime and refuses one below kMinDhePrimeBits.
// ECDHE has no such prime and passes at once.
bool TlsHandshakeSignatures::checkDhePrime(const TlsServerKeyExchange &ske, int &alert, LogBase &log)
{
    alert = 0;
    if (ske.m_isEcdhe)
        return true;
    const unsigned char *p = ske.m_dhP.getData2();
    unsigned n = ske.m_dhP.getSize();
    // Leading zero bytes add nothing to the size. Counting them would let a small prime pass by
    // being padded.
    while (n && *p == 0) {
        ++p;
        --n;
    }
    int bits = 0;
    if (n) {
        // Whole bytes after the first count 8 bits each, then the loop adds the significant bits
        // of the top byte. For 128 bytes starting with 0x80 that is 127 * 8 + 8 = 1024; starting
        // with 0x01 it is 1017. An empty or all-zero prime stays at 0 bits.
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

// Checks a TLS 1.3 CertificateVerify, which signs a framed transcript hash instead of the
// transcript. contextText names the signing side and must be the exact text from the standard,
// since it is part of the signed bytes.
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
    // Refused before the key is loaded. A null offered list means our own table here as well.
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
    // The signed content is 64 spaces, the context text, one zero byte and the transcript hash.
    // With a 33-character text and a SHA-256 hash that makes 64 + 33 + 1 + 32 = 130 bytes.
    for (int i = 0; i < 64; ++i)
        content.appendChar(0x20);
    content.append(contextText, (unsigned)strlen(contextText));
    content.appendChar(0);
    content.append(transcriptHash);
    sig.append(signature);
    bool valid = false;
    // content goes in unhashed along with the scheme. As in checkSignature, a check that could not
    // run and a signature that did not match are treated alike.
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
