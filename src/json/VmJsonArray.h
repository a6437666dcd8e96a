#pragma once

#include "../api/VmMultiByteBase.h"

namespace velmora {
class ClsJsonArray;
}
class VmString;
class VmJsonObject;
class VmStringBuilder;
class VmDateTime;
class VmDtObj;

/**
 * VmJsonArray: the public handle of a JSON array, with char text by
 * the handle's Utf8 flag. The calling rules (LastMethodSuccess, the ring of result strings,
 * invalid handles, new handles owned by the caller) are those of VmJsonObject.h.
 * Indexes count from 0.
 *
 * @code
 * #include <cstdio>
 * #include <velmora/json/VmJsonArray.h>
 *
 * VmJsonArray a;
 * a.Load("[1, \"two\", {\"three\": 3}]");
 * for (int i = 0; i < a.get_Size(); ++i)
 *     std::printf("%d: type %d\n", i, a.TypeAt(i));
 * a.AddStringAt(-1, "four");                     // append
 * std::printf("%s\n", a.emit());
 * @endcode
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
    /// Emit's layout: compact (EmitCompact true, the default) or indented, the indented lines ending
    /// in CRLF while EmitCrlf is true (its default), else LF.
    bool get_EmitCompact();
    void put_EmitCompact(bool b);
    bool get_EmitCrlf();
    void put_EmitCrlf(bool b);
    ///@}
    /// The number of elements.
    int get_Size();

    /// Removes every element.
    bool Clear();
    ///@{
    /// The Add...At writers insert at index; -1 (or an index past the end) appends.
    /// An empty array or object, null, a bool, an int, a number given as its text (it must be a valid JSON number)
    /// or a string. Handles of a new array or object: ArrayAt and ObjectAt.
    bool AddArrayAt(int index);
    bool AddObjectAt(int index);
    bool AddNullAt(int index);
    bool AddBoolAt(int index, bool value);
    bool AddIntAt(int index, int value);
    bool AddNumberAt(int index, const char *numericStr);
    bool AddStringAt(int index, const char *value);
    ///@}
    ///@{
    /// Replace the element at index with null, a bool, an int, a number (its text) or a string; false for an index
    /// out of range.
    bool SetNullAt(int index);
    bool SetBoolAt(int index, bool value);
    bool SetIntAt(int index, int value);
    bool SetNumberAt(int index, const char *numericStr);
    bool SetStringAt(int index, const char *value);
    ///@}
    /// Removes the element at index; false out of range.
    bool DeleteAt(int index);
    /// Exchanges two elements; false when either index is out of range.
    bool Swap(int index1, int index2);
    /// Replaces the array with one read from JSON text (never a file name), by the forgiving reader of
    /// VmJsonObject::Load, which is not a validator: commas may be missing, doubled or trailing (`[1,,2,]` loads as
    /// `[1,2]`), "}" closes the array like "]" (`[1,2,}` loads as `[1,2]`), text after the array is ignored, and a
    /// value without quotes is kept as it stands up to the next blank, comma, "]" or "}" (`[tru, hello world]` loads as
    /// three elements). False, with the reason in LastErrorText, for a text that does not begin with "[" (blanks aside;
    /// an object, an empty text) and for one that ends inside the array ("JSON text is truncated", as `[[1,2,}`).
    bool Load(const char *jsonArray);

    ///@{
    /// The element as a bool (true for true), whether it is null, or as an int: a number gives its
    /// value truncated toward zero, in exponent form too (1.5e3 gives 1500), wrapped at 32 bits
    /// beyond the int range as a plain integer is; a string its leading decimal integer ("12abc"
    /// gives 12); anything else 0.
    bool BoolAt(int index);
    bool IsNullAt(int index);
    int IntAt(int index);
    ///@}
    /// 1 string, 2 number, 3 object, 4 array, 5 boolean, 6 null, -1 no such element.
    int TypeAt(int index);
    ///@{
    /// The index of the first string element (FindString) or object whose member name has a value
    /// (FindObject) matching value, where "*" matches any run of characters; -1 when none does.
    int FindString(const char *value, bool caseSensitive);
    int FindObject(const char *name, const char *value, bool caseSensitive);
    ///@}

    ///@{
    /// The array as JSON text (see EmitCompact).
    /// Qt defines `emit` as a macro (through <QObject>); the header declares emit() whatever that
    /// macro is, but a call `x.emit()` in a Qt source is rewritten by it. A Qt program calls emit()
    /// with QT_NO_EMIT defined (Q_EMIT keeps working), or takes the text through Emit or EmitSb.
    bool Emit(VmString &outStr);
#pragma push_macro("emit")
#undef emit
    const char *emit();
#pragma pop_macro("emit")
    ///@}
    ///@{
    /// The element's text: a string's value, a number's digits, "true"/"false"/"null"; false out of range.
    bool StringAt(int index, VmString &outStr);
    const char *stringAt(int index);
    ///@}

    ///@{
    /// A new handle of the object or array element at index, sharing the document (changes through it change this
    /// array); the caller deletes it. Null when the element is of another type.
    VmJsonObject *ObjectAt(int index);
    VmJsonArray *ArrayAt(int index);
    ///@}

    /// Inserts a copy of the object at index (-1 appends). The object may contain this array: it
    /// is copied as it stood before the call.
    bool AddObjectCopyAt(int index, VmJsonObject &jsonObj);
    /// Appends copies of every element of jarr, as jarr stood before the call (jarr may be this
    /// array, or contain it: [1,[2]] appended to itself gives [1,[2],1,[2]]).
    bool AppendArrayItems(VmJsonArray &jarr);
    ///@{
    /// Element text read as a date in any accepted form; the argument is filled only on
    /// success (DtAt: fields in local time when bLocal, else UTC, Utc flag = !bLocal).
    bool DateAt(int index, VmDateTime &dateTime);
    bool DtAt(int index, bool bLocal, VmDtObj &dt);
    ///@}
    /// Appends the array's JSON text to the builder's text (not cleared first).
    bool EmitSb(VmStringBuilder &sb);
    /// Loads the builder's text (a JSON array, never a file name), read as Load reads text.
    bool LoadSb(VmStringBuilder &sb);

private:
    velmora::ClsJsonArray *impl() const;
};
