// ClsStringBuilder: the string builder object behind VmStringBuilder. The objects that take
// a builder (the hashtable's XML form, the string table's line loader, the secure string's
// AppendSb, the XML and JSON objects, the file-transfer clients) use only its text, an
// XString, which they read, append to or replace under the builder's lock.
//
// Only the text and a few plain operations are here so far; the builder's editing and
// encoding methods join this class.
#pragma once

#include "api/ClsBase.h"
#include "foundation/XString.h"

namespace velmora {

class ClsStringBuilder : public ClsBase {
public:
    ClsStringBuilder();
    ~ClsStringBuilder() override;
    // A new empty builder with one reference; null when memory runs out.
    static ClsStringBuilder *createNewCls();

    bool _toString(XString &out) override;

    // The text itself; callers take the builder's lock (CritSecExitor on the object) while
    // they use it.
    XString &text() { return m_str; }

    int get_Length();
    bool Append(XString &s);
    void Clear();
    void GetAsString(XString &out);
    bool SetString(XString &s);

private:
    XString m_str;
};

} // namespace velmora
