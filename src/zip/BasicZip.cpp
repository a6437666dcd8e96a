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

} // namespace velmora
