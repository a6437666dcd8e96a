// BLAKE2b and Argon2 (RFC 7693, RFC 9106).
#include "crypto/Argon2.h"

#include <cstring>
#include <new>
#include <vector>

#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"

namespace velmora {

namespace {

// Computes a memory-hard password hash on top of an incremental 64-bit hash. The hash class
// buffers 128-byte blocks through update and emits its digest in final. _vmArgon2::hash condenses
// all parameters and inputs into one seed, expands it into the first two blocks of each lane, then
// fills the remaining memory pass by pass, each new block mixing its predecessor with an earlier
// block chosen by pseudo-random words. The last blocks of the lanes are XORed together and hashed
// into the tag. Working memory is wiped before it is freed.
const uint64_t kIv[8] = {0x6a09e667f3bcc908ULL, 0xbb67ae8584caa73bULL, 0x3c6ef372fe94f82bULL,
                         0xa54ff53a5f1d36f1ULL, 0x510e527fade682d1ULL, 0x9b05688c2b3e6c1fULL,
                         0x1f83d9abfb41bd6bULL, 0x5be0cd19137e2179ULL};

// Message word order for each of the 12 rounds. Rows 10 and 11 repeat rows 0 and 1, so compress
// can index by round number without a modulo.
const unsigned char kSigma[12][16] = {
    {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}, {14, 10, 4, 8, 9, 15, 13, 6, 1, 12, 0, 2, 11, 7, 5, 3},
    {11, 8, 12, 0, 5, 2, 15, 13, 10, 14, 3, 6, 7, 1, 9, 4}, {7, 9, 3, 1, 13, 12, 11, 14, 2, 6, 5, 10, 4, 0, 15, 8},
    {9, 0, 5, 7, 2, 4, 10, 15, 14, 1, 11, 12, 6, 8, 3, 13}, {2, 12, 6, 10, 0, 11, 8, 3, 4, 13, 7, 5, 15, 14, 1, 9},
    {12, 5, 1, 15, 14, 13, 4, 10, 0, 7, 6, 3, 9, 2, 8, 11}, {13, 11, 7, 14, 12, 1, 3, 9, 5, 0, 15, 4, 8, 6, 2, 10},
    {6, 15, 14, 9, 11, 3, 0, 8, 12, 2, 13, 7, 1, 4, 10, 5}, {10, 2, 8, 4, 7, 6, 1, 5, 15, 11, 9, 14, 3, 12, 13, 0},
    {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}, {14, 10, 4, 8, 9, 15, 13, 6, 1, 12, 0, 2, 11, 7, 5, 3}};

// n must stay within 1 to 63, since n 0 would shift by 64, which is undefined. Callers pass 16,
// 24, 32 and 63.
inline uint64_t rotr(uint64_t x, int n) { return (x >> n) | (x << (64 - n)); }

// Builds the value from the highest byte down, so the result is little-endian on any host and p
// needs no alignment.
inline uint64_t load64(const unsigned char *p)
{
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
    return v;
}

inline void store64(unsigned char *p, uint64_t v)
{
    for (int i = 0; i < 8; ++i) p[i] = (unsigned char)(v >> (8 * i));
}

inline void store32(unsigned char *p, uint32_t v)
{
    for (int i = 0; i < 4; ++i) p[i] = (unsigned char)(v >> (8 * i));
}

void wipe(void *p, size_t n)
{
    // Writing through volatile keeps the compiler from dropping the stores to memory that is about
    // to go out of scope or be freed.
    volatile unsigned char *v = static_cast<volatile unsigned char *>(p);
    while (n--) *v++ = 0;
}

} // namespace

// An output length outside 1 to 64 is stored as 0, which makes final write nothing.
_vmBlake2b::_vmBlake2b(unsigned outLen) : m_t{0, 0}, m_bufLen(0), m_outLen(outLen >= 1 && outLen <= 64 ? outLen : 0)
{
    for (int i = 0; i < 8; ++i) m_h[i] = kIv[i];
    // Folds the parameter word into the state: digest length in the low byte, key length 0, fanout
    // 1 and depth 1. For 64 bytes it is 0x01010040, so digests of different lengths are unrelated
    // rather than truncations of each other.
    m_h[0] ^= 0x01010000ULL ^ m_outLen;
    memset(m_buf, 0, sizeof(m_buf));
}

_vmBlake2b::~_vmBlake2b()
{
    wipe(m_h, sizeof(m_h));
    wipe(m_buf, sizeof(m_buf));
}

void _vmBlake2b::compress(const unsigned char *block, bool last)
{
    uint64_t m[16], v[16];
    for (int i = 0; i < 16; ++i) m[i] = load64(block + 8 * i);
    for (int i = 0; i < 8; ++i) {
        v[i] = m_h[i];
        v[i + 8] = kIv[i];
    }
    // The byte counter, already including this block, and the last-block flag enter here, so
    // identical blocks at different positions compress differently.
    v[12] ^= m_t[0];
    v[13] ^= m_t[1];
    if (last) v[14] = ~v[14];
#define VM_B2G(a, b, c, d, x, y)                                                                                      \
    do {                                                                                                               \
        v[a] = v[a] + v[b] + (x);                                                                                      \
        v[d] = rotr(v[d] ^ v[a], 32);                                                                                  \
        v[c] = v[c] + v[d];                                                                                            \
        v[b] = rotr(v[b] ^ v[c], 24);                                                                                  \
        v[a] = v[a] + v[b] + (y);                                                                                      \
        v[d] = rotr(v[d] ^ v[a], 16);                                                                                  \
        v[c] = v[c] + v[d];                                                                                            \
        v[b] = rotr(v[b] ^ v[c], 63);                                                                                  \
    } while (0)
    for (int r = 0; r < 12; ++r) {
        const unsigned char *s = kSigma[r];
        VM_B2G(0, 4, 8, 12, m[s[0]], m[s[1]]);
        VM_B2G(1, 5, 9, 13, m[s[2]], m[s[3]]);
        VM_B2G(2, 6, 10, 14, m[s[4]], m[s[5]]);
        VM_B2G(3, 7, 11, 15, m[s[6]], m[s[7]]);
        // The first four calls mix the columns of the 4x4 state, and these four mix its diagonals,
        // spreading each column's change to the others.
        VM_B2G(0, 5, 10, 15, m[s[8]], m[s[9]]);
        VM_B2G(1, 6, 11, 12, m[s[10]], m[s[11]]);
        VM_B2G(2, 7, 8, 13, m[s[12]], m[s[13]]);
        VM_B2G(3, 4, 9, 14, m[s[14]], m[s[15]]);
    }
#undef VM_B2G
    for (int i = 0; i < 8; ++i) m_h[i] ^= v[i] ^ v[i + 8];
    wipe(m, sizeof(m));
    wipe(v, sizeof(v));
}

void _vmBlake2b::update(const void *data, size_t n)
{
    const unsigned char *p = static_cast<const unsigned char *>(data);
    while (n > 0) {
        // The last block is kept back until final, which compresses it with the last flag.
        if (m_bufLen == 128) {
            // The counter is 128 bits in two words. A sum below 128 means the low word wrapped, so
            // the carry goes to the high word.
            m_t[0] += 128;
            if (m_t[0] < 128) ++m_t[1];
            compress(m_buf, false);
            m_bufLen = 0;
        }
        size_t take = 128 - m_bufLen;
        if (take > n) take = n;
        memcpy(m_buf + m_bufLen, p, take);
        m_bufLen += take;
        p += take;
        n -= take;
    }
}

// Counts only the real bytes, not the zero padding: a 3-byte message gives counter 3. An empty
// message still compresses one zero block with counter 0. The state is finished afterwards, so the
// object cannot take more data.
void _vmBlake2b::final(unsigned char *out)
{
    if (!m_outLen) return;
    m_t[0] += m_bufLen;
    if (m_t[0] < m_bufLen) ++m_t[1];
    memset(m_buf + m_bufLen, 0, 128 - m_bufLen);
    compress(m_buf, true);
    unsigned char full[64];
    for (int i = 0; i < 8; ++i) store64(full + 8 * i, m_h[i]);
    memcpy(out, full, m_outLen);
    wipe(full, sizeof(full));
}

bool _vmBlake2b::hash(const void *data, size_t n, unsigned outLen, unsigned char *out)
{
    _vmBlake2b b(outLen);
    if (!b.ok()) return false;
    b.update(data, n);
    b.final(out);
    return true;
}

namespace {

const unsigned kBlockWords = 128;  // 1024 bytes
struct ArgonBlock {
    uint64_t v[kBlockWords];
};

// H' of RFC 9106 section 3.3: a variable-length hash of (prefix || data).
void hashLong(unsigned char *out, unsigned outLen, const unsigned char *data, size_t n)
{
    unsigned char len[4];
    store32(len, outLen);
    if (outLen <= 64) {
        _vmBlake2b b(outLen);
        b.update(len, 4);
        b.update(data, n);
        b.final(out);
        return;
    }
    unsigned char v[64];
    _vmBlake2b b(64);
    b.update(len, 4);
    b.update(data, n);
    b.final(v);
    memcpy(out, v, 32);
    unsigned pos = 32;
    // Each 64-byte digest gives its first 32 bytes to the output and is the whole input of the
    // next. For outLen 1024 the loop runs 29 times, taking pos from 32 to 960, and the final hash
    // supplies the last 64 bytes. Hashing v onto itself works because update copies the input
    // before final writes.
    while (outLen - pos > 64) {
        _vmBlake2b::hash(v, 64, 64, v);
        memcpy(out + pos, v, 32);
        pos += 32;
    }
    unsigned char last[64];
    _vmBlake2b::hash(v, 64, outLen - pos, last);
    memcpy(out + pos, last, outLen - pos);
    wipe(v, sizeof(v));
    wipe(last, sizeof(last));
}

// The BLAKE2b addition plus twice the product of the low 32-bit halves. The casts cut to 32 bits
// first and then widen, so the product keeps all 64 bits. For x 3 and y 5 the result is 8 + 30 =
// 38.
inline uint64_t fBlaMka(uint64_t x, uint64_t y)
{
    return x + y + 2 * (uint64_t)(uint32_t)x * (uint64_t)(uint32_t)y;
}

inline void gb(uint64_t &a, uint64_t &b, uint64_t &c, uint64_t &d)
{
    a = fBlaMka(a, b);
    d = rotr(d ^ a, 32);
    c = fBlaMka(c, d);
    b = rotr(b ^ c, 24);
    a = fBlaMka(a, b);
    d = rotr(d ^ a, 16);
    c = fBlaMka(c, d);
    b = rotr(b ^ c, 63);
}

inline void permute(uint64_t *v0, uint64_t *v1, uint64_t *v2, uint64_t *v3, uint64_t *v4, uint64_t *v5, uint64_t *v6,
                    uint64_t *v7, uint64_t *v8, uint64_t *v9, uint64_t *v10, uint64_t *v11, uint64_t *v12,
                    uint64_t *v13, uint64_t *v14, uint64_t *v15)
{
    gb(*v0, *v4, *v8, *v12);
    gb(*v1, *v5, *v9, *v13);
    gb(*v2, *v6, *v10, *v14);
    gb(*v3, *v7, *v11, *v15);
    gb(*v0, *v5, *v10, *v15);
    gb(*v1, *v6, *v11, *v12);
    gb(*v2, *v7, *v8, *v13);
    gb(*v3, *v4, *v9, *v14);
}

// next = G(prev, ref), XORed into next's old contents when withXor (passes after the first).
void fillBlock(const ArgonBlock &prev, const ArgonBlock &ref, ArgonBlock &next, bool withXor)
{
    ArgonBlock r, tmp;
    for (unsigned i = 0; i < kBlockWords; ++i) r.v[i] = prev.v[i] ^ ref.v[i];
    // The XOR of the inputs is saved because the rounds overwrite r. It is folded back in at the
    // end, so the step cannot simply be run backwards. next is written only there, which lets it
    // be the same block as ref.
    tmp = r;
    if (withXor)
        for (unsigned i = 0; i < kBlockWords; ++i) tmp.v[i] ^= next.v[i];
    uint64_t *w = r.v;
    // The block is seen as an 8x8 matrix of 16-byte cells. This loop permutes each row, 16
    // consecutive words.
    for (unsigned i = 0; i < 8; ++i) {
        uint64_t *q = w + 16 * i;
        permute(q, q + 1, q + 2, q + 3, q + 4, q + 5, q + 6, q + 7, q + 8, q + 9, q + 10, q + 11, q + 12, q + 13,
                q + 14, q + 15);
    }
    // Now the columns, two words from each row: column 1 takes words 2, 3, 18, 19 and so on up to
    // 114, 115.
    for (unsigned i = 0; i < 8; ++i) {
        uint64_t *q = w + 2 * i;
        permute(q, q + 1, q + 16, q + 17, q + 32, q + 33, q + 48, q + 49, q + 64, q + 65, q + 80, q + 81, q + 96,
                q + 97, q + 112, q + 113);
    }
    for (unsigned i = 0; i < kBlockWords; ++i) next.v[i] = tmp.v[i] ^ r.v[i];
}

void blockFromBytes(ArgonBlock &b, const unsigned char *p)
{
    for (unsigned i = 0; i < kBlockWords; ++i) b.v[i] = load64(p + 8 * i);
}

} // namespace

bool _vmArgon2::hash(int type, const unsigned char *pwd, unsigned pwdLen, const unsigned char *salt, unsigned saltLen,
                     const unsigned char *secret, unsigned secretLen, const unsigned char *ad, unsigned adLen,
                     unsigned passes, unsigned memoryKiB, unsigned lanes, unsigned tagLen, DataBuffer &out,
                     LogBase &log)
{
    // Done before the checks, so a refused call does not leave an earlier result in out.
    out.secureClear();
    if (type < kArgon2d || type > kArgon2id || lanes < 1 || lanes > 255 || passes < 1 || tagLen < 4 ||
        memoryKiB < 8 * lanes || memoryKiB > maxMemoryKiB) {
        log.LogError("Invalid Argon2 parameters.");
        return false;
    }
    // Memory is rounded down to four equal segments per lane: 100 KiB with 3 lanes gives segLen 8,
    // laneLen 32 and 96 blocks. The check above guarantees segLen of at least 2, which the two
    // seeded blocks need. H0 still hashes the requested 100, not 96.
    const unsigned segLen = memoryKiB / (4 * lanes);
    const unsigned laneLen = segLen * 4;
    const unsigned blocks = laneLen * lanes;

    // H0 over the parameters and inputs, each length-prefixed.
    unsigned char h0[72];
    {
        _vmBlake2b b(64);
        unsigned char w[4];
        const uint32_t params[6] = {lanes, tagLen, memoryKiB, passes, 0x13, (uint32_t)type};
        for (uint32_t p : params) {
            store32(w, p);
            b.update(w, 4);
        }
        const unsigned char *parts[4] = {pwd, salt, secret, ad};
        const unsigned lens[4] = {pwdLen, saltLen, secretLen, adLen};
        for (int i = 0; i < 4; ++i) {
            store32(w, lens[i]);
            b.update(w, 4);
            if (lens[i]) b.update(parts[i], lens[i]);
        }
        b.final(h0);
    }

    ArgonBlock *mem = new (std::nothrow) ArgonBlock[blocks];
    if (!mem) {
        log.LogError("Not enough memory for Argon2.");
        wipe(h0, sizeof(h0));
        return false;
    }
    unsigned char bytes[1024];
    for (unsigned l = 0; l < lanes; ++l) {
        for (unsigned j = 0; j < 2; ++j) {
            store32(h0 + 64, j);
            store32(h0 + 68, l);
            hashLong(bytes, 1024, h0, 72);
            blockFromBytes(mem[l * laneLen + j], bytes);
        }
    }

    ArgonBlock zero, input, address;
    memset(&zero, 0, sizeof(zero));
    for (unsigned pass = 0; pass < passes; ++pass) {
        for (unsigned slice = 0; slice < 4; ++slice) {
            for (unsigned lane = 0; lane < lanes; ++lane) {
                // Type i picks its reference blocks without looking at memory contents, type d
                // always from them, and type id does the former only in the first half of the
                // first pass.
                const bool independent = type == kArgon2i || (type == kArgon2id && pass == 0 && slice < 2);
                if (independent) {
                    memset(&input, 0, sizeof(input));
                    input.v[0] = pass;
                    input.v[1] = lane;
                    input.v[2] = slice;
                    input.v[3] = blocks;
                    input.v[4] = passes;
                    input.v[5] = (uint64_t)type;
                }
                auto nextAddresses = [&]() {
                    // The counter makes each batch of 128 addresses different. It starts at 1,
                    // because input is zeroed for each segment.
                    ++input.v[6];
                    fillBlock(zero, input, address, false);
                    fillBlock(zero, address, address, false);
                };
                unsigned start = 0;
                if (pass == 0 && slice == 0) {
                    start = 2;
                    // The first segment starts at i 2, so the i % 128 test in the loop would not
                    // produce the first batch.
                    if (independent) nextAddresses();
                }
                unsigned cur = lane * laneLen + slice * segLen + start;
                // The first block of a lane follows the lane's last one, making the lane a ring.
                unsigned prev = (cur % laneLen == 0) ? cur + laneLen - 1 : cur - 1;
                for (unsigned i = start; i < segLen; ++i, ++cur, ++prev) {
                    // Undoes that wrap: with laneLen 32, cur 0 uses prev 31, and the increment
                    // would then give 32 instead of 0.
                    if (cur % laneLen == 1) prev = cur - 1;
                    uint64_t pseudo;
                    if (independent) {
                        if (i % kBlockWords == 0) nextAddresses();
                        pseudo = address.v[i % kBlockWords];
                    } else {
                        pseudo = mem[prev].v[0];
                    }
                    unsigned refLane = (unsigned)((pseudo >> 32) % lanes);
                    // No segment of another lane is complete yet, so the reference must stay in
                    // this lane.
                    if (pass == 0 && slice == 0) refLane = lane;
                    const bool sameLane = refLane == lane;
                    // The reference area and the position within it (RFC 9106 section 3.4.1.2).
                    uint64_t area;
                    // area counts the blocks that may be referenced: finished segments, plus, in
                    // the same lane, those already written in this segment. The previous block is
                    // left out, as it is an input anyway. At the very first step i is 2, so area
                    // is 1 and block 0 is the only choice.
                    if (pass == 0) {
                        if (slice == 0) area = i - 1;
                        else if (sameLane) area = (uint64_t)slice * segLen + i - 1;
                        else area = (uint64_t)slice * segLen - (i == 0 ? 1 : 0);
                    } else {
                        if (sameLane) area = (uint64_t)laneLen - segLen + i - 1;
                        else area = (uint64_t)laneLen - segLen - (i == 0 ? 1 : 0);
                    }
                    uint64_t rel = pseudo & 0xffffffffULL;
                    // Squaring favours recent blocks. With area 10 and a low word of 0x80000000,
                    // the square gives 2^30, the scaled value is 2, and rel is 10 - 1 - 2 = 7.
                    rel = (rel * rel) >> 32;
                    rel = area - 1 - ((area * rel) >> 32);
                    // In later passes the oldest data begins at the segment after the current one,
                    // and for slice 3 that wraps to 0. With segLen 8 and slice 1, startPos is 16,
                    // so rel 20 lands on 36 % 32 = 4.
                    const uint64_t startPos = (pass != 0 && slice != 3) ? (uint64_t)(slice + 1) * segLen : 0;
                    const unsigned refIndex = (unsigned)((startPos + rel) % laneLen);
                    // The first pass must not XOR, because mem[cur] is still uninitialised then.
                    fillBlock(mem[prev], mem[refLane * laneLen + refIndex], mem[cur], pass != 0);
                }
            }
        }
    }

    ArgonBlock last = mem[laneLen - 1];
    for (unsigned l = 1; l < lanes; ++l)
        for (unsigned i = 0; i < kBlockWords; ++i) last.v[i] ^= mem[l * laneLen + laneLen - 1].v[i];
    for (unsigned i = 0; i < kBlockWords; ++i) store64(bytes + 8 * i, last.v[i]);
    std::vector<unsigned char> tag(tagLen);
    hashLong(tag.data(), tagLen, bytes, 1024);
    out.m_secure = true;
    const bool ok = out.append(tag.data(), tagLen);

    wipe(tag.data(), tag.size());
    wipe(bytes, sizeof(bytes));
    wipe(h0, sizeof(h0));
    wipe(&last, sizeof(last));
    wipe(&address, sizeof(address));
    wipe(mem, sizeof(ArgonBlock) * blocks);
    delete[] mem;
    return ok;
}

} // namespace velmora
