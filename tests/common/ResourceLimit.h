// A resource limit of the process (setrlimit) lowered for a scope and restored when it goes:
// for tests of what the library does when descriptors or address space run out. The limits
// are the whole process's: run such a test alone (common/AloneInChild.h).
#pragma once

#include <sys/resource.h>

namespace vmtest {

class LoweredLimit {
public:
    // Lowers the soft limit of resource (RLIMIT_NOFILE, RLIMIT_AS, ...) to soft; active()
    // tells whether it was.
    LoweredLimit(int resource, rlim_t soft) : m_resource(resource)
    {
        if (getrlimit(m_resource, &m_saved) != 0)
            return;
        struct rlimit low = m_saved;
        low.rlim_cur = soft;
        m_active = setrlimit(m_resource, &low) == 0;
    }
    ~LoweredLimit() { restore(); }
    void restore()
    {
        if (m_active)
            setrlimit(m_resource, &m_saved);
        m_active = false;
    }
    bool active() const { return m_active; }
    LoweredLimit(const LoweredLimit &) = delete;
    LoweredLimit &operator=(const LoweredLimit &) = delete;

private:
    int m_resource;
    struct rlimit m_saved;
    bool m_active = false;
};

} // namespace vmtest
