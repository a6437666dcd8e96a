// The Async methods of VmZip and VmZipEntry, and their LoadTaskCaller: each builds a loaded
// task around the implementation object (api/HandleTask.h) with its arguments pushed in order. An
// object argument (VmStringBuilder, VmBinData, VmStream) is held by the task until the task
// is deleted.
#include "api/ClsBinData.h"
#include "api/ClsStream.h"
#include "api/ClsStringBuilder.h"
#include "api/VmBinData.h"
#include "api/VmStream.h"
#include "api/VmStringBuilder.h"
#include "zip/ClsZip.h"
#include "zip/ClsZipEntry.h"
#include "zip/VmZip.h"
#include "zip/VmZipEntry.h"
#include "api/HandleTask.h"
#include "zip/ZipTasks.h"

using velmora::ClsTask;

namespace {

velmora::ClsBase *implOf(VmMultiByteBase &h) { return static_cast<velmora::ClsBase *>(h.getImpl()); }

} // namespace

#define VMZIP_TASK(name, fn, body)                                                                          \
    velmora::makeHandleTask(implOf(*this), _getEventCallbackObj(), getCallbackKind(), get_Utf8(), name,        \
                            velmora::fn, [&](ClsTask *t) -> bool { return body; })

VmTask *VmZip::OpenZipAsync(const char *path)
{
    return VMZIP_TASK("OpenZipAsync", fn_zip_openzip, t->pushStringArg(path, get_Utf8()));
}
VmTask *VmZip::ExtractAsync(const char *dirPath)
{
    return VMZIP_TASK("ExtractAsync", fn_zip_extract, t->pushStringArg(dirPath, get_Utf8()));
}
VmTask *VmZip::UnzipAsync(const char *dirPath)
{
    return VMZIP_TASK("UnzipAsync", fn_zip_unzip, t->pushStringArg(dirPath, get_Utf8()));
}
VmTask *VmZip::UnzipIntoAsync(const char *dirPath)
{
    return VMZIP_TASK("UnzipIntoAsync", fn_zip_unzipinto, t->pushStringArg(dirPath, get_Utf8()));
}
VmTask *VmZip::UnzipNewerAsync(const char *dirPath)
{
    return VMZIP_TASK("UnzipNewerAsync", fn_zip_unzipnewer, t->pushStringArg(dirPath, get_Utf8()));
}
VmTask *VmZip::UnzipMatchingAsync(const char *dirPath, const char *pattern, bool verbose)
{
    return VMZIP_TASK("UnzipMatchingAsync", fn_zip_unzipmatching,
                      t->pushStringArg(dirPath, get_Utf8()) && t->pushStringArg(pattern, get_Utf8()) &&
                          t->pushBoolArg(verbose));
}
VmTask *VmZip::UnzipMatchingIntoAsync(const char *dirPath, const char *pattern, bool verbose)
{
    return VMZIP_TASK("UnzipMatchingIntoAsync", fn_zip_unzipmatchinginto,
                      t->pushStringArg(dirPath, get_Utf8()) && t->pushStringArg(pattern, get_Utf8()) &&
                          t->pushBoolArg(verbose));
}

VmTask *VmZip::WriteZipAsync() { return VMZIP_TASK("WriteZipAsync", fn_zip_writezip, t != nullptr); }
VmTask *VmZip::WriteZipAndCloseAsync()
{
    return VMZIP_TASK("WriteZipAndCloseAsync", fn_zip_writezipandclose, t != nullptr);
}
VmTask *VmZip::AppendFilesAsync(const char *pattern, bool recurse)
{
    return VMZIP_TASK("AppendFilesAsync", fn_zip_appendfiles,
                      t->pushStringArg(pattern, get_Utf8()) && t->pushBoolArg(recurse));
}

VmTask *VmZip::AppendFilesExAsync(const char *pattern, bool recurse, bool saveExtraPath, bool archiveOnly,
                                  bool includeHidden, bool includeSystem)
{
    return VMZIP_TASK("AppendFilesExAsync", fn_zip_appendfilesex,
                      t->pushStringArg(pattern, get_Utf8()) && t->pushBoolArg(recurse) && t->pushBoolArg(saveExtraPath) &&
                          t->pushBoolArg(archiveOnly) && t->pushBoolArg(includeHidden) &&
                          t->pushBoolArg(includeSystem));
}
VmTask *VmZip::QuickAppendAsync(const char *zipPath)
{
    return VMZIP_TASK("QuickAppendAsync", fn_zip_quickappend, t->pushStringArg(zipPath, get_Utf8()));
}
VmTask *VmZip::ExtractExeAsync(const char *exePath, const char *dirPath)
{
    return VMZIP_TASK("ExtractExeAsync", fn_zip_extractexe,
                      t->pushStringArg(exePath, get_Utf8()) && t->pushStringArg(dirPath, get_Utf8()));
}
VmTask *VmZip::WriteToMemoryAsync() { return VMZIP_TASK("WriteToMemoryAsync", fn_zip_writetomemory, t != nullptr); }

bool VmZip::LoadTaskCaller(VmTask &task)
{
    velmora::ClsBase *o = VmTask::refTaskCaller(task, velmora::ClsBase::kClsZip);
    if (!o)
        return false;
    adoptImpl(static_cast<velmora::ClsZip *>(o), o);
    return true;
}

VmTask *VmZipEntry::InflateAsync() { return VMZIP_TASK("InflateAsync", fn_zipentry_inflate, t != nullptr); }
VmTask *VmZipEntry::UnzipToStringAsync(int lineEndingMode, const char *charset)
{
    return VMZIP_TASK("UnzipToStringAsync", fn_zipentry_unziptostring,
                      t->pushIntArg(lineEndingMode) && t->pushStringArg(charset, get_Utf8()));
}
VmTask *VmZipEntry::UnzipToSbAsync(int lineEndingMode, const char *charset, VmStringBuilder &sb)
{
    return VMZIP_TASK("UnzipToSbAsync", fn_zipentry_unziptosb,
                      t->pushIntArg(lineEndingMode) && t->pushStringArg(charset, get_Utf8()) &&
                          velmora::pushHandleObject<velmora::ClsStringBuilder>(t, sb.getImpl()));
}
VmTask *VmZipEntry::UnzipToBdAsync(VmBinData &bd)
{
    return VMZIP_TASK("UnzipToBdAsync", fn_zipentry_unziptobd, velmora::pushHandleObject<velmora::ClsBinData>(t, bd.getImpl()));
}
VmTask *VmZipEntry::UnzipToStreamAsync(VmStream &stream)
{
    return VMZIP_TASK("UnzipToStreamAsync", fn_zipentry_unziptostream,
                      velmora::pushHandleObject<velmora::ClsStream>(t, stream.getImpl()));
}
VmTask *VmZipEntry::ExtractAsync(const char *dirPath)
{
    return VMZIP_TASK("ExtractAsync", fn_zipentry_extract, t->pushStringArg(dirPath, get_Utf8()));
}
VmTask *VmZipEntry::ExtractIntoAsync(const char *dirPath)
{
    return VMZIP_TASK("ExtractIntoAsync", fn_zipentry_extractinto, t->pushStringArg(dirPath, get_Utf8()));
}

bool VmZipEntry::LoadTaskCaller(VmTask &task)
{
    velmora::ClsBase *o = VmTask::refTaskCaller(task, velmora::ClsBase::kClsZipEntry);
    if (!o)
        return false;
    adoptImpl(static_cast<velmora::ClsZipEntry *>(o), o);
    return true;
}

#undef VMZIP_TASK
