/*
 * Keeps a log as a tree whose nodes sit in one array and refer to each other by index, with copied
 * texts packed in one block and lasting texts held by reference. A stack of open contexts has the
 * root at its bottom, and new entries become the last child of its top. A typical call is at first
 * only noted in m_pending; a line that does not fit the notes, or a rendering, replays them into
 * the tree. Growth can move the arrays, so room is made before references to nodes are taken. An
 * entry that finds no memory or room is left out, and the tree around it stays intact.
 */
#include "foundation/LogEntry2.h"

#include <cctype>
#include <cstdint>
#include <cstring>
#include <new>

#include "foundation/StringBuffer.h"
#include "foundation/StringHelpers.h"
#include "system/Psdk.h"

namespace velmora {

namespace {

void appendIndent(StringBuffer &out, int depth, unsigned perLevel)
{
    // The root has depth 0 and gets no indent; at two spaces per level a node of depth 3 gets 6.
    if (depth > 0)
        out.appendCharN(' ', (unsigned)depth * perLevel);
}

// Length of the well-formed UTF-8 sequence at p (at most n bytes), 0 when it is not one.
unsigned utf8SequenceLength(const unsigned char *p, unsigned n)
{
    unsigned char c = p[0];
    unsigned len;
    uint32_t cp;
    if (c < 0x80)
        return 1;
    // 0xC0 and 0xC1 are left out because they could only start overlong forms of ASCII, and 0xF5
    // upwards because they lead past U+10FFFF. cp starts with the payload bits of the lead byte.
    if (c >= 0xC2 && c <= 0xDF) { len = 2; cp = c & 0x1F; }
    else if (c >= 0xE0 && c <= 0xEF) { len = 3; cp = c & 0x0F; }
    else if (c >= 0xF0 && c <= 0xF4) { len = 4; cp = c & 0x07; }
    else return 0;
    // A sequence cut off by the end of the text is refused before its missing bytes would be read.
    if (len > n)
        return 0;
    for (unsigned i = 1; i < len; ++i) {
        if ((p[i] & 0xC0) != 0x80)
            return 0;
        // Each continuation byte adds six bits: E2 82 AC starts with cp = 2, then gives 0x82 and
        // finally 0x20AC.
        cp = (cp << 6) | (p[i] & 0x3F);
    }
    // The lead byte does not rule out all bad values, so the decoded one is checked: E0 80 80 is
    // an overlong 0 and ED A0 80 gives 0xD800, a surrogate. U+FFFE and U+FFFF can be encoded in
    // UTF-8, but XML 1.0 does not allow them.
    if ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) || (cp >= 0xD800 && cp <= 0xDFFF) ||
        cp == 0xFFFE || cp == 0xFFFF)
        return 0;
    return len;
}

// Appends text that XML 1.0 accepts as character data: control characters other than TAB,
// LF and CR and bytes that are not well-formed UTF-8 become '?'.
void appendXmlChars(StringBuffer &out, const char *s, unsigned n)
{
    const unsigned char *p = (const unsigned char *)s;
    // run is the start of the accepted bytes not yet appended, so good text is copied in
    // stretches. For "ab", 0x01, "cd" the loop appends "ab" and '?', run moves to 3, and the last
    // append adds "cd".
    unsigned run = 0, i = 0;
    while (i < n) {
        unsigned char c = p[i];
        unsigned len = (c >= 0x20 || c == '\t' || c == '\n' || c == '\r') ? utf8SequenceLength(p + i, n - i) : 0;
        if (len == 0) {
            out.appendN(s + run, i - run);
            out.appendChar('?');
            run = ++i;
        } else {
            i += len;
        }
    }
    out.appendN(s + run, n - run);
}

// Values with markup characters or line breaks go into CDATA; a "]]>" inside is split over
// two sections so that the rendering stays well-formed whatever was logged.
void appendXmlValue(StringBuffer &out, const char *s)
{
    unsigned n = (unsigned)strlen(s);
    // Plain output needs no escaping because the value has no '&' or '<'. A value with "]]>"
    // contains '>' and so goes to the CDATA branch.
    if (!strpbrk(s, "\n\t&<>")) {
        appendXmlChars(out, s, n);
        return;
    }
    out.append("<![CDATA[");
    unsigned start = 0;
    // For "a]]>b" the hit is at 1 and the cut at 3, so the first section holds "a]]" and the
    // second ">b". The cut falls between ASCII characters and cannot split a UTF-8 sequence.
    for (const char *hit = strstr(s, "]]>"); hit; hit = strstr(hit + 2, "]]>")) {
        unsigned at = (unsigned)(hit - s) + 2;  // keep "]]" in this section
        appendXmlChars(out, s + start, at - start);
        out.append("]]><![CDATA[");
        start = at;
    }
    appendXmlChars(out, s + start, n - start);
    out.append("]]>");
}

// Element names of contexts and data entries: characters an XML name cannot hold become '_',
// and a name that cannot start an element gets a leading '_'.
void appendXmlName(StringBuffer &out, const char *s)
{
    unsigned n = (unsigned)strlen(s);
    if (n == 0) {
        out.append("_");
        return;
    }
    unsigned char first = (unsigned char)s[0];
    // "2 b" gets the prefix here and has its space replaced below, giving "_2_b". An invalid first
    // byte of 0x80 or above needs no prefix, since the loop turns it into '_' itself.
    if (!(vmAsciiIsAlpha(first) || first == '_' || first >= 0x80))
        out.appendChar('_');
    for (unsigned i = 0; i < n; ++i) {
        unsigned char c = (unsigned char)s[i];
        bool ok = vmAsciiIsAlnum(c) || c == '_' || c == '-' || c == '.';
        if (c >= 0x80) {
            unsigned len = utf8SequenceLength((const unsigned char *)s + i, n - i);
            if (len) {
                out.appendN(s + i, len);
                // The loop's own ++i steps over the last byte of the sequence.
                i += len - 1;
                continue;
            }
        }
        out.appendChar(ok ? (char)c : '_');
    }
}

// HTML special characters of a value rendered into LastErrorHtml.
void appendHtmlEscaped(StringBuffer &out, const char *v)
{
    StringBuffer esc(v);
    esc.replaceHTMLSpecial();
    out.append(esc);
}

void appendElapsed(StringBuffer &out, unsigned ms)
{
    out.appendChar('(');
    out.append(ms);
    out.append("ms)");
}

// Doubles an array of trivially copyable items (first capacity `first`), keeping the `used`
// items; false, the array unchanged, when memory ran out or the count would overflow.
template <class T>
bool growArray(T *&items, unsigned &cap, unsigned used, unsigned first)
{
    unsigned grownCap = cap ? cap * 2 : first;
    // The comparison with cap also catches a doubling that wraps round to 0.
    if (grownCap <= cap || grownCap > 0x7FFFFFFFu)
        return false;
    T *grown = new (std::nothrow) T[grownCap];
    if (!grown)
        return false;
    if (used)
        memcpy(grown, items, used * sizeof(T));
    // Pointers and references into the old array are dead from here on.
    delete[] items;
    items = grown;
    cap = grownCap;
    return true;
}

// Blocks grown past these by one call are released at the next ClearLog.
const unsigned kKeepNodes = 4096;
// Text capacity doubles from 1024, so a block of 65536 bytes is kept and one of 131072 is
// released.
const size_t kKeepText = 64 * 1024;
const size_t kMaxText = 0xFFFFFF00u;  // offsets are 32-bit

} // namespace

// ClearLog makes the root at once and marks the notes as inactive, so entries can be added
// straight after construction.
_vmErrorLog::_vmErrorLog()
    : m_nodes(nullptr), m_numNodes(0), m_nodeCap(0), m_text(nullptr), m_textLen(0), m_textCap(0), m_lasting(nullptr),
      m_numLasting(0), m_lastingCap(0), m_stack(nullptr), m_depth(0), m_stackCap(0), m_refusedOpens(0)
{
    ClearLog("VelmoraLog");
}

_vmErrorLog::~_vmErrorLog()
{
    delete[] m_nodes;
    delete[] m_text;
    delete[] m_lasting;
    delete[] m_stack;
}

bool _vmErrorLog::growNodes() { return growArray(m_nodes, m_nodeCap, m_numNodes, 32); }

// need counts the text in use, the new text and its NUL. With no block yet, a need of 5000 steps
// through 1024, 2048 and 4096 to 8192.
bool _vmErrorLog::growText(size_t need)
{
    if (need > kMaxText)
        return false;
    size_t cap = m_textCap ? m_textCap : 1024;
    while (cap < need)
        cap *= 2;
    char *grown = new (std::nothrow) char[cap];
    if (!grown)
        return false;
    if (m_textLen)
        memcpy(grown, m_text, m_textLen);
    delete[] m_text;
    m_text = grown;
    m_textCap = cap;
    return true;
}

// Returns an offset instead of a pointer because later growth moves the block. s must not point
// into m_text, as growText frees the old block before the copy. With 10 bytes in use, "abc" goes
// to offset 10 and m_textLen becomes 14, the NUL included.
uint32_t _vmErrorLog::storeText(const char *s, size_t n)
{
    size_t need = m_textLen + n + 1;
    if (need > m_textCap && !growText(need))
        return LogEntry2::kNone;
    uint32_t off = (uint32_t)m_textLen;
    if (n)
        memcpy(m_text + off, s, n);
    m_text[off + n] = 0;
    m_textLen = need;
    return off;
}

// The new node belongs to no context until link is called. The call can move m_nodes, so
// references to nodes must be taken after it. It fails only when growth is needed and refused.
uint32_t _vmErrorLog::newNode(char kind)
{
    if (m_numNodes == m_nodeCap && !growNodes())
        return LogEntry2::kNone;
    uint32_t i = m_numNodes++;
    LogEntry2 &e = m_nodes[i];
    e.m_name = e.m_value = LogEntry2::kNone;
    e.m_firstChild = e.m_lastChild = e.m_prev = e.m_next = LogEntry2::kNone;
    e.m_numChildren = 0;
    e.m_elapsed = 0;
    e.m_timed = e.m_elapsedComputed = e.m_nameLasting = e.m_valueLasting = false;
    e.m_kind = kind;
    return i;
}

// Undoes an entry that failed halfway. textMark is m_textLen from before its first text, so a name
// stored ahead of a failed value goes too. node may be kNone, and then only the text is taken
// back.
void _vmErrorLog::dropLast(uint32_t node, size_t textMark)
{
    if (node != LogEntry2::kNone && node + 1 == m_numNodes)
        m_numNodes--;
    m_textLen = textMark;
}

// Appends child after the last child, so siblings stay in the order they were logged. It allocates
// nothing and cannot fail, which lets callers make it the final step.
void _vmErrorLog::link(uint32_t parent, uint32_t child)
{
    LogEntry2 &p = m_nodes[parent];
    LogEntry2 &c = m_nodes[child];
    c.m_prev = p.m_lastChild;
    c.m_next = LogEntry2::kNone;
    if (p.m_lastChild == LogEntry2::kNone)
        p.m_firstChild = child;
    else
        m_nodes[p.m_lastChild].m_next = child;
    p.m_lastChild = child;
    p.m_numChildren++;
}

bool _vmErrorLog::push(uint32_t node)
{
    if (m_depth == m_stackCap && !growArray(m_stack, m_stackCap, m_depth, 16))
        return false;
    m_stack[m_depth++] = node;
    return true;
}

// Empties the tree but keeps blocks of ordinary size for the next call. All earlier indexes and
// offsets lose their meaning, and the stack is left without a root, so the caller must go on to
// make a root or notes.
void _vmErrorLog::rewind()
{
    m_numNodes = 0;
    m_textLen = 0;
    m_numLasting = 0;
    m_depth = 0;
    m_refusedOpens = 0;
    // Node and lasting-text capacities double from 32, so 4096 is kept and 8192 is released.
    if (m_lastingCap > kKeepNodes) {
        delete[] m_lasting;
        m_lasting = nullptr;
        m_lastingCap = 0;
    }
    if (m_nodeCap > kKeepNodes) {
        delete[] m_nodes;
        m_nodes = nullptr;
        m_nodeCap = 0;
    }
    if (m_textCap > kKeepText) {
        delete[] m_text;
        m_text = nullptr;
        m_textCap = 0;
    }
}

void _vmErrorLog::ClearLog(const char *rootName)
{
    // The notes are dropped without being built, since the log they describe is being discarded.
    m_pending.active = false;
    rewind();
    const char *name = rootName ? rootName : "";
    uint32_t root = newNode('C');
    if (root == LogEntry2::kNone)
        return;
    uint32_t off = storeText(name, strlen(name));
    // Without a root the stack stays empty, and renderings then append nothing.
    if (off == LogEntry2::kNone || !push(root)) {
        m_numNodes = 0;
        m_textLen = 0;
        return;
    }
    m_nodes[root].m_name = off;
}

void _vmErrorLog::beginCall(const char *rootName, const char *name, const char *const (*lines)[2], unsigned n)
{
    if (!name)
        name = "";
    size_t nameLen = strlen(name);
    // The notes copy the name with its NUL, so a length equal to kMaxName is already too long. A
    // call that does not fit goes straight into the tree.
    if (nameLen >= Pending::kMaxName || n > Pending::kMaxLines) {
        ClearLog(rootName);
        OpenContext(name, false);
        LogDataLastingN(lines, n);
        return;
    }
    // The old tree is gone either way; its blocks are rewound now (large ones released).
    startPending(rootName, name, nameLen, lines, n, false);
}

// The caller has checked that the name and the n lines fit. Only the name is copied: rootName and
// the line texts are kept by pointer and must stay valid until the notes are built or dropped.
void _vmErrorLog::startPending(const char *rootName, const char *name, size_t nameLen, const char *const (*lines)[2],
                               unsigned n, bool closed)
{
    rewind();
    Pending &p = m_pending;
    p.active = true;
    p.closed = closed;
    p.root = rootName;
    memcpy(p.name, name, nameLen + 1);
    for (unsigned i = 0; i < n; ++i) {
        p.lines[i][0] = lines[i][0];
        p.lines[i][1] = lines[i][1];
    }
    p.numLines = n;
    p.numEntries = 0;
    p.textLen = 0;
}

// Whether the notes are exactly one closed call of this name and these lines, with no entry:
// a call that repeats the last one (a hash in a loop) then leaves the log as it is. Any later
// line, or a read of the tree, builds the tree from the notes and ends them, so notes still
// active are still the whole log. The lines are lasting texts: the same pointers, the same text.
bool _vmErrorLog::holdsWholeCall(const char *rootName, const char *name, size_t nameLen,
                                 const char *const (*lines)[2], unsigned n) const
{
    const Pending &p = m_pending;
    // Comparing nameLen + 1 bytes takes in the NUL, so a noted "HashFile" does not match "Hash".
    if (!p.active || !p.closed || p.numEntries != 0 || p.root != rootName || p.numLines != n ||
        memcmp(p.name, name, nameLen + 1) != 0)
        return false;
    for (unsigned i = 0; i < n; ++i) {
        if (p.lines[i][0] != lines[i][0] || p.lines[i][1] != lines[i][1])
            return false;
    }
    return true;
}

// False means that nothing was changed and the call still has to be logged step by step; the
// limits are all checked before startPending discards the old log. The value of an 'N' entry must
// not be null.
bool _vmErrorLog::noteWholeCall(const char *rootName, const char *name, const char *const (*lines)[2], unsigned n,
                                const LogBase::CallLine *entries, unsigned m)
{
    if (!name)
        name = "";
    const size_t nameLen = strlen(name);
    if (nameLen >= Pending::kMaxName || n > Pending::kMaxLines || m > Pending::kMaxEntries)
        return false;
    // The copied values, one after the other with their NULs, as the single notes would
    // store them (each note needs its value to end below the room's end).
    size_t valueLens[Pending::kMaxEntries];
    size_t text = 0;
    for (unsigned i = 0; i < m; ++i) {
        if (entries[i].kind == 'N') {
            valueLens[i] = strlen(entries[i].value);
            // The values "abc" and "de" need 4 + 3 = 7 bytes.
            text += valueLens[i] + 1;
        }
    }
    if (text >= Pending::kMaxText)
        return false;
    if (m == 0 && holdsWholeCall(rootName, name, nameLen, lines, n))
        return true;
    startPending(rootName, name, nameLen, lines, n, true);
    Pending &p = m_pending;
    for (unsigned i = 0; i < m; ++i) {
        Pending::Entry &e = p.entries[i];
        e.kind = entries[i].kind;
        e.name = entries[i].name;
        e.value = entries[i].value;
        e.off = 0;
        // Only 'N' values are copied. buildPending reads them through off, so the caller's buffer
        // may be gone by then, while the other kinds rely on their pointers.
        if (e.kind == 'N') {
            e.off = p.textLen;
            memcpy(p.text + e.off, e.value, valueLens[i] + 1);
            p.textLen += (unsigned)valueLens[i] + 1;
        } else if (e.kind != 'L') {
            e.name = nullptr;
        }
    }
    p.numEntries = m;
    return true;
}

// Checks no limits: callers ask canNote first, passing the bytes an 'N' value needs with its NUL.
void _vmErrorLog::note(char kind, const char *name, const char *value)
{
    Pending::Entry &e = m_pending.entries[m_pending.numEntries++];
    e.kind = kind;
    e.name = name;
    e.value = value;
    e.off = 0;
    if (kind == 'N') {
        size_t n = strlen(value);
        e.off = m_pending.textLen;
        memcpy(m_pending.text + e.off, value, n + 1);
        m_pending.textLen += (unsigned)n + 1;
    }
}

void _vmErrorLog::buildPending()
{
    // Copies first: the calls below work on the tree, and ClearLog drops the notes.
    Pending p = m_pending;
    // This also ends the notes before the replay, so the calls below build nodes instead of adding
    // to the notes again.
    ClearLog(p.root);
    OpenContext(p.name, false);
    LogDataLastingN(p.lines, p.numLines);
    for (unsigned i = 0; i < p.numEntries; ++i) {
        const Pending::Entry &e = p.entries[i];
        switch (e.kind) {
        case 'I': LogInfoLasting(e.value); break;
        case 'E': LogErrorLasting(e.value); break;
        case 'L': LogDataLasting(e.name, e.value); break;
        default: LogDataLastingName(e.name, p.text + e.off); break;
        }
    }
    if (p.closed)
        CloseContext(false);
}

// After a false return, entries go to the enclosing context. The caller still closes once for each
// open, refused or not, because the refusals are counted.
bool _vmErrorLog::OpenContext(const char *name, bool timed)
{
    settle();
    uint32_t cur = current();
    if (cur == LogEntry2::kNone || m_nodes[cur].m_numChildren >= LogEntry2::kMaxEntries) {
        // Remember the refusal so that the matching close does not close the enclosing context.
        m_refusedOpens++;
        return false;
    }
    if (!name)
        name = "";
    size_t mark = m_textLen;
    uint32_t ctx = newNode('C');
    uint32_t off = ctx == LogEntry2::kNone ? LogEntry2::kNone : storeText(name, strlen(name));
    if (off == LogEntry2::kNone) {
        dropLast(ctx, mark);
        m_refusedOpens++;
        return false;
    }
    LogEntry2 &e = m_nodes[ctx];
    e.m_name = off;
    e.m_timed = timed;
    // Holds the start tick until a timed close replaces it with the elapsed time.
    e.m_elapsed = timed ? Psdk::getTickCount() : 0;
    link(cur, ctx);
    if (!push(ctx)) {
        // Keep it in the tree but do not descend into it.
        m_refusedOpens++;
        return false;
    }
    return true;
}

// Removes the last child of parent when it is a context without entries (its node and name
// are given back when nothing was stored after them).
void _vmErrorLog::removeEmptyLastChild(uint32_t parent)
{
    LogEntry2 &p = m_nodes[parent];
    uint32_t last = p.m_lastChild;
    if (last == LogEntry2::kNone)
        return;
    LogEntry2 &c = m_nodes[last];
    if (c.m_kind != 'C' || c.m_numChildren != 0)
        return;
    p.m_lastChild = c.m_prev;
    if (c.m_prev == LogEntry2::kNone)
        p.m_firstChild = LogEntry2::kNone;
    else
        m_nodes[c.m_prev].m_next = LogEntry2::kNone;
    p.m_numChildren--;
    // As the newest node, the context also owns the newest text, so m_textLen can go back to where
    // its name began. Otherwise its node and name stay in the blocks, unlinked, until the next
    // rewind.
    if (last + 1 == m_numNodes) {
        m_numNodes--;
        if (c.m_name != LogEntry2::kNone)
            m_textLen = c.m_name;
    }
}

// Returns the elapsed milliseconds, which stay 0 unless both the open and the close were timed.
unsigned _vmErrorLog::CloseContext(bool timed)
{
    // An untimed close of a noted call only sets a flag, so a whole call can pass without a node
    // being made. A second close finds the flag set and goes on to the tree.
    if (!timed && m_pending.active && !m_pending.closed) {
        m_pending.closed = true;
        return 0;
    }
    settle();
    // With A open and B refused inside it, the first close uses up B's refusal and the second
    // closes A.
    if (m_refusedOpens) {
        m_refusedOpens--;
        return 0;
    }
    unsigned elapsed = 0;
    // The root is not popped, so surplus closes leave it in place for later entries and
    // renderings.
    if (m_depth > 1) {
        LogEntry2 &closed = m_nodes[m_stack[--m_depth]];
        if (timed && closed.m_timed) {
            if (!closed.m_elapsedComputed) {
                unsigned now = Psdk::getTickCount();
                // Opened at tick 1000 and closed at 1250 gives 250. A counter that has wrapped to
                // a lower value gives 0 instead of a huge time.
                closed.m_elapsed = now > closed.m_elapsed ? now - closed.m_elapsed : 0;
                closed.m_elapsedComputed = true;
            }
            elapsed = closed.elapsedMs();
        }
    }
    // The context just closed is the last child of the new top, so it disappears if empty, and
    // nested empty ones go one by one from the inside. Once only the root is open nothing is
    // removed, so the context of a call stays even without entries.
    if (m_depth > 1)
        removeEmptyLastChild(current());
    return elapsed;
}

// Makes an entry of the given kind and adds it to the current context.
bool _vmErrorLog::addLeaf(char kind, const char *name, size_t nameLen, const char *value)
{
    settle();
    uint32_t cur = current();
    if (cur == LogEntry2::kNone || m_nodes[cur].m_numChildren >= LogEntry2::kMaxEntries)
        return false;
    if (!value)
        value = "";
    size_t mark = m_textLen;
    uint32_t e = newNode(kind);
    if (e == LogEntry2::kNone)
        return false;
    uint32_t nameOff = LogEntry2::kNone;
    // Only 'T' entries have a name; for the other kinds m_name stays kNone, and the renderings do
    // not read it.
    if (kind == 'T') {
        nameOff = storeText(name ? name : "", name ? nameLen : 0);
        if (nameOff == LogEntry2::kNone) {
            dropLast(e, mark);
            return false;
        }
    }
    uint32_t valueOff = storeText(value, strlen(value));
    if (valueOff == LogEntry2::kNone) {
        dropLast(e, mark);
        return false;
    }
    m_nodes[e].m_name = nameOff;
    m_nodes[e].m_value = valueOff;
    // Linking comes last, so a failure above cannot leave a half-filled entry in the tree.
    link(cur, e);
    return true;
}

// Makes all the room for an addition in advance and returns the current context, or kNone. After
// success the counted nodes and lasting texts need no more growth, so callers do not test newNode.
// With 31 of 32 nodes used and 3 wanted, capacity becomes 64.
uint32_t _vmErrorLog::roomFor(unsigned entries, unsigned lastingTexts)
{
    uint32_t cur = current();
    if (cur == LogEntry2::kNone || m_nodes[cur].m_numChildren + entries > LogEntry2::kMaxEntries)
        return LogEntry2::kNone;
    while (m_numLasting + lastingTexts > m_lastingCap)
        if (!growArray(m_lasting, m_lastingCap, m_numLasting, 32))
            return LogEntry2::kNone;
    while (m_numNodes + entries > m_nodeCap)
        if (!growNodes())
            return LogEntry2::kNone;
    return cur;
}

bool _vmErrorLog::LogDataLasting(const char *name, const char *value)
{
    if (canNote(0)) {
        note('L', name, value ? value : "");
        return true;
    }
    const char *const line[1][2] = {{name, value ? value : ""}};
    return LogDataLastingN(line, 1);
}

// A null value is logged as "(NULL)" here, whereas LogDataLasting turns it into an empty text
// first. Each line takes one node and two lasting texts.
bool _vmErrorLog::LogDataLastingN(const char *const (*lines)[2], unsigned n)
{
    settle();
    uint32_t cur = roomFor(n, 2 * n);
    if (cur == LogEntry2::kNone) {
        // At the entry cap some may still fit, one at a time as before.
        if (n < 2)
            return false;
        // If only two of three lines fit, those two stay logged and the result is false. The inner
        // calls have n = 1, so they return above instead of coming back to this loop.
        for (unsigned i = 0; i < n; ++i)
            if (!LogDataLastingN(lines + i, 1))
                return false;
        return true;
    }
    // The n nodes side by side, linked to each other and then after the context's last child.
    const uint32_t first = m_numNodes;
    m_numNodes += n;
    for (unsigned i = 0; i < n; ++i) {
        // These nodes do not pass through newNode, so each field is set here. A field added to
        // LogEntry2 has to be set in both places.
        LogEntry2 &e = m_nodes[first + i];
        e.m_name = keepLasting(lines[i][0] ? lines[i][0] : "");
        e.m_value = keepLasting(lines[i][1] ? lines[i][1] : "(NULL)");
        e.m_firstChild = e.m_lastChild = LogEntry2::kNone;
        e.m_prev = first + i - 1;
        e.m_next = first + i + 1;
        e.m_numChildren = 0;
        e.m_elapsed = 0;
        e.m_timed = e.m_elapsedComputed = false;
        e.m_nameLasting = e.m_valueLasting = true;
        e.m_kind = 'T';
    }
    if (n) {
        LogEntry2 &p = m_nodes[cur];
        // The loop's outer links are provisional. With root 0, context 1 and three lines at 2, 3
        // and 4, node 2 was given 1 as its previous sibling, which is its parent; here it gets the
        // real last child, or kNone in a new context.
        m_nodes[first].m_prev = p.m_lastChild;
        m_nodes[first + n - 1].m_next = LogEntry2::kNone;
        if (p.m_lastChild == LogEntry2::kNone)
            p.m_firstChild = first;
        else
            m_nodes[p.m_lastChild].m_next = first;
        p.m_lastChild = first + n - 1;
        p.m_numChildren += n;
    }
    return true;
}

bool _vmErrorLog::LogDataLastingName(const char *name, const char *value)
{
    if (!value)
        value = "";
    if (canNote(strlen(value) + 1)) {
        note('N', name, value);
        return true;
    }
    settle();
    uint32_t cur = roomFor(1, 1);
    if (cur == LogEntry2::kNone)
        return false;
    if (!value)
        value = "";
    // The text comes before the node, so a failure here leaves nothing to undo. The newNode call
    // after it cannot fail, because roomFor has made the room.
    uint32_t off = storeText(value, strlen(value));
    if (off == LogEntry2::kNone)
        return false;
    uint32_t e = newNode('T');
    LogEntry2 &node = m_nodes[e];
    node.m_nameLasting = true;
    node.m_name = keepLasting(name ? name : "");
    node.m_value = off;
    link(cur, e);
    return true;
}

bool _vmErrorLog::LogErrorLasting(const char *text) { return addTextLasting('E', text); }
bool _vmErrorLog::LogInfoLasting(const char *text) { return addTextLasting('I', text); }

// Uses one node and one lasting text and copies nothing, so after roomFor no step can fail. A null
// text is logged as an empty one.
bool _vmErrorLog::addTextLasting(char kind, const char *text)
{
    if (canNote(0)) {
        note(kind, nullptr, text ? text : "");
        return true;
    }
    settle();
    uint32_t cur = roomFor(1, 1);
    if (cur == LogEntry2::kNone)
        return false;
    uint32_t e = newNode(kind);
    m_nodes[e].m_valueLasting = true;
    m_nodes[e].m_value = keepLasting(text ? text : "");
    link(cur, e);
    return true;
}

bool _vmErrorLog::LogError(const char *text) { return addLeaf('E', nullptr, 0, text); }
bool _vmErrorLog::LogInfo(const char *text) { return addLeaf('I', nullptr, 0, text); }
bool _vmErrorLog::LogXml(const char *text) { return addLeaf('X', nullptr, 0, text); }
bool _vmErrorLog::LogData(const char *name, const char *value)
{
    return addLeaf('T', name, name ? strlen(name) : 0, value);
}
// The name needs no NUL, so it may be part of a longer string, but nameLen bytes must be readable.
bool _vmErrorLog::LogDataN(const char *name, unsigned nameLen, const char *value)
{
    return addLeaf('T', name, nameLen, value);
}

// Recurses once per nesting level. A context that took 250 ms starts with "Name(250ms):", followed
// by its entries and "--Name"; a time of 0 is left out.
void _vmErrorLog::textOf(uint32_t node, StringBuffer &out, int depth) const
{
    const LogEntry2 &e = m_nodes[node];
    switch (e.m_kind) {
    case 'E':
    case 'I':
    case 'X':
        appendIndent(out, depth, 2);
        out.append(valueOf(e));
        out.appendLineEnding();
        break;
    case 'T':
        appendIndent(out, depth, 2);
        out.append(nameOf(e));
        out.append(": ");
        out.append(valueOf(e));
        out.appendLineEnding();
        break;
    case 'C':
        appendIndent(out, depth, 2);
        out.append(nameOf(e));
        if (e.elapsedMs())
            appendElapsed(out, e.m_elapsed);
        out.append(":\r\n");
        for (uint32_t c = e.m_firstChild; c != LogEntry2::kNone; c = m_nodes[c].m_next)
            textOf(c, out, depth + 1);
        appendIndent(out, depth, 2);
        out.append("--");
        out.append(nameOf(e));
        out.appendLineEnding();
        break;
    default:
        break;
    }
}

void _vmErrorLog::xmlOf(uint32_t node, StringBuffer &out, int depth) const
{
    const LogEntry2 &e = m_nodes[node];
    switch (e.m_kind) {
    case 'E':
    case 'I':
        appendIndent(out, depth, 2);
        out.append(e.m_kind == 'E' ? "<error>" : "<info>");
        appendXmlValue(out, valueOf(e));
        out.append(e.m_kind == 'E' ? "</error>" : "</info>");
        out.appendLineEnding();
        break;
    // The text goes out as it is, without escaping or character replacement, so the rendering is
    // only as well-formed as what was passed to LogXml.
    case 'X':
        appendIndent(out, depth, 2);
        out.append(valueOf(e));
        out.appendLineEnding();
        break;
    case 'T':
        appendIndent(out, depth, 2);
        out.appendChar('<');
        // Both tags pass the same name through the same function, so they still match when
        // characters were replaced.
        appendXmlName(out, nameOf(e));
        out.appendChar('>');
        appendXmlValue(out, valueOf(e));
        out.append("</");
        appendXmlName(out, nameOf(e));
        out.appendChar('>');
        out.appendLineEnding();
        break;
    case 'C':
        appendIndent(out, depth, 2);
        out.appendChar('<');
        appendXmlName(out, nameOf(e));
        if (e.elapsedMs()) {
            out.append(" ms=\"");
            out.append(e.m_elapsed);
            out.appendChar('"');
        }
        out.append(">\r\n");
        for (uint32_t c = e.m_firstChild; c != LogEntry2::kNone; c = m_nodes[c].m_next)
            xmlOf(c, out, depth + 1);
        appendIndent(out, depth, 2);
        out.append("</");
        appendXmlName(out, nameOf(e));
        out.append(">\r\n");
        break;
    default:
        break;
    }
}

// Needs no depth because nested blockquote elements do the indenting. Raw XML is escaped like an
// error or information line, so its markup shows as text.
void _vmErrorLog::htmlOf(uint32_t node, StringBuffer &out) const
{
    const LogEntry2 &e = m_nodes[node];
    switch (e.m_kind) {
    case 'E':
    case 'I':
    case 'X':
        appendHtmlEscaped(out, valueOf(e));
        out.append("<br>\r\n");
        break;
    case 'T':
        out.append(nameOf(e));
        out.append(": ");
        appendHtmlEscaped(out, valueOf(e));
        out.append("<br>\r\n");
        break;
    case 'C':
        out.append(nameOf(e));
        if (e.elapsedMs())
            appendElapsed(out, e.m_elapsed);
        out.append(":<blockquote>\r\n");
        for (uint32_t c = e.m_firstChild; c != LogEntry2::kNone; c = m_nodes[c].m_next)
            htmlOf(c, out);
        out.append("</blockquote>\r\n");
        break;
    default:
        break;
    }
}

void _vmErrorLog::GetText(StringBuffer &out)
{
    // This must come before the test of m_depth: while a call is only noted the stack is empty,
    // and nothing would be rendered. The result is added to what out already holds.
    settle();
    if (m_depth)
        textOf(m_stack[0], out, 0);
}

void _vmErrorLog::GetXml(StringBuffer &out)
{
    settle();
    if (m_depth)
        xmlOf(m_stack[0], out, 0);
}

void _vmErrorLog::GetHtml(StringBuffer &out)
{
    settle();
    if (m_depth)
        htmlOf(m_stack[0], out);
}

} // namespace velmora
