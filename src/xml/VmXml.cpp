// VmXml: life of the handle, its call patterns, properties, loading and saving, navigation
// and search. Editing, sorting, queries, paths and content codings are in VmXmlEdit.cpp.
#include "xml/VmXml.h"

#include <new>

#include "api/ClsBase.h"
#include "api/VmString.h"
#include "foundation/XString.h"
#include "xml/ClsXml.h"

using velmora::_clsBaseHolder;
using velmora::ClsBase;
using velmora::ClsXml;
using velmora::XString;

// =============================================================================================
// Life

VmXml::VmXml()
{
    ClsXml *x = ClsXml::createNewCls();
    if (x)
        adoptImpl(static_cast<void *>(x), static_cast<ClsBase *>(x));
}

VmXml::VmXml(NoImpl) {}

// The base releases the implementation object's reference, then the ring.
VmXml::~VmXml() {}

VmXml::VmXml(const VmXml &) : VmMultiByteBase() {}

VmXml &VmXml::operator=(const VmXml &)
{
    return *this;
}

VmXml *VmXml::createNew()
{
    return new (std::nothrow) VmXml();
}

void VmXml::inject(void *impl)
{
    if (!impl || !isValidHandle())
        return;
    ClsXml *x = static_cast<ClsXml *>(impl);
    adoptImpl(static_cast<void *>(x), static_cast<ClsBase *>(x));
}

// =============================================================================================
// Call patterns

ClsXml *VmXml::xmlImpl() const
{
    if (!validBase())
        return nullptr;
    ClsXml *x = static_cast<ClsXml *>(m_impl);
    return x->checkXmlValidity() ? x : nullptr;
}

ClsXml *VmXml::beginXml()
{
    ClsXml *x = xmlImpl();
    if (x)
        x->put_LastMethodSuccess(false);
    return x;
}

ClsXml *VmXml::argImpl(VmXml *other)
{
    return other ? other->xmlImpl() : nullptr;
}

VmXml *VmXml::wrapResult(ClsXml *r)
{
    if (!r)
        return nullptr;
    VmXml *h = new (std::nothrow) VmXml(NoImpl());
    if (!h) {
        r->deleteSelf();
        return nullptr;
    }
    initResultHandle(*h, static_cast<void *>(r), static_cast<ClsBase *>(r));
    ClsXml *x = xmlImpl();
    if (x)
        x->put_LastMethodSuccess(true);
    return h;
}

const char *VmXml::ringText(bool ok, VmString *s)
{
    return (ok && s) ? rtnMbString(s) : nullptr;
}

// The lower-case forms: the method form answers null when the method fails, the property
// form always its text.
#define VMXML_RING_METHOD(call)                                                                \
    VmString *rs = nextResultString();                                                         \
    if (!rs)                                                                                   \
        return nullptr;                                                                        \
    return ringText(call, rs)

#define VMXML_RING_PROPERTY(getter)                                                            \
    VmString *rs = nextResultString();                                                         \
    if (!rs)                                                                                   \
        return nullptr;                                                                        \
    getter(*rs);                                                                               \
    return rtnMbString(rs)

// =============================================================================================
// Plain properties: a handle without a sound implementation object reads 0 or false and
// ignores writes.

bool VmXml::get_Cdata()
{
    ClsXml *x = xmlImpl();
    return x && x->get_Cdata();
}

void VmXml::put_Cdata(bool b)
{
    if (ClsXml *x = xmlImpl())
        x->put_Cdata(b);
}

int VmXml::get_ContentInt()
{
    ClsXml *x = xmlImpl();
    return x ? x->get_ContentInt() : 0;
}

void VmXml::put_ContentInt(int v)
{
    if (ClsXml *x = xmlImpl())
        x->put_ContentInt(v);
}

bool VmXml::get_EmitBom()
{
    ClsXml *x = xmlImpl();
    return x && x->get_EmitBom();
}

void VmXml::put_EmitBom(bool b)
{
    if (ClsXml *x = xmlImpl())
        x->put_EmitBom(b);
}

bool VmXml::get_EmitCompact()
{
    ClsXml *x = xmlImpl();
    return x && x->get_EmitCompact();
}

void VmXml::put_EmitCompact(bool b)
{
    if (ClsXml *x = xmlImpl())
        x->put_EmitCompact(b);
}

bool VmXml::get_EmitXmlDecl()
{
    ClsXml *x = xmlImpl();
    return x && x->get_EmitXmlDecl();
}

void VmXml::put_EmitXmlDecl(bool b)
{
    if (ClsXml *x = xmlImpl())
        x->put_EmitXmlDecl(b);
}

bool VmXml::get_Standalone()
{
    ClsXml *x = xmlImpl();
    return x && x->get_Standalone();
}

void VmXml::put_Standalone(bool b)
{
    if (ClsXml *x = xmlImpl())
        x->put_Standalone(b);
}

int VmXml::get_I()
{
    ClsXml *x = xmlImpl();
    return x ? x->get_I() : 0;
}

void VmXml::put_I(int v)
{
    if (ClsXml *x = xmlImpl())
        x->put_I(v);
}

int VmXml::get_J()
{
    ClsXml *x = xmlImpl();
    return x ? x->get_J() : 0;
}

void VmXml::put_J(int v)
{
    if (ClsXml *x = xmlImpl())
        x->put_J(v);
}

int VmXml::get_K()
{
    ClsXml *x = xmlImpl();
    return x ? x->get_K() : 0;
}

void VmXml::put_K(int v)
{
    if (ClsXml *x = xmlImpl())
        x->put_K(v);
}

bool VmXml::get_IsBase64()
{
    ClsXml *x = xmlImpl();
    return x && x->get_IsBase64();
}

int VmXml::get_NumAttributes()
{
    ClsXml *x = xmlImpl();
    return x ? x->get_NumAttributes() : 0;
}

int VmXml::get_NumChildren()
{
    ClsXml *x = xmlImpl();
    return x ? x->get_NumChildren() : 0;
}

int VmXml::get_TreeId()
{
    ClsXml *x = xmlImpl();
    return x ? x->get_TreeId() : 0;
}

bool VmXml::get_SortCaseInsensitive()
{
    ClsXml *x = xmlImpl();
    return x && x->get_SortCaseInsensitive();
}

void VmXml::put_SortCaseInsensitive(bool b)
{
    if (ClsXml *x = xmlImpl())
        x->put_SortCaseInsensitive(b);
}

// =============================================================================================
// Text properties: the getter fills the string only on a valid handle and a string with its
// text object; the setter converts by the Utf8 flag.

void VmXml::get_Content(VmString &out)
{
    ClsXml *x = xmlImpl();
    if (x && out.getImpl())
        x->get_Content(*out.getImpl());
}

const char *VmXml::content() { VMXML_RING_PROPERTY(get_Content); }

void VmXml::put_Content(const char *text)
{
    ClsXml *x = xmlImpl();
    if (!x)
        return;
    XString t;
    toXString(text, t);
    x->put_Content(t);
}

void VmXml::get_DocType(VmString &out)
{
    ClsXml *x = xmlImpl();
    if (x && out.getImpl())
        x->get_DocType(*out.getImpl());
}

const char *VmXml::docType() { VMXML_RING_PROPERTY(get_DocType); }

void VmXml::put_DocType(const char *text)
{
    ClsXml *x = xmlImpl();
    if (!x)
        return;
    XString t;
    toXString(text, t);
    x->put_DocType(t);
}

void VmXml::get_Encoding(VmString &out)
{
    ClsXml *x = xmlImpl();
    if (x && out.getImpl())
        x->get_Encoding(*out.getImpl());
}

const char *VmXml::encoding() { VMXML_RING_PROPERTY(get_Encoding); }

void VmXml::put_Encoding(const char *text)
{
    ClsXml *x = xmlImpl();
    if (!x)
        return;
    XString t;
    toXString(text, t);
    x->put_Encoding(t);
}

void VmXml::get_Tag(VmString &out)
{
    ClsXml *x = xmlImpl();
    if (x && out.getImpl())
        x->get_Tag(*out.getImpl());
}

const char *VmXml::tag() { VMXML_RING_PROPERTY(get_Tag); }

void VmXml::put_Tag(const char *text)
{
    ClsXml *x = xmlImpl();
    if (!x)
        return;
    XString t;
    toXString(text, t);
    x->put_Tag(t);
}

void VmXml::get_TagNsPrefix(VmString &out)
{
    ClsXml *x = xmlImpl();
    if (x && out.getImpl())
        x->get_TagNsPrefix(*out.getImpl());
}

const char *VmXml::tagNsPrefix() { VMXML_RING_PROPERTY(get_TagNsPrefix); }

void VmXml::put_TagNsPrefix(const char *text)
{
    ClsXml *x = xmlImpl();
    if (!x)
        return;
    XString t;
    toXString(text, t);
    x->put_TagNsPrefix(t);
}

void VmXml::get_TagUnprefixed(VmString &out)
{
    ClsXml *x = xmlImpl();
    if (x && out.getImpl())
        x->get_TagUnprefixed(*out.getImpl());
}

const char *VmXml::tagUnprefixed() { VMXML_RING_PROPERTY(get_TagUnprefixed); }

void VmXml::put_TagUnprefixed(const char *text)
{
    ClsXml *x = xmlImpl();
    if (!x)
        return;
    XString t;
    toXString(text, t);
    x->put_TagUnprefixed(t);
}

void VmXml::get_TagPath(VmString &out)
{
    ClsXml *x = xmlImpl();
    if (x && out.getImpl())
        x->get_TagPath(*out.getImpl());
}

const char *VmXml::tagPath() { VMXML_RING_PROPERTY(get_TagPath); }

// =============================================================================================
// Loading and saving

bool VmXml::LoadXml(const char *xml)
{
    ClsXml *x = beginXml();
    if (!x)
        return false;
    XString t;
    toXString(xml, t);
    return endCall(x->LoadXml(t));
}

bool VmXml::LoadXml2(const char *xml, bool autoTrim)
{
    ClsXml *x = beginXml();
    if (!x)
        return false;
    XString t;
    toXString(xml, t);
    return endCall(x->LoadXml2(t, autoTrim));
}

bool VmXml::LoadXmlFile(const char *path)
{
    ClsXml *x = beginXml();
    if (!x)
        return false;
    XString p;
    toXString(path, p);
    return endCall(x->LoadXmlFile(p));
}

bool VmXml::LoadXmlFile2(const char *path, bool autoTrim)
{
    ClsXml *x = beginXml();
    if (!x)
        return false;
    XString p;
    toXString(path, p);
    return endCall(x->LoadXmlFile2(p, autoTrim));
}

bool VmXml::SaveXml(const char *path)
{
    ClsXml *x = beginXml();
    if (!x)
        return false;
    XString p;
    toXString(path, p);
    return endCall(x->SaveXml(p));
}

bool VmXml::GetXml(VmString &out)
{
    ClsXml *x = beginXml();
    if (!x || !out.getImpl())
        return false;
    return endCall(x->GetXml(*out.getImpl()));
}

const char *VmXml::getXml() { VMXML_RING_METHOD(GetXml(*rs)); }
const char *VmXml::xml() { VMXML_RING_METHOD(GetXml(*rs)); }

bool VmXml::DecodeEntities(const char *text, VmString &out)
{
    ClsXml *x = beginXml();
    if (!x || !out.getImpl())
        return false;
    XString t;
    toXString(text, t);
    return endCall(x->DecodeEntities(t, *out.getImpl()));
}

const char *VmXml::decodeEntities(const char *text) { VMXML_RING_METHOD(DecodeEntities(text, *rs)); }

// =============================================================================================
// Navigation: moving this handle

bool VmXml::FirstChild2()
{
    ClsXml *x = beginXml();
    return x ? endCall(x->FirstChild2()) : false;
}

bool VmXml::LastChild2()
{
    ClsXml *x = beginXml();
    return x ? endCall(x->LastChild2()) : false;
}

bool VmXml::NextSibling2()
{
    ClsXml *x = beginXml();
    return x ? endCall(x->NextSibling2()) : false;
}

bool VmXml::PreviousSibling2()
{
    ClsXml *x = beginXml();
    return x ? endCall(x->PreviousSibling2()) : false;
}

bool VmXml::GetParent2()
{
    ClsXml *x = beginXml();
    return x ? endCall(x->GetParent2()) : false;
}

bool VmXml::GetChild2(int index)
{
    ClsXml *x = beginXml();
    return x ? endCall(x->GetChild2(index)) : false;
}

bool VmXml::FindChild2(const char *path)
{
    ClsXml *x = beginXml();
    if (!x)
        return false;
    XString p;
    toXString(path, p);
    return endCall(x->FindChild2(p));
}

bool VmXml::GetNthChildWithTag2(const char *tag, int n)
{
    ClsXml *x = beginXml();
    if (!x)
        return false;
    XString t;
    toXString(tag, t);
    return endCall(x->GetNthChildWithTag2(t, n));
}

void VmXml::GetRoot2()
{
    ClsXml *x = xmlImpl();
    if (!x)
        return;
    x->put_LastMethodSuccess(true);
    x->GetRoot2();
}

// =============================================================================================
// Navigation: new handles

VmXml *VmXml::GetSelf()
{
    ClsXml *x = beginXml();
    return x ? wrapResult(x->GetSelf()) : nullptr;
}

VmXml *VmXml::FirstChild()
{
    ClsXml *x = beginXml();
    return x ? wrapResult(x->FirstChild()) : nullptr;
}

VmXml *VmXml::LastChild()
{
    ClsXml *x = beginXml();
    return x ? wrapResult(x->LastChild()) : nullptr;
}

VmXml *VmXml::NextSibling()
{
    ClsXml *x = beginXml();
    return x ? wrapResult(x->NextSibling()) : nullptr;
}

VmXml *VmXml::PreviousSibling()
{
    ClsXml *x = beginXml();
    return x ? wrapResult(x->PreviousSibling()) : nullptr;
}

VmXml *VmXml::GetParent()
{
    ClsXml *x = beginXml();
    return x ? wrapResult(x->GetParent()) : nullptr;
}

VmXml *VmXml::GetRoot()
{
    ClsXml *x = beginXml();
    return x ? wrapResult(x->GetRoot()) : nullptr;
}

VmXml *VmXml::GetChild(int index)
{
    ClsXml *x = beginXml();
    return x ? wrapResult(x->GetChild(index)) : nullptr;
}

VmXml *VmXml::FindChild(const char *path)
{
    ClsXml *x = beginXml();
    if (!x)
        return nullptr;
    XString p;
    toXString(path, p);
    return wrapResult(x->FindChild(p));
}

VmXml *VmXml::FindNextRecord(const char *path, const char *pattern)
{
    ClsXml *x = beginXml();
    if (!x)
        return nullptr;
    XString p, pat;
    toXString(path, p);
    toXString(pattern, pat);
    return wrapResult(x->FindNextRecord(p, pat));
}

VmXml *VmXml::GetChildExact(const char *tag, const char *content)
{
    ClsXml *x = beginXml();
    if (!x)
        return nullptr;
    XString t, c;
    toXString(tag, t);
    toXString(content, c);
    return wrapResult(x->GetChildExact(t, c));
}

VmXml *VmXml::GetChildWithAttr(const char *path, const char *attrName, const char *attrValue)
{
    ClsXml *x = beginXml();
    if (!x)
        return nullptr;
    XString p, n, v;
    toXString(path, p);
    toXString(attrName, n);
    toXString(attrValue, v);
    return wrapResult(x->GetChildWithAttr(p, n, v));
}

VmXml *VmXml::GetChildWithContent(const char *content)
{
    ClsXml *x = beginXml();
    if (!x)
        return nullptr;
    XString c;
    toXString(content, c);
    return wrapResult(x->GetChildWithContent(c));
}

VmXml *VmXml::GetChildWithTag(const char *path)
{
    ClsXml *x = beginXml();
    if (!x)
        return nullptr;
    XString p;
    toXString(path, p);
    return wrapResult(x->GetChildWithTag(p));
}

VmXml *VmXml::GetNthChildWithTag(const char *path, int n)
{
    ClsXml *x = beginXml();
    if (!x)
        return nullptr;
    XString p;
    toXString(path, p);
    return wrapResult(x->GetNthChildWithTag(p, n));
}

// =============================================================================================
// Search. The handle to continue after is optional: null, or a handle without implementation
// object, starts at the beginning; otherwise its object is pinned for the call.

VmXml *VmXml::SearchAllForContent(VmXml *after, const char *pattern)
{
    ClsXml *x = beginXml();
    if (!x)
        return nullptr;
    ClsXml *a = argImpl(after);
    _clsBaseHolder hold;
    hold.holdReference(a);
    XString pat;
    toXString(pattern, pat);
    return wrapResult(x->SearchAllForContent(a, pat));
}

VmXml *VmXml::SearchForAttribute(VmXml *after, const char *tag, const char *attrName, const char *pattern)
{
    ClsXml *x = beginXml();
    if (!x)
        return nullptr;
    ClsXml *a = argImpl(after);
    _clsBaseHolder hold;
    hold.holdReference(a);
    XString t, n, pat;
    toXString(tag, t);
    toXString(attrName, n);
    toXString(pattern, pat);
    return wrapResult(x->SearchForAttribute(a, t, n, pat));
}

VmXml *VmXml::SearchForContent(VmXml *after, const char *tag, const char *pattern)
{
    ClsXml *x = beginXml();
    if (!x)
        return nullptr;
    ClsXml *a = argImpl(after);
    _clsBaseHolder hold;
    hold.holdReference(a);
    XString t, pat;
    toXString(tag, t);
    toXString(pattern, pat);
    return wrapResult(x->SearchForContent(a, t, pat));
}

VmXml *VmXml::SearchForTag(VmXml *after, const char *tag)
{
    ClsXml *x = beginXml();
    if (!x)
        return nullptr;
    ClsXml *a = argImpl(after);
    _clsBaseHolder hold;
    hold.holdReference(a);
    XString t;
    toXString(tag, t);
    return wrapResult(x->SearchForTag(a, t));
}

bool VmXml::SearchAllForContent2(VmXml *after, const char *pattern)
{
    ClsXml *x = beginXml();
    if (!x)
        return false;
    ClsXml *a = argImpl(after);
    _clsBaseHolder hold;
    hold.holdReference(a);
    XString pat;
    toXString(pattern, pat);
    return endCall(x->SearchAllForContent2(a, pat));
}

bool VmXml::SearchForAttribute2(VmXml *after, const char *tag, const char *attrName, const char *pattern)
{
    ClsXml *x = beginXml();
    if (!x)
        return false;
    ClsXml *a = argImpl(after);
    _clsBaseHolder hold;
    hold.holdReference(a);
    XString t, n, pat;
    toXString(tag, t);
    toXString(attrName, n);
    toXString(pattern, pat);
    return endCall(x->SearchForAttribute2(a, t, n, pat));
}

bool VmXml::SearchForContent2(VmXml *after, const char *tag, const char *pattern)
{
    ClsXml *x = beginXml();
    if (!x)
        return false;
    ClsXml *a = argImpl(after);
    _clsBaseHolder hold;
    hold.holdReference(a);
    XString t, pat;
    toXString(tag, t);
    toXString(pattern, pat);
    return endCall(x->SearchForContent2(a, t, pat));
}

bool VmXml::SearchForTag2(VmXml *after, const char *tag)
{
    ClsXml *x = beginXml();
    if (!x)
        return false;
    ClsXml *a = argImpl(after);
    _clsBaseHolder hold;
    hold.holdReference(a);
    XString t;
    toXString(tag, t);
    return endCall(x->SearchForTag2(a, t));
}
