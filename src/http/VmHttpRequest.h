#pragma once

#include "../api/VmMultiByteBase.h"

class VmBinData;
class VmByteData;
class VmString;
class VmStringBuilder;

/// An HTTP request built piece by piece and sent by VmHttp.
///
/// @code
/// #include <cstdio>
/// #include <velmora/http/VmHttp.h>
/// #include <velmora/http/VmHttpRequest.h>
/// #include <velmora/http/VmHttpResponse.h>
///
/// VmHttp http;
/// VmHttpRequest req;
/// req.UsePost();                                   // form-encoded POST
/// req.put_Path("/login");
/// req.AddParam("user", "alice");
/// req.AddParam("lang", "en");
/// req.AddHeader("X-Trace", "1");
/// VmHttpResponse *resp = http.SynchronousRequest("www.example.com", 443, true, req);
/// if (resp) {
///     std::printf("%d\n", resp->get_StatusCode());
///     delete resp;
/// }
/// @endcode
///
/// VmHttpRequest: the public handle of the HTTP request object, a
/// char handle of the VmMultiByteBase pattern (text by the Utf8 flag). An application builds
/// one request piece by piece (verb, path, version, header fields, content type, charset,
/// parameters, upload items, a body) and passes it to the HTTP object, which sends it; the
/// request itself opens no connection. It renders as text or a file, converts to and from
/// XML, and signs itself for Amazon MWS.
///
/// The bool methods set LastMethodSuccess to their result; the methods without a result set it
/// true. A call on a handle without a valid object does nothing and answers false, null or
/// empty. The lower-case text methods answer a string of the handle's result ring (see
/// VmMultiByteBase.h), null when the method fails.
class VmHttpRequest : public VmMultiByteBase {
public:
    /// Creates the handle and an empty request (GET of "/", HTTP 1.1).
    VmHttpRequest();
    /// A handle without an object; assignment changes nothing.
    VmHttpRequest(const VmHttpRequest &);
    /// Changes nothing and answers this handle (handles are not copied).
    VmHttpRequest &operator=(const VmHttpRequest &) { return *this; }
    /// Releases the request object.
    ~VmHttpRequest() override;
    /// A new heap handle (the caller deletes it), or null.
    static VmHttpRequest *createNew();
    /// Installs impl (a velmora::ClsHttpRequest whose reference the handle takes over).
    void inject(void *impl);

    // ---- properties ----
    ///@{
    /// The verb of the request line ("GET", "POST", "PUT", "DELETE"...). Default "GET".
    void get_HttpVerb(VmString &out);
    const char *httpVerb();
    void put_HttpVerb(const char *text);
    ///@}
    ///@{
    /// The path of the request line, with any query ("/a/b?x=1"). Default "/".
    void get_Path(VmString &out);
    const char *path();
    void put_Path(const char *text);
    ///@}
    ///@{
    /// The HTTP version of the request line. Default "1.1".
    void get_HttpVersion(VmString &out);
    const char *httpVersion();
    void put_HttpVersion(const char *text);
    ///@}
    ///@{
    /// The charset that text parameters and text bodies are converted to. Default the ANSI code page's
    /// ("windows-1252" when none is known).
    void get_Charset(VmString &out);
    const char *charset();
    void put_Charset(const char *text);
    ///@}
    ///@{
    /// The Content-Type of the body; stored as the text before the first ';', trimmed. Default empty.
    void get_ContentType(VmString &out);
    const char *contentType();
    void put_ContentType(const char *text);
    ///@}
    ///@{
    /// The multipart boundary; empty (default) makes a fresh one per request.
    void get_Boundary(VmString &out);
    const char *boundary();
    void put_Boundary(const char *text);
    ///@}
    ///@{
    /// The Content-Type line (when one would be sent) and the header fields, without the start line,
    /// Host, Content-Length, Cookie or Authorization; setting it replaces every header field.
    void get_EntireHeader(VmString &out);
    const char *entireHeader();
    void put_EntireHeader(const char *text);
    ///@}
    ///@{
    /// True: "; charset=" and Charset are added to the Content-Type. Default false.
    bool get_SendCharset();
    void put_SendCharset(bool b);
    ///@}
    /// The number of header fields.
    int get_NumHeaderFields();
    /// The number of parameters.
    int get_NumParams();

    // ---- presets ----
    /// Verb POST, Content-Type application/x-www-form-urlencoded (parameters form-encoded as the body).
    void UsePost();
    /// Verb POST, Content-Type multipart/form-data (parameters and upload items as parts).
    void UsePostMultipartForm();
    /// As UsePostMultipartForm.
    void UseUpload();
    /// Verb PUT, Content-Type multipart/form-data.
    void UseUploadPut();
    /// Verb PUT; the content type stays.
    void UsePut();
    /// Verb GET; the Content-Type and Content-Length fields are removed.
    void UseGet();
    /// Verb HEAD; the Content-Type and Content-Length fields are removed.
    void UseHead();
    /// Verb DELETE; the Content-Type and Content-Length fields are removed.
    void UseDelete();
    /// Verb POST, Content-Type text/xml, the XML text as body.
    void UseXmlHttp(const char *xmlText);

    // ---- header fields ----
    /// Sets a header field (the name trimmed; replacing a field of that name).
    void AddHeader(const char *name, const char *value);
    /// Removes every header field of that name; false when there was none.
    bool RemoveHeader(const char *name);
    ///@{
    /// The value of the header field of that name; false when there is none.
    bool GetHeaderField(const char *name, VmString &out);
    const char *getHeaderField(const char *name);
    ///@}
    ///@{
    /// The name of the header field at index (0-based); false for another index.
    bool GetHeaderName(int index, VmString &out);
    const char *getHeaderName(int index);
    ///@}
    ///@{
    /// The value of the header field at index (0-based); false for another index.
    bool GetHeaderValue(int index, VmString &out);
    const char *getHeaderValue(int index);
    ///@}
    /// Adds a header field to the part of upload item index (0-based) of a multipart body.
    bool AddSubHeader(int index, const char *name, const char *value);
    /// Adds the fields a Firefox browser sends: User-Agent, Accept, Accept-Language, Accept-Encoding
    /// (gzip), Connection (keep-alive) and Upgrade-Insecure-Requests.
    void AddFirefoxFields();

    // ---- parameters ----
    /// Adds a parameter (replacing one of that name): sent form-encoded or as a form part, by the
    /// request's content type.
    void AddParam(const char *name, const char *value);
    /// Removes the parameter of that name.
    void RemoveParam(const char *name);
    /// Removes every parameter.
    void RemoveAllParams();
    ///@{
    /// The value of the parameter of that name; false when there is none.
    bool GetParam(const char *name, VmString &out);
    const char *getParam(const char *name);
    ///@}
    ///@{
    /// The name of the parameter at index (0-based).
    bool GetParamName(int index, VmString &out);
    const char *getParamName(int index);
    ///@}
    ///@{
    /// The value of the parameter at index (0-based).
    bool GetParamValue(int index, VmString &out);
    const char *getParamValue(int index);
    ///@}
    ///@{
    /// The parameters as application/x-www-form-urlencoded text.
    bool GetUrlEncodedParams(VmString &out);
    const char *getUrlEncodedParams();
    ///@}
    /// Sets Path and the query parameters from a URL (its host is not kept: the HTTP object's method
    /// gets it); clearParams removes the parameters first.
    void SetFromUrl(const char *url, bool clearParams);

    // ---- upload items ----
    /// Adds a file as an upload part (name is the form field); the file is not checked here, it is
    /// read when the request is sent.
    bool AddFileForUpload(const char *name, const char *localPath);
    /// As AddFileForUpload with the part's Content-Type.
    bool AddFileForUpload2(const char *name, const char *localPath, const char *contentType);
    /// Adds text, converted to charset, as an upload part named fileName.
    bool AddStringForUpload(const char *name, const char *fileName, const char *text, const char *charset);
    /// As AddStringForUpload with the part's Content-Type.
    bool AddStringForUpload2(const char *name, const char *fileName, const char *text, const char *charset, const char *contentType);
    /// Adds bytes as an upload part named fileName.
    bool AddBytesForUpload(const char *name, const char *fileName, VmByteData &bytes);
    /// As AddBytesForUpload with the part's Content-Type.
    bool AddBytesForUpload2(const char *name, const char *fileName, VmByteData &bytes, const char *contentType);
    /// Adds the bytes of bd as an upload part with contentType.
    bool AddBdForUpload(const char *name, const char *fileName, VmBinData &bd, const char *contentType);

    // ---- body sources ----
    /// The text, converted to charset, becomes the body.
    bool LoadBodyFromString(const char *text, const char *charset);
    /// The text of sb, converted to charset, becomes the body.
    bool LoadBodyFromSb(VmStringBuilder &sb, const char *charset);
    /// The bytes become the body.
    bool LoadBodyFromBytes(VmByteData &bytes);
    /// The bytes of bd become the body.
    bool LoadBodyFromBd(VmBinData &bd);
    /// The file's bytes, read now, become the body.
    bool LoadBodyFromFile(const char *localPath);
    /// The file becomes the body, read while the request is sent (for large files).
    bool StreamBodyFromFile(const char *localPath);
    /// numBytes bytes of the file from offset (both decimal texts; numBytes must fit in 32 bits) become
    /// the body, read while the request is sent.
    bool StreamChunkFromFile(const char *localPath, const char *offset, const char *numBytes);

    // ---- rendering, XML and signing ----
    ///@{
    /// The request as text (start line, header and body) as it would be sent to "DOMAIN" on port 80;
    /// nothing is sent.
    bool GenerateRequestText(VmString &out);
    const char *generateRequestText();
    ///@}
    /// As GenerateRequestText, written to a file.
    bool GenerateRequestFile(const char *localPath);
    ///@{
    /// The request (verb, path, fields, parameters, body) as an XML document.
    bool ToXml(VmString &out);
    const char *toXml();
    ///@}
    /// Replaces the request by one saved with ToXml.
    bool FromXml(const char *xmlText);
    /// Signs the request for Amazon MWS: adds the "Timestamp" and "Signature" parameters (HMAC-SHA-256
    /// of the MWS string to sign over domain, with secretKey).
    bool AddMwsSignature(const char *domain, const char *secretKey);
};
