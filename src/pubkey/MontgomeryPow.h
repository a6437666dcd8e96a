// Modular exponentiation on fixed-width 64-bit limbs for the RSA private-key halves of a
// 2048-bit CRT key (p and q of 1024 bits): about a quarter faster there than the general
// big-integer library, whose 60-bit digits need 18 words for 1024 bits.
//
// The numbers are 16 64-bit limbs, least significant first, with products through unsigned
// __int128. Multiplications and squarings are Montgomery products by product scanning (each
// column summed into a three-limb accumulator, the reduction interleaved column by column;
// a square takes each cross product once). The exponent is read in fixed 5-bit windows: every
// window costs five squarings and one multiplication whatever its bits. At 1536 and 2048 bits
// the general library was measured faster, so those sizes stay with it.
//
// Only 1024-bit odd moduli are taken; for anything else powModOdd returns false without
// writing and the caller uses the general exponentiation. No state, no locks; the buffers
// that held the exponent, the base and its powers are wiped.
#pragma once

namespace velmora {

class mp_int;

class MontgomeryPow {
public:
    // y = g^x mod m for an odd m of exactly 1024 bits, 0 <= g < m and 0 <= x < 2^1024.
    // False (y untouched) when m does not qualify or memory fails; the result is
    // then to be computed another way.
    static bool powModOdd(const mp_int &g, const mp_int &x, const mp_int &m, mp_int &y);

    // True when powModOdd takes this modulus.
    static bool accepts(const mp_int &m);
};

} // namespace velmora
