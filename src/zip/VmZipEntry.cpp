#include "zip/VmZipEntry.h"

#include <new>

#include "api/ClsBinData.h"
#include "api/ClsDateTime.h"
#include "api/ClsStream.h"
#include "api/ClsStringBuilder.h"
#include "api/HandleCall.h"
#include "api/VmBaseProgress.h"
#include "api/VmBinData.h"
#include "api/VmDateTime.h"
#include "api/VmStream.h"
#include "api/VmStringBuilder.h"
#include "foundation/PevCallbackRouter.h"
#include "system/VelmoraSysTime.h"
#include "zip/ClsZipEntry.h"

using velmora::ClsZipEntry;
using velmora::XString;

namespace {

velmora::HandleCall<VmZipEntry, ClsZipEntry> fwd(VmZipEntry &h, const char *method = __builtin_FUNCTION())
{
    return velmora::forwardAs<ClsZipEntry>(h, method);
}

// The getters that return bool for "entry gone" (the output is left as it was).
void getName(ClsZipEntry &e, XString &out) { e.get_FileName(out); }
void getNameHex(ClsZipEntry &e, XString &out) { e.get_FileNameHex(out); }
void getComment(ClsZipEntry &e, XString &out) { e.get_Comment(out); }
void getDateStr(ClsZipEntry &e, XString &out) { e.get_FileDateTimeStr(out); }
void getCompLenStr(ClsZipEntry &e, XString &out)
{
    out.clear();
    e.get_CompressedLengthStr(out);
}
void getUncompLenStr(ClsZipEntry &e, XString &out)
{
    out.clear();
    e.get_UncompressedLengthStr(out);
}
void getDate(ClsZipEntry &e, velmora::SYSTEMTIME &out)
{
    velmora::VelmoraSysTime t;
    e.get_FileDateTime(t);
    t.toLocalSysTime();
    t.toSYSTEMTIME(out);
}
void putDate(ClsZipEntry &e, velmora::SYSTEMTIME &in)
{
    velmora::VelmoraSysTime t;
    t.fromSYSTEMTIME(in, true);
    e.put_FileDateTime(t);
}
bool inflate(ClsZipEntry &e, velmora::DataBuffer &out, velmora::ProgressEvent *p) { return e.Inflate(out, p); }

} // namespace

VmZipEntry::VmZipEntry()
{
    if (ClsZipEntry *e = ClsZipEntry::createNewCls())
        adoptImpl(e, e);
}

VmZipEntry::VmZipEntry(const VmZipEntry &) : VmClassWithCallbacks() {}
VmZipEntry &VmZipEntry::operator=(const VmZipEntry &) { return *this; }
VmZipEntry::~VmZipEntry()
{
    // The entry object goes back to its list when nothing else uses it (ClsZipEntry::
    // releaseFromHandle); the base then has nothing left to release.
    ClsZipEntry *e = static_cast<ClsZipEntry *>(m_impl);
    if (e && m_base) {
        m_impl = nullptr;
        m_base = nullptr;
        e->releaseFromHandle();
    }
}

VmZipEntry *VmZipEntry::createNew() { return new (std::nothrow) VmZipEntry(); }

VmZipEntry::VmZipEntry(NoImpl) {}

VmZipEntry *VmZipEntry::createAround(void *impl)
{
    if (!impl)
        return nullptr;
    VmZipEntry *h = new (std::nothrow) VmZipEntry(NoImpl());
    if (!h)
        return nullptr;
    ClsZipEntry *e = static_cast<ClsZipEntry *>(impl);
    h->adoptImpl(e, e);
    return h;
}

void VmZipEntry::inject(void *impl)
{
    if (!impl || !isValidHandle())
        return;
    ClsZipEntry *e = static_cast<ClsZipEntry *>(impl);
    adoptImpl(e, e);
}

VmBaseProgress *VmZipEntry::get_EventCallbackObject() const
{
    return static_cast<VmBaseProgress *>(VmClassWithCallbacks::get_EventCallbackObject());
}

void VmZipEntry::put_EventCallbackObject(VmBaseProgress *progress) { setEventCallback(progress, kCallbackBase); }

void VmZipEntry::get_FileName(VmString &out) { fwd(*this).apply(&getName, out); }
const char *VmZipEntry::fileName() { return velmora::ringProperty(*this, nextResultString(), &VmZipEntry::get_FileName); }
void VmZipEntry::put_FileName(const char *name) { fwd(*this).apply(&ClsZipEntry::put_FileName, name); }
void VmZipEntry::get_FileNameHex(VmString &out) { fwd(*this).apply(&getNameHex, out); }
const char *VmZipEntry::fileNameHex()
{
    return velmora::ringProperty(*this, nextResultString(), &VmZipEntry::get_FileNameHex);
}
void VmZipEntry::get_Comment(VmString &out) { fwd(*this).apply(&getComment, out); }
const char *VmZipEntry::comment() { return velmora::ringProperty(*this, nextResultString(), &VmZipEntry::get_Comment); }
void VmZipEntry::put_Comment(const char *text) { fwd(*this).apply(&ClsZipEntry::put_Comment, text); }
int VmZipEntry::get_CompressedLength() { return fwd(*this).read(0, &ClsZipEntry::get_CompressedLength); }
long long VmZipEntry::get_CompressedLength64() { return fwd(*this).read(0LL, &ClsZipEntry::get_CompressedLength64); }
void VmZipEntry::get_CompressedLengthStr(VmString &out) { fwd(*this).apply(&getCompLenStr, out); }
const char *VmZipEntry::compressedLengthStr()
{
    return velmora::ringProperty(*this, nextResultString(), &VmZipEntry::get_CompressedLengthStr);
}
int VmZipEntry::get_UncompressedLength() { return fwd(*this).read(0, &ClsZipEntry::get_UncompressedLength); }
long long VmZipEntry::get_UncompressedLength64()
{
    return fwd(*this).read(0LL, &ClsZipEntry::get_UncompressedLength64);
}
void VmZipEntry::get_UncompressedLengthStr(VmString &out) { fwd(*this).apply(&getUncompLenStr, out); }
const char *VmZipEntry::uncompressedLengthStr()
{
    return velmora::ringProperty(*this, nextResultString(), &VmZipEntry::get_UncompressedLengthStr);
}
int VmZipEntry::get_CompressionLevel() { return fwd(*this).read(0, &ClsZipEntry::get_CompressionLevel); }
void VmZipEntry::put_CompressionLevel(int level) { fwd(*this).apply(&ClsZipEntry::put_CompressionLevel, level); }
int VmZipEntry::get_CompressionMethod() { return fwd(*this).read(0, &ClsZipEntry::get_CompressionMethod); }
void VmZipEntry::put_CompressionMethod(int method) { fwd(*this).apply(&ClsZipEntry::put_CompressionMethod, method); }
int VmZipEntry::get_Crc() { return fwd(*this).read(0, &ClsZipEntry::get_Crc); }
int VmZipEntry::get_EncryptionKeyLen() { return fwd(*this).read(0, &ClsZipEntry::get_EncryptionKeyLen); }
bool VmZipEntry::get_IsAesEncrypted() { return fwd(*this).read(false, &ClsZipEntry::get_IsAesEncrypted); }
bool VmZipEntry::get_IsDirectory() { return fwd(*this).read(false, &ClsZipEntry::get_IsDirectory); }
int VmZipEntry::get_EntryID() { return fwd(*this).read(0, &ClsZipEntry::get_EntryID); }
int VmZipEntry::get_EntryType() { return fwd(*this).read(0, &ClsZipEntry::get_EntryType); }
bool VmZipEntry::get_TextFlag() { return fwd(*this).read(false, &ClsZipEntry::get_TextFlag); }
void VmZipEntry::put_TextFlag(bool b) { fwd(*this).apply(&ClsZipEntry::put_TextFlag, b); }
void VmZipEntry::get_FileDateTime(velmora::SYSTEMTIME &out) { fwd(*this).apply(&getDate, out); }
void VmZipEntry::put_FileDateTime(velmora::SYSTEMTIME &in) { fwd(*this).apply(&putDate, in); }
void VmZipEntry::get_FileDateTimeStr(VmString &out) { fwd(*this).apply(&getDateStr, out); }
const char *VmZipEntry::fileDateTimeStr()
{
    return velmora::ringProperty(*this, nextResultString(), &VmZipEntry::get_FileDateTimeStr);
}

bool VmZipEntry::Inflate(VmByteData &out)
{
    velmora::PevCallbackRouter router(m_eventCallback, m_callbackKind);
    return fwd(*this).status(&inflate, out, progressSink(router));
}

bool VmZipEntry::UnzipToString(int lineEndingMode, const char *charset, VmString &out)
{
    velmora::PevCallbackRouter router(m_eventCallback, m_callbackKind);
    return fwd(*this).status(&ClsZipEntry::UnzipToString, lineEndingMode, charset, out, progressSink(router));
}

const char *VmZipEntry::unzipToString(int lineEndingMode, const char *charset)
{
    return velmora::ringMethod(*this, nextResultString(), &VmZipEntry::UnzipToString, lineEndingMode, charset);
}

bool VmZipEntry::UnzipToSb(int lineEndingMode, const char *charset, VmStringBuilder &sb)
{
    velmora::PevCallbackRouter router(m_eventCallback, m_callbackKind);
    return fwd(*this).status(&ClsZipEntry::UnzipToStringBuilder, lineEndingMode, charset, sb, progressSink(router));
}

bool VmZipEntry::UnzipToBd(VmBinData &bd)
{
    velmora::PevCallbackRouter router(m_eventCallback, m_callbackKind);
    return fwd(*this).status(&ClsZipEntry::UnzipToBinData, bd, progressSink(router));
}

bool VmZipEntry::UnzipToStream(VmStream &stream)
{
    velmora::PevCallbackRouter router(m_eventCallback, m_callbackKind);
    return fwd(*this).status(&ClsZipEntry::UnzipToStream, stream, progressSink(router));
}

bool VmZipEntry::Extract(const char *dirPath)
{
    velmora::PevCallbackRouter router(m_eventCallback, m_callbackKind);
    return fwd(*this).status(&ClsZipEntry::Extract, dirPath, progressSink(router));
}

bool VmZipEntry::ExtractInto(const char *dirPath)
{
    velmora::PevCallbackRouter router(m_eventCallback, m_callbackKind);
    return fwd(*this).status(&ClsZipEntry::ExtractInto, dirPath, progressSink(router));
}

bool VmZipEntry::Copy(VmByteData &out) { return fwd(*this).status(&ClsZipEntry::Copy, out); }
bool VmZipEntry::CopyToBase64(VmString &out) { return fwd(*this).status(&ClsZipEntry::CopyToBase64, out); }
const char *VmZipEntry::copyToBase64() { return velmora::ringMethod(*this, nextResultString(), &VmZipEntry::CopyToBase64); }
bool VmZipEntry::CopyToHex(VmString &out) { return fwd(*this).status(&ClsZipEntry::CopyToHex, out); }
const char *VmZipEntry::copyToHex() { return velmora::ringMethod(*this, nextResultString(), &VmZipEntry::CopyToHex); }
bool VmZipEntry::ReplaceData(VmByteData &data) { return fwd(*this).status(&ClsZipEntry::ReplaceData, data); }
bool VmZipEntry::ReplaceString(const char *text, const char *charset)
{
    return fwd(*this).status(&ClsZipEntry::ReplaceString, text, charset);
}
bool VmZipEntry::AppendData(VmByteData &data) { return fwd(*this).status(&ClsZipEntry::AppendData, data); }
bool VmZipEntry::AppendString(const char *text, const char *charset)
{
    return fwd(*this).status(&ClsZipEntry::AppendString, text, charset);
}
VmDateTime *VmZipEntry::GetDt() { return fwd(*this).handle<VmDateTime>(&ClsZipEntry::GetDt); }
void VmZipEntry::SetDt(VmDateTime &dt) { fwd(*this).action(&ClsZipEntry::SetDt, dt); }
VmZipEntry *VmZipEntry::NextEntry() { return fwd(*this).handle<VmZipEntry>(&ClsZipEntry::NextEntry); }
VmZipEntry *VmZipEntry::NextMatchingEntry(const char *pattern)
{
    return fwd(*this).handle<VmZipEntry>(&ClsZipEntry::NextMatchingEntry, pattern);
}
