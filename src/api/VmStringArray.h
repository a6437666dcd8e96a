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

/**
 * VmStringArray and VmStringArrayW: the public handles of the string list object,
 * with const char* text (UTF-8 or ANSI by the handle's Utf8 flag)
 * and wchar_t text (UTF-32 here).
 *
 * Both twins wrap every method the same way (the kinds below) and differ only in how text
 * goes in and comes out. Each checks, before every call but the plain properties, that its
 * list object is present and valid; a call on a handle without a valid object does nothing
 * and answers false, -1 (Find, FindFirstMatch, GetStringLen) or null. Subtract and Union pin
 * the other handle's object with a reference for the call, and do nothing when the other
 * handle holds no valid object.
 *
 * LastMethodSuccess:
 *   - the bool methods with text arguments (Append, AppendSerialized, LoadFromFile,
 *     LoadFromFile2, SaveNthToFile, SaveToFile, SaveToFile2) and the methods with a VmString
 *     result set it to their result;
 *   - the void methods (InsertAt, LoadFromText, Prepend, Remove, ReplaceAt, SplitAndAppend,
 *     Clear, Sort, Subtract, Union) set it true whatever the list object reports;
 *   - Contains, Find, FindFirstMatch, GetStringLen, RemoveAt and the properties leave it.
 * The lower-case text methods answer text from the handle's ring of result strings (valid
 * until the tenth following such call), or null when the capitalised method fails.
 *
 * Handles are not copyable: the copy constructor gives a handle without a list object and
 * assignment changes nothing.
 *
 * @code
 * VmStringArray list;
 * list.put_Unique(true);
 * list.LoadFromFile("names.txt");          // one string per line
 * list.Sort(true);
 * for (int i = 0; i < list.get_Count(); ++i)
 *     printf("%s\n", list.getString(i));
 * @endcode
 */
class VmStringArray : public VmMultiByteBase {
public:
    /// Creates the handle and its implementation object.
    VmStringArray();
    ///@{
    /// A handle without an object; assignment changes nothing (handles are not copied).
    VmStringArray(const VmStringArray &);
    VmStringArray &operator=(const VmStringArray &) { return *this; }
    ///@}
    /// Releases the handle's reference; the object is destroyed unless a task still holds it.
    ~VmStringArray() override;
    /// A new handle on the heap, which the caller deletes; null when memory runs out.
    static VmStringArray *createNew();

    /// Adopts impl (a velmora::ClsStringArray*), taking over one reference the caller hands
    /// over and releasing the list held before. Nothing for null or the list already held.
    void inject(void *impl);
    /// Adopts the string list a finished task produced; false when the task holds none.
    bool LoadTaskResult(VmTask &task);

    ///@{
    /// The number of strings (Length is the same as Count).
    int get_Count();
    int get_Length();
    ///@}
    ///@{
    /// True by default: line breaks inside strings, and the separator of the joined text
    /// (SaveToText, SaveToFile), are CRLF; false, LF.
    bool get_Crlf();
    void put_Crlf(bool b);
    ///@}
    ///@{
    /// False by default; true strips spaces, tabs, CR and LF from both ends of each string added.
    bool get_Trim();
    void put_Trim(bool b);
    ///@}
    ///@{
    /// False by default; true silently skips a string that the list already holds (exact match).
    bool get_Unique();
    void put_Unique(bool b);
    ///@}

    /// Appends one string (subject to Trim and Unique).
    bool Append(const char *str);
    /// Serialize gives the strings separated by commas, each as base64 of its UTF-8 bytes;
    /// AppendSerialized appends the strings of such a text.
    bool AppendSerialized(const char *encoded);
    ///@{
    /// Appends the file's lines, one string each (CR removed): LoadFromFile reads UTF-8 (or a byte-order-marked
    /// file) and otherwise the ANSI code page; LoadFromFile2 reads the named charset.
    bool LoadFromFile(const char *path);
    bool LoadFromFile2(const char *path, const char *charset);
    ///@}
    /// Writes the string at index alone to the file (created or replaced); false for an index out of range.
    bool SaveNthToFile(int index, const char *path);
    ///@{
    /// Writes every string and a line end to the file, creating missing directories (SaveToFile: UTF-8;
    /// SaveToFile2: the named charset).
    bool SaveToFile(const char *path);
    bool SaveToFile2(const char *path, const char *charset);
    ///@}

    /// Inserts the string before index (a negative index, or one past the end, appends it).
    void InsertAt(int index, const char *str);
    /// Appends the lines of the text, one string each.
    void LoadFromText(const char *text);
    /// Puts the string first.
    void Prepend(const char *str);
    /// Removes every string equal to str.
    void Remove(const char *str);
    /// Replaces the string at index; an index out of range inserts it as InsertAt does.
    void ReplaceAt(int index, const char *str);
    /// Appends the non-empty pieces of text between occurrences of boundary.
    void SplitAndAppend(const char *text, const char *boundary);
    /// Removes every string.
    void Clear();
    /// Sorts the strings byte-wise, ascending or descending.
    void Sort(bool ascending);

    ///@{
    /// The string at index (GetString, StrAt, string and strAt are the same; false or null out of range), the last
    /// one, the last one removed (Pop), every string joined with line ends (SaveToText), or the list serialized
    /// (see AppendSerialized).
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
    ///@}

    /// Whether a string equal to str is held.
    bool Contains(const char *str);
    ///@{
    /// Find: the index of the first string from start equal to str, or -1. FindFirstMatch: the
    /// first matching pattern ("*" wildcards) case-sensitively, else case-insensitively, or -1.
    int Find(const char *str, int start);
    int FindFirstMatch(const char *pattern, int start);
    ///@}
    /// The number of characters of the string at index; 0 out of range.
    int GetStringLen(int index);
    /// Removes the string at index; false out of range.
    bool RemoveAt(int index);

    ///@{
    /// Subtract removes every string the other list holds; Union appends the other's strings this list does not
    /// hold.
    void Subtract(VmStringArray &other);
    void Union(VmStringArray &other);
    ///@}

private:
    /// The method bodies, written once for both twins.
    template <class, class>
    friend struct velmora::StringArrayHandleOps;
    velmora::ClsStringArray *list() const;
};

/// VmStringArray with wchar_t (UTF-32) text: the same members, the same meanings.
class VmStringArrayW : public VmWideCharBase {
public:
    /// Creates the handle and its implementation object.
    VmStringArrayW();
    ///@{
    /// A handle without an object; assignment changes nothing (handles are not copied).
    VmStringArrayW(const VmStringArrayW &);
    VmStringArrayW &operator=(const VmStringArrayW &) { return *this; }
    ///@}
    /// Releases the handle's reference; the object is destroyed unless a task still holds it.
    ~VmStringArrayW() override;
    /// A new handle on the heap, which the caller deletes; null when memory runs out.
    static VmStringArrayW *createNew();

    /// For the library's own use: adopts impl (an implementation object whose reference the
    /// handle takes over).
    void inject(void *impl);
    /// @copydoc VmStringArray::LoadTaskResult
    bool LoadTaskResult(VmTaskW &task);

    /// @copydoc VmStringArray::get_Count
    int get_Count();
    /// @copydoc VmStringArray::get_Count
    int get_Length();
    ///@{
    /// @copydoc VmStringArray::get_Crlf
    bool get_Crlf();
    /// @copydoc VmStringArray::get_Crlf
    void put_Crlf(bool b);
    ///@}
    ///@{
    /// @copydoc VmStringArray::get_Trim
    bool get_Trim();
    /// @copydoc VmStringArray::get_Trim
    void put_Trim(bool b);
    ///@}
    ///@{
    /// @copydoc VmStringArray::get_Unique
    bool get_Unique();
    /// @copydoc VmStringArray::get_Unique
    void put_Unique(bool b);
    ///@}

    /// @copydoc VmStringArray::Append
    bool Append(const wchar_t *str);
    /// @copydoc VmStringArray::AppendSerialized
    bool AppendSerialized(const wchar_t *encoded);
    /// @copydoc VmStringArray::LoadFromFile
    bool LoadFromFile(const wchar_t *path);
    /// @copydoc VmStringArray::LoadFromFile
    bool LoadFromFile2(const wchar_t *path, const wchar_t *charset);
    /// @copydoc VmStringArray::SaveNthToFile
    bool SaveNthToFile(int index, const wchar_t *path);
    /// @copydoc VmStringArray::SaveToFile
    bool SaveToFile(const wchar_t *path);
    /// @copydoc VmStringArray::SaveToFile
    bool SaveToFile2(const wchar_t *path, const wchar_t *charset);

    /// @copydoc VmStringArray::InsertAt
    void InsertAt(int index, const wchar_t *str);
    /// @copydoc VmStringArray::LoadFromText
    void LoadFromText(const wchar_t *text);
    /// @copydoc VmStringArray::Prepend
    void Prepend(const wchar_t *str);
    /// @copydoc VmStringArray::Remove
    void Remove(const wchar_t *str);
    /// @copydoc VmStringArray::ReplaceAt
    void ReplaceAt(int index, const wchar_t *str);
    /// @copydoc VmStringArray::SplitAndAppend
    void SplitAndAppend(const wchar_t *text, const wchar_t *boundary);
    /// @copydoc VmStringArray::Clear
    void Clear();
    /// @copydoc VmStringArray::Sort
    void Sort(bool ascending);

    /// @copydoc VmStringArray::GetString
    bool GetString(int index, VmString &out);
    /// @copydoc VmStringArray::GetString
    bool StrAt(int index, VmString &out);
    /// @copydoc VmStringArray::GetString
    bool LastString(VmString &out);
    /// @copydoc VmStringArray::GetString
    bool Pop(VmString &out);
    /// @copydoc VmStringArray::GetString
    bool SaveToText(VmString &out);
    /// @copydoc VmStringArray::GetString
    bool Serialize(VmString &out);
    /// @copydoc VmStringArray::GetString
    const wchar_t *getString(int index);
    /// @copydoc VmStringArray::GetString
    const wchar_t *string(int index) { return getString(index); }
    /// @copydoc VmStringArray::GetString
    const wchar_t *strAt(int index);
    /// @copydoc VmStringArray::GetString
    const wchar_t *lastString();
    /// @copydoc VmStringArray::GetString
    const wchar_t *pop();
    /// @copydoc VmStringArray::GetString
    const wchar_t *saveToText();
    /// @copydoc VmStringArray::GetString
    const wchar_t *serialize();

    /// @copydoc VmStringArray::Contains
    bool Contains(const wchar_t *str);
    /// @copydoc VmStringArray::Find
    int Find(const wchar_t *str, int start);
    /// @copydoc VmStringArray::Find
    int FindFirstMatch(const wchar_t *pattern, int start);
    /// @copydoc VmStringArray::GetStringLen
    int GetStringLen(int index);
    /// @copydoc VmStringArray::RemoveAt
    bool RemoveAt(int index);

    /// @copydoc VmStringArray::Subtract
    void Subtract(VmStringArrayW &other);
    /// @copydoc VmStringArray::Subtract
    void Union(VmStringArrayW &other);

private:
    /// The method bodies, written once for both twins.
    template <class, class>
    friend struct velmora::StringArrayHandleOps;
    velmora::ClsStringArray *list() const;
};
