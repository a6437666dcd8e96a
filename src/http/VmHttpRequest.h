// VmHttpRequest: the public handle of the HTTP request object (velmora::ClsHttpRequest), a
// char handle of the VmMultiByteBase pattern (text by the Utf8 flag). An application builds
// one request piece by piece (verb, path, version, header fields, content type, charset,
// parameters, upload items, a body) and passes it to the HTTP object, which sends it; the
// request itself opens no connection. It renders as text or a file, converts to and from
// XML, and signs itself for Amazon MWS.
//
// The bool methods set LastMethodSuccess to their result; the methods without a result set it
// true. A call on a handle without a valid object does nothing and answers false, null or
// empty. The lower-case text methods answer a string of the handle's result ring (see
// VmMultiByteBase.h), null when the method fails.
#pragma once

#include "../api/VmMultiByteBase.h"

class VmBinData;
class VmByteData;
class VmString;
class VmStringBuilder;

class VmHttpRequest : public VmMultiByteBase {
public:
    VmHttpRequest();
    // A handle without an object; assignment changes nothing.
    VmHttpRequest(const VmHttpRequest &);
    VmHttpRequest &operator=(const VmHttpRequest &) { return *this; }
    ~VmHttpRequest() override;
    // A new heap handle (the caller deletes it), or null.
    static VmHttpRequest *createNew();
    // Installs impl (a velmora::ClsHttpRequest whose reference the handle takes over).
    void inject(void *impl);

    // ---- properties ----
    void get_HttpVerb(VmString &out);
    const char *httpVerb();
    void put_HttpVerb(const char *text);
    void get_Path(VmString &out);
    const char *path();
    void put_Path(const char *text);
    void get_HttpVersion(VmString &out);
    const char *httpVersion();
    void put_HttpVersion(const char *text);
    void get_Charset(VmString &out);
    const char *charset();
    void put_Charset(const char *text);
    void get_ContentType(VmString &out);
    const char *contentType();
    void put_ContentType(const char *text);
    void get_Boundary(VmString &out);
    const char *boundary();
    void put_Boundary(const char *text);
    void get_EntireHeader(VmString &out);
    const char *entireHeader();
    void put_EntireHeader(const char *text);
    bool get_SendCharset();
    void put_SendCharset(bool b);
    int get_NumHeaderFields();
    int get_NumParams();

    // ---- presets ----
    void UsePost();
    void UsePostMultipartForm();
    void UseUpload();
    void UseUploadPut();
    void UsePut();
    void UseGet();
    void UseHead();
    void UseDelete();
    void UseXmlHttp(const char *xmlText);

    // ---- header fields ----
    void AddHeader(const char *name, const char *value);
    bool RemoveHeader(const char *name);
    bool GetHeaderField(const char *name, VmString &out);
    const char *getHeaderField(const char *name);
    bool GetHeaderName(int index, VmString &out);
    const char *getHeaderName(int index);
    bool GetHeaderValue(int index, VmString &out);
    const char *getHeaderValue(int index);
    bool AddSubHeader(int index, const char *name, const char *value);
    void AddFirefoxFields();

    // ---- parameters ----
    void AddParam(const char *name, const char *value);
    void RemoveParam(const char *name);
    void RemoveAllParams();
    bool GetParam(const char *name, VmString &out);
    const char *getParam(const char *name);
    bool GetParamName(int index, VmString &out);
    const char *getParamName(int index);
    bool GetParamValue(int index, VmString &out);
    const char *getParamValue(int index);
    bool GetUrlEncodedParams(VmString &out);
    const char *getUrlEncodedParams();
    void SetFromUrl(const char *url, bool clearParams);

    // ---- upload items ----
    bool AddFileForUpload(const char *name, const char *localPath);
    bool AddFileForUpload2(const char *name, const char *localPath, const char *contentType);
    bool AddStringForUpload(const char *name, const char *fileName, const char *text, const char *charset);
    bool AddStringForUpload2(const char *name, const char *fileName, const char *text, const char *charset, const char *contentType);
    bool AddBytesForUpload(const char *name, const char *fileName, VmByteData &bytes);
    bool AddBytesForUpload2(const char *name, const char *fileName, VmByteData &bytes, const char *contentType);
    bool AddBdForUpload(const char *name, const char *fileName, VmBinData &bd, const char *contentType);

    // ---- body sources ----
    bool LoadBodyFromString(const char *text, const char *charset);
    bool LoadBodyFromSb(VmStringBuilder &sb, const char *charset);
    bool LoadBodyFromBytes(VmByteData &bytes);
    bool LoadBodyFromBd(VmBinData &bd);
    bool LoadBodyFromFile(const char *localPath);
    bool StreamBodyFromFile(const char *localPath);
    bool StreamChunkFromFile(const char *localPath, const char *offset, const char *numBytes);

    // ---- rendering, XML and signing ----
    bool GenerateRequestText(VmString &out);
    const char *generateRequestText();
    bool GenerateRequestFile(const char *localPath);
    bool ToXml(VmString &out);
    const char *toXml();
    bool FromXml(const char *xmlText);
    bool AddMwsSignature(const char *domain, const char *secretKey);
};
