#pragma once

#include "../api/VmMultiByteBase.h"
#include "../system/WinTime.h"

class VmBinData;
class VmByteData;
class VmString;
class VmStringBuilder;
class VmTask;

/// One HTTP response, answered by the VmHttp methods that return a response object.
///
/// @code
/// #include <cstdio>
/// #include <velmora/http/VmHttp.h>
/// #include <velmora/http/VmHttpResponse.h>
///
/// VmHttp http;
/// VmHttpResponse *resp = http.QuickGetObj("https://example.com/data.json");
/// if (resp) {
///     std::printf("%d %s\n", resp->get_StatusCode(), resp->statusText());
///     std::printf("type %s\n", resp->getHeaderField("Content-Type"));
///     if (resp->get_StatusCode() == 200)
///         resp->SaveBodyBinary("/tmp/data.json");
///     delete resp;                                 // the caller owns it
/// }
/// @endcode
///
/// VmHttpResponse: the public handle of one HTTP response, a char
/// handle of the VmMultiByteBase pattern (text by the Utf8 flag). The HTTP object answers one
/// for PText, PBinary, PFile, PostJson, PostXml, PostUrlEncoded, SynchronousRequest and the
/// other methods that return a response; a new handle holds an empty response.
///
/// It gives the status, the header fields and their attributes, the body as bytes, text
/// (converted by the response's charset), quoted-printable or a file, the Date field, and the
/// cookies the server set (gathered once, against the request's domain). Dates are handed out
/// in local time.
///
/// The bool methods set LastMethodSuccess to their result; the property getters leave it
/// alone. A call on a handle without a valid object does nothing and answers false, 0, null or
/// empty. The lower-case text members answer a string of the handle's ring of ten result
/// strings (see VmMultiByteBase.h), null when the upper-case form fails.
class VmHttpResponse : public VmMultiByteBase {
public:
    /// Creates the handle with an empty response.
    VmHttpResponse();
    /// A handle without an object; assignment changes nothing.
    VmHttpResponse(const VmHttpResponse &);
    /// Changes nothing and answers this handle (handles are not copied).
    VmHttpResponse &operator=(const VmHttpResponse &) { return *this; }
    /// Releases the response object.
    ~VmHttpResponse() override;
    /// A new heap handle (the caller deletes it), or null.
    static VmHttpResponse *createNew();
    /// Adopts impl (a velmora::ClsHttpResponse whose reference the handle takes over).
    void inject(void *impl);
    /// Takes the task's result when it is a response object (after a VmHttp ...Async call that answers a
    /// response); false otherwise.
    bool LoadTaskResult(VmTask &task);

    // ---- text properties ----
    ///@{
    /// The body as quoted-printable text.
    void get_BodyQP(VmString &out);
    const char *bodyQP();
    ///@}
    ///@{
    /// The body as text. A text body (a text/, XML, JSON or HTML type, or no Content-Type and an XML or HTML
    /// start) is converted from the charset named in Content-Type. Without one it is read as UTF-8 when the type
    /// is JSON, in the charset an HTML or XML body with non-ASCII bytes declares itself, and otherwise as
    /// windows-1252; a body that begins with a UTF-8 byte-order mark is read as UTF-8 whatever is named. So
    /// UTF-8 served as "text/plain" without a charset comes out wrong ("caf" + C3 A9 reads as "caf" + U+00C3
    /// U+00A9): for UTF-8, take the bytes with GetBodyBd and read them with VmBinData::GetString and "utf-8",
    /// or download with VmHttp::DownloadSb and the charset "utf-8". A body of another type comes as its bytes,
    /// zero bytes turned into spaces. Empty when VmHttp::StreamResponseBodyPath sent the body to a file.
    void get_BodyStr(VmString &out);
    const char *bodyStr();
    ///@}
    ///@{
    /// The charset named by the Content-Type field (empty when none).
    void get_Charset(VmString &out);
    const char *charset();
    ///@}
    ///@{
    /// The Date field as sent by the server.
    void get_DateStr(VmString &out);
    const char *dateStr();
    ///@}
    ///@{
    /// The host the request went to; the cookies are matched against it. Setting a URL stores its host.
    void get_Domain(VmString &out);
    const char *domain();
    void put_Domain(const char *text);
    ///@}
    ///@{
    /// The URL of the last redirect followed to reach this response (empty when none).
    void get_FinalRedirectUrl(VmString &out);
    const char *finalRedirectUrl();
    ///@}
    ///@{
    /// The header and the body as one MIME text.
    void get_FullMime(VmString &out);
    const char *fullMime();
    ///@}
    ///@{
    /// The full response header.
    void get_Header(VmString &out);
    const char *header();
    ///@}
    ///@{
    /// The status line ("HTTP/1.1 200 OK").
    void get_StatusLine(VmString &out);
    const char *statusLine();
    ///@}
    ///@{
    /// The reason text of the status line ("OK", "Not Found").
    void get_StatusText(VmString &out);
    const char *statusText();
    ///@}

    // ---- numbers, bytes and dates ----
    /// The Content-Length field (0 when absent). A length that does not fit a signed 32-bit int (2 GiB and more)
    /// answers -1, never its low 32 bits; get_ContentLength64 gives every length whole.
    int get_ContentLength();
    /// The Content-Length field as a 64-bit number (0 when absent).
    long long get_ContentLength64();
    /// The number of cookies the response sets (Set-Cookie fields).
    int get_NumCookies();
    /// The number of header fields.
    int get_NumHeaderFields();
    /// The HTTP status code (200, 404...).
    int get_StatusCode();
    /// The body's bytes (gzip already removed).
    void get_Body(VmByteData &out);
    /// The Date field in local time (the current time when there is none or it does not read).
    void get_Date(velmora::SYSTEMTIME &out);

    // ---- lookups ----
    ///@{
    /// The Domain attribute of cookie index (0-based); false for another index or an empty value.
    bool GetCookieDomain(int index, VmString &out);
    const char *getCookieDomain(int index);
    const char *cookieDomain(int index);
    ///@}
    ///@{
    /// The Expires attribute of cookie index as sent.
    bool GetCookieExpiresStr(int index, VmString &out);
    const char *getCookieExpiresStr(int index);
    const char *cookieExpiresStr(int index);
    ///@}
    ///@{
    /// The name of cookie index.
    bool GetCookieName(int index, VmString &out);
    const char *getCookieName(int index);
    const char *cookieName(int index);
    ///@}
    ///@{
    /// The Path attribute of cookie index.
    bool GetCookiePath(int index, VmString &out);
    const char *getCookiePath(int index);
    const char *cookiePath(int index);
    ///@}
    ///@{
    /// The value of cookie index.
    bool GetCookieValue(int index, VmString &out);
    const char *getCookieValue(int index);
    const char *cookieValue(int index);
    ///@}
    ///@{
    /// The name of the header field at index (0-based); false for another index.
    bool GetHeaderName(int index, VmString &out);
    const char *getHeaderName(int index);
    const char *headerName(int index);
    ///@}
    ///@{
    /// The value of the header field at index (0-based); false for another index.
    bool GetHeaderValue(int index, VmString &out);
    const char *getHeaderValue(int index);
    const char *headerValue(int index);
    ///@}
    ///@{
    /// The value of the header field of that name (any case); false when there is none.
    bool GetHeaderField(const char *name, VmString &out);
    const char *getHeaderField(const char *name);
    const char *headerField(const char *name);
    ///@}
    ///@{
    /// An attribute of a header field ("charset" of "Content-Type"); false when absent.
    bool GetHeaderFieldAttr(const char *name, const char *attr, VmString &out);
    const char *getHeaderFieldAttr(const char *name, const char *attr);
    const char *headerFieldAttr(const char *name, const char *attr);
    ///@}
    ///@{
    /// The value of parameter name in form-encoded text (split at "&", name and value URL-decoded, names
    /// compared exactly); a piece equal to the name without "=" gives true with an empty value.
    bool UrlEncParamValue(const char *encoded, const char *name, VmString &out);
    const char *urlEncParamValue(const char *encoded, const char *name);
    ///@}
    /// The Expires attribute of cookie index in local time; false when it has none.
    bool GetCookieExpires(int index, velmora::SYSTEMTIME &out);

    // ---- body ----
    /// The body's bytes replace those of bd.
    bool GetBodyBd(VmBinData &bd);
    /// The body as text (as BodyStr) replaces the text of sb.
    bool GetBodySb(VmStringBuilder &sb);
    /// Writes the body's bytes to a file.
    bool SaveBodyBinary(const char *path);
    /// Writes the body as text to a file; crlf true writes every line end as CRLF, false as LF.
    bool SaveBodyText(bool crlf, const char *path);
};
