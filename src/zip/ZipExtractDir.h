// ZipExtractDir: the target directory of one extraction, and the only way entries reach the
// disk. It keeps the directory open and creates everything below it relative to that
// descriptor, one path element at a time (openat, mkdirat, O_NOFOLLOW), so that:
//  - a stored name that is absolute, has a drive prefix, climbs out with ".." (through "/" or
//    "\"), holds a NUL byte, or hides a "." or ".." element behind blanks or line breaks is
//    refused with a reason (checkEntryPath);
//  - a directory entry whose name resolves to the target itself ("./", ".", "a/..", as tar-style
//    tools write for the directory they packed) is the target, already made, and is passed
//    over (namesTargetItself); a file entry of such a name is refused, having nowhere to go;
//  - an existing symbolic link on the way is never followed (the entry fails), and an
//    existing file or link at the final name is removed and replaced by a new regular file,
//    never written through;
//  - entries are never made into symbolic links.
// The name is also joined with the library's path join (which refuses a climb out) as a
// second opinion.
//
// Directory times and stored permissions are recorded while extracting and set by finish(),
// deepest first, after all files were written, so that writing children does not change the
// times again and a directory stored without write permission still takes its children.
//
// Not locked: one extraction uses it on one thread.
#pragma once

#include <cstdint>

#include "foundation/DataBuffer.h"
#include "foundation/ExtPtrArray.h"
#include "foundation/StringBuffer.h"
#include "foundation/XString.h"
#include "system/DataOutput.h"

namespace velmora {

class LogBase;

// An output writing to a file descriptor (not owned) through a 256 KB buffer, its own or one
// borrowed for the output's life (kBufSize bytes; an extraction lends every file the same
// one, so that no file pays for fresh pages).
class ZipFdOutput : public _vmOutput {
public:
    static const unsigned kBufSize = 256 * 1024;

    explicit ZipFdOutput(int fd);
    ZipFdOutput(int fd, unsigned char *borrowed);
    ~ZipFdOutput() override;
    bool _writeBytes(const char *data, unsigned n, _vmIoParams &io, LogBase &log) override;
    bool _finishOutput(_vmIoParams &io, LogBase &log) override;
    bool flushBuffer(LogBase &log);

private:
    int m_fd;
    unsigned char *m_buf;
    unsigned m_used;
    bool m_ownsBuf;
};

class ZipExtractDir {
public:
    ZipExtractDir();
    ~ZipExtractDir();

    // Creates the directory with its parents when missing and opens it.
    bool openBaseDir(XString &dir, LogBase &log);
    const char *baseDirUtf8() const { return m_base.getString(); }

    // Checks a stored entry name (n bytes) and gives its safe relative form ("a/b/c", no
    // empty, "." or ".." element). False, with the reason logged, for a name that must not
    // be extracted.
    bool checkEntryPath(const char *name, unsigned n, StringBuffer &rel, LogBase &log);
    // Whether a stored name is safe and resolves to no element at all: it names the target
    // directory itself ("./", ".", "a/..", ".\"). checkEntryPath refuses such a name; a
    // directory entry of it is passed over instead.
    static bool namesTargetItself(const char *name, unsigned n);

    // Opens (creating when missing) the directory rel, every element without following links.
    // Returns a descriptor to close, or -1.
    int openDirPath(const StringBuffer &rel, bool create, LogBase &log);
    // Opens the parent of rel (created when missing) and gives the final element; -1 on failure.
    int openParentDir(const StringBuffer &rel, StringBuffer &leaf, LogBase &log);
    // Creates a new regular file leaf in the directory (an existing file or link is removed
    // first). Returns the descriptor or -1.
    int createFileAt(int dirFd, const char *leaf, LogBase &log);
    // Whether rel exists below the directory (links not followed).
    bool existsBelow(const StringBuffer &rel);
    // The modification time of rel (seconds since the epoch), when it exists.
    bool modTimeBelow(const StringBuffer &rel, long long &secs);

    // perms: the permission bits to give the directory, or -1 to keep those it was made with.
    void noteDirTime(const StringBuffer &rel, long long unixSecs, int perms);
    // Sets the recorded directory times and permissions, deepest first.
    void finish(LogBase &log);
    // The full path of rel, for messages.
    void fullPath(const StringBuffer &rel, StringBuffer &out) const;
    // The write buffer the files of this extraction share (ZipFdOutput::kBufSize bytes, made
    // on first use), or null when it cannot be had.
    unsigned char *writeBuffer();

    // The most bytes this extraction writes into files, all entries together (0: no limit).
    void setByteLimit(uint64_t limit) { m_byteLimit = limit; }
    // Counts n more bytes written; false, with the reason logged once, when the total would
    // pass the limit (the caller then stops and removes the file it was writing).
    bool chargeBytes(uint64_t n, LogBase &log);
    uint64_t bytesWritten() const { return m_bytesWritten; }

private:
    int m_baseFd;
    StringBuffer m_base;
    ExtPtrArraySb m_dirPaths;
    // What finish() gives the directory of the same index in m_dirPaths.
    struct DirAttrs {
        long long unixSecs;
        int perms;  // -1: none
    };
    DataBuffer m_dirAttrs;  // one DirAttrs per m_dirPaths element
    DataBuffer m_writeBuf;
    uint64_t m_byteLimit;
    uint64_t m_bytesWritten;
    bool m_limitLogged;
};

} // namespace velmora
