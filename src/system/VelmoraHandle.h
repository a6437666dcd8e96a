// VelmoraHandle: owner of one open file, held as a file descriptor or as a C FILE*, and the
// only object through which the library reads, writes, seeks, sizes, truncates and dates an
// open file. FileAccess: a read-only random-access view of a file on top of a holder.
//
// Reads go to the kernel in pieces of at most 65,536 bytes and writes in pieces of at most
// 10,000,000 bytes; positions and sizes are 64-bit throughout (also through a FILE*). Every
// failure is a false (or -1 / 0xFFFFFFFF) result with its reasons in the log; nothing throws.
// Every operation uses the descriptor when one is held and the FILE* only otherwise.
//
// Ownership: the holder closes what it holds in its destructor. Not locked: one thread uses
// a holder at a time.
#pragma once

#include <cstdio>

#include "foundation/VelmoraObject.h"

namespace velmora {

class DataBuffer;
class LogBase;
class VelmoraFileTime;
class VelmoraSysTime;

// Observer of the kernel calls the holders make, for tests of the piece sizes. One
// process-wide pointer; install it only while no other thread uses file holders.
class VelmoraHandleIoHook {
public:
    virtual ~VelmoraHandleIoHook() {}
    virtual void readCall(unsigned requested) { (void)requested; }
    virtual void writeCall(unsigned requested) { (void)requested; }
};

class VelmoraHandle : public NonRefCountedObj {
public:
    static constexpr unsigned kReadPiece = 65536;
    static constexpr unsigned kWritePiece = 10000000;

    VelmoraHandle();
    ~VelmoraHandle() override;
    // A new empty holder, null when allocation fails.
    static VelmoraHandle *createNewObject();

    bool isHandleOpen() const { return m_fd >= 0 || m_fp != nullptr; }
    // Closes the descriptor and the FILE* when held; both marked absent.
    void closeHandle();
    // Log context "closeHandle", logHandle, closeHandle.
    void closeHandle2(LogBase &log);
    // With a descriptor: the data item "fileDescriptor"; with only a FILE*: nothing; with
    // neither: the information "fileDescriptor: none".
    void logHandle(LogBase &log);
    // Nothing when other is this holder; otherwise closes what this holder has and moves
    // other's descriptor and FILE* here, leaving other empty.
    void takeHandle(VelmoraHandle &other);
    // Close what is held, then hold fd (a descriptor) / fp (a FILE*).
    void takeFd(int fd);
    void takeFp(void *fp);
    int getFd() const { return m_fd; }
    FILE *getFp() const { return m_fp; }
    // The descriptor of whatever is held (fileno of the FILE*), -1 when nothing is open.
    int anyFd() const;

    // Reads up to n bytes into buf in pieces of at most 65,536 bytes. nRead counts what was
    // read, eof tells that the end of the file was reached. A null buf fails ("NULL buf
    // pointer."); n == 0 succeeds with nothing read. A failing read fails with what was read
    // counted.
    bool readBytesToBuf32(void *buf, unsigned n, unsigned &nRead, bool &eof, LogBase *log);
    // Reads up to n bytes at file offset pos, as readBytesToBuf32 does, without using or moving
    // the descriptor's own offset (pread), so positioned readers never depend on a seek made
    // before. A holder with only a FILE* seeks and reads.
    bool readBytesAt(long long pos, void *buf, unsigned n, unsigned &nRead, bool &eof, LogBase *log);
    // One kernel read of at most n bytes (n must not be 0, buf not null).
    bool readBytesToBuf32_inner(unsigned char *buf, unsigned n, unsigned &nRead, bool &eof, LogBase *log);
    // Writes n bytes in pieces of at most 10,000,000 bytes; nWritten (may be null) counts
    // the bytes written, also when a later piece fails. A kernel write that takes only part
    // of a piece is continued with the rest (pipes and signals do that); a write that makes
    // no progress fails.
    bool writeFile64(const void *data, long long n, long long *nWritten, LogBase *log);

    bool setFilePointerAbsolute(long long pos, LogBase *log);
    // Moves by d from the current position, or to d from the end when fromEnd.
    bool setFilePointerRelative(long long d, LogBase *log, bool fromEnd);
    bool setFilePointerToEnd(LogBase *log);
    // Current position; -1 on failure or when nothing is open.
    long long ftell64(LogBase *log);
    // Low 32 bits of the position; 0xFFFFFFFF on failure or when nothing is open.
    unsigned ftell32(LogBase *log);
    // Size; -1 on failure or when nothing is open. Pending FILE* output is flushed first.
    long long fileSize64(LogBase *log);
    // Low 32 bits of the size; 0xFFFFFFFF on failure, when nothing is open, or when the
    // low 32 bits are all ones.
    unsigned fileSize32(LogBase *log);
    // Sets the end of the file at size; through a descriptor the position moves there too.
    bool truncate(long long size, LogBase *log);
    // Flushes the file's data to the storage device (fsync).
    bool syncToDisk(LogBase *log);

    // File times in UTC (VelmoraFileTimes.cpp). The creation time is the birth time when
    // the file system records one, else the last-modification time. Setting times sets the
    // last-access and last-modification times (the kernel does not let a creation time be
    // set).
    bool getFileCreateTime(VelmoraFileTime &out, LogBase *log);
    bool getFileLastModTime(VelmoraFileTime &out, LogBase *log);
    bool getFileLastAccess(VelmoraFileTime &out, LogBase *log);
    bool getFileLastModSysTime(VelmoraSysTime &out, LogBase *log);
    bool getFileTime(VelmoraFileTime &created, VelmoraFileTime &accessed, VelmoraFileTime &modified);
    bool setFileTimeByHandle(VelmoraFileTime &t, LogBase *log);
    bool setFileTimeByHandle3(VelmoraFileTime &created, VelmoraFileTime &accessed,
                              VelmoraFileTime &modified, LogBase *log);

    static void setIoHook(VelmoraHandleIoHook *hook);

private:
    FILE *m_fp;
    int m_fd;

    VelmoraHandle(const VelmoraHandle &) = delete;
    VelmoraHandle &operator=(const VelmoraHandle &) = delete;
};

class FileAccess : public NonRefCountedObj {
public:
    static constexpr unsigned kScanBufSize = 20000;

    FileAccess();
    ~FileAccess() override;

    // Closes any open file, position 0, and opens path (UTF-8) for reading. False for a null
    // or empty path or when the open fails.
    bool openFileUtf8(const char *path, LogBase *log);
    bool isOpen() const { return m_handle.isHandleOpen(); }
    void close();
    long long getSize64();
    long long getPosition() const { return m_pos; }
    // An absolute seek of the descriptor; the position recorded for the reads below.
    bool setFilePointer64(long long pos, LogBase *log);

    // Exactly n bytes at pos into out (cleared first); fewer fail ("File access error: did
    // not read full requested amount of data.").
    bool access64_1(long long pos, unsigned n, DataBuffer &out, LogBase &log);
    // Up to n bytes at pos; eof tells the end was reached.
    bool access64_2(long long pos, unsigned n, DataBuffer &out, bool &eof, LogBase &log);
    // As many bytes as possible up to n.
    bool accessAMAP_64(long long pos, unsigned n, DataBuffer &out, LogBase &log);
    // Finds the next occurrence of the 32-bit little-endian signature at or after pos: pos
    // becomes its file offset and out receives its 4 bytes. False when there is none.
    bool scanForLong_64(long long &pos, unsigned sig, DataBuffer &out);
    bool scanFor2Longs_64(long long &pos, unsigned sig1, unsigned sig2, DataBuffer &out);

    VelmoraHandle &handle() { return m_handle; }

private:
    bool prepareAccess(long long pos, unsigned n, DataBuffer &out, LogBase *log, bool amap);
    bool scan(long long &pos, unsigned sig1, unsigned sig2, bool two, DataBuffer &out);

    VelmoraHandle m_handle;
    long long m_pos;
};

} // namespace velmora
