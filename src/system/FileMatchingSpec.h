// FileMatchingSpec: the include and exclude name patterns for files and directories that the
// tree synchronisations, the zip writer and the directory-tree sizes apply.
// vmFileInfo: the metadata record of one file, loaded from a local path or filled by the
// remote directory-listing parsers.
//
// Pattern texts hold ';'-separated patterns; '*' stands for any run of characters (the empty
// run included) and every other character, '?' included, stands for itself; matching folds
// ASCII case. Names are bare file or directory names, never paths.
//
// Not locked: one thread at a time per object.
#pragma once

#include "foundation/ExtPtrArray.h"
#include "foundation/StringBuffer.h"
#include "foundation/VelmoraObject.h"
#include "foundation/XString.h"
#include "system/VelmoraFileTime.h"

namespace velmora {

class LogBase;

class FileMatchingSpec {
public:
    FileMatchingSpec();
    virtual ~FileMatchingSpec() {}

    // Empties the four pattern lists and refills each from its text (split at ';', double
    // quotes group, backslash escapes, every piece trimmed; empty pieces stay and match
    // nothing). Must run after the texts change and before matching.
    void rebuildMustMatchArrays();
    // True when the include list is not empty and name matches none of its non-empty
    // patterns, or when name matches a non-empty pattern of the exclude list (excludes win).
    bool skipFile(StringBuffer &name, LogBase &log);
    bool skipDirectory(StringBuffer &name, LogBase &log);
    // Copies the four texts (not the flags, not the lists).
    void copyFileMatchingSpec(FileMatchingSpec &other);

    bool m_skipEmptyFiles;
    XString m_mustMatch;
    XString m_mustNotMatch;
    XString m_mustMatchDir;
    XString m_mustNotMatchDir;
    bool m_createAllLocalDirs;
    ExtPtrArraySb m_mustMatchArr;
    ExtPtrArraySb m_mustNotMatchArr;
    ExtPtrArraySb m_mustMatchDirArr;
    ExtPtrArraySb m_mustNotMatchDirArr;

private:
    FileMatchingSpec(const FileMatchingSpec &) = delete;
    FileMatchingSpec &operator=(const FileMatchingSpec &) = delete;
};

class vmFileInfo : public VelmoraObject {
public:
    vmFileInfo();
    ~vmFileInfo() override {}
    // Null when allocation fails.
    static vmFileInfo *createNewObject();

    // Loads the record from a local path: attributes (a symbolic link itself, not its
    // target), times and size. False when the path does not exist (the does-not-exist flag
    // is set and "File does not exist." logged), when it cannot be opened (the access-error
    // flag is set for error class 1: access denied or locked by another holder), or when
    // its times cannot be read. The text forms clear the record and fail for a null path;
    // the ANSI form reads the path in the ANSI code page.
    bool loadFileInfoX(XString &path, LogBase *log);
    bool loadFileInfoUtf8(const char *path, LogBase *log);
    bool loadFileInfoAnsi(const char *path, LogBase *log);
    // Clears the two flags, the three times, is-directory, attributes, path and
    // is-symbolic-link (size, the listing texts and is-file are kept).
    void clearFileInfo();
    // Directory attribute and is-directory set, is-file cleared.
    void setIsDirectoryAttr();
    bool isReadOnly() const { return (m_attributes & 0x1) != 0; }
    bool isHidden() const { return (m_attributes & 0x2) != 0; }
    bool isArchive() const { return (m_attributes & 0x20) != 0; }
    bool isCompressed() const { return (m_attributes & 0x800) != 0; }
    bool isEncrypted() const { return (m_attributes & 0x4000) != 0; }
    // DOS date and time words in local time of the last-modified time (the creation time for
    // a directory), years clamped to 1980..2037.
    void getLocalDOSDateTimeForZip(unsigned short &dosDate, unsigned short &dosTime, LogBase *log);

    bool m_doesNotExist;
    bool m_accessError;
    StringBuffer m_path;
    bool m_isDirectory;
    bool m_isSymbolicLink;
    long long m_size;
    StringBuffer m_listingKind;
    StringBuffer m_permissions;
    StringBuffer m_group;
    StringBuffer m_owner;
    unsigned m_attributes;
    VelmoraFileTime m_lastModified;
    VelmoraFileTime m_created;
    VelmoraFileTime m_lastAccess;
    bool m_isFile;
};

} // namespace velmora
