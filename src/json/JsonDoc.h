// The JSON document model: a document (_vmJsonDoc) owning a root object and the JSON text it
// was loaded from; objects (_vmJsonObject) with an ordered member list; members
// (_vmJsonMember) made of a name and a value; values (_vmJsonValue) holding a primitive
// (string, number, true, false, null or any bare token), an array of elements, or an object.
//
// Text stays in its JSON-encoded form. Names and string/primitive values are stored exactly
// as written between the quotes (or as the bare token) in JSON text, escapes included; they
// are decoded only when read through getValueUtf8 / getNameUtf8, and the emitter writes them
// unchanged. Writers storing application text escape it first (_vmJsonText::escape).
//
// Text parsed from a whole document stays in place: a node records an offset and a length
// into the document's kept copy of the text (form 0, "location"). Text set later is copied
// into the node: inline when short (up to 15 bytes for values, 8 bytes for names),
// else into a heap block.
//
// Ownership: the document owns its root; an object owns its members; a member owns its
// value; a value owns its heap text, its elements or its object. Array elements are values
// (primitives, nested arrays) and objects (which stand in an array directly). Deleting a node
// deletes everything under it, without recursion, so trees of any depth can be freed.
//
// Weak references: API objects never keep node pointers across calls; they keep a counted
// reference to the node's _vmWeakPtr cell, created on the first request (getWeakPtr and the
// other cell getters, each returning one added reference that the caller releases with
// decRefCount). A dying object or value node clears its cell's pointer and drops its own
// reference, so a holder's lockPointer() then gives null.
//
// JSON type codes: 1 string, 2 number, 3 object, 4 array, 5 boolean, 6 null, -1 no node.
//
// Locks: the nodes have none. A document is used by one thread at a time (the API objects
// serialise through their own locks and the cells' locks); only the building of a deferred
// object, which readers do, takes the document's lock.
#pragma once

#include <stdint.h>
#include <string.h>

#include <atomic>
#include <mutex>

#include "foundation/DataBuffer.h"
#include "foundation/StringBuffer.h"
#include "foundation/VelmoraObject.h"
#include "json/JsonNodeAlloc.h"

namespace velmora {

class LogBase;
class _vmWeakPtr;
class _vmJsonDoc;
class _vmJsonObject;
class _vmJsonMember;
class _vmJsonValue;
class _vmJsonBase;
struct _vmJsonEmitParams;
class _vmJsonVarLookup;

// A location of encoded text inside a document's kept text.
struct _vmJsonLoc {
    uint32_t offset;
    uint32_t length;
};

// A growable, non-owning array of node pointers (the member list of an object, the element
// list of an array). Its owner deletes the nodes. 16 bytes, so that it fits inside a value.
// Capacity grows by doubling and stays below 2^28 entries; the top three bits of the
// capacity field hold the allocation class of the pointer array (JsonNodeAlloc.h).
struct _vmJsonNodeList {
    static const uint32_t kCapMask = 0x1FFFFFFF;
    static const uint32_t kMaxEntries = 0x10000000;

    _vmJsonBase **items;
    uint32_t count;
    uint32_t capCls;

    void init() { items = nullptr; count = 0; capCls = 0; }
    uint32_t size() const { return count; }
    uint32_t capacity() const { return capCls & kCapMask; }
    unsigned allocClass() const { return capCls >> 29; }
    _vmJsonBase *at(int i) const { return (i >= 0 && (uint32_t)i < count) ? items[i] : nullptr; }
    bool append(_vmJsonBase *n)
    {
        if (count == capacity() && !grow())
            return false;
        items[count++] = n;
        return true;
    }
    // Before position i when 0 <= i < count, appended otherwise.
    bool insertAt(int i, _vmJsonBase *n);
    // Removes entry i and returns it (not deleted); null out of range.
    _vmJsonBase *removeAt(int i);
    // Moves entry `from` to position `to` (negative: the last position).
    bool move(int from, int to);
    bool swap(int i, int j);
    // Frees the pointer array (the nodes are not touched).
    void freeItems()
    {
        _vmJsonNodeAlloc::freeBlock(items, allocClass());
        init();
    }
    void freeItems(_vmJsonFreeBatch &batch)
    {
        batch.freeBlock(items, allocClass());
        init();
    }
    bool grow();
    // Appends n pointers; the array is carved from the region when it has none yet and a
    // region is given (the parser's exact-size lists).
    bool appendMany(_vmJsonBase *const *src, uint32_t n, _vmJsonRegion *region);
};

class _vmJsonBase : public VelmoraObject {
public:
    enum { kObject = 1, kMember = 2, kValue = 3, kDoc = 4 };

    // Nodes made with new come from the general heap; the parser carves its nodes from its
    // region and records their allocation class (setAllocClass). delete frees by the class
    // that the destructor leaves behind.
    static void *operator new(size_t n) noexcept;
    static void operator delete(void *p) noexcept;

    uint8_t nodeType() const { return m_nodeType & kTypeMask; }
    // True while the node has a weak-reference cell.
    bool hasCell() const { return (m_nodeType & kHasCell) != 0; }
    _vmJsonDoc *getDoc() const { return m_doc; }

    // The cell of an object or value node (+1 reference); null for other nodes or null.
    static _vmWeakPtr *pBaseToWeakPtr(_vmJsonBase *node);
    // "string", "number", "object", "array", "bool", "null", else "unknown".
    static const char *getValueType(int typeCode);

    // Deletes a node with everything under it, iteratively (null is ignored).
    static void deleteTree(_vmJsonBase *node);

protected:
    _vmJsonBase(uint8_t type, _vmJsonDoc *doc)
        : m_nodeType(type), m_form(0), m_flag(0), m_small(0), m_doc(doc) {}
    // A node the parser carves: its allocation class, form and flag set as it is built (no
    // read-modify-write of the class byte afterwards).
    _vmJsonBase(uint8_t type, unsigned cls, uint8_t form, uint8_t flag, _vmJsonDoc *doc)
        : m_nodeType((uint8_t)(type | ((cls << kClassShift) & kClassMask))), m_form(form), m_flag(flag), m_small(0),
          m_doc(doc)
    {
    }
    ~_vmJsonBase() override;

    static const uint8_t kTypeMask = 0x0F;
    static const uint8_t kClassShift = 4;
    static const uint8_t kClassMask = 0x70;
    static const uint8_t kHasCell = 0x80;
    unsigned allocClass() const { return (m_nodeType & kClassMask) >> kClassShift; }
    void setAllocClass(unsigned cls) { m_nodeType = (uint8_t)((m_nodeType & ~kClassMask) | ((cls << kClassShift) & kClassMask)); }
    // The node's weak-reference cell with one reference added for the caller, created on the
    // first request; null when memory runs out. Cells are kept in a process-wide table rather
    // than in the nodes: few nodes ever get one, and every node is smaller for it.
    _vmWeakPtr *acquireCell();
    // A dying node: clears its cell's pointer and drops the node's reference on it.
    void releaseCell();

    // Moves the nodes this node owns onto the chain of nodes to delete and forgets them, so
    // that its destructor has nothing left to descend into.
    void detachChildren(_vmJsonBase *&chain, _vmJsonFreeBatch *batch = nullptr);
    // Deletes the nodes owned by this node without recursion (used by the destructors).
    // With skipOwner set, nodes and lists in the chunks of that document's arena are passed
    // over (the document drops those chunks whole afterwards).
    void deleteChildren(const _vmJsonDoc *skipOwner = nullptr);
    // Every change of a node, and a cell on a carved node, calls this first: the document's
    // tree is then no longer as its parse left it, so its arena's chunks are given back and
    // the tree will be freed node by node.
    inline void noteEdit() const;
    // The walk that deleteChildren frees subtrees with (JsonDoc.cpp). A frame is one node
    // list being walked: its entries, the next one to visit, and the class of the list's own
    // block (freed after the last entry), kNoBlock for an array that is not a list's.
    static const unsigned kNoBlock = 0xFF;
    struct FreeFrame {
        _vmJsonBase **items;
        uint32_t next;
        uint32_t count;
        unsigned cls;
    };
    static void freeSubtrees(_vmJsonBase **items, uint32_t count, unsigned listCls, _vmJsonFreeBatch &batch,
                             _vmJsonBase *&rest);
    static void queueUnvisited(const FreeFrame &f, _vmJsonBase *&chain, _vmJsonFreeBatch &batch);
    // Releases what a node whose children are detached still holds (cell, heap text) and
    // frees its block, without running its destructor chain.
    static void destroyDetached(_vmJsonBase *n, _vmJsonFreeBatch &batch);

    uint8_t m_nodeType;  // node type (low bits), allocation class and kHasCell
    uint8_t m_form;   // member: name form; value: content form
    uint8_t m_flag;   // object: has member list; value: is string
    uint8_t m_small;  // value: length of inline text; object: set while deferred
    union {
        _vmJsonDoc *m_doc;         // the document whose kept text locations refer to
        _vmJsonBase *m_nextDead;   // while queued for deletion
    };

    friend class _vmJsonDoc;
    friend class _vmJsonObject;
    friend class _vmJsonMember;
    friend class _vmJsonValue;
    friend class _vmJsonParser;
    friend class _vmJsonEmitter;
};

class _vmJsonObject : public _vmJsonBase {
public:
    static _vmJsonObject *createNewObject(_vmJsonDoc *doc);
    ~_vmJsonObject() override;

    bool hasMemberList() const
    {
        expand();
        return m_flag != 0;
    }
    // The member list (entries are _vmJsonMember nodes); null while the object has none.
    // The mutable list counts as an edit (noteEdit).
    _vmJsonNodeList *getMemberList()
    {
        expand();
        noteEdit();
        return m_flag ? &m_members : nullptr;
    }
    const _vmJsonNodeList *getMemberList() const
    {
        expand();
        return m_flag ? &m_members : nullptr;
    }
    int getNumMembers() const
    {
        expand();
        return m_flag ? (int)m_members.count : 0;
    }

    // Deferred objects. A whole-document parse of a large text builds the root and the
    // containers right under it; an object nested deeper is only read past, and records
    // where its text lies (from just after its "{" to just after the bracket that closes it,
    // or to the end of a truncated text). It is built from that text, exactly as the parse
    // would have built it, the first time anything reads or changes its members: every
    // member access goes through expand() first. So a large document costs little more than
    // its text until it is walked. Building takes the document's lock, so readers on two
    // threads may meet one deferred object. Freeing one needs nothing: until built it holds
    // no members.
    void expand() const
    {
        if (__atomic_load_n(&m_small, __ATOMIC_ACQUIRE))
            expandSlow();
    }
    bool isDeferred() const { return __atomic_load_n(&m_small, __ATOMIC_ACQUIRE) != 0; }
    // The member / its value at position i, null out of range (inline: a walk calls them for
    // every member).
    inline _vmJsonMember *getMemberAt(int i) const;
    inline _vmJsonValue *getValueAt(int i) const;
    _vmJsonObject *getJsonObjectAt(int i) const;
    _vmJsonBase *getBaseAt(int i, bool raw) const;
    _vmWeakPtr *getObjectAt(int i);
    _vmWeakPtr *getArrayAt(int i);
    _vmWeakPtr *getWeakPtr();
    _vmWeakPtr *getRootObject();
    int getIndexOf(const StringBuffer &name) const;
    int getIndexOf(const char *name, unsigned n) const;
    bool getMemberValue(const char *name, StringBuffer &out, LogBase &log) const;
    bool getNameAt(int i, StringBuffer &out, LogBase &log) const;
    bool getStringAt(int i, StringBuffer &out) const;
    // The value of member i read as an int (_vmJsonValue::getIntValue); false without one.
    bool getIntAt(int i, int &out) const;
    int getTypeAt(int i, LogBase &log) const;

    bool insertMember(int i, _vmJsonMember *m, LogBase *log);
    bool insertPrimitiveAt(int i, const StringBuffer &name, const StringBuffer &text, bool isString, LogBase &log);
    bool insertArrayAt(int i, const StringBuffer &name);
    bool insertObjectAt(int i, const StringBuffer &name, LogBase &log);
    bool removeMemberAt(int i);
    bool moveMember(int from, int to);
    bool swap(int i, int j);
    bool checkCreateMembersArray();
    bool clearAndRecreateMembers();
    _vmWeakPtr *findObjectWithMember(const StringBuffer &name);
    void logMembers(LogBase &log) const;

    // The name index of a large object (JsonMemberIndex.cpp): built by the first lookup in an
    // object of kIndexMin members or more, extended as members are appended, and dropped by
    // every other change of the member list. Whoever changes a member's name in place calls
    // dropNameIndex.
    static const int kIndexMin = 32;
    void dropNameIndex()
    {
        if (m_form & kHasNameIndex)
            dropNameIndexSlow();
    }

    // Paths (JsonPath.cpp).
    _vmJsonBase *navigateTo_b(const char *path, char delimiter, bool create, int createKind, int operation,
                              int i, int j, int k, LogBase &log);
    // Emitting (JsonEmitter.cpp).
    bool emitJsonObject(StringBuffer &out, _vmJsonEmitParams &p);

private:
    explicit _vmJsonObject(_vmJsonDoc *doc) : _vmJsonBase(kObject, doc)
    {
        m_members.init();
        m_deferred.offset = 0;
        m_deferred.length = 0;
    }
    // An empty object carved by the parser (allocation class cls).
    _vmJsonObject(_vmJsonDoc *doc, unsigned cls) : _vmJsonBase(kObject, cls, 0, 0, doc)
    {
        m_members.init();
        m_deferred.offset = 0;
        m_deferred.length = 0;
    }
    static const uint8_t kHasNameIndex = 0x01;  // in m_form, which objects do not use otherwise
    // Builds a deferred object from its text (JsonParser.cpp); m_small (set: deferred) is
    // cleared once the members are in place.
    void expandSlow() const;
    void dropNameIndexSlow();
    // Position of the first member of that stored name through the index (building or
    // extending it); false when no index can be had (memory), the caller then scans.
    bool indexedLookup(const char *name, unsigned n, int &pos) const;
    _vmJsonNodeList m_members;
    _vmJsonLoc m_deferred;  // where a deferred object's text lies in the document's text

    friend class _vmJsonBase;
    friend class _vmJsonDoc;
    friend class _vmJsonMember;
    friend class _vmJsonValue;
    friend class _vmJsonParser;
    friend class _vmJsonEmitter;
    friend class _vmJsonPath;
};

class _vmJsonMember : public _vmJsonBase {
public:
    enum { kNameLoc = 0, kNameInline = 1, kNameHeap = 2 };

    static _vmJsonMember *createNewObject(_vmJsonDoc *doc);
    ~_vmJsonMember() override;

    bool setNameUtf8(const StringBuffer &name);
    bool setNameUtf8_p(const char *name, unsigned n);
    bool getNameUtf8(StringBuffer &out, LogBase &log) const;
    bool nameEquals(const StringBuffer &name) const;
    bool nameEquals(const char *name, unsigned n) const;
    bool getValueUtf8(StringBuffer &out) const;
    _vmJsonValue *getValue() const { return m_value; }
    // Replaces the value (the old one is deleted); the member takes ownership.
    void setValue(_vmJsonValue *v);
    // The stored (encoded) name: pointer and length; false when a located name is not
    // inside the kept text.
    inline bool getNameRaw(const char *&p, unsigned &n) const;

    static _vmJsonMember *newPrimitiveMember(_vmJsonDoc *doc, const StringBuffer &name, const StringBuffer &text,
                                             bool isString, LogBase &log);
    static _vmJsonMember *newArrayMember(_vmJsonDoc *doc, const StringBuffer &name);
    static _vmJsonMember *newObjectMember(_vmJsonDoc *doc, const StringBuffer &name, LogBase &log);

    bool emitNameUtf8(bool quoted, StringBuffer &out) const;
    bool emitJsonMember(StringBuffer &out, _vmJsonEmitParams &p, bool &omitted);

private:
    explicit _vmJsonMember(_vmJsonDoc *doc) : _vmJsonBase(kMember, doc), m_value(nullptr)
    {
        memset(&m_name, 0, sizeof(m_name));
        m_form = kNameInline;
    }
    // A member carved by the parser (allocation class cls) whose name lies at [offset,
    // offset + length) of the kept text; an empty name is an empty inline one.
    _vmJsonMember(_vmJsonDoc *doc, unsigned cls, uint32_t offset, uint32_t length)
        : _vmJsonBase(kMember, cls, length ? (uint8_t)kNameLoc : (uint8_t)kNameInline, 0, doc), m_value(nullptr)
    {
        m_name.loc.offset = length ? offset : 0;
        m_name.loc.length = length;
    }
    void freeName();
    // A heap name is one block: its length (4 bytes), the bytes, a zero. Names of up to 8
    // bytes without a zero byte are inline (zero-padded), so a member is 40 bytes.
    static const unsigned kInlineName = 8;
    union {
        _vmJsonLoc loc;
        char inl[kInlineName];
        char *heap;
    } m_name;
    _vmJsonValue *m_value;

    friend class _vmJsonBase;
    friend class _vmJsonDoc;
    friend class _vmJsonObject;
    friend class _vmJsonValue;
    friend class _vmJsonParser;
    friend class _vmJsonEmitter;
    friend class _vmJsonPath;
};

class _vmJsonValue : public _vmJsonBase {
public:
    enum { kLoc = 0, kInline = 1, kHeap = 2, kArray = 3, kObject = 4 };

    static _vmJsonValue *createNewObject(_vmJsonDoc *doc, bool isString);
    ~_vmJsonValue() override;

    bool isValidValue() const
    {
        if (liveValue())
            return true;
        reportBadValue();
        return false;
    }
    uint8_t getForm() const { return m_form; }
    bool isString() const { return m_flag != 0; }
    bool isArray() const { return m_form == kArray; }
    bool isObject() const { return m_form == kObject; }
    _vmJsonObject *getObject() const { return m_form == kObject ? m_content.obj : nullptr; }
    // The mutable list counts as an edit (noteEdit).
    _vmJsonNodeList *getElements()
    {
        noteEdit();
        return m_form == kArray ? &m_content.list : nullptr;
    }
    const _vmJsonNodeList *getElements() const { return m_form == kArray ? &m_content.list : nullptr; }

    bool setValueUtf8(const StringBuffer &text, bool isString, LogBase &log);
    bool setValueUtf8_p(const char *text, unsigned len, bool isString, LogBase &log);
    void clearJsonValue();
    bool getValueUtf8(StringBuffer &out) const;
    // The value read as an int: a number (bare text in JSON number form) gives its value
    // truncated toward zero (_vmJsonText::numberToInt); any other value gives the leading
    // decimal integer of its text (StringBuffer::intValue), so strings, true, false and
    // containers read as they always have. False (out 0) when the value cannot be read.
    bool getIntValue(int &out) const;
    // The stored (encoded) text of a primitive: pointer and length; false for a container
    // or when a located text is not inside the kept text.
    inline bool getTextRaw(const char *&p, unsigned &n) const;
    int getType() const;
    _vmWeakPtr *getMyself();
    _vmWeakPtr *getMyObject(LogBase &log);
    // Turns the value into an empty array (form 3) or into a value holding the given object
    // (form 4, taking ownership; null creates a new empty object). False when memory runs out.
    bool setToEmptyArray();
    bool setToObject(_vmJsonObject *obj);

    // The number of elements, 0 for a value that is no array (inline, as getElementAt).
    int getArraySize() const
    {
        if (!isValidValue() || m_form != kArray)
            return 0;
        return (int)m_content.list.count;
    }
    bool ensureArray();
    bool addAt(int i, _vmJsonBase *node);
    bool addAtArrayIndex(int i, const StringBuffer &text, bool isString, LogBase &log);
    bool addObjectAtArrayIndex(int i);
    bool addArrayAtArrayIndex(int i, LogBase &log);
    bool setAtArrayIndex(int i, const StringBuffer &text, bool isString, LogBase &log);
    bool delAtArrayIndex(int i);
    bool clearArray();
    bool swapArrayElements(int i, int j);
    // Element i (a value or an object), null out of range or for a value that is no array.
    _vmJsonBase *getElementAt(int i) const
    {
        if (!isValidValue() || m_form != kArray)
            return nullptr;
        return m_content.list.at(i);
    }
    _vmWeakPtr *getObjectAtArrayIndex(int i);
    _vmWeakPtr *getArrayAtArrayIndex(int i);
    bool getStringAtArrayIndex(int i, StringBuffer &out) const;
    // Element i read as an int (getIntValue; an object element reads as its text does, 0).
    bool getIntAtArrayIndex(int i, int &out) const;
    int getTypeAt(int i) const;
    _vmWeakPtr *findObjectWithMember(const StringBuffer &name);
    // Parser (JsonParser.cpp).
    bool loadJsonObject(DataBuffer &text, LogBase &log);
    // Paths (JsonPath.cpp).
    _vmJsonBase *navigateTo_ba(const char *path, char delimiter, bool create, int createKind, int operation,
                               int i, int j, int k, LogBase &log);
    // Emitting (JsonEmitter.cpp).
    bool emitJsonValue(StringBuffer &out, _vmJsonEmitParams &p, bool &empty);
    static bool emitJsonArray(_vmJsonNodeList &elements, StringBuffer &out, _vmJsonEmitParams &p);

private:
    _vmJsonValue(_vmJsonDoc *doc, bool isString) : _vmJsonBase(kValue, doc)
    {
        memset(&m_content, 0, sizeof(m_content));
        m_form = kInline;
        m_flag = isString ? 1 : 0;
    }
    // A primitive carved by the parser (allocation class cls) whose text lies at [offset,
    // offset + length) of the kept text; an empty text is an empty inline one.
    _vmJsonValue(_vmJsonDoc *doc, unsigned cls, bool isString, uint32_t offset, uint32_t length)
        : _vmJsonBase(kValue, cls, length ? (uint8_t)kLoc : (uint8_t)kInline, isString ? 1 : 0, doc)
    {
        m_content.list.init();
        m_content.loc.offset = length ? offset : 0;
        m_content.loc.length = length;
    }
    // A container value carved by the parser: an empty array (isArray), else a value whose
    // object the parser sets next.
    _vmJsonValue(_vmJsonDoc *doc, unsigned cls, bool isArray)
        : _vmJsonBase(kValue, cls, isArray ? (uint8_t)kArray : (uint8_t)kInline, 0, doc)
    {
        m_content.list.init();
    }
    static void reportBadValue();
    // A value node not yet deleted: the object magic is the value's validity mark (a value
    // carries no magic of its own, which keeps it at 40 bytes), and the node must still be
    // a value (a reused block may hold another kind of node).
    bool liveValue() const { return m_objMagic == kMagic && (m_nodeType & kTypeMask) == kValue; }
    // Stores n bytes as inline or heap text (the old content must have been released).
    bool storeText(const char *text, unsigned n);

    union {
        _vmJsonLoc loc;
        char inl[16];
        struct {
            char *p;
            uint32_t len;
        } heap;
        _vmJsonNodeList list;
        _vmJsonObject *obj;
    } m_content;

    friend class _vmJsonBase;
    friend class _vmJsonDoc;
    friend class _vmJsonObject;
    friend class _vmJsonMember;
    friend class _vmJsonParser;
    friend class _vmJsonEmitter;
    friend class _vmJsonPath;
};

class _vmJsonDoc : public _vmJsonBase {
public:
    static _vmJsonDoc *createNewObject();
    ~_vmJsonDoc() override;

    // Objects opened with this many containers open (the root, one container under it) are
    // deferred by a whole-document parse of a text of kDeferMinText bytes or more. Deferring
    // trades a second reading of what is used for the memory of what is not: worth it where
    // the tree would be large; smaller documents are built at once.
    static const uint32_t kDeferDepth = 2;
    static const uint32_t kDeferMinText = 8u << 20;

    _vmJsonObject *getRoot() const { return m_root; }
    const DataBuffer &getText() const { return m_text; }
    bool initEmpty();
    // The located bytes, unchanged / with escapes decoded; false when the location does not
    // lie inside the kept text.
    bool getStringEncoded(const _vmJsonLoc &loc, StringBuffer &out) const;
    bool getStringDecoded(const _vmJsonLoc &loc, StringBuffer &out) const;
    // Pointer to the located bytes; null when the location is not inside the kept text.
    const char *locPtr(const _vmJsonLoc &loc) const
    {
        uint64_t end = (uint64_t)loc.offset + loc.length;
        if (end > m_text.getSize())
            return nullptr;
        const unsigned char *d = m_text.getData2();
        if (!d)
            return loc.length == 0 ? "" : nullptr;
        return reinterpret_cast<const char *>(d) + loc.offset;
    }

    // Parses JSON text (JsonParser.cpp). With target null the whole document is loaded
    // (the root replaced; takeText moves the bytes of `text` into the document instead of
    // copying them; names and values stay located in the kept text). With a target the
    // members parsed are appended to it, their texts copied, and `text` is left unchanged.
    //
    // The reader is forgiving: it skips what it does not expect and accepts any bytes (see
    // JsonParser.cpp for exactly what it makes of malformed text). It fails (false, reason
    // logged) when memory runs out, and when the text ends before the root object is closed
    // (cut off inside a string, a name, a bare token or a container): the tree built so far
    // is kept and stays consistent in both cases. parseJsonDocEx reports the truncation
    // through `truncated` instead and returns false only when memory runs out.
    bool parseJsonDoc(DataBuffer &text, bool takeText, _vmJsonObject *target, LogBase &log);
    bool parseJsonDocEx(DataBuffer &text, bool takeText, _vmJsonObject *target, bool &truncated, LogBase &log);
    // Loads the text, an array, as the document {"name": text} without copying it: the
    // bytes move into the document. exact is set when the result is the one the wrapped
    // text would give and nothing was logged; otherwise (the text does not start with "[",
    // or it ends early) the document holds no root, `text` is given back unchanged, and the
    // caller parses the wrapped copy. False when memory runs out.
    bool parseArrayAsMember(DataBuffer &text, const char *name, bool &exact, LogBase &log);
    // True while freeing the tree would drop the arena's chunks whole (tests).
    bool holdsDroppableArena() const { return m_arenaHeld.load(std::memory_order_acquire) && m_arena.droppable(); }
    // Gives the arena's chunk references back (the first edit of the tree). Readers on two
    // threads may both get here (a cell, a name index): one of them gives them back.
    void dropArena()
    {
        if (m_arenaHeld.exchange(false, std::memory_order_acq_rel))
            releaseArena();
    }

private:
    _vmJsonDoc();
    // Frees the root with everything under it: while the tree is as its parse left it, by
    // freeing the nodes outside the arena and dropping the arena's chunks.
    void freeRoot();
    // Gives the arena's chunks back, the current chunk of the deferred objects' region first.
    void releaseArena();
    // After a whole parse: the arena is held when the parse carved anything, and the
    // deferred objects' region then keeps its chunks in the arena too.
    void keepArena();
    _vmJsonObject *m_root;
    DataBuffer m_text;
    _vmJsonArena m_arena;
    std::atomic<bool> m_arenaHeld;  // m_arena holds chunks of the current tree
    // Deferred objects are built under this lock, their nodes carved from m_more. While the
    // arena is held, m_more's chunks go to it too, so that the tree built later is dropped
    // whole like the rest.
    std::mutex m_moreLock;
    _vmJsonRegion m_more;

    friend class _vmJsonBase;
    friend class _vmJsonObject;
    friend class _vmJsonMember;
    friend class _vmJsonValue;
    friend class _vmJsonParser;
};

// Settings of one emission (JsonEmitter.h documents the layouts).
struct _vmJsonEmitParams {
    bool compact;     // one line without blanks; false: the indented layout
    bool crlf;        // indented layout line end: CR LF, else LF alone
    int depth;        // current nesting level of the indented layout
    bool substitute;  // replace {$name} placeholders in string values from `vars`
    bool omitEmpty;   // leave out members whose value is empty
    const _vmJsonVarLookup *vars;

    _vmJsonEmitParams() : compact(true), crlf(true), depth(0), substitute(false), omitEmpty(false), vars(nullptr) {}
};

inline void _vmJsonBase::noteEdit() const
{
    if (m_doc && m_doc->m_arenaHeld.load(std::memory_order_relaxed))
        m_doc->dropArena();
}

inline _vmJsonMember *_vmJsonObject::getMemberAt(int i) const
{
    expand();
    if (!m_flag)
        return nullptr;
    return static_cast<_vmJsonMember *>(m_members.at(i));
}

inline _vmJsonValue *_vmJsonObject::getValueAt(int i) const
{
    _vmJsonMember *m = getMemberAt(i);
    return m ? m->m_value : nullptr;
}

inline bool _vmJsonMember::getNameRaw(const char *&p, unsigned &n) const
{
    switch (m_form) {
    case kNameLoc:
        if (!m_doc)
            return false;
        p = m_doc->locPtr(m_name.loc);
        n = m_name.loc.length;
        return p != nullptr;
    case kNameHeap: {
        uint32_t len;
        memcpy(&len, m_name.heap, sizeof(len));
        p = m_name.heap + sizeof(len);
        n = len;
        return true;
    }
    default:
        p = m_name.inl;
        n = (unsigned)strnlen(m_name.inl, sizeof(m_name.inl));
        return true;
    }
}

inline bool _vmJsonValue::getTextRaw(const char *&p, unsigned &n) const
{
    switch (m_form) {
    case kLoc:
        if (!m_doc)
            return false;
        p = m_doc->locPtr(m_content.loc);
        n = m_content.loc.length;
        return p != nullptr;
    case kInline:
        p = m_content.inl;
        n = m_small;
        return true;
    case kHeap:
        p = m_content.heap.p;
        n = m_content.heap.len;
        return true;
    default:
        return false;
    }
}

// The reader finds string ends from the quote and backslash masks of 64-byte blocks, made
// with AVX2 where the processor has it and with SSE2 otherwise (the same results). The
// AVX2 kernel in use: jsonScanSelectAvx2(false) takes the other one (for tests and
// comparisons), true takes AVX2 back and is false without it. Only while no parse runs.
bool jsonScanUsesAvx2();
bool jsonScanSelectAvx2(bool on);

} // namespace velmora
