#pragma once

#include "VmBaseProgress.h"

/**
 * Progress callbacks of the SFTP client: an application derives from VmSFtpProgress (or the
 * wide VmSFtpProgressW) and attaches the object to a VmSFtp with put_EventCallbackObject.
 * Besides the events of the base, UploadRate and DownloadRate receive the throughput of a
 * transfer: the bytes its meter has counted so far and the rate in bytes per second since the
 * meter started (a 32-bit number). A meter reports at most every 400 ms while data flows and
 * once at the end of each chunk, and only when the count or the rate changed; ProgressInfo
 * follows each report with "SendByteCount" and "SendBytesPerSec" (uploads) or "RcvByteCount"
 * and "RcvBytesPerSec" (downloads). The defaults do nothing.
 * @code
 * #include <cstdio>
 * #include <velmora/api/VmSFtpProgress.h>
 * #include <velmora/sftp/VmSFtp.h>
 *
 * class MyProgress : public VmSFtpProgress {
 * public:
 *     void DownloadRate(long long byteCount, unsigned long bytesPerSec) override
 *     {
 *         std::printf("%lld bytes, %lu bytes/s\n", byteCount, bytesPerSec);
 *     }
 *     bool PercentDone(int pct) override { std::printf("%d%%\n", pct); return false; }  // true aborts
 * };
 *
 * int main()
 * {
 *     MyProgress progress;                      // not owned by the handle
 *     VmSFtp sftp;
 *     sftp.put_EventCallbackObject(&progress);
 *     if (!sftp.Connect("sftp.example.com", 22) || !sftp.AuthenticatePw("me", "secret") ||
 *         !sftp.InitializeSftp() || !sftp.DownloadFileByName("big.iso", "/tmp/big.iso"))
 *         std::printf("%s\n", sftp.lastErrorText());
 *     sftp.Disconnect();
 * }
 * @endcode
 *
 * Events of a call arrive on the calling thread, those of an Async task on the pool thread that
 * runs it. The object may be destroyed while attached: later events are dropped.
 */
class VmSFtpProgress : public VmBaseProgress {
public:
    /// During an upload: the bytes sent so far (first argument) and the average rate in bytes per second since the
    /// upload's meter started (second). At most every 400 ms, and at the end of each chunk.
    virtual void UploadRate(long long, unsigned long) {}
    /// During a download: the bytes received so far (first argument) and the average rate in bytes per second since
    /// the download's meter started (second). At most every 400 ms, and at the end of each chunk.
    virtual void DownloadRate(long long, unsigned long) {}
};

/// The wide-character form of VmSFtpProgress: the base events carry wchar_t text (UTF-32 here); the rate events are
/// the same. No SFTP handle of this library attaches one at present (VmSFtp takes a VmSFtpProgress).

class VmSFtpProgressW : public VmBaseProgressW {
public:
    /// @copydoc VmSFtpProgress::UploadRate
    virtual void UploadRate(long long, unsigned long) {}
    /// @copydoc VmSFtpProgress::DownloadRate
    virtual void DownloadRate(long long, unsigned long) {}
};
