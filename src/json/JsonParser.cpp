// Reading JSON text into the document model.
//
// One loop, no recursion: a stack of (state, node) pairs says what is expected next of each
// open node, so nesting depth costs heap memory only (bounded by the length of the text).
//
//   state 1  object   a member name in double quotes, or the object's closing brace
//   state 2  member   the member's value
//   state 3  array    an element, or the array's closing bracket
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
#include <string.h>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "foundation/LogBase.h"
#include "json/JsonDoc.h"
#include "json/JsonNodeAlloc.h"

namespace velmora {

namespace {

// Blank: space, tab, line feed, carriage return. Token end: a blank, ",", "]" or "}".
struct CharClasses {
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

// The first double quote or backslash in [p, end), or end.
inline const char *findQuoteOrBackslash(const char *p, const char *end)
{
#if defined(__SSE2__)
    const __m128i q = _mm_set1_epi8('"');
    const __m128i b = _mm_set1_epi8('\\');
    while (end - p >= 16) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
        int m = _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, q), _mm_cmpeq_epi8(v, b)));
        if (m)
            return p + __builtin_ctz((unsigned)m);
        p += 16;
    }
#endif
    while (p < end && *p != '"' && *p != '\\')
        p++;
    return p;
}

// From just past an opening quote: the closing quote, or null when the text ends first.
inline const char *scanString(const char *p, const char *end)
{
    for (;;) {
        p = findQuoteOrBackslash(p, end);
        if (p >= end)
            return nullptr;
        if (*p == '"')
            return p;
        p += 2;  // the escaped byte belongs to the string, whatever it is
        if (p > end)
            return nullptr;
    }
}

inline const char *skipBlanks(const char *p, const char *end)
{
    while (p < end && g_cc.blank[(unsigned char)*p])
        p++;
    return p;
}

inline const char *scanToken(const char *p, const char *end)
{
    while (p < end && !g_cc.tokenEnd[(unsigned char)*p])
        p++;
    return p;
}

} // namespace

class _vmJsonParser {
public:
    _vmJsonParser(_vmJsonDoc *doc, const char *base, bool keepInPlace)
        : m_doc(doc), m_base(base), m_keep(keepInPlace), m_stack(nullptr), m_sp(0), m_cap(0), m_inString(false)
    {
    }
    ~_vmJsonParser() { free(m_stack); }

    enum Result { kDone, kTruncated, kNoMemory };

    // Parses the object whose "{" lies just before p.
    Result run(_vmJsonObject *root, const char *p, const char *end);
    bool endedInString() const { return m_inString; }

private:
    struct Entry {
        int state;
        _vmJsonBase *node;
    };

    bool push(int state, _vmJsonBase *node)
    {
        if (m_sp == m_cap) {
            uint32_t ncap = m_cap ? m_cap * 2 : 64;
            void *np = realloc(m_stack, (size_t)ncap * sizeof(Entry));
            if (!np)
                return false;
            m_stack = static_cast<Entry *>(np);
            m_cap = ncap;
        }
        m_stack[m_sp].state = state;
        m_stack[m_sp].node = node;
        m_sp++;
        return true;
    }

    // A primitive value holding the bytes [b, e).
    _vmJsonValue *newPrimitive(const char *b, const char *e, bool isString)
    {
        _vmJsonValue *v = _vmJsonValue::createNewObject(m_doc, isString);
        if (!v || b == e)
            return v;
        if (m_keep) {
            v->m_form = _vmJsonValue::kLoc;
            v->m_content.loc.offset = (uint32_t)(b - m_base);
            v->m_content.loc.length = (uint32_t)(e - b);
        } else if (!v->storeText(b, (unsigned)(e - b))) {
            delete v;
            return nullptr;
        }
        return v;
    }

    static bool appendTo(_vmJsonObject *o, _vmJsonBase *n)
    {
        o->m_flag = 1;
        return o->m_members.append(n);
    }

    static bool appendTo(_vmJsonValue *arr, _vmJsonBase *n) { return arr->m_content.list.append(n); }

    _vmJsonDoc *m_doc;
    const char *m_base;
    bool m_keep;
    Entry *m_stack;
    uint32_t m_sp;
    uint32_t m_cap;
    bool m_inString;
};

_vmJsonParser::Result _vmJsonParser::run(_vmJsonObject *root, const char *p, const char *end)
{
    if (!push(1, root))
        return kNoMemory;
    while (m_sp) {
        if (p >= end)
            return kTruncated;
        Entry top = m_stack[--m_sp];
        switch (top.state) {
        case 1: {
            _vmJsonObject *obj = static_cast<_vmJsonObject *>(top.node);
            while (p < end && *p != '"' && *p != '}')
                p++;
            if (p >= end)
                return kTruncated;
            if (*p == '}') {
                p++;
                break;
            }
            const char *nameStart = p + 1;
            const char *q = scanString(nameStart, end);
            if (!q) {
                m_inString = true;
                return kTruncated;
            }
            _vmJsonMember *m = _vmJsonMember::createNewObject(m_doc);
            if (!m)
                return kNoMemory;
            if (!appendTo(obj, m)) {
                delete m;
                return kNoMemory;
            }
            if (q > nameStart) {
                if (m_keep) {
                    m->m_form = _vmJsonMember::kNameLoc;
                    m->m_name.loc.offset = (uint32_t)(nameStart - m_base);
                    m->m_name.loc.length = (uint32_t)(q - nameStart);
                } else if (!m->setNameUtf8_p(nameStart, (unsigned)(q - nameStart))) {
                    return kNoMemory;
                }
            }
            p = q + 1;
            const char *colon = p < end ? static_cast<const char *>(memchr(p, ':', (size_t)(end - p))) : nullptr;
            if (!colon)
                return kTruncated;
            p = colon + 1;
            if (!push(1, obj) || !push(2, m))
                return kNoMemory;
            break;
        }
        case 2: {
            _vmJsonMember *m = static_cast<_vmJsonMember *>(top.node);
            p = skipBlanks(p, end);
            if (p >= end)
                return kTruncated;
            char c = *p;
            if (c == '"') {
                const char *q = scanString(p + 1, end);
                if (!q) {
                    m_inString = true;
                    return kTruncated;
                }
                _vmJsonValue *v = newPrimitive(p + 1, q, true);
                if (!v)
                    return kNoMemory;
                m->m_value = v;
                p = q + 1;
            } else if (c == '{') {
                _vmJsonValue *v = _vmJsonValue::createNewObject(m_doc, false);
                if (!v)
                    return kNoMemory;
                m->m_value = v;
                _vmJsonObject *o = _vmJsonObject::createNewObject(m_doc);
                if (!o)
                    return kNoMemory;
                v->m_content.obj = o;
                v->m_form = _vmJsonValue::kObject;
                if (!push(1, o))
                    return kNoMemory;
                p++;
            } else if (c == '[') {
                _vmJsonValue *v = _vmJsonValue::createNewObject(m_doc, false);
                if (!v)
                    return kNoMemory;
                m->m_value = v;
                v->m_content.list.init();
                v->m_form = _vmJsonValue::kArray;
                if (!push(3, v))
                    return kNoMemory;
                p++;
            } else {
                const char *q = scanToken(p, end);
                if (q >= end)
                    return kTruncated;  // a token running into the end is dropped
                _vmJsonValue *v = newPrimitive(p, q, false);
                if (!v)
                    return kNoMemory;
                m->m_value = v;
                p = q;  // the token end is handled by the object's state
            }
            break;
        }
        case 3: {
            _vmJsonValue *arr = static_cast<_vmJsonValue *>(top.node);
            while (p < end && (g_cc.blank[(unsigned char)*p] || *p == ','))
                p++;
            if (p >= end)
                return kTruncated;
            char c = *p;
            if (c == ']' || c == '}') {
                p++;
                break;
            }
            if (c == '"') {
                const char *q = scanString(p + 1, end);
                if (!q) {
                    m_inString = true;
                    return kTruncated;
                }
                _vmJsonValue *v = newPrimitive(p + 1, q, true);
                if (!v)
                    return kNoMemory;
                if (!appendTo(arr, v)) {
                    delete v;
                    return kNoMemory;
                }
                p = q + 1;
                if (!push(3, arr))
                    return kNoMemory;
            } else if (c == '{') {
                _vmJsonObject *o = _vmJsonObject::createNewObject(m_doc);
                if (!o)
                    return kNoMemory;
                if (!appendTo(arr, o)) {
                    delete o;
                    return kNoMemory;
                }
                p++;
                if (!push(3, arr) || !push(1, o))
                    return kNoMemory;
            } else if (c == '[') {
                _vmJsonValue *v = _vmJsonValue::createNewObject(m_doc, false);
                if (!v)
                    return kNoMemory;
                v->m_content.list.init();
                v->m_form = _vmJsonValue::kArray;
                if (!appendTo(arr, v)) {
                    delete v;
                    return kNoMemory;
                }
                p++;
                if (!push(3, arr) || !push(3, v))
                    return kNoMemory;
            } else {
                const char *q = scanToken(p, end);
                if (q >= end)
                    return kTruncated;
                _vmJsonValue *v = newPrimitive(p, q, false);
                if (!v)
                    return kNoMemory;
                if (!appendTo(arr, v)) {
                    delete v;
                    return kNoMemory;
                }
                p = q;
                if (!push(3, arr))
                    return kNoMemory;
            }
            break;
        }
        default:
            break;
        }
    }
    return kDone;
}

bool _vmJsonDoc::parseJsonDocEx(DataBuffer &text, bool takeText, _vmJsonObject *target, bool &truncated, LogBase &log)
{
    LogContextExitor ctx(log, "parseJsonDoc");
    truncated = false;
    _vmJsonRegionScope region;
    const char *base;
    unsigned size;
    _vmJsonObject *root;
    bool keep;
    if (!target) {
        deleteTree(m_root);
        m_root = nullptr;
        m_text.clearWithDeallocate();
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
    _vmJsonParser parser(target ? target->m_doc : this, base, keep);
    _vmJsonParser::Result r = parser.run(root, brace + 1, end);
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

bool _vmJsonValue::loadJsonObject(DataBuffer &text, LogBase &log)
{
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
