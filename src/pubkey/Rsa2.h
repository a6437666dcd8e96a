// Rsa2: the static RSA operations. Key generation, completion of a private key from its
// primes, key checks and comparison, the RSA primitive (by the Chinese remainder theorem for
// the private key, blinded, its result checked against the public key before it leaves), its
// variant for signatures written byte-reversed by CryptoAPI, the SSH fingerprint, and the
// signatures over a hash: PKCS#1 v1.5 with a DigestInfo, PSS, the bare type-1 form of TLS 1.0
// and 1.1, the SSH form, and raw sign / unsign.
//
// Key choice: 0 the public exponent, 1 the private key. Verifiers with a verified flag return
// true when the check could be carried out (a well-formed signature over other data gives
// true with verified false) and false for malformed input; the PSS verifiers return true
// exactly for a valid signature. No state, no locks (the blinding pair lives in the key).
#pragma once

namespace velmora {

class DataBuffer;
class StringBuffer;
class XString;
class LogBase;
class mp_int;
class rsa_key;

class Rsa2 {
public:
    Rsa2() {}
    ~Rsa2() {}

    // ---- keys ----
    // A private key of exactly bits bits (512..8192) with odd e > 2: p and q of bits / 2
    // and bits - bits / 2 bits, |p - q| > 2^(bits/2 - 100), n of exactly the asked length.
    static bool make_key_bits(int bits, long e, rsa_key &out, LogBase &log);
    // The byte-count form: a modulus of exactly 8 x bytes bits (64..1024 bytes); a size that
    // is not a whole number of bytes goes through make_key_bits.
    static bool make_key(int bytes, long e, rsa_key &out, LogBase &log);
    // A random prime of exactly |size| bytes, top two bits set; negative size: 3 mod 4.
    static bool rand_prime(mp_int &out, long size, LogBase &log);
    // Fills every number of out from p, q and e (d modulo (p-1)(q-1)); always true.
    static bool derive_key(mp_int &p, mp_int &q, long e, rsa_key &out, LogBase &log);
    // The same with d modulo lcm(p-1, q-1).
    static bool derive_key_old(mp_int &p, mp_int &q, long e, rsa_key &out, LogBase &log);
    static bool calc_dq_dq(mp_int &p, mp_int &q, long e, mp_int &d, mp_int &qInv, rsa_key &out);
    static bool verifyPrime(rsa_key &key, LogBase &log);
    // Consistency of a private key: p and q prime, n = pq, e·d ≡ 1 modulo p-1 and q-1 (d
    // taken modulo (p-1)(q-1) or lcm(p-1, q-1)), dP, dQ and qInv. A public key passes.
    static bool verify_key(rsa_key &key, LogBase &log);
    // The arithmetic part of verify_key (no primality test), cheap enough for every load of
    // a private key; each inconsistent number is named in the log.
    static bool checkPrivateConsistency(rsa_key &key, LogBase &log);
    static bool key_equals(rsa_key &a, rsa_key &b);
    static bool key_equals_withLogging(rsa_key &a, rsa_key &b, LogBase &log);

    // ---- the primitive ----
    // x^e mod n or (CRT, blinded, checked) x^d mod n of the big-endian input; the result is
    // appended to out (left-padded to the input's length when zeroExtend is set and the input
    // has the modulus length).
    static bool exptmod(const unsigned char *in, unsigned inLen, int keyChoice, rsa_key &key, bool zeroExtend,
                        DataBuffer &out, LogBase &log);
    // exptmod, retried on the byte-reversed input when it fails; out is replaced.
    static bool exptMod_forSig(const unsigned char *in, unsigned inLen, rsa_key &key, int keyChoice, bool zeroExtend,
                               DataBuffer &out, LogBase &log, bool &reversed);
    // "ssh-rsa <bits> <md5 hex pairs joined by ':'>".
    static bool calc_fingerprint(rsa_key &key, StringBuffer &out, LogBase &log);

    // ---- signatures ----
    // padding 1 PKCS#1 v1.5, 3 PSS. The signature always has the modulus length.
    static bool padAndSignHash(const unsigned char *hash, unsigned hashLen, int padding, int hashId, int saltLen,
                               rsa_key &key, int keyChoice, bool zeroExtend, DataBuffer &out, LogBase &log);
    static bool verifyHash(const unsigned char *sig, unsigned sigLen, const unsigned char *hash, unsigned hashLen,
                           int hashId, int padding, int mgfHashId, bool &verified, rsa_key &key, int keyChoice,
                           LogBase &log);
    static bool verifyHashExt(const unsigned char *sig, unsigned sigLen, const unsigned char *hash, unsigned hashLen,
                              int hashId, int padding, int mgfHashId, bool &verified, rsa_key &key, int keyChoice,
                              bool quiet, bool &softFailure, LogBase &log);
    static bool signPss(const unsigned char *hash, unsigned hashLen, rsa_key &key, int hashId, int saltLen,
                        DataBuffer &out, LogBase &log);
    static bool verifyRsaPss(const unsigned char *sig, unsigned sigLen, const unsigned char *hash, unsigned hashLen,
                             int hashId, int mgfHashId, rsa_key &key, LogBase &log);
    static bool signSslSig(const unsigned char *data, unsigned dataLen, rsa_key &key, DataBuffer &out, LogBase &log);
    static bool verifySslSig(const unsigned char *sig, unsigned sigLen, const unsigned char *data, unsigned dataLen,
                             bool &verified, rsa_key &key, LogBase &log);
    static bool unsignSslSig(const unsigned char *sig, unsigned sigLen, const unsigned char *hash, unsigned hashLen,
                             rsa_key &key, int padding, int hashId, DataBuffer &out, LogBase &log);
    // SSH (rsa-sha2-256, rsa-sha2-512, ssh-rsa): the DigestInfo must name a hash whose
    // digest has the given hash's length.
    static bool verifyHashSsh(const unsigned char *sig, unsigned sigLen, const unsigned char *hash, unsigned hashLen,
                              bool &verified, rsa_key &key, LogBase &log);
    static bool openSslPadAndSignHash(const unsigned char *data, unsigned dataLen, rsa_key &key, int keyChoice,
                                      bool zeroExtend, DataBuffer &out, LogBase &log);
    static bool openSslUnsign(const unsigned char *sig, unsigned sigLen, DataBuffer &out, rsa_key &key, int keyChoice,
                              LogBase &log);

    // ---- encryption ----
    // padding 2 is OAEP (label, OAEP hash, MGF1 hash), any other value PKCS#1 v1.5 type 2;
    // keyChoice 0 the public exponent, 1 the private key. bigEndian false puts the result in
    // the 4-byte-group order. The k-byte ciphertext is appended to out.
    static bool padAndEncrypt(const unsigned char *msg, unsigned msgLen, const unsigned char *label,
                              unsigned labelLen, int oaepHash, int mgfHash, int padding, rsa_key &key, int keyChoice,
                              bool bigEndian, DataBuffer &out, LogBase &log);
    // The inverse; raw gives the whole decrypted block. Every padding failure is the one error
    // of its padding, found without early exits; the decrypted block is never logged. flag is
    // set false on the v1.5 path.
    static bool decryptAndUnpad(const unsigned char *ct, unsigned ctLen, const unsigned char *label,
                                unsigned labelLen, int oaepHash, int mgfHash, int padding, bool raw, rsa_key &key,
                                int keyChoice, bool bigEndian, bool &flag, DataBuffer &out, LogBase &log);
    static bool simpleRsaEncrypt(DataBuffer &keyDer, int oaepHash, int mgfHash, bool usePkcs15, DataBuffer &in,
                                 DataBuffer &out, LogBase &log);
    static bool simpleRsaDecrypt(DataBuffer &keyDer, bool useOaep, int oaepHash, int mgfHash,
                                 const unsigned char *label, unsigned labelLen, DataBuffer &in, DataBuffer &out,
                                 LogBase &log);

    // The DER DigestInfo of a hash (v1.5 signatures); false for a hash without an OID or a
    // digest of the wrong length. withNull false gives the form without the NULL parameters.
    static bool buildDigestInfo(int hashId, const unsigned char *hash, unsigned hashLen, bool withNull,
                                DataBuffer &out);

    // Strong-name key file (CryptoAPI PRIVATEKEYBLOB) to the private XML form.
    static bool snkToXml(XString &path, StringBuffer &xmlOut, LogBase &log);

private:
    static bool publicOp(const mp_int &x, rsa_key &key, mp_int &y);
    static bool privateCrt(const mp_int &x, rsa_key &key, mp_int &y, LogBase &log);
};

// Appends the number as an SSH mpint (4-byte length, minimal positive form; zero as 00).
bool _add_mpint(const mp_int &m, DataBuffer &out);

} // namespace velmora
