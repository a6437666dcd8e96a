// Reading JSON text into the document model.
//
// One loop, no recursion: a stack of frames, one per open container, says what is expected
// next, so nesting depth costs heap memory only (bounded by the length of the text):
//
//   object  a member name in double quotes (then, after the colon, the member's value), or
//           the object's closing brace
//   array   an element, or the array's closing bracket
//
// The reader is forgiving and does not validate; for any bytes it builds this:
//  - everything before the first "{" (a byte-order mark, an outer array, anything) and after
//    the root's closing brace is ignored; a text without "{" gives an empty object;
//  - between members, bytes other than a double quote or "}" are skipped (commas are
//    optional; an unquoted name is passed over with its value up to the next quote or "}");
//  - between a name's closing quote and its value, everything up to the first colon is
//    skipped;
//  - in arrays, commas are optional and may repeat, and "}" closes an array like "]";
//  - a bare token is any run of bytes up to a blank, comma, "]" or "}" (numbers in any
//    notation, words, anything); an empty token gives an empty primitive;
//  - strings run to the next double quote not escaped by a backslash; escapes are kept as
//    written (decoded when read); members with the same name all stay, in order.
// Nodes are attached to their parents as soon as they are made, so a parse that stops early
// leaves a consistent, partly filled tree.
//
// Truncated text: when the text ends before the root object is closed, the parse stops with
// what it has built (a member whose value had not been reached stays without value; a
// string, name or bare token running into the end is dropped) and reports the truncation.
//
// Whole-document loads keep names and values in place: they are recorded as offsets and
// lengths into the document's kept text, which takes over the caller's buffer without a copy
// when asked to. Nodes of one parse are carved from a parse region (JsonNodeAlloc.h).
//
// Deferred objects: a whole-document load of a large text reads past every object opened
// below the root's own containers (skipObject, the same reading without building) and keeps
// where its text lies; the object is built by this same loop, started on that text, when it
// is first used (_vmJsonObject::expandSlow). Truncation and its message are known at load,
// since the reading past sees the whole text.
#include <stdlib.h>
#include <string.h>

#include <atomic>
#include <mutex>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#endif

#include "foundation/LogBase.h"
#include "json/JsonDoc.h"
#include "json/JsonNodeAlloc.h"

namespace velmora {

namespace {

// Blank: space, tab, line feed, carriage return. Token end: a blank, ",", "]" or "}".
// Read all the time by every parse: whole cache lines, none shared with data written.
struct alignas(64) CharClasses {
    unsigned char blank[256];
    unsigned char tokenEnd[256];
    CharClasses()
    {
        memset(blank, 0, sizeof(blank));
        memset(tokenEnd, 0, sizeof(tokenEnd));
        const unsigned char b[] = {' ', '\t', '\n', '\r'};
        for (unsigned char c : b) {
            blank[c] = 1;
            tokenEnd[c] = 1;
        }
        tokenEnd[(unsigned char)','] = 1;
        tokenEnd[(unsigned char)']'] = 1;
        tokenEnd[(unsigned char)'}'] = 1;
    }
};

const CharClasses g_cc;

// About what a whole-document parse carves per byte of text (nodes and their lists; 3.9 for
// a document of small records and short strings): the size of the region's first chunk.
const size_t kNodeBytesPerTextByte = 4;

// The string scan, by blocks of 64 bytes: for the block the cursor is in, the masks of its
// double quotes and backslashes are made once, the escaped bytes resolved from the backslash
// runs (a byte after an odd run of backslashes is escaped, so each backslash escapes the byte
// after it, whatever it is, as a byte-by-byte reading takes it), and each string's closing
// quote is then the lowest unescaped quote at or after its start.
// The next string usually starts in the same block and finds its end without a load.
//
// A string's start follows its opening quote, which ends any backslash run: the escapes the
// block resolved from its own first byte are right from any string start within it, and so
// is the carry into the next block when no quote ends the string before.
struct BlockBits {
    uint64_t quote;
    uint64_t backslash;
};

#if defined(__SSE2__)
inline uint64_t bits16(const char *p, int at, __m128i c)
{
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + at));
    return (uint64_t)(uint32_t)_mm_movemask_epi8(_mm_cmpeq_epi8(v, c)) << at;
}

BlockBits bitsSse2(const char *p)
{
    const __m128i q = _mm_set1_epi8('"');
    const __m128i b = _mm_set1_epi8('\\');
    BlockBits r;
    r.quote = bits16(p, 0, q) | bits16(p, 16, q) | bits16(p, 32, q) | bits16(p, 48, q);
    r.backslash = bits16(p, 0, b) | bits16(p, 16, b) | bits16(p, 32, b) | bits16(p, 48, b);
    return r;
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define VM_JSON_AVX2 1
__attribute__((target("avx2"))) BlockBits bitsAvx2(const char *p)
{
    const __m256i q = _mm256_set1_epi8('"');
    const __m256i b = _mm256_set1_epi8('\\');
    __m256i v0 = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p));
    __m256i v1 = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p + 32));
    BlockBits r;
    r.quote = (uint64_t)(uint32_t)_mm256_movemask_epi8(_mm256_cmpeq_epi8(v0, q)) |
              (uint64_t)(uint32_t)_mm256_movemask_epi8(_mm256_cmpeq_epi8(v1, q)) << 32;
    r.backslash = (uint64_t)(uint32_t)_mm256_movemask_epi8(_mm256_cmpeq_epi8(v0, b)) |
                  (uint64_t)(uint32_t)_mm256_movemask_epi8(_mm256_cmpeq_epi8(v1, b)) << 32;
    return r;
}

bool haveAvx2()
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
}

// False (the SSE2 kernel, same results) until set while the library starts. Read for every
// 64 bytes of string text, so it has a cache line of its own: a counter that other threads
// write beside it (the chunk bookkeeping) would take the line away from every parsing core.
struct alignas(64) KernelChoice {
    std::atomic<bool> avx2;
};
KernelChoice g_blockAvx2{{haveAvx2()}};
#endif
#endif

// The masks of the 64 bytes at p, all readable.
inline BlockBits blockBits(const char *p)
{
#if defined(VM_JSON_AVX2)
    if (g_blockAvx2.avx2.load(std::memory_order_relaxed))
        return bitsAvx2(p);
#endif
#if defined(__SSE2__)
    return bitsSse2(p);
#else
    BlockBits r = {0, 0};
    for (int i = 0; i < 64; i++) {
        r.quote |= (uint64_t)(p[i] == '"') << i;
        r.backslash |= (uint64_t)(p[i] == '\\') << i;
    }
    return r;
#endif
}

// The escaped bytes of a block given its backslashes; carry is 1 when its first byte is
// escaped (an odd run ended the block before), and is set for the next block.
inline uint64_t escapedBytes(uint64_t backslash, uint64_t &carry)
{
    const uint64_t even = 0x5555555555555555ull;
    backslash &= ~carry;
    uint64_t follows = backslash << 1 | carry;
    uint64_t oddStarts = backslash & ~even & ~follows;
    uint64_t evenEnds;
    carry = __builtin_add_overflow(oddStarts, backslash, &evenEnds) ? 1 : 0;
    return (even ^ (evenEnds << 1)) & follows;
}

class StringBlocks {
public:
    // From just past an opening quote: the closing quote, or null when the text ends first.
    inline const char *scan(const char *p, const char *end)
    {
        uintptr_t off = (uintptr_t)p - (uintptr_t)m_at;
        const char *b;
        uint64_t carry;
        if (off < 64) {
            uint64_t m = m_quotes >> off;
            if (m)
                return p + __builtin_ctzll(m);
            b = m_at + 64;
            carry = m_carry;
        } else {
            b = p;
            carry = 0;
        }
        return scanFrom(b, end, carry);
    }

private:
    // From block b on (b >= end: none left).
    const char *scanFrom(const char *b, const char *end, uint64_t carry)
    {
        while (b < end) {
            BlockBits bits;
            if (end - b >= 64) {
                bits = blockBits(b);
            } else {
                char tail[64];
                memset(tail, 0, sizeof(tail));
                memcpy(tail, b, (size_t)(end - b));
                bits = blockBits(tail);
            }
            uint64_t quotes = bits.quote;
            if (bits.backslash | carry)
                quotes &= ~escapedBytes(bits.backslash, carry);
            m_at = b;
            m_quotes = quotes;
            m_carry = carry;
            if (quotes)
                return b + __builtin_ctzll(quotes);
            b += 64;
        }
        return nullptr;
    }

    const char *m_at = nullptr;  // the block's first byte; none yet
    uint64_t m_quotes = 0;       // its unescaped quotes
    uint64_t m_carry = 0;        // 1 when the byte after it is escaped
};

inline const char *skipBlanks(const char *p, const char *end)
{
    // Every blank is at most a space: compact text is passed with one comparison.
    while (p < end && (unsigned char)*p <= ' ' && g_cc.blank[(unsigned char)*p])
        p++;
    return p;
}

inline const char *scanToken(const char *p, const char *end)
{
#if defined(__SSE2__)
    // Sixteen bytes at a time. The ends are ",", "]" and "}" (a byte or-ed with 0x20 is 0x7D
    // only for those two brackets), and the candidates every byte up to the space; when a
    // candidate comes first it ends the token if it is a blank, else (a control byte inside
    // the token) it is passed over.
    const __m128i comma = _mm_set1_epi8(',');
    const __m128i brace = _mm_set1_epi8('}');
    const __m128i bit5 = _mm_set1_epi8(0x20);
    const __m128i zero = _mm_setzero_si128();
    while (end - p >= 16) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
        unsigned ends = (unsigned)_mm_movemask_epi8(
            _mm_or_si128(_mm_cmpeq_epi8(_mm_or_si128(v, bit5), brace), _mm_cmpeq_epi8(v, comma)));
        unsigned low = (unsigned)_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_subs_epu8(v, bit5), zero));
        unsigned mask = ends | low;
        if (mask) {
            unsigned at = (unsigned)__builtin_ctz(mask);
            if ((ends >> at) & 1)
                return p + at;
            if (g_cc.blank[(unsigned char)p[at]])
                return p + at;
            p += at + 1;
            continue;
        }
        p += 16;
    }
#endif
    while (p < end && !g_cc.tokenEnd[(unsigned char)*p])
        p++;
    return p;
}

// The steps the reading loop and skipObject share, so that both read the same way.
// In an object: the next member name's quote or the closing brace (anything else is skipped).
inline const char *toNameOrClose(const char *p, const char *end)
{
    // The usual case: a comma, then the quote.
    if (end - p >= 2 && p[0] == ',' && p[1] == '"')
        return p + 1;
    while (p < end && *p != '"' && *p != '}')
        p++;
    return p;
}

// Just past the colon after a name (whatever lies before it is skipped); null when there is none.
inline const char *pastColon(const char *p, const char *end)
{
    if (p < end && *p == ':')
        return p + 1;
    const char *colon = p < end ? static_cast<const char *>(memchr(p, ':', (size_t)(end - p))) : nullptr;
    return colon ? colon + 1 : nullptr;
}

// In an array: past blanks and commas.
inline const char *toElement(const char *p, const char *end)
{
    // The usual case: one comma, then the element.
    if (end - p >= 2 && p[0] == ',' && p[1] != ',' && !g_cc.blank[(unsigned char)p[1]])
        return p + 1;
    while (p < end && (g_cc.blank[(unsigned char)*p] || *p == ','))
        p++;
    return p;
}

// Copies n >= 1 node pointers. Most containers hold a few entries: two copies of a fixed
// size that overlap in the middle cover each range of counts, so the branches follow the
// range rather than the exact count.
inline void copyEntries(_vmJsonBase **dst, _vmJsonBase *const *src, uint32_t n)
{
    const size_t w = sizeof(_vmJsonBase *);
    if (n <= 2) {
        dst[0] = src[0];
        dst[n - 1] = src[n - 1];
        return;
    }
    if (n <= 4) {
        memcpy(dst, src, 2 * w);
        memcpy(dst + n - 2, src + n - 2, 2 * w);
        return;
    }
    if (n <= 8) {
        memcpy(dst, src, 4 * w);
        memcpy(dst + n - 4, src + n - 4, 4 * w);
        return;
    }
    uint32_t i = 0;
    for (; i + 4 <= n; i += 4)
        memcpy(dst + i, src + i, 4 * w);
    memcpy(dst + n - 4, src + n - 4, 4 * w);
}

// Doubles an array that starts in room of the caller's own (a small nesting or a small object
// then needs no heap block); false when memory runs out.
template <class T>
bool growFromRoom(T *&items, uint32_t &cap, T *room)
{
    uint32_t ncap = cap * 2;
    if (ncap <= cap)
        return false;
    void *np = items == room ? malloc((size_t)ncap * sizeof(T)) : realloc(items, (size_t)ncap * sizeof(T));
    if (!np)
        return false;
    if (items == room)
        memcpy(np, room, (size_t)cap * sizeof(T));
    items = static_cast<T *>(np);
    cap = ncap;
    return true;
}

// From just past an object's "{", reads past the object the way the loop below reads it,
// building nothing: returns the position just past the bracket that closes it, or null when
// the text ends first (inString set when it ends inside a string or name) or when memory for
// the nesting runs out (noMemory set). Nesting costs one byte per open container.
const char *skipObject(const char *p, const char *end, bool &inString, bool &noMemory)
{
    unsigned char local[256];
    unsigned char *kinds = local;  // 1: object, 0: array
    uint32_t cap = sizeof(local), depth = 0;
    kinds[depth++] = 1;
    const char *result = nullptr;
    StringBlocks sb;
    auto push = [&](unsigned char kind) {
        if (depth == cap && !growFromRoom(kinds, cap, local))
            return false;
        kinds[depth++] = kind;
        return true;
    };
    for (;;) {
        if (p >= end)
            break;
        char c;
        if (kinds[depth - 1]) {
            p = toNameOrClose(p, end);
            if (p >= end)
                break;
            if (*p == '}') {
                p++;
                if (--depth == 0) {
                    result = p;
                    break;
                }
                continue;
            }
            const char *q = sb.scan(p + 1, end);
            if (!q) {
                inString = true;
                break;
            }
            p = pastColon(q + 1, end);
            if (!p)
                break;
            p = skipBlanks(p, end);
            if (p >= end)
                break;
            c = *p;
        } else {
            p = toElement(p, end);
            if (p >= end)
                break;
            c = *p;
            if (c == ']' || c == '}') {
                p++;
                if (--depth == 0) {
                    result = p;
                    break;
                }
                continue;
            }
        }
        // A value: of a member or an element.
        if (c == '"') {
            const char *q = sb.scan(p + 1, end);
            if (!q) {
                inString = true;
                break;
            }
            p = q + 1;
        } else if (c == '{' || c == '[') {
            if (!push(c == '{' ? 1 : 0)) {
                noMemory = true;
                break;
            }
            p++;
        } else {
            const char *q = scanToken(p, end);
            if (q >= end)
                break;
            p = q;
        }
    }
    if (kinds != local)
        free(kinds);
    return result;
}

} // namespace

bool jsonScanUsesAvx2()
{
#if defined(VM_JSON_AVX2)
    return g_blockAvx2.avx2.load(std::memory_order_relaxed);
#else
    return false;
#endif
}

bool jsonScanSelectAvx2(bool on)
{
#if defined(VM_JSON_AVX2)
    if (on && !haveAvx2())
        return false;
    g_blockAvx2.avx2.store(on, std::memory_order_relaxed);
    return true;
#else
    return !on;
#endif
}

// The reading loop. Each open container has a frame; the children read so far for the open
// containers wait on one shared pending list and are handed to their container in one piece
// (an exact-size array from the region) when it closes. When the parse stops early every
// open container is given its pending children first, so the tree is always complete.
// Every parse carves from a region (never null); nodes it cannot carve come from the heap.
class _vmJsonParser {
public:
    using Lent = _vmJsonRegion::Lent;

    _vmJsonParser(_vmJsonDoc *doc, const char *base, bool keepInPlace, _vmJsonRegion *region)
        : m_doc(doc), m_base(base), m_keep(keepInPlace), m_region(region), m_frames(m_frameRoom), m_nf(0),
          m_fcap(kFrameRoom), m_pending(m_pendingRoom), m_np(0), m_pcap(kPendingRoom), m_inString(false),
          m_virtualClose(false), m_deferFrom(0)
    {
    }
    // Objects opened with this many containers or more already open are deferred (read past
    // and built on first use); 0 builds everything. Only for texts kept in place.
    void deferObjectsFrom(uint32_t depth) { m_deferFrom = m_keep ? depth : 0; }
    ~_vmJsonParser()
    {
        if (m_frames != m_frameRoom)
            free(m_frames);
        if (m_pending != m_pendingRoom)
            free(m_pending);
    }

    enum Result { kDone, kTruncated, kNoMemory };

    // Parses the object whose "{" lies just before p.
    Result run(_vmJsonObject *root, const char *p, const char *end);
    // Parses the array whose "[" lies at p as the value of member m of root, as if the text
    // were wrapped in an object holding m (the end of the text standing for that object's
    // closing brace). Any other end is reported as truncated.
    Result runWrappedArray(_vmJsonObject *root, _vmJsonMember *m, const char *p, const char *end);
    bool endedInString() const { return m_inString; }

private:
    // The reading, made once for texts kept in place (Keep) and once for texts copied into
    // the nodes.
    Result loop(const char *p, const char *end) { return m_keep ? loopIn<true>(p, end) : loopIn<false>(p, end); }
    template <bool Keep>
    Result loopIn(const char *p, const char *end);
    // At the end of the text: with the wrapped array's root alone open, the end closes it.
    Result atEnd()
    {
        if (m_virtualClose && m_nf == 1) {
            if (!closeFrame())
                return kNoMemory;
            return kDone;
        }
        return finish(kTruncated);
    }
    // The carving state and the pending count a loop kept in registers go back to the region
    // and the parser, before anything else uses them.
    void giveBack(const Lent &c, uint32_t np)
    {
        m_region->takeBack(c);
        m_np = np;
    }
    // The loop stops: what it kept goes back first.
    Result stop(const Lent &c, uint32_t np, Result r)
    {
        giveBack(c, np);
        return finish(r);
    }
    Result stopAtEnd(const Lent &c, uint32_t np)
    {
        giveBack(c, np);
        return atEnd();
    }

    struct Frame {
        _vmJsonBase *node;  // the object, or the array value
        uint32_t pendingStart;
        bool isObject;
    };

    bool pushFrame(_vmJsonBase *node, bool isObject) { return pushFrame(node, isObject, m_np); }
    // A frame whose children start at entry `start` of the pending list.
    bool pushFrame(_vmJsonBase *node, bool isObject, uint32_t start)
    {
        if (m_nf == m_fcap && !growFromRoom(m_frames, m_fcap, m_frameRoom))
            return false;
        m_frames[m_nf].node = node;
        m_frames[m_nf].pendingStart = start;
        m_frames[m_nf].isObject = isObject;
        m_nf++;
        return true;
    }

    // Adds a child of the innermost open container; on failure the child is deleted.
    bool pend(uint32_t &np, _vmJsonBase *n)
    {
        if (np == m_pcap && !growFromRoom(m_pending, m_pcap, m_pendingRoom)) {
            _vmJsonBase::deleteTree(n);
            return false;
        }
        m_pending[np++] = n;
        return true;
    }

    // Hands the innermost frame's pending children to its container and closes the frame.
    bool closeFrame()
    {
        Lent c = m_region->lend();
        uint32_t np = m_np;
        bool ok = closeFrame(c, np);
        giveBack(c, np);
        return ok;
    }
    __attribute__((always_inline)) bool closeFrame(Lent &c, uint32_t &np)
    {
        Frame &f = m_frames[m_nf - 1];
        uint32_t n = np - f.pendingStart;
        bool ok = true;
        if (n) {
            _vmJsonBase **src = m_pending + f.pendingStart;
            _vmJsonNodeList &list = f.isObject ? static_cast<_vmJsonObject *>(f.node)->m_members
                                               : static_cast<_vmJsonValue *>(f.node)->m_content.list;
            if (f.isObject)
                static_cast<_vmJsonObject *>(f.node)->m_flag = 1;
            // The usual case, a container the parse made: its list is carved to size here.
            if (!list.items && list.count == 0) {
                unsigned cls = 0;
                void *mem = m_region->carveLent(c, (size_t)n * sizeof(_vmJsonBase *), 1, cls);
                if (mem) {
                    _vmJsonBase **items = static_cast<_vmJsonBase **>(mem);
                    copyEntries(items, src, n);
                    list.items = items;
                    list.count = n;
                    list.capCls = n | ((uint32_t)cls << 29);
                    np = f.pendingStart;
                    m_nf--;
                    return true;
                }
            }
            m_region->takeBack(c);
            ok = list.appendMany(src, n, m_region);
            c = m_region->lend();
            // A carved node whose list went to the general heap: the arena frees that block
            // when it drops its chunks.
            if (list.allocClass() == 0 && list.items && f.node->allocClass() != 0) {
                if (ok)
                    m_region->heapBlock(list.items);
                else
                    m_region->spilled();
            }
            if (!ok) {
                for (uint32_t i = 0; i < n; i++)
                    _vmJsonBase::deleteTree(src[i]);
            }
        }
        np = f.pendingStart;
        m_nf--;
        return ok;
    }

    bool closeAll()
    {
        bool ok = true;
        while (m_nf)
            ok = closeFrame() && ok;
        return ok;
    }

    // A new node: carved from the region (its class given to its constructor), else from
    // the heap (class 0).
    template <class T, class... A>
    T *make(Lent &c, A... args)
    {
        unsigned cls = 0;
        void *mem = m_region->carveLent(c, sizeof(T), 1, cls);
        if (!mem) {
            m_region->spilled();
            return new T(m_doc, 0u, args...);
        }
        return ::new (mem) T(m_doc, cls, args...);
    }

    // A primitive value holding the bytes [b, e).
    template <bool Keep>
    _vmJsonValue *newPrimitive(Lent &c, const char *b, const char *e, bool isString)
    {
        if (Keep)
            return make<_vmJsonValue>(c, isString, (uint32_t)(b - m_base), (uint32_t)(e - b));
        _vmJsonValue *v = make<_vmJsonValue>(c, isString, 0u, 0u);
        if (v && b != e && !v->storeText(b, (unsigned)(e - b))) {
            _vmJsonBase::deleteTree(v);
            return nullptr;
        }
        return v;
    }
    // An array value with no elements yet.
    _vmJsonValue *newArrayValue(Lent &c) { return make<_vmJsonValue>(c, true); }
    _vmJsonObject *newObject(Lent &c) { return make<_vmJsonObject>(c); }
    // A member named by the bytes [b, e) of the kept text; without a kept text the name is
    // left empty (set by the caller once the member is in place). A member carved from the
    // region is carved together with the room for its value, right after it (slotOf); one
    // from the heap (class 0) has none.
    template <bool Keep>
    _vmJsonMember *newMember(Lent &c, const char *b, const char *e)
    {
        static_assert(sizeof(_vmJsonMember) <= kSlotOffset && sizeof(_vmJsonValue) <= kSlotOffset,
                      "a member and its value are carved as one pair");
        uint32_t off = Keep ? (uint32_t)(b - m_base) : 0u;
        uint32_t len = Keep ? (uint32_t)(e - b) : 0u;
        unsigned cls = 0;
        void *mem = m_region->carveLent(c, 2 * kSlotOffset, 2, cls);
        if (!mem) {
            m_region->spilled();
            return new _vmJsonMember(m_doc, 0u, off, len);
        }
        return ::new (mem) _vmJsonMember(m_doc, cls, off, len);
    }
    // The room for the value of member m, null when it has none.
    static void *slotOf(_vmJsonMember *m)
    {
        return m->allocClass() ? reinterpret_cast<char *>(m) + kSlotOffset : nullptr;
    }
    // The value of the member made last is not made (the parse stops): its room is given
    // back. Before anything else is carved.
    void dropSlot(Lent &c, _vmJsonMember *m)
    {
        if (slotOf(m))
            c.carved--;
    }
    // Adds the member made last to the innermost container; on failure its room is given
    // back and it is deleted.
    bool pendMember(Lent &c, uint32_t &np, _vmJsonMember *m)
    {
        if (np == m_pcap && !growFromRoom(m_pending, m_pcap, m_pendingRoom)) {
            dropSlot(c, m);
            _vmJsonBase::deleteTree(m);
            return false;
        }
        m_pending[np++] = m;
        return true;
    }
    // Member m's value: in the room carved with it, else made on its own.
    template <class... A>
    _vmJsonValue *newValue(Lent &c, _vmJsonMember *m, A... args)
    {
        void *mem = slotOf(m);
        if (!mem)
            return make<_vmJsonValue>(c, args...);
        return ::new (mem) _vmJsonValue(m_doc, m->allocClass(), args...);
    }
    // A member's primitive value holding the bytes [b, e).
    template <bool Keep>
    _vmJsonValue *newMemberPrimitive(Lent &c, _vmJsonMember *m, const char *b, const char *e, bool isString)
    {
        if (Keep)
            return newValue(c, m, isString, (uint32_t)(b - m_base), (uint32_t)(e - b));
        _vmJsonValue *v = newValue(c, m, isString, 0u, 0u);
        if (v && b != e && !v->storeText(b, (unsigned)(e - b))) {
            _vmJsonBase::deleteTree(v);
            return nullptr;
        }
        return v;
    }

    Result finish(Result r)
    {
        if (!closeAll())
            return kNoMemory;
        return r;
    }

    static const size_t kSlotOffset = 40;
    static const uint32_t kFrameRoom = 16;
    static const uint32_t kPendingRoom = 64;
    _vmJsonDoc *m_doc;
    const char *m_base;
    bool m_keep;
    _vmJsonRegion *m_region;
    Frame *m_frames;
    uint32_t m_nf;
    uint32_t m_fcap;
    _vmJsonBase **m_pending;
    uint32_t m_np;
    uint32_t m_pcap;
    bool m_inString;
    bool m_virtualClose;
    uint32_t m_deferFrom;
    Frame m_frameRoom[kFrameRoom];
    _vmJsonBase *m_pendingRoom[kPendingRoom];

    // True when the object whose "{" lies just before p is to be deferred here.
    bool defers() const { return m_deferFrom && m_nf >= m_deferFrom; }
    // Makes o a deferred object for the text from p and moves p past it. False when the parse
    // must stop (r says why: the text ended inside the object, or memory ran out).
    bool deferObject(_vmJsonObject *o, const char *&p, const char *end, Result &r)
    {
        bool inString = false, noMemory = false;
        const char *close = skipObject(p, end, inString, noMemory);
        if (noMemory) {
            r = finish(kNoMemory);
            return false;
        }
        o->m_deferred.offset = (uint32_t)(p - m_base);
        o->m_deferred.length = (uint32_t)((close ? close : end) - p);
        o->m_small = 1;
        if (!close) {
            m_inString = inString;
            r = finish(kTruncated);
            return false;
        }
        p = close;
        return true;
    }

    // The object o, whose "{" lies at p: read past and deferred (opened false: the reading
    // stays in the current container), or opened as the innermost container (opened true);
    // p moves past what was read. False when the parse must stop, r saying why.
    bool openObject(const Lent &c, uint32_t np, const char *&p, const char *end, _vmJsonObject *o, bool &opened,
                    Result &r)
    {
        p++;
        opened = !defers();
        if (!opened) {
            giveBack(c, np);
            return deferObject(o, p, end, r);
        }
        if (!pushFrame(o, true, np)) {
            r = stop(c, np, kNoMemory);
            return false;
        }
        return true;
    }

    friend class _vmJsonObject;
};

_vmJsonParser::Result _vmJsonParser::run(_vmJsonObject *root, const char *p, const char *end)
{
    if (!pushFrame(root, true))
        return kNoMemory;
    return loop(p, end);
}

_vmJsonParser::Result _vmJsonParser::runWrappedArray(_vmJsonObject *root, _vmJsonMember *m, const char *p,
                                                     const char *end)
{
    if (!pushFrame(root, true))
        return kNoMemory;
    // The member and its array value come from the general heap, and the member goes
    // straight into the root's list (a heap block): only they are visited when a tree left
    // as parsed is freed, and a handle's cell on the array is on a node outside the region.
    root->m_flag = 1;
    if (!root->m_members.append(m)) {
        _vmJsonBase::deleteTree(m);
        return finish(kNoMemory);
    }
    _vmJsonValue *v = new _vmJsonValue(m_doc, false);
    if (!v)
        return finish(kNoMemory);
    v->m_content.list.init();
    v->m_form = _vmJsonValue::kArray;
    m->m_value = v;
    if (!pushFrame(v, false))
        return finish(kNoMemory);
    m_virtualClose = true;
    return loop(p + 1, end);
}

template <bool Keep>
_vmJsonParser::Result _vmJsonParser::loopIn(const char *p, const char *end)
{
    // Each turn of the outer loop reads in the innermost open container; its inner loop
    // stays there for as long as the values are primitives (or deferred objects), and goes
    // back out when a container opens or closes.
    StringBlocks sb;
    // The region's carving state and the pending list's count, in registers for the whole
    // loop (given back at every way out).
    Lent cut = m_region->lend();
    uint32_t np = m_np;
    while (m_nf) {
        if (p >= end)
            return stopAtEnd(cut, np);
        if (m_frames[m_nf - 1].isObject) {
            for (;;) {
                // An object: a member name in quotes, or the closing brace; anything else is
                // skipped.
                p = toNameOrClose(p, end);
                if (p >= end)
                    return stopAtEnd(cut, np);
                if (*p == '}') {
                    p++;
                    if (!closeFrame(cut, np))
                        return stop(cut, np, kNoMemory);
                    break;
                }
                const char *nameStart = p + 1;
                const char *q = sb.scan(nameStart, end);
                if (!q) {
                    m_inString = true;
                    return stop(cut, np, kTruncated);
                }
                _vmJsonMember *m = newMember<Keep>(cut, nameStart, q);
                if (!m || !pendMember(cut, np, m))
                    return stop(cut, np, kNoMemory);
                if (!Keep && q > nameStart && !m->setNameUtf8_p(nameStart, (unsigned)(q - nameStart))) {
                    dropSlot(cut, m);
                    return stop(cut, np, kNoMemory);
                }
                // Everything up to the colon is skipped, then blanks; the usual case, a colon
                // right after the name and the value right after it, in one test.
                if (end - q > 2 && q[1] == ':' && (unsigned char)q[2] > ' ') {
                    p = q + 2;
                } else {
                    p = pastColon(q + 1, end);
                    if (!p) {
                        dropSlot(cut, m);
                        return stop(cut, np, kTruncated);
                    }
                    p = skipBlanks(p, end);
                    if (p >= end) {
                        dropSlot(cut, m);
                        return stop(cut, np, kTruncated);
                    }
                }
                // The member's value.
                char c = *p;
                if (c == '"') {
                    q = sb.scan(p + 1, end);
                    if (!q) {
                        dropSlot(cut, m);
                        m_inString = true;
                        return stop(cut, np, kTruncated);
                    }
                    _vmJsonValue *v = newMemberPrimitive<Keep>(cut, m, p + 1, q, true);
                    if (!v)
                        return stop(cut, np, kNoMemory);
                    m->m_value = v;
                    p = q + 1;
                    continue;
                }
                if (c == '{') {
                    _vmJsonValue *v = newValue(cut, m, false);
                    if (!v)
                        return stop(cut, np, kNoMemory);
                    m->m_value = v;
                    _vmJsonObject *o = newObject(cut);
                    if (!o)
                        return stop(cut, np, kNoMemory);
                    v->m_content.obj = o;
                    v->m_form = _vmJsonValue::kObject;
                    bool opened;
                    Result r;
                    if (!openObject(cut, np, p, end, o, opened, r))
                        return r;
                    if (!opened)
                        continue;
                    break;
                }
                if (c == '[') {
                    _vmJsonValue *v = newValue(cut, m, true);
                    if (!v)
                        return stop(cut, np, kNoMemory);
                    m->m_value = v;
                    if (!pushFrame(v, false, np))
                        return stop(cut, np, kNoMemory);
                    p++;
                    break;
                }
                q = scanToken(p, end);
                if (q >= end) {
                    dropSlot(cut, m);
                    return stop(cut, np, kTruncated);  // a token running into the end is dropped
                }
                _vmJsonValue *v = newMemberPrimitive<Keep>(cut, m, p, q, false);
                if (!v)
                    return stop(cut, np, kNoMemory);
                m->m_value = v;
                p = q;  // the token end is handled by the object's next turn
            }
            continue;
        }

        for (;;) {
            // An array: blanks and commas are skipped; "]" or "}" closes it.
            p = toElement(p, end);
            if (p >= end)
                return stop(cut, np, kTruncated);
            char c = *p;
            if (c == ']' || c == '}') {
                p++;
                if (!closeFrame(cut, np))
                    return stop(cut, np, kNoMemory);
                break;
            }
            if (c == '"') {
                const char *q = sb.scan(p + 1, end);
                if (!q) {
                    m_inString = true;
                    return stop(cut, np, kTruncated);
                }
                _vmJsonValue *v = newPrimitive<Keep>(cut, p + 1, q, true);
                if (!v || !pend(np, v))
                    return stop(cut, np, kNoMemory);
                p = q + 1;
                continue;
            }
            if (c == '{') {
                _vmJsonObject *o = newObject(cut);
                if (!o || !pend(np, o))
                    return stop(cut, np, kNoMemory);
                bool opened;
                Result r;
                if (!openObject(cut, np, p, end, o, opened, r))
                    return r;
                if (!opened)
                    continue;
                break;
            }
            if (c == '[') {
                _vmJsonValue *v = newArrayValue(cut);
                if (!v)
                    return stop(cut, np, kNoMemory);
                if (!pend(np, v) || !pushFrame(v, false, np))
                    return stop(cut, np, kNoMemory);
                p++;
                break;
            }
            const char *q = scanToken(p, end);
            if (q >= end)
                return stop(cut, np, kTruncated);
            _vmJsonValue *v = newPrimitive<Keep>(cut, p, q, false);
            if (!v || !pend(np, v))
                return stop(cut, np, kNoMemory);
            p = q;
        }
    }
    giveBack(cut, np);
    return kDone;
}

bool _vmJsonDoc::parseJsonDocEx(DataBuffer &text, bool takeText, _vmJsonObject *target, bool &truncated, LogBase &log)
{
    LogContextExitor ctx(log, "parseJsonDoc");
    truncated = false;
    _vmJsonRegion region;
    const char *base;
    unsigned size;
    _vmJsonObject *root;
    bool keep;
    if (!target) {
        freeRoot();
        m_text.clearWithDeallocate();
        region.keepChunksIn(&m_arena, this);
        m_root = _vmJsonObject::createNewObject(this);
        if (!m_root) {
            log.LogError("Out of memory.");
            return false;
        }
        if (text.getSize()) {
            if (takeText && !text.isBorrowed()) {
                m_text.takeData(text);
            } else if (!m_text.append(text.getData2(), text.getSize())) {
                log.LogError("Out of memory.");
                return false;
            }
        }
        base = reinterpret_cast<const char *>(m_text.getData2());
        size = m_text.getSize();
        root = m_root;
        keep = true;
    } else {
        target->expand();
        target->noteEdit();
        base = reinterpret_cast<const char *>(text.getData2());
        size = text.getSize();
        if (size == 0 || !base) {
            target->clearAndRecreateMembers();
            return true;
        }
        root = target;
        keep = false;
    }
    if (size == 0 || !base)
        return true;
    const char *end = base + size;
    const char *brace = static_cast<const char *>(memchr(base, '{', size));
    if (!brace)
        return true;
    _vmJsonParser parser(target ? target->m_doc : this, base, keep, &region);
    if (!target && size >= kDeferMinText)
        parser.deferObjectsFrom(kDeferDepth);
    else if (!target)
        region.expect((size_t)(end - brace) * kNodeBytesPerTextByte);
    _vmJsonParser::Result r = parser.run(root, brace + 1, end);
    region.finish();
    if (!target)
        keepArena();
    if (r == _vmJsonParser::kNoMemory) {
        log.LogError("Out of memory.");
        return false;
    }
    if (r == _vmJsonParser::kTruncated) {
        truncated = true;
        if (parser.endedInString())
            log.LogError("JSON text is truncated: it ends inside a string.");
        else
            log.LogError("JSON text is truncated: it ends before the root object is closed.");
        log.LogDataUint32("numBytes", size);
    }
    return true;
}

bool _vmJsonDoc::parseJsonDoc(DataBuffer &text, bool takeText, _vmJsonObject *target, LogBase &log)
{
    bool truncated = false;
    if (!parseJsonDocEx(text, takeText, target, truncated, log))
        return false;
    return !truncated;
}

bool _vmJsonDoc::parseArrayAsMember(DataBuffer &text, const char *name, bool &exact, LogBase &log)
{
    exact = false;
    const char *b = reinterpret_cast<const char *>(text.getData2());
    unsigned n = text.getSize();
    if (!b || n == 0 || text.isBorrowed())
        return true;
    const char *p = skipBlanks(b, b + n);
    if (p >= b + n || *p != '[')
        return true;
    freeRoot();
    m_text.clearWithDeallocate();
    m_root = _vmJsonObject::createNewObject(this);
    _vmJsonMember *m = m_root ? new _vmJsonMember(this) : nullptr;
    if (!m || !m->setNameUtf8_p(name, (unsigned)strlen(name))) {
        if (m)
            deleteTree(m);
        LogContextExitor ctx(log, "parseJsonDoc");
        log.LogError("Out of memory.");
        return false;
    }
    m_text.takeData(text);
    const char *base = reinterpret_cast<const char *>(m_text.getData2());
    _vmJsonParser::Result r;
    {
        _vmJsonRegion region;
        region.keepChunksIn(&m_arena, this);
        _vmJsonParser parser(this, base, true, &region);
        if (n >= kDeferMinText)
            parser.deferObjectsFrom(kDeferDepth);
        else
            region.expect((size_t)(n - (p - b)) * kNodeBytesPerTextByte);
        r = parser.runWrappedArray(m_root, m, base + (p - b), base + n);
    }
    keepArena();
    if (r == _vmJsonParser::kDone) {
        // The log as the wrapped parse leaves it: its context, nothing in it.
        LogContextExitor ctx(log, "parseJsonDoc");
        exact = true;
        return true;
    }
    // Not the plain case: the caller parses the wrapped text instead, for the very same
    // result and messages. The text goes back to it.
    freeRoot();
    text.takeData(m_text);
    if (r == _vmJsonParser::kNoMemory) {
        LogContextExitor ctx(log, "parseJsonDoc");
        log.LogError("Out of memory.");
        return false;
    }
    return true;
}

void _vmJsonDoc::keepArena()
{
    // The region was started afresh when the previous tree was freed (freeRoot).
    bool held = m_arena.count != 0;
    if (held)
        m_more.keepChunksIn(&m_arena, this);
    m_arenaHeld.store(held, std::memory_order_release);
}

void _vmJsonObject::expandSlow() const
{
    _vmJsonObject *self = const_cast<_vmJsonObject *>(this);
    _vmJsonDoc *d = m_doc;
    if (!d) {
        __atomic_store_n(&self->m_small, 0, __ATOMIC_RELEASE);
        return;
    }
    std::lock_guard<std::mutex> g(d->m_moreLock);
    if (!__atomic_load_n(&m_small, __ATOMIC_RELAXED))
        return;  // built meanwhile by another reader
    const char *p = d->locPtr(m_deferred);
    if (p && m_deferred.length) {
        // The same reading as the whole parse, from just after the "{", building everything
        // under the object. A text cut off inside it gives what the parse would have kept;
        // should memory run out, the members built so far stay.
        _vmJsonParser parser(d, reinterpret_cast<const char *>(d->m_text.getData2()), true, &d->m_more);
        parser.run(self, p, p + m_deferred.length);
    }
    __atomic_store_n(&self->m_small, 0, __ATOMIC_RELEASE);
}

bool _vmJsonValue::loadJsonObject(DataBuffer &text, LogBase &log)
{
    noteEdit();
    LogContextExitor ctx(log, "loadJsonObject");
    if (!isValidValue() || !m_doc)
        return false;
    clearJsonValue();
    if (!setToObject(nullptr))
        return false;
    if (!m_doc->parseJsonDoc(text, true, m_content.obj, log)) {
        log.LogError("Parsing errors in JSON.");
        clearJsonValue();
        return false;
    }
    return true;
}

} // namespace velmora
