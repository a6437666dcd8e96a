// ClsJsonArray: the JSON array object, an implementation object (ClsBase) standing on one
// array value of a shared JSON document (see ClsJsonObject.h for sharing, locks and text).
//
// An array object made from a JSON object or another array object refers into the same
// document, so edits through any of them are seen by all; one created on its own gets a
// document of its own on its first load or write. Loading wraps the text as the member
// "array" of an object ({ "array": text }) and stands on that member's value.
//
// Every API method takes the object's lock for its whole call, clears the object's log, opens
// a context named after itself and logs "VelmoraVersion"; none logs "Success." / "Failed.".
// When the array has been removed from its document every element operation fails or reports
// nothing (size 0, type -1, false, null).
#pragma once

#include "json/ClsJsonObject.h"

namespace velmora {

class ClsJsonArray : public ClsBase, public _clsJsonMixin {
public:
    // A new array object holding nothing (one reference, owned by the caller); null when
    // memory runs out.
    static ClsJsonArray *createNewCls();
    ClsJsonArray();
    ~ClsJsonArray() override;

    // ---------------- Internal operations (the caller holds the object's lock) ----------------
    // Replaces what this object refers to with the array parsed from text (never a file).
    bool loadJsonArray(const StringBuffer &text, LogBase &log);
    // The same, taking the bytes of text (left empty) when it is simply one array.
    bool loadJsonArrayTaking(StringBuffer &text, LogBase &log);
    // Loads "[]" when the object holds nothing.
    void checkCreateEmpty(LogBase &log);
    // Appends the text of element i: strings decoded, containers as compact JSON.
    bool sbAt(int i, StringBuffer &out);
    // Type code of element i; -1 when there is none (takes the lock itself).
    int typeAt(int i);
    ClsJsonObject *objectAt(int i);
    ClsJsonArray *arrayAt(int i);
    // Element operations: text is stored as given (JSON-encoded for strings). 0 <= i < size
    // inserts before i; any other index appends.
    bool addAt(int i, const StringBuffer &text, bool isString, LogBase &log);
    bool setAt(int i, const StringBuffer &text, bool isString, LogBase &log);
    bool addObjectAt(int i, LogBase &log);
    bool addArrayAt(int i, LogBase &log);
    // Appends deep copies of all elements of src. Refused (false, logged) when src is this
    // array or one of its ancestors.
    bool appendArrayItems2(ClsJsonArray &src, LogBase &log);

    // ---------------- API ----------------
    int get_Size();
    bool get_EmitCompact() const { return m_emitCompact; }
    void put_EmitCompact(bool b) { m_emitCompact = b; }
    bool get_EmitCrlf() const { return m_emitCrlf; }
    void put_EmitCrlf(bool b) { m_emitCrlf = b; }
    bool Load(XString &text);
    bool LoadSb(XString &sbText);
    bool Emit(XString &out);
    bool EmitSb(XString &sbText);
    bool StringAt(int i, XString &out);
    int IntAt(int i);
    bool BoolAt(int i);
    bool IsNullAt(int i);
    int TypeAt(int i);
    bool DateAt(int i, VelmoraSysTime &dt);
    bool DtAt(int i, bool bLocal, VelmoraSysTime &dt);
    ClsJsonObject *ObjectAt(int i);
    ClsJsonArray *ArrayAt(int i);
    bool AddStringAt(int i, XString &s);
    bool AddNumberAt(int i, XString &n);
    bool AddIntAt(int i, int v);
    bool AddBoolAt(int i, bool v);
    bool AddNullAt(int i);
    bool AddObjectAt(int i);
    bool AddArrayAt(int i);
    bool AddObjectCopyAt(int i, ClsJsonObject &src);
    bool AppendArrayItems(ClsJsonArray &src);
    bool SetStringAt(int i, XString &s);
    bool SetNumberAt(int i, XString &n);
    bool SetIntAt(int i, int v);
    bool SetBoolAt(int i, bool v);
    bool SetNullAt(int i);
    bool DeleteAt(int i);
    bool Swap(int i, int j);
    void Clear();
    int FindString(XString &pattern, bool caseSensitive);
    int FindObject(XString &name, XString &pattern, bool caseSensitive);

private:
    bool emitTo(StringBuffer &out, LogBase &log);
    bool loadWrapped(const char *text, unsigned n, LogBase &log);
    bool takeFromHolder(ClsJsonObject *holder, LogBase &log);

    bool m_emitCompact;
    bool m_emitCrlf;
};

} // namespace velmora
