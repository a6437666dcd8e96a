#pragma once

namespace velmora {

class LogBase;
class StringBuffer;
class XString;

class _vmFilePath {
public:
    virtual ~_vmFilePath() {}

    // out = the absolute form of path: the current directory joined with a relative path,
    // then "." and ".." resolved lexically (as the Windows resolution does; symbolic links
    // are not consulted). getFullPathname_x returns false, with out = path unchanged (but
    // with '/' separators), when the current directory cannot be read.
    static void GetFullPathname(XString &path, XString &out, LogBase *log);
    static bool getFullPathname_x(XString &path, XString &out, LogBase *log);

    // The final name of the path: the text after its last separator (empty when the path
    // ends with one). A final "." or ".." names the directory it resolves to.
    static void GetFinalFilenamePart(XString &path, XString &out);
    // Removes the final name (as GetFinalFilenamePart gives it) from the end of path.
    static void RemoveFilenamePart(XString &path);
    // Parent directory with a trailing '/': "/a/b" and "/a/b/" become "/a/"; "/" stays "/";
    // a name without separator stays unchanged; empty stays empty. Always true.
    static bool UpOneDir(XString &path);

    // dir joined with the final name of name (CR and LF removed from it). A name whose final
    // part is empty, "." or ".." (also once blanks at its end are trimmed) joins nothing:
    // out = dir and the result is false.
    static bool CombineDirAndFilename(XString &dir, XString &name, XString &out);
    // dir joined with a relative path from outside: CR and LF are removed, any root of path
    // (leading separators, a drive, a UNC share or long-path prefix) is dropped, "." and ".."
    // segments are resolved, and a path that climbs above dir, or that would once the file
    // layer trims or strips it, is refused: false with out empty. An empty
    // dir stands for the current directory (the result is then relative and never starts
    // with ".."). A path that resolves to nothing gives out = dir.
    static bool CombineDirAndFilepath(XString &dir, XString &path, XString &out);
    // out = path (with '/' separators) when IsAbsolutePath(path), else CombineDirAndFilepath.
    static bool CombineDirAndFilepathSkipAbs(XString &dir, XString &path, XString &out);

    // After trimming spaces, tabs, CR and LF: true when the path begins with '/' or '\', or
    // its second character is ':' (a drive path from Windows). False for null or empty.
    static bool IsAbsolutePath(const char *path);
    // Strips the root so the path can be stored in an archive or joined below a directory:
    // '\' becomes '/'; "//?/UNC/" becomes "//"; "//?/" and "//./" are removed; a
    // "//server/share/" root is removed (empty when nothing follows it); a drive ("C:") and
    // the separators after it are removed; leading separators are removed.
    static void AbsoluteToRelative(XString &path);
    static void AbsoluteToRelativeSb(StringBuffer &path);

    // The form handed to the kernel: '\' turned into '/', and the exact name "NUL" (the
    // Windows null device) mapped to /dev/null. No prefix and no length limit exist here, so
    // nothing else changes. With a log, the data item "buildLongPath_xFilePath" records the
    // input.
    static void buildLongPath(XString &path, XString &out, LogBase *log);
    // The same into a UTF-8 byte string (what the file operations pass to the kernel).
    static void toOsPath(XString &path, StringBuffer &out);
    static void toOsPathUtf8(const char *path, StringBuffer &out);

    // Resolves "." and ".." segments in place, lexically, with '/' separators: a root ("/"
    // or a drive "C:/") is kept and ".." never climbs above it; leading ".." segments of a
    // relative path are dropped; "C:" becomes "C:/". Repeated separators collapse to one.
    // False only when memory runs out (the path is then unchanged).
    static bool canonicalizePath(XString &path, LogBase &log);
    static bool canonicalizeSb(StringBuffer &path);

    // Turns every '\' of sb into '/'.
    static void toForwardSlashes(StringBuffer &sb);
};


} // namespace velmora
