#include "api/VmBinData.h"

#include <new>

#include "api/ClsBinData.h"
#include "api/ClsStringBuilder.h"
#include "api/HandleCall.h"
#include "api/VmByteData.h"
#include "api/VmString.h"
#include "api/VmStringBuilder.h"

using velmora::ClsBinData;

namespace {

// The forwarder of one call on h (see HandleCall.h).
velmora::HandleCall<VmBinData, ClsBinData> fwd(VmBinData &h, const char *method = __builtin_FUNCTION())
{
    return velmora::forwardTo(h, static_cast<ClsBinData *>(h.getImpl()), method);
}

} // namespace

VmBinData::VmBinData()
{
    if (ClsBinData *b = ClsBinData::createNewCls())
        adoptImpl(b, b);
}

VmBinData::VmBinData(const VmBinData &) : VmMultiByteBase() {}
VmBinData::~VmBinData() {}

VmBinData *VmBinData::createNew()
{
    return new (std::nothrow) VmBinData();
}

// ---------------- Size and clearing ----------------

int VmBinData::get_NumBytes() { return fwd(*this).read(0, &ClsBinData::get_NumBytes); }
bool VmBinData::Clear() { return fwd(*this).status(&ClsBinData::Clear); }
bool VmBinData::SecureClear() { return fwd(*this).status(&ClsBinData::SecureClear); }

// ---------------- Appending ----------------

bool VmBinData::AppendBinary(VmByteData &data) { return fwd(*this).status(&ClsBinData::AppendBinary, data); }
bool VmBinData::AppendBinary2(const void *p, unsigned int n) { return fwd(*this).status(&ClsBinData::AppendBinary2, p, n); }
bool VmBinData::AppendBd(VmBinData &other) { return fwd(*this).status(&ClsBinData::AppendBd, other); }

bool VmBinData::AppendEncoded(const char *text, const char *encoding)
{
    return fwd(*this).status(&ClsBinData::AppendEncoded, text, encoding);
}

bool VmBinData::AppendEncodedSb(VmStringBuilder &sb, const char *encoding)
{
    return fwd(*this).status(&ClsBinData::AppendEncodedSb, sb, encoding);
}

bool VmBinData::AppendEncodedChunk(const char *text, const char *encoding, int offset, int numBytes)
{
    return fwd(*this).status(&ClsBinData::AppendEncodedChunk, text, encoding, offset, numBytes);
}

bool VmBinData::AppendString(const char *text, const char *charset)
{
    return fwd(*this).status(&ClsBinData::AppendString, text, charset);
}

bool VmBinData::AppendSb(VmStringBuilder &sb, const char *charset)
{
    return fwd(*this).status(&ClsBinData::AppendSb, sb, charset);
}

bool VmBinData::AppendBom(const char *charset) { return fwd(*this).status(&ClsBinData::AppendBom, charset); }
bool VmBinData::AppendByte(int value) { return fwd(*this).status(&ClsBinData::AppendByte, value); }
bool VmBinData::AppendCount(int byteCount, int value) { return fwd(*this).status(&ClsBinData::AppendCount, byteCount, value); }

bool VmBinData::AppendInt2(int value, bool littleEndian)
{
    return fwd(*this).status(&ClsBinData::AppendInt2, value, littleEndian);
}

bool VmBinData::AppendInt4(int value, bool littleEndian)
{
    return fwd(*this).status(&ClsBinData::AppendInt4, value, littleEndian);
}

bool VmBinData::AppendInt8(long long value, bool littleEndian)
{
    return fwd(*this).status(&ClsBinData::AppendInt8, value, littleEndian);
}

bool VmBinData::AppendFile(const char *path) { return fwd(*this).status(&ClsBinData::AppendFile, path); }

// ---------------- Replacing ----------------

bool VmBinData::LoadBinary(VmByteData &data) { return fwd(*this).status(&ClsBinData::LoadBinary, data); }

bool VmBinData::LoadEncoded(const char *text, const char *encoding)
{
    return fwd(*this).status(&ClsBinData::LoadEncoded, text, encoding);
}

bool VmBinData::LoadFile(const char *path) { return fwd(*this).status(&ClsBinData::LoadFile, path); }

// ---------------- Reading ----------------

bool VmBinData::GetBinary(VmByteData &out) { return fwd(*this).status(&ClsBinData::GetBinary, out); }

bool VmBinData::GetBinaryChunk(int offset, int numBytes, VmByteData &out)
{
    return fwd(*this).status(&ClsBinData::GetBinaryChunk, offset, numBytes, out);
}

int VmBinData::GetByte(int index) { return fwd(*this).read(0, &ClsBinData::GetByte, index); }

bool VmBinData::GetEncoded(const char *encoding, VmString &out)
{
    return fwd(*this).status(&ClsBinData::GetEncoded, encoding, out);
}

const char *VmBinData::getEncoded(const char *encoding)
{
    return velmora::ringMethod(*this, nextResultString(), &VmBinData::GetEncoded, encoding);
}

bool VmBinData::GetEncodedChunk(int offset, int numBytes, const char *encoding, VmString &out)
{
    return fwd(*this).status(&ClsBinData::GetEncodedChunk, offset, numBytes, encoding, out);
}

const char *VmBinData::getEncodedChunk(int offset, int numBytes, const char *encoding)
{
    return velmora::ringMethod(*this, nextResultString(), &VmBinData::GetEncodedChunk, offset, numBytes, encoding);
}

bool VmBinData::GetEncodedSb(const char *encoding, VmStringBuilder &sb)
{
    return fwd(*this).status(&ClsBinData::GetEncodedSb, encoding, sb);
}

bool VmBinData::GetString(const char *charset, VmString &out) { return fwd(*this).status(&ClsBinData::GetString, charset, out); }

const char *VmBinData::getString(const char *charset)
{
    return velmora::ringMethod(*this, nextResultString(), &VmBinData::GetString, charset);
}

bool VmBinData::GetTextChunk(int offset, int numBytes, const char *charset, VmString &out)
{
    return fwd(*this).status(&ClsBinData::GetTextChunk, offset, numBytes, charset, out);
}

const char *VmBinData::getTextChunk(int offset, int numBytes, const char *charset)
{
    return velmora::ringMethod(*this, nextResultString(), &VmBinData::GetTextChunk, offset, numBytes, charset);
}

bool VmBinData::GetHash(const char *algorithm, const char *encoding, VmString &out)
{
    return fwd(*this).status(&ClsBinData::GetHash, algorithm, encoding, out);
}

const char *VmBinData::getHash(const char *algorithm, const char *encoding)
{
    return velmora::ringMethod(*this, nextResultString(), &VmBinData::GetHash, algorithm, encoding);
}

// ---------------- Searching and comparing ----------------

int VmBinData::FindBytes(VmBinData &pattern, int startIndex)
{
    return fwd(*this).read(-1, &ClsBinData::FindBytes, pattern, startIndex);
}

int VmBinData::FindBytes2(const void *p, unsigned int n, int startIndex)
{
    return fwd(*this).read(-1, &ClsBinData::FindBytes2, p, n, startIndex);
}

int VmBinData::FindString(const char *text, int startIndex, const char *charset)
{
    return fwd(*this).read(-1, &ClsBinData::FindString, text, startIndex, charset);
}

bool VmBinData::ContentsEqual(VmBinData &other) { return fwd(*this).read(false, &ClsBinData::ContentsEqual, other); }

// ---------------- Editing ----------------

bool VmBinData::RemoveChunk(int offset, int numBytes) { return fwd(*this).status(&ClsBinData::RemoveChunk, offset, numBytes); }
bool VmBinData::Truncate(int numBytes) { return fwd(*this).status(&ClsBinData::Truncate, numBytes); }
bool VmBinData::ReplaceByte(int from, int to) { return fwd(*this).status(&ClsBinData::ReplaceByte, from, to); }

// ---------------- Files ----------------

bool VmBinData::WriteFile(const char *path) { return fwd(*this).status(&ClsBinData::WriteFile, path); }
bool VmBinData::WriteAppendFile(const char *path) { return fwd(*this).status(&ClsBinData::WriteAppendFile, path); }
