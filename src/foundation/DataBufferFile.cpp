// DataBuffer's file operations: whole files, chunks and the header-plus-body files of the
// HTTP disk cache. All reads go straight into the buffer's own block, so a secure buffer's
// bytes never pass through a block that is freed without being wiped.
#include "foundation/DataBuffer.h"

#include "foundation/DataBufferView.h"
#include "foundation/LogBase.h"
#include "foundation/XString.h"
#include "system/FileSys.h"
#include "system/Psdk.h"
#include "system/VelmoraHandle.h"

namespace velmora {

namespace {

bool openForRead(VelmoraHandle &h, const char *path, LogBase &log)
{
    XString p;
    p.setFromUtf8(path);
    int errClass = 0;
    return FileSys::OpenForRead3(h, p, errClass, &log);
}

// Reads exactly n bytes at the current position into p; got receives the count.
bool readExactly(VelmoraHandle &h, void *p, unsigned n, unsigned &got, bool &readFailed, LogBase &log)
{
    bool eof = false;
    got = 0;
    readFailed = false;
    if (n == 0)
        return true;
    if (!h.readBytesToBuf32(p, n, got, eof, &log)) {
        readFailed = true;
        return false;
    }
    return got == n;
}

} // namespace

bool DataBuffer::saveToFileUtf8(const char *path, LogBase *log) const
{
    if (!checkValidityDb()) {
        Psdk::badObjectFound("DataBuffer::saveToFileUtf8");
        return false;
    }
    return FileSys::writeFileUtf8(path, *this, log);
}

bool DataBuffer::loadFileUtf8(const char *path, LogBase *log)
{
    LogNull nolog;
    XString p;
    p.setFromUtf8(path);
    return loadFileX(p, log ? *log : nolog);
}

bool DataBuffer::loadFileX(XString &path, LogBase &log)
{
    if (!checkValidityDb()) {
        Psdk::badObjectFound("DataBuffer::loadFileX");
        return false;
    }
    LogContextExitor ctx(log, "loadFileX");
    clearWithDeallocate();
    VelmoraHandle h;
    int errClass = 0;
    if (!FileSys::OpenForRead3(h, path, errClass, &log)) {
        log.LogError("Failed to open for read.");
        return false;
    }
    long long size = h.fileSize64(&log);
    if (size < 0) {
        log.LogError("Failed to get file size.");
        return false;
    }
    if (size == 0)
        return true;
    if (size > 0xFFFFFFFFLL - 32) {
        log.LogError("Out of memory for data buffer");
        log.LogDataInt64("fileSize", size);
        return false;
    }
    unsigned n = (unsigned)size;
    if (!ensureBuffer(n + 32)) {
        log.LogError("Out of memory");
        log.LogDataInt64("fileSize", size);
        return false;
    }
    clearBuffer();
    unsigned got = 0;
    bool readFailed = false;
    if (!readExactly(h, m_data, n, got, readFailed, log)) {
        if (readFailed) {
            log.LogData("path", path.getUtf8());
            XString cwd;
            FileSys::getCurrentDir(cwd);
            log.LogData("current_dir", cwd.getUtf8());
        }
        if (got < n) {
            log.LogDataInt64("fileSize", size);
            log.LogDataUint32("numBytesRead", got);
            log.LogError("Failed to read the entire file (2)");
        }
        clearWithDeallocate();
        return false;
    }
    m_size = n;
    return true;
}

bool DataBuffer::loadFileChunk(const char *path, long long offset, unsigned n, LogBase &log)
{
    if (!checkValidityDb()) {
        Psdk::badObjectFound("DataBuffer::loadFileChunk");
        return false;
    }
    LogContextExitor ctx(log, "loadFileChunk");
    clearWithDeallocate();
    if (n == 0 || offset < 0 || !path)
        return false;
    VelmoraHandle h;
    if (!openForRead(h, path, log))
        return false;
    long long size = h.fileSize64(&log);
    if (size < 0 || offset >= size)
        return false;
    long long avail = size - offset;
    unsigned count = avail < (long long)n ? (unsigned)avail : n;
    if (!ensureBuffer(count)) {
        log.MemoryAllocFailed(0, count);
        return false;
    }
    if (offset != 0 && !h.setFilePointerAbsolute(offset, &log)) {
        clearWithDeallocate();
        return false;
    }
    unsigned got = 0;
    bool readFailed = false;
    if (!readExactly(h, m_data, count, got, readFailed, log)) {
        clearWithDeallocate();
        return false;
    }
    m_size = count;
    return true;
}

bool DataBuffer::loadFileWithHeaderUtf8(const char *path, DataBuffer &header, unsigned maxHeader, LogBase *log)
{
    if (!checkValidityDb() || !header.checkValidityDb()) {
        Psdk::badObjectFound("DataBuffer::loadFileWithHeaderUtf8");
        return false;
    }
    LogNull nolog;
    LogBase &lg = log ? *log : nolog;
    clearWithDeallocate();
    if (!path)
        return false;
    VelmoraHandle h;
    if (!openForRead(h, path, lg))
        return false;
    long long size = h.fileSize64(&lg);
    if (size < 0)
        return false;
    if (size < 4) {
        lg.LogError("File is empty or too small");
        return false;
    }
    unsigned char lenBytes[4];
    unsigned got = 0;
    bool readFailed = false;
    if (!readExactly(h, lenBytes, 4, got, readFailed, lg))
        return false;
    unsigned H = (unsigned)lenBytes[0] | ((unsigned)lenBytes[1] << 8) | ((unsigned)lenBytes[2] << 16) |
                 ((unsigned)lenBytes[3] << 24);
    if (H > maxHeader || H <= 4) {
        lg.LogError("Invalid header size");
        lg.LogData("path", path);
        return false;
    }
    DataBuffer hdr;
    hdr.m_secure = header.m_secure || m_secure;
    if (!hdr.ensureBuffer(H - 4)) {
        lg.LogError("Out of memory for header.");
        return false;
    }
    if (!readExactly(h, hdr.m_data, H - 4, got, readFailed, lg)) {
        lg.LogError("Failed to read the entire header");
        lg.LogData("path", path);
        return false;
    }
    hdr.m_size = H - 4;
    long long bodyLen = size - (long long)H;
    if (bodyLen < 0 || bodyLen > 0xFFFFFFFFLL - 4) {
        lg.LogError("Out of memory reading file after header");
        return false;
    }
    unsigned bn = (unsigned)bodyLen;
    if (!ensureBuffer(bn + 4)) {
        lg.LogError("Out of memory reading file after header");
        return false;
    }
    clearBuffer();
    if (!readExactly(h, m_data, bn, got, readFailed, lg)) {
        if (readFailed)
            lg.LogData("path", path);
        lg.LogError("Failed to read the entire file (1)");
        clearWithDeallocate();
        return false;
    }
    m_size = bn;
    header.clear();
    header.swapData(hdr);
    if (hdr.m_secure)
        header.m_secure = true;
    return true;
}

bool DataBuffer::loadHeaderUtf8(const char *path, unsigned maxHeader, LogBase *log)
{
    if (!checkValidityDb()) {
        Psdk::badObjectFound("DataBuffer::loadHeaderUtf8");
        return false;
    }
    LogNull nolog;
    LogBase &lg = log ? *log : nolog;
    clearWithDeallocate();
    if (!path)
        return false;
    VelmoraHandle h;
    if (!openForRead(h, path, lg))
        return false;
    long long size = h.fileSize64(&lg);
    if (size < 0)
        return false;
    if (size < 4) {
        lg.LogError("File is empty or too small");
        return false;
    }
    unsigned char lenBytes[4];
    unsigned got = 0;
    bool readFailed = false;
    if (!readExactly(h, lenBytes, 4, got, readFailed, lg))
        return false;
    unsigned H = (unsigned)lenBytes[0] | ((unsigned)lenBytes[1] << 8) | ((unsigned)lenBytes[2] << 16) |
                 ((unsigned)lenBytes[3] << 24);
    if (H < 1 || H > maxHeader) {
        lg.LogError("Invalid header size");
        lg.LogData("filePath", path);
        return false;
    }
    if (!ensureBuffer(H)) {
        lg.LogError("Out of memory loading header.");
        return false;
    }
    if (!readExactly(h, m_data, H, got, readFailed, lg)) {
        lg.LogError("Failed to read the entire header");
        lg.LogData("filePath", path);
        clearWithDeallocate();
        return false;
    }
    m_size = H;
    return true;
}

bool DataBuffer::appendView(DataBufferView &v)
{
    CritSecExitor cs(v);
    const unsigned char *p = v.getViewData();
    unsigned n = v.getViewSize();
    if (!p || n == 0)
        return true;
    return append(p, n);
}

} // namespace velmora
