// Hash names and one-shot digests for the API value classes (VmByteData::computeHash).
//
// INTERIM: the hash dispatcher of the cryptography subsystem (_vmHash::hashId and
// _vmHash::doHash) takes this over; the identifiers and the name rules are the same, so the
// callers switch by replacing the class name.
//
// Name rules (hashId): the name is trimmed, spaces, tabs, '-' and '_' removed, lower-cased
// and every "digest" removed, then tested by containment in this order: "sha196" 15, "sha1"
// 1, "sha384" 2, "sha3" (with 256, 384, 512, 224: 20, 21, 22, 19; else 20), "sha256" 7
// (with "tree": 17, or 18 with "combine" as well), "sha512" 3, "md5" 5, "ripemd128" 9,
// "ripemd160" 10, "ripemd256" 11, "ripemd320" 12, "md2" 4, "md4" 8, "gost" 13. A null or
// blank name gives 1 (SHA-1); a name that matches nothing gives 0, which no digest accepts:
// an unknown name is an error, never a silent SHA-1.
#pragma once

namespace velmora {

class DataBuffer;

class _vmInterimHash {
public:
    virtual ~_vmInterimHash() {}
    static int hashId(const char *name);
    // Appends the digest of the n bytes (the first 12 bytes of SHA-1 for 15). False, with
    // nothing appended, for an identifier without an algorithm here (0, 6, 13, 14, 16, 18,
    // negative, above 22) or when the buffer cannot grow.
    static bool doHash(const void *data, unsigned n, int hashId, DataBuffer &out);
};

} // namespace velmora
