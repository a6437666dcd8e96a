/*
 * Implements the byte-buffer handle once, as a template over three text families, and instantiates
 * it for each. Nearly every member only names the ClsBinData method that does the work and passes
 * its arguments through fwd: status() for calls that report success, read() for calls that return
 * a value, with a fallback given first. The getters that begin with a small letter run the
 * matching capitalised method of this class and return its text from a string of the handle.
 * Checks on ranges and arguments are not made at this level.
 */
#include "api/VmBinData.h"

#include <new>

#include "api/ClsBinData.h"
#include "api/ClsStringBuilder.h"
#include "api/DigestText.h"
#include "api/HandleCall.h"
#include "api/VmByteData.h"
#include "api/VmString.h"
#include "api/VmStringBuilder.h"

using velmora::ClsBinData;

namespace {

// The forwarder of one call on h (see HandleCall.h).
template <class Base>
velmora::HandleCall<VmBinDataT<Base>, ClsBinData> fwd(VmBinDataT<Base> &h, const char *method = __builtin_FUNCTION())
{
    // As a default argument, __builtin_FUNCTION() yields the name of the function that calls fwd,
    // such as "AppendByte". Calling fwd through another helper would pass that helper's name
    // instead.
    return velmora::forwardAs<ClsBinData>(h, method);
}

} // namespace

template <class Base>
VmBinDataT<Base>::VmBinDataT()
{
    // If the object cannot be made, nothing is adopted and the handle exists without an
    // implementation.
    if (ClsBinData *b = ClsBinData::createNewCls())
        this->adoptImpl(b, b);
}

// Copies no bytes: the base is default-constructed and no ClsBinData is created or shared, so the
// new handle has no implementation of its own.
template <class Base>
VmBinDataT<Base>::VmBinDataT(const VmBinDataT &) : Base()
{}

// Nothing is released here, because the constructor handed the implementation over with adoptImpl.
template <class Base>
VmBinDataT<Base>::~VmBinDataT()
{}

// Returns null when the handle itself cannot be allocated; otherwise the caller owns it. A handle
// can be returned even though its ClsBinData could not be made.
VmBinData *VmBinData::createNew() { return new (std::nothrow) VmBinData(); }
VmBinDataW *VmBinDataW::createNew() { return new (std::nothrow) VmBinDataW(); }
VmBinDataU *VmBinDataU::createNew() { return new (std::nothrow) VmBinDataU(); }

// ---------------- Size and clearing ----------------

template <class Base>
int VmBinDataT<Base>::get_NumBytes()
{
    // With 0 as the fallback, the number alone does not tell an empty buffer from a call that
    // could not be made.
    return fwd(*this).read(0, &ClsBinData::get_NumBytes);
}
template <class Base>
bool VmBinDataT<Base>::Clear()
{
    return fwd(*this).status(&ClsBinData::Clear);
}
template <class Base>
bool VmBinDataT<Base>::SecureClear()
{
    return fwd(*this).status(&ClsBinData::SecureClear);
}

// ---------------- Appending ----------------

template <class Base>
bool VmBinDataT<Base>::AppendBinary(VmByteData &data)
{
    return fwd(*this).status(&ClsBinData::AppendBinary, data);
}
// Pointer and length go on as given; a null pointer or a zero length is not filtered here.
template <class Base>
bool VmBinDataT<Base>::AppendBinary2(const void *p, unsigned int n)
{
    return fwd(*this).status(&ClsBinData::AppendBinary2, p, n);
}
// The parameter is of this same instantiation, so handles of two different text families cannot be
// combined.
template <class Base>
bool VmBinDataT<Base>::AppendBd(VmBinDataT &other)
{
    return fwd(*this).status(&ClsBinData::AppendBd, other);
}

template <class Base>
bool VmBinDataT<Base>::AppendEncoded(Text text, Text encoding)
{
    // Text is the character type of the family. It is converted on the way through the forwarder,
    // so one ClsBinData method serves all three instantiations.
    return fwd(*this).status(&ClsBinData::AppendEncoded, text, encoding);
}

template <class Base>
bool VmBinDataT<Base>::AppendEncodedSb(Builder &sb, Text encoding)
{
    return fwd(*this).status(&ClsBinData::AppendEncodedSb, sb, encoding);
}

template <class Base>
bool VmBinDataT<Base>::AppendEncodedChunk(Text text, Text encoding, int offset, int numBytes)
{
    return fwd(*this).status(&ClsBinData::AppendEncodedChunk, text, encoding, offset, numBytes);
}

template <class Base>
bool VmBinDataT<Base>::AppendString(Text text, Text charset)
{
    return fwd(*this).status(&ClsBinData::AppendString, text, charset);
}

template <class Base>
bool VmBinDataT<Base>::AppendSb(Builder &sb, Text charset)
{
    return fwd(*this).status(&ClsBinData::AppendSb, sb, charset);
}

template <class Base>
bool VmBinDataT<Base>::AppendBom(Text charset)
{
    return fwd(*this).status(&ClsBinData::AppendBom, charset);
}
template <class Base>
bool VmBinDataT<Base>::AppendByte(int value)
{
    return fwd(*this).status(&ClsBinData::AppendByte, value);
}
// Count comes first, then value. Both are int, so swapped arguments compile without a warning.
template <class Base>
bool VmBinDataT<Base>::AppendCount(int byteCount, int value)
{
    return fwd(*this).status(&ClsBinData::AppendCount, byteCount, value);
}

template <class Base>
bool VmBinDataT<Base>::AppendInt2(int value, bool littleEndian)
{
    // The int is passed on whole: 70000 arrives uncut, and any narrowing to the stored width is up
    // to ClsBinData.
    return fwd(*this).status(&ClsBinData::AppendInt2, value, littleEndian);
}

template <class Base>
bool VmBinDataT<Base>::AppendInt4(int value, bool littleEndian)
{
    return fwd(*this).status(&ClsBinData::AppendInt4, value, littleEndian);
}

template <class Base>
bool VmBinDataT<Base>::AppendInt8(long long value, bool littleEndian)
{
    // Takes long long, so a value beyond 32 bits such as 5000000000 is not cut on the way.
    return fwd(*this).status(&ClsBinData::AppendInt8, value, littleEndian);
}

template <class Base>
bool VmBinDataT<Base>::AppendFile(Text path)
{
    return fwd(*this).status(&ClsBinData::AppendFile, path);
}

// ---------------- Replacing ----------------

template <class Base>
bool VmBinDataT<Base>::LoadBinary(VmByteData &data)
{
    return fwd(*this).status(&ClsBinData::LoadBinary, data);
}

template <class Base>
bool VmBinDataT<Base>::LoadEncoded(Text text, Text encoding)
{
    return fwd(*this).status(&ClsBinData::LoadEncoded, text, encoding);
}

template <class Base>
bool VmBinDataT<Base>::LoadFile(Text path)
{
    return fwd(*this).status(&ClsBinData::LoadFile, path);
}

// ---------------- Reading ----------------

template <class Base>
bool VmBinDataT<Base>::GetBinary(VmByteData &out)
{
    return fwd(*this).status(&ClsBinData::GetBinary, out);
}

template <class Base>
bool VmBinDataT<Base>::GetBinaryChunk(int offset, int numBytes, VmByteData &out)
{
    return fwd(*this).status(&ClsBinData::GetBinaryChunk, offset, numBytes, out);
}

template <class Base>
int VmBinDataT<Base>::GetByte(int index)
{
    // The fallback 0 is also a possible byte value, so 0 by itself does not prove that the index
    // was good.
    return fwd(*this).read(0, &ClsBinData::GetByte, index);
}

template <class Base>
bool VmBinDataT<Base>::GetEncoded(Text encoding, VmString &out)
{
    return fwd(*this).status(&ClsBinData::GetEncoded, encoding, out);
}

template <class Base>
typename VmBinDataT<Base>::Text VmBinDataT<Base>::getEncoded(Text encoding)
{
    // Runs this class's own GetEncoded into the handle's next result string and returns that text.
    // The string belongs to the handle: the caller must not free it, and should copy text that has
    // to outlast later calls.
    return velmora::ringMethod(*this, this->nextResultString(), &VmBinDataT::GetEncoded, encoding);
}

template <class Base>
bool VmBinDataT<Base>::GetEncodedChunk(int offset, int numBytes, Text encoding, VmString &out)
{
    return fwd(*this).status(&ClsBinData::GetEncodedChunk, offset, numBytes, encoding, out);
}

template <class Base>
typename VmBinDataT<Base>::Text VmBinDataT<Base>::getEncodedChunk(int offset, int numBytes, Text encoding)
{
    // The output string is not listed, because ringMethod supplies it. That works because the Get
    // methods used this way take their VmString last; a new one must keep that order.
    return velmora::ringMethod(*this, this->nextResultString(), &VmBinDataT::GetEncodedChunk, offset, numBytes,
                               encoding);
}

// Writes to the caller's builder, so no result string of the handle is used.
template <class Base>
bool VmBinDataT<Base>::GetEncodedSb(Text encoding, Builder &sb)
{
    return fwd(*this).status(&ClsBinData::GetEncodedSb, encoding, sb);
}

template <class Base>
bool VmBinDataT<Base>::GetString(Text charset, VmString &out)
{
    return fwd(*this).status(&ClsBinData::GetString, charset, out);
}

template <class Base>
typename VmBinDataT<Base>::Text VmBinDataT<Base>::getString(Text charset)
{
    return velmora::ringMethod(*this, this->nextResultString(), &VmBinDataT::GetString, charset);
}

template <class Base>
bool VmBinDataT<Base>::GetTextChunk(int offset, int numBytes, Text charset, VmString &out)
{
    return fwd(*this).status(&ClsBinData::GetTextChunk, offset, numBytes, charset, out);
}

template <class Base>
typename VmBinDataT<Base>::Text VmBinDataT<Base>::getTextChunk(int offset, int numBytes, Text charset)
{
    return velmora::ringMethod(*this, this->nextResultString(), &VmBinDataT::GetTextChunk, offset, numBytes, charset);
}

template <class Base>
bool VmBinDataT<Base>::GetHash(Text algorithm, Text encoding, VmString &out)
{
    // Hash and encoding names in plain ASCII read the same in every family and code page:
    // passed as they are, without the text conversion of the other members.
    velmora::HashNameArg alg;
    velmora::HashNameArg enc;
    // Both names must qualify; if either is refused, the original arguments take the converting
    // path. "sha256" with "hex" goes the short way, while a name with an accented letter does not.
    // Both paths call fwd from here, so the method name passed is "GetHash" either way.
    if (alg.take(algorithm) && enc.take(encoding))
        return fwd(*this).status(&ClsBinData::GetHashNames, alg, enc, out);
    return fwd(*this).status(&ClsBinData::GetHash, algorithm, encoding, out);
}

// Goes through GetHash, so plain ASCII names take the short way here too.
template <class Base>
typename VmBinDataT<Base>::Text VmBinDataT<Base>::getHash(Text algorithm, Text encoding)
{
    return velmora::ringMethod(*this, this->nextResultString(), &VmBinDataT::GetHash, algorithm, encoding);
}

// ---------------- Searching and comparing ----------------

template <class Base>
int VmBinDataT<Base>::FindBytes(VmBinDataT &pattern, int startIndex)
{
    // The fallback is -1 because 0 is a valid position, that of a match at the very start.
    return fwd(*this).read(-1, &ClsBinData::FindBytes, pattern, startIndex);
}

template <class Base>
int VmBinDataT<Base>::FindBytes2(const void *p, unsigned int n, int startIndex)
{
    return fwd(*this).read(-1, &ClsBinData::FindBytes2, p, n, startIndex);
}

// The start index stands between the two texts, unlike the other text members, where the charset
// directly follows the text or the numbers.
template <class Base>
int VmBinDataT<Base>::FindString(Text text, int startIndex, Text charset)
{
    return fwd(*this).read(-1, &ClsBinData::FindString, text, startIndex, charset);
}

template <class Base>
bool VmBinDataT<Base>::ContentsEqual(VmBinDataT &other)
{
    // Uses read() rather than status(), since false is here an ordinary answer and not a sign of a
    // failed call.
    return fwd(*this).read(false, &ClsBinData::ContentsEqual, other);
}

// ---------------- Editing ----------------

template <class Base>
bool VmBinDataT<Base>::RemoveChunk(int offset, int numBytes)
{
    return fwd(*this).status(&ClsBinData::RemoveChunk, offset, numBytes);
}
template <class Base>
bool VmBinDataT<Base>::Truncate(int numBytes)
{
    return fwd(*this).status(&ClsBinData::Truncate, numBytes);
}
// Old value first, new value second; both are plain int and go on without a range check.
template <class Base>
bool VmBinDataT<Base>::ReplaceByte(int from, int to)
{
    return fwd(*this).status(&ClsBinData::ReplaceByte, from, to);
}

// ---------------- Files ----------------

template <class Base>
bool VmBinDataT<Base>::WriteFile(Text path)
{
    return fwd(*this).status(&ClsBinData::WriteFile, path);
}
template <class Base>
bool VmBinDataT<Base>::WriteAppendFile(Text path)
{
    return fwd(*this).status(&ClsBinData::WriteAppendFile, path);
}

// The member bodies exist only in this source file, so these lines produce the code that other
// files link against. A further text family needs its own line here, and each line compiles the
// members defined above, even those nobody calls.
template class VmBinDataT<VmMultiByteBase>;
template class VmBinDataT<VmWideCharBase>;
template class VmBinDataT<VmUtf16Base>;
