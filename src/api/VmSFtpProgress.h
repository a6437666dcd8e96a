// Progress callbacks of the SFTP client: an application derives from VmSFtpProgress (or the
// wide VmSFtpProgressW) and attaches the object to a VmSFtp with put_EventCallbackObject.
// Besides the events of the base, UploadRate and DownloadRate receive the throughput of a
// transfer: the bytes its meter has counted so far and the rate in bytes per second since the
// meter started (a 32-bit number). A meter reports at most every 400 ms while data flows and
// once at the end of each chunk, and only when the count or the rate changed; ProgressInfo
// follows each report with "SendByteCount" and "SendBytesPerSec" (uploads) or "RcvByteCount"
// and "RcvBytesPerSec" (downloads). The defaults do nothing.
#pragma once

#include "VmBaseProgress.h"

class VmSFtpProgress : public VmBaseProgress {
public:
    virtual void UploadRate(long long, unsigned long) {}
    virtual void DownloadRate(long long, unsigned long) {}
};

class VmSFtpProgressW : public VmBaseProgressW {
public:
    virtual void UploadRate(long long, unsigned long) {}
    virtual void DownloadRate(long long, unsigned long) {}
};
