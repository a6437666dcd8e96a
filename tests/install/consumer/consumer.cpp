// A program outside the source tree that uses the installed public headers and library.
#include <cstdio>
#include <cstring>

#include "api/VmHashtable.h"
#include "api/VmString.h"

int main()
{
    VmHashtable table;
    table.put_Utf8(true);
    bool ok = table.AddInt("build", 84) && table.LookupInt("build") == 84;
    VmString version;
    table.get_Version(version);
    const char *v = version.getUtf8();
    ok = ok && v && std::strncmp(v, "9.5.0.", 6) == 0;
    std::printf("consumer %s %s\n", ok ? "ok" : "bad", v ? v : "?");
    return ok ? 0 : 1;
}
