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

} // namespace velmora
