#include "system/FileMatchingSpec.h"

#include <new>

#include "foundation/LogBase.h"
#include "foundation/StringArrays.h"
#include "system/FileSys.h"
#include "system/VelmoraHandle.h"
#include "system/VelmoraSysTime.h"

namespace velmora {

namespace {

void fillList(XString &text, ExtPtrArraySb &list)
{
    list.removeAllObjects();
    StringBuffer &sb = text.getUtf8Sb();
    if (sb.getSize() == 0)
        return;
    sb.splitAndTrim(list, ';', true, true);
}

bool skipByLists(StringBuffer &name, ExtPtrArraySb &include, ExtPtrArraySb &exclude)
{
    if (include.getSize() > 0 && !vmMatchesAny(name, include, false))
        return true;
    return vmMatchesAny(name, exclude, false);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// FileMatchingSpec

FileMatchingSpec::FileMatchingSpec() : m_skipEmptyFiles(false), m_createAllLocalDirs(true)
{
    m_mustMatchArr.setOwnsObjects(true);
    m_mustNotMatchArr.setOwnsObjects(true);
    m_mustMatchDirArr.setOwnsObjects(true);
    m_mustNotMatchDirArr.setOwnsObjects(true);
}

void FileMatchingSpec::rebuildMustMatchArrays()
{
    fillList(m_mustMatch, m_mustMatchArr);
    fillList(m_mustNotMatch, m_mustNotMatchArr);
    fillList(m_mustMatchDir, m_mustMatchDirArr);
    fillList(m_mustNotMatchDir, m_mustNotMatchDirArr);
}

bool FileMatchingSpec::skipFile(StringBuffer &name, LogBase &)
{
    return skipByLists(name, m_mustMatchArr, m_mustNotMatchArr);
}

bool FileMatchingSpec::skipDirectory(StringBuffer &name, LogBase &)
{
    return skipByLists(name, m_mustMatchDirArr, m_mustNotMatchDirArr);
}

void FileMatchingSpec::copyFileMatchingSpec(FileMatchingSpec &other)
{
    if (&other == this)
        return;
    m_mustMatch.copyFromX(other.m_mustMatch);
    m_mustNotMatch.copyFromX(other.m_mustNotMatch);
    m_mustMatchDir.copyFromX(other.m_mustMatchDir);
    m_mustNotMatchDir.copyFromX(other.m_mustNotMatchDir);
}

// ---------------------------------------------------------------------------------------------
// vmFileInfo

vmFileInfo::vmFileInfo()
    : m_doesNotExist(false), m_accessError(false), m_isDirectory(false), m_isSymbolicLink(false), m_size(0),
      m_attributes(0), m_isFile(false)
{
}

vmFileInfo *vmFileInfo::createNewObject()
{
    return new (std::nothrow) vmFileInfo();
}

void vmFileInfo::clearFileInfo()
{
    m_doesNotExist = false;
    m_accessError = false;
    m_lastModified.clear();
    m_created.clear();
    m_lastAccess.clear();
    m_isDirectory = false;
    m_attributes = 0;
    m_path.clear();
    m_isSymbolicLink = false;
}

void vmFileInfo::setIsDirectoryAttr()
{
    m_attributes |= FileSys::kAttrDirectory;
    m_isDirectory = true;
    m_isFile = false;
}

bool vmFileInfo::loadFileInfoX(XString &path, LogBase *log)
{
    clearFileInfo();
    unsigned attrs = 0, winError = 0;
    if (!FileSys::GetWin32FileAttributes(path, attrs, winError, log)) {
        if (FileSys::fileExistsUtf8(path.getUtf8(), log))
            return false;
        m_doesNotExist = true;
        if (log)
            log->LogError("File does not exist.");
        return false;
    }
    m_attributes = attrs;
    m_isDirectory = (attrs & FileSys::kAttrDirectory) != 0;
    m_isSymbolicLink = (attrs & FileSys::kAttrReparsePoint) != 0;
    m_path.setString(path.getUtf8());

    VelmoraHandle h;
    int errClass = 0;
    bool opened = m_isDirectory ? FileSys::OpenDirForRead3(h, path, errClass, log)
                                : FileSys::OpenForRead3(h, path, errClass, log);
    if (!opened) {
        if (errClass == 1)
            m_accessError = true;
        return false;
    }
    if (!h.getFileTime(m_created, m_lastAccess, m_lastModified))
        return false;
    m_size = m_isDirectory ? 0 : h.fileSize64(log);
    if (m_size < 0)
        m_size = 0;
    return true;
}

bool vmFileInfo::loadFileInfoUtf8(const char *path, LogBase *log)
{
    if (!path) {
        clearFileInfo();
        return false;
    }
    XString x;
    x.setFromUtf8(path);
    return loadFileInfoX(x, log);
}

bool vmFileInfo::loadFileInfoAnsi(const char *path, LogBase *log)
{
    if (!path) {
        clearFileInfo();
        return false;
    }
    XString x;
    x.setFromAnsi(path);
    return loadFileInfoX(x, log);
}

void vmFileInfo::getLocalDOSDateTimeForZip(unsigned short &dosDate, unsigned short &dosTime, LogBase *log)
{
    const VelmoraFileTime &ft = m_isDirectory ? m_created : m_lastModified;
    // Normalising round trip: breakdown, back to seconds, breakdown again.
    VelmoraSysTime st;
    ft.toSystemTime_gmt(st);
    VelmoraFileTime ft2;
    st.toFileTime_gmt(ft2);
    VelmoraSysTime st2;
    ft2.toSystemTime_gmt(st2);
    st2.toDosDateTime(true, dosDate, dosTime, log);
}

} // namespace velmora
