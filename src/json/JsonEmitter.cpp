#include "json/JsonEmitter.h"

#include <stdlib.h>
#include <string.h>

namespace velmora {

namespace {

// The lists of a node being written out, through the read-only accessors: the mutable ones
// count as an edit of the tree (JsonDoc.h), and writing a tree out changes nothing in it.
_vmJsonNodeList *readList(_vmJsonValue &v)
{
    return const_cast<_vmJsonNodeList *>(static_cast<const _vmJsonValue &>(v).getElements());
}

_vmJsonNodeList *readList(_vmJsonObject &o)
{
    return const_cast<_vmJsonNodeList *>(static_cast<const _vmJsonObject &>(o).getMemberList());
}

// Output staging: bytes collect in a local buffer and go to the StringBuffer in large
// pieces. Cutting back (rollback) and looking at the last byte work across both.
//
// StringBuffer::appendN drops NUL bytes at the very end of the whole text, so a piece is
// never handed over ending in NUL: a trailing run of NULs waits in the buffer for the bytes
// that follow it.
class Writer {
public:
    explicit Writer(StringBuffer &out) : m_out(out), m_buf(m_inline), m_len(0), m_cap(sizeof(m_inline)), m_ok(true) {}
    ~Writer()
    {
        finish();
        if (m_buf != m_inline)
            free(m_buf);
    }

    bool ok() const { return m_ok; }

    void put(const char *p, unsigned n)
    {
        if (n <= m_cap - m_len) {
            memcpy(m_buf + m_len, p, n);
            m_len += n;
            return;
        }
        putSlow(p, n);
    }
    void putc(char c)
    {
        if (m_len == m_cap && !makeRoom())
            return;
        m_buf[m_len++] = c;
    }
    void blanks(unsigned n)
    {
        while (n) {
            if (m_len == m_cap && !makeRoom())
                return;
            unsigned k = m_cap - m_len < n ? m_cap - m_len : n;
            memset(m_buf + m_len, ' ', k);
            m_len += k;
            n -= k;
        }
    }
    uint64_t size() const { return (uint64_t)m_out.getSize() + m_len; }
    char lastChar() const { return m_len ? m_buf[m_len - 1] : m_out.lastChar(); }
    void rollback(uint64_t to)
    {
        uint64_t base = m_out.getSize();
        if (to >= base) {
            if (to - base < m_len)
                m_len = (unsigned)(to - base);
        } else {
            m_len = 0;
            m_out.rollback((unsigned)to);
        }
    }
    void dropLast()
    {
        if (m_len)
            m_len--;
        else if (m_out.getSize())
            m_out.shorten(1);
    }
    void finish()
    {
        if (m_len) {
            if (!m_out.appendN(m_buf, m_len))
                m_ok = false;
            m_len = 0;
        }
    }

private:
    void putSlow(const char *p, unsigned n)
    {
        while (n) {
            if (m_len == m_cap && !makeRoom())
                return;
            unsigned k = m_cap - m_len < n ? m_cap - m_len : n;
            memcpy(m_buf + m_len, p, k);
            m_len += k;
            p += k;
            n -= k;
        }
    }
    // Hands the buffer's bytes (less a trailing NUL run) to the string; grows the buffer
    // when it is full of NULs or still the small inline one.
    bool makeRoom()
    {
        if (!m_ok)
            return false;
        unsigned k = m_len;
        while (k && m_buf[k - 1] == 0)
            k--;
        if (k) {
            if ((uint64_t)m_out.getSize() + k > 0xFFFFF000u || !m_out.appendN(m_buf, k)) {
                m_ok = false;
                return false;
            }
            memmove(m_buf, m_buf + k, m_len - k);
            m_len -= k;
        }
        if (m_buf == m_inline || m_len == m_cap) {
            unsigned ncap = m_buf == m_inline ? kHeapSize : m_cap * 2;
            if (ncap <= m_cap) {
                m_ok = false;
                return false;
            }
            char *nb = static_cast<char *>(malloc(ncap));
            if (!nb) {
                if (m_len < m_cap)
                    return true;  // the inline buffer still has room
                m_ok = false;
                return false;
            }
            memcpy(nb, m_buf, m_len);
            if (m_buf != m_inline)
                free(m_buf);
            m_buf = nb;
            m_cap = ncap;
        }
        return true;
    }

    static const unsigned kHeapSize = 1u << 16;
    StringBuffer &m_out;
    char m_inline[512];
    char *m_buf;
    unsigned m_len;
    unsigned m_cap;
    bool m_ok;
};

// One open container of the walk.
struct Frame {
    _vmJsonNodeList *list;
    uint32_t next;        // index of the next entry to write
    bool isObject;
    bool trailingOmitted; // the entries after the last one written were all left out
    bool commaWritten;    // the last entry written got a comma
    bool anyWritten;
    uint64_t commaPos;
};

class Engine {
public:
    Engine(StringBuffer &out, _vmJsonEmitParams &p) : m_w(out), m_p(p), m_stack(m_inlineStack), m_depth(0), m_cap(kInline) {}
    ~Engine()
    {
        if (m_stack != m_inlineStack)
            free(m_stack);
    }

    Writer &writer() { return m_w; }

    // Writes a container and everything under it.
    bool runObject(_vmJsonObject &o)
    {
        if (!openObject(o))
            return false;
        return loop();
    }
    bool runArray(_vmJsonNodeList &l)
    {
        if (!openArray(l))
            return false;
        return loop();
    }

    // A value: containers in full, primitives as stored (strings possibly substituted).
    bool value(_vmJsonValue &v, bool &empty)
    {
        empty = false;
        if (!v.isValidValue())
            return false;
        if (v.isArray()) {
            empty = readList(v)->count == 0;
            return runArray(*readList(v));
        }
        if (v.isObject()) {
            _vmJsonObject *o = v.getObject();
            empty = !o || o->getNumMembers() == 0;
            if (!o) {
                m_w.put("{}", 2);
                return m_w.ok();
            }
            return runObject(*o);
        }
        return primitive(v, empty);
    }

    // A member: its name, the colon and its value; cut back when left out.
    bool member(_vmJsonMember &m, bool &omitted)
    {
        omitted = false;
        uint64_t mark = m_w.size();
        if (!name(m)) {
            m_w.rollback(mark);
            omitted = true;
            return false;
        }
        _vmJsonValue *v = m.getValue();
        bool empty = false;
        if (!v || !value(*v, empty)) {
            m_w.rollback(mark);
            omitted = true;
            return false;
        }
        if (m_p.omitEmpty && empty) {
            m_w.rollback(mark);
            omitted = true;
        }
        return m_w.ok();
    }

private:
    void lineEnd()
    {
        if (m_p.crlf)
            m_w.put("\r\n", 2);
        else
            m_w.putc('\n');
    }
    void indent()
    {
        if (m_p.depth > 0)
            m_w.blanks(2u * (unsigned)m_p.depth);
    }

    bool name(_vmJsonMember &m)
    {
        const char *p;
        unsigned n;
        if (!m.getNameRaw(p, n))
            return false;
        m_w.putc('"');
        m_w.put(p, n);
        if (m_p.compact) {
            m_w.put("\":", 2);
        } else {
            m_w.put("\": ", 3);
        }
        return true;
    }

    bool primitive(_vmJsonValue &v, bool &empty)
    {
        const char *p;
        unsigned n;
        if (!v.getTextRaw(p, n))
            return false;
        if (!v.isString()) {
            m_w.put(p, n);
            return m_w.ok();
        }
        if (!m_p.substitute || !m_p.vars) {
            m_w.putc('"');
            m_w.put(p, n);
            m_w.putc('"');
            empty = n == 0;
            return m_w.ok();
        }
        StringBuffer t;
        if (!t.appendN(p, n))
            return false;
        bool typed = (t.beginsWith("{$i.") || t.beginsWith("{$b.")) && t.endsWith("}");
        if (!_vmJsonText::substitute(t, *m_p.vars, true))
            return false;
        if (!typed)
            m_w.putc('"');
        m_w.put(t.getString(), t.getSize());
        if (!typed)
            m_w.putc('"');
        empty = t.getSize() == 0;
        return m_w.ok();
    }

    bool push(_vmJsonNodeList *l, bool isObject)
    {
        if (m_depth == m_cap) {
            uint32_t ncap = m_cap * 2;
            Frame *ns = ncap > m_cap ? static_cast<Frame *>(malloc((size_t)ncap * sizeof(Frame))) : nullptr;
            if (!ns)
                return false;
            memcpy(ns, m_stack, (size_t)m_depth * sizeof(Frame));
            if (m_stack != m_inlineStack)
                free(m_stack);
            m_stack = ns;
            m_cap = ncap;
        }
        Frame &f = m_stack[m_depth++];
        f.list = l;
        f.next = 0;
        f.isObject = isObject;
        f.trailingOmitted = false;
        f.commaWritten = false;
        f.anyWritten = false;
        f.commaPos = 0;
        return true;
    }

    void openBracket(char c)
    {
        if (!m_p.compact && m_p.depth > 0 && m_w.lastChar() == '\n')
            indent();
        m_w.putc(c);
    }

    // Opens an object; an object without member list is written whole ({}) at once.
    bool openObject(_vmJsonObject &o)
    {
        openBracket('{');
        if (!o.hasMemberList()) {
            m_w.putc('}');
            return m_w.ok();
        }
        if (!m_p.compact) {
            lineEnd();
            m_p.depth++;
        }
        return push(readList(o), true);
    }

    bool openArray(_vmJsonNodeList &l)
    {
        openBracket('[');
        if (!m_p.compact) {
            lineEnd();
            m_p.depth++;
        }
        return push(&l, false);
    }

    void close(Frame &f)
    {
        if (f.isObject && f.trailingOmitted && f.anyWritten && f.commaWritten) {
            m_w.rollback(f.commaPos);
            if (!m_p.compact)
                lineEnd();
        }
        if (!m_p.compact) {
            m_p.depth--;
            if (m_p.depth < 0)
                m_p.depth = 0;
            indent();
        }
        m_w.putc(f.isObject ? '}' : ']');
        if (!m_p.compact)
            lineEnd();
    }

    // After an entry of f has been written: its trailing line end goes, then the comma and
    // the line end of the list.
    void afterEntry(Frame &f)
    {
        if (m_w.lastChar() == '\n')
            m_w.dropLast();
        if (m_w.lastChar() == '\r')
            m_w.dropLast();
        if (f.next < f.list->count) {
            f.commaPos = m_w.size();
            m_w.putc(',');
            f.commaWritten = true;
        } else {
            f.commaWritten = false;
        }
        if (!m_p.compact)
            lineEnd();
        f.trailingOmitted = false;
        f.anyWritten = true;
    }

    // Opens a child container; true in `opened` when it was pushed (and so is written by
    // the loop), false when it was already written whole.
    bool openChild(_vmJsonBase *n, bool &opened)
    {
        opened = false;
        uint32_t before = m_depth;
        bool ok;
        if (n->nodeType() == _vmJsonBase::kObject) {
            ok = openObject(*static_cast<_vmJsonObject *>(n));
        } else {
            _vmJsonValue *v = static_cast<_vmJsonValue *>(n);
            if (v->isArray()) {
                ok = openArray(*readList(*v));
            } else if (v->getObject()) {
                ok = openObject(*v->getObject());
            } else {
                m_w.put("{}", 2);
                ok = m_w.ok();
            }
        }
        opened = m_depth > before;
        return ok;
    }

    bool loop()
    {
        while (m_depth) {
            if (!m_w.ok())
                return false;
            Frame &f = m_stack[m_depth - 1];
            if (f.next >= f.list->count) {
                close(f);
                m_depth--;
                if (m_depth)
                    afterEntry(m_stack[m_depth - 1]);
                continue;
            }
            _vmJsonBase *n = f.list->items[f.next++];
            if (!n)
                continue;
            if (f.isObject) {
                if (n->nodeType() != _vmJsonBase::kMember)
                    continue;
                _vmJsonMember *m = static_cast<_vmJsonMember *>(n);
                uint64_t mark = m_w.size();
                if (!m_p.compact)
                    indent();
                if (!name(*m)) {
                    m_w.rollback(mark);
                    return false;
                }
                _vmJsonValue *v = m->getValue();
                if (!v || !v->isValidValue()) {
                    m_w.rollback(mark);
                    return false;
                }
                if (v->isArray() || v->isObject()) {
                    bool empty = v->isArray() ? readList(*v)->count == 0
                                              : (!v->getObject() || v->getObject()->getNumMembers() == 0);
                    if (m_p.omitEmpty && empty) {
                        m_w.rollback(mark);
                        f.trailingOmitted = true;
                        continue;
                    }
                    bool opened;
                    if (!openChild(v, opened))
                        return false;
                    if (!opened)
                        afterEntry(m_stack[m_depth - 1]);
                    continue;
                }
                bool empty = false;
                if (!primitive(*v, empty)) {
                    m_w.rollback(mark);
                    return false;
                }
                if (m_p.omitEmpty && empty) {
                    m_w.rollback(mark);
                    f.trailingOmitted = true;
                    continue;
                }
                afterEntry(f);
            } else {
                if (!m_p.compact)
                    indent();
                bool container = n->nodeType() == _vmJsonBase::kObject;
                if (!container && n->nodeType() == _vmJsonBase::kValue) {
                    _vmJsonValue *v = static_cast<_vmJsonValue *>(n);
                    if (!v->isValidValue())
                        return false;
                    container = v->isArray() || v->isObject();
                    if (!container) {
                        bool empty;
                        if (!primitive(*v, empty))
                            return false;
                        afterEntry(f);
                        continue;
                    }
                } else if (!container) {
                    continue;
                }
                bool opened;
                if (!openChild(n, opened))
                    return false;
                if (!opened)
                    afterEntry(m_stack[m_depth - 1]);
            }
        }
        return m_w.ok();
    }

    static const uint32_t kInline = 32;
    Writer m_w;
    _vmJsonEmitParams &m_p;
    Frame m_inlineStack[kInline];
    Frame *m_stack;
    uint32_t m_depth;
    uint32_t m_cap;
};

} // namespace

bool _vmJsonEmitter::emitObject(_vmJsonObject &obj, StringBuffer &out, _vmJsonEmitParams &p)
{
    // Writing a whole loaded document: its text tells the size to expect, which spares the
    // output the copies of repeated growth.
    _vmJsonDoc *doc = obj.getDoc();
    if (doc && doc->getRoot() == &obj) {
        uint64_t expect = (uint64_t)doc->getText().getSize() * (p.compact ? 1 : 2) + 64;
        if (expect > 4096 && (uint64_t)out.getSize() + expect < 0xF0000000u)
            out.expectNumBytes((unsigned)expect);
    }
    Engine e(out, p);
    bool ok = e.runObject(obj);
    e.writer().finish();
    return ok && e.writer().ok();
}

bool _vmJsonEmitter::emitArray(_vmJsonNodeList &elements, StringBuffer &out, _vmJsonEmitParams &p)
{
    Engine e(out, p);
    bool ok = e.runArray(elements);
    e.writer().finish();
    return ok && e.writer().ok();
}

bool _vmJsonEmitter::emitValue(_vmJsonValue &v, StringBuffer &out, _vmJsonEmitParams &p, bool &empty)
{
    Engine e(out, p);
    bool ok = e.value(v, empty);
    e.writer().finish();
    return ok && e.writer().ok();
}

bool _vmJsonEmitter::emitMember(_vmJsonMember &m, StringBuffer &out, _vmJsonEmitParams &p, bool &omitted)
{
    Engine e(out, p);
    bool ok = e.member(m, omitted);
    e.writer().finish();
    return ok && e.writer().ok();
}

// The node classes' own entry points.

bool _vmJsonObject::emitJsonObject(StringBuffer &out, _vmJsonEmitParams &p) { return _vmJsonEmitter::emitObject(*this, out, p); }

bool _vmJsonValue::emitJsonArray(_vmJsonNodeList &elements, StringBuffer &out, _vmJsonEmitParams &p)
{
    return _vmJsonEmitter::emitArray(elements, out, p);
}

bool _vmJsonValue::emitJsonValue(StringBuffer &out, _vmJsonEmitParams &p, bool &empty)
{
    return _vmJsonEmitter::emitValue(*this, out, p, empty);
}

bool _vmJsonMember::emitJsonMember(StringBuffer &out, _vmJsonEmitParams &p, bool &omitted)
{
    return _vmJsonEmitter::emitMember(*this, out, p, omitted);
}

bool _vmJsonMember::emitNameUtf8(bool quoted, StringBuffer &out) const
{
    const char *p;
    unsigned n;
    if (!getNameRaw(p, n))
        return false;
    if (quoted && !out.appendChar('"'))
        return false;
    if (!out.appendN(p, n))
        return false;
    return !quoted || out.appendChar('"');
}

} // namespace velmora
