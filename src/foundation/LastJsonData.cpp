/*
 * Keeps a JSON tree in memory and sets values in it by path, such as a.b[0].c, creating the
 * members and elements that are missing. The typed setters share one walk from the root, and
 * output and copying recurse over the same nodes. Each node owns its children through a linked
 * list, so deleting the root frees the whole tree.
 */
#include "foundation/LastJsonData.h"

#include <cstring>
#include <new>

#include "foundation/LogBase.h"
#include "foundation/StringBuffer.h"

namespace velmora {

enum NodeKind { kObject = 1, kArray, kString, kInt, kBool };

// One value of the tree. The kind decides which fields count: text for a string, num for an
// integer or boolean, the child list for an object or array. The next pointer links a node to its
// sibling and belongs to the parent's list.
struct InterimJsonObject::Node {
    int kind = kObject;
    StringBuffer name;  // member name (children of an object)
    StringBuffer text;  // kString
    long long num = 0;  // kInt, kBool
    Node *first = nullptr;
    Node *last = nullptr;
    Node *next = nullptr;

    ~Node() { clearChildren(); }
    void clearChildren()
    {
        // Deleting a child runs its destructor, which clears the level below in turn. The sibling
        // pointer must be read before the delete.
        Node *c = first;
        while (c) {
            Node *n = c->next;
            delete c;
            c = n;
        }
        first = last = nullptr;
    }
    // Takes ownership of c, which must be in no other list and have a null next pointer, as a new
    // node does.
    void appendChild(Node *c)
    {
        if (last) last->next = c;
        else first = c;
        last = c;
    }
    // Becomes a container of the given kind (children dropped when the kind changes).
    void makeContainer(int k)
    {
        // An unchanged kind keeps its children, which is how a later update adds to an existing
        // object. Any other value on the way is replaced: after "a" is set to 5, setting "a.b"
        // turns a into an object.
        if (kind == k) return;
        clearChildren();
        text.clear();
        kind = k;
    }
    // Copies the node and everything below it, but not its next pointer; the caller links the
    // copy. When a child cannot be copied, deleting n frees the part already built.
    Node *clone() const
    {
        Node *n = new (std::nothrow) Node;
        if (!n) return nullptr;
        n->kind = kind;
        n->name.append(name);
        n->text.append(text);
        n->num = num;
        for (const Node *c = first; c; c = c->next) {
            Node *cc = c->clone();
            if (!cc) {
                delete n;
                return nullptr;
            }
            n->appendChild(cc);
        }
        return n;
    }
};

namespace {

typedef InterimJsonObject::Node Node;

bool emitString(const StringBuffer &s, StringBuffer &out)
{
    // jsonEscape works in place, so it runs on a copy and the tree keeps the plain text.
    StringBuffer e;
    e.append(s);
    return e.jsonEscape() && out.appendChar('"') && out.append(e) && out.appendChar('"');
}

bool emitNode(const Node *n, StringBuffer &out)
{
    switch (n->kind) {
    case kString:
        return emitString(n->text, out);
    case kInt:
        return out.appendInt64(n->num);
    case kBool:
        return out.append(n->num ? "true" : "false");
    default:
        break;
    }
    bool obj = n->kind == kObject;
    bool ok = out.appendChar(obj ? '{' : '[');
    for (const Node *c = n->first; c; c = c->next) {
        // The append stands before "&& ok" so that it still runs after an earlier failure; ok just
        // remembers that one occurred.
        if (c != n->first) ok = out.appendChar(',') && ok;
        if (obj) ok = emitString(c->name, out) && out.appendChar(':') && ok;
        ok = emitNode(c, out) && ok;
    }
    return out.appendChar(obj ? '}' : ']') && ok;
}

} // namespace

InterimJsonObject::InterimJsonObject() : m_root(nullptr), m_i(0), m_j(0), m_k(0) {}

InterimJsonObject::~InterimJsonObject()
{
    delete m_root;
    m_root = nullptr;
}

InterimJsonObject *InterimJsonObject::createNewCls()
{
    InterimJsonObject *o = new (std::nothrow) InterimJsonObject;
    if (!o) return nullptr;
    o->incRefCount();  // the creator's reference
    o->m_root = new (std::nothrow) Node;
    if (!o->m_root) {
        o->decRefCount();
        return nullptr;
    }
    return o;
}

// Walks the path from the root, then overwrites the node it reaches. The first step is a member
// name, so the root stays an object. Nodes are created during the walk, and those made before a
// later path error remain in the tree.
bool InterimJsonObject::update(const char *path, int kind, const char *s, long long n, LogBase &log)
{
    if (!path || !*path || !m_root) {
        log.LogError("JSON path syntax error..");
        return false;
    }
    Node *node = m_root;
    const char *p = path;
    bool inObject = true;  // the next step names a member of node (else an index)
    for (;;) {
        if (inObject) {
            if (*p == '.') p++;
            StringBuffer name;
            // A quoted name may hold dots and brackets: "x.y" in quotes is one member. A quote
            // after a backslash does not end it, and the backslash stays in the name. Without a
            // closing quote the rest of the path is the name.
            if (*p == '"') {
                const char *q = ++p;
                while (*q && !(*q == '"' && q[-1] != '\\')) q++;
                name.appendN(p, (unsigned)(q - p));
                p = *q ? q + 1 : q;
            } else {
                const char *q = p;
                while (*q && *q != '.' && *q != '[') q++;
                name.appendN(p, (unsigned)(q - p));
                p = q;
            }
            node->makeContainer(kObject);
            Node *child = nullptr;
            for (Node *c = node->first; c; c = c->next) {
                if (c->name.getSize() == name.getSize() &&
                    memcmp(c->name.getString(), name.getString(), name.getSize()) == 0) {
                    child = c;
                    break;
                }
            }
            if (!child) {
                child = new (std::nothrow) Node;
                if (!child) return false;
                child->name.append(name);
                node->appendChild(child);
            }
            node = child;
        } else {
            // p is on "[".
            const char *q = strchr(p, ']');
            if (!q) {
                log.LogError("Did not find closing ']' in JSON path.");
                log.LogData("jsonPath", path);
                return false;
            }
            const char *t = p + 1;
            while (*t == ' ' || *t == '\t') t++;
            // -1 means append a new element, as "[]" and "[*]" ask. The letters i, j and k in
            // either case stand for the object's stored indexes; setting bit 0x20 turns "I" into
            // "i".
            long idx = -1;
            char c0 = (char)(*t | 0x20);
            if (t == q || *t == '*') idx = -1;
            else if (c0 == 'i') idx = m_i;
            else if (c0 == 'j') idx = m_j;
            else if (c0 == 'k') idx = m_k;
            else {
                idx = 0;
                bool neg = *t == '-';
                // The limit on idx stops the loop after at most nine significant digits, so the
                // value fits a 32-bit long.
                if (*t == '-' || *t == '+') t++;
                while (t < q && *t >= '0' && *t <= '9' && idx < 100000000) idx = idx * 10 + (*t++ - '0');
                if (neg) idx = -idx;
            }
            node->makeContainer(kArray);
            Node *elem = nullptr;
            long at = 0;
            // A negative index skips the search and appends. So does one past the end, without
            // padding: in an array of two, [7] creates the third element.
            for (Node *c = node->first; c && idx >= 0; c = c->next, at++) {
                if (at == idx) {
                    elem = c;
                    break;
                }
            }
            if (!elem) {
                elem = new (std::nothrow) Node;
                if (!elem) return false;
                node->appendChild(elem);
            }
            node = elem;
            p = q + 1;
            while (*p == ' ' || *p == '\t') p++;
        }
        if (*p == 0) break;
        if (*p == '[') inObject = false;
        else if (*p == '.') inObject = true;
        else {
            log.LogError("Expected a '.' or '[' char.");
            log.LogData("jsonPath", path);
            return false;
        }
    }
    // Whatever the node held goes, a whole subtree included, so that a scalar has no children left
    // behind.
    node->clearChildren();
    node->kind = kind;
    node->text.clear();
    // Here s is not null, since updateString passes "" for a null value.
    if (kind == kString) node->text.append(s);
    node->num = n;
    return true;
}

bool InterimJsonObject::updateString(const char *path, const char *value, LogBase &log)
{
    return update(path, kString, value ? value : "", 0, log);
}

bool InterimJsonObject::updateInt(const char *path, int value, LogBase &log)
{
    return update(path, kInt, nullptr, value, log);
}

bool InterimJsonObject::updateBool(const char *path, bool value, LogBase &log)
{
    return update(path, kBool, nullptr, value ? 1 : 0, log);
}

bool InterimJsonObject::emitToSb(StringBuffer &out, LogBase &)
{
    if (!m_root) return out.append("{}");
    return emitNode(m_root, out);
}

InterimJsonObject *InterimJsonObject::Clone()
{
    InterimJsonObject *o = createNewCls();
    if (!o) return nullptr;
    if (!cloneJsonTo(*o)) {
        o->decRefCount();
        return nullptr;
    }
    return o;
}

bool InterimJsonObject::cloneJsonTo(InterimJsonObject &dst)
{
    if (&dst == this) return true;
    // The copy is complete before the old tree of dst is deleted, so running out of memory leaves
    // dst as it was. The indexes i, j and k are not copied.
    Node *copy = m_root ? m_root->clone() : new (std::nothrow) Node;
    if (!copy) return false;
    delete dst.m_root;
    dst.m_root = copy;
    return true;
}

void InterimJsonObject::Clear()
{
    if (m_root) {
        // The root node itself is kept, because update refuses to work without one.
        m_root->clearChildren();
        m_root->kind = kObject;
    }
}

} // namespace velmora
