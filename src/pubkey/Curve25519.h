// Curve25519 arithmetic: X25519 key agreement (RFC 7748) and Ed25519 signatures (RFC 8032,
// pure Ed25519 with SHA-512).
//
// Everything works on fixed-size byte arrays on the stack; nothing allocates and nothing is
// logged. Field elements mod 2^255 - 19 are five 51-bit limbs in 64-bit words; scalars mod L
// are reduced by Barrett reduction on 64-bit words. Operations on secrets (the X25519 ladder,
// fixed-base multiplication, scalar arithmetic, canonical reduction) run in constant time: no
// branch and no table index depends on a secret. Point decoding and the double-scalar
// multiplication of verification are variable time and see public values only.
//
// Byte encodings are little-endian as in the RFCs: X25519 keys and secrets are 32 bytes; an
// Ed25519 seed is 32 bytes, a public key a 32-byte compressed point, a signature R || S (64
// bytes), and the signing key seed || public key (64 bytes).
#pragma once

namespace velmora {

class LogBase;

class _vmCurve25519b {
public:
    virtual ~_vmCurve25519b() {}

    // X25519 key pair from 32 random bytes: the private key is those bytes unchanged
    // (clamping applies at each use); the public key is X25519(private, 9). False when a
    // pointer is null.
    static bool genKeyAgreePair(const unsigned char *random32, unsigned char *pubOut32, unsigned char *privOut32,
                                LogBase &log);
    // X25519(private, peer). Bit 255 of the peer's u-coordinate is masked (RFC 7748 section 5).
    // False when a pointer is null or the shared secret is all zero (a peer point of small
    // order); the output is then zero.
    static bool genSharedSecret(const unsigned char *priv32, const unsigned char *peerPub32, unsigned char *secretOut32,
                                LogBase &log);
    // Ed25519 key pair from a seed: the private output receives the seed, the public output the
    // RFC 8032 public key. False when a pointer is null.
    static bool genKeyAgreePair2(const unsigned char *seed32, unsigned char *pubOut32, unsigned char *privOut32,
                                 LogBase &log);

    // The raw X25519 function (clamps the scalar, masks bit 255 of u).
    static void x25519(unsigned char *out32, const unsigned char *scalar32, const unsigned char *u32);
    // The Ed25519 public key of a seed.
    static void ed25519PublicKey(const unsigned char *seed32, unsigned char *pubOut32);
};

class _vmSignEd25519 {
public:
    virtual ~_vmSignEd25519() {}

    // Writes R || S || message (mlen + 64 bytes) to sm. The public key in bytes 32..63 of the
    // signing key must be the one derived from its seed: the signature always uses the derived
    // key, and a signing key whose stored public key differs is refused (false, sm zeroed over
    // the first 64 bytes, length 0), since a signature over a wrong public key reveals the
    // private scalar.
    static bool ed25519_sign(unsigned char *sm, unsigned long long *smlen, const unsigned char *m,
                             unsigned long long mlen, const unsigned char *sk64);
    // Verifies a signed message (signature || message). m must hold at least smlen bytes. On
    // success the message is moved to the front of m, the 64 bytes after it are zeroed and
    // *mlen is smlen - 64. On failure *mlen is all ones and the first smlen bytes of m are
    // zeroed. Rejects signatures shorter than 64 bytes, S >= L, and public keys that do not
    // decode.
    static bool ed25519_sign_open(unsigned char *m, unsigned long long *mlen, const unsigned char *sm,
                                  unsigned long long smlen, const unsigned char *pk32);

    // Detached forms of the same operations.
    static bool signDetached(unsigned char *sig64, const unsigned char *m, unsigned long long mlen,
                             const unsigned char *sk64);
    static bool verifyDetached(const unsigned char *sig64, const unsigned char *m, unsigned long long mlen,
                               const unsigned char *pk32);
};

// 0 when the two 32-byte arrays are equal, -1 otherwise; always reads all bytes.
int crypto_verify_32(const unsigned char *x, const unsigned char *y);

} // namespace velmora
