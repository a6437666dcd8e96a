// Digests of everything a pull-style data source delivers, with progress and abort.
//
// The loop is a template over the source type so that it serves the library's data sources
// (anything with `bool endOfStream()` and `bool readSourcePM(char *, unsigned int,
// unsigned int &, ProgressMonitor *, LogBase &)`) and the tests' scripted sources alike.
//
// The loop (shared by every hash identifier):
//  1. A null output fails at once. The read buffer is allocated: 20000 bytes per read
//     (1 MiB for the tree hash, identifier 17); failure to allocate fails the call.
//  2. Until endOfStream() reports the end: read at most one buffer; a read of 0 bytes is
//     skipped (at most kMaxEmptyReads in a row: a source that never delivers and never ends
//     fails instead of spinning); the bytes are appended to the copy buffer when one is
//     given, fed to the digest, and reported to the monitor with consumeProgress. When the
//     monitor says stop, the family's abort message is logged as an error and the call fails.
//  3. A failed read fails the call for every algorithm: a digest of only part of the data is
//     never reported as the digest of the source.
//  4. At the end the digest is finished into the output and the call succeeds. The tree hash
//     of a source that delivered no byte fails.
// After a failure the output holds nothing usable; the copy buffer keeps the bytes read.
#pragma once

#include <new>

#include "crypto/DigestCommon.h"
#include "crypto/Hash.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/ProgressMonitor.h"

namespace velmora {

struct DigestSourceLimits {
    static const unsigned int kReadSize = 20000;
    static const unsigned int kTreeReadSize = 1048576;
    static const unsigned int kMaxEmptyReads = 100000;
};

// The abort message of the digest family of an identifier (logged as an error).
const char *digestAbortMessage(int hashId);

// Reads src to its end into the digest of hashId (an identifier with an algorithm other than
// 18), writing _vmHash::outputLen(hashId) bytes to out. See the loop above.
template <class Source>
bool digestDataSourceById(Source &src, int hashId, unsigned char *out, ProgressMonitor *pm, LogBase &log,
                          DataBuffer *copy)
{
    if (!out) return false;
    _vmDigestCtx ctx;
    if (hashId == HashAlg::kSha256TreeCombine || !ctx.init(hashId)) return false;
    const bool tree = hashId == HashAlg::kSha256TreeHash;
    const unsigned int chunk = tree ? DigestSourceLimits::kTreeReadSize : DigestSourceLimits::kReadSize;
    char *buf = new (std::nothrow) char[chunk + 32];
    if (!buf) {
        log.LogError("Out of memory for the digest read buffer.");
        return false;
    }
    bool ok = true;
    unsigned long long total = 0;
    unsigned int emptyReads = 0;
    while (!src.endOfStream()) {
        unsigned int n = 0;
        if (!src.readSourcePM(buf, chunk, n, pm, log)) {
            log.LogError("Failed to read the data to be hashed.");
            ok = false;
            break;
        }
        if (n == 0) {
            if (++emptyReads >= DigestSourceLimits::kMaxEmptyReads) {
                log.LogError("The data source delivers no data and does not end.");
                ok = false;
                break;
            }
            continue;
        }
        emptyReads = 0;
        if (n > chunk) n = chunk; // never trust a count beyond the buffer
        if (copy && !copy->append(buf, n)) {
            log.LogError("Out of memory copying the hashed data.");
            ok = false;
            break;
        }
        if (!ctx.update(buf, n)) {
            ok = false;
            break;
        }
        total += n;
        if (pm && pm->consumeProgress((long long)n, log)) {
            log.LogError(digestAbortMessage(hashId));
            ok = false;
            break;
        }
    }
    digest::secureZero(buf, chunk + 32);
    delete[] buf;
    if (ok && tree && total == 0) {
        log.LogError("No data to hash.");
        ok = false;
    }
    return ok && ctx.final(out);
}

// _vmHash::hashDataSource: see Hash.h.
template <class Source>
bool _vmHash::hashDataSource(Source &src, int hashId, DataBuffer *copy, DataBuffer &out, ProgressMonitor *pm,
                             LogBase &log)
{
    if (!isSupported(hashId) || hashId == HashAlg::kSha256TreeCombine) {
        log.LogError("Invalid hash algorithm ID for hashing data source");
        log.LogDataLong("hashAlg", hashId);
        return false;
    }
    unsigned char scratch[64];
    if (!digestDataSourceById(src, hashId, scratch, pm, log, copy)) return false;
    const bool ok = out.append(scratch, hashLen(hashId));
    digest::secureZero(scratch, sizeof(scratch));
    return ok;
}

// The families' data-source digests, each the loop above under its identifier.
#define VM_DIGEST_SOURCE_MEMBER(CLASS, NAME, ID)                                                                      \
    template <class Source>                                                                                            \
    bool CLASS::NAME(Source &src, ProgressMonitor *pm, LogBase &log, unsigned char *digest, DataBuffer *copy)         \
    {                                                                                                                  \
        return digestDataSourceById(src, ID, digest, pm, log, copy);                                                  \
    }
VM_DIGEST_SOURCE_MEMBER(_vmSha1, digestDataSource, HashAlg::kSha1)
VM_DIGEST_SOURCE_MEMBER(_vmMd2, digestDataSource, HashAlg::kMd2)
VM_DIGEST_SOURCE_MEMBER(_vmMd4, digestDataSource, HashAlg::kMd4)
VM_DIGEST_SOURCE_MEMBER(_vmMd5, digestDataSource, HashAlg::kMd5)
VM_DIGEST_SOURCE_MEMBER(Ripemd128, digestDataSource, HashAlg::kRipemd128)
VM_DIGEST_SOURCE_MEMBER(Ripemd160, digestDataSource, HashAlg::kRipemd160)
VM_DIGEST_SOURCE_MEMBER(Ripemd256, digestDataSource, HashAlg::kRipemd256)
VM_DIGEST_SOURCE_MEMBER(Ripemd320, digestDataSource, HashAlg::kRipemd320)
#undef VM_DIGEST_SOURCE_MEMBER

// The same with the output second (SHA-2, SHA-3).
#define VM_DIGEST_SOURCE_MEMBER2(CLASS, NAME, ID)                                                                     \
    template <class Source>                                                                                            \
    bool CLASS::NAME(Source &src, unsigned char *digest, ProgressMonitor *pm, LogBase &log, DataBuffer *copy)         \
    {                                                                                                                  \
        return digestDataSourceById(src, ID, digest, pm, log, copy);                                                  \
    }
VM_DIGEST_SOURCE_MEMBER2(_vmSha2, calcSha256DataSource, HashAlg::kSha256)
VM_DIGEST_SOURCE_MEMBER2(_vmSha2, calcSha384DataSource, HashAlg::kSha384)
VM_DIGEST_SOURCE_MEMBER2(_vmSha2, calcSha512DataSource, HashAlg::kSha512)
VM_DIGEST_SOURCE_MEMBER2(_vmSha2, calcGlacierTreeHashDataSource, HashAlg::kSha256TreeHash)
VM_DIGEST_SOURCE_MEMBER2(_vmSha3, calcSha3_224DataSource, HashAlg::kSha3_224)
VM_DIGEST_SOURCE_MEMBER2(_vmSha3, calcSha3_256DataSource, HashAlg::kSha3_256)
VM_DIGEST_SOURCE_MEMBER2(_vmSha3, calcSha3_384DataSource, HashAlg::kSha3_384)
VM_DIGEST_SOURCE_MEMBER2(_vmSha3, calcSha3_512DataSource, HashAlg::kSha3_512)
#undef VM_DIGEST_SOURCE_MEMBER2

template <class Source>
bool _vmSha3::calcSha3_dataSource(Source &src, unsigned char rateWords, unsigned char digestLen, unsigned char *digest,
                                  ProgressMonitor *pm, LogBase &log, DataBuffer *copy)
{
    int id = 0;
    switch (rateWords) {
    case kRateSha3_224: id = HashAlg::kSha3_224; break;
    case kRateSha3_256: id = HashAlg::kSha3_256; break;
    case kRateSha3_384: id = HashAlg::kSha3_384; break;
    case kRateSha3_512: id = HashAlg::kSha3_512; break;
    default: return false;
    }
    if (digestLen != sha3DigestLenForRate(rateWords)) return false;
    return digestDataSourceById(src, id, digest, pm, log, copy);
}

} // namespace velmora
