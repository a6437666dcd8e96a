#include "app/DoNothing.h"

#include <cstdio>

#include "foundation/LogBase.h"
#include "foundation/RefCountedObject.h"

void DoNothing()
{
    // The public handle classes join this list as their subsystems arrive.
    velmora::LogNull log;
    velmora::_vmWeakPtr *cell = velmora::_vmWeakPtr::createNewObject(&log);
    std::printf("Zip version: %s\n", VELMORA_VERSION);
    if (cell)
        cell->decRefCount();
}
