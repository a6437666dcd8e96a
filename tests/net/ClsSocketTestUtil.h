// Helpers of the socket-object server, set and background tests: an owned socket object
// (released as the application releases it, which aborts its background operations), a text
// made from UTF-8, and the object's last error text.
#pragma once

#include <string>

#include "foundation/XString.h"
#include "net/ClsSocket.h"

namespace clssockettest {

struct Sock {
    Sock() : s(*velmora::ClsSocket::createNewCls()) {}
    explicit Sock(velmora::ClsSocket *p) : s(*p) {}
    ~Sock() { s.releaseByApplication(); }
    velmora::ClsSocket &s;
};

struct X : velmora::XString {
    X() {}
    explicit X(const char *utf8) { setFromUtf8(utf8); }
    explicit X(const std::string &utf8) { setFromUtf8(utf8.c_str()); }
};

inline std::string lastError(velmora::ClsSocket &s)
{
    velmora::XString t;
    s.get_LastErrorText(t);
    return t.getUtf8();
}

} // namespace clssockettest
