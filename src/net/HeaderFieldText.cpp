// Field lookup in raw header text (see HeaderFieldText.h).
#include "net/HeaderFieldText.h"

#include <string.h>

#include "foundation/StringBuffer.h"
#include "foundation/StringHelpers.h"

namespace velmora {

const char *HeaderFieldText::findField(const char *text, const char *from, const char *name, const char *limit)
{
    size_t n = strlen(name);
    if (!n)
        return nullptr;
    for (const char *p = from; *p && (!limit || p < limit); ++p) {
        // The test p != text comes first so that p[-1] is not read before the text begins. A
        // 'from' in the middle of a line matches nothing until after the next LF.
        if (p != text && p[-1] != '\n')
            continue;
        // Equality over n characters means none of them was the NUL, so p[n] is still inside the
        // string.
        if (vmStrNICmp(p, name, n) == 0 && p[n] == ':')
            return p;
    }
    return nullptr;
}

const char *HeaderFieldText::headerEnd(const char *text)
{
    const char *e = strstr(text, "\r\n\r\n");
    if (!e)
        e = strstr(text, "\n\n");
    return e ? e : text + strlen(text);
}

bool HeaderFieldText::getFieldValue(const char *fieldStart, StringBuffer &out)
{
    if (!fieldStart)
        return false;
    const char *p = strchr(fieldStart, ':');
    if (!p)
        return false;
    ++p;
    if (*p == ' ')
        ++p;
    const char *s = p;
    while (*p) {
        if (*p == '\n') {
            // A line end followed by a space or TAB is a fold and stays in the value: "A: x\r\n
            // y\r\nB: z" gives "x\r\n y\r\n".
            if (p[1] != ' ' && p[1] != '\t') {
                ++p;
                break;
            }
        }
        ++p;
    }
    return out.appendN(s, (unsigned)(p - s));
}

bool HeaderFieldText::getHeaderField(const char *text, const char *name, StringBuffer &out)
{
    if (!text || !name)
        return false;
    const char *f = findField(text, text, name, nullptr);
    return f && getFieldValue(f, out);
}

} // namespace velmora
