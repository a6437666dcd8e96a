#pragma once

#include "VmBaseProgress.h"

/**
 * Progress callbacks of the zip archive (VmZip): the events of VmBaseProgress plus one per
 * file added, zipped or unzipped. Each event with a bool* has a bool-returning form that it
 * asks: override either. Paths are the entry's path in the archive (or the file's on disk
 * for the adding events); sizes are in bytes.
 */
class VmZipProgress : public VmBaseProgress {
public:
    /// A file (p, n bytes) is about to be added by AppendFiles and the like: answer true to
    /// leave it out.
    ///@{
    virtual void ToBeAdded(const char *p, long long n, bool *x) { bool r = ToBeAdded(p, n); if (x) *x = r; }
    virtual bool ToBeAdded(const char *, long long) { return false; }
    ///@}
    /// A directory p is about to be added: answer true to leave it (and what is below it) out.
    ///@{
    virtual void DirToBeAdded(const char *p, bool *x) { bool r = DirToBeAdded(p); if (x) *x = r; }
    virtual bool DirToBeAdded(const char *) { return false; }
    ///@}
    /// A file (p, n bytes) was added to the archive object: answer true to abort.
    ///@{
    virtual void FileAdded(const char *p, long long n, bool *a) { bool r = FileAdded(p, n); if (a) *a = r; }
    virtual bool FileAdded(const char *, long long) { return false; }
    ///@}
    /// An entry (p, n bytes) is about to be compressed into the archive being written: answer
    /// true to leave it out.
    ///@{
    virtual void ToBeZipped(const char *p, long long n, bool *x) { bool r = ToBeZipped(p, n); if (x) *x = r; }
    virtual bool ToBeZipped(const char *, long long) { return false; }
    ///@}
    /// An entry was written: n its uncompressed size, c its compressed size; answer true to abort.
    ///@{
    virtual void FileZipped(const char *p, long long n, long long c, bool *a) { bool r = FileZipped(p, n, c); if (a) *a = r; }
    virtual bool FileZipped(const char *, long long, long long) { return false; }
    ///@}
    /// An entry is about to be extracted: c its compressed size, n its uncompressed size, d true
    /// for a directory; answer true to skip it.
    ///@{
    virtual void ToBeUnzipped(const char *p, long long c, long long n, bool d, bool *x) { bool r = ToBeUnzipped(p, c, n, d); if (x) *x = r; }
    virtual bool ToBeUnzipped(const char *, long long, long long, bool) { return false; }
    ///@}
    /// An entry was skipped by the extraction (a filter, or ToBeUnzipped answered true).
    virtual void SkippedForUnzip(const char *, long long, long long, bool) {}
    /// An entry was extracted (sizes and d as in ToBeUnzipped); answer true to abort.
    ///@{
    virtual void FileUnzipped(const char *p, long long c, long long n, bool d, bool *a) { bool r = FileUnzipped(p, c, n, d); if (a) *a = r; }
    virtual bool FileUnzipped(const char *, long long, long long, bool) { return false; }
    ///@}
    /// Brackets around adding files, writing the archive and extracting it.
    ///@{
    virtual void AddFilesBegin() {}
    virtual void AddFilesEnd() {}
    virtual void WriteZipBegin() {}
    virtual void WriteZipEnd() {}
    virtual void UnzipBegin() {}
    virtual void UnzipEnd() {}
    ///@}
};

/// VmZipProgress with wchar_t (UTF-32) text: the same events (store true in *x or *a to skip
/// or abort).
class VmZipProgressW : public VmBaseProgressW {
public:
    /// @copydoc VmZipProgress::ToBeAdded(const char *, long long, bool *)
    virtual void ToBeAdded(const wchar_t *, long long, bool *x) { if (x) *x = false; }
    /// @copydoc VmZipProgress::DirToBeAdded(const char *, bool *)
    virtual void DirToBeAdded(const wchar_t *, bool *x) { if (x) *x = false; }
    /// @copydoc VmZipProgress::FileAdded(const char *, long long, bool *)
    virtual void FileAdded(const wchar_t *, long long, bool *a) { if (a) *a = false; }
    /// @copydoc VmZipProgress::ToBeZipped(const char *, long long, bool *)
    virtual void ToBeZipped(const wchar_t *, long long, bool *x) { if (x) *x = false; }
    /// @copydoc VmZipProgress::FileZipped(const char *, long long, long long, bool *)
    virtual void FileZipped(const wchar_t *, long long, long long, bool *a) { if (a) *a = false; }
    /// @copydoc VmZipProgress::ToBeUnzipped(const char *, long long, long long, bool, bool *)
    virtual void ToBeUnzipped(const wchar_t *, long long, long long, bool, bool *x) { if (x) *x = false; }
    /// @copydoc VmZipProgress::SkippedForUnzip
    virtual void SkippedForUnzip(const wchar_t *, long long, long long, bool) {}
    /// @copydoc VmZipProgress::FileUnzipped(const char *, long long, long long, bool, bool *)
    virtual void FileUnzipped(const wchar_t *, long long, long long, bool, bool *a) { if (a) *a = false; }
    /// @copydoc VmZipProgress::AddFilesBegin
    virtual void AddFilesBegin() {}
    /// @copydoc VmZipProgress::AddFilesEnd
    virtual void AddFilesEnd() {}
    /// @copydoc VmZipProgress::WriteZipBegin
    virtual void WriteZipBegin() {}
    /// @copydoc VmZipProgress::WriteZipEnd
    virtual void WriteZipEnd() {}
    /// @copydoc VmZipProgress::UnzipBegin
    virtual void UnzipBegin() {}
    /// @copydoc VmZipProgress::UnzipEnd
    virtual void UnzipEnd() {}
};
