// Small string containers: StringPair (a name and a value), IntStr (a number with a text) and
// StringConsumer (the callback base that receives strings one at a time).
//
// A StringPair owns its two byte strings, which are created lazily: a missing one reads as "".
// Not locked: the owner serialises access.
#pragma once

#include "foundation/StringBuffer.h"
#include "foundation/VelmoraObject.h"

namespace velmora {

class ExtPtrArray;

class StringConsumer {
public:
    virtual ~StringConsumer() {}
    virtual void consume(const char *s) { (void)s; }
};

class StringPair : public VelmoraObject {
public:
    StringPair();
    // The name and value buffers are created only for non-empty arguments.
    StringPair(const char *name, const char *value);
    ~StringPair() override;

    // Null when memory is exhausted (also when a non-empty argument could not be stored).
    static StringPair *createNewObject();
    static StringPair *createNewObject2(const char *name, const char *value);

    const char *getKey() const { return m_name ? m_name->getString() : ""; }
    const char *getValue() const { return m_value ? m_value->getString() : ""; }
    // The buffer, created empty on first use; null only when that creation fails.
    StringBuffer *getKeyBuf();
    StringBuffer *getValueBuf();
    // An existing value buffer takes v; without one a buffer is created only for a non-empty v.
    bool replaceValue(const char *v);

    // Clears out; for the first pair (null slots skipped) whose name equals name byte for byte
    // (a pair without a name has the name ""), appends its value to out and returns true.
    static bool findInExtPtrArray(ExtPtrArray &pairs, const char *name, StringBuffer &out);

    long long heapUsage() const override;

private:
    StringBuffer *m_name;
    StringBuffer *m_value;
};

class IntStr : public NonRefCountedObj {
public:
    IntStr() : m_value(0) {}
    ~IntStr() override {}
    int m_value;
    StringBuffer m_str;
};

} // namespace velmora
