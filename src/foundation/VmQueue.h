#pragma once

#include "foundation/VelmoraCritSec.h"
#include "foundation/VelmoraObject.h"

namespace velmora {

class QueuedObject {
public:
    QueuedObject() : m_obj(nullptr), m_next(nullptr) {}
    explicit QueuedObject(VelmoraObject *o) : m_obj(o), m_next(nullptr) {}
    virtual ~QueuedObject() {}
    // Null on allocation failure.
    static QueuedObject *createNewObject(VelmoraObject *o);

    VelmoraObject *getObject() const { return m_obj; }
    void setObject(VelmoraObject *o) { m_obj = o; }
    // The node queued after this one.
    QueuedObject *getPrevious() const { return m_next; }
    void setPrevious(QueuedObject *q) { m_next = q; }
    void clearQueuedObject() { m_obj = nullptr; m_next = nullptr; }
    // The node's own size plus the object's heapUsage.
    long long memoryUsage() const;

private:
    VelmoraObject *m_obj;
    QueuedObject *m_next;

    QueuedObject(const QueuedObject &) = delete;
    QueuedObject &operator=(const QueuedObject &) = delete;
};

class _vmQueue : public OptThreadSafe {
public:
    _vmQueue() : m_head(nullptr), m_tail(nullptr) {}
    ~_vmQueue() override;

    // Appends o at the tail; false when the node cannot be allocated.
    bool push(VelmoraObject *o);
    // Removes the head and returns its object (not deleted); null when empty.
    VelmoraObject *pop();
    VelmoraObject *peek();
    bool hasObjects() const { return m_head != nullptr; }
    // Removes the head node without returning or deleting its object.
    void discard();
    int queueSize();
    long long heapUsage();

private:
    QueuedObject *m_head;  // next to leave
    QueuedObject *m_tail;  // last in

    _vmQueue(const _vmQueue &) = delete;
    _vmQueue &operator=(const _vmQueue &) = delete;
};

} // namespace velmora
