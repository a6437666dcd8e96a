#include "foundation/SessionLogBound.h"

#include <cstring>

#include "foundation/StringBuffer.h"

namespace velmora {

bool dropOldestLines(StringBuffer &text, unsigned maxBytes)
{
    const unsigned len = text.getSize();
    if (len <= maxBytes)
        return false;
    const unsigned keep = maxBytes - maxBytes / 8;
    unsigned cut = len - keep;
    const char *p = text.getString();
    // The first line break at or after the byte before the cut; one that ends the text would
    // leave nothing, so the cut then stays at the byte count.
    const void *nl = memchr(p + cut - 1, '\n', (size_t)(len - (cut - 1)));
    if (nl && (const char *)nl + 1 < p + len)
        cut = (unsigned)((const char *)nl - p) + 1;
    return text.removeChunk(0, cut);
}

} // namespace velmora
