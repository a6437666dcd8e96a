#include "zip/VmZip.h"

#include <cstring>
#include <new>

#include "api/ClsBinData.h"
#include "api/HandleCall.h"
#include "api/VmBinData.h"
#include "api/ClsStringArray.h"
#include "api/VmStringArray.h"
#include "api/VmZipProgress.h"
#include "foundation/PevCallbackRouter.h"
#include "zip/ClsZip.h"
#include "zip/ClsZipEntry.h"
#include "zip/VmZipEntry.h"
#include "zip/ZipSystem.h"

using velmora::ClsZip;
using velmora::XString;

namespace {

velmora::HandleCall<VmZip, ClsZip> fwd(VmZip &h, const char *method = __builtin_FUNCTION())
{
    return velmora::forwardAs<ClsZip>(h, method);
}

bool openBd(ClsZip &z, velmora::ClsBinData &bd)
{
    velmora::CritSecExitor cs(&bd);
    return z.OpenFromMemory(bd.bytes(), nullptr);
}
bool openMem(ClsZip &z, velmora::DataBuffer &db) { return z.OpenFromMemory(db, nullptr); }
bool addEmbeddedMem(ClsZip &z, XString &exePath, XString &name, velmora::DataBuffer &db)
{
    return z.AddEmbeddedFromMemory(exePath, name, db.getData2(), db.getSize());
}
bool openByteData(ClsZip &z, velmora::DataBuffer &db) { return z.OpenFromByteData(db, nullptr); }
bool openZip(ClsZip &z, XString &path, velmora::ProgressEvent *p) { return z.OpenZip(path, p); }
velmora::ClsZipEntry *byId(ClsZip &z, int id) { return z.GetEntryByID((uint32_t)id); }

// A name as the application handed it in, with the handle's Utf8 flag: the lookup converts it
// itself. Plain ASCII that the ANSI code page reads as UTF-8 is the same text in either
// family and goes to the lookup as it stands; any other text is converted as every text
// argument is, and a failed conversion is reported as the handle frame reports it.
struct NameText {
    const char *text;
    bool utf8;
};
velmora::ClsZipEntry *byName(ClsZip &z, NameText name)
{
    const size_t n = name.text ? strlen(name.text) : 0;
    if (n == 0 || (n < 0x7FFFFFFFu && XString::asciiReadsAsUtf8(name.text, (unsigned)n)))
        return z.GetEntryByNameUtf8(name.text);
    XString x;
    if (!x.setFromDual(name.text, name.utf8)) {
        z.injectError("GetEntryByName", "A text argument could not be converted (too long, or out of memory).");
        return nullptr;
    }
    return z.GetEntryByName(x);
}

#define VMZIP_BOOL_SETTING(Name)                                                                          \
    bool get##Name(ClsZip &z) { return z.getBoolSetting(#Name); }                                      \
    void put##Name(ClsZip &z, bool b) { z.putBoolSetting(#Name, b); }
VMZIP_BOOL_SETTING(CaseSensitive)
VMZIP_BOOL_SETTING(OverwriteExisting)
VMZIP_BOOL_SETTING(ClearReadOnlyAttr)
VMZIP_BOOL_SETTING(IgnoreAccessDenied)
VMZIP_BOOL_SETTING(DiscardPaths)
VMZIP_BOOL_SETTING(ClearArchiveAttribute)
VMZIP_BOOL_SETTING(TextFlag)
VMZIP_BOOL_SETTING(Zipx)
#undef VMZIP_BOOL_SETTING
void addNoCompress(ClsZip &z, XString &ext) { z.getZipSystem()->addNoCompressExtension(ext.getUtf8()); }
void removeNoCompress(ClsZip &z, XString &ext) { z.getZipSystem()->removeNoCompressExtension(ext.getUtf8()); }
bool isNoCompress(ClsZip &z, XString &ext) { return z.getZipSystem()->isNoCompressExtension(ext.getUtf8()); }

bool writeMem(ClsZip &z, velmora::DataBuffer &db, velmora::ProgressEvent *p) { return z.WriteToMemory(db, p); }
bool writeBd(ClsZip &z, velmora::ClsBinData &bd, velmora::ProgressEvent *p)
{
    velmora::CritSecExitor cs(&bd);
    return z.WriteToMemory(bd.bytes(), p);
}
velmora::ClsZipEntry *appendBd(ClsZip &z, XString &name, velmora::ClsBinData &bd)
{
    velmora::CritSecExitor cs(&bd);
    return z.AppendData(name, bd.bytes());
}

} // namespace

VmZip::VmZip()
{
    if (ClsZip *z = ClsZip::createNewCls())
        adoptImpl(z, z);
}

VmZip::VmZip(const VmZip &) : VmClassWithCallbacks() {}
VmZip &VmZip::operator=(const VmZip &) { return *this; }
VmZip::~VmZip() {}

VmZip *VmZip::createNew() { return new (std::nothrow) VmZip(); }

void VmZip::inject(void *impl)
{
    if (!impl || !isValidHandle())
        return;
    ClsZip *z = static_cast<ClsZip *>(impl);
    adoptImpl(z, z);
}

VmZipProgress *VmZip::get_EventCallbackObject() const
{
    return static_cast<VmZipProgress *>(VmClassWithCallbacks::get_EventCallbackObject());
}

void VmZip::put_EventCallbackObject(VmZipProgress *progress) { setEventCallback(progress, kCallbackZip); }

bool VmZip::OpenZip(const char *path)
{
    velmora::PevCallbackRouter router(m_eventCallback, m_callbackKind);
    return fwd(*this).status(&openZip, path, progressSink(router));
}
bool VmZip::OpenFromMemory(VmByteData &data) { return fwd(*this).status(&openMem, data); }
bool VmZip::OpenFromByteData(VmByteData &data) { return fwd(*this).status(&openByteData, data); }
bool VmZip::OpenBd(VmBinData &bd) { return fwd(*this).status(&openBd, bd); }
bool VmZip::AddEmbedded(const char *exePath, const char *resourceName, const char *zipPath)
{
    return fwd(*this).status(&ClsZip::AddEmbedded, exePath, resourceName, zipPath);
}
bool VmZip::ReplaceEmbedded(const char *exePath, const char *resourceName, const char *zipPath)
{
    return fwd(*this).status(&ClsZip::ReplaceEmbedded, exePath, resourceName, zipPath);
}
bool VmZip::AddEmbeddedFromMemory(const char *exePath, const char *resourceName, VmByteData &zipBytes)
{
    return fwd(*this).status(&addEmbeddedMem, exePath, resourceName, zipBytes);
}
bool VmZip::RemoveEmbedded(const char *exePath, const char *resourceName)
{
    return fwd(*this).status(&ClsZip::RemoveEmbedded, exePath, resourceName);
}
bool VmZip::OpenEmbedded(const char *exePath, const char *resourceName)
{
    return fwd(*this).status(&ClsZip::OpenEmbedded, exePath, resourceName);
}
bool VmZip::OpenMyEmbedded(const char *resourceName) { return fwd(*this).status(&ClsZip::OpenMyEmbedded, resourceName); }
bool VmZip::AppendZip(const char *path) { return fwd(*this).status(&ClsZip::AppendZip, path); }
bool VmZip::NewZip(const char *path) { return fwd(*this).read(false, &ClsZip::NewZip, path); }
void VmZip::CloseZip() { fwd(*this).action(&ClsZip::CloseZip); }
void VmZip::dispose() { fwd(*this).apply(&ClsZip::dotNetDispose); }

void VmZip::get_FileName(VmString &out) { fwd(*this).apply(&ClsZip::get_FileName, out); }
const char *VmZip::fileName() { return velmora::ringProperty(*this, nextResultString(), &VmZip::get_FileName); }
void VmZip::put_FileName(const char *path) { fwd(*this).apply(&ClsZip::put_FileName, path); }
void VmZip::get_Comment(VmString &out) { fwd(*this).apply(&ClsZip::get_Comment, out); }
const char *VmZip::comment() { return velmora::ringProperty(*this, nextResultString(), &VmZip::get_Comment); }
int VmZip::get_NumEntries() { return fwd(*this).read(0, &ClsZip::get_NumEntries); }
int VmZip::get_FileCount() { return fwd(*this).read(0, &ClsZip::get_FileCount); }
bool VmZip::get_HasZipFormatErrors() { return fwd(*this).read(false, &ClsZip::get_HasZipFormatErrors); }
int VmZip::get_OemCodePage() { return fwd(*this).read(0, &ClsZip::get_OemCodePage); }
void VmZip::put_OemCodePage(int cp) { fwd(*this).apply(&ClsZip::put_OemCodePage, cp); }
long long VmZip::get_MaxExtractSize() { return fwd(*this).read(0LL, &ClsZip::get_MaxExtractSize); }
void VmZip::put_MaxExtractSize(long long n) { fwd(*this).apply(&ClsZip::put_MaxExtractSize, n); }
int VmZip::get_Encryption() { return fwd(*this).read(0, &ClsZip::get_Encryption); }
void VmZip::put_Encryption(int e) { fwd(*this).apply(&ClsZip::put_Encryption, e); }
int VmZip::get_EncryptKeyLength() { return fwd(*this).read(0, &ClsZip::get_EncryptKeyLength); }
void VmZip::put_EncryptKeyLength(int n) { fwd(*this).apply(&ClsZip::put_EncryptKeyLength, n); }
bool VmZip::get_PasswordProtect() { return fwd(*this).read(false, &ClsZip::get_PasswordProtect); }
void VmZip::put_PasswordProtect(bool b) { fwd(*this).apply(&ClsZip::put_PasswordProtect, b); }
void VmZip::get_DecryptPassword(VmString &out) { fwd(*this).apply(&ClsZip::get_DecryptPassword, out); }
const char *VmZip::decryptPassword()
{
    return velmora::ringProperty(*this, nextResultString(), &VmZip::get_DecryptPassword);
}
void VmZip::put_DecryptPassword(const char *pwd)
{
    fwd(*this).apply(&ClsZip::put_DecryptPassword, velmora::secret(pwd));
}
void VmZip::get_PwdProtCharset(VmString &out) { fwd(*this).apply(&ClsZip::get_PwdProtCharset, out); }
const char *VmZip::pwdProtCharset()
{
    return velmora::ringProperty(*this, nextResultString(), &VmZip::get_PwdProtCharset);
}
void VmZip::put_PwdProtCharset(const char *charset) { fwd(*this).apply(&ClsZip::put_PwdProtCharset, charset); }
void VmZip::SetPassword(const char *pwd) { fwd(*this).action(&ClsZip::SetPassword, velmora::secret(pwd)); }
#define VMZIP_TEXT_PROPERTY(Name, lower)                                                                  \
    void VmZip::get_##Name(VmString &out) { fwd(*this).apply(&ClsZip::get_##Name, out); }                     \
    const char *VmZip::lower() { return velmora::ringProperty(*this, nextResultString(), &VmZip::get_##Name); } \
    void VmZip::put_##Name(const char *text) { fwd(*this).apply(&ClsZip::put_##Name, text); }
VMZIP_TEXT_PROPERTY(TempDir, tempDir)
VMZIP_TEXT_PROPERTY(PathPrefix, pathPrefix)
VMZIP_TEXT_PROPERTY(AppendFromDir, appendFromDir)
VMZIP_TEXT_PROPERTY(ZipxDefaultAlg, zipxDefaultAlg)
#undef VMZIP_TEXT_PROPERTY
void VmZip::SetCompressionLevel(int level) { fwd(*this).action(&ClsZip::SetCompressionLevel, level); }
bool VmZip::get_CaseSensitive() { return fwd(*this).read(false, &getCaseSensitive); }
void VmZip::put_CaseSensitive(bool b) { fwd(*this).apply(&putCaseSensitive, b); }
bool VmZip::get_OverwriteExisting() { return fwd(*this).read(false, &getOverwriteExisting); }
void VmZip::put_OverwriteExisting(bool b) { fwd(*this).apply(&putOverwriteExisting, b); }
bool VmZip::get_ClearReadOnlyAttr() { return fwd(*this).read(false, &getClearReadOnlyAttr); }
void VmZip::put_ClearReadOnlyAttr(bool b) { fwd(*this).apply(&putClearReadOnlyAttr, b); }
bool VmZip::get_IgnoreAccessDenied() { return fwd(*this).read(false, &getIgnoreAccessDenied); }
void VmZip::put_IgnoreAccessDenied(bool b) { fwd(*this).apply(&putIgnoreAccessDenied, b); }
bool VmZip::get_DiscardPaths() { return fwd(*this).read(false, &getDiscardPaths); }
void VmZip::put_DiscardPaths(bool b) { fwd(*this).apply(&putDiscardPaths, b); }
bool VmZip::get_ClearArchiveAttribute() { return fwd(*this).read(false, &getClearArchiveAttribute); }
void VmZip::put_ClearArchiveAttribute(bool b) { fwd(*this).apply(&putClearArchiveAttribute, b); }
bool VmZip::get_TextFlag() { return fwd(*this).read(false, &getTextFlag); }
void VmZip::put_TextFlag(bool b) { fwd(*this).apply(&putTextFlag, b); }
bool VmZip::get_Zipx() { return fwd(*this).read(false, &getZipx); }
void VmZip::put_Zipx(bool b) { fwd(*this).apply(&putZipx, b); }
void VmZip::put_Comment(const char *text) { fwd(*this).apply(&ClsZip::put_Comment, text); }
void VmZip::get_EncryptPassword(VmString &out) { fwd(*this).apply(&ClsZip::get_EncryptPassword, out); }
const char *VmZip::encryptPassword()
{
    return velmora::ringProperty(*this, nextResultString(), &VmZip::get_EncryptPassword);
}
void VmZip::put_EncryptPassword(const char *pwd)
{
    fwd(*this).apply(&ClsZip::put_EncryptPassword, velmora::secret(pwd));
}
void VmZip::AddNoCompressExtension(const char *ext) { fwd(*this).action(&addNoCompress, ext); }
void VmZip::RemoveNoCompressExtension(const char *ext) { fwd(*this).action(&removeNoCompress, ext); }
bool VmZip::IsNoCompressExtension(const char *ext) { return fwd(*this).read(false, &isNoCompress, ext); }

VmZipEntry *VmZip::GetEntryByName(const char *name)
{
    return fwd(*this).handle<VmZipEntry>(&byName, NameText{name, get_Utf8()});
}
VmZipEntry *VmZip::GetEntryByIndex(int index) { return fwd(*this).handle<VmZipEntry>(&ClsZip::GetEntryByIndex, index); }
VmZipEntry *VmZip::GetEntryByID(int id) { return fwd(*this).handle<VmZipEntry>(&byId, id); }
VmZipEntry *VmZip::FirstEntry() { return fwd(*this).handle<VmZipEntry>(&ClsZip::FirstEntry); }
VmZipEntry *VmZip::FirstMatchingEntry(const char *pattern)
{
    return fwd(*this).handle<VmZipEntry>(&ClsZip::FirstMatchingEntry, pattern);
}
bool VmZip::DeleteEntry(VmZipEntry &entry) { return fwd(*this).status(&ClsZip::DeleteEntry, entry); }
bool VmZip::VerifyPassword() { return fwd(*this).read(false, &ClsZip::VerifyPassword); }
bool VmZip::IsPasswordProtected(const char *zipPath)
{
    return fwd(*this).read(false, &ClsZip::IsPasswordProtected, zipPath);
}

// The Unzip forms leave LastMethodSuccess alone.
#define VMZIP_UNZIP(Member, ...)                                                                          \
    velmora::PevCallbackRouter router(m_eventCallback, m_callbackKind);                                   \
    return fwd(*this).read(-1, &ClsZip::Member, __VA_ARGS__, progressSink(router))

int VmZip::Unzip(const char *dirPath) { VMZIP_UNZIP(Unzip, dirPath); }
int VmZip::UnzipInto(const char *dirPath) { VMZIP_UNZIP(UnzipInto, dirPath); }
int VmZip::UnzipNewer(const char *dirPath) { VMZIP_UNZIP(UnzipNewer, dirPath); }
int VmZip::UnzipMatching(const char *dirPath, const char *pattern, bool verbose)
{
    VMZIP_UNZIP(UnzipMatching, dirPath, pattern, verbose);
}
int VmZip::UnzipMatchingInto(const char *dirPath, const char *pattern, bool verbose)
{
    VMZIP_UNZIP(UnzipMatchingInto, dirPath, pattern, verbose);
}
#undef VMZIP_UNZIP

#define VMZIP_EXTRACT(Member, ...)                                                                        \
    velmora::PevCallbackRouter router(m_eventCallback, m_callbackKind);                                   \
    return fwd(*this).status(&ClsZip::Member, __VA_ARGS__, progressSink(router))

bool VmZip::Extract(const char *dirPath) { VMZIP_EXTRACT(Extract, dirPath); }
bool VmZip::ExtractInto(const char *dirPath) { VMZIP_EXTRACT(ExtractInto, dirPath); }
bool VmZip::ExtractNewer(const char *dirPath) { VMZIP_EXTRACT(ExtractNewer, dirPath); }
bool VmZip::ExtractMatching(const char *dirPath, const char *pattern) { VMZIP_EXTRACT(ExtractMatching, dirPath, pattern); }
bool VmZip::ExtractMatchingInto(const char *dirPath, const char *pattern)
{
    VMZIP_EXTRACT(ExtractMatchingInto, dirPath, pattern);
}
bool VmZip::ExtractOne(VmZipEntry &entry, const char *dirPath) { VMZIP_EXTRACT(ExtractOne, entry, dirPath); }
#undef VMZIP_EXTRACT

VmZipEntry *VmZip::AppendData(const char *name, VmByteData &data)
{
    return fwd(*this).handle<VmZipEntry>(&ClsZip::AppendData, name, data);
}
VmZipEntry *VmZip::AppendBd(const char *name, VmBinData &bd) { return fwd(*this).handle<VmZipEntry>(&appendBd, name, bd); }
VmZipEntry *VmZip::AppendString(const char *name, const char *text)
{
    return fwd(*this).handle<VmZipEntry>(&ClsZip::AppendString, name, text);
}
VmZipEntry *VmZip::AppendNew(const char *name) { return fwd(*this).handle<VmZipEntry>(&ClsZip::AppendNew, name); }
VmZipEntry *VmZip::AppendNewDir(const char *name) { return fwd(*this).handle<VmZipEntry>(&ClsZip::AppendNewDir, name); }
VmZipEntry *VmZip::InsertNew(const char *name, int index)
{
    return fwd(*this).handle<VmZipEntry>(&ClsZip::InsertNew, name, index);
}
VmZipEntry *VmZip::AppendString2(const char *name, const char *text, const char *charset)
{
    return fwd(*this).handle<VmZipEntry>(&ClsZip::AppendString2, name, text, charset);
}
VmZipEntry *VmZip::AppendDataEncoded(const char *name, const char *encoding, const char *data)
{
    return fwd(*this).handle<VmZipEntry>(&ClsZip::AppendDataEncoded, name, encoding, data);
}
VmZipEntry *VmZip::AppendCompressed(const char *name, VmByteData &deflated)
{
    return fwd(*this).handle<VmZipEntry>(&ClsZip::AppendCompressed, name, deflated);
}
VmZipEntry *VmZip::AppendHex(const char *name, const char *hex) { return fwd(*this).handle<VmZipEntry>(&ClsZip::AppendHex, name, hex); }
VmZipEntry *VmZip::AppendBase64(const char *name, const char *base64)
{
    return fwd(*this).handle<VmZipEntry>(&ClsZip::AppendBase64, name, base64);
}

#define VMZIP_WITH_EVENTS(Member, ...)                                                                    \
    velmora::PevCallbackRouter router(m_eventCallback, m_callbackKind);                                   \
    return fwd(*this).status(Member, __VA_ARGS__ progressSink(router))

bool VmZip::AppendFiles(const char *pattern, bool recurse) { VMZIP_WITH_EVENTS(&ClsZip::AppendFiles, pattern, recurse,); }
bool VmZip::AppendFilesEx(const char *pattern, bool recurse, bool saveExtraPath, bool archiveOnly, bool includeHidden,
                          bool includeSystem)
{
    VMZIP_WITH_EVENTS(&ClsZip::AppendFilesEx, pattern, recurse, saveExtraPath, archiveOnly, includeHidden,
                      includeSystem,);
}
bool VmZip::AppendOneFileOrDir(const char *path, bool saveExtraPath)
{
    VMZIP_WITH_EVENTS(&ClsZip::AppendOneFileOrDir, path, saveExtraPath,);
}
bool VmZip::AppendMultiple(VmStringArray &patterns, bool recurse)
{
    VMZIP_WITH_EVENTS(&ClsZip::AppendMultiple, patterns, recurse,);
}
void VmZip::SetExclusions(VmStringArray &patterns) { fwd(*this).action(&ClsZip::SetExclusions, patterns); }
VmStringArray *VmZip::GetExclusions() { return fwd(*this).handle<VmStringArray>(&ClsZip::GetExclusions); }
void VmZip::ExcludeDir(const char *name) { fwd(*this).action(&ClsZip::ExcludeDir, name); }
bool VmZip::WriteZip() { VMZIP_WITH_EVENTS(&ClsZip::WriteZip,); }
bool VmZip::WriteZipAndClose() { VMZIP_WITH_EVENTS(&ClsZip::WriteZipAndClose,); }
bool VmZip::WriteToMemory(VmByteData &out) { VMZIP_WITH_EVENTS(&writeMem, out,); }
bool VmZip::WriteBd(VmBinData &bd) { VMZIP_WITH_EVENTS(&writeBd, bd,); }
bool VmZip::QuickAppend(const char *zipPath) { VMZIP_WITH_EVENTS(&ClsZip::QuickAppend, zipPath,); }
#undef VMZIP_WITH_EVENTS

bool VmZip::GetDirectoryAsXML(VmString &out) { return fwd(*this).status(&ClsZip::GetDirectoryAsXML, out); }
const char *VmZip::getDirectoryAsXML()
{
    return velmora::ringMethod(*this, nextResultString(), &VmZip::GetDirectoryAsXML);
}
