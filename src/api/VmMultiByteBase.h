#pragma once

#include <cstdint>

#include "VmObject.h"

namespace velmora {
class ClsBase;
class XString;
class _vmWeakPtr;
class ProgressEvent;
class PevCallbackRouter;
} // namespace velmora

class VmString;
class VmProgressBase;

/// The members the three bases share, written once for their text type Char (char, wchar_t
/// or char16_t): the last call's success and log, the version, the debug log, and the ring of
/// result strings behind the lower-case text methods. Only VmMultiByteBase, VmWideCharBase
/// and VmUtf16Base stand on it.
template <class Char>
class VmHandleBaseT : public VmObject {
public:
    /// The text type of the family: const char*, const wchar_t* or const char16_t*.
    typedef const Char *Text;
    /// How many result strings the lower-case text methods cycle through.
    static const int kNumResultStrings = 10;

    ///@{
    /// True when the last method call succeeded. Set by each method as its header says (bool
    /// methods set it to their result); a call on an invalid handle leaves it.
    bool get_LastMethodSuccess() const;
    /// @copydoc get_LastMethodSuccess
    void put_LastMethodSuccess(bool b);
    ///@}
    ///@{
    /// False by default; true adds detail to LastErrorText and the debug log.
    bool get_VerboseLogging() const;
    /// @copydoc get_VerboseLogging
    void put_VerboseLogging(bool b);
    ///@}

    /// The log of the last call: as indented text (LastErrorText: the contexts entered, the
    /// facts logged, the reason of a failure and "Success." or "Failed."), as XML and as HTML.
    /// Read it after a call fails. The lower-case forms answer a result string (see the class
    /// comment for how long it stays valid).
    ///@{
    void LastErrorText(VmString &out);
    /// @copydoc LastErrorText
    void LastErrorXml(VmString &out);
    /// @copydoc LastErrorText
    void LastErrorHtml(VmString &out);
    /// @copydoc LastErrorText
    Text lastErrorText();
    /// @copydoc LastErrorText
    Text lastErrorXml();
    /// @copydoc LastErrorText
    Text lastErrorHtml();
    ///@}

    ///@{
    /// The library's version, "9.5.0.84".
    void get_Version(VmString &out);
    /// @copydoc get_Version
    Text version();
    ///@}
    ///@{
    /// Empty by default. A path makes the object append every log line to that file as it is
    /// written; empty stops it.
    void get_DebugLogFilePath(VmString &out);
    /// @copydoc get_DebugLogFilePath
    Text debugLogFilePath();
    /// @copydoc get_DebugLogFilePath
    void put_DebugLogFilePath(Text path);
    ///@}
    /// Writes the last call's log as XML (LastErrorXml) to the file, replacing it; false when
    /// the path is empty or the file cannot be written.
    bool SaveLastError(Text path);
    /// Releases what the implementation object holds ahead of its destruction.
    void dispose();

    /// @cond internal
    /// The implementation pointer (null when the handle is not valid).
    void *getImpl() const;
    /// The ring step: 1, 2, ..., 9, 0, 1, ...; 0 when the handle is not valid.
    int nextIdx();

protected:
    ~VmHandleBaseT() override;

    /// Adopts an implementation object (taking over the caller's reference), releasing the
    /// one held. impl is the pointer of the derived handle's own implementation class, base
    /// the same object seen as a ClsBase. Nothing for a null base or the object already held.
    void adoptImpl(void *impl, velmora::ClsBase *base);
    /// Steps 1 and 2 of a method: the implementation object when it is present and valid
    /// (LastMethodSuccess is then set to false), else null.
    velmora::ClsBase *beginCall();
    /// Step 7: stores the result in LastMethodSuccess and answers it.
    bool endCall(bool ok);
    /// The implementation object when present and valid, else null (no side effect).
    velmora::ClsBase *validBase() const;
    /// Converts a text argument by the family (null becomes the empty text).
    void toXString(Text s, velmora::XString &out) const;
    /// The next slot of the ring, emptied; null when it cannot be created or the handle is
    /// not valid.
    VmString *nextResultString();
    /// Frees the ring's strings.
    void deleteResultStrings();

    void *m_impl;
    velmora::ClsBase *m_base;
    unsigned m_resultIdx;
    VmString *m_resultString[kNumResultStrings];

private:
    /// Only the three family bases derive from this template.
    VmHandleBaseT();
    friend class VmMultiByteBase;
    friend class VmWideCharBase;
    friend class VmUtf16Base;
    /// One of the implementation object's renderings of its last log (text, XML or HTML).
    typedef void (velmora::ClsBase::*Render)(velmora::XString &);
    /// The rendering r of the last call's log into out (empty on an invalid handle).
    void renderError(Render r, VmString &out);
    /// The same in the handle's ring of result strings.
    Text renderErrorRing(Render r);
    /// Whether the handle itself is alive (the char family's magic; the others have none).
    bool liveHandle() const;
    /// @endcond
};

/**
 * The bases of every public handle class.
 *
 * A handle is the small object the application creates, calls and deletes; it forwards each
 * call to one implementation object and holds the one reference its
 * constructor created. Which base a handle stands on depends on its text type:
 *   VmMultiByteBase       const char* text, UTF-8 or ANSI by the handle's Utf8 flag;
 *   VmClassWithCallbacks  the same, plus the application's progress callback object;
 *   VmWideCharBase        wchar_t text (UTF-32 on this platform): the W classes;
 *   VmUtf16Base           16-bit UTF-16 text (char16_t): the U classes.
 *
 * @cond internal
 * The shape of a public method (a derived handle's DoThing(const char* path)):
 *
 *     bool VmFoo::DoThing(const char *path)
 *     {
 *         if (!beginCall()) return false;               // 1. impl valid? 2. LastMethodSuccess false
 *         velmora::ClsFoo *impl = static_cast<velmora::ClsFoo *>(m_impl);
 *         velmora::PevCallbackRouter router(m_eventCallback, m_callbackKind); // 3. (callbacks)
 *         velmora::XString xPath; toXString(path, xPath);            // 4. by the Utf8 flag
 *         //  5. handle arguments: pin their objects with a _clsBaseHolder
 *         bool ok = impl->DoThing(xPath, progressSink(router));     // 6.
 *         return endCall(ok);                                        // 7. LastMethodSuccess
 *     }
 * @endcond
 *
 * A lower-case text method (version(), lastErrorText(), ...) takes the next of ten result
 * strings, runs the upper-case form into it and returns its text; the pointer stays valid
 * until the tenth following lower-case call on the same handle, clearResultStrings, or the
 * handle's destruction. A method whose upper-case form fails answers null.
 *
 * A call on a handle whose implementation object is missing (creation failed) or invalid does
 * nothing and answers false, null, 0 or empty, without touching LastMethodSuccess. The error
 * texts of VmMultiByteBase answer "Not a valid Velmora object." when the handle itself is not
 * valid, and "m_base is NULL." when the implementation object is missing.
 *
 * Handles are not copyable. They have no lock: the implementation object's lock serialises
 * calls; the result-string ring is the caller's to keep on one thread.
 */
class VmMultiByteBase : public VmHandleBaseT<char> {
public:
    /// The validity magic a live handle carries (cleared when it is destroyed).
    static const uint32_t kHandleMagic = 0x81F0CA3B;
    /// The text of the error-text operations of an invalid handle.
    static const char *const kNotValidObject;  // "Not a valid Velmora object."

    ///@{
    /// Utf8: text arguments and results are UTF-8 when true, else in the ANSI code page; a new
    /// handle starts with VmSettings::m_utf8 (false by default).
    bool get_Utf8() const { return m_utf8; }
    void put_Utf8(bool b);
    ///@}

    /// Sets the process-wide programming-language code; code 13 also switches 4-byte UTF-8
    /// output off process-wide (supplementary characters are then written as two 3-byte
    /// surrogate sequences).
    void setLastErrorProgrammingLanguage(int code);
    /// Frees the result strings of the lower-case text methods (their pointers become invalid).
    void clearResultStrings();

    /// @cond internal
    /// s's text in UTF-8 when the Utf8 flag is true, else in the ANSI code page; null for null.
    const char *rtnMbString(VmString *s);

    /// @endcond
    /// True while the handle is alive (its validity magic is set).
    bool isValidHandle() const { return m_handleMagic == kHandleMagic; }

    /// @cond internal
protected:
    VmMultiByteBase();
    ~VmMultiByteBase() override;

    /// Copies the Utf8 flag and adopts impl into a new result handle (the shape of a method
    /// that returns an object).
    void initResultHandle(VmMultiByteBase &result, void *impl, velmora::ClsBase *base) const;

    bool m_utf8;
    uint32_t m_handleMagic;
    /// @endcond
};

/// A VmMultiByteBase that can hold the application's progress callback object. The library
/// holds the object only through its weak pointer: destroying the progress object while it is
/// attached is safe, and events then go nowhere.
class VmClassWithCallbacks : public VmMultiByteBase {
public:
    /// @cond internal
    /// Callback kinds: which progress class the attached object is (the event router's key).
    enum {
        kCallbackBase = 1,
        kCallbackFtp2 = 2,
        kCallbackHttp = 3,
        kCallbackZip = 4,
        kCallbackTar = 5,
        kCallbackMailMan = 6,
        kCallbackSFtp = 7
    };
    /// @endcond

    /// The attached progress object, or null when none is attached or it has been destroyed.
    VmProgressBase *get_EventCallbackObject() const;
    /// @cond internal
    /// Stores a weak pointer and kind, taking over the caller's reference and releasing the
    /// one held; the same pointer again changes nothing, not even the kind.
    void _setEventCallbackObj(void *weakPtr, int kind);
    void *_getEventCallbackObj() const { return m_eventCallback; }
    int getCallbackKind() const { return m_callbackKind; }

protected:
    VmClassWithCallbacks();
    ~VmClassWithCallbacks() override;

    /// The body of each derived handle's put_EventCallbackObject: null detaches.
    void setEventCallback(VmProgressBase *progress, int kind);
    /// The progress sink to pass to the implementation method: the router when a callback
    /// object is attached, else null.
    velmora::ProgressEvent *progressSink(velmora::PevCallbackRouter &router) const;

    velmora::_vmWeakPtr *m_eventCallback;
    int m_callbackKind;
    /// @endcond
};

/// Base of the handles with wchar_t text (UTF-32 here). No handle magic and no Utf8 flag:
/// each operation tests only that the implementation object is there.
class VmWideCharBase : public VmHandleBaseT<wchar_t> {
public:
    /// Sets the programming-language code; 13 also switches 4-byte UTF-8 output off.
    void setLastErrorProgrammingLanguage(int code);

    /// @cond internal
    const wchar_t *rtnWideString(VmString *s);

protected:
    VmWideCharBase() {}
    /// @endcond
};

/// Base of the handles with UTF-16 text (16-bit units in the machine's byte order).
class VmUtf16Base : public VmHandleBaseT<char16_t> {
public:
    /// Sets the programming-language code (4-byte UTF-8 output is left as it is).
    void setLastErrorProgrammingLanguage(int code);

    /// @cond internal
    const char16_t *rtnUtf16(VmString *s);

protected:
    VmUtf16Base() {}
    /// @endcond
};

extern template class VmHandleBaseT<char>;
extern template class VmHandleBaseT<wchar_t>;
extern template class VmHandleBaseT<char16_t>;
