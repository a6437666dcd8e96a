// ProgressEvent: the internal callback interface through which an operation reports to the
// application (percent done, heartbeat abort checks, name/value progress information and the
// protocol-specific events of FTP, HTTP, zip, tar and mail). The API frame routes it to the
// application's callback object; tasks use AsyncProgressEvent.
//
// Every base body does nothing and sets its bool& answer to false, except pevTarNextFile,
// which leaves its answer as the caller set it.
#pragma once

#include <atomic>
#include <cstdint>

#include "foundation/VelmoraObject.h"

namespace velmora {

class ClsTask;
class _vmWeakPtr;

// The events, declared once here: each class of the family writes
// VM_PROGRESS_EVENTS(VM_PEV_OVERRIDE) (or a group of them) in its body, and its .cpp defines
// the members it declares. X(name, parameters) per event.
//
// All of them live in the foundation, the protocol-specific ones too: the sinks that pass
// every event on (the progress monitor's built-in sink, the task sink AsyncProgressEvent, the
// event historian, ProgressEventPtr) are foundation classes, and the callback router that
// delivers them to the application's callback classes is in the API frame; the engines that
// raise them (ftp/, http/, zip/, mail/) stand above both. An event declared in its engine's
// folder could be neither forwarded by the foundation sinks nor delivered by the router
// without an include against the stack.
//
// The events every operation may raise: percent done and abort checks (abort set true asks
// the operation to stop), name/value progress information, a finished task, data and rates.
#define VM_PEV_GENERIC_EVENTS(X)                                                                      \
    X(pevPercentDone, (int percent, bool &abort))                                                     \
    X(pevAbortCheck, (bool &abort))                                                                   \
    X(pevProgressInfo, (const char *name, const char *value))                                         \
    X(pevTaskCompleted, (ClsTask * task))                                                             \
    X(pevTextData, (const char *text))                                                                \
    X(pevBinaryData, (const unsigned char *data, unsigned int length))                                \
    X(pevSendRate, (long long bytesPerSec, unsigned int sentPerMs))                                   \
    X(pevReceiveRate, (long long bytesPerSec, unsigned int receivedPerMs))
// The FTP client's transfer and tree-walk questions (skip set true passes the file or
// directory over), received by VmFtp2Progress.
#define VM_PEV_FTP_EVENTS(X)                                                                          \
    X(pevFtpBeginDownload, (const char *path, bool &skip))                                            \
    X(pevFtpEndDownload, (const char *path, long long numBytes))                                      \
    X(pevFtpVerifyDownloadDir, (const char *path, bool &skip))                                        \
    X(pevFtpBeginUpload, (const char *path, bool &skip))                                              \
    X(pevFtpEndUpload, (const char *path, long long numBytes))                                        \
    X(pevFtpVerifyUploadDir, (const char *path, bool &skip))                                          \
    X(pevFtpVerifyDeleteDir, (const char *path, bool &skip))                                          \
    X(pevFtpVerifyDeleteFile, (const char *path, bool &skip))
// The HTTP client's request and response stages, received by VmHttpProgress.
#define VM_PEV_HTTP_EVENTS(X)                                                                         \
    X(pevHttpChunked, ())                                                                             \
    X(pevHttpBeginReceive, ())                                                                        \
    X(pevHttpEndReceive, (bool success))                                                              \
    X(pevHttpBeginSend, ())                                                                           \
    X(pevHttpEndSend, (bool success))                                                                 \
    X(pevHttpRedirect, (const char *originalUrl, const char *redirectUrl, bool &abort))
// The tar writer's and the mail manager's events (VmTarProgress, VmMailManProgress).
#define VM_PEV_TAR_MAIL_EVENTS(X)                                                                     \
    X(pevTarNextFile, (const char *path, long long fileSize, bool isDirectory, bool &skip))           \
    X(pevEmailReceived, (const char *subject, const char *fromAddr, const char *fromName,             \
                         const char *returnPath, const char *date, const char *uidl, int sizeInBytes))
// The zip object's events (VmZipProgress); exclude set true leaves the entry out.
#define VM_PEV_ZIP_EVENTS(X)                                                                          \
    X(pevZipToBeAdded, (const char *path, long long fileSize, bool &exclude))                         \
    X(pevZipDirToBeAdded, (const char *path, bool &exclude))                                          \
    X(pevZipFileAdded, (const char *path, long long fileSize, bool &abort))                           \
    X(pevToBeZipped, (const char *path, long long fileSize, bool &exclude))                           \
    X(pevFileZipped, (const char *path, long long fileSize, long long compressedSize, bool &abort))   \
    X(pevToBeUnzipped,                                                                                \
      (const char *path, long long compressedSize, long long fileSize, bool isDirectory, bool &exclude)) \
    X(pevSkippedForUnzip, (const char *path, long long compressedSize, long long fileSize, bool isDirectory)) \
    X(pevFileUnzipped,                                                                                \
      (const char *path, long long compressedSize, long long fileSize, bool isDirectory, bool &abort)) \
    X(pevZipAddFilesBegin, ())                                                                        \
    X(pevZipAddFilesEnd, ())                                                                          \
    X(pevWriteZipBegin, ())                                                                           \
    X(pevWriteZipEnd, ())                                                                             \
    X(pevUnzipBegin, ())                                                                              \
    X(pevUnzipEnd, ())
// Every event, in this order.
#define VM_PROGRESS_EVENTS(X)                                                                         \
    VM_PEV_GENERIC_EVENTS(X) VM_PEV_FTP_EVENTS(X) VM_PEV_HTTP_EVENTS(X) VM_PEV_TAR_MAIL_EVENTS(X)      \
    VM_PEV_ZIP_EVENTS(X)
// The declaration of an event in the interface, and in a class that handles it.
#define VM_PEV_VIRTUAL(name, params) virtual void name params;
#define VM_PEV_OVERRIDE(name, params) void name params override;

class ProgressEvent : public NonRefCountedObj {
public:
    static const uint32_t kPevMagic = 0x77109ACD;

    ProgressEvent() : m_pevMagic(kPevMagic), m_isAsyncProgressEvent(false), m_abortRequested(false) {}
    ~ProgressEvent() override { m_pevMagic = 0; }

    bool isValidProgressEvent() const { return m_pevMagic == kPevMagic && isValidObject(); }
    bool isAsyncProgressEvent() const { return m_isAsyncProgressEvent; }

    VM_PROGRESS_EVENTS(VM_PEV_VIRTUAL)

    // pevProgressInfo with a decimal value.
    void _progressInfoUInt32(const char *name, unsigned int value);
    void _progressInfoInt64(const char *name, long long value);

    uint32_t m_pevMagic;
    bool m_isAsyncProgressEvent;
    // When set, every abort check of a monitor whose sink this is reports abort (a task's
    // Cancel, or forceAsyncAbort on a monitor's built-in sink). Written from other threads,
    // hence atomic.
    std::atomic<bool> m_abortRequested;
};

// Forwards every event through a weak pointer to another ProgressEvent; once the target is
// gone every answer is false and nothing is called.
class ProgressEventPtr : public ProgressEvent {
public:
    // Takes a reference on the cell (null accepted).
    explicit ProgressEventPtr(_vmWeakPtr *cell);
    ~ProgressEventPtr() override;

    VM_PROGRESS_EVENTS(VM_PEV_OVERRIDE)

private:
    ProgressEvent *lockTarget();
    void unlockTarget();
    _vmWeakPtr *m_cell;
};

} // namespace velmora
