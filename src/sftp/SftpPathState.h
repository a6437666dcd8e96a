// The per-object state of ClsSFtp's path and attribute operations: the record kept for each
// open handle (SftpLastRead), and the attribute cache's records (SftpCachedAttr) with the
// ring that owns them (SftpAttrCache).
//
// A cached record is keyed on the UTF-8 path together with the follow-links choice (a STAT
// and an LSTAT of a symbolic link answer for different files), and remembers whether it came
// from a size-only request, which answers size queries and nothing else.
#pragma once

#include "foundation/ExtPtrArray.h"
#include "foundation/StringBuffer.h"
#include "sftp/SFtpFileAttr.h"

namespace velmora {

class SftpLastRead : public NonRefCountedObj {
public:
    SftpLastRead() {}
    ~SftpLastRead() override {}
    // The directory path of an OPENDIR handle (normalised as sent); empty for OPEN.
    StringBuffer m_path;
    // The path an OPEN handle was opened with (its cached attributes go on FSETSTAT).
    StringBuffer m_openPath;
    // A read on this handle received SSH_FX_EOF.
    bool m_eofReached = false;
    // Bytes received by the last read.
    unsigned long long m_lastReadCount = 0;
    // Where the next sequential read and write start.
    long long m_nextReadOffset = 0;
    long long m_nextWriteOffset = 0;
    // The last read, or the last write through the handle, failed.
    bool m_lastFailed = false;
};

class SftpCachedAttr : public NonRefCountedObj {
public:
    SftpCachedAttr() {}
    ~SftpCachedAttr() override {}
    SFtpFileAttr m_attr;
    bool m_followLinks = true;
    bool m_sizeOnly = false;
};

// At most kMaxRecords records, replaced in ring order; owns its records.
class SftpAttrCache : public ExtPtrArray {
public:
    static const int kMaxRecords = 20;
    SftpAttrCache() { setOwnsObjects(true); }
    ~SftpAttrCache() override {}
};

} // namespace velmora
