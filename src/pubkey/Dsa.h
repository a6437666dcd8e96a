// _vmDsa: the DSA operations on a dsa_key (FIPS 186): parameter and key generation, the key
// check, signing and verifying a hash in the raw (r, s), DER (X.509, CMS, TLS) and SSH forms,
// and the SSH fingerprint.
//
// The per-signature secret k is drawn uniformly from 1 .. q-1 for the real size of q (any
// other distribution leaks the private key over many signatures), and generated private values
// lie in 1 .. q-1. The hash enters as its leftmost bits when it is longer than q.
#pragma once

#include "pubkey/DsaKey.h"

namespace velmora {

class DataBuffer;
class LogBase;
class StringBuffer;

class _vmDsa {
public:
    virtual ~_vmDsa() {}

    // New parameters and key; sizes in bytes (16 <= groupSize <= 511, groupSize < modulusSize,
    // modulusSize - groupSize <= 511).
    static bool make_key(int groupSize, int modulusSize, dsa_key &key, LogBase &log);
    // A new key for the p, q, g of a Dss-Parms DER.
    static bool make_key_from_params(DataBuffer &paramsDer, int groupSize, dsa_key &key, LogBase &log);
    static bool toKeyParams(DataBuffer &paramsDer, dsa_key &key, LogBase &log);
    static bool verify_key(dsa_key &key, LogBase &log);
    static bool set_key_hex(int groupSize, const char *p, const char *q, const char *g, const char *x, dsa_key &key,
                            LogBase &log);
    static bool set_pubkey_hex(int groupSize, const char *p, const char *q, const char *g, const char *y, dsa_key &key,
                               LogBase &log);

    static bool sign_hash_raw(const unsigned char *hash, unsigned len, mp_int &r, mp_int &s, dsa_key &key, LogBase &log);
    static bool sign_hash(const unsigned char *hash, unsigned len, dsa_key &key, DataBuffer &sigDer, LogBase &log);
    static bool hash_and_sign(const unsigned char *data, unsigned len, int hashAlg, dsa_key &key, DataBuffer &sigDer,
                              LogBase &log);
    static bool sign_hash_for_ssh(const unsigned char *hash, unsigned len, dsa_key &key, DataBuffer &sig, LogBase &log);

    // True when the check could be made; the outcome is in valid.
    static bool verify_hash_raw(const mp_int &r, const mp_int &s, const unsigned char *hash, unsigned len, dsa_key &key,
                                bool &valid, LogBase &log);
    static bool verify_hash(const unsigned char *sigDer, unsigned sigLen, const unsigned char *hash, unsigned hashLen,
                            dsa_key &key, bool &valid, LogBase &log);
    static bool hash_and_verify(const unsigned char *data, unsigned len, const unsigned char *sigDer, unsigned sigLen,
                                int hashAlg, dsa_key &key, bool &valid, LogBase &log);
    static bool dssVerifySig(dsa_key &key, const unsigned char *sig, unsigned sigLen, bool dataIsHash,
                             const unsigned char *data, unsigned dataLen, bool &valid, LogBase &log);
    // "ssh-dss <bits of p> <MD5 of the SSH blob as colon-joined hex>".
    static bool calc_fingerprint(dsa_key &key, StringBuffer &out);

    // The second XML form: <DSAKeyValue> with P, Q, G, Y and (unless publicOnly) X, each the
    // base64 of the number's minimal big-endian bytes.
    static bool keyToXml(dsa_key &key, bool publicOnly, StringBuffer &out, LogBase &log);
    static bool xmlToKey(const char *xml, dsa_key &key, LogBase &log);

    // Test hook: when set, receives every per-signature secret k (white-box tests only).
    static void (*s_nonceObserver)(const mp_int &k);
};

} // namespace velmora
