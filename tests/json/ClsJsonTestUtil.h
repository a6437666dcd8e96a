// Helpers of the JSON object tests: owners of implementation objects, short forms for
// XString arguments and results, and running JSON text through jq and Node.
#pragma once

#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "foundation/XString.h"
#include "json/ClsJsonArray.h"
#include "json/ClsJsonObject.h"

namespace clsjsontest {

using namespace velmora;

// Releases its object (one reference) at scope end.
template <class T>
struct Own {
    T *p;
    explicit Own(T *o = nullptr) : p(o) {}
    ~Own()
    {
        if (p)
            p->decRefCount();
    }
    T *operator->() const { return p; }
    T &operator*() const { return *p; }
    explicit operator bool() const { return p != nullptr; }
    Own(const Own &) = delete;
    Own &operator=(const Own &) = delete;
};

// An XString argument made from UTF-8 text, living for the full expression: X("a.b").x
struct X {
    XString x;
    explicit X(const std::string &s) { x.setFromUtf8N(s.data(), (int)s.size()); }
    operator XString &() { return x; }
};

inline std::string S(XString &x) { return std::string(x.getUtf8Sb().getString(), x.getUtf8Sb().getSize()); }

// A new object loaded from the text.
inline ClsJsonObject *loadNew(const std::string &text)
{
    ClsJsonObject *o = ClsJsonObject::createNewCls();
    X t(text);
    if (o)
        o->Load(t);
    return o;
}

inline ClsJsonArray *loadNewArray(const std::string &text)
{
    ClsJsonArray *a = ClsJsonArray::createNewCls();
    X t(text);
    if (a)
        a->Load(t);
    return a;
}

inline std::string emit(ClsJsonObject &o)
{
    XString out;
    if (!o.Emit(out))
        return "<failed>";
    return S(out);
}

inline std::string emit(ClsJsonArray &a)
{
    XString out;
    if (!a.Emit(out))
        return "<failed>";
    return S(out);
}

inline std::string logText(ClsBase &o)
{
    XString t;
    o.get_LastErrorText(t);
    return S(t);
}

inline bool haveTool(const char *name)
{
    std::string cmd = std::string("command -v ") + name + " >/dev/null 2>&1";
    return system(cmd.c_str()) == 0;
}

// Writes the text to a temporary file and runs the command on it ("%s" is the file name);
// the exit status 0 means the tool accepted the text.
inline bool toolAccepts(const std::string &text, const char *cmdFmt)
{
    char path[] = "/tmp/clsjsonXXXXXX";
    int fd = mkstemp(path);
    if (fd < 0)
        return false;
    size_t off = 0;
    while (off < text.size()) {
        ssize_t w = write(fd, text.data() + off, text.size() - off);
        if (w <= 0)
            break;
        off += (size_t)w;
    }
    close(fd);
    std::string cmd(cmdFmt);
    size_t at = cmd.find("%s");
    if (at != std::string::npos)
        cmd.replace(at, 2, path);
    int rc = system(cmd.c_str());
    unlink(path);
    return rc == 0;
}

inline const char *jqCmd() { return "jq -e . %s >/dev/null 2>&1"; }
inline const char *nodeCmd()
{
    return "node -e 'JSON.parse(require(\"fs\").readFileSync(process.argv[1], \"utf8\"))' %s >/dev/null 2>&1";
}

} // namespace clsjsontest
