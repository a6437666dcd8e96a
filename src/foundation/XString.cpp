// XString: data model, construction, clearing, setters, getters, appenders and the lazy
// conversion between the ANSI, UTF-8 and wide forms.
#include "foundation/XString.h"

#include <cstdint>
#include <cstring>
#include <new>

#include "encoding/EncodingConvert.h"
#include "encoding/Utf.h"
#include "foundation/LogBase.h"
#include "foundation/StringHelpers.h"
#include "foundation/XStringInternal.h"
#include "system/Psdk.h"

namespace velmora {

// ---------------------------------------------------------------------------------------
// Shared helpers

namespace xs {

// Code page of UTF-16 in the machine's own byte order: 1200 is little-endian, 1201 big-endian. The
// wide form is kept in native order, so conversions to and from it must name the matching page.
int utf16Cp() { return vmIsLittleEndian() ? 1200 : 1201; }
int utf32Cp() { return vmIsLittleEndian() ? 12000 : 12001; }
int ansiCp() { return (int)Psdk::getAnsiCodePage(); }

// Code pages whose bytes 0x01-0x7F are the ASCII characters (UTF-8, the Windows single-byte
// pages, ISO-8859-1).
bool asciiSameInUtf8(int cp) { return cp == 65001 || (cp >= 1250 && cp <= 1258) || cp == 28591; }

// True when all n bytes lie in 0x01-0x7F, so also for n = 0. A zero byte fails the test just as a
// high byte does.
bool isPlainAscii(const char *s, unsigned n)
{
    // Eight bytes at a time: no high bit and no zero byte in the word.
    const uint64_t kHigh = 0x8080808080808080ull, kOnes = 0x0101010101010101ull;
    unsigned i = 0;
    for (; i + 8 <= n; i += 8) {
        // Copied with memcpy because s + i need not be aligned for a 64-bit read.
        uint64_t w;
        memcpy(&w, s + i, 8);
        // The second test finds a zero byte: 0x00 - 1 gives 0xFF, and 0xFF & ~0x00 keeps the high
        // bit. For 'A', 0x41 - 1 = 0x40 and the high bit stays clear. A borrow can only start at a
        // zero byte, so a word without one is not rejected.
        if ((w & kHigh) || ((w - kOnes) & ~w & kHigh))
            return false;
    }
    for (; i < n; ++i) {
        unsigned char c = (unsigned char)s[i];
        if (c == 0 || c >= 0x80)
            return false;
    }
    return true;
}

// Counts the units before the first zero unit. There is no length limit, so p must be non-null and
// end with a zero unit.
unsigned countUnits16(const unsigned char *p)
{
    unsigned n = 0;
    while (load16(p + 2 * n) != 0)
        n++;
    return n;
}

unsigned countUnits32(const unsigned char *p)
{
    unsigned n = 0;
    while (load32(p + 4 * n) != 0)
        n++;
    return n;
}

// Every code unit of the n native units at p (UTF-16 or UTF-32) that is no character becomes
// U+FFFD, as every conversion of such text writes it: a UTF-16 surrogate that is not half of
// a pair, a UTF-32 surrogate value or one above U+10FFFF. The stored wide form then agrees
// with the forms built from it.
void replaceInvalidUnits(unsigned char *p, unsigned n, bool utf16)
{
    if (!utf16) {
        for (unsigned i = 0; i < n; i++) {
            uint32_t v = load32(p + 4 * i);
            // The order of the tests does not matter here, since each unit stands alone: 0x110000
            // and 0xD800 are both replaced, 0x1F600 stays.
            if (v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) {
                const uint32_t fffd = 0xFFFD;
                memcpy(p + 4 * i, &fffd, 4);
            }
        }
        return;
    }
    for (unsigned i = 0; i < n; i++) {
        uint32_t v = load16(p + 2 * i);
        // The mask picks out 0xD800-0xDFFF, the range of both surrogate halves; all other units
        // stay as they are.
        if ((v & 0xF800) != 0xD800)
            continue;
        // A high half followed by a low half is stepped over as a pair. D83D DE00 stays, D83D 0041
        // becomes FFFD 0041, and a high half in the last position or a low half met on its own
        // becomes FFFD.
        if (v <= 0xDBFF && i + 1 < n) {
            uint32_t w = load16(p + 2 * i + 2);
            if (w >= 0xDC00 && w <= 0xDFFF) {
                i++;
                continue;
            }
        }
        const uint16_t fffd = 0xFFFD;
        memcpy(p + 2 * i, &fffd, 2);
    }
}

namespace {

// The byte-order mark the converter would consume at the start of data in code page cp.
unsigned leadingMarkLen(int cp, const unsigned char *p, unsigned n)
{
    // For UTF-16 and UTF-32 the mark is recognised in both byte orders, whichever order cp names.
    // The length tests come first, so data shorter than a mark is not read past its end.
    switch (cp) {
    case 65001:
        return (n >= 3 && p[0] == 0xEF && p[1] == 0xBB && p[2] == 0xBF) ? 3 : 0;
    case 1200:
    case 1201:
        return (n >= 2 && ((p[0] == 0xFF && p[1] == 0xFE) || (p[0] == 0xFE && p[1] == 0xFF))) ? 2 : 0;
    case 12000:
    case 12001:
    case 65005:
    case 65006:
        if (n >= 4 && ((p[0] == 0xFF && p[1] == 0xFE && p[2] == 0 && p[3] == 0) ||
                       (p[0] == 0 && p[1] == 0 && p[2] == 0xFE && p[3] == 0xFF)))
            return 4;
        return 0;
    default: return 0;
    }
}

// Bytes per code unit. Used to cut data at a unit boundary; code pages not listed count as
// byte-based.
unsigned unitSize(int cp)
{
    switch (cp) {
    case 1200:
    case 1201: return 2;
    case 12000:
    case 12001:
    case 65005:
    case 65006: return 4;
    default: return 1;
    }
}

// The byte-order mark of a Unicode code page in its own byte order.
unsigned markOf(int cp, unsigned char *m)
{
    switch (cp) {
    case 65001: m[0] = 0xEF; m[1] = 0xBB; m[2] = 0xBF; return 3;
    case 1200: m[0] = 0xFF; m[1] = 0xFE; return 2;
    case 1201: m[0] = 0xFE; m[1] = 0xFF; return 2;
    case 12000:
    case 65005: m[0] = 0xFF; m[1] = 0xFE; m[2] = 0; m[3] = 0; return 4;
    case 12001:
    case 65006: m[0] = 0; m[1] = 0; m[2] = 0xFE; m[3] = 0xFF; return 4;
    default: return 0;
    }
}

bool convertRaw(int fromCp, int toCp, const unsigned char *p, unsigned n, DataBuffer &out)
{
    EncodingConvert ec;
    LogNull log;
    return ec.EncConvert(fromCp, toCp, p, n, out, log);
}

} // namespace

// The conversions between the stored forms run through here. Empty or null input succeeds and
// leaves out untouched. The special cases below keep the converter from treating ordinary text as
// a file with a mark or as a PDF.
bool convertForm(int fromCp, int toCp, const void *data, unsigned n, DataBuffer &out)
{
    const unsigned char *p = (const unsigned char *)data;
    if (!p || n == 0)
        return true;
    // With equal code pages, or with 0 on either side, nothing is converted, so the data needs
    // neither an extra mark nor a split.
    bool converts = fromCp != toCp && fromCp != 0 && toCp != 0;
    if (converts && leadingMarkLen(fromCp, p, n)) {
        // The text itself starts with U+FEFF (or, for UTF-16/32, a unit that looks like a
        // swapped mark): put a real mark in front for the converter to consume.
        unsigned char m[4];
        // For the UTF-8 text EF BB BF 41 the converter is given EF BB BF EF BB BF 41: it consumes
        // the first mark and the text's own U+FEFF survives.
        unsigned k = markOf(fromCp, m);
        DataBuffer tmp;
        // The temporary holds a copy of the text, so it takes over the wiping setting of the
        // output buffer.
        tmp.setSecure(out.getSecure());
        if (!tmp.append(m, k) || !tmp.append(p, n))
            return false;
        return convertRaw(fromCp, toCp, tmp.getData2(), tmp.getSize(), out);
    }
    if (converts && n > 6 && memcmp(p, "%PDF-1", 6) == 0) {
        // The converter passes such data through unconverted; two pieces are converted.
        unsigned u = unitSize(fromCp);
        bool a = convertRaw(fromCp, toCp, p, u, out);
        bool b = convertRaw(fromCp, toCp, p + u, n - u, out);
        return a && b;
    }
    return convertRaw(fromCp, toCp, p, n, out);
}

bool takeDbIntoSb(StringBuffer &sb, DataBuffer &db)
{
    // The block moves into sb; what stays behind (at most a terminator) is wiped with a
    // secret buffer.
    bool ok = sb.takeFromDb(db);
    if (db.getSecure())
        db.secureClearWithDeallocate();
    else
        db.clearWithDeallocate();
    return ok;
}

// The end position counts as inside, so a pointer to the terminator of sb is recognised as well.
bool pointsInto(const StringBuffer &sb, const void *p)
{
    const char *b = sb.getString();
    const char *q = (const char *)p;
    return q >= b && q <= b + sb.getSize();
}

// Tests against the allocated size, not the used size, because the whole block may move or be
// freed when the buffer changes. A buffer without a block contains no pointer.
bool pointsInto(const DataBuffer &db, const void *p)
{
    const unsigned char *b = db.getData2();
    const unsigned char *q = (const unsigned char *)p;
    return b && q >= b && q < b + db.getBufSize();
}

} // namespace xs

using namespace xs;

namespace {

// Four zero bytes serve both widths: the first two end a UTF-16 text, all four a UTF-32 text. The
// wide getters also return this array as an empty text when the buffer holds nothing usable.
const unsigned char kZeroUnits[4] = {0, 0, 0, 0};

inline bool hasUtf8Mark(const char *s, unsigned n)
{
    return n >= 3 && (unsigned char)s[0] == 0xEF && (unsigned char)s[1] == 0xBB &&
           (unsigned char)s[2] == 0xBF;
}

// Takes no length, so at least two readable bytes are required. A zero-terminated UTF-16 text has
// them even when it is empty.
inline bool isUtf16Mark(const unsigned char *p)
{
    return (p[0] == 0xFF && p[1] == 0xFE) || (p[0] == 0xFE && p[1] == 0xFF);
}

// Needs up to four readable bytes, which the terminator alone provides in a zero-terminated UTF-32
// text.
inline bool isUtf32Mark(const unsigned char *p)
{
    return (p[0] == 0xFF && p[1] == 0xFE && p[2] == 0 && p[3] == 0) ||
           (p[0] == 0 && p[1] == 0 && p[2] == 0xFE && p[3] == 0xFF);
}

} // namespace

// ---------------------------------------------------------------------------------------
// Construction, copying and validity

XString::XString()
    : m_xsMagic(kXsMagic), m_wideReady(false), m_ansiReady(true), m_utf8Ready(true),
      m_wideIsUtf16(true), m_secure(false)
{
}

// Only the UTF-8 form starts out ready, since that is where the text goes. A null argument leaves
// an empty string. The magic must be set before the body runs, because appendUtf8 checks it first.
XString::XString(const char *utf8)
    : m_xsMagic(kXsMagic), m_wideReady(false), m_ansiReady(false), m_utf8Ready(true),
      m_wideIsUtf16(false), m_secure(false)
{
    appendUtf8(utf8);
}

XString::~XString()
{
    // The text is overwritten while the buffers still exist; the member destructors run after this
    // body.
    if (m_secure) {
        m_utf8.secureClear();
        m_ansi.secureClear();
        m_wide.secureClearWithDeallocate();
    }
    // Cleared so that later use of the destroyed object fails the magic check.
    m_xsMagic = 0;
}

XString *XString::createNewObject() { return new (std::nothrow) XString(); }

// Returns null both when the object cannot be allocated and when copyFromX reports failure. The
// caller owns the result.
XString *XString::cloneX() const
{
    XString *x = new (std::nothrow) XString();
    if (!x)
        return nullptr;
    if (!x->copyFromX(*this)) {
        delete x;
        return nullptr;
    }
    return x;
}

// Copies each form the source has ready, without converting, so the copy needs no rebuild for
// them. The flags are taken over first and then lowered one by one for each form whose copy fails.
bool XString::copyFromX(const XString &src)
{
    if (&src == this)
        return true;
    // Raised before any text arrives, so the buffers already wipe when the secret enters them. A
    // plain source does not lower the flag of a secure target.
    if (src.m_secure && !m_secure)
        setSecureX(true);
    m_utf8Ready = src.m_utf8Ready;
    m_ansiReady = src.m_ansiReady;
    m_wideReady = src.m_wideReady;
    // The wide form is copied with append below, so old contents would otherwise stay in front of
    // the new text.
    emptyWide();
    bool failed = false, utf8Failed = false;
    if (src.m_utf8Ready) {
        if (!m_utf8.setString(src.m_utf8)) {
            releaseSb(m_utf8);
            m_utf8Ready = false;
            failed = utf8Failed = true;
        }
    } else {
        releaseSb(m_utf8);
    }
    if (src.m_wideReady) {
        m_wideIsUtf16 = src.m_wideIsUtf16;
        if (!m_wide.append(src.m_wide)) {
            emptyWide();
            m_wideReady = false;
            failed = true;
        }
    }
    if (src.m_ansiReady) {
        if (!m_ansi.setString(src.m_ansi)) {
            releaseSb(m_ansi);
            m_ansiReady = false;
            failed = true;
        }
    }
    bool anyReady = m_utf8Ready || m_ansiReady || m_wideReady;
    // Nothing usable was copied: fall back to a consistent empty string instead of one with no
    // ready form.
    if (!anyReady)
        weakClear();
    // A failed ANSI or wide copy is tolerated while another form holds the text, since it can be
    // rebuilt from there. A failed UTF-8 copy is reported even if the ANSI or wide form came
    // through.
    return !(failed && !anyReady) && !utf8Failed;
}

bool XString::isValidObject() const
{
    return m_xsMagic == kXsMagic && m_ansi.isValidObject() && m_utf8.isValidObject();
}

// ---------------------------------------------------------------------------------------
// Storage helpers

void XString::emptyWide()
{
    if (m_secure)
        m_wide.secureClear();
    else
        m_wide.clear();
}

// Gives the memory back, where emptyWide uses the clearing calls that do not ask for deallocation.
// A secure string wipes in both.
void XString::releaseWide()
{
    if (m_secure)
        m_wide.secureClearWithDeallocate();
    else
        m_wide.clearWithDeallocate();
}

void XString::releaseSb(StringBuffer &sb)
{
    if (m_secure)
        sb.secureClear();
    else
        sb.strongClear();
}

// Scratch buffers carry the same text as the string, so they must wipe it whenever the string
// does.
void XString::prepScratch(DataBuffer &db) const { db.setSecure(m_secure); }

// Number of units without the terminator that every ready wide form ends with. "AB" in UTF-16
// takes 6 bytes: 6 / 2 - 1 = 2. A buffer smaller than one unit gives 0, so the subtraction cannot
// wrap around.
unsigned XString::wideUnits() const
{
    unsigned unit = m_wideIsUtf16 ? 2 : 4;
    unsigned n = m_wide.getSize();
    return n >= unit ? n / unit - 1 : 0;
}

// Called after the UTF-8 text was changed or replaced: the other forms no longer match and must be
// rebuilt on request. Only flags change here; the old bytes stay in their buffers until they are
// overwritten or released.
void XString::onlyUtf8Ready()
{
    m_utf8Ready = true;
    m_ansiReady = false;
    m_wideReady = false;
}

// The counterpart for a change made in the ANSI form; the next getUtf8 converts from it.
void XString::onlyAnsiReady()
{
    m_ansiReady = true;
    m_utf8Ready = false;
    m_wideReady = false;
}

void XString::onlyWideReady()
{
    m_wideReady = true;
    m_utf8Ready = false;
    m_ansiReady = false;
}

// ---------------------------------------------------------------------------------------
// Clearing, memory and the secure flag

void XString::weakClear()
{
    m_utf8.weakClear();
    m_ansi.weakClear();
    emptyWide();
    // An empty text is the same in ANSI and UTF-8, so both count as ready at once. The wide form
    // does not, because a ready one must hold a terminator and the buffer is now empty.
    m_wideReady = false;
    m_ansiReady = true;
    m_utf8Ready = true;
    m_wideIsUtf16 = true;
}

void XString::clear()
{
    if (m_secure) {
        secureClear();
        return;
    }
    m_utf8.strongClear();
    m_ansi.strongClear();
    m_wide.clearWithDeallocate();
    m_wideReady = false;
    m_ansiReady = true;
    m_utf8Ready = true;
    m_wideIsUtf16 = true;
}

// Unlike clear, a plain string only empties its wide buffer here instead of deallocating it. A
// secure string is wiped in either case.
void XString::strongClear()
{
    if (m_secure) {
        secureClear();
        return;
    }
    m_ansi.strongClear();
    m_utf8.strongClear();
    m_wide.clear();
    m_wideReady = false;
    m_ansiReady = true;
    m_utf8Ready = true;
    m_wideIsUtf16 = true;
}

// Wipes whether or not the secure flag is set, and leaves the flag itself unchanged.
void XString::secureClear()
{
    m_utf8.secureClear();
    m_ansi.secureClear();
    m_wide.secureClearWithDeallocate();
    m_wideReady = false;
    m_ansiReady = true;
    m_utf8Ready = true;
    m_wideIsUtf16 = true;
}

// Keeps one ready form, in the order UTF-8, ANSI, wide, and releases the others. No text is lost,
// because each ready form holds the same text, but pointers obtained earlier from a released form
// become invalid.
void XString::minimizeMemory()
{
    if (m_utf8Ready) {
        m_utf8.minimizeMemoryUsage();
        releaseSb(m_ansi);
        releaseWide();
        onlyUtf8Ready();
    } else if (m_ansiReady) {
        m_ansi.minimizeMemoryUsage();
        releaseSb(m_utf8);
        releaseWide();
        onlyAnsiReady();
    } else if (m_wideReady) {
        m_wide.minimizeMemoryUsage();
        releaseSb(m_utf8);
        releaseSb(m_ansi);
        onlyWideReady();
    }
}

// Each buffer carries its own flag, so all three must be told; otherwise a buffer could give back
// memory with the text still in it.
void XString::setSecureX(bool b)
{
    m_secure = b;
    m_utf8.setSecureBuf(b);
    m_ansi.setSecureBuf(b);
    m_wide.setSecure(b);
}

// ---------------------------------------------------------------------------------------
// Setters

bool XString::setFromAnsi(const char *s)
{
    if (!s || !*s) {
        weakClear();
        return true;
    }
    if (!m_ansi.setString(s)) {
        weakClear();
        return false;
    }
    // The other forms are dropped only after the copy, so s may point into one of them.
    m_utf8.weakClear();
    releaseWide();
    onlyAnsiReady();
    return true;
}

bool XString::setFromAnsiN(const char *s, int n)
{
    if (!s || n <= 0 || !*s) {
        weakClear();
        return true;
    }
    // Built aside because s may point into the ANSI form that is about to be replaced. A failure
    // also empties the string, so no half-set text remains.
    StringBuffer tmp;
    tmp.setSecureBuf(m_secure);
    if (!tmp.appendN(s, (unsigned)n)) {
        weakClear();
        return false;
    }
    m_ansi.takeSb(tmp);
    m_utf8.weakClear();
    releaseWide();
    onlyAnsiReady();
    return true;
}

bool XString::setFromUtf8(const char *s)
{
    if (m_xsMagic != kXsMagic)
        return false;
    if (!s || !*s) {
        weakClear();
        return true;
    }
    // The counted form takes an int: a longer text is refused, never cut or emptied.
    size_t n = strlen(s);
    if (n > 0x7FFFFFFFu) {
        weakClear();
        return false;
    }
    return setFromUtf8N(s, (int)n);
}

bool XString::setFromUtf8N(const char *s, int n)
{
    if (!s || n <= 0 || !*s) {
        weakClear();
        return true;
    }
    unsigned len = (unsigned)n;
    // The mark tells the encoding and is not part of the text. Input of just EF BB BF leaves len =
    // 0, so the append is skipped and the string becomes empty.
    if (hasUtf8Mark(s, len)) {
        s += 3;
        len -= 3;
    }
    // Built aside first: s may point into one of this string's own forms.
    StringBuffer tmp;
    tmp.setSecureBuf(m_secure);
    if (len && !tmp.appendN(s, len)) {
        weakClear();
        return false;
    }
    m_utf8.takeSb(tmp);
    m_utf8.minimizeMemoryUsage();
    releaseWide();
    releaseSb(m_ansi);
    onlyUtf8Ready();
    return true;
}

bool XString::setFromDual(const char *s, bool utf8)
{
    return utf8 ? setFromUtf8(s) : setFromAnsi(s);
}

// The copy in tmp is complete before takeSb replaces m_utf8, so sb may be this string's own UTF-8
// buffer; takeFromUtf8Sb relies on that.
bool XString::setFromSbUtf8(const StringBuffer &sb)
{
    if (sb.getSize() == 0) {
        weakClear();
        return true;
    }
    const char *s = sb.getString();
    unsigned n = sb.getSize();
    if (hasUtf8Mark(s, n)) {
        s += 3;
        n -= 3;
    }
    StringBuffer tmp;
    tmp.setSecureBuf(m_secure);
    if (n && !tmp.appendN(s, n)) {
        weakClear();
        return false;
    }
    m_utf8.takeSb(tmp);
    m_utf8.minimizeMemoryUsage();
    releaseWide();
    releaseSb(m_ansi);
    onlyUtf8Ready();
    return true;
}

bool XString::takeFromUtf8Sb(StringBuffer &sb)
{
    // Text taken from a wiping buffer is a secret here too.
    if (sb.isSecureBuf() && !m_secure)
        setSecureX(true);
    // A buffer cannot hand its block to itself, so this case goes through the copying setter,
    // which also cuts a leading mark.
    if (&sb == &m_utf8) {
        bool ok = setFromSbUtf8(sb);
        return ok;
    }
    if (hasUtf8Mark(sb.getString(), sb.getSize())) {
        // Cutting the mark needs a copy, because only a whole block can be moved. If the copy
        // fails, the text of this string and of sb is still in place.
        StringBuffer tmp;
        tmp.setSecureBuf(m_secure || sb.isSecureBuf());
        if (sb.getSize() > 3 && !tmp.appendN(sb.getString() + 3, sb.getSize() - 3))
            return false;
        m_utf8.takeSb(tmp);
        sb.clear();
    } else {
        m_utf8.takeSb(sb);
    }
    // Set again after the take, so the buffer follows this string's setting whatever the incoming
    // block brought along.
    m_utf8.setSecureBuf(m_secure);
    releaseWide();
    m_ansi.weakClear();
    onlyUtf8Ready();
    return true;
}

bool XString::takeFromUtf8Db(DataBuffer &db)
{
    if (db.getSecure() && !m_secure)
        setSecureX(true);
    bool ok;
    const unsigned char *p = db.getData2();
    unsigned n = db.getSize();
    if (n > 2 && p[0] == 0xEF && p[1] == 0xBB && p[2] == 0xBF) {
        StringBuffer tmp;
        tmp.setSecureBuf(m_secure || db.getSecure());
        // With n = 3 there is only the mark, and tmp stays empty; that is a valid empty text, not
        // a failure.
        ok = n == 3 || tmp.appendN((const char *)p + 3, n - 3);
        if (!ok)
            return false;
        m_utf8.takeSb(tmp);
        if (db.getSecure())
            db.secureClear();
        else
            db.clear();
    } else {
        ok = takeDbIntoSb(m_utf8, db);
    }
    m_utf8.setSecureBuf(m_secure);
    m_ansi.weakClear();
    // The caller may have passed this string's own wide buffer, which getUtf16Buffer_xe hands out.
    // It was already emptied above, so it is not released a second time.
    if (&db != &m_wide)
        releaseWide();
    onlyUtf8Ready();
    return ok;
}

// The bytes are taken as they are: an ANSI text has no mark to cut, unlike in takeFromUtf8Db.
bool XString::takeFromAnsiDb(DataBuffer &db)
{
    if (db.getSecure() && !m_secure)
        setSecureX(true);
    bool ok = takeDbIntoSb(m_ansi, db);
    m_ansi.setSecureBuf(m_secure);
    m_utf8.weakClear();
    if (&db != &m_wide)
        releaseWide();
    onlyAnsiReady();
    return ok;
}

bool XString::setFromUtf16_xe(const unsigned char *p)
{
    // p may come from getUtf16_xe of this very string. The weakClear below would empty the buffer
    // it points into, so the text is copied first.
    if (p && pointsInto(m_wide, p)) {
        DataBuffer tmp;
        prepScratch(tmp);
        if (!tmp.append(p, 2 * countUnits16(p)))
            return false;
        return setFromUtf16N_xe(tmp.getData2(), (int)(tmp.getSize() / 2));
    }
    // Clearing first makes the append start from an empty string, so setters and appenders share
    // the handling of marks and invalid units.
    weakClear();
    return p ? appendUtf16_xe(p) : true;
}

bool XString::setFromUtf16N_xe(const unsigned char *p, int n)
{
    if (p && n > 0 && pointsInto(m_wide, p)) {
        DataBuffer tmp;
        prepScratch(tmp);
        if (!tmp.append(p, 2 * (unsigned)n))
            return false;
        // On a failed copy the old text is kept, because the string is cleared only after tmp
        // holds the units.
        weakClear();
        return appendUtf16N_xe(tmp.getData2(), (unsigned)n);
    }
    weakClear();
    if (!p || n <= 0)
        return true;
    return appendUtf16N_xe(p, (unsigned)n);
}

bool XString::setFromUtf32_xe(const unsigned char *p)
{
    if (p && pointsInto(m_wide, p)) {
        DataBuffer tmp;
        prepScratch(tmp);
        // Counted once, while p is still valid, and passed on, since tmp receives no terminator.
        unsigned n = countUnits32(p);
        if (!tmp.append(p, 4 * n))
            return false;
        weakClear();
        return appendUtf32N_xe(tmp.getData2(), n);
    }
    weakClear();
    return p ? appendUtf32_xe(p) : true;
}

// ---------------------------------------------------------------------------------------
// Building the forms

void XString::buildUtf8()
{
    if (m_utf8Ready)
        return;
    if (m_ansiReady) {
        unsigned n = m_ansi.getSize();
        // Both tests are needed: the code page must agree with UTF-8 in the low half, and the text
        // must stay in that half.
        if (xs::asciiSameInUtf8(ansiCp()) && xs::isPlainAscii(m_ansi.getString(), n)) {
            // Plain ASCII reads the same in UTF-8: copied, no conversion.
            m_utf8.setString(m_ansi);
            m_utf8Ready = true;
            return;
        }
        DataBuffer scratch;
        prepScratch(scratch);
        // A starting size, not a bound: 1600 bytes reserve 1704. A letter such as é takes one byte
        // in code page 1252 and two in UTF-8.
        scratch.ensureBuffer(n + n / 16 + 4);
        convertForm(ansiCp(), 65001, m_ansi.getString(), n, scratch);
        takeDbIntoSb(m_utf8, scratch);
        m_utf8Ready = true;
        return;
    }
    if (m_wideReady) {
        unsigned units = wideUnits();
        if (units == 0) {
            m_utf8.weakClear();
        } else {
            DataBuffer scratch;
            prepScratch(scratch);
            // A UTF-16 unit needs at most three UTF-8 bytes: U+20AC is one unit and three bytes,
            // and a surrogate pair is two units and four bytes.
            scratch.ensureBuffer(units * 3 + 4);
            unsigned unit = m_wideIsUtf16 ? 2 : 4;
            convertForm(m_wideIsUtf16 ? utf16Cp() : utf32Cp(), 65001, m_wide.getData2(), units * unit,
                        scratch);
            takeDbIntoSb(m_utf8, scratch);
        }
        m_utf8Ready = true;
        m_utf8.minimizeMemoryUsage();
        return;
    }
    // No form is ready, so there is no text to convert. weakClear makes the string empty and marks
    // the UTF-8 form ready.
    weakClear();
}

// A text the ANSI code page cannot hold keeps no ready ANSI form: it is built again at every
// request, from the form that holds the text. A rebuild that gives the very bytes held already
// leaves them in place, so that a pointer an earlier getAnsi or getString returned stays valid
// until the text changes, as it does for every other text.
static void takeAnsiForm(StringBuffer &ansi, DataBuffer &scratch)
{
    if (ansi.getSize() == scratch.getSize() && ansi.getSize() != 0 &&
        memcmp(ansi.getString(), scratch.getData2(), scratch.getSize()) == 0) {
        // Only a secret scratch has to be wiped here; a plain one is released at the end of its
        // scope in buildAnsi.
        if (scratch.getSecure())
            scratch.secureClearWithDeallocate();
        return;
    }
    takeDbIntoSb(ansi, scratch);
}

void XString::buildAnsi()
{
    if (m_ansiReady)
        return;
    if (m_utf8Ready) {
        DataBuffer scratch;
        prepScratch(scratch);
        bool ok = convertForm(65001, ansiCp(), m_utf8.getString(), m_utf8.getSize(), scratch);
        takeAnsiForm(m_ansi, scratch);
        // Marked ready only if the conversion succeeded. A form with lost characters stays
        // unready, so the text's full form remains the source for later conversions and copies.
        m_ansiReady = ok;
        return;
    }
    if (m_wideReady) {
        unsigned units = wideUnits();
        if (units == 0) {
            m_ansi.weakClear();
        } else {
            DataBuffer scratch;
            prepScratch(scratch);
            unsigned unit = m_wideIsUtf16 ? 2 : 4;
            bool ok = convertForm(m_wideIsUtf16 ? utf16Cp() : utf32Cp(), ansiCp(), m_wide.getData2(),
                                  units * unit, scratch);
            takeAnsiForm(m_ansi, scratch);
            m_ansiReady = ok;
        }
        m_ansi.minimizeMemoryUsage();
    }
}

void XString::buildUtf16()
{
    if (m_wideReady && m_wideIsUtf16)
        return;
    // The text is held as UTF-32 in the same buffer the result must go to, so it is converted
    // through a scratch buffer, which then replaces m_wide.
    if (m_wideReady) {
        unsigned units = wideUnits();
        DataBuffer scratch;
        prepScratch(scratch);
        // One UTF-32 unit becomes at most two UTF-16 units, that is four bytes (U+1F600 gives D83D
        // DE00), plus two for the terminator.
        scratch.ensureBuffer(units * 4 + 2);
        convertForm(utf32Cp(), utf16Cp(), m_wide.getData2(), units * 4, scratch);
        scratch.append(kZeroUnits, 2);
        m_wide.takeData(scratch);
        m_wideIsUtf16 = true;
        return;
    }
    if (!m_utf8Ready && !m_ansiReady)
        weakClear();
    emptyWide();
    if (m_utf8Ready) {
        // A valid UTF-8 sequence yields no more units than it has bytes: é is two bytes and one
        // unit, an emoji four bytes and two units.
        m_wide.ensureBuffer(m_utf8.getSize() * 2 + 2);
        convertForm(65001, utf16Cp(), m_utf8.getString(), m_utf8.getSize(), m_wide);
    } else {
        m_wide.ensureBuffer(m_ansi.getSize() * 2 + 2);
        convertForm(ansiCp(), utf16Cp(), m_ansi.getString(), m_ansi.getSize(), m_wide);
    }
    // Added even to an empty text. wideUnits subtracts this unit, and the pointer getters promise
    // a terminated text.
    m_wide.append(kZeroUnits, 2);
    m_wideReady = true;
    m_wideIsUtf16 = true;
}

void XString::buildUtf32()
{
    if (m_wideReady && !m_wideIsUtf16)
        return;
    if (m_wideReady) {
        unsigned units = wideUnits();
        DataBuffer scratch;
        prepScratch(scratch);
        // At most one UTF-32 unit per UTF-16 unit, and a surrogate pair needs only one for its
        // two, so four bytes per unit are enough.
        scratch.ensureBuffer(units * 4 + 4);
        convertForm(utf16Cp(), utf32Cp(), m_wide.getData2(), units * 2, scratch);
        scratch.append(kZeroUnits, 4);
        m_wide.takeData(scratch);
        // Changed together with the buffer: wideUnits and the converters read the unit width from
        // this flag, and the old value would make them misjudge the new contents.
        m_wideIsUtf16 = false;
        return;
    }
    if (!m_utf8Ready && !m_ansiReady)
        weakClear();
    emptyWide();
    if (m_utf8Ready) {
        m_wide.ensureBuffer(m_utf8.getSize() * 4 + 4);
        convertForm(65001, utf32Cp(), m_utf8.getString(), m_utf8.getSize(), m_wide);
    } else {
        m_wide.ensureBuffer(m_ansi.getSize() * 4 + 4);
        convertForm(ansiCp(), utf32Cp(), m_ansi.getString(), m_ansi.getSize(), m_wide);
    }
    m_wide.append(kZeroUnits, 4);
    m_wideReady = true;
    m_wideIsUtf16 = false;
}

// ---------------------------------------------------------------------------------------
// Getters

const char *XString::getUtf8()
{
    buildUtf8();
    return m_utf8.getString();
}

// The other forms keep their ready flags, so a change made through this reference would not reach
// them. Use getUtf8Sb_rw to edit.
StringBuffer &XString::getUtf8Sb()
{
    buildUtf8();
    return m_utf8;
}

StringBuffer &XString::getUtf8Sb_rw()
{
    if (!m_utf8Ready && m_ansiReady && ansiCp() == 65001) {
        // The ANSI form is UTF-8 already and is released below: its block moves over instead
        // of being copied (the copy would hold the very same bytes). A large text handed in
        // through a handle is then copied once, not twice.
        m_utf8.takeSb(m_ansi);
        m_utf8Ready = true;
    }
    buildUtf8();
    // The caller may change the returned buffer at will, so the other forms are dropped now,
    // before they can become outdated.
    releaseWide();
    releaseSb(m_ansi);
    onlyUtf8Ready();
    return m_utf8;
}

const char *XString::getModifiedUtf8()
{
    buildUtf8();
    bool changed = false;
    // Rewrites the stored UTF-8 form in place, so later getUtf8 calls see the changed bytes as
    // well. The other forms are marked outdated only if something did change.
    _vmUtf::ensureModifiedUtf8(m_utf8, changed);
    if (changed)
        onlyUtf8Ready();
    return m_utf8.getString();
}

const char *XString::getAnsi()
{
    buildAnsi();
    return m_ansi.getString();
}

const char *XString::getAnsiReadOnly()
{
    // In code page 65001 the ANSI form of a text held as UTF-8 is that form byte for byte:
    // read it there rather than build a copy (a document of hundreds of MB held twice).
    if (!m_ansiReady && m_utf8Ready && ansiCp() == 65001)
        return m_utf8.getString();
    return getAnsi();
}

StringBuffer &XString::getAnsiSb()
{
    buildAnsi();
    return m_ansi;
}

const unsigned char *XString::getUtf16_xe()
{
    buildUtf16();
    const unsigned char *p = m_wide.getData2();
    // Returns the static zero units rather than null or an unterminated block, so callers can read
    // up to a terminator even if the buffer could not be filled.
    return (p && m_wide.getSize() >= 2) ? p : kZeroUnits;
}

// The buffer includes the terminator: its size for "AB" is 6 bytes, while getSizeUtf16 reports 4.
DataBuffer &XString::getUtf16Buffer_xe()
{
    buildUtf16();
    return m_wide;
}

void XString::getUtf16_xe(bool withTerminator, DataBuffer &out)
{
    out.clear();
    buildUtf16();
    unsigned n = m_wide.getSize();
    if (n < 2)
        return;
    out.append(m_wide.getData2(), withTerminator ? n : n - 2);
}

void XString::getUtf16_le(bool withTerminator, DataBuffer &out)
{
    // The swap is done in the caller's copy, so the string's own wide form stays in native order.
    getUtf16_xe(withTerminator, out);
    if (!vmIsLittleEndian())
        out.byteSwap21();
}

void XString::getUtf16_be(bool withTerminator, DataBuffer &out)
{
    getUtf16_xe(withTerminator, out);
    if (vmIsLittleEndian())
        out.byteSwap21();
}

const unsigned char *XString::getUtf32_xe()
{
    buildUtf32();
    const unsigned char *p = m_wide.getData2();
    return (p && m_wide.getSize() >= 4) ? p : kZeroUnits;
}

// Meant for ASCII text, whose bytes agree in both forms, so the ANSI form is used when ready and
// no conversion is made just to pick one. For other text the encoding of the result depends on
// which form is ready.
const char *XString::getUsAscii(unsigned int &len)
{
    if (m_ansiReady) {
        len = m_ansi.getSize();
        return m_ansi.getString();
    }
    buildUtf8();
    len = m_utf8.getSize();
    return m_utf8.getString();
}

StringBuffer &XString::getUsAsciiSb()
{
    if (m_ansiReady)
        return m_ansi;
    buildUtf8();
    return m_utf8;
}

bool XString::asciiReadsAsUtf8(const char *s, unsigned n)
{
    return s && xs::asciiSameInUtf8(xs::ansiCp()) && xs::isPlainAscii(s, n);
}

bool XString::ansiToUtf8Db(const char *s, DataBuffer &out)
{
    return ansiToUtf8DbN(s, s ? (unsigned)strlen(s) : 0, out);
}

bool XString::ansiToUtf8DbN(const char *s, unsigned int n, DataBuffer &out)
{
    // Emptied first, so null or zero-length input gives an empty result and success. For the same
    // reason s must not point into out.
    out.clear();
    if (!s || n == 0)
        return true;
    out.ensureBuffer(n + n / 16 + 4);
    return convertForm(ansiCp(), 65001, s, n, out);
}

// ---------------------------------------------------------------------------------------
// Sizes and state

unsigned XString::getSizeUtf8()
{
    buildUtf8();
    return m_utf8.getSize();
}

unsigned XString::getSizeAnsi()
{
    buildAnsi();
    return m_ansi.getSize();
}

unsigned XString::getSizeUtf16()
{
    buildUtf16();
    return wideUnits() * 2;
}

unsigned XString::getSizeWideChar()
{
    buildUtf32();
    return wideUnits() * 4;
}

// Counts units of the form at hand, not visible characters: bytes in the ANSI form, otherwise wide
// units. An emoji counts as two when UTF-16 is held and as one when UTF-32 is.
unsigned XString::getNumChars()
{
    if (m_ansiReady)
        return m_ansi.getSize();
    if (!m_wideReady)
        buildUtf16();
    return wideUnits();
}

// Builds nothing, as it is const, so the number depends on the ready form: é held as UTF-8 gives
// 2, held as UTF-32 gives 4. The terminator is not counted.
unsigned XString::getSizeAny() const
{
    if (m_utf8Ready)
        return m_utf8.getSize();
    if (m_ansiReady)
        return m_ansi.getSize();
    if (m_wideReady)
        return wideUnits() * (m_wideIsUtf16 ? 2 : 4);
    return 0;
}

// ---------------------------------------------------------------------------------------
// Appenders

bool XString::appendUtf8(const char *s)
{
    if (m_xsMagic != kXsMagic)
        return false;
    if (!s)
        return true;
    return appendUtf8N(s, (unsigned)strlen(s));
}

bool XString::appendUtf8N(const char *s, unsigned int n)
{
    if (!s || n == 0)
        return true;
    if (n > 2 && hasUtf8Mark(s, n)) {
        s += 3;
        n -= 3;
    }
    // The existing text must be in the UTF-8 form before anything is added, because onlyUtf8Ready
    // then discards the other forms' claim to be current.
    buildUtf8();
    if (n == 0)
        return true;
    bool ok = m_utf8.appendN(s, n);
    onlyUtf8Ready();
    return ok;
}

bool XString::appendSbUtf8(const StringBuffer &sb)
{
    return appendUtf8N(sb.getString(), sb.getSize());
}

bool XString::appendUsAscii(const char *s)
{
    if (!s || !*s)
        return true;
    // Only ASCII is added, so a text held as ANSI can grow where it is, without a conversion to
    // UTF-8. The wide form is then outdated and its flag is lowered.
    if (!m_utf8Ready && m_ansiReady) {
        bool ok = m_ansi.append(s);
        m_wideReady = false;
        return ok;
    }
    buildUtf8();
    bool ok = m_utf8.append(s);
    onlyUtf8Ready();
    return ok;
}

bool XString::appendAnsi(const char *s)
{
    if (!s || !*s)
        return true;
    return appendAnsiN(s, (unsigned)strlen(s));
}

bool XString::appendAnsiN(const char *s, unsigned int n)
{
    if (!s || n == 0 || !*s)
        return true;
    // No conversion is needed here. A UTF-8 form that was also ready becomes outdated and is
    // rebuilt from the ANSI form later.
    if (m_ansiReady) {
        bool ok = m_ansi.appendN(s, n);
        onlyAnsiReady();
        return ok;
    }
    // The added piece is converted to UTF-8, rather than the existing text to ANSI, where
    // characters outside the code page would be lost.
    DataBuffer tmp;
    prepScratch(tmp);
    ansiToUtf8DbN(s, n, tmp);
    if (tmp.getSize() == 0)
        return true;
    buildUtf8();
    bool ok = m_utf8.appendN((const char *)tmp.getData2(), tmp.getSize());
    onlyUtf8Ready();
    return ok;
}

bool XString::appendX(const XString &other)
{
    // Appending a buffer to itself would read from memory that may move while it grows, so a
    // separate copy is appended instead.
    if (&other == this) {
        XString copy;
        if (!copy.copyFromX(*this))
            return false;
        return appendX(copy);
    }
    if (other.m_utf8Ready)
        return appendUtf8N(other.m_utf8.getString(), other.m_utf8.getSize());
    if (!other.m_wideReady)
        return appendAnsiN(other.m_ansi.getString(), other.m_ansi.getSize());
    unsigned units = other.wideUnits();
    if (units == 0)
        return true;
    if (other.m_wideIsUtf16)
        return appendUtf16N_xe(other.m_wide.getData2(), units);
    return appendUtf32N_xe(other.m_wide.getData2(), units);
}

// The caller must have built the wide form in the same width first, and p must not point into
// m_wide, whose block may move on append.
bool XString::appendWideUnits(const unsigned char *p, unsigned nUnits, bool utf16)
{
    unsigned unit = utf16 ? 2 : 4;
    // The old terminator is removed so that the new units follow the text directly. "A" plus "B"
    // in UTF-16 goes from 4 bytes to 2, to 4 with the new unit, and to 6 with the new terminator.
    if (m_wide.getSize() >= unit)
        m_wide.shorten(unit);
    unsigned start = m_wide.getSize();
    bool ok = m_wide.append(p, nUnits * unit);
    // Checks only the units just added. A surrogate pair split over two calls is therefore not
    // joined: each half becomes U+FFFD.
    if (ok)
        replaceInvalidUnits(m_wide.getData2() + start, nUnits, utf16);
    // Put back even if the append failed, so the text that was there stays terminated and
    // wideUnits stays right.
    bool term = m_wide.append(kZeroUnits, unit);
    onlyWideReady();
    return ok && term;
}

bool XString::appendUtf16_xe(const unsigned char *p)
{
    if (!p)
        return true;
    if (isUtf16Mark(p))
        p += 2;
    unsigned n = countUnits16(p);
    if (n == 0)
        return true;
    return appendUtf16N_xe(p, n);
}

bool XString::appendUtf16_le(const unsigned char *p)
{
    if (!p)
        return true;
    if (vmIsLittleEndian())
        return appendUtf16_xe(p);
    // Counted before any swap: a zero unit has the same bytes in both byte orders.
    unsigned n = countUnits16(p);
    return appendUtf16N_le(p, n);
}

bool XString::appendUtf16N_xe(const unsigned char *p, unsigned int n)
{
    if (!p || n == 0)
        return true;
    if (isUtf16Mark(p)) {
        p += 2;
        n--;
        if (n == 0)
            return true;
    }
    if (load16(p) == 0)
        return true;
    // buildUtf16 may replace the wide buffer and the append may move it, so units inside it are
    // copied out before either happens.
    if (pointsInto(m_wide, p)) {
        DataBuffer tmp;
        prepScratch(tmp);
        if (!tmp.append(p, 2 * n))
            return false;
        buildUtf16();
        return appendWideUnits(tmp.getData2(), n, true);
    }
    buildUtf16();
    return appendWideUnits(p, n, true);
}

bool XString::appendUtf16N_le(const unsigned char *p, unsigned int n)
{
    if (!p || n == 0)
        return true;
    if (vmIsLittleEndian())
        return appendUtf16N_xe(p, n);
    // The source is the caller's and read-only, so the bytes are swapped in a copy, which wipes
    // itself if this string is secure.
    DataBuffer tmp;
    prepScratch(tmp);
    if (!tmp.append(p, 2 * n))
        return false;
    tmp.byteSwap21();
    return appendUtf16N_xe(tmp.getData2(), n);
}

bool XString::appendUtf32_xe(const unsigned char *p)
{
    if (!p)
        return true;
    if (isUtf32Mark(p))
        p += 4;
    unsigned n = countUnits32(p);
    if (n == 0)
        return true;
    return appendUtf32N_xe(p, n);
}

bool XString::appendUtf32N_xe(const unsigned char *p, unsigned int n)
{
    if (!p || n == 0)
        return true;
    if (isUtf32Mark(p)) {
        p += 4;
        n--;
        if (n == 0)
            return true;
    }
    // A text that starts with a zero unit counts as empty, matching the terminated variant, and
    // the string keeps its current form.
    if (load32(p) == 0)
        return true;
    if (pointsInto(m_wide, p)) {
        DataBuffer tmp;
        prepScratch(tmp);
        if (!tmp.append(p, 4 * n))
            return false;
        buildUtf32();
        return appendWideUnits(tmp.getData2(), n, false);
    }
    buildUtf32();
    return appendWideUnits(p, n, false);
}

bool XString::appendWideStr(const wchar_t *p)
{
    if (m_xsMagic != kXsMagic)
        return false;
    // Reads wchar_t as four-byte UTF-32 units, its size on Linux.
    return appendUtf32_xe((const unsigned char *)p);
}

bool XString::prependUtf8(const char *s)
{
    if (!s)
        return true;
    unsigned n = (unsigned)strlen(s);
    if (hasUtf8Mark(s, n)) {
        s += 3;
        n -= 3;
    }
    buildUtf8();
    if (n == 0)
        return true;
    bool ok;
    // s may be part of the text being shifted, and prepending would move the bytes it points to.
    // The copy also supplies a terminator of its own right after the n bytes.
    if (pointsInto(m_utf8, s)) {
        StringBuffer tmp;
        tmp.setSecureBuf(m_secure);
        ok = tmp.appendN(s, n) && m_utf8.prepend(tmp.getString());
    } else {
        ok = m_utf8.prepend(s);
    }
    onlyUtf8Ready();
    return ok;
}

bool XString::appendInt(int v)
{
    // Built first, since onlyUtf8Ready would otherwise leave a text held only as ANSI or wide
    // behind.
    buildUtf8();
    bool ok = m_utf8.append(v);
    onlyUtf8Ready();
    return ok;
}

bool XString::appendUint32(unsigned int v)
{
    buildUtf8();
    bool ok = m_utf8.append(v);
    onlyUtf8Ready();
    return ok;
}

bool XString::appendInt64(long long v)
{
    buildUtf8();
    bool ok = m_utf8.appendInt64(v);
    onlyUtf8Ready();
    return ok;
}

// ---------------------------------------------------------------------------------------
// Variants

XBurnAfterUsing::XBurnAfterUsing() { setSecureX(true); }

_tsXString::~_tsXString()
{
    // Entering the section once makes the destructor wait for a thread still inside it before the
    // string's buffers are torn down.
    enterCriticalSection();
    leaveCriticalSection();
}

} // namespace velmora
