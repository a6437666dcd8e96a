#include "system/FileList.h"

#include <new>
#include <string.h>

#include "foundation/LogBase.h"
#include "foundation/ProgressEvent.h"
#include "foundation/StringArrays.h"
#include "system/FileList2.h"
#include "system/FileSys.h"
#include "system/Psdk.h"
#include "system/VmFilePath.h"

namespace velmora {

namespace {

// The directory text of treeSize: trimmed, '\' turned into '/', with a trailing '/'.
void normaliseDir(const char *in, XString &out)
{
    out.setFromUtf8(in);
    out.trim2();
    out.replaceChar('\\', '/');
    if (!out.endsWithUtf8("/", false))
        out.appendUtf8("/");
}

// The directory part of path, without its final name.
void withoutFinalName(XString &path, XString &out)
{
    out.copyFromX(path);
    _vmFilePath::RemoveFilenamePart(out);
}

bool hasWildcards(XString &s)
{
    const char *p = s.getUtf8();
    return strchr(p, '*') || strchr(p, '?');
}

// Heartbeat of treeSize; true when the walk is to stop.
bool heartbeat(ProgressEvent *ev, unsigned heartbeatMs, unsigned &last, bool &aborted)
{
    if (!ev || heartbeatMs == 0)
        return false;
    unsigned now = Psdk::getTickCount();
    if (now < last) {
        last = now;  // the counter went backwards: start the interval again
        return false;
    }
    if (now - last <= heartbeatMs)
        return false;
    last = now;
    ev->pevAbortCheck(aborted);
    return aborted;
}

} // namespace

_vmFileObject *_vmFileObject::createNewObject()
{
    return new (std::nothrow) _vmFileObject();
}

_vmFileList::_vmFileList() : m_appendFromDir(".")
{
    m_entries.setOwnsObjects(true);
}

_vmFileObject *_vmFileList::entryAt(unsigned i) const
{
    if (i >= (unsigned)m_entries.getSize())
        return nullptr;
    return static_cast<_vmFileObject *>(m_entries.elementAt((int)i));
}

bool _vmFileList::get_DiskPath(unsigned i, XString &out)
{
    _vmFileObject *e = entryAt(i);
    return e && out.copyFromX(e->m_diskPath);
}

bool _vmFileList::get_ArchivePath(unsigned i, XString &out)
{
    _vmFileObject *e = entryAt(i);
    return e && out.copyFromX(e->m_archivePath);
}

bool _vmFileList::put_ArchivePath(unsigned i, XString &path)
{
    _vmFileObject *e = entryAt(i);
    return e && e->m_archivePath.copyFromX(path);
}

bool _vmFileList::get_Data(unsigned i, DataBuffer &out)
{
    _vmFileObject *e = entryAt(i);
    return e && out.append(e->m_data);
}

bool _vmFileList::get_IsDirectory(unsigned i)
{
    _vmFileObject *e = entryAt(i);
    return e && e->m_isDirectory;
}

bool _vmFileList::get_IsOnDisk(unsigned i)
{
    _vmFileObject *e = entryAt(i);
    return e && !e->m_notOnDisk;
}

bool _vmFileList::stringReplace(XString &find, XString &replacement)
{
    const char *f = find.getUtf8();
    if (!*f)
        return true;
    for (int i = 0; i < m_entries.getSize(); ++i) {
        if (_vmFileObject *e = entryAt((unsigned)i))
            e->m_archivePath.replaceAllOccurancesUtf8(f, replacement.getUtf8(), false);
    }
    return true;
}

bool _vmFileList::addEntry(XString &diskPath, XString &archivePath, bool isDir, bool notOnDisk)
{
    _vmFileObject *e = _vmFileObject::createNewObject();
    if (!e)
        return false;
    e->m_diskPath.copyFromX(diskPath);
    e->m_archivePath.copyFromX(archivePath);
    e->m_isDirectory = isDir;
    e->m_notOnDisk = notOnDisk;
    if (!m_entries.appendObject(e)) {
        VelmoraObject::deleteObject(e);
        return false;
    }
    return true;
}

bool _vmFileList::getFilesInDirectory_3(XString &pattern, ExtPtrArraySb &out, LogBase &log)
{
    m_spec.rebuildMustMatchArrays();
    return _vmFileList2::getFilesInDirectory(m_appendFromDir, pattern, m_spec, out, log);
}

bool _vmFileList::getDirsInDirectory_3(XString &pattern, ExtPtrArraySb &out, LogBase &log)
{
    return _vmFileList2::getDirsInDirectory(m_appendFromDir, pattern, m_spec, out, log);
}

bool _vmFileList::parseFilePattern(XString &pattern, bool relative, XString &dir, XString &relDir, XString &filePart,
                                   XString &fullPath, bool &isDir, bool &fileExists, LogBase &log)
{
    dir.clear();
    relDir.clear();
    filePart.clear();
    fullPath.clear();
    isDir = false;
    fileExists = false;

    bool absolute = _vmFilePath::IsAbsolutePath(pattern.getUtf8());
    if (absolute || m_appendFromDir.isEmpty()) {
        _vmFilePath::GetFullPathname(pattern, fullPath, &log);
    } else {
        XString joined;
        if (!_vmFilePath::CombineDirAndFilepath(m_appendFromDir, pattern, joined))
            return false;  // climbs above the append-from directory
        _vmFilePath::GetFullPathname(joined, fullPath, &log);
    }

    if (!hasWildcards(pattern)) {
        bool failed = false;
        if (FileSys::IsExistingDirectory(fullPath, failed, nullptr)) {
            isDir = true;
            dir.copyFromX(fullPath);
            if (relative) {
                relDir.copyFromX(fullPath);
                _vmFilePath::AbsoluteToRelative(relDir);
            }
            filePart.setFromUtf8("*");
            return true;
        }
        bool unsure = false;
        if (FileSys::fileExistsX(fullPath, unsure, nullptr)) {
            log.LogDataX("fileExists", fullPath);
            fileExists = true;
        }
    }
    _vmFilePath::GetFinalFilenamePart(pattern, filePart);
    withoutFinalName(fullPath, dir);
    if (!absolute)
        withoutFinalName(pattern, relDir);
    return true;
}

bool _vmFileList::appendFile(XString &path, LogBase &log)
{
    LogContextExitor ctx(log, "fileList_appendFile");
    log.LogDataX("FileOrDirName", path);
    XString dir, relDir, filePart, fullPath;
    bool isDir = false, fileExists = false;
    parseFilePattern(path, false, dir, relDir, filePart, fullPath, isDir, fileExists, log);
    if (fileExists) {
        XString archive;
        _vmFilePath::CombineDirAndFilename(relDir, filePart, archive);
        return addEntry(fullPath, archive, false, false);
    }
    if (isDir) {
        XString empty;
        return addEntry(fullPath, empty, true, false);
    }
    log.LogError("File or directory not found");
    return false;
}

bool _vmFileList::appendDirEntry(XString &path, LogBase &log)
{
    LogContextExitor ctx(log, "appendDirEntry");
    log.LogDataX("path", path);
    XString full;
    _vmFilePath::GetFullPathname(path, full, &log);
    return addEntry(full, path, true, true);
}

int _vmFileList::appendFilesEx_2(XString &pattern, bool recurse, bool saveExtraPath, bool archiveOnly,
                                 bool includeHidden, bool includeSystem, LogBase &log)
{
    LogContextExitor ctx(log, "appendFilesEx");
    log.LogDataX("FilePattern", pattern);
    log.LogDataBool("Recurse", recurse);
    log.LogDataBool("SaveExtraPath", saveExtraPath);
    log.LogDataBool("ArchiveOnly", archiveOnly);
    log.LogDataBool("IncludeHidden", includeHidden);
    log.LogDataBool("IncludeSystem", includeSystem);

    XString dir, relDir, filePart, fullPath;
    bool isDir = false, fileExists = false;
    parseFilePattern(pattern, false, dir, relDir, filePart, fullPath, isDir, fileExists, log);
    if (fileExists) {
        XString archive;
        _vmFilePath::CombineDirAndFilename(relDir, filePart, archive);
        return addEntry(fullPath, archive, false, false) ? 1 : 0;
    }
    if (isDir)
        return addEntry(fullPath, relDir, true, false) ? 1 : 0;

    _vmFileList2 list;
    list.setBaseDir(dir);
    list.setPattern(filePart);
    list.put_Recurse(recurse);
    list.put_ArchiveOnly(archiveOnly);
    list.put_IncludeHidden(includeHidden);
    list.put_IncludeSystem(includeSystem);
    m_spec.rebuildMustMatchArrays();
    ExtPtrArrayXs none;
    if (!list.addFiles(m_spec, none, nullptr, log)) {
        log.LogError("Failed to add files, source directory may not exist.");
        return 0;
    }
    int n = 0;
    for (list.reset(); list.hasMoreFiles(); list.advanceFileListPosition()) {
        XString full, rel;
        list.getFullFilenameUtf8(full);
        list.getRelativeFilenameUtf8(rel);
        if (!addEntry(full, rel, list.isDirectory(), false))
            break;
        ++n;
    }
    return n;
}

bool _vmFileList::treeSize(XString &dir, bool recurse, FileMatchingSpec &spec, long long &totalBytes,
                           unsigned &numFiles, unsigned &numDirs, _vmTreeSizeCb *cb, ProgressEvent *ev,
                           unsigned heartbeatMs, bool &aborted, LogBase &log)
{
    LogContextExitor ctx(log, "treeSize");
    aborted = false;
    totalBytes = 0;
    numFiles = 0;
    numDirs = 0;
    unsigned start = Psdk::getTickCount();
    unsigned last = start;

    _vmFileList work;
    work.m_spec.copyFileMatchingSpec(spec);

    ExtPtrArraySb stack;
    stack.setOwnsObjects(true);
    XString first;
    normaliseDir(dir.getUtf8(), first);
    if (!stack.appendString(first.getUtf8()))
        return false;
    XString star("*");
    while (stack.getSize() > 0) {
        if (heartbeat(ev, heartbeatMs, last, aborted))
            return false;
        XString current;
        if (!stack.popX(current))
            break;
        work.m_spec.rebuildMustMatchArrays();

        ExtPtrArraySb files;
        files.setOwnsObjects(true);
        if (_vmFileList2::getFilesInDirectory(current, star, work.m_spec, files, log)) {
            numFiles += (unsigned)files.getSize();
            for (int i = 0; i < files.getSize(); ++i) {
                bool ok = false;
                long long sz = FileSys::fileSizeUtf8_64(files.strAt(i), nullptr, ok);
                if (ok)
                    totalBytes += sz;
            }
        }
        if (heartbeat(ev, heartbeatMs, last, aborted))
            return false;
        if (cb && !cb->_treeSize_cb(log))
            return false;
        if (!recurse)
            continue;
        ExtPtrArraySb dirs;
        dirs.setOwnsObjects(true);
        if (_vmFileList2::getDirsInDirectory(current, star, work.m_spec, dirs, log)) {
            numDirs += (unsigned)dirs.getSize();
            for (int i = 0; i < dirs.getSize(); ++i) {
                XString d;
                normaliseDir(dirs.strAt(i), d);
                if (!stack.appendString(d.getUtf8()))
                    return false;
            }
        }
    }
    log.LogElapsedMs("treeSize", start);
    return true;
}

} // namespace velmora
