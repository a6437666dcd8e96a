// A program outside the source tree that uses the installed headers and library.
#include <cstdio>
#include "foundation/RefCountedObject.h"
#include "system/Psdk.h"

int main()
{
    using namespace velmora;
    char buf[32];
    vm64::itoa(vm64::DwordsToInt64(84, 0), buf, 10);
    _vmWeakPtr *cell = _vmWeakPtr::createNewObject(buf);
    if (!cell || Psdk::getCurrentUnixTime() <= 0)
        return 1;
    bool ok = cell->lockPointer() == buf;
    if (ok)
        cell->unlockPointer();
    cell->decRefCount();
    std::printf("consumer %s 9.5.0.%s\n", ok ? "ok" : "bad", buf);
    return ok ? 0 : 1;
}
