/*
 * Forwards random file reads to an owned range reader, checking the range first and appending the
 * bytes to the caller's buffer. Without a reader, after a failed allocation or closeFile, the
 * methods answer false or 0.
 */
#include "api/VmBigFileAccess.h"

#include <new>

#include "api/FileRangeReader.h"
#include "api/VmByteData.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"

VmBigFileAccess::VmBigFileAccess() : m_reader(new (std::nothrow) velmora::_vmFileRangeReader()) {}

VmBigFileAccess::~VmBigFileAccess()
{
    delete m_reader;
    m_reader = nullptr;
}

bool VmBigFileAccess::openFile(const char *path)
{
    if (!m_reader)
        return false;
    velmora::LogNull log;
    return m_reader->openFileUtf8(path, log);
}

long long VmBigFileAccess::fileSize()
{
    return m_reader ? m_reader->getSize64() : 0;
}

bool VmBigFileAccess::readBytes(long long offset, int count, VmByteData &out)
{
    if (!m_reader || !m_reader->isOpen() || count <= 0 || offset < 0)
        return false;
    long long size = m_reader->getSize64();
    // Subtracting avoids an overflow of offset + count: size 100 and offset 90 leave 10, so a
    // count of 20 is refused.
    if (offset > size || (long long)count > size - offset)
        return false;
    velmora::LogNull log;
    const unsigned char *p = m_reader->getMemData64(offset, (unsigned)count, log);
    return p && out.append2(p, (unsigned)count);
}

bool VmBigFileAccess::closeFile()
{
    if (!m_reader)
        return false;
    delete m_reader;
    m_reader = nullptr;
    return true;
}
