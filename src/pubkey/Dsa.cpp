// _vmDsa: DSA generation, checks, signatures and their encodings.
#include "pubkey/Dsa.h"

#include <cstring>

#include "asn1/Asn1.h"
#include "crypto/Hash.h"
#include "crypto/HashAlgorithms.h"
#include "crypto/Md5.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/StringBuffer.h"
#include "pubkey/KeyAsn1Util.h"
#include "pubkey/Rsa2.h"
#include "pubkey/VelmoraMp.h"
#include "xml/ClsXml.h"

namespace velmora {

// Creates DSA parameters and keys, signs and verifies hashes, and carries signatures and keys
// through raw, DER, SSH and XML forms. The signing forms all end in sign_hash_raw and the
// verifying forms in verify_hash_raw; the wrappers around them add hashing, parsing or encoding.
// The caller's dsa_key carries the state: key-making calls clear it, fill in the numbers, then set
// keyType (1 private, 0 public) and derive the group size from q. Verification reports twice, so a
// caller needs both a true return and a true valid flag. The one static here is an observer
// pointer, null by default, that is handed each k drawn while signing.
void (*_vmDsa::s_nonceObserver)(const mp_int &k) = nullptr;

namespace {

// SSH mpint: 4-byte length (bits + 8) / 8, then the bytes (a leading zero when the top bit is set).
void add_mpint(const mp_int &m, DataBuffer &out)
{
    // Adding 8 instead of 7 before dividing is what makes room for the leading zero: a 160-bit
    // number gives 168 / 8 = 21 bytes, a 159-bit one 167 / 8 = 20. Without that zero an SSH reader
    // would take the number as negative.
    const unsigned n = (unsigned)(VelmoraMp::mp_count_bits(m) + 8) / 8;
    DataBuffer b;
    VelmoraMp::mpint_to_db_fixed(m, n, b);
    const unsigned char len[4] = {(unsigned char)(n >> 24), (unsigned char)(n >> 16), (unsigned char)(n >> 8), (unsigned char)n};
    out.append(len, 4);
    out.append(b);
}

// H: the hash as a number, cut to the bit length of q.
bool hashToNumber(const unsigned char *hash, unsigned len, const mp_int &q, mp_int &h)
{
    if (!VelmoraMp::mpint_from_bytes(h, hash, (int)len)) return false;
    const int qbits = VelmoraMp::mp_count_bits(q);
    const int hbits = (int)len * 8;
    // A 32-byte hash against a 160-bit q is shifted right by 256 - 160 = 96 bits, which leaves its
    // first 20 bytes. Only the bit length is matched, so h can still be q or a little more; the
    // modular additions and multiplications of the callers bring it into range.
    if (hbits > qbits) VelmoraMp::mp_div_2d(h, hbits - qbits, h, nullptr);
    return true;
}

// out = a^ea * b^eb mod m (m odd) by one left-to-right pass over both exponents, two bits of
// each at a time, in Montgomery form with the 16 products a^i b^j (i, j < 4) precomputed:
// about bits(e) squarings and bits(e) / 2 multiplications instead of two exponentiations.
// Public values only (the verifier): the table index follows the exponent bits.
bool dualExptmod(const mp_int &a, const mp_int &ea, const mp_int &b, const mp_int &eb, const mp_int &m, mp_int &out)
{
    typedef VelmoraMp M;
    // Montgomery reduction needs an odd modulus. A false return here is not the end of a
    // verification: verify_hash_raw then falls back to two ordinary exponentiations.
    if (M::mp_iseven(m) || M::mp_cmp_d(m, 3) <= 0 || M::mp_isneg(ea) || M::mp_isneg(eb)) return false;
    unsigned long long rho = 0;
    mp_int one, rr, am, bm;
    // With R the Montgomery radix, one becomes R mod m (the Montgomery form of 1) and rr becomes
    // R^2 mod m. Multiplying a value by rr and reducing once leaves value * R, which is how am and
    // bm enter the Montgomery domain below.
    if (M::mp_montgomery_setup(m, rho) != 0 || M::mp_montgomery_normalization(one, m) != 0 ||
        M::mp_sqrmod(one, m, rr) != 0)
        return false;
    mp_int ar, br;
    if (M::mp_mod(a, m, ar) != 0 || M::mp_mod(b, m, br) != 0) return false;
    if (M::mp_mul(ar, rr, am) != 0 || M::mp_montgomery_reduce(am, m, rho) != 0) return false;
    if (M::mp_mul(br, rr, bm) != 0 || M::mp_montgomery_reduce(bm, m, rho) != 0) return false;
    mp_int pa[4], pb[4], t[4][4];
    pa[0] = one;
    pb[0] = one;
    pa[1] = am;
    pb[1] = bm;
    for (int i = 2; i < 4; ++i) {
        if (M::mp_mul(pa[i - 1], am, pa[i]) != 0 || M::mp_montgomery_reduce(pa[i], m, rho) != 0) return false;
        if (M::mp_mul(pb[i - 1], bm, pb[i]) != 0 || M::mp_montgomery_reduce(pb[i], m, rho) != 0) return false;
    }
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            // Row 0 and column 0 are plain copies because a^0 and b^0 are 1; t[0][0] is therefore
            // the Montgomery one. The other nine entries each cost one multiplication.
            if (i == 0) {
                t[i][j] = pb[j];
            } else if (j == 0) {
                t[i][j] = pa[i];
            } else if (M::mp_mul(pa[i], pb[j], t[i][j]) != 0 || M::mp_montgomery_reduce(t[i][j], m, rho) != 0) {
                return false;
            }
        }
    int bits = M::mp_count_bits(ea) > M::mp_count_bits(eb) ? M::mp_count_bits(ea) : M::mp_count_bits(eb);
    // Rounding up to an even count lets the loop take whole two-bit digits. Exponents of at most
    // 159 bits give bits = 160 and nbytes = 21. If both exponents are zero, bits is 0, the loop
    // does not run and the result is 1.
    bits = (bits + 1) & ~1;
    const unsigned nbytes = (unsigned)(bits + 7) / 8 + 1;
    DataBuffer xa, xb;
    if (!M::mpint_to_db_fixed(ea, nbytes, xa) || !M::mpint_to_db_fixed(eb, nbytes, xb)) return false;
    // Both exponents are written at the same width, so one position addresses the same digit in
    // each. As pos is even, pos % 8 is at most 6 and the two bits lie within one byte: with nbytes
    // = 21, pos 10 reads byte 19 and shifts by 2.
    auto digit = [nbytes](const DataBuffer &d, int pos) {
        // Bits pos+1 and pos of the big-endian bytes.
        const unsigned char *p = d.getData2();
        unsigned byte = nbytes - 1 - (unsigned)pos / 8;
        return (p[byte] >> (pos % 8)) & 3;
    };
    mp_int acc = one;
    for (int pos = bits - 2; pos >= 0; pos -= 2) {
        // Two squarings raise the accumulator to the fourth power, making room for the next digit
        // pair; the first round skips them since acc is still one. For ea = 6 and eb = 1, bits is
        // 4: position 2 has digits 1 and 0 and gives a, then position 0 squares to a^4 and
        // multiplies by t[2][1], giving a^6 b.
        if (pos != bits - 2) {
            for (int k = 0; k < 2; ++k)
                if (M::mp_sqr(acc, acc) != 0 || M::mp_montgomery_reduce(acc, m, rho) != 0) return false;
        }
        const int da = digit(xa, pos), db = digit(xb, pos);
        if (da | db) {
            if (M::mp_mul(acc, t[da][db], acc) != 0 || M::mp_montgomery_reduce(acc, m, rho) != 0) return false;
        }
    }
    // This extra reduction divides out the remaining factor R and turns acc back into an ordinary
    // number. The caller's out is touched only after it succeeds.
    if (M::mp_montgomery_reduce(acc, m, rho) != 0) return false;
    M::mp_exch(acc, out);
    return true;
}

bool fromHex(mp_int &m, const char *hex) { return hex && VelmoraMp::mpint_from_radix(m, hex, 16); }

// x uniform in 1 .. q-1, y = g^x mod p.
bool drawKeyPair(dsa_key &key)
{
    if (!VelmoraMp::generateRandomBelow(key.x, key.q)) return false;
    return VelmoraMp::mp_exptmod(key.g, key.x, key.p, key.y) == 0;
}

} // namespace

bool _vmDsa::make_key(int groupSize, int modulusSize, dsa_key &key, LogBase &log)
{
    LogContextExitor ctx(log, "make_key");
    // Sizes are in bytes. The difference becomes the length of the cofactor k0, so groupSize 20
    // with modulusSize 128 asks for 108 random bytes.
    if (groupSize < 16 || groupSize > 511 || groupSize >= modulusSize || modulusSize - groupSize > 511) {
        log.LogError("Invalid group size / modulus size");
        log.LogDataLong("GroupSize", groupSize);
        log.LogDataLong("ModulusSize", modulusSize);
        return false;
    }
    key.clearDsaKey();
    if (!Rsa2::rand_prime(key.q, groupSize, log)) {
        log.LogError("Failed to generate prime (Q)");
        return false;
    }
    // p = q k0 + 1 with k0 of modulusSize - groupSize bytes, top two bits set, even.
    mp_int k0, twoQ;
    if (!VelmoraMp::generateRandomUnsigned(k0, (unsigned)(modulusSize - groupSize))) return false;
    const int k0bits = (modulusSize - groupSize) * 8;
    mp_int topBits;
    // The top two bits are cut off before 3 * 2^(k0bits - 2) is added, so the addition cannot
    // carry and k0 keeps exactly k0bits bits.
    VelmoraMp::mp_mod_2d(k0, k0bits - 2, k0);
    VelmoraMp::mp_set_int(topBits, 3);
    VelmoraMp::mp_mul_2d(topBits, k0bits - 2, topBits);
    VelmoraMp::mp_add(k0, topBits, k0);
    // An odd q times an even k0 is even, so p = q k0 + 1 comes out odd. With an odd k0 the
    // candidate would be even, and steps of 2q would never change that.
    if (VelmoraMp::mp_isodd(k0)) VelmoraMp::mp_sub_d(k0, 1, k0);
    if (VelmoraMp::mp_mul_2(key.q, twoQ) != 0) {
        log.LogError("MP Error 1");
        return false;
    }
    if (VelmoraMp::mp_mul(key.q, k0, key.p) != 0 || VelmoraMp::mp_add_d(key.p, 1, key.p) != 0) {
        log.LogError("MP Error 2");
        return false;
    }
    for (;;) {
        bool isPrime = false;
        if (!VelmoraMp::prime_is_prime(key.p, 8, isPrime)) return false;
        if (isPrime) break;
        // p and k0 must move together to keep p = q k0 + 1, because the search for g below uses k0
        // as (p - 1) / q. With q = 11 and k0 = 4, p = 45 is composite; adding 22 gives 67 and k0 =
        // 6, and 11 * 6 + 1 = 67 is prime.
        VelmoraMp::mp_add(key.p, twoQ, key.p);
        VelmoraMp::mp_add_d(k0, 2, k0);
    }
    mp_int h, t;
    VelmoraMp::mp_set_int(h, 1);
    // Bases are tried from 2 upwards. For t = h^k0, t^q = h^(p-1) = 1 mod p, so with q prime any t
    // other than 1 has order exactly q. With p = 23, q = 11, k0 = 2, the base 2 gives g = 4.
    do {
        VelmoraMp::mp_add_d(h, 1, h);
        if (VelmoraMp::mp_exptmod(h, k0, key.p, t) != 0) return false;
    } while (VelmoraMp::mp_cmp_d(t, 1) == 0);
    key.g = t;
    if (!drawKeyPair(key)) return false;
    key.keyType = 1;
    key.setGroupSizeFromQ();
    return true;
}

// Sets p, q and g and leaves the other fields of the key alone, so the caller clears the key
// beforehand and sets keyType and the group size afterwards. A failure on a later integer leaves
// the earlier ones already stored.
bool _vmDsa::toKeyParams(DataBuffer &paramsDer, dsa_key &key, LogBase &log)
{
    LogContextExitor ctx(log, "DsaDerToKeyParams");
    unsigned consumed = 0;
    Asn1 *root = Asn1::DecodeToAsn(paramsDer.getData2(), paramsDer.getSize(), consumed, log);
    if (!root || !root->isSequence() || root->isPrimitive()) {
        // The releaser is not yet in place at this point, so a root of the wrong shape has to be
        // released by hand.
        if (root) root->decRefCount();
        log.LogError("Invalid ASN.1 for DSA key params");
        return false;
    }
    Asn1Releaser rel(root);
    if (root->numAsnParts() != 3) {
        log.LogError("Invalid ASN.1 for DSA key params..");
        return false;
    }
    mp_int *nums[] = {&key.p, &key.q, &key.g};
    for (int i = 0; i < 3; ++i) {
        DataBuffer c;
        Asn1 *n = root->getAsnPart(i);
        if (!n || !n->isInteger() || !n->getAsnContent(c) || c.getSize() == 0 ||
            !VelmoraMp::mpint_from_bytes(*nums[i], c.getData2(), (int)c.getSize())) {
            log.LogError("Invalid ASN.1 for DSA key params.");
            return false;
        }
    }
    return true;
}

// The unnamed size argument is ignored; the group size comes from the q that was read.
bool _vmDsa::make_key_from_params(DataBuffer &paramsDer, int, dsa_key &key, LogBase &log)
{
    key.clearDsaKey();
    if (!toKeyParams(paramsDer, key, log)) return false;
    // A q of 1 or less would leave no value in 1 .. q-1 to draw.
    if (VelmoraMp::mp_cmp_d(key.q, 1) <= 0 || !drawKeyPair(key)) return false;
    key.keyType = 1;
    key.setGroupSizeFromQ();
    return true;
}

// The primality tests come first because the later ones build on them: p is the modulus of the
// exponentiation, and a prime q is what turns g^q = 1 into a statement about the exact order of g.
// A failed arithmetic check logs its own TestFailed number; the numbers in use are 1, 2, 4, 5 and
// 6.
bool _vmDsa::verify_key(dsa_key &key, LogBase &log)
{
    LogContextExitor ctx(log, "verify_key");
    if (!key.isPrivateKey()) return true;
    log.LogInfo("Verifying key...");
    bool isPrime = false;
    if (!VelmoraMp::prime_is_prime(key.q, 8, isPrime) || !isPrime) {
        log.LogError("q is not prime");
        return false;
    }
    log.LogInfo("Good, Q is prime as expected.");
    if (!VelmoraMp::prime_is_prime(key.p, 8, isPrime) || !isPrime) {
        log.LogError("p is not prime");
        return false;
    }
    log.LogInfo("Good, P is prime as expected.");
    mp_int pm1, t;
    VelmoraMp::mp_sub_d(key.p, 1, pm1);
    if (VelmoraMp::mp_cmp_d(key.g, 1) <= 0) {
        log.LogDataLong("TestFailed", 1);
        return false;
    }
    if (VelmoraMp::mp_cmp(key.g, pm1) >= 0) {
        log.LogDataLong("TestFailed", 2);
        return false;
    }
    log.LogInfo("Good, G is not -1, 0, or 1, and is less than P");
    VelmoraMp::mp_mod(pm1, key.q, t);
    if (!VelmoraMp::mp_iszero(t)) {
        log.LogDataLong("TestFailed", 4);
        return false;
    }
    log.LogInfo("Good, P-1/Q has 0 remainder.");
    // With q prime and g already known to differ from 1, g^q = 1 mod p means that g generates the
    // subgroup of order q. For p = 23, q = 11, g = 4: 4^11 mod 23 = 1.
    if (VelmoraMp::mp_exptmod(key.g, key.q, key.p, t) != 0 || VelmoraMp::mp_cmp_d(t, 1) != 0) {
        log.LogDataLong("TestFailed", 5);
        return false;
    }
    log.LogInfo("Good, G^Q = 1");
    if (VelmoraMp::mp_cmp_d(key.x, 0) <= 0 || VelmoraMp::mp_cmp(key.x, key.q) >= 0) {
        log.LogDataLong("TestFailed", 6);
        return false;
    }
    log.LogInfo("Key is valid.");
    return true;
}

bool _vmDsa::set_key_hex(int, const char *p, const char *q, const char *g, const char *x, dsa_key &key, LogBase &log)
{
    key.clearDsaKey();
    if (!fromHex(key.p, p) || !fromHex(key.q, q) || !fromHex(key.g, g) || !fromHex(key.x, x)) return false;
    // The hex form carries no y, so it is computed from x here.
    if (VelmoraMp::mp_exptmod(key.g, key.x, key.p, key.y) != 0) return false;
    key.keyType = 1;
    key.setGroupSizeFromQ();
    return verify_key(key, log);
}

bool _vmDsa::set_pubkey_hex(int, const char *p, const char *q, const char *g, const char *y, dsa_key &key, LogBase &log)
{
    key.clearDsaKey();
    if (!fromHex(key.p, p) || !fromHex(key.q, q) || !fromHex(key.g, g) || !fromHex(key.y, y)) return false;
    key.keyType = 0;
    key.setGroupSizeFromQ();
    return verify_key(key, log);
}

// Computes r = (g^k mod p) mod q and s = (x r + H) k^-1 mod q. With p = 23, q = 11, g = 4, x = 3,
// H = 7 and k = 5: g^k = 12, so r = 1; the inverse of 5 is 9, so s = (3 + 7) * 9 mod 11 = 2.
bool _vmDsa::sign_hash_raw(const unsigned char *hash, unsigned len, mp_int &r, mp_int &s, dsa_key &key, LogBase &log)
{
    if (!hash || len == 0) {
        log.LogError("null input for DSA sign hash raw");
        return false;
    }
    if (!key.isPrivateKey()) {
        log.LogError("Must use a private key to create DSA signature.");
        return false;
    }
    // Refreshed from q because the range check below and the field width in sign_hash_for_ssh both
    // rely on it.
    key.setGroupSizeFromQ();
    if (key.groupSize >= 512 || VelmoraMp::mp_cmp_d(key.q, 1) <= 0) {
        log.LogError("DSA group order size out of range");
        return false;
    }
    mp_int k, kinv, h, t;
    if (!hashToNumber(hash, len, key.q, h)) return false;
    // A new k is drawn when it has no inverse or when r or s comes out zero, since neither may be
    // zero in a signature. The bound ends the loop for parameters that can never succeed, such as
    // a g that is a multiple of p, where r is zero each time.
    for (int attempt = 0; attempt < 1000; ++attempt) {
        if (!VelmoraMp::generateRandomBelow(k, key.q)) {
            log.LogError("Failed to generate random k");
            return false;
        }
        // The observer sees each k that is drawn, including those discarded by the checks that
        // follow.
        if (s_nonceObserver) s_nonceObserver(k);
        if (VelmoraMp::mp_invmod(k, key.q, kinv) != 0) continue;
        if (VelmoraMp::mp_exptmod(key.g, k, key.p, t) != 0) return false;
        VelmoraMp::mp_mod(t, key.q, r);
        if (VelmoraMp::mp_iszero(r)) continue;
        // s = (x r + H) k^-1 mod q
        VelmoraMp::mp_mulmod(key.x, r, key.q, t);
        VelmoraMp::mp_addmod(t, h, key.q, t);
        VelmoraMp::mp_mulmod(t, kinv, key.q, s);
        if (VelmoraMp::mp_iszero(s)) continue;
        // Either of these values gives away x once the signature is known: x = (s k - H) r^-1 mod
        // q, in the example above (2 * 5 - 7) * 1 = 3.
        VelmoraMp::mp_zero(k);
        VelmoraMp::mp_zero(kinv);
        return true;
    }
    return false;
}

bool _vmDsa::sign_hash(const unsigned char *hash, unsigned len, dsa_key &key, DataBuffer &sigDer, LogBase &log)
{
    LogContextExitor ctx(log, "sign_hash");
    sigDer.clear();
    mp_int r, s;
    if (!sign_hash_raw(hash, len, r, s, key, log)) return false;
    DataBuffer rb, sb;
    VelmoraMp::mpint_to_db(r, rb);
    VelmoraMp::mpint_to_db(s, sb);
    Asn1 *seq = Asn1::newSequence();
    if (!seq) return false;
    Asn1Releaser rel(seq);
    Asn1 *ri = Asn1::newUnsignedInteger2(rb.getData2(), rb.getSize(), 0, log);
    Asn1 *si = Asn1::newUnsignedInteger2(sb.getData2(), sb.getSize(), 0, log);
    // A part that was not appended still belongs to this function, while an appended one goes with
    // the sequence. Hence this branch releases both integers and the next one only si.
    if (!ri || !seq->AppendPart(ri)) {
        if (ri) ri->decRefCount();
        if (si) si->decRefCount();
        return false;
    }
    if (!si || !seq->AppendPart(si)) {
        if (si) si->decRefCount();
        return false;
    }
    return seq->EncodeToDer(sigDer, false, log);
}

bool _vmDsa::hash_and_sign(const unsigned char *data, unsigned len, int hashAlg, dsa_key &key, DataBuffer &sigDer,
                           LogBase &log)
{
    DataBuffer h;
    if (!_vmHash::doHash(data, len, hashAlg, h) || h.getSize() == 0) return false;
    return sign_hash(h.getData2(), h.getSize(), key, sigDer, log);
}

bool _vmDsa::sign_hash_for_ssh(const unsigned char *hash, unsigned len, dsa_key &key, DataBuffer &sig, LogBase &log)
{
    LogContextExitor ctx(log, "sign_hash_for_ssh");
    sig.clear();
    mp_int r, s;
    if (!sign_hash_raw(hash, len, r, s, key, log)) return false;
    // r and s are padded to the same width so that a reader can split the signature in the middle:
    // 40 bytes for a 20-byte q, 64 for a 32-byte q. groupSize is current here because
    // sign_hash_raw has just refreshed it.
    unsigned n = (unsigned)key.groupSize < 20 ? 20 : (unsigned)key.groupSize;
    DataBuffer rb, sb;
    if (!VelmoraMp::mpint_to_db_fixed(r, n, rb) || !VelmoraMp::mpint_to_db_fixed(s, n, sb)) return false;
    sig.append(rb);
    return sig.append(sb);
}

bool _vmDsa::verify_hash_raw(const mp_int &r, const mp_int &s, const unsigned char *hash, unsigned len, dsa_key &key,
                             bool &valid, LogBase &log)
{
    valid = false;
    if (!hash || len == 0) {
        log.LogError("null hash input in DSA verify");
        return false;
    }
    // Values outside 1 .. q-1 make the call itself return false, with valid also false. A
    // well-formed signature that merely does not match returns true with valid false.
    if (VelmoraMp::mp_iszero(r) || VelmoraMp::mp_iszero(s) || VelmoraMp::mp_isneg(r) || VelmoraMp::mp_isneg(s) ||
        VelmoraMp::mp_cmp(r, key.q) >= 0 || VelmoraMp::mp_cmp(s, key.q) >= 0) {
        log.LogError("Invalid r/s in DSA signature validation");
        return false;
    }
    mp_int w, u1, u2, h, v1, v2, v;
    if (!hashToNumber(hash, len, key.q, h)) return false;
    if (VelmoraMp::mp_invmod(s, key.q, w) != 0) return false;
    // With w = s^-1, g^u1 y^u2 = g^(w (H + x r)) = g^k, so reducing it mod q must give r again.
    // For r = 1, s = 2, H = 7 and y = 18 in the group p = 23, q = 11, g = 4: w = 6, u1 = 9, u2 =
    // 6, the product is 13 * 8 mod 23 = 12, and 12 mod 11 = 1 = r.
    VelmoraMp::mp_mulmod(h, w, key.q, u1);
    VelmoraMp::mp_mulmod(r, w, key.q, u2);
    if (!dualExptmod(key.g, u1, key.y, u2, key.p, v)) {
        if (VelmoraMp::mp_exptmod(key.g, u1, key.p, v1) != 0 || VelmoraMp::mp_exptmod(key.y, u2, key.p, v2) != 0)
            return false;
        VelmoraMp::mp_mulmod(v1, v2, key.p, v);
    }
    VelmoraMp::mp_mod(v, key.q, v);
    valid = VelmoraMp::mp_cmp(v, r) == 0;
    return true;
}

bool _vmDsa::verify_hash(const unsigned char *sigDer, unsigned sigLen, const unsigned char *hash, unsigned hashLen,
                         dsa_key &key, bool &valid, LogBase &log)
{
    LogContextExitor ctx(log, "verify_hash");
    valid = false;
    if (!sigDer || sigLen == 0 || !hash || hashLen == 0) {
        log.LogError("null input to DSA verify");
        return false;
    }
    mp_int r, s;
    if (!keyasn1::parseDerSignature(sigDer, sigLen, r, s, log)) {
        log.LogError("Failed to ASN.1 decode DSA signature");
        return false;
    }
    return verify_hash_raw(r, s, hash, hashLen, key, valid, log);
}

bool _vmDsa::hash_and_verify(const unsigned char *data, unsigned len, const unsigned char *sigDer, unsigned sigLen,
                             int hashAlg, dsa_key &key, bool &valid, LogBase &log)
{
    // Reset before hashing, so that an early return cannot leave an old true in the caller's
    // variable.
    valid = false;
    DataBuffer h;
    if (!_vmHash::doHash(data, len, hashAlg, h) || h.getSize() == 0) return false;
    return verify_hash(sigDer, sigLen, h.getData2(), h.getSize(), key, valid, log);
}

bool _vmDsa::dssVerifySig(dsa_key &key, const unsigned char *sig, unsigned sigLen, bool dataIsHash,
                          const unsigned char *data, unsigned dataLen, bool &valid, LogBase &log)
{
    LogContextExitor ctx(log, "dssVerifySig");
    valid = false;
    if (log.m_verboseLogging) {
        log.LogDataUint32("siglen", sigLen);
        log.LogDataUint32("datalen", dataLen);
    }
    if (!sig) return false;
    const unsigned char *rs = sig;
    // Exactly 40 bytes are taken as bare r || s. Any other length must be the SSH blob: 11 bytes
    // of length-prefixed name, a 4-byte length, then 40 bytes, at least 55 in total. That puts r
    // at offset 15 and s at 35.
    if (sigLen != 40) {
        static const unsigned char name[11] = {0, 0, 0, 7, 's', 's', 'h', '-', 'd', 's', 's'};
        if (sigLen < 11 || memcmp(sig, name, 11) != 0) {
            log.LogError("Expected ssh-dss");
            return false;
        }
        if (sigLen < 11 + 4 + 40) {
            log.LogError("The ssh-dss signature is too short.");
            return false;
        }
        rs = sig + 15;
    }
    mp_int r, s;
    if (!VelmoraMp::mpint_from_bytes(r, rs, 20) || !VelmoraMp::mpint_from_bytes(s, rs + 20, 20)) {
        log.LogError("Failed to parse r/s");
        return false;
    }
    DataBuffer h;
    // A ready hash is used as it is; with dataLen 0 it stays empty and is refused in
    // verify_hash_raw.
    if (dataIsHash) {
        h.append(data, dataLen);
    } else if (!_vmHash::doHash(data, dataLen, 1, h)) {
        return false;
    }
    if (!verify_hash_raw(r, s, h.getData2(), h.getSize(), key, valid, log)) {
        log.LogError("Failed to verify DSS signature hash.");
        return false;
    }
    if (log.m_verboseLogging) log.LogDataLong("dsaSigValid", valid ? 1 : 0);
    return true;
}

// The digest covers the name, p, q, g and y in this order, so changing the order or the padding in
// add_mpint changes each fingerprint. x is not included, and a private key and its public half
// therefore share one fingerprint.
bool _vmDsa::calc_fingerprint(dsa_key &key, StringBuffer &out)
{
    out.clear();
    DataBuffer blob;
    static const unsigned char name[11] = {0, 0, 0, 7, 's', 's', 'h', '-', 'd', 's', 's'};
    blob.append(name, 11);
    add_mpint(key.p, blob);
    add_mpint(key.q, blob);
    add_mpint(key.g, blob);
    add_mpint(key.y, blob);
    unsigned char digest[16];
    _vmMd5 md5;
    md5.digestBytes(blob.getData2(), blob.getSize(), digest);
    out.append("ssh-dss ");
    out.append(key.get_ModulusBitLen());
    out.appendChar(' ');
    keyasn1::appendLowerHex(digest, 16, ":", out);
    return true;
}

bool _vmDsa::keyToXml(dsa_key &key, bool publicOnly, StringBuffer &out, LogBase &log)
{
    return key.numbersToXml("DSAKeyValue", !publicOnly, out, log);
}

bool _vmDsa::xmlToKey(const char *xml, dsa_key &key, LogBase &log)
{
    key.clearDsaKey();
    ClsXml *doc = ClsXml::createNewCls();
    if (!doc) return false;
    StringBuffer text;
    text.setSecureBuf(true);
    text.append(xml ? xml : "");
    bool ok = doc->loadXml(text, true, log);
    // The text may contain X, so the copy is cleared right after parsing, whether or not that
    // succeeded.
    text.secureClear();
    struct {
        const char *tag, *missing, *invalid;
        mp_int *num;
    } parts[] = {{"*:G", "G not found", "Invalid G", &key.g},
                 {"*:P", "P not found", "Invalid P", &key.p},
                 {"*:Q", "Q not found", "Invalid Q", &key.q},
                 {"*:Y", "Y not found", "Invalid Y", &key.y}};
    // Failures set ok instead of returning, so that control still reaches deleteSelf below and the
    // document is released on each path.
    for (auto &pt : parts) {
        if (!ok) break;
        if (!doc->hasChildWithTag(pt.tag)) {
            log.LogError(pt.missing);
            ok = false;
        } else if (!_vmKeyBase::xmlContentToMpInt(*doc, pt.tag, *pt.num, log)) {
            log.LogError(pt.invalid);
            ok = false;
        }
    }
    key.keyType = 0;
    if (ok && doc->hasChildWithTag("*:X")) {
        // An X that is present but unreadable refuses the whole key here, whereas
        // dsa_key::loadAnyXml keeps the public part in that case.
        if (!_vmKeyBase::xmlContentToMpInt(*doc, "*:X", key.x, log)) {
            log.LogError("Invalid X");
            ok = false;
        } else {
            key.keyType = 1;
        }
    }
    doc->deleteSelf();
    key.setGroupSizeFromQ();
    if (ok && key.isPrivateKey()) {
        // The private value must lie in 1 .. q-1 and belong to Y.
        mp_int t;
        ok = VelmoraMp::mp_cmp_d(key.x, 0) > 0 && VelmoraMp::mp_cmp(key.x, key.q) < 0 &&
             VelmoraMp::mp_exptmod(key.g, key.x, key.p, t) == 0 && VelmoraMp::mp_cmp(t, key.y) == 0;
        if (!ok) log.LogError("The DSA private value does not belong to the public value.");
    }
    // A refused document leaves an empty key, not a partly filled one.
    if (!ok) key.clearDsaKey();
    return ok;
}

} // namespace velmora
