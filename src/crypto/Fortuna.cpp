// The Fortuna generator (see Fortuna.h).
#include "crypto/Fortuna.h"

#include <cstring>
#include <new>

#include "crypto/Sha2.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/StringBuffer.h"

namespace velmora {

namespace {
// Entropy a fresh generator must take in before its first output.
const uint64_t kMinSeedBytes = 16;
// Blocks generated per batch of a read (1 KiB), encrypted in one call.
const unsigned int kBatchBlocks = 64;
} // namespace

// Pools stay null until entropy reaches them. The zero key is loaded just to give m_aes a valid
// key; m_seeded keeps readRaw from producing output with it.
_vmPrngFortuna::_vmPrngFortuna()
    : m_poolIndex(0), m_pool0Len(0), m_readCount(0), m_reseedCount(0), m_absorbed(0), m_seeded(false)
{
    for (int i = 0; i < 32; ++i) {
        m_pools[i] = nullptr;
        m_poolFresh[i] = 0;
    }
    memset(m_key, 0, sizeof(m_key));
    memset(m_counter, 0, sizeof(m_counter));
    m_aes.setRawKey(m_key, 32);
}

_vmPrngFortuna::~_vmPrngFortuna()
{
    CritSecExitor lock(this);
    deletePools();
    DataBuffer::secureZero(m_key, sizeof(m_key));
    DataBuffer::secureZero(m_counter, sizeof(m_counter));
}

_vmPrngFortuna *_vmPrngFortuna::createNewObject() { return new (std::nothrow) _vmPrngFortuna(); }

void _vmPrngFortuna::deletePools()
{
    for (int i = 0; i < 32; ++i) {
        delete m_pools[i];
        m_pools[i] = nullptr;
        m_poolFresh[i] = 0;
    }
}

void _vmPrngFortuna::getCounter(unsigned char out[16]) const { memcpy(out, m_counter, 16); }

// Little-endian increment: byte 0 is the lowest, and the loop goes on only while a byte wraps to
// 0, so FF 00 becomes 00 01.
void _vmPrngFortuna::incrementCounter()
{
    for (int i = 0; i < 16; ++i) {
        if (++m_counter[i] != 0) break;
    }
}

// Has to follow every change of m_key; until then m_aes still encrypts under the previous key.
bool _vmPrngFortuna::resetAes(LogBase &)
{
    return m_aes.setRawKey(m_key, 32);
}

// Back to the unseeded state: collected entropy is dropped, and reads are refused until enough has
// been absorbed again.
bool _vmPrngFortuna::prng_start(LogBase &log)
{
    CritSecExitor lock(this);
    deletePools();
    m_readCount = 0;
    m_poolIndex = 0;
    m_pool0Len = 0;
    m_reseedCount = 0;
    m_absorbed = 0;
    m_seeded = false;
    DataBuffer::secureZero(m_key, sizeof(m_key));
    resetAes(log);
    memset(m_counter, 0, sizeof(m_counter));
    return true;
}

bool _vmPrngFortuna::prng_addEntropy(const unsigned char *data, unsigned int n, LogBase &log)
{
    if (!data || n == 0) return true;
    LogContextExitor ctx(log, "fortunaAddEntropy");
    CritSecExitor lock(this);
    // Bytes past the 32nd are ignored, so a caller with more has to split them, as
    // prng_importEntropy does.
    const unsigned int m = n < 32 ? n : 32;
    if (m_poolIndex > 31) m_poolIndex = 0;
    _vmSha2 *&pool = m_pools[m_poolIndex];
    if (!pool) {
        pool = _vmSha2::createSha256();
        if (!pool) {
            log.LogError("Failed to create an entropy pool.");
            return false;
        }
    }
    // The length byte frames each event, so "ab" then "c" hashes differently from "a" then "bc".
    const unsigned char head[2] = {0, (unsigned char)m};
    pool->AddData(head, 2);
    pool->AddData(data, m);
    m_poolFresh[m_poolIndex] += m;
    // Events go round the 32 pools in turn. Only pool 0 counts towards the early reseed in
    // readRaw: from a fresh start with 32-byte events it reaches 64 bytes at the 33rd event.
    if (m_poolIndex == 0) {
        m_pool0Len += m;
        m_poolIndex = 1;
    } else {
        m_poolIndex = (m_poolIndex + 1) % 32;
    }
    return true;
}

// Derives a new key from the old one and the digests of the pools that are due. Callers hold the
// lock. Success does not mean the generator is seeded.
bool _vmPrngFortuna::reseed(LogBase &log)
{
    LogContextExitor ctx(log, "fortunaReseed");
    m_reseedCount += 1;
    _vmSha2 *h = _vmSha2::createSha256();
    if (!h) return false;
    h->AddData(m_key, 32);
    unsigned char d[32];
    for (unsigned int x = 0; x < 32; ++x) {
        // Pool x takes part when 2^x divides the reseed count: count 1 uses pool 0, count 4 uses
        // pools 0, 1 and 2. Higher pools thus gather entropy for longer.
        if (x >= 1 && ((m_reseedCount >> (x - 1)) & 1) != 0) break;
        _vmSha2 *pool = m_pools[x];
        if (!pool) continue;
        pool->FinalDigest(d);
        h->AddData(d, 32);
        // Fed back so that the pool's later digests still depend on what it has collected so far.
        pool->AddData(d, 32);
        // Clearing the fresh count credits each byte once. With 8 bytes in each of pools 0 and 1,
        // the first reseed absorbs 8 and the second reaches 16, which sets m_seeded.
        m_absorbed += m_poolFresh[x];
        m_poolFresh[x] = 0;
    }
    h->FinalDigest(m_key);
    delete h;
    DataBuffer::secureZero(d, sizeof(d));
    resetAes(log);
    incrementCounter();
    m_pool0Len = 0;
    m_readCount = 0;
    if (m_absorbed >= kMinSeedBytes) m_seeded = true;
    return true;
}

bool _vmPrngFortuna::prng_ready(LogBase &log)
{
    CritSecExitor lock(this);
    return reseed(log);
}

// Encrypts successive counter values, which amounts to counter mode. Callers hold the lock and
// provide 16 * count bytes at out.
void _vmPrngFortuna::generateBlocks(unsigned char *out, unsigned int count)
{
    unsigned char ctrs[kBatchBlocks * 16];
    while (count > 0) {
        const unsigned int k = count < kBatchBlocks ? count : kBatchBlocks;
        for (unsigned int i = 0; i < k; ++i) {
            memcpy(ctrs + 16 * i, m_counter, 16);
            incrementCounter();
        }
        m_aes.bulkBlocks(_vmCrypt::kBulkEcbEncrypt, nullptr, ctrs, out, k);
        out += 16 * k;
        count -= k;
    }
    DataBuffer::secureZero(ctrs, sizeof(ctrs));
}

// Mixes a seed straight into the key, past the pools. The old key is hashed in as well, so a poor
// seed does not discard what the key already held. Without countAsEntropy the key changes but the
// seed brings the generator no closer to being seeded.
bool _vmPrngFortuna::reseedWith(const unsigned char *seed, unsigned int n, bool countAsEntropy, LogBase &log)
{
    CritSecExitor lock(this);
    _vmSha2 *h = _vmSha2::createSha256();
    if (!h) {
        log.LogError("Reseed failed.");
        return false;
    }
    unsigned char d[32];
    h->AddData(seed, n);
    h->FinalDigest(d);
    h->AddData(m_key, 32);
    h->AddData(d, 32);
    h->FinalDigest(m_key);
    delete h;
    DataBuffer::secureZero(d, sizeof(d));
    resetAes(log);
    incrementCounter();
    if (countAsEntropy) {
        m_absorbed += n;
        if (m_absorbed >= kMinSeedBytes) m_seeded = true;
    }
    return true;
}

bool _vmPrngFortuna::readRaw(unsigned int n, unsigned char *out, LogBase &log)
{
    if (n == 0) return true;
    if (!out) return false;
    CritSecExitor lock(this);
    m_readCount += 1;
    // Comes before the seeded check because this reseed may be what seeds the generator. Refused
    // reads count too, so the tenth attempt reseeds even when pool 0 holds little.
    if (m_readCount >= 10 || m_pool0Len >= 64) {
        if (!reseed(log)) {
            log.LogError("Reseed failed.");
            return false;
        }
    }
    if (!m_seeded) {
        log.LogError("Fortuna generator is not seeded.");
        return false;
    }
    // For n = 40 this gives 2 whole blocks and 8 bytes of a third, whose rest is discarded; with
    // the 2 key blocks the counter moves on by 5.
    const unsigned int whole = n / 16;
    const unsigned int rem = n % 16;
    if (whole) generateBlocks(out, whole);
    unsigned char block[32];
    if (rem) {
        generateBlocks(block, 1);
        memcpy(out + 16 * whole, block, rem);
    }
    // New key from the next two counter blocks: the bytes just produced cannot be recomputed.
    generateBlocks(block, 2);
    memcpy(m_key, block, 32);
    resetAes(log);
    DataBuffer::secureZero(block, sizeof(block));
    return true;
}

bool _vmPrngFortuna::prng_read(unsigned int n, DataBuffer &out, LogBase &log)
{
    if (n == 0) return true;
    CritSecExitor lock(this);
    // Refuse before taking memory, so that an unseeded read appends nothing.
    unsigned char *p = out.getAppendPtr(n);
    if (!p) {
        log.LogError("Failed to allocate memory for random bytes.");
        return false;
    }
    if (!readRaw(n, p, log)) return false;
    // The size grows only once the bytes are written, so a failed read adds none to out.
    return out.addToSize(n);
}

bool _vmPrngFortuna::prng_importEntropy(const StringBuffer &base64, LogBase &log)
{
    DataBuffer bytes;
    bytes.setSecure(true);
    bytes.appendEncoded(base64.getString(), "base64");
    const unsigned char *p = bytes.getData2();
    unsigned int left = bytes.getSize();
    // Takes at most 32 pieces of 32 bytes and drops a shorter tail: 100 bytes give 3 pieces, and 4
    // are left out. The pieces only enter the pools; a reseed must still absorb them.
    for (int piece = 0; piece < 32 && left >= 32; ++piece) {
        if (!prng_addEntropy(p, 32, log)) return false;
        p += 32;
        left -= 32;
    }
    return true;
}

// Writes one 32-byte digest per pool in use, lowest index first, in the piece size
// prng_importEntropy expects. With no pool in use it succeeds and leaves out empty.
bool _vmPrngFortuna::prng_exportEntropy(StringBuffer &out, LogBase &log)
{
    out.clear();
    DataBuffer digests;
    digests.setSecure(true);
    unsigned char d[32];
    for (int i = 0; i < 32; ++i) {
        _vmSha2 *pool = m_pools[i];
        if (!pool) continue;
        pool->FinalDigest(d);
        // Moves the pool on from the state whose digest has just been exported; m_poolFresh stays,
        // so the bytes still count at the next reseed.
        pool->AddData(d, 32);
        if (!digests.append(d, 32)) {
            DataBuffer::secureZero(d, sizeof(d));
            log.LogError("Failed to collect the pool digests.");
            return false;
        }
    }
    DataBuffer::secureZero(d, sizeof(d));
    if (digests.getSize() == 0) return true;
    return digests.encodeDB("base64", out);
}

} // namespace velmora
