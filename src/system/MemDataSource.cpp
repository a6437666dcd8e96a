// The memory data source, the memory-data block and its window source.
#include "system/MemDataSource.h"

#include <cstring>
#include <new>

#include "foundation/LogBase.h"

namespace velmora {

namespace {
inline uint32_t memLe32(const unsigned char *p)
{
    return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}
inline long long clampPos(long long v, long long hi) { return v < 0 ? 0 : (v > hi ? hi : v); }
} // namespace

// ---------------- _vmMemoryDataSource ----------------

_vmMemoryDataSource::_vmMemoryDataSource() : m_owned(false), m_data(nullptr), m_size(0), m_pos(0)
{
    m_sourceKind = 1;
}

_vmMemoryDataSource::~_vmMemoryDataSource() { freeOwned(); }

void _vmMemoryDataSource::freeOwned()
{
    if (m_owned)
        delete[] const_cast<char *>(m_data);
    m_owned = false;
    m_data = nullptr;
}

void _vmMemoryDataSource::initializeMemSource(const char *data, unsigned n)
{
    if (m_owned && m_data != data)
        freeOwned();
    m_owned = false;
    m_data = data;
    m_size = data ? n : 0;
    m_pos = 0;
}

void _vmMemoryDataSource::initializeWithOwnership(char *data, unsigned n)
{
    if (m_data != data)
        freeOwned();
    m_owned = data != nullptr;
    m_data = data;
    m_size = data ? n : 0;
    m_pos = 0;
}

void _vmMemoryDataSource::takeDataBuffer(DataBuffer &db)
{
    if (db.getSize() == 0) {
        clearMemSource();
        return;
    }
    unsigned n = db.getSize();
    if (db.isBorrowed()) {
        // A borrowed block is not the buffer's to give: copy it.
        char *copy = new (std::nothrow) char[n];
        if (!copy) {
            clearMemSource();
            return;
        }
        memcpy(copy, db.getData2(), n);
        db.clear();
        initializeWithOwnership(copy, n);
        return;
    }
    unsigned char *p = db.removeData();
    initializeWithOwnership(reinterpret_cast<char *>(p), p ? n : 0);
}

void _vmMemoryDataSource::takeStringBuffer(StringBuffer &sb)
{
    unsigned n = sb.getSize();
    if (n == 0) {
        clearMemSource();
        return;
    }
    char *copy = new (std::nothrow) char[n];
    if (!copy) {
        clearMemSource();
        return;
    }
    memcpy(copy, sb.getString(), n);
    sb.clear();
    initializeWithOwnership(copy, n);
}

void _vmMemoryDataSource::clearMemSource()
{
    freeOwned();
    m_size = 0;
    m_pos = 0;
}

bool _vmMemoryDataSource::_readSource(char *buf, unsigned maxBytes, unsigned &numRead, bool &endOfData,
                                      _vmIoParams &, unsigned, LogBase &)
{
    endOfData = false;
    numRead = 0;
    if (!buf || maxBytes == 0)
        return false;
    if (!m_data || m_size == 0) {
        endOfData = true;
        return true;
    }
    if (buf == m_data && (long long)maxBytes == m_size) {
        // The caller already holds the block: count it as read without a copy.
        if (m_pos != 0)
            return false;
        numRead = maxBytes;
        m_pos = m_size;
        endOfData = true;
        return true;
    }
    long long remaining = m_size - m_pos;
    unsigned k = remaining <= 0 ? 0 : (remaining < (long long)maxBytes ? (unsigned)remaining : maxBytes);
    if (k == 0) {
        endOfData = true;
        return true;
    }
    memmove(buf, m_data + m_pos, k);
    m_pos += k;
    numRead = k;
    endOfData = m_pos >= m_size;
    return true;
}

bool _vmMemoryDataSource::_readSourceDb(DataBuffer &out, bool &endOfData, _vmIoParams &, unsigned maxBytes,
                                        unsigned, LogBase &)
{
    endOfData = false;
    if (!m_data || m_size == 0) {
        endOfData = true;
        return true;
    }
    long long remaining = m_size - m_pos;
    if (remaining <= 0) {
        endOfData = true;
        return true;
    }
    unsigned want = maxBytes == 0 ? 1024 : maxBytes;
    unsigned k = remaining < (long long)want ? (unsigned)remaining : want;
    bool ok = out.append(m_data + m_pos, k);
    if (ok) {
        m_pos += k;
        endOfData = m_pos >= m_size;
    }
    return ok;
}

bool _vmMemoryDataSource::_fseekAbsolute64(long long pos, LogBase &)
{
    m_pos = clampPos(pos, m_size);
    return true;
}

bool _vmMemoryDataSource::_fseekRelative64(long long delta, LogBase &)
{
    m_pos = clampPos(m_pos + delta, m_size);
    return true;
}

bool _vmMemoryDataSource::_discard64(long long n, _vmIoParams &, LogBase &log)
{
    return _fseekRelative64(n, log);
}

bool _vmMemoryDataSource::_scanForLong(uint32_t signature, LogBase &)
{
    if (!m_data)
        return false;
    const unsigned char *p = reinterpret_cast<const unsigned char *>(m_data);
    for (long long i = m_pos; i + 4 <= m_size; ++i) {
        if (memLe32(p + i) == signature) {
            m_pos = i + 4;
            return true;
        }
    }
    m_pos = m_size;
    return false;
}

// ---------------- MemoryData ----------------

MemoryData::MemoryData()
    : m_fileMode(false), m_owned(true), m_data(nullptr), m_size(0), m_winStart(0), m_winLen(0)
{
}

MemoryData::~MemoryData() { clearMemoryData(); }

MemoryData *MemoryData::createNewObject() { return new (std::nothrow) MemoryData(); }

void MemoryData::freeBlock()
{
    if (m_owned && m_data)
        delete[] m_data;
    m_data = nullptr;
}

void MemoryData::setDataFromMemory2(unsigned char *p, unsigned n)
{
    if (m_data != p)
        freeBlock();
    m_fileMode = false;
    m_data = p;
    m_size = p ? n : 0;
    m_window.clear();
    m_winStart = 0;
    m_winLen = 0;
}

bool MemoryData::setDataFromFileUtf8(const char *path, LogBase &log)
{
    if (!m_file.openFileUtf8(path, &log)) {
        log.LogError("Failed to set MemoryData from file.");
        log.LogData("filePath", path ? path : "");
        return false;
    }
    m_fileMode = true;
    m_fileName.setString(path);
    m_window.clear();
    m_winStart = 0;
    m_winLen = 0;
    return true;
}

long long MemoryData::getSize64()
{
    return m_fileMode ? m_file.getSize64() : (long long)m_size;
}

const unsigned char *MemoryData::getMemData64(long long offset, unsigned n, LogBase &log)
{
    if (offset < 0)
        return nullptr;
    if (m_fileMode) {
        if (m_winLen >= n && m_winStart == offset && m_window.getSize() >= n)
            return m_window.getData2();
        if (!m_file.access64_1(offset, n, m_window, log)) {
            m_winLen = 0;
            return nullptr;
        }
        m_winStart = offset;
        m_winLen = n;
        return m_window.getData2();
    }
    if (offset >= (long long)m_size || !m_data) {
        log.LogError("Address is beyond data length");
        log.LogDataInt64("addr64", offset);
        log.LogDataInt64("dataLen", m_size);
        return nullptr;
    }
    if ((long long)m_size - offset < (long long)n) {
        log.LogError("Not enough bytes remaining to fulfill memory-data request.");
        return nullptr;
    }
    return m_data + offset;
}

const unsigned char *MemoryData::getMemData32(unsigned offset, unsigned n, LogBase &log)
{
    return getMemData64(offset, n, log);
}

bool MemoryData::getMemUint32(long long offset, unsigned &value, LogBase &log)
{
    const unsigned char *p = getMemData64(offset, 4, log);
    if (!p)
        return false;
    memcpy(&value, p, 4);
    return true;
}

const unsigned char *MemoryData::getMemDataZ64(long long offset, unsigned n, unsigned &got, LogBase &log)
{
    got = 0;
    if (offset < 0 || n == 0)
        return nullptr;
    if (m_fileMode) {
        if (m_winStart == offset && m_winLen >= n && m_window.getSize() >= n) {
            got = n;
            return m_window.getData2();
        }
        if (!m_file.accessAMAP_64(offset, n, m_window, log) || m_window.getSize() == 0) {
            m_winLen = 0;
            return nullptr;
        }
        m_winStart = offset;
        m_winLen = m_window.getSize();
        got = m_winLen;
        return m_window.getData2();
    }
    if (!m_data || offset >= (long long)m_size)
        return nullptr;
    long long left = (long long)m_size - offset;
    got = left < (long long)n ? (unsigned)left : n;
    return m_data + offset;
}

const unsigned char *MemoryData::scanMem(long long &pos, unsigned a, unsigned b, bool two)
{
    if (m_fileMode) {
        bool ok = two ? m_file.scanFor2Longs_64(pos, a, b, m_window) : m_file.scanForLong_64(pos, a, m_window);
        if (!ok || m_window.getSize() < 4)
            return nullptr;
        m_winStart = pos;
        m_winLen = 4;
        return m_window.getData2();
    }
    if (!m_data || pos < 0)
        return nullptr;
    for (; pos + 4 <= (long long)m_size; ++pos) {
        uint32_t v = memLe32(m_data + pos);
        if (v == a || (two && v == b))
            return m_data + pos;
    }
    return nullptr;
}

const unsigned char *MemoryData::scanForLong_64(long long &pos, unsigned signature)
{
    return scanMem(pos, signature, 0, false);
}

const unsigned char *MemoryData::scanFor2Longs_64(long long &pos, unsigned sigA, unsigned sigB)
{
    return scanMem(pos, sigA, sigB, true);
}

void MemoryData::clearMemoryData()
{
    freeBlock();
    if (m_fileMode)
        m_file.close();
    m_size = 0;
    m_window.clearWithDeallocate();
    m_winStart = 0;
    m_winLen = 0;
    m_fileMode = false;
    m_owned = true;
}

void MemoryData::reset()
{
    if (m_fileMode)
        m_file.close();
    if (m_owned && m_data) {
        delete[] m_data;
        m_owned = false;
    }
    m_data = nullptr;
    m_size = 0;
    m_window.clear();
    m_winStart = 0;
    m_winLen = 0;
}

// ---------------- MemDataObjSource ----------------

MemDataObjSource::MemDataObjSource() : m_md(nullptr), m_start(0), m_length(0), m_remaining(0), m_current(0)
{
    m_sourceKind = 3;
}

MemDataObjSource::~MemDataObjSource() { m_md = nullptr; }

void MemDataObjSource::setSource64(MemoryData &md, long long start, long long length)
{
    m_md = &md;
    m_start = start < 0 ? 0 : start;
    m_length = length < 0 ? 0 : length;
    m_remaining = m_length;
    m_current = m_start;
}

const unsigned char *MemDataObjSource::fetch(unsigned n, unsigned &got, LogBase &log)
{
    got = 0;
    const unsigned char *p = m_md->getMemDataZ64(m_current, n, got, log);
    if (!p) {
        log.LogError("Failed to get bytes at current index.");
        log.LogDataInt64("curIndex", m_current);
        return nullptr;
    }
    if (got == 0) {
        log.LogDataInt64("curIndex", m_current);
        log.LogError("Number of bytes received at current index was 0.");
        return nullptr;
    }
    return p;
}

bool MemDataObjSource::_readSource(char *buf, unsigned maxBytes, unsigned &numRead, bool &endOfData,
                                   _vmIoParams &, unsigned, LogBase &log)
{
    endOfData = false;
    numRead = 0;
    if (m_remaining <= 0) {
        endOfData = true;
        return true;
    }
    if (!buf || maxBytes == 0) {
        log.LogError("Internal error: No output buffer provided.");
        return false;
    }
    if (!m_md) {
        log.LogError("Internal error: No memData.");
        return false;
    }
    unsigned want = m_remaining < (long long)maxBytes ? (unsigned)m_remaining : maxBytes;
    unsigned got = 0;
    const unsigned char *p = fetch(want, got, log);
    if (!p)
        return false;
    if (got > want)
        got = want;
    memcpy(buf, p, got);
    m_current += got;
    m_remaining -= got;
    numRead = got;
    endOfData = m_remaining <= 0;
    return true;
}

bool MemDataObjSource::_readSourceDb(DataBuffer &out, bool &endOfData, _vmIoParams &, unsigned maxBytes, unsigned,
                                     LogBase &log)
{
    endOfData = false;
    if (m_remaining <= 0) {
        endOfData = true;
        return true;
    }
    if (!m_md) {
        log.LogError("Internal error: No memData.");
        return false;
    }
    unsigned want = m_remaining < (long long)maxBytes ? (unsigned)m_remaining : maxBytes;
    unsigned got = 0;
    const unsigned char *p = want ? fetch(want, got, log) : nullptr;
    if (!p) {
        if (want == 0) {
            log.LogDataInt64("curIndex", m_current);
            log.LogError("Number of bytes received at current index was 0.");
        }
        return false;
    }
    if (got > want)
        got = want;
    if (!out.append(p, got))
        return false;
    m_current += got;
    m_remaining -= got;
    endOfData = m_remaining <= 0;
    return true;
}

bool MemDataObjSource::_fseekAbsolute64(long long pos, LogBase &)
{
    pos = clampPos(pos, m_length);
    m_remaining = m_length - pos;
    m_current = m_start + pos;
    return true;
}

bool MemDataObjSource::_fseekRelative64(long long delta, LogBase &log)
{
    return _fseekAbsolute64(m_current - m_start + delta, log);
}

bool MemDataObjSource::_discard64(long long n, _vmIoParams &, LogBase &log) { return _fseekRelative64(n, log); }

void MemDataObjSource::_rewindDataSource()
{
    m_current = m_start;
    m_remaining = m_length;
}

bool MemDataObjSource::_scanForLong(uint32_t signature, LogBase &)
{
    if (!m_md)
        return false;
    long long pos = m_current;
    if (m_md->scanForLong_64(pos, signature)) {
        m_current = pos + 4;
        m_remaining = m_start + m_length - m_current;
        return true;
    }
    m_current = m_start + m_length;
    m_remaining = 0;
    return false;
}

} // namespace velmora
