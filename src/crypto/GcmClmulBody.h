// Body of the carry-less-multiply GHASH and fused AES-GCM kernels. NOT a normal header: it is
// included twice by GcmClmul.cpp, each time inside its own namespace and under its own
// `#pragma GCC target` (SSE encoding, and VEX encoding where the CPU has AVX), so that one
// source gives both builds. No include guard on purpose.
//
// Blocks are byte-reversed into registers (a register read as a 128-bit integer is the
// big-endian integer of the block), the representation and reduction of GhashPortable.cpp.

inline __m128i bswapMask() { return _mm_set_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15); }

inline __m128i loadRev(const unsigned char *p, __m128i m)
{
    return _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p)), m);
}

inline void storeRev(unsigned char *p, __m128i v, __m128i m)
{
    _mm_storeu_si128(reinterpret_cast<__m128i *>(p), _mm_shuffle_epi8(v, m));
}

inline __m128i karOf(__m128i h) { return _mm_xor_si128(h, _mm_shuffle_epi32(h, 0x4E)); }

// The empty volatile asm statements below keep the compiler from reordering and
// reassociating the accumulation and the AES rounds: the instructions stay interleaved as
// written and few values are live at once (16 vector registers), which avoids spills.
//
// One block times one power, accumulated unreduced: lo += x0*h0, hi += x1*h1,
// mid += (x0^x1)*(h0^h1) (kar holds h0^h1 in its low lane).
#define VM_GCM_ACC(lo, hi, mid, x, hp, kp)                                                                             \
    do {                                                                                                               \
        const __m128i x_ = (x);                                                                                        \
        const __m128i h_ = _mm_load_si128(reinterpret_cast<const __m128i *>(hp));                                     \
        lo = _mm_xor_si128(lo, _mm_clmulepi64_si128(x_, h_, 0x00));                                                    \
        hi = _mm_xor_si128(hi, _mm_clmulepi64_si128(x_, h_, 0x11));                                                    \
        mid = _mm_xor_si128(mid, _mm_clmulepi64_si128(_mm_xor_si128(x_, _mm_shuffle_epi32(x_, 0x4E)),                 \
                                                      _mm_load_si128(reinterpret_cast<const __m128i *>(kp)), 0x00));  \
        __asm__ volatile("" : "+x"(lo), "+x"(hi), "+x"(mid));                                                          \
    } while (0)

// Powers of H are stored as H^i * x^-1 (reduced): in the register form that is H^i shifted
// left by one bit, XORed with C2000000000000000000000000000001 when the bit shifted out was
// set. A product A * (B x^-1) then needs no shift: its high half is the low-degree part of
// A*B and its low half D the part to multiply by x^128 = x^7+x^2+x+1, which in this bit
// order is D ^ D>>1 ^ D>>2 ^ D>>7 (bits shifted out folded once more). A carry-less multiply
// by 0xC200000000000000 gives exactly those shifts of one 64-bit word, so the fold is two
// multiplications.
inline __m128i polyConst() { return _mm_set_epi64x(0, (long long)0xC200000000000000ULL); }

// The 256-bit product (lo, hi, mid) reduced to one field element.
__attribute__((always_inline)) inline __m128i reduce(__m128i lo, __m128i hi, __m128i mid)
{
    mid = _mm_xor_si128(mid, _mm_xor_si128(lo, hi));
    lo = _mm_xor_si128(lo, _mm_slli_si128(mid, 8));
    hi = _mm_xor_si128(hi, _mm_srli_si128(mid, 8));
    const __m128i k = polyConst();
    const __m128i t = _mm_xor_si128(lo, _mm_shuffle_epi32(_mm_clmulepi64_si128(lo, k, 0x00), 0x4E));
    return _mm_xor_si128(hi, _mm_xor_si128(t, _mm_clmulepi64_si128(t, k, 0x01)));
}

// v * x^-1 in the register form (see above).
inline __m128i timesInvX(__m128i v)
{
    const __m128i shifted = _mm_or_si128(_mm_slli_epi64(v, 1), _mm_slli_si128(_mm_srli_epi64(v, 63), 8));
    const __m128i top = _mm_srai_epi32(_mm_shuffle_epi32(v, 0xFF), 31);
    const __m128i c = _mm_set_epi64x((long long)0xC200000000000000ULL, 1);
    return _mm_xor_si128(shifted, _mm_and_si128(top, c));
}

// a * h where h is a stored power (already times x^-1).
inline __m128i gfmulRegs(__m128i a, __m128i h)
{
    const __m128i k = karOf(h);
    const __m128i lo = _mm_clmulepi64_si128(a, h, 0x00);
    const __m128i hi = _mm_clmulepi64_si128(a, h, 0x11);
    const __m128i mid = _mm_clmulepi64_si128(_mm_xor_si128(a, _mm_shuffle_epi32(a, 0x4E)), k, 0x00);
    return reduce(lo, hi, mid);
}

// x = (x ^ c[0])·H^8 ^ c[1]·H^7 ^ ... ^ c[7]·H, c byte-reversed already.
inline __m128i ghash8(__m128i x, const __m128i *c, const _vmGcmContextTables &t)
{
    __m128i lo = _mm_setzero_si128(), hi = _mm_setzero_si128(), mid = _mm_setzero_si128();
    VM_GCM_ACC(lo, hi, mid, _mm_xor_si128(x, c[0]), t.m_hPow[7], t.m_hKar[7]);
    VM_GCM_ACC(lo, hi, mid, c[1], t.m_hPow[6], t.m_hKar[6]);
    VM_GCM_ACC(lo, hi, mid, c[2], t.m_hPow[5], t.m_hKar[5]);
    VM_GCM_ACC(lo, hi, mid, c[3], t.m_hPow[4], t.m_hKar[4]);
    VM_GCM_ACC(lo, hi, mid, c[4], t.m_hPow[3], t.m_hKar[3]);
    VM_GCM_ACC(lo, hi, mid, c[5], t.m_hPow[2], t.m_hKar[2]);
    VM_GCM_ACC(lo, hi, mid, c[6], t.m_hPow[1], t.m_hKar[1]);
    VM_GCM_ACC(lo, hi, mid, c[7], t.m_hPow[0], t.m_hKar[0]);
    return reduce(lo, hi, mid);
}

void buildPowers(const unsigned char H[16], _vmGcmContextTables &t)
{
    const __m128i m = bswapMask();
    const __m128i h1 = timesInvX(loadRev(H, m));
    __m128i p = loadRev(H, m);  // H^i in the plain form
    for (int i = 0; i < 8; ++i) {
        const __m128i stored = timesInvX(p);
        _mm_store_si128(reinterpret_cast<__m128i *>(t.m_hPow[i]), stored);
        _mm_store_si128(reinterpret_cast<__m128i *>(t.m_hKar[i]), karOf(stored));
        p = gfmulRegs(p, h1);
    }
}

void ghash(const _vmGcmContextTables &t, unsigned char X[16], const unsigned char *data, size_t n)
{
    const __m128i m = bswapMask();
    __m128i x = loadRev(X, m);
    while (n >= 8) {
        __m128i c[8];
        for (int j = 0; j < 8; ++j) c[j] = loadRev(data + 16 * j, m);
        x = ghash8(x, c, t);
        data += 128;
        n -= 8;
    }
    const __m128i h = _mm_load_si128(reinterpret_cast<const __m128i *>(t.m_hPow[0]));
    for (; n; --n, data += 16) x = gfmulRegs(_mm_xor_si128(x, loadRev(data, m)), h);
    storeRev(X, x, m);
}

#define VM_AES_ROUND8(k)                                                                                               \
    do {                                                                                                               \
        const __m128i k_ = (k);                                                                                        \
        b0 = _mm_aesenc_si128(b0, k_);                                                                                 \
        b1 = _mm_aesenc_si128(b1, k_);                                                                                 \
        b2 = _mm_aesenc_si128(b2, k_);                                                                                 \
        b3 = _mm_aesenc_si128(b3, k_);                                                                                 \
        b4 = _mm_aesenc_si128(b4, k_);                                                                                 \
        b5 = _mm_aesenc_si128(b5, k_);                                                                                 \
        b6 = _mm_aesenc_si128(b6, k_);                                                                                 \
        b7 = _mm_aesenc_si128(b7, k_);                                                                                 \
        __asm__ volatile("" : "+x"(b0), "+x"(b1), "+x"(b2), "+x"(b3), "+x"(b4), "+x"(b5), "+x"(b6), "+x"(b7));         \
    } while (0)

#define VM_RK(i) _mm_load_si128(reinterpret_cast<const __m128i *>(k.encBytes + 16 * (i)))

// Eight counter blocks through AES while the eight blocks of hin (byte-reversed; the first
// one already combined with the accumulator) are multiplied in; returns the new accumulator
// through x when hin is given. The keystream is XORed with in and stored to out.
__attribute__((always_inline)) inline void batch8(const aescore::AesKey &k, const _vmGcmContextTables &t, __m128i &ctrLE, const __m128i *hin,
                   __m128i &x, const unsigned char *in, unsigned char *out, __m128i *cipherRev, __m128i m)
{
    __m128i b0, b1, b2, b3, b4, b5, b6, b7;
    if ((_mm_cvtsi128_si32(ctrLE) & 0xFF) <= 0xF8) {
        // No carry out of the last byte within the batch: add to that byte in place.
        b0 = _mm_shuffle_epi8(ctrLE, m);
        b1 = _mm_add_epi32(b0, _mm_set_epi32(1 << 24, 0, 0, 0));
        b2 = _mm_add_epi32(b0, _mm_set_epi32(2 << 24, 0, 0, 0));
        b3 = _mm_add_epi32(b0, _mm_set_epi32(3 << 24, 0, 0, 0));
        b4 = _mm_add_epi32(b0, _mm_set_epi32(4 << 24, 0, 0, 0));
        b5 = _mm_add_epi32(b0, _mm_set_epi32(5 << 24, 0, 0, 0));
        b6 = _mm_add_epi32(b0, _mm_set_epi32(6 << 24, 0, 0, 0));
        b7 = _mm_add_epi32(b0, _mm_set_epi32(7 << 24, 0, 0, 0));
    } else {
        const __m128i one = _mm_set_epi32(0, 0, 0, 1);
        __m128i c = ctrLE;
        b0 = _mm_shuffle_epi8(c, m);
        c = _mm_add_epi32(c, one);
        b1 = _mm_shuffle_epi8(c, m);
        c = _mm_add_epi32(c, one);
        b2 = _mm_shuffle_epi8(c, m);
        c = _mm_add_epi32(c, one);
        b3 = _mm_shuffle_epi8(c, m);
        c = _mm_add_epi32(c, one);
        b4 = _mm_shuffle_epi8(c, m);
        c = _mm_add_epi32(c, one);
        b5 = _mm_shuffle_epi8(c, m);
        c = _mm_add_epi32(c, one);
        b6 = _mm_shuffle_epi8(c, m);
        c = _mm_add_epi32(c, one);
        b7 = _mm_shuffle_epi8(c, m);
    }
    ctrLE = _mm_add_epi32(ctrLE, _mm_set_epi32(0, 0, 0, 8));

    const __m128i k0 = VM_RK(0);
    b0 = _mm_xor_si128(b0, k0);
    b1 = _mm_xor_si128(b1, k0);
    b2 = _mm_xor_si128(b2, k0);
    b3 = _mm_xor_si128(b3, k0);
    b4 = _mm_xor_si128(b4, k0);
    b5 = _mm_xor_si128(b5, k0);
    b6 = _mm_xor_si128(b6, k0);
    b7 = _mm_xor_si128(b7, k0);

    __m128i lo = _mm_setzero_si128(), hi = _mm_setzero_si128(), mid = _mm_setzero_si128();
    if (hin) {
        VM_AES_ROUND8(VM_RK(1));
        VM_GCM_ACC(lo, hi, mid, _mm_xor_si128(x, hin[0]), t.m_hPow[7], t.m_hKar[7]);
        VM_AES_ROUND8(VM_RK(2));
        VM_GCM_ACC(lo, hi, mid, hin[1], t.m_hPow[6], t.m_hKar[6]);
        VM_AES_ROUND8(VM_RK(3));
        VM_GCM_ACC(lo, hi, mid, hin[2], t.m_hPow[5], t.m_hKar[5]);
        VM_AES_ROUND8(VM_RK(4));
        VM_GCM_ACC(lo, hi, mid, hin[3], t.m_hPow[4], t.m_hKar[4]);
        VM_AES_ROUND8(VM_RK(5));
        VM_GCM_ACC(lo, hi, mid, hin[4], t.m_hPow[3], t.m_hKar[3]);
        VM_AES_ROUND8(VM_RK(6));
        VM_GCM_ACC(lo, hi, mid, hin[5], t.m_hPow[2], t.m_hKar[2]);
        VM_AES_ROUND8(VM_RK(7));
        VM_GCM_ACC(lo, hi, mid, hin[6], t.m_hPow[1], t.m_hKar[1]);
        VM_AES_ROUND8(VM_RK(8));
        VM_GCM_ACC(lo, hi, mid, hin[7], t.m_hPow[0], t.m_hKar[0]);
    } else {
        VM_AES_ROUND8(VM_RK(1));
        VM_AES_ROUND8(VM_RK(2));
        VM_AES_ROUND8(VM_RK(3));
        VM_AES_ROUND8(VM_RK(4));
        VM_AES_ROUND8(VM_RK(5));
        VM_AES_ROUND8(VM_RK(6));
        VM_AES_ROUND8(VM_RK(7));
        VM_AES_ROUND8(VM_RK(8));
    }
    VM_AES_ROUND8(VM_RK(9));
    if (k.rounds > 10) {
        VM_AES_ROUND8(VM_RK(10));
        VM_AES_ROUND8(VM_RK(11));
        if (k.rounds > 12) {
            VM_AES_ROUND8(VM_RK(12));
            VM_AES_ROUND8(VM_RK(13));
        }
    }
    const __m128i kl = VM_RK(k.rounds);
    const __m128i *ip = reinterpret_cast<const __m128i *>(in);
    __m128i *op = reinterpret_cast<__m128i *>(out);
    b0 = _mm_xor_si128(_mm_aesenclast_si128(b0, kl), _mm_loadu_si128(ip + 0));
    b1 = _mm_xor_si128(_mm_aesenclast_si128(b1, kl), _mm_loadu_si128(ip + 1));
    b2 = _mm_xor_si128(_mm_aesenclast_si128(b2, kl), _mm_loadu_si128(ip + 2));
    b3 = _mm_xor_si128(_mm_aesenclast_si128(b3, kl), _mm_loadu_si128(ip + 3));
    b4 = _mm_xor_si128(_mm_aesenclast_si128(b4, kl), _mm_loadu_si128(ip + 4));
    b5 = _mm_xor_si128(_mm_aesenclast_si128(b5, kl), _mm_loadu_si128(ip + 5));
    b6 = _mm_xor_si128(_mm_aesenclast_si128(b6, kl), _mm_loadu_si128(ip + 6));
    b7 = _mm_xor_si128(_mm_aesenclast_si128(b7, kl), _mm_loadu_si128(ip + 7));
    _mm_storeu_si128(op + 0, b0);
    _mm_storeu_si128(op + 1, b1);
    _mm_storeu_si128(op + 2, b2);
    _mm_storeu_si128(op + 3, b3);
    _mm_storeu_si128(op + 4, b4);
    _mm_storeu_si128(op + 5, b5);
    _mm_storeu_si128(op + 6, b6);
    _mm_storeu_si128(op + 7, b7);
    if (cipherRev) {
        cipherRev[0] = _mm_shuffle_epi8(b0, m);
        cipherRev[1] = _mm_shuffle_epi8(b1, m);
        cipherRev[2] = _mm_shuffle_epi8(b2, m);
        cipherRev[3] = _mm_shuffle_epi8(b3, m);
        cipherRev[4] = _mm_shuffle_epi8(b4, m);
        cipherRev[5] = _mm_shuffle_epi8(b5, m);
        cipherRev[6] = _mm_shuffle_epi8(b6, m);
        cipherRev[7] = _mm_shuffle_epi8(b7, m);
    }
    if (hin) x = reduce(lo, hi, mid);
}

void aesGcm(bool encrypt, const aescore::AesKey &k, const _vmGcmContextTables &t, unsigned char Y[16],
            unsigned char X[16], const unsigned char *in, unsigned char *out, size_t n)
{
    const __m128i m = bswapMask();
    __m128i x = loadRev(X, m);
    __m128i ctrLE = loadRev(Y, m);
    alignas(16) __m128i pending[16];
    alignas(16) __m128i cin[8];
    if (encrypt) {
        // AES of each batch with the hashing of the previous batch's ciphertext; the two
        // halves of pending take turns.
        __m128i *prev = nullptr, *cur = pending;
        while (n >= 8) {
            batch8(k, t, ctrLE, prev, x, in, out, cur, m);
            prev = cur;
            cur = cur == pending ? pending + 8 : pending;
            in += 128;
            out += 128;
            n -= 8;
        }
        if (prev) x = ghash8(x, prev, t);
    } else {
        while (n >= 8) {
            for (int j = 0; j < 8; ++j) cin[j] = loadRev(in + 16 * j, m);
            batch8(k, t, ctrLE, cin, x, in, out, nullptr, m);
            in += 128;
            out += 128;
            n -= 8;
        }
    }
    const __m128i h = _mm_load_si128(reinterpret_cast<const __m128i *>(t.m_hPow[0]));
    const __m128i one = _mm_set_epi32(0, 0, 0, 1);
    for (; n; --n, in += 16, out += 16) {
        __m128i b = _mm_xor_si128(_mm_shuffle_epi8(ctrLE, m), VM_RK(0));
        ctrLE = _mm_add_epi32(ctrLE, one);
        for (int r = 1; r < k.rounds; ++r) b = _mm_aesenc_si128(b, VM_RK(r));
        b = _mm_aesenclast_si128(b, VM_RK(k.rounds));
        const __m128i i = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in));
        const __m128i o = _mm_xor_si128(b, i);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out), o);
        x = gfmulRegs(_mm_xor_si128(x, _mm_shuffle_epi8(encrypt ? o : i, m)), h);
    }
    storeRev(X, x, m);
    storeRev(Y, ctrLE, m);
    volatile __m128i *v = pending;
    for (int i = 0; i < 16; ++i) v[i] = _mm_setzero_si128();
    v = cin;
    for (int i = 0; i < 8; ++i) v[i] = _mm_setzero_si128();
}

#undef VM_RK
#undef VM_AES_ROUND8
#undef VM_GCM_ACC
