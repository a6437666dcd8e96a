#include "zip/SfxLocator.h"

#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/StringBuffer.h"
#include "system/DataSource.h"
#include "system/IoParams.h"
#include "zip/SimpleArchive.h"
#include "zip/sfxstub/SfxStubCore.h"

namespace velmora {

namespace {

// The headers and section table of an ordinary image lie in its first 64 KB; an image whose
// table lies beyond is scanned from the start.
const unsigned kHeadBytes = 65536;

} // namespace

uint64_t SfxLocator::imageEnd(const unsigned char *head, unsigned n, uint64_t fileSize)
{
    return sfxstub::imageEnd(head, n, fileSize);
}

bool SfxLocator::openArchive(_vmDataSource &src, uint64_t fileSize, SimpleArchive &sa, LogBase &log)
{
    DataBuffer head;
    unsigned want = fileSize < kHeadBytes ? (unsigned)fileSize : kHeadBytes;
    uint64_t start = 0;
    if (want && head.resize(want)) {
        _vmIoParams io;
        unsigned total = 0;
        while (total < want) {
            unsigned got = 0;
            bool eod = false;
            if (!src.readSource((char *)head.getData2() + total, want - total, got, eod, io, 0, log) || got == 0)
                break;
            total += got;
        }
        start = imageEnd(head.getData2(), total, fileSize);
    }
    if (!src.fseekAbsolute64((long long)start, log))
        return false;
    sa.SetInput(&src);
    if (!sa.FindMarker(log, nullptr)) {
        log.LogError("Failed to find marker in exe.");
        return false;
    }
    StringBuffer err;
    if (!sa.ReadHeader(err, log, nullptr)) {
        log.LogDataSb("ReadHeaderError", err);
        return false;
    }
    if (!sa.ReadArgs(log, nullptr)) {
        log.LogError("Failed to read internal exe args.");
        return false;
    }
    return true;
}

} // namespace velmora
