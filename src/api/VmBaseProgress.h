// The application's progress callbacks: derive from VmBaseProgress (const char* text),
// VmBaseProgressW (wchar_t text, UTF-32 on this platform) or VmBaseProgressU (UTF-16 text),
// override the events wanted, and attach the object to a handle with put_EventCallbackObject.
//
// The library never holds the object itself: it holds the weak pointer the object makes for
// itself, so the application may destroy its progress object at any time (the destructor
// waits for an event in progress to return). Events of Async methods arrive on the worker
// thread that runs the task.
#pragma once

#include "VmObject.h"

namespace velmora {
class _vmWeakPtr;
}
class VmTask;
class VmTaskW;
class VmTaskU;

// Shared part of the three families: the weak pointer to the object itself.
class VmProgressBase : public VmObject {
public:
    VmProgressBase();
    ~VmProgressBase() override;
    // The weak pointer (null when it could not be made); handles take their own reference.
    velmora::_vmWeakPtr *getProgressImpl() const { return m_weak; }

protected:
    // Cuts the weak pointer, waiting for an event being delivered; events that start later
    // find no object. The family classes call it from their destructors. An application
    // class whose objects may be destroyed while another thread runs a call that reports to
    // them should call it first thing in its own destructor, before its members go away.
    void disconnectProgress();

private:
    velmora::_vmWeakPtr *m_weak;
};

class VmBaseProgress : public VmProgressBase {
public:
    VmBaseProgress() {}
    ~VmBaseProgress() override { disconnectProgress(); }

    // The bool* forms ask the bool-returning forms and store the answer (true = abort).
    // AbortCheck is called during a long call when nothing else was reported for HeartbeatMs
    // milliseconds (a property of the objects that have it; 0: never); PercentDone when the
    // whole-number percentage changes, from 0 to PercentDoneScale (100 by default). Answering
    // true aborts the call.
    virtual void AbortCheck(bool *abort) { bool a = AbortCheck(); if (abort) *abort = a; }
    virtual bool AbortCheck() { return false; }
    virtual void PercentDone(int pctDone, bool *abort) { bool a = PercentDone(pctDone); if (abort) *abort = a; }
    virtual bool PercentDone(int) { return false; }
    // Name and value pairs of information about the operation (for example "SendByteCount").
    virtual void ProgressInfo(const char *, const char *) {}
    virtual void TaskCompleted(VmTask &) {}
    virtual void TextData(const char *) {}
    virtual void BinaryData(const unsigned char *, unsigned int) {}
};

class VmBaseProgressW : public VmProgressBase {
public:
    VmBaseProgressW() {}
    ~VmBaseProgressW() override { disconnectProgress(); }

    virtual void AbortCheck(bool *abort) { if (abort) *abort = false; }
    virtual void PercentDone(int, bool *abort) { if (abort) *abort = false; }
    virtual void ProgressInfo(const wchar_t *, const wchar_t *) {}
    virtual void TaskCompleted(VmTaskW &) {}
    virtual void TextData(const wchar_t *) {}
    virtual void BinaryData(const unsigned char *, unsigned int) {}
};

class VmBaseProgressU : public VmProgressBase {
public:
    VmBaseProgressU() {}
    ~VmBaseProgressU() override { disconnectProgress(); }

    virtual void AbortCheck(bool *) {}
    virtual void PercentDone(int, bool *) {}
    virtual void ProgressInfo(const char16_t *, const char16_t *) {}
    virtual void TaskCompleted(VmTaskU &) {}
    // A slot the library never calls.
    virtual void Reserved() {}
    virtual void TextData(const char16_t *) {}
    virtual void BinaryData(const unsigned char *, unsigned int) {}
};
