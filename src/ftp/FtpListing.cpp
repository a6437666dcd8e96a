// Directory listing detection and parsers (see FtpListing.h).
#include "ftp/FtpListing.h"

#include "foundation/HugePages.h"
#include "foundation/LogBase.h"
#include "foundation/StringHelpers.h"
#include "foundation/XString.h"
#include "system/VelmoraFileTime.h"
#include "system/VelmoraSysTime.h"

#include <algorithm>
#include <climits>
#include <new>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace velmora {

namespace {

bool isDigitC(char c) { return c >= '0' && c <= '9'; }

// Whether c is one of the characters of set (never the NUL). The sets the parsers pass are
// " " and " \t", tested without a library call per byte.
inline bool inSet(char c, const char *set)
{
    if (set[0] == ' ' && (set[1] == 0 || (set[1] == '\t' && set[2] == 0)))
        return c == ' ' || (set[1] == '\t' && c == '\t');
    return c && strchr(set, c);
}

// Reads a token that ends at one of the stop characters (or the end); p moves to the stop.
// The output keeps its heap block, so a buffer reused over the lines allocates once.
void readToken(const char *&p, const char *stops, StringBuffer &out)
{
    out.weakClear();
    const char *s = p;
    while (*p && !inSet(*p, stops))
        ++p;
    out.appendN(s, (unsigned)(p - s));
}

void skipChars(const char *&p, const char *chars)
{
    while (*p && inSet(*p, chars))
        ++p;
}

// The day, the time-or-year and the rest of the line (trimmed) as the name; false when the
// line ends before a name.
bool readDayTimeName(const char *&p, StringBuffer &day, StringBuffer &timeYear, StringBuffer &name)
{
    skipChars(p, " ");
    readToken(p, " ", day);
    skipChars(p, " ");
    readToken(p, " \t", timeYear);
    skipChars(p, " \t");
    name.setString(p);
    name.trim2();
    return name.getSize() != 0;
}

// Whether c separates fields (space, tab, CR, LF), by table: a lookup per byte.
struct FieldSeparators {
    bool is[256];
    FieldSeparators() : is()
    {
        is[(unsigned char)' '] = is[(unsigned char)'\t'] = is[(unsigned char)'\r'] = is[(unsigned char)'\n'] = true;
    }
};
const FieldSeparators kSeparators;

// Whitespace-separated fields, double quotes grouping; counting stops at cap (a caller that
// needs to know only whether there are more than n fields passes n + 1).
int countFields(const StringBuffer &line, int cap = 0x7FFFFFFF)
{
    int n = 0;
    const unsigned char *p = (const unsigned char *)line.getString();
    while (*p && n < cap) {
        while (kSeparators.is[*p])
            ++p;
        if (!*p)
            break;
        ++n;
        bool quoted = false;
        while (*p && (quoted || !kSeparators.is[*p])) {
            if (*p == '"')
                quoted = !quoted;
            ++p;
        }
    }
    return n;
}

// The fields of n bytes that hold no double quote and no NUL: the runs of bytes that are not
// separators, found sixteen bytes at a time where the processor has SSE2 (a field starts
// where a byte that is no separator follows a separator or the start).
int countPlainFields(const char *s, unsigned n)
{
    int count = 0;
    unsigned prevSep = 1;
    unsigned i = 0;
#if defined(__SSE2__)
    const __m128i sp = _mm_set1_epi8(' '), tab = _mm_set1_epi8('\t'), cr = _mm_set1_epi8('\r'),
                  lf = _mm_set1_epi8('\n');
    for (; i + 16 <= n; i += 16) {
        __m128i v = _mm_loadu_si128((const __m128i *)(s + i));
        __m128i sep = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, sp), _mm_cmpeq_epi8(v, tab)),
                                   _mm_or_si128(_mm_cmpeq_epi8(v, cr), _mm_cmpeq_epi8(v, lf)));
        unsigned m = (unsigned)_mm_movemask_epi8(sep);
        unsigned starts = ~m & ((m << 1) | prevSep) & 0xFFFFu;
        // The bits set in 16 bits, without a library call on processors without POPCNT.
        starts = starts - ((starts >> 1) & 0x5555u);
        starts = (starts & 0x3333u) + ((starts >> 2) & 0x3333u);
        starts = (starts + (starts >> 4)) & 0x0F0Fu;
        count += (int)((starts + (starts >> 8)) & 0x1Fu);
        prevSep = (m >> 15) & 1u;
    }
#endif
    for (; i < n; ++i) {
        unsigned isSep = kSeparators.is[(unsigned char)s[i]] ? 1u : 0u;
        if (!isSep && prevSep)
            ++count;
        prevSep = isSep;
    }
    return count;
}

long long toInt64(const char *s)
{
    while (*s == ' ' || *s == '\t')
        ++s;
    bool neg = false;
    if (*s == '-' || *s == '+')
        neg = *s++ == '-';
    long long v = 0;
    while (isDigitC(*s)) {
        if (v < 922337203685477580LL)
            v = v * 10 + (*s - '0');
        ++s;
    }
    return neg ? -v : v;
}

// strtol(s, &end, 10) without the locale: leading white space, a sign, decimal digits, the
// value saturated at the bounds of long; end is s when no digit stands there.
long readLong(const char *s, const char *&end)
{
    const char *p = s;
    while (*p == ' ' || (*p >= '\t' && *p <= '\r'))
        ++p;
    bool neg = false;
    if (*p == '+' || *p == '-')
        neg = *p++ == '-';
    if (!isDigitC(*p)) {
        end = s;
        return 0;
    }
    const unsigned long limit = neg ? (unsigned long)LONG_MAX + 1ul : (unsigned long)LONG_MAX;
    unsigned long v = 0;
    bool over = false;
    for (; isDigitC(*p); ++p) {
        unsigned d = (unsigned)(*p - '0');
        if (!over && v > (limit - d) / 10)
            over = true;
        if (!over)
            v = v * 10 + d;
    }
    end = p;
    if (over)
        return neg ? LONG_MIN : LONG_MAX;
    return neg ? (long)(0ul - v) : (long)v;
}

// "%d:%d"; the number of values read.
int readHourMinute(const char *s, int &h, int &m)
{
    h = m = 0;
    const char *end = nullptr;
    long a = readLong(s, end);
    if (end == s)
        return 0;
    h = (int)a;
    if (*end != ':')
        return 1;
    const char *q = end + 1;
    long b = readLong(q, end);
    if (end == q)
        return 1;
    m = (int)b;
    return 2;
}

int clampInt(long long v, int lo, int hi)
{
    if (v < lo)
        return lo;
    if (v > hi)
        return hi;
    return (int)v;
}

} // namespace

FtpDirListing::FtpDirListing()
    : m_nowOverride(0), m_style(0), m_hashDeferred(false), m_hashFrom(0), m_nowHeld(false), m_lastMinuteKey(-1),
      m_lastMinuteUtc(0)
{
    // The name's hash fits the padding of the record: a record stays one cache line.
    static_assert(sizeof(Record) <= 64, "a record is one cache line");
    m_pool.push_back(0);
    for (int k = 0; k < 4; ++k)
        m_lastTextAt[k] = m_lastTextLen[k] = 0;
}

FtpDirListing::~FtpDirListing() { clear(); }

void FtpDirListing::clear()
{
    for (vmFileInfo *o : m_objects)
        delete o;
    std::vector<vmFileInfo *>().swap(m_objects);
    std::vector<Record>().swap(m_records);
    std::vector<char>().swap(m_pool);
    m_pool.push_back(0);
    for (int k = 0; k < 4; ++k)
        m_lastTextAt[k] = m_lastTextLen[k] = 0;
    m_slots.clear();
    m_hashFrom = 0;
    m_utcOfLocalMinute.clear();
    m_lastMinuteKey = -1;
}

namespace {

// The folding of StringBuffer::toLowerCase: ASCII letters and the bytes 0xC0 to 0xDF.
inline unsigned char foldByte(unsigned char c)
{
    return ((c >= 'A' && c <= 'Z') || (c >= 0xC0 && c <= 0xDF)) ? (unsigned char)(c + 0x20) : c;
}

// Whether the n bytes at a equal the C string name after folding both.
inline bool equalsFolded(const char *text, unsigned n, const char *name)
{
    const unsigned char *a = (const unsigned char *)text;
    const unsigned char *b = (const unsigned char *)name;
    for (unsigned i = 0; i < n; ++i, ++b)
        if (!*b || foldByte(a[i]) != foldByte(*b))
            return false;
    return *b == 0;
}

// memcmp(a, b, n) == 0 for the short names of a listing, without the call: words of eight
// bytes, the last one overlapping its predecessor.
inline bool sameBytes(const char *a, const char *b, size_t n)
{
    if (n >= 8) {
        uint64_t x, y;
        for (size_t i = 0; i + 8 <= n; i += 8) {
            memcpy(&x, a + i, 8);
            memcpy(&y, b + i, 8);
            if (x != y)
                return false;
        }
        memcpy(&x, a + n - 8, 8);
        memcpy(&y, b + n - 8, 8);
        return x == y;
    }
    for (size_t i = 0; i < n; ++i)
        if (a[i] != b[i])
            return false;
    return true;
}

inline uint32_t timeBits(const VelmoraFileTime &t)
{
    return (t.m_hasTime ? 1u : 0u) | (t.m_hasSeconds ? 2u : 0u) | (t.m_fromUnknownTimezone ? 4u : 0u);
}

} // namespace

namespace {

// The eight bytes of w folded as foldByte folds each: 0x20 added to the ASCII capitals and to
// the bytes 0xC0 to 0xDF (bit 5 is clear in all of them, so the addition is an OR).
inline uint64_t foldWord(uint64_t w)
{
    const uint64_t ones = 0x0101010101010101ull, high = 0x8080808080808080ull;
    uint64_t low7 = w & ~high;
    // High bit of each byte: at least 'A', above 'Z', and (with the byte's own high bit clear)
    // an ASCII capital.
    uint64_t geA = low7 + ones * (0x80 - 'A');
    uint64_t gtZ = low7 + ones * (0x80 - 'Z' - 1);
    uint64_t capital = geA & ~gtZ & ~w & high;
    // The bytes whose top three bits are 110.
    uint64_t m = ~(w ^ (ones * 0xC0)) & (ones * 0xE0);
    uint64_t latin = m & (m << 1) & (m << 2) & high;
    return w | ((capital | latin) >> 2);
}

inline uint64_t mixWord(uint64_t h, uint64_t w)
{
    h = (h ^ w) * 0x9E3779B97F4A7C15ull;
    return h ^ (h >> 32);
}

} // namespace

// The folded bytes taken eight at a time (a multiply per word, not per byte: the hash is a
// dependency chain), then the avalanche of MurmurHash3's 64-bit finaliser, whose low bits
// (which index the table) depend on every byte.
uint32_t FtpDirListing::hashFoldedLen(const char *name, uint32_t &len)
{
    size_t n = strlen(name);
    len = (uint32_t)n;
    uint64_t h = 0xCBF29CE484222325ull ^ (uint64_t)n;
    const char *p = name;
    for (; n >= 8; p += 8, n -= 8) {
        uint64_t w;
        memcpy(&w, p, 8);
        h = mixWord(h, foldWord(w));
    }
    if (n) {
        // The last n bytes as a word padded with zeros: one load of the eight bytes ending
        // there when the name has them (a copy of n bytes to memory and a load of eight
        // would wait for the copy), else the bytes gathered one by one.
        uint64_t w = 0;
        if (len >= 8) {
            memcpy(&w, p + n - 8, 8);
            w >>= 8 * (8 - n);
        } else {
            for (size_t i = 0; i < n; ++i)
                w |= (uint64_t)(unsigned char)p[i] << (8 * i);
        }
        h = mixWord(h, foldWord(w));
    }
    h ^= h >> 33;
    h *= 0xFF51AFD7ED558CCDull;
    h ^= h >> 33;
    h *= 0xC4CEB9FE1A85EC53ull;
    h ^= h >> 33;
    return (uint32_t)h;
}

uint32_t FtpDirListing::hashFolded(const char *name)
{
    uint32_t len = 0;
    return hashFoldedLen(name, len);
}

void FtpDirListing::insertSlot(uint32_t hash, int index)
{
    const uint32_t mask = (uint32_t)m_slots.size() - 1;
    Record &mine = m_records[(size_t)index];
    const char *pool = m_pool.data();
    uint32_t i = hash & mask;
    for (uint32_t s; (s = m_slots[i]) != kEmptySlot; i = (i + 1) & mask) {
        if (((s ^ hash) & ~mask) != 0)
            continue;
        Record &r = m_records[s & mask];
        if (r.nameHash == hash && r.nameLen == mine.nameLen &&
            sameBytes(pool + r.nameAt, pool + mine.nameAt, r.nameLen))
            r.flags |= kRecLaterSame;
    }
    // Below the load limit an index is at most mask - 1, so no slot in use reads as empty.
    m_slots[i] = (hash & ~mask) | (uint32_t)index;
    mine.nameHash = hash;
    mine.flags &= ~(uint32_t)kRecLaterSame;
}

void FtpDirListing::rehash(size_t capacity)
{
    // Half full at most, so that probe runs stay short (the table of 100,000 names takes
    // 1 MB: measured, a fuller table of 512 KB saved nothing, its runs being longer).
    size_t cap = 16;
    while (cap < capacity * 2)
        cap <<= 1;
    if (cap <= m_slots.size())
        return;
    std::vector<uint32_t>().swap(m_slots);
    m_slots.reserve(cap);
    adviseHugePages(m_slots.data(), cap * sizeof(uint32_t));
    m_slots.assign(cap, (uint32_t)kEmptySlot);
    for (size_t i = 0; i < m_records.size(); ++i)
        insertSlot(hashFolded(&m_pool[m_records[i].nameAt]), (int)i);
}

void FtpDirListing::reserveFor(size_t numLines)
{
    rehash(m_records.size() + numLines);
    // Room for the records and their texts (pages the kernel maps as they are written). A
    // large listing's arrays (lines, records, texts, name hash) are written once on first
    // touch: backed by huge pages they cost a few page faults instead of thousands (each one
    // dear in a virtual machine), and a name lookup misses the cache without a page walk.
    try {
        if (m_records.capacity() < m_records.size() + numLines) {
            m_records.reserve(m_records.size() + numLines);
            adviseHugePages(m_records.data(), m_records.capacity() * sizeof(Record));
        }
        size_t text = m_pool.size() + numLines * 32;
        if (m_pool.capacity() < text) {
            m_pool.reserve(text);
            adviseHugePages(m_pool.data(), m_pool.capacity());
        }
    } catch (const std::bad_alloc &) {
        // The arrays grow as the entries come.
    }
}

vmFileInfo *FtpDirListing::entry(int i) const
{
    const Record *r = record(i);
    if (!r)
        return nullptr;
    if (m_objects.size() < m_records.size()) {
        try {
            m_objects.resize(m_records.size(), nullptr);
        } catch (const std::bad_alloc &) {
            return nullptr;
        }
    }
    vmFileInfo *&o = m_objects[(size_t)i];
    if (!o) {
        o = vmFileInfo::createNewObject();
        if (o)
            fillInfo(*r, *o);
    }
    return o;
}

void FtpDirListing::fillInfo(const Record &r, vmFileInfo &fi) const
{
    fi.m_path.appendN(&m_pool[r.nameAt], r.nameLen);
    fi.m_size = r.size;
    fi.m_isDirectory = (r.flags & kRecDirectory) != 0;
    fi.m_isSymbolicLink = (r.flags & kRecSymlink) != 0;
    fi.m_isFile = (r.flags & kRecFile) != 0;
    StringBuffer *texts[4] = {&fi.m_listingKind, &fi.m_permissions, &fi.m_owner, &fi.m_group};
    for (int k = 0; k < 4; ++k)
        texts[k]->setString(&m_pool[r.textAt[k]]);
    VelmoraFileTime *times[3] = {&fi.m_lastModified, &fi.m_created, &fi.m_lastAccess};
    for (int k = 0; k < 3; ++k)
        unpackTime(r, k, *times[k]);
}

void FtpDirListing::unpackTime(const Record &r, int which, VelmoraFileTime &t)
{
    uint32_t b = r.flags >> (kRecTimeShift + 3 * which);
    t.m_unixTime = r.times[which];
    t.m_hasTime = (b & 1) != 0;
    t.m_hasSeconds = (b & 2) != 0;
    t.m_fromUnknownTimezone = (b & 4) != 0;
}

const char *FtpDirListing::name(int i) const
{
    const Record *r = record(i);
    return r ? &m_pool[r->nameAt] : nullptr;
}

long long FtpDirListing::fileSize(int i) const
{
    const Record *r = record(i);
    return r ? r->size : 0;
}

const char *FtpDirListing::text(int i, TextField which) const
{
    const Record *r = record(i);
    if (!r || which < 0 || which > 3)
        return nullptr;
    return &m_pool[r->textAt[which]];
}

bool FtpDirListing::getTime(int i, TimeField which, VelmoraFileTime &t) const
{
    const Record *r = record(i);
    if (!r || which < 0 || which > 2)
        return false;
    unpackTime(*r, which, t);
    return true;
}

void FtpDirListing::setIsDirectory(int i) { setFlag(i, kRecDirectory, &vmFileInfo::m_isDirectory); }

void FtpDirListing::setIsFile(int i) { setFlag(i, kRecFile, &vmFileInfo::m_isFile); }

void FtpDirListing::setFlag(int i, uint32_t bit, bool vmFileInfo::*member)
{
    if (!record(i))
        return;
    m_records[(size_t)i].flags |= bit;
    if ((size_t)i < m_objects.size() && m_objects[(size_t)i])
        m_objects[(size_t)i]->*member = true;
}

void FtpDirListing::addToDirHash(int index)
{
    if (!slotsHold((size_t)index + 1))
        rehash((size_t)(index + 1) * 2);
    insertSlot(hashFolded(&m_pool[m_records[(size_t)index].nameAt]), index);
}

// The first entry of the probe run whose slot's tag is the hash's and that matches; -1 when
// none does. Names equal exactly or ignoring case fold to the same bytes, so every candidate
// of either comparison carries the folded hash of the name looked up (match checks the whole
// hash, in the record), and such candidates stand in the run in listing order.
template <typename Match>
static int probeSlots(const std::vector<uint32_t> &table, uint32_t hash, Match match)
{
    if (table.empty())
        return -1;
    const uint32_t mask = (uint32_t)table.size() - 1;
    const uint32_t *slots = table.data();
    uint32_t s;
    for (uint32_t i = hash & mask; (s = slots[i]) != FtpDirListing::kEmptySlot; i = (i + 1) & mask)
        if (((s ^ hash) & ~mask) == 0 && match((int)(s & mask)))
            return (int)(s & mask);
    return -1;
}

int FtpDirListing::lastExact(const char *name, uint32_t hash, uint32_t len) const
{
    const char *pool = m_pool.data();
    const Record *recs = m_records.data();
    // The last entry of the name is the one no later one passed over.
    return probeSlots(m_slots, hash, [&](int index) {
        const Record &r = recs[index];
        return r.nameHash == hash && r.nameLen == len && !(r.flags & kRecLaterSame) &&
               sameBytes(pool + r.nameAt, name, len);
    });
}

int FtpDirListing::firstFolded(const char *name, uint32_t hash) const
{
    const char *pool = m_pool.data();
    const Record *recs = m_records.data();
    return probeSlots(m_slots, hash, [&](int index) {
        const Record &r = recs[index];
        return r.nameHash == hash && equalsFolded(pool + r.nameAt, r.nameLen, name);
    });
}

int FtpDirListing::firstFileExact(const char *name) const
{
    uint32_t len = 0;
    uint32_t hash = hashFoldedLen(name, len);
    const char *pool = m_pool.data();
    const Record *recs = m_records.data();
    return probeSlots(m_slots, hash, [&](int index) {
        const Record &r = recs[index];
        return r.nameHash == hash && r.nameLen == len && sameBytes(pool + r.nameAt, name, len) &&
               !(r.flags & kRecDirectory);
    });
}

int FtpDirListing::firstFileNoCase(const char *name) const
{
    // Names equal ignoring ASCII case fold to the same bytes, so they share a folded hash.
    uint32_t hash = hashFolded(name);
    const char *pool = m_pool.data();
    const Record *recs = m_records.data();
    return probeSlots(m_slots, hash, [&](int index) {
        const Record &r = recs[index];
        return r.nameHash == hash && !(r.flags & kRecDirectory) && vmStrICmp(pool + r.nameAt, name) == 0;
    });
}

// The answer of a map from the exact name to the last entry of that name, with each entry's
// lower-case form added as a key of its own unless taken: the exact name first; then the
// lower-case form, as an exact name and as the folded name of the first entry that has it.
// The lower-case form folds to the same bytes as the name, so all three share one hash.
int FtpDirListing::dirHashLookup(const char *name) const
{
    if (!name)
        return -1;
    uint32_t len = 0;
    uint32_t h = hashFoldedLen(name, len);
    int i = lastExact(name, h, len);
    if (i >= 0)
        return i;
    StringBuffer lower(name);
    lower.toLowerCase();
    if (!lower.equals(name)) {
        i = lastExact(lower.getString(), h, (uint32_t)strlen(lower.getString()));
        if (i >= 0)
            return i;
    }
    return firstFolded(lower.getString(), h);
}

int FtpDirListing::findFilename(const char *name, bool caseSensitive) const
{
    if (!name)
        return -1;
    return caseSensitive ? firstFileExact(name) : firstFileNoCase(name);
}

FtpDirListing::HashBatch::HashBatch(FtpDirListing &d) : m_dir(d), m_outer(!d.m_hashDeferred)
{
    if (m_outer) {
        d.m_hashDeferred = true;
        d.m_hashFrom = d.size();
    }
}

FtpDirListing::HashBatch::~HashBatch()
{
    if (!m_outer)
        return;
    m_dir.m_hashDeferred = false;
    m_dir.hashPending();
}

void FtpDirListing::hashPending()
{
    int n = size();
    if (m_hashFrom >= n)
        return;
    if (!slotsHold((size_t)n)) {
        // A new table takes every entry, the pending ones with them.
        rehash((size_t)n);
        m_hashFrom = n;
        return;
    }
    // The hashes first, then the inserts with each slot fetched a few names ahead: the
    // table is larger than the level-1 cache, and the slots are taken in no order.
    std::vector<uint32_t> hashes;
    hashes.reserve((size_t)(n - m_hashFrom));
    for (int i = m_hashFrom; i < n; ++i)
        hashes.push_back(hashFolded(&m_pool[m_records[(size_t)i].nameAt]));
    const size_t mask = m_slots.size() - 1;
    const size_t ahead = 8;
    for (size_t k = 0; k < hashes.size(); ++k) {
        if (k + ahead < hashes.size())
            __builtin_prefetch(&m_slots[hashes[k + ahead] & mask], 1);
        insertSlot(hashes[k], m_hashFrom + (int)k);
    }
    m_hashFrom = n;
}

bool FtpDirListing::poolText(int field, const char *s, unsigned n, uint32_t &at)
{
    if (n == 0) {
        at = 0;
        return true;
    }
    if (field >= 0 && m_lastTextLen[field] == n && memcmp(&m_pool[m_lastTextAt[field]], s, n) == 0) {
        at = m_lastTextAt[field];
        return true;
    }
    size_t off = m_pool.size();
    if (off + n + 1 > 0xFFFFFFF0u)
        return false;
    m_pool.insert(m_pool.end(), s, s + n);
    m_pool.push_back(0);
    at = (uint32_t)off;
    if (field >= 0) {
        m_lastTextAt[field] = at;
        m_lastTextLen[field] = n;
    }
    return true;
}

void FtpDirListing::resetInfo(vmFileInfo &fi)
{
    fi.m_path.weakClear();
    fi.m_listingKind.weakClear();
    fi.m_permissions.weakClear();
    fi.m_owner.weakClear();
    fi.m_group.weakClear();
    fi.m_size = 0;
    fi.m_isDirectory = fi.m_isSymbolicLink = fi.m_isFile = false;
    fi.m_lastModified.clear();
    fi.m_created.clear();
    fi.m_lastAccess.clear();
}

bool FtpDirListing::appendInfo(const vmFileInfo &fi)
{
    Record r;
    r.size = fi.m_size;
    r.flags = (fi.m_isDirectory ? (uint32_t)kRecDirectory : 0u) | (fi.m_isSymbolicLink ? (uint32_t)kRecSymlink : 0u) |
              (fi.m_isFile ? (uint32_t)kRecFile : 0u);
    const VelmoraFileTime *times[3] = {&fi.m_lastModified, &fi.m_created, &fi.m_lastAccess};
    for (int k = 0; k < 3; ++k) {
        r.times[k] = times[k]->m_unixTime;
        r.flags |= timeBits(*times[k]) << (kRecTimeShift + 3 * k);
    }
    // Names and texts as C strings: what the lookups and the objects compare.
    const char *nm = fi.m_path.getString();
    const char *texts[4] = {fi.m_listingKind.getString(), fi.m_permissions.getString(), fi.m_owner.getString(),
                            fi.m_group.getString()};
    unsigned lens[4];
    for (int k = 0; k < 4; ++k)
        lens[k] = (unsigned)strlen(texts[k]);
    return appendRecord(r, nm, (unsigned)strlen(nm), texts, lens);
}

bool FtpDirListing::appendFields(const StringBuffer &name, const StringBuffer *const texts[4], long long size,
                                 uint32_t flags, const VelmoraFileTime &when)
{
    Record r;
    r.size = size;
    r.flags = flags;
    for (int k = 0; k < 3; ++k) {
        r.times[k] = when.m_unixTime;
        r.flags |= timeBits(when) << (kRecTimeShift + 3 * k);
    }
    // The parsers' fields hold no NUL byte (the lines have none), so a field's size is its
    // length as a C string.
    const char *t[4];
    unsigned lens[4];
    for (int k = 0; k < 4; ++k) {
        t[k] = texts[k]->getString();
        lens[k] = texts[k]->getSize();
    }
    return appendRecord(r, name.getString(), name.getSize(), t, lens);
}

bool FtpDirListing::appendRecord(Record &r, const char *name, unsigned nameLen, const char *const texts[4],
                                 const unsigned lens[4])
{
    try {
        r.nameLen = nameLen;
        r.nameHash = 0;
        if (!poolText(-1, name, nameLen, r.nameAt))
            return false;
        for (int k = 0; k < 4; ++k)
            if (!poolText(k, texts[k], lens[k], r.textAt[k]))
                return false;
        m_records.push_back(r);
        if (!m_hashDeferred)
            addToDirHash((int)m_records.size() - 1);
    } catch (const std::bad_alloc &) {
        return false;
    }
    return true;
}

bool FtpDirListing::append(vmFileInfo *fi)
{
    bool ok = appendInfo(*fi);
    delete fi;
    return ok;
}
void FtpDirListing::splitAtSpaces(const StringBuffer &s, std::vector<StringBuffer> &out)
{
    out.clear();
    const char *p = s.getString();
    const char *start = p;
    for (;; ++p) {
        if (*p == ' ' || *p == 0) {
            out.emplace_back();
            out.back().appendN(start, (unsigned)(p - start));
            if (!*p)
                break;
            start = p + 1;
        }
    }
}

void FtpDirListing::collapseLine(StringBuffer &s)
{
    s.trim2();
    s.trimInsideSpaces();
}

void FtpDirListing::collapsedFields(const StringBuffer &line, StringBuffer &collapsed,
                                    std::vector<StringBuffer> &fields)
{
    collapsed.setString(line);
    collapseLine(collapsed);
    splitAtSpaces(collapsed, fields);
}

void FtpDirListing::splitLines(const StringBuffer &text, std::vector<StringBuffer> &lines)
{
    splitLinesAt(text.getString(), text.getSize(), 0, lines);
}

void FtpDirListing::splitLinesAt(const char *text, size_t n, size_t crlfEnd, std::vector<StringBuffer> &lines)
{
    lines.clear();
    const char *end = text + n;
    size_t count = 1;
    for (const char *q = text; (q = (const char *)memchr(q, '\n', (size_t)(end - q))) != nullptr; ++q)
        ++count;
    // One allocation for the array: growing it would copy every line already split.
    lines.reserve(count);
    adviseHugePages(lines.data(), count * sizeof(StringBuffer));
    const char *start = text;
    for (;;) {
        const char *nl = (const char *)memchr(start, '\n', (size_t)(end - start));
        const char *stop = nl ? nl + 1 : end;
        unsigned len = (unsigned)(stop - start);
        lines.emplace_back();
        StringBuffer &l = lines.back();
        // A line too long for the inline store gets a block of its own size: the lines are
        // read, not grown.
        if (len >= StringBuffer::kInlineSize)
            l.setExtendSize(0);
        if (nl && nl > start && nl[-1] == '\r' && (size_t)(nl - text) < crlfEnd) {
            // CR LF before the first NUL byte of the text reads as LF.
            l.appendN(start, len - 2);
            l.appendChar('\n');
        } else {
            l.appendN(start, len);
        }
        // A NUL byte would cut a name short: it reads as a space.
        if (memchr(l.getString(), 0, l.getSize()))
            for (unsigned i = 0; i < l.getSize(); ++i)
                if (l.charAt(i) == 0)
                    *(char *)l.pCharAt(i) = ' ';
        if (!nl)
            break;
        start = nl + 1;
    }
}

int FtpDirListing::monthStrToNum(const char *token)
{
    // The first three bytes folded (only ASCII letters decide; bytes the folding moves above
    // 0xDF match none of them), none read past the end.
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? (char)(c + 32) : c; };
    const char *t = token ? token : "";
    char s[3] = {lower(t[0]), 0, 0};
    if (t[0]) {
        s[1] = lower(t[1]);
        if (t[1])
            s[2] = lower(t[2]);
    }
    switch (s[0]) {
    case 'a':
        return s[1] == 'u' ? 8 : 4;
    case 'f':
        return 2;
    case 'j':
        if (s[1] == 'u')
            return s[2] == 'n' ? 6 : 7;
        return 1;
    case 'm':
        if (s[1] == 'a')
            return (s[2] == 'y' || s[2] == 'i') ? 5 : 3;
        return 1;
    case 'n':
        return 11;
    case 'o':
        return 10;
    case 's':
        return 9;
    case 'd':
        return 12;
    default:
        return 1;
    }
}

FtpDirListing::NowScope::NowScope(FtpDirListing &d) : m_dir(d), m_outer(!d.m_nowHeld)
{
    if (m_outer) {
        d.nowLocal(d.m_nowHeldTime);
        d.m_nowHeld = true;
    }
}

FtpDirListing::NowScope::~NowScope()
{
    if (m_outer)
        m_dir.m_nowHeld = false;
}

void FtpDirListing::nowLocal(VelmoraSysTime &t) const
{
    if (m_nowHeld)
        t.copyFrom(m_nowHeldTime);
    else if (m_nowOverride)
        t.fromUnixTime64(true, m_nowOverride);
    else
        t.getCurrentLocal();
}

int FtpDirListing::inferYear(int month, int day) const
{
    VelmoraSysTime now;
    nowLocal(now);
    int year = now.m_year;
    if (now.m_month < month || (now.m_month == month && now.m_day < day))
        --year;
    return year;
}

void FtpDirListing::setLocalTimes(vmFileInfo &fi, VelmoraSysTime &t, bool hasTime, bool hasSeconds)
{
    VelmoraFileTime ft;
    localFileTime(t, hasTime, hasSeconds, ft);
    fi.m_lastModified.copyFrom(ft);
    fi.m_created.copyFrom(ft);
    fi.m_lastAccess.copyFrom(ft);
}

void FtpDirListing::localFileTime(VelmoraSysTime &t, bool hasTime, bool hasSeconds, VelmoraFileTime &ft)
{
    // The local-to-UTC conversion of each distinct minute is made once per listing: a large
    // listing repeats few dates, and each conversion asks the time-zone rules.
    long long key = ((((long long)t.m_year * 13 + t.m_month) * 32 + t.m_day) * 24 + t.m_hour) * 60 + t.m_minute;
    long long utcMinute;
    auto it = m_utcOfLocalMinute.end();
    if (m_lastMinuteKey == key) {
        // Neighbouring lines often share the minute.
        utcMinute = m_lastMinuteUtc;
    } else if ((it = m_utcOfLocalMinute.find(key)) != m_utcOfLocalMinute.end()) {
        utcMinute = it->second;
    } else {
        VelmoraSysTime m;
        m.copyFrom(t);
        m.m_second = 0;
        m.m_milliseconds = 0;
        m.m_isLocal = true;
        m.toGmtSysTime();
        VelmoraFileTime mf;
        m.toFileTime_gmt(mf);
        utcMinute = mf.m_unixTime;
        if (m_utcOfLocalMinute.size() < 100000)
            m_utcOfLocalMinute.emplace(key, utcMinute);
    }
    m_lastMinuteKey = key;
    m_lastMinuteUtc = utcMinute;
    ft.m_unixTime = utcMinute + t.m_second;
    ft.m_hasTime = hasTime;
    ft.m_hasSeconds = hasSeconds;
    ft.m_fromUnknownTimezone = true;
}

void FtpDirListing::setMonthDayTime(vmFileInfo &fi, const StringBuffer &month, const StringBuffer &day,
                                    const StringBuffer &timeYear)
{
    VelmoraFileTime ft;
    monthDayTime(month, day, timeYear, ft);
    fi.m_lastModified.copyFrom(ft);
    fi.m_created.copyFrom(ft);
    fi.m_lastAccess.copyFrom(ft);
}

void FtpDirListing::monthDayTime(const StringBuffer &month, const StringBuffer &day, const StringBuffer &timeYear,
                                 VelmoraFileTime &ft)
{
    VelmoraSysTime t;
    nowLocal(t);
    int d = clampInt(toInt64(day.getString()), 1, 31);
    int mo = monthStrToNum(month.getString());
    bool hasTime = false;
    if (timeYear.containsChar(':')) {
        int h = 0, mi = 0;
        readHourMinute(timeYear.getString(), h, mi);
        t.m_year = (uint16_t)inferYear(mo, d);
        t.m_hour = (uint16_t)clampInt(h, 0, 23);
        t.m_minute = (uint16_t)clampInt(mi, 0, 59);
        hasTime = true;
    } else {
        t.m_year = (uint16_t)clampInt(toInt64(timeYear.getString()), 1601, 30827);
        t.m_hour = 0;
        t.m_minute = 0;
    }
    t.m_month = (uint16_t)mo;
    t.m_day = (uint16_t)d;
    t.m_second = 0;
    localFileTime(t, hasTime, false, ft);
}

// ---- Detection ----

bool FtpDirListing::isTypeUnix(std::vector<StringBuffer> &lines)
{
    for (StringBuffer &line : lines) {
        if (line.getSize() <= 11)
            continue;
        StringBuffer t(line);
        t.trim2();
        if (t.getSize() <= 10)
            continue;
        const char *s = t.getString();
        if (s[10] != ' ' && s[10] != '+')
            continue;
        if (!strchr("-bcdlps", s[0]) || !s[0])
            continue;
        bool ok = true;
        for (int i = 1; i <= 8 && ok; ++i)
            ok = s[i] && strchr("rswx-ARST", s[i]);
        if (ok)
            return true;
    }
    return false;
}

bool FtpDirListing::isType1(std::vector<StringBuffer> &lines)
{
    for (StringBuffer &line : lines) {
        if (line.getSize() <= 11)
            continue;
        const char *s = line.getString();
        if (!(isDigitC(s[0]) && isDigitC(s[1]) && s[2] == '-' && isDigitC(s[3]) && isDigitC(s[4]) && s[5] == '-'))
            return false;
    }
    return true;
}

static bool vmsRecordOk(const StringBuffer &text)
{
    std::vector<StringBuffer> f;
    FtpDirListing::splitAtSpaces(text, f);
    if (f.size() != 6)
        return false;
    return f[0].containsChar('.') && f[0].containsChar(';') && f[4].beginsWith("[") && f[4].endsWith("]") &&
           f[5].beginsWith("(") && f[5].endsWith(")");
}

bool FtpDirListing::isTypeOpenVms(std::vector<StringBuffer> &lines)
{
    for (size_t i = 0; i < lines.size(); ++i) {
        StringBuffer c(lines[i]);
        FtpDirListing::collapseLine(c);
        std::vector<StringBuffer> f;
        FtpDirListing::splitAtSpaces(c, f);
        if (f.size() == 1 && c.containsChar('.') && c.containsChar(';') && i + 1 < lines.size()) {
            StringBuffer n(lines[i + 1]);
            FtpDirListing::collapseLine(n);
            c.appendChar(' ');
            c.append(n);
            ++i;
        }
        if (vmsRecordOk(c))
            return true;
    }
    return false;
}

bool FtpDirListing::isTypeNetware(std::vector<StringBuffer> &lines)
{
    for (StringBuffer &line : lines) {
        StringBuffer t(line);
        t.trim2();
        if (t.getSize() <= 11)
            continue;
        if ((t.beginsWith("d [") || t.beginsWith("- [")) && t.charAt(11) == ']')
            return true;
    }
    return false;
}

int FtpDirListing::populateDirEntries(bool quiet, std::vector<StringBuffer> &lines, const char *pattern, bool bsd44,
                                      LogBase &log, bool logLines)
{
    bool shown = !quiet || log.m_verboseLogging;
    NowScope now(*this);
    reserveFor(lines.size());
    if (isTypeUnix(lines)) {
        m_style = kFtpStyleUnix;
        if (shown)
            log.LogInfo("Unix/Linux directory listing");
        populateFromUnix(lines, pattern, bsd44, log, logLines);
    } else if (isType1(lines)) {
        m_style = kFtpStyleType1;
        if (shown)
            log.LogInfo("Type 1 directory listing");
        populateFromType1(lines, log, logLines);
    } else if (isTypeOpenVms(lines)) {
        m_style = kFtpStyleOpenVms;
        if (shown)
            log.LogInfo("OpenVMS directory listing");
        populateFromOpenVms(lines, log, logLines);
    } else if (isTypeNetware(lines)) {
        m_style = kFtpStyleNetware;
        if (shown)
            log.LogInfo("Netware directory listing");
        populateFromNetware(lines, log, logLines);
    } else {
        // The mainframe, midrange and exchange styles, in the order their checks are tried.
        struct Style {
            int code;
            const char *text;
        };
        static const Style styles[13] = {
            {kFtpStyleConnectEnterprise, "Connect:Enterprise EDI directory listing"},
            {kFtpStyleEdi, "EDI directory listing"},
            {kFtpStyleMvs, "MVS directory listing"},
            {kFtpStyleMvsZos, "MVS z/OS directory listing"},
            {kFtpStyleGxs, "GXS directory listing"},
            {kFtpStyleAs400, "AS/400 directory listing"},
            {kFtpStyleU1, "U1 directory listing"},
            {kFtpStyleEGateway, "Enterprise Gateway listing"},
            {kFtpStyleCway, "CWAY directory listing"},
            {kFtpStyleTandem, "NonStop Tandem directory listing"},
            {kFtpStyleTandem, "Global eXchange Services listing"},
            {kFtpStyleOnePathPerLine, "Simple One FilePath per Line"},
            {kFtpStyleTypeNamePerLine, "Simple Type/Name per Line"},
        };
        int which = -1;
        if (isTypeConnectEnterprise(lines))
            which = 0;
        else if (isTypeEdi(lines))
            which = 1;
        else if (isTypeMvs(lines))
            which = 2;
        else if (isTypeMvsZos(lines))
            which = 3;
        else if (isTypeGxs(lines, log))
            which = 4;
        else if (isTypeAs400(lines))
            which = 5;
        else if (isTypeU1(lines))
            which = 6;
        else if (isTypeEGateway(lines))
            which = 7;
        else if (isTypeCway(lines, log))
            which = 8;
        else if (isTypeNonStopTandem(lines))
            which = 9;
        else if (isTypeGlobalExchangeSvcs(lines))
            which = 10;
        else if (isSimpleOneFilePathPerLine(lines))
            which = 11;
        else if (isSimpleTypeAndName(lines))
            which = 12;
        if (which < 0) {
            m_style = 0;
            log.LogError("Unrecognized directory listing");
            return -1;
        }
        m_style = styles[which].code;
        if (shown)
            log.LogInfo(styles[which].text);
        switch (which) {
        case 0: populateFromConnectEnterprise(lines, log, logLines); break;
        case 1: populateFromEdi(lines, log, logLines); break;
        case 2: populateFromMvs(lines, log, logLines); break;
        case 3: populateFromMvsZos(lines, log, logLines); break;
        case 4: populateFromGxs(lines, log, logLines); break;
        case 5: populateFromAs400(lines, log, logLines); break;
        case 6: populateFromU1(lines, log, logLines); break;
        case 7: populateFromEGateway(lines, log, logLines); break;
        case 8: populateFromCway(lines, log, logLines); break;
        case 9: populateFromNonStopTandem(lines, log, logLines); break;
        case 10: populateFromGlobalExchangeSvcs(lines, log, logLines); break;
        case 11: populateFromOneFilePathPerLine(lines, log, logLines); break;
        default: populateFromTypeNamePerLine(lines, log, logLines); break;
        }
        if (shown)
            log.LogInfo(styles[which].text);
    }
    return m_style;
}

void FtpDirListing::testParse(const StringBuffer &text, const char *pattern, bool bsd44, LogBase &log)
{
    clear();
    // CR LF becomes LF as a replacement over the text's C string would make it: up to the
    // first NUL byte (which the split then turns into a space). Trailing NUL bytes are not
    // part of the text.
    const char *p = text.getString();
    size_t n = text.getSize();
    while (n && p[n - 1] == 0)
        --n;
    populateDirText(false, p, n, strnlen(p, n), pattern, bsd44, log, true);
}

// ---- Unix ----

void FtpDirListing::populateFromUnix(std::vector<StringBuffer> &lines, const char *pattern, bool bsd44, LogBase &log,
                                     bool logLines)
{
    size_t next = 0;
    parseUnixLines(
        [&](StringBuffer &line) {
            if (next >= lines.size())
                return false;
            const StringBuffer &raw = lines[next++];
            line.weakClear();
            line.appendN(raw.getString(), raw.getSize());
            return true;
        },
        pattern, bsd44, log, logLines);
}

namespace {

// The lines of a text one at a time, each as splitLinesAt makes it: every piece up to and
// with its LF (the last piece, maybe empty, without), a CR LF before crlfEnd read as LF, NUL
// bytes as spaces.
class TextLines {
public:
    TextLines(const char *text, size_t n, size_t crlfEnd)
        : m_text(text), m_start(text), m_end(text + n), m_crlfEnd(crlfEnd), m_done(false)
    {
        const char *z = (const char *)memchr(text, 0, n);
        m_firstNul = z ? z : m_end;
    }

    bool next(StringBuffer &l)
    {
        if (m_done)
            return false;
        const char *nl = (const char *)memchr(m_start, '\n', (size_t)(m_end - m_start));
        const char *stop = nl ? nl + 1 : m_end;
        unsigned len = (unsigned)(stop - m_start);
        l.weakClear();
        if (nl && nl > m_start && nl[-1] == '\r' && (size_t)(nl - m_text) < m_crlfEnd) {
            l.appendN(m_start, len - 2);
            l.appendChar('\n');
        } else {
            l.appendN(m_start, len);
        }
        if (stop > m_firstNul && memchr(l.getString(), 0, l.getSize()))
            for (unsigned i = 0; i < l.getSize(); ++i)
                if (l.charAt(i) == 0)
                    *(char *)l.pCharAt(i) = ' ';
        if (nl)
            m_start = nl + 1;
        else
            m_done = true;
        return true;
    }

private:
    const char *m_text;
    const char *m_start;
    const char *m_end;
    // The first NUL byte of the text (the end when there is none): no line before it has one.
    const char *m_firstNul;
    size_t m_crlfEnd;
    bool m_done;
};

size_t countPieces(const char *text, size_t n)
{
    const char *end = text + n;
    size_t count = 1;
    for (const char *q = text; (q = (const char *)memchr(q, '\n', (size_t)(end - q))) != nullptr; ++q)
        ++count;
    return count;
}

} // namespace

int FtpDirListing::populateDirText(bool quiet, const char *text, size_t n, size_t crlfEnd, const char *pattern,
                                   bool bsd44, LogBase &log, bool logLines)
{
    // Unix listings are tried first and taken at the first line that fits: when one of the
    // first lines fits, the text is parsed as it stands, without an array of all its lines.
    const size_t kHeadLines = 64;
    const char *end = text + n;
    const char *cut = text;
    for (size_t k = 0; k < kHeadLines && cut < end; ++k) {
        const char *nl = (const char *)memchr(cut, '\n', (size_t)(end - cut));
        cut = nl ? nl + 1 : end;
    }
    if (cut < end) {
        std::vector<StringBuffer> head;
        splitLinesAt(text, (size_t)(cut - text), crlfEnd, head);
        if (isTypeUnix(head)) {
            bool shown = !quiet || log.m_verboseLogging;
            NowScope now(*this);
            size_t pieces = countPieces(text, n);
            reserveFor(pieces);
            m_style = kFtpStyleUnix;
            if (shown)
                log.LogInfo("Unix/Linux directory listing");
            TextLines lines(text, n, crlfEnd);
            parseUnixLines([&](StringBuffer &line) { return lines.next(line); }, pattern, bsd44, log, logLines);
            return m_style;
        }
    }
    std::vector<StringBuffer> lines;
    splitLinesAt(text, n, crlfEnd, lines);
    return populateDirEntries(quiet, lines, pattern, bsd44, log, logLines);
}

template <typename NextLine>
void FtpDirListing::parseUnixLines(NextLine nextLine, const char *pattern, bool bsd44, LogBase &log,
                                   bool logLines)
{
    StringBuffer pat(pattern ? pattern : "");
    bool filterDots = pat.getSize() && !pat.equals("*") && !pat.equals("*.*");
    bool noOwner = false;
    NowScope now(*this);
    HashBatch batch(*this);
    // Reused over the lines: they keep their storage, so a line costs no allocation of its
    // own besides its entry.
    StringBuffer line, perm, minor;
    StringBuffer linkCount, owner, group, sizeTok, month, day, timeYear, name;
    const StringBuffer unixKind("unix");
    while (nextLine(line)) {
        line.trim2();
        if (logLines)
            log.LogDataSb("dirLine", line);
        if (line.getSize() <= 11)
            continue;
        // Without quotes the fields are the runs between separators; with them the count
        // matters up to 8 (more than 7 fields, or exactly 7), unless it is logged.
        int fieldCount = memchr(line.getString(), '"', line.getSize())
                             ? countFields(line, logLines ? 0x7FFFFFFF : 8)
                             : countPlainFields(line.getString(), (unsigned)strnlen(line.getString(), line.getSize()));
        if (logLines)
            log.LogDataLong("fieldCount", fieldCount);
        const char *s = line.getString();
        char type = s[0];
        perm.weakClear();
        if (type == 'd' || type == '-')
            perm.appendN(s, 10);
        const char *p = s;
        // The permissions token, read above.
        while (*p && *p != ' ')
            ++p;
        skipChars(p, " ");
        if (!*p)
            continue;
        readToken(p, " ", linkCount);
        if (logLines)
            log.LogDataSb("refcount", linkCount);
        if (!*p)
            continue;
        skipChars(p, " \t");
        owner.clear();
        group.clear();
        bool folder = linkCount.getSize() == 6 && memcmp(linkCount.getString(), "folder", 6) == 0;
        if (!folder && !noOwner && fieldCount > 7) {
            readToken(p, " \t", owner);
            if (logLines)
                log.LogDataSb("user", owner);
            skipChars(p, " \t");
            if (!*p) {
                noOwner = false;
                continue;
            }
            readToken(p, " \t", group);
            if (logLines)
                log.LogDataSb("group", group);
            skipChars(p, " \t");
            if (!*p) {
                noOwner = false;
                continue;
            }
        }
        readToken(p, " ", sizeTok);
        if (logLines)
            log.LogDataSb("size", sizeTok);
        if (!*p)
            continue;
        bool letter = false;
        for (const char *c = sizeTok.getString(); *c; ++c)
            if ((*c >= 'A' && *c <= 'Z') || (*c >= 'a' && *c <= 'z'))
                letter = true;
        // The size as text: the token read as the size, the group when that was a month, "0"
        // for a device.
        const char *sizeText;
        bool device = false;
        if (!letter && sizeTok.endsWith(",")) {
            // A device file lists "major, minor" where the size stands; reading the minor
            // number as the month would shift every later field into the name.
            const char *q = p;
            skipChars(q, " ");
            readToken(q, " ", minor);
            if (minor.getSize() && isDigitC(minor.charAt(0)) && *q) {
                p = q;
                device = true;
            }
        }
        if (device) {
            sizeText = "0";
            skipChars(p, " ");
            readToken(p, " ", month);
        } else if (letter) {
            month.setString(sizeTok);
            sizeText = group.getString();
        } else {
            sizeText = sizeTok.getString();
            skipChars(p, " ");
            readToken(p, " ", month);
        }
        if (!readDayTimeName(p, day, timeYear, name))
            continue;
        const char *nm = name.getString();
        bool dots = nm[0] == '.' && (nm[1] == 0 || (nm[1] == '.' && nm[2] == 0));
        if (dots && fieldCount == 7)
            noOwner = true;
        if (filterDots && dots)
            continue;
        if (bsd44 && filterDots) {
            XString xn;
            xn.setFromUtf8(name.getString());
            if (!xn.matchesUtf8(pat.getString(), true))
                continue;
        }
        uint32_t flags = type == 'd' ? (uint32_t)kRecDirectory : (uint32_t)kRecFile;
        if (type == 'l') {
            flags |= kRecSymlink;
            int arrow = name.indexOf("->");
            if (arrow >= 0) {
                name.chopAt((unsigned)arrow);
                name.trim2();
            }
        }
        long long size = toInt64(sizeText);
        VelmoraFileTime when;
        monthDayTime(month, day, timeYear, when);
        if (logLines) {
            log.LogDataSb("filename", name);
            log.LogDataInt64("fileSize", size);
        }
        const StringBuffer *texts[4] = {&unixKind, &perm, &owner, &group};
        if (!appendFields(name, texts, size, flags, when))
            return;
    }
}

// ---- Type 1 (DOS-like) ----

void FtpDirListing::populateFromType1(std::vector<StringBuffer> &lines, LogBase &log, bool logLines)
{
    StringBuffer tmTok, sizeTok, name;
    for (StringBuffer &line : lines) {
        if (line.getSize() <= 11)
            continue;
        if (logLines)
            log.LogDataSb("dirLine", line);
        const char *s = line.getString();
        if (!isDigitC(s[0]) || !isDigitC(s[1]))
            continue;
        int month = (s[0] - '0') * 10 + (s[1] - '0');
        if (month < 1 || month > 12)
            continue;
        const char *p = s + 3;
        int dayv = 0, nd = 0;
        while (isDigitC(*p) && nd < 4) {
            dayv = dayv * 10 + (*p - '0');
            ++p;
            ++nd;
        }
        if (!*p)
            continue;
        ++p;  // the separator
        int year = 0;
        if (p[0] == '2' && p[1] == '0' && isDigitC(p[2]) && isDigitC(p[3])) {
            year = (p[0] - '0') * 1000 + (p[1] - '0') * 100 + (p[2] - '0') * 10 + (p[3] - '0');
            p += 4;
        } else if (isDigitC(p[0]) && isDigitC(p[1])) {
            year = (p[0] - '0') * 10 + (p[1] - '0');
            year += year < 75 ? 2000 : 1900;
            p += 2;
        } else {
            continue;
        }
        if (*p)
            ++p;
        skipChars(p, " \t");
        readToken(p, " \t", tmTok);
        int pm = 0;
        if (tmTok.endsWith("AM") || tmTok.endsWith("am")) {
            pm = 1;
            tmTok.shorten(2);
        } else if (tmTok.endsWith("PM") || tmTok.endsWith("pm")) {
            pm = 2;
            tmTok.shorten(2);
        }
        int h = 0, mi = 0;
        int n = readHourMinute(tmTok.getString(), h, mi);
        if (n == 2) {
            if (pm == 2 && h <= 11)
                h += 12;
            else if (pm == 1 && h == 12)
                h = 0;
        }
        skipChars(p, " \t");
        readToken(p, " \t", sizeTok);
        skipChars(p, " \t");
        name.setString(p);
        name.trim2();
        if (name.getSize() == 0)
            continue;
        vmFileInfo *fi = vmFileInfo::createNewObject();
        if (!fi)
            return;
        fi->m_path.setString(name);
        if (sizeTok.containsChar('<')) {
            fi->m_isDirectory = true;
            fi->m_size = 0;
            fi->m_isFile = false;
        } else {
            fi->m_size = toInt64(sizeTok.getString());
            fi->m_isFile = true;
        }
        VelmoraSysTime t;
        nowLocal(t);
        t.m_year = (uint16_t)year;
        t.m_month = (uint16_t)month;
        t.m_day = (uint16_t)clampInt(dayv, 1, 31);
        t.m_hour = (uint16_t)clampInt(h, 0, 23);
        t.m_minute = (uint16_t)clampInt(mi, 0, 59);
        t.m_second = 0;
        setLocalTimes(*fi, t, n == 2, false);
        if (!append(fi))
            return;
    }
}

// ---- NetWare ----

void FtpDirListing::populateFromNetware(std::vector<StringBuffer> &lines, LogBase &log, bool logLines)
{
    StringBuffer owner, sizeTok, month, day, timeYear, name;
    for (StringBuffer &line : lines) {
        if (line.getSize() <= 11)
            continue;
        const char *s = line.getString();
        if (s[1] != ' ' || s[2] != '[')
            continue;
        if (logLines)
            log.LogDataSb("dirLine", line);
        const char *close = strchr(s + 3, ']');
        if (!close)
            continue;
        StringBuffer perm;
        perm.appendN(s + 3, (unsigned)(close - (s + 3)));
        const char *p = close + 1;
        skipChars(p, " ");
        readToken(p, " \t", owner);
        skipChars(p, " \t");
        readToken(p, " ", sizeTok);
        skipChars(p, " ");
        readToken(p, " ", month);
        if (!readDayTimeName(p, day, timeYear, name))
            continue;
        vmFileInfo *fi = vmFileInfo::createNewObject();
        if (!fi)
            return;
        fi->m_path.setString(name);
        fi->m_owner.setString(owner);
        fi->m_listingKind.setString("netware");
        fi->m_permissions.setString(perm);
        fi->m_size = toInt64(sizeTok.getString());
        fi->m_isDirectory = s[0] == 'd';
        fi->m_isFile = true;
        setMonthDayTime(*fi, month, day, timeYear);
        if (!append(fi))
            return;
    }
}

// ---- OpenVMS ----

void FtpDirListing::populateFromOpenVms(std::vector<StringBuffer> &lines, LogBase &log, bool logLines)
{
    // Joining lines into records.
    StringBuffer records, pending;
    for (StringBuffer &raw : lines) {
        StringBuffer c(raw);
        FtpDirListing::collapseLine(c);
        if (c.beginsWith("Directory ") || c.beginsWith("Total of "))
            continue;
        std::vector<StringBuffer> f;
        FtpDirListing::splitAtSpaces(c, f);
        if (f.size() > 5) {
            records.append(c);
            records.appendChar('\n');
            continue;
        }
        if (c.getSize() == 0)
            continue;
        pending.append(c);
        pending.appendChar(' ');
        StringBuffer t(pending);
        FtpDirListing::collapseLine(t);
        FtpDirListing::splitAtSpaces(t, f);
        if (f.size() >= 6) {
            records.append(t);
            records.appendChar('\n');
            pending.clear();
        }
    }
    // Reading the records.
    const char *base = records.getString();
    const char *pos = base;
    for (;;) {
        const char *rp = strchr(pos, ')');
        if (!rp)
            break;
        const char *lf = strchr(pos, '\n');
        if (lf && lf < rp) {
            StringBuffer upto;
            upto.appendN(pos, (unsigned)(lf - pos));
            const char *lf2 = strchr(lf + 1, '\n');
            if (upto.containsSubstringNoCase("No privilege") || !lf2 || lf2 < rp) {
                pos = lf + 1;
                continue;
            }
        }
        StringBuffer rec;
        rec.appendN(pos, (unsigned)(rp - pos + 1));
        pos = rp + 1;
        FtpDirListing::collapseLine(rec);
        if (logLines) {
            log.EnterContext("line", true);
            log.LogDataSb("line", rec);
        }
        std::vector<StringBuffer> f;
        FtpDirListing::splitAtSpaces(rec, f);
        const char *fail = nullptr;
        if (f.size() != 6)
            fail = "Not enough fields.";
        else if (!f[0].containsChar('.') || !f[0].containsChar(';'))
            fail = "Field 0 missing required chars.";
        else if (!(f[4].beginsWith("[") && f[4].endsWith("]") && f[5].beginsWith("(") && f[5].endsWith(")")))
            fail = "Missing requirements (1)";
        std::vector<StringBuffer> dp, tp;
        if (!fail) {
            StringBuffer tm(f[3]);
            int colons = 0;
            for (unsigned i = 0; i < tm.getSize(); ++i)
                colons += tm.charAt(i) == ':';
            if (colons == 1)
                tm.append(":00");
            // split date at '-' and time at ':'
            auto splitAt = [](const StringBuffer &s, char c, std::vector<StringBuffer> &out) {
                out.clear();
                const char *q = s.getString();
                const char *st = q;
                for (;; ++q) {
                    if (*q == c || *q == 0) {
                        out.emplace_back();
                        out.back().appendN(st, (unsigned)(q - st));
                        if (!*q)
                            break;
                        st = q + 1;
                    }
                }
            };
            splitAt(f[2], '-', dp);
            splitAt(tm, ':', tp);
            if (dp.size() != 3 || tp.size() != 3)
                fail = "Missing requirements (2)";
        }
        if (fail) {
            if (logLines) {
                log.LogInfo(fail);
                log.LeaveContext();
            }
            continue;
        }
        vmFileInfo *fi = vmFileInfo::createNewObject();
        if (!fi)
            return;
        VelmoraSysTime t;
        nowLocal(t);
        t.m_day = (uint16_t)clampInt(toInt64(dp[0].getString()), 1, 31);
        t.m_month = (uint16_t)monthStrToNum(dp[1].getString());
        t.m_year = (uint16_t)clampInt(toInt64(dp[2].getString()), 1601, 30827);
        t.m_hour = (uint16_t)clampInt(toInt64(tp[0].getString()), 0, 23);
        t.m_minute = (uint16_t)clampInt(toInt64(tp[1].getString()), 0, 59);
        t.m_second = (uint16_t)clampInt(toInt64(tp[2].getString()), 0, 59);
        bool hadSeconds = f[3].getSize() && std::count(f[3].getString(), f[3].getString() + f[3].getSize(), ':') == 2;
        setLocalTimes(*fi, t, true, hadSeconds);
        const char *sz = strchr(f[1].getString(), '/');
        long long blocks = toInt64(sz ? sz + 1 : f[1].getString());
        fi->m_size = blocks * 512;
        if (logLines)
            log.LogDataInt64("fileSize", fi->m_size);
        fi->m_path.setString(f[0]);
        fi->m_isDirectory = f[0].endsWith(".DIR") || f[0].containsSubstring(".DIR;");
        fi->m_isFile = !fi->m_isDirectory;
        fi->m_owner.setString(f[4]);
        fi->m_listingKind.setString("openvms");
        fi->m_permissions.setString(f[5]);
        if (logLines) {
            log.LogDataSb("filename", fi->m_path);
            log.LogInfo("OK");
            log.LeaveContext();
        }
        if (!append(fi))
            return;
    }
}

// ---- MLSD ----

namespace {

inline char foldAsciiC(char c) { return (c >= 'A' && c <= 'Z') ? (char)(c + 32) : c; }

// Whether the ASCII text t (lower-case letters) stands at s, ignoring ASCII case.
inline bool prefixNoCase(const char *s, const char *t, size_t n)
{
    for (size_t i = 0; i < n; ++i)
        if (foldAsciiC(s[i]) != t[i])  // a NUL in s never equals a byte of t
            return false;
    return true;
}

// Whether name (ASCII) stands at s, ignoring ASCII case, followed by '='.
inline bool factNameAt(const char *s, const char *name, size_t nameLen)
{
    return foldAsciiC(s[0]) == foldAsciiC(name[0]) && vmStrNICmp(s, name, nameLen) == 0 && s[nameLen] == '=';
}

// The value of a fact: ";name=" anywhere (or "name=" at the start when atStart); value up to
// the next ';'. found false when absent; terminated false when no ';' follows. The names are
// ASCII, so ASCII case folding finds what a Latin-1 folding search would.
void factValue(const StringBuffer &facts, const char *name, bool atStart, bool &found, bool &terminated,
               StringBuffer &value)
{
    found = terminated = false;
    value.weakClear();
    size_t nameLen = strlen(name);
    const char *s = facts.getString();
    const char *v = nullptr;
    if (atStart && factNameAt(s, name, nameLen)) {
        v = s + nameLen + 1;
    } else {
        for (const char *q = strchr(s, ';'); q; q = strchr(q + 1, ';')) {
            if (factNameAt(q + 1, name, nameLen)) {
                v = q + 1 + nameLen + 1;
                break;
            }
        }
    }
    if (!v)
        return;
    found = true;
    const char *e = strchr(v, ';');
    if (e) {
        terminated = true;
        value.appendN(v, (unsigned)(e - v));
    } else {
        value.append(v);
    }
}

// The "type=" values found anywhere in MLSD facts, ignoring ASCII case (as in the text made
// lower-case: no other byte folds to ASCII), one scan for all of them.
enum {
    kMlsTypeCdir = 1,
    kMlsTypePdir = 2,
    kMlsTypeDir = 4,
    kMlsTypeFile = 8,
    kMlsTypeSlink = 16,
    kMlsTypeSymlink = 32
};

int mlsTypes(const char *s)
{
    static const struct {
        const char *text;
        size_t len;
        int flag;
    } kinds[6] = {{"cdir;", 5, kMlsTypeCdir},          {"pdir;", 5, kMlsTypePdir},
                  {"dir;", 4, kMlsTypeDir},            {"file;", 5, kMlsTypeFile},
                  {"os.unix=slink:", 14, kMlsTypeSlink}, {"os.unix=symlink;", 16, kMlsTypeSymlink}};
    int flags = 0;
    for (; *s; ++s) {
        if (foldAsciiC(*s) != 't' || !prefixNoCase(s, "type=", 5))
            continue;
        const char *v = s + 5;
        for (const auto &k : kinds)
            if (prefixNoCase(v, k.text, k.len))
                flags |= k.flag;
    }
    return flags;
}

int readMlsdTime(const char *s, int f[6])
{
    static const int w[6] = {4, 2, 2, 2, 2, 2};
    int n = 0;
    for (int i = 0; i < 6; ++i) {
        int v = 0, k = 0;
        while (k < w[i] && isDigitC(*s)) {
            v = v * 10 + (*s - '0');
            ++s;
            ++k;
        }
        if (!k)
            break;
        f[i] = v;
        ++n;
    }
    return n;
}

void mlsdTimeToFileTime(const int f[6], VelmoraFileTime &ft)
{
    VelmoraSysTime t;
    t.m_year = (uint16_t)clampInt(f[0], 1601, 30827);
    t.m_month = (uint16_t)clampInt(f[1], 1, 12);
    t.m_day = (uint16_t)clampInt(f[2], 1, 31);
    t.m_hour = (uint16_t)clampInt(f[3], 0, 23);
    t.m_minute = (uint16_t)clampInt(f[4], 0, 59);
    t.m_second = (uint16_t)clampInt(f[5], 0, 60);
    t.m_milliseconds = 0;
    t.m_isLocal = false;
    t.toFileTime_gmt(ft);
    ft.m_hasTime = true;
    ft.m_hasSeconds = true;
    ft.m_fromUnknownTimezone = false;
}

} // namespace

bool FtpDirListing::parseMlsFacts(const StringBuffer &facts, vmFileInfo &fi, LogBase &log)
{
    int types = mlsTypes(facts.getString());
    if (types & kMlsTypeDir) {
        fi.m_isDirectory = true;
    } else if (types & kMlsTypeFile) {
        fi.m_isFile = true;
    } else if (types & (kMlsTypeSlink | kMlsTypeSymlink)) {
        // Symbolic links, with or without their target after "slink:".
        fi.m_isSymbolicLink = true;
        fi.m_isFile = true;
    } else {
        return false;
    }
    bool found = false, term = false;
    StringBuffer v;
    static const char *const textFacts[3] = {"Perm", "UNIX.group", "UNIX.owner"};
    for (int i = 0; i < 3; ++i) {
        factValue(facts, textFacts[i], false, found, term, v);
        if (!found)
            continue;
        if (!term) {
            log.LogError("Failed to parse permissions in MLSD line");
            log.LogDataSb("mlsd_line", facts);
            return false;
        }
        if (i == 0) {
            fi.m_permissions.setString(v);
            fi.m_listingKind.setString("mlsd");
        } else if (i == 1) {
            fi.m_group.setString(v);
        } else {
            fi.m_owner.setString(v);
        }
    }
    if (!fi.m_isDirectory) {
        factValue(facts, "size", true, found, term, v);
        // A symbolic link need not carry a size (RFC 3659 section 7.5.5: facts are optional);
        // dropping it would lose the entry.
        if (!found && fi.m_isSymbolicLink) {
            found = term = true;
            v.setString("0");
        }
        if (!found) {
            log.LogError("Failed to find size in MLSD line");
            log.LogDataSb("mlsd_line", facts);
            return false;
        }
        if (!term) {
            log.LogError("Failed to parse size in MLSD line");
            log.LogDataSb("mlsd_line", facts);
            return false;
        }
        fi.m_size = toInt64(v.getString());
    }
    factValue(facts, "modify", true, found, term, v);
    if (!found) {
        log.LogError("Failed to find modify date in MLSD line");
        log.LogDataSb("mlsd_line", facts);
        return false;
    }
    if (!term)
        v.chopAtFirstChar(' ');
    int f[6] = {0, 0, 0, 0, 0, 0};
    if (readMlsdTime(v.getString(), f) != 6) {
        log.LogError("Failed to parse modify date in MLSD line");
        log.LogDataSb("mlsd_line", facts);
        return false;
    }
    VelmoraFileTime ft;
    mlsdTimeToFileTime(f, ft);
    fi.m_lastModified.copyFrom(ft);
    fi.m_created.copyFrom(ft);
    fi.m_lastAccess.copyFrom(ft);
    factValue(facts, "create", true, found, term, v);
    if (found && term) {
        int c[6] = {0, 0, 0, 0, 0, 0};
        if (readMlsdTime(v.getString(), c) == 6) {
            VelmoraFileTime ct;
            mlsdTimeToFileTime(c, ct);
            fi.m_created.copyFrom(ct);
        }
    }
    return true;
}

void FtpDirListing::parseMlsdEntries(std::vector<StringBuffer> &lines, LogBase &log)
{
    LogContextExitor ctx(log, "parseMlsdEntries", log.m_verboseLogging);
    m_style = kFtpStyleMlsd;
    reserveFor(lines.size());
    HashBatch batch(*this);
    // Reused over the lines (they keep their storage).
    StringBuffer line, facts;
    vmFileInfo scratch;
    for (StringBuffer &raw : lines) {
        line.weakClear();
        line.appendN(raw.getString(), raw.getSize());
        line.trimTrailingCRLFs();
        if (log.m_verboseLogging)
            log.LogDataSb("Mlsd_line", line);
        const char *s = line.getString();
        const char *sp = strchr(s, ' ');
        if (!sp)
            continue;
        facts.weakClear();
        facts.appendN(s, (unsigned)(sp - s));
        if (mlsTypes(facts.getString()) & (kMlsTypeCdir | kMlsTypePdir))
            continue;
        resetInfo(scratch);
        if (!parseMlsFacts(facts, scratch, log))
            continue;
        scratch.m_path.setString(sp + 1);
        if (!appendInfo(scratch))
            return;
    }
}

// ---- NLST ----

void FtpDirListing::parseNlstEntries(std::vector<StringBuffer> &lines, LogBase &log)
{
    m_style = kFtpStyleNlst;
    if (lines.size() < 2)
        return;
    reserveFor(lines.size());
    HashBatch batch(*this);
    vmFileInfo scratch;
    for (size_t i = 0; i + 1 < lines.size(); ++i) {
        StringBuffer name(lines[i]);
        name.trimTrailingCRLFs();
        if (log.m_verboseLogging)
            log.LogDataSb("Nlst_line", name);
        resetInfo(scratch);
        scratch.m_path.setString(name);
        if (!appendInfo(scratch))
            return;
    }
}

// ---- XML ----

void FtpDirListing::appendXmlEscaped(const char *text, StringBuffer &out)
{
    if (!text)
        return;
    const unsigned char *p = (const unsigned char *)text;
    while (*p) {
        unsigned char c = *p;
        switch (c) {
        case '&': out.append("&amp;"); ++p; continue;
        case '<': out.append("&lt;"); ++p; continue;
        case '>': out.append("&gt;"); ++p; continue;
        case '"': out.append("&quot;"); ++p; continue;
        case '\'': out.append("&apos;"); ++p; continue;
        default: break;
        }
        if (c < 0x20) {
            // Tab, LF and CR are allowed as references; other controls are not XML 1.0
            // characters at all.
            if (c == '\t' || c == '\n' || c == '\r') {
                char b[8];
                snprintf(b, sizeof b, "&#%d;", c);
                out.append(b);
            } else {
                out.append("\xEF\xBF\xBD");
            }
            ++p;
            continue;
        }
        if (c < 0x80) {
            out.appendChar((char)c);
            ++p;
            continue;
        }
        // A well-formed UTF-8 sequence is copied; any other byte becomes U+FFFD.
        int n = (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
        bool ok = n != 0 && !(n == 2 && c < 0xC2);
        for (int k = 1; ok && k < n; ++k)
            ok = (p[k] & 0xC0) == 0x80;
        if (ok) {
            out.appendN((const char *)p, (unsigned)n);
            p += n;
        } else {
            out.append("\xEF\xBF\xBD");
            ++p;
        }
    }
}

void FtpDirListing::nlstXml(std::vector<StringBuffer> &lines, StringBuffer &out)
{
    out.append("<?xml version=\"1.0\" encoding=\"utf-8\" ?>\r\n<nlst>\r\n");
    for (StringBuffer &l : lines) {
        StringBuffer t(l);
        t.trim2();
        if (t.getSize() == 0)
            continue;
        out.append("<e>");
        appendXmlEscaped(t.getString(), out);
        out.append("</e>\r\n");
    }
    out.append("</nlst>\r\n");
}

} // namespace velmora
