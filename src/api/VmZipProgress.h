// Progress callbacks of the zip archive.
#pragma once

#include "VmBaseProgress.h"

class VmZipProgress : public VmBaseProgress {
public:
    // Answer true to exclude the file (or, for the "done" events, to abort).
    virtual void ToBeAdded(const char *p, long long n, bool *x) { bool r = ToBeAdded(p, n); if (x) *x = r; }
    virtual bool ToBeAdded(const char *, long long) { return false; }
    virtual void DirToBeAdded(const char *p, bool *x) { bool r = DirToBeAdded(p); if (x) *x = r; }
    virtual bool DirToBeAdded(const char *) { return false; }
    virtual void FileAdded(const char *p, long long n, bool *a) { bool r = FileAdded(p, n); if (a) *a = r; }
    virtual bool FileAdded(const char *, long long) { return false; }
    virtual void ToBeZipped(const char *p, long long n, bool *x) { bool r = ToBeZipped(p, n); if (x) *x = r; }
    virtual bool ToBeZipped(const char *, long long) { return false; }
    // Sizes: n the file's (uncompressed) size, c its compressed size; d is true for a directory.
    virtual void FileZipped(const char *p, long long n, long long c, bool *a) { bool r = FileZipped(p, n, c); if (a) *a = r; }
    virtual bool FileZipped(const char *, long long, long long) { return false; }
    virtual void ToBeUnzipped(const char *p, long long c, long long n, bool d, bool *x) { bool r = ToBeUnzipped(p, c, n, d); if (x) *x = r; }
    virtual bool ToBeUnzipped(const char *, long long, long long, bool) { return false; }
    virtual void SkippedForUnzip(const char *, long long, long long, bool) {}
    virtual void FileUnzipped(const char *p, long long c, long long n, bool d, bool *a) { bool r = FileUnzipped(p, c, n, d); if (a) *a = r; }
    virtual bool FileUnzipped(const char *, long long, long long, bool) { return false; }
    virtual void AddFilesBegin() {}
    virtual void AddFilesEnd() {}
    virtual void WriteZipBegin() {}
    virtual void WriteZipEnd() {}
    virtual void UnzipBegin() {}
    virtual void UnzipEnd() {}
};

class VmZipProgressW : public VmBaseProgressW {
public:
    virtual void ToBeAdded(const wchar_t *, long long, bool *x) { if (x) *x = false; }
    virtual void DirToBeAdded(const wchar_t *, bool *x) { if (x) *x = false; }
    virtual void FileAdded(const wchar_t *, long long, bool *a) { if (a) *a = false; }
    virtual void ToBeZipped(const wchar_t *, long long, bool *x) { if (x) *x = false; }
    virtual void FileZipped(const wchar_t *, long long, long long, bool *a) { if (a) *a = false; }
    virtual void ToBeUnzipped(const wchar_t *, long long, long long, bool, bool *x) { if (x) *x = false; }
    virtual void SkippedForUnzip(const wchar_t *, long long, long long, bool) {}
    virtual void FileUnzipped(const wchar_t *, long long, long long, bool, bool *a) { if (a) *a = false; }
    virtual void AddFilesBegin() {}
    virtual void AddFilesEnd() {}
    virtual void WriteZipBegin() {}
    virtual void WriteZipEnd() {}
    virtual void UnzipBegin() {}
    virtual void UnzipEnd() {}
};
