// Shared objects: reference counting (the object deletes itself at the last release), use
// counting, and the weak-pointer cell through which holders reach an object that may be
// destroyed before them (above all the application's callback objects).
//
// Reference counts are atomic: a task on a worker thread and the application's handle take
// and release references to one object concurrently, and the release that reaches zero
// deletes the object exactly once.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "foundation/VelmoraCritSec.h"
#include "foundation/VelmoraObject.h"

namespace velmora {

// The object is its own re-entrant lock; the count starts at 0 and the creator takes the
// first reference (incRefCount) or hands the object to an owner that adopts it.
class RefCountedObject : public VelmoraCritSec {
public:
    static const uint32_t kMagic = 0xC64D29EA;

    RefCountedObject();
    ~RefCountedObject() override;

    void incRefCount();
    int decRefCount() { return decRefCountBase(1); }
    int decRefCount2() { return decRefCountBase(2); }
    // Releases n references and returns the count after the release. When the release
    // reaches zero the object is deleted and 0 is returned: the caller must not touch it
    // again. Misuse (bad magic, n > 10000, count already <= 0) is reported and ignored.
    int decRefCountBase(unsigned int n);
    int getRefCount() const;

    bool isValidRefCounted() const { return m_rcMagic == kMagic; }

private:
    std::atomic<int> m_refCount;
    uint32_t m_rcMagic;
};

// Holds one reference for a scope or inside a list of single-owner objects.
class RefCountedObjectOwner : public NonRefCountedObj {
public:
    RefCountedObjectOwner() : m_obj(nullptr) {}
    // Adds a reference to obj (an obj with a bad magic is held without one, and reported).
    explicit RefCountedObjectOwner(RefCountedObject *obj);
    ~RefCountedObjectOwner() override;
    // A heap owner that adopts a reference the caller already holds; null on allocation failure.
    static RefCountedObjectOwner *createRcOwner(RefCountedObject *obj);

    // The held object; non-null means one reference is held. Callers may set it directly
    // to hand over a reference they own.
    RefCountedObject *m_obj;
};

// A lock with an "in use" counter that never deletes anything.
class UseCountedObject : public VelmoraCritSec {
public:
    UseCountedObject() : m_useCount(0) {}
    ~UseCountedObject() override;
    void incUseCount();
    void decUseCount();
    int getUseCount();

private:
    int m_useCount;
};

class UseCountedObjectOwner : public NonRefCountedObj {
public:
    UseCountedObjectOwner() : m_obj(nullptr) {}
    ~UseCountedObjectOwner() override;
    UseCountedObject *m_obj;
};

// A shared cell pointing at an object that may die first. Protocol: the target creates the
// cell (count 1, its own reference); holders take references on the cell, never the target;
// to use the target a holder calls lockPointer() and, when it got non-null, unlockPointer()
// after the use; the dying target calls setPointer(nullptr), which waits for a holder inside
// a use or a delivery, and then releases its reference.
//
// The deliveries of application callbacks (the event router) use enterDelivery() and
// leaveDelivery() instead: one thread at a time runs a delivery, re-entrantly, as with the
// lock; but a thread inside a delivery that has to wait for a library lock (the callback
// calls an object whose lock another thread holds) runs no application code while it waits,
// so it lets one other thread deliver meanwhile, and takes its turn back, once no other
// delivery runs, after it got the lock. Without that, a thread that holds an object's lock
// and waits to deliver an event, and the thread whose callback waits for that object's lock,
// would wait for each other for ever.
class _vmWeakPtr : public RefCountedObject {
public:
    // A cell with count 1; null on allocation failure.
    static _vmWeakPtr *createNewObject(void *target);
    ~_vmWeakPtr() override;

    // Enters the cell's lock and returns the target with the lock held; null (and the lock
    // left again) when the target is gone.
    void *lockPointer();
    void unlockPointer();
    void setPointer(void *target);

    // Waits for the turn to deliver and returns the target; null (and no turn taken) when
    // the target is gone. Pair every non-null result with leaveDelivery() on the same thread.
    void *enterDelivery();
    void leaveDelivery();

    // Around a blocking wait for a library lock (VelmoraCritSec): the calling thread's
    // deliveries are lent to other threads while it waits, and taken back after.
    static bool threadInDelivery();
    static void lendDeliveries();
    static void reclaimDeliveries();

private:
    explicit _vmWeakPtr(void *target) : m_target(target), m_inside(0), m_running(0), m_closing(false) {}
    void *m_target;
    // Threads inside a delivery of this cell, and those of them not lent (running).
    std::mutex m_gateMutex;
    std::condition_variable m_gateCv;
    int m_inside;
    int m_running;
    // The target is being cleared: no new delivery starts.
    bool m_closing;
};

} // namespace velmora
