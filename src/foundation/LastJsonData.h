// The JSON object behind a log's last-JSON data (the facts of the current call that the
// application reads as LastJsonData).
//
// INTERIM: the JSON subsystem's document object replaces InterimJsonObject. Until then this
// small reference-counted object offers exactly the calls the log makes, with the same
// names and meaning: create, the path indexes I/J/K, updateString/updateInt/updateBool at a
// path (creating objects and arrays on the way), emitToSb, Clone, cloneJsonTo and Clear.
// To switch, make LastJsonObject name the real class and delete InterimJsonObject.
//
// Paths: member names separated by ".", each bare (up to ".", "[" or the end) or in double
// quotes; array steps "[n]", "[i]", "[j]", "[k]" (the object's I, J, K) or "[]" / "[*]",
// which append. Writing to an index past the end appends one element. A step that meets a
// value of another kind replaces it. Output is compact JSON (RFC 8259) in insertion order;
// text is taken as UTF-8 and escaped on output.
#pragma once

#include "foundation/RefCountedObject.h"

namespace velmora {

class StringBuffer;
class LogBase;

class InterimJsonObject : public RefCountedObject {
public:
    // A new, empty object holding one reference, or null.
    static InterimJsonObject *createNewCls();
    ~InterimJsonObject() override;

    void put_I(int v) { m_i = v; }
    void put_J(int v) { m_j = v; }
    void put_K(int v) { m_k = v; }

    // Set the member at path; false for an empty or malformed path (logged).
    bool updateString(const char *path, const char *value, LogBase &log);
    bool updateInt(const char *path, int value, LogBase &log);
    bool updateBool(const char *path, bool value, LogBase &log);

    // Appends the JSON text ("{}" when empty).
    bool emitToSb(StringBuffer &out, LogBase &log);
    // A new object with the same content (one reference held by the caller), or null.
    InterimJsonObject *Clone();
    // Replaces dst's content with a copy of this object's.
    bool cloneJsonTo(InterimJsonObject &dst);
    void Clear();

    struct Node;

private:
    InterimJsonObject();
    bool update(const char *path, int kind, const char *s, long long n, LogBase &log);

    Node *m_root;
    int m_i, m_j, m_k;
};

// The type the log holds; becomes the JSON subsystem's object when it lands.
typedef InterimJsonObject LastJsonObject;

} // namespace velmora
