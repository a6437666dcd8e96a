#pragma once

#include <cwchar>

#include "VmMultiByteBase.h"
#include "VmTextFamily.h"

namespace velmora {
class ClsStringArray;
} // namespace velmora
template <class Base>
class VmTaskT;

/**
 * VmStringArray and VmStringArrayW: the public handles of the string list object,
 * with const char* text (UTF-8 or ANSI by the handle's Utf8 flag)
 * and wchar_t text (UTF-32 here), with the same members.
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
 * #include <cstdio>
 * #include <velmora/api/VmStringArray.h>
 *
 * VmStringArray list;
 * list.put_Unique(true);
 * list.LoadFromFile("names.txt");          // one string per line
 * list.Sort(true);
 * for (int i = 0; i < list.get_Count(); ++i)
 *     std::printf("%s\n", list.getString(i));
 * @endcode
 */
template <class Base>
class VmStringArrayT : public Base {
public:
    /// The text type of the family: const char* or const wchar_t*.
    typedef const typename VmTextOf<Base>::type *Text;

    /// Creates the handle and its implementation object.
    VmStringArrayT();
    ///@{
    /// A handle without an object; assignment changes nothing (handles are not copied).
    VmStringArrayT(const VmStringArrayT &);
    /// Changes nothing: handles are not copied.
    VmStringArrayT &operator=(const VmStringArrayT &) { return *this; }
    ///@}
    /// Releases the handle's reference; the object is destroyed unless a task still holds it.
    ~VmStringArrayT() override;

    /// Adopts impl (a velmora::ClsStringArray*), taking over one reference the caller hands
    /// over and releasing the list held before. Nothing for null or the list already held.
    void inject(void *impl);
    /// Adopts the string list a finished task produced; false when the task holds none.
    bool LoadTaskResult(VmTaskT<Base> &task);

    ///@{
    /// The number of strings (Length is the same as Count).
    int get_Count();
    /// @copydoc get_Count
    int get_Length();
    ///@}
    ///@{
    /// True by default: line breaks inside strings, and the separator of the joined text
    /// (SaveToText, SaveToFile), are CRLF; false, LF.
    bool get_Crlf();
    /// @copydoc get_Crlf
    void put_Crlf(bool b);
    ///@}
    ///@{
    /// False by default; true strips spaces, tabs, CR and LF from both ends of each string added.
    bool get_Trim();
    /// @copydoc get_Trim
    void put_Trim(bool b);
    ///@}
    ///@{
    /// False by default; true silently skips a string that the list already holds (exact match).
    bool get_Unique();
    /// @copydoc get_Unique
    void put_Unique(bool b);
    ///@}

    /// Appends one string (subject to Trim and Unique).
    bool Append(Text str);
    /// Serialize gives the strings separated by commas, each as base64 of its UTF-8 bytes;
    /// AppendSerialized appends the strings of such a text.
    bool AppendSerialized(Text encoded);
    ///@{
    /// Appends the file's lines, one string each (CR removed): LoadFromFile reads UTF-8 (or a byte-order-marked
    /// file) and otherwise the ANSI code page; LoadFromFile2 reads the named charset.
    bool LoadFromFile(Text path);
    /// @copydoc LoadFromFile
    bool LoadFromFile2(Text path, Text charset);
    ///@}
    /// Writes the string at index alone to the file (created or replaced); false for an index out of range.
    bool SaveNthToFile(int index, Text path);
    ///@{
    /// Writes every string and a line end to the file, creating missing directories (SaveToFile: UTF-8;
    /// SaveToFile2: the named charset).
    bool SaveToFile(Text path);
    /// @copydoc SaveToFile
    bool SaveToFile2(Text path, Text charset);
    ///@}

    /// Inserts the string before index (a negative index, or one past the end, appends it).
    void InsertAt(int index, Text str);
    /// Appends the lines of the text, one string each.
    void LoadFromText(Text text);
    /// Puts the string first.
    void Prepend(Text str);
    /// Removes every string equal to str.
    void Remove(Text str);
    /// Replaces the string at index; an index out of range inserts it as InsertAt does.
    void ReplaceAt(int index, Text str);
    /// Appends the non-empty pieces of text between occurrences of boundary.
    void SplitAndAppend(Text text, Text boundary);
    /// Removes every string.
    void Clear();
    /// Sorts the strings byte-wise, ascending or descending.
    void Sort(bool ascending);

    ///@{
    /// The string at index (GetString, StrAt, string and strAt are the same; false or null out of range), the last
    /// one, the last one removed (Pop), every string joined with line ends (SaveToText), or the list serialized
    /// (see AppendSerialized).
    bool GetString(int index, VmString &out);
    /// @copydoc GetString
    bool StrAt(int index, VmString &out);
    /// @copydoc GetString
    bool LastString(VmString &out);
    /// @copydoc GetString
    bool Pop(VmString &out);
    /// @copydoc GetString
    bool SaveToText(VmString &out);
    /// @copydoc GetString
    bool Serialize(VmString &out);
    /// @copydoc GetString
    Text getString(int index);
    /// @copydoc GetString
    Text string(int index) { return getString(index); }
    /// @copydoc GetString
    Text strAt(int index);
    /// @copydoc GetString
    Text lastString();
    /// @copydoc GetString
    Text pop();
    /// @copydoc GetString
    Text saveToText();
    /// @copydoc GetString
    Text serialize();
    ///@}

    /// Whether a string equal to str is held.
    bool Contains(Text str);
    ///@{
    /// Find: the index of the first string from start equal to str, or -1. FindFirstMatch: the
    /// first matching pattern ("*" wildcards) case-sensitively, else case-insensitively, or -1.
    int Find(Text str, int start);
    /// @copydoc Find
    int FindFirstMatch(Text pattern, int start);
    ///@}
    /// The number of characters of the string at index; 0 out of range.
    int GetStringLen(int index);
    /// Removes the string at index; false out of range.
    bool RemoveAt(int index);

    ///@{
    /// Subtract removes every string the other list holds; Union appends the other's strings this list does not
    /// hold.
    void Subtract(VmStringArrayT &other);
    /// @copydoc Subtract
    void Union(VmStringArrayT &other);
    ///@}

private:
    velmora::ClsStringArray *list() const;
};


extern template class VmStringArrayT<VmMultiByteBase>;
extern template class VmStringArrayT<VmWideCharBase>;

/// The string list with const char* text, UTF-8 or ANSI by the Utf8 flag.
class VmStringArray : public VmStringArrayT<VmMultiByteBase> {
public:
    /// A new handle on the heap, which the caller deletes; null when memory runs out.
    static VmStringArray *createNew();
};

/// VmStringArray with wchar_t (UTF-32) text: the same members, the same meanings.
class VmStringArrayW : public VmStringArrayT<VmWideCharBase> {
public:
    /// A new handle on the heap, which the caller deletes; null when memory runs out.
    static VmStringArrayW *createNew();
};
