// VelmoraDh: the state of one finite-field Diffie-Hellman exchange (SSH fixed-group and
// group-exchange key exchanges, TLS DHE): the group (prime p, generator g), the private
// exponent x, the own public value E = g^x mod p and the shared secret K = f^x mod p.
//
// It offers the MODP groups of RFC 2409 and RFC 3526, a generator of new safe-prime groups and
// the TLS byte forms. The peer's public value f must satisfy 1 < f < p - 1 (RFC 4253 section
// 8); anything else is refused before the exponentiation. Every number is wiped when cleared
// and when the object is destroyed.
#pragma once

#include "foundation/VelmoraObject.h"
#include "pubkey/VelmoraBignum.h"

namespace velmora {

class DataBuffer;
class LogBase;
class ProgressMonitor;

class VelmoraDh : public VelmoraObject {
public:
    VelmoraDh();
    ~VelmoraDh() override;

    void dhClear(LogBase *log);
    // q = p >> 1 and its mask; false when p has fewer than 2 bits.
    bool dhInit();
    // Group 14 is the 2048-bit group, every other number the 1024-bit group 2.
    bool useOakleyGroup(int group, LogBase &log);
    // 1: 768 bits, 3: 1536, 4: 2048, 5: 3072, 6: 4096, 7: 6144, 8: 8192; any other: 1024.
    bool useKnownPrime(int index, LogBase &log);
    bool replacePG(VelmoraBignum &p, VelmoraBignum &g);
    bool replacePG_ssl(DataBuffer &p, DataBuffer &g, LogBase &log);
    bool getForTls(DataBuffer &pOut, DataBuffer &gOut, DataBuffer &eOut);
    // Draws x (nbits bits, or below q when nbits reaches the size of q) and computes E.
    bool create_E(unsigned nbits, LogBase &log);
    // K = f^x mod p; false when f is outside 2..p-2, or K is 0 or 1.
    bool find_K(VelmoraBignum &f);
    bool find_K(VelmoraBignum &f, LogBase &log);
    // A new group with a safe prime p = 2q + 1 of the given bit size; generator 2 or 5.
    bool genPG(int bits, int generator, ProgressMonitor *pm);

    VelmoraBignum m_g;
    VelmoraBignum m_p;
    VelmoraBignum m_q;
    VelmoraBignum m_qMask;
    VelmoraBignum m_x;
    VelmoraBignum m_e;
    VelmoraBignum m_k;

    static const char RFC2409_PRIME_768[];
    static const char P2[];
    static const char RFC3526_PRIME_1536[];
    static const char P14[];
    static const char RFC3526_PRIME_3072[];
    static const char RFC3526_PRIME_4096[];
    static const char RFC3526_PRIME_6144[];
    static const char RFC3526_PRIME_8192[];

private:
    bool setGroupHex(const char *primeHex);
};

} // namespace velmora
