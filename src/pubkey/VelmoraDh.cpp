// VelmoraDh: group set-up, exponent draw, shared secret and safe-prime group generation.
#include "pubkey/VelmoraDh.h"

#include "crypto/Random.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "pubkey/VelmoraMp.h"

namespace velmora {

VelmoraDh::VelmoraDh() {}

VelmoraDh::~VelmoraDh() { dhClear(nullptr); }

void VelmoraDh::dhClear(LogBase *)
{
    VelmoraBignum *all[] = {&m_g, &m_p, &m_q, &m_qMask, &m_x, &m_e, &m_k};
    for (VelmoraBignum *b : all) {
        b->bnSecureClear();
        b->backToZero();
    }
}

bool VelmoraDh::dhInit()
{
    if (m_p.bitcount() < 2) return false;
    if (!m_p.rshift(m_q, 1)) return false;
    return m_qMask.createBitmask(m_q);
}

bool VelmoraDh::setGroupHex(const char *primeHex)
{
    dhClear(nullptr);
    if (!m_g.bignum_from_uint32(2) || !m_p.bignum_from_hex(primeHex)) return false;
    return dhInit();
}

bool VelmoraDh::useOakleyGroup(int group, LogBase &) { return setGroupHex(group == 14 ? P14 : P2); }

bool VelmoraDh::useKnownPrime(int index, LogBase &)
{
    const char *p = P2;
    switch (index) {
    case 1: p = RFC2409_PRIME_768; break;
    case 3: p = RFC3526_PRIME_1536; break;
    case 4: p = P14; break;
    case 5: p = RFC3526_PRIME_3072; break;
    case 6: p = RFC3526_PRIME_4096; break;
    case 7: p = RFC3526_PRIME_6144; break;
    case 8: p = RFC3526_PRIME_8192; break;
    default: break;
    }
    return setGroupHex(p);
}

bool VelmoraDh::replacePG(VelmoraBignum &p, VelmoraBignum &g)
{
    if (!m_p.copyFrom(p) || !m_g.copyFrom(g)) return false;
    return dhInit();
}

bool VelmoraDh::replacePG_ssl(DataBuffer &p, DataBuffer &g, LogBase &)
{
    if (p.getSize() == 0 || g.getSize() == 0) return false;
    if (!m_p.bignum_from_bytes(p.getData2(), p.getSize()) || !m_g.bignum_from_bytes(g.getData2(), g.getSize()))
        return false;
    return dhInit();
}

bool VelmoraDh::getForTls(DataBuffer &pOut, DataBuffer &gOut, DataBuffer &eOut)
{
    pOut.clear();
    gOut.clear();
    eOut.clear();
    if (m_p.bignum_to_bytes(pOut) && m_g.bignum_to_bytes(gOut)) m_e.bignum_to_bytes(eOut);
    return true;
}

bool VelmoraDh::create_E(unsigned nbits, LogBase &log)
{
    LogContextExitor ctx(log, "create_E", log.m_verboseLogging);
    m_e.backToZero();
    if (nbits < 1 || nbits > 60000) return false;
    mp_int q, p, g, x, e, top;
    if (!m_q.bignum_to_mpint(q) || !m_p.bignum_to_mpint(p) || !m_g.bignum_to_mpint(g)) return false;
    const unsigned qbits = m_qMask.bitcount();
    if (qbits < 3) return false;
    // Below 2^qbits when nbits reaches the size of q; else exactly nbits + 1 bits.
    const unsigned drawBits = nbits >= qbits ? qbits : nbits;
    DataBuffer rnd;
    rnd.m_secure = true;
    bool found = false;
    for (int attempt = 0; attempt < 1000 && !found; ++attempt) {
        rnd.secureClear();
        const unsigned numRandom = (drawBits + 7) / 8;
        if (!VelmoraRand::randomBytes(numRandom, rnd)) {
            log.LogError("Failed to get random bytes.");
            log.LogDataUint32("numRandom", numRandom);
            return false;
        }
        if (!VelmoraMp::mpint_from_bytes(x, rnd.getData2(), (int)rnd.getSize())) return false;
        VelmoraMp::mp_mod_2d(x, (int)drawBits, x);
        if (drawBits == nbits && nbits < qbits) {
            VelmoraMp::mp_2expt(top, (int)nbits);
            VelmoraMp::mp_add(x, top, x);
        }
        found = VelmoraMp::mp_cmp_d(x, 1) > 0 && VelmoraMp::mp_cmp(x, q) < 0;
    }
    rnd.secureClear();
    if (!found) return false;
    if (VelmoraMp::mp_exptmod(g, x, p, e) != 0) return false;
    if (!m_x.bignum_from_mpint(x) || !m_e.bignum_from_mpint(e)) return false;
    return true;
}

bool VelmoraDh::find_K(VelmoraBignum &f)
{
    LogNull log;
    return find_K(f, log);
}

bool VelmoraDh::find_K(VelmoraBignum &f, LogBase &log)
{
    m_k.bnSecureClear();
    m_k.backToZero();
    mp_int fm, x, p, pm1, k;
    if (!f.bignum_to_mpint(fm) || !m_x.bignum_to_mpint(x) || !m_p.bignum_to_mpint(p)) return false;
    // RFC 4253 section 8: 1 < f < p - 1. The values 0, 1 and p - 1 (and anything not below p)
    // would make the shared secret predictable.
    VelmoraMp::mp_sub_d(p, 1, pm1);
    if (VelmoraMp::mp_cmp_d(fm, 1) <= 0 || VelmoraMp::mp_cmp(fm, pm1) >= 0) {
        log.LogError("The peer's Diffie-Hellman public value is out of range.");
        return false;
    }
    if (VelmoraMp::mp_exptmod(fm, x, p, k) != 0) return false;
    if (VelmoraMp::mp_cmp_d(k, 1) <= 0) {
        log.LogError("The Diffie-Hellman shared secret is degenerate.");
        return false;
    }
    return m_k.bignum_from_mpint(k);
}

bool VelmoraDh::genPG(int bits, int generator, ProgressMonitor *)
{
    if (bits < 8 || bits > 32000) return false;
    dhClear(nullptr);
    unsigned add = 24, rem = 11;
    if (generator == 5) {
        add = 10;
        rem = 3;
    } else {
        generator = 2;
    }
    const unsigned qadd = add / 2;
    const int qbits = bits - 1;
    int t = 27;
    const int tt[][2] = {{1300, 2}, {850, 3}, {650, 4}, {550, 5}, {450, 6}, {400, 7}, {350, 8}, {300, 9}, {250, 12}, {200, 15}, {150, 18}};
    for (const auto &r : tt)
        if (qbits >= r[0]) {
            t = r[1];
            break;
        }
    // The small primes of the sieve: LibTomMath's table of the 256 smallest primes, from 3.
    const int nSmall = 256;
    unsigned long resQ[nSmall];
    mp_int q, p, two;
    VelmoraMp::mp_set_int(two, 2);
    const unsigned nbytes = (unsigned)(qbits + 7) / 8;
    for (;;) {
        unsigned char buf[4000];
        if (!VelmoraRand::randomBytes(nbytes, buf)) return false;
        const unsigned topBit = (unsigned)(qbits - 1) % 8;
        buf[0] &= (unsigned char)((1u << (topBit + 1)) - 1);
        buf[0] |= (unsigned char)(1u << topBit);
        buf[nbytes - 1] |= 1;
        if (!VelmoraMp::mpint_from_bytes(q, buf, (int)nbytes)) return false;
        unsigned long m = 0;
        VelmoraMp::mp_mod_d(q, qadd, m);
        VelmoraMp::mp_sub_d(q, m, q);
        VelmoraMp::mp_add_d(q, rem / 2, q);
        for (int i = 1; i < nSmall; ++i) VelmoraMp::mp_mod_d(q, VelmoraMp::ltm_prime_tab[i], resQ[i]);
        // Step q by qadd (p by add) until neither is divisible by a small prime, then test.
        // Groups too small for the sieve (primes up to 1619) are tested directly.
        const bool sieve = qbits > 12;
        for (int step = 0; step < 20000; ++step) {
            bool divisible = false;
            for (int i = 1; sieve && i < nSmall && !divisible; ++i) {
                const unsigned long s = VelmoraMp::ltm_prime_tab[i];
                const unsigned long rq = resQ[i];
                const unsigned long rp = (2 * rq + 1) % s;
                divisible = rq == 0 || rp == 0;
            }
            if (!divisible) {
                VelmoraMp::mp_mul_2(q, p);
                VelmoraMp::mp_add_d(p, 1, p);
                bool passed = false;
                VelmoraMp::mp_prime_fermat(q, two, passed);
                if (passed) VelmoraMp::mp_prime_fermat(p, two, passed);
                if (passed) VelmoraMp::prime_is_prime(q, t, passed);
                if (passed) VelmoraMp::prime_is_prime(p, t, passed);
                if (passed && VelmoraMp::mp_count_bits(p) == bits) {
                    if (!m_p.bignum_from_mpint(p) || !m_g.bignum_from_uint32((unsigned)generator)) return false;
                    return dhInit();
                }
            }
            VelmoraMp::mp_add_d(q, qadd, q);
            for (int i = 1; i < nSmall; ++i) resQ[i] = (resQ[i] + qadd) % VelmoraMp::ltm_prime_tab[i];
            if (VelmoraMp::mp_count_bits(q) != qbits) break;
        }
    }
}

} // namespace velmora
