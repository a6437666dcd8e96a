#pragma once

#include "VmBaseProgress.h"

/// Progress callbacks of the FTP client (texts in UTF-8 or ANSI, as the VmFtp2 handle's Utf8 flag).
///
/// @code
/// #include <cstdio>
/// #include <cstring>
/// #include <velmora/api/VmFtp2Progress.h>
/// #include <velmora/ftp/VmFtp2.h>
///
/// class MyFtpProgress : public VmFtp2Progress {
/// public:
///     bool PercentDone(int pct) override { std::printf("%d%%\n", pct); return false; }   // true aborts
///     bool BeginUploadFile(const char *path) override
///     {
///         return std::strstr(path, ".tmp") != nullptr;  // true skips the file
///     }
///     bool VerifyDeleteFile(const char *) override { return true; }  // keep every file
///     void EndDownloadFile(const char *path, long long n) override { std::printf("%s: %lld bytes\n", path, n); }
/// };
///
/// int main()
/// {
///     MyFtpProgress progress;                   // not owned by the handle
///     VmFtp2 ftp;
///     ftp.put_EventCallbackObject(&progress);
///     ftp.put_Hostname("ftp.example.com");
///     ftp.put_Username("alice");
///     ftp.put_Password("secret");
///     ftp.put_AuthTls(true);
///     if (!ftp.Connect() || !ftp.GetFile("notes.txt", "/tmp/notes.txt"))
///         std::printf("%s\n", ftp.lastErrorText());
///     ftp.Disconnect();
/// }
/// @endcode
///
/// An application derives from VmFtp2Progress and overrides the events it wants; besides the
/// general events of VmBaseProgress (PercentDone, AbortCheck, ProgressInfo, TaskCompleted...) it hears
/// of each file before and after its transfer, is asked before each directory a tree operation enters
/// and before each remote file or directory that is deleted, and receives the transfer rates.
/// Answering methods come in a bool* form (what the library calls) and a bool-returning form that the
/// bool* default asks: override the plain form to answer with a return value, or the bool* form to
/// answer through the pointer (it then replaces the plain form). The defaults answer false (go on).
///
/// The path passed: GetFile and the other single downloads give the local path (or the remote path
/// for downloads into memory), PutFile and the single uploads the local path (the remote path for
/// uploads from memory); the tree downloads (DownloadTree, SyncLocalTree, SyncDeleteRemote, DeleteTree)
/// the remote path below the starting directory, such as "/sub/a.txt"; the tree uploads the local path;
/// MGetFiles the bare remote name, MPutFiles the full local path. Events of a call arrive on the calling
/// thread; those of an Async task on the worker thread that runs it. The virtual operations keep this
/// order (after those of the base class), which applications built against the library rely on.
class VmFtp2Progress : public VmBaseProgress {
public:
    ///@{
    /// A file is about to be downloaded; answer true to skip it (a single download such as GetFile
    /// then fails, a tree or multi-file download goes on with the next file).
    virtual void BeginDownloadFile(const char *path, bool *skip) { bool s = BeginDownloadFile(path); if (skip) *skip = s; }
    virtual bool BeginDownloadFile(const char *) { return false; }
    ///@}
    /// A file has been downloaded: the path and the number of bytes received.
    virtual void EndDownloadFile(const char *, long long) {}
    ///@{
    /// A tree download is about to enter a remote subdirectory (path without a trailing "/"); answer true
    /// to skip it and everything below it.
    virtual void VerifyDownloadDir(const char *path, bool *skip) { bool s = VerifyDownloadDir(path); if (skip) *skip = s; }
    virtual bool VerifyDownloadDir(const char *) { return false; }
    ///@}
    ///@{
    /// A file is about to be uploaded; answer true to skip it (a single upload such as PutFile then
    /// fails, a tree, plan or multi-file upload goes on with the next file).
    virtual void BeginUploadFile(const char *path, bool *skip) { bool s = BeginUploadFile(path); if (skip) *skip = s; }
    virtual bool BeginUploadFile(const char *) { return false; }
    ///@}
    /// A file has been uploaded: the path and the number of bytes (the local file's size; 0 for a
    /// SyncRemoteTree2 preview).
    virtual void EndUploadFile(const char *, long long) {}
    ///@{
    /// A tree upload is about to create or enter a remote directory (its remote path); answer true to
    /// skip it and everything below it.
    virtual void VerifyUploadDir(const char *path, bool *skip) { bool s = VerifyUploadDir(path); if (skip) *skip = s; }
    virtual bool VerifyUploadDir(const char *) { return false; }
    ///@}
    ///@{
    /// DeleteTree is about to enter a remote subdirectory to delete its content and remove it; answer
    /// true to keep it (and everything below it).
    virtual void VerifyDeleteDir(const char *path, bool *skip) { bool s = VerifyDeleteDir(path); if (skip) *skip = s; }
    virtual bool VerifyDeleteDir(const char *) { return false; }
    ///@}
    ///@{
    /// A remote file is about to be deleted (DeleteTree, SyncDeleteRemote, SyncLocalTree mode 99); answer
    /// true to keep it. DeleteRemoteFile and DeleteMatching do not ask.
    virtual void VerifyDeleteFile(const char *path, bool *skip) { bool s = VerifyDeleteFile(path); if (skip) *skip = s; }
    virtual bool VerifyDeleteFile(const char *) { return false; }
    ///@}
    /// The bytes sent so far in the current upload and the current rate in bytes per second (raised
    /// when either has changed).
    virtual void UploadRate(long long, unsigned int) {}
    /// The bytes received so far in the current download and the current rate in bytes per second
    /// (raised when either has changed).
    virtual void DownloadRate(long long, unsigned int) {}
};

/// The wide-character variant: the same file and directory questions with wide paths (the
/// library delivers only the two rate events to it, so its questions are always answered false).
class VmFtp2ProgressW : public VmBaseProgressW {
public:
    /// As VmFtp2Progress::BeginDownloadFile (not delivered).
    virtual void BeginDownloadFile(const wchar_t *, bool *skip) { if (skip) *skip = false; }
    /// As VmFtp2Progress::EndDownloadFile (not delivered).
    virtual void EndDownloadFile(const wchar_t *, long long) {}
    /// As VmFtp2Progress::VerifyDownloadDir (not delivered).
    virtual void VerifyDownloadDir(const wchar_t *, bool *skip) { if (skip) *skip = false; }
    /// As VmFtp2Progress::BeginUploadFile (not delivered).
    virtual void BeginUploadFile(const wchar_t *, bool *skip) { if (skip) *skip = false; }
    /// As VmFtp2Progress::EndUploadFile (not delivered).
    virtual void EndUploadFile(const wchar_t *, long long) {}
    /// As VmFtp2Progress::VerifyUploadDir (not delivered).
    virtual void VerifyUploadDir(const wchar_t *, bool *skip) { if (skip) *skip = false; }
    /// As VmFtp2Progress::VerifyDeleteDir (not delivered).
    virtual void VerifyDeleteDir(const wchar_t *, bool *skip) { if (skip) *skip = false; }
    /// As VmFtp2Progress::VerifyDeleteFile (not delivered).
    virtual void VerifyDeleteFile(const wchar_t *, bool *skip) { if (skip) *skip = false; }
    /// As VmFtp2Progress::UploadRate.
    virtual void UploadRate(long long, unsigned int) {}
    /// As VmFtp2Progress::DownloadRate.
    virtual void DownloadRate(long long, unsigned int) {}
};
