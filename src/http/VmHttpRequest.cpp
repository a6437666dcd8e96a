#include "http/VmHttpRequest.h"

#include <new>

#include "api/ClsBinData.h"
#include "api/ClsStringBuilder.h"
#include "api/HandleCall.h"
#include "api/VmBinData.h"
#include "api/VmByteData.h"
#include "api/VmString.h"
#include "api/VmStringBuilder.h"
#include "http/ClsHttpRequest.h"

using velmora::ClsBase;
using velmora::ClsHttpRequest;

namespace {

velmora::HandleCall<VmHttpRequest, ClsHttpRequest> fwd(VmHttpRequest &h, const char *method = __builtin_FUNCTION())
{
    return velmora::forwardAs<ClsHttpRequest>(h, method);
}

} // namespace

VmHttpRequest::VmHttpRequest()
{
    if (ClsHttpRequest *r = ClsHttpRequest::createNewCls())
        adoptImpl(r, r);
}

VmHttpRequest::VmHttpRequest(const VmHttpRequest &) : VmMultiByteBase() {}
VmHttpRequest::~VmHttpRequest() {}

VmHttpRequest *VmHttpRequest::createNew() { return new (std::nothrow) VmHttpRequest(); }

void VmHttpRequest::inject(void *impl)
{
    if (!impl || !isValidHandle())
        return;
    ClsHttpRequest *r = static_cast<ClsHttpRequest *>(impl);
    adoptImpl(static_cast<void *>(r), static_cast<ClsBase *>(r));
}

// ---------------------------------------------------------------- properties

void VmHttpRequest::get_HttpVerb(VmString &out) { fwd(*this).apply(&ClsHttpRequest::get_HttpVerb, out); }
const char *VmHttpRequest::httpVerb()
{
    return velmora::ringProperty(*this, nextResultString(), &VmHttpRequest::get_HttpVerb);
}
void VmHttpRequest::put_HttpVerb(const char *text) { fwd(*this).apply(&ClsHttpRequest::put_HttpVerb, text); }
void VmHttpRequest::get_Path(VmString &out) { fwd(*this).apply(&ClsHttpRequest::get_Path, out); }
const char *VmHttpRequest::path()
{
    return velmora::ringProperty(*this, nextResultString(), &VmHttpRequest::get_Path);
}
void VmHttpRequest::put_Path(const char *text) { fwd(*this).apply(&ClsHttpRequest::put_Path, text); }
void VmHttpRequest::get_HttpVersion(VmString &out) { fwd(*this).apply(&ClsHttpRequest::get_HttpVersion, out); }
const char *VmHttpRequest::httpVersion()
{
    return velmora::ringProperty(*this, nextResultString(), &VmHttpRequest::get_HttpVersion);
}
void VmHttpRequest::put_HttpVersion(const char *text) { fwd(*this).apply(&ClsHttpRequest::put_HttpVersion, text); }
void VmHttpRequest::get_Charset(VmString &out) { fwd(*this).apply(&ClsHttpRequest::get_Charset, out); }
const char *VmHttpRequest::charset()
{
    return velmora::ringProperty(*this, nextResultString(), &VmHttpRequest::get_Charset);
}
void VmHttpRequest::put_Charset(const char *text) { fwd(*this).apply(&ClsHttpRequest::put_Charset, text); }
void VmHttpRequest::get_ContentType(VmString &out) { fwd(*this).apply(&ClsHttpRequest::get_ContentType, out); }
const char *VmHttpRequest::contentType()
{
    return velmora::ringProperty(*this, nextResultString(), &VmHttpRequest::get_ContentType);
}
void VmHttpRequest::put_ContentType(const char *text) { fwd(*this).apply(&ClsHttpRequest::put_ContentType, text); }
void VmHttpRequest::get_Boundary(VmString &out) { fwd(*this).apply(&ClsHttpRequest::get_Boundary, out); }
const char *VmHttpRequest::boundary()
{
    return velmora::ringProperty(*this, nextResultString(), &VmHttpRequest::get_Boundary);
}
void VmHttpRequest::put_Boundary(const char *text) { fwd(*this).apply(&ClsHttpRequest::put_Boundary, text); }
void VmHttpRequest::get_EntireHeader(VmString &out) { fwd(*this).apply(&ClsHttpRequest::get_EntireHeader, out); }
const char *VmHttpRequest::entireHeader()
{
    return velmora::ringProperty(*this, nextResultString(), &VmHttpRequest::get_EntireHeader);
}
void VmHttpRequest::put_EntireHeader(const char *text) { fwd(*this).apply(&ClsHttpRequest::put_EntireHeader, text); }
bool VmHttpRequest::get_SendCharset() { return fwd(*this).read(false, &ClsHttpRequest::get_SendCharset); }
void VmHttpRequest::put_SendCharset(bool b) { fwd(*this).apply(&ClsHttpRequest::put_SendCharset, b); }
int VmHttpRequest::get_NumHeaderFields() { return fwd(*this).read(0, &ClsHttpRequest::get_NumHeaderFields); }
int VmHttpRequest::get_NumParams() { return fwd(*this).read(0, &ClsHttpRequest::get_NumParams); }

// ---------------------------------------------------------------- presets

void VmHttpRequest::UsePost() { fwd(*this).action(&ClsHttpRequest::UsePost); }
void VmHttpRequest::UsePostMultipartForm() { fwd(*this).action(&ClsHttpRequest::UsePostMultipartForm); }
void VmHttpRequest::UseUpload() { fwd(*this).action(&ClsHttpRequest::UseUpload); }
void VmHttpRequest::UseUploadPut() { fwd(*this).action(&ClsHttpRequest::UseUploadPut); }
void VmHttpRequest::UsePut() { fwd(*this).action(&ClsHttpRequest::UsePut); }
void VmHttpRequest::UseGet() { fwd(*this).action(&ClsHttpRequest::UseGet); }
void VmHttpRequest::UseHead() { fwd(*this).action(&ClsHttpRequest::UseHead); }
void VmHttpRequest::UseDelete() { fwd(*this).action(&ClsHttpRequest::UseDelete); }
void VmHttpRequest::UseXmlHttp(const char *xmlText) { fwd(*this).action(&ClsHttpRequest::UseXmlHttp, xmlText); }

// ---------------------------------------------------------------- header fields

void VmHttpRequest::AddHeader(const char *name, const char *value)
{
    fwd(*this).action(&ClsHttpRequest::AddHeader, name, value);
}
bool VmHttpRequest::RemoveHeader(const char *name) { return fwd(*this).status(&ClsHttpRequest::RemoveHeader, name); }
bool VmHttpRequest::GetHeaderField(const char *name, VmString &out)
{
    return fwd(*this).status(&ClsHttpRequest::GetHeaderField, name, out);
}
const char *VmHttpRequest::getHeaderField(const char *name)
{
    return velmora::ringMethod(*this, nextResultString(), &VmHttpRequest::GetHeaderField, name);
}
bool VmHttpRequest::GetHeaderName(int index, VmString &out)
{
    return fwd(*this).status(&ClsHttpRequest::GetHeaderName, index, out);
}
const char *VmHttpRequest::getHeaderName(int index)
{
    return velmora::ringMethod(*this, nextResultString(), &VmHttpRequest::GetHeaderName, index);
}
bool VmHttpRequest::GetHeaderValue(int index, VmString &out)
{
    return fwd(*this).status(&ClsHttpRequest::GetHeaderValue, index, out);
}
const char *VmHttpRequest::getHeaderValue(int index)
{
    return velmora::ringMethod(*this, nextResultString(), &VmHttpRequest::GetHeaderValue, index);
}
bool VmHttpRequest::AddSubHeader(int index, const char *name, const char *value)
{
    return fwd(*this).status(&ClsHttpRequest::AddSubHeader, index, name, value);
}
void VmHttpRequest::AddFirefoxFields() { fwd(*this).action(&ClsHttpRequest::AddFirefoxFields); }

// ---------------------------------------------------------------- parameters

void VmHttpRequest::AddParam(const char *name, const char *value)
{
    fwd(*this).action(&ClsHttpRequest::AddParam, name, value);
}
void VmHttpRequest::RemoveParam(const char *name) { fwd(*this).action(&ClsHttpRequest::RemoveParam, name); }
void VmHttpRequest::RemoveAllParams() { fwd(*this).action(&ClsHttpRequest::RemoveAllParams); }
bool VmHttpRequest::GetParam(const char *name, VmString &out)
{
    return fwd(*this).status(&ClsHttpRequest::GetParam, name, out);
}
const char *VmHttpRequest::getParam(const char *name)
{
    return velmora::ringMethod(*this, nextResultString(), &VmHttpRequest::GetParam, name);
}
bool VmHttpRequest::GetParamName(int index, VmString &out)
{
    return fwd(*this).status(&ClsHttpRequest::GetParamName, index, out);
}
const char *VmHttpRequest::getParamName(int index)
{
    return velmora::ringMethod(*this, nextResultString(), &VmHttpRequest::GetParamName, index);
}
bool VmHttpRequest::GetParamValue(int index, VmString &out)
{
    return fwd(*this).status(&ClsHttpRequest::GetParamValue, index, out);
}
const char *VmHttpRequest::getParamValue(int index)
{
    return velmora::ringMethod(*this, nextResultString(), &VmHttpRequest::GetParamValue, index);
}
bool VmHttpRequest::GetUrlEncodedParams(VmString &out)
{
    return fwd(*this).status(&ClsHttpRequest::GetUrlEncodedParams, out);
}
const char *VmHttpRequest::getUrlEncodedParams()
{
    return velmora::ringMethod(*this, nextResultString(), &VmHttpRequest::GetUrlEncodedParams);
}
void VmHttpRequest::SetFromUrl(const char *url, bool clearParams)
{
    fwd(*this).action(&ClsHttpRequest::SetFromUrl, url, clearParams);
}

// ---------------------------------------------------------------- upload items

bool VmHttpRequest::AddFileForUpload(const char *name, const char *localPath)
{
    return fwd(*this).status(&ClsHttpRequest::AddFileForUpload, name, localPath);
}
bool VmHttpRequest::AddFileForUpload2(const char *name, const char *localPath, const char *contentType)
{
    return fwd(*this).status(&ClsHttpRequest::AddFileForUpload2, name, localPath, contentType);
}
bool VmHttpRequest::AddStringForUpload(const char *name, const char *fileName, const char *text, const char *charset)
{
    return fwd(*this).status(&ClsHttpRequest::AddStringForUpload, name, fileName, text, charset);
}
bool VmHttpRequest::AddStringForUpload2(const char *name, const char *fileName, const char *text, const char *charset, const char *contentType)
{
    return fwd(*this).status(&ClsHttpRequest::AddStringForUpload2, name, fileName, text, charset, contentType);
}
bool VmHttpRequest::AddBytesForUpload(const char *name, const char *fileName, VmByteData &bytes)
{
    return fwd(*this).status(&ClsHttpRequest::AddBytesForUpload, name, fileName, bytes);
}
bool VmHttpRequest::AddBytesForUpload2(const char *name, const char *fileName, VmByteData &bytes, const char *contentType)
{
    return fwd(*this).status(&ClsHttpRequest::AddBytesForUpload2, name, fileName, bytes, contentType);
}
bool VmHttpRequest::AddBdForUpload(const char *name, const char *fileName, VmBinData &bd, const char *contentType)
{
    return fwd(*this).status(&ClsHttpRequest::AddBdForUpload, name, fileName, bd, contentType);
}

// ---------------------------------------------------------------- body sources

bool VmHttpRequest::LoadBodyFromString(const char *text, const char *charset)
{
    return fwd(*this).status(&ClsHttpRequest::LoadBodyFromString, text, charset);
}
bool VmHttpRequest::LoadBodyFromSb(VmStringBuilder &sb, const char *charset)
{
    return fwd(*this).status(&ClsHttpRequest::LoadBodyFromSb, sb, charset);
}
bool VmHttpRequest::LoadBodyFromBytes(VmByteData &bytes)
{
    return fwd(*this).status(&ClsHttpRequest::LoadBodyFromBytes, bytes);
}
bool VmHttpRequest::LoadBodyFromBd(VmBinData &bd) { return fwd(*this).status(&ClsHttpRequest::LoadBodyFromBd, bd); }
bool VmHttpRequest::LoadBodyFromFile(const char *localPath)
{
    return fwd(*this).status(&ClsHttpRequest::LoadBodyFromFile, localPath);
}
bool VmHttpRequest::StreamBodyFromFile(const char *localPath)
{
    return fwd(*this).status(&ClsHttpRequest::StreamBodyFromFile, localPath);
}
bool VmHttpRequest::StreamChunkFromFile(const char *localPath, const char *offset, const char *numBytes)
{
    return fwd(*this).status(&ClsHttpRequest::StreamChunkFromFile, localPath, offset, numBytes);
}

// ---------------------------------------------------------------- rendering, XML and signing

bool VmHttpRequest::GenerateRequestText(VmString &out)
{
    return fwd(*this).status(&ClsHttpRequest::GenerateRequestText, out);
}
const char *VmHttpRequest::generateRequestText()
{
    return velmora::ringMethod(*this, nextResultString(), &VmHttpRequest::GenerateRequestText);
}
bool VmHttpRequest::GenerateRequestFile(const char *localPath)
{
    return fwd(*this).status(&ClsHttpRequest::GenerateRequestFile, localPath);
}
bool VmHttpRequest::ToXml(VmString &out) { return fwd(*this).status(&ClsHttpRequest::ToXml, out); }
const char *VmHttpRequest::toXml()
{
    return velmora::ringMethod(*this, nextResultString(), &VmHttpRequest::ToXml);
}
bool VmHttpRequest::FromXml(const char *xmlText) { return fwd(*this).status(&ClsHttpRequest::FromXml, xmlText); }
bool VmHttpRequest::AddMwsSignature(const char *domain, const char *secretKey)
{
    return fwd(*this).status(&ClsHttpRequest::AddMwsSignature, domain, velmora::secret(secretKey));
}
