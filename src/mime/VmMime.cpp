// VmMime: the forwarding members of the MIME handle (see VmMime.h).
#include "mime/VmMime.h"

#include <new>

#include "api/ClsBinData.h"
#include "api/ClsStringArray.h"
#include "api/ClsStringBuilder.h"
#include "api/HandleCall.h"
#include "api/VmBinData.h"
#include "api/VmByteData.h"
#include "api/VmString.h"
#include "api/VmStringArray.h"
#include "api/VmStringBuilder.h"
#include "json/ClsJsonObject.h"
#include "json/VmJsonObject.h"
#include "mime/ClsMime.h"
#include "pkcs/ClsCert.h"
#include "pkcs/ClsPrivateKey.h"
#include "pkcs/ClsXmlCertVault.h"
#include "pkcs/VmCert.h"
#include "pkcs/VmPrivateKey.h"
#include "pkcs/VmXmlCertVault.h"
#include "pki/ClsCertChain.h"
#include "pki/VmCertChain.h"
#include "system/VelmoraSysTime.h"
#include "system/WinTime.h"

using velmora::ClsBase;
using velmora::ClsMime;

namespace velmora {
// Takes a ClsMime by const reference and hands the question to its own validity check. It stands
// in namespace velmora, so an unqualified call with a ClsMime argument finds it by
// argument-dependent lookup. Moved into the unnamed namespace below, it would no longer be found
// that way.
inline bool usableImpl(const ClsMime &m) { return m.checkMimeValidity(); }
} // namespace velmora

namespace {
// Start of each forwarded call. The default argument is evaluated where fwd is called, so a call
// written inside GetPart passes "GetPart" without spelling it out. The returned call object is a
// temporary: it lives until the end of the caller's full expression, by which time the result has
// been computed.
velmora::HandleCall<VmMime, ClsMime> fwd(VmMime &h, const char *method = __builtin_FUNCTION())
{
    // The name is passed on explicitly because __builtin_FUNCTION() evaluated in this body would
    // yield "fwd" for every member.
    return velmora::forwardAs<ClsMime>(h, method);
}
} // namespace

// Leaves the handle without an implementation object when createNewCls gives null. Construction
// still completes, and the forwarded calls then answer with their fallback values, so no member
// here needs a null test of its own.
VmMime::VmMime()
{
    // The object is passed to adoptImpl twice, as the untyped pointer and as its ClsBase part.
    // Both must be made from the typed ClsMime pointer: a base part may lie at another address
    // than the whole object, and a void pointer cannot be adjusted for that afterwards.
    ClsMime *m = ClsMime::createNewCls();
    if (m)
        adoptImpl(static_cast<void *>(m), static_cast<ClsBase *>(m));
}

// Builds the handle without calling createNewCls, so that createAround does not create an empty
// document merely to replace it. Whoever uses this constructor must call adoptImpl before giving
// the handle out.
VmMime::VmMime(NoImpl) {}

// Empty because VmMime declares no data members of its own; the reference to the implementation is
// held and given up by the base class.
VmMime::~VmMime() {}

// Wraps an existing ClsMime in a heap handle: test the pointer, allocate the bare handle, then
// adopt. On success the reference that came with impl belongs to the new handle, so the code that
// passed it in must not release it as well.
VmMime *VmMime::createAround(void *impl)
{
    // Tested before the allocation, so a null impl gives a null handle and not a handle with
    // nothing behind it.
    if (!impl)
        return nullptr;
    // The nothrow form reports lack of memory as null, which the next test turns into a null
    // result; no bad_alloc comes from this allocation.
    VmMime *h = new (std::nothrow) VmMime(NoImpl());
    if (!h)
        return nullptr;
    // A cast from void pointer does not adjust the address, so impl must have been made from a
    // ClsMime pointer. One made from a ClsBase pointer would compile just as well and could be
    // wrong at run time.
    ClsMime *m = static_cast<ClsMime *>(impl);
    h->adoptImpl(static_cast<void *>(m), static_cast<ClsBase *>(m));
    return h;
}

// The source is not even named: the base is default-constructed and nothing is adopted. A VmMime
// passed by value therefore arrives as a handle without a document, which is why the members here
// take other handles by reference.
VmMime::VmMime(const VmMime &) : VmMultiByteBase() {}

// The left side keeps its own document. After a = b, edits through a still go to a's part and do
// not reach b's.
VmMime &VmMime::operator=(const VmMime &) { return *this; }

// Null means that the memory for the handle itself was lacking. When only the implementation
// object could not be made, the result is a non-null handle whose calls fail, so a non-null
// pointer alone does not prove that a document exists.
VmMime *VmMime::createNew() { return new (std::nothrow) VmMime(); }

// Gives an already existing handle its object, where createAround makes the handle too. When the
// guard stops it, adoptImpl is not reached and the handle has taken over nothing.
void VmMime::inject(void *impl)
{
    if (!impl || !isValidHandle())
        return;
    // The same rule as in createAround holds: the untyped pointer must come from a ClsMime
    // pointer, since this cast restores the type without any check.
    ClsMime *m = static_cast<ClsMime *>(impl);
    adoptImpl(static_cast<void *>(m), static_cast<ClsBase *>(m));
}

// The first argument of read is the answer for a handle that has no object, and the getter is
// named second. A result of 0 can therefore mean a part without sub-parts as well as a handle
// without a document.
int VmMime::get_NumParts() { return fwd(*this).read(0, &ClsMime::get_NumParts); }

// The template argument names the public class that wraps the object ClsMime returns. The index is
// not tested here; an index without a sub-part comes back as null, so test the pointer before
// using it.
VmMime *VmMime::GetPart(int index) { return fwd(*this).handle<VmMime>(&ClsMime::GetPart, index); }

// The status form both returns the bool and records it as LastMethodSuccess. The other handle goes
// in by reference and stays the caller's, to be used or deleted afterwards as before.
bool VmMime::AppendPart(VmMime &part) { return fwd(*this).status(&ClsMime::AppendPart, part); }

bool VmMime::AppendPartFromFile(const char *path) { return fwd(*this).status(&ClsMime::AppendPartFromFile, path); }

bool VmMime::RemovePart(int index) { return fwd(*this).status(&ClsMime::RemovePart, index); }

bool VmMime::NewMultipartMixed() { return fwd(*this).status(&ClsMime::NewMultipartMixed); }

bool VmMime::NewMultipartAlternative() { return fwd(*this).status(&ClsMime::NewMultipartAlternative); }

bool VmMime::NewMultipartRelated() { return fwd(*this).status(&ClsMime::NewMultipartRelated); }

bool VmMime::NewMessageRfc822(VmMime &mimeObject) { return fwd(*this).status(&ClsMime::NewMessageRfc822, mimeObject); }

// The text comes as a plain C string without a length, so it ends at its first NUL and is read by
// the Utf8 flag. A message holding binary bodies belongs in LoadMimeBytes, LoadMimeBd or
// LoadMimeFile, which do not take the message as a C string.
bool VmMime::LoadMime(const char *mimeText) { return fwd(*this).status(&ClsMime::LoadMime, mimeText); }

bool VmMime::LoadMimeSb(VmStringBuilder &sb) { return fwd(*this).status(&ClsMime::LoadMimeSb, sb); }

bool VmMime::LoadMimeBytes(VmByteData &binData) { return fwd(*this).status(&ClsMime::LoadMimeBytes, binData); }

bool VmMime::LoadMimeBd(VmBinData &bd) { return fwd(*this).status(&ClsMime::LoadMimeBd, bd); }

bool VmMime::LoadMimeFile(const char *fileName) { return fwd(*this).status(&ClsMime::LoadMimeFile, fileName); }

bool VmMime::GetMime(VmString &out) { return fwd(*this).status(&ClsMime::GetMime, out); }

// Runs the public GetMime above with a string from the handle's ring as its output, so the two
// forms cannot drift apart, and the method name passed on is "GetMime". The pointer is borrowed:
// with ten strings in the ring, the eleventh text result reuses the first one's place, so copy a
// text that must last longer.
const char *VmMime::getMime() { return velmora::ringMethod(*this, nextResultString(), &VmMime::GetMime); }

// Calls getMime and does not take a ring string itself, so one call uses up one place of the ring
// and not two. The other short names follow the same pattern.
const char *VmMime::mime() { return getMime(); }

bool VmMime::GetMimeSb(VmStringBuilder &sb) { return fwd(*this).status(&ClsMime::GetMimeSb, sb); }

bool VmMime::GetMimeBytes(VmByteData &outBytes) { return fwd(*this).status(&ClsMime::GetMimeBytes, outBytes); }

bool VmMime::GetMimeBd(VmBinData &bd) { return fwd(*this).status(&ClsMime::GetMimeBd, bd); }

bool VmMime::SaveMime(const char *fileName) { return fwd(*this).status(&ClsMime::SaveMime, fileName); }

bool VmMime::LoadXml(const char *xml) { return fwd(*this).status(&ClsMime::LoadXml, xml); }

bool VmMime::LoadXmlFile(const char *fileName) { return fwd(*this).status(&ClsMime::LoadXmlFile, fileName); }

bool VmMime::GetXml(VmString &out) { return fwd(*this).status(&ClsMime::GetXml, out); }

const char *VmMime::getXml() { return velmora::ringMethod(*this, nextResultString(), &VmMime::GetXml); }

const char *VmMime::xml() { return getXml(); }

bool VmMime::SaveXml(const char *fileName) { return fwd(*this).status(&ClsMime::SaveXml, fileName); }

// The output string comes last, after the inputs. The ring form below depends on this order: it
// passes only fmt, and the ring string takes the remaining final parameter. A new text method has
// to keep it.
bool VmMime::GetStructure(const char *fmt, VmString &out) { return fwd(*this).status(&ClsMime::GetStructure, fmt, out); }

const char *VmMime::getStructure(const char *fmt) { return velmora::ringMethod(*this, nextResultString(), &VmMime::GetStructure, fmt); }

const char *VmMime::structure(const char *fmt) { return getStructure(fmt); }

// Properties go through apply and not status, so reading or setting one leaves LastMethodSuccess
// as the previous method set it. It is thus possible to read properties between a call and the
// test of its success.
void VmMime::get_ContentType(VmString &out) { fwd(*this).apply(&ClsMime::get_ContentType, out); }

// The counterpart of ringMethod for getters that return nothing. It draws on the same ring, so
// property texts and method texts count together towards the ten that stay readable.
const char *VmMime::contentType() { return velmora::ringProperty(*this, nextResultString(), &VmMime::get_ContentType); }

// The setter has no result and leaves LastMethodSuccess alone, so a caller who needs to know what
// was stored has to read the property back.
void VmMime::put_ContentType(const char *v) { fwd(*this).apply(&ClsMime::put_ContentType, v); }

void VmMime::get_Charset(VmString &out) { fwd(*this).apply(&ClsMime::get_Charset, out); }

const char *VmMime::charset() { return velmora::ringProperty(*this, nextResultString(), &VmMime::get_Charset); }

void VmMime::put_Charset(const char *v) { fwd(*this).apply(&ClsMime::put_Charset, v); }

void VmMime::get_Encoding(VmString &out) { fwd(*this).apply(&ClsMime::get_Encoding, out); }

const char *VmMime::encoding() { return velmora::ringProperty(*this, nextResultString(), &VmMime::get_Encoding); }

void VmMime::put_Encoding(const char *v) { fwd(*this).apply(&ClsMime::put_Encoding, v); }

void VmMime::get_Disposition(VmString &out) { fwd(*this).apply(&ClsMime::get_Disposition, out); }

const char *VmMime::disposition() { return velmora::ringProperty(*this, nextResultString(), &VmMime::get_Disposition); }

void VmMime::put_Disposition(const char *v) { fwd(*this).apply(&ClsMime::put_Disposition, v); }

void VmMime::get_Filename(VmString &out) { fwd(*this).apply(&ClsMime::get_Filename, out); }

const char *VmMime::filename() { return velmora::ringProperty(*this, nextResultString(), &VmMime::get_Filename); }

void VmMime::put_Filename(const char *v) { fwd(*this).apply(&ClsMime::put_Filename, v); }

void VmMime::get_Name(VmString &out) { fwd(*this).apply(&ClsMime::get_Name, out); }

const char *VmMime::name() { return velmora::ringProperty(*this, nextResultString(), &VmMime::get_Name); }

void VmMime::put_Name(const char *v) { fwd(*this).apply(&ClsMime::put_Name, v); }

void VmMime::get_Boundary(VmString &out) { fwd(*this).apply(&ClsMime::get_Boundary, out); }

const char *VmMime::boundary() { return velmora::ringProperty(*this, nextResultString(), &VmMime::get_Boundary); }

void VmMime::put_Boundary(const char *v) { fwd(*this).apply(&ClsMime::put_Boundary, v); }

void VmMime::get_Protocol(VmString &out) { fwd(*this).apply(&ClsMime::get_Protocol, out); }

const char *VmMime::protocol() { return velmora::ringProperty(*this, nextResultString(), &VmMime::get_Protocol); }

void VmMime::put_Protocol(const char *v) { fwd(*this).apply(&ClsMime::put_Protocol, v); }

void VmMime::get_Micalg(VmString &out) { fwd(*this).apply(&ClsMime::get_Micalg, out); }

const char *VmMime::micalg() { return velmora::ringProperty(*this, nextResultString(), &VmMime::get_Micalg); }

void VmMime::put_Micalg(const char *v) { fwd(*this).apply(&ClsMime::put_Micalg, v); }

// The fallback also fixes the type: false here for a bool getter, 0 for the int ones.
bool VmMime::get_UseMmDescription() { return fwd(*this).read(false, &ClsMime::get_UseMmDescription); }

void VmMime::put_UseMmDescription(bool b) { fwd(*this).apply(&ClsMime::put_UseMmDescription, b); }

int VmMime::get_NumHeaderFields() { return fwd(*this).read(0, &ClsMime::get_NumHeaderFields); }

void VmMime::get_CurrentDateTime(VmString &out) { fwd(*this).apply(&ClsMime::get_CurrentDateTime, out); }

const char *VmMime::currentDateTime() { return velmora::ringProperty(*this, nextResultString(), &VmMime::get_CurrentDateTime); }

bool VmMime::GetHeaderField(const char *fieldName, VmString &out) { return fwd(*this).status(&ClsMime::GetHeaderField, fieldName, out); }

const char *VmMime::getHeaderField(const char *fieldName) { return velmora::ringMethod(*this, nextResultString(), &VmMime::GetHeaderField, fieldName); }

const char *VmMime::headerField(const char *fieldName) { return getHeaderField(fieldName); }

bool VmMime::SetHeaderField(const char *name, const char *value) { return fwd(*this).status(&ClsMime::SetHeaderField, name, value); }

bool VmMime::AddHeaderField(const char *name, const char *value) { return fwd(*this).status(&ClsMime::AddHeaderField, name, value); }

// The action form is for methods without a result: LastMethodSuccess is true afterwards and does
// not tell whether a field of that name was there. Ask GetHeaderField first if that matters.
void VmMime::RemoveHeaderField(const char *fieldName, bool bAllOccurances) { fwd(*this).action(&ClsMime::RemoveHeaderField, fieldName, bAllOccurances); }

// Success does not show that the index was in range, since an index outside it gives true with an
// empty text. Bound a loop by get_NumHeaderFields and do not wait for a false.
bool VmMime::GetHeaderFieldName(int index, VmString &out) { return fwd(*this).status(&ClsMime::GetHeaderFieldName, index, out); }

const char *VmMime::getHeaderFieldName(int index) { return velmora::ringMethod(*this, nextResultString(), &VmMime::GetHeaderFieldName, index); }

const char *VmMime::headerFieldName(int index) { return getHeaderFieldName(index); }

bool VmMime::GetHeaderFieldValue(int index, VmString &out) { return fwd(*this).status(&ClsMime::GetHeaderFieldValue, index, out); }

const char *VmMime::getHeaderFieldValue(int index) { return velmora::ringMethod(*this, nextResultString(), &VmMime::GetHeaderFieldValue, index); }

const char *VmMime::headerFieldValue(int index) { return getHeaderFieldValue(index); }

bool VmMime::GetHeaderFieldAttribute(const char *name, const char *attrName, VmString &out) { return fwd(*this).status(&ClsMime::GetHeaderFieldAttribute, name, attrName, out); }

// Both inputs are handed over in the order of GetHeaderFieldAttribute's parameters. Both are C
// strings, so swapping them would still compile and would look up the wrong names.
const char *VmMime::getHeaderFieldAttribute(const char *name, const char *attrName) { return velmora::ringMethod(*this, nextResultString(), &VmMime::GetHeaderFieldAttribute, name, attrName); }

const char *VmMime::headerFieldAttribute(const char *name, const char *attrName) { return getHeaderFieldAttribute(name, attrName); }

bool VmMime::GetEntireHead(VmString &out) { return fwd(*this).status(&ClsMime::GetEntireHead, out); }

const char *VmMime::getEntireHead() { return velmora::ringMethod(*this, nextResultString(), &VmMime::GetEntireHead); }

const char *VmMime::entireHead() { return getEntireHead(); }

void VmMime::AddContentLength() { fwd(*this).action(&ClsMime::AddContentLength); }

// Forwarded as an action, unlike the SetBodyFrom members below, which return a status.
void VmMime::SetBody(const char *str) { fwd(*this).action(&ClsMime::SetBody, str); }

bool VmMime::SetBodyFromPlainText(const char *str) { return fwd(*this).status(&ClsMime::SetBodyFromPlainText, str); }

bool VmMime::SetBodyFromHtml(const char *str) { return fwd(*this).status(&ClsMime::SetBodyFromHtml, str); }

bool VmMime::SetBodyFromXml(const char *str) { return fwd(*this).status(&ClsMime::SetBodyFromXml, str); }

bool VmMime::SetBodyFromBinary(VmByteData &binData) { return fwd(*this).status(&ClsMime::SetBodyFromBinary, binData); }

bool VmMime::SetBodyFromEncoded(const char *encoding, const char *str) { return fwd(*this).status(&ClsMime::SetBodyFromEncoded, encoding, str); }

bool VmMime::SetBodyFromFile(const char *fileName) { return fwd(*this).status(&ClsMime::SetBodyFromFile, fileName); }

bool VmMime::GetBodyDecoded(VmString &out) { return fwd(*this).status(&ClsMime::GetBodyDecoded, out); }

const char *VmMime::getBodyDecoded() { return velmora::ringMethod(*this, nextResultString(), &VmMime::GetBodyDecoded); }

const char *VmMime::bodyDecoded() { return getBodyDecoded(); }

bool VmMime::GetBodyEncoded(VmString &out) { return fwd(*this).status(&ClsMime::GetBodyEncoded, out); }

const char *VmMime::getBodyEncoded() { return velmora::ringMethod(*this, nextResultString(), &VmMime::GetBodyEncoded); }

const char *VmMime::bodyEncoded() { return getBodyEncoded(); }

bool VmMime::GetBodyBinary(VmByteData &outData) { return fwd(*this).status(&ClsMime::GetBodyBinary, outData); }

bool VmMime::GetBodyBd(VmBinData &binDat) { return fwd(*this).status(&ClsMime::GetBodyBd, binDat); }

bool VmMime::GetEntireBody(VmString &out) { return fwd(*this).status(&ClsMime::GetEntireBody, out); }

const char *VmMime::getEntireBody() { return velmora::ringMethod(*this, nextResultString(), &VmMime::GetEntireBody); }

const char *VmMime::entireBody() { return getEntireBody(); }

bool VmMime::SaveBody(const char *filename) { return fwd(*this).status(&ClsMime::SaveBody, filename); }

void VmMime::UrlEncodeBody(const char *charset) { fwd(*this).action(&ClsMime::UrlEncodeBody, charset); }

void VmMime::Convert8Bit() { fwd(*this).action(&ClsMime::Convert8Bit); }

bool VmMime::AsnBodyToXml(VmString &out) { return fwd(*this).status(&ClsMime::AsnBodyToXml, out); }

// Without a "get" in the method's name there is no third, shorter form: the lower-case name is
// already the one that returns the text.
const char *VmMime::asnBodyToXml() { return velmora::ringMethod(*this, nextResultString(), &VmMime::AsnBodyToXml); }

// The tests of this group are forwarded as status methods, so a "no" also sets LastMethodSuccess
// to false. Here false is an answer and not necessarily a failure, and it overwrites the outcome
// of the call before; read that outcome first.
bool VmMime::IsPlainText() { return fwd(*this).status(&ClsMime::IsPlainText); }

bool VmMime::IsHtml() { return fwd(*this).status(&ClsMime::IsHtml); }

bool VmMime::IsXml() { return fwd(*this).status(&ClsMime::IsXml); }

bool VmMime::IsMultipartMixed() { return fwd(*this).status(&ClsMime::IsMultipartMixed); }

bool VmMime::IsMultipartAlternative() { return fwd(*this).status(&ClsMime::IsMultipartAlternative); }

bool VmMime::IsMultipartRelated() { return fwd(*this).status(&ClsMime::IsMultipartRelated); }

bool VmMime::IsText() { return fwd(*this).status(&ClsMime::IsText); }

bool VmMime::IsApplicationData() { return fwd(*this).status(&ClsMime::IsApplicationData); }

bool VmMime::IsImage() { return fwd(*this).status(&ClsMime::IsImage); }

bool VmMime::IsAudio() { return fwd(*this).status(&ClsMime::IsAudio); }

bool VmMime::IsVideo() { return fwd(*this).status(&ClsMime::IsVideo); }

bool VmMime::IsMultipart() { return fwd(*this).status(&ClsMime::IsMultipart); }

bool VmMime::IsAttachment() { return fwd(*this).status(&ClsMime::IsAttachment); }

void VmMime::get_SigningHashAlg(VmString &out) { fwd(*this).apply(&ClsMime::get_SigningHashAlg, out); }

const char *VmMime::signingHashAlg() { return velmora::ringProperty(*this, nextResultString(), &VmMime::get_SigningHashAlg); }

void VmMime::put_SigningHashAlg(const char *v) { fwd(*this).apply(&ClsMime::put_SigningHashAlg, v); }

void VmMime::get_SigningAlg(VmString &out) { fwd(*this).apply(&ClsMime::get_SigningAlg, out); }

const char *VmMime::signingAlg() { return velmora::ringProperty(*this, nextResultString(), &VmMime::get_SigningAlg); }

void VmMime::put_SigningAlg(const char *v) { fwd(*this).apply(&ClsMime::put_SigningAlg, v); }

void VmMime::get_Pkcs7CryptAlg(VmString &out) { fwd(*this).apply(&ClsMime::get_Pkcs7CryptAlg, out); }

const char *VmMime::pkcs7CryptAlg() { return velmora::ringProperty(*this, nextResultString(), &VmMime::get_Pkcs7CryptAlg); }

void VmMime::put_Pkcs7CryptAlg(const char *v) { fwd(*this).apply(&ClsMime::put_Pkcs7CryptAlg, v); }

int VmMime::get_Pkcs7KeyLength() { return fwd(*this).read(0, &ClsMime::get_Pkcs7KeyLength); }

void VmMime::put_Pkcs7KeyLength(int v) { fwd(*this).apply(&ClsMime::put_Pkcs7KeyLength, v); }

bool VmMime::get_OaepPadding() { return fwd(*this).read(false, &ClsMime::get_OaepPadding); }

void VmMime::put_OaepPadding(bool b) { fwd(*this).apply(&ClsMime::put_OaepPadding, b); }

void VmMime::get_OaepHash(VmString &out) { fwd(*this).apply(&ClsMime::get_OaepHash, out); }

const char *VmMime::oaepHash() { return velmora::ringProperty(*this, nextResultString(), &VmMime::get_OaepHash); }

void VmMime::put_OaepHash(const char *v) { fwd(*this).apply(&ClsMime::put_OaepHash, v); }

void VmMime::get_OaepMgfHash(VmString &out) { fwd(*this).apply(&ClsMime::get_OaepMgfHash, out); }

const char *VmMime::oaepMgfHash() { return velmora::ringProperty(*this, nextResultString(), &VmMime::get_OaepMgfHash); }

void VmMime::put_OaepMgfHash(const char *v) { fwd(*this).apply(&ClsMime::put_OaepMgfHash, v); }

// The fallback false is not the setting's default, which is true. False from a handle nobody has
// configured therefore points to a missing implementation object. The same holds for
// get_UnwrapExtras.
bool VmMime::get_UseXPkcs7() { return fwd(*this).read(false, &ClsMime::get_UseXPkcs7); }

void VmMime::put_UseXPkcs7(bool b) { fwd(*this).apply(&ClsMime::put_UseXPkcs7, b); }

bool VmMime::get_UnwrapExtras() { return fwd(*this).read(false, &ClsMime::get_UnwrapExtras); }

void VmMime::put_UnwrapExtras(bool b) { fwd(*this).apply(&ClsMime::put_UnwrapExtras, b); }

bool VmMime::IsSigned() { return fwd(*this).status(&ClsMime::IsSigned); }

bool VmMime::IsEncrypted() { return fwd(*this).status(&ClsMime::IsEncrypted); }

bool VmMime::ContainsSignedParts() { return fwd(*this).status(&ClsMime::ContainsSignedParts); }

bool VmMime::ContainsEncryptedParts() { return fwd(*this).status(&ClsMime::ContainsEncryptedParts); }

int VmMime::get_NumEncryptCerts() { return fwd(*this).read(0, &ClsMime::get_NumEncryptCerts); }

int VmMime::get_NumSignerCerts() { return fwd(*this).read(0, &ClsMime::get_NumSignerCerts); }

void VmMime::ClearEncryptCerts() { fwd(*this).action(&ClsMime::ClearEncryptCerts); }

bool VmMime::ConvertToMultipartMixed() { return fwd(*this).status(&ClsMime::ConvertToMultipartMixed); }

bool VmMime::ConvertToMultipartAlt() { return fwd(*this).status(&ClsMime::ConvertToMultipartAlt); }

// Wrapped as a string array handle, so the result is a new object to delete and not a text from
// the ring; it stays valid however many text calls follow.
VmStringArray *VmMime::ExtractPartsToFiles(const char *dirPath) { return fwd(*this).handle<VmStringArray>(&ClsMime::ExtractPartsToFiles, dirPath); }

VmJsonObject *VmMime::LastJsonData() { return fwd(*this).handle<VmJsonObject>(&ClsMime::LastJsonData); }

VmCert *VmMime::GetSignerCert(int index) { return fwd(*this).handle<VmCert>(&ClsMime::GetSignerCert, index); }

VmCert *VmMime::GetEncryptCert(int index) { return fwd(*this).handle<VmCert>(&ClsMime::GetEncryptCert, index); }

bool VmMime::HasSignatureSigningTime(int index) { return fwd(*this).status(&ClsMime::HasSignatureSigningTime, index); }

bool VmMime::GetSignatureSigningTimeStr(int index, VmString &out)
{
    return fwd(*this).status(&ClsMime::GetSignatureSigningTimeStr, index, out);
}

const char *VmMime::getSignatureSigningTimeStr(int index)
{
    return velmora::ringMethod(*this, nextResultString(), &VmMime::GetSignatureSigningTimeStr, index);
}

const char *VmMime::signatureSigningTimeStr(int index) { return getSignatureSigningTimeStr(index); }

// Adds to a list kept in the object, one call for each recipient, and a later load drops that
// list. The working order is load or build the message, add the certificates, then EncryptN.
bool VmMime::AddEncryptCert(VmCert &cert) { return fwd(*this).status(&ClsMime::AddEncryptCert, cert); }
bool VmMime::UseCertVault(VmXmlCertVault &vault) { return fwd(*this).status(&ClsMime::UseCertVault, vault); }

// Changes the object's store and not the message, so it has to come before the Decrypt or
// UnwrapSecurity that is to use the key.
bool VmMime::AddDecryptCert(VmCert &cert) { return fwd(*this).status(&ClsMime::AddDecryptCert, cert); }

bool VmMime::SetVerifyCert(VmCert &cert) { return fwd(*this).status(&ClsMime::SetVerifyCert, cert); }

bool VmMime::AddPfxSourceData(VmByteData &pfxData, const char *password)
{
    // The password goes in through velmora::secret and not as an ordinary text argument. All four
    // members that take a password do this, and a new one should do the same.
    return fwd(*this).status(&ClsMime::AddPfxSourceData, pfxData, velmora::secret(password));
}

bool VmMime::AddPfxSourceFile(const char *path, const char *password)
{
    return fwd(*this).status(&ClsMime::AddPfxSourceFile, path, velmora::secret(password));
}

bool VmMime::ConvertToSigned(VmCert &cert) { return fwd(*this).status(&ClsMime::ConvertToSigned, cert); }

bool VmMime::ConvertToSignedPk(VmCert &cert, VmPrivateKey &privateKey)
{
    return fwd(*this).status(&ClsMime::ConvertToSignedPk, cert, privateKey);
}

// This handle moves to a new tree, while part handles obtained earlier still stand in the old,
// unsigned one. Call GetPart again after signing, or edits will go to the wrong document.
bool VmMime::AddDetachedSignature(VmCert &cert) { return fwd(*this).status(&ClsMime::AddDetachedSignature, cert); }

bool VmMime::AddDetachedSignature2(VmCert &cert, bool transferHeaderFields)
{
    return fwd(*this).status(&ClsMime::AddDetachedSignature2, cert, transferHeaderFields);
}

bool VmMime::AddDetachedSignaturePk(VmCert &cert, VmPrivateKey &privateKey)
{
    return fwd(*this).status(&ClsMime::AddDetachedSignaturePk, cert, privateKey);
}

bool VmMime::AddDetachedSignaturePk2(VmCert &cert, VmPrivateKey &privateKey, bool transferHeaderFields)
{
    // The argument order is certificate, key, flag, as in the declaration; the forms without the
    // flag go to ClsMime methods of their own, so no default is filled in here.
    return fwd(*this).status(&ClsMime::AddDetachedSignaturePk2, cert, privateKey, transferHeaderFields);
}

bool VmMime::Encrypt(VmCert &cert) { return fwd(*this).status(&ClsMime::Encrypt, cert); }

bool VmMime::EncryptN() { return fwd(*this).status(&ClsMime::EncryptN); }

// Changes the message as well as testing it, because the signature layer is removed. On a message
// signed once, IsSigned is false afterwards and a second Verify returns false for want of a layer,
// so keep the first result.
bool VmMime::Verify() { return fwd(*this).status(&ClsMime::Verify); }

bool VmMime::Decrypt() { return fwd(*this).status(&ClsMime::Decrypt); }

bool VmMime::DecryptUsingCert(VmCert &cert) { return fwd(*this).status(&ClsMime::DecryptUsingCert, cert); }

bool VmMime::Decrypt2(VmCert &cert, VmPrivateKey &privateKey)
{
    return fwd(*this).status(&ClsMime::Decrypt2, cert, privateKey);
}

bool VmMime::DecryptUsingPfxData(VmByteData &pfxData, const char *password)
{
    // A false result does not tell whether the PKCS#12 data was refused or no key fitted; call
    // AddPfxSourceData and Decrypt separately to distinguish the two.
    return fwd(*this).status(&ClsMime::DecryptUsingPfxData, pfxData, velmora::secret(password));
}

bool VmMime::DecryptUsingPfxFile(const char *pfxFilePath, const char *password)
{
    return fwd(*this).status(&ClsMime::DecryptUsingPfxFile, pfxFilePath, velmora::secret(password));
}

bool VmMime::UnwrapSecurity() { return fwd(*this).status(&ClsMime::UnwrapSecurity); }

VmCertChain *VmMime::GetSignerCertChain(int index)
{
    return fwd(*this).handle<VmCertChain>(&ClsMime::GetSignerCertChain, index);
}

VmCert *VmMime::FindIssuer(VmCert &cert) { return fwd(*this).handle<VmCert>(&ClsMime::FindIssuer, cert); }

namespace {
// Adapter between the stored signing time and the public method, which promises local time. It
// reads the time, converts it and writes it to out; with a zone one hour ahead of UTC, 10:15
// becomes 11:15. GetSignatureSigningTimeStr does not pass through here and stays in UTC.
bool localSigningTime(ClsMime &m, int index, velmora::SYSTEMTIME &out)
{
    velmora::SYSTEMTIME utc;
    // The result is kept until the end because the conversion steps do not change it. It alone
    // tells whether out holds a signing time, so callers must test it before using the time.
    bool ok = m.GetSignatureSigningTime(index, utc);
    velmora::VelmoraSysTime t;
    t.fromSYSTEMTIME(utc, false);
    // Has to stand between loading and writing out: toSYSTEMTIME gives what t holds at that
    // moment, so without this step the caller would get the unconverted time.
    t.toLocalSysTime();
    t.toSYSTEMTIME(out);
    return ok;
}
} // namespace

bool VmMime::GetSignatureSigningTime(int index, velmora::SYSTEMTIME &outSysTime)
{
    // status also takes a free function whose first parameter is the ClsMime. Index and output
    // follow as for a member, so the time conversion runs inside the forwarded call.
    return fwd(*this).status(&localSigningTime, index, outSysTime);
}

namespace {
// Free-function form of the getter for apply. The public side passes a VmString while this
// function takes an XString, so the forwarder bridges the two types.
void getUncommon(ClsMime &m, velmora::XString &out) { m.get_UncommonOptions(out); }
// The parameter is a non-const XString reference, which a C string cannot bind to; the forwarder
// has to build the XString from the caller's text first.
void putUncommon(ClsMime &m, velmora::XString &in) { m.put_UncommonOptions(in); }
} // namespace

void VmMime::get_UncommonOptions(VmString &out) { fwd(*this).apply(&getUncommon, out); }

const char *VmMime::uncommonOptions()
{
    // The ring form names the public getter and not getUncommon, so both ways of reading the
    // property take the same path.
    return velmora::ringProperty(*this, nextResultString(), &VmMime::get_UncommonOptions);
}

void VmMime::put_UncommonOptions(const char *options) { fwd(*this).apply(&putUncommon, options); }

void VmMime::get_CmsOptions(VmString &out) { fwd(*this).apply(&ClsMime::get_CmsOptions, out); }

const char *VmMime::cmsOptions() { return velmora::ringProperty(*this, nextResultString(), &VmMime::get_CmsOptions); }

// The JSON is forwarded as plain text and is not examined at this level. The options are read when
// signing, so set them before the signing call.
void VmMime::put_CmsOptions(const char *json) { fwd(*this).apply(&ClsMime::put_CmsOptions, json); }
