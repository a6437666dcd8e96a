// libFuzzer target of the MHT unpacker (MhtmlUnpack::unpackMhtStrUtf8) over arbitrary MIME
// text, unpacked below a temporary directory in normal or direct mode (the first byte
// chooses). Nothing may appear beside the unpack directory; it is emptied after each run.
#include <dirent.h>
#include <ftw.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/StringBuffer.h"
#include "mht/MhtmlUnpack.h"

using namespace velmora;

static int removeEntry(const char *path, const struct stat *, int, struct FTW *)
{
    remove(path);
    return 0;
}

static const std::string &fuzzBase()
{
    static std::string base = [] {
        const char *t = getenv("TMPDIR");
        std::string p = std::string(t && *t ? t : "/tmp") + "/vm_mhtfuzz_XXXXXX";
        if (!mkdtemp(&p[0]))
            abort();
        return p;
    }();
    return base;
}

// The entries of dir other than "." and "..".
static int countEntries(const std::string &dir)
{
    int n = 0;
    if (DIR *d = opendir(dir.c_str())) {
        while (struct dirent *e = readdir(d))
            if (strcmp(e->d_name, ".") && strcmp(e->d_name, ".."))
                ++n;
        closedir(d);
    }
    return n;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1 || size > 0x20000)
        return 0;
    const std::string &base = fuzzBase();
    std::string dir = base + "/in";
    MhtmlUnpack u;
    u.m_directMode = (data[0] & 1) != 0;
    u.m_relPartPaths = (data[0] & 2) == 0;
    u.m_relPartUrls = (data[0] & 4) == 0;
    u.m_keepHtmlHeader = (data[0] & 8) == 0;
    if (data[0] & 16)
        u.m_partsSubdir.appendUtf8("parts");
    u.m_unpackDir.appendUtf8(dir.c_str());
    u.m_htmlFilename.appendUtf8("page.html");
    StringBuffer mime;
    mime.appendN((const char *)data + 1, (unsigned)(size - 1));
    DataBuffer html;
    LogNull log;
    u.unpackMhtStrUtf8(mime, &html, log);
    if (mime.getSize() != 0)
        abort();  // the input is consumed
    if (countEntries(base) > 1)
        abort();  // something was written beside the unpack directory
    nftw(dir.c_str(), removeEntry, 16, FTW_DEPTH | FTW_PHYS);
    return 0;
}
