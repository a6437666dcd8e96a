// The properties the DSA fuzz targets check, shared with the seed-replay test. Each check
// returns false when a property is violated; refusing the input is never a violation.
//
// Key reader (DER of the six-INTEGER form, PKCS#8 and SubjectPublicKeyInfo): no crash; a key
// that loads has groupSize from its q, a private one 0 < x < q, and it writes back to DER that
// loads to the same numbers. Signature decoding: input is a DER or SSH signature checked
// against a fixed key; never a crash.
#pragma once

#include <cstddef>
#include <cstdint>

#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "pubkey/Dsa.h"
#include "pubkey/DsaKey.h"
#include "pubkey/VelmoraMp.h"

namespace dsafuzz {

using namespace velmora;

inline bool sameKey(const dsa_key &a, const dsa_key &b)
{
    const mp_int *x[] = {&a.p, &a.q, &a.g, &a.y, &a.x};
    const mp_int *y[] = {&b.p, &b.q, &b.g, &b.y, &b.x};
    for (int i = 0; i < 5; ++i)
        if (VelmoraMp::mp_cmp(*x[i], *y[i]) != 0) return false;
    return a.keyType == b.keyType && a.groupSize == b.groupSize;
}

inline bool checkDsaDer(const uint8_t *data, size_t size)
{
    LogNull log;
    DataBuffer der;
    der.append(data, (unsigned)size);
    dsa_key k;
    if (!k.loadDsaDer(der, log)) return true;
    const int qbits = VelmoraMp::mp_count_bits(k.q);
    if (k.groupSize != (qbits + 7) / 8) return false;
    if (k.isPrivateKey() && (VelmoraMp::mp_cmp_d(k.x, 0) <= 0 || VelmoraMp::mp_cmp(k.x, k.q) >= 0)) return false;
    if (VelmoraMp::mp_count_bits(k.p) > 4096) return true;
    DataBuffer out;
    if (!(k.isPrivateKey() ? k.toDsaPkcs8PrivateKeyDer(out, log) : k.toDsaPkcs8PublicKeyDer(out, log))) return false;
    dsa_key back;
    return back.loadDsaDer(out, log) && sameKey(k, back);
}

// A fixed public key for the decoders: the 160-bit q of the first FIPS 186-3 SigVer group with
// arbitrary p, g and y (no verdict is checked, only the decoding and the range checks run).
inline dsa_key &fixedKey()
{
    static dsa_key *k = nullptr;
    if (!k) {
        k = new dsa_key();
        VelmoraMp::mpint_from_radix(k->q, "e956602b83d195dbe945b3ac702fc61f81571f1d", 16);
        VelmoraMp::mp_2expt(k->p, 1023);
        VelmoraMp::mp_add_d(k->p, 12345, k->p);
        VelmoraMp::mp_set_int(k->g, 4);
        VelmoraMp::mp_set_int(k->y, 7);
        k->keyType = 0;
        k->setGroupSizeFromQ();
    }
    return *k;
}

// First byte 0: DER signature; else the SSH forms. The hash is SHA-1 sized and fixed.
inline bool checkDsaSig(const uint8_t *data, size_t size)
{
    if (size == 0) return true;
    LogNull log;
    static const unsigned char hash[20] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20};
    bool valid = false;
    if (data[0] == 0)
        _vmDsa::verify_hash(data + 1, (unsigned)(size - 1), hash, 20, fixedKey(), valid, log);
    else
        _vmDsa::dssVerifySig(fixedKey(), data + 1, (unsigned)(size - 1), true, hash, 20, valid, log);
    return true;
}

} // namespace dsafuzz
