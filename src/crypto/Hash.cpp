// The hashing half of _vmHash, and the incremental digest by identifier (_vmDigestCtx).
#include "crypto/Hash.h"

#include <cstring>
#include <new>

#include "crypto/DigestCommon.h"
#include "crypto/DigestSource.h"
#include "foundation/DataBuffer.h"

namespace velmora {

using digest::secureZero;

namespace {

// Turns a hash identifier into a digest, in one call or incrementally. A single byte range goes
// through one switch straight to the digest class, while a list of pieces runs through
// _vmDigestCtx. That context builds the matching digest object inside its own fixed storage, or a
// heap TreeState for the two tree identifiers. It is driven as init, then update any number of
// times, then final once, and init may be called again to start over. The stored identifier picks
// the cast in each later switch, so init, update, final and destroy must agree on the type behind
// each identifier.
static_assert(sizeof(_vmSha1) <= 448 && sizeof(_vmSha2) <= 448 && sizeof(_vmSha3) <= 448, "digest storage");
// The limit is the size of m_storage in _vmDigestCtx. init constructs the objects there in place,
// so a digest class that outgrows it has to stop the build instead of overrunning the context.
static_assert(sizeof(_vmMd2) <= 448 && sizeof(_vmMd4) <= 448 && sizeof(_vmMd5) <= 448, "digest storage");
static_assert(sizeof(Ripemd320) <= 448, "digest storage");

// The rate is counted in 64-bit words, not bytes: SHA3-256 gives 17 here, which blockLen turns
// into 136 bytes. The 0 marks an identifier outside SHA-3.
unsigned char sha3Rate(int id)
{
    switch (id) {
    case HashAlg::kSha3_224: return _vmSha3::kRateSha3_224;
    case HashAlg::kSha3_256: return _vmSha3::kRateSha3_256;
    case HashAlg::kSha3_384: return _vmSha3::kRateSha3_384;
    case HashAlg::kSha3_512: return _vmSha3::kRateSha3_512;
    default: return 0;
    }
}

// State of the two tree-hash identifiers: 17 gathers the message into 1 MiB leaves and keeps
// only their SHA-256 values; 18 keeps the bytes (a list of leaves) for the final combination.
struct TreeState {
    TreeState() : leaf(_vmSha2::kSha256), leafFill(0), leafCount(0) {}
    // One object hashes leaf after leaf, so update depends on FinalDigest leaving it ready for a
    // new message.
    _vmSha2 leaf;
    // Bytes already fed to the open leaf; between updates it stays below kTreeLeafSize, because a
    // full leaf is closed at once.
    unsigned int leafFill;
    // Leaves closed so far. final tests it for zero to tell an empty message from one that ended
    // exactly on a leaf boundary.
    unsigned int leafCount;
    DataBuffer list;
};

} // namespace

// ---------------------------------------------------------------------------------------------
// One-shot digests

bool _vmHash::doHash(const void *dataIn, unsigned int len, int hashId, unsigned char *out)
{
    if (!out) return false;
    const unsigned char *data = (const unsigned char *)dataIn;
    // A null pointer with a non-zero length becomes the empty message, so no digest class is given
    // a range it cannot read.
    if (!data) len = 0;
    switch (hashId) {
    case HashAlg::kSha1:
    // Both identifiers write the full 20 bytes here; the cut to 12 for the short form happens only
    // in the DataBuffer overload.
    case HashAlg::kSha1_96: _vmSha1::sha1_bytes(data, len, out); return true;
    case HashAlg::kSha384: return _vmSha2::calcSha384_bytes(data, len, out);
    case HashAlg::kSha512: return _vmSha2::calcSha512_bytes(data, len, out);
    case HashAlg::kSha256: return _vmSha2::calcSha256_bytes(data, len, out);
    case HashAlg::kMd2: {
        _vmMd2 d;
        d.md2_bytes(data, len, out);
        return true;
    }
    case HashAlg::kMd5: {
        _vmMd5 d;
        d.digestBytes(data, len, out);
        return true;
    }
    case HashAlg::kMd4: {
        _vmMd4 d;
        d.digestBytes(data, len, out);
        return true;
    }
    case HashAlg::kRipemd128: {
        Ripemd128 d;
        d.ripemd128_bytes(data, len, out);
        return true;
    }
    case HashAlg::kRipemd160: {
        Ripemd160 d;
        d.ripemd160_bytes(data, len, out);
        return true;
    }
    case HashAlg::kRipemd256: {
        Ripemd256 d;
        d.ripemd256_bytes(data, len, out);
        return true;
    }
    case HashAlg::kRipemd320: {
        Ripemd320 d;
        d.ripemd320_bytes(data, len, out);
        return true;
    }
    case HashAlg::kSha256TreeHash: return _vmSha2::glacier_tree_hash_raw(data, len, out);
    // Here the input is already a list of 32-byte leaf hashes, whereas the case above hashes raw
    // data into leaves first.
    case HashAlg::kSha256TreeCombine: return _vmSha2::glacier_tree_hashes_combine(data, len, out);
    case HashAlg::kSha3_224: return _vmSha3::calcSha3_224_bytes(data, len, out);
    case HashAlg::kSha3_256: return _vmSha3::calcSha3_256_bytes(data, len, out);
    case HashAlg::kSha3_384: return _vmSha3::calcSha3_384_bytes(data, len, out);
    case HashAlg::kSha3_512: return _vmSha3::calcSha3_512_bytes(data, len, out);
    default: return false; // no algorithm of its own: never a substitute digest
    }
}

bool _vmHash::doHash(const void *data, unsigned int len, int hashId, DataBuffer &out)
{
    // Tested first because hashLen answers 16 even for an unknown identifier, so a length alone
    // proves nothing.
    if (!isSupported(hashId)) return false;
    // 64 bytes hold the longest digest, that of SHA-512 and SHA3-512.
    unsigned char scratch[64];
    if (!doHash(data, len, hashId, scratch)) return false;
    // The appended length can be shorter than what was written: for identifier 15 the scratch
    // holds 20 bytes and 12 are appended.
    const bool ok = out.append(scratch, hashLen(hashId));
    secureZero(scratch, sizeof(scratch));
    return ok;
}

bool _vmHash::doHashPieces(const unsigned char *const *pieces, const unsigned int *lens, unsigned int count,
                           int hashId, unsigned char *out)
{
    if (!out) return false;
    _vmDigestCtx ctx;
    if (!ctx.init(hashId)) return false;
    // A null array of pieces or lengths skips the loop and yields the digest of the empty message.
    // The result of update can be ignored because a failure is kept in m_failed and makes final
    // return false.
    for (unsigned int i = 0; pieces && lens && i < count; ++i) ctx.update(pieces[i], lens[i]);
    return ctx.final(out);
}

// Returns a string literal, so there is nothing to free. The default serves the four SHA-3
// identifiers, and any identifier without a case of its own gets the same text.
const char *digestAbortMessage(int hashId)
{
    switch (hashId) {
    case HashAlg::kSha1:
    case HashAlg::kSha1_96: return "Digest SHA1 aborted by application";
    case HashAlg::kMd2: return "Digest MD2 aborted by application";
    case HashAlg::kMd4: return "MD4 aborted by application";
    case HashAlg::kMd5: return "Digest MD5 aborted by application";
    case HashAlg::kRipemd128: return "RIPEMD128 aborted by application";
    case HashAlg::kRipemd160: return "RIPEMD160 aborted by application";
    case HashAlg::kRipemd256: return "RIPEMD256 aborted by application";
    case HashAlg::kRipemd320: return "RIPEMD320 aborted by application";
    case HashAlg::kSha256: return "SHA-256 aborted by application";
    case HashAlg::kSha384: return "SHA-384 aborted by application";
    case HashAlg::kSha512: return "SHA-512 aborted by application";
    case HashAlg::kSha256TreeHash: return "SHA256 tree hash aborted by application";
    default: return "SHA3 aborted by application";
    }
}

// ---------------------------------------------------------------------------------------------
// _vmDigestCtx

_vmDigestCtx::_vmDigestCtx() : m_id(0), m_ready(false), m_failed(false), m_obj(nullptr), m_tree(nullptr)
{
    memset(m_storage, 0, sizeof(m_storage));
}

_vmDigestCtx::~_vmDigestCtx() { destroy(); }

unsigned int _vmDigestCtx::blockLen(int hashId)
{
    switch (hashId) {
    case HashAlg::kSha384:
    case HashAlg::kSha512: return 128;
    case HashAlg::kSha3_224:
    case HashAlg::kSha3_256:
    case HashAlg::kSha3_384:
    case HashAlg::kSha3_512: return 8u * sha3Rate(hashId);
    // This also answers for identifiers that init refuses, so a block length does not show that an
    // identifier is supported.
    default: return 64;
    }
}

void _vmDigestCtx::destroy()
{
    // The object lives in m_storage, so its destructor is called explicitly and it must never be
    // passed to delete. m_id must still name the type that was constructed.
    if (m_obj) {
        switch (m_id) {
        case HashAlg::kSha1:
        case HashAlg::kSha1_96: static_cast<_vmSha1 *>(m_obj)->~_vmSha1(); break;
        case HashAlg::kSha384:
        case HashAlg::kSha512:
        case HashAlg::kSha256: static_cast<_vmSha2 *>(m_obj)->~_vmSha2(); break;
        case HashAlg::kMd2: static_cast<_vmMd2 *>(m_obj)->~_vmMd2(); break;
        case HashAlg::kMd5: static_cast<_vmMd5 *>(m_obj)->~_vmMd5(); break;
        case HashAlg::kMd4: static_cast<_vmMd4 *>(m_obj)->~_vmMd4(); break;
        case HashAlg::kRipemd128: static_cast<Ripemd128 *>(m_obj)->~Ripemd128(); break;
        case HashAlg::kRipemd160: static_cast<Ripemd160 *>(m_obj)->~Ripemd160(); break;
        case HashAlg::kRipemd256: static_cast<Ripemd256 *>(m_obj)->~Ripemd256(); break;
        case HashAlg::kRipemd320: static_cast<Ripemd320 *>(m_obj)->~Ripemd320(); break;
        // Only SHA-3 objects get here, since the tree identifiers leave m_obj null.
        default: static_cast<_vmSha3 *>(m_obj)->~_vmSha3(); break;
        }
        m_obj = nullptr;
    }
    // The cast is needed so that TreeState's destructor runs and releases the list; deleting null
    // does nothing.
    delete static_cast<TreeState *>(m_tree);
    m_tree = nullptr;
    // Wiped only after the destructor has run, because the destructor still needs the object
    // intact.
    secureZero(m_storage, sizeof(m_storage));
    m_ready = false;
    m_failed = false;
}

bool _vmDigestCtx::init(int hashId)
{
    // Must come before m_id changes, since destroy uses the old identifier to choose the
    // destructor.
    destroy();
    m_id = hashId;
    void *s = m_storage;
    switch (hashId) {
    case HashAlg::kSha1:
    case HashAlg::kSha1_96: m_obj = new (s) _vmSha1(); break;
    case HashAlg::kSha384: m_obj = new (s) _vmSha2(_vmSha2::kSha384); break;
    case HashAlg::kSha512: m_obj = new (s) _vmSha2(_vmSha2::kSha512); break;
    case HashAlg::kSha256: m_obj = new (s) _vmSha2(_vmSha2::kSha256); break;
    case HashAlg::kMd2: m_obj = new (s) _vmMd2(); break;
    case HashAlg::kMd5: m_obj = new (s) _vmMd5(); break;
    case HashAlg::kMd4: m_obj = new (s) _vmMd4(); break;
    case HashAlg::kRipemd128: m_obj = new (s) Ripemd128(); break;
    case HashAlg::kRipemd160: m_obj = new (s) Ripemd160(); break;
    case HashAlg::kRipemd256: m_obj = new (s) Ripemd256(); break;
    case HashAlg::kRipemd320: m_obj = new (s) Ripemd320(); break;
    case HashAlg::kSha3_224:
    case HashAlg::kSha3_256:
    case HashAlg::kSha3_384:
    // One constructor serves all four variants; the rate that separates them is passed on each
    // update and at the end.
    case HashAlg::kSha3_512: m_obj = new (s) _vmSha3(); break;
    case HashAlg::kSha256TreeHash:
    case HashAlg::kSha256TreeCombine:
        m_tree = new (std::nothrow) TreeState();
        // m_ready is still false here, so update and final refuse the context.
        if (!m_tree) return false;
        break;
    default: m_id = 0; return false;
    }
    m_ready = true;
    return true;
}

bool _vmDigestCtx::update(const void *dataIn, size_t len)
{
    if (!m_ready) return false;
    const unsigned char *data = (const unsigned char *)dataIn;
    if (!data || len == 0) return true;
    // The digest objects take at most 4 GiB a call; feed larger ranges in slices.
    const size_t kSlice = 0x40000000;
    // A range of 2.5 GiB is fed as 1 GiB, 1 GiB and 0.5 GiB, so n always fits an unsigned int.
    while (len) {
        const unsigned int n = (unsigned int)(len < kSlice ? len : kSlice);
        switch (m_id) {
        case HashAlg::kSha1:
        case HashAlg::kSha1_96: static_cast<_vmSha1 *>(m_obj)->process(data, n); break;
        case HashAlg::kSha384:
        case HashAlg::kSha512:
        case HashAlg::kSha256: static_cast<_vmSha2 *>(m_obj)->AddData(data, n); break;
        case HashAlg::kMd2: static_cast<_vmMd2 *>(m_obj)->process(data, n); break;
        case HashAlg::kMd5: static_cast<_vmMd5 *>(m_obj)->update(data, n); break;
        case HashAlg::kMd4: static_cast<_vmMd4 *>(m_obj)->update(data, n); break;
        case HashAlg::kRipemd128: static_cast<Ripemd128 *>(m_obj)->process(data, n); break;
        case HashAlg::kRipemd160: static_cast<Ripemd160 *>(m_obj)->process(data, n); break;
        case HashAlg::kRipemd256: static_cast<Ripemd256 *>(m_obj)->process(data, n); break;
        case HashAlg::kRipemd320: static_cast<Ripemd320 *>(m_obj)->process(data, n); break;
        case HashAlg::kSha256TreeHash: {
            TreeState *t = static_cast<TreeState *>(m_tree);
            unsigned int rest = n;
            const unsigned char *p = data;
            while (rest) {
                // Takes no more than the open leaf has room for. With 1 MiB leaves, 2.5 MiB given
                // to a fresh context closes two leaves and leaves leafFill at 524288.
                unsigned int take = _vmSha2::kTreeLeafSize - t->leafFill;
                if (take > rest) take = rest;
                t->leaf.AddData(p, take);
                t->leafFill += take;
                p += take;
                rest -= take;
                if (t->leafFill == _vmSha2::kTreeLeafSize) {
                    unsigned char h[32];
                    t->leaf.FinalDigest(h);
                    // The failure is only recorded and the loop carries on; update returns false
                    // at its end and final refuses to produce a digest.
                    if (!t->list.append(h, 32)) m_failed = true;
                    t->leafFill = 0;
                    t->leafCount++;
                }
            }
            break;
        }
        case HashAlg::kSha256TreeCombine: {
            TreeState *t = static_cast<TreeState *>(m_tree);
            // The sum is made in 64 bits because a 32-bit one would wrap: 0xC0000000 held plus
            // 0x40000000 new is 0x100000000, which is over the limit and is refused.
            if ((uint64_t)t->list.getSize() + n > 0xFFFFFFFFull || !t->list.append(data, n)) m_failed = true;
            break;
        }
        default: static_cast<_vmSha3 *>(m_obj)->updateSha3(data, n, sha3Rate(m_id)); break;
        }
        data += n;
        len -= n;
    }
    return !m_failed;
}

bool _vmDigestCtx::final(unsigned char *out)
{
    if (!m_ready || !out) return false;
    // Cleared before the outcome is known, so the context is spent even if the steps below fail. A
    // null output returns earlier and leaves it usable.
    m_ready = false;
    if (m_failed) return false;
    switch (m_id) {
    case HashAlg::kSha1:
    case HashAlg::kSha1_96: static_cast<_vmSha1 *>(m_obj)->finalize(out); return true;
    case HashAlg::kSha384:
    case HashAlg::kSha512:
    case HashAlg::kSha256: static_cast<_vmSha2 *>(m_obj)->FinalDigest(out); return true;
    case HashAlg::kMd2: static_cast<_vmMd2 *>(m_obj)->finalize(out); return true;
    case HashAlg::kMd5: static_cast<_vmMd5 *>(m_obj)->final(out); return true;
    case HashAlg::kMd4: static_cast<_vmMd4 *>(m_obj)->final(out); return true;
    case HashAlg::kRipemd128: static_cast<Ripemd128 *>(m_obj)->finalize(out); return true;
    case HashAlg::kRipemd160: static_cast<Ripemd160 *>(m_obj)->finalize(out); return true;
    case HashAlg::kRipemd256: static_cast<Ripemd256 *>(m_obj)->finalize(out); return true;
    case HashAlg::kRipemd320: static_cast<Ripemd320 *>(m_obj)->finalize(out); return true;
    case HashAlg::kSha256TreeHash: {
        TreeState *t = static_cast<TreeState *>(m_tree);
        // Closes a partly filled last leaf, and gives an empty message one leaf, the SHA-256 of no
        // bytes. A message of exactly 1 MiB has leafFill 0 and leafCount 1, so no extra empty leaf
        // is added.
        if (t->leafFill > 0 || t->leafCount == 0) {
            unsigned char h[32];
            t->leaf.FinalDigest(h);
            if (!t->list.append(h, 32)) return false;
            t->leafCount++;
        }
        // The list holds 32 bytes per leaf, so a 2.5 MiB message arrives here as three leaves in
        // 96 bytes.
        return _vmSha2::glacier_tree_hashes_combine(t->list.getData2(), t->list.getSize(), out);
    }
    case HashAlg::kSha256TreeCombine: {
        TreeState *t = static_cast<TreeState *>(m_tree);
        return _vmSha2::glacier_tree_hashes_combine(t->list.getData2(), t->list.getSize(), out);
    }
    default: {
        const unsigned char rate = sha3Rate(m_id);
        // The rate alone settles the digest length: 18, 17, 13 and 9 words go with 28, 32, 48 and
        // 64 bytes.
        static_cast<_vmSha3 *>(m_obj)->finalizeSha3(out, rate, (unsigned char)_vmSha3::sha3DigestLenForRate(rate));
        return true;
    }
    }
}

} // namespace velmora
