// PevCallbackRouter: the ProgressEvent that turns the engines' events into calls on the
// application's callback object. The handle gives it the object's weak pointer and the
// callback kind, which names the family and class of the object:
//   1..7   8-bit classes: VmBaseProgress, VmFtp2Progress, VmHttpProgress, VmZipProgress,
//          VmTarProgress, VmMailManProgress, VmSFtpProgress (texts passed unchanged)
//   8, 9   a C callback record (_vmCProgressRecord), 8-bit or wide texts
//   11..17 the wide counterparts (kind + 10), wchar_t texts
//   21..27 the UTF-16 counterparts (kind + 20), char16_t texts; base events only
// Any other kind delivers nothing. The weak pointer's delivery turn is held for the whole
// delivery of one event, so the application's object cannot be destroyed while one of its
// methods runs for the library, and deliveries to one object never overlap; the turn is given
// back on every path, also when the application's method throws. A callback that waits for a
// library lock lends the turn while it waits (_vmWeakPtr), so a thread that holds an object's
// lock and has an event to deliver does not wait for it for ever. Events with an answer flag
// clear it first (pevHttpRedirect leaves it unchanged when there is no weak pointer).
//
// TaskCompleted: the finished task is wrapped in a temporary public handle of the family
// (VmTask for kinds 1 to 9, VmTaskW for 11 to 17, VmTaskU for 21 to 27) that holds a reference
// of its own; while the handler runs, the task refuses Run, RunSynchronously, Wait and Cancel
// on the handler's thread, so a handler cannot wait on the task it reports.
//
// The router does not catch the application's exceptions (it only gives the turn back): the
// progress monitor, the task sink and the event historian, through which every event passes,
// do.
//
// The router is declared here, with the progress events, and defined in the API frame beside
// the callback classes and task handles it calls (api/PevCallbackRouter.cpp).
#pragma once

#include <initializer_list>

#include "foundation/ProgressEvent.h"

namespace velmora {

class _vmWeakPtr;

// The callback record of C-language callers (kinds 8 and 9): pointer-sized fields in this
// order. Fields 9 to 12 (with user data) are used by kind 8 only and preferred when set; a
// null field is skipped; a non-zero int result asks to abort. Kind 9's texts are wchar_t.
struct _vmCProgressRecord {
    void *reserved;
    int (*abortCheck)();
    int (*percentDone)(int pct);
    void (*progressInfo)(const void *name, const void *value);
    void (*taskCompleted)(void *task);
    void (*textData)(const void *text);
    void (*binaryData)(const unsigned char *data, unsigned int n);
    void *userData;
    int (*abortCheckUd)(void *userData);
    int (*percentDoneUd)(int pct, void *userData);
    void (*progressInfoUd)(const char *name, const char *value, void *userData);
    void (*taskCompletedUd)(void *task, void *userData);
};

class PevCallbackRouter : public ProgressEvent {
public:
    PevCallbackRouter();
    PevCallbackRouter(_vmWeakPtr *weak, int kind);
    ~PevCallbackRouter() override;
    static PevCallbackRouter *createNewObject(_vmWeakPtr *weak, int kind);

    int getKind() const { return m_kind; }
    // p when the kind is of the 8-bit (1..7), wide (11..17) or UTF-16 (21..27) family.
    void *getVmBaseProgressPtr(void *p) const { return (p && m_kind >= 1 && m_kind <= 7) ? p : nullptr; }
    void *getVmBaseProgressPtrW(void *p) const { return (p && m_kind >= 11 && m_kind <= 17) ? p : nullptr; }
    void *getVmBaseProgressPtrU(void *p) const { return (p && m_kind >= 21 && m_kind <= 27) ? p : nullptr; }

    VM_PROGRESS_EVENTS(VM_PEV_OVERRIDE)

private:
    // One delivery: takes the turn on the weak pointer (_vmWeakPtr::enterDelivery) when the
    // kind is one of kinds, and gives it back when the delivery ends, on every path, also when
    // the application's method throws.
    class Delivery {
    public:
        Delivery(const PevCallbackRouter &r, std::initializer_list<int> kinds);
        ~Delivery();
        // The application's object, or null: nothing to deliver.
        void *target() const { return m_target; }

    private:
        _vmWeakPtr *m_weak;
        void *m_target;
        Delivery(const Delivery &) = delete;
        Delivery &operator=(const Delivery &) = delete;
    };

    int m_kind;
    _vmWeakPtr *m_weak;
};

} // namespace velmora
