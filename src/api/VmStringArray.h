// VmStringArray and VmStringArrayW: the public handles of the string list object
// (velmora::ClsStringArray), with const char* text (UTF-8 or ANSI by the handle's Utf8 flag)
// and wchar_t text (UTF-32 here).
//
// Both twins wrap every method the same way (the kinds below) and differ only in how text
// goes in and comes out. Each checks, before every call but the plain properties, that its
// list object is present and valid; a call on a handle without a valid object does nothing
// and answers false, -1 (Find, FindFirstMatch, GetStringLen) or null. Subtract and Union pin
// the other handle's object with a reference for the call, and do nothing when the other
// handle holds no valid object.
//
// LastMethodSuccess:
//   - the bool methods with text arguments (Append, AppendSerialized, LoadFromFile,
//     LoadFromFile2, SaveNthToFile, SaveToFile, SaveToFile2) and the methods with a VmString
//     result set it to their result;
//   - the void methods (InsertAt, LoadFromText, Prepend, Remove, ReplaceAt, SplitAndAppend,
//     Clear, Sort, Subtract, Union) set it true whatever the list object reports;
//   - Contains, Find, FindFirstMatch, GetStringLen, RemoveAt and the properties leave it.
// The lower-case text methods answer text from the handle's ring of result strings (valid
// until the tenth following such call), or null when the capitalised method fails.
//
// Handles are not copyable: the copy constructor gives a handle without a list object and
// assignment changes nothing.
#pragma once

#include <cwchar>

#include "VmMultiByteBase.h"

namespace velmora {
class ClsStringArray;
template <class Handle, class Char>
struct StringArrayHandleOps;
} // namespace velmora
class VmTask;
class VmTaskW;

class VmStringArray : public VmMultiByteBase {
public:
    VmStringArray();
    VmStringArray(const VmStringArray &);
    VmStringArray &operator=(const VmStringArray &) { return *this; }
    ~VmStringArray() override;
    // Null when memory runs out.
    static VmStringArray *createNew();

    // Adopts impl (a velmora::ClsStringArray*), taking over one reference the caller hands
    // over and releasing the list held before. Nothing for null or the list already held.
    void inject(void *impl);
    // Adopts the string list a finished task produced; false when the task holds none.
    bool LoadTaskResult(VmTask &task);

    int get_Count();
    // Length is the same as Count.
    int get_Length();
    // Crlf (true by default): line breaks inside strings, and the separator of the joined text,
    // are CRLF, else LF. Trim (false by default) strips spaces, tabs, CR and LF from both ends of
    // each string added. Unique (false by default) silently skips a string already held.
    bool get_Crlf();
    void put_Crlf(bool b);
    bool get_Trim();
    void put_Trim(bool b);
    bool get_Unique();
    void put_Unique(bool b);

    bool Append(const char *str);
    // Serialize gives the strings separated by commas, each as base64 of its UTF-8 bytes;
    // AppendSerialized appends the strings of such a text.
    bool AppendSerialized(const char *encoded);
    bool LoadFromFile(const char *path);
    bool LoadFromFile2(const char *path, const char *charset);
    bool SaveNthToFile(int index, const char *path);
    bool SaveToFile(const char *path);
    bool SaveToFile2(const char *path, const char *charset);

    void InsertAt(int index, const char *str);
    void LoadFromText(const char *text);
    void Prepend(const char *str);
    // Removes every string equal to str.
    void Remove(const char *str);
    void ReplaceAt(int index, const char *str);
    // Appends the non-empty pieces of text between occurrences of boundary.
    void SplitAndAppend(const char *text, const char *boundary);
    void Clear();
    void Sort(bool ascending);

    bool GetString(int index, VmString &out);
    bool StrAt(int index, VmString &out);
    bool LastString(VmString &out);
    bool Pop(VmString &out);
    bool SaveToText(VmString &out);
    bool Serialize(VmString &out);
    const char *getString(int index);
    const char *string(int index) { return getString(index); }
    const char *strAt(int index);
    const char *lastString();
    const char *pop();
    const char *saveToText();
    const char *serialize();

    bool Contains(const char *str);
    int Find(const char *str, int start);
    // Find: the index of the first string from start equal to str, or -1. FindFirstMatch: the
    // first matching pattern ("*" wildcards) case-sensitively, else case-insensitively, or -1.
    int FindFirstMatch(const char *pattern, int start);
    int GetStringLen(int index);
    bool RemoveAt(int index);

    void Subtract(VmStringArray &other);
    void Union(VmStringArray &other);

private:
    // The method bodies, written once for both twins.
    template <class, class>
    friend struct velmora::StringArrayHandleOps;
    velmora::ClsStringArray *list() const;
};

class VmStringArrayW : public VmWideCharBase {
public:
    VmStringArrayW();
    VmStringArrayW(const VmStringArrayW &);
    VmStringArrayW &operator=(const VmStringArrayW &) { return *this; }
    ~VmStringArrayW() override;
    static VmStringArrayW *createNew();

    void inject(void *impl);
    bool LoadTaskResult(VmTaskW &task);

    int get_Count();
    int get_Length();
    bool get_Crlf();
    void put_Crlf(bool b);
    bool get_Trim();
    void put_Trim(bool b);
    bool get_Unique();
    void put_Unique(bool b);

    bool Append(const wchar_t *str);
    bool AppendSerialized(const wchar_t *encoded);
    bool LoadFromFile(const wchar_t *path);
    bool LoadFromFile2(const wchar_t *path, const wchar_t *charset);
    bool SaveNthToFile(int index, const wchar_t *path);
    bool SaveToFile(const wchar_t *path);
    bool SaveToFile2(const wchar_t *path, const wchar_t *charset);

    void InsertAt(int index, const wchar_t *str);
    void LoadFromText(const wchar_t *text);
    void Prepend(const wchar_t *str);
    void Remove(const wchar_t *str);
    void ReplaceAt(int index, const wchar_t *str);
    void SplitAndAppend(const wchar_t *text, const wchar_t *boundary);
    void Clear();
    void Sort(bool ascending);

    bool GetString(int index, VmString &out);
    bool StrAt(int index, VmString &out);
    bool LastString(VmString &out);
    bool Pop(VmString &out);
    bool SaveToText(VmString &out);
    bool Serialize(VmString &out);
    const wchar_t *getString(int index);
    const wchar_t *string(int index) { return getString(index); }
    const wchar_t *strAt(int index);
    const wchar_t *lastString();
    const wchar_t *pop();
    const wchar_t *saveToText();
    const wchar_t *serialize();

    bool Contains(const wchar_t *str);
    int Find(const wchar_t *str, int start);
    int FindFirstMatch(const wchar_t *pattern, int start);
    int GetStringLen(int index);
    bool RemoveAt(int index);

    void Subtract(VmStringArrayW &other);
    void Union(VmStringArrayW &other);

private:
    // The method bodies, written once for both twins.
    template <class, class>
    friend struct velmora::StringArrayHandleOps;
    velmora::ClsStringArray *list() const;
};
