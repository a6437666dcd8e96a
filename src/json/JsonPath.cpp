// Paths into the document model: member names separated by a delimiter byte (a dot by
// default), with array indices in square brackets, as in a.b[2].c.
//
// Grammar (blank: space, tab, LF, CR; D: the delimiter):
//  - a step inside an object: optional blanks, at most one D, then a name, either quoted (a
//    double quote, bytes up to the next double quote not preceded by a backslash; the
//    backslash stays in the name) or bare (bytes up to the first D, "[", tab, LF, CR or the
//    end; spaces belong to the name). Then the end, D and another object step, or "[" and an
//    array step.
//  - a step inside an array: optional blanks, "[", an index text up to the next "]", "]",
//    optional blanks, then the end, D and an object step, or "[" and another array step.
//  - the index text: empty or "*" stands for -1 (no element); a first byte i, j or k (either
//    case) stands for the caller's I, J or K; anything else is read as a decimal integer.
// Names are compared with the members' stored (JSON-encoded) names, byte for byte; the first
// member of that name is taken.
//
// Operations at the end of a path that ends in a name: 0 get (an object member gives its
// object node, anything else its value node), 1 get raw (the value node), 2 remove (the
// member is deleted; the result is null). A path that ends in an index gives the element
// (object node or value node) whatever the operation.
//
// With `create`, missing members are appended (at the end of the path as the create kind
// says: 0 an empty string, 1 an empty array, other values an empty object; before "[" an
// empty array; before D an empty object) and a missing element is appended whatever the
// index said (an empty string at the end, an empty object before D, an empty array before
// "["). Nodes created before a later failure stay in the document.
//
// The walk is a loop (one turn per step), so a path of any length costs no stack. Every
// failure gives null and logs its reason at LogError with the rest of the path.
#include <string.h>

#include "foundation/LogBase.h"
#include "json/JsonDoc.h"

namespace velmora {

class _vmJsonPath {
public:
    static _vmJsonBase *walk(_vmJsonObject *obj, _vmJsonValue *arr, const char *path, char delim, bool create,
                             int createKind, int operation, int vi, int vj, int vk, LogBase &log);
};

namespace {

inline bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

void syntaxFail(LogBase &log, const char *a, const char *b, const char *c, const char *dataName, const char *rest)
{
    if (a) log.LogError(a);
    if (b) log.LogError(b);
    if (c) log.LogError(c);
    log.LogData(dataName, rest);
}

// Appends a new member for a missing name: what follows the name decides its kind.
_vmJsonMember *createMember(_vmJsonObject *obj, const StringBuffer &name, char next, int createKind, LogBase &log)
{
    _vmJsonDoc *doc = obj->getDoc();
    _vmJsonMember *m;
    if (next == 0) {
        if (createKind == 0) {
            StringBuffer empty;
            m = _vmJsonMember::newPrimitiveMember(doc, name, empty, true, log);
        } else if (createKind == 1) {
            m = _vmJsonMember::newArrayMember(doc, name);
        } else {
            m = _vmJsonMember::newObjectMember(doc, name, log);
        }
    } else if (next == '[') {
        m = _vmJsonMember::newArrayMember(doc, name);
    } else {
        m = _vmJsonMember::newObjectMember(doc, name, log);
    }
    if (m && !obj->insertMember(-1, m, &log)) {
        _vmJsonBase::deleteTree(m);
        m = nullptr;
    }
    return m;
}

} // namespace

_vmJsonBase *_vmJsonPath::walk(_vmJsonObject *obj, _vmJsonValue *arr, const char *path, char delim, bool create,
                               int createKind, int operation, int vi, int vj, int vk, LogBase &log)
{
    const char *p = path;
    StringBuffer name;
    StringBuffer idxText;
    for (;;) {
        if (!p)
            return nullptr;
        if (obj) {
            // ---- a step inside an object ----
            while (isBlank(*p))
                p++;
            if (!*p)
                return nullptr;
            if (*p == delim) {
                p++;
                if (!*p)
                    return nullptr;
            }
            const char *stepStart = p;
            name.clear();
            if (*p == '"') {
                p++;
                const char *s = p;
                while (*p && *p != '"') {
                    if (*p == '\\') {
                        if (!p[1]) {
                            syntaxFail(log, "JSON path syntax error..", nullptr, nullptr, "jsonPath2", stepStart);
                            return nullptr;
                        }
                        p += 2;
                    } else {
                        p++;
                    }
                }
                name.appendN(s, (unsigned)(p - s));
                if (*p == '"')
                    p++;
            } else {
                const char *s = p;
                while (*p && *p != delim && *p != '[' && *p != '\t' && *p != '\n' && *p != '\r')
                    p++;
                name.appendN(s, (unsigned)(p - s));
            }
            char next = *p;
            int idx = obj->getIndexOf(name);
            if (idx < 0) {
                if (!create) {
                    log.LogError("JSON member not found.");
                    log.LogData("memberName", name.getString());
                    log.LogData("jsonPath2", stepStart);
                    return nullptr;
                }
                if (!createMember(obj, name, next, createKind, log)) {
                    if (next == delim) {
                        log.LogError("JSON member not found.");
                        log.LogData("memberName", name.getString());
                        log.LogData("jsonPath2", stepStart);
                    }
                    return nullptr;
                }
                idx = obj->getNumMembers() - 1;
            }
            _vmJsonMember *m = obj->getMemberAt(idx);
            _vmJsonValue *v = m ? m->getValue() : nullptr;
            if (next == 0) {
                if (operation == 2) {
                    if (log.m_verboseLogging)
                        log.LogDataLong("removingMemberAt", idx);
                    obj->removeMemberAt(idx);
                    return nullptr;
                }
                if (!v)
                    return nullptr;
                if (operation == 1)
                    return v;
                if (v->isValidValue() && v->isObject())
                    return v->getObject();
                return v;
            }
            if (!v || !v->isValidValue())
                return nullptr;
            if (next == delim) {
                if (!v->isObject()) {
                    syntaxFail(log, "Value expected to be an object.", "JSON path syntax error..", nullptr, "jsonPath2",
                               stepStart);
                    return nullptr;
                }
                obj = v->getObject();
                if (!obj)
                    return nullptr;
                p++;
                continue;
            }
            if (next == '[') {
                if (!v->isArray()) {
                    syntaxFail(log, "Value expected to be an array.", "JSON path syntax error..", nullptr, "jsonPath2",
                               stepStart);
                    return nullptr;
                }
                obj = nullptr;
                arr = v;
                continue;
            }
            syntaxFail(log, "Expected a '.' or '[' char.", "JSON path syntax error (2).", nullptr, "jsonPath2", stepStart);
            return nullptr;
        }

        // ---- a step inside an array ----
        while (isBlank(*p))
            p++;
        if (!*p)
            return nullptr;
        const char *stepStart = p;
        if (!arr || !arr->isValidValue() || !arr->isArray()) {
            syntaxFail(log, "Not an array value", nullptr, nullptr, "jsonPath", stepStart);
            return nullptr;
        }
        if (*p != '[') {
            syntaxFail(log, "JSON path syntax error: Expected an opening '[' char", nullptr, nullptr, "jsonPath", stepStart);
            return nullptr;
        }
        const char *close = strchr(p + 1, ']');
        if (!close) {
            syntaxFail(log, "Did not find closing ']' in JSON path.", nullptr, nullptr, "jsonPath", stepStart);
            return nullptr;
        }
        const char *it = p + 1;
        unsigned itLen = (unsigned)(close - it);
        int index;
        if (itLen == 0 || (itLen == 1 && *it == '*')) {
            index = -1;
        } else if (*it == 'i' || *it == 'I') {
            index = vi;
        } else if (*it == 'j' || *it == 'J') {
            index = vj;
        } else if (*it == 'k' || *it == 'K') {
            index = vk;
        } else {
            idxText.clear();
            idxText.appendN(it, itLen);
            index = idxText.intValue();
        }
        p = close + 1;
        while (isBlank(*p))
            p++;
        char next = *p;
        _vmJsonBase *e = arr->getElementAt(index);
        if (!e) {
            if (!create) {
                log.LogError("JSON array index out-of-bounds");
                log.LogDataLong("index", index);
                log.LogData("jsonPath", stepStart);
                return nullptr;
            }
            int at = arr->getArraySize();
            if (next == 0) {
                StringBuffer empty;
                if (!arr->addAtArrayIndex(-1, empty, true, log)) {
                    log.LogError("Failed to auto-create array value. (1)");
                    return nullptr;
                }
                if (!(e = arr->getElementAt(at))) {
                    log.LogError("Failed to auto-create array value. (2)");
                    return nullptr;
                }
            } else if (next == delim) {
                if (!arr->addObjectAtArrayIndex(-1)) {
                    log.LogError("Failed to auto-create array object.");
                    return nullptr;
                }
                if (!(e = arr->getElementAt(at))) {
                    log.LogError("Failed to auto-create array object. (2)");
                    return nullptr;
                }
            } else if (next == '[') {
                if (!arr->addArrayAtArrayIndex(-1, log)) {
                    log.LogError("Failed to auto-create sub-array.");
                    return nullptr;
                }
                if (!(e = arr->getElementAt(at))) {
                    log.LogError("Failed to auto-create sub-array. (2)");
                    return nullptr;
                }
            } else {
                log.LogError("invalid path during auto-create (2)");
                log.LogData("jsonPath", stepStart);
                return nullptr;
            }
        }
        if (next == 0) {
            if (e->nodeType() == _vmJsonBase::kObject || e->nodeType() == _vmJsonBase::kValue)
                return e;
            log.LogError("Unexpected JSON object type");
            log.LogDataLong("objType", e->nodeType());
            log.LogData("jsonPath", stepStart);
            return nullptr;
        }
        if (next == delim) {
            if (e->nodeType() != _vmJsonBase::kObject) {
                syntaxFail(log, "JSON path error: expected an object.", "Expected a '.' or '[' char.",
                           "JSON path syntax error (1).", "jsonPath", stepStart);
                return nullptr;
            }
            obj = static_cast<_vmJsonObject *>(e);
            arr = nullptr;
            p++;
            continue;
        }
        if (next == '[') {
            if (e->nodeType() != _vmJsonBase::kValue) {
                syntaxFail(log, "JSON path error: expected an array.", "Expected a '.' or '[' char.",
                           "JSON path syntax error (1).", "jsonPath", stepStart);
                return nullptr;
            }
            arr = static_cast<_vmJsonValue *>(e);
            continue;
        }
        syntaxFail(log, "Expected a '.' or '[' char.", "JSON path syntax error (1).", nullptr, "jsonPath", stepStart);
        return nullptr;
    }
}

_vmJsonBase *_vmJsonObject::navigateTo_b(const char *path, char delimiter, bool create, int createKind, int operation,
                                         int i, int j, int k, LogBase &log)
{
    return _vmJsonPath::walk(this, nullptr, path, delimiter, create, createKind, operation, i, j, k, log);
}

_vmJsonBase *_vmJsonValue::navigateTo_ba(const char *path, char delimiter, bool create, int createKind, int operation,
                                         int i, int j, int k, LogBase &log)
{
    return _vmJsonPath::walk(nullptr, this, path, delimiter, create, createKind, operation, i, j, k, log);
}

} // namespace velmora
