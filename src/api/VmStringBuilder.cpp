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
velmora::HandleCall<VmStringBuilder, ClsStringBuilder> fwd(VmStringBuilder &h,
                                                           const char *method = __builtin_FUNCTION())
{
    return velmora::forwardTo(h, static_cast<ClsStringBuilder *>(h.getImpl()), method);
}

} // namespace

VmStringBuilder::VmStringBuilder()
{
    if (ClsStringBuilder *b = ClsStringBuilder::createNewCls())
        adoptImpl(b, b);
}

VmStringBuilder::VmStringBuilder(const VmStringBuilder &) : VmMultiByteBase() {}
VmStringBuilder::~VmStringBuilder() {}

VmStringBuilder *VmStringBuilder::createNew()
{
    return new (std::nothrow) VmStringBuilder();
}

// ---------------- Size and whole text ----------------

int VmStringBuilder::get_Length() { return fwd(*this).read(0, &ClsStringBuilder::get_Length); }
void VmStringBuilder::Clear() { fwd(*this).action(&ClsStringBuilder::Clear); }
void VmStringBuilder::SecureClear() { fwd(*this).action(&ClsStringBuilder::SecureClear); }

bool VmStringBuilder::GetAsString(VmString &out) { return fwd(*this).action(&ClsStringBuilder::GetAsString, out); }

const char *VmStringBuilder::getAsString()
{
    return velmora::ringMethod(*this, nextResultString(), &VmStringBuilder::GetAsString);
}

bool VmStringBuilder::SetString(const char *text) { return fwd(*this).status(&ClsStringBuilder::SetString, text); }

bool VmStringBuilder::GetRange(int start, int numChars, VmString &out)
{
    return fwd(*this).status(&ClsStringBuilder::GetRange, start, numChars, out);
}

const char *VmStringBuilder::getRange(int start, int numChars)
{
    return velmora::ringMethod(*this, nextResultString(), &VmStringBuilder::GetRange, start, numChars);
}

// ---------------- Adding text ----------------

bool VmStringBuilder::Append(const char *text) { return fwd(*this).status(&ClsStringBuilder::Append, text); }
bool VmStringBuilder::AppendInt(int value) { return fwd(*this).status(&ClsStringBuilder::AppendInt, value); }
bool VmStringBuilder::AppendInt64(long long value) { return fwd(*this).status(&ClsStringBuilder::AppendInt64, value); }

bool VmStringBuilder::AppendLine(const char *text, bool crlf)
{
    return fwd(*this).status(&ClsStringBuilder::AppendLine, text, crlf);
}

bool VmStringBuilder::AppendSb(VmStringBuilder &sb) { return fwd(*this).status(&ClsStringBuilder::AppendSb, sb); }

bool VmStringBuilder::AppendEncoded(VmByteData &bytes, const char *encoding)
{
    return fwd(*this).status(&ClsStringBuilder::AppendEncoded, bytes, encoding);
}

bool VmStringBuilder::AppendBd(VmBinData &bd, const char *charset, int offset, int numBytes)
{
    return fwd(*this).status(&ClsStringBuilder::AppendBd, bd, charset, offset, numBytes);
}

bool VmStringBuilder::DecodeAndAppend(const char *encodedText, const char *encoding, const char *charset)
{
    return fwd(*this).status(&ClsStringBuilder::DecodeAndAppend, encodedText, encoding, charset);
}

bool VmStringBuilder::Prepend(const char *text) { return fwd(*this).status(&ClsStringBuilder::Prepend, text); }
bool VmStringBuilder::InsertAt(int index, const char *text) { return fwd(*this).status(&ClsStringBuilder::InsertAt, index, text); }

// ---------------- Replacing and removing ----------------

int VmStringBuilder::Replace(const char *value, const char *replacement)
{
    return fwd(*this).read(0, &ClsStringBuilder::Replace, value, replacement);
}

int VmStringBuilder::ReplaceNoCase(const char *value, const char *replacement)
{
    return fwd(*this).read(0, &ClsStringBuilder::ReplaceNoCase, value, replacement);
}

bool VmStringBuilder::ReplaceFirst(const char *value, const char *replacement)
{
    return fwd(*this).status(&ClsStringBuilder::ReplaceFirst, value, replacement);
}

bool VmStringBuilder::ReplaceAllBetween(const char *beginMark, const char *endMark, const char *replacement,
                                        bool replaceMarks)
{
    return fwd(*this).status(&ClsStringBuilder::ReplaceAllBetween, beginMark, endMark, replacement, replaceMarks);
}

bool VmStringBuilder::RemoveChars(int start, int numChars)
{
    return fwd(*this).status(&ClsStringBuilder::RemoveChars, start, numChars);
}

// ---------------- Tests ----------------

bool VmStringBuilder::Contains(const char *str, bool caseSensitive)
{
    return fwd(*this).read(false, &ClsStringBuilder::Contains, str, caseSensitive);
}

bool VmStringBuilder::StartsWith(const char *str, bool caseSensitive)
{
    return fwd(*this).read(false, &ClsStringBuilder::StartsWith, str, caseSensitive);
}

bool VmStringBuilder::EndsWith(const char *str, bool caseSensitive)
{
    return fwd(*this).read(false, &ClsStringBuilder::EndsWith, str, caseSensitive);
}

bool VmStringBuilder::ContentsEqual(const char *str, bool caseSensitive)
{
    return fwd(*this).read(false, &ClsStringBuilder::ContentsEqual, str, caseSensitive);
}

bool VmStringBuilder::ContentsEqualSb(VmStringBuilder &sb, bool caseSensitive)
{
    return fwd(*this).read(false, &ClsStringBuilder::ContentsEqualSb, sb, caseSensitive);
}

int VmStringBuilder::IndexOf(const char *str) { return fwd(*this).read(-1, &ClsStringBuilder::IndexOf, str); }

// ---------------- Reshaping ----------------

void VmStringBuilder::Trim() { fwd(*this).action(&ClsStringBuilder::Trim); }
void VmStringBuilder::TrimInsideSpaces() { fwd(*this).action(&ClsStringBuilder::TrimInsideSpaces); }
void VmStringBuilder::ToCRLF() { fwd(*this).action(&ClsStringBuilder::ToCRLF); }
void VmStringBuilder::ToLF() { fwd(*this).action(&ClsStringBuilder::ToLF); }
void VmStringBuilder::ToLowercase() { fwd(*this).action(&ClsStringBuilder::ToLowercase); }
void VmStringBuilder::ToUppercase() { fwd(*this).action(&ClsStringBuilder::ToUppercase); }

// ---------------- Bytes, encodings and files ----------------

bool VmStringBuilder::GetEncoded(const char *encoding, const char *charset, VmString &out)
{
    return fwd(*this).status(&ClsStringBuilder::GetEncoded, encoding, charset, out);
}

const char *VmStringBuilder::getEncoded(const char *encoding, const char *charset)
{
    return velmora::ringMethod(*this, nextResultString(), &VmStringBuilder::GetEncoded, encoding, charset);
}

bool VmStringBuilder::GetAsBd(const char *charset, bool emitBom, VmBinData &bd)
{
    return fwd(*this).status(&ClsStringBuilder::GetAsBd, charset, emitBom, bd);
}

bool VmStringBuilder::LoadFile(const char *path, const char *charset)
{
    return fwd(*this).status(&ClsStringBuilder::LoadFile, path, charset);
}

bool VmStringBuilder::WriteFile(const char *path, const char *charset, bool emitBom)
{
    return fwd(*this).status(&ClsStringBuilder::WriteFile, path, charset, emitBom);
}
