#include "api/VmStringBuilder.h"

#include <new>

#include "api/ClsBinData.h"
#include "api/ClsStringBuilder.h"
#include "api/HandleCall.h"
#include "api/VmBinData.h"
#include "api/VmByteData.h"
#include "api/VmString.h"

using velmora::ClsStringBuilder;

namespace {

// The forwarder of one call on h (see HandleCall.h).
template <class Base>
velmora::HandleCall<VmStringBuilderT<Base>, ClsStringBuilder> fwd(VmStringBuilderT<Base> &h,
                                                                  const char *method = __builtin_FUNCTION())
{
    return velmora::forwardAs<ClsStringBuilder>(h, method);
}

} // namespace

template <class Base>
VmStringBuilderT<Base>::VmStringBuilderT()
{
    if (ClsStringBuilder *b = ClsStringBuilder::createNewCls())
        this->adoptImpl(b, b);
}

template <class Base>
VmStringBuilderT<Base>::VmStringBuilderT(const VmStringBuilderT &) : Base()
{}

template <class Base>
VmStringBuilderT<Base>::~VmStringBuilderT()
{}

VmStringBuilder *VmStringBuilder::createNew() { return new (std::nothrow) VmStringBuilder(); }
VmStringBuilderW *VmStringBuilderW::createNew() { return new (std::nothrow) VmStringBuilderW(); }
VmStringBuilderU *VmStringBuilderU::createNew() { return new (std::nothrow) VmStringBuilderU(); }

// ---------------- Size and whole text ----------------

template <class Base>
int VmStringBuilderT<Base>::get_Length()
{
    return fwd(*this).read(0, &ClsStringBuilder::get_Length);
}
template <class Base>
void VmStringBuilderT<Base>::Clear()
{
    fwd(*this).action(&ClsStringBuilder::Clear);
}
template <class Base>
void VmStringBuilderT<Base>::SecureClear()
{
    fwd(*this).action(&ClsStringBuilder::SecureClear);
}

template <class Base>
bool VmStringBuilderT<Base>::GetAsString(VmString &out)
{
    return fwd(*this).action(&ClsStringBuilder::GetAsString, out);
}

template <class Base>
typename VmStringBuilderT<Base>::Text VmStringBuilderT<Base>::getAsString()
{
    return velmora::ringMethod(*this, this->nextResultString(), &VmStringBuilderT::GetAsString);
}

template <class Base>
bool VmStringBuilderT<Base>::SetString(Text text)
{
    return fwd(*this).status(&ClsStringBuilder::SetString, text);
}

template <class Base>
bool VmStringBuilderT<Base>::GetRange(int start, int numChars, VmString &out)
{
    return fwd(*this).status(&ClsStringBuilder::GetRange, start, numChars, out);
}

template <class Base>
typename VmStringBuilderT<Base>::Text VmStringBuilderT<Base>::getRange(int start, int numChars)
{
    return velmora::ringMethod(*this, this->nextResultString(), &VmStringBuilderT::GetRange, start, numChars);
}

// ---------------- Adding text ----------------

template <class Base>
bool VmStringBuilderT<Base>::Append(Text text)
{
    return fwd(*this).status(&ClsStringBuilder::Append, text);
}
template <class Base>
bool VmStringBuilderT<Base>::AppendInt(int value)
{
    return fwd(*this).status(&ClsStringBuilder::AppendInt, value);
}
template <class Base>
bool VmStringBuilderT<Base>::AppendInt64(long long value)
{
    return fwd(*this).status(&ClsStringBuilder::AppendInt64, value);
}

template <class Base>
bool VmStringBuilderT<Base>::AppendLine(Text text, bool crlf)
{
    return fwd(*this).status(&ClsStringBuilder::AppendLine, text, crlf);
}

template <class Base>
bool VmStringBuilderT<Base>::AppendSb(VmStringBuilderT &sb)
{
    return fwd(*this).status(&ClsStringBuilder::AppendSb, sb);
}

template <class Base>
bool VmStringBuilderT<Base>::AppendEncoded(VmByteData &bytes, Text encoding)
{
    return fwd(*this).status(&ClsStringBuilder::AppendEncoded, bytes, encoding);
}

template <class Base>
bool VmStringBuilderT<Base>::AppendBd(BinData &bd, Text charset, int offset, int numBytes)
{
    return fwd(*this).status(&ClsStringBuilder::AppendBd, bd, charset, offset, numBytes);
}

template <class Base>
bool VmStringBuilderT<Base>::DecodeAndAppend(Text encodedText, Text encoding, Text charset)
{
    return fwd(*this).status(&ClsStringBuilder::DecodeAndAppend, encodedText, encoding, charset);
}

template <class Base>
bool VmStringBuilderT<Base>::Prepend(Text text)
{
    return fwd(*this).status(&ClsStringBuilder::Prepend, text);
}
template <class Base>
bool VmStringBuilderT<Base>::InsertAt(int index, Text text)
{
    return fwd(*this).status(&ClsStringBuilder::InsertAt, index, text);
}

// ---------------- Replacing and removing ----------------

template <class Base>
int VmStringBuilderT<Base>::Replace(Text value, Text replacement)
{
    return fwd(*this).read(0, &ClsStringBuilder::Replace, value, replacement);
}

template <class Base>
int VmStringBuilderT<Base>::ReplaceNoCase(Text value, Text replacement)
{
    return fwd(*this).read(0, &ClsStringBuilder::ReplaceNoCase, value, replacement);
}

template <class Base>
bool VmStringBuilderT<Base>::ReplaceFirst(Text value, Text replacement)
{
    return fwd(*this).status(&ClsStringBuilder::ReplaceFirst, value, replacement);
}

template <class Base>
bool VmStringBuilderT<Base>::ReplaceAllBetween(Text beginMark, Text endMark, Text replacement, bool replaceMarks)
{
    return fwd(*this).status(&ClsStringBuilder::ReplaceAllBetween, beginMark, endMark, replacement, replaceMarks);
}

template <class Base>
bool VmStringBuilderT<Base>::RemoveChars(int start, int numChars)
{
    return fwd(*this).status(&ClsStringBuilder::RemoveChars, start, numChars);
}

// ---------------- Tests ----------------

template <class Base>
bool VmStringBuilderT<Base>::Contains(Text str, bool caseSensitive)
{
    return fwd(*this).read(false, &ClsStringBuilder::Contains, str, caseSensitive);
}

template <class Base>
bool VmStringBuilderT<Base>::StartsWith(Text str, bool caseSensitive)
{
    return fwd(*this).read(false, &ClsStringBuilder::StartsWith, str, caseSensitive);
}

template <class Base>
bool VmStringBuilderT<Base>::EndsWith(Text str, bool caseSensitive)
{
    return fwd(*this).read(false, &ClsStringBuilder::EndsWith, str, caseSensitive);
}

template <class Base>
bool VmStringBuilderT<Base>::ContentsEqual(Text str, bool caseSensitive)
{
    return fwd(*this).read(false, &ClsStringBuilder::ContentsEqual, str, caseSensitive);
}

template <class Base>
bool VmStringBuilderT<Base>::ContentsEqualSb(VmStringBuilderT &sb, bool caseSensitive)
{
    return fwd(*this).read(false, &ClsStringBuilder::ContentsEqualSb, sb, caseSensitive);
}

template <class Base>
int VmStringBuilderT<Base>::IndexOf(Text str)
{
    return fwd(*this).read(-1, &ClsStringBuilder::IndexOf, str);
}

// ---------------- Reshaping ----------------

template <class Base>
void VmStringBuilderT<Base>::Trim()
{
    fwd(*this).action(&ClsStringBuilder::Trim);
}
template <class Base>
void VmStringBuilderT<Base>::TrimInsideSpaces()
{
    fwd(*this).action(&ClsStringBuilder::TrimInsideSpaces);
}
template <class Base>
void VmStringBuilderT<Base>::ToCRLF()
{
    fwd(*this).action(&ClsStringBuilder::ToCRLF);
}
template <class Base>
void VmStringBuilderT<Base>::ToLF()
{
    fwd(*this).action(&ClsStringBuilder::ToLF);
}
template <class Base>
void VmStringBuilderT<Base>::ToLowercase()
{
    fwd(*this).action(&ClsStringBuilder::ToLowercase);
}
template <class Base>
void VmStringBuilderT<Base>::ToUppercase()
{
    fwd(*this).action(&ClsStringBuilder::ToUppercase);
}

// ---------------- Bytes, encodings and files ----------------

template <class Base>
bool VmStringBuilderT<Base>::GetEncoded(Text encoding, Text charset, VmString &out)
{
    return fwd(*this).status(&ClsStringBuilder::GetEncoded, encoding, charset, out);
}

template <class Base>
typename VmStringBuilderT<Base>::Text VmStringBuilderT<Base>::getEncoded(Text encoding, Text charset)
{
    return velmora::ringMethod(*this, this->nextResultString(), &VmStringBuilderT::GetEncoded, encoding, charset);
}

template <class Base>
bool VmStringBuilderT<Base>::GetAsBd(Text charset, bool emitBom, BinData &bd)
{
    return fwd(*this).status(&ClsStringBuilder::GetAsBd, charset, emitBom, bd);
}

template <class Base>
bool VmStringBuilderT<Base>::LoadFile(Text path, Text charset)
{
    return fwd(*this).status(&ClsStringBuilder::LoadFile, path, charset);
}

template <class Base>
bool VmStringBuilderT<Base>::WriteFile(Text path, Text charset, bool emitBom)
{
    return fwd(*this).status(&ClsStringBuilder::WriteFile, path, charset, emitBom);
}

template class VmStringBuilderT<VmMultiByteBase>;
template class VmStringBuilderT<VmWideCharBase>;
template class VmStringBuilderT<VmUtf16Base>;
