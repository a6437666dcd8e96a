// _vmParamSet: an ordered list of name/value text pairs (extra request headers, MIME
// content-type parameters, fields of a request to be signed, calendar parameters).
//
// Unlike _vmHashMap it keeps the order of insertion, may hold a name more than once, and can
// be sorted and loaded from a URL query string. Names compare exactly (byte for byte). The set
// owns its StringPairs. No lock: the owner serialises access.
//
// sortParams is stable and orders by name, then by value (byte order), so that the order of a
// signed request never depends on the sort's internals.
#pragma once

#include "foundation/ExtPtrArray.h"
#include "foundation/VelmoraObject.h"

namespace velmora {

class LogBase;
class StringBuffer;
class StringPair;

class _vmParamSet : public NonRefCountedObj, public VelmoraQSorter {
public:
    _vmParamSet();
    ~_vmParamSet() override;
    static _vmParamSet *createNewObject();

    // Without allowDuplicates every pair of that name is removed first; the new pair goes to
    // the end. False for a null name or on allocation failure.
    bool addParam(const char *name, const char *value, bool allowDuplicates);
    // Index of the first pair with that name; -1 when none (or for a null name).
    int hasParam(const char *name) const;
    // Appends the value of the first pair with that name; false when there is none.
    bool getParam(const char *name, StringBuffer &out) const;
    // Appends the name and value of pair i; false when i is out of range.
    bool getParamByIndex(int i, StringBuffer &name, StringBuffer &value) const;
    int getNumParams() const { return m_pairs.getSize(); }
    // Deletes the first pair of that name, or every one when all is set; false for null.
    bool removeParam(const char *name, bool all);
    void clearAllParams();
    // For each pair in order, every occurrence of its name in text becomes its value.
    bool substituteParams(StringBuffer &text) const;
    // Stable sort by name, then value; ascending or descending.
    void sortParams(bool ascending);
    // Mode 10 compares the names of the two slots (vmStrCmp, null as ""), mode 11 the opposite
    // way; 0 for other modes or a null pair.
    int qsortCompare(int mode, const void *a, const void *b) override;
    // Replaces this set by copies of other's pairs in order.
    bool copyFrom(const _vmParamSet &other);
    // Appends the parameters of a URL query string: fields split at "&" (not inside double
    // quotes or after a backslash), empty fields and fields starting with "=" skipped, name
    // and value percent-decoded ("+" is a space), names lowered when asked. False only when
    // a pair cannot be allocated (the pairs added before stay).
    bool loadUrlQueryParamString(const StringBuffer &query, bool lowercaseNames, LogBase &log);

private:
    StringPair *pairAt(int i) const;

    ExtPtrArray m_pairs;
};

} // namespace velmora
