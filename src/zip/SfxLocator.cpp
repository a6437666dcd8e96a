#include "zip/SfxLocator.h"

#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/StringBuffer.h"
#include "system/DataSource.h"
#include "system/IoParams.h"
#include "zip/SimpleArchive.h"

namespace velmora {

namespace {

// The headers and section table of an ordinary image lie in its first 64 KB; an image whose
// table lies beyond is scanned from the start.
const unsigned kHeadBytes = 65536;

uint32_t le32(const unsigned char *p) { return p[0] | p[1] << 8 | p[2] << 16 | (uint32_t)p[3] << 24; }
unsigned le16(const unsigned char *p) { return p[0] | p[1] << 8; }

} // namespace

uint64_t SfxLocator::imageEnd(const unsigned char *head, unsigned n, uint64_t fileSize)
{
    if (!head || n < 64 || head[0] != 'M' || head[1] != 'Z')
        return 0;
    uint64_t nt = le32(head + 60);
    if (nt + 24 > n || head[nt] != 'P' || head[nt + 1] != 'E' || head[nt + 2] != 0 || head[nt + 3] != 0)
        return 0;
    unsigned numSections = le16(head + nt + 6);
    unsigned optSize = le16(head + nt + 20);
    uint64_t table = nt + 24 + optSize;
    uint64_t end = table + 40ULL * numSections;
    if (end > n)
        return 0;
    for (unsigned i = 0; i < numSections; ++i) {
        const unsigned char *s = head + table + 40ULL * i;
        uint32_t rawSize = le32(s + 16);
        uint64_t last = (uint64_t)le32(s + 20) + rawSize;
        if (rawSize && last > end)
            end = last;
    }
    return end > fileSize ? 0 : end;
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
