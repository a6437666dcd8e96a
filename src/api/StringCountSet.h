// StringCountSet: a counted set of byte strings, the duplicate index of the string list
// (ClsStringArray).
//
// Each distinct string is held once, as an owned copy, with the number of list entries that
// hold it. Strings are bucketed by the 64-bit fingerprint of StringSeen::fingerprint; a
// fingerprint match is always confirmed by comparing the bytes (length included), so crafted
// strings that share a fingerprint stay apart. Removing one copy of a string keeps it in the
// set while other copies remain.
//
// The bucket array starts at the size the owner asks for (at least 521) and doubles whenever
// the set holds more than twice as many strings as buckets, so lookups stay short for lists
// of any length.
//
// Failures: allocation failure makes add answer false and change nothing. Not locked: the
// owner serialises access.
#pragma once

#include <cstdint>

#include "foundation/VelmoraObject.h"

namespace velmora {

class StringBuffer;

class StringCountSet : public NonRefCountedObj {
public:
    static const unsigned kMinBuckets = 521;

    StringCountSet();
    ~StringCountSet() override;
    // A set with max(buckets, 521) empty buckets; null when memory runs out.
    static StringCountSet *createNewObject(unsigned buckets);

    // Adds one copy of the n bytes at p; false (nothing changed) when memory runs out.
    bool add(const unsigned char *p, unsigned n);
    bool addSb(const StringBuffer &s);
    // At least one copy is held.
    bool contains(const unsigned char *p, unsigned n) const;
    bool containsSb(const StringBuffer &s) const;
    bool containsStr(const char *s) const;
    // Forgets one copy (the string stays while other copies remain); nothing when absent.
    void removeOne(const unsigned char *p, unsigned n);
    void removeOneSb(const StringBuffer &s);
    // Forgets every copy.
    void removeAll(const unsigned char *p, unsigned n);
    // Number of copies held.
    unsigned countOf(const unsigned char *p, unsigned n) const;

    unsigned getNumBuckets() const { return m_numBuckets; }
    unsigned getNumDistinct() const { return m_numDistinct; }
    long long heapUsage() const override;

private:
    struct Node {
        uint64_t fp;
        unsigned count;
        unsigned len;
        Node *next;
        unsigned char *bytes;  // owned copy, null when len is 0
    };

    Node *find(uint64_t fp, const unsigned char *p, unsigned n) const;
    // Unlinks and frees the node holding the bytes, when there is one.
    void erase(uint64_t fp, const unsigned char *p, unsigned n);
    // Doubles the bucket array; on allocation failure the set keeps its buckets.
    void grow();

    unsigned m_numBuckets;
    Node **m_buckets;
    unsigned m_numDistinct;

    StringCountSet(const StringCountSet &) = delete;
    StringCountSet &operator=(const StringCountSet &) = delete;
};

} // namespace velmora
