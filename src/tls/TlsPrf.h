// The pseudo-random functions and fixed-formula derivations of SSL 3.0 to TLS 1.2:
//   - the TLS 1.0/1.1 PRF (RFC 2246 section 5: P_MD5 over the first half of the secret XORed
//     with P_SHA-1 over the second half, the halves overlapping by one byte for an odd length);
//   - the TLS 1.2 PRF (RFC 5246 section 5: P_SHA256, or P_SHA384 for the suites whose PRF hash
//     is SHA-384);
//   - the SSL 3.0 master secret, key block and Finished hash (RFC 6101 sections 6.1, 6.2.2 and
//     5.6.9), built from MD5 and SHA-1.
//
// Input limit of the PRFs: A(i), the label and the seed share one 128-byte work area, so when
// hash length + label length + seed length exceeds 128 (20 counts as the hash length of the
// TLS 1.0/1.1 PRF) the PRF fails and writes nothing. Every label and seed of the handshake fits.
//
// All operations are static, keep no state and wipe their temporaries.
#pragma once

namespace velmora {

class DataBuffer;

// Wipes a stack area holding key material when the scope ends.
class TlsWipeOnExit {
public:
    TlsWipeOnExit(void *p, unsigned int n) : m_p(p), m_n(n) {}
    ~TlsWipeOnExit();

private:
    void *m_p;
    unsigned int m_n;
    TlsWipeOnExit(const TlsWipeOnExit &) = delete;
    TlsWipeOnExit &operator=(const TlsWipeOnExit &) = delete;
};

class TlsPrf {
public:
    // Size of the shared work area of A(i), label and seed.
    static const unsigned int kWorkArea = 128;
    // PRF hash value of a cipher suite that selects SHA-384 (any other value means SHA-256).
    static const int kPrfSha384 = 2;

    // P_hash (RFC 2246 section 5) with the HMAC of hashId (5 MD5, 1 SHA-1, 7 SHA-256,
    // 2 SHA-384) over label || seed, outLen bytes into out. False (nothing written) past the
    // work area, for a null output, or when the hash has no HMAC.
    static bool pHash(int hashId, const unsigned char *secret, unsigned int secretLen, const char *label,
                      const unsigned char *seed, unsigned int seedLen, unsigned char *out, unsigned int outLen);

    // TLS 1.0 and 1.1 PRF (MD5 and SHA-1).
    static bool tls1Prf(const unsigned char *secret, unsigned int secretLen, const char *label,
                        const unsigned char *seed, unsigned int seedLen, unsigned char *out, unsigned int outLen);
    // TLS 1.2 PRF: SHA-384 when prfHash is kPrfSha384, else SHA-256.
    static bool tls12Prf(int prfHash, const unsigned char *secret, unsigned int secretLen, const char *label,
                         const unsigned char *seed, unsigned int seedLen, unsigned char *out, unsigned int outLen);
    // The PRF of a negotiated minor version: tls12Prf for 3 and above, tls1Prf below.
    static bool prfForVersion(int minor, int prfHash, const unsigned char *secret, unsigned int secretLen,
                              const char *label, const unsigned char *seed, unsigned int seedLen, unsigned char *out,
                              unsigned int outLen);

    // SSL 3.0 master secret: MD5(pre || SHA-1("A" || pre || cr || sr)) || ... "BB" ... "CCC";
    // 48 bytes into out. Both randoms are 32 bytes.
    static bool ssl3MasterSecret(const unsigned char *pre, unsigned int preLen, const unsigned char *clientRandom,
                                 const unsigned char *serverRandom, unsigned char *out48);
    // SSL 3.0 key block: round i (0..15) is MD5(master || SHA-1(i+1 copies of 'A'+i || master ||
    // sr || cr)); outLen (at most 256) bytes into out.
    static bool ssl3KeyBlock(const unsigned char *master48, const unsigned char *serverRandom,
                             const unsigned char *clientRandom, unsigned char *out, unsigned int outLen);
    // SSL 3.0 Finished hash: MD5(master || pad2*48 || MD5(msgs || sender || master || pad1*48))
    // || SHA-1(master || pad2*40 || SHA-1(msgs || sender || master || pad1*40)); 36 bytes.
    // sender is "CLNT" or "SRVR" (4 bytes).
    static bool ssl3FinishedHash(const unsigned char *msgs, unsigned int msgsLen, const char *sender,
                                 const unsigned char *master48, unsigned char *out36);

    // MD5(data) || SHA-1(data): the 36-byte transcript hash of TLS 1.0 and 1.1.
    static bool md5Sha1(const unsigned char *data, unsigned int len, unsigned char *out36);
};

} // namespace velmora
