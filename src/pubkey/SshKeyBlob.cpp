// SshMessage: the key blobs of SSH, OpenSSH key files and PuTTY key files, between their wire
// form and the key holder. Every reader checks that the private numbers belong to the public
// ones, so that a file can never yield a key that signs for another public key.
#include "pubkey/SshMessage.h"

#include <string.h>

#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/StringBuffer.h"
#include "pubkey/DsaKey.h"
#include "pubkey/EccKey.h"
#include "pubkey/Ed25519Key.h"
#include "pubkey/PublicKey.h"
#include "pubkey/Rsa2.h"
#include "pubkey/RsaKey.h"
#include "pubkey/VelmoraBignum.h"
#include "pubkey/VelmoraMp.h"
#include "system/Psdk.h"

namespace velmora {

using M = VelmoraMp;

bool SshMessage::keyToPuttyPublicKeyBlob(_vmPublicKey &key, DataBuffer &blob, LogBase &log)
{
    blob.clear();
    if (rsa_key *r = key.getRsaKey_careful())
        return pack_string("ssh-rsa", blob) && _add_mpint(r->e, blob) && _add_mpint(r->n, blob);
    if (dsa_key *d = key.getDsaKey_careful())
        return pack_string("ssh-dss", blob) && _add_mpint(d->p, blob) && _add_mpint(d->q, blob) &&
               _add_mpint(d->g, blob) && _add_mpint(d->y, blob);
    if (_vmEccKey *e = key.getEccKey_careful()) return e->puttyPublicKeyBlob(blob, log);
    if (_vmEd25519 *ed = key.getEd25519Key_careful()) {
        if (ed->isX25519() || ed->publicKey.getSize() != 32) {
            log.LogError("Not an Ed25519 signature key.");
            return false;
        }
        return pack_string("ssh-ed25519", blob) && pack_db(ed->publicKey, blob);
    }
    log.LogError("No key to write as an SSH public key blob.");
    return false;
}

bool SshMessage::openSshKeyToPrivateKeyBlob(_vmPublicKey &key, DataBuffer &blob, LogBase &log)
{
    if (!key.isPrivateKey()) {
        log.LogError("Not a private key.");
        return false;
    }
    if (rsa_key *r = key.getRsaKey_careful())
        return pack_string("ssh-rsa", blob) && _add_mpint(r->n, blob) && _add_mpint(r->e, blob) &&
               _add_mpint(r->d, blob) && _add_mpint(r->qInv, blob) && _add_mpint(r->p, blob) &&
               _add_mpint(r->q, blob);
    if (dsa_key *d = key.getDsaKey_careful())
        return pack_string("ssh-dss", blob) && _add_mpint(d->p, blob) && _add_mpint(d->q, blob) &&
               _add_mpint(d->g, blob) && _add_mpint(d->y, blob) && _add_mpint(d->x, blob);
    if (_vmEccKey *e = key.getEccKey_careful()) {
        const char *curve = e->m_curve.sshCurveName();
        if (!curve) {
            log.LogError("The curve has no SSH name.");
            return false;
        }
        StringBuffer type;
        type.append("ecdsa-sha2-");
        type.append(curve);
        DataBuffer point;
        return e->exportEccPoint(point, log) && pack_string(type.getString(), blob) && pack_string(curve, blob) &&
               pack_db(point, blob) && _add_mpint(e->m_k, blob);
    }
    if (_vmEd25519 *ed = key.getEd25519Key_careful()) {
        if (ed->isX25519() || ed->publicKey.getSize() != 32 || ed->privateKey.getSize() != 32) {
            log.LogError("Not an Ed25519 signature key.");
            return false;
        }
        // OpenSSH keeps the secret as seed || public key (64 bytes) and refuses any other size.
        DataBuffer secret;
        secret.m_secure = true;
        return pack_string("ssh-ed25519", blob) && pack_db(ed->publicKey, blob) && secret.append(ed->privateKey) &&
               secret.append(ed->publicKey) && pack_db(secret, blob);
    }
    log.LogError("No key to write as an SSH private key blob.");
    return false;
}

// RSA: the CRT exponents from d, the coefficient as given, then the whole key checked.
static bool finishRsaPrivate(rsa_key &r, LogBase &log)
{
    mp_int t;
    M::mp_sub_d(r.p, 1, t);
    if (M::mp_iszero(t) || M::mp_mod(r.d, t, r.dP) != 0) return false;
    M::mp_sub_d(r.q, 1, t);
    if (M::mp_iszero(t) || M::mp_mod(r.d, t, r.dQ) != 0) return false;
    r.m_isPrivate = 1;
    r.set_ModulusBitLen(M::mp_count_bits(r.n));
    if (M::mp_count_bits(r.n) < 512 || !Rsa2::checkPrivateConsistency(r, log)) {
        log.LogError("The RSA private numbers do not make a key.");
        return false;
    }
    return true;
}

// DSA: 0 < x < q and y = g^x mod p.
static bool finishDsaPrivate(dsa_key &d, LogBase &log)
{
    mp_int y;
    if (M::mp_count_bits(d.q) < 160 || M::mp_cmp_d(d.p, 3) < 0 || M::mp_cmp_d(d.g, 2) < 0 ||
        M::mp_cmp(d.g, d.p) >= 0 || M::mp_iszero(d.x) || M::mp_cmp(d.x, d.q) >= 0 ||
        M::mp_exptmod(d.g, d.x, d.p, y) != 0 || M::mp_cmp(y, d.y) != 0) {
        log.LogError("The DSA private key does not belong to the public key.");
        return false;
    }
    d.keyType = 1;
    d.setGroupSizeFromQ();
    return true;
}

// Ed25519: the seed must give the public key.
static bool finishEd25519(_vmPublicKey &key, const unsigned char *seed, const DataBuffer &pub, LogBase &log)
{
    if (pub.getSize() != 32 || !key.initNewKey(_vmPublicKey::kEd25519)) return false;
    _vmEd25519 *ed = key.getEd25519Key_careful();
    if (!ed->setPrivateSeed(seed, false, log)) return false;
    if (ed->publicKey.getSize() != 32 || memcmp(ed->publicKey.getData2(), pub.getData2(), 32) != 0) {
        log.LogError("The Ed25519 private key does not belong to the public key.");
        return false;
    }
    return true;
}

bool SshMessage::openSShPrivKeyBlobToKey(const DataBuffer &blob, unsigned &pos, _vmPublicKey &key, LogBase &log)
{
    LogContextExitor ctx(log, "openSShPrivKeyBlobToKey");
    key.clearPublicKey();
    StringBuffer type;
    if (!parseString(blob, pos, type)) {
        log.LogError("No key type in the private key blob.");
        return false;
    }
    log.LogDataSb("keyType", type);
    bool ok = false;
    if (type.equals("ssh-rsa")) {
        ok = key.initNewKey(_vmPublicKey::kRsa);
        rsa_key *r = key.getRsaKey_careful();
        ok = ok && parseMpInt(blob, pos, r->n, log) && parseMpInt(blob, pos, r->e, log) &&
             parseMpInt(blob, pos, r->d, log) && parseMpInt(blob, pos, r->qInv, log) &&
             parseMpInt(blob, pos, r->p, log) && parseMpInt(blob, pos, r->q, log) && finishRsaPrivate(*r, log);
    } else if (type.equals("ssh-dss")) {
        ok = key.initNewKey(_vmPublicKey::kDsa);
        dsa_key *d = key.getDsaKey_careful();
        ok = ok && parseMpInt(blob, pos, d->p, log) && parseMpInt(blob, pos, d->q, log) &&
             parseMpInt(blob, pos, d->g, log) && parseMpInt(blob, pos, d->y, log) &&
             parseMpInt(blob, pos, d->x, log) && finishDsaPrivate(*d, log);
    } else if (type.beginsWith("ecdsa-sha2-")) {
        StringBuffer curve;
        DataBuffer point, scalar, privBlob;
        scalar.m_secure = true;
        privBlob.m_secure = true;
        ok = parseString(blob, pos, curve) && curve.equals(type.getString() + 11) &&
             parseBinaryString(blob, pos, point, log) && parseBinaryString(blob, pos, scalar, log) &&
             scalar.getSize() != 0 && pack_db(scalar, privBlob) && key.initNewKey(_vmPublicKey::kEcc) &&
             key.getEccKey_careful()->loadPrivateFromPuttySsh(curve.getString(), point, privBlob, log);
    } else if (type.equals("ssh-ed25519")) {
        DataBuffer pub, secret;
        secret.m_secure = true;
        ok = parseBinaryString(blob, pos, pub, log) && parseBinaryString(blob, pos, secret, log);
        // The secret is the 32-byte seed, or seed || public key.
        if (ok && !(secret.getSize() == 32 ||
                    (secret.getSize() == 64 && pub.getSize() == 32 &&
                     memcmp(secret.getData2() + 32, pub.getData2(), 32) == 0))) {
            log.LogError("Invalid Ed25519 secret in the private key blob.");
            ok = false;
        }
        ok = ok && finishEd25519(key, secret.getData2(), pub, log);
    } else {
        log.LogError("Unsupported SSH key type.");
    }
    if (!ok) {
        log.LogError("Failed to load the SSH private key blob.");
        key.clearPublicKey();
    }
    return ok;
}

bool SshMessage::openSShPrivKeyBlobToKey(DataBuffer &blob, _vmPublicKey &key, LogBase &log)
{
    unsigned pos = 0;
    return openSShPrivKeyBlobToKey(blob, pos, key, log);
}

bool SshMessage::keyToPuttyPrivateKeyBlob(_vmPublicKey &key, DataBuffer &blob, LogBase &log)
{
    blob.clear();
    blob.m_secure = true;
    if (!key.isPrivateKey()) {
        log.LogError("Not a private key.");
        return false;
    }
    if (rsa_key *r = key.getRsaKey_careful())
        return _add_mpint(r->d, blob) && _add_mpint(r->p, blob) && _add_mpint(r->q, blob) &&
               _add_mpint(r->qInv, blob);
    if (dsa_key *d = key.getDsaKey_careful()) return _add_mpint(d->x, blob);
    if (_vmEccKey *e = key.getEccKey_careful()) return _add_mpint(e->m_k, blob);
    if (_vmEd25519 *ed = key.getEd25519Key_careful()) {
        if (ed->privateKey.getSize() != 32) return false;
        // The seed as a little-endian unsigned number: trailing zero bytes are dropped.
        unsigned n = 32;
        while (n > 0 && ed->privateKey.getData2()[n - 1] == 0) --n;
        return pack_bytes(ed->privateKey.getData2(), n, blob);
    }
    log.LogError("No key to write as a PuTTY private blob.");
    return false;
}

bool SshMessage::puttyKeyBlobsToKey(DataBuffer &pubBlob, DataBuffer &privBlob, bool publicOnly, _vmPublicKey &key,
                                    LogBase &log)
{
    LogContextExitor ctx(log, "puttyKeyBlobsToKey");
    privBlob.m_secure = true;
    if (!key.loadSshPublicKeyBlob(pubBlob, log)) return false;
    if (publicOnly) return true;
    unsigned pos = 0;
    bool ok = false;
    if (rsa_key *r = key.getRsaKey_careful()) {
        ok = parseMpInt(privBlob, pos, r->d, log) && parseMpInt(privBlob, pos, r->p, log) &&
             parseMpInt(privBlob, pos, r->q, log) && parseMpInt(privBlob, pos, r->qInv, log) &&
             finishRsaPrivate(*r, log);
    } else if (dsa_key *d = key.getDsaKey_careful()) {
        ok = parseMpInt(privBlob, pos, d->x, log) && finishDsaPrivate(*d, log);
    } else if (_vmEccKey *e = key.getEccKey_careful()) {
        // The curve and point again from the public blob, with the private mpint.
        unsigned p2 = 0;
        StringBuffer type, curve;
        DataBuffer point;
        ok = parseString(pubBlob, p2, type) && parseString(pubBlob, p2, curve) &&
             parseBinaryString(pubBlob, p2, point, log) &&
             e->loadPrivateFromPuttySsh(curve.getString(), point, privBlob, log);
    } else if (_vmEd25519 *ed = key.getEd25519Key_careful()) {
        DataBuffer le, pub;
        le.m_secure = true;
        pub.append(ed->publicKey);
        ok = parseBinaryString(privBlob, pos, le, log) && le.getSize() <= 32;
        if (ok) {
            unsigned char seed[32] = {0};
            if (le.getSize()) memcpy(seed, le.getData2(), le.getSize());
            ok = finishEd25519(key, seed, pub, log);
            memset(seed, 0, sizeof(seed));
        }
    }
    if (!ok) {
        log.LogError("Failed to load the PuTTY private key blob.");
        key.clearPublicKey();
    }
    return ok;
}

} // namespace velmora

namespace velmora {

// The mpint at the cursor; negativeRefused: a first byte with the top bit set fails.
static bool getMpint(const unsigned char **cursor, unsigned int *remaining, bool negativeRefused,
                     VelmoraBignum &value, unsigned int &length)
{
    if (!cursor || !remaining || !*cursor || *remaining < 4)
        return false;
    const unsigned char *data = nullptr;
    unsigned int n = 0;
    Psdk::getSshString(cursor, remaining, &data, &n);
    if (!data || (negativeRefused && n != 0 && (data[0] & 0x80) != 0))
        return false;
    length = n;
    static const unsigned char zero = 0;
    return n == 0 ? value.bignum_from_bytes(&zero, 1) : value.bignum_from_bytes(data, n);
}

bool rsa_getmp(const unsigned char **cursor, unsigned int *remaining, VelmoraBignum &value, unsigned int &length)
{
    return getMpint(cursor, remaining, false, value, length);
}

bool dss_getmp(const unsigned char **cursor, unsigned int *remaining, VelmoraBignum &value, unsigned int &length)
{
    return getMpint(cursor, remaining, true, value, length);
}

} // namespace velmora
