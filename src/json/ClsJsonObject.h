// ClsJsonObject: the JSON object of the library, an implementation object (ClsBase) standing
// on one object node of a shared document of the JSON model (JsonDoc.h). ClsJsonArray
// (ClsJsonArray.h) stands on one array value in the same way; both share _clsJsonMixin.
//
// Sharing: every object holds a counted reference on the document's weak-reference cell and
// one on the cell of its node. The document lives while any holder has a reference; the last
// holder deletes it (clearJson). A node removed from its document clears its cell, so every
// later call through an object standing on it fails cleanly (false, 0, -1, null, empty).
//
// Two kinds of operations:
//  - API methods (capitalised): take the object's lock for the whole call, clear the object's
//    log, open a log context named after the method and log "VelmoraVersion". Only the
//    loaders, emitters and ArrayOf log "Success." / "Failed.".
//  - internal operations (lower case: loadJson, emitToSb, sbOfPathUtf8, updateString, ...)
//    used by the rest of the library: they take the same locks, but report into the log
//    the caller passes and neither clear the object's log nor open a frame there.
//
// Lock order: the object's lock, then the document cell, then the node cell; every use of a
// node holds its document's cell lock, so the objects of one document take turns on its tree.
// Copies between two objects take both objects' locks and both document cells, each pair in
// one global (address) order, so two threads copying in opposite directions cannot deadlock.
//
// Text: names and strings are kept JSON-encoded in the model. Every name and string the
// application gives is escaped before it is stored (names too, so that a name with a quote
// or a control byte still gives valid JSON); bare path names are escaped the same way before
// they are compared, so that a member made through a path is found through the same path.
// Number texts are checked against the JSON number grammar (RFC 8259 section 6) and refused
// when they do not match. Readers decode.
//
// Texts of the string-builder and binary-data objects of the API are passed as their
// content: an XString for a string builder, a DataBuffer for binary data.
//
// Nothing here throws; allocation failures give false or null.
#pragma once

#include <stdint.h>

#include "api/ClsBase.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/StringBuffer.h"
#include "foundation/VelmoraCritSec.h"
#include "foundation/XString.h"

namespace velmora {

class ClsBinData;

class _vmWeakPtr;
class _vmJsonDoc;
class _vmJsonObject;
class _vmJsonValue;
class _vmJsonBase;
class _vmHashMap;
class ExtPtrArraySb;
class VelmoraSysTime;
class ClsJsonArray;

// The references a JSON object or array object holds on its document and its node.
class _clsJsonMixin {
public:
    _clsJsonMixin();
    virtual ~_clsJsonMixin();

    // Releases the node reference, then the document reference; the holder that releases the
    // last reference deletes the document with its whole tree. Afterwards the object is as new.
    void clearJson();
    // Lock the document cell, then the node cell, and return the node (an object node / an
    // array value), or null when there is no node reference or the node has been deleted
    // (nothing is then left locked). Holding the document's lock while a node is used keeps
    // every object of one document from working on its tree at the same time.
    _vmJsonObject *lockJsonObject();
    void unlockJsonObject();
    _vmJsonValue *lockJsonValue();
    void unlockJsonValue();
    _vmJsonDoc *lockJsonDoc();
    void unlockJsonDoc();
    // Exchanges both references and the kind flag (nothing for other == this).
    void swapInternals(_clsJsonMixin &other);

    bool hasDocRef() const { return m_docRef != nullptr; }
    bool hasNodeRef() const { return m_nodeRef != nullptr; }
    // True when both stand in one document.
    bool sharesDocWith(const _clsJsonMixin &other) const { return m_docRef && m_docRef == other.m_docRef; }
    // Takes one more reference on other's document cell and adopts nodeCell (a reference the
    // caller hands over) as this object's node. Anything held before is released first.
    void adoptShared(const _clsJsonMixin &other, _vmWeakPtr *nodeCell);

protected:
    // A new empty document without root, with its cell (count 1) as this object's document
    // reference; false when memory runs out.
    bool createDocAndCell();
    // Replaces the node reference with the given cell reference (taken over).
    void setNodeRef(_vmWeakPtr *cell);
    _vmJsonBase *lockNode();
    void unlockNode();

    _vmWeakPtr *m_docRef;
    _vmWeakPtr *m_nodeRef;
    uint8_t m_kind;  // 0 JSON object, 1 JSON array object
    unsigned m_docLocks;  // document-cell entries made by lockNode and not yet left

    friend class ClsJsonObject;
    friend class ClsJsonArray;
    friend class _vmJsonCopier;
};

// Builds detached deep copies of model subtrees and hands them over (ClsJsonObjectCopy.cpp).
class _vmJsonCopier {
public:
    // Appends copies of every member of src to dst (texts kept in their encoded form).
    static bool appendMembers(const _vmJsonObject &src, _vmJsonObject &dst, LogBase &log);
    // Appends copies of every element of the array value src to the array value dst.
    static bool appendElements(const _vmJsonValue &src, _vmJsonValue &dst, LogBase &log);
    // True when node is root or lies anywhere below it (root: an object or an array value).
    static bool contains(const _vmJsonBase *root, const _vmJsonBase *node);

    // The copy modes of runCopy.
    enum {
        kMembersIntoObject = 0,  // src object's members appended to the dst object
        kObjectMember = 1,       // a new object member (name, pos) of dst filled from src object
        kArrayMember = 2,        // a new array member (name, pos) of dst filled from src array
        kElementsIntoArray = 3,  // src array's elements appended to the dst array
        kObjectElement = 4       // a new object element (pos) of the dst array filled from src object
    };
    // Runs one copy with both objects locked and both document cells locked, each pair in
    // address order. Refused (false, logged) when src is dst or stands on an ancestor of dst's node.
    // pos: 0 <= pos < size inserts there, anything else appends. escName: the stored name.
    // True for an intact implementation object; otherwise "Invalid Velmora object arg." logged.
    static bool validArg(const ClsBase &obj, LogBase &log);
    static bool runCopy(int mode, ClsBase &dstObj, _clsJsonMixin &dst, ClsBase &srcObj, _clsJsonMixin &src,
                        int pos, const StringBuffer &escName, LogBase &log);
};

// Locks two implementation objects in address order for a copy (one lock when they are the
// same object), released in reverse order by the destructor.
class _vmJsonPairLock {
public:
    _vmJsonPairLock(VelmoraCritSec &a, VelmoraCritSec &b);
    ~_vmJsonPairLock();

private:
    VelmoraCritSec *m_first;
    VelmoraCritSec *m_second;
    _vmJsonPairLock(const _vmJsonPairLock &) = delete;
    _vmJsonPairLock &operator=(const _vmJsonPairLock &) = delete;
};

// The frame of an API method: the object's lock, the log cleared, a context named after the
// method with the "VelmoraVersion" line; the context is left and the lock released at scope end.
class _vmJsonApiFrame {
public:
    _vmJsonApiFrame(ClsBase &obj, const char *name);
    ~_vmJsonApiFrame();

private:
    static LogBase &cleared(ClsBase &obj);
    CritSecExitor m_cs;
    LogContextExitor m_ctx;
};

class ClsJsonObject : public ClsBase, public _clsJsonMixin {
public:
    // A new object (one reference, owned by the caller) with no document and no node; null
    // when memory runs out. Release it with deleteSelf() (or decRefCount()).
    static ClsJsonObject *createNewCls();
    ClsJsonObject();
    ~ClsJsonObject() override;

    // Gives the object an empty document without root (checkCreateDoc), or a document with
    // an empty root that the object then stands on (checkInitNewDoc). True when a document is
    // already held.
    bool checkCreateDoc();
    bool checkInitNewDoc();

    // ---------------- Loading ----------------
    // Replaces what the object stands on with the parsed text. On a live node the node keeps
    // its place and gets the new members (text unchanged); otherwise the whole document is
    // loaded and the bytes of text become its kept text (text left empty). A failed parse
    // leaves the object as new. Loads never name files: only LoadFile reads one.
    bool loadJson(DataBuffer &text, LogBase &log);
    // As loadJson for the document {"arrayName": text} where text is an array, its bytes
    // moved in rather than copied into a wrapped text. *exact tells whether it was done: a
    // text that is not simply one array, or an object that already holds a node, leaves it
    // false with `text` unchanged and nothing loaded, for the caller to load the wrapped text.
    bool loadJsonAs(DataBuffer &text, const char *arrayName, bool *exact, LogBase &log);
    // Copies len bytes and loads them (object lock; the object's own log gets a "loadJson"
    // context, the load's messages go to log).
    bool load(const char *text, unsigned len, LogBase &log);
    bool Load(XString &text);
    bool LoadSb(XString &sbText);
    bool LoadBd(DataBuffer &bd);
    // The binary data object forms (ClsJsonObjectValues.cpp): the object's bytes are copied
    // out, or the result appended, under its own lock alone.
    bool LoadBd(ClsBinData &bd);
    bool LoadFile(XString &path);
    // Loads {} (object lock; the result is ignored).
    void Clear();
    void clear(LogBase &log);

    // ---------------- Emitting ----------------
    // Appends the object's JSON text (a new object emits {} and gets an empty document).
    bool emitToSb(StringBuffer &out, LogBase &log);
    // The same with {$name} placeholders replaced from map (null: none) and, with omitEmpty,
    // empty members left out.
    bool emitToSbWithSubs(StringBuffer &out, _vmHashMap *map, bool omitEmpty, LogBase &log);
    bool Emit(XString &out);
    bool EmitSb(XString &sbText);
    bool EmitBd(DataBuffer &bd);
    bool EmitBd(ClsBinData &bd);
    bool WriteFile(XString &path);
    bool EmitWithSubs(_vmHashMap &values, bool omitEmpty, XString &out);
    bool emitAsBase64Url(StringBuffer &out, LogBase &log);

    // ---------------- Copies and the root ----------------
    // A new object with a document of its own loaded from this object's text; null on failure.
    ClsJsonObject *Clone();
    // Clears dest and loads this object's text into it; false when emitting or loading fails
    // (dest being this object changes nothing and gives true).
    bool cloneJsonTo(ClsJsonObject &dest);
    // A new object on the root of this object's document (shared); null without live node.
    ClsJsonObject *GetDocRoot();

    // ---------------- Properties ----------------
    bool get_EmitCompact() const { return m_emitCompact; }
    void put_EmitCompact(bool b) { m_emitCompact = b; }
    bool get_EmitCrLf() const { return m_emitCrLf; }
    void put_EmitCrLf(bool b) { m_emitCrLf = b; }
    int get_I() const { return m_i; }
    void put_I(int v) { m_i = v; }
    int get_J() const { return m_j; }
    void put_J(int v) { m_j = v; }
    int get_K() const { return m_k; }
    void put_K(int v) { m_k = v; }
    void get_DelimiterChar(XString &out);
    // The first byte of the trimmed text; nothing for an empty text or a byte that cannot
    // delimit path steps (non-ASCII, control bytes, '"', '[' and ']').
    void put_DelimiterChar(XString &text);
    char delimiterChar() const { return m_delimiterChar; }
    void get_PathPrefix(XString &out);
    void put_PathPrefix(XString &text);
    void setPathPrefix(const char *text);
    int get_Size();

    // ---------------- Readers by position ----------------
    bool NameAt(int i, XString &out);
    bool StringAt(int i, XString &out);
    int IntAt(int i);
    bool BoolAt(int i);
    bool IsNullAt(int i);
    // Type code of member i (1 string, 2 number, 3 object, 4 array, 5 boolean, 6 null); -1 no
    // member; 0 without live node.
    int TypeAt(int i);
    // New objects sharing the document (negative i: the last member); null when member i does
    // not hold an object / an array.
    ClsJsonObject *ObjectAt(int i);
    ClsJsonArray *ArrayAt(int i);
    int IndexOf(XString &name);

    // ---------------- Writers by position ----------------
    bool SetStringAt(int i, XString &s);
    bool SetNumberAt(int i, XString &n);
    bool SetIntAt(int i, int v);
    bool SetBoolAt(int i, bool v);
    bool SetNullAt(int i);

    // ---------------- Adding members (0 <= i < size inserts before i, else appends) ----------
    bool AddStringAt(int i, XString &name, XString &s);
    bool AddNumberAt(int i, XString &name, XString &n);
    bool AddIntAt(int i, XString &name, int v);
    bool AddBoolAt(int i, XString &name, bool v);
    bool AddNullAt(int i, XString &name);
    bool AddObjectAt(int i, XString &name);
    bool AddArrayAt(int i, XString &name);
    bool AppendString(XString &name, XString &s);
    bool AppendInt(XString &name, int v);
    bool AppendBool(XString &name, bool v);
    ClsJsonObject *AppendObject(XString &name);
    ClsJsonArray *AppendArray(XString &name);
    // An array member holding the strings in order.
    bool AppendStringArray(XString &name, ExtPtrArraySb &strings);

    // ---------------- Copies ----------------
    // Deep copies of src's members (or elements) into a new member. Refused (false) when src
    // is this object or stands on an ancestor of it.
    bool AddObjectCopyAt(int i, XString &name, ClsJsonObject &src);
    bool AppendObjectCopy(XString &name, ClsJsonObject &src);
    bool AddArrayCopyAt(int i, XString &name, ClsJsonArray &src);
    bool AppendArrayCopy(XString &name, ClsJsonArray &src);
    // Appends deep copies of all of src's members to this object's node; false when src is
    // this object or one of its ancestors, or nothing could be locked.
    bool appendCopyMembers(ClsJsonObject &src, LogBase &log);

    // ---------------- Structure ----------------
    bool DeleteAt(int i);
    bool Delete(XString &name);
    bool RenameAt(int i, XString &name);
    bool Rename(XString &oldName, XString &newName);
    bool MoveMember(int from, int to);
    bool Swap(int i, int j);

    // ---------------- Readers by path (PathPrefix put in front) ----------------
    bool StringOf(XString &path, XString &out);
    bool StringOfSb(XString &path, XString &sbText);
    int IntOf(XString &path);
    bool BoolOf(XString &path);
    bool IsNullOf(XString &path);
    // The value text read as a date in any accepted form (VelmoraSysTime::loadAnyFormat, local).
    bool DateOf(XString &path, VelmoraSysTime &dt);
    // Read with loadAnyFormat(bLocal); on success the time is converted to local time when
    // bLocal, else to UTC.
    bool DtOf(XString &path, bool bLocal, VelmoraSysTime &dt);
    bool BytesOf(XString &path, XString &encoding, DataBuffer &bd);
    bool BytesOf(XString &path, XString &encoding, ClsBinData &bd);
    bool HasMember(XString &path);
    ClsJsonObject *ObjectOf(XString &path);
    ClsJsonArray *ArrayOf(XString &path);
    int SizeOfArray(XString &path);
    int JsonTypeOf(XString &path);

    // ---------------- Writers by path (the walk creates what is missing) ----------------
    bool UpdateString(XString &path, XString &s);
    bool SetStringOf(XString &path, XString &s);
    bool UpdateNumber(XString &path, XString &n);
    bool SetNumberOf(XString &path, XString &n);
    bool UpdateInt(XString &path, int v);
    bool SetIntOf(XString &path, int v);
    bool UpdateBool(XString &path, bool v);
    bool SetBoolOf(XString &path, bool v);
    bool UpdateNull(XString &path);
    bool SetNullOf(XString &path);
    bool UpdateSb(XString &path, XString &sbText);
    bool UpdateBd(XString &path, XString &encoding, DataBuffer &bd);
    bool UpdateBd(XString &path, XString &encoding, ClsBinData &bd);
    bool UpdateNewArray(XString &path);
    bool UpdateNewObject(XString &path);

    // First object (this one, then below in document order) with a member of that name.
    ClsJsonObject *FindObjectWithMember(XString &name);

    // ---------------- Named templates (ClsJsonObjectRecords.cpp) ----------------
    // Stores the object's compact text under name in the process-wide table (PredefinedJson.h).
    bool Predefine(XString &name);
    // Loads the text stored under name; a name never defined gives false and leaves the
    // object unchanged.
    bool LoadPredefined(XString &name);

    // ---------------- Record search (ClsJsonObjectRecords.cpp) ----------------
    // arrayPath (PathPrefix put in front) leads to an array of records; the first object
    // element whose value at relPath (a primitive or an array as compact JSON) matches the
    // "*" wildcard pattern is the record. FindRecord: a new object on it sharing the document,
    // or null. FindRecordString: out set to the text at retRelPath from the record; true only
    // when that path ends at a primitive or an array.
    ClsJsonObject *FindRecord(XString &arrayPath, XString &relPath, XString &pattern, bool caseSensitive);
    bool FindRecordString(XString &arrayPath, XString &relPath, XString &pattern, bool caseSensitive,
                          XString &retRelPath, XString &out);

    // ---------------- Firebase events (ClsJsonObjectFirebase.cpp) ----------------
    // Paths are member names separated by "/" (a leading "/" allowed); "" or "/" is this
    // object itself. FirebasePut stores a value given as JSON text (null removes the member);
    // FirebasePatch applies the members of a JSON object to the object at the path (created
    // when missing), replacing members whole; FirebaseApplyEvent applies one event of a
    // Firebase event stream ("put", "patch"; "keep-alive" and "rules_debug" do nothing), the
    // stored values keeping the JSON type the event gives them.
    bool FirebasePut(XString &path, XString &value);
    bool FirebasePatch(XString &path, XString &jsonData);
    bool FirebaseApplyEvent(XString &name, XString &data);
    // dataType: -1 decides the kind from the text; otherwise the JSON type code of the value
    // (1 string: value is the decoded text; 2 number, 5 boolean: the token; 3 object, 4 array:
    // JSON text; 6 null: remove).
    bool firebasePut(const char *path, const char *value, int dataType, LogBase &log);
    bool firebasePatch(const char *path, const char *jsonData, int dataType, LogBase &log);

    // ---------------- Internal operations ----------------
    bool sbOfPathUtf8(const char *path, StringBuffer &out, LogBase &log);
    bool sbOfPathUtf8_inOut(const char *path, StringBuffer &out, LogBase &log);
    bool sbOfPathUtf8_nonEmpty(const char *path, StringBuffer &out, LogBase &log);
    // Walks from a node the caller holds (locked).
    bool sbOfPathUtf8_2(_vmJsonObject *from, const char *path, StringBuffer &out, LogBase &log);
    bool sbOfPath(XString &path, StringBuffer &out, LogBase &log);
    bool sbAt(int i, StringBuffer &out);
    bool hasMember(const char *path, LogBase &log);
    int sizeOfArray(const char *path, LogBase &log);
    int intOf(const char *path, LogBase &log);
    bool boolOf(const char *path, LogBase &log);
    ClsJsonObject *objectOf(const char *path, LogBase &log);
    // The array value at the path; valid only while the caller holds this object's lock and
    // nothing edits the document.
    _vmJsonValue *navigateToArray(const char *path, LogBase &log);
    int indexOfName(const StringBuffer &name, LogBase &log);
    bool updateString(const char *path, const char *s, LogBase &log);
    bool updateInt(const char *path, int v, LogBase &log);
    bool updateBool(const char *path, bool v, LogBase &log);
    bool updateNumber(const char *path, const char *n, LogBase &log);
    bool updateNull(const char *path, LogBase &log);
    // The path writer: text is application text (escaped here); no prefix.
    bool setOf(const char *path, const char *text, bool create, bool isString, LogBase &log);
    // Node operations (name: application text, escaped here; text: stored as given).
    bool insertAt(int i, const StringBuffer &name, const StringBuffer &text, bool isString, LogBase &log);
    bool setAt(int i, const StringBuffer &text, bool isString, LogBase &log);
    bool removeAt(int i);
    bool renameAt(int i, const StringBuffer &name);
    bool moveJsonMember(int from, int to);
    bool addObjectAt(int i, XString &name, LogBase &log);
    ClsJsonObject *appendObject(XString &name, LogBase &log);
    bool addArrayAt(int i, XString &name, LogBase &log);
    ClsJsonArray *appendArray(XString &name, LogBase &log);
    ClsJsonObject *objectAt(int i);
    ClsJsonArray *arrayAt(int i);
    bool appendString(const char *name, const char *s);
    bool appendInt(const char *name, int v);
    bool appendBool(const char *name, bool v);
    bool appendNumber(const char *name, const char *n);
    bool appendNull(const char *name);
    ClsJsonObject *appendObject(const char *name);
    ClsJsonArray *appendArray(const char *name);

private:
    // The prefix followed by the path.
    void prefixed(const char *path, StringBuffer &out) const;
    bool readPath(const char *path, StringBuffer &out, LogBase &log);
    bool readPathTo(_vmJsonObject *from, const char *path, StringBuffer &out, bool quiet, LogBase &log);
    // The value the path leads to from a locked node; null (with "Path did not end at a JSON
    // value (3)" unless quiet) when it leads nowhere or to an object.
    _vmJsonValue *valueAtPath(_vmJsonObject *from, const char *path, bool quiet, LogBase &log);
    // The value at the path read as an int (_vmJsonValue::getIntValue); 0 when there is none.
    int readPathInt(const char *path, LogBase &log);
    bool writePath(const char *path, const StringBuffer &stored, bool isString, LogBase &log);
    bool writeNumberPath(const char *frame, XString &path, XString &n);
    bool convertPath(const char *path, int createKind, LogBase &log);
    bool setAtStored(int i, const StringBuffer &stored, bool isString, LogBase &log);
    bool insertStored(int i, const StringBuffer &escName, const StringBuffer &stored, bool isString, LogBase &log);
    ClsJsonObject *newObjectOn(_vmWeakPtr *cell);
    ClsJsonArray *newArrayOn(_vmWeakPtr *cell);
    bool emitWith(StringBuffer &out, bool subs, _vmHashMap *map, bool omitEmpty, LogBase &log);
    // The record search behind FindRecord / FindRecordString (retRelPath null: FindRecord).
    _vmWeakPtr *findRecordCell(const char *arrayPath, const char *relPath, const char *pattern, bool caseSensitive,
                               const char *retRelPath, StringBuffer *retOut, bool &retOk, LogBase &log);
    // The patch members of src applied to the target object node.
    void applyPatchMembers(_vmJsonObject &src, _vmJsonObject &target, LogBase &log);

    int m_i;
    int m_j;
    int m_k;
    char m_delimiterChar;
    bool m_emitCompact;
    bool m_emitCrLf;
    StringBuffer *m_pathPrefix;
};

} // namespace velmora
