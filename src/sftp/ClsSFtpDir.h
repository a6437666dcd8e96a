// Directory listings of the SFTP client: _vmSFtpFile (one entry: a name and its attributes),
// ClsSFtpDir (the listing that ReadDir returns, behind VmSFtpDir) and ClsSFtpFile (a copy
// of one entry handed out by GetFileObject, behind VmSFtpFile).
//
// Text forms (standard base64 with padding, no line breaks): an entry is base64 of its UTF-8
// name, a comma and the attribute text of SFtpFileAttr::serialize; a listing joins the entry
// texts with commas (its OriginalPath is not part of it).
//
// Every method of the two ClsBase objects takes the object's own lock.
#pragma once

#include "api/ClsBase.h"
#include "foundation/ExtPtrArray.h"
#include "foundation/StringBuffer.h"
#include "foundation/VelmoraObject.h"
#include "sftp/SFtpFileAttr.h"

namespace velmora {

class ClsDateTime;
class DataBuffer;
class VelmoraSysTime;
class XString;

class _vmSFtpFile : public VelmoraObject {
public:
    _vmSFtpFile() {}
    ~_vmSFtpFile() override {}
    static _vmSFtpFile *createNewObject();
    void copyFromSFtpFile(const _vmSFtpFile &other);
    void serialize(StringBuffer &out, LogBase &log);
    bool unserialize(const StringBuffer &text, LogBase &log);
    // The entry's times as local calendar values (the 64-bit time, else the 32-bit time,
    // else now).
    void getLastAccessTime(VelmoraSysTime &out, LogBase &log);
    void getCreateTime(VelmoraSysTime &out, LogBase &log);
    void getLastModifiedTime(VelmoraSysTime &out, LogBase &log);

    SFtpFileAttr m_attr;
    StringBuffer m_filename;

private:
    _vmSFtpFile(const _vmSFtpFile &) = delete;
    _vmSFtpFile &operator=(const _vmSFtpFile &) = delete;
};

class ClsSFtpFile : public ClsBase {
public:
    ClsSFtpFile();
    ~ClsSFtpFile() override;
    static ClsSFtpFile *createNewCls();

    void loadSFtpFile(const _vmSFtpFile &f);
    void clear();
    bool serialize(XString &out);
    bool unserialize(XString &text);

    void get_Filename(XString &out);
    long long get_Size64();
    int get_Size32();
    void get_SizeStr(XString &out);
    bool get_IsReadOnly() { return bit(0x1); }
    bool get_IsSystem() { return bit(0x2); }
    bool get_IsHidden() { return bit(0x4); }
    bool get_IsCaseInsensitive() { return bit(0x8); }
    bool get_IsArchive() { return bit(0x10); }
    bool get_IsEncrypted() { return bit(0x20); }
    bool get_IsCompressed() { return bit(0x40); }
    bool get_IsSparse() { return bit(0x80); }
    bool get_IsAppendOnly() { return bit(0x100); }
    bool get_IsImmutable() { return bit(0x200); }
    bool get_IsSync() { return bit(0x400); }
    int get_Permissions();
    int get_Uid();
    int get_Gid();
    void get_Owner(XString &out);
    void get_Group(XString &out);
    bool get_IsRegular() { return fileType() == 1; }
    bool get_IsDirectory() { return fileType() == 2; }
    bool get_IsSymLink() { return fileType() == 3; }
    void get_FileType(XString &out);
    void get_LastAccessTime(VelmoraSysTime &out);
    void get_CreateTime(VelmoraSysTime &out);
    void get_LastModifiedTime(VelmoraSysTime &out);
    void get_LastAccessTimeStr(XString &out);
    void get_CreateTimeStr(XString &out);
    void get_LastModifiedTimeStr(XString &out);
    ClsDateTime *GetLastAccessDt();
    ClsDateTime *GetCreateDt();
    ClsDateTime *GetLastModifiedDt();

    // The text of a file type code ("regular" for 1 and for anything unknown).
    static const char *fileTypeName(unsigned char type);

private:
    bool bit(unsigned int mask);
    unsigned char fileType();
    void localTime(int which, const char *ctx, VelmoraSysTime &out);
    _vmSFtpFile m_file;
};

class ClsSFtpDir : public ClsBase, public VelmoraQSorter {
public:
    ClsSFtpDir();
    ~ClsSFtpDir() override;
    static ClsSFtpDir *createNewCls();

    // Appends the entries of one NAME reply (the whole packet). count gets the reply's count.
    bool loadSshFxpName(bool quiet, bool includeDotDirs, unsigned int version, const StringBuffer &charset,
                        const DataBuffer &packet, const ExtPtrArraySb &mustMatch, const ExtPtrArraySb &mustNotMatch,
                        unsigned int &count, LogBase &log);
    void get_OriginalPath(XString &out);
    void setOriginalPath(const StringBuffer &p);
    int get_NumFilesAndDirs();
    bool GetFilename(int index, XString &out);
    ClsSFtpFile *GetFileObject(int index);
    void Sort(XString &field, bool ascending);
    bool serialize(XString &out, LogBase &log);
    bool unserialize(XString &text, LogBase &log);
    int qsortCompare(int mode, const void *a, const void *b) override;
    // The entry at index, or null.
    _vmSFtpFile *entryAt(int index);

private:
    ExtPtrArray m_files;
    StringBuffer m_originalPath;
};

} // namespace velmora
