#include "system/FileList2.h"

#include <new>
#include <string.h>

#include "foundation/ExtPtrArray.h"
#include "foundation/LogBase.h"
#include "foundation/ProgressMonitor.h"
#include "foundation/StringArrays.h"
#include "foundation/VmQueue.h"
#include "system/FileMatchingSpec.h"
#include "system/FileSys.h"
#include "system/FindFile.h"

namespace velmora {

bool isDotDirName(const char *n)
{
    return n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0));
}

void joinDirEntry(XString &dir, const char *name, XString &out)
{
    out.copyFromX(dir);
    if (!out.isEmpty() && !out.endsWithUtf8("/", false))
        out.appendUtf8("/");
    out.appendUtf8(name);
}

namespace {

const char *winErrorText(unsigned code)
{
    switch (code) {
    case _vmFindFile::kErrFileNotFound:
        return "2: The system cannot find the file specified.";
    case _vmFindFile::kErrPathNotFound:
        return "3: The system cannot find the path specified.";
    case _vmFindFile::kErrAccessDenied:
        return "5: Access is denied.";
    case _vmFindFile::kErrNoMemory:
        return "8: Not enough memory resources are available to process this command.";
    case _vmFindFile::kErrNoMoreFiles:
        return "18: There are no more files.";
    default:
        return "31: A device attached to the system is not functioning.";
    }
}

// Owns the directories still to be walked: full path and path relative to the base.
class FileList2DirQueue {
public:
    ~FileList2DirQueue()
    {
        while (VelmoraObject *o = m_full.pop())
            VelmoraObject::deleteObject(o);
        while (VelmoraObject *o = m_rel.pop())
            VelmoraObject::deleteObject(o);
    }
    bool push(XString &full, XString &rel)
    {
        XString *a = full.cloneX();
        XString *b = rel.cloneX();
        if (!a || !b || !m_full.push(a)) {
            VelmoraObject::deleteObject(a);
            VelmoraObject::deleteObject(b);
            return false;
        }
        if (!m_rel.push(b)) {
            VelmoraObject::deleteObject(b);
            return false;
        }
        return true;
    }
    // Caller owns the two strings.
    bool pop(XString *&full, XString *&rel)
    {
        full = static_cast<XString *>(m_full.pop());
        rel = static_cast<XString *>(m_rel.pop());
        return full && rel;
    }
    bool empty() const { return !m_full.hasObjects(); }

private:
    _vmQueue m_full;
    _vmQueue m_rel;
};

} // namespace

void WindowsFile::MinimizeMemory()
{
    m_fullPath.minimizeMemory();
    m_fileName.minimizeMemory();
    m_relativePath.minimizeMemory();
}

_vmFileList2::_vmFileList2()
    : m_baseDirSet(false), m_recurse(false), m_archiveOnly(false), m_includeHidden(true), m_includeSystem(true),
      m_dirsOnly(false), m_cursor(nullptr), m_first(nullptr), m_last(nullptr), m_ignoreAccessDenied(false),
      m_count(0), m_abortedByPm(false)
{
    FileSys::getCurrentDir(m_baseDir);
}

_vmFileList2::~_vmFileList2()
{
    clearFileList();
}

void _vmFileList2::setBaseDir(XString &dir)
{
    m_baseDir.copyFromX(dir);
    m_baseDir.replaceChar('\\', '/');
    m_baseDirSet = true;
}

void _vmFileList2::clearFileList()
{
    WindowsFile *f = m_first;
    while (f) {
        WindowsFile *next = f->m_next;
        VelmoraObject::deleteObject(f);
        f = next;
    }
    m_first = m_last = m_cursor = nullptr;
    m_count = 0;
}

void _vmFileList2::append(WindowsFile *f)
{
    if (m_last)
        m_last->m_next = f;
    else
        m_first = f;
    m_last = f;
    ++m_count;
}

bool _vmFileList2::advanceFileListPosition()
{
    if (m_cursor)
        m_cursor = m_cursor->m_next;
    return m_cursor != nullptr;
}

void _vmFileList2::getFilenameUtf8(XString &out)
{
    out.clear();
    if (m_cursor)
        out.copyFromX(m_cursor->m_fileName);
}

void _vmFileList2::getFullFilenameUtf8(XString &out)
{
    out.clear();
    if (m_cursor)
        out.copyFromX(m_cursor->m_fullPath);
}

void _vmFileList2::getRelativeFilenameUtf8(XString &out)
{
    out.clear();
    if (m_cursor)
        out.copyFromX(m_cursor->m_relativePath);
}

bool _vmFileList2::isDirectory() const
{
    return m_cursor && (m_cursor->m_attributes & FileSys::kAttrDirectory) != 0;
}

long long _vmFileList2::getFileSize64() const
{
    return m_cursor ? m_cursor->m_size : 0;
}

int _vmFileList2::getNumFiles() const
{
    return m_count;
}

bool _vmFileList2::addFiles(FileMatchingSpec &spec, ExtPtrArrayXs &excludedDirs, ProgressMonitor *pm, LogBase &log)
{
    return addFilesMax(0, spec, excludedDirs, pm, log);
}

bool _vmFileList2::addFileOrDir(_vmFindFile &ff, XString &dir, FileMatchingSpec &spec, ExtPtrArrayXs &excludedDirs,
                                ProgressMonitor *pm, LogBase &log)
{
    if (pm && pm->abortCheck(log)) {
        m_abortedByPm = true;
        return false;
    }
    StringBuffer name(ff.currentName());
    if (isDotDirName(name.getString()))
        return true;
    if (m_extFilter.getSizeUtf8()) {
        const char *dot = name.findLastChar('.');
        if (!dot || !m_extFilter.equalsIgnoreCaseUtf8(dot))
            return true;
    }
    unsigned attrs = ff.getAttributes();
    bool isDir = (attrs & FileSys::kAttrDirectory) != 0;
    if (isDir) {
        if (spec.skipDirectory(name, log) || excludedDirs.containsString(name.getString(), true))
            return true;
    } else if (spec.skipFile(name, log)) {
        return true;
    }
    if ((attrs & 0x2) && !m_includeHidden)
        return true;
    if ((attrs & 0x4) && !m_includeSystem)
        return true;
    if (!isDir && m_archiveOnly && !(attrs & 0x20))
        return true;
    if (attrs & 0x1000)
        return true;

    WindowsFile *f = new (std::nothrow) WindowsFile();
    if (!f) {
        log.LogError("Out of memory for a file list entry.");
        return false;
    }
    f->m_fileName.setFromUtf8(name.getString());
    joinDirEntry(dir, name.getString(), f->m_fullPath);
    f->m_attributes = attrs;
    ff.getCreateTime(f->m_createTime);
    ff.getLastWriteTime(f->m_lastWriteTime);
    f->m_size = ff.getFileSize64();
    append(f);
    return true;
}

bool _vmFileList2::addFilesMax(int max, FileMatchingSpec &spec, ExtPtrArrayXs &excludedDirs, ProgressMonitor *pm,
                               LogBase &log)
{
    LogContextExitor ctx(log, "addFilesMax");
    if (m_pattern.isEmpty())
        m_pattern.setFromUtf8("*.*");
    m_extFilter.clear();
    {
        StringBuffer p(m_pattern.getUtf8());
        const char *dot = p.findLastChar('.');
        if (dot && !strchr(dot, '*') && !strchr(dot, '?'))
            m_extFilter.setFromUtf8(dot);
    }
    if (!m_baseDirSet)
        FileSys::getCurrentDir(m_baseDir);
    m_abortedByPm = false;

    LogContextExitor ctx2(log, "addDirNonRecursive");
    FileList2DirQueue queue;
    XString emptyRel;
    if (!queue.push(m_baseDir, emptyRel))
        return false;

    const char *pat = m_pattern.getUtf8();
    bool patRooted = pat[0] == '/' || pat[0] == '\\';
    int added = 0;
    bool ok = true;
    while (ok && !queue.empty()) {
        XString *dirP = nullptr, *relP = nullptr;
        bool popped = queue.pop(dirP, relP);
        // Owners for the two strings taken from the queue.
        struct Releaser {
            XString *a, *b;
            ~Releaser()
            {
                VelmoraObject::deleteObject(a);
                VelmoraObject::deleteObject(b);
            }
        } rel{dirP, relP};
        if (!popped)
            break;
        XString &dir = *dirP;
        bool dirEndsSep = dir.endsWithUtf8("/", false) || dir.endsWithUtf8("\\", false);

        // Pattern pass: a directory without matches is not an error.
        {
            XString searchSpec;
            searchSpec.copyFromX(dir);
            if (!dirEndsSep && !patRooted)
                searchSpec.appendUtf8("/");
            searchSpec.appendUtf8(pat);
            _vmFindFile ff;
            LogNull quiet;
            if (ff.ffOpenDir2(searchSpec, quiet)) {
                bool first = true;
                bool matches = true;
                while (first || ff.ffNextDirEntry2(matches, quiet)) {
                    bool want = m_dirsOnly ? ff.isDirectory() : (!ff.isDirectory() && (first || matches));
                    first = false;
                    if (!want)
                        continue;
                    WindowsFile *before = m_last;
                    if (!addFileOrDir(ff, dir, spec, excludedDirs, pm, log)) {
                        ok = false;
                        break;
                    }
                    if (m_last != before) {
                        joinDirEntry(*relP, ff.currentName(), m_last->m_relativePath);
                        if (!m_baseDirSet)
                            m_last->m_relativePath.copyFromX(m_last->m_fullPath);
                        m_last->MinimizeMemory();
                        if (max > 0 && ++added >= max)
                            return true;
                    }
                }
            }
        }
        if (!ok)
            break;
        if (!m_recurse)
            continue;

        // Subdirectory pass.
        XString searchSpec;
        searchSpec.copyFromX(dir);
        if (!dirEndsSep)
            searchSpec.appendUtf8("/");
        searchSpec.appendUtf8("*");
        _vmFindFile ff;
        if (!ff.ffOpenDir2(searchSpec, log)) {
            unsigned e = ff.getLastError();
            if ((m_ignoreAccessDenied && (e == 5 || e == 32 || e == 33)) || e == 18)
                continue;
            log.LogError("FindFirst on sub-directory failed.");
            log.LogDataX("dir", searchSpec);
            log.LogData("winError", winErrorText(e));
            ok = false;
            break;
        }
        bool first = true;
        bool matches = true;
        while (first || ff.ffNextDirEntry2(matches, log)) {
            first = false;
            if (!ff.isDirectory() || isDotDirName(ff.currentName()))
                continue;
            StringBuffer name(ff.currentName());
            if (spec.skipDirectory(name, log) || excludedDirs.containsString(name.getString(), true))
                continue;
            // In directories-only mode the pattern pass has already handed the matching
            // directories over; handing them again would list each one twice.
            WindowsFile *before = m_last;
            if (!m_dirsOnly && !addFileOrDir(ff, dir, spec, excludedDirs, pm, log)) {
                ok = false;
                break;
            }
            XString subFull, subRel;
            joinDirEntry(dir, name.getString(), subFull);
            joinDirEntry(*relP, name.getString(), subRel);
            if (m_last != before) {
                m_last->m_relativePath.copyFromX(m_baseDirSet ? subRel : m_last->m_fullPath);
                m_last->MinimizeMemory();
            }
            if (!queue.push(subFull, subRel)) {
                log.LogError("Out of memory for the directory queue.");
                ok = false;
                break;
            }
            if (m_last != before && max > 0 && ++added >= max)
                return true;
        }
    }
    if (!ok && m_abortedByPm)
        log.LogError("Aborted by application callback.");
    return ok;
}

bool _vmFileList2::listOneDir(XString &dir, XString &pattern, FileMatchingSpec &spec, bool dirs, ExtPtrArraySb &out,
                              LogBase &log)
{
    _vmFileList2 list;
    list.setBaseDir(dir);
    list.setPattern(pattern);
    list.put_DirsOnly(dirs);
    ExtPtrArrayXs none;
    if (!list.addFilesMax(0, spec, none, nullptr, log)) {
        if (!dirs)
            log.LogError("Failed to add files.");
        return false;
    }
    for (WindowsFile *f = list.m_first; f; f = f->m_next) {
        bool isDir = (f->m_attributes & FileSys::kAttrDirectory) != 0;
        if (isDir != dirs)
            continue;
        if (!out.appendString(f->m_fullPath.getUtf8()))
            return false;
    }
    if (out.getSize() > 0)
        out.sortSb(true);
    return true;
}

bool _vmFileList2::getFilesInDirectory(XString &dir, XString &pattern, FileMatchingSpec &spec, ExtPtrArraySb &out,
                                       LogBase &log)
{
    LogContextExitor ctx(log, "getFilesInDirectory");
    return listOneDir(dir, pattern, spec, false, out, log);
}

bool _vmFileList2::getDirsInDirectory(XString &dir, XString &pattern, FileMatchingSpec &spec, ExtPtrArraySb &out,
                                      LogBase &log)
{
    LogContextExitor ctx(log, "getDirsInDirectory");
    return listOneDir(dir, pattern, spec, true, out, log);
}

} // namespace velmora
