// rsa_key: lifecycle, sizes and the blinding state. The encodings are in RsaKeyFormats.cpp.
#include "pubkey/RsaKey.h"

#include <new>

namespace velmora {

rsa_key::rsa_key() : m_modulusBitLen(0), m_isPrivate(0), m_blindReady(false), m_montReady(false), m_montRho(0) {}

rsa_key::~rsa_key() {}

// A failed allocation gives null instead of an exception, so callers must check the result.
rsa_key *rsa_key::createNewObject() { return new (std::nothrow) rsa_key(); }

void rsa_key::clearRsaKey()
{
    m_modulusBitLen = 0;
    m_isPrivate = 0;
    mp_int *nums[] = {&e, &n, &d, &p, &q, &dP, &dQ, &qInv};
    for (mp_int *m : nums) {
        // Overwrite the digits in place before zeroing the number.
        mp_int fresh;
        // The old digits move into `fresh`, whose destructor releases them at the end of each
        // pass.
        VelmoraMp::mp_exch(*m, fresh);
    }
    resetBlinding();
    clearKeyBase();
}

bool rsa_key::copyFromRsaKey(const rsa_key &src)
{
    if (&src == this) return true;
    m_modulusBitLen = src.m_modulusBitLen;
    m_isPrivate = src.m_isPrivate;
    // The chain stops at the first copy that fails, so after a false return the numbers are a mix
    // of old and new.
    bool ok = VelmoraMp::mp_copy(src.e, e) == 0 && VelmoraMp::mp_copy(src.n, n) == 0 &&
              VelmoraMp::mp_copy(src.d, d) == 0 && VelmoraMp::mp_copy(src.p, p) == 0 &&
              VelmoraMp::mp_copy(src.q, q) == 0 && VelmoraMp::mp_copy(src.dP, dP) == 0 &&
              VelmoraMp::mp_copy(src.dQ, dQ) == 0 && VelmoraMp::mp_copy(src.qInv, qInv) == 0;
    // The cached blinding pair was computed for the previous n and e and would give wrong results
    // with the new ones.
    resetBlinding();
    copyFromKeyBase(src);
    return ok;
}

int rsa_key::get_ModulusBitLen() const
{
    return m_modulusBitLen != 0 ? m_modulusBitLen : VelmoraMp::mp_count_bits(n);
}

// Rounds up: 2048 bits give 256 bytes, 2049 give 257.
unsigned rsa_key::get_ModulusByteLen() const { return ((unsigned)get_ModulusBitLen() + 7) / 8; }

void rsa_key::resetBlinding()
{
    CritSecExitor lock(m_blindLock);
    m_blindReady = false;
    m_montReady = false;
    mp_int a, b;
    // `a` and `b` are destroyed before `lock`, so the old pair is released while the lock is still
    // held.
    VelmoraMp::mp_exch(m_blindA, a);
    VelmoraMp::mp_exch(m_blindAinv, b);
}

} // namespace velmora
