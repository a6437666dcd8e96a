#pragma once

#include "../api/VmMultiByteBase.h"
#include "../system/WinTime.h"

class VmDateTime;
class VmSFtpFile;
class VmString;
class VmTask;

/**
 * VmSFtpDir: the public handle of a directory listing of the SFTP client (the
 * object VmSFtp::ReadDir returns and LoadTaskResult takes from a finished ReadDirAsync task).
 * @code
 * #include <cstdio>
 * #include <velmora/api/VmString.h>
 * #include <velmora/sftp/VmSFtp.h>
 * #include <velmora/sftp/VmSFtpDir.h>
 *
 * VmSFtp sftp;                                  // connect, log in and start SFTP (see VmSFtp)
 * if (!sftp.Connect("sftp.example.com", 22) || !sftp.AuthenticatePw("me", "secret") ||
 *     !sftp.InitializeSftp()) {
 *     std::printf("%s\n", sftp.lastErrorText());
 *     return 1;
 * }
 * VmString h;
 * if (sftp.OpenDir("incoming", h)) {
 *     VmSFtpDir *dir = sftp.ReadDir(h.getString());
 *     sftp.CloseHandle(h.getString());
 *     for (int i = 0; dir && i < dir->get_NumFilesAndDirs(); ++i) {
 *         VmSFtpFile *f = dir->GetFileObject(i);
 *         if (f && f->get_IsRegular())
 *             std::printf("%s %lld\n", f->filename(), f->get_Size64());
 *         delete f;
 *     }
 *     delete dir;
 * }
 * @endcode
 *
 * Each handle holds its own reference on its object: a listing lives on after the VmSFtp that
 * read it, and an entry (VmSFtpFile, a copy handed out by GetFileObject) after its listing.
 *
 * LastMethodSuccess: GetFilename sets it to its result; GetFileObject sets it true exactly when
 * it returns a new handle (which the caller deletes); Sort sets it true; the properties and
 * LoadTaskResult leave it alone. An invalid handle answers false, 0 or null, leaves its outputs
 * unchanged and does nothing; its lower-case property forms answer an empty text.
 */
class VmSFtpDir : public VmMultiByteBase {
public:
    /// A new, empty listing (0 entries).
    VmSFtpDir();
    ///@{
    /// A handle without an object; assignment changes nothing.
    VmSFtpDir(const VmSFtpDir &);
    VmSFtpDir &operator=(const VmSFtpDir &) { return *this; }
    ///@}
    /// Releases the handle's reference; the object is destroyed unless a task still holds it.
    ~VmSFtpDir() override;
    /// A new handle on the heap, which the caller deletes; null when memory runs out.
    static VmSFtpDir *createNew();
    /// Adopts impl (a velmora::ClsSFtpDir whose reference the handle takes over); null or the
    /// object already held changes nothing. For the library's own use (listings returned by
    /// VmSFtp::ReadDir).
    void inject(void *impl);
    /// Does nothing: a listing holds no connection or file to release.
    void dispose();

    /// The number of entries (files, directories, links...) in the listing; 0 for a new one.
    int get_NumFilesAndDirs();
    ///@{
    /// The remote path of the directory that was listed (as passed to VmSFtp::OpenDir).
    void get_OriginalPath(VmString &out);
    const char *originalPath();
    ///@}

    ///@{
    /// The name of the entry at index (0 to NumFilesAndDirs - 1); false for an index without entry. The lower-case
    /// forms answer the name, or null.
    bool GetFilename(int index, VmString &outStr);
    const char *getFilename(int index);
    const char *filename(int index);
    ///@}
    /// A new VmSFtpFile with the entry at index, which the caller deletes; null for an index without entry.
    VmSFtpFile *GetFileObject(int index);
    /// Sorts the entries in place by field (matched as a case-insensitive part of the text): "lastModifiedTime",
    /// "filenameNoCase" (names ignoring case), "size", "lastAccessTime", "lastCreateTime" (any text containing
    /// "create"); "filename" or anything else sorts by name, case-sensitive. ascending false reverses the order.
    /// An entry without the time sorts as now. Sets LastMethodSuccess true.
    void Sort(const char *field, bool ascending);
    /// Takes the listing a finished ReadDirAsync task read; false (the handle unchanged) for
    /// a task without a listing result.
    bool LoadTaskResult(VmTask &task);
};

/**
 * VmSFtpFile: one entry of an SFTP directory listing, a copy that
 * VmSFtpDir::GetFileObject hands out and the caller deletes; it keeps the name and the
 * attributes the server sent in the listing and never asks the server again.
 *
 * Which attributes are present depends on the SFTP protocol version (VmSFtp::get_ProtocolVersion):
 * version 3 has numeric Uid and Gid but no owner or group names and no creation time; version 4
 * and up have names (Uid and Gid 0); the Is... attribute flags other than IsRegular,
 * IsDirectory and IsSymLink come from versions 5 and 6 only (false otherwise). An attribute the
 * server did not send reads as empty, 0 or false, a missing time as 1970-01-01 00:00:00 UTC.
 *
 * LastMethodSuccess: the Get...Dt methods set it true exactly when they return a new handle;
 * the properties and the SYSTEMTIME getters leave it alone. SYSTEMTIME values are local time.
 */
class VmSFtpFile : public VmMultiByteBase {
public:
    /// Creates the handle and an empty entry (no name, size 0).
    VmSFtpFile();
    ///@{
    /// A handle without an object; assignment changes nothing (handles are not copied).
    VmSFtpFile(const VmSFtpFile &);
    VmSFtpFile &operator=(const VmSFtpFile &) { return *this; }
    ///@}
    /// Releases the handle's reference; the object is destroyed unless a task still holds it.
    ~VmSFtpFile() override;
    /// A new handle on the heap, which the caller deletes; null when memory runs out.
    static VmSFtpFile *createNew();
    /// Adopts impl (a velmora::ClsSFtpFile whose reference the handle takes over); null or the
    /// object already held changes nothing. For the library's own use (objects returned by
    /// VmSFtpDir::GetFileObject).
    void inject(void *impl);
    /// Does nothing: an entry holds no connection or file to release.
    void dispose();

    ///@{
    /// The entry's name (without the directory path).
    void get_Filename(VmString &out);
    const char *filename();
    ///@}
    ///@{
    /// The entry's type as text: "regular", "directory", "symLink", "special", "unknown", "socket", "charDevice",
    /// "blockDevice" or "fifo" ("regular" also when the server sent none).
    void get_FileType(VmString &out);
    const char *fileType();
    ///@}
    ///@{
    /// The owner's name (protocol version 4 and up; empty for version 3, see Uid).
    void get_Owner(VmString &out);
    const char *owner();
    ///@}
    ///@{
    /// The group's name (protocol version 4 and up; empty for version 3, see Gid).
    void get_Group(VmString &out);
    const char *group();
    ///@}
    ///@{
    /// The size in bytes as decimal text.
    void get_SizeStr(VmString &out);
    const char *sizeStr();
    ///@}
    ///@{
    /// The creation time in local time as RFC 822 text (protocol version 4 and up).
    void get_CreateTimeStr(VmString &out);
    const char *createTimeStr();
    ///@}
    ///@{
    /// The last-access time in local time as RFC 822 text.
    void get_LastAccessTimeStr(VmString &out);
    const char *lastAccessTimeStr();
    ///@}
    ///@{
    /// The last-modified time in local time as RFC 822 text.
    void get_LastModifiedTimeStr(VmString &out);
    const char *lastModifiedTimeStr();
    ///@}

    /// The size in bytes as a signed 32-bit int: -1 for a size that does not fit (2 GiB and more), never a wrong
    /// size; get_Size64 gives every size whole.
    int get_Size32();
    /// The size in bytes (0 when the server sent none).
    long long get_Size64();
    /// The POSIX permission bits with the file-type bits (e.g. 0100644 octal for a regular file rw-r--r--).
    int get_Permissions();
    /// The numeric user id (protocol version 3; 0 for later versions, see Owner).
    int get_Uid();
    /// The numeric group id (protocol version 3; 0 for later versions, see Group).
    int get_Gid();

    ///@{
    /// The entry's type: a regular file, a directory, a symbolic link (FileType gives the other types).
    bool get_IsRegular();
    bool get_IsDirectory();
    bool get_IsSymLink();
    ///@}
    ///@{
    /// The entry's attribute flags, sent by protocol versions 5 and 6 only (false otherwise): read-only, system,
    /// hidden, case-insensitive (a directory), archive, encrypted, compressed, sparse, append-only, immutable,
    /// synchronous writes.
    bool get_IsReadOnly();
    bool get_IsSystem();
    bool get_IsHidden();
    bool get_IsCaseInsensitive();
    bool get_IsArchive();
    bool get_IsEncrypted();
    bool get_IsCompressed();
    bool get_IsSparse();
    bool get_IsAppendOnly();
    bool get_IsImmutable();
    bool get_IsSync();
    ///@}

    ///@{
    /// The entry's creation, last-access and last-modified times in local time (milliseconds 0);
    /// written in every case. The creation time is present only for protocol version 4 and up.
    void get_CreateTime(velmora::SYSTEMTIME &out);
    void get_LastAccessTime(velmora::SYSTEMTIME &out);
    void get_LastModifiedTime(velmora::SYSTEMTIME &out);
    ///@}
    ///@{
    /// The entry's creation, last-access or last-modified time (local time) as a new VmDateTime the caller deletes;
    /// null only when memory runs out.
    VmDateTime *GetCreateDt();
    VmDateTime *GetLastAccessDt();
    VmDateTime *GetLastModifiedDt();
    ///@}
};
