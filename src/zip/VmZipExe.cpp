// VmZip's self-extractor members: writing self-extracting executables, unpacking them, and
// the settings their stub acts on.
#include "api/HandleCall.h"
#include "api/VmByteData.h"
#include "api/VmString.h"
#include "foundation/PevCallbackRouter.h"
#include "zip/ClsZip.h"
#include "zip/VmZip.h"

using velmora::ClsZip;
using velmora::XString;

namespace {

velmora::HandleCall<VmZip, ClsZip> fwd(VmZip &h, const char *method = __builtin_FUNCTION())
{
    return velmora::forwardAs<ClsZip>(h, method);
}

bool writeExeMem(ClsZip &z, velmora::DataBuffer &db, velmora::ProgressEvent *p) { return z.WriteExeToMemory(db, p); }
bool writeExe2(ClsZip &z, XString &housing, XString &exe, bool encrypt, int keyLength, XString &pwd,
               velmora::ProgressEvent *p)
{
    return z.WriteExe2(housing, exe, encrypt, keyLength, pwd, p);
}

} // namespace

#define VMZIP_WITH_EVENTS(Member, ...)                                                                    \
    velmora::PevCallbackRouter router(m_eventCallback, m_callbackKind);                                   \
    return fwd(*this).status(Member, __VA_ARGS__ progressSink(router))

bool VmZip::WriteExe(const char *exePath) { VMZIP_WITH_EVENTS(&ClsZip::WriteExe, exePath,); }
bool VmZip::WriteExeToMemory(VmByteData &out) { VMZIP_WITH_EVENTS(&writeExeMem, out,); }
bool VmZip::WriteExe2(const char *housingExePath, const char *exePath, bool encrypt, int keyLength,
                      const char *password)
{
    VMZIP_WITH_EVENTS(&writeExe2, housingExePath, exePath, encrypt, keyLength, velmora::secret(password),);
}
bool VmZip::ExtractExe(const char *exePath, const char *dirPath)
{
    VMZIP_WITH_EVENTS(&ClsZip::ExtractExe, exePath, dirPath,);
}
#undef VMZIP_WITH_EVENTS

bool VmZip::GetExeConfigParam(const char *name, VmString &out)
{
    return fwd(*this).status(&ClsZip::GetExeConfigParam, name, out);
}
const char *VmZip::getExeConfigParam(const char *name)
{
    return velmora::ringMethod(*this, nextResultString(), &VmZip::GetExeConfigParam, name);
}
const char *VmZip::exeConfigParam(const char *name) { return getExeConfigParam(name); }
void VmZip::SetExeConfigParam(const char *name, const char *value)
{
    fwd(*this).action(&ClsZip::SetExeConfigParam, name, value);
}

#define VMZIP_TEXT_PROPERTY(Name, lower)                                                                  \
    void VmZip::get_##Name(VmString &out) { fwd(*this).apply(&ClsZip::get_##Name, out); }                     \
    const char *VmZip::lower() { return velmora::ringProperty(*this, nextResultString(), &VmZip::get_##Name); } \
    void VmZip::put_##Name(const char *text) { fwd(*this).apply(&ClsZip::put_##Name, text); }
VMZIP_TEXT_PROPERTY(ExeXmlConfig, exeXmlConfig)
VMZIP_TEXT_PROPERTY(AutoRun, autoRun)
VMZIP_TEXT_PROPERTY(AutoRunParams, autoRunParams)
VMZIP_TEXT_PROPERTY(ExeTitle, exeTitle)
VMZIP_TEXT_PROPERTY(ExeUnzipCaption, exeUnzipCaption)
VMZIP_TEXT_PROPERTY(ExeUnzipDir, exeUnzipDir)
VMZIP_TEXT_PROPERTY(ExeDefaultDir, exeDefaultDir)
VMZIP_TEXT_PROPERTY(ExeIconFile, exeIconFile)
#undef VMZIP_TEXT_PROPERTY

#define VMZIP_BOOL_PROPERTY(Name)                                                                         \
    bool VmZip::get_##Name() { return fwd(*this).read(false, &ClsZip::get_##Name); }                     \
    void VmZip::put_##Name(bool b) { fwd(*this).apply(&ClsZip::put_##Name, b); }
VMZIP_BOOL_PROPERTY(AutoTemp)
VMZIP_BOOL_PROPERTY(ExeFinishNotifier)
VMZIP_BOOL_PROPERTY(ExeSilentProgress)
VMZIP_BOOL_PROPERTY(ExeNoInterface)
VMZIP_BOOL_PROPERTY(ExeWaitForSetup)
VMZIP_BOOL_PROPERTY(ExeDeleteAfterSetup)
#undef VMZIP_BOOL_PROPERTY
