// VmSFtpDir and VmSFtpFile: the public handles of a directory listing of the SFTP client
// (velmora::ClsSFtpDir, which VmSFtp::ReadDir returns and LoadTaskResult takes from a
// finished ReadDirAsync task) and of one entry of it (velmora::ClsSFtpFile, a copy handed
// out by GetFileObject). Each handle holds its own reference on its object: a listing lives
// on after the VmSFtp that read it, and an entry after its listing.
//
// LastMethodSuccess: GetFilename sets it to its result; GetFileObject and the Get...Dt
// methods set it true exactly when they return a new handle (which the caller deletes);
// Sort sets it true; the properties, the time getters and LoadTaskResult leave it alone.
// An invalid handle answers false, 0 or null, leaves its outputs unchanged and does nothing;
// its lower-case property forms answer an empty text. SYSTEMTIME values are local time.
#pragma once

#include "../api/VmMultiByteBase.h"
#include "../system/WinTime.h"

class VmDateTime;
class VmSFtpFile;
class VmString;
class VmTask;

class VmSFtpDir : public VmMultiByteBase {
public:
    // A new, empty listing (0 entries).
    VmSFtpDir();
    // A handle without an object; assignment changes nothing.
    VmSFtpDir(const VmSFtpDir &);
    VmSFtpDir &operator=(const VmSFtpDir &) { return *this; }
    ~VmSFtpDir() override;
    static VmSFtpDir *createNew();
    // Adopts impl (a velmora::ClsSFtpDir whose reference the handle takes over); null or the
    // object already held changes nothing.
    void inject(void *impl);
    void dispose();

    int get_NumFilesAndDirs();
    void get_OriginalPath(VmString &out);
    const char *originalPath();

    bool GetFilename(int index, VmString &outStr);
    const char *getFilename(int index);
    const char *filename(int index);
    VmSFtpFile *GetFileObject(int index);
    // field: "filename", "filenameNoCase", "lastModifiedTime", "lastAccessTime",
    // "lastCreateTime" or "size".
    void Sort(const char *field, bool ascending);
    // Takes the listing a finished ReadDirAsync task read; false (the handle unchanged) for
    // a task without a listing result.
    bool LoadTaskResult(VmTask &task);
};

class VmSFtpFile : public VmMultiByteBase {
public:
    VmSFtpFile();
    VmSFtpFile(const VmSFtpFile &);
    VmSFtpFile &operator=(const VmSFtpFile &) { return *this; }
    ~VmSFtpFile() override;
    static VmSFtpFile *createNew();
    void inject(void *impl);
    void dispose();

    void get_Filename(VmString &out);
    const char *filename();
    void get_FileType(VmString &out);
    const char *fileType();
    void get_Owner(VmString &out);
    const char *owner();
    void get_Group(VmString &out);
    const char *group();
    void get_SizeStr(VmString &out);
    const char *sizeStr();
    void get_CreateTimeStr(VmString &out);
    const char *createTimeStr();
    void get_LastAccessTimeStr(VmString &out);
    const char *lastAccessTimeStr();
    void get_LastModifiedTimeStr(VmString &out);
    const char *lastModifiedTimeStr();

    int get_Size32();
    long long get_Size64();
    int get_Permissions();
    int get_Uid();
    int get_Gid();

    bool get_IsRegular();
    bool get_IsDirectory();
    bool get_IsSymLink();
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

    // The entry's times in local time (milliseconds 0); written in every case.
    void get_CreateTime(velmora::SYSTEMTIME &out);
    void get_LastAccessTime(velmora::SYSTEMTIME &out);
    void get_LastModifiedTime(velmora::SYSTEMTIME &out);
    VmDateTime *GetCreateDt();
    VmDateTime *GetLastAccessDt();
    VmDateTime *GetLastModifiedDt();
};
