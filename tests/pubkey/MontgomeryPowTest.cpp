// The fixed-width exponentiation of 1024-bit CRT halves: the same numbers as the general
// big-integer exponentiation, and refusal of every modulus it does not take.
#include <gtest/gtest.h>

#include "pubkey/MontgomeryPow.h"
#include "pubkey/VelmoraMp.h"

using namespace velmora;
typedef VelmoraMp M;

namespace {

// A random odd modulus of exactly `bits` bits.
mp_int oddModulus(int bits)
{
    mp_int m;
    for (;;) {
        EXPECT_TRUE(M::generateRandomUnsigned(m, (unsigned)bits / 8));
        if (M::mp_count_bits(m) == bits && M::mp_isodd(m))
            return m;
    }
}

void expectSame(const mp_int &g, const mp_int &x, const mp_int &m)
{
    mp_int want, got;
    ASSERT_EQ(0, M::mp_exptmod(g, x, m, want));
    ASSERT_TRUE(MontgomeryPow::powModOdd(g, x, m, got));
    EXPECT_EQ(0, M::mp_cmp(want, got));
}

} // namespace

TEST(MontgomeryPow, AgreesWithGeneralExponentiation)
{
    for (int round = 0; round < 8; ++round) {
        const mp_int m = oddModulus(1024);
        for (int i = 0; i < 4; ++i) {
            mp_int g, x;
            ASSERT_TRUE(M::generateRandomBelow(g, m));
            ASSERT_TRUE(M::generateRandomBelow(x, m));
            expectSame(g, x, m);
        }
    }
}

TEST(MontgomeryPow, EdgeValues)
{
    const mp_int m = oddModulus(1024);
    mp_int zero, one, mMinus1, big, small;
    M::mp_set_int(one, 1);
    M::mp_sub_d(m, 1, mMinus1);
    // An exponent of all ones across 1024 bits, and a short one.
    M::mp_set_int(big, 1);
    M::mp_mul_2d(big, 1024, big);
    M::mp_sub_d(big, 1, big);
    M::mp_set_int(small, 65537);
    const mp_int *values[] = {&zero, &one, &mMinus1};
    const mp_int *exponents[] = {&zero, &one, &small, &mMinus1, &big};
    for (const mp_int *g : values)
        for (const mp_int *x : exponents)
            expectSame(*g, *x, m);
    // The largest 1024-bit odd modulus and the smallest.
    mp_int top, bottom, g;
    M::mp_set_int(top, 1);
    M::mp_mul_2d(top, 1024, top);
    M::mp_sub_d(top, 1, top);
    M::mp_set_int(bottom, 1);
    M::mp_mul_2d(bottom, 1023, bottom);
    M::mp_add_d(bottom, 1, bottom);
    for (const mp_int *mod : {&top, &bottom}) {
        ASSERT_TRUE(M::generateRandomBelow(g, *mod));
        expectSame(g, big, *mod);
        expectSame(g, small, *mod);
    }
}

TEST(MontgomeryPow, RefusesWhatItDoesNotTake)
{
    const mp_int m = oddModulus(1024);
    mp_int even, shorter, longer, g, x, y;
    M::mp_add_d(m, 1, even);
    shorter = oddModulus(1016);
    longer = oddModulus(2048);
    M::mp_set_int(g, 5);
    M::mp_set_int(x, 3);
    M::mp_set_int(y, 77);
    EXPECT_FALSE(MontgomeryPow::powModOdd(g, x, even, y));
    EXPECT_FALSE(MontgomeryPow::powModOdd(g, x, shorter, y));
    EXPECT_FALSE(MontgomeryPow::powModOdd(g, x, longer, y));
    // A base not below the modulus, and an exponent above 1024 bits.
    EXPECT_FALSE(MontgomeryPow::powModOdd(m, x, m, y));
    mp_int hugeX;
    M::mp_set_int(hugeX, 1);
    M::mp_mul_2d(hugeX, 1100, hugeX);
    EXPECT_FALSE(MontgomeryPow::powModOdd(g, hugeX, m, y));
    // y is left as it was.
    EXPECT_EQ(0, M::mp_cmp_d(y, 77));
    EXPECT_TRUE(MontgomeryPow::accepts(m));
    EXPECT_FALSE(MontgomeryPow::accepts(even));
}
