/*
 * Computes the Keccak sponge hashes of FIPS 202, fixed-length SHA-3 and variable-length SHAKE.
 * Input bytes are gathered into rate-sized blocks, each XORed into the 25-word state and followed
 * by the permutation; finishing pads the last block and reads output from the same state. The
 * streaming calls share that state, the partial block and its fill count, so a message must keep
 * one rate from its first update to its finalize, and initializeSha3 must come before the next
 * message. The one-shot functions run the same path on a local object. The permutation has two
 * builds that give equal results and is picked on each call.
 */
#include "crypto/Sha3.h"

#include <cstring>

#include "crypto/DigestBlocks.h"
#include "crypto/DigestCommon.h"
#include "foundation/DataBuffer.h"

namespace velmora {

namespace digest {

namespace {

// One constant per round, indexed by round number. The order matters: the constants are what make
// the rounds differ from each other.
const uint64_t kRoundConstants[24] = {
    0x0000000000000001ULL, 0x0000000000008082ULL, 0x800000000000808AULL, 0x8000000080008000ULL,
    0x000000000000808BULL, 0x0000000080000001ULL, 0x8000000080008081ULL, 0x8000000000008009ULL,
    0x000000000000008AULL, 0x0000000000000088ULL, 0x0000000080008009ULL, 0x000000008000000AULL,
    0x000000008000808BULL, 0x800000000000008BULL, 0x8000000000008089ULL, 0x8000000000008003ULL,
    0x8000000000008002ULL, 0x8000000000000080ULL, 0x000000000000800AULL, 0x800000008000000AULL,
    0x8000000080008081ULL, 0x8000000000008080ULL, 0x0000000080000001ULL, 0x8000000080008008ULL};

} // namespace

// Keccak-f[1600] (FIPS 202 section 3.3). Lanes are named A<row><column>: rows b g k m s are
// y = 0..4, columns a e i o u are x = 0..4. One pass of the macro is one round (theta, rho,
// pi, chi, iota) from the A lanes into the E lanes; the loop runs two rounds, A to E and
// back, twelve times. The body is inlined into a portable entry and into one compiled for
// BMI1/BMI2 (and-not and non-destructive rotates), picked at run time.
static inline __attribute__((always_inline)) void keccakRounds(uint64_t st[25])
{
    // The word index is 5 * row + column, so Agi (row g = 1, column i = 2) is st[7]. The rounds
    // work on these local copies, and st keeps the old state until the write-back after the loop.
    uint64_t Aba = st[0], Abe = st[1], Abi = st[2], Abo = st[3], Abu = st[4];
    uint64_t Aga = st[5], Age = st[6], Agi = st[7], Ago = st[8], Agu = st[9];
    uint64_t Aka = st[10], Ake = st[11], Aki = st[12], Ako = st[13], Aku = st[14];
    uint64_t Ama = st[15], Ame = st[16], Ami = st[17], Amo = st[18], Amu = st[19];
    uint64_t Asa = st[20], Ase = st[21], Asi = st[22], Aso = st[23], Asu = st[24];
    // Output lanes of the even-numbered rounds and input lanes of the odd ones. Writing to a
    // second set keeps every source lane readable until its round is done, since each output row
    // draws on lanes from all five input rows.
    uint64_t Eba, Ebe, Ebi, Ebo, Ebu, Ega, Ege, Egi, Ego, Egu, Eka, Eke, Eki, Eko, Eku;
    uint64_t Ema, Eme, Emi, Emo, Emu, Esa, Ese, Esi, Eso, Esu;
    // The C variables first hold the column parities and are then reused as the five source lanes
    // of each output row. The D variables are set once per round and must survive to its end,
    // because every row still needs them.
    uint64_t Ca, Ce, Ci, Co, Cu, Da, De, Di, Do, Du;

// D for a column is the parity of the column to its left XORed with the parity to its right
// rotated by 1, wrapping around, as in Da from Cu and Ce. Each later group of ten lines makes one
// output row: it fetches five lanes from their pi positions, applies the D of the column each came
// from, rotates by the rho offset, then mixes them with chi. The round constant enters lane ba
// alone. The lane at ba has rotation 0, hence no rotl64 there.
#define VM_KECCAK_ROUND(A, E, rc)                                                                                      \
    Ca = A##ba ^ A##ga ^ A##ka ^ A##ma ^ A##sa;                                                                        \
    Ce = A##be ^ A##ge ^ A##ke ^ A##me ^ A##se;                                                                        \
    Ci = A##bi ^ A##gi ^ A##ki ^ A##mi ^ A##si;                                                                        \
    Co = A##bo ^ A##go ^ A##ko ^ A##mo ^ A##so;                                                                        \
    Cu = A##bu ^ A##gu ^ A##ku ^ A##mu ^ A##su;                                                                        \
    Da = Cu ^ rotl64(Ce, 1);                                                                                           \
    De = Ca ^ rotl64(Ci, 1);                                                                                           \
    Di = Ce ^ rotl64(Co, 1);                                                                                           \
    Do = Ci ^ rotl64(Cu, 1);                                                                                           \
    Du = Co ^ rotl64(Ca, 1);                                                                                           \
    Ca = A##ba ^ Da;                                                                                                   \
    Ce = rotl64(A##ge ^ De, 44);                                                                                       \
    Ci = rotl64(A##ki ^ Di, 43);                                                                                       \
    Co = rotl64(A##mo ^ Do, 21);                                                                                       \
    Cu = rotl64(A##su ^ Du, 14);                                                                                       \
    E##ba = Ca ^ (~Ce & Ci) ^ (rc);                                                                                    \
    E##be = Ce ^ (~Ci & Co);                                                                                           \
    E##bi = Ci ^ (~Co & Cu);                                                                                           \
    E##bo = Co ^ (~Cu & Ca);                                                                                           \
    E##bu = Cu ^ (~Ca & Ce);                                                                                           \
    Ca = rotl64(A##bo ^ Do, 28);                                                                                       \
    Ce = rotl64(A##gu ^ Du, 20);                                                                                       \
    Ci = rotl64(A##ka ^ Da, 3);                                                                                        \
    Co = rotl64(A##me ^ De, 45);                                                                                       \
    Cu = rotl64(A##si ^ Di, 61);                                                                                       \
    E##ga = Ca ^ (~Ce & Ci);                                                                                           \
    E##ge = Ce ^ (~Ci & Co);                                                                                           \
    E##gi = Ci ^ (~Co & Cu);                                                                                           \
    E##go = Co ^ (~Cu & Ca);                                                                                           \
    E##gu = Cu ^ (~Ca & Ce);                                                                                           \
    Ca = rotl64(A##be ^ De, 1);                                                                                        \
    Ce = rotl64(A##gi ^ Di, 6);                                                                                        \
    Ci = rotl64(A##ko ^ Do, 25);                                                                                       \
    Co = rotl64(A##mu ^ Du, 8);                                                                                        \
    Cu = rotl64(A##sa ^ Da, 18);                                                                                       \
    E##ka = Ca ^ (~Ce & Ci);                                                                                           \
    E##ke = Ce ^ (~Ci & Co);                                                                                           \
    E##ki = Ci ^ (~Co & Cu);                                                                                           \
    E##ko = Co ^ (~Cu & Ca);                                                                                           \
    E##ku = Cu ^ (~Ca & Ce);                                                                                           \
    Ca = rotl64(A##bu ^ Du, 27);                                                                                       \
    Ce = rotl64(A##ga ^ Da, 36);                                                                                       \
    Ci = rotl64(A##ke ^ De, 10);                                                                                       \
    Co = rotl64(A##mi ^ Di, 15);                                                                                       \
    Cu = rotl64(A##so ^ Do, 56);                                                                                       \
    E##ma = Ca ^ (~Ce & Ci);                                                                                           \
    E##me = Ce ^ (~Ci & Co);                                                                                           \
    E##mi = Ci ^ (~Co & Cu);                                                                                           \
    E##mo = Co ^ (~Cu & Ca);                                                                                           \
    E##mu = Cu ^ (~Ca & Ce);                                                                                           \
    Ca = rotl64(A##bi ^ Di, 62);                                                                                       \
    Ce = rotl64(A##go ^ Do, 55);                                                                                       \
    Ci = rotl64(A##ku ^ Du, 39);                                                                                       \
    Co = rotl64(A##ma ^ Da, 41);                                                                                       \
    Cu = rotl64(A##se ^ De, 2);                                                                                        \
    E##sa = Ca ^ (~Ce & Ci);                                                                                           \
    E##se = Ce ^ (~Ci & Co);                                                                                           \
    E##si = Ci ^ (~Co & Cu);                                                                                           \
    E##so = Co ^ (~Cu & Ca);                                                                                           \
    E##su = Cu ^ (~Ca & Ce);

    // Two rounds per pass leave the result in the A lanes, which the write-back reads. The last
    // pass has r = 22 and uses constants 22 and 23.
    for (int r = 0; r < 24; r += 2) {
        // No semicolon follows, as the macro body ends with its own.
        VM_KECCAK_ROUND(A, E, kRoundConstants[r])
        VM_KECCAK_ROUND(E, A, kRoundConstants[r + 1])
    }
#undef VM_KECCAK_ROUND

    // Same index mapping as the load; the E lanes are scratch by now and are dropped.
    st[0] = Aba; st[1] = Abe; st[2] = Abi; st[3] = Abo; st[4] = Abu;
    st[5] = Aga; st[6] = Age; st[7] = Agi; st[8] = Ago; st[9] = Agu;
    st[10] = Aka; st[11] = Ake; st[12] = Aki; st[13] = Ako; st[14] = Aku;
    st[15] = Ama; st[16] = Ame; st[17] = Ami; st[18] = Amo; st[19] = Amu;
    st[20] = Asa; st[21] = Ase; st[22] = Asi; st[23] = Aso; st[24] = Asu;
}

void keccakF1600Portable(uint64_t st[25]) { keccakRounds(st); }

#if defined(__x86_64__)
// The target attribute covers this function alone, so the rest of the file still runs on a
// baseline x86-64 processor. Call it only after the run-time check in keccakF1600, since a
// processor without these instructions would fault.
__attribute__((target("bmi,bmi2"))) void keccakF1600Bmi(uint64_t st[25]) { keccakRounds(st); }
#endif

// Replaces the 25 state words in place. Which entry runs affects speed, not the result.
void keccakF1600(uint64_t st[25])
{
#if defined(__x86_64__)
    // The BMI build is tied to the Avx2 level, so disallowing that level also selects the portable
    // code.
    if (simdAllowed(SimdLevel::Avx2)) return keccakF1600Bmi(st);
#endif
    keccakF1600Portable(st);
}

} // namespace digest

using namespace digest;

namespace {

// The rate is counted in 64-bit words. Zero must be refused because the block loop in updateSha3
// would then never end; more than 25 would index past the state. The top value, 25 words or 200
// bytes, still fits the unsigned char casts used for m_fill.
bool validRate(unsigned int rateWords) { return rateWords >= 1 && rateWords <= 25; }

} // namespace

// A new object is ready for its first message without a separate initialize call.
_vmSha3::_vmSha3() { initializeSha3(); }

_vmSha3::~_vmSha3()
{
    // The state and the buffered input can reveal the message, so both are wiped. A plain memset
    // on an object about to die may be removed by the optimizer.
    secureZero(m_state, sizeof(m_state));
    secureZero(m_block, sizeof(m_block));
    m_fill = 0;
}

// Needed between messages: finalizeSponge clears the fill count but leaves the permuted state in
// place, and a following message would be hashed on top of it.
void _vmSha3::initializeSha3()
{
    memset(m_state, 0, sizeof(m_state));
    memset(m_block, 0, sizeof(m_block));
    m_fill = 0;
}

// Reads exactly 8 * rateWords bytes from p, so the caller must have a full block there. Callers
// check the rate first.
void _vmSha3::absorbBlock(const unsigned char *p, unsigned int rateWords)
{
    // Words are little-endian whatever the host order. Input touches the first rateWords lanes
    // only; with a rate of 17, lanes 17 to 24 are the capacity and change through the permutation
    // alone.
    for (unsigned int i = 0; i < rateWords; ++i) m_state[i] ^= loadLe64(p + 8 * i);
    keccakF1600(m_state);
}

// Splitting a message over several calls gives the same state as one call. With a rate of 17 words
// (136 bytes), 100 bytes buffered and 300 new ones, 36 bytes complete the block, one block of 136
// is absorbed directly and the last 128 stay in m_block. For an unchanged rate, m_fill is below
// the block size on return.
void _vmSha3::updateSha3(const unsigned char *data, unsigned int len, unsigned char rateWords)
{
    if (!data || len == 0 || !validRate(rateWords)) return;
    const unsigned int rateBytes = 8u * rateWords;
    if (m_fill >= rateBytes) {
        // Only a caller that changed the rate within one message gets here: absorb what the
        // block holds under the new rate so that no write can pass the block buffer.
        absorbBlock(m_block, rateWords);
        m_fill = 0;
    }
    size_t n = len;
    if (m_fill) {
        // Cannot wrap, since the check above has brought m_fill below rateBytes.
        size_t take = rateBytes - m_fill;
        if (take > n) take = n;
        memcpy(m_block + m_fill, data, take);
        m_fill = (unsigned char)(m_fill + take);
        data += take;
        n -= take;
        // The new data ran out before the block was full. Absorbing now would permute a partial
        // block and change the digest.
        if (m_fill < rateBytes) return;
        absorbBlock(m_block, rateWords);
        m_fill = 0;
    }
    // Whole blocks are absorbed straight from the caller's memory, without a copy through m_block.
    // A block that is exactly full is absorbed here too, not held back for finalize.
    while (n >= rateBytes) {
        absorbBlock(data, rateWords);
        data += rateBytes;
        n -= rateBytes;
    }
    // The remainder is shorter than a block and m_block is empty at this point, so it goes to the
    // start.
    if (n) {
        memcpy(m_block, data, n);
        m_fill = (unsigned char)n;
    }
}

// Ends the message and writes outLen bytes. A null output or a bad rate returns before any
// padding, leaving the message open. A second call does not continue the output, because it would
// pad and absorb another block first.
void _vmSha3::finalizeSponge(unsigned char *out, size_t outLen, unsigned char rateWords, unsigned char domain)
{
    if (!out || !validRate(rateWords)) return;
    const unsigned int rateBytes = 8u * rateWords;
    // With a constant rate this is not entered. It matters after a switch to a smaller rate, where
    // the memset length below would otherwise wrap around to a huge value.
    if (m_fill >= rateBytes) {
        absorbBlock(m_block, rateWords);
        m_fill = 0;
    }
    // The domain byte carries the suffix that separates SHA-3 from SHAKE together with the first
    // padding bit. There is always room for it, as m_fill is below rateBytes; an empty message or
    // one of whole blocks gets a block of padding alone.
    m_block[m_fill] = domain;
    memset(m_block + m_fill + 1, 0, rateBytes - m_fill - 1);
    // OR, not assignment, because the domain byte may sit in this same position. With 135 bytes
    // buffered at a rate of 136, the memset length is 0 and a domain byte of 0x06 becomes 0x86.
    m_block[rateBytes - 1] |= 0x80;
    absorbBlock(m_block, rateWords);
    m_fill = 0;

    // Sized for the largest accepted rate, 25 words of 8 bytes.
    unsigned char lanes[200];
    // Each pass yields up to one rate of output. At 168 bytes per block, 400 bytes come out as
    // 168, 168 and 64. A zero outLen writes nothing.
    while (outLen) {
        for (unsigned int i = 0; i < rateWords; ++i) storeLe64(lanes + 8 * i, m_state[i]);
        const size_t n = outLen < rateBytes ? outLen : rateBytes;
        memcpy(out, lanes, n);
        out += n;
        outLen -= n;
        // Permutes between output blocks but not after the last, whose result nobody would read.
        if (outLen) keccakF1600(m_state);
    }
    // The buffer holds a whole rate of raw state, which can be more than the caller was given.
    secureZero(lanes, sizeof(lanes));
}

// The length is taken as passed and not checked against the rate; sha3DigestLenForRate gives the
// matching one for the SHA-3 rates.
void _vmSha3::finalizeSha3(unsigned char *digest, unsigned char rateWords, unsigned char digestLen)
{
    finalizeSponge(digest, digestLen, rateWords, kDomainSha3);
}

// The standard pairs satisfy rate = 25 - digest bytes / 4, so 32 bytes go with 17 words. FIPS 202
// gives SHAKE256 that same rate, so a rate alone does not tell it from SHA3-256; the domain byte
// does. Unlisted rates return 0.
unsigned int _vmSha3::sha3DigestLenForRate(unsigned char rateWords)
{
    switch (rateWords) {
    case kRateSha3_224: return 28;
    case kRateSha3_256: return 32;
    case kRateSha3_384: return 48;
    case kRateSha3_512: return 64;
    default: return 0;
    }
}

// Null or empty data is ignored by updateSha3, so the result is then that of the empty message,
// and still true. False means a null output or a rate out of range.
bool _vmSha3::calcSponge_bytes(const unsigned char *data, unsigned int len, unsigned char rateWords,
                               unsigned char domain, unsigned char *out, size_t outLen)
{
    if (!out || !validRate(rateWords)) return false;
    // A fresh object per call means concurrent calls share no sponge state, and its destructor
    // wipes the buffers on return.
    _vmSha3 s;
    s.updateSha3(data, len, rateWords);
    s.finalizeSponge(out, outLen, rateWords, domain);
    return true;
}

// The output must have room for the full digest, here 28 bytes; no size is passed to check it.
bool _vmSha3::calcSha3_224_bytes(const unsigned char *data, unsigned int len, unsigned char *digest)
{
    return calcSponge_bytes(data, len, kRateSha3_224, kDomainSha3, digest, 28);
}
bool _vmSha3::calcSha3_256_bytes(const unsigned char *data, unsigned int len, unsigned char *digest)
{
    return calcSponge_bytes(data, len, kRateSha3_256, kDomainSha3, digest, 32);
}
bool _vmSha3::calcSha3_384_bytes(const unsigned char *data, unsigned int len, unsigned char *digest)
{
    return calcSponge_bytes(data, len, kRateSha3_384, kDomainSha3, digest, 48);
}
bool _vmSha3::calcSha3_512_bytes(const unsigned char *data, unsigned int len, unsigned char *digest)
{
    return calcSponge_bytes(data, len, kRateSha3_512, kDomainSha3, digest, 64);
}
// The caller picks the output length. It does not enter the hash, so a shorter output is a prefix
// of a longer one for the same data.
bool _vmSha3::calcShake128_bytes(const unsigned char *data, unsigned int len, unsigned char *out, size_t outLen)
{
    return calcSponge_bytes(data, len, kRateShake128, kDomainShake, out, outLen);
}
// Differs from SHAKE128 in the rate alone: fewer bytes per block leave a larger capacity.
bool _vmSha3::calcShake256_bytes(const unsigned char *data, unsigned int len, unsigned char *out, size_t outLen)
{
    return calcSponge_bytes(data, len, kRateShake256, kDomainShake, out, outLen);
}

// The buffer is read in place through its pointer and size, and must stay unchanged during the
// call.
bool _vmSha3::calcSha3_224(const DataBuffer &data, unsigned char *digest)
{
    return calcSha3_224_bytes(data.getData2(), data.getSize(), digest);
}
bool _vmSha3::calcSha3_256(const DataBuffer &data, unsigned char *digest)
{
    return calcSha3_256_bytes(data.getData2(), data.getSize(), digest);
}
bool _vmSha3::calcSha3_384(const DataBuffer &data, unsigned char *digest)
{
    return calcSha3_384_bytes(data.getData2(), data.getSize(), digest);
}
bool _vmSha3::calcSha3_512(const DataBuffer &data, unsigned char *digest)
{
    return calcSha3_512_bytes(data.getData2(), data.getSize(), digest);
}

} // namespace velmora
