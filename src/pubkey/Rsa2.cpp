// Rsa2: key generation, key checks, the RSA primitive and the fingerprint.
#include "pubkey/Rsa2.h"

#include "crypto/Hash.h"
#include "crypto/Random.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/StringBuffer.h"
#include "pubkey/MontgomeryPow.h"
#include "pubkey/RsaKey.h"
#include "pubkey/VelmoraMp.h"

namespace velmora {

namespace {

typedef VelmoraMp M;

// A random prime of exactly bits bits with its top two bits set (so that two such primes
// multiply to exactly the sum of their lengths); 3 mod 4 when asked.
bool randPrimeBits(mp_int &out, int bits, bool threeMod4, LogBase &log)
{
    const unsigned nBytes = (unsigned)(bits + 7) / 8;
    // For 1024 bits this is 7, the whole first byte; for 1025 bits there are 129 bytes and it is
    // 0, so a single bit of the first byte is used.
    const int topBit = (bits - 1) % 8;  // position of the top bit within the first byte
    DataBuffer buf;
    buf.m_secure = true;
    // Each round draws fresh bytes instead of stepping on from the last candidate. The loop ends
    // with a prime or with a failure of the generator or the arithmetic.
    for (;;) {
        buf.clear();
        if (!VelmoraRand::randomBytes(nBytes, buf) || buf.getSize() != nBytes) {
            log.LogError("Failure in random number generation.");
            return false;
        }
        unsigned char *b = buf.getData2();
        // Clear the bits above the length, then set the top two.
        b[0] &= (unsigned char)(0xFF >> (7 - topBit));
        // With topBit 7 the mask is 3 << 6 = 0xC0. With topBit 0 the first byte has room for one
        // bit, so the second goes to the top of the next byte.
        if (topBit >= 1) {
            b[0] |= (unsigned char)(3 << (topBit - 1));
        } else {
            b[0] |= 1;
            b[1] |= 0x80;
        }
        // The lowest bit makes the candidate odd; setting the lowest two makes it 3 modulo 4.
        b[nBytes - 1] |= threeMod4 ? 3 : 1;
        if (!M::mpint_from_bytes(out, b, (int)nBytes)) {
            log.LogError("Failure in reading MP number.");
            return false;
        }
        bool isPrime = false;
        if (!M::prime_is_prime(out, 8, isPrime)) {
            log.LogError("Failure in Miller-Rabin primality test.");
            return false;
        }
        if (isPrime) return true;
    }
}

// gcd(p - 1, e) == 1
bool coprimeToE(const mp_int &p, const mp_int &e)
{
    // Without this e would have no inverse modulo (p - 1)(q - 1) and no private exponent could
    // exist. With e = 3, p = 7 is refused since gcd(6, 3) = 3, while p = 5 passes. An arithmetic
    // failure also counts as refused.
    mp_int t, g;
    if (M::mp_sub_d(p, 1, t) != 0 || M::mp_gcd(t, e, g) != 0) return false;
    return M::mp_cmp_d(g, 1) == 0;
}

void logNumberDiff(LogBase &log, const char *msg) { log.LogError(msg); }

} // namespace

// ---------------------------------------------------------------- key generation

bool Rsa2::rand_prime(mp_int &out, long size, LogBase &log)
{
    // The sign of size carries an option: 128 asks for a 1024-bit prime, -128 for one that is also
    // 3 modulo 4.
    const long bytes = size < 0 ? -size : size;
    if (bytes < 2 || bytes > 512) {
        log.LogError("length in bytes must be between 2 and 512 inclusive.");
        return false;
    }
    return randPrimeBits(out, (int)bytes * 8, size < 0, log);
}

bool Rsa2::make_key(int bytes, long e, rsa_key &out, LogBase &log)
{
    if (bytes < 64 || bytes > 1024) {
        log.LogError("invalid modulus size");
        log.LogDataLong("modulusSize", bytes);
        return false;
    }
    return make_key_bits(bytes * 8, e, out, log);
}

// Draws p, then draws q until it suits both e and p, and leaves the remaining numbers to
// derive_key. The out key is not touched until both primes are settled.
bool Rsa2::make_key_bits(int bits, long e, rsa_key &out, LogBase &log)
{
    LogContextExitor ctx(log, "rsaMakeKey");
    if (bits < 512 || bits > 8192) {
        log.LogError("invalid modulus size");
        log.LogDataLong("modulusSize", bits);
        return false;
    }
    // An even e has to be refused up front: p - 1 is even for every odd prime, so the gcd would be
    // at least 2 and the search for p below would not end.
    if (e < 3 || (e & 1) == 0) {
        log.LogError("invalid exponent");
        log.LogDataLong("exponent", e);
        return false;
    }
    mp_int E;
    M::mp_set_int(E, (unsigned long)e);
    // p takes the extra bit of an odd length, so 2049 splits into 1025 and 1024 and the two
    // lengths add up to bits.
    const int pBits = bits - bits / 2;
    const int qBits = bits / 2;
    mp_int p, q;
    do {
        if (!randPrimeBits(p, pBits, false, log)) {
            log.LogError("Failed to generate random prime (p)");
            log.LogDataLong("size", bits);
            return false;
        }
    } while (!coprimeToE(p, E));
    // |p - q| > 2^(bits/2 - 100), as FIPS 186-4 B.3.3 asks (which also keeps p and q apart).
    mp_int minDiff, diff;
    // The smallest size allowed is 512 bits, which gives 256 - 100 = 156, so the exponent stays
    // positive.
    M::mp_2expt(minDiff, bits / 2 - 100);
    for (;;) {
        if (!randPrimeBits(q, qBits, false, log)) {
            log.LogError("Failed to generate random prime (q)");
            return false;
        }
        if (!coprimeToE(q, E)) continue;
        M::mp_sub(p, q, diff);
        M::mp_abs(diff, diff);
        // When the two lie too close together only q is drawn again; p is kept.
        if (M::mp_cmp(diff, minDiff) == 1) break;
    }
    // p the larger, as the CRT form usually has it.
    if (M::mp_cmp(p, q) < 0) M::mp_exch(p, q);
    derive_key(p, q, e, out, log);
    // With its top two bits set each prime is at least 3/4 of its power of two, so the product is
    // at least 9/16 of 2^bits and has exactly that many bits. A different size means that
    // something went wrong on the way.
    if (M::mp_count_bits(out.n) != bits) {
        log.LogError("Generated modulus has the wrong size.");
        out.clearRsaKey();
        return false;
    }
    return true;
}

// Fills all of out from the two primes and e. For p = 11, q = 5, e = 3 the product 10 * 4 = 40
// gives d = 27, while the lcm 20 gives d = 7. Both leave dP = 7 and dQ = 3, so the CRT path
// behaves the same either way; qInv is 9, as 9 * 5 = 45 is 1 modulo 11.
static void deriveCommon(mp_int &p, mp_int &q, long e, rsa_key &out, bool lcm)
{
    mp_int E, p1, q1, phi;
    M::mp_set_int(E, (unsigned long)e);
    M::mp_sub_d(p, 1, p1);
    M::mp_sub_d(q, 1, q1);
    if (lcm) M::mp_lcm(p1, q1, phi);
    else M::mp_mul(p1, q1, phi);
    M::mp_mul(p, q, out.n);
    M::mp_invmod(E, phi, out.d);
    M::mp_mod(out.d, p1, out.dP);
    M::mp_mod(out.d, q1, out.dQ);
    // This is the inverse of q modulo p, so the roles of p and q are fixed from here on:
    // exchanging them would call for new dP, dQ and qInv.
    M::mp_invmod(q, p, out.qInv);
    M::mp_copy(p, out.p);
    M::mp_copy(q, out.q);
    M::mp_copy(E, out.e);
    out.m_isPrivate = 1;
    // A blinding pair belongs to one n and e, so one left from an earlier key would spoil results
    // under the new numbers.
    out.resetBlinding();
}

bool Rsa2::derive_key(mp_int &p, mp_int &q, long e, rsa_key &out, LogBase &log)
{
    (void)log;
    deriveCommon(p, q, e, out, false);
    return true;
}

bool Rsa2::derive_key_old(mp_int &p, mp_int &q, long e, rsa_key &out, LogBase &log)
{
    (void)log;
    deriveCommon(p, q, e, out, true);
    return true;
}

// Takes d and qInv as given and computes just n, dP and dQ around them. Nothing is tested here;
// checkPrivateConsistency is what finds numbers that do not fit together.
bool Rsa2::calc_dq_dq(mp_int &p, mp_int &q, long e, mp_int &d, mp_int &qInv, rsa_key &out)
{
    mp_int p1, q1;
    M::mp_sub_d(p, 1, p1);
    M::mp_sub_d(q, 1, q1);
    M::mp_mul(p, q, out.n);
    M::mp_copy(d, out.d);
    M::mp_copy(qInv, out.qInv);
    M::mp_mod(d, p1, out.dP);
    M::mp_mod(d, q1, out.dQ);
    M::mp_copy(p, out.p);
    M::mp_copy(q, out.q);
    M::mp_set_int(out.e, (unsigned long)e);
    out.m_isPrivate = 1;
    out.resetBlinding();
    return true;
}

// ---------------------------------------------------------------- key checks

bool Rsa2::verifyPrime(rsa_key &key, LogBase &log)
{
    // A public key holds no primes to test, so it passes.
    if (!key.isPrivateKey()) return true;
    bool isPrime = false;
    if (!M::prime_is_prime(key.p, 8, isPrime)) return false;
    if (!isPrime) {
        log.LogError("P is not prime.");
        return false;
    }
    if (!M::prime_is_prime(key.q, 8, isPrime)) return false;
    if (!isPrime) {
        log.LogError("Q is not prime.");
        return false;
    }
    return true;
}

// Goes on after a mismatch, so that the log names each number that is off. Only the range test
// returns at once, because the reductions below need p - 1 and q - 1 to be nonzero.
bool Rsa2::checkPrivateConsistency(rsa_key &key, LogBase &log)
{
    if (!key.isPrivateKey()) return true;
    bool ok = true;
    mp_int t, p1, q1, r;
    if (M::mp_cmp_d(key.p, 1) != 1 || M::mp_cmp_d(key.q, 1) != 1 || M::mp_cmp_d(key.e, 2) != 1 ||
        M::mp_iseven(key.e)) {
        log.LogError("RSA key numbers out of range.");
        return false;
    }
    M::mp_mul(key.p, key.q, t);
    if (M::mp_cmp(t, key.n) != 0) {
        logNumberDiff(log, "N is different.");
        ok = false;
    }
    M::mp_sub_d(key.p, 1, p1);
    M::mp_sub_d(key.q, 1, q1);
    // e·d ≡ 1 modulo p-1 and q-1: true for d modulo (p-1)(q-1) and for d modulo lcm.
    M::mp_mulmod(key.e, key.d, p1, r);
    // With p = 11, q = 5, e = 3, both d = 27 and d = 7 pass: 81 and 21 each leave 1 modulo 10 and
    // modulo 4.
    const bool edP = M::mp_cmp_d(r, 1) == 0;
    M::mp_mulmod(key.e, key.d, q1, r);
    const bool edQ = M::mp_cmp_d(r, 1) == 0;
    if (!edP || !edQ || M::mp_iszero(key.d) || M::mp_cmp(key.d, key.n) >= 0) {
        logNumberDiff(log, "D is different.");
        ok = false;
    }
    M::mp_mod(key.d, p1, r);
    if (M::mp_cmp(r, key.dP) != 0) {
        logNumberDiff(log, "DP is different.");
        ok = false;
    }
    M::mp_mod(key.d, q1, r);
    if (M::mp_cmp(r, key.dQ) != 0) {
        logNumberDiff(log, "DQ is different.");
        ok = false;
    }
    M::mp_mulmod(key.qInv, key.q, key.p, r);
    // The size test is needed beside the product: for p = 11, q = 5 the value 20 = 9 + 11 also
    // gives 1 modulo 11 but is not the reduced inverse.
    if (M::mp_cmp_d(r, 1) != 0 || M::mp_cmp(key.qInv, key.p) >= 0) {
        logNumberDiff(log, "InverseQ is different.");
        ok = false;
    }
    return ok;
}

bool Rsa2::verify_key(rsa_key &key, LogBase &log)
{
    if (!key.isPrivateKey()) return true;
    LogContextExitor ctx(log, "verify_key");
    if (!verifyPrime(key, log) || !checkPrivateConsistency(key, log)) {
        log.LogError("RSA key verification failed (2)");
        return false;
    }
    return true;
}

// Compares number by number and does not stop at the first difference, so the logging variant
// reports each one. Equality is that of the stored values: a key with p and q exchanged, or with d
// taken modulo the lcm instead of the product, counts as different.
static bool compareAll(rsa_key &a, rsa_key &b, LogBase *log)
{
    struct Item {
        const mp_int &x, &y;
        const char *msg;
    } items[] = {
        {a.d, b.d, "D is different."},         {a.n, b.n, "N is different."},
        {a.dP, b.dP, "DP is different."},      {a.dQ, b.dQ, "DQ is different."},
        {a.qInv, b.qInv, "InverseQ is different."}, {a.p, b.p, "P is different."},
        {a.q, b.q, "Q is different."},         {a.e, b.e, "Exponent is different."},
    };
    bool same = true;
    for (const Item &it : items) {
        if (M::mp_cmp(it.x, it.y) != 0) {
            same = false;
            if (log) log->LogError(it.msg);
        }
    }
    return same;
}

bool Rsa2::key_equals(rsa_key &a, rsa_key &b) { return compareAll(a, b, nullptr); }

bool Rsa2::key_equals_withLogging(rsa_key &a, rsa_key &b, LogBase &log) { return compareAll(a, b, &log); }

// ---------------------------------------------------------------- the primitive

// y = x^e mod n for 0 <= x < n by left-to-right square-and-multiply in Montgomery form, with
// the constants of n cached in the key: for e = 65537 that is 17 reductions and no division,
// well below the generic exponentiation's setup cost. Exponents above 32 bits and even
// moduli take the generic path.
bool Rsa2::publicOp(const mp_int &x, rsa_key &key, mp_int &y)
{
    // Montgomery reduction needs an odd modulus, and the loop below works on an exponent held in
    // 32 bits.
    if (M::mp_count_bits(key.e) > 32 || M::mp_iseven(key.n) || M::mp_cmp_d(key.n, 3) <= 0)
        return M::mp_exptmod(x, key.e, key.n, y) == 0;
    const unsigned long e = M::mp_get_int(key.e);
    // The loop below starts from a leading one bit, which 0 does not have.
    if (e == 0) return M::mp_exptmod(x, key.e, key.n, y) == 0;
    unsigned long long rho = 0;
    mp_int rr;
    {
        // The lock covers building the cached constants and copying them out; the exponentiation
        // then runs on the local copies without it.
        CritSecExitor lock(key.m_blindLock);
        // Comparing the cached modulus with n notices a key whose numbers were replaced, so
        // whoever changes n need not clear this cache.
        if (!key.m_montReady || M::mp_cmp(key.m_montN, key.n) != 0) {
            // Dropped before the rebuild, so a failure halfway does not leave mixed constants
            // marked as ready.
            key.m_montReady = false;
            if (M::mp_montgomery_setup(key.n, key.m_montRho) != 0 ||
                M::mp_montgomery_normalization(key.m_montRR, key.n) != 0 ||
                M::mp_sqrmod(key.m_montRR, key.n, key.m_montRR) != 0 || M::mp_copy(key.n, key.m_montN) != 0)
                return false;
            key.m_montReady = true;
        }
        rho = key.m_montRho;
        if (M::mp_copy(key.m_montRR, rr) != 0) return false;
    }
    // xR = x * R^2 / R
    mp_int xr, a;
    if (M::mp_mul(x, rr, xr) != 0 || M::mp_montgomery_reduce(xr, key.n, rho) != 0) return false;
    if (M::mp_copy(xr, a) != 0) return false;
    // Finds the highest set bit of e. The copy in a already accounts for it, so the loop starts
    // one bit lower. For e = 5, binary 101, a goes from x to x^2 at bit 1, then to x^4 and x^5 at
    // bit 0.
    int top = 31;
    while (top > 0 && !((e >> top) & 1)) --top;
    for (int bit = top - 1; bit >= 0; --bit) {
        if (M::mp_sqr(a, a) != 0 || M::mp_montgomery_reduce(a, key.n, rho) != 0) return false;
        if ((e >> bit) & 1) {
            if (M::mp_mul(a, xr, a) != 0 || M::mp_montgomery_reduce(a, key.n, rho) != 0) return false;
        }
    }
    // Out of Montgomery form.
    if (M::mp_montgomery_reduce(a, key.n, rho) != 0) return false;
    M::mp_exch(a, y);
    return true;
}

// One CRT half, y = x^d mod p: the fixed-width exponentiation for the prime sizes of 2048-,
// 3072- and 4096-bit keys, the general one for every other size.
static bool halfPow(const mp_int &x, const mp_int &d, const mp_int &p, mp_int &y)
{
    // powModOdd returns false for a size it does not handle, and the general routine then does the
    // work. Both callers reduce x modulo the prime first.
    return MontgomeryPow::powModOdd(x, d, p, y) || M::mp_exptmod(x, d, p, y) == 0;
}

// Blinds x, raises it through the two CRT halves or with d directly, removes the blinding and
// checks the result with the public exponent. It needs x below n, which exptmod ensures; a larger
// x could not equal the reduced value in that final check.
bool Rsa2::privateCrt(const mp_int &x, rsa_key &key, mp_int &y, LogBase &log)
{
    // All five CRT numbers are needed for the fast path. If one is missing d alone serves, and
    // with neither there is no private key to use.
    const bool haveCrt = !M::mp_iszero(key.p) && !M::mp_iszero(key.q) && !M::mp_iszero(key.dP) &&
                         !M::mp_iszero(key.dQ) && !M::mp_iszero(key.qInv);
    if (!haveCrt && M::mp_iszero(key.d)) {
        log.LogError("Private key required, but not provided");
        return false;
    }
    // Blinding: x' = x r^e, y = (x')^d r^-1. The pair is squared between uses, so only the
    // first use of a key pays for an inversion.
    mp_int A, Ainv;
    {
        // The pair is advanced and copied under one lock, so A and Ainv belong to the same step
        // even when several threads share the key. On first use publicOp takes this lock again
        // while it is held here, so it has to be a lock that the same thread may re-enter.
        CritSecExitor lock(key.m_blindLock);
        if (!key.m_blindReady) {
            mp_int r;
            for (int tries = 0;; ++tries) {
                // A drawn value that has no inverse modulo n, such as 0, is replaced by another
                // draw, up to eight in all.
                if (tries >= 8 || !M::generateRandomBelow(r, key.n)) {
                    log.LogError("Failed to draw the blinding value.");
                    return false;
                }
                if (M::mp_invmod(r, key.n, key.m_blindAinv) == 0) break;
            }
            if (!publicOp(r, key, key.m_blindA)) return false;
            key.m_blindReady = true;
        } else if (M::mp_sqrmod(key.m_blindA, key.n, key.m_blindA) != 0 ||
                   M::mp_sqrmod(key.m_blindAinv, key.n, key.m_blindAinv) != 0) {
            // A failed squaring may have changed one half of the pair and not the other, so the
            // pair is given up and the next call draws a new one.
            key.m_blindReady = false;
            return false;
        }
        M::mp_copy(key.m_blindA, A);
        M::mp_copy(key.m_blindAinv, Ainv);
    }
    mp_int xb;
    if (M::mp_mulmod(x, A, key.n, xb) != 0) return false;
    mp_int yb;
    if (haveCrt) {
        // Recombines the halves as yb = m2 + q * ((m1 - m2) * qInv mod p). For p = 11, q = 5, dP =
        // 7, dQ = 3, qInv = 9 and xb = 2: m1 = 7, m2 = 3, h = 4 * 9 mod 11 = 3, yb = 3 + 15 = 18,
        // and 18^3 mod 55 is 2 again. The largest possible sum is (q - 1) + (p - 1)q = n - 1, so
        // no reduction modulo n follows.
        mp_int m1, m2, h, t;
        if (M::mp_mod(xb, key.p, t) != 0 || !halfPow(t, key.dP, key.p, m1)) {
            log.LogError("Modular exponentiation (1) failed");
            return false;
        }
        if (M::mp_mod(xb, key.q, t) != 0 || !halfPow(t, key.dQ, key.q, m2)) {
            log.LogError("Modular exponentiation (2) failed");
            return false;
        }
        if (M::mp_submod(m1, m2, key.p, h) != 0) {
            log.LogError("Modular exponentiation (3) failed");
            return false;
        }
        if (M::mp_mulmod(h, key.qInv, key.p, h) != 0) {
            log.LogError("Modular exponentiation (4) failed");
            return false;
        }
        if (M::mp_mul(h, key.q, t) != 0) {
            log.LogError("Modular exponentiation (5) failed");
            return false;
        }
        if (M::mp_add(m2, t, yb) != 0) {
            log.LogError("Modular exponentiation (6) failed");
            return false;
        }
    } else if (M::mp_exptmod(xb, key.d, key.n, yb) != 0) {
        log.LogError("Modular exponentiation (A) failed");
        return false;
    }
    // Since xb is x * r^e, its power yb is x^d * r, and multiplying by the inverse of r leaves
    // x^d.
    if (M::mp_mulmod(yb, Ainv, key.n, y) != 0) return false;
    // The result must undo under the public key: a faulty computation never leaves (it would
    // reveal a factor of n).
    mp_int check;
    if (!publicOp(y, key, check) || M::mp_cmp(check, x) != 0) {
        log.LogError("RSA private-key result failed its check.");
        // The blinding pair may itself be what went wrong, so it is dropped along with the result.
        key.resetBlinding();
        M::mp_zero(y);
        return false;
    }
    return true;
}

// Key choice 0 applies the public exponent and 1 the private one. The result is appended to out,
// so a caller that wants it alone has to clear out first, as exptMod_forSig does.
bool Rsa2::exptmod(const unsigned char *in, unsigned inLen, int keyChoice, rsa_key &key, bool zeroExtend,
                   DataBuffer &out, LogBase &log)
{
    if (keyChoice == 1 && key.m_isPrivate != 1) {
        log.LogError("Private key required, but not provided");
        return false;
    }
    if (keyChoice < 0 || keyChoice > 1) {
        log.LogError("Invalid public/private key choice");
        return false;
    }
    if (M::mp_iszero(key.n)) {
        log.LogError("No RSA key.");
        return false;
    }
    mp_int x;
    if (!M::mpint_from_bytes(x, in, in ? (int)inLen : 0)) return false;
    // A value of n or more has no unique result and breaks what publicOp and privateCrt expect of
    // x.
    if (M::mp_cmp(x, key.n) >= 0) {
        log.LogError("Invalid RSA input value");
        return false;
    }
    mp_int y;
    if (keyChoice == 0) {
        if (!publicOp(x, key, y)) {
            log.LogError("Modular exponentiation (A) failed");
            return false;
        }
    } else if (!privateCrt(x, key, y, log)) {
        return false;
    }
    const unsigned nLen = (unsigned)M::mp_unsigned_bin_size(key.n);
    const unsigned yLen = (unsigned)M::mp_unsigned_bin_size(y);
    if (yLen > nLen) {
        log.LogError("Modular exponentiation output size is invalid");
        return false;
    }
    DataBuffer tmp;
    tmp.m_secure = keyChoice == 1;
    // The number form drops leading zero bytes. With a 256-byte modulus and input, a result of 255
    // bytes gets one zero in front. Without zeroExtend, or with an input of another length, the
    // shorter result is passed on as it is.
    if (zeroExtend && yLen != 0 && inLen == nLen && yLen < nLen) {
        if (log.m_verboseLogging) log.LogInfo("Zero-extending to match modulus byte length");
        tmp.appendCharN(0, nLen - yLen);
    }
    if (!M::mpint_to_db(y, tmp)) return false;
    return out.append(tmp);
}

// Tries the bytes as given and, if that fails for any reason, once more in reverse order, for
// input of the other byte order. Success says that the exponentiation ran, for instance because
// the value was below n, and not that a signature is valid. The caller learns from reversed which
// order was used.
bool Rsa2::exptMod_forSig(const unsigned char *in, unsigned inLen, rsa_key &key, int keyChoice, bool zeroExtend,
                          DataBuffer &out, LogBase &log, bool &reversed)
{
    reversed = false;
    out.clear();
    if (exptmod(in, inLen, keyChoice, key, zeroExtend, out, log)) return true;
    DataBuffer rev;
    rev.append(in, inLen);
    rev.reverseBytes();
    out.clear();
    if (!exptmod(rev.getData2(), rev.getSize(), keyChoice, key, zeroExtend, out, log)) {
        log.LogError("Modular exponentiation failed.");
        return false;
    }
    reversed = true;
    return true;
}

// ---------------------------------------------------------------- fingerprint

bool _add_mpint(const mp_int &m, DataBuffer &out)
{
    // Writes a 4-byte big-endian length and then the number. Zero becomes a single 0 byte of
    // length 1 instead of an empty body.
    DataBuffer body;
    if (M::mp_iszero(m)) body.appendChar(0);
    else if (!M::unsigned_mpint_to_db(m, body)) return false;
    return out.appendUint32_be(body.getSize()) && out.append(body);
}

bool Rsa2::calc_fingerprint(rsa_key &key, StringBuffer &out, LogBase &log)
{
    (void)log;
    out.clear();
    DataBuffer blob;
    // Builds the SSH public key blob: the type name with its length 7, then e, then n. The digest
    // depends on this order, so exchanging e and n would give a fingerprint that matches no other
    // tool's.
    blob.appendUint32_be(7);
    blob.append("ssh-rsa", 7);
    _add_mpint(key.e, blob);
    _add_mpint(key.n, blob);
    unsigned char md5[16];
    _vmHash::doHash(blob.getData2(), blob.getSize(), 5, md5);
    out.append("ssh-rsa ");
    out.append(key.get_ModulusBitLen());
    out.appendChar(' ');
    // Writes the 16 digest bytes as two hex digits each with colons between them, after the type
    // name and the modulus length in bits.
    for (int i = 0; i < 16; ++i) {
        if (i) out.appendChar(':');
        out.appendHex(md5[i], true, 2);
    }
    return true;
}

} // namespace velmora
