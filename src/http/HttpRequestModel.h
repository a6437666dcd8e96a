// _vmHttpRequest: the model of one HTTP request that carries parameters or a body: verb,
// path, version, header fields, content type and charset, and its request data. For each
// exchange generateRequestHeader writes the request line, the header block and the
// request-data type that tells the sender how to send the body:
//   0 none, 1 multipart/form-data from the items, 2 the encoded parameters, 3 the body file
//   (or a chunk of it), 4 the body bytes, 5 another multipart type from the items.
//
// Soundness rules (besides those of HttpRequestBuilder and HttpRequestData):
//  - A content type that names a boundary ("boundary=") is sent as it stands and the body
//    uses that boundary.
//  - A body file with an offset and no chunk size declares size - offset, which is what is
//    sent; a failed multipart counting pass fails the generation.
//  - A verb, version, path or Host value holding CR, LF or NUL (also as read from the XML
//    form) fails the generation.
#pragma once

#include "foundation/DataBuffer.h"
#include "foundation/StringBuffer.h"
#include "foundation/VelmoraObject.h"
#include "http/HttpRequestData.h"
#include "mime/MimeHeader.h"

namespace velmora {

class ClsXml;
class UrlObject;
class XString;
class HttpControl;
class LogBase;
class _clsHttpProxyClient;
class _vmParamSet;

class _vmHttpRequest : public NonRefCountedObj {
public:
    _vmHttpRequest();
    // The default model with "User-Agent" set to the text and "Connection: Keep-Alive".
    explicit _vmHttpRequest(const char *userAgent);
    ~_vmHttpRequest() override;
    // Takes the verb, path, parameters, uploads and body, the send-charset flag, the charset
    // and the explicit-content-type switch of other; the HTTP version becomes "1.1"; the
    // header fields are not copied.
    _vmHttpRequest(const _vmHttpRequest &other);
    void copyFrom(const _vmHttpRequest &other);
    _vmHttpRequest &operator=(const _vmHttpRequest &) = delete;

    void setPathUtf8(const char *path);
    void getPathUtf8(StringBuffer &out) const { out.append(m_path); }
    void setRequestVerb(const char *verb);
    void getRequestVerb(StringBuffer &out) const;
    void setHttpVersion(const char *v) { m_httpVersion.setString(v ? v : ""); }

    void setHeaderFieldUtf8(const char *name, const char *value, bool keepEmpty, LogBase &log);
    bool getHeaderFieldUtf8(const char *name, StringBuffer &out) const;
    bool hasHeaderField(const char *name) const;
    void removeHeaderField(const char *name);
    void setHeaderX(const char *text, LogBase &log);
    int get_NumHeaderFields() const { return m_header.getNumFields(); }

    void addRequestDataUtf8(const char *name, const char *value);
    void removeRequestDataUtf8(const char *name);
    bool getParam(const char *name, StringBuffer &out, LogBase &log) const
    {
        return m_data.getParamByNameUtf8(name, out, log);
    }
    int get_NumParams() const { return m_data.getNumParams(); }
    void getUrlEncodedParams(StringBuffer &out);
    bool addUploadFile(const char *name, const char *localPath, const char *contentType, LogBase &log);
    bool addUploadBytes(const char *name, const char *fileName, const DataBuffer &data, const char *contentType);
    bool addUploadString(const char *name, const char *fileName, const char *text, const char *charset,
                         const char *contentType, LogBase &log);
    void setAltBody(const DataBuffer &bytes) { m_data.m_altBody.clear(); m_data.m_altBody.append(bytes.getData2(), bytes.getSize()); }
    void setAltBodyText(const char *text);
    // The parameters of a URL's query (decoded); the path becomes the URL's path.
    void setFromFullUrlUtf8(const char *url, bool clear, LogBase &log);

    bool hasMimeBody(LogBase &log);
    int getRqdType(bool authOnly, LogBase &log);
    bool genContentTypeHdrLine(bool authOnly, StringBuffer &line, StringBuffer &boundary, LogBase &log);
    bool genStartLine(bool authOnly, bool hasBody, const StringBuffer &host, int port, bool tls, HttpControl &ctl,
                      _clsHttpProxyClient *proxy, StringBuffer &startLine, StringBuffer &target, LogBase &log);
    // Header-injection check: the verb, HTTP version, content type, charset, header names
    // and, for a multipart body, each part's content type and header names hold no CR, LF or
    // NUL; false (logged) otherwise, before anything is built.
    bool argumentsSingleLine(LogBase &log);
    // The request line, the header block (ending with one empty line) and the body kind.
    bool generateRequestHeader(bool authOnly, const StringBuffer &host, int port, bool tls, const char *authorization,
                               HttpControl &ctl, _clsHttpProxyClient *proxy, StringBuffer &startLine,
                               StringBuffer &target, StringBuffer &header, int &rqdType, LogBase &log);
    // The header fields as the request header writes them, after the given Content-Type,
    // Content-Length and cookie lines (each may be empty), with an Expect field of the list
    // only when expect is set.
    bool genHeaderSb(const char *contentTypeLine, const char *contentLengthLine, const char *cookieLine, bool expect,
                     StringBuffer &out, LogBase &log);
    // The header for display: the Content-Type line and the fields, as UTF-8 text; no request
    // line, Host, Cookie, Content-Length or Authorization line.
    bool genHeaderX(bool authOnly, XString &out, LogBase &log);
    // The request URI for a digest response: the path, and for GET with parameters "?" and
    // the form-encoded parameters in the model's charset.
    void getUriForDigestAuth(StringBuffer &out);
    // A context "httpRequest" with the model's fields, its header and its parameters.
    void logRequest(LogBase &log);
    bool copyToParamSet(_vmParamSet &set, LogBase &log) const { return m_data.copyToParamSet(set, log); }
    void logRequestData(LogBase &log) const { m_data.logRequestData(log); }

    // The body of the last generated header.
    bool genRequestBody(int rqdType, DataBuffer &out, LogBase &log) { return m_data.genRequestBody(rqdType, out, log); }

    // The bodies of the HTTP object's text and binary requests: the text converted to the
    // charset (or the bytes, or a body file), optionally with a Content-MD5 field of the
    // uncompressed bytes and gzip at level 6 ("Content-Encoding: gzip"); the path and query
    // from the URL. False with the reason logged.
    bool buildTextRequest(const char *verb, const UrlObject &url, XString &body, XString &charset,
                          XString &contentType, bool contentMd5, bool gzip, LogBase &log);
    bool buildBinaryRequest(const char *verb, const UrlObject &url, const char *bodyFilePath, const DataBuffer &body,
                            XString &contentType, bool contentMd5, bool gzip, LogBase &log);
    // Base64 (no line breaks) of the MD5 digest of the data.
    static void digestMd5ToBase64(const DataBuffer &data, StringBuffer &out);

    // The XML form: child elements appended to / read from the given node.
    void toXml(ClsXml &node, LogBase &log);
    void fromXml(ClsXml &node, LogBase &log);

    StringBuffer m_verb;
    StringBuffer m_httpVersion;
    StringBuffer m_path;
    StringBuffer m_boundary;
    StringBuffer m_charset;
    bool m_sendCharset;
    bool m_explicitContentType;
    StringBuffer m_contentType;
    StringBuffer m_host;
    MimeHeader m_header;
    HttpRequestData m_data;
    // "SendQueryParamsInPath" and "BoundaryQuotes" of the calling object's UncommonOptions.
    bool m_sendQueryParamsInPath;
    bool m_boundaryQuotes;
};

} // namespace velmora
