// HashConvert and UnicodeLookup: see HashConvert.h.
#include "encoding/HashConvert.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "foundation/LogBase.h"

namespace velmora {

// The object starts without storage: insertValue refuses every record until hcInitialize has
// succeeded.
HashConvert::HashConvert(int codePage, Direction direction)
    : m_codePage(codePage), m_direction(direction), m_isLowerAscii(false), m_hasRemovals(false),
      m_twoByteLeadZero(false), m_directSize(0), m_bucketCount(0), m_direct(nullptr), m_buckets(nullptr),
      m_numOneByte(0), m_numTwoByte(0), m_numDirect(0), m_rows(nullptr), m_rows8(nullptr)
{
    memset(m_single, 0, sizeof(m_single));
    memset(m_single8, 0, sizeof(m_single8));
}

// Packs the UTF-8 form of a unit: the length in the top byte, the first UTF-8 byte in the lowest.
// U+20AC gives 03AC82E2, which a little-endian host stores as E2 82 AC 03, so a 4-byte copy puts
// the bytes in order. The result is never 0, not even for unit 0, which leaves 0 free to mean
// unmapped.
uint32_t utf8FormOfUnit(uint16_t u)
{
    if (u < 0x80) return (1u << 24) | u;
    if (u < 0x800) return (2u << 24) | (uint32_t)(0xC0 | (u >> 6)) | (uint32_t)(0x80 | (u & 0x3F)) << 8;
    return (3u << 24) | (uint32_t)(0xE0 | (u >> 12)) | (uint32_t)(0x80 | ((u >> 6) & 0x3F)) << 8 |
           (uint32_t)(0x80 | (u & 0x3F)) << 16;
}

bool HashConvert::buildUtf8Forms()
{
    // The forms are made from the frozen rows, so freeze() must come first, and they make sense
    // only where the values are units.
    if (!m_rows || m_direction != kToUnicode) return false;
    if (m_rows8) return true;
    uint32_t **rows8 = (uint32_t **)calloc(256, sizeof(uint32_t *));
    if (!rows8) return false;
    for (int hi = 0; hi < 256; hi++) {
        if (!m_rows[hi]) continue;
        rows8[hi] = (uint32_t *)malloc(256 * sizeof(uint32_t));
        if (!rows8[hi]) {
            // m_rows8 is set only at the very end, so a failure here frees the partial rows and
            // leaves the object as it was, with the plain rows usable.
            for (int k = 0; k < hi; k++) free(rows8[k]);
            free(rows8);
            return false;
        }
        for (int lo = 0; lo < 256; lo++) rows8[hi][lo] = m_rows[hi][lo] ? utf8FormOfUnit(m_rows[hi][lo]) : 0;
    }
    for (int b = 0; b < 256; b++) m_single8[b] = m_single[b] ? utf8FormOfUnit(m_single[b]) : 0;
    // Byte 0 stands for U+0000, a real character of one byte. With 0 here, tableToUtf8 would
    // report it as missing.
    m_single8[0] = 1u << 24;
    m_rows8 = rows8;
    return true;
}

HashConvert *HashConvert::createNewObject(int codePage, Direction direction)
{
    // Returns null when memory is short; the caller owns the object.
    return new (std::nothrow) HashConvert(codePage, direction);
}

HashConvert::~HashConvert() { hcClear(); }

// Frees both the building form and the frozen rows, so that the object can be filled again. The
// code page, the direction and the ASCII flag stay.
void HashConvert::hcClear()
{
    if (m_buckets) {
        for (unsigned i = 0; i < m_bucketCount; i++) free(m_buckets[i].recs);
        free(m_buckets);
        m_buckets = nullptr;
    }
    free(m_direct);
    m_direct = nullptr;
    if (m_rows) {
        for (int i = 0; i < 256; i++) free(m_rows[i]);
        free(m_rows);
        m_rows = nullptr;
    }
    if (m_rows8) {
        for (int i = 0; i < 256; i++) free(m_rows8[i]);
        free(m_rows8);
        m_rows8 = nullptr;
    }
    memset(m_single8, 0, sizeof(m_single8));
    m_directSize = m_bucketCount = 0;
    m_numOneByte = m_numTwoByte = m_numDirect = 0;
    m_hasRemovals = false;
    m_twoByteLeadZero = false;
    memset(m_single, 0, sizeof(m_single));
}

bool HashConvert::hcInitialize(int n)
{
    bool lowerAscii = m_isLowerAscii;
    // This also wipes the single-byte units, so they have to be set after this call.
    hcClear();
    m_isLowerAscii = lowerAscii;
    if (n <= 0) return false;
    m_direct = (Rec *)calloc((size_t)n, sizeof(Rec));
    if (!m_direct) return false;
    // At least 283 buckets, and n / 2 from 566 on, where both rules meet: 566 / 2 = 283, and n =
    // 1000 gives 500.
    unsigned buckets = n < 566 ? 283u : (unsigned)n / 2;
    m_buckets = (Bucket *)calloc(buckets, sizeof(Bucket));
    if (!m_buckets) {
        free(m_direct);
        m_direct = nullptr;
        return false;
    }
    m_directSize = (unsigned)n;
    m_bucketCount = buckets;
    return true;
}

void HashConvert::keyOf(const unsigned char *key, Direction d, uint16_t &k)
{
    // A key is either a unit in host order or a pair of code-page bytes with the lead byte high:
    // 81 40 becomes 8140.
    if (d == kFromUnicode) {
        uint16_t u;
        memcpy(&u, key, 2); // host order
        k = u;
    } else {
        k = (uint16_t)(key[0] << 8 | key[1]);
    }
}

bool HashConvert::insertValue(uint16_t key, uint16_t value, int valueLength)
{
    // Refuses records before hcInitialize and after freeze(), which has released the storage they
    // would go to.
    if (!m_buckets || m_rows || (valueLength != 1 && valueLength != 2)) return false;
    if (valueLength == 1) {
        m_numOneByte++;
        value &= 0xFF;
    } else {
        m_numTwoByte++;
        // A two-byte value such as 00 41 looks like the one-byte value 41 once its length is gone.
        // The flag makes freeze() refuse.
        if (m_direction == kFromUnicode && value <= 0xFF) m_twoByteLeadZero = true;
    }
    // Each key has one direct slot; a record goes to a bucket only if that slot is taken.
    // Duplicates aren't checked: the later record lands behind the earlier one, which lookups then
    // find first.
    Rec &d = m_direct[key % m_directSize];
    if (d.len == 0) {
        d.key = key;
        d.value = value;
        d.len = (uint8_t)valueLength;
        m_numDirect++;
        return true;
    }
    Bucket &b = m_buckets[key % m_bucketCount];
    if (b.count == b.cap) {
        // Capacity runs 4, 8, 16 and so on. If realloc fails, the old block stays in place and
        // valid.
        unsigned cap = b.cap ? b.cap * 2 : 4;
        Rec *r = (Rec *)realloc(b.recs, cap * sizeof(Rec));
        if (!r) return false;
        b.recs = r;
        b.cap = cap;
    }
    b.recs[b.count++] = Rec{key, value, (uint8_t)valueLength};
    return true;
}

bool HashConvert::hcInsert(const unsigned char *key, const unsigned char *value, int kind, LogBase &log)
{
    if (!key || !value) return false;
    uint16_t k;
    keyOf(key, m_direction, k);
    uint16_t v;
    int len;
    if (kind == kOneByteValue) {
        v = value[0];
        len = 1;
    } else if (kind == kTwoByteValue) {
        // Code-page bytes are stored high byte first, units in host order. hcLookup undoes exactly
        // this.
        if (m_direction == kFromUnicode) {
            v = (uint16_t)(value[0] << 8 | value[1]);
        } else {
            memcpy(&v, value, 2); // a unit, host order
        }
        len = 2;
    } else {
        return false;
    }
    if (!insertValue(k, v, len)) {
        log.LogError("Failed to insert into the code-page hash.");
        return false;
    }
    return true;
}

// Searches the building form only; after freeze() it finds nothing, as m_direct is null.
uint16_t HashConvert::slowLookup(uint16_t key, int *len) const
{
    if (len) *len = 0;
    if (!m_direct || !m_directSize) return 0;
    const Rec &d = m_direct[key % m_directSize];
    if (d.len && d.key == key) {
        if (len) *len = d.len;
        return d.value;
    }
    // A key reaches a bucket only when its direct slot was full, so an empty slot proves it
    // absent, unless a removal has emptied that slot since.
    if (d.len == 0 && !m_hasRemovals) return 0;
    const Bucket &b = m_buckets[key % m_bucketCount];
    for (unsigned i = 0; i < b.count; i++) {
        if (b.recs[i].key == key) {
            if (len) *len = b.recs[i].len;
            return b.recs[i].value;
        }
    }
    return 0;
}

void HashConvert::hcLookup(const unsigned char *key, unsigned char *value, int &valueLength) const
{
    valueLength = 0;
    if (!key || !value) return;
    uint16_t k;
    keyOf(key, m_direction, k);
    int len = 0;
    uint16_t v;
    if (m_rows) {
        v = lookupValue(k);
        // The rows hold no lengths. To Unicode each value is a two-byte unit; from Unicode the
        // size of the value decides, as 41 is one byte and 8140 two.
        len = v == 0 ? 0 : (m_direction == kToUnicode || v > 0xFF) ? 2 : 1;
    } else {
        v = slowLookup(k, &len);
    }
    if (len == 0) return;
    if (len == 1) {
        value[0] = (unsigned char)v;
    } else if (m_direction == kFromUnicode) {
        value[0] = (unsigned char)(v >> 8);
        value[1] = (unsigned char)v;
    } else {
        memcpy(value, &v, 2);
    }
    valueLength = len;
}

void HashConvert::removeKey(uint16_t key)
{
    if (!m_direct || m_rows) return;
    // Set before anything is emptied: from now on slowLookup must search the bucket even if the
    // direct slot is free.
    m_hasRemovals = true;
    Rec &d = m_direct[key % m_directSize];
    if (d.len && d.key == key) {
        d.len = 0;
        d.key = 0;
        return;
    }
    Bucket &b = m_buckets[key % m_bucketCount];
    unsigned w = 0;
    // Closes the gaps in place and keeps the order of the records, on which the choice between
    // duplicates depends.
    for (unsigned i = 0; i < b.count; i++)
        if (b.recs[i].key != key) b.recs[w++] = b.recs[i];
    b.count = w;
    if (w == 0) {
        free(b.recs);
        b.recs = nullptr;
        b.cap = 0;
    }
}

void HashConvert::hcRemove(const unsigned char *key)
{
    if (!key) return;
    uint16_t k;
    keyOf(key, m_direction, k);
    removeKey(k);
}

// Swaps key and value of each mapping. One-byte values go to the single-byte units of dest and
// two-byte ones become its keys, so dest needs hcInitialize first. After a failed insert the rest
// is still copied, but the result is false.
bool HashConvert::hcBuildReverse(HashConvert &dest, LogBase &log) const
{
    dest.put_IsLowerAscii(m_isLowerAscii);
    bool ok = true;
    auto one = [&](uint16_t k, uint16_t v, int len) {
        if (len == 1)
            dest.setSingleByteUnit((unsigned char)v, k);
        else if (!dest.insertValue(v, k, 2))
            ok = false;
    };
    if (m_rows) {
        for (unsigned hi = 0; hi < 256; hi++) {
            const uint16_t *row = m_rows[hi];
            if (!row) continue;
            for (unsigned lo = 0; lo < 256; lo++) {
                uint16_t v = row[lo];
                // The length is worked out as in hcLookup, since the rows don't store it.
                if (v) one((uint16_t)(hi << 8 | lo), v, (m_direction == kToUnicode || v > 0xFF) ? 2 : 1);
            }
        }
    } else if (m_direct) {
        for (unsigned i = 0; i < m_directSize; i++)
            if (m_direct[i].len) one(m_direct[i].key, m_direct[i].value, m_direct[i].len);
        for (unsigned i = 0; i < m_bucketCount; i++)
            for (unsigned j = 0; j < m_buckets[i].count; j++) {
                const Rec &r = m_buckets[i].recs[j];
                // Only the record a lookup would find counts.
                int len = 0;
                if (slowLookup(r.key, &len) == r.value && len == r.len) one(r.key, r.value, r.len);
            }
    }
    if (!ok) log.LogError("Failed to build the reverse code-page hash.");
    return ok;
}

int HashConvert::getSlotSize(int bucket) const
{
    if (!m_buckets || bucket < 0 || (unsigned)bucket >= m_bucketCount) return 0;
    const Bucket &b = m_buckets[bucket];
    if (b.count == 0) return 0;
    int n = 1;
    // Each record counts 4 plus its value length, on top of 1 for a bucket in use: a one-byte and
    // a two-byte record give 1 + 5 + 6 = 12.
    for (unsigned i = 0; i < b.count; i++) n += 4 + b.recs[i].len;
    return n;
}

int HashConvert::getSlotCount(int bucket) const
{
    if (!m_buckets || bucket < 0 || (unsigned)bucket >= m_bucketCount) return 0;
    return (int)m_buckets[bucket].count;
}

// Turns the hash into 256 rows indexed by the key's high byte, then its low byte. On failure the
// building form is untouched and lookups go on through it; on success inserts and removals no
// longer take effect.
bool HashConvert::freeze()
{
    if (m_rows) return true;
    if (m_twoByteLeadZero) return false; // such values need the building form
    uint16_t **rows = (uint16_t **)calloc(256, sizeof(uint16_t *));
    if (!rows) return false;
    bool ok = true;
    auto put = [&](uint16_t k) {
        // One row serves all keys with the same high byte. After a failed allocation the remaining
        // calls do nothing.
        if (!ok || rows[k >> 8]) return;
        rows[k >> 8] = (uint16_t *)calloc(256, sizeof(uint16_t));
        if (!rows[k >> 8]) ok = false;
    };
    // Rows exist where keys exist; then every key of those rows is looked up once.
    if (m_direct) {
        for (unsigned i = 0; i < m_directSize; i++)
            if (m_direct[i].len) put(m_direct[i].key);
        for (unsigned i = 0; i < m_bucketCount; i++)
            for (unsigned j = 0; j < m_buckets[i].count; j++) put(m_buckets[i].recs[j].key);
    }
    if (ok) {
        for (unsigned hi = 0; hi < 256; hi++) {
            if (!rows[hi]) continue;
            // Filling through slowLookup keeps the building form's choice among duplicate keys;
            // keys without a record become 0.
            for (unsigned lo = 0; lo < 256; lo++) rows[hi][lo] = slowLookup((uint16_t)(hi << 8 | lo), nullptr);
        }
    }
    if (!ok) {
        for (int i = 0; i < 256; i++) free(rows[i]);
        free(rows);
        return false;
    }
    // The building form is no longer needed.
    if (m_buckets) {
        for (unsigned i = 0; i < m_bucketCount; i++) free(m_buckets[i].recs);
        free(m_buckets);
        m_buckets = nullptr;
    }
    free(m_direct);
    m_direct = nullptr;
    m_rows = rows;
    return true;
}

// ---------------------------------------------------------------------------------------

UnicodeLookup::UnicodeLookup()
{
    memset(m_units, 0, sizeof(m_units));
    memset(m_utf8, 0, sizeof(m_utf8));
}

UnicodeLookup *UnicodeLookup::createNewObject() { return new (std::nothrow) UnicodeLookup(); }

void UnicodeLookup::setUnit(unsigned char b, uint16_t u)
{
    m_units[b] = u;
    // Entry 0 marks an unmapped byte, while byte 0 with unit 0 gets a real form of length 1. Both
    // arrays are set together so that the UTF-16 and UTF-8 paths agree.
    m_utf8[b] = (u == 0 && b != 0) ? 0 : utf8FormOfUnit(u);
}

} // namespace velmora
