#pragma once

#include "api/VmMultiByteBase.h"

namespace velmora {
class ClsJsonArray;
}
class VmString;
class VmJsonObject;
class VmStringBuilder;
class VmDateTime;
class VmDtObj;

/**
 * VmJsonArray: the public handle of a JSON array (velmora::ClsJsonArray), with char text by
 * the handle's Utf8 flag. The calling rules (LastMethodSuccess, the ring of result strings,
 * invalid handles, new handles owned by the caller) are those of VmJsonObject.h.
 */
class VmJsonArray : public VmMultiByteBase {
public:
    /// Creates the handle and its implementation object.
    VmJsonArray();
    ///@{
    /// A handle without implementation object: every method fails; assignment does nothing.
    VmJsonArray(const VmJsonArray &);
    VmJsonArray &operator=(const VmJsonArray &) { return *this; }
    ///@}
    /// Releases the handle's reference; the object is destroyed unless a task still holds it.
    ~VmJsonArray() override;
    /// A new handle on the heap, which the caller deletes; null when memory runs out.
    static VmJsonArray *createNew();
    /// Installs impl (a velmora::ClsJsonArray*, taking over the caller's reference).
    void inject(void *impl);

    ///@{
    /// Compact by default; indented output uses CRLF while EmitCrlf is true (its default).
    bool get_EmitCompact();
    void put_EmitCompact(bool b);
    ///@}
    ///@{
    bool get_EmitCrlf();
    void put_EmitCrlf(bool b);
    ///@}
    int get_Size();

    bool Clear();
    /// The Add...At writers insert at index; -1 (or an index past the end) appends.
    bool AddArrayAt(int index);
    bool AddObjectAt(int index);
    bool AddNullAt(int index);
    bool AddBoolAt(int index, bool value);
    bool AddIntAt(int index, int value);
    bool AddNumberAt(int index, const char *numericStr);
    bool AddStringAt(int index, const char *value);
    bool SetNullAt(int index);
    bool SetBoolAt(int index, bool value);
    bool SetIntAt(int index, int value);
    bool SetNumberAt(int index, const char *numericStr);
    bool SetStringAt(int index, const char *value);
    bool DeleteAt(int index);
    bool Swap(int index1, int index2);
    bool Load(const char *jsonArray);

    bool BoolAt(int index);
    bool IsNullAt(int index);
    int IntAt(int index);
    /// 1 string, 2 number, 3 object, 4 array, 5 boolean, 6 null, -1 no such element.
    int TypeAt(int index);
    /// The index of the first string element (FindString) or object whose member name has a value
    /// (FindObject) matching value, where "*" matches any run of characters; -1 when none does.
    int FindString(const char *value, bool caseSensitive);
    int FindObject(const char *name, const char *value, bool caseSensitive);

    bool Emit(VmString &outStr);
    const char *emit();
    bool StringAt(int index, VmString &outStr);
    const char *stringAt(int index);

    VmJsonObject *ObjectAt(int index);
    VmJsonArray *ArrayAt(int index);

    bool AddObjectCopyAt(int index, VmJsonObject &jsonObj);
    bool AppendArrayItems(VmJsonArray &jarr);
    /// Element text read as a date in any accepted form; the argument is filled only on
    /// success (DtAt: fields in local time when bLocal, else UTC, Utc flag = !bLocal).
    bool DateAt(int index, VmDateTime &dateTime);
    bool DtAt(int index, bool bLocal, VmDtObj &dt);
    /// Appends the array's JSON text to the builder's text (not cleared first).
    bool EmitSb(VmStringBuilder &sb);
    /// Loads the builder's text (a JSON array, never a file name).
    bool LoadSb(VmStringBuilder &sb);

private:
    velmora::ClsJsonArray *impl() const;
};
