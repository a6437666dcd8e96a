// Shared helpers of the TLS tests: a log that keeps its text, and message reference holders.
#pragma once

#include <string>

#include "foundation/LogBase.h"
#include "foundation/RefCountedObject.h"

namespace tlstest {

class LogKeep : public velmora::LogBase {
public:
    LogKeep(bool detail = false) { m_verboseSsl = detail; }
    bool LogError(const char *t) override { return add("E:", t); }
    bool LogInfo(const char *t) override { return add("I:", t); }
    bool LogData(const char *name, const char *value) override
    {
        m_text += std::string(name ? name : "") + ": " + (value ? value : "") + "\n";
        return true;
    }
    bool EnterContext(const char *name, bool) override { return add("C:", name); }
    bool has(const std::string &s) const { return m_text.find(s) != std::string::npos; }
    std::string m_text;

private:
    bool add(const char *kind, const char *t)
    {
        m_text += std::string(kind) + (t ? t : "") + "\n";
        return true;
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
