// Small helpers of the HTTP object tests: an XString made from UTF-8 text, and a ClsHttp and
// a ClsBinData released at scope end.
#pragma once

#include <string>

#include "api/ClsBinData.h"
#include "foundation/XString.h"
#include "http/ClsHttp.h"

namespace httptest {

struct X : velmora::XString {
    explicit X(const char *s) { setFromUtf8(s); }
    explicit X(const std::string &s) { setFromUtf8(s.c_str()); }
};

struct Obj {
    Obj() : h(*velmora::ClsHttp::createNewCls()) {}
    ~Obj() { h.decRefCount(); }
    velmora::ClsHttp &h;
    Obj(const Obj &) = delete;
    Obj &operator=(const Obj &) = delete;
};

struct Bd {
    Bd() : b(*velmora::ClsBinData::createNewCls()) {}
    ~Bd() { b.decRefCount(); }
    velmora::ClsBinData &b;
    Bd(const Bd &) = delete;
    Bd &operator=(const Bd &) = delete;
};

} // namespace httptest
