// VmXml: editing, sorting, queries, the path language and content codings. The call
// patterns are those of api/HandleCall.h (VmXmlCall.h); wrapResult is in VmXml.cpp.
#include <new>
#include <stdint.h>

#include "api/VmByteData.h"
#include "api/VmString.h"
#include "foundation/DataBuffer.h"
#include "foundation/XString.h"
#include "xml/ClsXml.h"
#include "xml/VmXmlCall.h"

using velmora::ClsXml;
using velmora::DataBuffer;
using velmora::fwd;
using velmora::XString;

namespace {

// The count is a 32-bit one: a larger count is refused rather than cut short.
bool setBinaryContent2(ClsXml &x, const void *data, unsigned long numBytes, bool zip, bool encrypt, XString &password)
{
    if (numBytes > 0xFFFFFFFFul || (!data && numBytes != 0))
        return false;
    DataBuffer borrowed;
    if (numBytes != 0)
        borrowed.borrowData(const_cast<void *>(data), (unsigned)numBytes);
    return x.SetBinaryContent2(borrowed, zip, encrypt, password);
}

} // namespace

// =============================================================================================
// Status methods on attributes and content

bool VmXml::AddAttribute(const char *name, const char *value)
{
    return fwd(*this).status(&ClsXml::AddAttribute, name, value);
}

bool VmXml::AddAttributeInt(const char *name, int value)
{
    return fwd(*this).status(&ClsXml::AddAttributeInt, name, value);
}

bool VmXml::AppendToContent(const char *text) { return fwd(*this).status(&ClsXml::AppendToContent, text); }

bool VmXml::RemoveAllAttributes() { return fwd(*this).status(&ClsXml::RemoveAllAttributes); }

bool VmXml::RemoveAttribute(const char *name) { return fwd(*this).status(&ClsXml::RemoveAttribute, name); }

bool VmXml::UpdateAttribute(const char *name, const char *value)
{
    return fwd(*this).status(&ClsXml::UpdateAttribute, name, value);
}

bool VmXml::UpdateAttributeInt(const char *name, int value)
{
    return fwd(*this).status(&ClsXml::UpdateAttributeInt, name, value);
}

// =============================================================================================
// Actions without result. A valid call leaves LastMethodSuccess true whatever the object did.
// Clear, AddToContent, RemoveAllChildren, RemoveChildByIndex, RemoveFromTree, SortByContent
// and SortByTag set it at once; the others set it false, convert their arguments, then true.

void VmXml::Clear() { fwd(*this).action(&ClsXml::Clear); }

void VmXml::AddToContent(int amount) { fwd(*this).action(&ClsXml::AddToContent, amount); }

void VmXml::RemoveAllChildren() { fwd(*this).action(&ClsXml::RemoveAllChildren); }

void VmXml::RemoveChildByIndex(int index) { fwd(*this).action(&ClsXml::RemoveChildByIndex, index); }

void VmXml::RemoveFromTree() { fwd(*this).action(&ClsXml::RemoveFromTree); }

void VmXml::SortByContent(bool ascending) { fwd(*this).action(&ClsXml::SortByContent, ascending); }

void VmXml::SortByTag(bool ascending) { fwd(*this).action(&ClsXml::SortByTag, ascending); }

void VmXml::AddOrUpdateAttribute(const char *name, const char *value)
{
    fwd(*this).action(&ClsXml::AddOrUpdateAttribute, name, value);
}

void VmXml::AddOrUpdateAttributeI(const char *name, int value)
{
    fwd(*this).action(&ClsXml::AddOrUpdateAttributeI, name, value);
}

void VmXml::AddStyleSheet(const char *text) { fwd(*this).action(&ClsXml::AddStyleSheet, text); }

void VmXml::AddToAttribute(const char *name, int amount) { fwd(*this).action(&ClsXml::AddToAttribute, name, amount); }

void VmXml::AddToChildContent(const char *tag, int amount)
{
    fwd(*this).action(&ClsXml::AddToChildContent, tag, amount);
}

void VmXml::NewChild2(const char *tag, const char *content) { fwd(*this).action(&ClsXml::NewChild2, tag, content); }

void VmXml::NewChildInt2(const char *tag, int value) { fwd(*this).action(&ClsXml::NewChildInt2, tag, value); }

void VmXml::RemoveChild(const char *path) { fwd(*this).action(&ClsXml::RemoveChild, path); }

void VmXml::RemoveChildWithContent(const char *content) { fwd(*this).action(&ClsXml::RemoveChildWithContent, content); }

void VmXml::Scrub(const char *directives) { fwd(*this).action(&ClsXml::Scrub, directives); }

void VmXml::UpdateChildContent(const char *path, const char *content)
{
    fwd(*this).action(&ClsXml::UpdateChildContent, path, content);
}

void VmXml::UpdateChildContentInt(const char *path, int value)
{
    fwd(*this).action(&ClsXml::UpdateChildContentInt, path, value);
}

void VmXml::SortByAttribute(const char *attrName, bool ascending)
{
    fwd(*this).action(&ClsXml::SortByAttribute, attrName, ascending);
}

void VmXml::SortByAttributeInt(const char *attrName, bool descending)
{
    fwd(*this).action(&ClsXml::SortByAttributeInt, attrName, descending);
}

void VmXml::SortRecordsByAttribute(const char *sortTag, const char *attrName, bool ascending)
{
    fwd(*this).action(&ClsXml::SortRecordsByAttribute, sortTag, attrName, ascending);
}

void VmXml::SortRecordsByContent(const char *sortTag, bool ascending)
{
    fwd(*this).action(&ClsXml::SortRecordsByContent, sortTag, ascending);
}

void VmXml::SortRecordsByContentInt(const char *sortTag, bool ascending)
{
    fwd(*this).action(&ClsXml::SortRecordsByContentInt, sortTag, ascending);
}

// Actions with an object argument: an argument without implementation object leaves
// LastMethodSuccess false and nothing is called.

void VmXml::Copy(VmXml &other) { fwd(*this).action(&ClsXml::Copy, other); }

void VmXml::CopyRef(VmXml &other) { fwd(*this).action(&ClsXml::CopyRef, other); }

void VmXml::InsertChildTreeAfter(int index, VmXml &other)
{
    fwd(*this).action(&ClsXml::InsertChildTreeAfter, index, other);
}

void VmXml::InsertChildTreeBefore(int index, VmXml &other)
{
    fwd(*this).action(&ClsXml::InsertChildTreeBefore, index, other);
}

// Status methods with an object argument.

bool VmXml::AddChildTree(VmXml &other) { return fwd(*this).status(&ClsXml::AddChildTree, other); }

bool VmXml::SwapNode(VmXml &other) { return fwd(*this).status(&ClsXml::SwapNode, other); }

bool VmXml::SwapTree(VmXml &other) { return fwd(*this).status(&ClsXml::SwapTree, other); }

// =============================================================================================
// Counting readers of editing (default -1)

int VmXml::PruneAttribute(const char *name) { return fwd(*this).read(-1, &ClsXml::PruneAttribute, name); }

int VmXml::PruneTag(const char *tag) { return fwd(*this).read(-1, &ClsXml::PruneTag, tag); }

int VmXml::RemoveStyleSheet(const char *attrName, const char *attrValue)
{
    return fwd(*this).read(-1, &ClsXml::RemoveStyleSheet, attrName, attrValue);
}

// =============================================================================================
// Editing methods that return a handle

VmXml *VmXml::ExtractChildByIndex(int index)
{
    return fwd(*this).handleVia(&VmXml::wrapResult, &ClsXml::ExtractChildByIndex, index);
}

VmXml *VmXml::ExtractChildByName(const char *path, const char *attrName, const char *attrValue)
{
    return fwd(*this).handleVia(&VmXml::wrapResult, &ClsXml::ExtractChildByName, path, attrName, attrValue);
}

VmXml *VmXml::FindOrAddNewChild(const char *path)
{
    return fwd(*this).handleVia(&VmXml::wrapResult, &ClsXml::FindOrAddNewChild, path);
}

VmXml *VmXml::NewChild(const char *tag, const char *content)
{
    return fwd(*this).handleVia(&VmXml::wrapResult, &ClsXml::NewChild, tag, content);
}

VmXml *VmXml::NewChildAfter(int index, const char *tag, const char *content)
{
    return fwd(*this).handleVia(&VmXml::wrapResult, &ClsXml::NewChildAfter, index, tag, content);
}

VmXml *VmXml::NewChildBefore(int index, const char *tag, const char *content)
{
    return fwd(*this).handleVia(&VmXml::wrapResult, &ClsXml::NewChildBefore, index, tag, content);
}

// =============================================================================================
// Readers: LastMethodSuccess untouched; false or -1 on a handle that is not valid.

bool VmXml::HasAttribute(const char *name) { return fwd(*this).read(false, &ClsXml::HasAttribute, name); }

bool VmXml::HasAttrWithValue(const char *name, const char *value)
{
    return fwd(*this).read(false, &ClsXml::HasAttrWithValue, name, value);
}

bool VmXml::HasChildWithContent(const char *content)
{
    return fwd(*this).read(false, &ClsXml::HasChildWithContent, content);
}

bool VmXml::HasChildWithTag(const char *path) { return fwd(*this).read(false, &ClsXml::HasChildWithTag, path); }

bool VmXml::HasChildWithTagAndContent(const char *path, const char *content)
{
    return fwd(*this).read(false, &ClsXml::HasChildWithTagAndContent, path, content);
}

bool VmXml::ContentMatches(const char *pattern, bool caseSensitive)
{
    return fwd(*this).read(false, &ClsXml::ContentMatches, pattern, caseSensitive);
}

bool VmXml::ChildContentMatches(const char *path, const char *pattern, bool caseSensitive)
{
    return fwd(*this).read(false, &ClsXml::ChildContentMatches, path, pattern, caseSensitive);
}

bool VmXml::TagEquals(const char *tag) { return fwd(*this).read(false, &ClsXml::TagEquals, tag); }

bool VmXml::TagNsEquals(const char *prefix) { return fwd(*this).read(false, &ClsXml::TagNsEquals, prefix); }

bool VmXml::TagUnpEquals(const char *name) { return fwd(*this).read(false, &ClsXml::TagUnpEquals, name); }

bool VmXml::GetChildBoolValue(const char *path) { return fwd(*this).read(false, &ClsXml::GetChildBoolValue, path); }

int VmXml::GetAttributeValueInt(int index) { return fwd(*this).read(-1, &ClsXml::GetAttributeValueInt, index); }

int VmXml::GetAttrValueInt(const char *name) { return fwd(*this).read(-1, &ClsXml::GetAttrValueInt, name); }

int VmXml::NumChildrenHavingTag(const char *path) { return fwd(*this).read(-1, &ClsXml::NumChildrenHavingTag, path); }

int VmXml::TagIndex(const char *path) { return fwd(*this).read(-1, &ClsXml::TagIndex, path); }

int VmXml::GetChildIntValue(const char *path) { return fwd(*this).read(-1, &ClsXml::GetChildIntValue, path); }

// =============================================================================================
// Output strings: as the status methods; false without a call when the string has no text.

bool VmXml::GetAttributeName(int index, VmString &out)
{
    return fwd(*this).status(&ClsXml::GetAttributeName, index, out);
}

const char *VmXml::getAttributeName(int index)
{
    return velmora::ringMethod(*this, nextResultString(), &VmXml::GetAttributeName, index);
}
const char *VmXml::attributeName(int index)
{
    return velmora::ringMethod(*this, nextResultString(), &VmXml::GetAttributeName, index);
}

bool VmXml::GetAttributeValue(int index, VmString &out)
{
    return fwd(*this).status(&ClsXml::GetAttributeValue, index, out);
}

const char *VmXml::getAttributeValue(int index)
{
    return velmora::ringMethod(*this, nextResultString(), &VmXml::GetAttributeValue, index);
}
const char *VmXml::attributeValue(int index)
{
    return velmora::ringMethod(*this, nextResultString(), &VmXml::GetAttributeValue, index);
}

bool VmXml::GetAttrValue(const char *name, VmString &out)
{
    return fwd(*this).status(&ClsXml::GetAttrValue, name, out);
}

const char *VmXml::getAttrValue(const char *name)
{
    return velmora::ringMethod(*this, nextResultString(), &VmXml::GetAttrValue, name);
}
const char *VmXml::attrValue(const char *name)
{
    return velmora::ringMethod(*this, nextResultString(), &VmXml::GetAttrValue, name);
}

bool VmXml::GetChildAttrValue(const char *path, const char *attrName, VmString &out)
{
    return fwd(*this).status(&ClsXml::GetChildAttrValue, path, attrName, out);
}

const char *VmXml::getChildAttrValue(const char *path, const char *attrName)
{
    return velmora::ringMethod(*this, nextResultString(), &VmXml::GetChildAttrValue, path, attrName);
}

const char *VmXml::childAttrValue(const char *path, const char *attrName)
{
    return velmora::ringMethod(*this, nextResultString(), &VmXml::GetChildAttrValue, path, attrName);
}

bool VmXml::GetChildContent(const char *path, VmString &out)
{
    return fwd(*this).status(velmora::pick<bool(XString &, XString &)>(&ClsXml::GetChildContent), path, out);
}

const char *VmXml::getChildContent(const char *path)
{
    return velmora::ringMethod(*this, nextResultString(), &VmXml::GetChildContent, path);
}
const char *VmXml::childContent(const char *path)
{
    return velmora::ringMethod(*this, nextResultString(), &VmXml::GetChildContent, path);
}

bool VmXml::GetChildContentByIndex(int index, VmString &out)
{
    return fwd(*this).status(&ClsXml::GetChildContentByIndex, index, out);
}

const char *VmXml::getChildContentByIndex(int index)
{
    return velmora::ringMethod(*this, nextResultString(), &VmXml::GetChildContentByIndex, index);
}
const char *VmXml::childContentByIndex(int index)
{
    return velmora::ringMethod(*this, nextResultString(), &VmXml::GetChildContentByIndex, index);
}

bool VmXml::GetChildTag(int index, VmString &out) { return fwd(*this).status(&ClsXml::GetChildTag, index, out); }

const char *VmXml::getChildTag(int index)
{
    return velmora::ringMethod(*this, nextResultString(), &VmXml::GetChildTag, index);
}
const char *VmXml::childTag(int index)
{
    return velmora::ringMethod(*this, nextResultString(), &VmXml::GetChildTag, index);
}

bool VmXml::GetChildTagByIndex(int index, VmString &out)
{
    return fwd(*this).status(&ClsXml::GetChildTagByIndex, index, out);
}

const char *VmXml::getChildTagByIndex(int index)
{
    return velmora::ringMethod(*this, nextResultString(), &VmXml::GetChildTagByIndex, index);
}
const char *VmXml::childTagByIndex(int index)
{
    return velmora::ringMethod(*this, nextResultString(), &VmXml::GetChildTagByIndex, index);
}

bool VmXml::AccumulateTagContent(const char *tag, const char *skipTags, VmString &out)
{
    return fwd(*this).status(&ClsXml::AccumulateTagContent, tag, skipTags, out);
}

const char *VmXml::accumulateTagContent(const char *tag, const char *skipTags)
{
    return velmora::ringMethod(*this, nextResultString(), &VmXml::AccumulateTagContent, tag, skipTags);
}

bool VmXml::TagContent(const char *tag, VmString &out) { return fwd(*this).status(&ClsXml::TagContent, tag, out); }

const char *VmXml::tagContent(const char *tag)
{
    return velmora::ringMethod(*this, nextResultString(), &VmXml::TagContent, tag);
}

// =============================================================================================
// Path language

bool VmXml::VelmoraPath(const char *path, VmString &out) { return fwd(*this).status(&ClsXml::VelmoraPath, path, out); }

const char *VmXml::velmoraPath(const char *path)
{
    return velmora::ringMethod(*this, nextResultString(), &VmXml::VelmoraPath, path);
}

bool VmXml::UpdateAt(const char *path, bool autoCreate, const char *content)
{
    return fwd(*this).read(false, &ClsXml::UpdateAt, path, autoCreate, content);
}

bool VmXml::UpdateAttrAt(const char *path, bool autoCreate, const char *attrName, const char *attrValue)
{
    return fwd(*this).read(false, &ClsXml::UpdateAttrAt, path, autoCreate, attrName, attrValue);
}

int VmXml::NumChildrenAt(const char *path) { return fwd(*this).read(-1, &ClsXml::NumChildrenAt, path); }

// =============================================================================================
// Encoded and binary content. A VmByteData without its buffer gives false without a call.

bool VmXml::QEncodeContent(const char *charset, VmByteData &data)
{
    return fwd(*this).status(&ClsXml::QEncodeContent, charset, data);
}

bool VmXml::BEncodeContent(const char *charset, VmByteData &data)
{
    return fwd(*this).status(&ClsXml::BEncodeContent, charset, data);
}

bool VmXml::DecodeContent(VmByteData &out) { return fwd(*this).status(&ClsXml::DecodeContent, out); }

bool VmXml::EncryptContent(const char *password) { return fwd(*this).status(&ClsXml::EncryptContent, password); }

bool VmXml::DecryptContent(const char *password) { return fwd(*this).status(&ClsXml::DecryptContent, password); }

bool VmXml::SetBinaryContent(VmByteData &data, bool zip, bool encrypt, const char *password)
{
    return fwd(*this).status(&ClsXml::SetBinaryContent, data, zip, encrypt, password);
}

bool VmXml::SetBinaryContent2(const void *data, unsigned long numBytes, bool zip, bool encrypt, const char *password)
{
    return fwd(*this).read(false, &setBinaryContent2, data, numBytes, zip, encrypt, password);
}

bool VmXml::SetBinaryContentFromFile(const char *path, bool zip, bool encrypt, const char *password)
{
    return fwd(*this).status(&ClsXml::SetBinaryContentFromFile, path, zip, encrypt, password);
}

bool VmXml::GetBinaryContent(bool unzip, bool decrypt, const char *password, VmByteData &out)
{
    return fwd(*this).status(&ClsXml::GetBinaryContent, unzip, decrypt, password, out);
}

bool VmXml::SaveBinaryContent(const char *path, bool unzip, bool decrypt, const char *password)
{
    return fwd(*this).status(&ClsXml::SaveBinaryContent, path, unzip, decrypt, password);
}

bool VmXml::ZipContent() { return fwd(*this).status(&ClsXml::ZipContent); }

bool VmXml::UnzipContent() { return fwd(*this).status(&ClsXml::UnzipContent); }

bool VmXml::ZipTree() { return fwd(*this).status(&ClsXml::ZipTree); }

bool VmXml::UnzipTree() { return fwd(*this).status(&ClsXml::UnzipTree); }
