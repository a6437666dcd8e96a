// VmXml: editing, sorting, queries, the path language and content codings. The call
// patterns (xmlImpl, beginXml, wrapResult, the ring) are in VmXml.cpp.
#include <new>
#include <stdint.h>

#include "api/ClsBase.h"
#include "api/VmByteData.h"
#include "api/VmString.h"
#include "foundation/DataBuffer.h"
#include "foundation/XString.h"
#include "xml/ClsXml.h"
#include "xml/VmXml.h"

using velmora::_clsBaseHolder;
using velmora::ClsXml;
using velmora::DataBuffer;
using velmora::XString;

#define VMXML_RING_METHOD(call)                                                                \
    VmString *rs = nextResultString();                                                         \
    if (!rs)                                                                                   \
        return nullptr;                                                                        \
    return ringText(call, rs)

// =============================================================================================
// Status methods on attributes and content

bool VmXml::AddAttribute(const char *name, const char *value)
{
    ClsXml *x = beginXml();
    if (!x)
        return false;
    XString n, v;
    toXString(name, n);
    toXString(value, v);
    return endCall(x->AddAttribute(n, v));
}

bool VmXml::AddAttributeInt(const char *name, int value)
{
    ClsXml *x = beginXml();
    if (!x)
        return false;
    XString n;
    toXString(name, n);
    return endCall(x->AddAttributeInt(n, value));
}

bool VmXml::AppendToContent(const char *text)
{
    ClsXml *x = beginXml();
    if (!x)
        return false;
    XString t;
    toXString(text, t);
    return endCall(x->AppendToContent(t));
}

bool VmXml::RemoveAllAttributes()
{
    ClsXml *x = beginXml();
    return x ? endCall(x->RemoveAllAttributes()) : false;
}

bool VmXml::RemoveAttribute(const char *name)
{
    ClsXml *x = beginXml();
    if (!x)
        return false;
    XString n;
    toXString(name, n);
    return endCall(x->RemoveAttribute(n));
}

bool VmXml::UpdateAttribute(const char *name, const char *value)
{
    ClsXml *x = beginXml();
    if (!x)
        return false;
    XString n, v;
    toXString(name, n);
    toXString(value, v);
    return endCall(x->UpdateAttribute(n, v));
}

bool VmXml::UpdateAttributeInt(const char *name, int value)
{
    ClsXml *x = beginXml();
    if (!x)
        return false;
    XString n;
    toXString(name, n);
    return endCall(x->UpdateAttributeInt(n, value));
}

// =============================================================================================
// Actions without result. A valid call leaves LastMethodSuccess true whatever the object did.
// Clear, AddToContent, RemoveAllChildren, RemoveChildByIndex, RemoveFromTree, SortByContent
// and SortByTag set it at once; the others set it false, convert their arguments, then true.

void VmXml::Clear()
{
    ClsXml *x = xmlImpl();
    if (!x)
        return;
    x->put_LastMethodSuccess(true);
    x->Clear();
}

void VmXml::AddToContent(int amount)
{
    ClsXml *x = xmlImpl();
    if (!x)
        return;
    x->put_LastMethodSuccess(true);
    x->AddToContent(amount);
}

void VmXml::RemoveAllChildren()
{
    ClsXml *x = xmlImpl();
    if (!x)
        return;
    x->put_LastMethodSuccess(true);
    x->RemoveAllChildren();
}

void VmXml::RemoveChildByIndex(int index)
{
    ClsXml *x = xmlImpl();
    if (!x)
        return;
    x->put_LastMethodSuccess(true);
    x->RemoveChildByIndex(index);
}

void VmXml::RemoveFromTree()
{
    ClsXml *x = xmlImpl();
    if (!x)
        return;
    x->put_LastMethodSuccess(true);
    x->RemoveFromTree();
}

void VmXml::SortByContent(bool ascending)
{
    ClsXml *x = xmlImpl();
    if (!x)
        return;
    x->put_LastMethodSuccess(true);
    x->SortByContent(ascending);
}

void VmXml::SortByTag(bool ascending)
{
    ClsXml *x = xmlImpl();
    if (!x)
        return;
    x->put_LastMethodSuccess(true);
    x->SortByTag(ascending);
}

void VmXml::AddOrUpdateAttribute(const char *name, const char *value)
{
    ClsXml *x = beginXml();
    if (!x)
        return;
    XString n, v;
    toXString(name, n);
    toXString(value, v);
    x->put_LastMethodSuccess(true);
    x->AddOrUpdateAttribute(n, v);
}

void VmXml::AddOrUpdateAttributeI(const char *name, int value)
{
    ClsXml *x = beginXml();
    if (!x)
        return;
    XString n;
    toXString(name, n);
    x->put_LastMethodSuccess(true);
    x->AddOrUpdateAttributeI(n, value);
}

void VmXml::AddStyleSheet(const char *text)
{
    ClsXml *x = beginXml();
    if (!x)
        return;
    XString t;
    toXString(text, t);
    x->put_LastMethodSuccess(true);
    x->AddStyleSheet(t);
}

void VmXml::AddToAttribute(const char *name, int amount)
{
    ClsXml *x = beginXml();
    if (!x)
        return;
    XString n;
    toXString(name, n);
    x->put_LastMethodSuccess(true);
    x->AddToAttribute(n, amount);
}

void VmXml::AddToChildContent(const char *tag, int amount)
{
    ClsXml *x = beginXml();
    if (!x)
        return;
    XString t;
    toXString(tag, t);
    x->put_LastMethodSuccess(true);
    x->AddToChildContent(t, amount);
}

void VmXml::NewChild2(const char *tag, const char *content)
{
    ClsXml *x = beginXml();
    if (!x)
        return;
    XString t, c;
    toXString(tag, t);
    toXString(content, c);
    x->put_LastMethodSuccess(true);
    x->NewChild2(t, c);
}

void VmXml::NewChildInt2(const char *tag, int value)
{
    ClsXml *x = beginXml();
    if (!x)
        return;
    XString t;
    toXString(tag, t);
    x->put_LastMethodSuccess(true);
    x->NewChildInt2(t, value);
}

void VmXml::RemoveChild(const char *path)
{
    ClsXml *x = beginXml();
    if (!x)
        return;
    XString p;
    toXString(path, p);
    x->put_LastMethodSuccess(true);
    x->RemoveChild(p);
}

void VmXml::RemoveChildWithContent(const char *content)
{
    ClsXml *x = beginXml();
    if (!x)
        return;
    XString c;
    toXString(content, c);
    x->put_LastMethodSuccess(true);
    x->RemoveChildWithContent(c);
}

void VmXml::Scrub(const char *directives)
{
    ClsXml *x = beginXml();
    if (!x)
        return;
    XString d;
    toXString(directives, d);
    x->put_LastMethodSuccess(true);
    x->Scrub(d);
}

void VmXml::UpdateChildContent(const char *path, const char *content)
{
    ClsXml *x = beginXml();
    if (!x)
        return;
    XString p, c;
    toXString(path, p);
    toXString(content, c);
    x->put_LastMethodSuccess(true);
    x->UpdateChildContent(p, c);
}

void VmXml::UpdateChildContentInt(const char *path, int value)
{
    ClsXml *x = beginXml();
    if (!x)
        return;
    XString p;
    toXString(path, p);
    x->put_LastMethodSuccess(true);
    x->UpdateChildContentInt(p, value);
}

void VmXml::SortByAttribute(const char *attrName, bool ascending)
{
    ClsXml *x = beginXml();
    if (!x)
        return;
    XString a;
    toXString(attrName, a);
    x->put_LastMethodSuccess(true);
    x->SortByAttribute(a, ascending);
}

void VmXml::SortByAttributeInt(const char *attrName, bool descending)
{
    ClsXml *x = beginXml();
    if (!x)
        return;
    XString a;
    toXString(attrName, a);
    x->put_LastMethodSuccess(true);
    x->SortByAttributeInt(a, descending);
}

void VmXml::SortRecordsByAttribute(const char *sortTag, const char *attrName, bool ascending)
{
    ClsXml *x = beginXml();
    if (!x)
        return;
    XString t, a;
    toXString(sortTag, t);
    toXString(attrName, a);
    x->put_LastMethodSuccess(true);
    x->SortRecordsByAttribute(t, a, ascending);
}

void VmXml::SortRecordsByContent(const char *sortTag, bool ascending)
{
    ClsXml *x = beginXml();
    if (!x)
        return;
    XString t;
    toXString(sortTag, t);
    x->put_LastMethodSuccess(true);
    x->SortRecordsByContent(t, ascending);
}

void VmXml::SortRecordsByContentInt(const char *sortTag, bool ascending)
{
    ClsXml *x = beginXml();
    if (!x)
        return;
    XString t;
    toXString(sortTag, t);
    x->put_LastMethodSuccess(true);
    x->SortRecordsByContentInt(t, ascending);
}

// Actions with an object argument: an argument without implementation object leaves
// LastMethodSuccess false and nothing is called.

void VmXml::Copy(VmXml &other)
{
    ClsXml *x = beginXml();
    ClsXml *o = argImpl(&other);
    if (!x || !o)
        return;
    _clsBaseHolder hold;
    hold.holdReference(o);
    x->put_LastMethodSuccess(true);
    x->Copy(*o);
}

void VmXml::CopyRef(VmXml &other)
{
    ClsXml *x = beginXml();
    ClsXml *o = argImpl(&other);
    if (!x || !o)
        return;
    _clsBaseHolder hold;
    hold.holdReference(o);
    x->put_LastMethodSuccess(true);
    x->CopyRef(*o);
}

void VmXml::InsertChildTreeAfter(int index, VmXml &other)
{
    ClsXml *x = beginXml();
    ClsXml *o = argImpl(&other);
    if (!x || !o)
        return;
    _clsBaseHolder hold;
    hold.holdReference(o);
    x->put_LastMethodSuccess(true);
    x->InsertChildTreeAfter(index, *o);
}

void VmXml::InsertChildTreeBefore(int index, VmXml &other)
{
    ClsXml *x = beginXml();
    ClsXml *o = argImpl(&other);
    if (!x || !o)
        return;
    _clsBaseHolder hold;
    hold.holdReference(o);
    x->put_LastMethodSuccess(true);
    x->InsertChildTreeBefore(index, *o);
}

// Status methods with an object argument.

bool VmXml::AddChildTree(VmXml &other)
{
    ClsXml *x = beginXml();
    if (!x)
        return false;
    ClsXml *o = argImpl(&other);
    if (!o)
        return false;
    _clsBaseHolder hold;
    hold.holdReference(o);
    return endCall(x->AddChildTree(*o));
}

bool VmXml::SwapNode(VmXml &other)
{
    ClsXml *x = beginXml();
    if (!x)
        return false;
    ClsXml *o = argImpl(&other);
    if (!o)
        return false;
    _clsBaseHolder hold;
    hold.holdReference(o);
    return endCall(x->SwapNode(*o));
}

bool VmXml::SwapTree(VmXml &other)
{
    ClsXml *x = beginXml();
    if (!x)
        return false;
    ClsXml *o = argImpl(&other);
    if (!o)
        return false;
    _clsBaseHolder hold;
    hold.holdReference(o);
    return endCall(x->SwapTree(*o));
}

// =============================================================================================
// Counting readers of editing (default -1)

int VmXml::PruneAttribute(const char *name)
{
    ClsXml *x = xmlImpl();
    if (!x)
        return -1;
    XString n;
    toXString(name, n);
    return x->PruneAttribute(n);
}

int VmXml::PruneTag(const char *tag)
{
    ClsXml *x = xmlImpl();
    if (!x)
        return -1;
    XString t;
    toXString(tag, t);
    return x->PruneTag(t);
}

int VmXml::RemoveStyleSheet(const char *attrName, const char *attrValue)
{
    ClsXml *x = xmlImpl();
    if (!x)
        return -1;
    XString n, v;
    toXString(attrName, n);
    toXString(attrValue, v);
    return x->RemoveStyleSheet(n, v);
}

// =============================================================================================
// Editing methods that return a handle

VmXml *VmXml::ExtractChildByIndex(int index)
{
    ClsXml *x = beginXml();
    return x ? wrapResult(x->ExtractChildByIndex(index)) : nullptr;
}

VmXml *VmXml::ExtractChildByName(const char *path, const char *attrName, const char *attrValue)
{
    ClsXml *x = beginXml();
    if (!x)
        return nullptr;
    XString p, n, v;
    toXString(path, p);
    toXString(attrName, n);
    toXString(attrValue, v);
    return wrapResult(x->ExtractChildByName(p, n, v));
}

VmXml *VmXml::FindOrAddNewChild(const char *path)
{
    ClsXml *x = beginXml();
    if (!x)
        return nullptr;
    XString p;
    toXString(path, p);
    return wrapResult(x->FindOrAddNewChild(p));
}

VmXml *VmXml::NewChild(const char *tag, const char *content)
{
    ClsXml *x = beginXml();
    if (!x)
        return nullptr;
    XString t, c;
    toXString(tag, t);
    toXString(content, c);
    return wrapResult(x->NewChild(t, c));
}

VmXml *VmXml::NewChildAfter(int index, const char *tag, const char *content)
{
    ClsXml *x = beginXml();
    if (!x)
        return nullptr;
    XString t, c;
    toXString(tag, t);
    toXString(content, c);
    return wrapResult(x->NewChildAfter(index, t, c));
}

VmXml *VmXml::NewChildBefore(int index, const char *tag, const char *content)
{
    ClsXml *x = beginXml();
    if (!x)
        return nullptr;
    XString t, c;
    toXString(tag, t);
    toXString(content, c);
    return wrapResult(x->NewChildBefore(index, t, c));
}

// =============================================================================================
// Readers: LastMethodSuccess untouched; false or -1 on a handle that is not valid.

bool VmXml::HasAttribute(const char *name)
{
    ClsXml *x = xmlImpl();
    if (!x)
        return false;
    XString n;
    toXString(name, n);
    return x->HasAttribute(n);
}

bool VmXml::HasAttrWithValue(const char *name, const char *value)
{
    ClsXml *x = xmlImpl();
    if (!x)
        return false;
    XString n, v;
    toXString(name, n);
    toXString(value, v);
    return x->HasAttrWithValue(n, v);
}

bool VmXml::HasChildWithContent(const char *content)
{
    ClsXml *x = xmlImpl();
    if (!x)
        return false;
    XString c;
    toXString(content, c);
    return x->HasChildWithContent(c);
}

bool VmXml::HasChildWithTag(const char *path)
{
    ClsXml *x = xmlImpl();
    if (!x)
        return false;
    XString p;
    toXString(path, p);
    return x->HasChildWithTag(p);
}

bool VmXml::HasChildWithTagAndContent(const char *path, const char *content)
{
    ClsXml *x = xmlImpl();
    if (!x)
        return false;
    XString p, c;
    toXString(path, p);
    toXString(content, c);
    return x->HasChildWithTagAndContent(p, c);
}

bool VmXml::ContentMatches(const char *pattern, bool caseSensitive)
{
    ClsXml *x = xmlImpl();
    if (!x)
        return false;
    XString p;
    toXString(pattern, p);
    return x->ContentMatches(p, caseSensitive);
}

bool VmXml::ChildContentMatches(const char *path, const char *pattern, bool caseSensitive)
{
    ClsXml *x = xmlImpl();
    if (!x)
        return false;
    XString p, pat;
    toXString(path, p);
    toXString(pattern, pat);
    return x->ChildContentMatches(p, pat, caseSensitive);
}

bool VmXml::TagEquals(const char *tag)
{
    ClsXml *x = xmlImpl();
    if (!x)
        return false;
    XString t;
    toXString(tag, t);
    return x->TagEquals(t);
}

bool VmXml::TagNsEquals(const char *prefix)
{
    ClsXml *x = xmlImpl();
    if (!x)
        return false;
    XString p;
    toXString(prefix, p);
    return x->TagNsEquals(p);
}

bool VmXml::TagUnpEquals(const char *name)
{
    ClsXml *x = xmlImpl();
    if (!x)
        return false;
    XString n;
    toXString(name, n);
    return x->TagUnpEquals(n);
}

bool VmXml::GetChildBoolValue(const char *path)
{
    ClsXml *x = xmlImpl();
    if (!x)
        return false;
    XString p;
    toXString(path, p);
    return x->GetChildBoolValue(p);
}

int VmXml::GetAttributeValueInt(int index)
{
    ClsXml *x = xmlImpl();
    return x ? x->GetAttributeValueInt(index) : -1;
}

int VmXml::GetAttrValueInt(const char *name)
{
    ClsXml *x = xmlImpl();
    if (!x)
        return -1;
    XString n;
    toXString(name, n);
    return x->GetAttrValueInt(n);
}

int VmXml::NumChildrenHavingTag(const char *path)
{
    ClsXml *x = xmlImpl();
    if (!x)
        return -1;
    XString p;
    toXString(path, p);
    return x->NumChildrenHavingTag(p);
}

int VmXml::TagIndex(const char *path)
{
    ClsXml *x = xmlImpl();
    if (!x)
        return -1;
    XString p;
    toXString(path, p);
    return x->TagIndex(p);
}

int VmXml::GetChildIntValue(const char *path)
{
    ClsXml *x = xmlImpl();
    if (!x)
        return -1;
    XString p;
    toXString(path, p);
    return x->GetChildIntValue(p);
}

// =============================================================================================
// Output strings: as the status methods; false without a call when the string has no text.

bool VmXml::GetAttributeName(int index, VmString &out)
{
    ClsXml *x = beginXml();
    if (!x || !out.getImpl())
        return false;
    return endCall(x->GetAttributeName(index, *out.getImpl()));
}

const char *VmXml::getAttributeName(int index) { VMXML_RING_METHOD(GetAttributeName(index, *rs)); }
const char *VmXml::attributeName(int index) { VMXML_RING_METHOD(GetAttributeName(index, *rs)); }

bool VmXml::GetAttributeValue(int index, VmString &out)
{
    ClsXml *x = beginXml();
    if (!x || !out.getImpl())
        return false;
    return endCall(x->GetAttributeValue(index, *out.getImpl()));
}

const char *VmXml::getAttributeValue(int index) { VMXML_RING_METHOD(GetAttributeValue(index, *rs)); }
const char *VmXml::attributeValue(int index) { VMXML_RING_METHOD(GetAttributeValue(index, *rs)); }

bool VmXml::GetAttrValue(const char *name, VmString &out)
{
    ClsXml *x = beginXml();
    if (!x || !out.getImpl())
        return false;
    XString n;
    toXString(name, n);
    return endCall(x->GetAttrValue(n, *out.getImpl()));
}

const char *VmXml::getAttrValue(const char *name) { VMXML_RING_METHOD(GetAttrValue(name, *rs)); }
const char *VmXml::attrValue(const char *name) { VMXML_RING_METHOD(GetAttrValue(name, *rs)); }

bool VmXml::GetChildAttrValue(const char *path, const char *attrName, VmString &out)
{
    ClsXml *x = beginXml();
    if (!x || !out.getImpl())
        return false;
    XString p, n;
    toXString(path, p);
    toXString(attrName, n);
    return endCall(x->GetChildAttrValue(p, n, *out.getImpl()));
}

const char *VmXml::getChildAttrValue(const char *path, const char *attrName)
{
    VMXML_RING_METHOD(GetChildAttrValue(path, attrName, *rs));
}

const char *VmXml::childAttrValue(const char *path, const char *attrName)
{
    VMXML_RING_METHOD(GetChildAttrValue(path, attrName, *rs));
}

bool VmXml::GetChildContent(const char *path, VmString &out)
{
    ClsXml *x = beginXml();
    if (!x || !out.getImpl())
        return false;
    XString p;
    toXString(path, p);
    return endCall(x->GetChildContent(p, *out.getImpl()));
}

const char *VmXml::getChildContent(const char *path) { VMXML_RING_METHOD(GetChildContent(path, *rs)); }
const char *VmXml::childContent(const char *path) { VMXML_RING_METHOD(GetChildContent(path, *rs)); }

bool VmXml::GetChildContentByIndex(int index, VmString &out)
{
    ClsXml *x = beginXml();
    if (!x || !out.getImpl())
        return false;
    return endCall(x->GetChildContentByIndex(index, *out.getImpl()));
}

const char *VmXml::getChildContentByIndex(int index) { VMXML_RING_METHOD(GetChildContentByIndex(index, *rs)); }
const char *VmXml::childContentByIndex(int index) { VMXML_RING_METHOD(GetChildContentByIndex(index, *rs)); }

bool VmXml::GetChildTag(int index, VmString &out)
{
    ClsXml *x = beginXml();
    if (!x || !out.getImpl())
        return false;
    return endCall(x->GetChildTag(index, *out.getImpl()));
}

const char *VmXml::getChildTag(int index) { VMXML_RING_METHOD(GetChildTag(index, *rs)); }
const char *VmXml::childTag(int index) { VMXML_RING_METHOD(GetChildTag(index, *rs)); }

bool VmXml::GetChildTagByIndex(int index, VmString &out)
{
    ClsXml *x = beginXml();
    if (!x || !out.getImpl())
        return false;
    return endCall(x->GetChildTagByIndex(index, *out.getImpl()));
}

const char *VmXml::getChildTagByIndex(int index) { VMXML_RING_METHOD(GetChildTagByIndex(index, *rs)); }
const char *VmXml::childTagByIndex(int index) { VMXML_RING_METHOD(GetChildTagByIndex(index, *rs)); }

bool VmXml::AccumulateTagContent(const char *tag, const char *skipTags, VmString &out)
{
    ClsXml *x = beginXml();
    if (!x || !out.getImpl())
        return false;
    XString t, s;
    toXString(tag, t);
    toXString(skipTags, s);
    return endCall(x->AccumulateTagContent(t, s, *out.getImpl()));
}

const char *VmXml::accumulateTagContent(const char *tag, const char *skipTags)
{
    VMXML_RING_METHOD(AccumulateTagContent(tag, skipTags, *rs));
}

bool VmXml::TagContent(const char *tag, VmString &out)
{
    ClsXml *x = beginXml();
    if (!x || !out.getImpl())
        return false;
    XString t;
    toXString(tag, t);
    return endCall(x->TagContent(t, *out.getImpl()));
}

const char *VmXml::tagContent(const char *tag) { VMXML_RING_METHOD(TagContent(tag, *rs)); }

// =============================================================================================
// Path language

bool VmXml::VelmoraPath(const char *path, VmString &out)
{
    ClsXml *x = beginXml();
    if (!x || !out.getImpl())
        return false;
    XString p;
    toXString(path, p);
    return endCall(x->VelmoraPath(p, *out.getImpl()));
}

const char *VmXml::velmoraPath(const char *path) { VMXML_RING_METHOD(VelmoraPath(path, *rs)); }

bool VmXml::UpdateAt(const char *path, bool autoCreate, const char *content)
{
    ClsXml *x = xmlImpl();
    if (!x)
        return false;
    XString p, c;
    toXString(path, p);
    toXString(content, c);
    return x->UpdateAt(p, autoCreate, c);
}

bool VmXml::UpdateAttrAt(const char *path, bool autoCreate, const char *attrName, const char *attrValue)
{
    ClsXml *x = xmlImpl();
    if (!x)
        return false;
    XString p, n, v;
    toXString(path, p);
    toXString(attrName, n);
    toXString(attrValue, v);
    return x->UpdateAttrAt(p, autoCreate, n, v);
}

int VmXml::NumChildrenAt(const char *path)
{
    ClsXml *x = xmlImpl();
    if (!x)
        return -1;
    XString p;
    toXString(path, p);
    return x->NumChildrenAt(p);
}

// =============================================================================================
// Encoded and binary content. A VmByteData without its buffer gives false without a call.

bool VmXml::QEncodeContent(const char *charset, VmByteData &data)
{
    ClsXml *x = beginXml();
    if (!x || !data.getImpl())
        return false;
    XString c;
    toXString(charset, c);
    return endCall(x->QEncodeContent(c, *data.getImpl()));
}

bool VmXml::BEncodeContent(const char *charset, VmByteData &data)
{
    ClsXml *x = beginXml();
    if (!x || !data.getImpl())
        return false;
    XString c;
    toXString(charset, c);
    return endCall(x->BEncodeContent(c, *data.getImpl()));
}

bool VmXml::DecodeContent(VmByteData &out)
{
    ClsXml *x = beginXml();
    if (!x || !out.getImpl())
        return false;
    return endCall(x->DecodeContent(*out.getImpl()));
}

bool VmXml::EncryptContent(const char *password)
{
    ClsXml *x = beginXml();
    if (!x)
        return false;
    XString p;
    toXString(password, p);
    return endCall(x->EncryptContent(p));
}

bool VmXml::DecryptContent(const char *password)
{
    ClsXml *x = beginXml();
    if (!x)
        return false;
    XString p;
    toXString(password, p);
    return endCall(x->DecryptContent(p));
}

bool VmXml::SetBinaryContent(VmByteData &data, bool zip, bool encrypt, const char *password)
{
    ClsXml *x = beginXml();
    if (!x || !data.getImpl())
        return false;
    XString p;
    toXString(password, p);
    return endCall(x->SetBinaryContent(*data.getImpl(), zip, encrypt, p));
}

bool VmXml::SetBinaryContent2(const void *data, unsigned long numBytes, bool zip, bool encrypt,
                              const char *password)
{
    ClsXml *x = xmlImpl();
    if (!x)
        return false;
    // The count is a 32-bit one: a larger count is refused rather than cut short.
    if (numBytes > 0xFFFFFFFFul || (!data && numBytes != 0))
        return false;
    DataBuffer borrowed;
    if (numBytes != 0)
        borrowed.borrowData(const_cast<void *>(data), (unsigned)numBytes);
    XString p;
    toXString(password, p);
    return x->SetBinaryContent2(borrowed, zip, encrypt, p);
}

bool VmXml::SetBinaryContentFromFile(const char *path, bool zip, bool encrypt, const char *password)
{
    ClsXml *x = beginXml();
    if (!x)
        return false;
    XString f, p;
    toXString(path, f);
    toXString(password, p);
    return endCall(x->SetBinaryContentFromFile(f, zip, encrypt, p));
}

bool VmXml::GetBinaryContent(bool unzip, bool decrypt, const char *password, VmByteData &out)
{
    ClsXml *x = beginXml();
    if (!x || !out.getImpl())
        return false;
    XString p;
    toXString(password, p);
    return endCall(x->GetBinaryContent(unzip, decrypt, p, *out.getImpl()));
}

bool VmXml::SaveBinaryContent(const char *path, bool unzip, bool decrypt, const char *password)
{
    ClsXml *x = beginXml();
    if (!x)
        return false;
    XString f, p;
    toXString(path, f);
    toXString(password, p);
    return endCall(x->SaveBinaryContent(f, unzip, decrypt, p));
}

bool VmXml::ZipContent()
{
    ClsXml *x = beginXml();
    return x ? endCall(x->ZipContent()) : false;
}

bool VmXml::UnzipContent()
{
    ClsXml *x = beginXml();
    return x ? endCall(x->UnzipContent()) : false;
}

bool VmXml::ZipTree()
{
    ClsXml *x = beginXml();
    return x ? endCall(x->ZipTree()) : false;
}

bool VmXml::UnzipTree()
{
    ClsXml *x = beginXml();
    return x ? endCall(x->UnzipTree()) : false;
}
