// The lookup structures of the code-page tables.
//
// HashConvert maps 16-bit keys to a 1- or 2-byte value. In a hash of the direction from
// UTF-16 the key is the code unit and the value the code page's byte or bytes (lead byte
// first); in a hash of the direction to UTF-16 the key is the double-byte code (lead byte,
// trail byte) and the value the code unit. It also holds the 256-entry single-byte map of a
// double-byte code page (the unit of each single byte, 0 when unmapped) and the IsLowerAscii
// property of its table (bytes 00-7F are ASCII).
//
// While it is being built it is a direct table (one entry per index, index = key modulo the
// direct size) with overflow buckets (index = key modulo the bucket count): inserting puts a
// record in the direct entry when that is empty, else at the end of its bucket; a lookup
// answers the direct entry when it holds the key, else the first bucket record of the key;
// removing clears the direct entry when it holds the key (so an older duplicate in the bucket
// becomes visible), else drops every bucket record of the key. So the first record inserted
// for a key is the one found, which is how a table says which code is preferred.
//
// freeze() then turns it into a two-level array (256 rows of 256 entries, rows only where
// keys exist) answering every lookup with two loads, and frees the building form. A frozen
// hash no longer accepts inserts or removals. Not locked: built by one thread, then only read.
#pragma once

#include <cstdint>

namespace velmora {

class LogBase;

class HashConvert {
public:
    enum Direction { kFromUnicode = 1, kToUnicode = 2 };
    enum { kOneByteValue = 21, kTwoByteValue = 22 };

    // A new empty hash for the code page; null when memory runs out.
    static HashConvert *createNewObject(int codePage, Direction direction);
    virtual ~HashConvert();

    // Frees any content and sizes the hash: n direct entries and 283 buckets when n is below
    // 566, else n / 2. False (and no buckets, so every insert fails) when memory runs out.
    bool hcInitialize(int n);
    // Frees everything and zeroes the sizes and the single-byte map.
    void hcClear();

    // Key and value bytes: a code unit as its two bytes in host order, a double-byte code as
    // lead then trail. kind 21 stores a one-byte value, 22 a two-byte value. False when the
    // hash has no buckets, is frozen, or memory runs out.
    bool hcInsert(const unsigned char *key, const unsigned char *value, int kind, LogBase &log);
    // valueLength 0 when absent, else 1 or 2 with the bytes in value.
    void hcLookup(const unsigned char *key, unsigned char *value, int &valueLength) const;
    void hcRemove(const unsigned char *key);
    // For every entry (key K, value V): a one-byte V sets dest's single-byte map entry of V to
    // K; a two-byte V is inserted into dest as key with K as its value. The IsLowerAscii
    // property is copied. False when an insert fails.
    bool hcBuildReverse(HashConvert &dest, LogBase &log) const;
    // Building form: bytes a bucket would take as a byte string of (2, key, len, value)
    // records with a terminator (0 for an empty bucket), and its number of records.
    int getSlotSize(int bucket) const;
    int getSlotCount(int bucket) const;
    void hcReport() const {}

    void put_IsLowerAscii(bool b) { m_isLowerAscii = b; }
    bool get_IsLowerAscii() const { return m_isLowerAscii; }
    void setHasRemovals() { m_hasRemovals = true; }
    int codePage() const { return m_codePage; }
    Direction direction() const { return m_direction; }

    // Single-byte map (double-byte code pages).
    void setSingleByteUnit(unsigned char b, uint16_t unit) { m_single[b] = unit; }
    uint16_t singleByteUnit(unsigned char b) const { return m_single[b]; }

    // Keys and values as numbers: a unit is its value, a double-byte code lead * 256 + trail;
    // a one-byte value b is b (1 to 255), a two-byte value lead * 256 + trail (lead >= 1).
    bool insertValue(uint16_t key, uint16_t value, int valueLength);
    // 0 when absent; otherwise the value (length 2 when above 0xFF in the direction from
    // UTF-16; always a unit in the direction to UTF-16).
    uint16_t lookupValue(uint16_t key) const
    {
        if (m_rows) {
            const uint16_t *row = m_rows[key >> 8];
            return row ? row[key & 0xFF] : 0;
        }
        return slowLookup(key, nullptr);
    }
    void removeKey(uint16_t key);

    // Turns the hash into its two-level form (see above). False when memory runs out (the
    // building form then stays and answers lookups itself).
    bool freeze();
    bool isFrozen() const { return m_rows != nullptr; }
    // The frozen form's 256 row pointers (null rows: no key with that high byte); null while
    // not frozen.
    const uint16_t *const *rows() const { return m_rows; }
    // A frozen hash of the direction to UTF-16 also keeps every unit in its UTF-8 form (bytes
    // in the low 24 bits, first byte lowest, length in the top 8 bits; 0: unmapped): rows like
    // those above, and the single-byte map (entry 0 is the byte 0). Null rows when not built.
    bool buildUtf8Forms();
    const uint32_t *const *utf8Rows() const { return m_rows8; }
    const uint32_t *singleByteUtf8() const { return m_single8; }

    unsigned directSize() const { return m_directSize; }
    unsigned bucketCount() const { return m_bucketCount; }

private:
    struct Rec {
        uint16_t key;
        uint16_t value;
        uint8_t len; // 0: empty direct entry
    };
    struct Bucket {
        Rec *recs;
        unsigned count;
        unsigned cap;
    };

    HashConvert(int codePage, Direction direction);
    uint16_t slowLookup(uint16_t key, int *len) const;
    static void keyOf(const unsigned char *key, Direction d, uint16_t &k);

    int m_codePage;
    Direction m_direction;
    bool m_isLowerAscii;
    bool m_hasRemovals;
    bool m_twoByteLeadZero; // a two-byte value with lead 0 cannot be told from a one-byte one
    unsigned m_directSize;
    unsigned m_bucketCount;
    Rec *m_direct;
    Bucket *m_buckets;
    int m_numOneByte, m_numTwoByte, m_numDirect;
    uint16_t **m_rows; // frozen form: 256 row pointers
    uint32_t **m_rows8; // their UTF-8 forms (direction to UTF-16)
    uint16_t m_single[256];
    uint32_t m_single8[256];

    HashConvert(const HashConvert &) = delete;
    HashConvert &operator=(const HashConvert &) = delete;
};

// The direction to UTF-16 of a single-byte code page: one unit per byte (0: unmapped; entry 0
// stays 0), and the UTF-8 form of each unit for direct conversion to UTF-8 (the bytes in the
// low 24 bits, first byte lowest, the length in the top 8 bits; 0 for unmapped).
uint32_t utf8FormOfUnit(uint16_t unit);

class UnicodeLookup {
public:
    static UnicodeLookup *createNewObject();
    virtual ~UnicodeLookup() {}

    void setUnit(unsigned char b, uint16_t unit);
    uint16_t unitOf(unsigned char b) const { return m_units[b]; }
    uint32_t utf8Of(unsigned char b) const { return m_utf8[b]; }
    // Bytes 01-7F are ASCII.
    bool isLowerAscii() const
    {
        for (unsigned b = 1; b < 0x80; b++)
            if (m_units[b] != b) return false;
        return true;
    }
    const uint16_t *units() const { return m_units; }
    const uint32_t *utf8() const { return m_utf8; }

private:
    UnicodeLookup();
    uint16_t m_units[256];
    uint32_t m_utf8[256];
};

} // namespace velmora
