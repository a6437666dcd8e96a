// Fixed-width, constant-time arithmetic of P-256 (secp256r1): field elements on four 64-bit
// limbs in Montgomery form (p = -1 mod 2^64, so each reduction step needs no extra product),
// the complete projective formulas for a = -3 and a fixed 4-bit window scalar multiplication.
// The big-integer ladder of the other curves hands P-256 products to it; results are the
// same affine points.
#pragma once

#include "pubkey/VelmoraMp.h"

namespace velmora {

class _vmEccCurve;
class _vmUnsigned256;

// Big integers and 256-bit values. mp_int_to_uint256 fails (out untouched) for a negative
// value or one of more than 32 bytes.
bool mp_int_to_uint256(const mp_int &m, _vmUnsigned256 &out);
bool uint256_to_mp_int(const _vmUnsigned256 &v, mp_int &out);

// R = k*P in ordinary affine form (z = 1, or z = 0 for the point at infinity); P affine with
// z = 1 and 0 <= k < n. false when a value does not fit 256 bits.
bool p256MultiplyPoint(const mp_int &k, const mp_int &px, const mp_int &py, const _vmEccCurve &c, mp_int &rx,
                       mp_int &ry, mp_int &rz);
// R = kA*A + kB*B in ordinary affine form (ECDSA verification).
bool p256MultiplyAdd(const mp_int &kA, const mp_int &ax, const mp_int &ay, const mp_int &kB, const mp_int &bx,
                     const mp_int &by, const _vmEccCurve &c, mp_int &rx, mp_int &ry, mp_int &rz);

} // namespace velmora
