// Fixed-width scalar multiplication on the named prime curves (the NIST P curves, the
// brainpool curves and secp256k1, whose signing arithmetic modulo the order stays in its own
// constant-time code): Montgomery arithmetic on 64-bit limbs,
// complete projective formulas, constant-time 4-bit windows, and a precomputed table of the
// base point's multiples so that k*G needs no doublings. The curve's parameters are parsed
// once per process. Results are the same affine points the big-integer ladder gives.
#pragma once

#include "pubkey/VelmoraMp.h"

namespace velmora {

class _vmEccCurve;

// Whether the curve runs on the fixed-width code (a named prime curve, on a processor with
// the instructions the products use).
bool ecFixedSupports(const _vmEccCurve &c);

// R = k*P in ordinary affine form (z = 1, or x = y = z = 0 for the point at infinity); P is
// affine (z = 1) and 0 <= k < n. false when the curve is not supported or a value is out of
// range. When P is the curve's base point the precomputed table is used.
bool ecFixedMultiply(const _vmEccCurve &c, const mp_int &k, const mp_int &px, const mp_int &py, mp_int &rx,
                     mp_int &ry, mp_int &rz);

// R = kA*A + kB*B in ordinary affine form (ECDSA verification). Variable time: for public
// scalars and points only.
bool ecFixedMultiplyAdd(const _vmEccCurve &c, const mp_int &kA, const mp_int &ax, const mp_int &ay, const mp_int &kB,
                        const mp_int &bx, const mp_int &by, mp_int &rx, mp_int &ry, mp_int &rz);

// out = k^-1 mod n for 0 < k < n, in constant time (Fermat's little theorem over the group
// order). false when the curve is not supported or k is out of range.
bool ecFixedInvertScalar(const _vmEccCurve &c, const mp_int &k, mp_int &out);

// The two halves of an ECDSA signature on the fixed-width code, where it has them (P-256):
// r = x(k*G) mod n for 0 <= k < n (0 for k = 0), and s = (e + r*d) / k mod n for
// 0 < k, d, r < n and 0 <= e < 2^(64 limbs); constant time in k and d. false when the curve
// has no such code or a value is out of range (the caller computes the value itself then).
bool ecFixedSignR(const _vmEccCurve &c, const mp_int &k, mp_int &r);
bool ecFixedSignS(const _vmEccCurve &c, const mp_int &k, const mp_int &d, const mp_int &e, const mp_int &r, mp_int &s);

} // namespace velmora
