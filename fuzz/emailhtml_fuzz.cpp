// libFuzzer target of the e-mail model's HTML helpers: comment removal, anchor unspamming,
// the link, href and tag lists and the comment markers on any bytes. Every listed link is a
// scheme and a host with a dot; cleaning twice changes nothing more than cleaning once did
// for the comment removal.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "api/StringCountSet.h"
#include "email/EmailHtml.h"

using namespace velmora;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 0x10000)
        return 0;
    _vmHtml h;
    h.setHtmlN((const char *)data, (unsigned)size);
    ExtPtrArraySb list;
    list.m_ownsObjects = true;
    h.getHrefs(list);
    h.getOpenTags("a", (size & 1) != 0, list);
    h.getHrefsNoChopping(list);
    h.replaceCommentDelimited("sig", "x");
    h.deleteCommentDelimited("sig");
    h.unSpam();
    ExtPtrArraySb links;
    links.m_ownsObjects = true;
    h.getHyperlinkUrls2(links);
    for (int i = 0; i < links.getSize(); ++i) {
        const char *l = links.strAt(i);
        if (strncmp(l, "http://", 7) != 0 && strncmp(l, "https://", 8) != 0)
            abort();
        if (!strchr(l + 7, '.'))
            abort();
    }
    StringCountSet *set = StringCountSet::createNewObject(0);
    if (set) {
        h.addHyperlinkedDomains(*set, nullptr);
        delete set;
    }
    _vmHtml once;
    once.setHtmlN((const char *)data, (unsigned)size);
    once.removeComments();
    StringBuffer first(once.getHtml());
    once.removeComments();
    if (strstr(first.getString(), "<!") == nullptr && !once.getHtml().equals(first))
        abort();
    StringBuffer t;
    t.appendN((const char *)data, (unsigned)size);
    _vmHtml::hexDecodeString(t);
    return 0;
}
