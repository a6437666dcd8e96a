// The request model and its header generation (see HttpRequestModel.h).
#include "http/HttpRequestModel.h"

#include "api/ClsBase.h"
#include "compress/Gzip.h"
#include "crypto/Md5.h"
#include "encoding/CharsetNaming.h"
#include "encoding/EncodingConvert.h"
#include "encoding/UrlEncode.h"
#include "foundation/ExtPtrArray.h"
#include "foundation/LogBase.h"
#include "foundation/XString.h"
#include "http/CookieMgr.h"
#include "http/HttpControl.h"
#include "http/HttpRequestBuilder.h"
#include "net/UrlObject.h"
#include "net/VelmoraUrl.h"
#include "mime/ContentType.h"
#include "system/FileSys.h"
#include "xml/ClsXml.h"

#include <string.h>

namespace velmora {

// Holds a request's verb, path, header fields and body data, and turns them into a start line, a
// header and a body type number. Setters, the build methods or fromXml fill the state, then
// generateRequestHeader drives the rest: it checks the arguments, asks hasMimeBody whether there
// is a body, and has the start line and content type line made. Host and Content-Type live in
// their own members outside m_header, and the body length is computed on each generation.
// Parameters travel either in the query or in the body, a choice genStartLine and the length code
// must make alike. Generating a header can change m_data.
_vmHttpRequest::_vmHttpRequest()
    : m_verb("GET"), m_httpVersion("1.1"), m_path("/"), m_sendCharset(false), m_explicitContentType(false),
      m_sendQueryParamsInPath(false), m_boundaryQuotes(false)
{
    m_header.m_control.m_httpHeader = true;
    // The platform's ANSI charset is the default for encoding parameters; windows-1252 stands in
    // when it cannot be determined.
    if (!CharsetNaming::GetAnsiCharset(m_charset))
        m_charset.setString("windows-1252");
}

// Runs the default constructor first, so both fields go into a header that is already set up. A
// null agent becomes an empty value, and keepEmpty asks for the field even then.
_vmHttpRequest::_vmHttpRequest(const char *userAgent) : _vmHttpRequest()
{
    LogNull nl;
    setHeaderFieldUtf8("User-Agent", userAgent ? userAgent : "", true, nl);
    setHeaderFieldUtf8("Connection", "Keep-Alive", true, nl);
}

// The default constructor runs first, so a member that copyFrom does not assign still has a
// defined value.
_vmHttpRequest::_vmHttpRequest(const _vmHttpRequest &other) : _vmHttpRequest() { copyFrom(other); }

void _vmHttpRequest::copyFrom(const _vmHttpRequest &other)
{
    if (&other == this)
        return;
    m_verb.setString(other.m_verb);
    m_path.setString(other.m_path);
    m_data.copyFrom(other.m_data);
    m_sendCharset = other.m_sendCharset;
    m_charset.setString(other.m_charset);
    m_explicitContentType = other.m_explicitContentType;
    // The version is not taken from the source: a copy of a request set to 1.0 says 1.1.
    m_httpVersion.setString("1.1");
}

_vmHttpRequest::~_vmHttpRequest() {}

// Null lines are passed on as empty strings, so a caller may leave out any of the three. 65001 is
// the UTF-8 code page.
bool _vmHttpRequest::genHeaderSb(const char *contentTypeLine, const char *contentLengthLine, const char *cookieLine,
                                 bool expect, StringBuffer &out, LogBase &log)
{
    return m_header.getMimeHeaderHttp3(out, 65001, contentTypeLine ? contentTypeLine : "",
                                       contentLengthLine ? contentLengthLine : "", cookieLine ? cookieLine : "",
                                       expect, log);
}

bool _vmHttpRequest::genHeaderX(bool authOnly, XString &out, LogBase &log)
{
    out.clear();
    StringBuffer line, boundary;
    if (!genContentTypeHdrLine(authOnly, line, boundary, log))
        return false;
    StringBuffer fields;
    if (!genHeaderSb(line.getString(), "", "", false, fields, log))
        return false;
    line.append(fields);
    return out.setFromSbUtf8(line);
}

// Appends to out without clearing it. Digest authentication hashes the request URI, so a GET's
// parameters must be part of it: path "/a" with the parameter x=1 gives "/a?x=1". For other verbs
// the path stands alone.
void _vmHttpRequest::getUriForDigestAuth(StringBuffer &out)
{
    out.append(m_path);
    if (m_verb.equalsIgnoreCase("GET") && m_data.getNumParams()) {
        StringBuffer q;
        m_data.getEncodedData2(q, m_charset.getString());
        out.appendChar('?');
        out.append(q);
    }
}

void _vmHttpRequest::logRequest(LogBase &log)
{
    LogContextExitor ctx(log, "httpRequest");
    log.LogDataSb("httpVersion", m_httpVersion);
    log.LogDataSb("verb", m_verb);
    log.LogDataSb("path", m_path);
    // Logged apart from the MIME header below, because setHeaderFieldUtf8 keeps the content type
    // out of m_header.
    log.LogDataSb("contentType", m_contentType);
    log.LogDataSb("charset", m_charset);
    log.LogDataLong("sendCharset", m_sendCharset ? 1 : 0);
    StringBuffer mh;
    m_header.getMimeHeader(mh, nullptr, 65001, false, log);
    log.LogDataSb("mimeHeader", mh);
    m_data.logRequestData(log);
}

// Ensures that the path is never empty and starts with "/": "a/b" becomes "/a/b", and a null or
// blank path becomes "/". Trimming comes before the size test, so a path of spaces counts as
// empty.
void _vmHttpRequest::setPathUtf8(const char *path)
{
    m_path.setString(path ? path : "");
    m_path.trim2();
    if (m_path.getSize() == 0)
        m_path.setString("/");
    // Backslashes are converted only when the path starts with one; in "/a\b" the backslash stays
    // as it is.
    if (m_path.charAt(0) == '\\')
        m_path.replaceCharAnsi('\\', '/');
    if (m_path.charAt(0) != '/')
        m_path.prepend("/");
}

void _vmHttpRequest::setRequestVerb(const char *verb)
{
    m_verb.setString(verb ? verb : "");
    m_verb.trim2();
    if (m_verb.getSize() == 0)
        m_verb.setString("GET");
}

// Appends the verb to out. It trims and falls back to GET again, though setRequestVerb did so,
// because the build methods and fromXml assign m_verb directly and can leave it blank.
void _vmHttpRequest::getRequestVerb(StringBuffer &out) const
{
    StringBuffer v(m_verb);
    v.trim2();
    out.append(v.getSize() ? v.getString() : "GET");
}

// Sorts a field by its trimmed name, ignoring case: Host and Content-Type go to their own members,
// since generateRequestHeader writes those lines itself, and the rest goes to m_header. A null
// name is ignored and a null value counts as empty. keepEmpty matters only for fields that reach
// m_header.
void _vmHttpRequest::setHeaderFieldUtf8(const char *name, const char *value, bool keepEmpty, LogBase &log)
{
    if (!name)
        return;
    StringBuffer n(name);
    n.trim2();
    const char *v = value ? value : "";
    if (n.equalsIgnoreCase("Host"))
        m_host.setString(v);
    else if (n.equalsIgnoreCase("Content-Type"))
        m_contentType.setString(v);
    else if (n.equalsIgnoreCase("Content-Length"))
        return;
    else if (keepEmpty && !*v)
        m_header.replaceMimeFieldUtf8_a(n.getString(), v, false, true, log);
    else
        m_header.replaceMimeFieldUtf8(n.getString(), v, log);
}

// Appends the value to out. For Host and Content-Type the result is true even when the value is
// empty, so use hasHeaderField to learn whether one is set.
bool _vmHttpRequest::getHeaderFieldUtf8(const char *name, StringBuffer &out) const
{
    StringBuffer n(name ? name : "");
    if (n.equalsIgnoreCase("Host")) {
        out.append(m_host);
        return true;
    }
    if (n.equalsIgnoreCase("Content-Type")) {
        out.append(m_contentType);
        return true;
    }
    return m_header.getMimeFieldUtf8(name, out);
}

bool _vmHttpRequest::hasHeaderField(const char *name) const
{
    StringBuffer n(name ? name : "");
    if (n.equalsIgnoreCase("Host"))
        return m_host.getSize() != 0;
    if (n.equalsIgnoreCase("Content-Type"))
        return m_contentType.getSize() != 0;
    return m_header.hasField(name);
}

void _vmHttpRequest::removeHeaderField(const char *name)
{
    if (name)
        m_header.removeMimeField(name, true);
}

void _vmHttpRequest::setHeaderX(const char *text, LogBase &log)
{
    m_header.loadMimeHeaderText(text ? text : "", nullptr, 0, nullptr, log);
}

namespace {
// Removes spaces, tabs, CR and LF inside the name as well as around it: " my name " becomes
// "myname". Adding and removing both go through here, so a name given in the same form to both
// still matches.
void cleanParamName(const char *name, StringBuffer &out)
{
    out.setString(name ? name : "");
    out.trim2();
    out.removeCharOccurances(' ');
    out.removeCharOccurances('\n');
    out.removeCharOccurances('\r');
    out.removeCharOccurances('\t');
}
} // namespace

// The name is cleaned but the value is kept as given, spaces and line breaks included; encoding
// happens when the query or body is generated.
void _vmHttpRequest::addRequestDataUtf8(const char *name, const char *value)
{
    StringBuffer n, v(value ? value : "");
    cleanParamName(name, n);
    m_data.addRequestParamUtf8(n, v, false);
}

void _vmHttpRequest::removeRequestDataUtf8(const char *name)
{
    StringBuffer n;
    cleanParamName(name, n);
    m_data.removeRequestParamUtf8(n.getString());
}

// Replaces the content of out, leaving it empty when there are no parameters.
void _vmHttpRequest::getUrlEncodedParams(StringBuffer &out)
{
    out.clear();
    if (m_data.getNumParams())
        m_data.getEncodedData2(out, m_charset.getString());
}

// Records only the path; the file is not opened here. An unreadable file therefore shows up later,
// when the multipart body is counted, and a file that changes after counting makes the writing
// pass fail.
bool _vmHttpRequest::addUploadFile(const char *name, const char *localPath, const char *contentType, LogBase &log)
{
    log.LogData("name", name ? name : "");
    log.LogData("localFilePath", localPath ? localPath : "");
    HttpRequestItem *it = HttpRequestItem::createNewObject();
    if (!it)
        return false;
    it->m_name.setString(name ? name : "");
    it->m_filename.setString(localPath ? localPath : "");
    it->m_stream = true;
    it->m_contentType.setString(contentType ? contentType : "");
    it->m_contentType.trim2();
    return m_data.addRequestItem(it);
}

// Copies the bytes into the item, so the caller's buffer may change afterwards. The file name is
// only a label for the part here, not a path to read, and m_stream is not set as it is in
// addUploadFile.
bool _vmHttpRequest::addUploadBytes(const char *name, const char *fileName, const DataBuffer &data,
                                    const char *contentType)
{
    HttpRequestItem *it = HttpRequestItem::createNewObject();
    if (!it)
        return false;
    it->m_name.setString(name ? name : "");
    it->m_filename.setString(fileName ? fileName : "");
    it->m_data.append(data.getData2(), data.getSize());
    it->m_contentType.setString(contentType ? contentType : "");
    return m_data.addRequestItem(it);
}

// Converts the UTF-8 text to the charset before storing it, since the item holds finished bytes. A
// null charset means UTF-8.
bool _vmHttpRequest::addUploadString(const char *name, const char *fileName, const char *text, const char *charset,
                                     const char *contentType, LogBase &log)
{
    DataBuffer bytes;
    const char *t = text ? text : "";
    int cp = CharsetNaming::GetCodePage_p(charset ? charset : "utf-8");
    // Code page 0 is treated like UTF-8: the text is stored unconverted.
    if (cp != 0 && cp != 65001) {
        EncodingConvert ec;
        ec.EncConvert(65001, cp, (const unsigned char *)t, (unsigned)strlen(t), bytes, log);
    } else {
        bytes.append(t, (unsigned)strlen(t));
    }
    return addUploadBytes(name, fileName, bytes, contentType);
}

// Replaces the raw body; null or empty text leaves none, and parameters or a body file then count
// again. The length comes from strlen, so bytes that may hold NUL cannot be set this way.
void _vmHttpRequest::setAltBodyText(const char *text)
{
    m_data.m_altBody.clear();
    if (text)
        m_data.m_altBody.append(text, (unsigned)strlen(text));
}

// Takes only the path and the query parameters from the URL; host, port, login and TLS flag are
// parsed and dropped. With clear false, the new parameters join the existing ones.
void _vmHttpRequest::setFromFullUrlUtf8(const char *url, bool clear, LogBase &log)
{
    StringBuffer u(url ? url : "");
    u.trim2();
    StringBuffer host, login, pw, path, query, frag;
    int port = 80;
    bool ssl = false;
    VelmoraUrl::crackHttpUrl(u.getString(), host, port, login, pw, path, query, frag, ssl, log);
    // The password is a by-product of the parsing and is not used, so it is wiped at once.
    pw.secureClear();
    if (clear)
        m_data.removeAllParams();
    m_path.setString(path.getSize() ? path.getString() : "/");
    ExtPtrArraySb pieces;
    pieces.setOwnsObjects(true);
    // Splitting comes before decoding, so an encoded "&" or "=" stays part of its name or value:
    // "a=1%262" gives the one parameter a with the value "1&2".
    query.split(pieces, '&', true, true);
    for (int i = 0; i < pieces.getSize(); ++i) {
        StringBuffer *p = pieces.sbAt(i);
        if (!p)
            continue;
        // Only the first "=" separates: "a=b=c" has the name "a" and the value "b=c".
        const char *eq = strchr(p->getString(), '=');
        DataBuffer n, v;
        StringBuffer name, value;
        if (eq) {
            StringBuffer before;
            before.appendN(p->getString(), (unsigned)(eq - p->getString()));
            _vmUrlEncode::urlDecode(before.getString(), n);
            _vmUrlEncode::urlDecode(eq + 1, v);
        } else {
            _vmUrlEncode::urlDecode(p->getString(), n);
        }
        // Parameters are stored decoded because the encoder encodes them again on output; storing
        // "%20" as it stands would send "%2520".
        name.appendN((const char *)n.getData2(), n.getSize());
        value.appendN((const char *)v.getData2(), v.getSize());
        // The last argument marks a piece without "=", so that "b" and "b=" remain
        // distinguishable.
        m_data.addRequestParamUtf8(name, value, eq == nullptr);
    }
    pieces.removeAllObjects();
}

// Decides whether the request has a body, which steers the query, the content type line and the
// length. For GET, HEAD and DELETE only raw body bytes count, and only without parameters, since
// parameters then belong in the query. For other verbs raw bytes, a parameter or a non-empty body
// file is enough.
bool _vmHttpRequest::hasMimeBody(LogBase &log)
{
    StringBuffer v;
    getRequestVerb(v);
    bool noBodyVerb = v.equalsIgnoreCase("GET") || v.equalsIgnoreCase("HEAD") || v.equalsIgnoreCase("DELETE");
    if (noBodyVerb)
        return m_data.m_altBody.getSize() != 0 && m_data.getNumParams() == 0;
    if (m_data.m_altBody.getSize() || m_data.getNumParams())
        return true;
    if (m_data.m_bodyFilePath.getSize()) {
        LogContextExitor ctx(log, "hasMimeBody_fsize", log.m_verboseLogging);
        // An empty or unreadable file counts as no body.
        bool ok = true;
        long long n = FileSys::fileSizeUtf8_64(m_data.m_bodyFilePath.getString(), nullptr, ok);
        return ok && n > 0;
    }
    return false;
}

// Names the body type: 0 none, 1 multipart/form-data, 2 parameters, 3 body file, 4 raw bytes, 5
// other multipart. The multipart tests come before hasMimeBody, so a multipart content type
// decides the result whatever the verb. Raw bytes win over a body file. generateRequestHeader
// makes its own choice, and can turn type 2 into 4 for a text/ content type.
int _vmHttpRequest::getRqdType(bool authOnly, LogBase &log)
{
    if (authOnly)
        return 0;
    if (m_contentType.containsSubstringNoCase("multipart/form-data"))
        return 1;
    if (m_contentType.beginsWithIgnoreCase("multipart/"))
        return 5;
    if (!hasMimeBody(log))
        return 0;
    if (m_data.m_altBody.getSize())
        return 4;
    if (m_data.m_bodyFilePath.getSize() == 0)
        return 2;
    // Parameters alone can make hasMimeBody true while the file is unreadable; the type then falls
    // back to 2.
    bool ok = true;
    FileSys::fileSizeUtf8_64(m_data.m_bodyFilePath.getString(), nullptr, ok);
    return ok ? 3 : 2;
}

namespace {
// The boundary a content type names ("boundary=" value, quotes removed), or "".
void boundaryOf(const StringBuffer &contentType, StringBuffer &out)
{
    out.clear();
    const char *b = strstr(contentType.getString(), "boundary=");
    if (!b)
        return;
    // Skips the nine characters of "boundary=".
    b += 9;
    // A quoted boundary runs to the closing quote, or to the end of the text if there is none, and
    // may hold spaces or semicolons. An unquoted one stops at those: "boundary=abc; x=y" gives
    // "abc".
    if (*b == '"') {
        ++b;
        const char *e = strchr(b, '"');
        out.appendN(b, e ? (unsigned)(e - b) : (unsigned)strlen(b));
    } else {
        out.appendN(b, (unsigned)strcspn(b, "; \t"));
    }
}
} // namespace

// Fills line with the whole Content-Type line, CRLF included, and boundary with the boundary that
// line names. The caller must pass this boundary to the multipart pass, or the body's delimiters
// would not match the header. An empty line with a true result means that no Content-Type is sent;
// false means only that no boundary could be generated.
bool _vmHttpRequest::genContentTypeHdrLine(bool authOnly, StringBuffer &line, StringBuffer &boundary, LogBase &log)
{
    LogContextExitor ctx(log, "genContentTypeHdrLine", log.m_verboseLogging);
    line.clear();
    boundary.clear();
    // Without a body the type is left out, unless m_explicitContentType forces it.
    if (!m_explicitContentType && (authOnly || !hasMimeBody(log)))
        return true;
    if (m_contentType.beginsWithIgnoreCase("multipart/")) {
        StringBuffer named;
        boundaryOf(m_contentType, named);
        if (named.getSize()) {
            // The body uses the boundary the content type names.
            boundary.setString(named);
            line.append("Content-Type: ");
            line.append(m_contentType);
        } else {
            // A boundary set on the request is preferred. A generated one is not stored in
            // m_boundary, so a later call generates again and the body has to use the value
            // returned with this header.
            if (m_boundary.getSize())
                boundary.setString(m_boundary);
            else if (!BoundaryGen::generateBoundary(boundary))
                return false;
            line.append("Content-Type: ");
            line.append(m_contentType);
            line.append(m_boundaryQuotes ? "; boundary=\"" : "; boundary=");
            line.append(boundary);
            if (m_boundaryQuotes)
                line.appendChar('"');
        }
        line.append("\r\n");
    } else if (m_contentType.getSize()) {
        line.append("Content-Type: ");
        line.append(m_contentType);
        // The charset is added for non-multipart types only: "text/xml" with sendCharset and utf-8
        // gives "text/xml; charset=utf-8".
        if (m_sendCharset && m_charset.getSize()) {
            line.append("; charset=");
            line.append(m_charset);
        }
        line.append("\r\n");
    }
    return true;
}

// Works out the query from the parameters and leaves the assembly of the line to
// HttpRequestBuilder.
bool _vmHttpRequest::genStartLine(bool authOnly, bool hasBody, const StringBuffer &host, int port, bool tls,
                                  HttpControl &ctl, _clsHttpProxyClient *proxy, StringBuffer &startLine,
                                  StringBuffer &target, LogBase &log)
{
    LogContextExitor ctx(log, "httpRequestGenStartLine", log.m_verboseLogging);
    (void)authOnly;
    startLine.clear();
    target.clear();
    StringBuffer query;
    if (m_data.getNumParams()) {
        // Parameters go into the body only if nothing else fills it. A POST with a=1 alone sends
        // it in the body; with raw bytes or a body file as well, a=1 moves to the query, as it
        // does when m_sendQueryParamsInPath is set.
        bool inBody = hasBody && m_data.m_altBody.getSize() == 0 && m_data.m_bodyFilePath.getSize() == 0 &&
                      !m_sendQueryParamsInPath;
        if (!inBody) {
            // The same content type test picks the text form of a parameter body in
            // generateRequestHeader; keep the two alike.
            if (m_contentType.getSize() == 0 || m_contentType.containsSubstringNoCase("urlencoded"))
                m_data.getEncodedData2(query, m_charset.getString());
            else
                m_data.getNameValueData(query, m_charset.getString());
        }
    }
    StringBuffer verb;
    getRequestVerb(verb);
    return HttpRequestBuilder::genStartLine(verb.getString(), m_httpVersion.getString(), host, port, tls,
                                            m_path.getString(), query.getSize() ? query.getString() : nullptr, ctl,
                                            proxy, startLine, target, log);
}

// Refuses values that would break out of their header line: a content type of "text/plain", CRLF,
// "X: 1" would add a field of its own. It runs before anything is assembled.
bool _vmHttpRequest::argumentsSingleLine(LogBase &log)
{
    StringBuffer verb;
    getRequestVerb(verb);
    if (!HttpRequestBuilder::argumentSingleLine(verb, "verb", log) ||
        !HttpRequestBuilder::argumentSingleLine(m_httpVersion, "HTTP version", log) ||
        !HttpRequestBuilder::argumentSingleLine(m_contentType, "content type", log) ||
        !HttpRequestBuilder::argumentSingleLine(m_charset, "charset", log) ||
        !HttpRequestBuilder::fieldNamesSingleLine(m_header, "request header name", log))
        return false;
    // Items write header lines of their own only in a multipart body, so other requests skip the
    // loop.
    if (!m_contentType.beginsWithIgnoreCase("multipart/"))
        return true;
    // The parts' own header lines: the content type and the header names (the name and file
    // name of Content-Disposition are percent-escaped where they are written).
    const int n = m_data.getNumParams();
    for (int i = 0; i < n; ++i) {
        const HttpRequestItem *it = m_data.getHttpRequestItem(i);
        if (it && (!HttpRequestBuilder::argumentSingleLine(it->m_contentType, "part content type", log) ||
                   !HttpRequestBuilder::fieldNamesSingleLine(it->m_subHeader, "part header name", log)))
            return false;
    }
    return true;
}

// Builds the start line, the header and the body type, without writing the body. False means that
// the request must not be sent. The steps share m_data, so their order matters: the start line
// reads the parameters before the text/ case below removes them.
bool _vmHttpRequest::generateRequestHeader(bool authOnly, const StringBuffer &host, int port, bool tls,
                                           const char *authorization, HttpControl &ctl, _clsHttpProxyClient *proxy,
                                           StringBuffer &startLine, StringBuffer &target, StringBuffer &header,
                                           int &rqdType, LogBase &log)
{
    LogContextExitor ctx(log, "generateRequestHeader");
    rqdType = 0;
    startLine.clear();
    target.clear();
    header.clear();
    // These two are checked here because argumentsSingleLine does not cover them.
    if (HttpRequestBuilder::hasLineBreak(m_path) || HttpRequestBuilder::hasLineBreak(m_host)) {
        log.LogError("The request path or Host value holds CR, LF or NUL.");
        return false;
    }
    if (!argumentsSingleLine(log))
        return false;
    bool hasBody = hasMimeBody(log);
    if (!genStartLine(authOnly, hasBody, host, port, tls, ctl, proxy, startLine, target, log))
        return false;
    StringBuffer verb;
    getRequestVerb(verb);
    bool getOrHead = verb.equals("GET") || verb.equals("HEAD");

    StringBuffer hostLine;
    // A Host set by the caller is used verbatim, with no port added; otherwise the line is built
    // from the connection's host, port and TLS flag.
    if (m_host.getSize()) {
        hostLine.append("Host: ");
        hostLine.append(m_host);
        hostLine.append("\r\n");
    } else if (!HttpRequestBuilder::addHostHeader(host.getString(), port, tls, hostLine, log)) {
        return false;
    }
    StringBuffer cookieLine;
    CookieMgr::addCookies(ctl, host.getString(), tls, m_path.getString(), cookieLine, log, nullptr);
    StringBuffer ctLine, boundary;
    if (!genContentTypeHdrLine(authOnly, ctLine, boundary, log))
        return false;

    StringBuffer clLine;
    auto lengthLine = [&](long long n) {
        clLine.append("Content-Length: ");
        clLine.appendInt64(n);
        clLine.append("\r\n");
    };
    // An authentication-only round sends no body, so POST and PUT declare a length of 0 and the
    // type stays 0, whatever body data is waiting.
    if (authOnly) {
        if (verb.equals("POST") || verb.equals("PUT"))
            lengthLine(0);
        rqdType = 0;
    } else if (m_contentType.beginsWithIgnoreCase("multipart/")) {
        rqdType = m_contentType.containsSubstringNoCase("multipart/form-data") ? 1 : 5;
        // The null output makes this a counting pass. It needs the boundary from the header line,
        // because the delimiters are part of the length.
        if (!m_data.genMultipartFormData(m_charset.getString(), boundary.getString(), nullptr, log)) {
            log.LogError("Failed to count the multipart request body.");
            return false;
        }
        // GET and HEAD get no Content-Length here or in the branches below, though rqdType is
        // still set.
        if (!getOrHead)
            lengthLine(m_data.getMultipartLength());
    } else if (hasBody && m_data.m_altBody.getSize()) {
        rqdType = 4;
        if (!getOrHead)
            lengthLine(m_data.m_altBody.getSize());
    } else if (hasBody && m_data.m_bodyFilePath.getSize() == 0) {
        rqdType = 2;
        StringBuffer text;
        if (m_contentType.getSize() == 0 || m_contentType.containsSubstringNoCase("urlencoded")) {
            // This call also leaves its result in m_encodedText, which the OAuth 1 signature reads
            // further down.
            m_data.getEncodedData2(text, m_charset.getString());
        } else if (m_contentType.beginsWith("text/")) {
            // A text/ body is the bare value of the first entry, not name=value text. It becomes
            // the raw body and all parameters are removed, so the change outlasts this call: a
            // second generation finds raw bytes and takes the branch above. m_altBody is empty at
            // this point, so appending sets it.
            HttpRequestItem *first = m_data.getHttpRequestItem(0);
            if (first) {
                DataBuffer v;
                first->getValueBytes(v, log);
                m_data.m_altBody.append(v.getData2(), v.getSize());
            }
            m_data.m_encodedText.clear();
            m_data.removeAllParams();
            rqdType = 4;
        } else {
            m_data.getNameValueData(text, m_charset.getString());
        }
        if (!getOrHead) {
            // The text/ case leaves text empty, so its length has to come from the raw body. When
            // the parameters went into the start line, the declared length is 0.
            long long n = rqdType == 4 ? (long long)m_data.m_altBody.getSize() : (long long)text.getSize();
            lengthLine(m_sendQueryParamsInPath ? 0 : n);
        }
    } else if (hasBody) {
        bool ok = true;
        long long size = FileSys::fileSizeUtf8_64(m_data.m_bodyFilePath.getString(), nullptr, ok);
        if (!ok) {
            rqdType = 2;
        } else {
            // What the sender sends: the chunk, or the file from the offset to its end.
            long long n = m_data.m_fileChunkSize ? m_data.m_fileChunkSize : size - m_data.m_fileOffset;
            // With no chunk size, a file of 1000 bytes and an offset of 200 give 800. An offset of
            // 1200 gives -200, which cannot be declared, so the generation stops.
            if (n < 0) {
                log.LogError("The body file offset lies beyond the end of the file.");
                return false;
            }
            rqdType = 3;
            if (!getOrHead)
                lengthLine(n);
        }
    } else {
        rqdType = 0;
        // Verbs other than GET and HEAD state explicitly that no body follows.
        if (!getOrHead)
            lengthLine(0);
    }

    StringBuffer fields;
    m_header.getMimeHeaderHttp3(fields, 65001, ctLine.getString(), clLine.getString(), cookieLine.getString(), false,
                                log);
    header.append(hostLine);
    header.append(fields);
    // At most one of these sources is used, in this order: the caller's authorization value, OAuth
    // 1, the bearer token, then basic authentication. Proxy credentials are handled separately
    // below.
    if (authorization) {
        header.append("Authorization: ");
        header.append(authorization);
        header.append("\r\n");
    } else if (ctl.m_authMethod.equals("oauth1")) {
        StringBuffer full, value;
        // The signature covers the full URL. A target that does not start with "/" is not a plain
        // path, so m_path is used instead.
        HttpRequestBuilder::buildFullUrl(host.getString(), tls, port, target.getString()[0] == '/' ? target.getString() : m_path.getString(), full);
        HttpRequestBuilder::Pairs form;
        // OAuth 1 signs body parameters only when the body is form-encoded; for other bodies null
        // is passed.
        bool isForm = rqdType == 2 && (m_contentType.getSize() == 0 || m_contentType.equalsIgnoreCase("application/x-www-form-urlencoded"));
        if (isForm)
            HttpRequestBuilder::parseQueryParams(m_data.m_encodedText.getString(), form);
        if (!HttpRequestBuilder::addOAuth1Header(ctl, full.getString(), verb.getString(), isForm ? &form : nullptr,
                                                 value, log))
            return false;
        header.append("Authorization: ");
        header.append(value);
        header.append("\r\n");
    } else if (!ctl.m_authToken.isEmpty()) {
        header.append("Authorization: Bearer ");
        header.append(ctl.m_authToken.getUtf8());
        header.append("\r\n");
    } else {
        HttpRequestBuilder::addBasicAuth2(ctl, tls, header, log, nullptr);
    }
    HttpRequestBuilder::addBasicProxyAuth(proxy, ctl, header, log, nullptr);
    // Trimming first means the header ends in exactly one blank line, whatever the last block
    // ended with.
    header.trim2();
    header.append("\r\n\r\n");

    // Each line is one line: CR only before LF, LF only after CR, no NUL.
    StringBuffer cookieValue(cookieLine);
    // The cookie line ends with its own CRLF, which must go first or the test below would reject
    // every cookie.
    cookieValue.trimTrailingCRLFs();
    // These values are tested alone because the check of the whole header cannot catch them: a
    // token holding CRLF and "X: 1" would look there like two well-formed lines.
    bool bad = HttpRequestBuilder::hasLineBreak(cookieValue) ||
               (authorization && strpbrk(authorization, "\r\n")) || strpbrk(ctl.m_authToken.getUtf8(), "\r\n");
    if (bad || !HttpRequestBuilder::headerLinesWellFormed(header)) {
        log.LogError("A request header value holds CR, LF or NUL; the request is not built.");
        // The header may already hold credentials, so it is wiped and not just cleared. The other
        // outputs are reset too, leaving the caller no partial request; changes made to m_data
        // stay.
        header.secureClear();
        startLine.clear();
        target.clear();
        rqdType = 0;
        return false;
    }
    HttpRequestBuilder::logRequestHeader(log, "finalRequestHdr", header);
    return true;
}

// Encodes the 16 raw digest bytes, not their hex form, as Content-MD5 expects; the result has 24
// characters.
void _vmHttpRequest::digestMd5ToBase64(const DataBuffer &data, StringBuffer &out)
{
    unsigned char d[16];
    _vmMd5 md5;
    md5.digestData(data, d);
    out.clear();
    out.appendBase64(d, 16);
}

namespace {
bool gzipInto(const DataBuffer &in, DataBuffer &out, LogBase &log)
{
    out.clear();
    if (!Gzip::gzipDb(in, 6, out, log, nullptr)) {
        log.LogError("Gzip of HTTP body failed.");
        return false;
    }
    return true;
}
} // namespace

// Sets up a request whose raw body is the text converted to the charset. If the conversion fails,
// verb, charset and content type have already changed, while body and path have not.
bool _vmHttpRequest::buildTextRequest(const char *verb, const UrlObject &url, XString &body, XString &charset,
                                      XString &contentType, bool contentMd5, bool gzip, LogBase &log)
{
    LogContextExitor ctx(log, "buildTextRequest");
    m_verb.setString(verb ? verb : "");
    m_charset.setString(charset.getUtf8());
    m_contentType.setString(contentType.getUtf8());
    DataBuffer bytes;
    if (!ClsBase::prepInputString2(charset, body, bytes, false, false, log))
        return false;
    if (contentMd5) {
        StringBuffer md5;
        digestMd5ToBase64(bytes, md5);
        m_header.replaceMimeFieldUtf8("Content-MD5", md5.getString(), log);
    }
    m_data.m_altBody.clear();
    // An empty body is not compressed: gzip would turn zero bytes into a non-empty stream.
    // Content-Encoding is set only after compression has succeeded.
    if (gzip && bytes.getSize()) {
        if (!gzipInto(bytes, m_data.m_altBody, log))
            return false;
        m_header.replaceMimeFieldUtf8("Content-Encoding", "gzip", log);
    } else {
        m_data.m_altBody.append(bytes.getData2(), bytes.getSize());
    }
    StringBuffer p;
    url.getPathWithExtra(p);
    setPathUtf8(p.getString());
    return true;
}

// Sets up a request from a body file or from bytes; a non-empty path wins and body is then
// ignored. For a file only the path is stored, and contentMd5 and gzip have no effect.
bool _vmHttpRequest::buildBinaryRequest(const char *verb, const UrlObject &url, const char *bodyFilePath,
                                        const DataBuffer &body, XString &contentType, bool contentMd5, bool gzip,
                                        LogBase &log)
{
    LogContextExitor ctx(log, "buildBinaryRequest");
    m_verb.setString(verb ? verb : "");
    m_contentType.setString(contentType.getUtf8());
    bool ok = true;
    if (bodyFilePath && *bodyFilePath) {
        // Leftover raw bytes would take precedence over the file, so they are cleared.
        m_data.m_altBody.clear();
        m_data.m_bodyFilePath.setString(bodyFilePath);
    } else {
        if (contentMd5) {
            StringBuffer md5;
            digestMd5ToBase64(body, md5);
            m_header.replaceMimeFieldUtf8("Content-MD5", md5.getString(), log);
        }
        m_data.m_altBody.clear();
        if (gzip && body.getSize()) {
            if (!gzipInto(body, m_data.m_altBody, log))
                return false;
            m_header.replaceMimeFieldUtf8("Content-Encoding", "gzip", log);
        } else if (!m_data.m_altBody.append(body.getData2(), body.getSize())) {
            // A failed copy does not return at once: the path is still set, and the failure is
            // reported through the result.
            log.LogError("Failed to copy request body into HTTP request.");
            log.LogDataLong("requestBodySize", (long)body.getSize());
            ok = false;
        }
    }
    StringBuffer p;
    url.getPathWithExtra(p);
    setPathUtf8(p.getString());
    return ok;
}

// Writes the request under the tag names that fromXml reads; a tag renamed on one side only would
// lose its value on loading.
void _vmHttpRequest::toXml(ClsXml &node, LogBase &log)
{
    node.serializeDb("altBody", m_data.m_altBody);
    node.serializeSb("path", m_path);
    node.serializeBool("sendCharset", m_sendCharset);
    node.serializeSb("charset", m_charset);
    node.serializeSb("contentType", m_contentType);
    node.serializeSb("verb", m_verb);
    node.serializeSb("httpVersion", m_httpVersion);
    ClsXml *rd = node.newChild("reqData", "", &log);
    if (rd) {
        m_data.reqDataToXml(*rd, log);
        rd->deleteSelf();
    }
    // The header fields are stored as one text, which fromXml parses back.
    StringBuffer mh;
    m_header.getMimeHeader(mh, nullptr, 65001, false, log);
    node.serializeSb("mimeHeader", mh);
}

// Restores the request in place. Values are assigned without the clean-up of the setters, so a
// missing path stays empty instead of becoming "/".
void _vmHttpRequest::fromXml(ClsXml &node, LogBase &log)
{
    m_data.m_altBody.clear();
    node.unserializeDb("altBody", m_data.m_altBody);
    // The two arrays run in parallel: fields[i] is read from tags[i], so a new entry needs the
    // same position in both and a higher loop limit.
    StringBuffer *fields[] = {&m_path, &m_charset, &m_contentType, &m_verb, &m_httpVersion};
    const char *tags[] = {"path", "charset", "contentType", "verb", "httpVersion"};
    for (int i = 0; i < 5; ++i) {
        // Cleared first, so that a missing tag does not leave the previous request's value behind.
        fields[i]->clear();
        node.unserializeSb(tags[i], *fields[i]);
    }
    node.unserializeBool("sendCharset", m_sendCharset);
    ClsXml *rd = node.getChildWithTagUtf8("reqData");
    // Without a reqData child the current entries stay as they are.
    if (rd) {
        m_data.reqDataFromXml(*rd, log);
        rd->deleteSelf();
    }
    StringBuffer mh;
    node.unserializeSb("mimeHeader", mh);
    m_header.loadMimeHeaderText(mh.getString(), nullptr, 0, nullptr, log);
}

} // namespace velmora
