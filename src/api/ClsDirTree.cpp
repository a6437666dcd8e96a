/*
 * Walks a directory tree with a queue of paths still to be listed and a single open listing.
 * beginIterate seeds the queue with the base directory and moves to the first entry. Each later
 * advancePosition takes the next entry of the listing, and takeEntry adds subdirectories to the
 * queue; when a listing ends, the next path is popped and opened. The accessors read the current
 * entry straight from m_search, so their answers last only until the next advance and depend on
 * m_done being false.
 */
#include "api/ClsDirTree.h"

#include <new>
#include <string.h>

#include "foundation/LogBase.h"
#include "system/FileList2.h"
#include "system/Psdk.h"
#include "system/VmFilePath.h"

namespace velmora {

// m_done starts true, so the accessors give empty or zero answers until a walk has begun.
ClsDirTree::ClsDirTree() : m_recurse(true), m_done(true), m_searchOpen(false)
{
    XString dot(".");
    _vmFilePath::GetFullPathname(dot, m_baseDir, nullptr);
    m_search.setNoVerification(true);
}

ClsDirTree::~ClsDirTree()
{
    if (checkObjectValidity()) {
        m_search.ffCloseDir2();
        clearQueue();
    }
}

ClsDirTree *ClsDirTree::createNewCls()
{
    return new (std::nothrow) ClsDirTree();
}

// The queue owns its strings, so each popped path is deleted here; pop returning null ends the
// loop.
void ClsDirTree::clearQueue()
{
    while (VelmoraObject *o = m_queue.pop())
        VelmoraObject::deleteObject(o);
}

void ClsDirTree::get_BaseDir(XString &out)
{
    CritSecExitor cs(this);
    out.copyFromX(m_baseDir);
}

void ClsDirTree::put_BaseDir(XString &dir)
{
    CritSecExitor cs(this);
    XString in;
    // Works on a copy so that the caller's string keeps its backslashes.
    in.copyFromX(dir);
    in.replaceChar('\\', '/');
    // Call this before BeginIterate. A walk under way keeps its queued paths, but get_RelativePath
    // would cut them against the new base.
    _vmFilePath::GetFullPathname(in, m_baseDir, nullptr);
}

bool ClsDirTree::BeginIterate()
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "BeginIterate");
    m_log.LogDataX("baseDir", m_baseDir);
    bool ok = beginIterate(m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsDirTree::AdvancePosition()
{
    CritSecExitor cs(this);
    m_log.ClearLog();
    LogContextExitor ctx(m_log, "AdvancePosition");
    logVelmoraVersion(m_log);
    return advancePosition(m_log);
}

bool ClsDirTree::beginIterate(LogBase &log)
{
    CritSecExitor cs(this);
    // Set before anything can fail, so an early return leaves a finished walk and not a
    // half-started one.
    m_done = true;
    if (m_baseDir.isEmpty()) {
        XString dot(".");
        _vmFilePath::GetFullPathname(dot, m_baseDir, nullptr);
    }
    // A walk can be restarted midway: the old listing is closed and the leftover paths are dropped
    // before the new base is queued.
    if (m_searchOpen) {
        m_search.ffCloseDir2();
        m_searchOpen = false;
    }
    clearQueue();
    // The queue needs a string of its own, because popped paths are deleted while m_baseDir must
    // last.
    XString *first = m_baseDir.cloneX();
    if (!first)
        return false;
    if (!m_queue.push(first)) {
        VelmoraObject::deleteObject(first);
        return false;
    }
    m_done = false;
    return advancePosition(log);
}

bool ClsDirTree::takeEntry()
{
    const char *name = m_search.currentName();
    if (isDotDirName(name))
        return false;
    if (m_search.isDirectory() && m_recurse) {
        XString *sub = XString::createNewObject();
        if (sub) {
            joinDirEntry(m_currentDir, name, *sub);
            sub->minimizeMemory();
            // A successful push hands sub to the queue; otherwise it still belongs to this method.
            if (!m_queue.push(sub))
                VelmoraObject::deleteObject(sub);
        }
    }
    return true;
}

bool ClsDirTree::advancePosition(LogBase &log)
{
    CritSecExitor cs(this);
    // Each pass does one step: it tries the next entry of the open listing, or opens the next
    // queued directory. Looping keeps the stack flat over long runs of empty or unreadable
    // directories.
    for (;;) {
        if (m_done)
            return false;
        if (m_searchOpen) {
            bool matches = true;
            if (!m_search.ffNextDirEntry2(matches, log)) {
                m_search.ffCloseDir2();
                m_searchOpen = false;
                continue;
            }
            if (takeEntry())
                return true;
            continue;
        }
        XString *next = static_cast<XString *>(m_queue.pop());
        if (!next) {
            m_done = true;
            return false;
        }
        m_currentDir.copyFromX(*next);
        VelmoraObject::deleteObject(next);
        XString spec;
        spec.copyFromX(m_currentDir);
        if (!spec.endsWithUtf8("/", false) && !spec.endsWithUtf8("\\", false))
            spec.appendUtf8("/");
        spec.appendUtf8("*.*");
        // A directory that does not open is skipped, and the loop goes on with the next queued
        // path.
        if (!m_search.ffOpenDir2(spec, log))
            continue;
        m_searchOpen = true;
        // Opening already positions the search on its first entry, so that entry is taken before
        // any call to ffNextDirEntry2, which would step past it.
        if (takeEntry())
            return true;
    }
}

bool ClsDirTree::get_IsDirectory()
{
    CritSecExitor cs(this);
    return !m_done && m_search.isDirectory();
}

long long ClsDirTree::get_FileSize64()
{
    CritSecExitor cs(this);
    return m_done ? 0 : m_search.getFileSize64();
}

int ClsDirTree::get_FileSize32()
{
    CritSecExitor cs(this);
    if (m_done)
        return 0;
    long long sz = m_search.getFileSize64();
    // A size of 3000000000 does not fit and gives 0, the same answer as an empty file;
    // get_FileSize64 tells them apart.
    return vm64::TooBigForSigned32(sz) ? 0 : (int)sz;
}

// Reads the current entry without a lock or a check of m_done; callers do both first.
void ClsDirTree::fullPathOf(XString &out)
{
    joinDirEntry(m_currentDir, m_search.currentName(), out);
}

void ClsDirTree::get_FullPath(XString &out)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "FullPath");
    out.clear();
    if (!m_done)
        fullPathOf(out);
}

void ClsDirTree::get_FullUncPath(XString &out)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "FullUncPath");
    out.clear();
    if (m_done)
        return;
    XString full;
    fullPathOf(full);
    _vmFilePath::buildLongPath(full, out, nullptr);
}

void ClsDirTree::get_RelativePath(XString &out)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "RelativePath");
    out.clear();
    if (m_done)
        return;
    StringBuffer rel(m_currentDir.getUtf8());
    const char *base = m_baseDir.getUtf8();
    // With base "/data" and current directory "/data/sub", this leaves "/sub". The slash is
    // removed next, and "sub" is joined with the entry name. In the base directory itself nothing
    // is left.
    if (rel.beginsWith(base))
        rel.removeChunk(0, (unsigned)strlen(base));
    // A base that ends in a slash, such as "/", has already taken the separator with it, so this
    // removes one only if it is still there.
    if (rel.charAt(0) == '/')
        rel.removeChunk(0, 1);
    XString relDir;
    relDir.setFromUtf8(rel.getString());
    joinDirEntry(relDir, m_search.currentName(), out);
}

} // namespace velmora
