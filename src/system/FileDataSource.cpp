// The file data source.
#include "system/FileDataSource.h"

#include <cstring>
#include <new>

#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/XString.h"
#include "system/FileSys.h"
#include "system/VelmoraHandle.h"

namespace velmora {

_vmFileDataSource::_vmFileDataSource()
    : m_openFailedNotFound(false), m_openFailedAccess(false), m_scratch(nullptr), m_eof(false), m_handle(nullptr)
{
    m_sourceKind = 2;
}

_vmFileDataSource::~_vmFileDataSource()
{
    closeFileDataSource();
    delete[] m_scratch;
    m_scratch = nullptr;
}

bool _vmFileDataSource::openPath(XString &path, LogBase &log)
{
    int errClass = 0;
    m_handle = FileSys::openForReadOnly(path, false, false, errClass, &log);
    if (!m_handle) {
        if (errClass == 1)
            m_openFailedAccess = true;
        else if (errClass == 2)
            m_openFailedNotFound = true;
        else {
            // Class 3 also covers a missing file in an existing directory.
            bool unsure = false;
            m_openFailedNotFound = !FileSys::fileExistsX(path, unsure, nullptr) && !unsure;
        }
        return false;
    }
    m_path.setString(path.getUtf8());
    m_eof = false;
    return true;
}

bool _vmFileDataSource::openDataSourceFile(XString &path, LogBase &log)
{
    CritSecExitor cs(*this);
    closeFileDataSource();
    m_openFailedNotFound = false;
    m_openFailedAccess = false;
    if (!openPath(path, log)) {
        log.LogError("Failed to open file data source.");
        return false;
    }
    return true;
}

bool _vmFileDataSource::openDataSourceFileUtf8(const char *pathUtf8, LogBase &log)
{
    XString p;
    p.setFromUtf8(pathUtf8 ? pathUtf8 : "");
    return openDataSourceFile(p, log);
}

void _vmFileDataSource::closeFileDataSource()
{
    CritSecExitor cs(*this);
    m_path.clear();
    delete m_handle;
    m_handle = nullptr;
}

bool _vmFileDataSource::isOpen()
{
    CritSecExitor cs(*this);
    return m_handle && m_handle->isHandleOpen();
}

long long _vmFileDataSource::getFileSize64(LogBase *log)
{
    CritSecExitor cs(*this);
    return m_handle ? m_handle->fileSize64(log) : -1;
}

long long _vmFileDataSource::getFilePointer64(LogBase *log)
{
    return m_handle ? m_handle->ftell64(log) : -1;
}

bool _vmFileDataSource::setFilePointer64(long long pos, LogBase *log)
{
    return m_handle ? m_handle->setFilePointerAbsolute(pos, log) : false;
}

bool _vmFileDataSource::getLastModSysTime(VelmoraSysTime &out, LogBase *log)
{
    CritSecExitor cs(*this);
    return m_handle ? m_handle->getFileLastModSysTime(out, log) : false;
}

bool _vmFileDataSource::getFileTime(VelmoraFileTime &create, VelmoraFileTime &access, VelmoraFileTime &modify)
{
    CritSecExitor cs(*this);
    return m_handle ? m_handle->getFileTime(create, access, modify) : false;
}

bool _vmFileDataSource::getUnixModePerms(unsigned &perms, LogBase &log)
{
    CritSecExitor cs(*this);
    (void)log;
    unsigned attrs = FileSys::win32GetFileAttributesUtf8(m_path.getString());
    bool readOnly = (attrs == FileSys::kInvalidAttributes) || (attrs & FileSys::kAttrReadOnly);
    perms = readOnly ? 0444 : 0644;
    return true;
}

bool _vmFileDataSource::_readSource(char *buf, unsigned maxBytes, unsigned &numRead, bool &endOfData,
                                    _vmIoParams &, unsigned, LogBase &log)
{
    CritSecExitor cs(*this);
    endOfData = false;
    numRead = 0;
    if (!buf || maxBytes == 0 || !m_handle)
        return false;
    bool ok = m_handle->readBytesToBuf32(buf, maxBytes, numRead, endOfData, &log);
    m_eof = ok ? endOfData : true;
    return ok;
}

bool _vmFileDataSource::_readSourceDb(DataBuffer &out, bool &endOfData, _vmIoParams &, unsigned maxBytes,
                                      unsigned, LogBase &log)
{
    CritSecExitor cs(*this);
    endOfData = false;
    if (!m_handle)
        return false;
    unsigned chunk = maxBytes == 0 ? 1 : (maxBytes < kScratchSize ? maxBytes : kScratchSize);
    if (!m_scratch) {
        m_scratch = new (std::nothrow) unsigned char[kScratchSize];
        if (!m_scratch)
            return false;
    }
    unsigned got = 0;
    if (!m_handle->readBytesToBuf32(m_scratch, chunk, got, endOfData, &log)) {
        m_eof = true;
        return false;
    }
    m_eof = endOfData;
    return got == 0 ? true : out.append(m_scratch, got);
}

bool _vmFileDataSource::_endOfStream()
{
    return m_handle ? m_eof : true;
}

bool _vmFileDataSource::_fseekAbsolute64(long long pos, LogBase &log)
{
    CritSecExitor cs(*this);
    if (!m_handle)
        return false;
    if (!m_handle->setFilePointerAbsolute(pos, &log))
        return false;
    m_eof = false;
    return true;
}

bool _vmFileDataSource::_fseekRelative64(long long delta, LogBase &log)
{
    CritSecExitor cs(*this);
    if (!m_handle) {
        log.LogError("Cannot fseek relative, file already closed.");
        return false;
    }
    if (!m_handle->setFilePointerRelative(delta, &log, false)) {
        log.LogError("Failed to seek to relative offset in file");
        return false;
    }
    long long pos = m_handle->ftell64(&log);
    if (pos < 0)
        return false;
    if (delta < 0 && m_path.getSize() > 0) {
        // Reopen so that no end-of-file state of the old handle survives a backward move.
        XString path;
        path.setFromUtf8(m_path.getString());
        delete m_handle;
        m_handle = nullptr;
        int errClass = 0;
        m_handle = FileSys::openForReadOnly(path, false, false, errClass, &log);
        if (!m_handle) {
            m_path.clear();
            return false;
        }
        if (!m_handle->setFilePointerAbsolute(pos, &log))
            return false;
    }
    m_eof = false;
    return true;
}

bool _vmFileDataSource::_discard64(long long n, _vmIoParams &, LogBase &log)
{
    return _fseekRelative64(n, log);
}

long long _vmFileDataSource::_getCurIdx64()
{
    CritSecExitor cs(*this);
    return m_handle ? m_handle->ftell64(nullptr) : -1;
}

void _vmFileDataSource::_rewindDataSource()
{
    LogNull nlog;
    _fseekAbsolute64(0, nlog);
    m_eof = false;
}

bool _vmFileDataSource::_scanForLong(uint32_t signature, LogBase &log)
{
    CritSecExitor cs(*this);
    if (!m_handle)
        return false;
    const unsigned kBuf = 20000;
    unsigned char *buf = new (std::nothrow) unsigned char[kBuf];
    if (!buf)
        return false;
    unsigned have = 0;
    bool eof = false;
    bool result = false;
    if (!m_handle->readBytesToBuf32(buf, kBuf, have, eof, &log) || have < 4) {
        delete[] buf;
        m_eof = true;
        return false;
    }
    while (true) {
        unsigned i = 0;
        bool found = false;
        for (; i + 4 <= have; ++i) {
            uint32_t v = (uint32_t)buf[i] | ((uint32_t)buf[i + 1] << 8) | ((uint32_t)buf[i + 2] << 16) |
                         ((uint32_t)buf[i + 3] << 24);
            if (v == signature) {
                found = true;
                break;
            }
        }
        if (found) {
            // The handle stands after the buffered bytes: step back to just after the match.
            long long back = (long long)have - (long long)(i + 4);
            delete[] buf;
            if (back == 0) {
                m_eof = false;
                return true;
            }
            result = m_handle->setFilePointerRelative(-back, &log, false);
            if (result)
                m_eof = false;
            return result;
        }
        // Keep the last up to 3 unexamined bytes and read behind them.
        unsigned keep = have < 3 ? have : 3;
        memmove(buf, buf + have - keep, keep);
        unsigned got = 0;
        if (!m_handle->readBytesToBuf32(buf + keep, kBuf - keep, got, eof, &log) || got == 0) {
            delete[] buf;
            m_eof = true;
            return false;
        }
        have = keep + got;
    }
}

} // namespace velmora
