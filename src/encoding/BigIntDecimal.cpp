// Decimal conversion of big-endian numbers through LibTomMath. See BigIntDecimal.h.
#include "encoding/BigIntDecimal.h"

#include <cstdio>
#include <cstring>

#if __has_include(<tommath.h>)
#include <tommath.h>
#define VELMORA_HAVE_TOMMATH 1
#endif

namespace velmora {

#ifdef VELMORA_HAVE_TOMMATH

namespace {

// Digits are moved in chunks of kChunkDigits at a time (one single-digit division or
// multiplication per chunk instead of per digit).
#if MP_DIGIT_BIT >= 60
const unsigned kChunkDigits = 18;
// The chunk must fit one mp_digit, because mp_div_d, mp_mul_d and mp_add_d take a single digit:
// 10^18 is below 2^60. kChunk must stay 10 to the power kChunkDigits, or the zero padding when
// printing no longer matches the division.
const mp_digit kChunk = (mp_digit)1000000000000000000ull;
#elif MP_DIGIT_BIT >= 31
const unsigned kChunkDigits = 9;
// 10^9 is below 2^31, so it fits the smallest digit this branch admits.
const mp_digit kChunk = (mp_digit)1000000000u;
#else
const unsigned kChunkDigits = 8;
const mp_digit kChunk = (mp_digit)100000000u;
#endif

// Owns one initialised mp_int.
class MpIntHolder {
public:
    MpIntHolder() : m_ok(mp_init(&m_v) == MP_OKAY) {}
    ~MpIntHolder()
    {
        // Only an mp_int that mp_init set up may be cleared.
        if (m_ok)
            mp_clear(&m_v);
    }
    bool ok() const { return m_ok; }
    mp_int *get() { return &m_v; }

private:
    mp_int m_v;
    bool m_ok;
    // A copy would share the digit memory, and both destructors would then clear it.
    MpIntHolder(const MpIntHolder &) = delete;
    MpIntHolder &operator=(const MpIntHolder &) = delete;
};

} // namespace

bool BigIntDecimal::bytesToDecimal(const unsigned char *p, unsigned n, StringBuffer &out, LogBase &log)
{
    if (!p || n == 0)
        return true;
    if (n > kMaxBytes) {
        log.LogError("Too many bytes for a decimal number.");
        log.LogDataUint32("numBytes", n);
        return false;
    }
    MpIntHolder a;
    if (!a.ok() || mp_from_ubin(a.get(), p, n) != MP_OKAY) {
        log.LogError("Out of memory.");
        return false;
    }
    // Zero must be answered here: the loop below would collect no chunk, and c[count - 1] would
    // index before the array.
    if (mp_iszero(a.get()))
        return out.appendChar('0');
    // Chunks come out least significant first; collect them, then write them in reverse.
    DataBuffer chunks;
    while (!mp_iszero(a.get())) {
        mp_digit rem = 0;
        // The quotient replaces the dividend, so each pass strips the lowest kChunkDigits digits
        // into rem. With 9-digit chunks, 1000000005 gives the remainder 5, then 1.
        if (mp_div_d(a.get(), kChunk, a.get(), &rem) != MP_OKAY) {
            log.LogError("Out of memory.");
            return false;
        }
        // Widened to one fixed type so that the stored size and the %llu format hold for every
        // digit width.
        unsigned long long r = (unsigned long long)rem;
        if (!chunks.append(&r, sizeof(r)))
            return false;
    }
    unsigned count = chunks.getSize() / sizeof(unsigned long long);
    const unsigned long long *c = (const unsigned long long *)chunks.getData2();
    if (!out.expectNumBytes(count * kChunkDigits))
        return false;
    char buf[32];
    // The top chunk is printed without padding, which keeps leading zeros out of the result.
    snprintf(buf, sizeof(buf), "%llu", c[count - 1]);
    if (!out.append(buf))
        return false;
    for (unsigned i = count - 1; i > 0; --i) {
        // Lower chunks need their inner zeros: the chunks 1 and 5 become "1" and "000000005", not
        // "15".
        snprintf(buf, sizeof(buf), "%0*llu", (int)kChunkDigits, c[i - 1]);
        if (!out.append(buf))
            return false;
    }
    return true;
}

bool BigIntDecimal::decimalToBytes(const char *text, unsigned n, DataBuffer &out, LogBase &log)
{
    if (!text || n == 0) {
        log.LogError("No decimal number.");
        return false;
    }
    // The whole text is checked before anything is computed, so a malformed one leaves out
    // untouched.
    for (unsigned i = 0; i < n; ++i) {
        if (text[i] < '0' || text[i] > '9') {
            log.LogError("Invalid decimal number.");
            return false;
        }
    }
    // The limit counts characters, so leading zeros use it up too.
    if (n > kMaxDigits) {
        log.LogError("Too many digits for a decimal number.");
        log.LogDataUint32("numDigits", n);
        return false;
    }
    MpIntHolder a;
    if (!a.ok()) {
        log.LogError("Out of memory.");
        return false;
    }
    // The first chunk takes the leftover digits so that the others are full.
    unsigned i = 0;
    // With 18-digit chunks, 20 digits are split as 2 + 18, while 36 digits leave no remainder and
    // start with a full 18.
    unsigned first = n % kChunkDigits ? n % kChunkDigits : kChunkDigits;
    while (i < n) {
        unsigned take = i == 0 ? first : kChunkDigits;
        mp_digit v = 0;
        mp_digit scale = 1;
        for (unsigned k = 0; k < take; ++k) {
            v = v * 10 + (mp_digit)(text[i + k] - '0');
            scale *= 10;
        }
        // Shifts the number left by take decimal digits and adds the chunk. The value starts at 0
        // from mp_init, and v is below scale, which is at most kChunk, so both fit one digit.
        if (mp_mul_d(a.get(), scale, a.get()) != MP_OKAY || mp_add_d(a.get(), v, a.get()) != MP_OKAY) {
            log.LogError("Out of memory.");
            return false;
        }
        i += take;
    }
    size_t size = mp_ubin_size(a.get());
    if (size == 0 || mp_iszero(a.get()))
        return true;
    unsigned char *w = out.getAppendPtr((unsigned)size);
    size_t written = 0;
    if (!w || mp_to_ubin(a.get(), w, size, &written) != MP_OKAY) {
        log.LogError("Out of memory.");
        return false;
    }
    // The size grows only after mp_to_ubin has succeeded, by the count it reported.
    return out.addToSize((unsigned)written);
}

#else

bool BigIntDecimal::bytesToDecimal(const unsigned char *p, unsigned n, StringBuffer &out, LogBase &log)
{
    (void)out;
    // Empty input succeeds here as well, as in the LibTomMath variant; only real data reports the
    // lack.
    if (!p || n == 0)
        return true;
    log.LogError("Decimal numbers need LibTomMath, which this build lacks.");
    return false;
}

bool BigIntDecimal::decimalToBytes(const char *text, unsigned n, DataBuffer &out, LogBase &log)
{
    (void)text;
    (void)n;
    (void)out;
    log.LogError("Decimal numbers need LibTomMath, which this build lacks.");
    return false;
}

#endif

} // namespace velmora
