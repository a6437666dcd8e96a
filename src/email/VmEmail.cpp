// The member lists of VmEmail.h define the members here too: the header keeps them.
#define VMEMAIL_KEEP_LISTS
#include "email/VmEmail.h"

#include <new>

#include "api/ClsBinData.h"
#include "api/ClsDateTime.h"
#include "api/ClsStringArray.h"
#include "api/ClsStringBuilder.h"
#include "api/HandleCall.h"
#include "api/VmBinData.h"
#include "api/VmByteData.h"
#include "api/VmDateTime.h"
#include "api/VmString.h"
#include "api/VmStringArray.h"
#include "api/VmStringBuilder.h"
#include "api/VmTask.h"
#include "email/ClsEmail.h"
#include "pkcs/ClsCert.h"
#include "pkcs/ClsPrivateKey.h"
#include "pkcs/VmCert.h"
#include "pkcs/VmPrivateKey.h"
#include "pki/ClsCertChain.h"
#include "pki/VmCertChain.h"

using velmora::ClsBinData;
using velmora::ClsEmail;
using velmora::DataBuffer;
using velmora::XString;

namespace {

// The forwarder of one call on h (see HandleCall.h).
velmora::HandleCall<VmEmail, ClsEmail> fwd(VmEmail &h, const char *method = __builtin_FUNCTION())
{
    // The default value of method is evaluated at the call site, so __builtin_FUNCTION() yields
    // the name of the VmEmail member that calls fwd, such as "SaveEml". Members therefore call fwd
    // directly. Going through another helper would hand on that helper's name instead.
    return velmora::forwardAs<ClsEmail>(h, method);
}

// This and putUncommon are plain functions with the object as first parameter, which apply accepts
// in place of a ClsEmail member pointer. They spell out the XString signature that the text
// conversion of the property needs.
void getUncommon(ClsEmail &e, XString &out) { e.get_UncommonOptions(out); }
void putUncommon(ClsEmail &e, XString &in) { e.put_UncommonOptions(in); }

} // namespace

// The handle owns one ClsEmail from here on. When createNewCls gives null, nothing is adopted and
// the constructor still finishes, so a failed creation shows up as a handle whose calls answer
// false, 0, -1 or null, not as an exception.
VmEmail::VmEmail()
{
    if (ClsEmail *c = ClsEmail::createNewCls())
        adoptImpl(c, c);
}

// The base is built with its default constructor and the source is not read, so two handles cannot
// end up releasing the same object. Passing a VmEmail by value thus hands over a handle without
// the e-mail; pass a reference, or use Clone for a second e-mail.
VmEmail::VmEmail(const VmEmail &) : VmMultiByteBase() {}
// VmEmail adds no data of its own, so the release of the held object is left to the base class
// destructor.
VmEmail::~VmEmail() {}

// The nothrow form covers the memory of the handle itself. The constructor creates the ClsEmail
// separately, so a pointer that is not null can still be a handle without an object.
VmEmail *VmEmail::createNew() { return new (std::nothrow) VmEmail(); }

void VmEmail::inject(void *impl)
{
    // Adopting the object already held would release it while it is being taken over, hence the
    // comparison with getImpl. When any of these tests returns early, the reference is not taken
    // over and stays with the caller.
    if (!impl || impl == getImpl() || !isValidHandle())
        return;
    // A cast from a void pointer neither checks the type nor adjusts the address. The caller must
    // therefore have made impl from a ClsEmail pointer, not from a pointer to one of its base
    // classes.
    ClsEmail *c = static_cast<ClsEmail *>(impl);
    adoptImpl(c, c);
}

bool VmEmail::LoadTaskResult(VmTask &task)
{
    // The handle is tested before the task is asked for its result, so no object is fetched that
    // this handle could not adopt.
    if (!isValidHandle())
        return false;
    // The kind constant asks for an e-mail result, which is what makes the unchecked downcast
    // below valid. On null the method leaves before adoptImpl, so the e-mail held so far stays in
    // place.
    velmora::ClsBase *b = VmTask::refTaskResult(task, velmora::ClsBase::kClsEmail);
    if (!b)
        return false;
    // The pointer goes back to ClsEmail before it becomes a void pointer. The implementation
    // pointer has to carry the ClsEmail address, as inject also assumes, and the address of the
    // ClsBase part need not be the same.
    ClsEmail *e = static_cast<ClsEmail *>(b);
    // Both arguments name the same object: the first is the address later calls turn back into a
    // ClsEmail, the second the base pointer. The constructor and inject pass the same pair through
    // implicit conversions.
    adoptImpl(static_cast<void *>(e), static_cast<velmora::ClsBase *>(e));
    return true;
}

// The object stays attached to the handle; dispose forwards a call to it and does not release it.
// The forwarding uses apply, as the property accessors do, and not action, which the other methods
// without a result use.
void VmEmail::dispose() { fwd(*this).apply(&ClsEmail::dotNetDispose); }

// The limit belongs to the class and not to an object, so the call bypasses fwd, needs no valid
// handle and affects every VmEmail in the process.
void VmEmail::setUnzipLimit(long long bytes) { ClsEmail::setUnzipLimit(bytes); }
long long VmEmail::getUnzipLimit() { return ClsEmail::getUnzipLimit(); }

// ---- properties ----

#define VMEMAIL_DEF_RW(Name, lower)                                                                                    \
    void VmEmail::get_##Name(VmString &out) { fwd(*this).apply(&ClsEmail::get_##Name, out); }                          \
    const char *VmEmail::lower() { return velmora::ringProperty(*this, nextResultString(), &VmEmail::get_##Name); }    \
    void VmEmail::put_##Name(const char *value) { fwd(*this).apply(&ClsEmail::put_##Name, value); }
// Each list entry expands to three members. X(Subject, subject) gives get_Subject, subject and
// put_Subject; X(From, vm_from) gives get_From, vm_from and put_From, so the second name is free
// to differ from the first. A new text property needs an entry in the header list and matching
// accessors in ClsEmail, or this expansion does not compile.
VMEMAIL_RW_TEXT(VMEMAIL_DEF_RW)
#undef VMEMAIL_DEF_RW

#define VMEMAIL_DEF_RO(Name, lower)                                                                                    \
    void VmEmail::get_##Name(VmString &out) { fwd(*this).apply(&ClsEmail::get_##Name, out); }                          \
    const char *VmEmail::lower() { return velmora::ringProperty(*this, nextResultString(), &VmEmail::get_##Name); }
VMEMAIL_RO_TEXT(VMEMAIL_DEF_RO)
#undef VMEMAIL_DEF_RO

#define VMEMAIL_DEF_BOOL_RW(Name)                                                                                      \
    bool VmEmail::get_##Name() { return fwd(*this).read(false, &ClsEmail::get_##Name); }                               \
    void VmEmail::put_##Name(bool b) { fwd(*this).apply(&ClsEmail::put_##Name, b); }
VMEMAIL_RW_BOOL(VMEMAIL_DEF_BOOL_RW)
#undef VMEMAIL_DEF_BOOL_RW

#define VMEMAIL_DEF_BOOL_RO(Name)                                                                                      \
    bool VmEmail::get_##Name() { return fwd(*this).read(false, &ClsEmail::get_##Name); }
VMEMAIL_RO_BOOL(VMEMAIL_DEF_BOOL_RO)
#undef VMEMAIL_DEF_BOOL_RO

#define VMEMAIL_DEF_INT(Name)                                                                                          \
    int VmEmail::get_##Name() { return fwd(*this).read(0, &ClsEmail::get_##Name); }
VMEMAIL_RO_INT(VMEMAIL_DEF_INT)
#undef VMEMAIL_DEF_INT

int VmEmail::get_Pkcs7KeyLength() { return fwd(*this).read(0, &ClsEmail::get_Pkcs7KeyLength); }
// The number is handed on as given; this layer applies no range check.
void VmEmail::put_Pkcs7KeyLength(int n) { fwd(*this).apply(&ClsEmail::put_Pkcs7KeyLength, n); }
// The free function getUncommon stands where the other getters pass a member pointer; apply
// supplies the ClsEmail as its first argument.
void VmEmail::get_UncommonOptions(VmString &out) { fwd(*this).apply(&getUncommon, out); }
const char *VmEmail::uncommonOptions()
{
    // The result string is taken from the ring before the getter runs and is filled by it. The
    // returned pointer belongs to the handle: with ten strings in the ring, the tenth text result
    // after this one reuses its string, so copy text that must last longer.
    return velmora::ringProperty(*this, nextResultString(), &VmEmail::get_UncommonOptions);
}
void VmEmail::put_UncommonOptions(const char *options) { fwd(*this).apply(&putUncommon, options); }

void VmEmail::get_EmailDate(velmora::SYSTEMTIME &out) { fwd(*this).apply(&ClsEmail::get_EmailDate, out); }
// The parameter is a reference that is not const, here and in put_LocalDate, so callers must pass
// a named SYSTEMTIME variable and not a temporary.
void VmEmail::put_EmailDate(velmora::SYSTEMTIME &in) { fwd(*this).apply(&ClsEmail::put_EmailDate, in); }
void VmEmail::get_LocalDate(velmora::SYSTEMTIME &out) { fwd(*this).apply(&ClsEmail::get_LocalDate, out); }
void VmEmail::put_LocalDate(velmora::SYSTEMTIME &in) { fwd(*this).apply(&ClsEmail::put_LocalDate, in); }

// ---- text results by index or by text ----

#define VMEMAIL_DEF_INDEX(Name, getForm, ring)                                                                         \
    bool VmEmail::Name(int index, VmString &out) { return fwd(*this).status(&ClsEmail::Name, index, out); }            \
    const char *VmEmail::getForm(int index)                                                                            \
    {                                                                                                                  \
        return velmora::ringMethod(*this, nextResultString(), &VmEmail::Name, index);                                  \
    }                                                                                                                  \
    const char *VmEmail::ring(int index) { return getForm(index); }
// X(GetTo, getTo, to) expands to GetTo(index, out), getTo(index) and to(index). The index is
// passed on unchecked, so the range test is up to ClsEmail. When GetTo answers false, getTo gives
// null, and to merely repeats getTo.
VMEMAIL_INDEX_TEXT(VMEMAIL_DEF_INDEX)
#undef VMEMAIL_DEF_INDEX

#define VMEMAIL_DEF_ARG(Name, getForm, ring)                                                                           \
    bool VmEmail::Name(const char *arg, VmString &out) { return fwd(*this).status(&ClsEmail::Name, arg, out); }        \
    const char *VmEmail::getForm(const char *arg)                                                                      \
    {                                                                                                                  \
        return velmora::ringMethod(*this, nextResultString(), &VmEmail::Name, arg);                                    \
    }                                                                                                                  \
    const char *VmEmail::ring(const char *arg) { return getForm(arg); }
VMEMAIL_ARG_TEXT(VMEMAIL_DEF_ARG)
#undef VMEMAIL_DEF_ARG

// ---- loading and saving ----

bool VmEmail::GetMime(VmString &out) { return fwd(*this).status(&ClsEmail::GetMime, out); }
// The ring form runs the public GetMime on this same handle, with a ring string as the output. Its
// effect on the e-mail and on LastMethodSuccess is therefore that of GetMime, and a false result
// becomes null.
const char *VmEmail::getMime() { return velmora::ringMethod(*this, nextResultString(), &VmEmail::GetMime); }
// The short name calls getMime and does not ask for a ring string itself, so one call uses one
// string. The other short names in this file are built the same way.
const char *VmEmail::mime() { return getMime(); }
bool VmEmail::GetMimeSb(VmStringBuilder &sb) { return fwd(*this).status(&ClsEmail::GetMimeSb, sb); }
bool VmEmail::GetMimeBinary(VmByteData &out) { return fwd(*this).status(&ClsEmail::GetMimeBinary, out); }
bool VmEmail::GetMimeBd(VmBinData &bd) { return fwd(*this).status(&ClsEmail::GetMimeBd, bd); }
bool VmEmail::SetFromMimeText(const char *mimeText) { return fwd(*this).status(&ClsEmail::SetFromMimeText, mimeText); }
bool VmEmail::SetFromMimeSb(VmStringBuilder &sb) { return fwd(*this).status(&ClsEmail::SetFromMimeSb, sb); }
bool VmEmail::SetFromMimeBytes(VmByteData &bytes) { return fwd(*this).status(&ClsEmail::SetFromMimeBytes, bytes); }
// The bytes come before the charset here, while SetMbPlainTextBody and SetMbHtmlBody take the
// charset first.
bool VmEmail::SetFromMimeBytes2(VmByteData &bytes, const char *charset)
{
    return fwd(*this).status(&ClsEmail::SetFromMimeBytes2, bytes, charset);
}
bool VmEmail::SetFromMimeBd(VmBinData &bd) { return fwd(*this).status(&ClsEmail::SetFromMimeBd, bd); }
bool VmEmail::LoadEml(const char *pathOrMime) { return fwd(*this).status(&ClsEmail::LoadEml, pathOrMime); }
bool VmEmail::SaveEml(const char *path) { return fwd(*this).status(&ClsEmail::SaveEml, path); }
bool VmEmail::GetXml(VmString &out) { return fwd(*this).status(&ClsEmail::GetXml, out); }
const char *VmEmail::getXml() { return velmora::ringMethod(*this, nextResultString(), &VmEmail::GetXml); }
const char *VmEmail::xml() { return getXml(); }
bool VmEmail::SaveXml(const char *path) { return fwd(*this).status(&ClsEmail::SaveXml, path); }
bool VmEmail::LoadXml(const char *path) { return fwd(*this).status(&ClsEmail::LoadXml, path); }
bool VmEmail::LoadXmlString(const char *xml) { return fwd(*this).status(&ClsEmail::LoadXmlString, xml); }
bool VmEmail::SetFromXmlText(const char *xml) { return fwd(*this).status(&ClsEmail::SetFromXmlText, xml); }
// The handle form wraps the implementation object that ClsEmail::Clone returns in a new VmEmail.
// GetDt and GetLinkedDomains use it likewise, with the template argument naming the public class
// to create.
VmEmail *VmEmail::Clone() { return fwd(*this).handle<VmEmail>(&ClsEmail::Clone); }
bool VmEmail::SetReplacePattern(const char *pattern, const char *replacement)
{
    return fwd(*this).status(&ClsEmail::SetReplacePattern, pattern, replacement);
}
bool VmEmail::GenerateFilename(VmString &out) { return fwd(*this).status(&ClsEmail::GenerateFilename, out); }
const char *VmEmail::generateFilename()
{
    return velmora::ringMethod(*this, nextResultString(), &VmEmail::GenerateFilename);
}
bool VmEmail::CreateTempMht(const char *inPath, VmString &outPath)
{
    return fwd(*this).status(&ClsEmail::CreateTempMht, inPath, outPath);
}
const char *VmEmail::createTempMht(const char *inPath)
{
    // ringMethod passes the given arguments first and the ring string last, so this runs
    // CreateTempMht(inPath, string). A method can have a ring form of this kind only when its
    // VmString output is the last parameter. The path comes back as the text, and the file is
    // written just as by the upper-case form.
    return velmora::ringMethod(*this, nextResultString(), &VmEmail::CreateTempMht, inPath);
}
bool VmEmail::ApplyFixups(const char *fixups) { return fwd(*this).status(&ClsEmail::ApplyFixups, fixups); }

// ---- recipients, sender, header fields ----

bool VmEmail::AddTo(const char *name, const char *address)
{
    return fwd(*this).status(&ClsEmail::AddTo, name, address);
}
bool VmEmail::AddCC(const char *name, const char *address)
{
    return fwd(*this).status(&ClsEmail::AddCC, name, address);
}
bool VmEmail::AddBcc(const char *name, const char *address)
{
    return fwd(*this).status(&ClsEmail::AddBcc, name, address);
}
bool VmEmail::AddMultipleTo(const char *list) { return fwd(*this).status(&ClsEmail::AddMultipleTo, list); }
bool VmEmail::AddMultipleCC(const char *list) { return fwd(*this).status(&ClsEmail::AddMultipleCC, list); }
bool VmEmail::AddMultipleBcc(const char *list) { return fwd(*this).status(&ClsEmail::AddMultipleBcc, list); }
// Methods without a result go through action, which records success in LastMethodSuccess; apply,
// used for properties, leaves that flag alone. Choosing the wrong one changes what a caller sees
// in the flag after the call.
void VmEmail::ClearTo() { fwd(*this).action(&ClsEmail::ClearTo); }
void VmEmail::ClearCC() { fwd(*this).action(&ClsEmail::ClearCC); }
void VmEmail::ClearBcc() { fwd(*this).action(&ClsEmail::ClearBcc); }
void VmEmail::Clear() { fwd(*this).action(&ClsEmail::Clear); }
void VmEmail::AddHeaderField(const char *name, const char *value)
{
    fwd(*this).action(&ClsEmail::AddHeaderField, name, value);
}
void VmEmail::AddHeaderField2(const char *name, const char *value)
{
    fwd(*this).action(&ClsEmail::AddHeaderField2, name, value);
}
void VmEmail::RemoveHeaderField(const char *name) { fwd(*this).action(&ClsEmail::RemoveHeaderField, name); }
bool VmEmail::HasHeaderMatching(const char *name, const char *pattern, bool caseInsensitive)
{
    // This is a question and not an operation, so it uses read, which leaves LastMethodSuccess as
    // it was; status would store the answer there. The first argument is the answer for an invalid
    // handle, which makes false mean either no match or no object.
    return fwd(*this).read(false, &ClsEmail::HasHeaderMatching, name, pattern, caseInsensitive);
}
bool VmEmail::GetAltHeaderField(int index, const char *name, VmString &out)
{
    return fwd(*this).status(&ClsEmail::GetAltHeaderField, index, name, out);
}
const char *VmEmail::getAltHeaderField(int index, const char *name)
{
    // The call expands to GetAltHeaderField(index, name, string), so the order of index and name
    // has to stay the same in both forms.
    return velmora::ringMethod(*this, nextResultString(), &VmEmail::GetAltHeaderField, index, name);
}
const char *VmEmail::altHeaderField(int index, const char *name) { return getAltHeaderField(index, name); }
bool VmEmail::GetMbHeaderField(const char *name, const char *charset, VmByteData &out)
{
    return fwd(*this).status(&ClsEmail::GetMbHeaderField, name, charset, out);
}
bool VmEmail::QEncodeString(const char *text, const char *charset, VmString &out)
{
    return fwd(*this).status(&ClsEmail::QEncodeString, text, charset, out);
}
const char *VmEmail::qEncodeString(const char *text, const char *charset)
{
    return velmora::ringMethod(*this, nextResultString(), &VmEmail::QEncodeString, text, charset);
}
bool VmEmail::BEncodeString(const char *text, const char *charset, VmString &out)
{
    return fwd(*this).status(&ClsEmail::BEncodeString, text, charset, out);
}
const char *VmEmail::bEncodeString(const char *text, const char *charset)
{
    return velmora::ringMethod(*this, nextResultString(), &VmEmail::BEncodeString, text, charset);
}
// The bytes are taken by reference and go to a different ClsEmail method than the text of
// QEncodeString, because text is converted to the charset first while bytes are only labelled with
// it.
bool VmEmail::QEncodeBytes(VmByteData &bytes, const char *charset, VmString &out)
{
    return fwd(*this).status(&ClsEmail::QEncodeBytes, bytes, charset, out);
}
const char *VmEmail::qEncodeBytes(VmByteData &bytes, const char *charset)
{
    return velmora::ringMethod(*this, nextResultString(), &VmEmail::QEncodeBytes, bytes, charset);
}
bool VmEmail::BEncodeBytes(VmByteData &bytes, const char *charset, VmString &out)
{
    return fwd(*this).status(&ClsEmail::BEncodeBytes, bytes, charset, out);
}
const char *VmEmail::bEncodeBytes(VmByteData &bytes, const char *charset)
{
    return velmora::ringMethod(*this, nextResultString(), &VmEmail::BEncodeBytes, bytes, charset);
}
VmDateTime *VmEmail::GetDt() { return fwd(*this).handle<VmDateTime>(&ClsEmail::GetDt); }
bool VmEmail::SetDt(VmDateTime &dt) { return fwd(*this).status(&ClsEmail::SetDt, dt); }
// The argument is itself a handle, and ClsEmail::UidlEquals compares the implementation objects
// behind the two. Read is used so that two differing e-mails do not look like a failed call.
bool VmEmail::UidlEquals(VmEmail &other) { return fwd(*this).read(false, &ClsEmail::UidlEquals, other); }
// The fallback -1 equals the answer for an e-mail without a recorded UID, so a caller cannot tell
// an invalid handle from a missing UID by the result.
int VmEmail::GetImapUid() { return fwd(*this).read(-1, &ClsEmail::GetImapUid); }

// ---- bodies ----

void VmEmail::AppendToBody(const char *text) { fwd(*this).action(&ClsEmail::AppendToBody, text); }
bool VmEmail::GetPlainTextBody(VmString &out) { return fwd(*this).status(&ClsEmail::GetPlainTextBody, out); }
const char *VmEmail::getPlainTextBody()
{
    return velmora::ringMethod(*this, nextResultString(), &VmEmail::GetPlainTextBody);
}
const char *VmEmail::plainTextBody() { return getPlainTextBody(); }
bool VmEmail::GetHtmlBody(VmString &out) { return fwd(*this).status(&ClsEmail::GetHtmlBody, out); }
const char *VmEmail::getHtmlBody() { return velmora::ringMethod(*this, nextResultString(), &VmEmail::GetHtmlBody); }
const char *VmEmail::htmlBody() { return getHtmlBody(); }
// With read, asking for a body that does not exist leaves LastMethodSuccess alone, whereas
// GetPlainTextBody would set it to false for the same e-mail.
bool VmEmail::HasPlainTextBody() { return fwd(*this).read(false, &ClsEmail::HasPlainTextBody); }
bool VmEmail::HasHtmlBody() { return fwd(*this).read(false, &ClsEmail::HasHtmlBody); }
bool VmEmail::GetAlternativeBodyBd(int index, VmBinData &bd)
{
    return fwd(*this).status(&ClsEmail::GetAlternativeBodyBd, index, bd);
}
bool VmEmail::GetMbPlainTextBody(const char *charset, VmByteData &out)
{
    return fwd(*this).status(&ClsEmail::GetMbPlainTextBody, charset, out);
}
bool VmEmail::GetMbHtmlBody(const char *charset, VmByteData &out)
{
    return fwd(*this).status(&ClsEmail::GetMbHtmlBody, charset, out);
}
int VmEmail::GetNumPartsOfType(const char *contentType, bool inlineOnly, bool excludeAttachments)
{
    // The fallback is -1 and not 0, so an invalid handle can be told from an e-mail that has no
    // part of the type. A loop up to this count simply does not run for -1.
    return fwd(*this).read(-1, &ClsEmail::GetNumPartsOfType, contentType, inlineOnly, excludeAttachments);
}
bool VmEmail::GetNthTextPartOfType(int index, const char *contentType, bool inlineOnly, bool excludeAttachments,
                                   VmString &out)
{
    // The filter arguments must equal those given to GetNumPartsOfType for the index to mean the
    // same part. If that call gives 3 for "text/plain", false, true, then indexes 0 to 2 are valid
    // here with those same three values, and other flags count a different set.
    return fwd(*this).status(&ClsEmail::GetNthTextPartOfType, index, contentType, inlineOnly, excludeAttachments, out);
}
const char *VmEmail::getNthTextPartOfType(int index, const char *contentType, bool inlineOnly, bool excludeAttachments)
{
    // The output string is added after excludeAttachments, which is why the filter flags stand
    // before out in GetNthTextPartOfType.
    return velmora::ringMethod(*this, nextResultString(), &VmEmail::GetNthTextPartOfType, index, contentType,
                               inlineOnly, excludeAttachments);
}
const char *VmEmail::nthTextPartOfType(int index, const char *contentType, bool inlineOnly, bool excludeAttachments)
{
    return getNthTextPartOfType(index, contentType, inlineOnly, excludeAttachments);
}
bool VmEmail::GetNthBinaryPartOfType(int index, const char *contentType, bool inlineOnly, bool excludeAttachments,
                                     VmByteData &out)
{
    return fwd(*this).status(&ClsEmail::GetNthBinaryPartOfType, index, contentType, inlineOnly, excludeAttachments,
                             out);
}
void VmEmail::SetTextBody(const char *text, const char *contentType)
{
    // Since nothing is returned and action records success, a caller who needs to know whether the
    // body was set has to read it back, for instance with HasPlainTextBody or GetPlainTextBody.
    fwd(*this).action(&ClsEmail::SetTextBody, text, contentType);
}
void VmEmail::SetHtmlBody(const char *html) { fwd(*this).action(&ClsEmail::SetHtmlBody, html); }
bool VmEmail::SetMbPlainTextBody(const char *charset, VmByteData &bytes)
{
    return fwd(*this).status(&ClsEmail::SetMbPlainTextBody, charset, bytes);
}
bool VmEmail::SetMbHtmlBody(const char *charset, VmByteData &bytes)
{
    return fwd(*this).status(&ClsEmail::SetMbHtmlBody, charset, bytes);
}
bool VmEmail::SetBinaryBody(VmByteData &bytes, const char *contentType, const char *disposition, const char *filename)
{
    return fwd(*this).status(&ClsEmail::SetBinaryBody, bytes, contentType, disposition, filename);
}
void VmEmail::SetEdifactBody(const char *message, const char *name, const char *filename, const char *charset)
{
    fwd(*this).action(&ClsEmail::SetEdifactBody, message, name, filename, charset);
}
bool VmEmail::AddPlainTextAlternativeBody(const char *text)
{
    return fwd(*this).status(&ClsEmail::AddPlainTextAlternativeBody, text);
}
bool VmEmail::AddHtmlAlternativeBody(const char *html)
{
    return fwd(*this).status(&ClsEmail::AddHtmlAlternativeBody, html);
}
bool VmEmail::AddiCalendarAlternativeBody(const char *text, const char *methodName)
{
    return fwd(*this).status(&ClsEmail::AddiCalendarAlternativeBody, text, methodName);
}
void VmEmail::RemovePlainTextAlternative() { fwd(*this).action(&ClsEmail::RemovePlainTextAlternative); }
void VmEmail::RemoveHtmlAlternative() { fwd(*this).action(&ClsEmail::RemoveHtmlAlternative); }
// Status also serves calls without arguments; the result is both returned and stored in
// LastMethodSuccess.
bool VmEmail::ConvertInlineImages() { return fwd(*this).status(&ClsEmail::ConvertInlineImages); }
bool VmEmail::UnpackHtml(const char *unpackDir, const char *htmlFilename, const char *partsDir)
{
    return fwd(*this).status(&ClsEmail::UnpackHtml, unpackDir, htmlFilename, partsDir);
}
bool VmEmail::AspUnpack(const char *prefix, const char *saveDir, const char *urlPath, bool cleanFiles)
{
    return fwd(*this).status(&ClsEmail::AspUnpack, prefix, saveDir, urlPath, cleanFiles);
}
bool VmEmail::AspUnpack2(const char *prefix, const char *saveDir, const char *urlPath, bool cleanFiles, VmByteData &out)
{
    // The HTML goes into bytes and not into a VmString, so this method has no ring form.
    return fwd(*this).status(&ClsEmail::AspUnpack2, prefix, saveDir, urlPath, cleanFiles, out);
}

// ---- language, global keys, linked domains, unspamify ----

void VmEmail::get_Language(VmString &out) { fwd(*this).apply(&ClsEmail::get_Language, out); }

// Language is a property although it stands apart from the lists, so it uses ringProperty with the
// getter, and reading it leaves LastMethodSuccess unchanged.
const char *VmEmail::language() { return velmora::ringProperty(*this, nextResultString(), &VmEmail::get_Language); }

bool VmEmail::ComputeGlobalKey(const char *encoding, bool fold, VmString &outStr)
{
    return fwd(*this).status(&ClsEmail::ComputeGlobalKey, encoding, fold, outStr);
}

const char *VmEmail::computeGlobalKey(const char *encoding, bool fold)
{
    // The ring string follows encoding and fold, matching ComputeGlobalKey(encoding, fold,
    // outStr). A failure there comes back as null and not as an empty key.
    return velmora::ringMethod(*this, nextResultString(), &VmEmail::ComputeGlobalKey, encoding, fold);
}

bool VmEmail::ComputeGlobalKey2(const char *encoding, bool fold, VmString &outStr)
{
    // Keys from this method and from ComputeGlobalKey are built from different forms of the
    // fields. Stored keys can be compared only with keys made by the same method, with the same
    // encoding and the same fold.
    return fwd(*this).status(&ClsEmail::ComputeGlobalKey2, encoding, fold, outStr);
}

const char *VmEmail::computeGlobalKey2(const char *encoding, bool fold)
{
    return velmora::ringMethod(*this, nextResultString(), &VmEmail::ComputeGlobalKey2, encoding, fold);
}

// The caller gets a separate VmStringArray handle and must delete it; null must be expected, for
// instance from an invalid handle.
VmStringArray *VmEmail::GetLinkedDomains() { return fwd(*this).handle<VmStringArray>(&ClsEmail::GetLinkedDomains); }

// The HTML body is changed in place and nothing is returned, so take a Clone first when the
// original text is still needed.
void VmEmail::UnSpamify() { fwd(*this).action(&ClsEmail::UnSpamify); }
