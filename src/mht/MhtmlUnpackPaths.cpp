// Part names and paths: the file name of a part, its unique form, the reference text the
// HTML uses, and the guarded join below the unpack directory.
#include <sys/stat.h>

#include <atomic>
#include <cstring>

#include "foundation/LogBase.h"
#include "foundation/StringBuffer.h"
#include "mht/MhtmlUnpack.h"
#include "mime/MimeMessage2.h"
#include "system/FileSys.h"
#include "system/VmFilePath.h"

namespace velmora {

// Generated part names keep counting up over the process's life (vmContent_1.gif,
// vmContent_2.dat, ...); atomic so that unpacks on several threads never share a number.
static std::atomic<unsigned> g_nextContentFilenameIdx(1);

// A text that a C string would cut short (an embedded NUL, e.g. from an RFC 2231 "%00").
static bool holdsNul(const StringBuffer &s)
{
    return strlen(s.getString()) != s.getSize();
}

static bool onlyDots(const char *s)
{
    if (!*s)
        return false;
    for (; *s; ++s)
        if (*s != '.')
            return false;
    return true;
}

// The text after the last "/" or "\\".
static void keepFinalName(StringBuffer &name)
{
    const char *s = name.getString();
    const char *last = nullptr;
    for (const char *p = s; *p; ++p)
        if (*p == '/' || *p == '\\')
            last = p;
    if (last) {
        StringBuffer tail(last + 1);
        name.setString(tail);
    }
}

bool MhtmlUnpack::hasPartsDir()
{
    StringBuffer &s = m_partsSubdir.getUtf8Sb();
    return s.getSize() != 0 && !s.equals(".");
}

bool MhtmlUnpack::buildUnpackPartsDir(StringBuffer &dir, LogBase &log)
{
    dir.setString(m_unpackDir.getUtf8());
    dir.replaceCharAnsi('\\', '/');
    if (!dir.endsWith("/"))
        dir.appendChar('/');
    StringBuffer sub(m_partsSubdir.getUtf8());
    sub.replaceCharAnsi('\\', '/');
    XString base, rel, joined;
    base.appendUtf8(m_unpackDir.getUtf8());
    rel.appendUtf8(sub.getString());
    if (!_vmFilePath::CombineDirAndFilepath(base, rel, joined)) {
        log.LogError("The parts subdirectory leaves the unpack directory.");
        return false;
    }
    dir.setString(joined.getUtf8());
    log.LogDataSb("partsDir", dir);
    return DirAutoCreate::ensureDirUtf8(dir.getString(), log);
}

void MhtmlUnpack::getContentFilename(MimeMessage2 &part, StringBuffer &name, LogBase &log)
{
    LogContextExitor ctx(log, "getContentFilename");
    name.clear();
    name.setString(part.contentTypeInfo().m_ctName);
    if (name.getSize()) {
        log.LogDataSb("content-name", name);
        return;
    }
    StringBuffer loc;
    part.getHeaderFieldUtf8("Content-Location", loc);
    loc.trim2();
    if (loc.getSize()) {
        log.LogDataSb("content-location", loc);
        loc.chopAtFirstChar('#');
        loc.chopAtFirstChar('?');
        const char *slash = loc.findLastChar('/');
        name.setString(slash ? slash + 1 : loc.getString());
        log.LogDataSb("content-location2", name);
        if (name.getSize())
            return;
    }
    name.setString(part.getMimeFilename());
    if (name.getSize()) {
        log.LogDataSb("disp-filename", name);
        return;
    }
    name.trim2();
    name.setString("vmContent_");
    name.append(g_nextContentFilenameIdx.fetch_add(1));
    const char *type = part.getContentType();
    const char *slash = type ? strchr(type, '/') : nullptr;
    if (slash && slash[1]) {
        name.appendChar('.');
        name.append(slash + 1);
    } else {
        name.append(".dat");
    }
    log.LogDataSb("generated-name", name);
}

void MhtmlUnpack::fullPathOfUnpackDirJoin(const StringBuffer &rel, bool keepAbsolute, StringBuffer &out,
                                          LogBase &log)
{
    out.clear();
    XString base, full, p, joined;
    base.appendUtf8(m_unpackDir.getUtf8());
    _vmFilePath::GetFullPathname(base, full, &log);
    p.appendUtf8(rel.getString());
    bool ok = keepAbsolute ? _vmFilePath::CombineDirAndFilepathSkipAbs(full, p, joined)
                           : _vmFilePath::CombineDirAndFilepath(full, p, joined);
    if (!ok)
        return;
    if (log.m_verboseLogging) {
        log.LogDataX("unpackDir", full);
        log.LogDataSb("xPartPath", rel);
        log.LogDataX("xCombined", joined);
    }
    if (joined.getUtf8Sb().charAt(1) == ':') {
        if (log.m_verboseLogging)
            log.LogInfo("prepending \"file:///\"..");
        out.setString("file:///");
    }
    out.append(joined.getUtf8());
}

void MhtmlUnpack::buildPartPath(MimeMessage2 &part, std::set<std::string> &names, StringBuffer &partPath,
                                StringBuffer &refPath, LogBase &log)
{
    LogContextExitor ctx(log, "buildPartPath");
    partPath.clear();
    refPath.clear();
    if (m_directMode) {
        StringBuffer loc;
        part.getHeaderFieldUtf8("Content-Location", loc);
        loc.trim2();
        if (loc.beginsWithIgnoreCase("http://") || loc.beginsWithIgnoreCase("https://") ||
            loc.beginsWithIgnoreCase("file:/")) {
            log.LogError("Cannot unpack in this mode when Content-Location contains URLs.");
            return;
        }
        if (loc.getSize())
            log.LogDataSb("content-location", loc);
        if (holdsNul(loc)) {
            log.LogError("A part name holds a NUL byte.");
            return;
        }
        loc.chopAtFirstChar('#');
        loc.chopAtFirstChar('?');
        loc.replaceCharAnsi('\\', '/');
        unsigned lead = 0;
        while (loc.charAt(lead) == '/')
            ++lead;
        if (lead)
            loc.removeChunk(0, lead);
        loc.replaceCharAnsi('*', '_');
        loc.replaceCharAnsi('?', '_');
        partPath.setString(loc);
        refPath.setString(loc);
        return;
    }

    StringBuffer name;
    getContentFilename(part, name, log);
    if (holdsNul(name)) {
        log.LogError("A part name holds a NUL byte.");
        return;
    }
    keepFinalName(name);
    log.LogDataSb("filenameNoPath", name);
    if (name.getSize() == 0 || onlyDots(name.getString())) {
        log.LogError("A part name is empty or made of dots only.");
        return;
    }
    if (names.count(name.getString())) {
        if (log.m_verboseLogging)
            log.LogInfo("Making filename unique...");
        StringBuffer suffix("_");
        suffix.append(m_uniqueFnameIdx++);
        const char *dot = strchr(name.getString(), '.');
        if (dot) {
            suffix.appendChar('.');
            name.replaceFirstOccurance(".", suffix.getString(), false);
        } else {
            name.append(suffix);
        }
    }
    names.insert(name.getString());

    StringBuffer &urlPath = m_partsUrlPath.getUtf8Sb();
    if (urlPath.getSize() && !urlPath.equals(".")) {
        refPath.append(urlPath);
        if (!refPath.endsWith("/"))
            refPath.appendChar('/');
    }
    if (hasPartsDir()) {
        partPath.append(m_partsSubdir.getUtf8());
        if (!partPath.endsWith("/"))
            partPath.appendChar('/');
    }
    if (!m_filenamePrefix.isEmpty()) {
        refPath.append(m_filenamePrefix.getUtf8());
        partPath.append(m_filenamePrefix.getUtf8());
    }
    refPath.append(name);
    partPath.append(name);
    refPath.replaceAllOccurances("\\/", "/");
    partPath.replaceAllOccurances("\\/", "/");
    refPath.replaceCharAnsi('\\', '/');
    partPath.replaceCharAnsi('\\', '/');

    if (!m_relPartPaths) {
        LogContextExitor rctx(log, "relPartPaths");
        StringBuffer full;
        fullPathOfUnpackDirJoin(partPath, false, full, log);
        partPath.setString(full);
        if (partPath.getSize() == 0) {
            log.LogError("The part path leaves the unpack directory.");
            refPath.clear();
            return;
        }
    }
    if (!m_relPartUrls && !refPath.beginsWithIgnoreCase("http://") && !refPath.beginsWithIgnoreCase("https://")) {
        LogContextExitor rctx(log, "relPartUrlPaths");
        StringBuffer full;
        fullPathOfUnpackDirJoin(refPath, true, full, log);
        if (full.getSize())
            refPath.setString(full);
    }
    partPath.replaceCharAnsi('*', '_');
    partPath.replaceCharAnsi('?', '_');
    refPath.replaceCharAnsi('*', '_');
    refPath.replaceCharAnsi('?', '_');
    log.LogDataSb("partPath", partPath);
    log.LogDataSb("htmlPartPath", refPath);
}

bool MhtmlUnpack::partFileFullPath(const StringBuffer &partPath, XString &out, LogBase &log)
{
    out.clear();
    XString base, full, rel;
    base.appendUtf8(m_unpackDir.getUtf8());
    _vmFilePath::GetFullPathname(base, full, &log);
    StringBuffer p(partPath);
    if (!m_relPartPaths && !m_directMode) {
        // A full path of our own making: take it back to the part below the unpack directory
        // so that it goes through the same checks.
        if (p.beginsWith("file:///"))
            p.removeChunk(0, 8);
        StringBuffer prefix(full.getUtf8());
        if (!prefix.endsWith("/"))
            prefix.appendChar('/');
        if (!p.beginsWith(prefix.getString())) {
            log.LogError("The part path leaves the unpack directory.");
            return false;
        }
        p.removeChunk(0, prefix.getSize());
    }
    if (onlyDots(p.getString())) {
        log.LogError("A part path climbs out of the unpack directory.");
        log.LogDataSb("partPath", p);
        return false;
    }
    rel.appendUtf8(p.getString());
    if (!_vmFilePath::CombineDirAndFilepath(full, rel, out) || out.isEmpty() || out.equalsX(full)) {
        log.LogError("A part path climbs out of the unpack directory.");
        log.LogDataSb("partPath", p);
        out.clear();
        return false;
    }
    // No walk through an existing symbolic link: every step below the unpack directory must be
    // a real directory (or, for the last, a regular file or nothing yet).
    StringBuffer base2(full.getUtf8());
    if (!base2.endsWith("/"))
        base2.appendChar('/');
    StringBuffer whole(out.getUtf8());
    if (!whole.beginsWith(base2.getString())) {
        log.LogError("A part path climbs out of the unpack directory.");
        out.clear();
        return false;
    }
    const char *s = whole.getString();
    for (unsigned i = base2.getSize(); i <= whole.getSize(); ++i) {
        if (s[i] != '/' && s[i] != 0)
            continue;
        StringBuffer step;
        step.appendN(s, i);
        struct stat st;
        if (lstat(step.getString(), &st) == 0 && S_ISLNK(st.st_mode)) {
            log.LogError("A part path walks through a symbolic link.");
            log.LogDataSb("link", step);
            out.clear();
            return false;
        }
    }
    return true;
}

} // namespace velmora
