// libFuzzer target of the registry store's file reader: any bytes must load without a fault,
// and what is saved from them must load back to the same store (saving twice gives the same
// text).
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>

#include "foundation/DataBuffer.h"
#include "foundation/StringBuffer.h"
#include "system/RegistryStore.h"

using namespace velmora;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    DataBuffer in;
    in.append(data, (unsigned)size);
    _vmRegistryData first;
    first.load(in);
    StringBuffer text1;
    if (!first.save(text1))
        return 0;
    DataBuffer again;
    again.append(text1.getString(), text1.getSize());
    _vmRegistryData second;
    second.load(again);
    StringBuffer text2;
    if (!second.save(text2))
        return 0;
    if (!text1.equals(text2))
        abort();
    return 0;
}
