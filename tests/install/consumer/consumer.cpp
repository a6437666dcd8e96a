// A program outside the source tree that uses the installed public headers and library, as
// an application includes them: <velmora/<dir>/Vm....h> with <prefix>/include on its path.
// Built with VELMORA_CONSUMER_CXX (a __cplusplus value), it also checks that the package left
// the C++ standard the build asked for in place.
#include <cstdio>
#include <cstring>

#include <velmora/api/VmHashtable.h>
#include <velmora/api/VmString.h>

#if defined(VELMORA_CONSUMER_CXX) && __cplusplus < VELMORA_CONSUMER_CXX
#error "the consumer is not compiled with the C++ standard its build asked for"
#endif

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
