// TreeNode's reader of the XML text format.
//
// A lenient, single forward pass over NUL-terminated text (the first NUL ends it): it never
// rejects input, builds whatever element structure it recognises and passes over the rest.
// It does not check that an end tag names the element it closes, does not resolve entity
// references in text, and does not validate. Kept: elements with attributes and text (in the
// stored form, see TreeNode.h), CDATA sections, the declaration's pseudo-attributes,
// style-sheet instructions, other processing instructions and document type declarations
// (these at document level). Dropped: comments, other "<!" declarations, text outside the
// root, and everything after the root element.
//
// Content flagged CDATA is held as plain characters, so text that joins it (read before the
// section, right after it, or after a child element) has its five predefined entities
// decoded as it joins. The text right after "]]>" continues the same run of character data:
// it is appended as it stands, with no separating space.
//
// A document type declaration is taken as one unit through its closing '>': quoted strings,
// and in the internal subset comments and processing instructions, are passed over whole,
// so markup inside an entity value does not end or unbalance it.
//
// Whitespace means space, TAB, LF and CR only. The syntax bytes are all ASCII, so UTF-8 and
// every other ASCII-compatible text passes through byte for byte; files are brought to UTF-8
// first (convertXmlToUtf8).
//
// No recursion: the current element is a pointer that moves down on a start tag and up on an
// end tag, so depth is bounded only by memory.
//
// Truncated text (the text ends while an element is open, inside a tag, an attribute value, a
// comment, a CDATA section or the document type declaration) still yields the tree read so
// far, and the log records "XML document is truncated" with where the text ended.
#include <cstdlib>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <cstdint>
#include <cstring>
#include <new>

#include "encoding/EncodingConvert.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/ParseEngine.h"
#include "foundation/StringHelpers.h"
#include "xml/TreeNode.h"
#include "xml/XmlArena.h"

namespace velmora {

namespace {

inline bool isWs(char c)
{
    // One comparison in the common case: every whitespace byte is at most ' '.
    return (unsigned char)c <= ' ' && (c == ' ' || c == '\t' || c == '\n' || c == '\r');
}

inline char lowerAscii(char c)
{
    return (c >= 'A' && c <= 'Z') ? (char)(c + 32) : c;
}

// s begins with the ASCII word w (w lower case), letters compared without case.
bool startsNoCase(const char *s, unsigned avail, const char *w)
{
    unsigned n = (unsigned)strlen(w);
    if (avail < n)
        return false;
    for (unsigned i = 0; i < n; ++i)
        if (lowerAscii(s[i]) != w[i])
            return false;
    return true;
}

bool startsExact(const char *s, unsigned avail, const char *w)
{
    unsigned n = (unsigned)strlen(w);
    return avail >= n && memcmp(s, w, n) == 0;
}

// First occurrence of the n-byte needle in [p, p + len), or null.
const char *findBytes(const char *p, unsigned len, const char *needle, unsigned n)
{
    if (n == 0 || len < n)
        return nullptr;
    const char *end = p + len - n + 1;
    while (p < end) {
        const char *q = static_cast<const char *>(memchr(p, needle[0], (size_t)(end - p)));
        if (!q)
            return nullptr;
        if (memcmp(q, needle, n) == 0)
            return q;
        p = q + 1;
    }
    return nullptr;
}

// The number of bytes at p, up to 16, that a tag or attribute name keeps as they are
// (letters, digits, bytes from 0x80 up, '!', '-', '.', ':', '_': the tag byte table's
// choice), in one step; 16 bytes at p are read, so the caller makes sure they lie in the
// text. Names are short: the byte loop behind it mispredicts its exit on nearly every name.
#if defined(__SSE2__)
inline unsigned nameRun16(const unsigned char *p)
{
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
    const __m128i zero = _mm_setzero_si128();
    // A byte in a range minus the range's start, reduced by its width with unsigned
    // saturation, leaves 0. Letters: with bit 5 set, 'A'..'Z' fall on 'a'..'z'. Digits and ':'
    // are one range, '-' and '.' another.
    const __m128i letter = _mm_cmpeq_epi8(
        _mm_subs_epu8(_mm_sub_epi8(_mm_or_si128(b, _mm_set1_epi8(0x20)), _mm_set1_epi8('a')), _mm_set1_epi8(25)), zero);
    const __m128i digitColon =
        _mm_cmpeq_epi8(_mm_subs_epu8(_mm_sub_epi8(b, _mm_set1_epi8('0')), _mm_set1_epi8(10)), zero);
    const __m128i dashDot = _mm_cmpeq_epi8(_mm_subs_epu8(_mm_sub_epi8(b, _mm_set1_epi8('-')), _mm_set1_epi8(1)), zero);
    const __m128i single = _mm_or_si128(_mm_cmpeq_epi8(b, _mm_set1_epi8('_')), _mm_cmpeq_epi8(b, _mm_set1_epi8('!')));
    // Bytes from 0x80 up are kept: their top bit is what the mask takes.
    const __m128i keep =
        _mm_or_si128(_mm_or_si128(_mm_or_si128(letter, digitColon), _mm_or_si128(dashDot, single)), b);
    const unsigned other = ~(unsigned)_mm_movemask_epi8(keep) & 0xFFFFu;
    return other ? (unsigned)__builtin_ctz(other) : 16u;
}
#endif

// Eight bytes at p as one little-endian word.
inline uint64_t load64(const char *p)
{
    uint64_t v;
    memcpy(&v, p, sizeof(v));
    return v;
}

// A word whose lowest set bit is the top bit of the lowest zero byte of x (0 when x has no
// zero byte; bits above that one may be set wrongly, the lowest is exact).
inline uint64_t zeroBytes(uint64_t x)
{
    return (x - 0x0101010101010101ull) & ~x & 0x8080808080808080ull;
}

// True when the text at q holds an element's inline tag (at most 12 bytes and its NUL,
// compared a word at a time) followed by '>'; len is then the tag's length. 16 bytes at q
// must lie in the text.
inline bool inlineTagCloses(const char *tag, const char *q, unsigned &len)
{
    uint64_t t0 = load64(tag), t1 = load64(tag + 5), in0 = load64(q);
    uint64_t z0 = zeroBytes(t0);
    unsigned tl = z0 ? (unsigned)__builtin_ctzll(z0) / 8 : 5 + (unsigned)__builtin_ctzll(zeroBytes(t1)) / 8;
    bool same;
    if (tl <= 8)
        same = tl == 0 || ((in0 ^ t0) << (64 - 8 * tl)) == 0;
    else
        same = in0 == t0 && load64(q + tl - 8) == load64(tag + tl - 8);
    len = tl;
    return same && q[tl] == '>';
}

// Copies n bytes from src to dst; when n is at most 16 and 16 bytes at src lie before srcEnd,
// in one 16-byte move, which writes up to 16 bytes at dst (the caller has that room).
inline void copyShort(char *dst, const char *src, unsigned n, const char *srcEnd)
{
#if defined(__SSE2__)
    if (n <= 16 && srcEnd - src >= 16) {
        _mm_storeu_si128(reinterpret_cast<__m128i *>(dst), _mm_loadu_si128(reinterpret_cast<const __m128i *>(src)));
        return;
    }
#endif
    (void)srcEnd;
    memcpy(dst, src, n);
}

// Whether the byte c occurs among the n bytes at p; textEnd bounds what may be read.
inline bool hasByte(const char *p, unsigned n, char c, const char *textEnd)
{
#if defined(__SSE2__)
    if (n <= 16 && textEnd - p >= 16) {
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
        const unsigned hits = (unsigned)_mm_movemask_epi8(_mm_cmpeq_epi8(b, _mm_set1_epi8(c)));
        return (hits & ((1u << n) - 1u)) != 0;
    }
#endif
    (void)textEnd;
    return memchr(p, c, n) != nullptr;
}

struct EntityForm {
    const char *text;
    unsigned len;
    char ch;
};

// Decodes the given entity forms in one left-to-right pass (equivalent to replacing them one
// form after another, because no decoded byte can begin or complete another form).
void decodeForms(const char *p, unsigned n, const EntityForm *forms, int numForms, StringBuffer &out)
{
    const char *end = p + n, *run = p;
    while (p < end) {
        const char *amp = static_cast<const char *>(memchr(p, '&', (size_t)(end - p)));
        if (!amp)
            break;
        bool hit = false;
        for (int f = 0; f < numForms; ++f) {
            if ((unsigned)(end - amp) >= forms[f].len && memcmp(amp, forms[f].text, forms[f].len) == 0) {
                if (amp > run)
                    out.appendN(run, (unsigned)(amp - run));
                out.appendChar(forms[f].ch);
                p = run = amp + forms[f].len;
                hit = true;
                break;
            }
        }
        if (!hit)
            p = amp + 1;
    }
    if (end > run)
        out.appendN(run, (unsigned)(end - run));
}

const EntityForm kAttrForms[] = {
    {"&#x9;", 5, '\t'}, {"&#xA;", 5, '\n'}, {"&#xD;", 5, '\r'}, {"&lt;", 4, '<'},
    {"&gt;", 4, '>'},   {"&quot;", 6, '"'}, {"&apos;", 6, '\''}, {"&amp;", 5, '&'}};
// The writer escapes TAB, LF and CR in declaration values as it does in attribute values, so
// the declaration reader turns those three forms back too (a value then survives a write and
// a read instead of growing another "&amp;" each time).
const EntityForm kPrologForms[] = {
    {"&#x9;", 5, '\t'}, {"&#xA;", 5, '\n'}, {"&#xD;", 5, '\r'}, {"&lt;", 4, '<'},
    {"&gt;", 4, '>'},   {"&apos;", 6, '\''}, {"&quot;", 6, '"'}, {"&amp;", 5, '&'}};

} // namespace

// The state of one parse. The text is read in place (never modified).
class XmlReader {
public:
    XmlReader(const char *text, unsigned len, LogBase *log, bool trim, bool preventDup, bool lowercase)
        : m_p(text), m_len(len), m_pos(0), m_log(log), m_trim(trim), m_preventDup(preventDup),
          m_lowercase(lowercase), m_oneByOne(preventDup || lowercase), m_root(nullptr), m_cur(nullptr),
          m_rootUsed(false), m_done(false),
          m_afterCdata(false), m_cutInside(nullptr), m_lastClosed(nullptr), m_piEndMissingFrom(~0u), m_attrText(nullptr),
          m_attrTextLen(0), m_attrTextCap(0), m_attrLens(nullptr),
          m_attrCount(0), m_attrCap(0), m_tagBytes(TreeNode::tagByteTable()), m_heapNodes(nullptr),
          m_numHeapNodes(0), m_heapNodesCap(0), m_heapListFailed(false), m_arena(len)
    {
        for (int c = 0; c < 256; ++c) {
            bool ws = isWs((char)c);
            m_nameStop[c] = c == 0 || ws || c == '/' || c == '>';
            m_attrNameStop[c] = c == 0 || ws || c == '/' || c == '>' || c == '=';
        }
    }
    ~XmlReader()
    {
        free(m_attrLens);
        free(m_attrText);
        free(m_heapNodes);
    }

    TreeNode *run();
    // The declaration's pseudo-attributes from the cursor through '>'.
    static void readProlog(const char *p, unsigned len, unsigned &pos, AttributeSet &set);

    unsigned position() const { return m_pos; }
    // Whether a start tag was read (the root has its own tag, not the placeholder).
    bool sawElement() const { return m_rootUsed; }

private:
    unsigned remaining() const { return m_len - m_pos; }
    const char *here() const { return m_p + m_pos; }
    void skipWs()
    {
        unsigned pos = m_pos;
        while (pos < m_len && isWs(m_p[pos]))
            ++pos;
        m_pos = pos;
    }
    // Position of the next c at or after the cursor, or m_len. The byte is usually close:
    // 16 bytes at a time over the first 64 (never reading past the text), the library search
    // beyond.
    unsigned findChar(char c) const { return (unsigned)(findFrom(m_p + m_pos, c) - m_p); }
    // The same from p (within the text): a pointer to the byte, or the text's end.
    const char *findFrom(const char *p, char c) const { return findByte(p, m_p + m_len, c); }
    // The same between p and end (the text's end).
    static const char *findByte(const char *p, const char *end, char c)
    {
#if defined(__SSE2__)
        const __m128i want = _mm_set1_epi8(c);
        for (int k = 0; k < 4 && end - p >= 16; ++k, p += 16) {
            __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
            int mask = _mm_movemask_epi8(_mm_cmpeq_epi8(block, want));
            if (mask)
                return p + __builtin_ctz((unsigned)mask);
        }
#endif
        const char *lim = end - p > 24 ? p + 24 : end;
        for (; p < lim; ++p)
            if (*p == c)
                return p;
        if (p >= end)
            return end;
        const void *q = memchr(p, c, (size_t)(end - p));
        return q ? static_cast<const char *>(q) : end;
    }
    // The first byte at or after p that is not whitespace, or end.
    static const char *skipWsFrom(const char *p, const char *end)
    {
        while (p < end && isWs(*p))
            ++p;
        return p;
    }
    void cutOff(const char *where)
    {
        if (!m_cutInside)
            m_cutInside = where;
        m_done = true;
        m_pos = m_len;
    }

    // The hot steps of the loop are inlined into it.
#define VM_XML_HOT inline __attribute__((always_inline))
    VM_XML_HOT void readContentQuick();
    void readTurn();
    VM_XML_HOT const char *readTagRest(TreeNode *el, const char *p, const char *end, bool &empty);
    VM_XML_HOT void readText();
    VM_XML_HOT void readMarkup();
    VM_XML_HOT void readStartTag();
    VM_XML_HOT void readEndTag();
    void readCdata();
    VM_XML_HOT void closeCurrent();
    VM_XML_HOT void appendContent(const char *p, unsigned n, bool spaceFirst);
    void appendToCdata(const char *p, unsigned n, bool spaceFirst);
    void readTextAfterCdata(unsigned start, unsigned end);
    unsigned doctypeEnd(unsigned from, bool &whole) const;
    bool contentEmpty() const { return m_cur->contentLen() == 0; }
    // nameClean: every byte of the name is one the tag byte table keeps.
    void addAttribute(const char *name, unsigned nameLen, const char *value, unsigned valueLen,
                      bool nameClean = false);
    // The attribute set of el built from the count gathered lengths and the textLen bytes of
    // gathered text (the gathering buffer's state, held by the caller, is emptied).
    VM_XML_HOT void adoptAttributes(TreeNode *el, const char *text, unsigned textLen, const unsigned *lens, int count);
    // A complete element: listed when it holds heap memory (see TreeInfo::deleteTreeNodes).
    void noteElement(TreeNode *e)
    {
        if (m_heapListFailed || arenaOnly(e))
            return;
        if (e->holdsHeapMemory())
            listHeapNode(e);
    }
    // noteElement for an element whose tag is known to lie inline, root and oneByOne being
    // m_root and m_oneByOne (held in the caller's registers): arenaOnly's answer without
    // reading them again.
    VM_XML_HOT void noteInlineElement(TreeNode *e, const TreeNode *root, bool oneByOne)
    {
        if (e != root && (!e->m_contentRep || (e->m_contentRep & 1)) &&
            (!e->m_children || e->m_children->getCapacity() <= TreeChildList::kMaxArenaSlots) &&
            (!e->m_attrs || !oneByOne))
            return;
        noteElement(e);
    }
    // The usual element of this parse, known to hold no heap memory without reading the blocks'
    // prefixes: every element but the root comes from the arena, a frozen content block and a
    // child list of up to TreeChildList::kMaxArenaSlots slots lie in it, and so does an
    // attribute set made by adoptAttributes (the options' one-by-one sets may grow on the
    // heap). False leaves the answer to holdsHeapMemory.
    bool arenaOnly(const TreeNode *e) const
    {
        return e != m_root && e->m_tagInline && (!e->m_contentRep || (e->m_contentRep & 1)) &&
               (!e->m_children || e->m_children->getCapacity() <= TreeChildList::kMaxArenaSlots) &&
               (!e->m_attrs || !m_oneByOne);
    }
    // A new last child of the current element, its tag the n bytes at tag: clean, at most
    // TreeNode::kInlineTagMax, not beginning with '!', and 16 bytes at tag lie in the text.
    // last is the current last child (null: none). Null when memory runs out.
    VM_XML_HOT TreeNode *newChildQuick(TreeNode *parent, const char *tag, unsigned n, TreeNode *last);
    void listHeapNode(TreeNode *e);
    // At the end: the open elements are complete too; the document takes the lists.
    void handOverWholeFree();
    // Room for n more bytes of attribute text, and 16 bytes of slack behind them (copyShort
    // may write that far).
    bool attrRoom(unsigned n)
    {
        if (m_attrTextCap - m_attrTextLen >= (unsigned long long)n + 16)
            return true;
        unsigned long long cap = m_attrTextCap ? (unsigned long long)m_attrTextCap * 2 : 256;
        while (cap < (unsigned long long)m_attrTextLen + n + 16)
            cap *= 2;
        if (cap > 0xFFFFFFFFull)
            return false;
        void *p = realloc(m_attrText, (size_t)cap);
        if (!p)
            return false;
        m_attrText = static_cast<char *>(p);
        m_attrTextCap = (unsigned)cap;
        return true;
    }

    const char *m_p;
    unsigned m_len;
    unsigned m_pos;
    LogBase *m_log;
    bool m_trim;
    bool m_preventDup;
    bool m_lowercase;
    bool m_oneByOne;  // either option: attributes are added one at a time (addAttribute)
    TreeNode *m_root;
    TreeNode *m_cur;
    bool m_rootUsed;
    bool m_done;
    bool m_afterCdata;  // the text run behind "]]>" is next
    const char *m_cutInside;
    TreeNode *m_lastClosed;  // the element closed last
    // No "?>" follows this position (a failed search is not repeated for each "<?").
    unsigned m_piEndMissingFrom;
    StringBuffer m_name;
    StringBuffer m_value;
    // The attributes of the start tag being read: cleaned names and values, and their lengths.
    char *m_attrText;
    unsigned m_attrTextLen;
    unsigned m_attrTextCap;
    unsigned *m_attrLens;
    int m_attrCount;
    int m_attrCap;
    const bool *m_tagBytes;
    bool m_nameStop[256];
    bool m_attrNameStop[256];
    // The elements that hold heap memory (the root always: it comes from the heap).
    TreeNode **m_heapNodes;
    size_t m_numHeapNodes;
    size_t m_heapNodesCap;
    bool m_heapListFailed;
    XmlArena m_arena;
};

void XmlReader::listHeapNode(TreeNode *e)
{
    if (m_numHeapNodes == m_heapNodesCap) {
        size_t cap = m_heapNodesCap ? m_heapNodesCap * 2 : 16;
        void *grown = realloc(m_heapNodes, cap * sizeof(TreeNode *));
        if (!grown) {
            m_heapListFailed = true;
            return;
        }
        m_heapNodes = static_cast<TreeNode **>(grown);
        m_heapNodesCap = cap;
    }
    m_heapNodes[m_numHeapNodes++] = e;
}

void XmlReader::handOverWholeFree()
{
    // The elements still open (the parse ended inside them) and the root when it was never
    // closed (no element at all, or a truncated text).
    for (TreeNode *e = m_cur; e && e != m_root; e = e->m_parent)
        noteElement(e);
    if (m_lastClosed != m_root)
        noteElement(m_root);
    TreeInfo *doc = m_root->m_doc;
    void **chunks = nullptr;
    size_t numChunks = 0;
    if (m_heapListFailed || !doc || !m_arena.takeChunkList(chunks, numChunks))
        return;
    doc->setWholeFree(m_root, chunks, numChunks, m_heapNodes, m_numHeapNodes);
    m_heapNodes = nullptr;
    m_numHeapNodes = m_heapNodesCap = 0;
}

VM_XML_HOT TreeNode *XmlReader::newChildQuick(TreeNode *parent, const char *tag, unsigned n, TreeNode *last)
{
    void *mem = m_arena.alloc(sizeof(TreeNode));
    if (!mem)
        return nullptr;
    TreeNode *c = new (mem) TreeNode();
    // The tag and its NUL padding in two overlapping words: bytes 0-7 and 5-12, each with the
    // bytes from n on cleared (both words agree on bytes 5-7).
    uint64_t a = load64(tag), b = load64(tag + 5);
    if (n < 8)
        a &= (1ull << (8 * n)) - 1;
    b = n > 5 ? b & ((1ull << (8 * (n - 5))) - 1) : 0;
    memcpy(c->m_tag.inl, &a, 8);
    memcpy(c->m_tag.inl + 5, &b, 8);
    if (!parent->linkNewLastChild(c, last, &m_arena)) {
        delete c;
        return nullptr;
    }
    return c;
}

// Element content in its usual forms, with the cursor, the current element and the element
// closed last in locals, written back once on return: the stores into the tree's blocks go
// through byte pointers, which may alias any member, so members read in the loop would be
// loaded again after each of them. Read here: text that starts the element's content (no
// CDATA), start tags whose name is found in one step and fits inline, and end tags that name
// the open element. Anything else is one general step out of line (the state written back
// before it and read again after it), and the loop goes on. It returns when the parse is
// done, when the text behind a CDATA section is next (readTextAfterCdata's), or within 18
// bytes of the text's end (the general loop's), the members then in step.
VM_XML_HOT void XmlReader::readContentQuick()
{
    const char *p = m_p + m_pos;
    const char *const end = m_p + m_len;
    TreeNode *cur = m_cur;
    TreeNode *lastClosed = m_lastClosed;
    TreeNode *const root = m_root;
    const bool trim = m_trim, oneByOne = m_oneByOne;
    const bool *const nameStop = m_nameStop;
    // 18 bytes from the cursor lie in the text at the top of every turn and on every '<'
    // (the steps below read 16 bytes behind '<' or "</"); the last bytes are the general
    // loop's.
    while (end - p >= 18) {
        if (*p != '<') {
            const char *t = findByte(p, end, '<');
            if (end - t < 18)
                break;
            if (trim) {
                const char *s = skipWsFrom(p, t), *e = t;
                while (e > s && isWs(e[-1]))
                    --e;
                if (e > s) {
                    if (cur->m_cdata || cur->m_contentRep)
                        goto general;
                    cur->freezeContent(m_arena, s, (unsigned)(e - s));
                }
            } else if (skipWsFrom(p, t) < t ||
                       (!cur->m_children && !startsExact(t, (unsigned)(end - t), "<![CDATA["))) {
                // A piece with its whitespace, or whitespace alone while the element has no
                // children (unless a CDATA section follows).
                if (cur->m_cdata || cur->m_contentRep)
                    goto general;
                cur->freezeContent(m_arena, p, (unsigned)(t - p));
            }
            p = t;
        }
        {
            // On '<'.
            const unsigned char c = (unsigned char)p[1];
            if (c == '/') {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
                // As in readEndTag: the open element's inline tag and '>' (16 bytes at q lie in
                // the text).
                if (!cur->m_tagInline)
                    goto otherTag;
                const char *q = p + 2;
                unsigned tl;
                if (!inlineTagCloses(cur->m_tag.inl, q, tl))
                    goto otherTag;
                p = q + tl + 1;
                // As closeCurrent.
                TreeNode *e = cur;
                if (!trim && e->m_children && e->m_contentRep)
                    e->trimContent();
                noteInlineElement(e, root, oneByOne);
                lastClosed = e;
                if (e == root) {
                    cur = nullptr;
                    m_done = true;
                    break;
                }
                cur = e->m_parent;
                continue;
#else
                goto general;
#endif
            }
#if defined(__SSE2__) && defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
            if (c <= '?')
                goto general;
            // A start tag (as readStartTag's quick step: a clean name in one 16-byte step, short
            // enough to lie inline).
            const char *name = p + 1;
            const unsigned tl = nameRun16(reinterpret_cast<const unsigned char *>(name));
            const unsigned char behind = (unsigned char)name[tl];
            const bool bare = behind == '>';  // no attributes: the tag ends behind its name
            if (tl > TreeNode::kInlineTagMax || (!bare && !nameStop[behind]))
                goto otherTag;
            TreeNode *last = (lastClosed && lastClosed->m_parent == cur) ? lastClosed : nullptr;
            TreeNode *el = newChildQuick(cur, name, tl, last);
            if (!el) {
                m_done = true;  // the tree built so far is returned
                p = name + tl;
                break;
            }
            cur = el;
            if (bare) {
                p = name + tl + 1;
                continue;
            }
            m_cur = el;
            bool empty = false;
            const char *q = readTagRest(el, name + tl, end, empty);
            if (!q) {
                // The parse is done; the cursor is set.
                m_lastClosed = lastClosed;
                return;
            }
            p = q;
            if (empty) {
                TreeNode *e = cur;
                noteInlineElement(e, root, oneByOne);
                lastClosed = e;
                cur = e->m_parent;
            }
            continue;
#endif
        }
    general:
        __attribute__((cold));
        // Anything else: one turn of the general loop on the members (out of line), then on
        // in this loop unless the parse is done or the text behind a CDATA section is next.
        m_pos = (unsigned)(p - m_p);
        m_cur = cur;
        m_lastClosed = lastClosed;
        readTurn();
        if (m_done || m_afterCdata)
            return;
        p = m_p + m_pos;
        cur = m_cur;
        lastClosed = m_lastClosed;
        continue;
    otherTag:
        __attribute__((cold));
        // Another start or end tag: the general step for it (out of line; the text step has
        // nothing to read on the '<').
        m_pos = (unsigned)(p - m_p);
        m_cur = cur;
        m_lastClosed = lastClosed;
        readTurn();
        if (m_done)
            return;
        p = m_p + m_pos;
        cur = m_cur;
        lastClosed = m_lastClosed;
    }
    m_pos = (unsigned)(p - m_p);
    m_cur = cur;
    m_lastClosed = lastClosed;
}

// One turn of the general loop: the text at the cursor (inside an element), then the markup
// behind it. The general steps' one copy of code.
__attribute__((noinline)) void XmlReader::readTurn()
{
    readText();
    if (m_pos < m_len)
        readMarkup();
}

TreeNode *XmlReader::run()
{
    m_root = TreeNode::createRoot("empty");
    if (!m_root)
        return nullptr;
    while (!m_done && m_pos < m_len) {
        if (!m_cur) {
            // Outside the root element: everything up to the next '<' is ignored (readTurn's
            // text step then has nothing to read).
            m_pos = findChar('<');
            if (m_pos >= m_len)
                break;
        } else if (!m_afterCdata) {
            readContentQuick();
            if (m_done || m_pos >= m_len)
                break;
        }
        readTurn();
    }
    if (m_cur && !m_cutInside)
        m_cutInside = "element content";
    if (m_cutInside && m_log) {
        m_log->LogError("XML document is truncated");
        m_log->LogData("endedInside", m_cutInside);
        if (m_cur)
            m_log->LogData("openElement", m_cur->getTag());
    }
    handOverWholeFree();
    return m_root;
}

VM_XML_HOT void XmlReader::appendContent(const char *p, unsigned n, bool spaceFirst)
{
    if (m_cur->m_cdata) {
        appendToCdata(p, n, spaceFirst);
        return;
    }
    // Text in one piece (the usual case) is kept as a frozen block; further pieces turn it
    // into a buffer.
    if (!m_cur->m_contentRep && !spaceFirst) {
        m_cur->freezeContent(m_arena, p, n);
        return;
    }
    StringBuffer *c = m_cur->mutableContent(&m_arena);
    if (!c)
        return;
    if (spaceFirst)
        c->appendChar(' ');
    c->appendN(p, n);
}

// Text joining content flagged CDATA: plain characters, so the predefined entities of the
// stored form are decoded.
void XmlReader::appendToCdata(const char *p, unsigned n, bool spaceFirst)
{
    StringBuffer *c = m_cur->mutableContent(&m_arena);
    if (!c) {
        m_done = true;
        return;
    }
    if (spaceFirst)
        c->appendChar(' ');
    unsigned from = c->getSize();
    c->appendN(p, n);
    c->decodePreDefinedXmlEntities(from);
}

// The text between "]]>" and the next '<' continues the character data of the section. With
// trimming, whitespace at its end goes unless another section follows at once.
void XmlReader::readTextAfterCdata(unsigned start, unsigned end)
{
    if (m_trim && !startsExact(m_p + end, m_len - end, "<![CDATA[")) {
        while (end > start && isWs(m_p[end - 1]))
            --end;
    }
    if (end > start)
        appendToCdata(m_p + start, end - start, false);
}

VM_XML_HOT void XmlReader::readText()
{
    if (m_pos < m_len && m_p[m_pos] == '<') {
        m_afterCdata = false;  // an empty run (markup right behind markup): nothing to read
        return;
    }
    unsigned start = m_pos;
    unsigned end = findChar('<');
    m_pos = end;
    if (m_afterCdata) {
        m_afterCdata = false;
        readTextAfterCdata(start, end);
        return;
    }
    if (start >= end) {
        return;
    }
    unsigned s = start;
    while (s < end && isWs(m_p[s]))
        ++s;
    if (m_trim) {
        unsigned e = end;
        while (e > s && isWs(m_p[e - 1]))
            --e;
        if (e > s)
            appendContent(m_p + s, e - s, !contentEmpty());
        return;
    }
    if (s < end) {
        if (s > start) {
            appendContent(m_p + start, end - start, false);  // pending whitespace, then the piece
        } else {
            appendContent(m_p + s, end - s, !contentEmpty());
        }
        return;
    }
    // Whitespace only: kept while the element has no children, unless a CDATA section follows.
    if (m_cur->m_children)
        return;
    if (startsExact(m_p + end, m_len - end, "<![CDATA["))
        return;
    appendContent(m_p + start, end - start, false);
}

VM_XML_HOT void XmlReader::readMarkup()
{
    // The cursor is on '<'.
    ++m_pos;
    if (m_pos >= m_len)
        return;
    char c = m_p[m_pos];
    // A name byte (letters, '_', bytes from 0x80 up: everything above '?') opens a start tag,
    // as it does at the end of the chain below; an end tag is next most common.
    if ((unsigned char)c > '?') {
        readStartTag();
        return;
    }
    if (c == '/') {
        readEndTag();
        return;
    }
    if (isWs(c)) {
        skipWs();
        readStartTag();
        return;
    }
    if (c == '!') {
        if (startsExact(here(), remaining(), "!--")) {
            const char *e = findBytes(m_p + m_pos + 3, m_len - m_pos - 3, "-->", 3);
            if (!e) {
                cutOff("a comment");
                return;
            }
            m_pos = (unsigned)(e - m_p) + 3;
            return;
        }
        if (startsNoCase(here(), remaining(), "!doctype")) {
            bool whole = false;
            unsigned i = doctypeEnd(m_pos + 8, whole);
            if (i >= m_len) {
                cutOff("the document type declaration");
                return;
            }
            if (!whole) {
                m_pos = i + 1;
                return;
            }
            StringBuffer &dt = m_root->m_doc->doctypeText();
            dt.appendChar('<');
            dt.appendN(here(), i + 1 - m_pos);
            dt.appendChar('\n');
            m_pos = i + 1;
            return;
        }
        if (m_cur && startsExact(here(), remaining(), "![CDATA[")) {
            readCdata();
            return;
        }
        unsigned gt = findChar('>');
        m_pos = gt < m_len ? gt + 1 : m_len;
        return;
    }
    if (c == '?') {
        if (startsNoCase(here() + 1, remaining() - 1, "xml ")) {
            m_pos += 4;  // '?' and "xml"; the space is whitespace
            skipWs();
            // Slashes before the first pseudo-attribute are passed over, all of them: were only
            // one skipped, a name written back as "//x" would lose a slash on every read.
            while (m_pos < m_len && m_p[m_pos] == '/')
                ++m_pos;
            readProlog(m_p, m_len, m_pos, m_root->m_doc->prologAttrs());
            return;
        }
        if (startsNoCase(here() + 1, remaining() - 1, "xml-stylesheet")) {
            unsigned gt = findChar('>');
            if (gt >= m_len) {
                cutOff("a style-sheet instruction");
                return;
            }
            StringBuffer *sb = StringBuffer::createNewSB();
            if (sb) {
                sb->appendChar('<');
                sb->appendN(here(), gt - m_pos);
                sb->appendChar('>');
                if (!m_root->m_doc->styleSheets().appendSb(sb))
                    StringBuffer::deleteSb(sb);
            }
            m_pos = gt + 1;
            return;
        }
        const char *e = m_pos >= m_piEndMissingFrom ? nullptr : findBytes(here() + 1, remaining() - 1, "?>", 2);
        if (!e) {
            if (m_pos < m_piEndMissingFrom)
                m_piEndMissingFrom = m_pos;
            ++m_pos;  // the bytes behind "<?" are read as ordinary text
            return;
        }
        StringBuffer &pi = m_root->m_doc->piText();
        pi.appendChar('<');
        pi.appendN(here(), (unsigned)(e + 2 - here()));
        pi.appendChar('\n');
        m_pos = (unsigned)(e - m_p) + 2;
        return;
    }
    if (c == '/') {
        readEndTag();
        return;
    }
    readStartTag();
}

// The position of the '>' that ends a document type declaration whose text continues at
// from, or m_len when the text ends first. A quoted string (a quote right after whitespace,
// where the grammar puts its literals) is passed over whole, and inside the internal subset
// ('[' to ']') so are comments and processing instructions; whole tells that this reading
// found the end. When it finds none (an unclosed quote, say), every '<' opens and every '>'
// closes one level instead, and whole is false: such a declaration is passed over, not
// kept, since written back it could read differently.
unsigned XmlReader::doctypeEnd(unsigned from, bool &whole) const
{
    whole = true;
    bool subset = false;
    unsigned i = from;
    while (i < m_len) {
        char c = m_p[i];
        if ((c == '"' || c == '\'') && i > 0 && isWs(m_p[i - 1])) {
            const void *q = memchr(m_p + i + 1, c, m_len - i - 1);
            if (!q)
                break;
            i = (unsigned)(static_cast<const char *>(q) - m_p) + 1;
            continue;
        }
        if (!subset) {
            if (c == '>')
                return i;
            if (c == '[')
                subset = true;
            ++i;
            continue;
        }
        if (c == ']') {
            subset = false;
        } else if (c == '<' && startsExact(m_p + i, m_len - i, "<!--")) {
            const char *e = findBytes(m_p + i + 4, m_len - i - 4, "-->", 3);
            if (!e)
                break;
            i = (unsigned)(e - m_p) + 3;
            continue;
        } else if (c == '<' && i + 1 < m_len && m_p[i + 1] == '?') {
            const char *e = findBytes(m_p + i + 2, m_len - i - 2, "?>", 2);
            if (!e)
                break;
            i = (unsigned)(e - m_p) + 2;
            continue;
        }
        ++i;
    }
    whole = false;
    int depth = 1;
    for (i = from; i < m_len; ++i) {
        if (m_p[i] == '<')
            ++depth;
        else if (m_p[i] == '>' && --depth == 0)
            return i;
    }
    return m_len;
}

void XmlReader::readCdata()
{
    m_pos += 8;  // "![CDATA["
    const char *e = findBytes(here(), remaining(), "]]>", 3);
    unsigned end = e ? (unsigned)(e - m_p) : m_len;
    if (m_cur->m_contentRep && !m_cur->m_cdata) {
        // Text read before the section becomes plain characters like the section's data.
        StringBuffer *c = m_cur->mutableContent(&m_arena);
        if (!c) {
            m_done = true;
            return;
        }
        c->decodePreDefinedXmlEntities(0);
    }
    if (!m_cur->m_contentRep) {
        if (!m_cur->freezeContent(m_arena, here(), end - m_pos)) {
            m_done = true;
            return;
        }
    } else {
        StringBuffer *c = m_cur->mutableContent(&m_arena);
        if (!c) {
            m_done = true;
            return;
        }
        c->appendN(here(), end - m_pos);
    }
    m_cur->m_cdata = 1;
    if (!e) {
        cutOff("a CDATA section");
        return;
    }
    m_pos = end + 3;
    m_afterCdata = true;
}

VM_XML_HOT void XmlReader::closeCurrent()
{
    TreeNode *e = m_cur;
    if (!m_trim && e->m_children && e->m_contentRep)
        e->trimContent();
    noteElement(e);
    m_lastClosed = e;
    if (e == m_root) {
        m_cur = nullptr;
        m_done = true;
        return;
    }
    m_cur = e->m_parent;
}

VM_XML_HOT void XmlReader::readEndTag()
{
    // The cursor is on '/'. The name is not looked at; but when the bytes are the current
    // element's tag and '>' (the usual case), the scan for '>' would stop right there, so
    // the cursor goes there directly (a stored tag never holds '<' or '>').
    const char *p = m_p + m_pos + 1, *end = m_p + m_len;
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    if (m_cur && m_cur->m_tagInline && end - p >= 16) {
        // An inline tag (at most 12 bytes and its NUL) compared a word at a time: equal up
        // to the tag's end, and '>' there.
        unsigned tl;
        if (inlineTagCloses(m_cur->m_tag.inl, p, tl)) {
            // The scan below would stop on this '>' at once.
            m_pos = (unsigned)(p + tl + 1 - m_p);
            closeCurrent();
            return;
        }
    }
#endif
    if (m_cur) {
        const char *tag = m_cur->getTag(), *q = p;
        while (q < end && *tag && *q == *tag) {
            ++q;
            ++tag;
        }
        if (!*tag && q < end && *q == '>')
            p = q;
    }
    while (p < end && *p != '>' && *p != '<')
        ++p;
    if (p >= end) {
        cutOff("an end tag");
        return;
    }
    m_pos = (unsigned)(p - m_p) + (*p == '>' ? 1 : 0);
    if (m_cur)
        closeCurrent();
}

void XmlReader::addAttribute(const char *name, unsigned nameLen, const char *value, unsigned valueLen,
                             bool nameClean)
{
    bool decoded = false;
    if (valueLen && hasByte(value, valueLen, '&', m_p + m_len)) {
        decoded = true;
        m_value.weakClear();
        decodeForms(value, valueLen, kAttrForms, 8, m_value);
        value = m_value.getString();
        valueLen = m_value.getSize();
    }
    if (m_preventDup || m_lowercase) {
        // The options need the set's own adding rules: one attribute at a time.
        m_name.weakClear();
        m_name.appendN(name, nameLen);
        if (!m_cur->m_attrs) {
            AttributeSet *set = new (m_arena.alloc(sizeof(AttributeSet))) AttributeSet();
            if (!set)
                return;
            set->setPreventDuplicates(m_preventDup);
            set->setLowercaseNames(m_lowercase);
            m_cur->m_attrs = set;
        }
        m_cur->addAttributeSb(m_name, value, valueLen, m_preventDup, m_lowercase);
        return;
    }
    // Collected for the whole start tag; adoptAttributes hands them to the element at once.
    // The name is cleaned like a tag (quotes and '<' go with the other forbidden bytes), and
    // a name beginning with a digit, '-' or '.' gets "A" in front; nothing left: dropped.
    const bool *ok = m_tagBytes;
    const unsigned char *n = reinterpret_cast<const unsigned char *>(name);
    unsigned i = 0;
    if (!nameClean)
        while (i < nameLen && !ok[n[i]])
            ++i;
    if (i == nameLen)
        return;
    // Name (at most one byte longer) and value.
    if (!attrRoom(nameLen + 1 + valueLen))
        return;
    unsigned start = m_attrTextLen;
    char *w = m_attrText + m_attrTextLen;
    if ((n[i] >= '0' && n[i] <= '9') || n[i] == '-' || n[i] == '.')
        *w++ = 'A';
    const char *textEnd = m_p + m_len;
    if (nameClean) {
        copyShort(w, name, nameLen, textEnd);
        w += nameLen;
    } else {
        for (; i < nameLen; ++i)
            if (ok[n[i]])
                *w++ = (char)n[i];
    }
    unsigned nl = (unsigned)(w - (m_attrText + start));
    // A decoded value lies in m_value, not in the text.
    if (decoded)
        memcpy(w, value, valueLen);
    else if (valueLen)
        copyShort(w, value, valueLen, textEnd);
    m_attrTextLen = start + nl + valueLen;
    if (m_attrCount + 2 > m_attrCap) {
        int cap = m_attrCap ? m_attrCap * 2 : 16;
        void *p = realloc(m_attrLens, (size_t)cap * sizeof(unsigned));
        if (!p) {
            m_attrTextLen = start;
            return;
        }
        m_attrLens = static_cast<unsigned *>(p);
        m_attrCap = cap;
    }
    m_attrLens[m_attrCount++] = nl;
    m_attrLens[m_attrCount++] = valueLen;
}

VM_XML_HOT void XmlReader::adoptAttributes(TreeNode *el, const char *text, unsigned textLen, const unsigned *lens,
                                           int count)
{
    // AttributeSet::adoptParsed's result, built in place: the set, its text in one block and
    // the lengths inline (up to two attributes) or in a block, all from the arena.
    void *mem = m_arena.alloc(sizeof(AttributeSet));
    if (!mem)
        return;
    AttributeSet *set = new (mem) AttributeSet();
    char *t = static_cast<char *>(m_arena.alloc(textLen ? textLen : 1));
    if (!t) {
        delete set;
        return;
    }
    if (count > set->m_lenCap) {
        unsigned *l = static_cast<unsigned *>(m_arena.alloc((size_t)count * sizeof(unsigned)));
        if (!l) {
            XmlArena::release(t);
            delete set;
            return;
        }
        set->m_lens = l;
        set->m_lenCap = count;
    }
    if (count == 4) {
        memcpy(set->m_lens, lens, 4 * sizeof(unsigned));
    } else {
        for (int i = 0; i < count; ++i)
            set->m_lens[i] = lens[i];
    }
    set->m_lenCount = count;
    copyExact(t, text, textLen);
    set->m_text = t;
    set->m_textLen = set->m_textCap = textLen;
    el->m_attrs = set;
}

VM_XML_HOT void XmlReader::readStartTag()
{
    unsigned ns = m_pos;
    bool clean = true;
    bool quick = false;  // the name was found in one 16-byte step
    (void)quick;
    {
        const unsigned char *p = reinterpret_cast<const unsigned char *>(m_p) + m_pos;
        const unsigned char *end = reinterpret_cast<const unsigned char *>(m_p) + m_len;
        const bool *stop = m_nameStop, *keep = m_tagBytes;
#if defined(__SSE2__)
        // A name of kept bytes up to its stop byte (the usual case) in one step.
        unsigned run = end - p >= 16 ? nameRun16(p) : 16u;
        if (run < 16 && stop[p[run]]) {
            p += run;
            quick = true;
        } else
#endif
            while (p < end && !stop[*p]) {
                clean &= keep[*p];
                ++p;
            }
        m_pos = (unsigned)(p - reinterpret_cast<const unsigned char *>(m_p));
    }
    if (m_pos >= m_len) {
        cutOff("a start tag");
        return;
    }
    // '<' and the other bytes the tag rules forbid are removed by storeTag.
    TreeNode *el;
    if (!m_rootUsed) {
        el = m_root;
        if (!el->storeTag(m_p + ns, m_pos - ns)) {
            m_done = true;
            return;
        }
        m_rootUsed = true;
    } else {
        // Children are created and closed in order: the element closed last, when it is a
        // child of the current one, is the current one's last child.
        TreeNode *last = (m_lastClosed && m_lastClosed->m_parent == m_cur) ? m_lastClosed : nullptr;
        unsigned tl = m_pos - ns;
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
        if (quick && tl <= TreeNode::kInlineTagMax && (tl == 0 || m_p[ns] != '!'))
            el = newChildQuick(m_cur, m_p + ns, tl, last);
        else
#endif
            el = m_cur->appendNewChild(m_p + ns, tl, &m_arena, clean, true, last);
        if (!el) {
            m_done = true;  // the tree built so far is returned
            return;
        }
    }
    m_cur = el;
    bool empty = false;
    const char *q = readTagRest(el, m_p + m_pos, m_p + m_len, empty);
    if (!q)
        return;
    m_pos = (unsigned)(q - m_p);
    if (empty)
        closeCurrent();
}

// The rest of a start tag from p, behind its name (el, the new current element): the
// attributes, '/' and the closing '>'. Returns the cursor behind the tag (empty tells an
// empty-element tag), or null when the parse is done (m_pos then set). The cursor and the
// gathering buffer's state are locals, written back around the calls that use the members:
// the bytes stored into the buffer could otherwise alias every member, which would be loaded
// again after each store.
VM_XML_HOT const char *XmlReader::readTagRest(TreeNode *el, const char *p, const char *end, bool &empty)
{
    p = skipWsFrom(p, end);
    if (p < end && *p == '/') {
        empty = true;
        ++p;
    }
    if (p < end && *p == '>')
        return p + 1;  // no attributes (the buffer's state is not needed)
    const bool *const stop = m_attrNameStop;
    const bool oneByOne = m_oneByOne;
    char *at = m_attrText;
    unsigned atLen = m_attrTextLen, atCap = m_attrTextCap;
    unsigned *lens = m_attrLens;
    int count = m_attrCount, countCap = m_attrCap;
    bool cut = false;
    while (p < end && *p != '>') {
        const char *iterStart = p;
        const char *a = p;
        bool nameClean = false;
        {
            const unsigned char *u = reinterpret_cast<const unsigned char *>(p);
            const unsigned char *uend = reinterpret_cast<const unsigned char *>(end);
#if defined(__SSE2__)
            unsigned run = uend - u >= 16 ? nameRun16(u) : 16u;
            if (run < 16 && stop[u[run]]) {
                u += run;
                nameClean = true;
            } else
#endif
                while (u < uend && !stop[*u])
                    ++u;
            p = reinterpret_cast<const char *>(u);
        }
        const char *ae = p;
        p = skipWsFrom(p, end);
        const char *v = "";
        unsigned vl = 0;
        if (p < end && *p == '=') {
            p = skipWsFrom(p + 1, end);
            if (p >= end) {
                cutOff("an attribute value");
                cut = true;
                if (ae > a) {
                    m_attrTextLen = atLen;
                    m_attrCount = count;
                    addAttribute(a, (unsigned)(ae - a), v, vl);
                    at = m_attrText;
                    atLen = m_attrTextLen;
                    lens = m_attrLens;
                    count = m_attrCount;
                }
                break;
            }
            char q = *p;
            const char *vs, *ve;
            if (q == '"' || q == '\'') {
                vs = ++p;
                ve = findByte(p, end, q);
            } else {
                // An unquoted value runs to the next quote of either kind (one scan).
                vs = p;
                ve = findByte(p, end, '"');
                const void *apos = memchr(vs, '\'', (size_t)(ve - vs));
                if (apos)
                    ve = static_cast<const char *>(apos);
            }
            v = vs;
            vl = (unsigned)(ve - vs);
            p = ve;
            if (p >= end) {
                cutOff("an attribute value");
                cut = true;
            } else {
                ++p;  // the closing quote
            }
        }
        if (ae > a) {
            const unsigned nameLen = (unsigned)(ae - a);
            // The usual attribute (a clean name, a value without '&', no options, room at
            // hand) stored here; everything else goes to addAttribute.
            if (nameClean && !oneByOne && count + 2 <= countCap &&
                (unsigned long long)atCap - atLen >= (unsigned long long)nameLen + vl + 17 &&
                !(vl && hasByte(v, vl, '&', end))) {
                char *start = at + atLen, *w = start;
                const unsigned char c = (unsigned char)a[0];
                if ((c >= '0' && c <= '9') || c == '-' || c == '.')
                    *w++ = 'A';
                copyShort(w, a, nameLen, end);
                w += nameLen;
                if (vl)
                    copyShort(w, v, vl, end);
                const unsigned nl = (unsigned)(w - start);
                atLen += nl + vl;
                lens[count] = nl;
                lens[count + 1] = vl;
                count += 2;
            } else {
                m_attrTextLen = atLen;
                m_attrCount = count;
                addAttribute(a, nameLen, v, vl, nameClean);
                at = m_attrText;
                atLen = m_attrTextLen;
                atCap = m_attrTextCap;
                lens = m_attrLens;
                count = m_attrCount;
                countCap = m_attrCap;
            }
        }
        if (cut)
            break;
        p = skipWsFrom(p, end);
        if (p < end && *p == '/') {
            empty = true;
            p = skipWsFrom(p + 1, end);
        }
        if (p == iterStart)
            ++p;  // never stand still
    }
    if (count != 0) {
        m_attrTextLen = 0;
        m_attrCount = 0;
        adoptAttributes(el, at, atLen, lens, count);
    }
    if (cut)
        return nullptr;
    if (p >= end) {
        cutOff("a start tag");
        return nullptr;
    }
    return p + 1;  // '>'
}

void XmlReader::readProlog(const char *p, unsigned len, unsigned &pos, AttributeSet &set)
{
    StringBuffer name, value;
    while (pos < len) {
        while (pos < len && isWs(p[pos]))
            ++pos;
        if (pos >= len)
            break;
        if (p[pos] == '>') {
            ++pos;
            break;
        }
        unsigned iterStart = pos;
        name.weakClear();
        value.weakClear();
        unsigned ns = pos;
        while (pos < len) {
            char c = p[pos];
            if (isWs(c) || c == '=' || c == '?' || c == '>')
                break;
            ++pos;
        }
        for (unsigned i = ns; i < pos; ++i)
            if (p[i] != '"')
                name.appendChar(p[i]);
        while (pos < len && isWs(p[pos]))
            ++pos;
        if (pos < len && p[pos] == '=') {
            ++pos;
            while (pos < len && isWs(p[pos]))
                ++pos;
            bool quoted = false;
            if (pos < len && p[pos] == '"') {
                ++pos;
                if (pos < len && p[pos] == '\'')
                    ++pos;
                quoted = true;
            } else if (pos < len && p[pos] == '\'') {
                ++pos;
                quoted = true;
            }
            unsigned vs = pos;
            while (pos < len) {
                char c = p[pos];
                if (c == '"' || c == '\'' || (quoted ? (c == '\r' || c == '\n') : isWs(c)))
                    break;
                ++pos;
            }
            if (memchr(p + vs, '&', pos - vs))
                decodeForms(p + vs, pos - vs, kPrologForms, 8, value);
            else
                value.appendN(p + vs, pos - vs);
            if (pos < len && p[pos] == '"')
                ++pos;
            if (pos < len && p[pos] == '\'')
                ++pos;
        }
        if (name.getSize() > 0)
            set.addAttribute2(name.getString(), name.getSize(), value.getString(), value.getSize());
        while (pos < len && isWs(p[pos]))
            ++pos;
        if (pos < len && p[pos] == '?') {
            ++pos;
            while (pos < len && isWs(p[pos]))
                ++pos;
        }
        if (pos == iterStart)
            ++pos;
    }
}

// =============================================================================================
// Entry points

namespace {

// Length of the text: up to its first NUL.
unsigned textLength(const char *p, unsigned n)
{
    if (!p)
        return 0;
    const void *z = memchr(p, 0, n);
    return z ? (unsigned)(static_cast<const char *>(z) - p) : n;
}

} // namespace

TreeNode *TreeNode::customParse(ParseEngine &engine, LogBase *log, bool trimWhitespace,
                                bool preventDuplicateAttrs, bool lowercaseAttrNames)
{
    StringBuffer &sb = engine.getBuffer();
    unsigned len = textLength(sb.getString(), sb.getSize());
    unsigned pos = (unsigned)engine.getPos();
    if (pos >= len)
        return nullptr;
    LogNull nullLog;
    XmlReader r(sb.getString() + pos, len - pos, log ? log : &nullLog, trimWhitespace,
                preventDuplicateAttrs, lowercaseAttrNames);
    TreeNode *root = r.run();
    engine.setPos((int)(pos + r.position()));
    return root;
}

TreeNode *TreeNode::customParseString(const StringBuffer &xml, LogBase *log, bool trimWhitespace,
                                      bool preventDuplicateAttrs, bool lowercaseAttrNames)
{
    return customParseText(xml.getString(), xml.getSize(), log, trimWhitespace, preventDuplicateAttrs,
                           lowercaseAttrNames);
}

TreeNode *TreeNode::customParseText(const char *xml, unsigned n, LogBase *log, bool trimWhitespace,
                                    bool preventDuplicateAttrs, bool lowercaseAttrNames, bool *sawElement,
                                    bool noNul)
{
    unsigned len = noNul ? (xml ? n : 0) : textLength(xml, n);
    if (len == 0)
        return nullptr;
    LogNull nullLog;
    XmlReader r(xml, len, log ? log : &nullLog, trimWhitespace, preventDuplicateAttrs,
                lowercaseAttrNames);
    TreeNode *root = r.run();
    if (sawElement)
        *sawElement = r.sawElement();
    return root;
}

AttributeSet *TreeNode::parsePrologLineAttr(ParseEngine &engine, AttributeSet *set, LogBase *log)
{
    (void)log;
    bool created = false;
    if (!set) {
        set = AttributeSet::createNewObject();
        if (!set)
            return nullptr;
        created = true;
    }
    StringBuffer &sb = engine.getBuffer();
    unsigned len = textLength(sb.getString(), sb.getSize());
    unsigned pos = (unsigned)engine.getPos();
    if (pos < len)
        XmlReader::readProlog(sb.getString(), len, pos, *set);
    engine.setPos((int)pos);
    if (created && set->getSize() == 0) {
        delete set;
        return nullptr;
    }
    return set;
}

// ---------------------------------------------------------------------------------------------
// Bringing XML bytes to UTF-8

namespace {

// Whether the bytes may be anything but UTF-8: a byte-order mark, a zero byte among the first
// bytes (UTF-16 or UTF-32 without a mark), or a declaration naming an encoding other than
// UTF-8. Only then is a caller's buffer copied for conversion.
bool mayNeedConversion(const unsigned char *p, unsigned n)
{
    if (n >= 2 && ((p[0] == 0xFF && p[1] == 0xFE) || (p[0] == 0xFE && p[1] == 0xFF)))
        return true;
    if (n >= 3 && p[0] == 0xEF && p[1] == 0xBB && p[2] == 0xBF)
        return true;
    if (memchr(p, 0, n < 200 ? n : 200))
        return true;
    // The declaration at the start, and the encoding name in it (name bytes only).
    const char *t = reinterpret_cast<const char *>(p);
    unsigned i = 0;
    while (i < n && isWs(t[i]))
        ++i;
    if (!startsNoCase(t + i, n - i, "<?xml"))
        return false;
    unsigned limit = n - i < 1024 ? n : i + 1024;
    const char *close = findBytes(t + i, limit - i, "?>", 2);
    unsigned declEnd = close ? (unsigned)(close - t) : limit;
    const char *e = findBytes(t + i, declEnd - i, "encoding", 8);
    if (!e)
        return false;
    unsigned k = (unsigned)(e - t) + 8;
    while (k < declEnd && (isWs(t[k]) || t[k] == '=' || t[k] == '"' || t[k] == '\''))
        ++k;
    unsigned vs = k;
    while (k < declEnd && ((t[k] >= 'a' && t[k] <= 'z') || (t[k] >= 'A' && t[k] <= 'Z') ||
                           (t[k] >= '0' && t[k] <= '9') || t[k] == '-' || t[k] == '_' || t[k] == '.'))
        ++k;
    unsigned len = k - vs;
    if (len == 0)
        return false;
    bool utf8 = (len == 5 && startsNoCase(t + vs, 5, "utf-8")) || (len == 4 && startsNoCase(t + vs, 4, "utf8"));
    return !utf8;
}

} // namespace

bool TreeNode::convertXmlToUtf8(DataBuffer &xml, LogBase &log)
{
    unsigned n = xml.getSize();
    const unsigned char *p = xml.getData2();
    if (n == 0 || !p)
        return false;
    return xml.convertXmlToUtf8(log);
}

bool TreeNode::loadToUtf8(const char *path, DataBuffer &out, LogBase &log)
{
    if (!out.loadFileUtf8(path, &log))
        return false;
    if (out.getSize() == 0)
        return true;  // an empty file is an empty document
    return convertXmlToUtf8(out, log);
}

TreeNode *TreeNode::customParseDb(DataBuffer &xml, LogBase *log, bool trimWhitespace,
                                  bool preventDuplicateAttrs, bool lowercaseAttrNames, bool *sawElement)
{
    LogNull nullLog;
    LogBase &lg = log ? *log : nullLog;
    const unsigned char *p = xml.getData2();
    unsigned n = xml.getSize();
    DataBuffer converted;
    // Bytes in UTF-16, UTF-32 or a declared charset other than UTF-8 are brought to UTF-8
    // first, as a file would be; the caller's buffer is left as it is.
    if (n > 0 && p && mayNeedConversion(p, n)) {
        if (!converted.append(p, n) || !convertXmlToUtf8(converted, lg))
            return nullptr;
        p = converted.getData2();
        n = converted.getSize();
    }
    unsigned len = textLength(reinterpret_cast<const char *>(p), n);
    XmlReader r(reinterpret_cast<const char *>(p), len, &lg, trimWhitespace, preventDuplicateAttrs,
                lowercaseAttrNames);
    TreeNode *root = r.run();
    if (sawElement)
        *sawElement = r.sawElement();
    return root;
}

TreeNode *TreeNode::customParseFile(const char *path, LogBase *log, bool trimWhitespace,
                                    bool preventDuplicateAttrs, bool lowercaseAttrNames, bool *sawElement)
{
    LogNull nullLog;
    LogBase &lg = log ? *log : nullLog;
    DataBuffer db;
    if (!loadToUtf8(path, db, lg))
        return nullptr;
    unsigned len = textLength(reinterpret_cast<const char *>(db.getData2()), db.getSize());
    XmlReader r(reinterpret_cast<const char *>(db.getData2()), len, &lg, trimWhitespace,
                preventDuplicateAttrs, lowercaseAttrNames);
    TreeNode *root = r.run();
    if (sawElement)
        *sawElement = r.sawElement();
    return root;
}

} // namespace velmora
