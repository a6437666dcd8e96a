// ClsHttpRequest: the request object behind VmHttpRequest. An application builds one HTTP
// request piece by piece (verb, path, version, header fields, content type, charset,
// parameters, upload items and a body) and hands it to the HTTP object, which sends it; the
// object itself opens no connection. It wraps one request model (_vmHttpRequest) and adds
// the presets, the editors, the body loaders, the rendering of the request as text or as a
// file, the XML form of the whole request and the Amazon MWS query signature.
//
// Parameters and upload items share one ordered list: NumParams counts both and
// RemoveAllParams empties both. The presets set the verb and the content type without
// marking the type explicit, so a preset's type reaches the wire only with a body.
//
// Every method takes the object's lock for its whole run; the upper-case methods open a log
// context of their own name. FromXml of text that does not parse as XML fails with the
// parser's reason and leaves the request as it was.
#pragma once

#include "api/ClsBase.h"
#include "foundation/XString.h"
#include "http/HttpRequestModel.h"

namespace velmora {

class ClsBinData;
class ClsStringBuilder;
class DataBuffer;
class LogBase;
class StringBuffer;
class _vmIoParams;
class _vmOutput;

class ClsHttpRequest : public ClsBase {
public:
    ClsHttpRequest();
    ~ClsHttpRequest() override;
    // A new object with one reference (the caller's), or null.
    static ClsHttpRequest *createNewCls();

    // ---------------- Properties ----------------
    void get_HttpVerb(XString &out);
    void put_HttpVerb(XString &verb);
    void get_Path(XString &out);
    void put_Path(XString &path);
    void get_HttpVersion(XString &out);
    void put_HttpVersion(XString &version);
    void get_Charset(XString &out);
    void put_Charset(XString &charset);
    bool get_SendCharset();
    void put_SendCharset(bool b);
    // The Content-Type value up to its first ";", trimmed.
    void get_ContentType(XString &out);
    void put_ContentType(XString &contentType);
    void get_Boundary(XString &out);
    void put_Boundary(XString &boundary);
    // The Content-Type line (when one would be sent) and the header fields; no start line,
    // Host, Content-Length, Cookie or Authorization line.
    void get_EntireHeader(XString &out);
    void put_EntireHeader(XString &header);
    int get_NumHeaderFields();
    int get_NumParams();

    // ---------------- Presets ----------------
    void UsePost();
    void UsePostMultipartForm();
    void UseUpload();
    void UseUploadPut();
    void UsePut();
    void UseGet();
    void UseHead();
    void UseDelete();
    void UseXmlHttp(XString &xmlText);

    // ---------------- Header fields ----------------
    void AddHeader(XString &name, XString &value);
    bool RemoveHeader(XString &name);
    bool GetHeaderField(XString &name, XString &out);
    bool GetHeaderName(int index, XString &out);
    bool GetHeaderValue(int index, XString &out);
    bool AddSubHeader(int index, XString &name, XString &value);
    void AddFirefoxFields();

    // ---------------- Parameters ----------------
    void AddParam(XString &name, XString &value);
    void RemoveParam(XString &name);
    void RemoveAllParams();
    bool GetParam(XString &name, XString &out);
    bool GetParamName(int index, XString &out);
    bool GetParamValue(int index, XString &out);
    bool GetUrlEncodedParams(XString &out);
    void SetFromUrl(XString &url, bool clearParams);

    // ---------------- Upload items ----------------
    bool AddFileForUpload(XString &name, XString &localPath);
    bool AddFileForUpload2(XString &name, XString &localPath, XString &contentType);
    bool AddStringForUpload(XString &name, XString &fileName, XString &text, XString &charset);
    bool AddStringForUpload2(XString &name, XString &fileName, XString &text, XString &charset,
                             XString &contentType);
    bool AddBytesForUpload(XString &name, XString &fileName, DataBuffer &bytes);
    bool AddBytesForUpload2(XString &name, XString &fileName, DataBuffer &bytes, XString &contentType);
    bool AddBdForUpload(XString &name, XString &fileName, ClsBinData &bd, XString &contentType);

    // ---------------- Body sources ----------------
    bool LoadBodyFromString(XString &text, XString &charset);
    bool LoadBodyFromSb(ClsStringBuilder &sb, XString &charset);
    bool LoadBodyFromBytes(DataBuffer &bytes);
    bool LoadBodyFromBd(ClsBinData &bd);
    bool LoadBodyFromFile(XString &localPath);
    bool StreamBodyFromFile(XString &localPath);
    // offset and numBytes are decimal texts; numBytes must fit in 32 bits unsigned.
    bool StreamChunkFromFile(XString &localPath, XString &offset, XString &numBytes);

    // ---------------- Rendering and XML ----------------
    bool GenerateRequestText(XString &out);
    bool GenerateRequestFile(XString &localPath);
    bool ToXml(XString &out);
    bool FromXml(XString &xmlText);
    // Adds "Timestamp" and "Signature" (HMAC-SHA-256 of the MWS string to sign).
    bool AddMwsSignature(XString &domain, XString &secretKey);

    // ---------------- For other library code ----------------
    void setFromUrlUtf8(const char *url, bool clearParams, LogBase &log);
    void put_PathUtf8(const char *path);
    void setHeaderFieldUtf8(const char *name, const char *value, LogBase &log);
    bool hasHeaderField(const char *name);
    void logRequest(LogBase &log);
    void addParam(const char *name, const char *value, LogBase &log);
    void AddParamInt(const char *name, int value);
    bool AddCookies(const char *cookieDir, const char *domain, const char *path);
    bool streamBodyFromFile(const char *path, long long offset, long long length);
    bool loadBodyFromBytes(const DataBuffer &bytes, LogBase &log);
    bool loadBodyFromString(XString &text, XString &charset, LogBase &log);
    // The URL last passed to SetFromUrl (logged by the HTTP object before it sends).
    void getOriginalUrl(XString &out) { out.copyFromX(m_setFromUrl); }
    // The request model, read and changed by the HTTP object while it sends the request.
    _vmHttpRequest &requestModel() { return m_req; }

private:
    // The start line and header as for a request to "DOMAIN" on port 80 under fresh settings.
    bool renderHeader(StringBuffer &startLine, StringBuffer &header, int &rqdType, LogBase &log);
    bool generateText(XString &out, LogBase &log);
    // created is false when the file could not be created.
    bool generateFile(XString &path, bool &created, LogBase &log);
    // The body file (or its chunk) copied to the output piece by piece.
    bool copyBodyFile(_vmOutput &out, _vmIoParams &io, LogBase &log);
    bool mwsSign(XString &domain, XString &secretKey, LogBase &log);
    // A data item of the text in the charset (empty: the ANSI code page).
    bool addStringItem(XString &name, XString &fileName, XString &text, XString &charset, XString &contentType);
    void presetVerb(const char *verb, const char *contentType, bool dropBodyFields);

    _vmHttpRequest m_req;
    XString m_setFromUrl;
};

} // namespace velmora
