// Algorithm identifiers of the library and their names.
//
// Below the API, hash, cipher and MAC algorithms are named by small signed integers. The
// protocol and container code turns the names that applications give into identifiers, and
// identifiers back into names (for properties and logs) and OIDs (Hash.h, _vmHash).
//
// Hash identifiers (digest length in bytes):
//    1 SHA-1 (20)      2 SHA-384 (48)     3 SHA-512 (64)      4 MD2 (16)       5 MD5 (16)
//    6 HAVAL (name only, no algorithm)    7 SHA-256 (32)      8 MD4 (16)
//    9 RIPEMD-128 (16) 10 RIPEMD-160 (20) 11 RIPEMD-256 (32)  12 RIPEMD-320 (40)
//   13 GOST R 34.11-94 (name and OID only, no algorithm)
//   15 SHA-1 cut to its first 12 bytes   16 "ssl_shamd5" (name only)
//   17 SHA-256 tree hash in 1 MiB leaves  18 combination of SHA-256 tree-hash leaves
//   19 SHA3-224 (28)  20 SHA3-256 (32)   21 SHA3-384 (48)    22 SHA3-512 (64)
// An identifier without an algorithm of its own (6, 13, 16, 0, 14, negative, above 22) is
// an error wherever a digest is asked for: nothing is hashed with a substitute.
//
// Cipher identifiers: 1 "pki" (a scheme, no cipher), 2 "aes", 3 "blowfish_old", 4 "twofish",
// 5 "none", 6 "blowfish", 7 "des" (DES or triple DES by key length), 8 "rc2", 9 "arc4",
// 10 "pbes1", 11 "pbes2", 12 "chacha"; 444 (ChaCha20) and 777 (triple DES) are chosen by code
// and have no name. MAC identifiers: 1 "hmac", 2 "poly1305", 3 "umac".
//
// Names are compared as bytes of 8-bit text (UTF-8 or ANSI, as the caller holds them).
#pragma once

namespace velmora {

class StringBuffer;

// Hash identifiers.
struct HashAlg {
    static const int kSha1 = 1;
    static const int kSha384 = 2;
    static const int kSha512 = 3;
    static const int kMd2 = 4;
    static const int kMd5 = 5;
    static const int kHaval = 6;
    static const int kSha256 = 7;
    static const int kMd4 = 8;
    static const int kRipemd128 = 9;
    static const int kRipemd160 = 10;
    static const int kRipemd256 = 11;
    static const int kRipemd320 = 12;
    static const int kGost = 13;
    static const int kSha1_96 = 15;
    static const int kSslShaMd5 = 16;
    static const int kSha256TreeHash = 17;
    static const int kSha256TreeCombine = 18;
    static const int kSha3_224 = 19;
    static const int kSha3_256 = 20;
    static const int kSha3_384 = 21;
    static const int kSha3_512 = 22;
};

// Cipher identifiers.
struct CipherAlg {
    static const int kPki = 1;
    static const int kAes = 2;
    static const int kBlowfishOld = 3;
    static const int kTwofish = 4;
    static const int kNone = 5;
    static const int kBlowfish = 6;
    static const int kDes = 7;
    static const int kRc2 = 8;
    static const int kArc4 = 9;
    static const int kPbes1 = 10;
    static const int kPbes2 = 11;
    static const int kChaCha = 12;
    static const int kChaCha20Unnamed = 444;
    static const int kTripleDesUnnamed = 777;
};

// MAC identifiers.
struct MacAlg {
    static const int kHmac = 1;
    static const int kPoly1305 = 2;
    static const int kUmac = 3;
};

// Conversions between identifiers and lower-case names. All static, no shared state.
class CryptDefs {
public:
    // Appends the lower-case hash name ("sha1", "sha384", ..., "GOST R 34.11-94",
    // "sha256-tree-hash", "sha3-224", ...) and returns true. For an identifier without a
    // lower-case name (15, 16 and every unknown one) appends nothing and returns false.
    static bool hashAlg_intToStr(int hashId, StringBuffer &out);

    // Strict hash-name parser (MIME/e-mail signing properties, PKCS code): after removing
    // '-', trimming and lower-casing, "sha1", "sha256", "sha384", "sha512", "md2", "md4",
    // "md5", "ripemd128".."ripemd320" and "haval" must match exactly; a name containing
    // "sha3" (other than as the start of "sha384") is SHA3 by its size (256, 384, 512, 224;
    // SHA3-256 without one); containing "gost", "sha256treehash" or "sha256treecombine"
    // (any case) gives 13, 17 or 18. Returns 0 for a name that matches nothing, 1 (SHA-1)
    // for a null or blank name.
    static int hashAlg_strToInt(const char *name);

    // Appends the cipher name and returns true; false, appending nothing, for identifiers
    // without a name (444 and 777 included).
    static bool encryptAlg_intToStr(int cipherId, StringBuffer &out);

    // Cipher-name parser. *known (when given) is set true, and false when nothing matched;
    // the result is then 2 (AES). After removing '-', trimming and lower-casing: "aes" or a
    // name beginning "rijn"/"rjin" 2; "blowfish" and "blowfish2" 6; "pbes1" 10; "pbes2" 11;
    // "twofish" 4; "des", "3des", "tripledes", "tdes" 7; "rc2" 8; beginning "chacha" 12;
    // containing "rc4" or "arcfour" 9; "pki" 1; "none" 5; "blowfish_old" 3.
    static int encryptAlg_strToInt(const char *name, bool *known);

    // Appends "poly1305" for 2, "umac" for 3 and "hmac" for anything else; always true.
    static bool macAlg_intToStr(int macId, StringBuffer &out);
    // After removing '-', trimming and lower-casing: "hmac" 1, beginning "poly" 2, "umac" 3,
    // anything else 1.
    static int macAlg_strToInt(const char *name);
};

} // namespace velmora
