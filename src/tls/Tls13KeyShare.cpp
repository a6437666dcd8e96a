// TLS 1.3 key shares: X25519 and the NIST curves P-256, P-384 and P-521.
#include "tls/Tls13KeyShare.h"

#include <cstring>
#include <new>

#include "crypto/Random.h"
#include "foundation/LogBase.h"
#include "foundation/StringBuffer.h"
#include "pubkey/Curve25519.h"
#include "pubkey/EccKey.h"

namespace velmora {

bool Tls13KeyShare::isSupportedGroup(unsigned int group) { return shareLength(group) != 0; }

const char *Tls13KeyShare::groupName(unsigned int group)
{
    switch (group) {
    case 29: return "x25519";
    case 23: return "secp256r1";
    case 24: return "secp384r1";
    case 25: return "secp521r1";
    default: return nullptr;
    }
}

// The EC lengths are one format byte plus two coordinates of the field size: P-256 gives 1 + 2 *
// 32 = 65, P-384 gives 1 + 2 * 48 = 97, and P-521, whose 521 bits round up to 66 bytes, gives 1 +
// 2 * 66 = 133. The 0 for an unknown group is what isSupportedGroup tests.
unsigned int Tls13KeyShare::shareLength(unsigned int group)
{
    switch (group) {
    case 29: return 32;
    case 23: return 65;
    case 24: return 97;
    case 25: return 133;
    default: return 0;
    }
}

bool Tls13KeyShare::makeShare(unsigned int group, const DataBuffer *privateKey, DataBuffer &x25519Private,
                              _vmEccKey *&ecKey, DataBuffer &pub, LogBase &log)
{
    pub.clear();
    const bool injected = privateKey && privateKey->getSize() != 0;
    if (group == 29) {
        DataBuffer rnd;
        rnd.setSecure(true);
        if (injected)
            rnd.append(*privateKey);
        else if (!VelmoraRand::randomBytes2(32, rnd, log))
            rnd.clear();
        // An injected key passes the same check as fresh bytes, so one of 31 or 33 bytes is
        // refused here, before genKeyAgreePair gets the bytes as a bare pointer without a length.
        if (rnd.getSize() != 32) {
            log.LogError("Failed to generate 32 random bytes.");
            return false;
        }
        unsigned char p[32], s[32];
        const bool ok = _vmCurve25519b::genKeyAgreePair(rnd.getData2(), p, s, log);
        // The previous private key goes even when the new pair could not be made, so after that
        // failure x25519Private and pub are both empty and an old key cannot be matched with a new
        // share.
        x25519Private.secureClear();
        x25519Private.setSecure(true);
        if (ok) {
            x25519Private.append(s, 32);
            pub.append(p, 32);
        }
        // The stack copy of the private key is wiped on success and failure alike, so this has to
        // stay ahead of the return.
        DataBuffer::secureZero(s, sizeof(s));
        return ok;
    }
    const char *curve = groupName(group);
    if (!curve) {
        log.LogError("Unsupported key share group.");
        log.LogDataUint32("group", group);
        return false;
    }
    _vmEccKey *key = new (std::nothrow) _vmEccKey();
    if (!key)
        return false;
    bool ok;
    if (injected) {
        ok = key->loadEccPrivateRaw(*privateKey, false, log);
    } else {
        _vmPrngR250 prng;
        StringBuffer name(curve);
        ok = key->generateNewKey(name, prng, log);
    }
    // The exported point must have the same length that sharedSecret demands of the peer's point
    // for this group; any other size counts as a failed generation.
    if (ok)
        ok = key->exportEccPoint(pub, log) && pub.getSize() == shareLength(group);
    if (!ok) {
        delete key;
        pub.clear();
        log.LogError("Failed to generate new ECC key.");
        return false;
    }
    // The old key is released once its successor is generated and exported, so the failure paths
    // above leave ecKey on the key it had. The caller owns the new key.
    delete ecKey;
    ecKey = key;
    return true;
}

// The group selects the private key: 29 uses x25519Private and ignores ecKey, the EC groups do the
// reverse, so the unused one may be empty or null.
bool Tls13KeyShare::sharedSecret(unsigned int group, const DataBuffer &x25519Private, _vmEccKey *ecKey,
                                 const unsigned char *peer, unsigned int peerLen, DataBuffer &out, LogBase &log)
{
    out.secureClear();
    out.setSecure(true);
    if (group == 29) {
        if (x25519Private.getSize() != 32) {
            log.LogError("Missing our auto-generated x25519 private key");
            return false;
        }
        if (!peer || peerLen != 32) {
            log.LogError("ServerHello x25519 public key is missing or not the correct size.");
            return false;
        }
        unsigned char secret[32];
        const bool ok = _vmCurve25519b::genSharedSecret(x25519Private.getData2(), peer, secret, log) &&
                        out.append(secret, 32);
        DataBuffer::secureZero(secret, sizeof(secret));
        if (!ok)
            log.LogError("Invalid x25519 shared secret.");
        return ok;
    }
    if (!isSupportedGroup(group)) {
        log.LogError("Invalid ServerHello key_share group");
        log.LogDataUint32("key_share_group", group);
        return false;
    }
    if (!peer || peerLen != shareLength(group)) {
        log.LogError("ServerHello EC public key is missing or not the correct size.");
        log.LogData("curve", groupName(group));
        return false;
    }
    if (!ecKey) {
        log.LogError("Missing our auto-generated EC private key");
        return false;
    }
    _vmEccKey server;
    DataBuffer point;
    point.append(peer, peerLen);
    if (!server.loadEccPublicRaw(point, log)) {
        log.LogError("Failed to load/parse ServerHello EC public key.");
        return false;
    }
    if (!ecKey->sharedSecret(server, out, log)) {
        log.LogError("Failed to calculate EC shared secret.");
        return false;
    }
    return true;
}

} // namespace velmora
