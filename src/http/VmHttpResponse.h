// VmHttpResponse: the public handle of one HTTP response (velmora::ClsHttpResponse), a char
// handle of the VmMultiByteBase pattern (text by the Utf8 flag). The HTTP object answers one
// for PText, PBinary, PFile, PostJson, PostXml, PostUrlEncoded, SynchronousRequest and the
// other methods that return a response; a new handle holds an empty response.
//
// It gives the status, the header fields and their attributes, the body as bytes, text
// (converted by the response's charset), quoted-printable or a file, the Date field, and the
// cookies the server set (gathered once, against the request's domain). Dates are handed out
// in local time.
//
// The bool methods set LastMethodSuccess to their result; the property getters leave it
// alone. A call on a handle without a valid object does nothing and answers false, 0, null or
// empty. The lower-case text members answer a string of the handle's ring of ten result
// strings (see VmMultiByteBase.h), null when the upper-case form fails.
#pragma once

#include "../api/VmMultiByteBase.h"
#include "../system/WinTime.h"

class VmBinData;
class VmByteData;
class VmString;
class VmStringBuilder;
class VmTask;

class VmHttpResponse : public VmMultiByteBase {
public:
    VmHttpResponse();
    // A handle without an object; assignment changes nothing.
    VmHttpResponse(const VmHttpResponse &);
    VmHttpResponse &operator=(const VmHttpResponse &) { return *this; }
    ~VmHttpResponse() override;
    static VmHttpResponse *createNew();
    // Adopts impl (a velmora::ClsHttpResponse whose reference the handle takes over).
    void inject(void *impl);
    // Takes the task's result when it is a response object.
    bool LoadTaskResult(VmTask &task);

    // ---- text properties ----
    void get_BodyQP(VmString &out);
    const char *bodyQP();
    void get_BodyStr(VmString &out);
    const char *bodyStr();
    void get_Charset(VmString &out);
    const char *charset();
    void get_DateStr(VmString &out);
    const char *dateStr();
    void get_Domain(VmString &out);
    const char *domain();
    void put_Domain(const char *text);
    void get_FinalRedirectUrl(VmString &out);
    const char *finalRedirectUrl();
    void get_FullMime(VmString &out);
    const char *fullMime();
    void get_Header(VmString &out);
    const char *header();
    void get_StatusLine(VmString &out);
    const char *statusLine();
    void get_StatusText(VmString &out);
    const char *statusText();

    // ---- numbers, bytes and dates ----
    int get_ContentLength();
    long long get_ContentLength64();
    int get_NumCookies();
    int get_NumHeaderFields();
    int get_StatusCode();
    void get_Body(VmByteData &out);
    void get_Date(velmora::SYSTEMTIME &out);

    // ---- lookups ----
    bool GetCookieDomain(int index, VmString &out);
    const char *getCookieDomain(int index);
    const char *cookieDomain(int index);
    bool GetCookieExpiresStr(int index, VmString &out);
    const char *getCookieExpiresStr(int index);
    const char *cookieExpiresStr(int index);
    bool GetCookieName(int index, VmString &out);
    const char *getCookieName(int index);
    const char *cookieName(int index);
    bool GetCookiePath(int index, VmString &out);
    const char *getCookiePath(int index);
    const char *cookiePath(int index);
    bool GetCookieValue(int index, VmString &out);
    const char *getCookieValue(int index);
    const char *cookieValue(int index);
    bool GetHeaderName(int index, VmString &out);
    const char *getHeaderName(int index);
    const char *headerName(int index);
    bool GetHeaderValue(int index, VmString &out);
    const char *getHeaderValue(int index);
    const char *headerValue(int index);
    bool GetHeaderField(const char *name, VmString &out);
    const char *getHeaderField(const char *name);
    const char *headerField(const char *name);
    bool GetHeaderFieldAttr(const char *name, const char *attr, VmString &out);
    const char *getHeaderFieldAttr(const char *name, const char *attr);
    const char *headerFieldAttr(const char *name, const char *attr);
    bool UrlEncParamValue(const char *encoded, const char *name, VmString &out);
    const char *urlEncParamValue(const char *encoded, const char *name);
    bool GetCookieExpires(int index, velmora::SYSTEMTIME &out);

    // ---- body ----
    bool GetBodyBd(VmBinData &bd);
    bool GetBodySb(VmStringBuilder &sb);
    bool SaveBodyBinary(const char *path);
    bool SaveBodyText(bool crlf, const char *path);
};
