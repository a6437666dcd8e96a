#pragma once

#include "../api/VmMultiByteBase.h"

namespace velmora {
class ClsJsonObject;
}
class VmString;
class VmJsonArray;
class VmBinData;
class VmStringBuilder;
class VmStringTable;
class VmHashtable;
class VmDateTime;
class VmDtObj;

/**
 * VmJsonObject: the public handle of a JSON object, with char text
 * (UTF-8 when the handle's Utf8 flag is set, the ANSI code page otherwise). VmJsonArray
 * (VmJsonArray.h) is its twin for JSON arrays. There are no wide or UTF-16 variants.
 *
 * A handle holds one reference on its implementation object. Handles returned by methods
 * (ObjectAt, ArrayOf, FindRecord, Clone, ...) are new heap handles the caller owns and
 * deletes; each holds an object of its own on the same shared document (Clone: a document
 * of its own), so edits through any of them are seen by all, and each stays usable after the
 * handle it came from has been deleted.
 *
 * LastMethodSuccess, by the shape of the method:
 *   status methods (Load, Update*, Set*, Add*, Append*, Delete*, Firebase*, ...) store their
 *     result; the output-string methods (Emit, NameAt, StringAt, StringOf, FindRecordString)
 *     too, and answer false without a call when the output VmString has no text object;
 *   readers (IntAt, BoolAt, TypeAt, IndexOf, IntOf, BoolOf, IsNullOf, JsonTypeOf,
 *     SizeOfArray, IsNullAt) and properties leave it untouched;
 *   methods returning a handle set it false, then true only once the new handle exists;
 *   methods taking another handle answer false without a call when that handle has no
 *     valid implementation object; otherwise they store their result like the status
 *     methods; Clear sets it true.
 * The methods on a string builder, string table or hashtable copy what they read from it
 * (or append what they produce to it) under that object's own lock, never holding it while
 * the JSON object's lock is taken (EmitWithSubs excepted: the hashtable's map is read during
 * the emission, so its lock is held throughout). The date methods fill the date argument
 * only when the value reads as a date; a failure leaves it unchanged.
 * On a handle without a valid implementation object (a copy, or creation failed) every
 * method answers false, -1 or null and leaves LastMethodSuccess alone; the plain properties
 * answer false or 0 and their setters do nothing.
 *
 * Lower-case forms (emit(), stringAt(i), delimiterChar(), ...) return text from the handle's
 * ring of ten result strings: valid until the tenth following lower-case call on the same
 * handle. A method form answers null when the method fails; a property form always answers
 * a text (empty on an invalid handle).
 *
 * Handles are not locked: use one handle from one thread at a time (the implementation
 * object's lock serialises calls on the shared document).
 *
 * Paths name members from this object: "a.b.c", array elements as "items[2]" or with the
 * I, J and K properties "items[i].name"; DelimiterChar replaces the ".", PathPrefix goes in front.
 *
 * @code
 * #include <cstdio>
 * #include <velmora/json/VmJsonArray.h>
 * #include <velmora/json/VmJsonObject.h>
 *
 * VmJsonObject json;
 * json.put_Utf8(true);
 * json.UpdateString("user.name", "Ada");          // creates "user" as needed
 * json.UpdateInt("user.id", 7);
 * json.UpdateNewArray("user.tags");
 * VmJsonArray *tags = json.ArrayOf("user.tags");  // a new handle on the array, the caller deletes it
 * if (tags) {
 *     tags->AddStringAt(-1, "admin");             // -1 appends
 *     tags->AddStringAt(-1, "ops");
 *     delete tags;
 * }
 * json.put_EmitCompact(false);
 * std::printf("%s\n", json.emit());              // "tags": ["admin", "ops"] inside "user"
 *
 * VmJsonObject in;
 * if (in.Load("{\"items\":[{\"n\":1},{\"n\":2}]}"))
 *     for (int i = 0; i < in.SizeOfArray("items"); ++i) {
 *         in.put_I(i);
 *         std::printf("%d\n", in.IntOf("items[i].n"));
 *     }
 * @endcode
 */
class VmJsonObject : public VmMultiByteBase {
public:
    /// Creates the handle and its implementation object.
    VmJsonObject();
    ///@{
    /// A handle without implementation object: every method fails; assignment does nothing.
    VmJsonObject(const VmJsonObject &);
    VmJsonObject &operator=(const VmJsonObject &) { return *this; }
    ///@}
    /// Releases the handle's reference; the object is destroyed unless a task still holds it.
    ~VmJsonObject() override;
    /// A new handle on the heap, which the caller deletes; null when memory runs out.
    static VmJsonObject *createNew();
    /// Installs impl (a velmora::ClsJsonObject*, taking over the caller's reference) and
    /// releases the one held; nothing for null or the object already held.
    void inject(void *impl);

    // ---------------- Properties ----------------
    ///@{
    /// The member delimiter of paths, "." by default; a setter text whose first character is not
    /// printable ASCII, or is '"', '[' or ']', is ignored.
    void get_DelimiterChar(VmString &out);
    const char *delimiterChar();
    void put_DelimiterChar(const char *text);
    ///@}
    ///@{
    /// Text put in front of every path argument (empty by default).
    void get_PathPrefix(VmString &out);
    const char *pathPrefix();
    void put_PathPrefix(const char *text);
    ///@}
    ///@{
    /// Emit writes compact JSON by default (EmitCompact true); false indents, with CRLF line
    /// endings while EmitCrLf is true (its default) and LF otherwise.
    bool get_EmitCompact();
    void put_EmitCompact(bool b);
    bool get_EmitCrLf();
    void put_EmitCrLf(bool b);
    ///@}
    ///@{
    /// I, J and K (0 by default) stand for the array indexes written "[i]", "[j]" and "[k]" in a
    /// path, as in "items[i].name".
    int get_I();
    void put_I(int v);
    int get_J();
    void put_J(int v);
    int get_K();
    void put_K(int v);
    ///@}
    /// The number of members of this object.
    int get_Size();

    // ---------------- Status methods ----------------
    /// Removes every member.
    bool Clear();
    /// Removes the member at index (0-based); false out of range.
    bool DeleteAt(int index);
    /// Moves the member at fromIndex to position toIndex; false when either is out of range.
    bool MoveMember(int fromIndex, int toIndex);
    /// Exchanges the positions of two members.
    bool Swap(int index1, int index2);
    ///@{
    /// Replace the value of the member at index with a bool, an int, null, a number given as its text (a valid JSON
    /// number) or a string; false out of range.
    bool SetBoolAt(int index, bool value);
    bool SetIntAt(int index, int value);
    bool SetNullAt(int index);
    bool SetNumberAt(int index, const char *numericStr);
    bool SetStringAt(int index, const char *value);
    ///@}
    /// Renames the member at index.
    bool RenameAt(int index, const char *name);
    ///@{
    /// The ...At writers insert at index; -1 (or an index past the end) appends.
    bool AddArrayAt(int index, const char *name);
    bool AddObjectAt(int index, const char *name);
    bool AddNullAt(int index, const char *name);
    bool AddBoolAt(int index, const char *name, bool value);
    bool AddIntAt(int index, const char *name, int value);
    bool AddNumberAt(int index, const char *name, const char *numericStr);
    bool AddStringAt(int index, const char *name, const char *value);
    ///@}
    ///@{
    /// Append a member at the end of this object.
    bool AppendBool(const char *name, bool value);
    bool AppendInt(const char *name, int value);
    bool AppendString(const char *name, const char *value);
    ///@}
    ///@{
    /// Delete removes the member of that name, Rename renames it, HasMember tells whether the path names a
    /// value. Delete and Rename take a member name of this object, not a path; false when it is missing.
    bool Delete(const char *name);
    bool HasMember(const char *jsonPath);
    bool Rename(const char *oldName, const char *newName);
    ///@}
    ///@{
    /// The Set...Of and Update... writers are the same operation: the members the path names are
    /// created where missing, and the value at its end is replaced. UpdateNewArray and
    /// UpdateNewObject put an empty array or object there.
    bool SetBoolOf(const char *jsonPath, bool value);
    bool SetIntOf(const char *jsonPath, int value);
    bool SetNullOf(const char *jsonPath);
    bool SetNumberOf(const char *jsonPath, const char *value);
    bool SetStringOf(const char *jsonPath, const char *value);
    bool UpdateBool(const char *jsonPath, bool value);
    bool UpdateInt(const char *jsonPath, int value);
    bool UpdateNull(const char *jsonPath);
    bool UpdateNumber(const char *jsonPath, const char *numericStr);
    bool UpdateString(const char *jsonPath, const char *value);
    bool UpdateNewArray(const char *jsonPath);
    bool UpdateNewObject(const char *jsonPath);
    ///@}
    ///@{
    /// Load replaces the object with one read from JSON text (never a file name), LoadFile with one read from the
    /// file at path.
    ///
    /// The reader is forgiving, not a validator: it keeps what it can read and passes over what it does not
    /// expect, so a true result does not mean the text was valid JSON:
    /// - text before the first "{" and after the top object's closing brace is ignored (`{"a":1} trailing`
    ///   loads as `{"a":1}`);
    /// - commas between members and elements may be missing, doubled or trailing (`{"a":1,,"b":2,}` loads as
    ///   `{"a":1,"b":2}`); "}" closes an array like "]"; a name without quotes is passed over with its value;
    /// - a value without quotes runs to the next blank, comma, "]" or "}" and is kept as it stands, unchecked,
    ///   as a number (TypeAt and JsonTypeOf answer 2): `{"a": tru}` loads, and Emit writes it back as
    ///   `{"a":tru}`; `{"x": hello world}` keeps "hello" and drops "world".
    ///
    /// False, with the reason in LastErrorText, when the text ends before the top object is closed ("JSON text
    /// is truncated", as `{"a":1` or `{"a":[1,2}`), or when no member could be read from it ("The text holds no
    /// JSON object member that could be read": a JSON array, `abc`, `{a:1}`); an empty text or `{}` loads an
    /// empty object. Check the members you need (HasMember, JsonTypeOf) after loading text you do not trust.
    bool Load(const char *json);
    bool LoadFile(const char *path);
    ///@}
    ///@{
    bool LoadPredefined(const char *name);
    /// Predefine stores the object's compact JSON under a name, process-wide; LoadPredefined loads
    /// a copy of what is stored under the name.
    bool Predefine(const char *name);
    ///@}
    /// Writes the JSON text (as Emit makes it) to the file, created or replaced.
    bool WriteFile(const char *path);
    ///@{
    /// The put and patch events of a Firebase realtime-database stream applied to this object:
    /// paths use "/", "" and "/" mean the object itself, and a null value removes the member.
    /// FirebaseApplyEvent takes the event name ("put", "patch"; "keep-alive" and "rules_debug"
    /// change nothing) and its {"path": ..., "data": ...} text.
    bool FirebasePut(const char *jsonPath, const char *value);
    bool FirebasePatch(const char *jsonPath, const char *jsonData);
    bool FirebaseApplyEvent(const char *name, const char *data);
    ///@}

    // ---------------- Readers ----------------
    ///@{
    /// The value at index or path as a bool (true for true), or whether it is null.
    bool BoolAt(int index);
    bool IsNullAt(int index);
    bool BoolOf(const char *jsonPath);
    bool IsNullOf(const char *jsonPath);
    ///@}
    ///@{
    /// IntAt and IntOf read the value at index or path as an int, TypeAt and JsonTypeOf give its type,
    /// IndexOf the index of the member of that name. Types: 1 string, 2 number, 3 object, 4 array,
    /// 5 boolean, 6 null; -1 for no such member or path. IndexOf answers -1 for a missing name;
    /// IntOf and IntAt 0 for a missing value. A number gives its value truncated toward zero, in
    /// exponent form too (12.9 gives 12, 1.5e3 1500, -2E1 -20, 1e-3 0); one beyond the int range
    /// wraps at 32 bits as the plain integer of the same value does (1e20 gives what
    /// 100000000000000000000 gives). Any other value gives its leading decimal integer (the
    /// string "12abc" gives 12, "1.5e3" 1, true 0).
    int IntAt(int index);
    int TypeAt(int index);
    int IndexOf(const char *name);
    int IntOf(const char *jsonPath);
    int JsonTypeOf(const char *jsonPath);
    ///@}
    /// The number of elements of the array at the path; -1 when the path names no array.
    int SizeOfArray(const char *jsonPath);

    // ---------------- Output strings ----------------
    ///@{
    /// The object as JSON text (see EmitCompact).
    /// Qt defines `emit` as a macro (through <QObject>); the header declares emit() whatever that
    /// macro is, but a call `x.emit()` in a Qt source is rewritten by it. A Qt program calls emit()
    /// with QT_NO_EMIT defined (Q_EMIT keeps working), or takes the text through Emit, EmitSb or
    /// EmitBd.
    bool Emit(VmString &outStr);
#pragma push_macro("emit")
#undef emit
    const char *emit();
#pragma pop_macro("emit")
    ///@}
    ///@{
    /// The name of the member at index.
    bool NameAt(int index, VmString &outStr);
    const char *nameAt(int index);
    ///@}
    ///@{
    /// The value's text at index or path: a string's value, a number's digits, "true"/"false"/"null"; false (null)
    /// when missing.
    bool StringAt(int index, VmString &outStr);
    const char *stringAt(int index);
    bool StringOf(const char *jsonPath, VmString &outStr);
    const char *stringOf(const char *jsonPath);
    ///@}
    ///@{
    /// FindRecord and FindRecordString: the first object of the array at arrayPath whose value at
    /// relPath matches value, where "*" matches any run of characters; FindRecordString answers
    /// that object's text at retRelPath.
    bool FindRecordString(const char *arrayPath, const char *relPath, const char *value, bool caseSensitive,
                          const char *retRelPath, VmString &outStr);
    const char *findRecordString(const char *arrayPath, const char *relPath, const char *value, bool caseSensitive,
                                 const char *retRelPath);
    ///@}

    // ---------------- New handles (owned by the caller) ----------------
    ///@{
    /// New handles (the caller deletes them) on the same document, or null: the object or array member at index or
    /// path, a new object or array member appended under name, the first object (depth first) with a member of that
    /// name, the FindRecord match, the document's root, or a copy of this object with a document of its own
    /// (Clone).
    VmJsonObject *ObjectAt(int index);
    VmJsonObject *ObjectOf(const char *jsonPath);
    VmJsonObject *AppendObject(const char *name);
    VmJsonObject *FindObjectWithMember(const char *name);
    VmJsonObject *FindRecord(const char *arrayPath, const char *relPath, const char *value, bool caseSensitive);
    VmJsonObject *GetDocRoot();
    VmJsonObject *Clone();
    VmJsonArray *ArrayAt(int index);
    VmJsonArray *ArrayOf(const char *jsonPath);
    VmJsonArray *AppendArray(const char *name);
    ///@}

    // ---------------- Handle arguments ----------------
    ///@{
    /// Insert (at index, -1 appends) or append a copy of the array or object under name. The
    /// source may stand in this object's document, even be this object or contain it: it is
    /// copied as it stood before the call.
    bool AddArrayCopyAt(int index, const char *name, VmJsonArray &jarr);
    bool AppendArrayCopy(const char *name, VmJsonArray &jarr);
    bool AddObjectCopyAt(int index, const char *name, VmJsonObject &jsonObj);
    bool AppendObjectCopy(const char *name, VmJsonObject &jsonObj);
    ///@}
    /// An array member holding the table's entries in order, as strings.
    bool AppendStringArray(const char *name, VmStringTable &strTable);
    /// Appends the object's JSON text to the builder's text (not cleared first).
    bool EmitSb(VmStringBuilder &sb);
    /// Loads the builder's text (JSON, never a file name), read as Load reads text: forgiving, not a validator.
    bool LoadSb(VmStringBuilder &sb);
    /// Appends the value text at the path to the builder's text (not cleared first).
    bool StringOfSb(const char *jsonPath, VmStringBuilder &sb);
    /// Stores the builder's text as the string at the path (created when missing).
    bool UpdateSb(const char *jsonPath, VmStringBuilder &sb);
    /// The value text at the path as bytes appended to the object (not cleared first): decoded
    /// from the encoding ("base64", "hex", ...), or the text's own bytes for an empty encoding.
    bool BytesOf(const char *jsonPath, const char *encoding, VmBinData &bd);
    /// Stores the object's bytes encoded in the encoding as the string at the path.
    bool UpdateBd(const char *jsonPath, const char *encoding, VmBinData &bd);
    /// Appends the object's JSON text to the binary data object (not cleared first).
    bool EmitBd(VmBinData &bd);
    /// Loads the bytes as JSON, read as Load reads text (forgiving, not a validator); the object keeps its bytes.
    bool LoadBd(VmBinData &bd);
    /// The value text at the path read as a date in any accepted form (local time when the
    /// text does not say otherwise).
    bool DateOf(const char *jsonPath, VmDateTime &dateTime);
    /// The value text at the path read as a date; the record gets the fields in local time
    /// (bLocal) or UTC, and its Utc flag set to !bLocal.
    bool DtOf(const char *jsonPath, bool bLocal, VmDtObj &dt);
    ///@{
    /// Emit with {$name} placeholders replaced from the hashtable and, with omitEmpty, empty
    /// members left out (an output string method that also takes a handle argument).
    bool EmitWithSubs(VmHashtable &subs, bool omitEmpty, VmString &outStr);
    const char *emitWithSubs(VmHashtable &subs, bool omitEmpty);
    ///@}

private:
    velmora::ClsJsonObject *impl() const;
};
