// FIFO queue of object pointers; see VmQueue.h.
#include "foundation/VmQueue.h"

#include <new>

namespace velmora {

namespace {

// Takes the optional lock for a scope.
class QueueLock {
public:
    explicit QueueLock(OptThreadSafe &q) : m_q(q) { m_q.tsLock(); }
    ~QueueLock() { m_q.tsUnlock(); }

private:
    OptThreadSafe &m_q;
};

} // namespace

QueuedObject *QueuedObject::createNewObject(VelmoraObject *o)
{
    return new (std::nothrow) QueuedObject(o);
}

long long QueuedObject::memoryUsage() const
{
    return (long long)sizeof(QueuedObject) + (m_obj ? m_obj->heapUsage() : 0);
}

// Frees the nodes only. Objects still queued are not deleted, because a node does not own the
// object it points to; whoever pushed them must still release them.
_vmQueue::~_vmQueue()
{
    QueueLock lock(*this);
    QueuedObject *p = m_head;
    while (p) {
        QueuedObject *next = p->getPrevious();
        delete p;
        p = next;
    }
    m_head = m_tail = nullptr;
}

bool _vmQueue::push(VelmoraObject *o)
{
    // Allocated before the lock is taken, so the allocation does not hold up other threads and a
    // failure leaves the queue as it was.
    QueuedObject *node = QueuedObject::createNewObject(o);
    if (!node)
        return false;
    QueueLock lock(*this);
    if (m_tail)
        m_tail->setPrevious(node);
    else
        m_head = node;
    m_tail = node;
    return true;
}

VelmoraObject *_vmQueue::pop()
{
    QueuedObject *node;
    {
        QueueLock lock(*this);
        node = m_head;
        if (!node)
            return nullptr;
        m_head = node->getPrevious();
        // When the last node leaves, the tail must go too; otherwise the next push would link its
        // node to a deleted one instead of setting the head.
        if (!m_head)
            m_tail = nullptr;
    }
    // The node is unlinked by now, so no other caller can reach it and it is read and deleted
    // outside the lock.
    VelmoraObject *o = node->getObject();
    delete node;
    return o;
}

VelmoraObject *_vmQueue::peek()
{
    QueueLock lock(*this);
    return m_head ? m_head->getObject() : nullptr;
}

void _vmQueue::discard()
{
    QueuedObject *node = m_head;
    if (!node)
        return;
    m_head = node->getPrevious();
    if (!m_head)
        m_tail = nullptr;
    delete node;
}

// Walks the whole list under the lock, so the cost grows with the queue; hasObjects answers the
// empty question from the head pointer alone.
int _vmQueue::queueSize()
{
    QueueLock lock(*this);
    int n = 0;
    for (QueuedObject *p = m_head; p; p = p->getPrevious())
        n++;
    return n;
}

long long _vmQueue::heapUsage()
{
    QueueLock lock(*this);
    long long n = 0;
    for (QueuedObject *p = m_head; p; p = p->getPrevious())
        n += p->memoryUsage();
    return n;
}

} // namespace velmora
