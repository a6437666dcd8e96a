// StringSeen: a hash set that tells whether a string was seen before (the unique mode of the
// string arrays).
//
// Strings are bucketed by a 64-bit fingerprint (see fingerprint()). A fingerprint match alone
// does not make two strings the same: the set keeps a copy of every recorded string and confirms
// each match byte for byte (length included), so different strings that share a fingerprint are
// kept apart. Strings are compared by their length-based bytes: a StringBuffer's bytes up to its
// length, a C string's bytes up to its NUL.
//
// Failures: allocation failure makes addSeen report false and record nothing. Not locked.
#pragma once

#include <cstdint>

#include "foundation/VelmoraObject.h"

namespace velmora {

class StringBuffer;

class StringSeen : public NonRefCountedObj {
public:
    StringSeen();
    ~StringSeen() override;
    // A set with that many empty buckets; null for a negative count or exhausted memory.
    static StringSeen *createNewObject(int buckets);

    // Records s; true when it was not yet recorded, false when it was (or memory ran out).
    bool addSeen(const StringBuffer &s);
    bool addSeenStr(const char *s);
    bool alreadySeen(const StringBuffer &s) const;
    bool alreadySeenStr(const char *s) const;
    // Forgets s; nothing when it is not recorded.
    void removeSeen(const StringBuffer &s);
    void removeSeenStr(const char *s);

    // h2 * 2^32 + h1: h1 = 5381, then h1 * 33 + byte (signed) for each byte up to the first NUL;
    // h2 likewise over the first min(n, 256) bytes taken from the last back to the first, NULs
    // included. 32-bit wrapping arithmetic.
    static uint64_t fingerprint(const unsigned char *p, unsigned n);

    unsigned getNumBuckets() const { return m_numBuckets; }
    long long heapUsage() const override;

private:
    struct Entry {
        uint64_t fp;
        unsigned len;
        unsigned char *bytes;  // owned copy, null when len is 0
    };
    struct Bucket {
        Entry *items;
        unsigned count;
    };

    bool add(const unsigned char *p, unsigned n);
    bool seen(const unsigned char *p, unsigned n) const;
    void remove(const unsigned char *p, unsigned n);
    // Index of the matching entry in its bucket, or -1.
    int find(const Bucket &b, uint64_t fp, const unsigned char *p, unsigned n) const;

    unsigned m_numBuckets;
    Bucket *m_buckets;
};

} // namespace velmora
