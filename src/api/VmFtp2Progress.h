// Progress callbacks of the FTP client. Answering methods come in a bool* form (what the
// library calls) and a bool-returning form that the bool* default asks.
#pragma once

#include "VmBaseProgress.h"

class VmFtp2Progress : public VmBaseProgress {
public:
    // Answer true to skip the file or directory.
    virtual void BeginDownloadFile(const char *path, bool *skip) { bool s = BeginDownloadFile(path); if (skip) *skip = s; }
    virtual bool BeginDownloadFile(const char *) { return false; }
    // The path and the number of bytes transferred.
    virtual void EndDownloadFile(const char *, long long) {}
    virtual void VerifyDownloadDir(const char *path, bool *skip) { bool s = VerifyDownloadDir(path); if (skip) *skip = s; }
    virtual bool VerifyDownloadDir(const char *) { return false; }
    virtual void BeginUploadFile(const char *path, bool *skip) { bool s = BeginUploadFile(path); if (skip) *skip = s; }
    virtual bool BeginUploadFile(const char *) { return false; }
    virtual void EndUploadFile(const char *, long long) {}
    virtual void VerifyUploadDir(const char *path, bool *skip) { bool s = VerifyUploadDir(path); if (skip) *skip = s; }
    virtual bool VerifyUploadDir(const char *) { return false; }
    virtual void VerifyDeleteDir(const char *path, bool *skip) { bool s = VerifyDeleteDir(path); if (skip) *skip = s; }
    virtual bool VerifyDeleteDir(const char *) { return false; }
    virtual void VerifyDeleteFile(const char *path, bool *skip) { bool s = VerifyDeleteFile(path); if (skip) *skip = s; }
    virtual bool VerifyDeleteFile(const char *) { return false; }
    // The bytes transferred so far and the current rate in bytes per second.
    virtual void UploadRate(long long, unsigned int) {}
    virtual void DownloadRate(long long, unsigned int) {}
};

// The wide-character variant: the same file and directory questions with wide paths (the
// library delivers only the two rate events to it).
class VmFtp2ProgressW : public VmBaseProgressW {
public:
    virtual void BeginDownloadFile(const wchar_t *, bool *skip) { if (skip) *skip = false; }
    virtual void EndDownloadFile(const wchar_t *, long long) {}
    virtual void VerifyDownloadDir(const wchar_t *, bool *skip) { if (skip) *skip = false; }
    virtual void BeginUploadFile(const wchar_t *, bool *skip) { if (skip) *skip = false; }
    virtual void EndUploadFile(const wchar_t *, long long) {}
    virtual void VerifyUploadDir(const wchar_t *, bool *skip) { if (skip) *skip = false; }
    virtual void VerifyDeleteDir(const wchar_t *, bool *skip) { if (skip) *skip = false; }
    virtual void VerifyDeleteFile(const wchar_t *, bool *skip) { if (skip) *skip = false; }
    virtual void UploadRate(long long, unsigned int) {}
    virtual void DownloadRate(long long, unsigned int) {}
};
