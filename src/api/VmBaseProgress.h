#pragma once

#include "VmObject.h"

namespace velmora {
class _vmWeakPtr;
}
class VmTask;
class VmTaskW;
class VmTaskU;

/**
 * The application's progress callbacks: derive from VmBaseProgress (const char* text),
 * VmBaseProgressW (wchar_t text, UTF-32 on this platform) or VmBaseProgressU (UTF-16 text),
 * override the events wanted, and attach the object to a handle with put_EventCallbackObject.
 *
 * The library never holds the object itself: it holds the weak pointer the object makes for
 * itself, so the application may destroy its progress object at any time (the destructor
 * waits for an event in progress to return). Events of Async methods arrive on the worker
 * thread that runs the task.
 *
 * The events of one progress object never run at the same time on two threads, also when it
 * is attached to several handles or serves several tasks: an event waits until the event
 * running on another thread has returned. While an event's handler waits for a handle's lock
 * (it calls a handle whose call runs on another thread), it is not running application code,
 * so that other thread's events are delivered meanwhile and neither waits for the other.
 * An exception thrown by a handler is swallowed, and leaves nothing locked.
 *
 * From inside an event, the handle it reports on may be asked for its properties, results and
 * LastErrorText, and its AbortCurrent may be set; a method that would use the handle's
 * connection or transfer (one that reports progress) is refused at once: it answers false and
 * LastErrorText says that it was called from inside that object's own callback. Make such
 * calls once the running call has returned (for a task, from TaskCompleted).
 *
 * @code
 * #include <cstdio>
 * #include <velmora/api/VmBaseProgress.h>
 * #include <velmora/ssh/VmSsh.h>
 *
 * class MyProgress : public VmBaseProgress {
 * public:
 *     bool PercentDone(int pct) override { std::printf("%d%%\n", pct); return false; }   // true aborts
 *     void ProgressInfo(const char *name, const char *value) override { std::printf("%s=%s\n", name, value); }
 * };
 *
 * int main()
 * {
 *     MyProgress progress;                      // not owned by the handle
 *     VmSsh ssh;
 *     ssh.put_EventCallbackObject(&progress);
 *     if (!ssh.Connect("server.example.com", 22))
 *         std::printf("%s\n", ssh.lastErrorText());
 * }
 * @endcode
 *
 * VmProgressBase is the shared part of the three families: the weak pointer to the object itself.
 */
class VmProgressBase : public VmObject {
public:
    /// Makes the object's weak pointer.
    VmProgressBase();
    /// Releases the weak pointer (the family classes cut it first, see disconnectProgress).
    ~VmProgressBase() override;
    /// @cond internal
    /// The weak pointer (null when it could not be made); handles take their own reference.
    velmora::_vmWeakPtr *getProgressImpl() const { return m_weak; }
    /// @endcond

protected:
    /// Cuts the weak pointer, waiting for an event being delivered; events that start later
    /// find no object. The family classes call it from their destructors. An application
    /// class whose objects may be destroyed while another thread runs a call that reports to
    /// them should call it first thing in its own destructor, before its members go away.
    void disconnectProgress();

private:
    velmora::_vmWeakPtr *m_weak;
};

/// The progress callbacks with const char* text (UTF-8 or ANSI as the reporting handle's Utf8
/// flag says). Override only the events wanted; the defaults do nothing and never abort.
class VmBaseProgress : public VmProgressBase {
public:
    /// An object not yet attached to any handle.
    VmBaseProgress() {}
    /// Cuts the weak pointer first, so no event reaches a half-destroyed object.
    ~VmBaseProgress() override { disconnectProgress(); }

    /// AbortCheck is called during a long call when nothing else was reported for HeartbeatMs
    /// milliseconds (a property of the objects that have it; 0: never). Answering true (or
    /// storing true in *abort) aborts the call. The bool* form asks the bool-returning form and
    /// stores its answer: override either.
    ///@{
    virtual void AbortCheck(bool *abort) { bool a = AbortCheck(); if (abort) *abort = a; }
    virtual bool AbortCheck() { return false; }
    ///@}
    /// Called when the whole-number percentage changes, from 0 to PercentDoneScale (100 by
    /// default); answering true aborts the call. The bool* form asks the bool-returning form.
    ///@{
    virtual void PercentDone(int pctDone, bool *abort) { bool a = PercentDone(pctDone); if (abort) *abort = a; }
    virtual bool PercentDone(int) { return false; }
    ///@}
    /// Name and value pairs of information about the operation (for example "SendByteCount").
    virtual void ProgressInfo(const char *, const char *) {}
    /// An Async task finished: it completed, or it was aborted (also when Cancel stopped it while
    /// it ran); called on the worker thread. It is not called for a task canceled before it ran
    /// (status 5, "canceled"). The task handle is valid only for the call: read its results here
    /// or keep your own handle. The handler may read the results of the task's object and start
    /// other Async calls on it, also while another task of that object runs.
    virtual void TaskCompleted(VmTask &) {}
    /// Text received as it arrives, where a handle reports it (for example a session log line).
    virtual void TextData(const char *) {}
    /// Bytes received as they arrive, where a handle reports them; the bytes are valid only for
    /// the call.
    virtual void BinaryData(const unsigned char *, unsigned int) {}
};

/// VmBaseProgress with wchar_t (UTF-32) text: the same events (only the bool* forms of AbortCheck and
/// PercentDone; store true in *abort to abort).
class VmBaseProgressW : public VmProgressBase {
public:
    /// An object not yet attached to any handle.
    VmBaseProgressW() {}
    /// Cuts the weak pointer first, so no event reaches a half-destroyed object.
    ~VmBaseProgressW() override { disconnectProgress(); }

    /// @copydoc VmBaseProgress::AbortCheck(bool *)
    virtual void AbortCheck(bool *abort) { if (abort) *abort = false; }
    /// @copydoc VmBaseProgress::PercentDone(int, bool *)
    virtual void PercentDone(int, bool *abort) { if (abort) *abort = false; }
    /// @copydoc VmBaseProgress::ProgressInfo
    virtual void ProgressInfo(const wchar_t *, const wchar_t *) {}
    /// @copydoc VmBaseProgress::TaskCompleted
    virtual void TaskCompleted(VmTaskW &) {}
    /// @copydoc VmBaseProgress::TextData
    virtual void TextData(const wchar_t *) {}
    /// @copydoc VmBaseProgress::BinaryData
    virtual void BinaryData(const unsigned char *, unsigned int) {}
};

/// VmBaseProgress with UTF-16 (char16_t) text: the same events (only the bool* forms of AbortCheck and
/// PercentDone; store true in *abort to abort).
class VmBaseProgressU : public VmProgressBase {
public:
    /// An object not yet attached to any handle.
    VmBaseProgressU() {}
    /// Cuts the weak pointer first, so no event reaches a half-destroyed object.
    ~VmBaseProgressU() override { disconnectProgress(); }

    /// @copydoc VmBaseProgress::AbortCheck(bool *)
    virtual void AbortCheck(bool *) {}
    /// @copydoc VmBaseProgress::PercentDone(int, bool *)
    virtual void PercentDone(int, bool *) {}
    /// @copydoc VmBaseProgress::ProgressInfo
    virtual void ProgressInfo(const char16_t *, const char16_t *) {}
    /// @copydoc VmBaseProgress::TaskCompleted
    virtual void TaskCompleted(VmTaskU &) {}
    /// A slot the library never calls.
    virtual void Reserved() {}
    /// @copydoc VmBaseProgress::TextData
    virtual void TextData(const char16_t *) {}
    /// @copydoc VmBaseProgress::BinaryData
    virtual void BinaryData(const unsigned char *, unsigned int) {}
};
