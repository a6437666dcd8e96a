// StringBuffer storage, growth, ownership and appending. See StringBuffer.h for the
// contract; the other roles of the class live in StringBuffer*.cpp beside this file.
#include "foundation/StringBuffer.h"

#include <new>
#include <string.h>

#include "foundation/DataBuffer.h"
#include "foundation/HugePages.h"
#include "foundation/StringHelpers.h"
#include "system/Psdk.h"

namespace velmora {

namespace {

// Shared by all StringBuffers; allocBlock and freeBlock test it for null before each use.
StringBufferAllocHook *g_allocHook = nullptr;

// Very large strings are filled and copied whole as they grow: on memory this process freed
// a moment ago, transparent huge pages cut the page faults of first touch (and the TLB
// misses of the copies) several hundredfold; on memory idle for longer they cost more than
// they save (HugePages.h). The frees of such blocks are noted for the advice.
const size_t kHugePageAdviceMin = 8u << 20;

} // namespace

// ---------------------------------------------------------------------------------------
// The single allocation point.

StringBufferAllocHook *StringBuffer::setAllocHook(StringBufferAllocHook *hook)
{
    StringBufferAllocHook *prev = g_allocHook;
    g_allocHook = hook;
    return prev;
}

char *StringBuffer::allocBlock(size_t n)
{
    if (n == 0)
        return nullptr;
    // The hook is asked before memory is taken, so a refusal looks to callers exactly like
    // exhaustion and exercises the same failure paths.
    if (g_allocHook && !g_allocHook->allowAlloc(n))
        return nullptr;
    // vmNewChar takes an unsigned, so a larger size is turned into a failure here; the cast alone
    // would cut it down to a block that is too small.
    char *p = n <= 0xFFFFFFFFu ? vmNewChar((unsigned)n) : nullptr;
    if (p && n >= kHugePageAdviceMin)
        adviseHugePagesIfWarm(p, n);
    if (p && g_allocHook)
        g_allocHook->allocated(p, n);
    return p;
}

void StringBuffer::freeBlock(char *p, size_t n)
{
    if (!p)
        return;
    // The hook runs before delete[] while the block is still readable, so it can inspect what a
    // wipe left behind. n must be the size the block was allocated with, since both the hook and
    // the large-block accounting rely on it.
    if (g_allocHook)
        g_allocHook->freeing(p, n);
    delete[] p;
    if (n >= kHugePageAdviceMin)
        noteLargeBlockFreed(n);
}

void StringBuffer::wipe(void *p, size_t n)
{
    if (p && n)
        explicit_bzero(p, n);  // not elided by the optimiser before a free
}

unsigned char *StringBuffer::allocBuffer(unsigned n)
{
    return (unsigned char *)allocBlock(n);
}

// ---------------------------------------------------------------------------------------
// Construction and destruction.

StringBuffer::StringBuffer()
    : m_validity(kValidByte), m_secure(false), m_str(m_inline), m_heap(nullptr), m_capacity(0),
      m_length(0), m_extend(kDefaultExtendSize)
{
    m_inline[0] = 0;
}

StringBuffer::StringBuffer(const char *s) : StringBuffer()
{
    append(s);
}

StringBuffer::StringBuffer(const StringBuffer &other) : StringBuffer()
{
    if (&other == this || !sourceIsValid(other))
        return;
    // The flag is copied before the bytes, so any heap block the append makes already belongs to a
    // secure string.
    m_secure = other.m_secure;
    appendN(other.m_str, other.m_length);
}

StringBuffer::~StringBuffer()
{
    // This must come before m_secure is reset below, because freeHeap reads the flag to decide
    // whether to wipe the block.
    freeHeap();
    if (m_secure)
        wipe(m_inline, kInlineSize);
    m_validity = 0;
    m_secure = false;
    m_str = nullptr;
    m_heap = nullptr;
    m_capacity = 0;
    m_length = 0;
    m_extend = 0;
}

StringBuffer &StringBuffer::operator=(const StringBuffer &other)
{
    if (&other == this)
        return *this;
    // Clearing gives up the heap block and resets the extend size, whereas setString writes into
    // the existing block when the text fits. An invalid source therefore leaves this string empty.
    clear();
    append(other);
    return *this;
}

StringBuffer &StringBuffer::operator=(const char *s)
{
    setString(s);
    return *this;
}

StringBuffer *StringBuffer::createNewSB()
{
    return new (std::nothrow) StringBuffer();
}

StringBuffer *StringBuffer::createNewSB(const char *s)
{
    StringBuffer *sb = new (std::nothrow) StringBuffer();
    // A failed append must not hand back a string that silently lacks its text, so the object is
    // deleted and the caller sees null.
    if (sb && !sb->append(s)) {
        delete sb;
        return nullptr;
    }
    return sb;
}

StringBuffer *StringBuffer::createNewSB(const StringBuffer &other)
{
    if (!sourceIsValid(other))
        return nullptr;
    StringBuffer *sb = new (std::nothrow) StringBuffer();
    if (!sb)
        return nullptr;
    sb->m_secure = other.m_secure;
    // With no slack, a 100-byte text gets a block of 101 bytes. The default is restored after the
    // copy so that later appends to the new string grow with slack again.
    sb->m_extend = 0;  // exact-size copy
    if (!sb->appendN(other.m_str, other.m_length)) {
        delete sb;
        return nullptr;
    }
    sb->m_extend = kDefaultExtendSize;
    return sb;
}

StringBuffer *StringBuffer::createNewSB(unsigned extendSize)
{
    StringBuffer *sb = new (std::nothrow) StringBuffer();
    if (sb)
        sb->m_extend = extendSize;
    return sb;
}

StringBuffer *StringBuffer::createNewSB_exact(const char *data, unsigned n)
{
    // n + 1 below would wrap to 0 for this value and reserve next to nothing.
    if (n == 0xFFFFFFFFu)
        return nullptr;
    StringBuffer *sb = new (std::nothrow) StringBuffer();
    if (!sb)
        return nullptr;
    // expectNumBytes adds its own byte for the NUL and growth adds the extend size, so n = 100
    // needs 102 bytes and gets a capacity of 304. The appendN that follows then never reallocates.
    if (!sb->expectNumBytes(n + 1) || !sb->appendN(data, n)) {
        delete sb;
        return nullptr;
    }
    return sb;
}

void StringBuffer::deleteSb(StringBuffer *sb)
{
    VelmoraObject::deleteObject(sb);
}

bool StringBuffer::sourceIsValid(const StringBuffer &other)
{
    // Two marks are checked: the base class's own, reached by the qualified call because
    // StringBuffer hides isValidObject, and this class's validity byte. A string without a store
    // is refused as well, since callers read m_str directly.
    if (!other.VelmoraObject::isValidObject() || other.m_validity != kValidByte || !other.m_str) {
        Psdk::badObjectFound(nullptr);
        return false;
    }
    return true;
}

// ---------------------------------------------------------------------------------------
// Ownership hand-over.

void StringBuffer::takeSb(StringBuffer &other)
{
    if (&other == this || !sourceIsValid(other))
        return;
    // Clearing releases the old block before the new one is adopted; otherwise the pointer to it
    // would be overwritten and the block leaked.
    clear();
    if (other.m_secure)
        m_secure = true;  // the secret keeps being wiped in its new home
    if (other.m_heap) {
        m_heap = other.m_heap;
        m_str = m_heap;
        m_capacity = other.m_capacity;
        m_length = other.m_length;
        m_extend = other.m_extend;
        // The other string must forget the block, or both would free it. The lines after the
        // branches then bring it back to a valid empty inline text.
        other.m_heap = nullptr;
        other.m_capacity = 0;
    } else {
        // An inline text cannot be handed over by pointer, as it lives inside the other object. It
        // is copied with its NUL, which always fits because both inline stores have the same size.
        memcpy(m_inline, other.m_inline, other.m_length + 1);
        m_length = other.m_length;
        m_extend = other.m_extend;
        if (other.m_secure)
            wipe(other.m_inline, kInlineSize);
    }
    other.m_str = other.m_inline;
    other.m_inline[0] = 0;
    other.m_length = 0;
    other.m_extend = kDefaultExtendSize;
}

bool StringBuffer::takeFromDb(DataBuffer &db)
{
    clear();
    if (!db.checkValidityDb() || !db.prepForSbTake())
        return false;
    unsigned size = db.getSize();
    // The size counts the NUL that prepForSbTake supplies, so 1 means an empty text. The string
    // stays inline and db keeps its block.
    if (size <= 1)
        return true;
    if (db.getSecure())
        m_secure = true;
    if (db.isBorrowed() || !db.getData2()) {
        // Foreign memory is never ours to free: copy it.
        return appendN((const char *)db.getData2(), size - 1);
    }
    // freeHeap will later release this block with delete[], so it must come from array new. The
    // capacity is db's whole buffer size, not the text length, so that a secure wipe covers the
    // spare bytes too.
    m_heap = (char *)db.getData2();
    m_str = m_heap;
    m_capacity = db.getBufSize();
    m_length = size - 1;
    // db must let go of the block now that this string owns it, or it would be freed twice.
    db.dropData();
    return true;
}

bool StringBuffer::append(const DataBuffer &db)
{
    if (!db.checkValidityDb())
        return false;
    return appendN((const char *)db.getData2(), db.getSize());
}

char *StringBuffer::extractString2(unsigned &len, unsigned &capacity)
{
    char *p;
    // A heap block is handed over as it is, so its capacity may exceed len + 1. An inline text
    // needs a new array of exactly len + 1 bytes, and if that fails the string and both output
    // values are untouched.
    if (m_heap) {
        p = m_heap;
        capacity = m_capacity;
        m_heap = nullptr;
        m_capacity = 0;
    } else {
        p = allocBlock((size_t)m_length + 1);
        if (!p)
            return nullptr;
        memcpy(p, m_inline, m_length + 1);
        capacity = m_length + 1;
        if (m_secure)
            wipe(m_inline, kInlineSize);
    }
    len = m_length;
    m_str = m_inline;
    m_inline[0] = 0;
    m_length = 0;
    m_extend = kDefaultExtendSize;
    return p;
}

char *StringBuffer::extractString(unsigned *len)
{
    unsigned n = 0, cap = 0;
    char *p = extractString2(n, cap);
    if (p && len)
        *len = n;
    return p;
}

char *StringBuffer::copyString(unsigned *len) const
{
    char *p = allocBlock((size_t)m_length + 1);
    if (!p)
        return nullptr;
    // Copying by length carries NUL bytes inside the text, so len can be larger than strlen of the
    // result.
    memcpy(p, m_str, (size_t)m_length + 1);
    if (len)
        *len = m_length;
    return p;
}

char *StringBuffer::createCopy() const
{
    return copyString(nullptr);
}

unsigned StringBuffer::copyToBuffer(char *buf, unsigned size) const
{
    if (!buf || size == 0)
        return 0;
    // One byte is kept for the NUL: with size 4, "hello" is stored as "hel" and 3 is returned. A
    // result below getSize() tells the caller the text was cut.
    unsigned n = size - 1 < m_length ? size - 1 : m_length;
    memcpy(buf, m_str, n);
    buf[n] = 0;
    return n;
}

// ---------------------------------------------------------------------------------------
// Access.

const char *StringBuffer::findLastChar(char c) const
{
    if (m_length == 0)
        return nullptr;
    // The search runs over the stored length and so sees characters beyond an inner NUL;
    // findSubstr below uses strstr and stops at the first one.
    return (const char *)memrchr(m_str, (unsigned char)c, m_length);
}

const char *StringBuffer::findSubstr(const char *s) const
{
    if (!s)
        return nullptr;
    return strstr(m_str, s);
}

bool StringBuffer::pointsInside(const void *p) const
{
    // Integers are compared because ordering pointers into unrelated objects is not defined by the
    // language. The range is the whole store, spare bytes included, since growth frees all of it.
    uintptr_t a = (uintptr_t)p;
    uintptr_t lo = (uintptr_t)m_str;
    uintptr_t hi = lo + (m_heap ? m_capacity : kInlineSize);
    return a >= lo && a < hi;
}

// ---------------------------------------------------------------------------------------
// Growth.

bool StringBuffer::growTo(uint64_t need, bool keepText)
{
    if (m_validity != kValidByte) {
        Psdk::corruptObjectFound(nullptr);
        return false;
    }
    // The need is a 64-bit value so that a length near 4 GiB is caught here and does not wrap. The
    // slack, unlike the need, is merely clamped to the 32-bit limit.
    if (need > 0xFFFFFFFFull)
        return false;
    uint64_t want = need + m_extend;
    if (want > 0xFFFFFFFFull)
        want = 0xFFFFFFFFull;
    char *p = allocBlock((size_t)want);
    if (!p && want > need) {
        // The slack is a convenience: try the exact need before giving up.
        want = need;
        p = allocBlock((size_t)want);
    }
    if (!p)
        return false;
    // The old store is still intact at this point; everything that can fail lies above, which is
    // why a false return leaves the text as it was.
    if (keepText) {
        memcpy(p, m_str, (size_t)m_length + 1);
    } else {
        p[0] = 0;
        m_length = 0;
    }
    // The first move from the inline store keeps the extend size; only a replaced heap block
    // adjusts it.
    bool hadHeap = m_heap != nullptr;
    if (hadHeap)
        freeHeap();
    else if (m_secure)
        wipe(m_inline, kInlineSize);
    m_heap = p;
    m_str = p;
    m_capacity = (unsigned)want;
    if (hadHeap) {
        // The slack follows the string: half the capacity, at most 500,000 bytes, unless
        // a larger extend size was set on purpose. From kGeometricGrowthFrom on it follows
        // the whole capacity, so very large strings double and appends stay amortised O(1).
        if (m_extend < m_capacity && m_extend <= 499999)
            m_extend = m_capacity > 1000001 ? 500000 : m_capacity / 2;
        // A capacity of 12,400,000 sets an equal extend size, so the next growth, to at least
        // 12,400,001 bytes, asks for about 24,800,001.
        if (m_capacity > kGeometricGrowthFrom && m_extend < m_capacity)
            m_extend = m_capacity;
    }
    return true;
}

bool StringBuffer::expectNumBytes(unsigned n)
{
    if (m_validity != kValidByte) {
        Psdk::corruptObjectFound(nullptr);
        return false;
    }
    // Summed in 64 bits, the extra 1 being the NUL. For an inline string, 81 bytes of text still
    // fit and the 82nd forces a heap block.
    uint64_t need = (uint64_t)m_length + n + 1;
    if (m_heap ? need <= m_capacity : need <= kInlineSize)
        return true;
    return growTo(need, true);
}

void StringBuffer::freeHeap()
{
    if (!m_heap)
        return;
    if (m_secure)
        wipe(m_heap, m_capacity);  // the whole block: stale bytes past the length too
    freeBlock(m_heap, m_capacity);
    // m_str still points at the freed block on return, so callers must set it to the inline store
    // or a new block before the text is used again.
    m_heap = nullptr;
    m_capacity = 0;
}

void StringBuffer::minimizeMemoryUsage()
{
    if (!m_heap)
        return;
    if (m_length < kInlineSize) {
        // The text is copied out before the block is freed, and m_str follows only afterwards. The
        // extend size is kept.
        memcpy(m_inline, m_heap, (size_t)m_length + 1);
        freeHeap();
        m_str = m_inline;
        return;
    }
    // A length of 300 in a block of 603 shrinks to 301 bytes, while a length of 400 stays because
    // 603 is within 656. If the smaller block cannot be had, the old one simply remains.
    if ((uint64_t)m_capacity <= (uint64_t)m_length + 256)
        return;
    char *p = allocBlock((size_t)m_length + 1);
    if (!p)
        return;
    memcpy(p, m_heap, (size_t)m_length + 1);
    freeHeap();
    m_heap = p;
    m_str = p;
    m_capacity = m_length + 1;
}

void StringBuffer::releaseBuffer()
{
    // Unlike the clearing methods, this leaves the extend size alone.
    freeHeap();
    m_str = m_inline;
    m_inline[0] = 0;
    m_length = 0;
}

// ---------------------------------------------------------------------------------------
// Clearing.

void StringBuffer::resetToInline(bool forceWipe)
{
    // freeHeap wipes a secure string's block itself, so the forced wipe is done here only for a
    // string that is not secure.
    if (m_heap && forceWipe && !m_secure)
        wipe(m_heap, m_capacity);
    freeHeap();
    if (m_secure || forceWipe)
        wipe(m_inline, kInlineSize);
    m_str = m_inline;
    m_inline[0] = 0;
    m_length = 0;
    m_extend = kDefaultExtendSize;
}

void StringBuffer::strongClear()
{
    resetToInline(false);
}

void StringBuffer::secureClear()
{
    resetToInline(true);
}

void StringBuffer::weakClear()
{
    // Only the first byte is zeroed; the rest of the old text stays in the block, which m_str
    // keeps using. This suits a string that is refilled often, and secureClear is the one that
    // erases.
    if (m_heap)
        m_heap[0] = 0;
    m_inline[0] = 0;
    m_length = 0;
    m_extend = kDefaultExtendSize;
}

void StringBuffer::truncateTo(unsigned n)
{
    if (n < m_length) {
        m_length = n;
        m_str[n] = 0;
    }
}

// ---------------------------------------------------------------------------------------
// Appending.

bool StringBuffer::appendRaw(const char *data, unsigned n)
{
    if (!data || n == 0)
        return true;
    // An offset survives the reallocation where the pointer would not. With "abcdef", data at
    // index 2 and n = 3, the offset 2 still finds "cde" in the new block, giving "abcdefcde".
    if (pointsInside(data)) {
        // Part of this string's own block: growth frees that block, so re-locate after.
        size_t off = (size_t)(data - m_str);
        if (!ensureRoom(n))
            return false;
        memmove(m_str + m_length, m_str + off, n);
    } else {
        if (!ensureRoom(n))
            return false;
        memcpy(m_str + m_length, data, n);
    }
    m_length += n;
    m_str[m_length] = 0;
    return true;
}

char *StringBuffer::appendSpace(unsigned n)
{
    // ensureRoom counts the NUL as well, so commitAppend can write the terminator even when all n
    // bytes are taken. The pointer is valid only until the string next grows or is cleared.
    if (!ensureRoom(n))
        return nullptr;
    return m_str + m_length;
}

void StringBuffer::commitAppend(unsigned k)
{
    m_length += k;
    m_str[m_length] = 0;
}

bool StringBuffer::append(const char *s)
{
    if (!s || !*s)
        return true;
    size_t n = strlen(s);
    // The largest length whose size with the NUL still fits 32 bits.
    if (n > 0xFFFFFFFEu)
        return false;
    return appendRaw(s, (unsigned)n);
}

bool StringBuffer::append2(const char *a, const char *b)
{
    return append(a) && append(b);
}

bool StringBuffer::append3(const char *a, const char *b, const char *c)
{
    return append(a) && append(b) && append(c);
}

bool StringBuffer::appendN(const char *data, unsigned n)
{
    if (!appendRaw(data, n))
        return false;
    // This looks at the whole text, so NULs that ended it before the call go too when nothing
    // visible was appended. No terminator needs writing, as each byte dropped is itself 0.
    while (m_length > 0 && m_str[m_length - 1] == 0)
        m_length--;
    return true;
}

bool StringBuffer::append(const StringBuffer &other)
{
    if (&other == this || !sourceIsValid(other))
        return false;
    return appendN(other.m_str, other.m_length);
}

bool StringBuffer::appendMinSize(const char *s)
{
    // growTo may change the extend size while the append runs, so the saved value is put back on
    // success and failure alike.
    unsigned saved = m_extend;
    m_extend = 0;
    bool ok = append(s);
    m_extend = saved;
    return ok;
}

bool StringBuffer::appendMinSize(const StringBuffer &other)
{
    if (&other == this || !sourceIsValid(other))
        return false;
    unsigned saved = m_extend;
    m_extend = 0;
    bool ok = appendN(other.m_str, other.m_length);
    m_extend = saved;
    return ok;
}

bool StringBuffer::appendUChar(unsigned char b)
{
    return appendChar((char)b);
}

bool StringBuffer::appendChar2(char a, char b)
{
    if (!ensureRoom(2))
        return false;
    m_str[m_length++] = a;
    m_str[m_length++] = b;
    m_str[m_length] = 0;
    return true;
}

bool StringBuffer::appendChar3(char a, char b, char c)
{
    if (!ensureRoom(3))
        return false;
    m_str[m_length++] = a;
    m_str[m_length++] = b;
    m_str[m_length++] = c;
    m_str[m_length] = 0;
    return true;
}

bool StringBuffer::appendCharN(char c, unsigned n)
{
    // An excessive count is treated as nothing to do, not as an error, so callers cannot detect it
    // from the result.
    if (n == 0 || n > kMaxAppendCharN)
        return true;
    if (!ensureRoom(n))
        return false;
    memset(m_str + m_length, (unsigned char)c, n);
    m_length += n;
    m_str[m_length] = 0;
    return true;
}

bool StringBuffer::appendLineEnding()
{
    return appendChar2('\r', '\n');
}

bool StringBuffer::append(int v)
{
    char buf[16];
    // The converter's return value is used as the length, so its digits are appended without a
    // strlen.
    return appendRaw(buf, vm_int_to_str(v, buf));
}

bool StringBuffer::append(unsigned v)
{
    char buf[16];
    return appendRaw(buf, vm_uint32_to_str(v, buf));
}

bool StringBuffer::appendInt64(long long v)
{
    char buf[72];
    return appendRaw(buf, vm_int64_to_str(v, buf));
}

bool StringBuffer::appendHex(unsigned value, bool lowercase, unsigned width)
{
    const char *digits = lowercase ? "0123456789abcdef" : "0123456789ABCDEF";
    char buf[9];
    unsigned n;
    // A fixed width keeps just the low digits: 0x1A3 gives "A3" at width 2 and "01A3" at width 4.
    // Any other width counts digits, here 3, and gives at least one, so 0 is written "0".
    if (width == 8 || width == 4 || width == 2) {
        n = width;
    } else {
        n = 1;
        for (unsigned v = value >> 4; v; v >>= 4)
            n++;
    }
    // Digits are produced from the lowest up and stored from the end of buf backwards. At most 8
    // are written, leaving the ninth byte for the NUL.
    for (unsigned i = 0; i < n; i++)
        buf[n - 1 - i] = digits[(value >> (4 * i)) & 0xF];
    buf[n] = 0;
    return appendRaw(buf, n);
}

bool StringBuffer::appendNameIntValue(const char *name, int n)
{
    return append(name) && appendChar('=') && append(n);
}

bool StringBuffer::appendNameValue(const char *name, const char *value)
{
    if (!append(name) || !appendChar2('=', '"'))
        return false;
    if (value) {
        // Each pass copies the run before a double quote and writes the quote with a backslash:
        // a"b is appended as the run a, then \", and the last pass adds b with the closing quote.
        for (const char *p = value; *p;) {
            const char *q = strchr(p, '"');
            if (!q)
                return append(p) && appendChar('"');
            if (!appendRaw(p, (unsigned)(q - p)) || !appendChar2('\\', '"'))
                return false;
            p = q + 1;
        }
    }
    return appendChar('"');
}

bool StringBuffer::append_s(const char *format, const char *text)
{
    if (!format)
        return true;
    const char *q = strstr(format, "%s");
    if (!q)
        return append(format);
    // The format is plain text, not given to printf: one placeholder is replaced, later ones are
    // copied as they stand, and a "%s" inside text is not expanded. Without a placeholder, text is
    // not used.
    return appendRaw(format, (unsigned)(q - format)) && append(text) && append(q + 2);
}

bool StringBuffer::append_d(const char *format, int n)
{
    if (!format)
        return true;
    const char *q = strstr(format, "%d");
    if (!q)
        return append(format);
    return appendRaw(format, (unsigned)(q - format)) && append(n) && append(q + 2);
}

// ---------------------------------------------------------------------------------------
// Replacing and inserting.

bool StringBuffer::assignBytes(const char *data, unsigned n)
{
    uint64_t need = (uint64_t)n + 1;
    bool fits = m_heap ? need <= m_capacity : need <= kInlineSize;
    // The old text is about to be overwritten, so growth is told not to copy it. On failure
    // nothing has been touched yet.
    if (!fits && !growTo(need, false))
        return false;
    if (n)
        memcpy(m_str, data, n);
    m_length = n;
    m_str[n] = 0;
    if (m_heap)
        m_inline[0] = 0;
    return true;
}

bool StringBuffer::setString(const char *s)
{
    if (!s || !*s) {
        // Emptying keeps the heap block for the next text, but puts the extend size back to its
        // default.
        weakClear();
        return true;
    }
    size_t n = strlen(s);
    if (n > 0xFFFFFFFEu)
        return false;
    if (pointsInside(s)) {
        // The source is the string's own start, so the bytes are already in place. Only an inner
        // NUL changes anything: the text is cut there.
        if (s == m_str) {
            truncateTo((unsigned)n);
            return true;
        }
        // A tail of this string's own text: it moves to the front, without growth.
        memmove(m_str, s, n + 1);
        m_length = (unsigned)n;
        return true;
    }
    return assignBytes(s, (unsigned)n);
}

bool StringBuffer::setString(const StringBuffer &other)
{
    if (&other == this)
        return true;
    if (!sourceIsValid(other))
        return false;
    // Copying by length keeps inner and trailing NULs, which append would partly drop. The secure
    // flag is not taken over.
    return assignBytes(other.m_str, other.m_length);
}

bool StringBuffer::prepend(const char *s)
{
    if (!s || !*s)
        return true;
    // An empty string has nothing to shift, so the plain append does the work.
    if (m_length == 0)
        return append(s);
    size_t n = strlen(s);
    if (n > 0xFFFFFFFEu)
        return false;
    bool inside = pointsInside(s);
    // Taken before ensureRoom, which may free the block that s points into.
    size_t off = inside ? (size_t)(s - m_str) : 0;
    if (!ensureRoom((unsigned)n))
        return false;
    // The shift includes the NUL, so the text is already terminated at its new end and only the
    // front n bytes remain to be filled.
    memmove(m_str + n, m_str, (size_t)m_length + 1);
    if (inside) {
        // The source was part of this text, which now starts n bytes further on; it
        // cannot overlap the front n bytes except when it started inside them.
        const char *src = m_str + n + off;
        memmove(m_str, src, n);
    } else {
        memcpy(m_str, s, n);
    }
    m_length += (unsigned)n;
    return true;
}

bool StringBuffer::insertAt(const StringBuffer &s, unsigned pos)
{
    if (&s != this && !sourceIsValid(s))
        return false;
    if (s.m_length == 0)
        return true;
    // Handled before the self check below because prepend can take its source from this same
    // string. It reads a C string, so only the part of s before its first NUL is inserted.
    if (pos == 0)
        return prepend(s.m_str);
    if (&s == this)
        return false;
    if (pos >= m_length)
        return append(s);
    if (!ensureRoom(s.m_length))
        return false;
    // The tail moves up with its NUL to open a gap: inserting "XY" at 2 in "abcd" moves "cd" to
    // index 4 and gives "abXYcd". The regions may overlap, hence memmove.
    memmove(m_str + pos + s.m_length, m_str + pos, (size_t)(m_length - pos) + 1);
    memcpy(m_str + pos, s.m_str, s.m_length);
    m_length += s.m_length;
    return true;
}

// ---------------------------------------------------------------------------------------
// Utf8StringOwner.

void Utf8StringOwner::takeUtf8String(StringBuffer &sb)
{
    // The previous string is freed before the new pointer overwrites it. If the inline text cannot
    // be copied out, m_str is null and sb keeps its text.
    clear();
    m_str = sb.extractString(nullptr);
}

void Utf8StringOwner::copyUtf8String(const StringBuffer &sb)
{
    clear();
    m_str = sb.copyString(nullptr);
}

void Utf8StringOwner::clear()
{
    delete[] m_str;
    // Reset so that a later clear, including the destructor's, does not free the same array again.
    m_str = nullptr;
}

} // namespace velmora
