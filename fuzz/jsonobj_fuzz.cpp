// libFuzzer target of the JSON object and array object. The input drives a sequence of API
// calls (writers, readers, copies, deletions under sub-objects, loads) on objects that share
// one document, with names, paths and texts cut from the input. A document that the
// application built only through the writers must always emit strict JSON (RFC 8259), which
// is checked here with a validator of its own; any input may be loaded as well, and then only
// the absence of faults is checked.
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "foundation/XString.h"
#include "json/ClsJsonArray.h"
#include "json/ClsJsonObject.h"

using namespace velmora;

namespace {

// A strict RFC 8259 validator (UTF-8 checked in strings).
class StrictJson {
public:
    // Keeps pointers into the caller's text without copying it, so the text must outlive the
    // validator.
    StrictJson(const char *p, size_t n) : m_p(p), m_end(p + n) {}
    // Parsing moves m_p forward and never resets it, so one validator answers for one pass only.
    // Exactly one value must fill the text: for "1 2" the position stops at the 2, short of m_end,
    // and the result is false.
    bool valid()
    {
        ws();
        if (!value(0))
            return false;
        ws();
        return m_p == m_end;
    }

private:
    const char *m_p;
    const char *m_end;

    void ws()
    {
        while (m_p < m_end && (*m_p == ' ' || *m_p == '\t' || *m_p == '\n' || *m_p == '\r'))
            m_p++;
    }
    bool lit(const char *s)
    {
        size_t n = strlen(s);
        // The length test comes first so that a text cut off in mid-word, such as "tru", is not
        // compared past its end.
        if ((size_t)(m_end - m_p) < n || memcmp(m_p, s, n) != 0)
            return false;
        m_p += n;
        return true;
    }
    static bool digit(char c) { return c >= '0' && c <= '9'; }
    bool number()
    {
        if (m_p < m_end && *m_p == '-')
            m_p++;
        if (m_p >= m_end)
            return false;
        // After a leading zero no further digits are taken. For "01" the position stays on the 1
        // and number() still succeeds; the caller then refuses the text, since 1 is neither a
        // separator nor the end.
        if (*m_p == '0') {
            m_p++;
        } else if (*m_p >= '1' && *m_p <= '9') {
            while (m_p < m_end && digit(*m_p))
                m_p++;
        } else {
            return false;
        }
        if (m_p < m_end && *m_p == '.') {
            m_p++;
            if (m_p >= m_end || !digit(*m_p))
                return false;
            while (m_p < m_end && digit(*m_p))
                m_p++;
        }
        if (m_p < m_end && (*m_p == 'e' || *m_p == 'E')) {
            m_p++;
            if (m_p < m_end && (*m_p == '+' || *m_p == '-'))
                m_p++;
            if (m_p >= m_end || !digit(*m_p))
                return false;
            while (m_p < m_end && digit(*m_p))
                m_p++;
        }
        return true;
    }
    bool str()
    {
        if (m_p >= m_end || *m_p != '"')
            return false;
        m_p++;
        while (m_p < m_end) {
            unsigned char c = (unsigned char)*m_p;
            if (c == '"') {
                m_p++;
                return true;
            }
            if (c < 0x20)
                return false;
            if (c == '\\') {
                m_p++;
                if (m_p >= m_end)
                    return false;
                char e = *m_p++;
                if (e == 'u') {
                    for (int k = 0; k < 4; k++, m_p++)
                        if (m_p >= m_end || !isxdigit((unsigned char)*m_p))
                            return false;
                } else if (!strchr("\"\\/bfnrt", e) || !e) {
                    // strchr also matches the terminating NUL of its list, hence the extra test of
                    // e: a backslash before a zero byte is refused.
                    return false;
                }
                continue;
            }
            if (c < 0x80) {
                m_p++;
                continue;
            }
            // The lead byte gives the sequence length. Bytes 0x80 to 0xC1 give 0, being stray
            // continuation bytes or leads of overlong forms. The remaining length is checked here,
            // so the reads of m_p[k] below stay inside the text.
            unsigned len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 ? 2 : 0;
            if (!len || c > 0xF4 || (size_t)(m_end - m_p) < len)
                return false;
            for (unsigned k = 1; k < len; k++)
                if (((unsigned char)m_p[k] & 0xC0) != 0x80)
                    return false;
            unsigned char c1 = (unsigned char)m_p[1];
            // Some leads narrow the second byte: E0 and F0 to exclude overlong forms, ED to
            // exclude surrogates, F4 to stay within U+10FFFF. For example ED A0 80 would be U+D800
            // and fails, because A0 is above 9F.
            if ((c == 0xE0 && c1 < 0xA0) || (c == 0xED && c1 > 0x9F) || (c == 0xF0 && c1 < 0x90) ||
                (c == 0xF4 && c1 > 0x8F))
                return false;
            m_p += len;
        }
        return false;
    }
    bool value(int depth)
    {
        // The recursion uses one stack frame for each nesting level, so the depth is bounded; a
        // text nested deeper than that counts as invalid.
        if (depth > 2000 || m_p >= m_end)
            return false;
        char c = *m_p;
        if (c == '{' || c == '[') {
            char close = c == '{' ? '}' : ']';
            m_p++;
            ws();
            // The empty container is accepted only here. Inside the loop a member must follow
            // every comma, so in "[1,]" the bracket reaches number() and is refused.
            if (m_p < m_end && *m_p == close) {
                m_p++;
                return true;
            }
            for (;;) {
                ws();
                if (c == '{') {
                    if (!str())
                        return false;
                    ws();
                    if (m_p >= m_end || *m_p != ':')
                        return false;
                    m_p++;
                    ws();
                }
                if (!value(depth + 1))
                    return false;
                ws();
                if (m_p >= m_end)
                    return false;
                if (*m_p == ',') {
                    m_p++;
                    continue;
                }
                if (*m_p == close) {
                    m_p++;
                    return true;
                }
                return false;
            }
        }
        if (c == '"')
            return str();
        if (c == 't')
            return lit("true");
        if (c == 'f')
            return lit("false");
        if (c == 'n')
            return lit("null");
        return number();
    }
};

// Cuts pieces of the input.
struct Input {
    const uint8_t *p;
    size_t n;
    // Gives 0 once the input is used up, so a step that runs out of bytes still completes with
    // valid choices.
    unsigned byte() { return n ? (n--, *p++) : 0; }
    std::string text()
    {
        // A piece has 0 to 23 bytes, cut to what is left: a length byte of 30 asks for 30 % 24 = 6
        // bytes. The bytes are arbitrary and may include zeros or malformed UTF-8.
        size_t len = byte() % 24;
        if (len > n)
            len = n;
        std::string s(reinterpret_cast<const char *>(p), len);
        p += len;
        n -= len;
        return s;
    }
};

struct XArg {
    XString x;
    explicit XArg(const std::string &s) { x.setFromUtf8N(s.data(), (int)s.size()); }
};

void checkStrict(ClsJsonObject *o)
{
    XString out;
    // A refused Emit is accepted; only text that was really produced is judged.
    if (!o->Emit(out))
        return;
    StringBuffer &sb = out.getUtf8Sb();
    if (!StrictJson(sb.getString(), sb.getSize()).valid()) {
        fprintf(stderr, "not strict JSON: %s\n", sb.getString());
        abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Input in{data, size};
    bool loadedForeign = false;
    ClsJsonObject *root = ClsJsonObject::createNewCls();
    if (!root)
        return 0;
    // Each entry of objs and arrs holds one reference that this function must release. The root
    // stays at index 0 for the whole run, so objs is never empty and the modulo by its size is
    // valid.
    std::vector<ClsJsonObject *> objs{root};
    std::vector<ClsJsonArray *> arrs;
    int steps = 0;
    while (in.n && steps++ < 64) {
        unsigned op = in.byte() % 20;
        ClsJsonObject *o = objs[in.byte() % objs.size()];
        // No byte is taken while there are no arrays, so the meaning of the following input bytes
        // depends on the earlier steps.
        ClsJsonArray *a = arrs.empty() ? nullptr : arrs[in.byte() % arrs.size()];
        XArg t1(in.text());
        XArg t2(in.text());
        // Ranges from -1 to 3, so negative and past-the-end positions are tried as well: a byte of
        // 5 gives -1, a byte of 9 gives 3.
        int idx = (int)(in.byte() % 5) - 1;
        if (getenv("JSONOBJ_TRACE"))
            fprintf(stderr, "op %u t1=[%s] t2=[%s] idx=%d\n", op, t1.x.getUtf8(), t2.x.getUtf8(), idx);
        switch (op) {
        case 0: o->UpdateString(t1.x, t2.x); break;
        case 1: o->UpdateNumber(t1.x, t2.x); break;
        case 2: o->AddStringAt(idx, t1.x, t2.x); break;
        case 3: o->AddNumberAt(idx, t1.x, t2.x); break;
        case 4: o->UpdateNewArray(t1.x); break;
        case 5: o->UpdateNewObject(t1.x); break;
        case 6: if (ClsJsonObject *c = o->ObjectOf(t1.x)) objs.push_back(c); break;
        case 7: if (ClsJsonArray *c = o->ArrayOf(t1.x)) arrs.push_back(c); break;
        case 8: if (ClsJsonObject *c = o->AppendObject(t1.x)) objs.push_back(c); break;
        case 9: if (ClsJsonArray *c = o->AppendArray(t1.x)) arrs.push_back(c); break;
        case 10: o->DeleteAt(idx); break;
        case 11: o->Rename(t1.x, t2.x); break;
        // The source may be the same object as the target, or one related to it, so copying an
        // object into itself is covered.
        case 12: o->AppendObjectCopy(t1.x, *objs[in.byte() % objs.size()]); break;
        case 13: if (a) a->AddStringAt(idx, t1.x); break;
        case 14: if (a) a->SetNumberAt(idx, t1.x); break;
        // A non-null a implies that arrs is not empty, which keeps this modulo from dividing by
        // zero.
        case 15: if (a) a->AppendArrayItems(*arrs[in.byte() % arrs.size()]); break;
        case 16: if (a) a->AddObjectCopyAt(idx, *o); break;
        case 17: o->put_DelimiterChar(t1.x); o->put_I(idx); break;
        // Set whether or not Load succeeds, and never cleared.
        case 18: o->Load(t1.x); loadedForeign = true; break;
        default: {
            XString s;
            o->StringOf(t1.x, s);
            o->IntOf(t1.x);
            o->SizeOfArray(t1.x);
            o->HasMember(t2.x);
            if (a) {
                a->FindString(t1.x, idx != 0);
                a->FindObject(t1.x, t2.x, true);
            }
            break;
        }
        }
        // A step adds at most one object, so dropping one is enough to keep the limit. The oldest
        // after the root goes, while handles taken from it may still be in use.
        if (objs.size() > 16) {
            objs[1]->decRefCount();
            objs.erase(objs.begin() + 1);
        }
        if (arrs.size() > 8) {
            arrs[0]->decRefCount();
            arrs.erase(arrs.begin());
        }
    }
    // One load turns off the check for all objects, since they can share a document and the loaded
    // text need not be strict JSON.
    if (!loadedForeign)
        for (ClsJsonObject *o : objs)
            checkStrict(o);
    // Releases the remaining references, the root's included; entries dropped earlier were
    // released when they were erased.
    for (ClsJsonObject *o : objs)
        o->decRefCount();
    for (ClsJsonArray *a : arrs)
        a->decRefCount();
    return 0;
}
