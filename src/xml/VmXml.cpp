// VmXml: life of the handle, its call patterns, properties, loading and saving, navigation
// and search. Editing, sorting, queries, paths and content codings are in VmXmlEdit.cpp.
#include "xml/VmXml.h"

#include <cstring>
#include <new>

#include "api/VmString.h"
#include "foundation/XString.h"
#include "system/Psdk.h"
#include "xml/XmlHandleCall.h"

using velmora::ClsBase;
using velmora::ClsXml;
using velmora::fwd;
using velmora::XString;

// =============================================================================================
// Life

VmXml::VmXml()
{
    // When no implementation object can be made, the constructor still completes and leaves a
    // handle without one; it has no way to report this itself.
    ClsXml *x = ClsXml::createNewCls();
    // The same object is passed twice, as its own address and as its ClsBase part. The two
    // addresses can differ, so the second must come from a cast of the typed pointer and not from
    // the void pointer.
    if (x)
        adoptImpl(static_cast<void *>(x), static_cast<ClsBase *>(x));
}

// Creates no implementation object. wrapResult uses it so that a default ClsXml is not made just
// to be replaced by the result.
VmXml::VmXml(NoImpl) {}

// The base releases the implementation object's reference, then the ring.
VmXml::~VmXml() {}

// The source is ignored and the base is built afresh, so the new handle neither shares nor
// duplicates the document. Use GetSelf to get a second handle through the implementation.
VmXml::VmXml(const VmXml &) : VmMultiByteBase() {}

// Assignment changes nothing: the left side keeps its own object, and no reference moves between
// the handles.
VmXml &VmXml::operator=(const VmXml &) { return *this; }

// Returns null when there is no memory for the handle. A handle that is not null may still lack an
// implementation object, as the constructor allows that.
VmXml *VmXml::createNew() { return new (std::nothrow) VmXml(); }

// impl must have been made into a void pointer from a ClsXml pointer. The cast back adjusts no
// address, so a pointer that came from the ClsBase part could be off.
void VmXml::inject(void *impl)
{
    // A null object or an invalid handle makes the call do nothing, and the handle keeps what it
    // had.
    if (!impl || !isValidHandle())
        return;
    ClsXml *x = static_cast<ClsXml *>(impl);
    adoptImpl(static_cast<void *>(x), static_cast<ClsBase *>(x));
}

// =============================================================================================
// Call patterns

// A method that returns a handle makes it with this wrapper (HandleCall::handleVia): a handle
// without an object of its own, which adopts the result and this handle's Utf8 flag.
VmXml *VmXml::wrapResult(ClsXml *r)
{
    // No result means no handle, so callers see null and not an empty wrapper.
    if (!r)
        return nullptr;
    // From here on r must end up with an owner: either the new handle adopts it below, or it is
    // released.
    VmXml *h = new (std::nothrow) VmXml(NoImpl());
    if (!h) {
        // Without a handle nobody else would release the result, so it is given up here before
        // null is returned.
        r->deleteSelf();
        return nullptr;
    }
    initResultHandle(*h, static_cast<void *>(r), static_cast<ClsBase *>(r));
    return h;
}

// =============================================================================================
// Plain properties: a handle without a sound implementation object reads 0 or false and
// ignores writes.

bool VmXml::get_Cdata() { return fwd(*this).read(false, &ClsXml::get_Cdata); }

void VmXml::put_Cdata(bool b) { fwd(*this).apply(&ClsXml::put_Cdata, b); }

// The first argument of read is the value returned when the call cannot be made; it has to suit
// the getter's type, hence 0 here and false for the flags.
int VmXml::get_ContentInt() { return fwd(*this).read(0, &ClsXml::get_ContentInt); }

void VmXml::put_ContentInt(int v) { fwd(*this).apply(&ClsXml::put_ContentInt, v); }

bool VmXml::get_EmitBom() { return fwd(*this).read(false, &ClsXml::get_EmitBom); }

void VmXml::put_EmitBom(bool b) { fwd(*this).apply(&ClsXml::put_EmitBom, b); }

bool VmXml::get_EmitCompact() { return fwd(*this).read(false, &ClsXml::get_EmitCompact); }

void VmXml::put_EmitCompact(bool b) { fwd(*this).apply(&ClsXml::put_EmitCompact, b); }

bool VmXml::get_EmitXmlDecl() { return fwd(*this).read(false, &ClsXml::get_EmitXmlDecl); }

void VmXml::put_EmitXmlDecl(bool b) { fwd(*this).apply(&ClsXml::put_EmitXmlDecl, b); }

bool VmXml::get_Standalone() { return fwd(*this).read(false, &ClsXml::get_Standalone); }

void VmXml::put_Standalone(bool b) { fwd(*this).apply(&ClsXml::put_Standalone, b); }

int VmXml::get_I() { return fwd(*this).read(0, &ClsXml::get_I); }

void VmXml::put_I(int v) { fwd(*this).apply(&ClsXml::put_I, v); }

int VmXml::get_J() { return fwd(*this).read(0, &ClsXml::get_J); }

void VmXml::put_J(int v) { fwd(*this).apply(&ClsXml::put_J, v); }

int VmXml::get_K() { return fwd(*this).read(0, &ClsXml::get_K); }

void VmXml::put_K(int v) { fwd(*this).apply(&ClsXml::put_K, v); }

// This getter and the three after it have no setter here, so the handle can only read these
// values.
bool VmXml::get_IsBase64() { return fwd(*this).read(false, &ClsXml::get_IsBase64); }

int VmXml::get_NumAttributes() { return fwd(*this).read(0, &ClsXml::get_NumAttributes); }

int VmXml::get_NumChildren() { return fwd(*this).read(0, &ClsXml::get_NumChildren); }

int VmXml::get_TreeId() { return fwd(*this).read(0, &ClsXml::get_TreeId); }

bool VmXml::get_SortCaseInsensitive() { return fwd(*this).read(false, &ClsXml::get_SortCaseInsensitive); }

void VmXml::put_SortCaseInsensitive(bool b) { fwd(*this).apply(&ClsXml::put_SortCaseInsensitive, b); }

// =============================================================================================
// Text properties: the getter fills the string only on a valid handle and a string with its
// text object; the setter converts by the Utf8 flag.

void VmXml::get_Content(VmString &out) { fwd(*this).apply(velmora::pick<bool(XString &)>(&ClsXml::get_Content), out); }

// The text is written into the next string of this handle's ring, and the pointer refers to that
// string. The caller must not free it, and should copy it if it is needed for long, because the
// ring reuses its strings and goes away with the handle.
const char *VmXml::content() { return velmora::ringProperty(*this, nextResultString(), &VmXml::get_Content); }

void VmXml::put_Content(const char *text) { fwd(*this).apply(&ClsXml::put_Content, text); }

void VmXml::get_DocType(VmString &out) { fwd(*this).apply(&ClsXml::get_DocType, out); }

// Each of these short getters takes its own ring string, so the result of docType() does not at
// once overwrite that of a content() call just before it.
const char *VmXml::docType() { return velmora::ringProperty(*this, nextResultString(), &VmXml::get_DocType); }

void VmXml::put_DocType(const char *text) { fwd(*this).apply(&ClsXml::put_DocType, text); }

void VmXml::get_Encoding(VmString &out) { fwd(*this).apply(&ClsXml::get_Encoding, out); }

const char *VmXml::encoding() { return velmora::ringProperty(*this, nextResultString(), &VmXml::get_Encoding); }

void VmXml::put_Encoding(const char *text) { fwd(*this).apply(&ClsXml::put_Encoding, text); }

// pick names the signature wanted, the one that fills an XString. An overloaded method has no
// single address, so the template could not tell which one is meant without it.
void VmXml::get_Tag(VmString &out) { fwd(*this).apply(velmora::pick<bool(XString &)>(&ClsXml::get_Tag), out); }

const char *VmXml::tag() { return velmora::ringProperty(*this, nextResultString(), &VmXml::get_Tag); }

void VmXml::put_Tag(const char *text) { fwd(*this).apply(&ClsXml::put_Tag, text); }

void VmXml::get_TagNsPrefix(VmString &out) { fwd(*this).apply(&ClsXml::get_TagNsPrefix, out); }

const char *VmXml::tagNsPrefix() { return velmora::ringProperty(*this, nextResultString(), &VmXml::get_TagNsPrefix); }

void VmXml::put_TagNsPrefix(const char *text) { fwd(*this).apply(&ClsXml::put_TagNsPrefix, text); }

void VmXml::get_TagUnprefixed(VmString &out) { fwd(*this).apply(&ClsXml::get_TagUnprefixed, out); }

const char *VmXml::tagUnprefixed()
{
    return velmora::ringProperty(*this, nextResultString(), &VmXml::get_TagUnprefixed);
}

void VmXml::put_TagUnprefixed(const char *text) { fwd(*this).apply(&ClsXml::put_TagUnprefixed, text); }

// The path has only the two reading forms, this one and tagPath(); there is no setter for it here.
void VmXml::get_TagPath(VmString &out) { fwd(*this).apply(&ClsXml::get_TagPath, out); }

const char *VmXml::tagPath() { return velmora::ringProperty(*this, nextResultString(), &VmXml::get_TagPath); }

// =============================================================================================
// Loading and saving

namespace {

// The handle's text as the parser would receive it after conversion, when that conversion
// changes nothing: taken as UTF-8 (a leading byte-order mark dropped, as the text object
// drops it) or as ANSI text in code page 65001. False when the text must be converted, is
// empty, or is too long for one parse.
bool asUtf8Text(const VmXml &h, const char *xml, velmora::ClsXml::Utf8Text &out)
{
    // Null and empty text are left to the ordinary load call, so this shortcut needs no rule of
    // its own for them.
    if (!xml || !*xml)
        return false;
    bool utf8 = h.get_Utf8();
    // Without the Utf8 flag the text is in the ANSI code page. If that is 65001, the Windows
    // number for UTF-8, the bytes can be used as they are; any other page needs a conversion.
    if (!utf8 && velmora::Psdk::getAnsiCodePage() != 65001)
        return false;
    size_t n = strlen(xml);
    // The limit is 2147483647 bytes, the largest signed 32-bit value. It also ensures that the
    // cast to unsigned below loses nothing.
    if (n > 0x7FFFFFFFu)
        return false;
    // The length is tested first so that memcmp does not read past a shorter text. A mark followed
    // by "<a/>" has 7 bytes; the pointer moves on by 3 and 4 bytes remain. With the flag off, the
    // mark is left in place.
    if (utf8 && n >= 3 && memcmp(xml, "\xEF\xBB\xBF", 3) == 0) {
        xml += 3;
        n -= 3;
        // Text that was only the mark is empty after all and takes the ordinary way, like any
        // other empty text.
        if (n == 0)
            return false;
    }
    // Nothing is copied: out points into the caller's text, which must stay unchanged until the
    // load call is over. On a false return out is not written.
    out.p = xml;
    out.n = (unsigned)n;
    return true;
}

} // namespace

// Two ways lead to the parser. Text that already is UTF-8 goes in directly, which saves a
// converted copy of the whole document; all other text is converted first. Both should give the
// same result, so a change to one must be matched in the other.
bool VmXml::LoadXml(const char *xml)
{
    velmora::ClsXml::Utf8Text t;
    if (asUtf8Text(*this, xml, t))
        return fwd(*this).status(&ClsXml::LoadXmlUtf8, t);
    return fwd(*this).status(&ClsXml::LoadXml, xml);
}

// Chooses the way in just as LoadXml does and passes autoTrim on in both cases, so the option does
// not depend on the encoding.
bool VmXml::LoadXml2(const char *xml, bool autoTrim)
{
    velmora::ClsXml::Utf8Text t;
    if (asUtf8Text(*this, xml, t))
        return fwd(*this).status(&ClsXml::LoadXml2Utf8, t, autoTrim);
    return fwd(*this).status(&ClsXml::LoadXml2, xml, autoTrim);
}

bool VmXml::LoadXmlFile(const char *path) { return fwd(*this).status(&ClsXml::LoadXmlFile, path); }

bool VmXml::LoadXmlFile2(const char *path, bool autoTrim)
{
    return fwd(*this).status(&ClsXml::LoadXmlFile2, path, autoTrim);
}

bool VmXml::SaveXml(const char *path) { return fwd(*this).status(&ClsXml::SaveXml, path); }

bool VmXml::GetXml(VmString &out) { return fwd(*this).status(&ClsXml::GetXml, out); }

// GetXml returns a status, unlike the void get_ methods, so the ring call here is ringMethod and
// not ringProperty. The pointer follows the same rules as that of content().
const char *VmXml::getXml() { return velmora::ringMethod(*this, nextResultString(), &VmXml::GetXml); }
// Does the same as getXml() under a second name; each call writes the document out again, so keep
// the result rather than calling it repeatedly in a loop.
const char *VmXml::xml() { return velmora::ringMethod(*this, nextResultString(), &VmXml::GetXml); }

bool VmXml::DecodeEntities(const char *text, VmString &out)
{
    return fwd(*this).status(&ClsXml::DecodeEntities, text, out);
}

// The extra argument is handed through to DecodeEntities, and the decoded text lands in a ring
// string.
const char *VmXml::decodeEntities(const char *text)
{
    return velmora::ringMethod(*this, nextResultString(), &VmXml::DecodeEntities, text);
}

// =============================================================================================
// Navigation: moving this handle

bool VmXml::FirstChild2() { return fwd(*this).status(&ClsXml::FirstChild2); }

// The forms ending in 2 return a status and create no handle, so there is nothing to delete. The
// forms without the 2 further down return a new VmXml.
bool VmXml::LastChild2() { return fwd(*this).status(&ClsXml::LastChild2); }

bool VmXml::NextSibling2() { return fwd(*this).status(&ClsXml::NextSibling2); }

bool VmXml::PreviousSibling2() { return fwd(*this).status(&ClsXml::PreviousSibling2); }

bool VmXml::GetParent2() { return fwd(*this).status(&ClsXml::GetParent2); }

bool VmXml::GetChild2(int index) { return fwd(*this).status(&ClsXml::GetChild2, index); }

bool VmXml::FindChild2(const char *path) { return fwd(*this).status(&ClsXml::FindChild2, path); }

bool VmXml::GetNthChildWithTag2(const char *tag, int n)
{
    return fwd(*this).status(&ClsXml::GetNthChildWithTag2, tag, n);
}

// Uses action and not status, because this method returns nothing to its caller.
void VmXml::GetRoot2() { fwd(*this).action(&ClsXml::GetRoot2); }

// =============================================================================================
// Navigation: new handles

VmXml *VmXml::GetSelf() { return fwd(*this).handleVia(&VmXml::wrapResult, &ClsXml::GetSelf); }

// handleVia calls the ClsXml method and gives its result to wrapResult. The caller receives a
// handle of its own that it must delete, or null when there was no result, so test it before use.
VmXml *VmXml::FirstChild() { return fwd(*this).handleVia(&VmXml::wrapResult, &ClsXml::FirstChild); }

VmXml *VmXml::LastChild() { return fwd(*this).handleVia(&VmXml::wrapResult, &ClsXml::LastChild); }

VmXml *VmXml::NextSibling() { return fwd(*this).handleVia(&VmXml::wrapResult, &ClsXml::NextSibling); }

VmXml *VmXml::PreviousSibling() { return fwd(*this).handleVia(&VmXml::wrapResult, &ClsXml::PreviousSibling); }

// Null must be expected here as well, since wrapResult makes no handle when the implementation
// returns no node.
VmXml *VmXml::GetParent() { return fwd(*this).handleVia(&VmXml::wrapResult, &ClsXml::GetParent); }

VmXml *VmXml::GetRoot() { return fwd(*this).handleVia(&VmXml::wrapResult, &ClsXml::GetRoot); }

// The index is passed on unchecked; any test of its range is left to the implementation.
VmXml *VmXml::GetChild(int index) { return fwd(*this).handleVia(&VmXml::wrapResult, &ClsXml::GetChild, index); }

VmXml *VmXml::FindChild(const char *path) { return fwd(*this).handleVia(&VmXml::wrapResult, &ClsXml::FindChild, path); }

// Both texts are converted by this handle's Utf8 flag, and the new handle takes over the same
// flag, so texts read from it come in the same encoding.
VmXml *VmXml::FindNextRecord(const char *path, const char *pattern)
{
    return fwd(*this).handleVia(&VmXml::wrapResult, &ClsXml::FindNextRecord, path, pattern);
}

VmXml *VmXml::GetChildExact(const char *tag, const char *content)
{
    return fwd(*this).handleVia(&VmXml::wrapResult, &ClsXml::GetChildExact, tag, content);
}

// The arguments go on in the order of the ClsXml method: path, attribute name, value. All three
// are plain text, so the compiler would not notice if two were swapped.
VmXml *VmXml::GetChildWithAttr(const char *path, const char *attrName, const char *attrValue)
{
    return fwd(*this).handleVia(&VmXml::wrapResult, &ClsXml::GetChildWithAttr, path, attrName, attrValue);
}

VmXml *VmXml::GetChildWithContent(const char *content)
{
    return fwd(*this).handleVia(&VmXml::wrapResult, &ClsXml::GetChildWithContent, content);
}

VmXml *VmXml::GetChildWithTag(const char *path)
{
    return fwd(*this).handleVia(&VmXml::wrapResult, &ClsXml::GetChildWithTag, path);
}

VmXml *VmXml::GetNthChildWithTag(const char *path, int n)
{
    return fwd(*this).handleVia(&VmXml::wrapResult, &ClsXml::GetNthChildWithTag, path, n);
}

// =============================================================================================
// Search. The handle to continue after is optional: null, or a handle without implementation
// object, starts at the beginning; otherwise its object is pinned for the call.

VmXml *VmXml::SearchAllForContent(VmXml *after, const char *pattern)
{
    return fwd(*this).handleVia(&VmXml::wrapResult, &ClsXml::SearchAllForContent, after, pattern);
}

// The returned handle is separate from `after`. A loop that passes each hit back in must delete
// the earlier handle itself, and only after the call that uses it.
VmXml *VmXml::SearchForAttribute(VmXml *after, const char *tag, const char *attrName, const char *pattern)
{
    return fwd(*this).handleVia(&VmXml::wrapResult, &ClsXml::SearchForAttribute, after, tag, attrName, pattern);
}

VmXml *VmXml::SearchForContent(VmXml *after, const char *tag, const char *pattern)
{
    return fwd(*this).handleVia(&VmXml::wrapResult, &ClsXml::SearchForContent, after, tag, pattern);
}

VmXml *VmXml::SearchForTag(VmXml *after, const char *tag)
{
    return fwd(*this).handleVia(&VmXml::wrapResult, &ClsXml::SearchForTag, after, tag);
}

// This form and the three below it return a status instead of a new handle, so a loop over many
// hits has no handles to delete.
bool VmXml::SearchAllForContent2(VmXml *after, const char *pattern)
{
    return fwd(*this).status(&ClsXml::SearchAllForContent2, after, pattern);
}

bool VmXml::SearchForAttribute2(VmXml *after, const char *tag, const char *attrName, const char *pattern)
{
    return fwd(*this).status(&ClsXml::SearchForAttribute2, after, tag, attrName, pattern);
}

bool VmXml::SearchForContent2(VmXml *after, const char *tag, const char *pattern)
{
    return fwd(*this).status(&ClsXml::SearchForContent2, after, tag, pattern);
}

// `after` is handed over as a VmXml, and the forwarding call takes the implementation object out
// of it, so no unwrapping is needed here.
bool VmXml::SearchForTag2(VmXml *after, const char *tag)
{
    return fwd(*this).status(&ClsXml::SearchForTag2, after, tag);
}
