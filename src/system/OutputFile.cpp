// The file output.
#include "system/OutputFile.h"

#include <cstring>
#include <new>

#include <sys/stat.h>

#include "foundation/LogBase.h"
#include "system/FileSys.h"

namespace velmora {

namespace {
// A new output replaces what stands at the path. A regular file or a link is removed first, so
// that the output starts empty and never writes through a link; anything else (the null device,
// a terminal, a named pipe) is opened and written as it is, never deleted: removing /dev/null
// would leave a plain file in its place for every other program.
bool removeForNewOutput(XString &path, LogBase &log)
{
    struct stat st;
    // lstat looks at the link itself, so a link to a device is removed as a link and the device is
    // left alone. A directory, or a path with nothing at it, also goes on to deleteFileX.
    if (lstat(path.getUtf8(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode) && !S_ISDIR(st.st_mode))
        return true;
    return FileSys::deleteFileX(path, &log);
}

// The caller owns the returned handle. Null with errorClass still 0 is possible, for example when
// the old file could not be removed; the constructor turns that into class 3.
VelmoraHandle *openByMode(XString &path, int mode, int &errorClass, LogBase &log)
{
    errorClass = 0;
    switch (mode) {
    case 1:
        if (!removeForNewOutput(path, log))
            return nullptr;
        return FileSys::openForReadWrite(path, true, false, errorClass, &log);
    case 4:
        if (!removeForNewOutput(path, log))
            return nullptr;
        return FileSys::openForReadWrite(path, false, false, errorClass, &log);
    case 2: {
        VelmoraHandle *h = FileSys::openForReadWrite(path, false, false, errorClass, &log);
        // Mode 2 keeps the old contents, so a handle that cannot be moved to the end is given up:
        // writing from the start would overwrite them.
        if (h && !h->setFilePointerToEnd(&log)) {
            delete h;
            return nullptr;
        }
        return h;
    }
    default:
        return FileSys::openForAppend(path, false, false, errorClass, &log);
    }
}
} // namespace

// A constructor cannot return a failure, so ok and errorClass carry it. The object exists either
// way and is usable as an open file only when ok is true, which newOpenedOutput checks.
OutputFile::OutputFile(const char *pathUtf8, int mode, bool &ok, int &errorClass, LogBase &log) : m_written(0), m_coalesce(false), m_bulkCoalesce(false), m_gather(nullptr), m_gatherCount(0)
{
    m_outputKind = 2;
    m_path.setFromUtf8(pathUtf8 ? pathUtf8 : "");
    ok = false;
    errorClass = 0;
    if (m_path.isEmpty()) {
        errorClass = 3;
        return;
    }
    VelmoraHandle *h = openByMode(m_path, mode, errorClass, log);
    if (!h) {
        if (errorClass == 0)
            errorClass = 3;
        return;
    }
    // The open file moves into the member first; only then is the temporary holder deleted.
    m_handle.takeHandle(*h);
    delete h;
    ok = true;
}

OutputFile::OutputFile(const char *pathUtf8) : m_written(0), m_coalesce(false), m_bulkCoalesce(false), m_gather(nullptr), m_gatherCount(0)
{
    m_outputKind = 2;
    m_path.setFromUtf8(pathUtf8 ? pathUtf8 : "");
}

OutputFile::OutputFile(const char *pathUtf8, void *stream) : m_written(0), m_coalesce(false), m_bulkCoalesce(false), m_gather(nullptr), m_gatherCount(0)
{
    m_outputKind = 2;
    m_path.setFromUtf8(pathUtf8 ? pathUtf8 : "");
    if (stream)
        m_handle.takeFp(stream);
}

// Only what h holds is taken over. The holder object itself stays with the caller, and
// openForWriteUtf8 deletes its own afterwards.
OutputFile::OutputFile(const char *pathUtf8, VelmoraHandle &h) : m_written(0), m_coalesce(false), m_bulkCoalesce(false), m_gather(nullptr), m_gatherCount(0)
{
    m_outputKind = 2;
    m_path.setFromUtf8(pathUtf8 ? pathUtf8 : "");
    m_handle.takeHandle(h);
}

OutputFile::OutputFile() : m_written(0), m_coalesce(false), m_bulkCoalesce(false), m_gather(nullptr), m_gatherCount(0) { m_outputKind = 2; }

OutputFile::~OutputFile()
{
    CritSecExitor cs(*this);
    // The gathered bytes need an open handle, so they are written before it is closed.
    flushGathered(nullptr);
    m_handle.closeHandle();
    delete[] m_gather;
    m_gather = nullptr;
}

// The callers hold the object's lock, since the buffer and its count are shared by every operation
// that flushes.
bool OutputFile::flushGathered(LogBase *log)
{
    if (m_gatherCount == 0)
        return true;
    unsigned n = m_gatherCount;
    // The count is cleared before the write, so a piece that failed is not written again by a
    // later flush, such as the one in the destructor.
    m_gatherCount = 0;
    if (!m_handle.writeFile64(m_gather, n, nullptr, log)) {
        if (log)
            log->LogError("Failed to write gathered bytes to the file.");
        m_failed = true;
        return false;
    }
    return true;
}

void OutputFile::setWriteCoalescing(bool on, LogBase &log)
{
    CritSecExitor cs(*this);
    // Bytes gathered so far must reach the file before later writes go to it directly, or the
    // order in the file would change.
    if (!on)
        flushGathered(&log);
    m_coalesce = on;
    // An explicit setting replaces that of a copy loop: a _bulkWriteEnd that comes later finds the
    // mark clear and changes nothing.
    m_bulkCoalesce = false;
}

void OutputFile::_bulkWriteBegin()
{
    CritSecExitor cs(*this);
    // The mark is set only when this call turned coalescing on, so that an output which was
    // already coalescing still does so after the copy loop.
    if (!m_coalesce) {
        m_coalesce = true;
        m_bulkCoalesce = true;
    }
}

bool OutputFile::_bulkWriteEnd(LogBase &log)
{
    CritSecExitor cs(*this);
    // When coalescing was on before the loop, nothing is flushed here; the gathered bytes wait for
    // a full buffer or for the next operation that flushes.
    if (!m_bulkCoalesce)
        return true;
    m_bulkCoalesce = false;
    m_coalesce = false;
    return flushGathered(&log);
}

bool OutputFile::_finishOutput(_vmIoParams &, LogBase &log)
{
    CritSecExitor cs(*this);
    return flushGathered(&log);
}

OutputFile *OutputFile::createNewObject() { return new (std::nothrow) OutputFile(); }

OutputFile *OutputFile::createFileUtf8(const char *pathUtf8, LogBase &log)
{
    OutputFile *o = new (std::nothrow) OutputFile();
    if (!o) {
        log.LogError("OutputFile: out of memory for new object. (1)");
        return nullptr;
    }
    if (!o->createFileUtf8_CAREFUL(pathUtf8, log)) {
        delete o;
        return nullptr;
    }
    return o;
}

OutputFile *OutputFile::openForWriteUtf8(const char *pathUtf8, bool hidden, int &errorClass, LogBase &log)
{
    errorClass = 0;
    XString path;
    path.setFromUtf8(pathUtf8 ? pathUtf8 : "");
    // An empty path and an old file that cannot be removed are both reported as class 3; past this
    // point errorClass is whatever the open call sets.
    if (path.isEmpty() || !removeForNewOutput(path, log)) {
        errorClass = 3;
        return nullptr;
    }
    VelmoraHandle *h = hidden ? FileSys::openForWriteHidden(path, false, false, errorClass, &log)
                              : FileSys::openForWriteOnly(path, false, false, errorClass, &log);
    if (!h)
        return nullptr;
    OutputFile *o = new (std::nothrow) OutputFile(pathUtf8, *h);
    delete h;
    return o;
}

namespace {
// A new file output opened in mode (see openByMode); null when it cannot be opened or memory
// runs out (oomText is then logged).
OutputFile *newOpenedOutput(const char *pathUtf8, int mode, const char *oomText, LogBase &log)
{
    bool ok = false;
    int errorClass = 0;
    OutputFile *o = new (std::nothrow) OutputFile(pathUtf8, mode, ok, errorClass, log);
    if (!o) {
        log.LogError(oomText);
        return nullptr;
    }
    if (!ok) {
        delete o;
        return nullptr;
    }
    return o;
}
} // namespace

OutputFile *OutputFile::openForAppendUtf8(const char *pathUtf8, LogBase &log)
{
    return newOpenedOutput(pathUtf8, 3, "OutputFile: out of memory for new object. (2)", log);
}

OutputFile *OutputFile::openExistingUtf8(const char *pathUtf8, LogBase &log)
{
    return newOpenedOutput(pathUtf8, 2, "OutputFile: out of memory for new object. (3)", log);
}

bool OutputFile::reopenNew(LogBase &log)
{
    // This also keeps the next flush from putting old bytes into the new file.
    m_gatherCount = 0;  // what was gathered belongs to the discarded contents
    m_handle.closeHandle();
    // An output without a path, such as one made from a bare stream, cannot be recreated. By now
    // its handle is closed, so false leaves it with no open file.
    if (m_path.isEmpty() || !removeForNewOutput(m_path, log))
        return false;
    int errorClass = 0;
    // The file is opened as in mode 1, whatever mode it had before.
    VelmoraHandle *h = FileSys::openForReadWrite(m_path, true, false, errorClass, &log);
    if (!h)
        return false;
    m_handle.takeHandle(*h);
    delete h;
    m_written = 0;
    return true;
}

bool OutputFile::createFileUtf8_CAREFUL(const char *pathUtf8, LogBase &log)
{
    m_path.setFromUtf8(pathUtf8 ? pathUtf8 : "");
    return reopenNew(log);
}

bool OutputFile::_writeBytes(const char *data, unsigned n, _vmIoParams &, LogBase &log)
{
    if (!data || n == 0)
        return true;
    CritSecExitor cs(*this);
    if (m_coalesce) {
        // The buffer is made at the first coalesced write. If there is no memory for it,
        // coalescing is turned off and the bytes go straight to the file.
        if (!m_gather) {
            m_gather = new (std::nothrow) unsigned char[kCoalesceSize];
            if (!m_gather)
                m_coalesce = false;
        }
    }
    if (m_coalesce && n < kCoalesceSize) {
        // Fill the buffer exactly, so that the file receives whole 128 KiB pieces (page-aligned
        // when the file started aligned), and keep the rest for the next piece.
        unsigned room = kCoalesceSize - m_gatherCount;
        // With 100000 bytes gathered and 50000 arriving, 31072 complete the piece of 131072, which
        // is written, and the other 18928 start the next one.
        unsigned first = n < room ? n : room;
        memcpy(m_gather + m_gatherCount, data, first);
        m_gatherCount += first;
        m_written += first;
        if (m_gatherCount == kCoalesceSize && !flushGathered(&log))
            return false;
        // A rest exists only if the buffer was filled and flushed just above, so it can be copied
        // to the buffer's start.
        if (first < n) {
            memcpy(m_gather, data + first, n - first);
            m_gatherCount = n - first;
            m_written += n - first;
        }
        return true;
    }
    // Gathered bytes were accepted earlier and belong before this data, so they go out first. A
    // failure there stops this write too.
    if (!flushGathered(&log))
        return false;
    long long w = 0;
    bool ok = m_handle.writeFile64(data, n, &w, &log);
    // The count grows by what the handle reports as written, also when the write as a whole
    // failed.
    m_written += w;
    return ok;
}

bool OutputFile::seekToEnd(LogBase &log)
{
    CritSecExitor cs(*this);
    // The gathered bytes belong at the old position, so they are written before the pointer moves.
    return flushGathered(&log) && m_handle.setFilePointerToEnd(&log);
}

bool OutputFile::fseekAbsolute64(long long pos, LogBase &log)
{
    CritSecExitor cs(*this);
    return flushGathered(&log) && m_handle.setFilePointerAbsolute(pos, &log);
}

long long OutputFile::ftell64()
{
    CritSecExitor cs(*this);
    // The handle knows nothing of gathered bytes, so they are written first to make the position
    // count them. A failed flush gives -1.
    if (!flushGathered(nullptr))
        return -1;
    return m_handle.ftell64(nullptr);
}

bool OutputFile::resetOutput(LogBase &log)
{
    // With nothing written the file is left untouched, so an append output keeps its older
    // contents. Once it has written something, a reset discards those as well.
    if (m_written == 0)
        return true;
    return reopenNew(log);
}

bool OutputFile::truncate(long long len, LogBase &log)
{
    CritSecExitor cs(*this);
    // Flushing first lets the cut apply to the gathered bytes too; otherwise they would be written
    // after it and lengthen the file again.
    return flushGathered(&log) && m_handle.truncate(len, &log);
}

bool OutputFile::setFileTimeUtc(VelmoraFileTime &t, LogBase *log)
{
    CritSecExitor cs(*this);
    // Writing after the time is set would change the modification time again, so the gathered
    // bytes go first.
    flushGathered(log);
    if (m_handle.isHandleOpen()) {
        m_handle.setFileTimeByHandle(t, log);
        return true;
    }
    if (log && m_path.isEmpty())
        log->LogError("Cannot set file time because output file path is empty. (1a)");
    // Without an open handle the time is set through the path, which closeHandle leaves in place,
    // so this also works after closing.
    return FileSys::setFileTimeGmt(m_path, t, log);
}

bool OutputFile::setFileTimeUtc_3(VelmoraFileTime &create, VelmoraFileTime &access, VelmoraFileTime &modify,
                                  LogBase *log)
{
    CritSecExitor cs(*this);
    // The same order as in setFileTimeUtc: the bytes first, then the times.
    flushGathered(log);
    if (m_handle.isHandleOpen()) {
        m_handle.setFileTimeByHandle3(create, access, modify, log);
        return true;
    }
    if (log && m_path.isEmpty())
        log->LogError("Cannot set file time because output file path is empty. (2a)");
    return FileSys::setFileTimeGmt_3(m_path, create, access, modify, log);
}

void OutputFile::closeHandle()
{
    CritSecExitor cs(*this);
    flushGathered(nullptr);
    m_handle.closeHandle();
}

long long OutputFile::fileSizeViaHandle64(LogBase *log)
{
    CritSecExitor cs(*this);
    // Gathered bytes are not in the file yet and would be absent from its size.
    flushGathered(log);
    return m_handle.fileSize64(log);
}

bool OutputFile::isHandleOpen()
{
    CritSecExitor cs(*this);
    return m_handle.isHandleOpen();
}

} // namespace velmora
