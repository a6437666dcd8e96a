// Helpers of the handshake tests: a recording log that can be searched for part of a line and
// turns the detailed TLS switch on, and a holder of one message reference.
#pragma once

#include <string>

#include "TlsTestUtil.h"

namespace tlstest {

class LogKeep : public RecordingLog {
public:
    explicit LogKeep(bool detail = false) { m_verboseSsl = detail; }
    bool EnterContext(const char *name, bool) override
    {
        lines.push_back(std::string("C:") + (name ? name : ""));
        return true;
    }
    // True when some line contains s.
    bool mentions(const std::string &s) const
    {
        for (const std::string &l : lines)
            if (l.find(s) != std::string::npos)
                return true;
        return false;
    }
    std::string text() const
    {
        std::string t;
        for (const std::string &l : lines)
            t += l + "\n";
        return t;
    }
};

// Releases the one reference a parser or factory handed over.
template <class T> class Ref {
public:
    explicit Ref(T *p = nullptr) : m_p(p) {}
    ~Ref() { reset(nullptr); }
    void reset(T *p)
    {
        if (m_p)
            m_p->decRefCount();
        m_p = p;
    }
    T *get() const { return m_p; }
    T *operator->() const { return m_p; }
    explicit operator bool() const { return m_p != nullptr; }

private:
    T *m_p;
    Ref(const Ref &) = delete;
    Ref &operator=(const Ref &) = delete;
};

} // namespace tlstest
