// Ordered parameter sets; see ParamSet.h.
#include "foundation/ParamSet.h"

#include <algorithm>
#include <new>
#include <string.h>

#include "encoding/UrlEncode.h"
#include "foundation/LogBase.h"
#include "foundation/StringBuffer.h"
#include "foundation/StringHelpers.h"
#include "foundation/StringPair.h"

namespace velmora {

_vmParamSet::_vmParamSet()
{
    // The array owns the pairs, so removing them all frees them as well.
    m_pairs.setOwnsObjects(true);
}

_vmParamSet::~_vmParamSet()
{
    m_pairs.removeAllObjects();
}

_vmParamSet *_vmParamSet::createNewObject()
{
    return new (std::nothrow) _vmParamSet();
}

StringPair *_vmParamSet::pairAt(int i) const
{
    return static_cast<StringPair *>(m_pairs.elementAt(i));
}

// Appends a pair. Without allowDuplicates, all pairs of that name are removed first, so the new
// one goes to the end and not to the old place: a=1, b=2 with a=3 added becomes b=2, a=3.
bool _vmParamSet::addParam(const char *name, const char *value, bool allowDuplicates)
{
    if (!name)
        return false;
    if (!allowDuplicates)
        removeParam(name, true);
    StringPair *p = StringPair::createNewObject2(name, value);
    if (!p)
        return false;
    if (!m_pairs.appendPtr(p)) {
        // The array did not take the pair, so it still belongs to this method.
        delete p;
        return false;
    }
    return true;
}

// Index of the first pair with exactly this name, case included, or -1. With duplicates, getParam
// therefore answers the earliest one.
int _vmParamSet::hasParam(const char *name) const
{
    if (!name)
        return -1;
    int n = m_pairs.getSize();
    for (int i = 0; i < n; i++) {
        StringPair *p = pairAt(i);
        if (p && strcmp(p->getKey(), name) == 0)
            return i;
    }
    return -1;
}

bool _vmParamSet::getParam(const char *name, StringBuffer &out) const
{
    int i = hasParam(name);
    if (i < 0)
        return false;
    // Appends to out without clearing it, as getParamByIndex does with both its buffers.
    return out.append(pairAt(i)->getValue());
}

bool _vmParamSet::getParamByIndex(int i, StringBuffer &name, StringBuffer &value) const
{
    StringPair *p = pairAt(i);
    if (!p)
        return false;
    name.append(p->getKey());
    value.append(p->getValue());
    return true;
}

// Returns true even when no pair matched; only a null name gives false.
bool _vmParamSet::removeParam(const char *name, bool all)
{
    if (!name)
        return false;
    for (int i = 0; i < m_pairs.getSize();) {
        StringPair *p = pairAt(i);
        if (p && strcmp(p->getKey(), name) == 0) {
            VelmoraObject::deleteObject(m_pairs.removeAt(i));
            if (!all)
                break;
            // The next pair has moved into slot i, so i must not advance, or the second of two
            // adjacent matches would be skipped.
            continue;
        }
        i++;
    }
    return true;
}

void _vmParamSet::clearAllParams()
{
    m_pairs.removeAllObjects();
}

// Pairs are applied in order, each to the result of the ones before: with a=b and then b=c, the
// text "a" ends as "c". Reordering the set can thus change the outcome. Empty names are skipped,
// as they give nothing to search for.
bool _vmParamSet::substituteParams(StringBuffer &text) const
{
    int n = m_pairs.getSize();
    for (int i = 0; i < n; i++) {
        StringPair *p = pairAt(i);
        if (p && p->getKey()[0])
            text.replaceAllOccurances(p->getKey(), p->getValue());
    }
    return true;
}

// The arguments point to array slots, each holding a StringPair pointer, hence the double
// indirection. Mode 10 sorts names ascending, 11 descending; other modes treat all pairs as equal.
int _vmParamSet::qsortCompare(int mode, const void *a, const void *b)
{
    if (!a || !b)
        return 0;
    const StringPair *pa = *(StringPair *const *)a;
    const StringPair *pb = *(StringPair *const *)b;
    if (!pa || !pb)
        return 0;
    if (mode == 10)
        return vmStrCmp(pa->getKey(), pb->getKey());
    if (mode == 11)
        return vmStrCmp(pb->getKey(), pa->getKey());
    return 0;
}

// Sorts a temporary array of the pointers, then writes them back. If that array cannot be
// allocated, the order stays as it was.
void _vmParamSet::sortParams(bool ascending)
{
    int n = m_pairs.getSize();
    if (n < 2)
        return;
    StringPair **items = new (std::nothrow) StringPair *[(size_t)n];
    if (!items)
        return;
    for (int i = 0; i < n; i++)
        items[i] = pairAt(i);
    // Null slots sort last; pairs order by name, then value.
    auto less = [ascending](const StringPair *x, const StringPair *y) {
        if (!x || !y)
            return x != nullptr && y == nullptr;
        int c = vmStrCmp(x->getKey(), y->getKey());
        if (c == 0)
            c = vmStrCmp(x->getValue(), y->getValue());
        // Descending tests c > 0 instead of negating the ascending result: equal pairs must
        // compare false both ways, as std::stable_sort requires.
        return ascending ? c < 0 : c > 0;
    };
    std::stable_sort(items, items + n, less);
    for (int i = 0; i < n; i++)
        m_pairs.setAt(i, items[i]);
    delete[] items;
}

bool _vmParamSet::copyFrom(const _vmParamSet &other)
{
    // Clearing first would empty the source as well if both were the same set.
    if (&other == this)
        return true;
    clearAllParams();
    int n = other.m_pairs.getSize();
    for (int i = 0; i < n; i++) {
        StringPair *p = other.pairAt(i);
        // Duplicates are allowed so that repeated names arrive complete and in order.
        if (p && !addParam(p->getKey(), p->getValue(), true))
            return false;
    }
    return true;
}

// Adds the query's fields to the pairs already present. Splitting at '&' and '=' comes before
// decoding, so an encoded %26 or %3D stays part of its name or value. "a=1&&=x&b&c=d=e" gives a=1,
// b with an empty value and c="d=e": empty fields and fields without a name are skipped, and only
// the first '=' divides.
bool _vmParamSet::loadUrlQueryParamString(const StringBuffer &query, bool lowercaseNames, LogBase &log)
{
    ExtPtrArraySb fields;
    fields.setOwnsObjects(true);
    if (!query.split(fields, '&', true, true)) {
        log.LogError("Out of memory splitting the query string.");
        return false;
    }
    int n = fields.getSize();
    for (int i = 0; i < n; i++) {
        StringBuffer *f = fields.sbAt(i);
        if (!f || f->getSize() == 0)
            continue;
        const char *s = f->getString();
        const char *eq = strchr(s, '=');
        if (eq == s)
            continue;
        StringBuffer name, value;
        if (eq) {
            name.appendN(s, (unsigned)(eq - s));
            value.append(eq + 1);
        } else {
            name.append(s);
        }
        if (!_vmUrlEncode::urlDecodeSb(name) || !_vmUrlEncode::urlDecodeSb(value))
            return false;
        if (lowercaseNames) {
            // ASCII letters only: a decoded name may be UTF-8, whose bytes must stay intact.
            StringBuffer lowered;
            const char *c = name.getString();
            // Adding 32 maps 'A' (65) to 'a' (97). Bytes of multi-byte UTF-8 characters lie
            // outside A to Z and are copied unchanged.
            for (unsigned k = 0; k < name.getSize(); k++)
                lowered.appendChar(c[k] >= 'A' && c[k] <= 'Z' ? (char)(c[k] + 32) : c[k]);
            name.takeSb(lowered);
        }
        if (!addParam(name.getString(), value.getString(), true)) {
            log.LogError("Out of memory adding a query parameter.");
            return false;
        }
    }
    return true;
}

} // namespace velmora
