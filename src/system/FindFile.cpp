/*
 * Searches one directory for names that fit a Windows-style pattern, or steps through its entries
 * one by one. Opening a search reads the whole listing, keeps the matching names sorted and holds
 * a directory descriptor; each step takes the next name and reads its metadata through that
 * descriptor. A successful open already stands on the first entry, so callers read that before
 * they step. The entry getters share one set of fields, valid only while the has-entry flag is
 * set. Closing or reopening drops the names and the descriptor.
 */
#include "system/FindFile.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "foundation/LogBase.h"
#include "foundation/StringHelpers.h"
#include "foundation/XString.h"
#include "system/FileSys.h"
#include "system/OsError.h"
#include "system/VmFilePath.h"

namespace velmora {

namespace {

// Bytes of 128 and above pass unchanged, so accented letters in UTF-8 match only in the same case.
unsigned foldAscii(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') ? (unsigned)(c + 32) : (unsigned)c;
}

// Length of the UTF-8 character starting at p (1 for a stray byte), never past the NUL.
unsigned charLen(const char *p)
{
    unsigned char c = (unsigned char)p[0];
    // The lead byte gives the expected length and the loop checks it: E2 82 AC counts as 3, but C3
    // followed by 'x' as 1. A NUL is no continuation byte, so it ends the count too.
    unsigned n = (c >= 0xF0) ? 4 : (c >= 0xE0) ? 3 : (c >= 0xC0) ? 2 : 1;
    for (unsigned i = 1; i < n; ++i) {
        if (((unsigned char)p[i] & 0xC0) != 0x80)
            return i;
    }
    return n;
}

// '*' any run, '?' one character, ASCII case folded. Iterative with one backtrack point,
// linear in practice and never recursive.
bool globNoCase(const char *s, const char *p)
{
    // The place to resume after a mismatch: the pattern just behind the last '*', and the text
    // where that star's run currently ends.
    const char *starP = nullptr;
    const char *starS = nullptr;
    while (*s) {
        if (*p == '*') {
            while (*p == '*')
                ++p;
            if (!*p)
                return true;
            starP = p;
            starS = s;
            continue;
        }
        if (*p == '?') {
            s += charLen(s);
            ++p;
            continue;
        }
        if (*p && foldAscii((unsigned char)*p) == foldAscii((unsigned char)*s)) {
            ++s;
            ++p;
            continue;
        }
        if (!starP)
            return false;
        // Lets the last star take one more character and tries again. For "a.tar.gz" and "*.gz",
        // the first dot fits but 't' is not 'g', so the star grows until it covers "a.tar".
        starS += charLen(starS);
        s = starS;
        p = starP;
    }
    // The name is used up, so only stars may remain: "data" fits "data*" but not "data?".
    while (*p == '*')
        ++p;
    return *p == 0;
}

unsigned attributesOfMode(const char *name, unsigned mode)
{
    unsigned a = 0;
    if (S_ISLNK(mode))
        a |= FileSys::kAttrReparsePoint;
    else if (S_ISDIR(mode))
        a |= FileSys::kAttrDirectory;
    else if (!S_ISREG(mode))
        a |= FileSys::kAttrDevice;
    // Judged by the owner's write bit alone, not by whether this process may write. Links are left
    // out because their mode bits say nothing about access.
    if (!S_ISLNK(mode) && !(mode & S_IWUSR))
        a |= FileSys::kAttrReadOnly;
    if (name[0] == '.' && strcmp(name, ".") != 0 && strcmp(name, "..") != 0)
        a |= FileSys::kAttrHidden;
    // The normal attribute stands only by itself: a writable plain file gets it, while a hidden or
    // read-only one does not.
    if (a == 0)
        a = FileSys::kAttrNormal;
    return a;
}

unsigned winErrorOf(int err)
{
    switch (err) {
    case ENOENT:
    case ENOTDIR:
        return _vmFindFile::kErrPathNotFound;
    case EACCES:
    case EPERM:
        return _vmFindFile::kErrAccessDenied;
    case ENOMEM:
        return _vmFindFile::kErrNoMemory;
    default:
        return _vmFindFile::kErrGeneral;
    }
}

} // namespace

bool _vmFindFile::systemNameMatch(const char *name, const char *pattern)
{
    if (!name || !pattern)
        return false;
    // Needs its own case, as plain matching would demand a dot in the name.
    if (strcmp(pattern, "*.*") == 0)
        return true;
    if (globNoCase(name, pattern))
        return true;
    size_t n = strlen(pattern);
    // Retries without the ".*". "data.*" accepts "data", and "a.b.*" accepts "a.b"; "*a.*" does
    // not accept "x.a", because that name has a dot which the stem lacks.
    if (n >= 2 && pattern[n - 2] == '.' && pattern[n - 1] == '*') {
        StringBuffer stem;
        stem.appendN(pattern, (unsigned)(n - 2));
        if (stem.getSize() && globNoCase(name, stem.getString()))
            return !strchr(name, '.') || stem.containsChar('.');
    }
    return false;
}

_vmFindFile::_vmFindFile()
    : m_dirFd(-1), m_open(false), m_nextIndex(0), m_noVerification(false), m_lastError(0), m_hasEntry(false),
      m_attrs(0), m_size(0)
{
    // The array owns its strings, so removeAllObjects in ffCloseDir2 frees them.
    m_names.setOwnsObjects(true);
}

_vmFindFile::~_vmFindFile()
{
    ffCloseDir2();
}

// Can be called repeatedly, since -1 marks the descriptor as closed. m_lastError is left alone so
// that it can still be read after a failed open.
void _vmFindFile::ffCloseDir2()
{
    m_hasEntry = false;
    if (m_dirFd >= 0)
        ::close(m_dirFd);
    m_dirFd = -1;
    m_open = false;
    m_names.removeAllObjects();
    m_nextIndex = 0;
}

bool _vmFindFile::ffOpenDir2(XString &spec, LogBase &log)
{
    m_hasEntry = false;
    ffCloseDir2();
    m_verifyPattern.clear();

    StringBuffer s(spec.getUtf8());
    if (!m_noVerification && s.is7bit(0) && s.containsChar('*') && !s.containsAnyOf("/?\\:")) {
        m_verifyPattern.setString(s);
        m_verifyPattern.toLowerCase();
    }
    if (log.m_verboseLogging)
        log.LogBracketed("ffWin32OpenDir_fileSpec", s.getString());

    // Split into directory and pattern at the last separator.
    _vmFilePath::toForwardSlashes(s);
    StringBuffer dir, pattern;
    const char *slash = s.findLastChar('/');
    if (!slash) {
        dir.setString(".");
        pattern.setString(s);
    } else {
        unsigned pos = (unsigned)(slash - s.getString());
        dir.appendN(s.getString(), pos == 0 ? 1 : pos);
        pattern.setString(slash + 1);
    }

    XString longPath;
    _vmFilePath::buildLongPath(spec, longPath, nullptr);

    int err = 0;
    // A spec ending in a separator names no entry, so it fails without opening the directory.
    if (pattern.getSize() == 0) {
        m_lastError = kErrFileNotFound;
        err = ENOENT;
    } else {
        m_dirFd = ::open(dir.getString(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (m_dirFd < 0) {
            err = errno;
            m_lastError = winErrorOf(err);
        }
    }
    if (m_dirFd >= 0) {
        // closedir closes the descriptor given to fdopendir. The duplicate is spent on the
        // listing, and m_dirFd stays open for the statx calls in loadNext.
        int fd2 = ::dup(m_dirFd);
        DIR *d = fd2 >= 0 ? fdopendir(fd2) : nullptr;
        if (!d) {
            err = errno;
            // A failed fdopendir does not take over the descriptor, so it must be closed here.
            if (fd2 >= 0)
                ::close(fd2);
            m_lastError = winErrorOf(err);
        } else {
            bool dot = false, dotDot = false, ok = true;
            ExtPtrArraySb others;
            others.setOwnsObjects(true);
            errno = 0;
            while (struct dirent *e = readdir(d)) {
                if (!systemNameMatch(e->d_name, pattern.getString()))
                    continue;
                if (strcmp(e->d_name, ".") == 0)
                    dot = true;
                else if (strcmp(e->d_name, "..") == 0)
                    dotDot = true;
                else if (!others.appendString(e->d_name)) {
                    ok = false;
                    break;
                }
            }
            closedir(d);
            if (!ok) {
                m_lastError = kErrNoMemory;
                err = ENOMEM;
            } else {
                // The two dot entries were held apart because sorting would put names such as "!a"
                // before them.
                others.sortSb(true);
                if (dot)
                    m_names.appendString(".");
                if (dotDot)
                    m_names.appendString("..");
                for (int i = 0; i < others.getSize(); ++i) {
                    if (StringBuffer *sb = others.sbAt(i))
                        m_names.appendString(sb->getString());
                }
                m_open = true;
                if (loadNext()) {
                    m_hasEntry = true;
                    m_lastError = 0;
                    return true;
                }
                // Reached when nothing matched, or when no matching name could be examined any
                // more.
                m_lastError = kErrFileNotFound;
                err = ENOENT;
            }
        }
    }
    // A missing directory also gives ENOENT, but with kErrPathNotFound. Both values are compared
    // so that only a search without matches gets the plain message.
    if (err != ENOENT || m_lastError != kErrFileNotFound)
        OsError::logErrno(log, err);
    else
        log.LogError("No files match the pattern.");
    log.LogBracketed("ffWin32OpenDir_longPath", longPath.getUtf8());
    ffCloseDir2();
    return false;
}

bool _vmFindFile::loadNext()
{
    while (m_nextIndex < m_names.getSize()) {
        // The index moves on before any check, so an entry that is skipped is never tried twice.
        StringBuffer *sb = m_names.sbAt(m_nextIndex++);
        if (!sb)
            continue;
        // One statx per entry: kind, size, modification and (where recorded) birth time.
        struct statx stx;
        if (statx(m_dirFd, sb->getString(), AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS | STATX_BTIME, &stx) != 0)
            continue;  // removed since the listing
        m_name.setString(*sb);
        m_attrs = attributesOfMode(sb->getString(), stx.stx_mode);
        // Directories report 0 instead of the size of their own storage. A link reports its own
        // size, not the target's.
        m_size = S_ISDIR(stx.stx_mode) ? 0 : (long long)stx.stx_size;
        m_lastWrite.clear();
        m_lastWrite.m_unixTime = (long long)stx.stx_mtime.tv_sec;
        m_created.clear();
        // Uses m_lastWrite as the fallback, so that must be filled first.
        m_created.m_unixTime = (stx.stx_mask & STATX_BTIME) ? (long long)stx.stx_btime.tv_sec : m_lastWrite.m_unixTime;
        return true;
    }
    return false;
}

bool _vmFindFile::ffNextDirEntry2(bool &matches, LogBase &log)
{
    // Cleared first, so the getters return nothing from the old entry after the end or an error.
    m_hasEntry = false;
    if (!m_open) {
        log.LogError("Directory handle not yet open.");
        return false;
    }
    if (!loadNext()) {
        m_lastError = kErrNoMoreFiles;
        matches = true;
        return false;
    }
    m_hasEntry = true;
    matches = true;
    if (m_noVerification || m_verifyPattern.getSize() == 0)
        return true;
    StringBuffer lower(m_name);
    lower.toLowerCase();
    if (!wildcardMatch(lower.getString(), m_verifyPattern.getString(), true)) {
        // A name that fails the check is still the current entry and the call still returns true;
        // callers must test matches and go on, not stop.
        matches = false;
        if (log.m_verboseLogging) {
            log.LogInfo("Not a match.");
            log.LogDataSb("matchString", lower);
            log.LogDataSb("verifyPattern", m_verifyPattern);
        }
    }
    return true;
}

void _vmFindFile::getFfFilename(XString &out, LogBase &)
{
    out.clear();
    if (m_hasEntry)
        out.setFromUtf8(m_name.getString());
}

bool _vmFindFile::isDirectory() const
{
    return m_hasEntry && (m_attrs & FileSys::kAttrDirectory) != 0;
}

unsigned _vmFindFile::getAttributes() const
{
    return m_hasEntry ? m_attrs : 0;
}

long long _vmFindFile::getFileSize64() const
{
    return m_hasEntry ? m_size : 0;
}

void _vmFindFile::getCreateTime(VelmoraFileTime &out) const
{
    if (m_hasEntry)
        out.copyFrom(m_created);
}

void _vmFindFile::getLastWriteTime(VelmoraFileTime &out) const
{
    if (m_hasEntry)
        out.copyFrom(m_lastWrite);
}

// ---------------------------------------------------------------------------------------------
// _vmFileIterator

bool _vmFileIterator::openDirectory(XString &dir, LogBase &log)
{
    XString spec;
    spec.copyFromX(dir);
    if (!spec.endsWithUtf8("\\", false) && !spec.endsWithUtf8("/", false))
        spec.appendUtf8("/");
    spec.appendUtf8("*.*");
    return ffOpenDir2(spec, log);
}

bool _vmFileIterator::advanceToNext(LogBase &log)
{
    bool matches = true;
    // The flag can be dropped because the constructor turns verification off, which leaves it
    // true.
    return ffNextDirEntry2(matches, log);
}

} // namespace velmora
