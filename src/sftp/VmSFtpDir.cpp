// VmSFtpDir and VmSFtpFile: every member forwards to velmora::ClsSFtpDir or
// velmora::ClsSFtpFile through the handle frame (api/HandleCall.h).
#include "sftp/VmSFtpDir.h"

#include <new>

#include "api/ClsDateTime.h"
#include "api/HandleCall.h"
#include "api/VmDateTime.h"
#include "api/VmString.h"
#include "api/VmTask.h"
#include "sftp/ClsSFtpDir.h"
#include "system/VelmoraSysTime.h"

using velmora::ClsSFtpDir;
using velmora::ClsSFtpFile;

namespace {

velmora::HandleCall<VmSFtpDir, ClsSFtpDir> fwd(VmSFtpDir &h, const char *method = __builtin_FUNCTION())
{
    return velmora::forwardAs<ClsSFtpDir>(h, method);
}

velmora::HandleCall<VmSFtpFile, ClsSFtpFile> fwd(VmSFtpFile &h, const char *method = __builtin_FUNCTION())
{
    return velmora::forwardAs<ClsSFtpFile>(h, method);
}

// A time of the entry into a SYSTEMTIME: the object's value in local time; zero (as a new
// time) when the handle has no object.
void entryTime(VmSFtpFile &h, void (ClsSFtpFile::*get)(velmora::VelmoraSysTime &), velmora::SYSTEMTIME &out)
{
    velmora::VelmoraSysTime t;
    ClsSFtpFile *f = static_cast<ClsSFtpFile *>(h.getImpl());
    if (f && f->checkObjectValidity())
        (f->*get)(t);
    t.toLocalSysTime();
    t.toSYSTEMTIME(out);
}

} // namespace

// ---------------- VmSFtpDir ----------------

VmSFtpDir::VmSFtpDir()
{
    if (ClsSFtpDir *d = ClsSFtpDir::createNewCls())
        adoptImpl(d, d);
}

VmSFtpDir::VmSFtpDir(const VmSFtpDir &) : VmMultiByteBase() {}
VmSFtpDir::~VmSFtpDir() {}
VmSFtpDir *VmSFtpDir::createNew() { return new (std::nothrow) VmSFtpDir(); }

void VmSFtpDir::inject(void *impl)
{
    if (!impl || impl == getImpl() || !isValidHandle())
        return;
    ClsSFtpDir *d = static_cast<ClsSFtpDir *>(impl);
    adoptImpl(d, d);
}

void VmSFtpDir::dispose() { fwd(*this).apply(&ClsSFtpDir::dotNetDispose); }

int VmSFtpDir::get_NumFilesAndDirs() { return fwd(*this).read(0, &ClsSFtpDir::get_NumFilesAndDirs); }
void VmSFtpDir::get_OriginalPath(VmString &out) { fwd(*this).apply(&ClsSFtpDir::get_OriginalPath, out); }
const char *VmSFtpDir::originalPath()
{
    return velmora::ringProperty(*this, nextResultString(), &VmSFtpDir::get_OriginalPath);
}

bool VmSFtpDir::GetFilename(int index, VmString &outStr)
{
    return fwd(*this).status(&ClsSFtpDir::GetFilename, index, outStr);
}
const char *VmSFtpDir::getFilename(int index)
{
    return velmora::ringMethod(*this, nextResultString(), &VmSFtpDir::GetFilename, index);
}
const char *VmSFtpDir::filename(int index) { return getFilename(index); }

VmSFtpFile *VmSFtpDir::GetFileObject(int index)
{
    return fwd(*this).handle<VmSFtpFile>(&ClsSFtpDir::GetFileObject, index);
}

void VmSFtpDir::Sort(const char *field, bool ascending) { fwd(*this).action(&ClsSFtpDir::Sort, field, ascending); }

bool VmSFtpDir::LoadTaskResult(VmTask &task)
{
    velmora::ClsBase *r = VmTask::refTaskResult(task, velmora::ClsBase::kClsSFtpDir);
    if (!r)
        return false;
    if (r == m_base) {
        r->deleteSelf(); // already held: drop the extra reference
        return true;
    }
    adoptImpl(static_cast<ClsSFtpDir *>(r), r);
    return true;
}

// ---------------- VmSFtpFile ----------------

VmSFtpFile::VmSFtpFile()
{
    if (ClsSFtpFile *f = ClsSFtpFile::createNewCls())
        adoptImpl(f, f);
}

VmSFtpFile::VmSFtpFile(const VmSFtpFile &) : VmMultiByteBase() {}
VmSFtpFile::~VmSFtpFile() {}
VmSFtpFile *VmSFtpFile::createNew() { return new (std::nothrow) VmSFtpFile(); }

void VmSFtpFile::inject(void *impl)
{
    if (!impl || impl == getImpl() || !isValidHandle())
        return;
    ClsSFtpFile *f = static_cast<ClsSFtpFile *>(impl);
    adoptImpl(f, f);
}

void VmSFtpFile::dispose() { fwd(*this).apply(&ClsSFtpFile::dotNetDispose); }

#define VMSFTPFILE_TEXT(Name, lower)                                                                                 \
    void VmSFtpFile::get_##Name(VmString &out) { fwd(*this).apply(&ClsSFtpFile::get_##Name, out); }                  \
    const char *VmSFtpFile::lower() { return velmora::ringProperty(*this, nextResultString(), &VmSFtpFile::get_##Name); }

VMSFTPFILE_TEXT(Filename, filename)
VMSFTPFILE_TEXT(FileType, fileType)
VMSFTPFILE_TEXT(Owner, owner)
VMSFTPFILE_TEXT(Group, group)
VMSFTPFILE_TEXT(SizeStr, sizeStr)
VMSFTPFILE_TEXT(CreateTimeStr, createTimeStr)
VMSFTPFILE_TEXT(LastAccessTimeStr, lastAccessTimeStr)
VMSFTPFILE_TEXT(LastModifiedTimeStr, lastModifiedTimeStr)
#undef VMSFTPFILE_TEXT

#define VMSFTPFILE_VALUE(Type, Name)                                                                                 \
    Type VmSFtpFile::get_##Name() { return (Type)fwd(*this).read(0, &ClsSFtpFile::get_##Name); }

VMSFTPFILE_VALUE(int, Size32)
VMSFTPFILE_VALUE(long long, Size64)
VMSFTPFILE_VALUE(int, Permissions)
VMSFTPFILE_VALUE(int, Uid)
VMSFTPFILE_VALUE(int, Gid)
VMSFTPFILE_VALUE(bool, IsRegular)
VMSFTPFILE_VALUE(bool, IsDirectory)
VMSFTPFILE_VALUE(bool, IsSymLink)
VMSFTPFILE_VALUE(bool, IsReadOnly)
VMSFTPFILE_VALUE(bool, IsSystem)
VMSFTPFILE_VALUE(bool, IsHidden)
VMSFTPFILE_VALUE(bool, IsCaseInsensitive)
VMSFTPFILE_VALUE(bool, IsArchive)
VMSFTPFILE_VALUE(bool, IsEncrypted)
VMSFTPFILE_VALUE(bool, IsCompressed)
VMSFTPFILE_VALUE(bool, IsSparse)
VMSFTPFILE_VALUE(bool, IsAppendOnly)
VMSFTPFILE_VALUE(bool, IsImmutable)
VMSFTPFILE_VALUE(bool, IsSync)
#undef VMSFTPFILE_VALUE

void VmSFtpFile::get_CreateTime(velmora::SYSTEMTIME &out) { entryTime(*this, &ClsSFtpFile::get_CreateTime, out); }
void VmSFtpFile::get_LastAccessTime(velmora::SYSTEMTIME &out)
{
    entryTime(*this, &ClsSFtpFile::get_LastAccessTime, out);
}
void VmSFtpFile::get_LastModifiedTime(velmora::SYSTEMTIME &out)
{
    entryTime(*this, &ClsSFtpFile::get_LastModifiedTime, out);
}

VmDateTime *VmSFtpFile::GetCreateDt() { return fwd(*this).handle<VmDateTime>(&ClsSFtpFile::GetCreateDt); }
VmDateTime *VmSFtpFile::GetLastAccessDt() { return fwd(*this).handle<VmDateTime>(&ClsSFtpFile::GetLastAccessDt); }
VmDateTime *VmSFtpFile::GetLastModifiedDt()
{
    return fwd(*this).handle<VmDateTime>(&ClsSFtpFile::GetLastModifiedDt);
}
