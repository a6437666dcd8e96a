// _vmFileDataSource: a data source (kind 2) over a file opened read-only and shared.
//
// Every operation except getFilePointer64, setFilePointer64 and _endOfStream takes the
// source's own lock, so getFileSize64 or _getCurIdx64 from another thread is safe during a
// read. After a failed open, m_openFailedNotFound (error class 2: the file or a directory of
// its path is missing; class 3 also counts when the file itself is missing) or
// m_openFailedAccess (class 1: access denied, locked) tells the reason without parsing the
// log. Discarding and relative seeks move the handle without reading; a backward relative
// seek reopens the file so that no end-of-file state survives it.
#pragma once

#include "foundation/StringBuffer.h"
#include "foundation/VelmoraCritSec.h"
#include "system/DataSource.h"

namespace velmora {

class VelmoraFileTime;
class VelmoraHandle;
class VelmoraSysTime;
class XString;

class _vmFileDataSource : public _vmDataSource, public VelmoraCritSec {
public:
    static const unsigned kScratchSize = 65536;

    _vmFileDataSource();
    ~_vmFileDataSource() override;

    // Closes any open file and opens path for reading. False ("Failed to open file data
    // source.") with the matching failure flag set.
    bool openDataSourceFile(XString &path, LogBase &log);
    bool openDataSourceFileUtf8(const char *pathUtf8, LogBase &log);
    void closeFileDataSource();
    bool isOpen();

    long long getFileSize64(LogBase *log);
    long long getFilePointer64(LogBase *log);
    // Absolute seek; the end flag is not touched.
    bool setFilePointer64(long long pos, LogBase *log);
    bool getLastModSysTime(VelmoraSysTime &out, LogBase *log);
    bool getFileTime(VelmoraFileTime &create, VelmoraFileTime &access, VelmoraFileTime &modify);
    // 0644 (420), or 0444 (292) when the file is read-only or its attributes cannot be read.
    bool getUnixModePerms(unsigned &perms, LogBase &log);
    const StringBuffer &getPathUtf8() const { return m_path; }

    bool _readSource(char *buf, unsigned maxBytes, unsigned &numRead, bool &endOfData, _vmIoParams &io,
                     unsigned waitMs, LogBase &log) override;
    bool _readSourceDb(DataBuffer &out, bool &endOfData, _vmIoParams &io, unsigned maxBytes, unsigned waitMs,
                       LogBase &log) override;
    bool _endOfStream() override;
    bool _fseekAbsolute64(long long pos, LogBase &log) override;
    bool _fseekRelative64(long long delta, LogBase &log) override;
    bool _discard64(long long n, _vmIoParams &io, LogBase &log) override;
    long long _getCurIdx64() override;
    void _rewindDataSource() override;
    bool _scanForLong(uint32_t signature, LogBase &log) override;

    bool m_openFailedNotFound;
    bool m_openFailedAccess;

private:
    bool openPath(XString &path, LogBase &log);

    unsigned char *m_scratch;
    bool m_eof;
    VelmoraHandle *m_handle;
    StringBuffer m_path;
};

} // namespace velmora
