#include "api/VmStream.h"

#include <new>

#include "api/ClsBinData.h"
#include "api/ClsStream.h"
#include "api/ClsStringBuilder.h"
#include "api/HandleCall.h"
#include "api/VmBaseProgress.h"
#include "api/VmBinData.h"
#include "api/VmByteData.h"
#include "api/VmString.h"
#include "api/VmStringBuilder.h"
#include "foundation/PevCallbackRouter.h"

using velmora::ClsStream;

namespace {

// The forwarder of one call on h (see HandleCall.h).
velmora::HandleCall<VmStream, ClsStream> fwd(VmStream &h, const char *method = __builtin_FUNCTION())
{
    return velmora::forwardAs<ClsStream>(h, method);
}

} // namespace

VmStream::VmStream()
{
    if (ClsStream *s = ClsStream::createNewCls())
        adoptImpl(s, s);
}

VmStream::VmStream(const VmStream &) : VmClassWithCallbacks() {}
VmStream::~VmStream() {}

VmStream *VmStream::createNew() { return new (std::nothrow) VmStream(); }

VmBaseProgress *VmStream::get_EventCallbackObject() const
{
    return static_cast<VmBaseProgress *>(VmClassWithCallbacks::get_EventCallbackObject());
}

void VmStream::put_EventCallbackObject(VmBaseProgress *progress) { setEventCallback(progress, kCallbackBase); }

// ---------------- Properties ----------------

void VmStream::get_SourceFile(VmString &out) { fwd(*this).apply(&ClsStream::get_SourceFile, out); }
const char *VmStream::sourceFile()
{
    return velmora::ringProperty(*this, nextResultString(), &VmStream::get_SourceFile);
}
void VmStream::put_SourceFile(const char *path) { fwd(*this).apply(&ClsStream::put_SourceFile, path); }
void VmStream::get_SinkFile(VmString &out) { fwd(*this).apply(&ClsStream::get_SinkFile, out); }
const char *VmStream::sinkFile() { return velmora::ringProperty(*this, nextResultString(), &VmStream::get_SinkFile); }
void VmStream::put_SinkFile(const char *path) { fwd(*this).apply(&ClsStream::put_SinkFile, path); }
bool VmStream::get_SinkFileAppend() { return fwd(*this).read(false, &ClsStream::get_SinkFileAppend); }
void VmStream::put_SinkFileAppend(bool b) { fwd(*this).apply(&ClsStream::put_SinkFileAppend, b); }
int VmStream::get_SourceFilePart() { return fwd(*this).read(0, &ClsStream::get_SourceFilePart); }
void VmStream::put_SourceFilePart(int part) { fwd(*this).apply(&ClsStream::put_SourceFilePart, part); }
int VmStream::get_SourceFilePartSize() { return fwd(*this).read(0, &ClsStream::get_SourceFilePartSize); }
void VmStream::put_SourceFilePartSize(int size) { fwd(*this).apply(&ClsStream::put_SourceFilePartSize, size); }
int VmStream::get_ReadTimeoutMs() { return fwd(*this).read(0, &ClsStream::get_ReadTimeoutMs); }
void VmStream::put_ReadTimeoutMs(int ms) { fwd(*this).apply(&ClsStream::put_ReadTimeoutMs, ms); }
int VmStream::get_WriteTimeoutMs() { return fwd(*this).read(0, &ClsStream::get_WriteTimeoutMs); }
void VmStream::put_WriteTimeoutMs(int ms) { fwd(*this).apply(&ClsStream::put_WriteTimeoutMs, ms); }
int VmStream::get_DefaultChunkSize() { return fwd(*this).read(0, &ClsStream::get_DefaultChunkSize); }
void VmStream::put_DefaultChunkSize(int n) { fwd(*this).apply(&ClsStream::put_DefaultChunkSize, n); }
void VmStream::get_StringCharset(VmString &out) { fwd(*this).apply(&ClsStream::get_StringCharset, out); }

const char *VmStream::stringCharset()
{
    return velmora::ringProperty(*this, nextResultString(), &VmStream::get_StringCharset);
}

void VmStream::put_StringCharset(const char *charset) { fwd(*this).apply(&ClsStream::put_StringCharset, charset); }
bool VmStream::get_StringBom() { return fwd(*this).read(false, &ClsStream::get_StringBom); }
void VmStream::put_StringBom(bool b) { fwd(*this).apply(&ClsStream::put_StringBom, b); }
long long VmStream::get_Length() { return fwd(*this).read(0LL, &ClsStream::get_Length); }
void VmStream::put_Length(long long n) { fwd(*this).apply(&ClsStream::put_Length, n); }
int VmStream::get_Length32() { return fwd(*this).read(0, &ClsStream::get_Length32); }
void VmStream::put_Length32(int n) { fwd(*this).apply(&ClsStream::put_Length32, n); }
long long VmStream::get_NumReceived() { return fwd(*this).read(0LL, &ClsStream::get_NumReceived); }
long long VmStream::get_NumSent() { return fwd(*this).read(0LL, &ClsStream::get_NumSent); }
int VmStream::get_ReadFailReason() { return fwd(*this).read(0, &ClsStream::get_ReadFailReason); }
int VmStream::get_WriteFailReason() { return fwd(*this).read(0, &ClsStream::get_WriteFailReason); }
bool VmStream::get_IsWriteClosed() { return fwd(*this).read(false, &ClsStream::get_IsWriteClosed); }
bool VmStream::get_EndOfStream() { return fwd(*this).read(false, &ClsStream::get_EndOfStream); }
bool VmStream::get_DataAvailable() { return fwd(*this).read(false, &ClsStream::get_DataAvailable); }
bool VmStream::get_CanRead() { return fwd(*this).read(false, &ClsStream::get_CanRead); }
bool VmStream::get_CanWrite() { return fwd(*this).read(false, &ClsStream::get_CanWrite); }
bool VmStream::ToDecimalStr(const char *name, VmString &out)
{
    return fwd(*this).status(&ClsStream::ToDecimalStr, name, out);
}

const char *VmStream::toDecimalStr(const char *name)
{
    return velmora::ringMethod(*this, nextResultString(), &VmStream::ToDecimalStr, name);
}

// ---------------- Writes ----------------
// Every blocking member reports progress through the attached callback object.

// A stream with no file, endpoint or joined stream gets its own buffer before it first reads
// or writes (ClsStream::useOwnBuffer).
namespace {
void useOwnBuffer(VmStream &h)
{
    ClsStream *s = static_cast<ClsStream *>(h.getImpl());
    if (s && s->checkObjectValidity())
        s->useOwnBuffer();
}
} // namespace

#define VMSTREAM_PROGRESS(kind, ...)                                                                                   \
    useOwnBuffer(*this);                                                                                               \
    velmora::PevCallbackRouter router(m_eventCallback, m_callbackKind);                                                \
    return fwd(*this).kind(__VA_ARGS__, progressSink(router))

bool VmStream::WriteBytes(VmByteData &data) { VMSTREAM_PROGRESS(status, &ClsStream::WriteBytes, data); }
bool VmStream::WriteByte(int byteValue) { VMSTREAM_PROGRESS(status, &ClsStream::WriteByte, byteValue); }
bool VmStream::WriteString(const char *str) { VMSTREAM_PROGRESS(status, &ClsStream::WriteString, str); }

bool VmStream::WriteBytesENC(const char *str, const char *encoding)
{
    VMSTREAM_PROGRESS(status, &ClsStream::WriteBytesENC, str, encoding);
}

bool VmStream::WriteBd(VmBinData &bd) { VMSTREAM_PROGRESS(status, &ClsStream::WriteBd, bd); }
bool VmStream::WriteSb(VmStringBuilder &sb) { VMSTREAM_PROGRESS(status, &ClsStream::WriteSb, sb); }
bool VmStream::WriteClose() { return fwd(*this).status(&ClsStream::WriteClose); }

// ---------------- Reads ----------------

bool VmStream::ReadBytes(VmByteData &out) { VMSTREAM_PROGRESS(status, &ClsStream::ReadBytes, out); }
bool VmStream::ReadString(VmString &out) { VMSTREAM_PROGRESS(status, &ClsStream::ReadString, out); }
const char *VmStream::readString() { return velmora::ringMethod(*this, nextResultString(), &VmStream::ReadString); }

bool VmStream::ReadNBytes(int numBytes, VmByteData &out)
{
    if (numBytes < 0)
        return false;
    unsigned n = (unsigned)numBytes;
    VMSTREAM_PROGRESS(status, &ClsStream::ReadNBytes, n, out);
}

bool VmStream::ReadToCRLF(VmString &out) { VMSTREAM_PROGRESS(status, &ClsStream::ReadToCRLF, out); }
const char *VmStream::readToCRLF() { return velmora::ringMethod(*this, nextResultString(), &VmStream::ReadToCRLF); }

bool VmStream::ReadUntilMatch(const char *matchStr, VmString &out)
{
    VMSTREAM_PROGRESS(status, &ClsStream::ReadUntilMatch, matchStr, out);
}

const char *VmStream::readUntilMatch(const char *matchStr)
{
    return velmora::ringMethod(*this, nextResultString(), &VmStream::ReadUntilMatch, matchStr);
}

bool VmStream::ReadBytesENC(const char *encoding, VmString &out)
{
    VMSTREAM_PROGRESS(status, &ClsStream::ReadBytesENC, encoding, out);
}

const char *VmStream::readBytesENC(const char *encoding)
{
    return velmora::ringMethod(*this, nextResultString(), &VmStream::ReadBytesENC, encoding);
}

bool VmStream::ReadNBytesENC(int numBytes, const char *encoding, VmString &out)
{
    if (numBytes < 0)
        return false;
    unsigned n = (unsigned)numBytes;
    VMSTREAM_PROGRESS(status, &ClsStream::ReadNBytesENC, n, encoding, out);
}

const char *VmStream::readNBytesENC(int numBytes, const char *encoding)
{
    return velmora::ringMethod(*this, nextResultString(), &VmStream::ReadNBytesENC, numBytes, encoding);
}

bool VmStream::ReadBd(VmBinData &bd) { VMSTREAM_PROGRESS(status, &ClsStream::ReadBd, bd); }
bool VmStream::ReadSb(VmStringBuilder &sb) { VMSTREAM_PROGRESS(status, &ClsStream::ReadSb, sb); }

// ---------------- Sources, joining and pumping ----------------

bool VmStream::SetSourceBytes(VmByteData &data) { return fwd(*this).status(&ClsStream::SetSourceBytes, data); }

bool VmStream::SetSourceString(const char *str, const char *charset)
{
    return fwd(*this).status(&ClsStream::SetSourceString, str, charset);
}

bool VmStream::SetSinkStream(VmStream &strm) { return fwd(*this).status(&ClsStream::SetSinkStream, strm); }
bool VmStream::SetSourceStream(VmStream &strm) { return fwd(*this).status(&ClsStream::SetSourceStream, strm); }
void VmStream::Reset() { fwd(*this).action(&ClsStream::Reset); }

bool VmStream::RunStream()
{
    velmora::PevCallbackRouter router(m_eventCallback, m_callbackKind);
    return fwd(*this).status(&ClsStream::RunStream, progressSink(router));
}

#undef VMSTREAM_PROGRESS
