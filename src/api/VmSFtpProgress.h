// Progress callbacks of the SFTP client.
#pragma once

#include "api/VmBaseProgress.h"

class VmSFtpProgress : public VmBaseProgress {
public:
    // The bytes transferred so far and the current rate in bytes per second.
    virtual void UploadRate(long long, unsigned int) {}
    virtual void DownloadRate(long long, unsigned int) {}
};

class VmSFtpProgressW : public VmBaseProgressW {
public:
    virtual void UploadRate(long long, unsigned int) {}
    virtual void DownloadRate(long long, unsigned int) {}
};
