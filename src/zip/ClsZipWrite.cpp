// The archive object's writing members: new entries from data, text, files and directory
// trees, and writing the archive to its file or into memory.
//
// Every file write goes to a temporary file beside the target, which is flushed and renamed
// over the target only when the whole archive was written: a failed write leaves an existing
// archive as it was and the object keeps its entries.
#include "zip/ClsZip.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cstring>

#include "api/ClsStringArray.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/ProgressEvent.h"
#include "foundation/StringHelpers.h"
#include "compress/ByteSink.h"
#include "compress/Deflate.h"
#include "encoding/ClsEncode.h"
#include "zip/ClsZipEntry.h"
#include "zip/ZipEntry.h"
#include "zip/ZipEntryFile.h"
#include "zip/ZipSystem.h"
#include "zip/ZipWriter.h"

namespace velmora {

// ---------------- new entries ----------------

// The add events of one call: set for its length, cleared when it returns. A walk
// (AppendFiles, AppendMultiple) is framed by AddFilesBegin and AddFilesEnd.
class ClsZip::AddEventScope {
public:
    // The add helpers find the listener through m_addEvents instead of a parameter, so a scope has
    // to be alive before they run. The abort flag is reset here, so an abort in one call does not
    // stop the next.
    AddEventScope(ClsZip &z, ProgressEvent *pev, bool walk) : m_z(z)
    {
        z.m_addEvents = pev;
        z.m_addWalk = walk;
        z.m_addAborted = false;
        if (pev && walk) {
            pev->pevZipAddFilesBegin();
            pev->pevProgressInfo("addFilesBegin", "addFilesBegin");
        }
    }
    ~AddEventScope()
    {
        // The end events go out before the listener pointer is cleared, and while the caller's
        // lock is still held, because each caller declares its scope after the CritSecExitor.
        if (m_z.m_addEvents && m_z.m_addWalk) {
            m_z.m_addEvents->pevZipAddFilesEnd();
            m_z.m_addEvents->pevProgressInfo("addFilesEnd", "addFilesEnd");
        }
        m_z.m_addEvents = nullptr;
        m_z.m_addWalk = false;
    }

private:
    ClsZip &m_z;
};

// Takes over e and wraps it for the caller. The entry is named by its id together with its
// position, which is taken to be the last one: when the insertion makes the count 4, the position
// passed on is 3. A null e gives null, so callers can pass a creation result straight in.
ClsZipEntry *ClsZip::addedEntryObject(ZipEntryBase *e)
{
    if (!e)
        return nullptr;
    if (!m_zipSystem->insertZipEntry2(e)) {
        delete e;
        return nullptr;
    }
    int n = m_zipSystem->numZipEntries();
    return ClsZipEntry::createNewZipEntry(m_zipSystem, e->getEntryId(), n > 0 ? (unsigned)(n - 1) : 0);
}

// The common end of the calls that add data from memory: the bytes must be final and uncompressed
// here. A null data pointer with length 0 makes an empty entry. The caller must hold the object's
// lock, since none is taken here.
ClsZipEntry *ClsZip::appendData2(XString &name, const unsigned char *data, unsigned n, LogBase &log)
{
    if (name.isEmpty()) {
        log.LogError("No filename was provided");
        return nullptr;
    }
    // The prefix is joined as it stands, with no separator put in: "docs/" and "a.txt" give
    // "docs/a.txt", but "docs" and "a.txt" would give "docsa.txt".
    StringBuffer full(m_zipSystem->m_pathPrefix);
    full.append(name.getUtf8());
    ZipEntryData *e = ZipEntryData::createDataZipEntryUtf8(m_zipSystem, m_zipId, full.getString(), data, n, log);
    // Compression level 0 selects ZIP method 0, stored, so the entry's bytes go in as they are
    // instead of through a deflate stream that saves nothing.
    if (e && m_zipSystem->m_compressionLevel == 0)
        e->m_compressionMethod = 0;
    return addedEntryObject(e);
}

ClsZipEntry *ClsZip::AppendData(XString &name, DataBuffer &data)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "AppendData");
    ClsZipEntry *r = appendData2(name, data.getData2(), data.getSize(), m_log);
    logSuccessFailure(r != nullptr);
    return r;
}

ClsZipEntry *ClsZip::AppendString(XString &name, XString &text)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "AppendString");
    const char *s = text.getUtf8();
    // The entry holds the UTF-8 bytes without the terminating null. Since the length comes from
    // strlen, text with an embedded null ends there.
    ClsZipEntry *r = appendData2(name, (const unsigned char *)s, (unsigned)strlen(s), m_log);
    logSuccessFailure(r != nullptr);
    return r;
}

ClsZipEntry *ClsZip::AppendNew(XString &name)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "AppendNew");
    ClsZipEntry *r = appendData2(name, nullptr, 0, m_log);
    logSuccessFailure(r != nullptr);
    return r;
}

ClsZipEntry *ClsZip::InsertNew(XString &name, int index)
{
    (void)index; // accepted, not used: the entry goes at the end
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "InsertNew");
    ClsZipEntry *r = nullptr;
    if (name.isEmpty())
        m_log.LogError("empty filename");
    else
        r = appendData2(name, nullptr, 0, m_log);
    logSuccessFailure(r != nullptr);
    return r;
}

ClsZipEntry *ClsZip::AppendString2(XString &name, XString &text, XString &charset)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "AppendString2");
    // Trimming and renaming work on a copy, so the caller's charset string keeps its value.
    StringBuffer cs8(charset.getUtf8());
    cs8.trim2();
    // iso-8859-1 is taken as its superset windows-1252.
    if (cs8.equalsIgnoreCase("iso-8859-1"))
        cs8.setString("windows-1252");
    DataBuffer bytes;
    ClsZipEntry *r = nullptr;
    if (!text.getConverted(cs8.getString(), bytes))
        m_log.LogError("Failed to convert the text to the charset.");
    else
        r = appendData2(name, bytes.getData2(), bytes.getSize(), m_log);
    logSuccessFailure(r != nullptr);
    return r;
}

ClsZipEntry *ClsZip::AppendDataEncoded(XString &name, XString &encoding, XString &data)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "AppendDataEncoded");
    DataBuffer bytes;
    ClsZipEntry *r = nullptr;
    // An id of zero or less is refused before decoding. When decoding fails, no entry is added, so
    // partly decoded bytes never reach the archive.
    int id = _clsEncode::parseEncodingName(encoding.getUtf8());
    if (id <= 0 || !_clsEncode::decodeBinary(id, data.getUtf8Sb(), bytes, false, m_log)) {
        m_log.LogDataX("filename", name);
        m_log.LogDataX("encoding", encoding);
        m_log.LogError("Failed to decode input data.");
    } else {
        r = appendData2(name, bytes.getData2(), bytes.getSize(), m_log);
    }
    logSuccessFailure(r != nullptr);
    return r;
}

ClsZipEntry *ClsZip::appendCompressed(XString &name, const unsigned char *data, unsigned n, LogBase &log)
{
    if (name.isEmpty()) {
        log.LogError("No filename was provided.");
        return nullptr;
    }
    // Held uncompressed: what inflates is kept, even when the data stops early.
    DataBuffer plain;
    DataBufferSink sink(plain);
    // A failed inflate is logged but does not end the call: a stream cut short yields an entry
    // with the bytes that came out before the stop, and the result then depends on adding that
    // entry.
    if (!VelmoraDeflate::inflateMem(false, data, n, sink, false, 0, nullptr, log))
        log.LogError("The compressed data did not inflate completely.");
    return appendData2(name, plain.getData2(), plain.getSize(), log);
}

ClsZipEntry *ClsZip::AppendCompressed(XString &name, DataBuffer &data)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "AppendCompressed");
    ClsZipEntry *r = appendCompressed(name, data.getData2(), data.getSize(), m_log);
    logSuccessFailure(r != nullptr);
    return r;
}

// Shared body of the Base64 and hex calls, which do not lock or open a log context themselves. The
// text is decoded first and the result then inflated, so it must be the encoding of compressed
// data, not of the plain content.
ClsZipEntry *ClsZip::appendCompressedEncoded(const char *ctxName, XString &name, XString &text, int encodingId)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, ctxName);
    ClsZipEntry *r = nullptr;
    DataBuffer bytes;
    if (name.isEmpty()) {
        m_log.LogError("No filename was provided");
    } else if (!_clsEncode::decodeBinary(encodingId, text.getUtf8Sb(), bytes, false, m_log)) {
        m_log.LogError(encodingId == 1 ? "Base64 data is invalid" : "Hex data is invalid");
    } else if (bytes.getSize() == 0 && encodingId == 1) {
        // Only Base64 input that decodes to nothing is refused. Empty hex input goes on to
        // appendCompressed with a length of 0.
        m_log.LogError("Base64 data size is 0");
    } else {
        r = appendCompressed(name, bytes.getData2(), bytes.getSize(), m_log);
    }
    logSuccessFailure(r != nullptr);
    return r;
}

ClsZipEntry *ClsZip::AppendBase64(XString &name, XString &base64)
{
    return appendCompressedEncoded("AppendBase64", name, base64, _clsEncode::parseEncodingName("base64"));
}

ClsZipEntry *ClsZip::AppendHex(XString &name, XString &hex)
{
    return appendCompressedEncoded("AppendHex", name, hex, _clsEncode::parseEncodingName("hex"));
}

ClsZipEntry *ClsZip::AppendNewDir(XString &name)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "AppendNewDir");
    StringBuffer full(m_zipSystem->m_pathPrefix);
    full.append(name.getUtf8());
    ClsZipEntry *r = nullptr;
    // The test is on prefix and name together, so an empty name is accepted when a path prefix is
    // set, and the entry is then the prefix itself. The null disk path further down marks a
    // directory that has no counterpart on disk.
    if (full.getSize() == 0)
        m_log.LogError("null parameter");
    else
        r = addedEntryObject(ZipEntryFile::createFileZipEntry(m_zipSystem, m_zipId, full.getString(), nullptr, true, m_log));
    logSuccessFailure(r != nullptr);
    return r;
}

// A path's components joined by "/", without empty, "." and ".." parts: a name inside the
// archive never climbs out of the extraction directory nor starts at the root.
static void relativeParts(const char *path, StringBuffer &out)
{
    out.clear();
    const char *q = path;
    // Both slash kinds separate parts. A ".." is dropped, not resolved against the part before it:
    // "/home/../x\y/" gives "home/x/y", and "a/../b" gives "a/b".
    while (*q) {
        const char *e = q;
        while (*e && *e != '/' && *e != '\\')
            ++e;
        unsigned len = (unsigned)(e - q);
        if (!(len == 0 || (len == 1 && q[0] == '.') || (len == 2 && q[0] == '.' && q[1] == '.'))) {
            if (out.getSize())
                out.appendChar('/');
            out.appendN(q, len);
        }
        // Steps over the separator but stays on the terminator, so a trailing slash ends the loop
        // without reading past the string.
        q = *e ? e + 1 : e;
    }
}

// Everything before the last "/" (empty without one).
static void dirPart(const StringBuffer &path, StringBuffer &out)
{
    // out is cleared before path is read, so the two must be different objects. "a/b/c.txt" gives
    // "a/b", while "/x" gives an empty result, just like a path with no slash.
    out.clear();
    const char *s = path.getString();
    const char *slash = strrchr(s, '/');
    if (slash)
        out.appendN(s, (unsigned)(slash - s));
}

void ClsZip::resolveAddPattern(const char *pattern, bool saveExtraPath, AddTarget &t)
{
    StringBuffer pat(pattern);
    pat.replaceCharUtf8('\\', '/');
    // ps points into pat, so pat must not be modified from here on.
    const char *ps = pat.getString();
    // A colon as second character counts as a drive letter, which makes the path absolute. The
    // test of ps[0] comes first so that an empty pattern is not read past its terminator.
    bool absolute = ps[0] == '/' || (ps[0] && ps[1] == ':');
    if (absolute || m_appendFromDir.getSize() == 0) {
        t.full.setString(pat);
    } else {
        t.full.setString(m_appendFromDir);
        t.full.replaceCharUtf8('\\', '/');
        if (t.full.lastChar() != '/')
            t.full.appendChar('/');
        t.full.append(pat);
    }
    // "/w/src//" becomes "/w/src", so the last slash found below really precedes a name. The size
    // check keeps the root "/" from turning into an empty path.
    while (t.full.getSize() > 1 && t.full.lastChar() == '/')
        t.full.shorten(1);
    bool discard = m_zipSystem->m_discardPaths;
    struct stat st;
    t.isDir = t.isFile = false;
    // Only the caller's pattern is searched for wildcards, so a "*" in the append directory is
    // taken literally. stat follows symbolic links: a link named directly is treated as its
    // target, unlike the links met during a walk in addTree.
    bool wild = strchr(ps, '*') || strchr(ps, '?');
    if (!wild && stat(t.full.getString(), &st) == 0) {
        t.isDir = S_ISDIR(st.st_mode);
        t.isFile = S_ISREG(st.st_mode);
    }
    StringBuffer rel;
    if (t.isDir) {
        // A directory stands for everything in it. Without saveExtraPath the archive names start
        // just below it; with it, "/w/src" puts "w/src/" before them.
        t.baseDir.setString(t.full);
        t.finalPart.setString("*");
        t.inzipBase.clear();
        if (saveExtraPath && !discard)
            relativeParts(t.full.getString(), t.inzipBase);
    } else {
        const char *slash = strrchr(t.full.getString(), '/');
        t.finalPart.setString(slash ? slash + 1 : t.full.getString());
        dirPart(t.full, t.baseDir);
        // No directory part means either a name directly under the root, such as "/x", or a bare
        // name in the current directory. The presence of a slash decides between the two.
        if (t.baseDir.getSize() == 0)
            t.baseDir.setString(slash ? "/" : ".");
        t.inzipBase.clear();
        // A relative pattern keeps its own directories whatever saveExtraPath says, and the append
        // directory never shows up in the names. An absolute one keeps them only on request:
        // "/w/a/b.c" then gives "w/a/".
        if (!discard && (absolute ? saveExtraPath : true)) {
            relativeParts(absolute ? t.full.getString() : pat.getString(), rel);
            dirPart(rel, t.inzipBase);
        }
    }
    // The closing slash lets callers put a name directly after inzipBase; an empty base stays
    // empty so that names do not start with a slash.
    if (t.inzipBase.getSize() && t.inzipBase.lastChar() != '/')
        t.inzipBase.appendChar('/');
}

// Returns false only when the entry could not be created or inserted. A skip by the listener
// counts as success, and an abort is reported through m_addAborted, not through the result, so
// loops have to test that flag as well.
bool ClsZip::addOneFile(const char *diskPath, const char *archiveName, LogBase &log)
{
    struct stat st;
    // The size is used for the events alone. When stat fails it is 0 and the entry is still
    // attempted.
    long long size = stat(diskPath, &st) == 0 ? (long long)st.st_size : 0;
    if (m_addEvents) {
        bool skip = false;
        m_addEvents->pevZipToBeAdded(diskPath, size, skip);
        // A skip is honoured only during a walk; when the caller named this single file, it is
        // added regardless.
        if (skip && m_addWalk)
            return true;
    }
    StringBuffer full(m_zipSystem->m_pathPrefix);
    full.append(archiveName);
    ZipEntryFile *e = ZipEntryFile::createFileZipEntry(m_zipSystem, m_zipId, full.getString(), diskPath, false, log);
    if (!e)
        return false;
    if (!m_zipSystem->insertZipEntry2(e)) {
        delete e;
        return false;
    }
    if (m_addEvents) {
        bool abort = false;
        m_addEvents->pevZipFileAdded(diskPath, size, abort);
        m_addEvents->pevProgressInfo("fileAdded", diskPath);
        if (abort && m_addWalk) {
            log.LogError("Aborted by application callback.");
            // The file just added stays in the archive object; the flag only keeps the walk from
            // going on to further names.
            m_addAborted = true;
        }
    }
    return true;
}

bool ClsZip::AppendOneFileOrDir(XString &path, bool saveExtraPath, ProgressEvent *pev)
{
    CritSecExitor cs(this);
    AddEventScope events(*this, pev, false);
    LogContextExitor ctx(*this, "AppendOneFileOrDir");
    AddTarget t;
    resolveAddPattern(path.getUtf8(), saveExtraPath, t);
    StringBuffer name(t.inzipBase);
    StringBuffer final(t.finalPart);
    final.removeCharOccurances('*');
    bool ok = false;
    // A wildcard pattern also ends up here, because resolveAddPattern sets neither flag for one:
    // this call takes exactly one existing path.
    if (!t.isFile && !t.isDir) {
        m_log.LogDataSb("fullFilePath", t.full);
        m_log.LogError("File or directory not found.");
    } else if (t.isFile) {
        name.append(final);
        ok = addOneFile(t.full.getString(), name.getString(), m_log);
    } else {
        // One directory entry, without the directory's content.
        if (saveExtraPath || name.getSize() == 0) {
            // With saveExtraPath the name is the full path without its root, "/w/src" to "w/src";
            // otherwise just the last component, "a/b" to "b". The slash added afterwards is what
            // marks a directory in a ZIP name.
            name.clear();
            relativeParts(saveExtraPath ? t.full.getString() : path.getUtf8(), name);
            if (!saveExtraPath) {
                const char *slash = strrchr(name.getString(), '/');
                StringBuffer last(slash ? slash + 1 : name.getString());
                name.setString(last);
            }
        }
        name.appendChar('/');
        m_log.LogInfo("Appending directory...");
        // addDirEntry returns nothing, so a directory the listener chose to skip still counts as
        // success.
        addDirEntry(t.full.getString(), name.getString(), m_log);
        ok = true;
    }
    logSuccessFailure(ok);
    return ok;
}

// Lists a directory's names (without "." and ".."), sorted so archives come out the same on
// every run.
static bool listDirectory(const StringBuffer &dirPath, ExtPtrArraySb &names, LogBase &log)
{
    DIR *d = opendir(dirPath.getString());
    if (!d) {
        log.LogError("Cannot read the directory.");
        log.LogDataSb("dir", dirPath);
        return false;
    }
    while (struct dirent *de = readdir(d))
        if (strcmp(de->d_name, ".") && strcmp(de->d_name, ".."))
            names.appendString(de->d_name);
    closedir(d);
    // readdir gives names in no defined order, so without the sort the entry order would depend on
    // the file system.
    names.sortSb(true);
    return true;
}

// Adds what lies below dirPath under the archive prefix: the files whose name matches the
// pattern, and (recursing) the directories, which get entries of their own when their name
// matches too. With DiscardPaths directories get no entries and files keep their bare names.
// Symbolic links are not followed into directories.
bool ClsZip::addTree(const StringBuffer &dirPath, const StringBuffer &prefix, const StringBuffer &pattern,
                     bool recurse, int depth, LogBase &log)
{
    // The starting directory has depth 0, so 256 nested levels below it are accepted. The limit
    // bounds the recursion, and going over it fails the whole walk.
    if (depth > 256) {
        log.LogError("Directory tree too deep.");
        return false;
    }
    ExtPtrArraySb names;
    bool ok = listDirectory(dirPath, names, log);
    // The first failure or an abort ends the loop at every level of the recursion. Entries added
    // before that remain.
    for (int i = 0; ok && !m_addAborted && i < names.getSize(); ++i) {
        StringBuffer *nm = names.sbAt(i);
        StringBuffer disk(dirPath);
        if (disk.lastChar() != '/')
            disk.appendChar('/');
        disk.append(*nm);
        StringBuffer arch(prefix);
        arch.append(*nm);
        struct stat st;
        // A name that disappeared since the directory was listed is passed over without failing
        // the walk. Because lstat describes the link itself, a symbolic link is neither directory
        // nor regular file below and gets no entry.
        if (lstat(disk.getString(), &st) != 0)
            continue;
        // Tested before the slash is added to directories, so with prefix "src/" the directory
        // "obj" is matched as "src/obj". An excluded directory is not entered, which leaves out
        // everything beneath it.
        if (isExcludedPath(arch, log))
            continue;
        // Hidden means a name starting with a dot. The check comes before the type test, so hidden
        // directories are not entered either.
        if (!m_walkIncludeHidden && nm->getString()[0] == '.')
            continue;
        if (S_ISDIR(st.st_mode)) {
            // The name pattern has no say in whether a directory is entered: "*.c" still descends
            // into "lib" and finds "lib/x.c" there.
            if (!recurse || m_excludedDirs.containsString(nm->getString(), true))
                continue;
            arch.appendChar('/');
            bool discard = m_zipSystem->m_discardPaths;
            if (!discard && wildcardMatch(nm->getString(), pattern.getString(), false))
                addDirEntry(disk.getString(), arch.getString(), log);
            // With discarded paths the unchanged prefix is handed down, so a file at any depth is
            // named as if it lay in the starting directory. Files of the same name in different
            // directories then get the same archive name.
            if (!addTree(disk, discard ? prefix : arch, pattern, recurse, depth + 1, log))
                ok = false;
        } else if (S_ISREG(st.st_mode) && !m_walkArchiveOnly && wildcardMatch(nm->getString(), pattern.getString(), false)) {
            if (!addOneFile(disk.getString(), arch.getString(), log))
                ok = false;
        }
    }
    // The loop has no early return, so failed and aborted walks release their names here too.
    names.removeAllSbs();
    return ok;
}

// The path relative to the walk's base matched against the exclusion patterns ("*" matches
// any run, slashes included), ignoring case.
bool ClsZip::isExcludedPath(const StringBuffer &relPath, LogBase &log)
{
    for (int i = 0; i < m_exclusions.getSize(); ++i) {
        const char *pat = m_exclusions.strAt(i);
        if (pat && wildcardMatch(relPath.getString(), pat, false)) {
            if (log.m_verboseLogging) {
                LogContextExitor ctx(log, "excluded");
                log.LogDataSb("filename", relPath);
                log.LogData("excludePattern", pat);
            }
            return true;
        }
    }
    return false;
}

void ClsZip::SetExclusions(ClsStringArray &patterns)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "SetExclusions");
    // A call replaces the earlier patterns instead of adding to them; an empty array therefore
    // removes all exclusions.
    m_exclusions.removeAllSbs();
    for (int i = 0; i < patterns.get_Count(); ++i) {
        StringBuffer p(patterns.getStringUtf8(i));
        // Archive paths are built with forward slashes, so a pattern with backslashes would never
        // match one.
        p.replaceCharUtf8('\\', '/');
        m_log.LogDataSb("exclusion", p);
        m_exclusions.appendString(p.getString());
    }
}

ClsStringArray *ClsZip::GetExclusions()
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "GetExclusions");
    ClsStringArray *out = ClsStringArray::createNewCls();
    if (!out)
        return nullptr;
    m_log.LogDataLong("numExclusions", m_exclusions.getSize());
    for (int i = 0; i < m_exclusions.getSize(); ++i) {
        m_log.LogData("exclusion", m_exclusions.strAt(i));
        out->appendUtf8(m_exclusions.strAt(i));
    }
    return out;
}

void ClsZip::ExcludeDir(XString &name)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "ExcludeDir");
    StringBuffer n(name.getUtf8());
    n.trim2();
    n.replaceCharUtf8('\\', '/');
    while (n.getSize() > 1 && n.lastChar() == '/')
        n.shorten(1);
    // Just the last component is kept, because addTree compares bare directory names: "a/b/obj/"
    // is stored as "obj" and excludes every directory of that name at any depth. Unlike
    // SetExclusions, repeated calls add up.
    const char *slash = strrchr(n.getString(), '/');
    m_excludedDirs.appendString(slash ? slash + 1 : n.getString());
}

bool ClsZip::AppendMultiple(ClsStringArray &patterns, bool recurse, ProgressEvent *pev)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "AppendMultiple");
    AddEventScope events(*this, pev, true);
    bool ok = true;
    // A pattern that fails does not stop the ones after it; the call reports failure but adds what
    // it can. An abort ends the loop, and appendPattern has then already returned false.
    for (int i = 0; i < patterns.get_Count() && !m_addAborted; ++i) {
        if (!appendPattern(patterns.getStringUtf8(i), recurse, m_log))
            ok = false;
    }
    logSuccessFailure(ok);
    return ok;
}

// Adds the entry for the directory alone. A skip is honoured here outside a walk as well, unlike
// in addOneFile, and it affects only this entry: addTree still goes into the directory.
void ClsZip::addDirEntry(const char *diskPath, const char *archiveName, LogBase &log)
{
    if (m_addEvents) {
        bool skip = false;
        m_addEvents->pevZipDirToBeAdded(diskPath, skip);
        if (skip)
            return;
    }
    StringBuffer full(m_zipSystem->m_pathPrefix);
    full.append(archiveName);
    ZipEntryFile *e = ZipEntryFile::createFileZipEntry(m_zipSystem, m_zipId, full.getString(), diskPath, true, log);
    if (e && !m_zipSystem->insertZipEntry2(e))
        delete e;
}

bool ClsZip::appendPattern(const char *pattern, bool recurse, LogBase &log, bool saveExtraPath, bool archiveOnly,
                           bool includeHidden)
{
    AddTarget t;
    resolveAddPattern(pattern, saveExtraPath, t);
    m_walkArchiveOnly = archiveOnly;
    m_walkIncludeHidden = includeHidden;
    bool wild = strpbrk(t.finalPart.getString(), "*?") != nullptr;
    bool ok;
    // A file named outright does not pass through addTree, so exclusion patterns and the
    // hidden-file setting do not apply to it.
    if (t.isFile) {
        StringBuffer name(t.inzipBase);
        name.append(t.finalPart);
        ok = addOneFile(t.full.getString(), name.getString(), log);
    } else if (!t.isDir && !wild) {
        log.LogDataSb("fullFilePath", t.full);
        log.LogError("File or directory not found.");
        ok = false;
    } else {
        ok = addTree(t.baseDir, t.inzipBase, t.finalPart, recurse, 0, log);
    }
    // Both walk settings are members because the recursion in addTree reads them. They go back to
    // their defaults here, so there must be no return between setting and resetting them.
    m_walkArchiveOnly = false;
    m_walkIncludeHidden = true;
    return ok && !m_addAborted;
}

bool ClsZip::AppendFiles(XString &pattern, bool recurse, ProgressEvent *pev)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "AppendFiles");
    AddEventScope events(*this, pev, true);
    bool ok = appendPattern(pattern.getUtf8(), recurse, m_log);
    if (m_addAborted)
        ok = false;
    logSuccessFailure(ok);
    return ok;
}

bool ClsZip::AppendFilesEx(XString &pattern, bool recurse, bool saveExtraPath, bool archiveOnly, bool includeHidden,
                           bool includeSystem, ProgressEvent *pev)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "AppendFilesEx");
    m_log.LogDataBool("saveExtraPath", saveExtraPath);
    m_log.LogDataBool("archiveOnly", archiveOnly);
    m_log.LogDataBool("includeHidden", includeHidden);
    m_log.LogDataBool("includeSystem", includeSystem);
    AddEventScope events(*this, pev, true);
    bool ok = appendPattern(pattern.getUtf8(), recurse, m_log, saveExtraPath, archiveOnly, includeHidden);
    if (m_addAborted)
        ok = false;
    logSuccessFailure(ok);
    return ok;
}

// ---------------- writing ----------------

bool ClsZip::forceZip64Asked()
{
    XString opts;
    get_UncommonOptions(opts);
    StringBuffer o(opts.getUtf8());
    // The option is found anywhere in the text, in any case, and is looked up again for each
    // write, so a change takes effect with the next one.
    return o.containsSubstringNoCase("ForceZip64");
}

// Common part of writing to a file and to memory. It fills the sink but does not commit it; that
// remains with the caller.
bool ClsZip::writeEntriesTo(ZipWriteSink &sink, bool forceZip64, ProgressEvent *pev, LogBase &log)
{
    ZipArchiveWriter w(*m_zipSystem, pev, log);
    if (pev) {
        pev->pevWriteZipBegin();
        pev->pevProgressInfo("writeZipBegin", "writeZipBegin");
    }
    StringBuffer leftOut;
    bool ok;
    {
        // The zip system's lock is held for the whole write so the entry list cannot change
        // between the entries' data and the directory describing them.
        CritSecExitor csList(m_zipSystem);
        ok = w.writeArchive(m_comment, forceZip64, sink, leftOut);
    }
    if (ok) {
        // Taken over only after success, so a failed write leaves the values of the archive that
        // was opened.
        m_centralDirOffset = (long long)w.m_centralDirOffset;
        m_centralDirSize = (long long)w.m_centralDirSize;
        m_numCentralRecords = (long long)w.m_numRecords;
        if (m_zipSystem->m_encryption == 4 || m_zipSystem->m_encryption == 5) {
            if (!m_zipSystem->m_encryptPassword.isEmpty())
                m_zipSystem->m_decryptPassword.copyFromX(m_zipSystem->m_encryptPassword);
        }
    }
    // Set on failure too, so names from an earlier write do not remain. failLeftOut reads this
    // list afterwards.
    m_leftOut.setString(leftOut);
    if (pev) {
        pev->pevWriteZipEnd();
        pev->pevProgressInfo("writeZipEnd", "writeZipEnd");
    }
    return ok;
}

// Meant to be asked after a successful write: the archive then exists without the unreadable
// files, and false tells the caller it is incomplete.
bool ClsZip::failLeftOut(LogBase &log)
{
    if (m_leftOut.getSize() == 0)
        return true;
    log.LogError("Some files could not be read and were left out of the archive.");
    log.LogDataSb("filesLeftOut", m_leftOut);
    return false;
}

bool ClsZip::writeZipFile(bool forceZip64, ProgressEvent *pev, LogBase &log)
{
    log.LogDataX("targetZipPath", m_fileName);
    if (!m_openedPath.isEmpty())
        log.LogDataX("openedZipPath", m_openedPath);
    ZipWriteSinkFile sink;
    sink.setFailAfter(m_failAfterBytesForTesting);
    // The target may be the very archive that was opened, whose entries are still read during the
    // write, so it must not be replaced before the commit.
    if (!sink.create(m_fileName.getUtf8(), log))
        return false;
    if (!writeEntriesTo(sink, forceZip64, pev, log))
        return false; // the sink removes its temporary file; the target is untouched
    return sink.commit(log);
}

bool ClsZip::writeZip(ProgressEvent *pev, LogBase &log)
{
    CritSecExitor cs(this);
    // The second check runs only when the write succeeded. Unlike WriteZip, this neither clears
    // the entries nor reopens the file.
    return writeZipFile(forceZip64Asked(), pev, log) && failLeftOut(log);
}

bool ClsZip::WriteZip(ProgressEvent *pev)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "WriteZip");
    bool ok = writeZipFile(forceZip64Asked(), pev, m_log);
    bool allIn = true;
    if (ok) {
        // Held apart from ok: files left out make the call fail in the end, but the archive has
        // been written and is reopened all the same.
        allIn = failLeftOut(m_log);
        XString path;
        // openZip assigns m_fileName from its argument and clearZip runs before it, so the path
        // needs a copy that neither can change.
        path.copyFromX(m_fileName);
        clearZip(m_log);
        // After this the entries refer to the written archive instead of to the source files and
        // data they were added from.
        ok = openZip(path, false, nullptr, m_log);
        if (ok)
            m_openedPath.copyFromX(path);
    }
    ok = ok && allIn;
    logSuccessFailure(ok);
    return ok;
}

bool ClsZip::WriteZipAndClose(ProgressEvent *pev)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "WriteZipAndClose");
    bool ok = writeZipFile(forceZip64Asked(), pev, m_log);
    if (ok) {
        // Asked before the object is cleared. Entries are dropped even when files were left out;
        // only a failed write keeps them for another attempt.
        ok = failLeftOut(m_log);
        clearZip(m_log);
    }
    logSuccessFailure(ok);
    return ok;
}

bool ClsZip::writeToMemory(DataBuffer &out, ProgressEvent *pev, LogBase &log)
{
    // The archive is added after whatever out already holds. If it held 100 bytes and has 350 at
    // the failure, 250 are cut off again. When files were merely left out, the bytes stay although
    // the result is false.
    unsigned before = out.getSize();
    ZipWriteSinkMem sink(out);
    sink.setFailAfter(m_failAfterBytesForTesting);
    bool ok = writeEntriesTo(sink, forceZip64Asked(), pev, log);
    if (!ok)
        out.shorten(out.getSize() - before);
    return ok && failLeftOut(log);
}

bool ClsZip::WriteToMemory(DataBuffer &out, ProgressEvent *pev)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "WriteToMemory");
    bool ok = writeToMemory(out, pev, m_log);
    logSuccessFailure(ok);
    return ok;
}

// ---------------- quick append ----------------

// Copies n bytes from the file at its current position to the sink.
static bool copyFileBytes(FILE *f, uint64_t n, ZipWriteSink &sink, LogBase &log)
{
    unsigned char buf[65536];
    while (n) {
        // 150000 bytes go in pieces of 65536, 65536 and 18928. A short read is an error even at
        // the end of the file, because the caller has counted on exactly n bytes.
        size_t want = n > sizeof(buf) ? sizeof(buf) : (size_t)n;
        if (fread(buf, 1, want, f) != want) {
            log.LogError("Failed to read the existing zip.");
            return false;
        }
        if (!sink.write(buf, (unsigned)want, log))
            return false;
        n -= want;
    }
    return true;
}

// Builds the new archive as old data, new entries, then one directory with the new records
// followed by the old ones. The old data keeps its positions, so the offsets in the old records
// stay right and those records can be copied unchanged.
bool ClsZip::quickAppend(XString &path, ProgressEvent *pev, LogBase &log)
{
    LogContextExitor ctx(log, "quickAppend");
    log.LogDataX("exitingZipPath", path);
    // The existing archive's directory, read by an object of its own.
    long long oldCdOffset = 0, oldCdSize = 0, oldCount = 0;
    XString oldComment;
    {
        // A separate object does the opening because openZip clears the entries of the object it
        // runs on, and these are the ones to be appended.
        ClsZip *old = ClsZip::createNewCls();
        if (!old)
            return false;
        bool ok;
        {
            LogContextExitor ctx2(log, "openExistingZip");
            ok = old->openZip(path, false, nullptr, log);
        }
        // The values have to be copied out before deleteSelf. They are used only if the open
        // succeeded.
        oldCdOffset = old->m_centralDirOffset;
        oldCdSize = old->m_centralDirSize;
        oldCount = old->m_numCentralRecords;
        old->get_Comment(oldComment);
        old->deleteSelf();
        if (!ok)
            return false;
    }
    FILE *f = fopen(path.getUtf8(), "rb");
    if (!f) {
        log.LogError("Failed to open the existing zip.");
        return false;
    }
    ZipWriteSinkFile sink;
    sink.setFailAfter(m_failAfterBytesForTesting);
    DataBuffer oldCentral, newCentral;
    uint64_t newCount = 0;
    ZipArchiveWriter w(*m_zipSystem, pev, log);
    StringBuffer leftOut;
    // Copying exactly oldCdOffset bytes drops the old directory and end records, and leaves the
    // file positioned at the old directory, where the read further down continues without a seek.
    bool ok = sink.create(path.getUtf8(), log) && copyFileBytes(f, (uint64_t)oldCdOffset, sink, log);
    // The directory is held in one buffer with an unsigned size, and the limit keeps the casts
    // below from losing bits.
    if (ok && (oldCdSize < 0 || oldCdSize > 0x7FFFFFFF)) {
        log.LogError("Central directory too large for quick append.");
        ok = false;
    }
    if (ok && oldCdSize > 0) {
        // The bytes are read straight into the reserved buffer, which does not know of them, so
        // its size is set by hand, and only after a full read.
        ok = oldCentral.ensureBuffer((unsigned)oldCdSize) &&
             fread(oldCentral.getData2(), 1, (size_t)oldCdSize, f) == (size_t)oldCdSize;
        if (ok)
            oldCentral.setDataSize_CAUTION((unsigned)oldCdSize);
        else
            log.LogError("Failed to read the existing central directory.");
    }
    fclose(f);
    if (ok) {
        CritSecExitor csList(m_zipSystem);
        ok = w.writeEntries(false, sink, newCentral, newCount, leftOut);
    }
    if (ok) {
        // Taken before either directory part is written: with 5000 bytes of old data and 1200 of
        // new entries, the directory starts at 6200.
        uint64_t cdOffset = sink.position();
        // The existing archive's comment is carried over; the one set on this object is not used.
        StringBuffer comment(oldComment.getUtf8());
        ok = sink.writeDb(newCentral, log) && sink.writeDb(oldCentral, log) &&
             w.writeEndRecords(comment, false, cdOffset, newCentral.getSize() + oldCentral.getSize(),
                               newCount + (uint64_t)oldCount, sink);
    }
    if (!ok)
        return false; // the temporary file goes; the archive is as it was
    if (!sink.commit(log))
        return false;
    m_leftOut.setString(leftOut);
    return failLeftOut(log);
}

bool ClsZip::QuickAppend(XString &path, ProgressEvent *pev)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "QuickAppend");
    bool ok = quickAppend(path, pev, m_log);
    logSuccessFailure(ok);
    return ok;
}

} // namespace velmora
