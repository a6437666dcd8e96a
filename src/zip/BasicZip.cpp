// The internal zip object of other subsystems.
#include "zip/BasicZip.h"

#include <new>

#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/XString.h"
#include "system/OutputDataBuffer.h"
#include "zip/ClsZip.h"
#include "zip/ClsZipEntry.h"
#include "zip/ZipEntry.h"
#include "zip/ZipSystem.h"

namespace velmora {

namespace {

// A memory output that refuses, without storing it, the write that would take it past its cap.
class CappedDbOutput : public OutputDataBuffer {
public:
    CappedDbOutput(DataBuffer *target, long long cap)
        : OutputDataBuffer(target), m_cap(cap), m_written(0), m_overCap(false)
    {}
    bool _writeBytes(const char *data, unsigned n, _vmIoParams &io, LogBase &log) override
    {
        if (m_written + (long long)n > m_cap) {
            m_overCap = true;
            return false;
        }
        m_written += n;
        return OutputDataBuffer::_writeBytes(data, n, io, log);
    }
    bool overCap() const { return m_overCap; }

private:
    long long m_cap;
    long long m_written;
    bool m_overCap;
};

} // namespace

BasicZip *BasicZip::createNewObject()
{
    ClsZip *z = ClsZip::createNewCls();
    if (!z)
        return nullptr;
    BasicZip *b = new (std::nothrow) BasicZip();
    if (!b) {
        z->deleteSelf();
        return nullptr;
    }
    b->m_zip = z;
    return b;
}

BasicZip::~BasicZip()
{
    if (m_zip) {
        m_zip->deleteSelf();
        m_zip = nullptr;
    }
}

bool BasicZip::newZip(XString &path, LogBase &log)
{
    CritSecExitor cs(this);
    if (!m_zip)
        return false;
    m_zip->clearZip(log);
    m_zip->put_FileName(path);
    return true;
}

bool BasicZip::openZip(XString &path, ProgressMonitor *pm, LogBase &log)
{
    CritSecExitor cs(this);
    return m_zip && m_zip->openZip(path, true, pm, log);
}

bool BasicZip::openFromMemory(const unsigned char *data, unsigned n, LogBase &log)
{
    CritSecExitor cs(this);
    return m_zip && m_zip->openFromMemory(data, n, nullptr, log);
}

bool BasicZip::appendData(XString &name, const unsigned char *data, unsigned n, LogBase &log)
{
    CritSecExitor cs(this);
    if (!m_zip)
        return false;
    if (name.isEmpty()) {
        log.LogError("No filename was provided");
        return false;
    }
    ClsZipEntry *e = m_zip->appendData2(name, data, n, log);
    if (!e)
        return false;
    e->deleteSelf();
    return true;
}

bool BasicZip::writeZip(ProgressEvent *pev, LogBase &log)
{
    CritSecExitor cs(this);
    return m_zip && m_zip->writeZip(pev, log);
}

bool BasicZip::writeToMemory(DataBuffer &out, ProgressEvent *pev, LogBase &log)
{
    out.clear();
    CritSecExitor cs(this);
    return m_zip && m_zip->writeToMemory(out, pev, log);
}

int BasicZip::get_NumEntries()
{
    CritSecExitor cs(this);
    return m_zip ? m_zip->get_NumEntries() : 0;
}

static ZipEntryBase *entryAt(ClsZip *z, int index)
{
    if (!z || index < 0 || index >= z->get_NumEntries())
        return nullptr;
    ZipEntryBase *e = z->getZipSystem()->zipEntryAt((unsigned)index);
    return e && e->isValidEntry() ? e : nullptr;
}

bool BasicZip::isDirectoryEntry(int index)
{
    CritSecExitor cs(this);
    ZipEntryBase *e = entryAt(m_zip, index);
    return e && e->_get_IsDirectory();
}

bool BasicZip::getEntryFilename(int index, XString &out)
{
    CritSecExitor cs(this);
    out.clear();
    ZipEntryBase *e = entryAt(m_zip, index);
    if (!e)
        return false;
    StringBuffer name;
    e->_get_FileNameUtf8(name);
    name.replaceCharUtf8('\\', '/');
    out.setFromUtf8(name.getString());
    return true;
}

bool BasicZip::inflateEntryToDb(int index, DataBuffer &out, ProgressMonitor *pm, LogBase &log)
{
    CritSecExitor cs(this);
    ZipEntryBase *e = entryAt(m_zip, index);
    if (!e)
        return false;
    LogContextExitor ctx(log, "inflateEntryToDb");
    OutputDataBuffer sink(&out);
    return e->_inflateToOutput(sink, pm, log, log.m_verboseLogging);
}

bool BasicZip::inflateEntryToDbCapped(int index, DataBuffer &out, long long maxBytes, bool &overLimit, LogBase &log)
{
    CritSecExitor cs(this);
    overLimit = false;
    ZipEntryBase *e = entryAt(m_zip, index);
    if (!e)
        return false;
    LogContextExitor ctx(log, "inflateEntryToDb");
    CappedDbOutput sink(&out, maxBytes < 0 ? 0 : maxBytes);
    bool ok = e->_inflateToOutput(sink, nullptr, log, log.m_verboseLogging);
    overLimit = sink.overCap();
    return ok && !overLimit;
}

} // namespace velmora
