// _vmHash: everything the library does with a hash identifier (HashAlgorithms.h): display
// names, digest lengths, OIDs and the lenient name parser (HashAlgorithms.cpp), and the
// digests themselves (Hash.cpp): one-shot digests of a byte range, of a list of pieces
// hashed as one message, and of a data source. _vmDigestCtx is the incremental digest by
// identifier that the one-shots, HMAC and the data-source loop share.
//
// Which algorithm serves each identifier:
//   1 SHA-1, 15 SHA-1 (the DataBuffer forms keep its first 12 bytes), 2/3/7 SHA-384/512/256,
//   4 MD2, 5 MD5, 8 MD4, 9-12 RIPEMD-128/160/256/320, 17 SHA-256 tree hash of the data,
//   18 combination of a list of 32-byte tree-hash leaves, 19-22 SHA3-224/256/384/512.
// Every other identifier (6 HAVAL, 13 GOST, 16, 0, 14, negative, above 22) has no algorithm:
// the digest operations fail for it (false, nothing written or appended) instead of
// hashing with a substitute.
//
// Output sizes: the raw (unsigned char*) forms write outputLen(id) bytes (hashLen(id), but 20
// for 15); a caller whose identifier is not fixed passes a 64-byte output. The DataBuffer
// forms append exactly hashLen(id) bytes. A null output makes a digest do nothing (false);
// null data is the empty message.
//
// All operations are static and thread-safe; no state is shared.
#pragma once

#include <cstddef>
#include <cstdint>

#include "crypto/HashAlgorithms.h"
#include "crypto/Md2.h"
#include "crypto/Md4.h"
#include "crypto/Md5.h"
#include "crypto/Ripemd.h"
#include "crypto/Sha1.h"
#include "crypto/Sha2.h"
#include "crypto/Sha3.h"

namespace velmora {

class DataBuffer;
class StringBuffer;
class LogBase;
class ProgressMonitor;

class _vmHash {
public:
    virtual ~_vmHash() {}

    // ---- Names, lengths and OIDs (HashAlgorithms.cpp) ----

    // Replaces out with the display name: "SHA-1", "SHA-384", "SHA-512", "MD2", "MD5",
    // "HAVAL", "SHA-256", "MD4", "RIPEMD128", "RIPEMD160", "RIPEMD256", "RIPEMD320", "GOST",
    // "SHA1_96", "ssl_shamd5", "SHA256-TREE-HASH", "SHA256-TREE-COMBINE", "SHA3-224" ..
    // "SHA3-512"; "None" for any other identifier.
    static void hashName(int hashId, StringBuffer &out);
    // hashName with every '-' removed ("SHA256", "SHA3224").
    static void hashNameNoHyphen(int hashId, StringBuffer &out);
    // Logs the display name as the data item "hashAlg".
    static void logHashName(int hashId, LogBase &log);
    // Digest length in bytes from the identifier table (12 for 15); 16 for identifiers that
    // are not listed. Use isSupported() before relying on it for an unknown identifier.
    static unsigned int hashLen(int hashId);
    // True when the identifier has an algorithm of its own (see the table above).
    static bool isSupported(int hashId);
    // Bytes the raw digest forms write: hashLen, 20 for 15; 0 when not supported.
    static unsigned int outputLen(int hashId);

    // The arcs of the PKCS#1 DigestInfo OID of an identifier (SHA-1, MD2, MD5, SHA-2 and SHA-3
    // only): fills arcs (room for 9) and count, returns true; false, untouched, otherwise.
    static bool getPkcs1OidArcs(int hashId, unsigned int *arcs, int &count);
    // The same OID as dotted text, replacing out; false (out emptied) without one.
    static bool getPkcs1OidText(int hashId, StringBuffer &out);
    // Exact comparison of dotted OID text with the ten OIDs above; 0 when none matches.
    static int oidToHashAlg(const StringBuffer &oid);

    // Lenient name parser: trims, removes spaces, tabs, '-' and '_', lower-cases, removes
    // every "digest", then tests by containment in this order: "sha196" 15, "sha1" 1,
    // "sha384" 2, "sha3" (with 256, 384, 512, 224: 20, 21, 22, 19; else 20), "sha256" 7 (with
    // "tree": 18 when it contains "combine", else 17), "sha512" 3, "md5" 5, "ripemd128" 9,
    // "ripemd160" 10, "ripemd256" 11, "ripemd320" 12, "md2" 4, "md4" 8, "gost" 13.
    // A null or blank name gives 1 (SHA-1, the default); a name that matches nothing gives 0
    // (no algorithm: an error for the caller).
    static int hashId(const char *name);
    // Empties out, then writes the dotted OID of hashId(name): the ten OIDs above and
    // "1.2.643.2.2.9" for GOST. False (out empty) when the name has none.
    static bool hashNameToOid(const char *name, StringBuffer &out);

    // ---- Digests (Hash.cpp) ----

    // Digest of len bytes into out (outputLen(id) bytes). False for a null output or an
    // identifier without an algorithm (nothing written), or when memory runs out.
    static bool doHash(const void *data, unsigned int len, int hashId, unsigned char *out);
    // The same digest, exactly hashLen(id) bytes appended (the first 12 for 15). False with
    // nothing appended when the digest fails or the buffer cannot grow.
    static bool doHash(const void *data, unsigned int len, int hashId, DataBuffer &out);
    // Digest of the concatenation of count pieces (a piece with a null pointer or a zero
    // length contributes nothing) into out: the same result as doHash of the joined pieces.
    static bool doHashPieces(const unsigned char *const *pieces, const unsigned int *lens, unsigned int count,
                             int hashId, unsigned char *out);

    // Reads the data source to its end with progress and abort (the loop of DigestSource.h,
    // defined there and included at the end of this header), appends every byte read to copy when given,
    // and on success appends hashLen(id) digest bytes to out. Fails, appending no digest,
    // when the identifier has no data-source digest (18 and every identifier without an
    // algorithm: logs "Invalid hash algorithm ID for hashing data source" and the data item
    // "hashAlg", reading nothing), when a read fails, on abort, or when memory runs out.
    template <class Source>
    static bool hashDataSource(Source &src, int hashId, DataBuffer *copy, DataBuffer &out, ProgressMonitor *pm,
                               LogBase &log);
};

// Incremental digest by hash identifier: init(id), update() any number of times, final()
// once (writing outputLen() bytes). Identifiers 17 and 18 are incremental too: the tree hash
// gathers the bytes into 1 MiB leaves, the leaf combination collects the leaves (up to the
// 4 GiB that its one-shot form accepts).
class _vmDigestCtx {
public:
    _vmDigestCtx();
    ~_vmDigestCtx();

    // False (the context unusable) for an identifier without an algorithm.
    bool init(int hashId);
    // Feeds bytes; a null pointer or zero length is ignored. False only when the tree-hash
    // forms cannot grow their leaf list (the context then fails at final()).
    bool update(const void *data, size_t len);
    // Writes outputLen() bytes. False when the context was not initialised, already
    // finished, or failed (18 with a length that is not a multiple of 32, memory).
    bool final(unsigned char *out);

    int hashId() const { return m_id; }
    unsigned int outputLen() const { return _vmHash::outputLen(m_id); }
    // HMAC block size of the identifier: 128 for SHA-384/512, the rate for SHA-3 (144, 136,
    // 104, 72), 64 for the rest.
    static unsigned int blockLen(int hashId);

private:
    void destroy();

    int m_id;
    bool m_ready;
    bool m_failed;
    void *m_obj;          // the digest object, constructed in m_storage
    void *m_tree;         // tree-hash state (17, 18), on the heap
    alignas(16) unsigned char m_storage[448];

    _vmDigestCtx(const _vmDigestCtx &) = delete;
    _vmDigestCtx &operator=(const _vmDigestCtx &) = delete;
};

} // namespace velmora

// The data-source loop and the template definitions of the hashDataSource members.
#include "crypto/DigestSource.h"
