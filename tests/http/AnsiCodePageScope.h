// For the length of a test, the process's ANSI code page set to another one (the public
// VmSettings setter does not change it), then put back.
#pragma once

#include "system/Psdk.h"

namespace httptest {

class AnsiCodePageScope {
public:
    explicit AnsiCodePageScope(unsigned int codePage) : m_old(velmora::Psdk::getAnsiCodePage())
    {
        velmora::Psdk::setAnsiCodePage(codePage);
    }
    ~AnsiCodePageScope() { velmora::Psdk::setAnsiCodePage(m_old); }
    AnsiCodePageScope(const AnsiCodePageScope &) = delete;
    AnsiCodePageScope &operator=(const AnsiCodePageScope &) = delete;

private:
    unsigned int m_old;
};

} // namespace httptest
