// libFuzzer target of the JSON reader, writer and paths. Any input is loaded as a whole
// document and into an object; what loads is written in both layouts, read back (the
// compact text must be a fixed point), read through the value and name getters, walked with
// a path taken from the input and searched.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/RefCountedObject.h"
#include "foundation/StringBuffer.h"
#include "json/JsonDoc.h"
#include "json/JsonEmitter.h"
#include "json/JsonText.h"

using namespace velmora;

namespace {

bool emitObj(_vmJsonObject *o, StringBuffer &out, bool compact, bool crlf, bool omit = false,
             const _vmJsonVarLookup *vars = nullptr)
{
    _vmJsonEmitParams p;
    p.compact = compact;
    p.crlf = crlf;
    p.omitEmpty = omit;
    p.substitute = vars != nullptr;
    p.vars = vars;
    return o->emitJsonObject(out, p);
}

void check(bool cond)
{
    if (!cond)
        abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > (1u << 20))
        return 0;
    LogNull log;
    _vmJsonDoc *doc = _vmJsonDoc::createNewObject();
    if (!doc)
        return 0;
    DataBuffer db;
    db.append(data, (unsigned)size);
    doc->parseJsonDoc(db, true, nullptr, log);
    _vmJsonObject *root = doc->getRoot();

    StringBuffer compact;
    bool ok = emitObj(root, compact, true, true);
    if (ok) {
        // Compact text reads back to the same compact text.
        _vmJsonDoc *again = _vmJsonDoc::createNewObject();
        DataBuffer d2;
        d2.append(compact.getString(), compact.getSize());
        check(again->parseJsonDoc(d2, true, nullptr, log));
        StringBuffer c2;
        check(emitObj(again->getRoot(), c2, true, true));
        check(c2.equals(compact));
        _vmJsonBase::deleteTree(again);

        // The indented layout grows with the square of the depth: only for small inputs.
        if (size <= 2048) {
            for (int crlf = 0; crlf < 2; crlf++) {
                StringBuffer ind;
                check(emitObj(root, ind, false, crlf != 0));
                _vmJsonDoc *back = _vmJsonDoc::createNewObject();
                DataBuffer d3;
                d3.append(ind.getString(), ind.getSize());
                check(back->parseJsonDoc(d3, true, nullptr, log));
                StringBuffer c3;
                check(emitObj(back->getRoot(), c3, true, true));
                check(c3.equals(compact));
                _vmJsonBase::deleteTree(back);
            }
        }

        // Parsing into an object copies the texts and builds the same tree.
        _vmJsonDoc *other = _vmJsonDoc::createNewObject();
        other->initEmpty();
        DataBuffer d4;
        d4.append(data, (unsigned)size);
        bool truncated = false;
        check(other->parseJsonDocEx(d4, true, other->getRoot(), truncated, log));
        StringBuffer c4;
        check(emitObj(other->getRoot(), c4, true, true));
        check(c4.equals(compact));
        _vmJsonBase::deleteTree(other);
    }

    // A large text defers the objects two containers deep and builds them when read: the
    // same text behind blanks that make it large must read and emit the same.
    if (size <= 4096) {
        _vmJsonDoc *big = _vmJsonDoc::createNewObject();
        DataBuffer d5;
        check(d5.appendCharN(' ', _vmJsonDoc::kDeferMinText));
        d5.append(data, (unsigned)size);
        LogNull log5;
        DataBuffer d6;
        d6.append(data, (unsigned)size);
        _vmJsonDoc *small = _vmJsonDoc::createNewObject();
        check(big->parseJsonDoc(d5, true, nullptr, log5) == small->parseJsonDoc(d6, true, nullptr, log5));
        StringBuffer cb;
        check(emitObj(big->getRoot(), cb, true, true) == ok);
        check(!ok || cb.equals(compact));
        _vmJsonBase::deleteTree(big);
        _vmJsonBase::deleteTree(small);
    }

    // Getters over the top level.
    StringBuffer sb;
    int n = root->getNumMembers();
    for (int i = 0; i < n && i < 64; i++) {
        sb.clear();
        root->getNameAt(i, sb, log);
        sb.clear();
        root->getStringAt(i, sb);
        root->getTypeAt(i, log);
        _vmJsonValue *v = root->getValueAt(i);
        if (v && v->isArray()) {
            for (int k = 0; k < v->getArraySize() && k < 16; k++) {
                sb.clear();
                v->getStringAtArrayIndex(k, sb);
                v->getTypeAt(k);
            }
        }
    }
    {
        _vmJsonVarTable vars;
        vars.insertVar("a", "1\"x");
        vars.insertVar("n", "");
        StringBuffer subs;
        emitObj(root, subs, true, true, true, &vars);
    }

    // A path and a member name from the first bytes of the input.
    if (size > 1) {
        size_t plen = data[0] % 48;
        if (plen > size - 1)
            plen = size - 1;
        char path[64];
        memcpy(path, data + 1, plen);
        path[plen] = 0;
        char delim = (data[0] & 0x40) ? '/' : '.';
        root->navigateTo_b(path, delim, false, 0, 0, 1, 2, 3, log);
        root->navigateTo_b(path, delim, false, 0, 1, 1, 2, 3, log);
        root->navigateTo_b(path, delim, true, data[0] % 3, 0, 1, 2, 3, log);
        StringBuffer name;
        name.appendN(path, (unsigned)strnlen(path, plen));
        _vmWeakPtr *w = root->findObjectWithMember(name);
        if (w)
            w->decRefCount();
        root->navigateTo_b(path, delim, false, 0, 2, 1, 2, 3, log);
        StringBuffer after;
        emitObj(root, after, true, true);
    }

    _vmJsonBase::deleteTree(doc);
    return 0;
}
