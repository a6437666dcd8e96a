// libFuzzer target of the disk-cache entry reader: the input is written as the file of one
// key under a scratch root and fetched (fetchFromCache, the header-only reads), and split as
// an entry body of the HTTP engine (offset, response header, body). Nothing read may lie
// outside the input.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/XString.h"
#include "http/ClsCache.h"
#include "system/FileSys.h"

using namespace velmora;

namespace {
ClsCache *cache()
{
    static ClsCache *c = nullptr;
    if (!c) {
        char t[] = "/tmp/vm_cachefuzz_XXXXXX";
        if (!mkdtemp(t))
            abort();
        c = ClsCache::createNewCls();
        XString root;
        root.appendUtf8(t);
        c->AddRoot(root);
    }
    return c;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 100000)
        return 0;
    LogNull log;
    ClsCache *c = cache();
    StringBuffer path;
    if (!c->getFilenameUtf8("fuzz-key", path, log))
        abort();
    if (!FileSys::writeFileUtf8(path.getString(), (const char *)data, (unsigned)size, &log))
        return 0;
    DataBuffer body;
    if (c->fetchFromCache("fuzz-key", body, log) && body.getSize() > size)
        abort();
    XString key, etag;
    key.appendUtf8("fuzz-key");
    double exp = 0;
    c->GetEtag(key, etag);
    c->GetExpirationOle(key, exp);
    DataBuffer in;
    in.append(data, (unsigned)size);
    StringBuffer hdr;
    DataBuffer rb;
    if (ClsCache::splitEntryBody(in, hdr, rb) && hdr.getSize() + rb.getSize() + 4 > size)
        abort();
    StringBuffer tag;
    ClsCache::parseEntryHeader(in, tag, exp);
    return 0;
}
