#include "system/VmFilePath.h"

#include <cstring>
#include <unistd.h>

#include "foundation/LogBase.h"
#include "foundation/StringBuffer.h"
#include "foundation/XString.h"

namespace velmora {

namespace {

bool isSep(char c) { return c == '/' || c == '\\'; }

bool isTrimChar(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Appends the segments of p (no root) to out, resolving "." and "..". A ".." with nothing
// left to remove sets escaped and is dropped. depth counts the segments in out.
bool resolveSegments(const char *p, StringBuffer &out, unsigned &depth, bool &escaped)
{
    size_t i = 0;
    while (p[i]) {
        while (isSep(p[i]))
            i++;
        size_t j = i;
        while (p[i] && !isSep(p[i]))
            i++;
        size_t n = i - j;
        if (n == 0 || (n == 1 && p[j] == '.'))
            continue;
        if (n == 2 && p[j] == '.' && p[j + 1] == '.') {
            if (depth == 0) {
                escaped = true;
                continue;
            }
            const char *last = out.findLastChar('/');
            if (last && depth > 1)
                out.chopAt((unsigned)(last - out.getString()));
            else
                out.clear();
            depth--;
            continue;
        }
        if (depth > 0 && !out.appendChar('/'))
            return false;
        if (!out.appendN(p + j, (unsigned)n))
            return false;
        depth++;
    }
    return true;
}

// Length of the root at the start of s: "/" (with its repeats), or a drive "X:" with the
// separators after it. 0 for a relative path.
unsigned rootLength(const char *s, bool &drive)
{
    drive = false;
    unsigned i = 0;
    if (isSep(s[0])) {
        while (isSep(s[i]))
            i++;
        return i;
    }
    if (s[0] && s[1] == ':') {
        drive = true;
        i = 2;
        while (isSep(s[i]))
            i++;
        return i;
    }
    return 0;
}

void trimmedCopy(const char *s, StringBuffer &out)
{
    out.clear();
    if (!s)
        return;
    while (isTrimChar(*s))
        s++;
    size_t n = strlen(s);
    while (n && isTrimChar(s[n - 1]))
        n--;
    out.appendN(s, (unsigned)n);
}

bool currentDir(StringBuffer &out)
{
    char buf[4096];
    if (!getcwd(buf, sizeof(buf)))
        return false;
    return out.append(buf);
}

// The full path of p into out (UTF-8, '/'); false when the current directory is unknown.
bool fullPathSb(const char *p, StringBuffer &out)
{
    out.clear();
    StringBuffer work;
    if (!isSep(p[0])) {
        if (!currentDir(work))
            return false;
        if (*p) {
            work.appendChar('/');
            work.append(p);
        }
    } else {
        work.append(p);
    }
    _vmFilePath::canonicalizeSb(work);
    out.takeSb(work);
    return true;
}

} // namespace

void _vmFilePath::toForwardSlashes(StringBuffer &sb)
{
    sb.replaceCharAnsi('\\', '/');
}

bool _vmFilePath::canonicalizeSb(StringBuffer &path)
{
    StringBuffer out;
    const char *s = path.getString();
    bool drive = false;
    unsigned r = rootLength(s, drive);
    if (drive) {
        out.appendChar(s[0]);
        out.appendChar(':');
        out.appendChar('/');
    } else if (r > 0) {
        out.appendChar('/');
    }
    StringBuffer rest;
    unsigned depth = 0;
    bool escaped = false;
    if (!resolveSegments(s + r, rest, depth, escaped))
        return false;
    if (!out.append(rest))
        return false;
    size_t n = path.getSize();
    if (depth > 0 && n > 0 && isSep(s[n - 1]))
        out.appendChar('/');
    path.takeSb(out);
    return true;
}

bool _vmFilePath::canonicalizePath(XString &path, LogBase &log)
{
    (void)log;
    StringBuffer sb;
    if (!sb.append(path.getUtf8Sb()))
        return false;
    if (!canonicalizeSb(sb))
        return false;
    return path.setFromSbUtf8(sb);
}

bool _vmFilePath::getFullPathname_x(XString &path, XString &out, LogBase *log)
{
    (void)log;
    StringBuffer in;
    in.append(path.getUtf8Sb());
    toForwardSlashes(in);
    StringBuffer full;
    if (!fullPathSb(in.getString(), full)) {
        out.setFromSbUtf8(in);
        return false;
    }
    out.setFromSbUtf8(full);
    return true;
}

void _vmFilePath::GetFullPathname(XString &path, XString &out, LogBase *log)
{
    getFullPathname_x(path, out, log);
}

namespace {

// The final name of p lexically; a final "." or ".." is resolved against the current
// directory.
void finalNameSb(const char *p, StringBuffer &out)
{
    out.clear();
    size_t n = strlen(p);
    size_t start = n;
    while (start > 0 && !isSep(p[start - 1]))
        start--;
    const char *name = p + start;
    size_t len = n - start;
    if ((len == 1 && name[0] == '.') || (len == 2 && name[0] == '.' && name[1] == '.')) {
        StringBuffer full;
        if (!fullPathSb(p, full))
            return;
        const char *last = full.findLastChar('/');
        out.append(last ? last + 1 : full.getString());
        return;
    }
    out.appendN(name, (unsigned)len);
}

} // namespace

void _vmFilePath::GetFinalFilenamePart(XString &path, XString &out)
{
    StringBuffer name;
    finalNameSb(path.getUtf8(), name);
    out.setFromSbUtf8(name);
}

void _vmFilePath::RemoveFilenamePart(XString &path)
{
    StringBuffer sb;
    sb.append(path.getUtf8Sb());
    size_t n = sb.getSize();
    size_t start = n;
    const char *s = sb.getString();
    while (start > 0 && !isSep(s[start - 1]))
        start--;
    if (start == n)
        return;
    sb.chopAt((unsigned)start);
    path.setFromSbUtf8(sb);
}

bool _vmFilePath::UpOneDir(XString &path)
{
    StringBuffer sb;
    trimmedCopy(path.getUtf8(), sb);
    if (sb.getSize() == 0) {
        path.setFromSbUtf8(sb);
        return true;
    }
    toForwardSlashes(sb);
    if (sb.equals("/")) {
        path.setFromSbUtf8(sb);
        return true;
    }
    if (sb.lastChar() == '/')
        sb.shorten(1);
    const char *last = sb.findLastChar('/');
    if (!last) {
        path.setFromSbUtf8(sb);
        return true;
    }
    sb.chopAt((unsigned)(last - sb.getString()));
    sb.appendChar('/');
    path.setFromSbUtf8(sb);
    return true;
}

namespace {

// The file layer removes CR and LF from every path it opens or writes, and the directory
// creation trims blanks, tabs, CR and LF at both ends; a name from outside is cleaned the same
// way before it is judged, so the guard sees the name that is opened.
void removeCrLfSb(StringBuffer &sb)
{
    sb.removeCharOccurances('\r');
    sb.removeCharOccurances('\n');
}

// The form in which the file layer hands s to the kernel (or to the directory creation): '/'
// separators, no CR or LF, no blanks at either end.
void openedForm(const char *s, StringBuffer &out)
{
    StringBuffer tmp;
    tmp.append(s);
    removeCrLfSb(tmp);
    trimmedCopy(tmp.getString(), out);
    _vmFilePath::toForwardSlashes(out);
}

bool hasDotSegment(const char *p)
{
    size_t i = 0;
    while (p[i]) {
        while (p[i] == '/')
            i++;
        size_t j = i;
        while (p[i] && p[i] != '/')
            i++;
        size_t n = i - j;
        if ((n == 1 && p[j] == '.') || (n == 2 && p[j] == '.' && p[j + 1] == '.'))
            return true;
    }
    return false;
}

// The last check of a join: the joined path, in the form it is opened, begins with the base in
// that form and has no "." or ".." segment below it (with an empty base: is relative and has
// none at all). Whatever a later step removes or converts, what it opens is judged here.
bool staysBelow(const StringBuffer &base, XString &joined)
{
    StringBuffer b, j;
    openedForm(base.getString(), b);
    openedForm(joined.getUtf8(), j);
    const char *rest = j.getString();
    if (b.getSize() == 0) {
        if (rest[0] == '/' || (rest[0] && rest[1] == ':'))
            return false;
    } else {
        if (!j.beginsWith(b.getString()))
            return false;
        rest += b.getSize();
        if (*rest && *rest != '/' && b.lastChar() != '/')
            return false;  // "/data" is no prefix of "/database"
    }
    return !hasDotSegment(rest);
}

// out = base, one '/', rest (rest alone for an empty base); false when the result, as it is
// opened, would not stay below base.
bool joinBelow(const StringBuffer &base, const StringBuffer &rest, XString &out)
{
    StringBuffer joined;
    if (base.getSize() != 0) {
        joined.append(base);
        if (joined.lastChar() != '/')
            joined.appendChar('/');
    }
    joined.append(rest);
    return out.setFromSbUtf8(joined) && staysBelow(base, out);
}

} // namespace

bool _vmFilePath::CombineDirAndFilename(XString &dir, XString &name, XString &out)
{
    StringBuffer base;
    trimmedCopy(dir.getUtf8(), base);
    toForwardSlashes(base);
    // The name is taken lexically here: "." and ".." never name anything below dir.
    StringBuffer clean;
    clean.append(name.getUtf8());
    removeCrLfSb(clean);
    const char *p = clean.getString();
    size_t n = strlen(p);
    size_t start = n;
    while (start > 0 && !isSep(p[start - 1]))
        start--;
    StringBuffer fname;
    fname.appendN(p + start, (unsigned)(n - start));
    if (fname.getSize() == 0 || fname.equals(".") || fname.equals("..")) {
        out.setFromSbUtf8(base);
        return false;
    }
    if (!joinBelow(base, fname, out)) {
        out.setFromSbUtf8(base);
        return false;
    }
    return true;
}

bool _vmFilePath::CombineDirAndFilepath(XString &dir, XString &path, XString &out)
{
    StringBuffer base;
    trimmedCopy(dir.getUtf8(), base);
    toForwardSlashes(base);

    // Judged as it will be opened: the bytes that the open removes are removed first.
    StringBuffer rel;
    rel.append(path.getUtf8());
    removeCrLfSb(rel);
    AbsoluteToRelativeSb(rel);

    StringBuffer resolved;
    unsigned depth = 0;
    bool escaped = false;
    if (!resolveSegments(rel.getString(), resolved, depth, escaped) || escaped) {
        out.clear();
        return false;
    }
    if (depth == 0)
        return out.setFromSbUtf8(base);
    if (!joinBelow(base, resolved, out)) {
        out.clear();
        return false;
    }
    return true;
}

bool _vmFilePath::CombineDirAndFilepathSkipAbs(XString &dir, XString &path, XString &out)
{
    if (IsAbsolutePath(path.getUtf8())) {
        StringBuffer sb;
        sb.append(path.getUtf8Sb());
        toForwardSlashes(sb);
        return out.setFromSbUtf8(sb);
    }
    return CombineDirAndFilepath(dir, path, out);
}

bool _vmFilePath::IsAbsolutePath(const char *path)
{
    StringBuffer sb;
    trimmedCopy(path, sb);
    const char *s = sb.getString();
    if (!s[0])
        return false;
    if (isSep(s[0]))
        return true;
    return s[1] == ':';
}

void _vmFilePath::AbsoluteToRelativeSb(StringBuffer &sb)
{
    toForwardSlashes(sb);
    if (sb.beginsWith("//?/UNC/")) {
        sb.removeChunk(0, 8);
        sb.prepend("//");
    } else if (sb.beginsWith("//?/") || sb.beginsWith("//./")) {
        sb.removeChunk(0, 4);
    }
    const char *s = sb.getString();
    if (s[0] == '/' && s[1] == '/') {
        // //server/share/rest
        size_t i = 2;
        while (s[i] && s[i] != '/')
            i++;
        if (!s[i]) {
            sb.clear();
            return;
        }
        i++;
        while (s[i] && s[i] != '/')
            i++;
        if (!s[i]) {
            sb.clear();
            return;
        }
        while (s[i] == '/')
            i++;
        sb.removeChunk(0, (unsigned)i);
        return;
    }
    if (s[0] && s[1] == ':') {
        size_t i = 2;
        while (s[i] == '/')
            i++;
        sb.removeChunk(0, (unsigned)i);
        return;
    }
    size_t i = 0;
    while (s[i] == '/')
        i++;
    if (i)
        sb.removeChunk(0, (unsigned)i);
}

void _vmFilePath::AbsoluteToRelative(XString &path)
{
    StringBuffer sb;
    sb.append(path.getUtf8Sb());
    AbsoluteToRelativeSb(sb);
    path.setFromSbUtf8(sb);
}

void _vmFilePath::toOsPathUtf8(const char *path, StringBuffer &out)
{
    out.clear();
    if (!path)
        return;
    if (strcmp(path, "NUL") == 0) {
        out.append("/dev/null");
        return;
    }
    out.append(path);
    toForwardSlashes(out);
}

void _vmFilePath::toOsPath(XString &path, StringBuffer &out)
{
    toOsPathUtf8(path.getUtf8(), out);
}

void _vmFilePath::buildLongPath(XString &path, XString &out, LogBase *log)
{
    if (log)
        log->LogData("buildLongPath_xFilePath", path.getUtf8());
    StringBuffer sb;
    toOsPath(path, sb);
    out.setFromSbUtf8(sb);
}

} // namespace velmora
